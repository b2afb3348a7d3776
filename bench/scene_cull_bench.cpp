// Times RenderBspScene3D on a synthetic level (10,000 leaves of 20 triangles
// each, 200,000 triangles, 1,000 box props in 10 texture batches) with frustum
// culling on beside off, and with CPU occlusion on beside off, all in this one
// process, alternating the order of the sides each round; the figures are the
// medians. No 3D peer installs here, so each mode's comparator is the same
// frame with the mode off. Run it pinned to one core:
//
//   taskset -c 3 build/bench/vh_scene_cull_bench [rounds] [frames] [cpu|gl] [batches|single] [grid|tree]
//   (default 7 20 gl batches grid)
//
// Two sets of figures. First the CPU side alone: the 3D layer is replaced by a
// sink that copies each draw's indices into one reused buffer (what an upload
// costs) and counts the draws, so only the tree walk, the occlusion tests and
// the gathering of indices are timed. Then whole frames through the real 3D
// layer on a headless GL window (Mesa's software rasteriser here, so the
// "GPU" time is CPU time too), each frame waited for by reading a pixel back.
// Pass "cpu" as the third argument to skip the GL frames, and "single" as the
// fourth to draw the world as one list (by default it is drawn per material
// batch, as a level frame does; the 3D layer keeps the world vertices on the
// GPU, so each batch hands over only its indices). Blob shadows and the
// shadow prepass are off (neither depends on the culling mode).
//
// By default the level's leaves, faces and vertices are stored in grid rows;
// "tree" as the fifth argument stores them in the order the tree was built,
// depth first, front child first, as a level compiler writing its tables
// while it builds the tree leaves them. The unculled frame draws in file
// order and the culled one in the tree walk's order, so the layout moves the
// unculled side: the software rasteriser's time for the same triangles
// depends on the order they come in.
//
// Each round checks the sides against each other: with everything in view
// culling draws every world index and every prop, as the unculled frame does;
// with a quarter in view it draws fewer, and occlusion never draws more than
// the frame without it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/round_log.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_world_geometry.h"
#include "leveldraw/bsp_culling.h"
#include "leveldraw/bsp_scene_passes.h"
#include "leveldraw/level_device_calls.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "render3d/device3d.h"
#include "render3d/math3d.h"
#include "tools/level_writer.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
using VantaHollow::Testing::Bsp1File;

constexpr int kGrid = 100;  // 100 x 100 leaves
constexpr float kCell = 4.0f;
constexpr int kProps = 1000;
constexpr int kPropBatches = 10;
bool gDrawBatches = true;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The 3D layer as a sink: each draw's indices are copied, as an upload would.
class SinkCalls : public LevelDeviceCalls {
public:
    void SetWorldMode(GraphicsDevice*, int) override {}
    void SetWorldAlphaBlend(GraphicsDevice*, int) override {}
    void SetAlphaTest(GraphicsDevice*, int) override {}
    void SetDepthTest(GraphicsDevice*, int) override {}
    void SetShadowOnlyPass(GraphicsDevice*, int) override {}
    void SetCastShadows(GraphicsDevice*, int) override {}
    void SetModelMatrix(GraphicsDevice*, const float*) override {}
    void DrawIndexedTriangles(GraphicsDevice*, VYR_Texture*, const VYR3D_Vertex*, int, const uint32_t* i,
                              int n) override {
        Take(i, n);
    }
    void DrawIndexedTrianglesNT(GraphicsDevice*, VYR_Texture*, VYR_Texture*, const VYR3D_VertexNT*, int,
                                const uint32_t* i, int n) override {
        Take(i, n);
    }
    void DrawSkinnedProps(BspScene&, GraphicsDevice*, uint8_t) override {}

    void Take(const uint32_t* i, int n) {
        ++draws;
        indices += static_cast<uint64_t>(n);
        if (upload.size() < static_cast<size_t>(n)) upload.resize(static_cast<size_t>(n));
        std::memcpy(upload.data(), i, static_cast<size_t>(n) * sizeof(uint32_t));
        checksum += upload[static_cast<size_t>(n) / 2];
    }

    uint64_t draws = 0;
    uint64_t indices = 0;
    uint64_t checksum = 0;
    std::vector<uint32_t> upload;
};

