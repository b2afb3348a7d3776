/*
 * Stands in for the 3D device during tests. Device calls become log lines, remembered state or
 * both, and a draw copies the flags and model matrix standing at that moment into passDraws, so a
 * test can ask afterwards under which state something was drawn. Calls that the base recorder
 * already handles are passed on to it. At the end come a recorder for profile scopes and a helper
 * that fills a scene's world vertices.
 */
#pragma once
// The recording 3D layer extended to what the scene draw and the frame call:
// device flags as they stand after each call, every draw with its textures
// and the flags it was made under, matrices, lights, the skinned-prop and sky
// hand-offs. Also scene helpers the pass and frame tests share.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiler.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_world_geometry.h"
#include "tests/leveldraw/level_device_calls_fake.h"

namespace vh::leveldraw::test {

// Gives distinct non-null handles for comparing only: n = 2 yields 0x7020. Nothing lies behind
// them, so they must not be dereferenced.
inline VYR_Texture* FakeTexture(uintptr_t n) { return reinterpret_cast<VYR_Texture*>(uintptr_t{0x7000} + n * 16); }

class PassRecordingCalls : public RecordingCalls {
public:
    // The defaulted comparison lets a test check the whole state in one expectation, so a flag
    // left on by mistake shows up too.
    struct Flags {
        bool worldMode = false, depthTest = false, blend = false, alphaTest = false, shadowOnly = false,
             castShadows = false;
        bool operator==(const Flags&) const = default;
    };
    struct PassDraw {
        bool nt = false;
        VYR_Texture* texture = nullptr;
        VYR_Texture* normal = nullptr;
        int vertexCount = 0;
        // Copied out of the caller's buffer, so the record stays valid when that buffer is reused.
        std::vector<uint32_t> indices;
        Flags flags;
        std::array<float, 16> model{};
    };

    void SetWorldMode(GraphicsDevice*, int on) override { Flag(flags.worldMode, on, "world"); }
    void SetWorldAlphaBlend(GraphicsDevice* d, int on) override {
        flags.blend = on != 0;
        RecordingCalls::SetWorldAlphaBlend(d, on);
    }
    void SetAlphaTest(GraphicsDevice*, int on) override { Flag(flags.alphaTest, on, "alpha"); }
    void SetDepthTest(GraphicsDevice*, int on) override { Flag(flags.depthTest, on, "depth"); }
    void SetShadowOnlyPass(GraphicsDevice*, int on) override { Flag(flags.shadowOnly, on, "shadow-only"); }
    void SetCastShadows(GraphicsDevice* d, int on) override {
        flags.castShadows = on != 0;
        RecordingCalls::SetCastShadows(d, on);
    }
    void SetDebugVisualizeMode(GraphicsDevice*, int mode) override { Log("debug " + std::to_string(mode)); }
    void SetViewProj(GraphicsDevice*, const float m[16]) override {
        Log("viewproj");
        std::copy(m, m + 16, viewProj.begin());
    }
    void SetCameraPos(GraphicsDevice*, float x, float y, float z) override {
        Log("camera");
        camera = {x, y, z};
    }
    void SetModelMatrix(GraphicsDevice*, const float m[16]) override {
        // The copy must come first, because the log line below tests the stored matrix. Other
        // matrices are logged by element 12 alone, with six decimals, as in "model 3.000000".
        std::copy(m, m + 16, model.begin());
        Log(IsIdentity(model) ? "model identity" : "model " + std::to_string(m[12]));
    }
    void SetPointLights(GraphicsDevice*, const VYR3D_PointLight* l, int count) override {
        Log("points " + std::to_string(count) + (l ? "" : " null"));
    }
    void SetSpotLights(GraphicsDevice*, const VYR3D_SpotLight* l, int count) override {
        Log("spots " + std::to_string(count) + (l ? "" : " null"));
    }
    void SetFog(GraphicsDevice* d, const VYR3D_FogDesc* f) override {
        // A null description is logged here and does not reach the base recorder.
        if (f) return RecordingCalls::SetFog(d, f);
        Log("fog null");
    }
    void SetFogVolumes(GraphicsDevice* d, const VYR3D_FogVolumeDesc* v, int count) override {
        if (v) return RecordingCalls::SetFogVolumes(d, v, count);
        Log("volumes null");
    }
    void DrawIndexedTriangles(GraphicsDevice* d, VYR_Texture* t, const VYR3D_Vertex* v, int vc, const uint32_t* i,
                              int ic) override {
        RecordingCalls::DrawIndexedTriangles(d, t, v, vc, i, ic);
        // Taken by value: later state changes do not alter draws already recorded. The index
        // pointer must be good for ic entries.
        passDraws.push_back({false, t, nullptr, vc, {i, i + ic}, flags, model});
    }
    void DrawIndexedTrianglesNT(GraphicsDevice*, VYR_Texture* t, VYR_Texture* n, const VYR3D_VertexNT*, int vc,
                                const uint32_t* i, int ic) override {
        Log("drawNT");
        passDraws.push_back({true, t, n, vc, {i, i + ic}, flags, model});
    }
    // The scene's own call turns these on and off; the fake does the same.
    void DrawSkinnedProps(BspScene&, GraphicsDevice*, uint8_t pass) override {
        Log("skinned " + std::to_string(pass));
        // Set directly, without log lines. The two shadow flags keep their values, so a draw that
        // follows without resetting state is recorded under this mixture.
        flags.worldMode = flags.depthTest = true;
        flags.blend = flags.alphaTest = false;
    }
    void DrawSkyDome(BspSkyDome&, GraphicsDevice*, const Vec3& centre, const Vec3& up, const Vec3&, const Vec3& zAxis,
                     float radius) override {
        Log("sky");
        // Only the latest sky is kept, with the flags it was drawn under.
        sky = {centre, up, zAxis, radius, flags};
    }

