#pragma once
// The renderer3d module on a headless device with every 3D-layer call it makes
// recorded on the way through, the renderer group bound beside it (textures
// come from renderer.createTexture), and makers of packed quad texts.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer3d_device_calls.h"
#include "bindings/renderer_state.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/support/gl_fixture.h"
#include "tools/byte_writer.h"

namespace Renderer3DTesting {

using namespace BindingTesting;
using Renderer::Device3D::CallRecord;
using Kind = CallRecord::Kind;

struct RegionRecord {
    std::uint32_t textureId;
    std::int32_t srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH;
};

struct WorldRecord {
    std::uint32_t textureId;
    std::array<std::array<std::int32_t, 3>, 4> position;
    std::array<std::array<std::int32_t, 2>, 4> uv;
};

inline std::string Text(const VantaHollow::Testing::ByteWriter& w) {
    return {reinterpret_cast<const char*>(w.Data().data()), w.Size()};
}

// count: the record count written in front; -1 writes the true one.
inline std::string RegionText(const std::vector<RegionRecord>& records, std::int64_t count = -1) {
    VantaHollow::Testing::ByteWriter w;
    w.U32(static_cast<std::uint32_t>(count < 0 ? records.size() : count));
    for (const RegionRecord& r : records) {
        w.U32(r.textureId);
        for (std::int32_t v : {r.srcX, r.srcY, r.srcW, r.srcH, r.dstX, r.dstY, r.dstW, r.dstH}) w.I32(v);
    }
    return Text(w);
}

inline std::string WorldText(const std::vector<WorldRecord>& records, std::int64_t count = -1) {
    VantaHollow::Testing::ByteWriter w;
    w.U32(static_cast<std::uint32_t>(count < 0 ? records.size() : count));
    for (const WorldRecord& r : records) {
        w.U32(r.textureId);
        for (const auto& p : r.position)
            for (std::int32_t v : p) w.I32(v);
        for (const auto& t : r.uv)
            for (std::int32_t v : t) w.I32(v);
    }
    return Text(w);
}

// A flat quad on the ground at height y, x and z from origin to origin + size,
// texels (0, 0) to (texels, texels).
inline WorldRecord GroundQuad(std::uint32_t textureId, std::int32_t x, std::int32_t z, std::int32_t size = 16,
                              std::int32_t y = 0, std::int32_t texels = 4) {
    return {textureId,
            {{{x, y, z}, {x + size, y, z}, {x, y, z + size}, {x + size, y, z + size}}},
            {{{0, 0}, {texels, 0}, {0, texels}, {texels, texels}}}};
}

class Renderer3DBindingTest : public vh::platform::test::DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        Renderer::AttachHostApi3D(api.renderer3d);
        WarmUpDriver();
        Renderer::Device3D::SetCallRecorder([this](const CallRecord& r) { calls.push_back(r); });
        ClearTo(vh::platform::test::kBlack);
    }

    // Mesa's software driver keeps a few allocations from its first 3D draws
    // until the process ends, reached only through its generated code, where
    // no stack can be walked to match a suppression. Under AddressSanitizer
    // those first draws happen here, with leak tracking off; the tests' own
    // draws are tracked.
    void WarmUpDriver() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler untracked;
#endif
        VYR_Texture* texture = MakeTexture(1, 1, {0xFFFFFFFFu});
        const VYR3D_Vertex v[3] = {
            {0, 0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 1, 0, 1, 1, 1, 1}, {0, 1, 0, 0, 1, 1, 1, 1, 1}};
        const std::uint32_t i[3] = {0, 1, 2};
        for (bool pass : {false, true}) {
            if (pass) VYR3D_Begin(device);
            VYR3D_DrawIndexedTriangles(device, texture, v, 3, i, 3);
            VYR3D_DrawIndexedTriangles(device, nullptr, v, 3, i, 3);
            if (pass) VYR3D_End(device);
        }
        (void)device->ReadPixels(0, 0, 1, 1);
        VYR_DestroyTexture(texture);
    }
    void TearDown() override {
        Renderer::Device3D::SetCallRecorder(nullptr);
        // Frees the registries and resets the texture ids, as at shutdown.
        Renderer::DestroyGraphicsDevice();
        device = nullptr;
        Renderer::currentRenderTarget = nullptr;
        DeviceTest::TearDown();
    }

    Value R3(std::string_view function, const Args& args = {}) { return Call(api, "renderer3d", function, args); }
    Value R(std::string_view function, const Args& args = {}) { return Call(api, "renderer", function, args); }

    // A registered texture of w x h pixels, all of one RGBA colour.
    std::int64_t Texture(int w, int h, std::uint32_t rgba = 0xFFFFFFFFu) {
        const std::int64_t id = R("createTexture", {I(w), I(h), I(0)}).asInt();
        std::string pixels;
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 4; ++k) pixels.push_back(static_cast<char>(rgba >> (8 * k)));
        EXPECT_TRUE(R("updateTextureRgba", {I(id), S(pixels)}).asBool());
        return id;
    }
    // Texture ids 1..n, so that tests can name the id they want.
    void Textures(int n) {
        for (int i = 0; i < n; ++i) Texture(4, 4);
    }
    VYR_Texture* TexturePointer(std::int64_t id) { return Renderer::textures.at(id).texture; }

    std::vector<CallRecord> Of(Kind kind) const {
        std::vector<CallRecord> out;
        for (const CallRecord& r : calls)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    std::vector<CallRecord> Draws() const { return Of(Kind::DrawIndexedTriangles); }

    Game::Scripting::HostApi api;
    std::vector<CallRecord> calls;
};

// (x, y, z, 1) times a row-vector matrix.
inline std::array<float, 4> Transform(const std::array<float, 16>& m, float x, float y, float z) {
    std::array<float, 4> out{};
    for (int j = 0; j < 4; ++j) out[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
    return out;
}

}  // namespace Renderer3DTesting
