/*
 * Loads a skinned mesh file into arrays ready for drawing, runs its animation clock and submits
 * the posed mesh. Load parses the file, repairs the joint influences of each vertex and loads the
 * textures; AdvanceTime then moves the clock within the clip, and Draw turns the clock into a
 * frame number and copies that frame's matrices into the palette. Load and Draw limit the palette
 * to the same joint count, which keeps the repaired joint indices valid at draw time. Two
 * diagnostics read from the environment are shared by all meshes of the process.
 */
#include "render3d/skinned_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "core/file_io.h"
#include "core/log.h"
#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"

namespace fs = std::filesystem;

namespace {

// Diagnostics switched on from the environment, each read once per process
// on the first draw that needs it (main thread only, so no lock).
struct SkinDiagnostics {
    bool offsetRead = false;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    bool vertex0Read = false;
    bool vertex0Enabled = false;
    bool vertex0Logged = false;
};
SkinDiagnostics gDiagnostics;

void ReadModelOffsetOnce() {
    if (gDiagnostics.offsetRead) return;
    // Set before the text is looked at, so a missing or malformed value is not tried again. All
    // three numbers must be present: "1 2" leaves the offset at zero.
    gDiagnostics.offsetRead = true;
    const char* text = std::getenv("VH_DEBUG_SKINNED_MODEL_OFFSET");
    float x = 0, y = 0, z = 0;
    if (!text || std::sscanf(text, "%f %f %f", &x, &y, &z) != 3) return;
    gDiagnostics.offset[0] = x;
    gDiagnostics.offset[1] = y;
    gDiagnostics.offset[2] = z;
    VYR_Log("VHSKMESH: debug model offset enabled: (%.3f %.3f %.3f)", x, y, z);
}

bool Vertex0DiagnosticEnabled() {
    if (!gDiagnostics.vertex0Read) {
        gDiagnostics.vertex0Read = true;
        const char* text = std::getenv("VH_DEBUG_SKIN_VERTEX0");
        // Only the first character counts, so "10" switches it on as well.
        gDiagnostics.vertex0Enabled = text && text[0] == '1';
    }
    return gDiagnostics.vertex0Enabled;
}

// (x, y, z, w) as a row vector times the row-major matrix m.
std::array<float, 4> Apply(const float m[16], const float v[4]) {
    std::array<float, 4> out{};
    // With row vectors the translation sits in elements 12 to 14, and it applies only as far as
    // v[3] is 1.
    for (int c = 0; c < 4; ++c) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
    return out;
}

// Repeats the skinning of vertex 0 on the CPU: the position goes through each weighted joint
// matrix, the weighted results are added up to mp, and the model matrix turns that into wp. The
// mesh must have a vertex, and its palette must already hold the current frame.
void LogVertex0(const SkinnedMesh& mesh, const float model[16], std::uint32_t paletteJoints) {
    const VYR3D_VertexSkinnedNT& v = mesh.vertices[0];
    float w[4];
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += (w[k] = static_cast<float>(v.weights[k]) / 255.0f);
    if (sum > 0.000001f)
        for (float& x : w) x /= sum;
    const float position[4] = {v.base.x, v.base.y, v.base.z, 1.0f};
    float mp[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        if (w[k] <= 0.0f || v.joints[k] >= paletteJoints) continue;
        const auto posed = Apply(mesh.palette[v.joints[k]].data(), position);
        for (int c = 0; c < 4; ++c) mp[c] += w[k] * posed[c];
    }
    const auto wp = Apply(model, mp);
    VYR_Log(
        "VHSKMESH: v0 pos=(%.3f %.3f %.3f) j=(%u %u %u %u) w=(%.3f %.3f %.3f %.3f) mp=(%.3f %.3f %.3f %.3f) "
        "wp=(%.3f %.3f %.3f %.3f)",
        v.base.x, v.base.y, v.base.z, v.joints[0], v.joints[1], v.joints[2], v.joints[3], w[0], w[1], w[2], w[3], mp[0],
        mp[1], mp[2], mp[3], wp[0], wp[1], wp[2], wp[3]);
}

// An empty path stays empty; any other goes through the asset layer.
fs::path Resolved(const fs::path& path) {
    if (path.empty()) return {};
    return fs::path(Assets::ResolvePath(path.string()));
}

// An empty path means no texture was asked for and logs nothing. A failed load is logged and gives
// null, which Load accepts, so a mesh can be drawn without its textures.
VYR_Texture* LoadTextureLogged(GraphicsDevice* device, const fs::path& path, const char* what) {
    if (path.empty()) return nullptr;
    const std::string text = path.string();
    VYR_Texture* texture = VYR_LoadTexture(device, text.c_str(), nullptr, nullptr);
    if (!texture) VYR_LogError("VHSKMESH: failed to load %s texture: '%s'", what, text.c_str());
    return texture;
}

}  // namespace

