/*
 * Each test gets a fresh device whose 3D draws, uploads, clears and restores arrive as records,
 * and whose log goes to a temporary file. A test calls the 3D functions, then compares what was
 * recorded or logged with what it expects. SetUp and TearDown fix the order in which the log, the
 * device and the hooks come and go, and the vertex makers keep the geometry short.
 */
#pragma once
// A headless device with the 3D layer's recorder attached, the log captured,
// and small geometry makers.

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "render3d/device3d.h"
#include "render3d/device3d_state.h"
#include "tests/support/gl_fixture.h"

namespace vh::render3d::test {

using Record = Device3DRecord;
using Kind = Device3DRecord::Kind;

class Device3DTest : public vh::platform::test::DeviceTest {
public:
    // The log is redirected before the base class opens the device, so lines written during
    // opening are captured too. The recorder comes last, so records hold only what happens after
    // that.
    void SetUp() override {
        log_ = std::tmpfile();
        vh::platform::SetLogConsoleStreams(log_, log_);
        ResetDiagnosticsForTest();
        DeviceTest::SetUp();
        SetDevice3DRecorder([this](const Record& r) { records.push_back(r); });
    }
    void TearDown() override {
        // The recorder's lambda captures this fixture, so it is removed before the device closes.
        // The streams are reset before the file they point to is closed.
        SetDevice3DRecorder(nullptr);
        SetShaderFailHook(nullptr);
        DeviceTest::TearDown();
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        if (log_) std::fclose(log_);
    }

    VYR3D_DeviceState* State() { return GetDeviceState(device); }

    // The pointers lead into records itself. Another draw may grow that vector and a clear empties
    // it, so use them before either happens.
    std::vector<const Record*> Of(Kind kind) const {
        std::vector<const Record*> out;
        for (const Record& r : records)
            if (r.kind == kind) out.push_back(&r);
        return out;
    }
    size_t Count(Kind kind) const { return Of(kind).size(); }

    std::vector<std::string> LogLines() {
        std::fflush(log_);
        std::rewind(log_);
        std::vector<std::string> lines;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, log_)) {
            std::string line(buf);
            while (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        // Reading moved the file position, so it goes back to the end for later log lines to be
        // appended.
        std::fseek(log_, 0, SEEK_END);
        return lines;
    }
    // Counts matching lines, not matches: a line holding the needle twice adds one.
    size_t LogCount(const std::string& needle) {
        size_t n = 0;
        for (const auto& l : LogLines())
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }

    std::vector<Record> records;

private:
    std::FILE* log_ = nullptr;
};

// Colour comes before the texture coordinates in the parameters, but after them in the struct.
inline VYR3D_Vertex V(float x, float y, float z, float r = 1, float g = 1, float b = 1, float a = 1, float u = 0,
                      float v = 0) {
    return VYR3D_Vertex{x, y, z, u, v, r, g, b, a};
}

inline VYR3D_VertexNT VN(float x, float y, float z, float nx = 0, float ny = 1, float nz = 0, float u = 0,
                         float v = 0) {
    return VYR3D_VertexNT{x, y, z, nx, ny, nz, 1, 0, 0, 1, u, v, 1, 1, 1, 1};
}

// One triangle's vertices, and the indices 0, 1, 2.
struct Tri {
    VYR3D_Vertex v[3] = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
    VYR3D_VertexNT nt[3] = {VN(0, 0, 0), VN(1, 0, 0), VN(0, 1, 0)};
    uint32_t i[3] = {0, 1, 2};
};

inline const float kIdentity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A camera looking straight down on the floor y = 0, orthographic, row-vector
// matrix: clip = (x, -z, 0.5 - 0.1 y, 1). Each pixel's world position is known.
inline const float kTopDown[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

}  // namespace vh::render3d::test
