/*
 * Implements the device-call interface by writing each drawing or state call to a text log and
 * keeping copies of the data passed in. Constructing a recorder installs it as the target of level
 * drawing's calls, and destroying it removes it, so it must outlive the code under test. Occlusion
 * queries are simulated: the test advances the frame and chooses the delay and the sample count,
 * and a result becomes readable once its frame is reached.
 */
#pragma once
// A recording stand-in for the 3D layer as level drawing calls it: no GPU,
// every call logged, occlusion queries answered as the test decides.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "leveldraw/level_device_calls.h"

namespace vh::leveldraw::test {

// A non-null handle with no object behind it. The recorder ignores its device arguments, and
// nothing may dereference this one.
inline GraphicsDevice* FakeDevice() { return reinterpret_cast<GraphicsDevice*>(uintptr_t{0x1000}); }

class RecordingCalls : public LevelDeviceCalls {
public:
    struct Draw {
        std::vector<VYR3D_Vertex> vertices;
        std::vector<uint32_t> indices;
    };
    // A query's answer: samples, readable from frame availableAt on.
    struct Query {
        bool live = true;
        bool pending = false;
        uint64_t availableAt = 0;
        uint64_t answer = 0;
        uint64_t lastResult = 0;
    };

    RecordingCalls() { SetLevelDeviceCallsForTest(this); }
    ~RecordingCalls() override { SetLevelDeviceCallsForTest(nullptr); }

    void SetWorldAlphaBlend(GraphicsDevice*, int on) override { Log(on ? "blend on" : "blend off"); }
    void SetCastShadows(GraphicsDevice*, int on) override { Log(on ? "cast on" : "cast off"); }
    void DrawIndexedTriangles(GraphicsDevice*, VYR_Texture*, const VYR3D_Vertex* v, int vc, const uint32_t* i,
                              int ic) override {
        Log("draw");
        // Copies both arrays, so a test can inspect them after the caller has reused or freed its
        // buffers.
        draws.push_back({{v, v + vc}, {i, i + ic}});
    }
    void SetFog(GraphicsDevice*, const VYR3D_FogDesc* fog) override {
        Log("fog");
        // Only the latest fog is kept; the parameter hides the member of the same name.
        this->fog = *fog;
    }
    void SetFogVolumes(GraphicsDevice*, const VYR3D_FogVolumeDesc* v, int count) override {
        Log("volumes");
        volumes.assign(v, v + count);
    }
    void SetShadeParams(GraphicsDevice*, float a, float d) override {
        Log("shade");
        shade = {a, d};
    }
    void SetShadowMapEnabled(GraphicsDevice*, int on) override { Log(on ? "shadows on" : "shadows off"); }
    void SetShadowMapSize(GraphicsDevice*, int size) override {
        Log("map size");
        mapSize = size;
    }
    void SetShadowParams(GraphicsDevice*, float, float) override { Log("shadow params"); }
    void SetShadowLightViewProj(GraphicsDevice*, const float*) override { Log("light matrix"); }
    void SetShadowLightDir(GraphicsDevice*, float x, float y, float z) override {
        Log("light dir");
        lightDir = {x, y, z};
    }

    bool ProbeOcclusionQueries(GraphicsDevice*) override { return probeAnswer; }
    bool IsOcclusionQuerySupported(GraphicsDevice*) override { return probeAnswer; }
    bool CreateOcclusionQuery(GraphicsDevice*, int* outId) override {
        *outId = 0;
        // A refused creation leaves the id at 0 and logs nothing. Valid ids start at 1, and id n
        // lives at queries[n - 1].
        if (!createWorks) return false;
        queries.push_back({});
        *outId = static_cast<int>(queries.size());
        Log("create " + std::to_string(*outId));
        return true;
    }
    void BeginOcclusionQuery(GraphicsDevice*, int id) override { Log("begin " + std::to_string(id)); }
    // The answer is what samplesAtEnd says now, readable after answerDelay frames.
    void EndOcclusionQuery(GraphicsDevice*, int id) override {
        Log("end " + std::to_string(id));
        Query& q = queries.at(static_cast<size_t>(id) - 1);
        q.pending = true;
        q.availableAt = frame + answerDelay;
        q.answer = samplesAtEnd;
    }
    // A pending query returns false and leaves the output untouched until its frame comes: ended
    // in frame 5 with a delay of 2, it first answers in frame 7. After that the same result is
    // repeated until the query is ended again.
    bool GetOcclusionQueryResult(GraphicsDevice*, int id, uint64_t* out, bool) override {
        Query& q = queries.at(static_cast<size_t>(id) - 1);
        if (q.pending) {
            if (frame < q.availableAt) return false;
            q.pending = false;
            q.lastResult = q.answer;
        }
        *out = q.lastResult;
        return true;
    }
    void DestroyOcclusionQuery(GraphicsDevice*, int id) override {
        Log("destroy " + std::to_string(id));
        // The entry stays in queries, so other ids keep their positions and no id is handed out
        // twice.
        destroyed.push_back(id);
    }

    void Log(const std::string& s) { calls.push_back(s); }
    size_t CountOf(const std::string& s) const {
        size_t n = 0;
        for (const auto& c : calls) n += c == s;
        return n;
    }

    std::vector<std::string> calls;
    std::vector<Draw> draws;
    std::vector<int> destroyed;
    std::vector<Query> queries;
    VYR3D_FogDesc fog{};
    std::vector<VYR3D_FogVolumeDesc> volumes;
    std::pair<float, float> shade{};
    int mapSize = 0;
    std::array<float, 3> lightDir{};

    bool probeAnswer = true;
    bool createWorks = true;
    // Nothing here advances the frame; the test does, and pending answers wait for it.
    uint64_t frame = 0;
    uint64_t answerDelay = 0;
    uint64_t samplesAtEnd = 100;
};

}  // namespace vh::leveldraw::test
