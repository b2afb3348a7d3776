// Navigation over the waypoints that dynamic bodies leave free: the filtered
// graph, the nearest waypoints and A* paths with their texts. Graphs come from
// the navigation writer and are read back as a level would read them.
#include "fps/bsp_nav.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/entity_registry.h"
#include "tools/level_writer.h"

namespace BrackwenFrameWork {
namespace {

using VantaHollow::Testing::NavFile;
using Path = std::vector<std::uint32_t>;

BspNavSidecar Parse(const NavFile& file) {
    std::string error;
    BspNavSidecar nav = ParseNavSidecar(file.Build(), &error);
    EXPECT_TRUE(nav.ok) << error;
    return nav;
}

BspNavSidecar Graph(std::vector<Vec3> waypoints, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges) {
    NavFile file;
    file.waypoints = std::move(waypoints);
    file.edges = std::move(edges);
    return Parse(file);
}

DynamicBodySphere Sphere(Vec3 centre, float radius) { return DynamicBodySphere{{}, centre, radius}; }

TEST(FilteredNavGraph, WithoutBodiesEqualsTheSidecar) {
    NavFile file;
    file.headerValue1 = 11;
    file.levelCrc32 = 0;
    const BspNavSidecar nav = Parse(file);
    EntityRegistry registry;
    DynamicPhysics emptyWorld(&registry);
    for (const FilteredNavGraph& graph : {BuildFilteredNavGraph(nav, static_cast<const DynamicPhysics*>(nullptr)),
                                          BuildFilteredNavGraph(nav, &emptyWorld)}) {
        EXPECT_EQ(graph.magic, nav.magic);
        EXPECT_EQ(graph.headerValue1, 11u);
        EXPECT_EQ(graph.waypoints.size(), nav.waypoints.size());
        EXPECT_EQ(graph.edges, nav.edges);
        EXPECT_EQ(graph.sourceToFiltered, (std::vector<std::int64_t>{0, 1, 2}));
        EXPECT_EQ(graph.filteredToSource, (std::vector<std::uint32_t>{0, 1, 2}));
    }
}

TEST(FilteredNavGraph, BodySphereOccupiesWithinReachBesideAndAbove) {
    // Radius 0.5: 0.85 beside and 3.0 above are the limits.
    struct Case {
        const char* name;
        Vec3 centre;
        bool occupied;
    };
    const Case cases[] = {
        {"0.8 beside, 2.9 above", {0.8f, 2.9f, 0}, true},
        {"0.8 beside along z, 2.9 below", {0, -2.9f, 0.8f}, true},
        {"0.9 beside", {0.9f, 0, 0}, false},
        {"3.1 above", {0, 3.1f, 0}, false},
    };
    const BspNavSidecar nav = Graph({{0, 0, 0}, {10, 0, 0}}, {{0, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicBodySphere body = Sphere(c.centre, 0.5f);
        const FilteredNavGraph graph = BuildFilteredNavGraph(nav, std::span(&body, 1));
        EXPECT_EQ(graph.sourceToFiltered[0] < 0, c.occupied);
        EXPECT_EQ(graph.waypoints.size(), c.occupied ? 1u : 2u);
    }
}

TEST(FilteredNavGraph, ManyBodiesRemoveExactlyTheWaypointsAnyOneOccupies) {
    // Bodies are looked up by area; the answer must be that of testing every
    // body against every waypoint, also for bodies of every size and for
    // values no area holds.
    std::mt19937 rng(49);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.0f, 3.0f);
    NavFile file;
    file.waypoints.clear();
    file.edges.clear();
    for (int i = 0; i < 600; ++i) file.waypoints.push_back({coord(rng), coord(rng) * 0.2f, coord(rng)});
    file.waypoints.push_back({1e30f, 0, 1e30f});
    file.waypoints.push_back({std::nanf(""), 0, 0});
    const BspNavSidecar nav = Parse(file);
    std::vector<DynamicBodySphere> bodies;
    for (int i = 0; i < 40; ++i) bodies.push_back(Sphere({coord(rng), coord(rng) * 0.2f, coord(rng)}, size(rng)));
    bodies.push_back(Sphere({1e30f, 0, 1e30f}, 0.5f));
    bodies.push_back(Sphere({0, 0, 0}, std::nanf("")));

    auto occupied = [&](const Vec3& w) {
        for (const DynamicBodySphere& b : bodies) {
            const float reach = std::max(b.radius + 0.35f, 0.05f);
            const float dx = w.x - b.position.x, dz = w.z - b.position.z;
            if (dx * dx + dz * dz <= reach * reach && std::fabs(w.y - b.position.y) <= b.radius + 2.5f) return true;
        }
        return false;
    };
    const FilteredNavGraph graph = BuildFilteredNavGraph(nav, bodies);
    std::size_t removed = 0;
    for (std::size_t i = 0; i < nav.waypoints.size(); ++i) {
        EXPECT_EQ(graph.sourceToFiltered[i] < 0, occupied(nav.waypoints[i])) << "waypoint " << i;
        removed += graph.sourceToFiltered[i] < 0;
    }
    EXPECT_GT(removed, 50u);
    EXPECT_LT(removed, 550u);
    EXPECT_LT(graph.sourceToFiltered[600], 0) << "a far-away waypoint under a far-away body";

    // A body of infinite radius stands on every waypoint with a number.
    bodies.push_back(Sphere({0, 0, 0}, std::numeric_limits<float>::infinity()));
    EXPECT_EQ(BuildFilteredNavGraph(nav, bodies).waypoints.size(), 1u) << "only the NaN waypoint is left";
}

TEST(FilteredNavGraph, BodiesOfThePhysicsWorldFilterAndEdgesAreRenumberedOrDropped) {
    // 0 - 1 - 2 - 3 with a chord 1 - 3; a crate on waypoint 0 and one on 2.
    const BspNavSidecar nav = Graph({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}, {1, 3}});
    EntityRegistry registry;
    DynamicPhysics world(&registry);
    for (const Vec3 at : {Vec3{0, 0.5f, 0}, Vec3{10, 0.5f, 0}}) {
        const EntityId id = registry.CreateEntity();
        ASSERT_TRUE(registry.SetPosition(id, at));
        ASSERT_TRUE(world.AddBody(id, DynamicBodyDesc{}));
    }
    const EntityId weightless = registry.CreateEntity();
    ASSERT_TRUE(registry.SetPosition(weightless, {5, 0, 0}));
    ASSERT_TRUE(world.AddBody(weightless, DynamicBodyDesc{.objectWeight = 0.0f}));

    const FilteredNavGraph graph = BuildFilteredNavGraph(nav, &world);
    EXPECT_EQ(graph.sourceToFiltered, (std::vector<std::int64_t>{-1, 0, -1, 1}));
    EXPECT_EQ(graph.filteredToSource, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(graph.edges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));

    // An edge naming a waypoint the sidecar does not have is dropped too.
    BspNavSidecar broken = nav;
    broken.edges.emplace_back(1, 9);
    broken.edges.emplace_back(9, 3);
    EXPECT_EQ(BuildFilteredNavGraph(broken, &world).edges, graph.edges);
}

TEST(FilteredNavGraph, NearestWaypointAndSourceListText) {
    FilteredNavGraph empty;
    EXPECT_EQ(FindNearestFilteredWaypoint(empty, 0, 0, 0), -1);

    FilteredNavGraph graph;
    graph.waypoints = {{0, 0, 0}, {2, 0, 0}, {0, 5, 0}};
    graph.filteredToSource = {3, 7, 9};
    EXPECT_EQ(FindNearestFilteredWaypoint(graph, 1.9f, 0, 0), 1);
    EXPECT_EQ(FindNearestFilteredWaypoint(graph, 1.0f, 0, 0), 0) << "equal distances: the lower number";
    EXPECT_EQ(FindNearestFilteredWaypoint(graph, 0, 4, 0), 2) << "3D distance";

    struct Case {
        const char* name;
        Path list;
        const char* text;
    };
    const Case cases[] = {
        {"in order", {1, 0}, "7\n3"},
        {"last entry out of range", {1, 0, 3}, "7\n3\n"},
        {"first entry out of range", {5, 2}, "9"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatSourceWaypointList(c.list, graph), c.text);
    }
}

TEST(FilteredNavGraph, NearestReachableLimitsTheRiseNotTheDrop) {
    FilteredNavGraph graph;
    graph.waypoints = {{0, 0.01f, 0}, {3, -100, 0}, {1, -1, 0}};
    // The first rises 0.01 above the point, the others lie below it.
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, 100, 0), 2);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, 100, 0.01f), 0);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, 2, 0), 2);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, 0.5f, 0), -1);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, -1, 0), -1);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, 100, -0.5f), -1);
    EXPECT_EQ(FindNearestReachableFilteredWaypoint(graph, 0, 0, 0, std::nanf(""), 1), -1);
}

