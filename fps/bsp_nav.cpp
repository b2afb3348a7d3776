/*
 * Takes the waypoints that body spheres occupy out of a level's graph and answers nearest-waypoint
 * and route queries on what is left. BuildFilteredNavGraph sorts the spheres into BodyCells, keeps
 * the free waypoints and renumbers the edges to match. The query functions take and return these
 * new numbers, so a result is only meaningful with the graph it came from. The two formatters turn
 * such numbers into sidecar numbers or coordinates. Nothing is kept between calls: FindNavPath
 * builds its neighbour lists afresh each time.
 */
#include "fps/bsp_nav.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "core/vec3_math.h"
#include "fps/vector_text.h"

namespace BrackwenFrameWork {
namespace {

using vh::core::Distance;

// The zone is an upright cylinder, with horizontal and vertical distance tested separately. A
// radius of 0.5 gives a reach of 0.85 and a height limit of 3.0, so a waypoint 0.6 away in both x
// and z is inside (0.72 against 0.7225). The 0.05 floor keeps a negative radius from squaring into
// a large reach.
bool OccupiedBy(const Vec3& w, const DynamicBodySphere& body) {
    const float reach = std::max(body.radius + 0.35f, 0.05f);
    const float dx = w.x - body.position.x;
    const float dz = w.z - body.position.z;
    // A NaN distance is not within reach.
    if (!(dx * dx + dz * dz <= reach * reach)) return false;
    return std::fabs(w.y - body.position.y) <= body.radius + 2.5f;
}

// The bodies bucketed by horizontal cell, so each waypoint tests only the
// bodies of its own and the eight neighbouring cells instead of every body.
// Cells are a little wider than the largest reach, so a body two cells away
// can never reach a waypoint; the test itself is the same. Bodies that do not
// fit a cell (non-finite values, coordinates far beyond the cell range) and
// waypoints that do not either are tested against each other the slow way.
class BodyCells {
public:
    // Takes two passes because the cell size depends on the largest finite reach and must be final
    // before a body is put in a cell. The span is stored, not copied, so the bodies must outlive
    // this object.
    explicit BodyCells(std::span<const DynamicBodySphere> bodies) : bodies_(bodies) {
        float maxReach = 0.0f;
        for (const DynamicBodySphere& body : bodies) {
            const float reach = std::max(body.radius + 0.35f, 0.05f);
            if (std::isfinite(reach)) maxReach = std::max(maxReach, reach);
        }
        // A largest reach of 0.85 gives cells of 0.8595. The added constant keeps the size above
        // zero, which Cell divides by, even when no body has a finite reach.
        cellSize_ = maxReach * 1.01f + 1e-3f;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const DynamicBodySphere& body = bodies[i];
            const float reach = std::max(body.radius + 0.35f, 0.05f);
            std::int64_t cx = 0, cz = 0;
            if (!std::isfinite(reach) || !std::isfinite(body.radius) || !std::isfinite(body.position.y) ||
                !Cell(body.position, cx, cz)) {
                loose_.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            cells_.push_back({cx, cz, static_cast<std::uint32_t>(i)});
        }
        // Occupied relies on this order for its binary search and for finding each column's cells
        // next to each other.
        std::sort(cells_.begin(), cells_.end());
    }

    // The result is the same as testing each body in turn; the cells only cut down the candidates.
    bool Occupied(const Vec3& w) const {
        for (const std::uint32_t i : loose_)
            if (OccupiedBy(w, bodies_[i])) return true;
        std::int64_t cx = 0, cz = 0;
        if (!Cell(w, cx, cz)) {
            // The loose bodies were tested above, so only the ones in cells remain.
            for (const CellEntry& entry : cells_)
                if (OccupiedBy(w, bodies_[entry.body])) return true;
            return false;
        }
        for (std::int64_t x = cx - 1; x <= cx + 1; ++x) {
            // Body 0 sorts first within a cell, so the search lands on the first entry of column x
            // at or after cz - 1. For a waypoint in cell (4, 7) this walks three runs, x = 3, 4
            // and 5, each over z = 6 to 8.
            auto it = std::lower_bound(cells_.begin(), cells_.end(), CellEntry{x, cz - 1, 0});
            for (; it != cells_.end() && it->x == x && it->z <= cz + 1; ++it)
                if (OccupiedBy(w, bodies_[it->body])) return true;
        }
        return false;
    }

private:
    struct CellEntry {
        std::int64_t x, z;
        std::uint32_t body;
        bool operator<(const CellEntry& o) const { return x != o.x ? x < o.x : z != o.z ? z < o.z : body < o.body; }
    };

