#pragma once
// The renderer3d module's quad lists: the packed record layouts scripts send,
// the per-texture batches built from them, and the process-wide cache of
// pre-built world-quad batches.
//
// Packed texts are an unsigned 32-bit little-endian record count N, then N
// records back to back, nothing after them. Every quad becomes four vertices
// (corners 0, 1, 2, 3) and the indices 0 1 2, 2 1 3 from its first vertex.
//
// Locking: worldQuadCacheMutex guards worldQuadCache. The cached draw holds it
// together with engineMutex, taken as one all-or-nothing acquisition, so no
// order between the two is imposed on other code; nothing else holds it with
// another lock.

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render3d/device3d.h"

namespace Renderer {

static_assert(std::endian::native == std::endian::little, "packed texts are read in place");

// What one draw may hand the 3D layer.
inline constexpr int64_t kMaxDrawVertices = 1'048'576;
inline constexpr int64_t kMaxDrawIndices = 4'194'304;
inline constexpr int64_t kMaxQuadsPerRun = kMaxDrawVertices / 4;  // 262,144

struct RegionQuadRecord {
    uint32_t textureId;
    int32_t srcX, srcY, srcW, srcH;  // texels; a negative size mirrors
    int32_t dstX, dstY, dstW, dstH;  // pixels
};
static_assert(sizeof(RegionQuadRecord) == 36);

struct WorldQuadRecord {
    uint32_t textureId;
    int32_t position[4][3];  // corners 0 to 3, world units
    int32_t uv[4][2];        // texels
};
static_assert(sizeof(WorldQuadRecord) == 84);

struct QuadBatch {
    uint32_t textureId = 0;
    int32_t textureWidth = 0;  // the registry size when the batch was built
    int32_t textureHeight = 0;
    std::vector<VYR3D_Vertex> vertices;
    std::vector<uint32_t> indices;
    int64_t keptMesh = 0;  // the device's copy, once drawn from one (VYR3D_DestroyMesh frees it)
};

// Process-wide cache of world-quad batches by id; entries live until freed.
extern std::unordered_map<int64_t, std::vector<QuadBatch>> worldQuadCache;
extern std::mutex worldQuadCacheMutex;
extern std::atomic<int64_t> nextWorldQuadCacheId;  // starts at 1; failures take none

// The record count of a packed text of recordSize-byte records; -1 when the
// text is shorter than its count or its length is not 4 + recordSize x N.
int64_t PackedRecordCount(std::string_view packed, size_t recordSize);

// One registry texture as the quad paths need it; texture null when the id is
// not registered or its size is below 1.
struct TextureInfo {
    VYR_Texture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
// engineMutex must be held.
TextureInfo FindTextureLocked(int64_t id);

// Appends one quad's four vertices and six indices.
void AppendQuad(std::vector<VYR3D_Vertex>& vertices, std::vector<uint32_t>& indices, const VYR3D_Vertex (&corners)[4]);

// The bodies of the four world-quad members.
bool DrawTexturedWorldQuadsPacked(std::string_view packed);
int64_t CacheTexturedWorldQuadsPacked(std::string_view packed);
bool DrawCachedTexturedWorldQuads(int64_t cacheId);
bool FreeCachedTexturedWorldQuads(int64_t cacheId);

}  // namespace Renderer