// A row of five along x with one edge around an obstacle:
//   0 - 1 - 2     3 (no edges)     4 - 2
FilteredNavGraph Row() {
    return BuildFilteredNavGraph(
        Graph({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {10, 0, 0}, {3, 0, 4}}, {{0, 1}, {1, 2}, {4, 2}}),
        static_cast<const DynamicPhysics*>(nullptr));
}

TEST(NavPath, EndPointsAndUnreachableGoals) {
    const FilteredNavGraph graph = Row();
    struct Case {
        const char* name;
        std::size_t start, goal;
        Path want;
    };
    const Case cases[] = {
        {"along the edges", 0, 4, {0, 1, 2, 4}},
        {"same start and goal", 2, 2, {2}},
        {"disconnected goal: the reached waypoint nearest to it", 0, 3, {0, 1, 2}},
        {"disconnected start, nothing nearer: the start alone", 3, 0, {3}},
        {"goal equal to the count", 0, 5, {}},
        {"start out of range", 7, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindNavPath(graph, c.start, c.goal, kNavPathMaxExpansions), c.want);
    }
    EXPECT_TRUE(FindNavPath(FilteredNavGraph{}, 0, 0, kNavPathMaxExpansions).empty());

    FilteredNavGraph noEdges = graph;
    noEdges.edges.clear();
    EXPECT_EQ(FindNavPath(noEdges, 0, 2, kNavPathMaxExpansions), Path{0});
}

