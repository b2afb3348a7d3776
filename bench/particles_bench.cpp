// The GPU particles of the 3D layer.
//
//   vh_particles_bench internal [rounds] [frames]
//       headless, timed inside this one process, the sides alternating for
//       ROUNDS rounds (default 5): the update and draw with no live particle
//       beside 65,536 live ones, and a 65,536-particle burst beside a
//       256-particle burst (time and bytes given to GL). Prints medians.
//   vh_particles_bench frame N [frames]
//       the LÖVE comparison's side (bench/compare-love-particles.sh): an
//       800 x 600 window, vsync off, N white 8 x 8 pixel particles on a grid;
//       prints "frame_ms F" (the median frame: clear, update and draw, present).
//   vh_particles_bench check N
//       lit pixels after one frame of N particles ("lit L").
//   vh_particles_bench search
//       the largest count whose median frame takes at most 16.7 ms: counts
//       double from 1,000 up to the ring's 65,536 until a frame takes
//       longer, then six halvings of the bracket ("count N ms M"), the
//       search bench/love_particles makes on its side.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/round_log.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "render3d/device3d.h"
#include "render3d/device3d_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using VantaHollow::Bench::LogRound;

constexpr int kW = 800, kH = 600;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size();
    return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

// Pixel coordinates (y down) to clip space, as row vectors.
const float kPixels[16] = {2.0f / kW, 0, 0, 0, 0, -2.0f / kH, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

// One still particle per call; centre on the grid of 8-pixel cells the LÖVE
// side uses (100 per row, rows wrapping after the window's height).
VYR3D_GpuParticleBurst GridParticle(int i, float life) {
    VYR3D_GpuParticleBurst b{};
    b.count = 1;
    b.posX = static_cast<float>(i % 100 * 8 + 4);
    b.posY = static_cast<float>(i / 100 * 8 % kH + 4);
    b.posZ = 0.5f;
    b.lifetime = life;
    b.size = 4;  // half the edge
    for (float& c : b.color0) c = 1;
    return b;
}

// Spawns n live particles on the grid (the ring holds at most 65,536).
void Fill(GraphicsDevice* device, int n) {
    VYR3D_GpuParticlesReset(device);
    for (int i = 0; i < n; ++i) {
        const VYR3D_GpuParticleBurst b = GridParticle(i, 1e9f);
        VYR3D_GpuParticlesSpawnBurst(device, &b);
    }
}

void DrawFrame(GraphicsDevice* device, VYR_Texture* white) {
    const VYR_Color black{0, 0, 0, 1};
    VYR_Clear(device, &black);
    VYR3D_Begin(device);
    VYR3D_SetViewProj(device, kPixels);
    VYR3D_SetDepthTest(device, 0);
    VYR3D_GpuParticlesUpdateAndDraw(device, white, white, 1.0f / 60, 1, 0, 0, 0, -1, 0, 0, 0, 0, 0);
    VYR3D_End(device);
}

int Lit(GraphicsDevice* device) {
    const auto px = device->ReadPixels(0, 0, kW, kH);
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) > 8 ? 1 : 0;
    return lit;
}

// The median frame (pump, clear, update and draw, present) of n particles.
double MedianFrameMs(VYR_Window* window, GraphicsDevice* device, VYR_Texture* white, int n, int timed) {
    Fill(device, n);
    std::vector<double> ms;
    for (int f = 0; f < timed + timed / 5; ++f) {
        const auto t0 = Clock::now();
        VYR_PumpMessages(window);
        DrawFrame(device, white);
        VYR_Present(device);
        if (f >= timed / 5) ms.push_back(Ms(t0));
    }
    return Median(ms);
}

constexpr double kBudgetMs = 16.7;

void Search(VYR_Window* window, GraphicsDevice* device, VYR_Texture* white) {
    constexpr int kTimed = 30;
    int low = 0, high = 1000;
    double lowMs = 0;
    for (;;) {
        const double ms = MedianFrameMs(window, device, white, high, kTimed);
        if (ms > kBudgetMs) break;
        low = high;
        lowMs = ms;
        if (high == vh::render3d::kParticleCount) break;
        high = std::min(high * 2, vh::render3d::kParticleCount);
    }
    for (int i = 0; i < 6 && high > low + 1; ++i) {
        const int mid = (low + high) / 2;
        const double ms = MedianFrameMs(window, device, white, mid, kTimed);
        if (ms <= kBudgetMs) {
            low = mid;
            lowMs = ms;
        } else {
            high = mid;
        }
    }
    std::printf("count %d ms %.3f\n", low, lowMs);
}

