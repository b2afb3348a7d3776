// The "renderer3d" module: members 0 to 13 (the pass, matrices, triangle
// lists, screen quads and world quads); members 14 to 34 stay empty, so those
// calls answer their defaults. Every body answers false (or -1) on bad input
// with nothing drawn, and never logs or throws.
//
// Sections: texture lookup and quad helpers; matrices and triangles; screen
// quads; the binder.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer3d_camera.h"
#include "bindings/renderer3d_device_calls.h"
#include "bindings/renderer3d_quads.h"
#include "bindings/renderer_state.h"

namespace Renderer {

// ---------------------------------------------------------------- helpers

int64_t PackedRecordCount(std::string_view packed, size_t recordSize) {
    // The record count is the leading 32-bit word. A payload too short to hold it gives -1, which
    // callers can tell apart from a valid empty list: four bytes holding 0.
    if (packed.size() < 4) return -1;
    uint32_t count = 0;
    std::memcpy(&count, packed.data(), 4);
    // In 64 bits: 4 + size x count cannot wrap for any 32-bit count.
    if (packed.size() - 4 != static_cast<uint64_t>(count) * recordSize) return -1;
    return count;
}

// Takes no lock itself: the caller must hold engineMutex, which lets a batch resolve many ids in
// one critical section. A missing id, a null texture and a size below 1 all come back as an empty
// result, so callers need to test only the texture pointer before dividing by the size.
TextureInfo FindTextureLocked(int64_t id) {
    const auto it = textures.find(id);
    if (it == textures.end() || !it->second.texture || it->second.width < 1 || it->second.height < 1) return {};
    return {it->second.texture, it->second.width, it->second.height};
}

// Corners must come in the order top-left, top-right, bottom-left, bottom-right; the two triangles
// share the edge between corners 1 and 2. Indices are offset by the vertices already in the list,
// so the second quad of a batch gets 4, 5, 6, 6, 5, 7.
void AppendQuad(std::vector<VYR3D_Vertex>& vertices, std::vector<uint32_t>& indices, const VYR3D_Vertex (&corners)[4]) {
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), std::begin(corners), std::end(corners));
    for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + k);
}