TEST(NavPath, ShortestRouteAndTheExpansionBound) {
    // A square 0 (0,0) 1 (1,0) 2 (1,1) 3 (0,1) and a long detour 0 - 4 - 2 via
    // (5, 5): the search takes the square even though the detour's first
    // neighbour has the lower index. Duplicate and self edges are ignored.
    const FilteredNavGraph graph =
        BuildFilteredNavGraph(Graph({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, 0, 5}},
                                    {{0, 4}, {4, 2}, {0, 1}, {1, 0}, {1, 2}, {2, 2}, {2, 3}, {3, 0}}),
                              static_cast<const DynamicPhysics*>(nullptr));
    const Path path = FindNavPath(graph, 0, 2, kNavPathMaxExpansions);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path.front(), 0u);
    EXPECT_EQ(path.back(), 2u);

    // One expansion reaches the neighbours of the start only: the path stops
    // at the one nearest to the goal.
    EXPECT_EQ(FindNavPath(graph, 0, 2, 1), (Path{0, 1}));
    EXPECT_EQ(FindNavPath(graph, 0, 2, 0), (Path{0}));
}

// The search as it was before stale heap entries were skipped and the
// neighbour visits bounded: every entry taken out visits its waypoint's whole
// list. Kept as the reference the search must agree with.
struct ReferenceResult {
    Path path;
    std::size_t neighbourScans = 0;
};

ReferenceResult ReferenceFindNavPath(const FilteredNavGraph& graph, std::size_t start, std::size_t goal,
                                     std::size_t maxExpansions) {
    const std::size_t n = graph.waypoints.size();
    ReferenceResult result;
    if (n == 0 || start >= n || goal >= n) return result;
    const auto s = static_cast<std::uint32_t>(start);
    if (start == goal) {
        result.path = {s};
        return result;
    }
    std::vector<std::vector<std::uint32_t>> adj(n);
    for (const auto& [a, b] : graph.edges) {
        if (a >= n || b >= n || a == b) continue;
        adj[a].push_back(b);
        adj[b].push_back(a);
    }
    for (auto& list : adj) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    auto dist = [&](std::size_t a, std::size_t b) {
        const Vec3& p = graph.waypoints[a];
        const Vec3& q = graph.waypoints[b];
        const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    struct Entry {
        float f;
        std::uint32_t waypoint;
        bool operator<(const Entry& other) const { return f > other.f; }
    };
    std::vector<float> g(n, std::numeric_limits<float>::infinity());
    std::vector<std::int64_t> previous(n, -1);
    g[start] = 0.0f;
    std::priority_queue<Entry> open;
    const float startH = dist(start, goal);
    open.push({startH, s});
    std::uint32_t best = s;
    float bestH = startH;
    bool reached = false;
    std::size_t expansions = 0;
    while (!open.empty() && expansions < maxExpansions) {
        const std::uint32_t c = open.top().waypoint;
        open.pop();
        ++expansions;
        if (c == goal) {
            reached = true;
            break;
        }
        for (const std::uint32_t m : adj[c]) {
            ++result.neighbourScans;
            const float cost = g[c] + dist(c, m);
            if (!(g[m] > cost)) continue;
            previous[m] = c;
            g[m] = cost;
            const float h = dist(m, goal);
            open.push({h + cost, m});
            if (h < bestH) {
                best = m;
                bestH = h;
            }
        }
    }
    const std::uint32_t end = reached ? static_cast<std::uint32_t>(goal) : best;
    if (end == s) {
        result.path = {s};
        return result;
    }
    if (previous[end] < 0) return result;
    Path path{end};
    std::int64_t current = end;
    while (path.back() != s && path.size() <= n) {
        current = previous[static_cast<std::size_t>(current)];
        if (current < 0) break;
        path.push_back(static_cast<std::uint32_t>(current));
    }
    if (path.back() != s) return result;
    std::reverse(path.begin(), path.end());
    result.path = std::move(path);
    return result;
}

TEST(NavPath, SameAsTheUnboundedSearchOnRandomGraphs) {
    std::mt19937 rng(81);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        FilteredNavGraph graph;
        const std::size_t n = 2 + rng() % 60;
        // Coarse grids give many equal costs, so the order of equal entries
        // is exercised as well.
        const bool grid = round % 2 == 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (grid)
                graph.waypoints.push_back({float(rng() % 5), 0.0f, float(rng() % 5)});
            else
                graph.waypoints.push_back(
                    {float(rng() % 1000) / 37.0f, float(rng() % 100) / 53.0f, float(rng() % 1000) / 41.0f});
        }
        const std::size_t edges = rng() % (3 * n + 1);
        for (std::size_t e = 0; e < edges; ++e)
            graph.edges.push_back({static_cast<std::uint32_t>(rng() % n), static_cast<std::uint32_t>(rng() % n)});
        const std::size_t start = rng() % n, goal = rng() % n;
        for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{20}, kNavPathMaxExpansions}) {
            NavSearchWork work;
            const Path path = FindNavPath(graph, start, goal, limit, kNavPathMaxNeighbourScans, &work);
            const ReferenceResult reference = ReferenceFindNavPath(graph, start, goal, limit);
            ASSERT_EQ(path, reference.path) << "limit " << limit;
            EXPECT_LE(work.neighbourScans, reference.neighbourScans);
        }
    }
}

