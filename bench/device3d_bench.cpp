// The 3D layer's batched plain draws beside the same geometry drawn as
// immediate NT draws: 10,000 small quads over 50 textures per frame, on a
// headless GL context. Both sides run in this one process, alternating for
// ROUNDS rounds; prints per-frame medians of time, GL draw calls and bytes
// given to GL buffers, the time ratio batched / immediate, and fails when the
// two sides' pictures differ. bench/compare-device3d.sh runs it pinned.
//
//   vh_device3d_bench [rounds] [frames per round]     (default 5 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/round_log.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "render3d/device3d.h"
#include "render3d/device3d_state.h"

namespace {

constexpr int kSize = 200;
constexpr int kGrid = 100;  // 100 x 100 quads
constexpr int kTextures = 50;

struct Scene {
    std::vector<VYR3D_Vertex> plain;
    std::vector<VYR3D_VertexNT> nt;
    std::vector<VYR_Texture*> textures;
};

Scene MakeScene(GraphicsDevice* device) {
    Scene s;
    for (int t = 0; t < kTextures; ++t) {
        const uint8_t px[4] = {static_cast<uint8_t>(t * 5), static_cast<uint8_t>(255 - t * 5),
                               static_cast<uint8_t>((t * 37) % 256), 255};
        VYR_Texture* tex = VYR_CreateTexture(device, 1, 1, VYR_TEXTURE_STATIC);
        VYR_UpdateTexture(device, tex, px, 4);
        s.textures.push_back(tex);
    }
    // Quads side by side in clip space, none overlapping, so drawing order
    // cannot change the picture.
    const float step = 2.0f / kGrid;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const float x0 = -1 + x * step, y0 = -1 + y * step;
            const float corners[4][2] = {{x0, y0}, {x0 + step, y0}, {x0 + step, y0 + step}, {x0, y0 + step}};
            for (auto& c : corners) {
                s.plain.push_back({c[0], c[1], 0.5f, 0.5f, 0.5f, 1, 1, 1, 1});
                s.nt.push_back({c[0], c[1], 0.5f, 0, 0, -1, 1, 0, 0, 1, 0.5f, 0.5f, 1, 1, 1, 1});
            }
        }
    return s;
}

const uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};

void Frame(GraphicsDevice* device, const Scene& s, bool batched) {
    const VYR_Color black{0, 0, 0, 1};
    VYR_Clear(device, &black);
    VYR3D_Begin(device);
    for (int q = 0; q < kGrid * kGrid; ++q) {
        VYR_Texture* tex = s.textures[q % kTextures];
        if (batched)
            VYR3D_DrawIndexedTriangles(device, tex, &s.plain[q * 4], 4, kQuad, 6);
        else
            VYR3D_DrawIndexedTrianglesNT(device, tex, nullptr, &s.nt[q * 4], 4, kQuad, 6);
    }
    VYR3D_End(device);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    VYR_Window* window = VYR_CreateWindow("device3d bench", kSize, kSize);
    GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), kSize, kSize, 1) : nullptr;
    if (!device || !VYR3D_IsSupported(device)) {
        std::fprintf(stderr, "no 3D device\n");
        return 1;
    }
    // Flat colour: every texel shows as itself, whichever shader draws it.
    VYR3D_SetShadeParams(device, 1.0f, 0.0f);
    const Scene scene = MakeScene(device);
    VYR3D_DeviceState* state = vh::render3d::GetDeviceState(device);

    constexpr const char* kRow = "10,000 quads over 50 textures (ms a frame)";
    constexpr const char* kSides[2] = {"batched", "immediate"};
    VantaHollow::Bench::LogRatio(kRow, kSides[0], kSides[1]);
    std::vector<double> times[2];
    int64_t calls[2] = {0, 0}, bytes[2] = {0, 0};
    std::vector<uint8_t> pictures[2];
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            // Which side draws first alternates from round to round.
            const int side = r % 2 == 0 ? turn : 1 - turn;
            const bool batched = side == 0;
            Frame(device, scene, batched);  // warm-up
            device->ReadPixels(0, 0, 1, 1);
            const int64_t calls0 = state->drawCalls, bytes0 = state->bytesUploaded;
            const auto t0 = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) Frame(device, scene, batched);
            pictures[side] = device->ReadPixels(0, 0, kSize, kSize);  // waits for the GPU
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            times[side].push_back(ms / frames);
            VantaHollow::Bench::LogRound(kRow, kSides[side], times[side].back());
            calls[side] = (state->drawCalls - calls0) / frames;
            bytes[side] = (state->bytesUploaded - bytes0) / frames;
        }
        const bool drawn = std::any_of(pictures[0].begin(), pictures[0].end(), [](uint8_t b) { return b > 40; });
        if (!drawn) {
            std::fprintf(stderr, "round %d: nothing was drawn\n", r);
            return 1;
        }
        if (pictures[0] != pictures[1]) {
            std::fprintf(stderr, "round %d: the batched and immediate pictures differ\n", r);
            return 1;
        }
    }
    const double batchedMs = Median(times[0]), immediateMs = Median(times[1]);
    std::printf("%d rounds of %d frames, 10,000 quads over %d textures per frame\n", rounds, frames, kTextures);
    std::printf("%-22s %10s %12s %16s\n", "side", "ms/frame", "draws/frame", "bytes/frame");
    std::printf("%-22s %10.2f %12lld %16lld\n", "batched plain", batchedMs, static_cast<long long>(calls[0]),
                static_cast<long long>(bytes[0]));
    std::printf("%-22s %10.2f %12lld %16lld\n", "immediate NT", immediateMs, static_cast<long long>(calls[1]),
                static_cast<long long>(bytes[1]));
    std::printf("time ratio batched / immediate: %.3f\n", batchedMs / immediateMs);
    std::printf("pictures match: yes\n");
    for (VYR_Texture* t : scene.textures) VYR_DestroyTexture(t);
    VYR_DestroyGraphicsDevice(device);
    VYR_DestroyWindow(window);
    return 0;
}
