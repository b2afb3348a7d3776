/*
 * Reads terrain chunks from a JSON manifest and derives three things from each: a render mesh, a
 * box-shaped collision prop and a height surface for ray tests. LoadTerrainManifest calls
 * LoadTerrainHeights itself and joins samples to chunks by grid cell. The three builders do not
 * need one another, but they must get the same zUp and origin, and they repeat the same size floor
 * and cell placement so that their results line up. RaycastTerrainSurface works on what
 * MakeTerrainSurface returns. Nothing is kept between calls.
 */
#include "bspscene/bsp_terrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene_helpers.h"
#include "core/file_io.h"
#include "core/vec3_math.h"

namespace fs = std::filesystem;

namespace {

using JsonValue = nlohmann::json;

constexpr std::string_view kManifestFormat = "VHTERRAIN_META1";

// JSON numbers are doubles; a value beyond the float range becomes an
// infinity instead of an undefined conversion.
float ToFloat(double v) {
    if (v > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (v < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// Truncated toward zero and held inside the 32-bit range; NaN gives 0.
int32_t SaturateToInt32(double v) {
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting a double outside the int32_t range
    // is undefined. 3e9 gives 2147483647 and -1.7 gives -1.
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Finite and above 0, else the fallback.
float PositiveOr(float v, float fallback) { return std::isfinite(v) && v > 0.0f ? v : fallback; }

// The grid cell of an "id" object; 0, 0 for anything else. The JSON reader's
// type error escapes for a non-number "x" or "y".
void ReadGridId(const JsonValue& chunk, int32_t& x, int32_t& y) {
    // Both outputs are set first, so the early return still leaves a defined cell. A missing "x"
    // or "y" inside the object also reads as 0.
    x = y = 0;
    const auto it = chunk.find("id");
    if (it == chunk.end() || !it->is_object()) return;
    x = SaturateToInt32(it->value("x", 0.0));
    y = SaturateToInt32(it->value("y", 0.0));
}

// The first layer path that is not empty once resolved against the manifest.
std::string FirstLayerPath(const JsonValue& chunk, const char* key, const fs::path& manifestPath) {
    const auto it = chunk.find(key);
    if (it == chunk.end() || !it->is_array()) return {};
    for (const JsonValue& element : *it) {
        if (!element.is_string()) continue;
        const std::string& raw = element.get_ref<const std::string&>();
        if (raw.empty()) continue;
        if (const std::optional<fs::path> found = ResolveBspAssetPath(manifestPath, raw, true))
            return NormalizeSlashes(found->generic_string());
        // An entry that cannot be resolved still ends the search and comes back as written, so
        // later layers are not tried.
        return raw;
    }
    return {};
}

// The existing file among the heights candidates, or empty.
fs::path FindHeightsFile(const fs::path& manifestPath) {
    const fs::path candidates[] = {
        fs::path(manifestPath).replace_extension(".vhterrain.heights.json"),
        manifestPath.parent_path() / "__editor" / "heights.json",
    };
    for (const fs::path& candidate : candidates) {
        // With an error code, exists does not throw on a file system error; such a candidate
        // counts as absent and the next one is tried.
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return {};
}

// Returns false so that a caller can store the message and leave in one statement. A null error
// drops the message.
bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

void ReadHeightsChunks(const JsonValue& root, TerrainHeightsMap& heights) {
    for (const JsonValue& element : root.at("chunks")) {
        if (!element.is_object()) continue;
        const auto id = element.find("id");
        // ReadGridId would put an entry without an id object at cell 0, 0, where it could replace
        // the real samples of that cell, so such entries are skipped beforehand.
        if (id == element.end() || !id->is_object()) continue;
        int32_t x = 0, y = 0;
        ReadGridId(element, x, y);
        TerrainHeightsEntry entry;
        entry.resolution = SaturateToInt32(element.value("resolution", 0.0));
        if (const auto samples = element.find("samples"); samples != element.end() && samples->is_array()) {
            entry.samples.reserve(samples->size());
            // A sample that is no number becomes 0 instead of being left out, because a gap would
            // shift every later sample to another row or column.
            for (const JsonValue& sample : *samples)
                entry.samples.push_back(sample.is_number() ? ToFloat(sample.get<double>()) : 0.0f);
        }
        // When two entries name the same cell, the later one wins.
        heights[MakeGridKey(x, y)] = std::move(entry);
    }
}

TerrainChunk ReadManifestChunk(const JsonValue& object, float scale, const TerrainHeightsMap& heights,
                               const fs::path& manifestPath) {
    TerrainChunk chunk;
    ReadGridId(object, chunk.gx, chunk.gz);
    // The fallback is chosen before the scaling, so it is scaled as well: with scale 2, a size of
    // 32 gives 64, and a size of 0 falls back to 64 and gives 128. A value of a wrong kind throws,
    // which LoadTerrainManifest turns into a failure of the whole manifest.
    chunk.worldSize = PositiveOr(ToFloat(object.value("worldSizeMeters", 64.0)), 64.0f) * scale;
    chunk.heightScale = PositiveOr(ToFloat(object.value("heightScale", 1.0)), 1.0f) * scale;
    chunk.collisionEnabled = object.value("collisionEnabled", true);

    // An entry with an empty sample list is treated like no entry at all, and the chunk is later
    // built flat.
    if (const auto it = heights.find(MakeGridKey(chunk.gx, chunk.gz));
        it != heights.end() && !it->second.samples.empty()) {
        chunk.resolution = it->second.resolution;
        chunk.heights = it->second.samples;
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        for (const float sample : chunk.heights) {
            // The range is stored with heightScale applied, while chunk.heights keeps the raw
            // samples. Code that uses both must not scale the range again.
            const float h = sample * chunk.heightScale;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
        // An infinite height leaves the range unset, and MakeTerrainCollisionProp then sizes its
        // box from heightScale.
        if (std::isfinite(lo) && std::isfinite(hi)) {
            chunk.hasHeightRange = true;
            chunk.minHeight = lo;
            chunk.maxHeight = hi;
        }
    }
    chunk.albedoPath = FirstLayerPath(object, "layerAlbedoPaths", manifestPath);
    chunk.normalPath = FirstLayerPath(object, "layerNormalPaths", manifestPath);
    return chunk;
}

// Where a point of the chunk lies: x, the second horizontal axis r and the
// height h, placed at origin on the scene's axes.
Vec3 Place(Vec3 origin, bool zUp, float x, float r, float h) {
    if (zUp) return {origin.x + x, origin.y + r, origin.z + h};
    return {origin.x + x, origin.y + h, origin.z + r};
}

BspWorldVertexNT MakeVertex(Vec3 p, Vec3 n, float u, float v, float r, float g, float b, float a) {
    BspWorldVertexNT vertex;
    vertex.x = p.x;
    vertex.y = p.y;
    vertex.z = p.z;
    vertex.nx = n.x;
    vertex.ny = n.y;
    vertex.nz = n.z;
    // Both builders let u grow along x, so the tangent is the x axis on either kind of scene. It
    // does not follow the slope of the normal.
    vertex.tx = 1.0f;
    vertex.ty = 0.0f;
    vertex.tz = 0.0f;
    vertex.tw = 1.0f;
    vertex.u = u;
    vertex.v = v;
    vertex.r = r;
    vertex.g = g;
    vertex.b = b;
    vertex.a = a;
    return vertex;
}

// Expects a resolution of at least 2 and exactly n * n samples, which BuildTerrainChunkMesh has
// checked. Otherwise the spacing would divide by zero or the height lookup would read past the
// list. Samples lie row by row, with columns along x and rows along the second horizontal axis.
void BuildHeightGrid(const TerrainChunk& chunk, bool zUp, Vec3 origin, float s, float x0, float r0,
                     TerrainRenderChunk& out) {
    const uint32_t n = static_cast<uint32_t>(chunk.resolution);
    const float e = s / static_cast<float>(n - 1);
    const auto height = [&](uint32_t row, uint32_t col) {
        return chunk.heightScale * chunk.heights[static_cast<std::size_t>(row) * n + col];
    };

    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            lo = std::min(lo, height(j, i));
            hi = std::max(hi, height(j, i));
        }
    // The range stays 1 on a level grid, so the colour factor t comes out as 0 and not as 0 / 0.
    float range = 1.0f;
    if (!std::isfinite(lo) || !std::isfinite(hi))
        lo = hi = 0.0f;
    else if (lo < hi)
        range = hi - lo;

    // Central differences, with the edge sample standing in for its missing
    // neighbour (the half factor is kept there too).
    const float slopeFactor = e > 1e-6f ? 0.5f / e : 0.0f;
    // Texture coordinates advance by 1 for every 8 units, so a chunk 64 units wide runs from 0 to
    // 8.
    const float uvSpan = s / 8.0f;
    out.vertices.reserve(static_cast<std::size_t>(n) * n);
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const float h = height(j, i);
            // For heights 0, 1, 2 at spacing 1 the middle sample gets (2 - 0) * 0.5 = 1, while
            // each edge sample gets 0.5.
            const float gx = (height(j, std::min(i + 1, n - 1)) - height(j, i == 0 ? 0 : i - 1)) * slopeFactor;
            const float gr = (height(std::min(j + 1, n - 1), i) - height(j == 0 ? 0 : j - 1, i)) * slopeFactor;
            // A height field rising by gx and gr per unit has the normal (-gx, -gr, 1), with the 1
            // on the up axis. It is scaled to unit length below.
            Vec3 normal = zUp ? Vec3{-gx, -gr, 1.0f} : Vec3{-gx, 1.0f, -gr};
            const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
            if (length > 1e-6f && std::isfinite(length))
                normal = {normal.x / length, normal.y / length, normal.z / length};
            // The lowest point has t = 0 and the colour (0.12, 0.38, 0.14); the highest has t = 1
            // and (0.30, 0.83, 0.24).
            const float t = (h - lo) / range;
            const float fi = static_cast<float>(i), fj = static_cast<float>(j), last = static_cast<float>(n - 1);
            out.vertices.push_back(MakeVertex(Place(origin, zUp, x0 + fi * e, r0 + fj * e, h), normal,
                                              uvSpan * fi / last, uvSpan * fj / last, 0.12f + 0.18f * t,
                                              0.38f + 0.45f * t, 0.14f + 0.10f * t, 0.85f));
        }
    }

    out.indices.reserve(static_cast<std::size_t>(n - 1) * (n - 1) * 6);
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // Each cell is split along the diagonal from a to a + n + 1. With n = 3, the cell at j
            // = 1, i = 0 has a = 3 and gives (3, 4, 7) and (3, 7, 6). RaycastTerrainSurface splits
            // cells the same way, so a change here must be made there too.
            const uint32_t a = j * n + i;
            out.indices.insert(out.indices.end(), {a, a + 1, a + n + 1, a, a + n + 1, a + n});
        }

    out.boundsMin = Place(origin, zUp, x0, r0, lo);
    out.boundsMax = Place(origin, zUp, x0 + s, r0 + s, hi);
}

void BuildFlatQuad(bool zUp, Vec3 origin, float s, float x0, float r0, TerrainRenderChunk& out) {
    const Vec3 up = zUp ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    // The corners go round in the order of a grid cell, so the quad has the same diagonal and
    // winding as BuildHeightGrid. Here the texture coordinates run from 0 to 1 whatever the size.
    const float corners[4][4] = {{x0, r0, 0, 0}, {x0 + s, r0, 1, 0}, {x0 + s, r0 + s, 1, 1}, {x0, r0 + s, 0, 1}};
    for (const auto& c : corners)
        out.vertices.push_back(
            MakeVertex(Place(origin, zUp, c[0], c[1], 0.0f), up, c[2], c[3], 0.18f, 0.62f, 0.24f, 0.5f));
    out.indices = {0, 1, 2, 0, 2, 3};
    // The quad itself has no thickness, so the bounds are given half a unit on each side along the
    // up axis.
    out.boundsMin = Place(origin, zUp, x0, r0, -0.5f);
    out.boundsMax = Place(origin, zUp, x0 + s, r0 + s, 0.5f);
}

}  // namespace

bool LoadTerrainHeights(const fs::path& manifestPath, TerrainHeightsMap& heights, std::string* error) {
    heights.clear();
    if (error) error->clear();
    const fs::path path = FindHeightsFile(manifestPath);
    // Having no heights file is a success with an empty map; false is kept for a file that exists
    // but cannot be used.
    if (path.empty()) return true;

    const std::optional<std::vector<uint8_t>> bytes = vh::core::ReadFileBytes(path, {.regularFileOnly = true});
    if (!bytes) return Fail(error, "could not open terrain height sidecar");
    JsonValue root;
    try {
        root = JsonValue::parse(bytes->begin(), bytes->end());
    } catch (const JsonValue::exception& e) {
        // A number too large for a double throws out_of_range, not parse_error.
        return Fail(error, std::string("terrain height sidecar JSON parse failed: ") + e.what());
    }
    // The order of these tests matters, since this line stands outside the try blocks. The
    // subscript throws on a root such as an array, and on an object without the key it would
    // insert a null member.
    if (!root.is_object() || !root.contains("chunks") || !root["chunks"].is_array())
        return Fail(error, "terrain height sidecar missing chunks array");
    try {
        ReadHeightsChunks(root, heights);
    } catch (const JsonValue::exception& e) {
        // A key of a kind the reader cannot convert: the sidecar is broken and
        // none of it is used.
        heights.clear();
        return Fail(error, e.what());
    }
    return true;
}

bool LoadTerrainManifest(const fs::path& manifestPath, float entityScale, std::vector<TerrainChunk>& chunks,
                         std::string* error) {
    chunks.clear();
    if (error) error->clear();
    if (ToLowerAscii(manifestPath.extension().string()) == ".vhter")
        return Fail(error, "VHTER terrain bundle requires extraction; expected a .vhterrain.json manifest path");

    const std::optional<std::vector<uint8_t>> bytes = vh::core::ReadFileBytes(manifestPath, {.regularFileOnly = true});
    if (!bytes) return Fail(error, "could not open terrain manifest");
    JsonValue root;
    try {
        root = JsonValue::parse(bytes->begin(), bytes->end());
    } catch (const JsonValue::exception& e) {
        return Fail(error, std::string("terrain manifest JSON parse failed: ") + e.what());
    }

    try {
        if (!root.is_object()) return Fail(error, "terrain manifest root must be an object");
        // A missing format reads as an empty string and fails as a mismatch. One that is no string
        // throws and is reported by the handler below.
        if (root.value("format", std::string()) != kManifestFormat)
            return Fail(error, "terrain manifest format mismatch (expected VHTERRAIN_META1)");
        const auto list = root.find("chunks");
        if (list == root.end() || !list->is_array()) return Fail(error, "terrain manifest missing chunks array");

        // A missing or broken heights sidecar only makes the chunks flat.
        TerrainHeightsMap heights;
        (void)LoadTerrainHeights(manifestPath, heights, nullptr);

        // An entity scale that is zero, negative or not finite counts as 1, so chunk sizes and
        // heights cannot collapse or turn over.
        const float scale = PositiveOr(entityScale, 1.0f);
        for (const JsonValue& object : *list)
            if (object.is_object()) chunks.push_back(ReadManifestChunk(object, scale, heights, manifestPath));
    } catch (const JsonValue::exception& e) {
        return Fail(error, e.what());
    }
    return true;
}

bool BuildTerrainChunkMesh(const TerrainChunk& chunk, bool zUp, Vec3 origin, TerrainRenderChunk& out) {
    out = TerrainRenderChunk{};
    // MakeTerrainCollisionProp and MakeTerrainSurface use the same floor of 0.25 and the same
    // product of cell and size. With gx = 2 and a size of 64 the chunk covers x from 128 to 192
    // before the origin is added.
    const float s = std::max(chunk.worldSize, 0.25f);
    const float x0 = static_cast<float>(chunk.gx) * s;
    const float r0 = static_cast<float>(chunk.gz) * s;
    // n * n in 64 bits: a resolution whose square wraps in 32 bits must not
    // match a shorter sample list. The grid must also fit 32-bit indices.
    const int64_t n = chunk.resolution;
    // Testing n > 1 first keeps a negative resolution from becoming a huge unsigned number. 65537
    // squared is 4295098369, which 32 bits would cut to 131073.
    const bool grid = n > 1 && static_cast<uint64_t>(n) * static_cast<uint64_t>(n) == chunk.heights.size() &&
                      chunk.heights.size() <= std::numeric_limits<uint32_t>::max();
    if (grid)
        BuildHeightGrid(chunk, zUp, origin, s, x0, r0, out);
    else
        BuildFlatQuad(zUp, origin, s, x0, r0, out);
    return !out.vertices.empty() && !out.indices.empty();
}

// Encloses the whole chunk in one axis-aligned box, so hollows below the highest point are filled
// for collision. The collisionEnabled flag is not looked at here; deciding whether a chunk gets a
// prop is left to the caller.
BspMetaEntity MakeTerrainCollisionProp(const TerrainChunk& chunk, bool zUp, Vec3 origin) {
    const float size = std::max(chunk.worldSize, 0.25f);
    const float x0 = static_cast<float>(chunk.gx) * size, x1 = x0 + size;
    const float z0 = static_cast<float>(chunk.gz) * size, z1 = z0 + size;
    // The half extents have their own floor: a chunk 0.25 wide gets a box 0.5 wide around the same
    // centre.
    const float hx = std::max((x1 - x0) / 2.0f, 0.25f);
    const float hz = std::max((z1 - z0) / 2.0f, 0.25f);
    float lo = 0.0f, hi = 0.0f, h = chunk.heightScale;
    if (chunk.hasHeightRange) {
        lo = chunk.minHeight;
        hi = chunk.maxHeight;
        // The added 0.5 gives the box a margin above and below. Heights from 2 to 6 give h = 2.5
        // around mid = 4, so the box reaches from 1.5 to 6.5. Without a range it is centred on
        // height 0 and reaches heightScale, but at least 0.5, each way.
        h = (hi - lo) / 2.0f + 0.5f;
    }
    h = std::max(h, 0.5f);
    const float mid = (hi + lo) / 2.0f;

    BspMetaEntity prop;
    prop.source = "runtime_terrain";
    prop.type = 0;
    prop.kind = "collision_aabb";
    prop.visible = true;
    prop.collidable = true;
    prop.collisionUseOverride = true;
    prop.castShadow = false;
    prop.scale = 1.0f;
    const float cx = (x0 + x1) / 2.0f + origin.x;
    if (zUp) {
        prop.pos = {cx, (z0 + z1) / 2.0f + origin.y, mid + origin.z};
        prop.collisionHalfExtents = Vec3{hx, hz, h};
    } else {
        prop.pos = {cx, mid + origin.y, (z0 + z1) / 2.0f + origin.z};
        prop.collisionHalfExtents = Vec3{hx, h, hz};
    }
    return prop;
}

namespace {

float UpOf(Vec3 p, bool zUp) { return zUp ? p.z : p.y; }
float SecondOf(Vec3 p, bool zUp) { return zUp ? p.y : p.z; }

using vh::core::Cross;
using vh::core::Dot;
using vh::core::Sub;

// Both sides, nearer than best and farther than the level raycast's own
// minimum, so a ray that starts on the ground leaves it.
bool RayTriangle(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, float& best, Vec3& normal) {
    const Vec3 e1 = Sub(b, a);
    const Vec3 e2 = Sub(c, a);
    const Vec3 p = Cross(d, e2);
    const float det = Dot(e1, p);
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area. The comparisons here are written negated so that NaN is rejected as
    // well.
    if (!(std::fabs(det) > 1e-12f)) return false;
    const Vec3 s = Sub(o, a);
    // u and v are the weights of corners b and c at the hit point, and 1 - u - v is that of a. The
    // point is inside when none of the three is negative.
    const float u = Dot(s, p) / det;
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    const Vec3 q = Cross(s, e1);
    const float v = Dot(d, q) / det;
    if (!(v >= 0.0f && u + v <= 1.0f)) return false;
    // t counts in lengths of d, so it is a distance in scene units only when d has unit length.
    const float t = Dot(e2, q) / det;
    if (!(t > 1e-4f) || !(t <= best)) return false;
    best = t;
    // Neither unit length nor a fixed side is promised here; RaycastTerrainSurface settles both
    // once the nearest hit is known.
    normal = Cross(e1, e2);
    return true;
}

}  // namespace

TerrainSurface MakeTerrainSurface(const TerrainChunk& chunk, bool zUp, Vec3 origin) {
    TerrainSurface surface;
    surface.zUp = zUp;
    surface.origin = origin;
    const float s = std::max(chunk.worldSize, 0.25f);
    surface.x0 = static_cast<float>(chunk.gx) * s;
    surface.r0 = static_cast<float>(chunk.gz) * s;
    // The same choice of grid or flat quad as the mesh, so rays meet what is drawn.
    const int64_t n = chunk.resolution;
    const bool grid = n > 1 && static_cast<uint64_t>(n) * static_cast<uint64_t>(n) == chunk.heights.size() &&
                      chunk.heights.size() <= std::numeric_limits<uint32_t>::max();
    if (grid) {
        surface.resolution = static_cast<uint32_t>(n);
        surface.spacing = s / static_cast<float>(n - 1);
        surface.heights.reserve(chunk.heights.size());
        for (const float sample : chunk.heights) surface.heights.push_back(chunk.heightScale * sample);
    } else {
        // The flat quad becomes a grid of two by two zero heights, so the raycast needs no case of
        // its own for it.
        surface.resolution = 2;
        surface.spacing = s;
        surface.heights.assign(4, 0.0f);
    }

    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    // Heights that are not finite stay in the list but do not widen the box. The raycast passes
    // over cells that touch one.
    for (const float h : surface.heights)
        if (std::isfinite(h)) {
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    if (!(lo <= hi)) {
        // Nothing finite to stand on: an empty box that no ray enters.
        surface.boundsMin = {1.0f, 1.0f, 1.0f};
        surface.boundsMax = {-1.0f, -1.0f, -1.0f};
        return surface;
    }
    // A margin for the rounding of the vertex positions.
    constexpr float kMargin = 1e-3f;
    const Vec3 a = Place(origin, zUp, surface.x0, surface.r0, lo);
    const Vec3 b = Place(origin, zUp, surface.x0 + s, surface.r0 + s, hi);
    surface.boundsMin = {std::min(a.x, b.x) - kMargin, std::min(a.y, b.y) - kMargin, std::min(a.z, b.z) - kMargin};
    surface.boundsMax = {std::max(a.x, b.x) + kMargin, std::max(a.y, b.y) + kMargin, std::max(a.z, b.z) + kMargin};
    return surface;
}

// Clips the ray to the bounds, walks the grid cells below it in order and tests the two triangles
// of each, so the cost follows the cells crossed and not the size of the grid. maxDistance and the
// returned distance are both measured in lengths of d.
TerrainRayHit RaycastTerrainSurface(const TerrainSurface& surface, Vec3 o, Vec3 d, float maxDistance) {
    TerrainRayHit result;
    // One test covers all six numbers, since a NaN or an infinity in any of them carries through
    // the sum.
    if (!std::isfinite(o.x + o.y + o.z + d.x + d.y + d.z)) return result;
    const uint32_t n = surface.resolution;
    const float e = surface.spacing;
    if (n < 2 || surface.heights.size() != static_cast<std::size_t>(n) * n || !(e > 0.0f) || !std::isfinite(e) ||
        !(maxDistance > 0.0f))
        return result;

    // The part of the ray inside the bounds.
    float enter = 0.0f, leave = maxDistance;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float lo[3] = {surface.boundsMin.x, surface.boundsMin.y, surface.boundsMin.z};
    const float hi[3] = {surface.boundsMax.x, surface.boundsMax.y, surface.boundsMax.z};
    for (int k = 0; k < 3; ++k) {
        // A ray almost parallel to this pair of planes cannot be divided by its direction. It
        // either lies between them all the way or misses the box.
        if (std::fabs(ds[k]) < 1e-12f) {
            if (!(os[k] >= lo[k] && os[k] <= hi[k])) return result;
            continue;
        }
        float t1 = (lo[k] - os[k]) / ds[k], t2 = (hi[k] - os[k]) / ds[k];
        // A negative direction meets the upper plane first, so the two are put in order before
        // they narrow the interval.
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    if (!(enter <= leave)) return result;

    // The cells under the ray, in the order it crosses them, along x (i) and
    // the second axis (j).
    const bool zUp = surface.zUp;
    // From here on, positions along the two horizontal axes are relative to the chunk's corner, so
    // dividing by the spacing gives a cell index.
    const float oa = o.x - surface.origin.x - surface.x0;
    const float ob = SecondOf(o, zUp) - SecondOf(surface.origin, zUp) - surface.r0;
    const float da = d.x, db = SecondOf(d, zUp);
    // NaN (a chunk placed at an infinity) counts as the first cell.
    const auto cellOf = [&](float at) {
        const float c = std::floor(at / e);
        if (!(c > 0.0f)) return int64_t{0};
        // The last cell is n - 2, because a cell needs a vertex on its far side. With n = 3 and
        // spacing 1, an entry at exactly 2 falls into cell 1. Comparing before the cast also keeps
        // an infinity out of the integer conversion.
        return c >= static_cast<float>(n - 2) ? static_cast<int64_t>(n - 2) : static_cast<int64_t>(c);
    };
    int64_t i = cellOf(oa + da * enter), j = cellOf(ob + db * enter);
    const float inf = std::numeric_limits<float>::infinity();
    const int64_t stepI = da > 0.0f ? 1 : (da < 0.0f ? -1 : 0);
    const int64_t stepJ = db > 0.0f ? 1 : (db < 0.0f ? -1 : 0);
    const float deltaI = stepI != 0 ? e / std::fabs(da) : inf;
    const float deltaJ = stepJ != 0 ? e / std::fabs(db) : inf;
    // nextI is the ray parameter at the next grid line along x, and deltaI the gap between lines.
    // With e = 1, oa = 0.25 and da = 0.5 in cell 0, nextI is (1 - 0.25) / 0.5 = 1.5 and deltaI is
    // 2. An axis without movement gets infinity.
    float nextI = stepI != 0 ? (static_cast<float>(i + (stepI > 0 ? 1 : 0)) * e - oa) / da : inf;
    float nextJ = stepJ != 0 ? (static_cast<float>(j + (stepJ > 0 ? 1 : 0)) * e - ob) / db : inf;

    const auto vertex = [&](int64_t col, int64_t row) {
        const float h = surface.heights[static_cast<std::size_t>(row) * n + static_cast<std::size_t>(col)];
        return Place(surface.origin, zUp, surface.x0 + static_cast<float>(col) * e,
                     surface.r0 + static_cast<float>(row) * e, h);
    };
    float best = maxDistance;
    Vec3 normal{};
    // Every cell is crossed at most once, so the walk ends within 2n steps.
    for (uint32_t guard = 0; guard < 2 * n + 2; ++guard) {
        const Vec3 a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), f = vertex(i, j + 1);
        // Drawn as (a, b, c) and (a, c, f).
        if (std::isfinite(a.x + a.y + a.z + b.x + b.y + b.z + c.x + c.y + c.z + f.x + f.y + f.z)) {
            bool found = RayTriangle(o, d, a, b, c, best, normal);
            // The call stands to the left of the || so that it runs even after a hit on the first
            // triangle; the nearer hit stays in best.
            found = RayTriangle(o, d, a, c, f, best, normal) || found;
            if (found) result.hit = true;
        }
        const float exit = std::min(nextI, nextJ);
        // A hit before the ray leaves this cell is before every later cell.
        if ((result.hit && best <= exit) || exit > leave) break;
        // When the ray meets a grid corner exactly, j moves first and i follows in the next round
        // at the same parameter, so the diagonal cell is still reached.
        if (nextI < nextJ) {
            i += stepI;
            nextI += deltaI;
        } else {
            j += stepJ;
            nextJ += deltaJ;
        }
        if (i < 0 || j < 0 || i > static_cast<int64_t>(n) - 2 || j > static_cast<int64_t>(n) - 2) break;
    }
    if (!result.hit) return result;
    result.distance = best;
    const float length = std::sqrt(Dot(normal, normal));
    if (length > 0.0f && std::isfinite(length)) normal = {normal.x / length, normal.y / length, normal.z / length};
    // On a y-up scene the winding of a, b, c yields a normal pointing down, since x cross z is -y.
    // The flip makes the result point up on both kinds of scene, also for a ray from below.
    if (UpOf(normal, zUp) < 0.0f) normal = {-normal.x, -normal.y, -normal.z};
    result.normal = normal;
    return result;
}
