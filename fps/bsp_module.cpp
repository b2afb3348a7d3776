/*
 * Connects the script host's bsp calls to loaded levels, covering loading, META text, bounds,
 * raycasts, leaf lookup and navigation. AttachHostApiBsp fills api.bsp with callbacks that capture
 * a copy of the host state; the copies share one level map, which owns the levels, and one handle
 * counter. A callback looks its handle up afresh, so an unknown or unloaded handle gives a plain
 * failure value such as -1, false or an empty result. Packed arguments and results are raw 4-byte
 * words. Navigation searches run on a filtered graph, and waypoint indices are translated back to
 * the sidecar's numbering before scripts see them.
 */
#include "fps/bsp_module.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bspscene/bsp_level_raycast.h"
#include "core/log.h"
#include "fps/bsp_nav.h"
#include "fps/vector_text.h"

namespace BrackwenFrameWork {
namespace {

// PutWord and WordAt copy host memory as it is, so on a big-endian machine scripts would read the
// bytes in the wrong order.
static_assert(std::endian::native == std::endian::little, "packed script values are copied as little-endian words");

constexpr std::size_t kPointBytes = 12;
constexpr std::size_t kBoundsBytes = 24;
// Seven floats of 4 bytes each.
constexpr std::size_t kRayRequestBytes = 28;
// Hit flag 4, distance 4, position 12, normal 12 and face index 4 make 36.
constexpr std::size_t kRayResultBytes = 36;

// The pointer belongs to the map and is valid only until that handle is unloaded, so it must not
// be kept between calls.
BspLevel* FindLevel(const ScriptBspHostState& state, std::int64_t handle) {
    if (!state.levels) return nullptr;
    const auto it = state.levels->find(handle);
    return it == state.levels->end() ? nullptr : it->second.get();
}

// For calls that read the geometry view. META and navigation calls use FindLevel instead, since
// they do not need valid geometry.
BspLevel* FindLevelWithGeometry(const ScriptBspHostState& state, std::int64_t handle) {
    BspLevel* level = FindLevel(state, handle);
    return level && level->view.valid ? level : nullptr;
}

const BspNavSidecar* FindNav(const ScriptBspHostState& state, std::int64_t handle) {
    const BspLevel* level = FindLevel(state, handle);
    // Points into the level itself, so it ends with the level.
    return level && level->nav ? &*level->nav : nullptr;
}

template <typename T>
void PutWord(std::string& bytes, T value) {
    // Keeps a double or a 64-bit integer from being cut to its first four bytes.
    static_assert(sizeof(T) == 4);
    char word[4];
    std::memcpy(word, &value, 4);
    bytes.append(word, 4);
}

float WordAt(std::string_view bytes, std::size_t index) {
    float value = 0.0f;
    // Does not check the length: callers must first make sure that index * 4 + 4 bytes are there.
    // memcpy also copes with text that is not aligned for a float.
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

std::string PackVec3(Vec3 v) {
    std::string bytes;
    bytes.reserve(kPointBytes);
    PutWord(bytes, v.x);
    PutWord(bytes, v.y);
    PutWord(bytes, v.z);
    return bytes;
}

// The union of the leaves' boxes; none without leaves.
bool LevelBounds(const BspLevelView& view, Vec3& min, Vec3& max) {
    if (view.leafCount == 0 || !view.leaves) return false;
    // The first leaf seeds the box, so no artificial extreme values are needed. Leaves spanning 0
    // to 4 and -2 to 1 on x give -2 to 4.
    const BspLeaf first = view.LeafAt(0);
    min = first.boundsMin;
    max = first.boundsMax;
    for (std::size_t i = 1; i < view.leafCount; ++i) {
        const BspLeaf leaf = view.LeafAt(i);
        min = {std::min(min.x, leaf.boundsMin.x), std::min(min.y, leaf.boundsMin.y), std::min(min.z, leaf.boundsMin.z)};
        max = {std::max(max.x, leaf.boundsMax.x), std::max(max.y, leaf.boundsMax.y), std::max(max.z, leaf.boundsMax.z)};
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A read error gives no value rather than a shortened text. An empty file is not an error and
    // gives an empty string.
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::int64_t SourceIndex(const FilteredNavGraph& graph, std::int64_t filtered) {
    // Lets the -1 of a failed search pass straight through, so callers can hand over the result
    // unchecked.
    if (filtered < 0 || static_cast<std::size_t>(filtered) >= graph.filteredToSource.size()) return -1;
    return graph.filteredToSource[static_cast<std::size_t>(filtered)];
}

std::int64_t NearestSourceWaypoint(const ScriptBspHostState& state, std::int64_t handle, Vec3 at) {
    const BspNavSidecar* nav = FindNav(state, handle);
    if (!nav) return -1;
    // Built anew for each query from the sidecar and state.physics, so a query costs a full
    // filtering of the graph but does not depend on an earlier one.
    const FilteredNavGraph graph = BuildFilteredNavGraph(*nav, state.physics);
    return SourceIndex(graph, FindNearestFilteredWaypoint(graph, at.x, at.y, at.z));
}

// A sidecar waypoint as a filtered one: itself when it remains, else the
// remaining waypoint nearest to its position; -1 when nothing remains.
std::int64_t FilteredEndPoint(const FilteredNavGraph& graph, const BspNavSidecar& nav, std::int64_t sourceIndex) {
    // The index must already be in range; PathBetweenWaypoints checks it before calling.
    const auto index = static_cast<std::size_t>(sourceIndex);
    // A negative entry marks a waypoint that the filter removed.
    if (graph.sourceToFiltered[index] >= 0) return graph.sourceToFiltered[index];
    const Vec3 at = nav.waypoints[index];
    return FindNearestFilteredWaypoint(graph, at.x, at.y, at.z);
}

// Chooses how a found path is written out: as waypoint positions or as sidecar indices.
enum class PathText { Positions, SourceIndices };

std::string PathBetweenWaypoints(const ScriptBspHostState& state, std::int64_t handle, std::int64_t startIndex,
                                 std::int64_t goalIndex, PathText text) {
    const BspNavSidecar* nav = FindNav(state, handle);
    if (!nav) return {};
    const auto count = static_cast<std::int64_t>(nav->waypoints.size());
    // Checked as signed 64-bit values before any cast, as a negative index would turn into a huge
    // unsigned one.
    if (startIndex < 0 || startIndex >= count || goalIndex < 0 || goalIndex >= count) return {};
    const FilteredNavGraph graph = BuildFilteredNavGraph(*nav, state.physics);
    // Both ends move into the filtered numbering, because FindNavPath knows only that one. A
    // removed end is replaced by its nearest remaining neighbour, so the path may begin or end at
    // another waypoint than the one asked for.
    const std::int64_t start = FilteredEndPoint(graph, *nav, startIndex);
    const std::int64_t goal = FilteredEndPoint(graph, *nav, goalIndex);
    // Happens when the filter left no waypoint at all.
    if (start < 0 || goal < 0) return {};
    const std::vector<std::uint32_t> path =
        FindNavPath(graph, static_cast<std::size_t>(start), static_cast<std::size_t>(goal), kNavPathMaxExpansions);
    return text == PathText::Positions ? FormatNavPathPositions(graph, path) : FormatSourceWaypointList(path, graph);
}

}  // namespace

// Walks from node 0 to the leaf holding the point, taking the front or back child at each plane. A
// child of 0 or more is a node index; a negative one encodes a leaf as its bitwise complement, so
// -1 is leaf 0 and -5 is leaf 4. Missing arrays or an index out of range give -1.
std::int64_t FindBspLeafForPoint(const BspLevelView& view, float x, float y, float z) {
    if (!view.nodes || !view.planes || view.nodeCount == 0 || view.planeCount == 0) return -1;
    // In a proper tree the walk meets each node at most once, so more steps than this mean the
    // links form a loop, and the result is -1.
    const std::uint64_t maxSteps = static_cast<std::uint64_t>(view.nodeCount) + 4;
    std::int64_t index = 0;
    for (std::uint64_t step = 0; step < maxSteps; ++step) {
        if (index >= static_cast<std::int64_t>(view.nodeCount)) return -1;
        const BspNode node = view.NodeAt(static_cast<std::size_t>(index));
        if (node.planeIndex >= view.planeCount) return -1;
        const BspPlane plane = view.PlaneAt(node.planeIndex);
        // Signed distance for a unit normal. With normal (0, 1, 0) and distance 2, a point at y =
        // 5 gives 3 and goes to the front; a point exactly on the plane goes to the front too.
        const float side = x * plane.normal.x + y * plane.normal.y + z * plane.normal.z - plane.distance;
        const std::int32_t child = side >= 0.0f ? node.front : node.back;
        if (child >= 0) {
            index = child;
            continue;
        }
        // ~child, not -child - 1 written out: the most negative child has no
        // positive negation.
        const auto leaf = static_cast<std::uint32_t>(~child);
        // The leaf index comes from the level's data, so it is checked before it is handed out.
        if (!view.leaves || leaf >= view.leafCount) return -1;
        return leaf;
    }
    return -1;
}

void AttachHostApiBsp(Game::Scripting::HostApi& api, const ScriptBspHostState& state) {
    Game::Scripting::HostApiBsp& bsp = api.bsp;

    bsp.loadLevel = [state](std::string_view path) -> std::int64_t {
        if (!state.levels || !state.nextLevelHandle) return -1;
        auto level = std::make_unique<BspLevel>();
        std::string error;
        if (!level->LoadFromFile(std::filesystem::path(std::string(path)), &error)) {
            VYR_LogError("bsp.loadLevel failed: %s", error.c_str());
            return -1;
        }
        // The counter advances only after a successful load, so a failed one uses up no handle.
        const auto handle = static_cast<std::int64_t>((*state.nextLevelHandle)++);
        (*state.levels)[handle] = std::move(level);
        return handle;
    };
    // Erasing the entry destroys the level. The result is false for a handle that is not in the
    // map, so a second unload does no harm.
    bsp.unloadLevel = [state](std::int64_t handle) { return state.levels && state.levels->erase(handle) > 0; };
    bsp.buildRaycastAccel = [state](std::int64_t handle) {
        BspLevel* level = FindLevel(state, handle);
        // Rebuilds the tree stored in the level, which raycastWorldPacked then uses. The result is
        // false for an unknown handle.
        return level && level->RebuildCollisionBvh(BvhBuildParams{.maxLeafSize = 8, .onlyLeavesWithFaces = true});
    };
    bsp.getMetaJson = [state](std::int64_t handle) -> std::optional<std::string> {
        const BspLevel* level = FindLevel(state, handle);
        if (!level || !level->metaPath) return std::nullopt;
        // Reads the file again on each call, so the script gets the text as it is on disk now, not
        // as it was when the level was loaded.
        return ReadWholeFile(*level->metaPath);
    };
    bsp.getPlayerStartPosPacked = [state](std::int64_t handle) -> std::optional<std::string> {
        const BspLevel* level = FindLevel(state, handle);
        if (!level) return std::nullopt;
        const std::optional<Vec3> start = level->FindPlayerStart();
        // A level without a player start gives the same empty answer as an unknown handle.
        if (!start) return std::nullopt;
        return PackVec3(*start);
    };
    bsp.getWorldBoundsPacked = [state](std::int64_t handle) -> std::optional<std::string> {
        const BspLevel* level = FindLevelWithGeometry(state, handle);
        Vec3 min{}, max{};
        if (!level || !LevelBounds(level->view, min, max)) return std::nullopt;
        std::string bytes = PackVec3(min) + PackVec3(max);
        return bytes;
    };
    bsp.raycastWorldPacked = [state](std::int64_t handle, std::string_view request) -> std::string {
        // The length must match exactly, which is also what makes the seven WordAt reads below
        // stay inside the text.
        if (request.size() != kRayRequestBytes) return {};
        const BspLevel* level = FindLevelWithGeometry(state, handle);
        if (!level) return {};
        Vec3 min{}, max{};
        // A level without leaves has no bounds; the ray is then cast with null bounds instead of
        // being refused.
        const bool bounded = LevelBounds(level->view, min, max);
        // A level whose tree holds no data is passed as null, so a ray can be cast before
        // buildRaycastAccel has run.
        const BspCollisionBvh* tree =
            !level->bvh.faceBounds.empty() || !level->bvh.nodes.empty() ? &level->bvh : nullptr;
        BspRayHit hit;
        RaycastBspLevelMesh(hit, level->view, tree, bounded ? &min : nullptr, bounded ? &max : nullptr,
                            WordAt(request, 0), WordAt(request, 1), WordAt(request, 2), WordAt(request, 3),
                            WordAt(request, 4), WordAt(request, 5), WordAt(request, 6));
        std::string bytes;
        bytes.reserve(kRayResultBytes);
        // A miss still returns all 36 bytes with this flag at 0. An empty string therefore means a
        // wrong request length or a level that cannot be used, not a miss.
        PutWord(bytes, static_cast<std::uint32_t>(hit.hit ? 1 : 0));
        PutWord(bytes, hit.distance);
        bytes += PackVec3(hit.position);
        bytes += PackVec3(hit.normal);
        PutWord(bytes, hit.faceIndex);
        return bytes;
    };
    bsp.findLeafForPointPacked = [state](std::int64_t handle, std::string_view point) -> std::int64_t {
        if (point.size() != kPointBytes) return -1;
        const BspLevel* level = FindLevelWithGeometry(state, handle);
        if (!level) return -1;
        return FindBspLeafForPoint(level->view, WordAt(point, 0), WordAt(point, 1), WordAt(point, 2));
    };

    bsp.navHasNav = [state](std::int64_t handle) { return FindNav(state, handle) != nullptr; };
    bsp.navWaypointCount = [state](std::int64_t handle) -> std::int64_t {
        const BspNavSidecar* nav = FindNav(state, handle);
        // 0 stands both for no navigation data and for an empty list; navHasNav tells the two
        // apart.
        return nav ? static_cast<std::int64_t>(nav->waypoints.size()) : 0;
    };
    bsp.navGetWaypointPosStr = [state](std::int64_t handle, std::int64_t index) -> std::string {
        const BspNavSidecar* nav = FindNav(state, handle);
        if (!nav || index < 0 || index >= static_cast<std::int64_t>(nav->waypoints.size())) return {};
        const Vec3 w = nav->waypoints[static_cast<std::size_t>(index)];
        return FormatVec3Text(w.x, w.y, w.z);
    };
    bsp.navFindNearestWaypointPosStr = [state](std::int64_t handle, std::string_view position) -> std::int64_t {
        Vec3 at{};
        // Text that does not parse is answered before the level is looked up.
        if (!ParseVec3Text(position, at)) return -1;
        return NearestSourceWaypoint(state, handle, at);
    };
    // The handle comes last here, unlike in the text version. The script's doubles are narrowed to
    // the floats that waypoints use.
    bsp.navFindNearestWaypointXYZ = [state](double x, double y, double z, std::int64_t handle) {
        return NearestSourceWaypoint(state, handle,
                                     Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    bsp.navFindNearestReachableWaypointXYZ = [state](double x, double y, double z, double maxHorizontal, double maxRise,
                                                     std::int64_t handle) -> std::int64_t {
        // Negative limits are refused; a limit of zero is accepted and passed on.
        if (maxHorizontal < 0.0 || maxRise < 0.0) return -1;
        const BspNavSidecar* nav = FindNav(state, handle);
        if (!nav) return -1;
        const FilteredNavGraph graph = BuildFilteredNavGraph(*nav, state.physics);
        return SourceIndex(graph, FindNearestReachableFilteredWaypoint(
                                      graph, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                      static_cast<float>(maxHorizontal), static_cast<float>(maxRise)));
    };
    bsp.navFindPathPosStr = [state](std::int64_t handle, std::string_view from, std::string_view to) -> std::string {
        Vec3 a{}, b{};
        if (!ParseVec3Text(from, a) || !ParseVec3Text(to, b)) return {};
        const BspNavSidecar* nav = FindNav(state, handle);
        if (!nav) return {};
        const FilteredNavGraph graph = BuildFilteredNavGraph(*nav, state.physics);
        // The path runs between the remaining waypoints nearest to the two points, so its first
        // and last positions are waypoints, not the points given.
        const std::int64_t start = FindNearestFilteredWaypoint(graph, a.x, a.y, a.z);
        const std::int64_t goal = FindNearestFilteredWaypoint(graph, b.x, b.y, b.z);
        if (start < 0 || goal < 0) return {};
        return FormatNavPathPositions(graph, FindNavPath(graph, static_cast<std::size_t>(start),
                                                         static_cast<std::size_t>(goal), kNavPathMaxExpansions));
    };
    bsp.navFindPathWaypointIdx = [state](std::int64_t handle, std::int64_t start, std::int64_t goal) {
        return PathBetweenWaypoints(state, handle, start, goal, PathText::Positions);
    };
    // Same search as navFindPathWaypointIdx, but the answer lists sidecar indices, which can be
    // passed to navGetWaypointPosStr.
    bsp.navFindPathWaypointIdxs = [state](std::int64_t handle, std::int64_t start, std::int64_t goal) {
        return PathBetweenWaypoints(state, handle, start, goal, PathText::SourceIndices);
    };

    // No engine behaviour exists for navigation agents: the empty members let
    // the dispatcher answer 0, "" and false after checking the arguments.
    bsp.navAgentsStepPacked = nullptr;
    bsp.navAgentsGetNextTargetsPacked = nullptr;
    bsp.navAgentsSetHoverHeight = nullptr;
}

}  // namespace BrackwenFrameWork
