// World quads: the per-thread cache of the last packed text and the
// process-wide cache of built batches, through the calls that reach the 3D
// layer.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "bindings/renderer3d_quads.h"
#include "render3d/device3d_state.h"
#include "tests/bindings/renderer3d/renderer3d_fixture.h"

namespace {

using namespace Renderer3DTesting;

class WorldQuadTest : public Renderer3DBindingTest {
public:
    // Each call passes a new script string, at an address of its own.
    bool DrawWorld(const std::string& text) { return DrawWorld(S(text)); }
    // The same script string passed again reaches the member at the same
    // address, as a script's text kept from frame to frame does.
    bool DrawWorld(const Value& text) { return R3("drawTexturedWorldQuadsPacked", {text}).asBool(); }
    std::int64_t Cache(const std::string& text) { return R3("cacheTexturedWorldQuadsPacked", {S(text)}).asInt(); }
    bool DrawCached(std::int64_t id) { return R3("drawCachedTexturedWorldQuads", {I(id)}).asBool(); }
    bool Free(std::int64_t id) { return R3("freeCachedTexturedWorldQuads", {I(id)}).asBool(); }

    // The textures of the draws since the last clear.
    std::vector<VYR_Texture*> Drawn() const {
        std::vector<VYR_Texture*> out;
        for (const CallRecord& r : Draws()) out.push_back(r.texture);
        return out;
    }
};

TEST_F(WorldQuadTest, SameTextDrawsTheSameBatchesAndAnyOtherTextIsRebuilt) {
    const std::int64_t wide = Texture(8, 4);
    const std::int64_t square = Texture(4, 4);
    const auto w = static_cast<std::uint32_t>(wide), q = static_cast<std::uint32_t>(square);
    const auto bytes =
        std::make_shared<std::string>(WorldText({GroundQuad(q, 0, 0), GroundQuad(w, 100, 0), GroundQuad(q, 0, 100)}));
    const Value text = Value::fromSharedString(bytes);

    ASSERT_TRUE(DrawWorld(text));
    const auto first = Draws();
    // Sorted by id: the wide texture (id 1) first, one draw per texture.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].texture, TexturePointer(wide));
    EXPECT_EQ(first[1].texture, TexturePointer(square));
    ASSERT_EQ(first[0].vertices.size(), 4u);
    ASSERT_EQ(first[1].vertices.size(), 8u);
    EXPECT_EQ(first[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    // Texels over the texture's own size: 4 of 8 wide is 0.5, 4 of 4 is 1.
    EXPECT_EQ(first[0].vertices[3].u, 0.5f);
    EXPECT_EQ(first[0].vertices[3].v, 1.0f);
    EXPECT_EQ(first[1].vertices[3].u, 1.0f);
    EXPECT_EQ(first[0].vertices[1].x, 116.0f);
    EXPECT_EQ(first[0].vertices[2].z, 16.0f);
    EXPECT_EQ(first[0].vertices[2].r, 1.0f);

    calls.clear();
    ASSERT_TRUE(DrawWorld(text));
    const auto again = Draws();
    ASSERT_EQ(again.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i].texture, first[i].texture);
        EXPECT_EQ(std::memcmp(again[i].vertices.data(), first[i].vertices.data(),
                              first[i].vertices.size() * sizeof(VYR3D_Vertex)),
                  0);
    }

    // The same address and length with other bytes, as a script rebuilding
    // its text in place gets: the new geometry is drawn, not the old.
    const std::string moved = WorldText({GroundQuad(q, 0, 0), GroundQuad(w, 300, 0), GroundQuad(q, 0, 100)});
    ASSERT_EQ(moved.size(), bytes->size());
    const char* address = bytes->data();
    bytes->replace(0, moved.size(), moved);
    ASSERT_EQ(bytes->data(), address);
    calls.clear();
    ASSERT_TRUE(DrawWorld(text));
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Draws()[0].vertices[1].x, 316.0f);
}