namespace {

using Device3D::DrawIndexedTriangles;

// The lookup every textured path starts with: under engineMutex, released
// before drawing. Null texture when missing; the size is the registry's.
TextureInfo LookUpTexture(int64_t id) {
    std::lock_guard lock(engineMutex);
    const auto it = textures.find(id);
    if (it == textures.end() || !it->second.texture) return {};
    // Width and height are passed on unchecked, unlike in FindTextureLocked, so a caller that
    // divides by them has to test them first.
    return {it->second.texture, it->second.width, it->second.height};
}

// A texel region of a tw x th texture drawn white into a pixel rectangle. The
// region's far edges are summed in 128 bits: no script value can overflow
// them, and in-range sums are exact before the one rounding to float.
void RegionQuadCorners(int64_t srcX, int64_t srcY, int64_t srcW, int64_t srcH, int64_t dstX, int64_t dstY, int64_t dstW,
                       int64_t dstH, float tw, float th, VYR3D_Vertex (&out)[4]) {
    // Texels become fractions of the texture: srcX 16 and srcW 32 in a texture 64 wide give u from
    // 0.25 to 0.75. A negative size mirrors the region: srcX 48 with srcW -32 runs from 0.75 down
    // to 0.25.
    const float uStart = static_cast<float>(srcX) / tw;
    const float vStart = static_cast<float>(srcY) / th;
    const float uEnd = static_cast<float>(static_cast<__int128>(srcX) + srcW) / tw;
    const float vEnd = static_cast<float>(static_cast<__int128>(srcY) + srcH) / th;
    const float x0 = static_cast<float>(dstX);
    const float y0 = static_cast<float>(dstY);
    // Added as floats, after conversion, so a huge dstX plus dstW cannot overflow a 64-bit
    // integer.
    const float x1 = static_cast<float>(dstW) + x0;
    const float y1 = static_cast<float>(dstH) + y0;
    out[0] = {x0, y0, 0, uStart, vStart, 1, 1, 1, 1};
    out[1] = {x1, y0, 0, uEnd, vStart, 1, 1, 1, 1};
    out[2] = {x0, y1, 0, uStart, vEnd, 1, 1, 1, 1};
    out[3] = {x1, y1, 0, uEnd, vEnd, 1, 1, 1, 1};
}

// Uses the same corner order and index pattern as AppendQuad, for a single quad that needs no
// batch buffers.
void DrawQuad(VYR_Texture* texture, const VYR3D_Vertex (&corners)[4]) {
    static constexpr uint32_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    DrawIndexedTriangles(graphicsDevice, texture, corners, 4, kIndices, 6);
}

// ---------------------------------------------------------------- matrices and triangles

bool SetViewProj(std::string_view bytes) {
    // Exactly sixteen 4-byte floats. They are copied to a local array because the bytes of a
    // string view need not be aligned for float. World mode stays as it was, unlike in the two
    // camera calls below.
    if (!graphicsDevice || bytes.size() != 64) return false;
    float m[16];
    std::memcpy(m, bytes.data(), sizeof m);
    Device3D::SetViewProj(graphicsDevice, m);
    return true;
}

bool SetOrthoTopLeft(int64_t width, int64_t height) {
    // Zero sizes are refused because the matrix divides by both. With width 640, x = 640 maps to
    // 640 * 2 / 640 - 1 = 1, the right edge.
    if (!graphicsDevice || width <= 0 || height <= 0) return false;
    const Matrix16 m = OrthoTopLeftMatrix(static_cast<float>(width), static_cast<float>(height));
    // Mode and matrix change together, so screen quads drawn after a first-person view do not
    // inherit its world mode.
    Device3D::SetWorldMode(graphicsDevice, false);
    Device3D::SetViewProj(graphicsDevice, m.data());
    return true;
}

// The world counterpart of SetOrthoTopLeft: it switches world mode on and loads the camera matrix.
// All arguments are whole numbers from the script and become floats here; an angle of 16384, for
// example, is a quarter turn and looks along +z.
bool SetFirstPersonCamera(int64_t viewWidth, int64_t viewHeight, int64_t eyeX, int64_t eyeY, int64_t eyeZ,
                          int64_t angle, int64_t pitchPixels) {
    if (!graphicsDevice || viewWidth < 1 || viewHeight < 1) return false;
    auto f = [](int64_t v) { return static_cast<float>(v); };
    const Matrix16 m =
        FirstPersonCameraMatrix(f(viewWidth), f(viewHeight), f(eyeX), f(eyeY), f(eyeZ), f(angle), f(pitchPixels));
    Device3D::SetWorldMode(graphicsDevice, true);
    Device3D::SetViewProj(graphicsDevice, m.data());
    return true;
}

bool DrawIndexedTrianglesFromBytes(int64_t textureId, std::string_view vertexBytes, std::string_view indexBytes) {
    if (!graphicsDevice) return false;
    // The bytes are read as raw VYR3D_Vertex records, so the length must be a whole number of
    // them; a change to that struct changes the format scripts have to send.
    if (vertexBytes.empty() || vertexBytes.size() % sizeof(VYR3D_Vertex) != 0) return false;
    if (indexBytes.size() < 4 || indexBytes.size() % 4 != 0) return false;
    const size_t vertexCount = vertexBytes.size() / sizeof(VYR3D_Vertex);
    const size_t indexCount = indexBytes.size() / 4;
    // Tested before the buffers below are resized, so an oversized list allocates nothing.
    if (vertexCount > kMaxDrawVertices || indexCount > kMaxDrawIndices) return false;

    // Kept per thread so that their capacity is reused from call to call. Old contents do not
    // matter, as resize and memcpy overwrite the full length used. The copy also gives the data
    // proper alignment.
    thread_local std::vector<VYR3D_Vertex> vertices;
    thread_local std::vector<uint32_t> indices;
    indices.resize(indexCount);
    std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
    // GL gives an index past the vertex list no defined result (it may read
    // beyond the buffer), so such a list is refused whole.
    if (std::any_of(indices.begin(), indices.end(), [&](uint32_t i) { return i >= vertexCount; })) return false;

    // A negative id asks for untextured triangles and leaves the pointer null. An id of 0 or more
    // that finds no texture fails the call instead of falling back to an untextured draw.
    VYR_Texture* texture = nullptr;
    if (textureId >= 0) {
        texture = LookUpTexture(textureId).texture;
        if (!texture) return false;
    }
    vertices.resize(vertexCount);
    std::memcpy(vertices.data(), vertexBytes.data(), vertexBytes.size());
    DrawIndexedTriangles(graphicsDevice, texture, vertices.data(), static_cast<int>(vertexCount), indices.data(),
                         static_cast<int>(indexCount));
    return true;
}

// ---------------------------------------------------------------- screen quads

bool DrawTexturedQuad(int64_t textureId, int64_t x, int64_t y, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b,
                      uint8_t a) {
    if (!graphicsDevice || textureId < 0 || w < 1 || h < 1) return false;
    VYR_Texture* texture = LookUpTexture(textureId).texture;
    if (!texture) return false;
    // The colour bytes 0 to 255 become 0 to 1, and all four corners carry the same value, so the
    // quad has one even colour and alpha.
    const float cr = r / 255.0f, cg = g / 255.0f, cb = b / 255.0f, ca = a / 255.0f;
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(w), y1 = y0 + static_cast<float>(h);
    const VYR3D_Vertex corners[4] = {{x0, y0, 0, 0, 0, cr, cg, cb, ca},
                                     {x1, y0, 0, 1, 0, cr, cg, cb, ca},
                                     {x0, y1, 0, 0, 1, cr, cg, cb, ca},
                                     {x1, y1, 0, 1, 1, cr, cg, cb, ca}};
    DrawQuad(texture, corners);
    return true;
}

bool DrawTexturedQuadRegionScaled(int64_t textureId, int64_t srcX, int64_t srcY, int64_t srcW, int64_t srcH,
                                  int64_t dstX, int64_t dstY, int64_t dstW, int64_t dstH) {
    // Only a zero source size is refused, since a negative one is a mirrored region; the
    // destination must be positive in both directions.
    if (!graphicsDevice || textureId < 0 || srcW == 0 || srcH == 0 || dstW <= 0 || dstH <= 0) return false;
    const TextureInfo info = LookUpTexture(textureId);
    if (!info.texture || info.width < 1 || info.height < 1) return false;
    VYR3D_Vertex corners[4];
    RegionQuadCorners(srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, static_cast<float>(info.width),
                      static_cast<float>(info.height), corners);
    DrawQuad(info.texture, corners);
    return true;
}

// Draws many region quads with one draw call per texture: unusable records are dropped, the rest
// sorted by texture id, the textures resolved under one lock, and each run of equal ids built into
// one vertex and index list. Drawing therefore follows the ids, not the order of the list.
bool DrawTexturedQuadRegionScaledPacked(std::string_view packed) {
    if (!graphicsDevice) return false;
    const int64_t count = PackedRecordCount(packed, sizeof(RegionQuadRecord));
    if (count < 0) return false;
    if (count == 0) return true;

    std::vector<RegionQuadRecord> records;
    records.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        RegionQuadRecord r;
        // Record i starts at byte 4 + i * sizeof r, which need not be aligned for its fields,
        // hence the copy.
        std::memcpy(&r, packed.data() + 4 + i * sizeof r, sizeof r);
        // The same limits as in DrawTexturedQuadRegionScaled, but here a bad record is skipped and
        // the others are still drawn.
        if (r.srcW == 0 || r.srcH == 0 || r.dstW <= 0 || r.dstH <= 0) continue;
        records.push_back(r);
    }
    if (records.empty()) return true;
    std::sort(records.begin(), records.end(),
              [](const RegionQuadRecord& a, const RegionQuadRecord& b) { return a.textureId < b.textureId; });