// Cell (cx, cz): a floor tile of 4 quads and a pillar of 5 quads plus a cap
// split in two (20 triangles), one leaf around them.
void AddCell(Bsp1File& f, int cx, int cz) {
    const float x0 = static_cast<float>(cx) * kCell, z0 = static_cast<float>(cz) * kCell;
    const uint32_t material = static_cast<uint32_t>((cx + cz) % 8);
    const uint32_t firstFace = static_cast<uint32_t>(f.faces.size());
    auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        const uint32_t base = static_cast<uint32_t>(f.vertices.size());
        const uint32_t first = static_cast<uint32_t>(f.indices.size());
        for (const Vec3& p : {a, b, c, d}) f.vertices.push_back({.position = p});
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) f.indices.push_back(base + i);
        f.faces.push_back({material, first, 6, 0});
    };
    const float h = kCell * 0.5f;
    for (int q = 0; q < 4; ++q) {
        const float qx = x0 + (q & 1) * h, qz = z0 + (q >> 1) * h;
        quad({qx, 0, qz}, {qx, 0, qz + h}, {qx + h, 0, qz + h}, {qx + h, 0, qz});
    }
    const float px0 = x0 + 1.0f, px1 = x0 + 2.5f, pz0 = z0 + 1.0f, pz1 = z0 + 2.5f, top = 3.0f;
    quad({px0, 0, pz0}, {px0, top, pz0}, {px1, top, pz0}, {px1, 0, pz0});
    quad({px1, 0, pz1}, {px1, top, pz1}, {px0, top, pz1}, {px0, 0, pz1});
    quad({px0, 0, pz1}, {px0, top, pz1}, {px0, top, pz0}, {px0, 0, pz0});
    quad({px1, 0, pz0}, {px1, top, pz0}, {px1, top, pz1}, {px1, 0, pz1});
    quad({px0, top, pz0}, {px0, top, pz1}, {px1, top, pz1}, {px1, top, pz0});
    quad({px0, top * 0.5f, pz0}, {px0, top * 0.5f, pz1}, {px1, top * 0.5f, pz1}, {px1, top * 0.5f, pz0});
    f.leaves.push_back({{x0, 0, z0}, {x0 + kCell, top, z0 + kCell}, firstFace, 10});
}

struct Cell {
    int x, z;
};

bool gTreeLayout = false;

// Median splits over the cells, alternating axes; returns the child
// reference, a leaf child naming its cell (-1 - cell) until the leaves are
// numbered.
int32_t BuildTree(Bsp1File& f, std::vector<Cell>& cells, size_t first, size_t count, int axis) {
    if (count == 1) return -1 - (cells[first].z * kGrid + cells[first].x);
    auto centre = [&](const Cell& c) { return axis == 0 ? c.x : c.z; };
    const auto begin = cells.begin() + static_cast<std::ptrdiff_t>(first);
    const auto mid = begin + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(begin, mid, begin + static_cast<std::ptrdiff_t>(count),
                     [&](const Cell& a, const Cell& b) { return centre(a) < centre(b); });
    const int32_t index = static_cast<int32_t>(f.nodes.size());
    f.nodes.emplace_back();
    const int32_t front = BuildTree(f, cells, first, count / 2, 1 - axis);
    const int32_t back = BuildTree(f, cells, first + count / 2, count - count / 2, 1 - axis);
    f.nodes[static_cast<size_t>(index)].front = front;
    f.nodes[static_cast<size_t>(index)].back = back;
    return index;
}

// The order the cells' leaves, faces and vertices are written in: grid rows,
// or depth first, front child first.
std::vector<int32_t> CellOrder(const Bsp1File& f) {
    std::vector<int32_t> order;
    if (!gTreeLayout) {
        for (int32_t c = 0; c < kGrid * kGrid; ++c) order.push_back(c);
        return order;
    }
    auto visit = [&](auto&& self, int32_t n) -> void {
        if (n < 0) return order.push_back(-1 - n);
        self(self, f.nodes[static_cast<size_t>(n)].front);
        self(self, f.nodes[static_cast<size_t>(n)].back);
    };
    visit(visit, 0);
    return order;
}