    // Rounds down instead of toward zero, so the cells on both sides of the origin have equal
    // width: -0.5 goes to cell -1, not 0. The division is done in double.
    bool Cell(const Vec3& p, std::int64_t& cx, std::int64_t& cz) const {
        constexpr double kLimit = 1e15;
        const double x = std::floor(static_cast<double>(p.x) / cellSize_);
        const double z = std::floor(static_cast<double>(p.z) / cellSize_);
        // Written negated so that NaN fails too. The limit keeps the conversion to 64-bit integers
        // in range and leaves room for the one-cell steps in Occupied.
        if (!(std::fabs(x) < kLimit) || !(std::fabs(z) < kLimit)) return false;
        cx = static_cast<std::int64_t>(x);
        cz = static_cast<std::int64_t>(z);
        return true;
    }

    std::span<const DynamicBodySphere> bodies_;
    double cellSize_ = 1.0;
    std::vector<CellEntry> cells_;
    std::vector<std::uint32_t> loose_;
};

// Undirected neighbour lists in one array (CSR): the neighbours of i are
// targets[offsets[i] .. offsets[i + 1]), ascending and without repeats, so the
// search visits them in index order.
struct Adjacency {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> targets;
};

// Counts, sums and fills, then removes repeats. With three waypoints and edges (0,1), (1,0), (1,2)
// the offsets are first 0, 2, 5, 6; the repeats in the lists of 0 and 1 then go, leaving offsets
// 0, 1, 3, 4 and targets 1, 0, 2, 1.
Adjacency BuildAdjacency(const FilteredNavGraph& graph) {
    const std::size_t n = graph.waypoints.size();
    Adjacency adj;
    adj.offsets.assign(n + 1, 0);
    // Guards the array accesses below: a graph built without bodies carries the sidecar's edges
    // unchecked. Both passes must use the same test, or the counts would not match the fill.
    auto usable = [n](const std::pair<std::uint32_t, std::uint32_t>& e) {
        return e.first < n && e.second < n && e.first != e.second;
    };
    for (const auto& e : graph.edges) {
        if (!usable(e)) continue;
        // Each count goes one slot up, so the running sum turns the slots into list starts.
        ++adj.offsets[e.first + 1];
        ++adj.offsets[e.second + 1];
    }
    for (std::size_t i = 0; i < n; ++i) adj.offsets[i + 1] += adj.offsets[i];
    adj.targets.resize(adj.offsets[n]);
    // One write cursor per list; the offsets themselves are still needed to find the list bounds.
    std::vector<std::uint32_t> fill(adj.offsets.begin(), adj.offsets.end() - 1);
    for (const auto& e : graph.edges) {
        if (!usable(e)) continue;
        adj.targets[fill[e.first]++] = e.second;
        adj.targets[fill[e.second]++] = e.first;
    }
    // Sort and drop repeats per list, compacting the array as we go.
    std::uint32_t write = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto begin = adj.targets.begin() + adj.offsets[i];
        const auto end = adj.targets.begin() + adj.offsets[i + 1];
        std::sort(begin, end);
        const auto last = std::unique(begin, end);
        // Only the start of the current list is overwritten, so the next round still finds its old
        // bounds. The write position never passes the list being read, which lets the copy run in
        // place.
        adj.offsets[i] = write;
        write = static_cast<std::uint32_t>(std::copy(begin, last, adj.targets.begin() + write) - adj.targets.begin());
    }
    adj.offsets[n] = write;
    adj.targets.resize(write);
    return adj;
}

// The estimate f is fixed when the entry is pushed. A waypoint whose cost falls later gets another
// entry, so the heap may hold several for it.
struct OpenEntry {
    float f;
    std::uint32_t waypoint;
    // A min-heap through std::priority_queue's max-heap.
    bool operator<(const OpenEntry& other) const { return f > other.f; }
};

}  // namespace