// Makes the influences usable: every joint lies inside the palette and the weights add up to
// exactly 255. The result is true only when a joint was out of range, not when the weights merely
// needed scaling. paletteJoints must be at least 1, because joint 0 is the fallback.
bool RepairSkinInfluences(std::uint16_t joints[4], std::uint8_t weights[4], std::uint32_t paletteJoints) {
    bool clamped = false;
    for (int k = 0; k < 4; ++k) {
        if (joints[k] < paletteJoints) continue;
        joints[k] = 0;
        weights[k] = 0;
        clamped = true;
    }
    const int sum = weights[0] + weights[1] + weights[2] + weights[3];
    // No influence is left, either in the input or after the out-of-range joints were dropped.
    // Binding the vertex fully to joint 0 keeps it from collapsing and avoids a division by zero
    // below.
    if (sum == 0) {
        joints[0] = 0;
        weights[0] = 255;
        return clamped;
    }
    if (sum == 255) return clamped;
    // Single precision on purpose: (100, 100) must give 128 each before the
    // correction, as the files were authored against that rounding.
    const float scale = 255.0f / static_cast<float>(sum);
    long rounded[4];
    long total = 0;
    int largest = 0;
    for (int k = 0; k < 4; ++k) {
        rounded[k] = std::lround(static_cast<float>(weights[k]) * scale);
        total += rounded[k];
        if (rounded[k] > rounded[largest]) largest = k;
    }
    // Rounding can miss 255 by a little, and the largest weight takes the difference because it
    // shows least there; zero weights stay zero. (100, 100, 0, 0) rounds to 128 + 128 = 256 and
    // ends as (127, 128, 0, 0), the first of equals being corrected. (3, 3, 1, 0) rounds to 109 +
    // 109 + 36 = 254 and ends as (110, 109, 36, 0).
    if (total > 255)
        rounded[largest] = std::max(0L, rounded[largest] - (total - 255));
    else if (total < 255)
        rounded[largest] += 255 - total;
    for (int k = 0; k < 4; ++k) weights[k] = static_cast<std::uint8_t>(std::clamp(rounded[k], 0L, 255L));
    return clamped;
}

// Looping frame number for a time in seconds. At 30 frames per second, 1.5 seconds is frame 45,
// which in a clip of 40 frames gives frame 5. Negative times give frame 0, and a rate that is not
// positive counts as 30.
std::uint32_t SkinnedFrameAt(float time, float framesPerSecond, std::uint32_t frameCount) {
    if (frameCount < 2) return 0;
    const float fps = framesPerSecond > 0.0f ? framesPerSecond : 30.0f;
    const float frame = std::floor(std::max(time, 0.0f) * fps);
    if (!std::isfinite(frame)) return 0;
    // A frame number past 32 bits wraps as the unsigned conversion would,
    // instead of being undefined.
    const double wrapped = std::fmod(static_cast<double>(frame), 4294967296.0);
    return static_cast<std::uint32_t>(wrapped) % frameCount;
}

SkinnedMesh::~SkinnedMesh() { Release(); }

