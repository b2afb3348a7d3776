// Times the navigation path search (FindNavPath) beside Boost.Graph's
// astar_search on the same generated grid graphs, with the same straight-line
// heuristic and edge lengths, and times BuildFilteredNavGraph on the same
// graphs with bodies standing on them. Both sides run in this one process,
// alternating their order each round; the figures are medians per query.
// bench/compare-boost-graph.sh runs it pinned to one core.
//
//   vh_nav_bench [rounds]     (default 7)
//
// Every query's answer is checked against the other side's: both reach the
// goal, with path lengths equal to within a float rounding.
//
// Our search builds its neighbour lists inside every call (the script queries
// get a freshly filtered graph each time); Boost's graph is built once, before
// timing, so our figure carries that cost and Boost's does not.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include "bench/round_log.h"
#include "core/vec3_math.h"
#include "fps/bsp_nav.h"
#include "physics/dynamic_physics.h"

namespace {

using Clock = std::chrono::steady_clock;
using BrackwenFrameWork::BuildFilteredNavGraph;
using BrackwenFrameWork::FilteredNavGraph;
using VantaHollow::Bench::LogRatio;
using VantaHollow::Bench::LogRound;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using vh::core::Distance;

// A side x side grid, 1 m apart on the floor with a little jitter (so few
// paths tie), 8-connected, with every 7th column walled but for a gap every
// 16 rows, so searches must go round.
BspNavSidecar GridGraph(std::uint32_t side, std::mt19937& rng) {
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    BspNavSidecar nav;
    nav.magic = "VHBSP_NAV1";
    nav.ok = true;
    nav.waypoints.reserve(std::size_t{side} * side);
    for (std::uint32_t z = 0; z < side; ++z)
        for (std::uint32_t x = 0; x < side; ++x)
            nav.waypoints.push_back(
                {static_cast<float>(x) + jitter(rng), jitter(rng) * 0.5f, static_cast<float>(z) + jitter(rng)});
    auto id = [side](std::uint32_t x, std::uint32_t z) { return z * side + x; };
    auto walled = [](std::uint32_t x, std::uint32_t z) { return x % 7 == 6 && z % 16 != 8; };
    for (std::uint32_t z = 0; z < side; ++z) {
        for (std::uint32_t x = 0; x < side; ++x) {
            if (walled(x, z)) continue;
            const std::pair<int, int> steps[] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
            for (const auto& [dx, dz] : steps) {
                const std::int64_t nx = std::int64_t{x} + dx, nz = std::int64_t{z} + dz;
                if (nx < 0 || nz < 0 || nx >= side || nz >= side) continue;
                if (walled(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(nz))) continue;
                nav.edges.emplace_back(id(x, z), id(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(nz)));
            }
        }
    }
    return nav;
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;
using BoostVertex = boost::graph_traits<BoostGraph>::vertex_descriptor;

struct FoundGoal {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(BoostVertex goal) : goal_(goal) {}
    void examine_vertex(BoostVertex v, const BoostGraph&) const {
        if (v == goal_) throw FoundGoal{};
    }

private:
    BoostVertex goal_;
};

class StraightLine : public boost::astar_heuristic<BoostGraph, float> {
public:
    StraightLine(const std::vector<Vec3>& points, BoostVertex goal) : points_(&points), goal_((*points_)[goal]) {}
    float operator()(BoostVertex v) const { return Distance((*points_)[v], goal_); }

private:
    const std::vector<Vec3>* points_;
    Vec3 goal_;
};

struct BoostSide {
    BoostGraph graph;
    std::vector<BoostVertex> predecessor;
    std::vector<float> distance;

    explicit BoostSide(const FilteredNavGraph& nav) : graph(nav.waypoints.size()) {
        for (const auto& [a, b] : nav.edges) boost::add_edge(a, b, Distance(nav.waypoints[a], nav.waypoints[b]), graph);
        predecessor.resize(nav.waypoints.size());
        distance.resize(nav.waypoints.size());
    }

    // The path length to the goal, or -1 when it was not reached.
    float Query(const std::vector<Vec3>& points, BoostVertex start, BoostVertex goal) {
        try {
            boost::astar_search(
                graph, start, StraightLine(points, goal),
                boost::predecessor_map(predecessor.data()).distance_map(distance.data()).visitor(GoalVisitor(goal)));
        } catch (const FoundGoal&) {
            return distance[goal];
        }
        return -1.0f;
    }
};

float PathLength(const FilteredNavGraph& nav, const std::vector<std::uint32_t>& path) {
    float length = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i)
        length += Distance(nav.waypoints[path[i - 1]], nav.waypoints[path[i]]);
    return length;
}

struct Query {
    std::uint32_t start, goal;
};

bool RunSize(std::uint32_t side, std::uint32_t queryCount, int rounds) {
    std::mt19937 rng(side);
    const BspNavSidecar nav = GridGraph(side, rng);
    const FilteredNavGraph graph = BuildFilteredNavGraph(nav, static_cast<const DynamicPhysics*>(nullptr));
    const std::uint32_t n = static_cast<std::uint32_t>(graph.waypoints.size());

    // Start and goal in opposite thirds of the grid, on open waypoints.
    std::vector<Query> queries;
    std::uniform_int_distribution<std::uint32_t> third(0, side / 3 - 1);
    while (queries.size() < queryCount) {
        const std::uint32_t sx = third(rng), sz = third(rng);
        const std::uint32_t gx = side - 1 - third(rng), gz = side - 1 - third(rng);
        if (sx % 7 == 6 || gx % 7 == 6) continue;
        queries.push_back({sz * side + sx, gz * side + gx});
    }

    BoostSide boost(graph);
    // Bodies standing on the grid for the filter: one per 400 waypoints.
    std::vector<DynamicBodySphere> bodies;
    std::uniform_real_distribution<float> anywhere(0.0f, static_cast<float>(side));
    for (std::uint32_t i = 0; i < n / 400; ++i)
        bodies.push_back(DynamicBodySphere{{}, {anywhere(rng), 0.5f, anywhere(rng)}, 0.5f});

    const std::string row = "path, " + std::to_string(n) + " waypoints (us a query)";
    const std::string filterRow = "filter, " + std::to_string(n) + " waypoints (us)";
    LogRatio(row, "ours", "boost");
    std::vector<double> ours, theirs, filter;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<float> ourLengths(queries.size()), theirLengths(queries.size());
        auto runOurs = [&] {
            const auto t0 = Clock::now();
            for (std::size_t q = 0; q < queries.size(); ++q) {
                const std::vector<std::uint32_t> path = BrackwenFrameWork::FindNavPath(
                    graph, queries[q].start, queries[q].goal, BrackwenFrameWork::kNavPathMaxExpansions);
                ourLengths[q] = !path.empty() && path.back() == queries[q].goal ? PathLength(graph, path) : -1.0f;
            }
            ours.push_back(Microseconds(Clock::now() - t0) / static_cast<double>(queries.size()));
            LogRound(row, "ours", ours.back());
        };
        auto runTheirs = [&] {
            const auto t0 = Clock::now();
            for (std::size_t q = 0; q < queries.size(); ++q)
                theirLengths[q] = boost.Query(graph.waypoints, queries[q].start, queries[q].goal);
            theirs.push_back(Microseconds(Clock::now() - t0) / static_cast<double>(queries.size()));
            LogRound(row, "boost", theirs.back());
        };
        if (round % 2) {
            runTheirs();
            runOurs();
        } else {
            runOurs();
            runTheirs();
        }
        for (std::size_t q = 0; q < queries.size(); ++q) {
            const float a = ourLengths[q], b = theirLengths[q];
            if (a < 0 || b < 0 || std::fabs(a - b) > 1e-4f * std::max(1.0f, b)) {
                std::fprintf(stderr, "query %zu of %u: our length %g, Boost's %g\n", q, n, a, b);
                ok = false;
            }
        }

        const auto t0 = Clock::now();
        const FilteredNavGraph filtered = BuildFilteredNavGraph(nav, bodies);
        filter.push_back(Microseconds(Clock::now() - t0));
        LogRound(filterRow, "ours", filter.back());
        if (filtered.waypoints.size() >= n) {
            std::fprintf(stderr, "the bodies removed no waypoint\n");
            ok = false;
        }
    }

    const double o = Median(ours), t = Median(theirs);
    std::printf(
        "%7u waypoints, %7zu edges, %2zu queries: FindNavPath %9.1f us, Boost astar_search %9.1f us, "
        "ratio %.2fx (goal <= 2x)\n",
        n, graph.edges.size(), queries.size(), o, t, o / t);
    std::printf("%7u waypoints, %5zu bodies: BuildFilteredNavGraph %9.1f us\n", n, bodies.size(), Median(filter));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    std::printf("median of %d rounds, time per query; ratio = ours / Boost's (below 1: ours is faster)\n", rounds);
    bool ok = RunSize(100, 40, rounds);
    ok = RunSize(500, 8, rounds) && ok;
    if (!ok) {
        std::fprintf(stderr, "results differ\n");
        return 1;
    }
    return 0;
}