TEST_F(WorldQuadTest, AFailedBuildKeepsFailingForItsTextUntilAnotherComes) {
    Textures(2);
    const std::string bytes = WorldText({GroundQuad(1, 0, 0), GroundQuad(4, 0, 0), GroundQuad(2, 0, 0)});
    const Value text = S(bytes);
    EXPECT_FALSE(DrawWorld(text));
    EXPECT_TRUE(Draws().empty()) << "a missing texture draws nothing at all";

    Textures(2);  // id 4 exists now
    EXPECT_FALSE(DrawWorld(text)) << "the same text answers from the failed build";
    EXPECT_TRUE(Draws().empty());

    EXPECT_TRUE(DrawWorld(bytes)) << "the same bytes at another address are rebuilt";
    EXPECT_EQ(Drawn(), (std::vector<VYR_Texture*>{TexturePointer(1), TexturePointer(2), TexturePointer(4)}));
}

TEST_F(WorldQuadTest, ADestroyedTextureStopsTheDrawAtItsBatch) {
    Textures(3);
    VYR_Texture* first = TexturePointer(1);
    const Value text = S(WorldText({GroundQuad(3, 0, 0), GroundQuad(2, 0, 0), GroundQuad(1, 0, 0)}));
    const std::int64_t cached = Cache(text.asString());
    ASSERT_GE(cached, 1);
    ASSERT_TRUE(DrawWorld(text));
    ASSERT_TRUE(DrawCached(cached));
    EXPECT_EQ(Draws().size(), 6u);

    ASSERT_TRUE(R("destroyTexture", {I(2)}).asBool());
    for (auto draw : {std::function<bool()>([&] { return DrawWorld(text); }),
                      std::function<bool()>([&] { return DrawCached(cached); })}) {
        calls.clear();
        EXPECT_FALSE(draw());
        EXPECT_EQ(Drawn(), (std::vector<VYR_Texture*>{first})) << "the batch before it stays drawn";
    }
}

TEST_F(WorldQuadTest, MalformedTextsFailBeforeAnythingIsDrawnOrStored) {
    Textures(1);
    const std::int64_t before = Renderer::nextWorldQuadCacheId.load();
    struct Case {
        std::string_view name;
        std::string text;
    };
    const std::string one = WorldText({GroundQuad(1, 0, 0)});
    const Case cases[] = {
        {"3 bytes", std::string(3, '\0')},
        {"one byte short", one.substr(0, one.size() - 1)},
        {"one byte over", one + "x"},
        {"N = 2 with one record", WorldText({GroundQuad(1, 0, 0)}, 2)},
        {"N = 2^32 - 1 with one record", WorldText({GroundQuad(1, 0, 0)}, 0xFFFFFFFFll)},
        {"N = 0 with one record", WorldText({GroundQuad(1, 0, 0)}, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DrawWorld(c.text));
        EXPECT_EQ(Cache(c.text), -1);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Renderer::nextWorldQuadCacheId.load(), before);
    // N = 0 is a valid, empty list.
    EXPECT_TRUE(DrawWorld(WorldText({})));
    EXPECT_TRUE(calls.empty());
}

TEST_F(WorldQuadTest, CacheIdsCountUpAndFailuresTakeNone) {
    Textures(1);
    const std::string good = WorldText({GroundQuad(1, 0, 0)});
    const std::string missing = WorldText({GroundQuad(1, 0, 0), GroundQuad(9, 0, 0)});
    const std::int64_t first = Cache(good);
    // In a process of its own (as ctest runs each test) the first id is 1.
    EXPECT_GE(first, 1);
    EXPECT_EQ(Cache(missing), -1);
    const std::int64_t second = Cache(WorldText({}));
    EXPECT_EQ(Cache(missing), -1);
    const std::int64_t third = Cache(good);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);

    calls.clear();
    EXPECT_TRUE(DrawCached(second)) << "an empty list draws nothing and succeeds";
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(DrawCached(third));
    EXPECT_EQ(Drawn(), (std::vector<VYR_Texture*>{TexturePointer(1)}));

    EXPECT_TRUE(Free(second));
    EXPECT_FALSE(Free(second));
    calls.clear();
    for (std::int64_t id : {second, std::int64_t{0}, std::int64_t{-1}, third + 100}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(DrawCached(id));
        EXPECT_FALSE(Free(id));
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(DrawCached(third)) << "freeing one id leaves the others";
}

TEST_F(WorldQuadTest, ACachedRunMustFitOneDraw) {
    Textures(1);
    const std::int64_t before = Renderer::nextWorldQuadCacheId.load();
    std::vector<WorldRecord> records(static_cast<size_t>(Renderer::kMaxQuadsPerRun) + 1, GroundQuad(1, 0, 0));
    EXPECT_EQ(Cache(WorldText(records)), -1);
    EXPECT_EQ(Renderer::nextWorldQuadCacheId.load(), before);
    records.pop_back();
    const std::int64_t id = Cache(WorldText(records));
    EXPECT_EQ(id, before);
    calls.clear();
    ASSERT_TRUE(DrawCached(id));
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].vertices.size(), static_cast<size_t>(Renderer::kMaxDrawVertices));
}