FilteredNavGraph BuildFilteredNavGraph(const BspNavSidecar& nav, std::span<const DynamicBodySphere> bodies) {
    FilteredNavGraph graph;
    graph.magic = nav.magic;
    graph.levelCrc32 = nav.levelCrc32;
    graph.headerValue1 = nav.headerValue1;
    graph.headerValue2 = nav.headerValue2;
    graph.ok = nav.ok;
    const std::size_t count = nav.waypoints.size();
    graph.sourceToFiltered.assign(count, -1);

    // With nothing to remove the numbering is the identity, and both mappings are still filled so
    // callers need no special case.
    if (count == 0 || bodies.empty()) {
        graph.waypoints = nav.waypoints;
        graph.edges = nav.edges;
        graph.filteredToSource.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            graph.sourceToFiltered[i] = static_cast<std::int64_t>(i);
            graph.filteredToSource[i] = static_cast<std::uint32_t>(i);
        }
        return graph;
    }

    const BodyCells cells(bodies);
    graph.waypoints.reserve(count);
    graph.filteredToSource.reserve(count);
    // With waypoint 1 of four occupied, sourceToFiltered becomes 0, -1, 1, 2 and filteredToSource
    // becomes 0, 2, 3.
    for (std::size_t i = 0; i < count; ++i) {
        if (cells.Occupied(nav.waypoints[i])) continue;
        graph.sourceToFiltered[i] = static_cast<std::int64_t>(graph.waypoints.size());
        graph.filteredToSource.push_back(static_cast<std::uint32_t>(i));
        graph.waypoints.push_back(nav.waypoints[i]);
    }
    graph.edges.reserve(nav.edges.size());
    for (const auto& [from, to] : nav.edges) {
        // The range check must come before the lookups, which index by the sidecar's numbers. An
        // edge survives only if both of its ends do.
        if (from >= count || to >= count) continue;
        const std::int64_t a = graph.sourceToFiltered[from];
        const std::int64_t b = graph.sourceToFiltered[to];
        if (a < 0 || b < 0 || a == b) continue;
        graph.edges.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    }
    return graph;
}

FilteredNavGraph BuildFilteredNavGraph(const BspNavSidecar& nav, const DynamicPhysics* physics) {
    // Checking for an empty graph first spares collecting the spheres when there is no waypoint to
    // test.
    if (!physics || nav.waypoints.empty()) return BuildFilteredNavGraph(nav, std::span<const DynamicBodySphere>{});
    const std::vector<DynamicBodySphere> bodies = physics->CollectBodySpheres();
    return BuildFilteredNavGraph(nav, bodies);
}

