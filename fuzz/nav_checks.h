#pragma once
// Navigation queries as the script module runs them on a level's sidecar:
// the filtered graph (with the given bodies standing on it), the nearest
// waypoints, a path and its two texts; trapping on any answer that breaks
// the promises of fps/bsp_nav.h.

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fps/bsp_nav.h"

namespace vh::fuzz {

inline void QueryNavigation(const BspNavSidecar& nav, std::span<const DynamicBodySphere> bodies, std::size_t start,
                            std::size_t goal, float x, float y, float z) {
    using namespace BrackwenFrameWork;
    const FilteredNavGraph graph = BuildFilteredNavGraph(nav, bodies);
    const std::size_t n = graph.waypoints.size();
    if (graph.sourceToFiltered.size() != nav.waypoints.size() || graph.filteredToSource.size() != n) __builtin_trap();
    std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (const auto& [a, b] : graph.edges) {
        if (a >= n || b >= n) __builtin_trap();
        edges.insert({std::min(a, b), std::max(a, b)});
    }
    const std::int64_t nearest = FindNearestFilteredWaypoint(graph, x, y, z);
    if (nearest >= static_cast<std::int64_t>(n)) __builtin_trap();
    if (FindNearestReachableFilteredWaypoint(graph, x, y, z, 4.0f, 1.0f) >= static_cast<std::int64_t>(n))
        __builtin_trap();
    if (n == 0) return;
    start %= n;
    goal %= n;
    NavSearchWork work;
    const std::vector<std::uint32_t> path =
        FindNavPath(graph, start, goal, kNavPathMaxExpansions, kNavPathMaxNeighbourScans, &work);
    if (work.expansions > kNavPathMaxExpansions || work.neighbourScans > kNavPathMaxNeighbourScans) __builtin_trap();
    // Costs only fall along the predecessors, so a valid start always has a
    // path: at least itself.
    if (path.empty() || path.front() != start) __builtin_trap();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] >= n) __builtin_trap();
        if (i > 0 && !edges.count({std::min(path[i - 1], path[i]), std::max(path[i - 1], path[i])})) __builtin_trap();
    }
    const std::string positions = FormatNavPathPositions(graph, path);
    if (static_cast<std::size_t>(std::count(positions.begin(), positions.end(), '\n')) + 1 != path.size())
        __builtin_trap();
    const std::string sources = FormatSourceWaypointList(path, graph);
    if (static_cast<std::size_t>(std::count(sources.begin(), sources.end(), '\n')) + 1 != path.size()) __builtin_trap();
}

}  // namespace vh::fuzz