void BuildLevel(BspScene& scene, VYR_Texture* const* textures) {
    Bsp1File f = Bsp1File::Empty();
    f.planes = {{{0, 1, 0}, 0}};
    std::vector<Cell> cells;
    for (int cz = 0; cz < kGrid; ++cz)
        for (int cx = 0; cx < kGrid; ++cx) cells.push_back({cx, cz});
    BuildTree(f, cells, 0, cells.size(), 0);
    std::vector<int32_t> leafOf(cells.size());
    for (const int32_t c : CellOrder(f)) {
        leafOf[static_cast<size_t>(c)] = static_cast<int32_t>(f.leaves.size());
        AddCell(f, c % kGrid, c / kGrid);
    }
    // Children are numbered after their parent: bounds from the last node up.
    for (size_t n = f.nodes.size(); n-- > 0;) {
        auto& node = f.nodes[n];
        Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
        for (int32_t* child : {&node.front, &node.back}) {
            if (*child < 0) *child = -1 - leafOf[static_cast<size_t>(-1 - *child)];
            const Vec3 cmn = *child < 0 ? f.leaves[static_cast<size_t>(-1 - *child)].boundsMin
                                        : f.nodes[static_cast<size_t>(*child)].boundsMin;
            const Vec3 cmx = *child < 0 ? f.leaves[static_cast<size_t>(-1 - *child)].boundsMax
                                        : f.nodes[static_cast<size_t>(*child)].boundsMax;
            mn = {std::min(mn.x, cmn.x), std::min(mn.y, cmn.y), std::min(mn.z, cmn.z)};
            mx = {std::max(mx.x, cmx.x), std::max(mx.y, cmx.y), std::max(mx.z, cmx.z)};
        }
        node.boundsMin = mn;
        node.boundsMax = mx;
    }

    scene.level.bytes = f.Build();
    std::ostringstream errors;
    scene.level.view = ParseBsp1(scene.level.bytes, errors);
    if (!scene.level.view.valid) {
        std::fprintf(stderr, "level did not parse: %s\n", errors.str().c_str());
        std::exit(1);
    }
    std::vector<uint32_t> indices;
    BuildWorldBuffers(scene.level.view, scene.worldVertices, scene.worldVerticesNT, indices);
    scene.worldVerticesNT.clear();
    scene.worldIndices = f.indices;
    scene.worldBatches = BuildWorldBatches(scene.level.view);

    // Props: a box in a free corner of random cells, 10 batches by texture.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(0, kGrid - 1);
    for (int b = 0; b < kPropBatches; ++b) {
        PropDrawGroup g;
        g.texture = textures[b];
        scene.propDrawGroups.push_back(std::move(g));
        scene.propDrawItems.emplace_back();
    }
    static const uint32_t kBox[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (int p = 0; p < kProps; ++p) {
        const float x = static_cast<float>(cell(rng)) * kCell + 3.0f, z = static_cast<float>(cell(rng)) * kCell + 3.0f;
        const Vec3 mn{x, 0, z}, mx{x + 0.8f, 1.2f, z + 0.8f};
        BspMetaEntity prop;
        prop.kind = "prop";
        prop.assetPath = "props/crate.vhmesh";
        prop.pos = {x + 0.4f, 0, z + 0.4f};
        const uint32_t propIndex = static_cast<uint32_t>(scene.props.size());
        scene.props.push_back(prop);
        scene.propColliderIndex.push_back(static_cast<int32_t>(scene.propColliders.size()));
        scene.propColliders.push_back({mn, mx});
        const uint32_t batch = static_cast<uint32_t>(p % kPropBatches);
        PropDrawGroup& g = scene.propDrawGroups[batch];
        const uint32_t base = static_cast<uint32_t>(g.vertices.size());
        for (int i = 0; i < 8; ++i)
            g.vertices.push_back(
                {(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z, 0, 0, 1, 1, 1, 1});
        PropDrawItem item;
        item.group = batch;
        item.firstIndex = static_cast<uint32_t>(g.indices.size());
        item.indexCount = 36;
        item.propIndex = propIndex;
        item.colliderIndex = static_cast<int32_t>(scene.propColliders.size() - 1);
        item.bounds = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z};
        for (uint32_t i : kBox) g.indices.push_back(base + i);
        scene.propDrawItems[batch].push_back(item);
    }
}

struct View {
    const char* name;
    Vec3 eye, target;
    float fovY;
};

struct Side {
    double msPerFrame = 0;
    double drawsPerFrame = 0;
    double allocationsPerFrame = 0;
    BspSceneFrameStats stats;
    uint64_t indices = 0;  // world and prop indices the last frame drew
};

// device null: the sink; otherwise whole frames on that device.
Side RunFrames(BspScene& scene, GraphicsDevice* device, const View& view, bool frustum, bool occlusion, int frames) {
    // The planes the first-person frame derives from the level's size.
    const float scale = std::max(scene.worldRadius, 1.0f);
    const auto vp = BuildLookAtPerspective(view.eye, view.target, {0, 1, 0}, view.fovY, 16.0f / 9.0f,
                                           std::max(0.05f, scale * 0.001f), std::max(500.0f, scale * 50.0f));
    float viewProj[16];
    for (int i = 0; i < 16; ++i) viewProj[i] = vp.m[i / 4][i % 4];
    BspSceneDrawParams params;
    params.useTextures = false;
    params.drawBatches = gDrawBatches;
    params.blobShadows = false;
    params.drawSkinnedProps = false;
    params.frustumCullWorld = params.frustumCullProps = frustum;
    params.viewProj = viewProj;
    params.cameraPosition = &view.eye;
    params.worldOcclusion = {occlusion, 0.12f, 0.03f};
    params.propOcclusion = {occlusion, 0.08f, 0.03f};
    params.preferGpuOcclusion = 0;
    params.gpuQueriesEnabled = false;
    Side side;
    params.stats = &side.stats;
    const bool gl = device != nullptr;
    GraphicsDevice* target = gl ? device : reinterpret_cast<GraphicsDevice*>(uintptr_t{0x1000});
    auto frame = [&] {
        if (gl) {
            VYR3D_Begin(device);
            VYR3D_SetViewProj(device, viewProj);
            VYR3D_SetWorldMode(device, 1);
        }
        RenderBspScene3D(target, &scene, params);
        if (gl) {
            VYR3D_End(device);
            (void)device->ReadPixels(0, 0, 1, 1);  // waits for the frame
        }
    };

    frame();  // warm: buffers reach their size
    const uint64_t allocations0 = gAllocations.load();
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) frame();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    side.msPerFrame = ms / frames;
    side.drawsPerFrame = side.stats.worldDrawCalls + side.stats.propDrawCalls;
    side.allocationsPerFrame = static_cast<double>(gAllocations.load() - allocations0) / frames;
    side.indices = side.stats.indicesDrawn + side.stats.propIndicesDrawn;
    return side;
}

