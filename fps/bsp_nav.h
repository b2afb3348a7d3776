#pragma once
// Navigation over a level's waypoint graph with the waypoints that dynamic
// bodies stand on taken out. The filtered graph is rebuilt for every query
// (so answers follow the bodies as they move); its waypoints are renumbered
// and both mappings to and from the sidecar's numbers are kept.
//
// The path search is A* over the undirected edges with straight-line
// distances, bounded by a number of expansions; when the goal is not reached
// the path leads to the reached waypoint nearest to the goal instead.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "core/vec3.h"
#include "physics/dynamic_physics.h"

namespace BrackwenFrameWork {

struct FilteredNavGraph {
    // Copied from the sidecar as they are.
    std::string magic;
    std::uint32_t levelCrc32 = 0;
    std::uint32_t headerValue1 = 0;
    std::uint32_t headerValue2 = 0;
    bool ok = false;

    std::vector<Vec3> waypoints;                                 // the remaining ones, in sidecar order
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // into waypoints
    std::vector<std::int64_t> sourceToFiltered;                  // per sidecar waypoint; -1: removed
    std::vector<std::uint32_t> filteredToSource;                 // per remaining waypoint
};

// The expansion bound the script queries pass.
inline constexpr std::size_t kNavPathMaxExpansions = 250000;
// Neighbour visits per query: a graph where every new route improves one hub
// a little would otherwise rescan the hub's whole list once per route.
inline constexpr std::size_t kNavPathMaxNeighbourScans = 4000000;

// What one search did: heap entries taken out and neighbours visited.
struct NavSearchWork {
    std::size_t expansions = 0;
    std::size_t neighbourScans = 0;
};

// A waypoint is occupied by a body sphere (centre c, radius r) when it lies
// within max(r + 0.35, 0.05) of c horizontally (x and z) and within r + 2.5
// vertically (y). Without spheres the graph is the sidecar's, edges included.
FilteredNavGraph BuildFilteredNavGraph(const BspNavSidecar& nav, std::span<const DynamicBodySphere> bodies);
// The spheres of the world's live bodies of positive weight; a null world has
// none.
FilteredNavGraph BuildFilteredNavGraph(const BspNavSidecar& nav, const DynamicPhysics* physics);

// The remaining waypoint nearest to the point (the lower number on a tie), or
// -1 when none remains.
std::int64_t FindNearestFilteredWaypoint(const FilteredNavGraph& graph, float x, float y, float z);

// The remaining waypoint horizontally nearest to the point (the first on a
// tie) within maxHorizontal (x and z) that rises at most maxRise above it (y);
// any drop below the point is accepted. -1 when none qualifies or a limit is
// negative or NaN.
std::int64_t FindNearestReachableFilteredWaypoint(const FilteredNavGraph& graph, float x, float y, float z,
                                                  float maxHorizontal, float maxRise);

// The sidecar numbers of the listed remaining waypoints, one per line;
// entries out of range are skipped (a skipped last entry leaves the line feed
// of the one before it).
std::string FormatSourceWaypointList(std::span<const std::uint32_t> list, const FilteredNavGraph& graph);

// Remaining-waypoint numbers from start to the goal (or to the reached
// waypoint nearest to it), both ends included; empty when start or goal is
// out of range. The search stops after maxExpansions heap entries, or before
// a neighbour list would take the visits above maxNeighbourScans; work, when
// given, receives what it did.
std::vector<std::uint32_t> FindNavPath(const FilteredNavGraph& graph, std::size_t start, std::size_t goal,
                                       std::size_t maxExpansions,
                                       std::size_t maxNeighbourScans = kNavPathMaxNeighbourScans,
                                       NavSearchWork* work = nullptr);

// One "x|y|z" line per path element, no line feed after the last.
std::string FormatNavPathPositions(const FilteredNavGraph& graph, std::span<const std::uint32_t> path);

}  // namespace BrackwenFrameWork
