// World quads: packed texts of WorldQuadRecords drawn in per-texture batches,
// either rebuilt per call with a per-thread cache of the last text, or built
// once into the process-wide cache and drawn by id.
//
// Batches name their texture by registry id and remember its size, so a batch
// whose texture was destroyed, or whose id now names a texture of another
// size, fails its draw instead of drawing with a dead texture.

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "app/engine_window.h"
#include "bindings/renderer3d_device_calls.h"
#include "bindings/renderer3d_quads.h"
#include "bindings/renderer_state.h"
#include "platform/upload_queue.h"

namespace Renderer {

std::unordered_map<int64_t, std::vector<QuadBatch>> worldQuadCache;
std::mutex worldQuadCacheMutex;
std::atomic<int64_t> nextWorldQuadCacheId{1};

namespace {

// The last text drawn on this thread and the batches built from it. The key
// is the text's address, its length and a copy of its bytes: a script that
// rebuilds its text every frame often gets the same address and length back
// from the allocator with other bytes in it.
struct WorldQuadFrameCache {
    const char* lastData = nullptr;
    size_t lastLength = 0;
    std::string lastBytes;
    std::vector<WorldQuadRecord> records;
    std::vector<uint32_t> textureIds;
    std::vector<QuadBatch> batches;  // empty after a failed build
};

bool SameText(const WorldQuadFrameCache& cache, std::string_view packed) {
    return packed.data() == cache.lastData && packed.size() == cache.lastLength &&
           std::memcmp(packed.data(), cache.lastBytes.data(), packed.size()) == 0;
}

// Parses and sorts the records of a packed text whose count was checked.
void ReadSortedRecords(std::string_view packed, int64_t count, std::vector<WorldQuadRecord>& records) {
    records.resize(static_cast<size_t>(count));
    std::memcpy(records.data(), packed.data() + 4, records.size() * sizeof(WorldQuadRecord));
    // Texts usually arrive grouped by texture already; sorting 84-byte
    // records costs more than looking.
    const auto byTexture = [](const WorldQuadRecord& a, const WorldQuadRecord& b) { return a.textureId < b.textureId; };
    if (!std::is_sorted(records.begin(), records.end(), byTexture))
        std::sort(records.begin(), records.end(), byTexture);
}

// Writes quad q of a batch sized for all its quads.
void WriteWorldQuad(QuadBatch& batch, size_t q, const WorldQuadRecord& r, float invWidth, float invHeight) {
    VYR3D_Vertex* v = batch.vertices.data() + 4 * q;
    for (int k = 0; k < 4; ++k) {
        v[k] = {static_cast<float>(r.position[k][0]),
                static_cast<float>(r.position[k][1]),
                static_cast<float>(r.position[k][2]),
                static_cast<float>(r.uv[k][0]) * invWidth,
                static_cast<float>(r.uv[k][1]) * invHeight,
                1,
                1,
                1,
                1};
    }
    uint32_t* i = batch.indices.data() + 6 * q;
    const auto base = static_cast<uint32_t>(4 * q);
    i[0] = base;
    i[1] = base + 1;
    i[2] = base + 2;
    i[3] = base + 2;
    i[4] = base + 1;
    i[5] = base + 3;
}

// One batch per run of sorted records. False when a run's texture is missing,
// or its quads do not fit one draw (maxQuads, and always the 3D layer's int
// counts); batches then holds nothing. Reuses the storage batches already has.
// The device copies go on the GL thread: a script may free a cache id on
// another thread.
void ReleaseKeptMeshes(std::vector<QuadBatch>& batches) {
    std::vector<int64_t> meshes;
    for (QuadBatch& batch : batches)
        if (batch.keptMesh != 0) meshes.push_back(std::exchange(batch.keptMesh, 0));
    if (meshes.empty()) return;
    vh::platform::PostToMainThread([meshes = std::move(meshes)] {
        for (const int64_t mesh : meshes) VYR3D_DestroyMesh(mesh);
    });
}

bool BuildBatches(const std::vector<WorldQuadRecord>& records, std::vector<uint32_t>& textureIds,
                  std::vector<QuadBatch>& batches, int64_t maxQuads) {
    ReleaseKeptMeshes(batches);
    textureIds.clear();
    for (size_t i = 0; i < records.size(); ++i)
        if (i == 0 || records[i].textureId != records[i - 1].textureId) textureIds.push_back(records[i].textureId);
    std::vector<TextureInfo> found(textureIds.size());
    {
        std::lock_guard lock(engineMutex);
        for (size_t t = 0; t < textureIds.size(); ++t) found[t] = FindTextureLocked(textureIds[t]);
    }

    size_t built = 0;
    size_t begin = 0;
    for (size_t t = 0; t < textureIds.size(); ++t) {
        size_t end = begin;
        while (end < records.size() && records[end].textureId == textureIds[t]) ++end;
        const auto quads = static_cast<int64_t>(end - begin);
        if (!found[t].texture || quads > maxQuads || quads > INT_MAX / 6) {
            batches.clear();
            return false;
        }
        if (built == batches.size()) batches.emplace_back();
        QuadBatch& batch = batches[built++];
        batch.textureId = textureIds[t];
        batch.textureWidth = found[t].width;
        batch.textureHeight = found[t].height;
        batch.vertices.resize(static_cast<size_t>(quads) * 4);
        batch.indices.resize(static_cast<size_t>(quads) * 6);
        const float invWidth = 1.0f / static_cast<float>(found[t].width);
        const float invHeight = 1.0f / static_cast<float>(found[t].height);
        for (size_t i = begin; i < end; ++i) WriteWorldQuad(batch, i - begin, records[i], invWidth, invHeight);
        begin = end;
    }
    batches.resize(built);
    return true;
}

// Draws the batches in order; engineMutex must be held, since each texture is
// used while it is looked up. False at the first batch whose texture is gone
// or has another size (the batches before it stay drawn). keep: the batches
// are drawn again and again, so the device keeps a copy of each and later
// draws copy nothing.
bool DrawBatchesLocked(std::vector<QuadBatch>& batches, bool keep) {
    for (QuadBatch& batch : batches) {
        const TextureInfo info = FindTextureLocked(batch.textureId);
        if (!info.texture || info.width != batch.textureWidth || info.height != batch.textureHeight) return false;
        if (batch.vertices.empty() || batch.indices.empty()) continue;
        const auto vertexCount = static_cast<int>(batch.vertices.size());
        const auto indexCount = static_cast<int>(batch.indices.size());
        if (keep)
            Device3D::DrawKeptTriangles(graphicsDevice, info.texture, batch.keptMesh, batch.vertices.data(),
                                        vertexCount, batch.indices.data(), indexCount);
        else
            Device3D::DrawIndexedTriangles(graphicsDevice, info.texture, batch.vertices.data(), vertexCount,
                                           batch.indices.data(), indexCount);
    }
    return true;
}

}  // namespace

bool DrawTexturedWorldQuadsPacked(std::string_view packed) {
    if (!graphicsDevice) return false;
    const int64_t count = PackedRecordCount(packed, sizeof(WorldQuadRecord));
    if (count < 0) return false;
    if (count == 0) return true;

    thread_local WorldQuadFrameCache cache;
    // A text drawn a second time is likely drawn every frame: from then on
    // the device keeps its batches.
    const bool repeated = SameText(cache, packed);
    if (!repeated) {
        // The key is stored even when the build fails, so the same failed
        // text keeps answering false without new lookups.
        cache.lastData = packed.data();
        cache.lastLength = packed.size();
        cache.lastBytes.assign(packed);
        ReadSortedRecords(packed, count, cache.records);
        BuildBatches(cache.records, cache.textureIds, cache.batches, INT64_MAX);
    }
    if (cache.batches.empty()) return false;
    std::lock_guard lock(engineMutex);
    return DrawBatchesLocked(cache.batches, repeated);
}

int64_t CacheTexturedWorldQuadsPacked(std::string_view packed) {
    if (!graphicsDevice) return -1;
    const int64_t count = PackedRecordCount(packed, sizeof(WorldQuadRecord));
    if (count < 0) return -1;
    std::vector<QuadBatch> batches;
    if (count > 0) {
        std::vector<WorldQuadRecord> records;
        std::vector<uint32_t> textureIds;
        ReadSortedRecords(packed, count, records);
        if (!BuildBatches(records, textureIds, batches, kMaxQuadsPerRun)) return -1;
    }
    const int64_t id = nextWorldQuadCacheId.fetch_add(1);
    std::lock_guard lock(worldQuadCacheMutex);
    worldQuadCache[id] = std::move(batches);
    return id;
}

bool DrawCachedTexturedWorldQuads(int64_t cacheId) {
    if (!graphicsDevice || cacheId < 1) return false;
    // Both locks at once, all or nothing: neither waits while holding the
    // other, so no order between them is imposed anywhere else.
    std::scoped_lock lock(engineMutex, worldQuadCacheMutex);
    const auto it = worldQuadCache.find(cacheId);
    if (it == worldQuadCache.end()) return false;
    return DrawBatchesLocked(it->second, true);
}

bool FreeCachedTexturedWorldQuads(int64_t cacheId) {
    if (cacheId < 1) return false;
    std::vector<QuadBatch> freed;
    {
        std::lock_guard lock(worldQuadCacheMutex);
        const auto it = worldQuadCache.find(cacheId);
        if (it == worldQuadCache.end()) return false;
        freed = std::move(it->second);
        worldQuadCache.erase(it);
    }
    ReleaseKeptMeshes(freed);
    return true;  // the batches are freed outside the lock
}

}  // namespace Renderer