int Internal(GraphicsDevice* device, VYR_Texture* white, int rounds, int frames) {
    VYR3D_DeviceState* state = vh::render3d::GetDeviceState(device);
    std::vector<double> drawMs[3], burstMs[2];
    int64_t burstBytes[2] = {0, 0};
    const int burstCounts[2] = {65536, 256};
    static constexpr const char* kDrawRows[3] = {"update and draw, no live particle (ms)",
                                                 "update and draw, 65,536 live (ms)",
                                                 "update and draw, 65,536 outside the window (ms)"};
    static constexpr const char* kBurstRows[2] = {"burst of 65,536 (ms)", "burst of 256 (ms)"};
    VYR3D_GpuParticleBurst burst = GridParticle(0, 2);
    burst.shape = 2;
    burst.boxX = 300;
    burst.boxY = 200;
    burst.spread = 1;
    burst.speed = 5;
    burst.speedVariance = 2;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 3; ++side) {
            // Dead: a reset ring; live: every slot holds a particle; outside:
            // every slot too, all off the window, so that the frame is the
            // step and the corners with next to no rasterising.
            VYR3D_GpuParticlesReset(device);
            if (side >= 1) {
                burst.count = 65536;
                burst.lifetime = 1e9f;
                burst.posX = side == 2 ? -10000.0f : GridParticle(0, 2).posX;
                VYR3D_GpuParticlesSpawnBurst(device, &burst);
            }
            DrawFrame(device, white);
            device->ReadPixels(0, 0, 1, 1);
            const auto t0 = Clock::now();
            for (int f = 0; f < frames; ++f) DrawFrame(device, white);
            device->ReadPixels(0, 0, 1, 1);  // waits for the GPU
            drawMs[side].push_back(Ms(t0) / frames);
            LogRound(kDrawRows[side], "ours", drawMs[side].back());
        }
        burst.posX = GridParticle(0, 2).posX;
        for (int side = 0; side < 2; ++side) {
            burst.count = burstCounts[side];
            burst.lifetime = 2;
            device->ReadPixels(0, 0, 1, 1);
            const int64_t bytes0 = state->bytesUploaded;
            const auto t0 = Clock::now();
            for (int f = 0; f < frames; ++f) VYR3D_GpuParticlesSpawnBurst(device, &burst);
            device->ReadPixels(0, 0, 1, 1);
            burstMs[side].push_back(Ms(t0) / frames);
            LogRound(kBurstRows[side], "ours", burstMs[side].back());
            burstBytes[side] = (state->bytesUploaded - bytes0) / frames;
        }
    }
    std::printf("%d rounds of %d frames or bursts (medians; the machine is shared, so figures are noisy)\n", rounds,
                frames);
    std::printf("update and draw, no live particle:   %8.3f ms/frame\n", Median(drawMs[0]));
    std::printf("update and draw, 65,536 live:        %8.3f ms/frame\n", Median(drawMs[1]));
    std::printf("the same, all outside the window:    %8.3f ms/frame\n", Median(drawMs[2]));
    std::printf("burst of 65,536:                     %8.3f ms  %10lld bytes\n", Median(burstMs[0]),
                static_cast<long long>(burstBytes[0]));
    std::printf("burst of 256:                        %8.3f ms  %10lld bytes\n", Median(burstMs[1]),
                static_cast<long long>(burstBytes[1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "internal";
    const bool headless = mode == "internal";
    if (headless) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int w = headless ? 200 : kW, h = headless ? 200 : kH;
    VYR_Window* window = VYR_CreateWindow("particles bench", w, h);
    GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), w, h, 1) : nullptr;
    if (!device || !VYR3D_IsSupported(device)) {
        std::fprintf(stderr, "no 3D device\n");
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    VYR_Texture* white = VYR_CreateTexture(device, 1, 1, VYR_TEXTURE_STATIC);
    const uint8_t px[4] = {255, 255, 255, 255};
    VYR_UpdateTexture(device, white, px, 4);

    int rc = 0;
    if (headless) {
        rc = Internal(device, white, argc > 2 ? std::max(1, std::atoi(argv[2])) : 5,
                      argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
    } else if (mode == "search") {
        Search(window, device, white);
    } else if (mode == "frame" || mode == "check") {
        const int n = std::clamp(argc > 2 ? std::atoi(argv[2]) : 10000, 1, vh::render3d::kParticleCount);
        if (mode == "check") {
            Fill(device, n);
            DrawFrame(device, white);
            std::printf("lit %d\n", Lit(device));
        } else {
            const int timed = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
            std::printf("frame_ms %.3f\n", MedianFrameMs(window, device, white, n, timed));
        }
    } else {
        std::fprintf(stderr,
                     "usage: vh_particles_bench internal [rounds] [frames] | frame N [frames] | check N | search\n");
        rc = 2;
    }
    VYR_DestroyTexture(white);
    VYR_DestroyGraphicsDevice(device);
    VYR_DestroyWindow(window);
    return rc;
}
