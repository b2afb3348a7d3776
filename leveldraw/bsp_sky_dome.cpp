/*
 * Builds the sky dome's geometry, places it around the camera and finds its texture. The setters
 * only mark the mesh dirty; Rebuild then makes unit directions, texture coordinates, colours and
 * indices at the next draw. Each draw computes positions afresh from the unit directions, so
 * moving the camera needs no rebuild and adds up no rounding error. BspSkyDome owns its two
 * textures and passes one of them to the mesh.
 */
#include "leveldraw/bsp_sky_dome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bspscene/bsp_asset_paths.h"
#include "core/ascii_text.h"
#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"

namespace {

// Single-precision pi and 2 pi, as the dome's texture coordinates and
// directions have always been computed with.
constexpr float kTwoPi = 6.2831855f;

// Counts attempts, including failed ones, so repeated searches for a missing file show up.
uint64_t gTextureLoads = 0;

// Takes the pointer by reference and nulls it, so calling Reset twice does not destroy a texture
// twice.
void DestroyIfSet(VYR_Texture*& texture) {
    if (texture) VYR_DestroyTexture(texture);
    texture = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- mesh

void BspSkyDomeMesh::SetResolution(int32_t newSegments, int32_t newRings) {
    // Clamping comes before the comparison: a repeated request for 5000 segments is compared as
    // 2048 and does not dirty the mesh again.
    newSegments = std::clamp(newSegments, 8, 2048);
    newRings = std::clamp(newRings, 2, 2048);
    if (newSegments == segments && newRings == rings) return;
    segments = newSegments;
    rings = newRings;
    dirty = true;
}

void BspSkyDomeMesh::SetPhiMaxDeg(float degrees) {
    degrees = std::clamp(degrees, 30.0f, 179.0f);
    // The negated test also rejects NaN, whose comparisons are false, so the old angle stays.
    if (!(std::fabs(degrees - phiMaxDeg) >= 0.0001f)) return;
    phiMaxDeg = degrees;
    dirty = true;
}

void BspSkyDomeMesh::SetVMax(float value) {
    value = std::clamp(value, 0.05f, 1.0f);
    if (!(std::fabs(value - vMax) >= 0.000001f)) return;
    vMax = value;
    dirty = true;
}

void BspSkyDomeMesh::Rebuild() {
    if (!dirty) return;
    dirty = false;
    unitPositions.clear();
    vertices.clear();
    indices.clear();
    // One column more than there are segments: the last repeats the first one's directions but has
    // u = 1 instead of 0, so the panorama does not run backwards across the closing cell. The
    // defaults give 257 x 129 = 33153 vertices.
    const size_t columns = static_cast<size_t>(segments) + 1;
    const size_t count = columns * (static_cast<size_t>(rings) + 1);
    unitPositions.resize(count);
    vertices.resize(count);
    indices.reserve(static_cast<size_t>(segments) * static_cast<size_t>(rings) * 12);

    for (int32_t i = 0; i <= rings; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(rings);
        const float theta = t * phiMaxDeg * std::numbers::pi_v<float> / 180.0f;
        // At the default 135 degrees the middle ring lies at 67.5 degrees and gets v = 0.375. The
        // rim would get 0.75 but is held at vMax, 0.5, so everything below the horizon repeats the
        // panorama's middle row.
        const float v = std::min(theta / std::numbers::pi_v<float>, vMax);
        const float d = std::clamp(1.0f - t, 0.0f, 1.0f);
        // Top (0.42, 0.5, 0.62) fading to the rim's (0.12, 0.18, 0.3).
        const float r = 0.12f * (1.0f - d) + 0.42f * d;
        const float g = 0.18f * (1.0f - d) + 0.5f * d;
        const float b = 0.3f * (1.0f - d) + 0.62f * d;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        for (int32_t j = 0; j <= segments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(segments);
            const float phi = u * kTwoPi;
            const size_t k = static_cast<size_t>(i) * columns + static_cast<size_t>(j);
            unitPositions[k] = {std::cos(phi) * sinTheta, cosTheta, std::sin(phi) * sinTheta};
            // The position stays zero until Draw fills it in.
            vertices[k] = VYR3D_Vertex{0.0f, 0.0f, 0.0f, u, v, r, g, b, 1.0f};
        }
    }
    // Both windings of each cell, so the dome shows whatever the cull mode.
    const auto index = [columns](int32_t i, int32_t j) {
        return static_cast<uint32_t>(static_cast<size_t>(i) * columns + static_cast<size_t>(j));
    };
    for (int32_t i = 0; i < rings; ++i) {
        for (int32_t j = 0; j < segments; ++j) {
            // With 256 segments the first cell uses a = 0, b = 1, c = 257 and e = 258. The first
            // two triangles cover it, and the other two repeat them in reverse order.
            const uint32_t a = index(i, j), b = index(i, j + 1), c = index(i + 1, j), e = index(i + 1, j + 1);
            indices.insert(indices.end(), {a, b, e, e, c, a, a, e, b, a, c, e});
        }
    }
}

void BspSkyDomeMesh::Draw(GraphicsDevice* device, VYR_Texture* texture, const Vec3& centre, const Vec3& up,
                          const Vec3& xAxis, const Vec3& zAxis, float radius) {
    if (!device) return;
    Rebuild();
    const float r = std::max(radius, 1.0f);
    for (size_t k = 0; k < vertices.size(); ++k) {
        const Vec3& p = unitPositions[k];
        const float px = r * p.x, py = r * p.y, pz = r * p.z;
        VYR3D_Vertex& out = vertices[k];
        // The unit direction is expressed in the caller's axes, so the pole points along up
        // whichever axis that is. Axes that are not unit length or not perpendicular would distort
        // the dome.
        out.x = centre.x + px * xAxis.x + py * up.x + pz * zAxis.x;
        out.y = centre.y + px * xAxis.y + py * up.y + pz * zAxis.y;
        out.z = centre.z + px * xAxis.z + py * up.z + pz * zAxis.z;
    }
    if (vertices.empty() || indices.empty()) return;
    VYR3D_DrawIndexedTriangles(device, texture, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()));
}

// ---------------------------------------------------------------- dome

BspSkyDome::~BspSkyDome() { Reset(); }

void BspSkyDome::Reset() {
    enabled = false;
    centerOffsetUp = 0.0f;
    texturePath.clear();
    lastRequest = {};
    DestroyIfSet(texture);
    DestroyIfSet(whiteTexture);
    // These setters dirty the mesh only if it had other values, so a default mesh keeps its built
    // geometry.
    mesh.SetResolution(256, 128);
    mesh.SetPhiMaxDeg(135.0f);
    mesh.SetVMax(0.5f);
}

void BspSkyDome::Draw(GraphicsDevice* device, const Vec3& camera, const Vec3& up, const Vec3& xAxis, const Vec3& zAxis,
                      float radius) {
    if (!device || !enabled) return;
    // If creation fails the pointer stays null, so the next draw tries again and the current one
    // may pass a null texture.
    if (!whiteTexture) {
        whiteTexture = VYR_CreateTexture(device, 2, 2, VYR_TEXTURE_STATIC);
        if (whiteTexture) {
            const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
            // The pitch is 8 bytes: two pixels of four bytes each.
            VYR_UpdateTexture(device, whiteTexture, white, 8);
        }
    }
    const Vec3 centre{camera.x + centerOffsetUp * up.x, camera.y + centerOffsetUp * up.y,
                      camera.z + centerOffsetUp * up.z};
    mesh.Draw(device, texture ? texture : whiteTexture, centre, up, xAxis, zAxis, radius);
}

// ---------------------------------------------------------------- texture

VYR_Texture* LoadSkyDomeTexture(const SkyDomeTextureContext& context, const std::string& name, std::string* resolved) {
    std::vector<std::string> candidates{name};
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // The dot must come after the last slash, so a dot in a folder name is not taken for an
    // extension. "sky.VHTEX" adds sky.png, sky.jpg, sky.jpeg and sky.bmp, in that order.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        vh::core::ToLowerAscii(name.substr(dot)) == ".vhtex") {
        const std::string stem = name.substr(0, dot);
        for (const char* extension : {".png", ".jpg", ".jpeg", ".bmp"}) candidates.push_back(stem + extension);
    }

    std::string path;
    VYR_Texture* loaded = nullptr;
    for (const std::string& candidate : candidates) {
        path.clear();
        if (!context.metaPath.empty()) {
            if (auto found = ResolveBspAssetPath(context.metaPath, candidate, true)) path = found->string();
        }
        if (path.empty()) path = Assets::ResolvePath(candidate);
        // If neither lookup finds the file, the loader still gets the plain name.
        if (path.empty()) path = candidate;
        if (!context.device) break;
        ++gTextureLoads;
        if ((loaded = VYR_LoadTexture(context.device, path.c_str(), nullptr, nullptr))) break;
    }
    // After a success this is the path that loaded; after a failure it is only the last one tried.
    if (resolved) *resolved = path;
    return loaded;
}

uint64_t SkyDomeTextureLoadCountForTesting() { return gTextureLoads; }