struct Comparison {
    const char* name;
    View view;
    bool onFrustum, onOcclusion;    // the mode under test
    bool offFrustum, offOcclusion;  // its comparator
    double goal;                    // on / off at most; 0: reported only
};

bool Check(const Comparison& c, const Side& on, const Side& off) {
    const uint64_t allIndices = static_cast<uint64_t>(kGrid) * kGrid * 60 + static_cast<uint64_t>(kProps) * 36;
    if (off.indices > allIndices || on.indices > off.indices || on.indices == 0) {
        std::fprintf(stderr, "%s: the sides disagree (%llu beside %llu indices)\n", c.name,
                     static_cast<unsigned long long>(on.indices), static_cast<unsigned long long>(off.indices));
        return false;
    }
    if (c.goal == 1.05 && on.indices != off.indices) {
        std::fprintf(stderr, "%s: everything is in view, yet culling drew %llu of %llu indices\n", c.name,
                     static_cast<unsigned long long>(on.indices), static_cast<unsigned long long>(off.indices));
        return false;
    }
    return true;
}

bool RunComparisons(BspScene& scene, GraphicsDevice* device, int rounds, int frames) {
    const float extent = kGrid * kCell;
    // From the middle at standing height, 90 degrees wide: a quarter of the
    // level lies in the frustum. From high above one side, all of it does.
    const View quarter{"quarter in view",
                       {extent * 0.5f, 1.6f, extent * 0.5f},
                       {extent, 1.6f, extent * 0.5f},
                       2.0f * std::atan(9.0f / 16.0f)};
    const View all{"everything in view",
                   {extent * 0.5f, extent * 0.75f, -extent * 0.75f},
                   {extent * 0.5f, 0, extent * 0.5f},
                   1.0f};
    const Comparison comparisons[] = {
        {"frustum culling, a quarter in view", quarter, true, false, false, false, 0.5},
        {"frustum culling, everything in view", all, true, false, false, false, 1.05},
        {"CPU occlusion (frustum on both sides), a quarter in view", quarter, true, true, true, false, 0},
    };
    bool ok = true;
    for (const Comparison& c : comparisons) {
        const std::string row = std::string(device ? "GL frame, " : "CPU side, ") + c.name + " (ms a frame)";
        VantaHollow::Bench::LogRatio(row, "on", "off");
        std::vector<double> onMs, offMs, ratios;
        Side on, off;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                on = RunFrames(scene, device, c.view, c.onFrustum, c.onOcclusion, frames);
                off = RunFrames(scene, device, c.view, c.offFrustum, c.offOcclusion, frames);
            } else {
                off = RunFrames(scene, device, c.view, c.offFrustum, c.offOcclusion, frames);
                on = RunFrames(scene, device, c.view, c.onFrustum, c.onOcclusion, frames);
            }
            ok = Check(c, on, off) && ok;
            onMs.push_back(on.msPerFrame);
            offMs.push_back(off.msPerFrame);
            VantaHollow::Bench::LogRound(row, "on", on.msPerFrame);
            VantaHollow::Bench::LogRound(row, "off", off.msPerFrame);
            ratios.push_back(on.msPerFrame / off.msPerFrame);
        }
        const double ratio = Median(ratios);
        std::printf("%s\n", c.name);
        for (const auto& [label, side, ms] :
             {std::tuple{"on ", &on, Median(onMs)}, std::tuple{"off", &off, Median(offMs)}})
            std::printf(
                "  %s: %9.3f ms/frame  %5.0f draws  %7.1f allocations  leaves %u of %u (occluded %u)  "
                "props drawn %u  indices %llu\n",
                label, ms, side->drawsPerFrame, side->allocationsPerFrame, side->stats.leavesVisible,
                side->stats.leafCount, side->stats.leavesOccluded, side->stats.propItemsDrawn,
                static_cast<unsigned long long>(side->indices));
        if (c.goal > 0)
            std::printf("  on / off: %.3f (goal at most %.2f: %s)\n\n", ratio, c.goal,
                        ratio <= c.goal ? "met" : "missed");
        else
            std::printf("  on / off: %.3f\n\n", ratio);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const bool withGl = !(argc > 3 && std::strcmp(argv[3], "cpu") == 0);
    gDrawBatches = !(argc > 4 && std::strcmp(argv[4], "single") == 0);
    gTreeLayout = argc > 5 && std::strcmp(argv[5], "tree") == 0;

    BspScene scene;
    VYR_Texture* noTextures[kPropBatches] = {};
    BuildLevel(scene, noTextures);
    scene.ComputeWorldBounds();
    SinkCalls sink;
    std::printf(
        "synthetic level: %d leaves, %d triangles, %d props, tables in %s order; %d rounds of %d frames, medians\n\n",
        kGrid * kGrid, kGrid * kGrid * 20, kProps, gTreeLayout ? "tree" : "grid", rounds, frames);

    std::printf("== CPU side (the 3D layer replaced by an index-copying sink)\n\n");
    SetLevelDeviceCallsForTest(&sink);
    bool ok = RunComparisons(scene, nullptr, rounds, frames);
    SetLevelDeviceCallsForTest(nullptr);

    if (withGl) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        VYR_Window* window = VYR_CreateWindow("scene cull bench", 320, 180);
        GraphicsDevice* device = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 320, 180, 1) : nullptr;
        if (!device || !VYR3D_IsSupported(device)) {
            std::fprintf(stderr, "no GL device: whole frames skipped\n");
            ok = false;
        } else {
            for (PropDrawGroup& g : scene.propDrawGroups)
                g.texture = VYR_CreateTexture(device, 2, 2, VYR_TEXTURE_STATIC);
            const int glFrames = std::max(1, frames / 4);
            std::printf("== whole frames on headless GL, %d frames a round\n\n", glFrames);
            ok = RunComparisons(scene, device, rounds, glFrames) && ok;
            for (PropDrawGroup& g : scene.propDrawGroups) VYR_DestroyTexture(g.texture);
            UpkeepOcclusionQueryCache(nullptr, nullptr, false);
        }
        if (device) VYR_DestroyGraphicsDevice(device);
        if (window) VYR_DestroyWindow(window);
    }
    std::printf("checksum %llu\n", static_cast<unsigned long long>(sink.checksum));
    return ok ? 0 : 1;
}