std::int64_t FindNearestFilteredWaypoint(const FilteredNavGraph& graph, float x, float y, float z) {
    std::int64_t best = -1;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < graph.waypoints.size(); ++i) {
        const Vec3& w = graph.waypoints[i];
        const float dx = w.x - x;
        const float dy = w.y - y;
        const float dz = w.z - z;
        const float d = dx * dx + dy * dy + dz * dz;
        // The first candidate must not be NaN: a NaN best distance would make each later
        // comparison false and block nearer waypoints.
        if (best < 0 ? !std::isnan(d) : d < bestDistance) {
            best = static_cast<std::int64_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

std::int64_t FindNearestReachableFilteredWaypoint(const FilteredNavGraph& graph, float x, float y, float z,
                                                  float maxHorizontal, float maxRise) {
    // The negated comparisons turn away NaN as well as negative limits. A negative limit would
    // otherwise become positive when squared.
    if (!(maxHorizontal >= 0.0f) || !(maxRise >= 0.0f)) return -1;
    const auto limit = static_cast<float>(static_cast<double>(maxHorizontal) * static_cast<double>(maxHorizontal));
    std::int64_t best = -1;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < graph.waypoints.size(); ++i) {
        const Vec3& w = graph.waypoints[i];
        const float dx = w.x - x;
        const float dz = w.z - z;
        const float d = dx * dx + dz * dz;
        // Failing on NaN here means the comparison below needs no NaN test of its own.
        if (!(d <= limit) || !(w.y - y <= maxRise)) continue;
        if (best < 0 || d < bestDistance) {
            best = static_cast<std::int64_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

std::string FormatSourceWaypointList(std::span<const std::uint32_t> list, const FilteredNavGraph& graph) {
    std::string text;
    const std::size_t n = graph.filteredToSource.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] >= n) continue;
        text += std::to_string(graph.filteredToSource[list[i]]);
        if (i + 1 < list.size()) text += '\n';
    }
    return text;
}

// The arrays g, expandedAt and previous are indexed by waypoint and change together as cheaper
// routes are found. The estimate is the straight-line distance, which is never longer than a route
// along the edges, apart from rounding.
std::vector<std::uint32_t> FindNavPath(const FilteredNavGraph& graph, std::size_t start, std::size_t goal,
                                       std::size_t maxExpansions, std::size_t maxNeighbourScans, NavSearchWork* work) {
    const std::size_t n = graph.waypoints.size();
    if (n == 0 || start >= n || goal >= n) return {};
    const auto startIndex = static_cast<std::uint32_t>(start);
    if (start == goal) return {startIndex};

    const Adjacency adj = BuildAdjacency(graph);
    const Vec3 goalPos = graph.waypoints[goal];
    std::vector<float> g(n, std::numeric_limits<float>::infinity());
    // The cost each waypoint had when its neighbours were last visited.
    std::vector<float> expandedAt(n, std::numeric_limits<float>::quiet_NaN());
    std::vector<std::int64_t> previous(n, -1);
    g[start] = 0.0f;

    std::priority_queue<OpenEntry> open;
    const float startH = Distance(graph.waypoints[start], goalPos);
    open.push({startH, startIndex});
    // Tracks the reached waypoint closest to the goal as the search goes, so a fallback end is
    // ready whenever it stops early.
    std::uint32_t best = startIndex;
    float bestH = startH;
    bool reached = false;

    // No closed set: an older entry of a waypoint still counts as taken out.
    // Its visit would repeat one made at the waypoint's current cost, whose
    // relaxations all fail (costs only fall), so it is skipped: the path is
    // the same as with the visit.
    std::size_t expansions = 0;
    std::size_t scans = 0;
    while (!open.empty() && expansions < maxExpansions) {
        const std::uint32_t c = open.top().waypoint;
        open.pop();
        // Skipped older entries count too, so the bound also limits the heap work they cause.
        ++expansions;
        // The goal is accepted when taken out, not when first found, since a cheaper route to it
        // may still turn up in between.
        if (c == goal) {
            reached = true;
            break;
        }
        // The NaN starting value equals nothing, so a first visit always goes through.
        if (expandedAt[c] == g[c]) continue;
        const std::size_t degree = adj.offsets[c + 1] - adj.offsets[c];
        // A list is visited whole or not at all. Because scans never exceeds the limit, the
        // unsigned subtraction cannot wrap: with 10 visits left, a list of 12 ends the search.
        if (degree > maxNeighbourScans - scans) break;
        scans += degree;
        expandedAt[c] = g[c];
        const Vec3 cPos = graph.waypoints[c];
        for (std::uint32_t k = adj.offsets[c]; k < adj.offsets[c + 1]; ++k) {
            const std::uint32_t m = adj.targets[k];
            const float cost = g[c] + Distance(cPos, graph.waypoints[m]);
            // Only a strictly lower cost replaces a route, so the earlier one wins a tie and a NaN
            // cost is ignored. The start keeps its cost of 0 and therefore never gets a
            // predecessor.
            if (!(g[m] > cost)) continue;
            previous[m] = c;
            g[m] = cost;
            const float h = Distance(graph.waypoints[m], goalPos);
            open.push({h + cost, m});
            if (h < bestH) {
                best = m;
                bestH = h;
            }
        }
    }
    if (work) *work = {.expansions = expansions, .neighbourScans = scans};

    // A search that stopped short ends at the closest waypoint found, which may be the start
    // itself.
    const std::uint32_t end = reached ? static_cast<std::uint32_t>(goal) : best;
    if (end == startIndex) return {startIndex};
    if (previous[end] < 0) return {};
    std::vector<std::uint32_t> path{end};
    std::int64_t current = end;
    // Costs fall strictly along the predecessors, so the walk ends within n
    // steps; the bound only guards that.
    while (path.back() != startIndex && path.size() <= n) {
        current = previous[static_cast<std::size_t>(current)];
        if (current < 0) break;
        path.push_back(static_cast<std::uint32_t>(current));
    }
    if (path.back() != startIndex) return {};
    // The walk ran from the end back to the start.
    std::reverse(path.begin(), path.end());
    return path;
}

std::string FormatNavPathPositions(const FilteredNavGraph& graph, std::span<const std::uint32_t> path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] >= graph.waypoints.size()) continue;
        // Testing the text instead of the index keeps a skipped entry from leaving an empty line.
        if (!text.empty()) text += '\n';
        const Vec3& w = graph.waypoints[path[i]];
        text += FormatVec3Text(w.x, w.y, w.z);
    }
    return text;
}

}  // namespace BrackwenFrameWork