// Batches drawn again and again come from the device's own copy: a repeated
// draw copies no vertex or index. Freeing an id inside the pass that drew it
// still shows its quads, and lets the copy go.
TEST_F(WorldQuadTest, RepeatedDrawsCopyNothingAndAFreeInThePassStillDraws) {
    Textures(1);
    // A white 16-pixel square at (8, 8) on the screen.
    const WorldRecord square{1, {{{8, 8, 0}, {24, 8, 0}, {8, 24, 0}, {24, 24, 0}}}, {{{0, 0}, {4, 0}, {0, 4}, {4, 4}}}};
    const Value text = S(WorldText({square}));
    const std::int64_t id = Cache(WorldText({square}));
    ASSERT_GE(id, 1);
    const VYR3D_DeviceState& state = *vh::render3d::GetDeviceState(device);
    auto frame = [&](const std::function<void()>& draws) {
        ClearTo(vh::platform::test::kBlack);
        const std::int64_t before = state.bytesUploaded;
        R3("begin");
        R3("setOrthoTopLeft", {I(kWidth), I(kHeight)});
        draws();
        R3("end");
        return state.bytesUploaded - before;
    };
    // What every colour draw writes besides its geometry: the constant buffers.
    constexpr std::int64_t kConstants =
        (vh::render3d::kCb0Floats + vh::render3d::kPointLightFloats + vh::render3d::kSpotLightFloats) * 4;
    const std::int64_t geometry = 4 * sizeof(VYR3D_Vertex) + 6 * sizeof(std::uint32_t);
    for (const auto& draw : {std::function<void()>([&] { EXPECT_TRUE(DrawCached(id)); }),
                             std::function<void()>([&] { EXPECT_TRUE(DrawWorld(text)); })}) {
        const std::int64_t first = frame(draw);
        EXPECT_GE(first, kConstants + geometry);
        frame(draw);
        EXPECT_EQ(frame(draw), kConstants) << "the repeated draw copies no geometry";
    }
    EXPECT_EQ(state.keptMeshes.size(), 2u);

    frame([&] {
        EXPECT_TRUE(DrawCached(id));
        EXPECT_TRUE(Free(id));
    });
    EXPECT_GT(Pixel(16, 16)[0], 200) << "the square is drawn";
    ExpectNear(Pixel(40, 40), {0, 0, 0, 255});
    EXPECT_EQ(state.keptMeshes.size(), 1u) << "the freed id's copy is gone";
}

// The cached draw takes the engine lock and the cache lock together while
// another thread keeps taking the engine lock and using the cache: the draw
// must finish every time.
TEST_F(WorldQuadTest, CachedDrawsFinishWhileAnotherThreadTakesTheLocks) {
    Textures(2);
    const std::int64_t id = Cache(WorldText({GroundQuad(1, 0, 0), GroundQuad(2, 0, 0)}));
    ASSERT_GE(id, 1);
    const std::string small = WorldText({GroundQuad(2, 0, 0)});
    std::atomic<bool> stop{false};
    std::atomic<int> workerRounds{0};
    const auto& cacheMember = api.renderer3d.cacheTexturedWorldQuadsPacked;
    const auto& freeMember = api.renderer3d.freeCachedTexturedWorldQuads;
    std::thread worker([&] {
        while (!stop.load()) {
            {
                std::lock_guard lock(Renderer::engineMutex);
                workerRounds.fetch_add(1);
            }
            // The cache lock alone, then the engine lock alone inside the
            // texture lookup: the other order from the draw's point of view.
            const std::int64_t own = cacheMember(small);
            if (own >= 1) freeMember(own);
        }
    });
    int drawn = 0;
    for (int i = 0; i < 300; ++i) drawn += DrawCached(id) ? 1 : 0;
    while (workerRounds.load() < 50) std::this_thread::yield();
    stop.store(true);
    worker.join();
    EXPECT_EQ(drawn, 300);
    EXPECT_EQ(Draws().size(), 600u);
}

}  // namespace