void SkinnedMesh::Release() {
    if (baseTexture) VYR_DestroyTexture(baseTexture);
    if (normalTexture) VYR_DestroyTexture(normalTexture);
    // Cleared so that a second Release, such as the destructor's after an explicit one, does not
    // destroy the textures twice.
    baseTexture = normalTexture = nullptr;
    meshPath.clear();
    baseTexturePath.clear();
    normalTexturePath.clear();
    fileBytes.clear();
    data = SkinnedMeshData{};
    vertices.clear();
    indices.clear();
    palette.clear();
    time = 0.0f;
    playing = true;
}

bool SkinnedMesh::Load(GraphicsDevice* device, const fs::path& mesh, const fs::path& baseTexture,
                       const fs::path& normalTexture) {
    // Runs before any check, so a failed load leaves no old mesh behind: vertices stays empty and
    // Draw returns early. The paths passed in must not be this object's own path fields, which are
    // cleared here.
    Release();
    if (!device) return false;
    meshPath = Resolved(mesh);
    baseTexturePath = Resolved(baseTexture);
    normalTexturePath = Resolved(normalTexture);
    if (meshPath.empty()) return false;
    auto bytes = vh::core::ReadFileBytes(meshPath, {.regularFileOnly = true});
    if (!bytes || bytes->empty()) return false;
    fileBytes = std::move(*bytes);

    std::ostringstream messages;
    data = ParseSkinnedMesh1(fileBytes, messages);
    if (!data.ok) {
        std::string text = messages.str();
        // The reader ends each message with a line end; the log adds its own.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        VYR_LogError("VHSKMESH: parse failed: %s", text.c_str());
        return false;
    }
    const std::uint32_t vertexCount = data.vertexCount;
    const std::uint32_t jointCount = data.jointsPerFrame;
    if (!data.vertices || vertexCount == 0 || !data.indices || data.indexCount == 0 || !data.skinMatrices ||
        jointCount == 0 || data.frameCount == 0) {
        // A mesh with nothing to draw does not count as loaded.
        data.ok = false;
        return false;
    }

    // Joints past the palette limit cannot be drawn, so the repair below moves their influence to
    // the vertex's remaining joints.
    const std::uint32_t paletteJoints = std::min(jointCount, kSkinnedPaletteJoints);
    vertices.resize(vertexCount);
    std::uint32_t clampedCount = 0;
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        const SkinnedMeshVertex in = data.VertexAt(i);
        VYR3D_VertexSkinnedNT& out = vertices[i];
        out.base = VYR3D_VertexNT{in.position[0],
                                  in.position[1],
                                  in.position[2],
                                  in.normal[0],
                                  in.normal[1],
                                  in.normal[2],
                                  in.tangent[0],
                                  in.tangent[1],
                                  in.tangent[2],
                                  in.tangent[3],
                                  in.uv[0],
                                  in.uv[1],
                                  in.color[0] / 255.0f,
                                  in.color[1] / 255.0f,
                                  in.color[2] / 255.0f,
                                  in.color[3] / 255.0f};
        std::memcpy(out.joints, in.joints, sizeof out.joints);
        std::memcpy(out.weights, in.weights, sizeof out.weights);
        if (RepairSkinInfluences(out.joints, out.weights, paletteJoints)) ++clampedCount;
    }
    if (clampedCount > 0)
        VYR_Log("VHSKMESH: clamped %u/%u vertices to paletteJoints=%u (srcJoints=%u)", clampedCount, vertexCount,
                paletteJoints, jointCount);

    indices.resize(data.indexCount);
    for (std::uint32_t i = 0; i < data.indexCount; ++i) indices[i] = data.IndexAt(i);
    // Only sized here; the matrices stay zero until Draw copies a frame in.
    palette.assign(paletteJoints, std::array<float, 16>{});

    // The parameters of the same names are paths and hide the texture fields, hence the explicit
    // this.
    this->baseTexture = LoadTextureLogged(device, baseTexturePath, "base");
    this->normalTexture = LoadTextureLogged(device, normalTexturePath, "normal");
    time = 0.0f;
    playing = true;
    return true;
}

