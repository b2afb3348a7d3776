// Packed world quads, the engine side: an 800 x 600 window, one 16 x 16
// texture and N quads of 4 x 4 pixels drawn each frame through
// renderer3d.drawTexturedWorldQuadsPacked under a pixel-space camera.
// bench/compare-love-world-quads.sh runs it beside LÖVE refilling and drawing
// a Mesh of the same quads (bench/love_world_quads/).
//
//   vh_world_quads_bench rebuild N [FRAMES]  every frame passes another text, so the
//                                     member parses, sorts and builds anew
//   vh_world_quads_bench same N [FRAMES]     every frame passes the same text: the
//                                     fast path (address, length, bytes)
//   vh_world_quads_bench check N      lit pixels after one frame, for
//                                     comparing with LÖVE
//
// Prints "frame_ms F call_ms C": medians over FRAMES timed frames (default
// 100) after a fifth as many warm-up frames; C is the member call alone (inside a pass, so the GL upload
// and draw fall in F, at renderer3d.end). Vsync is off.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "script/vm/value.h"
#include "tools/byte_writer.h"

namespace {

using BrackwenScript::Script::Runtime::Value;
constexpr int kWidth = 800, kHeight = 600, kQuad = 4, kTexels = 16;

// Quad i: column i % 100 (8 pixels apart), row i / 100 (6 apart, wrapping at
// the bottom), shifted right by `shift` pixels. The LÖVE side lays them out
// alike.
std::string QuadText(std::int64_t n, std::int32_t shift, std::uint32_t textureId) {
    VantaHollow::Testing::ByteWriter w;
    w.U32(static_cast<std::uint32_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::int32_t>(i % 100 * 8 + shift);
        const auto y = static_cast<std::int32_t>(i / 100 * 6 % 594);
        w.U32(textureId);
        for (auto [cx, cy] : {std::pair{0, 0}, {kQuad, 0}, {0, kQuad}, {kQuad, kQuad}}) {
            w.I32(x + cx);
            w.I32(y + cy);
            w.I32(0);
        }
        for (auto [u, v] : {std::pair{0, 0}, {kTexels, 0}, {0, kTexels}, {kTexels, kTexels}}) {
            w.I32(u);
            w.I32(v);
        }
    }
    return {reinterpret_cast<const char*>(w.Data().data()), w.Size()};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

class WorldQuadScene {
public:
    bool Open() {
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = 0;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        VYR_Window* window = Window::Create(kWidth, kHeight, "world quads");
        if (!window || !Renderer::CreateGraphicsDevice(window, true, settings)) return false;
        SDL_GL_SetSwapInterval(0);
        Renderer::AttachHostApi(api_.renderer);
        Renderer::AttachHostApi3D(api_.renderer3d);
        textureId_ = api_.renderer.createTexture(kTexels, kTexels, 0);
        if (textureId_ < 1) return false;
        const std::string white(kTexels * kTexels * 4, '\xFF');
        return api_.renderer.updateTextureRgba(textureId_, white) && api_.renderer3d.isSupported();
    }
    void Close() {
        Renderer::DestroyGraphicsDevice();
        Window::Destroy();
    }

    void Make(std::int64_t n) {
        for (int k = 0; k < 2; ++k)
            texts_[k] = std::make_shared<std::string>(QuadText(n, k, static_cast<std::uint32_t>(textureId_)));
    }

    // One frame drawing text `which`; false when the member refused it.
    bool Frame(int which, double& frameMs, double& callMs) {
        const auto start = std::chrono::steady_clock::now();
        VYR_PumpMessages(Window::GetWindow());
        Renderer::BeginFrame();
        api_.renderer3d.begin();
        api_.renderer3d.setOrthoTopLeft(kWidth, kHeight);
        const auto callStart = std::chrono::steady_clock::now();
        const bool ok = api_.renderer3d.drawTexturedWorldQuadsPacked(*texts_[which]);
        const auto callEnd = std::chrono::steady_clock::now();
        api_.renderer3d.end();
        Renderer::Present();
        frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        callMs = std::chrono::duration<double, std::milli>(callEnd - callStart).count();
        return ok;
    }

    // Pixels of the last frame that are not black.
    std::int64_t LitPixels() {
        const std::vector<std::uint8_t> px = Renderer::graphicsDevice->ReadPixels(0, 0, kWidth, kHeight);
        std::int64_t lit = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) > 8 ? 1 : 0;
        return lit;
    }

private:
    Game::Scripting::HostApi api_;
    std::int64_t textureId_ = -1;
    std::shared_ptr<std::string> texts_[2];
};

}  // namespace

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    if ((action != "rebuild" && action != "same" && action != "check") || argc < 3) {
        std::fprintf(stderr, "usage: vh_world_quads_bench rebuild|same|check N\n");
        return 2;
    }
    const std::int64_t n = std::atoll(argv[2]);
    const int timed = std::max(argc > 3 ? std::atoi(argv[3]) : 100, 1);
    const int warmup = timed / 5;
    WorldQuadScene scene;
    if (!scene.Open()) {
        std::fprintf(stderr, "world quads: the window, device or 3D pipeline did not open\n");
        scene.Close();
        return 1;
    }
    scene.Make(n);
    int status = 0;
    double frameMs = 0, callMs = 0;
    if (action == "check") {
        scene.Frame(0, frameMs, callMs);
        std::printf("lit %lld\n", static_cast<long long>(scene.LitPixels()));
    } else {
        std::vector<double> frames, calls;
        for (int i = 0; i < warmup + timed; ++i) {
            // Rebuild: the two texts take turns, so no frame sees the last one.
            if (!scene.Frame(action == "rebuild" ? i % 2 : 0, frameMs, callMs)) status = 1;
            if (i < warmup) continue;
            frames.push_back(frameMs);
            calls.push_back(callMs);
        }
        std::printf("frame_ms %.3f call_ms %.3f\n", Median(frames), Median(calls));
    }
    std::fflush(stdout);
    scene.Close();
    return status;
}