// Fans between the start and a hub, ordered so that each one the search takes
// out improves the hub's cost: the hub is queued once per fan, and each of its
// older entries, taken out later, used to visit its whole list again.
FilteredNavGraph FanAndHub(std::uint32_t fans, std::uint32_t leaves) {
    FilteredNavGraph graph;
    graph.waypoints.push_back({0, 0, 0});       // 0 start
    graph.waypoints.push_back({1000, 0, 0});    // 1 goal, out of reach
    graph.waypoints.push_back({50, 0, 100});    // 2 hub
    for (std::uint32_t i = 0; i < fans; ++i) {  // costs rise, routes to the hub fall
        const auto f = static_cast<std::uint32_t>(graph.waypoints.size());
        graph.waypoints.push_back({50, 0, 50.0f * float(i) / float(fans)});
        graph.edges.push_back({0, f});
        graph.edges.push_back({f, 2});
    }
    for (std::uint32_t j = 0; j < leaves; ++j) {
        const auto l = static_cast<std::uint32_t>(graph.waypoints.size());
        graph.waypoints.push_back({50.0f + float(j % 20), 0, 110.0f + float(j / 20)});
        graph.edges.push_back({2, l});
    }
    return graph;
}

TEST(NavPath, NeighbourVisitsAreBoundedWhereTheOldSearchWasQuadratic) {
    const FilteredNavGraph graph = FanAndHub(300, 300);
    const ReferenceResult reference = ReferenceFindNavPath(graph, 0, 1, kNavPathMaxExpansions);
    NavSearchWork work;
    const Path path = FindNavPath(graph, 0, 1, kNavPathMaxExpansions, kNavPathMaxNeighbourScans, &work);
    EXPECT_EQ(path, reference.path);
    ASSERT_GE(reference.neighbourScans, 300u * 300u);
    // Each waypoint's list once, the hub's with its 300 fans and 300 leaves.
    EXPECT_LT(work.neighbourScans, 3000u);

    // A bound below the hub's list stops the search before it: the path leads
    // to the waypoint reached so far that is nearest to the goal.
    const Path cut = FindNavPath(graph, 0, 1, kNavPathMaxExpansions, 1000, &work);
    EXPECT_LE(work.neighbourScans, 1000u);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.front(), 0u);
}

TEST(NavPath, PositionsText) {
    const FilteredNavGraph graph = Row();
    EXPECT_EQ(FormatNavPathPositions(graph, Path{0, 4}), "0.000000|0.000000|0.000000\n3.000000|0.000000|4.000000");
    EXPECT_EQ(FormatNavPathPositions(graph, Path{}), "");
}

}  // namespace
}  // namespace BrackwenFrameWork