void SkinnedMesh::Draw(GraphicsDevice* device, const float model[16], bool withBaseTexture, bool withNormalTexture) {
    if (!device || !model || !data.ok || vertices.empty() || indices.empty() || data.jointsPerFrame == 0 ||
        data.frameCount == 0 || !data.skinMatrices)
        return;
    const std::uint32_t paletteJoints = std::min(data.jointsPerFrame, kSkinnedPaletteJoints);
    const std::uint32_t frame = SkinnedFrameAt(time, data.framesPerSecond, data.frameCount);

    float placed[16];
    // The debug offset goes into a copy, so the caller's matrix is unchanged. It is added to the
    // translation elements and therefore moves the mesh in the space the model matrix leads to.
    std::memcpy(placed, model, sizeof placed);
    ReadModelOffsetOnce();
    for (int c = 0; c < 3; ++c) placed[12 + c] += gDiagnostics.offset[c];

    palette.resize(paletteJoints);
    // Frames lie one after another with all their joints, so the stride is the file's joint count
    // even when the palette takes fewer. With 100 joints per frame, frame 3 starts at matrix 300.
    // The cast comes first so that the product is not cut to 32 bits.
    const std::size_t first = static_cast<std::size_t>(frame) * data.jointsPerFrame;
    for (std::uint32_t i = 0; i < paletteJoints; ++i) {
        const vh::platform::Mat4 m = data.SkinMatrixAt(first + i);
        std::memcpy(palette[i].data(), m.m, sizeof(float) * 16);
    }

    // Logged once per process, not once per mesh: the first mesh drawn with the switch on is the
    // one reported. It has to follow the palette copy, which it reads.
    if (Vertex0DiagnosticEnabled() && !gDiagnostics.vertex0Logged) {
        gDiagnostics.vertex0Logged = true;
        LogVertex0(*this, placed, paletteJoints);
    }

    VYR3D_SetSkinPalette(device, reinterpret_cast<const float(*)[16]>(palette.data()), static_cast<int>(paletteJoints));
    VYR3D_DrawSkinnedNT(device, placed, withBaseTexture ? baseTexture : nullptr,
                        withNormalTexture ? normalTexture : nullptr, vertices.data(), static_cast<int>(vertices.size()),
                        indices.data(), static_cast<int>(indices.size()));
}

// Either pointer may be null when only one corner is wanted. Without a loaded mesh both outputs
// are left untouched.
bool SkinnedMesh::GetBounds(Vec3* min, Vec3* max) const {
    if (!data.ok) return false;
    if (min) *min = data.boundsMin;
    if (max) *max = data.boundsMax;
    return true;
}

void SkinnedMesh::AdvanceTime(float dt) {
    // Written as !(dt > 0) so that NaN is rejected along with zero and negative steps.
    if (!data.ok || !playing || !(dt > 0.0f) || !std::isfinite(dt)) return;
    time += dt;
    const float duration = data.duration;
    // Without a usable duration the time simply grows, and SkinnedFrameAt wraps the frame number
    // instead.
    if (!(duration > 0.0f) || !std::isfinite(duration)) return;
    if (!std::isfinite(time)) {
        time = 0.0f;
        return;
    }
    // Step-wise subtraction gives the exact results ordinary values expect
    // (0.3 + 0.5 with a duration of 0.4 is 0, not a rounding remainder); when
    // the duration is too small to move the time, a remainder ends the wrap.
    for (int steps = 0; time >= duration && steps < 64; ++steps) time -= duration;
    // dt is positive here, so a negative time can only have been there before the call.
    for (int steps = 0; time < 0.0f && steps < 64; ++steps) time += duration;
    // Reached when 64 steps were not enough. With a duration of 1 and a time of 100.5, the loop
    // stops at 36.5 and the remainder gives 0.5.
    if (time >= duration || time < 0.0f) {
        time = std::fmod(time, duration);
        if (time < 0.0f) time += duration;
        // Adding the duration to a tiny negative remainder can round to the duration itself, which
        // must not remain because the time has to end below it.
        if (time >= duration) time = 0.0f;
    }
}