    // Run starts and their textures, looked up in one short critical section.
    std::vector<size_t> runStarts;
    std::vector<TextureInfo> runTextures;
    {
        std::lock_guard lock(engineMutex);
        for (size_t i = 0; i < records.size(); ++i) {
            // Only the first record of each id passes. Ids 3, 3, 7, 7, 7 give run starts 0 and 2,
            // with one texture pushed for each, so both lists share the run's index.
            if (i > 0 && records[i].textureId == records[i - 1].textureId) continue;
            runStarts.push_back(i);
            runTextures.push_back(FindTextureLocked(records[i].textureId));
        }
    }
    // An end marker, so that each run's length is the next start minus its own: with starts 0, 2
    // and 5, the runs hold 2 and 3 quads.
    runStarts.push_back(records.size());

    thread_local std::vector<VYR3D_Vertex> vertices;
    thread_local std::vector<uint32_t> indices;
    for (size_t run = 0; run + 1 < runStarts.size(); ++run) {
        const TextureInfo& info = runTextures[run];
        const size_t quads = runStarts[run + 1] - runStarts[run];
        if (!info.texture || static_cast<int64_t>(quads) > kMaxQuadsPerRun) return false;
        // Cleared for each run because AppendQuad numbers its indices from the current vertex
        // count, and each draw call needs them to start at 0.
        vertices.clear();
        indices.clear();
        vertices.reserve(quads * 4);
        indices.reserve(quads * 6);
        const float tw = static_cast<float>(info.width), th = static_cast<float>(info.height);
        for (size_t i = runStarts[run]; i < runStarts[run + 1]; ++i) {
            const RegionQuadRecord& r = records[i];
            VYR3D_Vertex corners[4];
            RegionQuadCorners(r.srcX, r.srcY, r.srcW, r.srcH, r.dstX, r.dstY, r.dstW, r.dstH, tw, th, corners);
            AppendQuad(vertices, indices, corners);
        }
        DrawIndexedTriangles(graphicsDevice, info.texture, vertices.data(), static_cast<int>(vertices.size()),
                             indices.data(), static_cast<int>(indices.size()));
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the binder

void AttachHostApi3D(Game::Scripting::HostApiRenderer3D& api) {
    // The bodies read graphicsDevice when called, not when bound, so the table can be filled
    // before a device exists; until then these calls answer false.
    api.isSupported = [] { return graphicsDevice && Device3D::IsSupported(graphicsDevice); };
    api.begin = [] {
        if (!graphicsDevice) return false;
        // Begin reports nothing back, so true means only that there was a device to pass the call
        // to.
        Device3D::Begin(graphicsDevice);
        return true;
    };
    api.end = [] {
        if (!graphicsDevice) return false;
        Device3D::End(graphicsDevice);
        return true;
    };
    api.setViewProj = SetViewProj;
    api.drawIndexedTriangles = DrawIndexedTrianglesFromBytes;
    api.setOrthoTopLeft = SetOrthoTopLeft;
    api.drawTexturedQuad = DrawTexturedQuad;
    api.drawTexturedQuadRegionScaled = DrawTexturedQuadRegionScaled;
    api.drawTexturedQuadRegionScaledPacked = DrawTexturedQuadRegionScaledPacked;
    api.setPerspectiveDoomCamera = SetFirstPersonCamera;
    api.drawTexturedWorldQuadsPacked = DrawTexturedWorldQuadsPacked;
    api.cacheTexturedWorldQuadsPacked = CacheTexturedWorldQuadsPacked;
    api.drawCachedTexturedWorldQuads = DrawCachedTexturedWorldQuads;
    api.freeCachedTexturedWorldQuads = FreeCachedTexturedWorldQuads;
}

}  // namespace Renderer