    static bool IsIdentity(const std::array<float, 16>& m) {
        // The diagonal of a 4x4 matrix sits at 0, 5, 10 and 15, the multiples of 5. The comparison
        // is exact, so a nearly identical matrix fails.
        for (int i = 0; i < 16; ++i)
            if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
        return true;
    }
    // Calls logged from the first one equal to from on.
    std::vector<std::string> CallsFrom(const std::string& from) const {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == from) return {calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end()};
        // Also the result when the call was not logged at all; the match is on the whole text.
        return {};
    }

    struct Sky {
        Vec3 centre{};
        Vec3 up{};
        Vec3 zAxis{};
        float radius = 0;
        Flags flags;
    };

    Flags flags;
    std::vector<PassDraw> passDraws;
    std::array<float, 16> viewProj{};
    std::array<float, 16> model{};
    Vec3 camera{};
    Sky sky;

private:
    // Logs even when the value does not change, so redundant device calls stay visible to tests.
    void Flag(bool& f, int on, const std::string& name) {
        f = on != 0;
        Log(name + (on ? " on" : " off"));
    }
};

// Collects the names of the scene draw's profile scopes as they close.
class ScopeRecorder {
public:
    // The observer holds this object's address, so the recorder must stay where it is until its
    // destructor unhooks it. An inner scope closes, and is listed, before the one around it.
    ScopeRecorder() {
        SetProfileRecordObserverForTesting([this](const char* name, double) {
            if (std::string_view(name).starts_with("RenderBspScene3D")) names.emplace_back(name);
        });
    }
    ~ScopeRecorder() { SetProfileRecordObserverForTesting(nullptr); }
    std::vector<std::string> names;
};

// The world vertices of the scene's level, plain and/or normal-mapped.
inline void FillWorldVertices(BspScene& scene, bool plain = true, bool nt = true) {
    std::vector<uint32_t> indices;
    // Fills both vertex lists, so clearing the unwanted one has to come afterwards. The indices
    // are dropped.
    BuildWorldBuffers(scene.level.view, scene.worldVertices, scene.worldVerticesNT, indices);
    if (!plain) scene.worldVertices.clear();
    if (!nt) scene.worldVerticesNT.clear();
}

}  // namespace vh::leveldraw::test
