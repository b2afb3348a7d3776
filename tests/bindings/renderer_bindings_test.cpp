// The renderer's drawing, texture, font and camera members, called the way a
// script calls them and checked on real pixels read back from a headless
// device.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"

namespace {

using namespace BindingTesting;
using vh::platform::test::DeviceTest;
using vh::platform::test::kBlackPx;
using vh::platform::test::kBluePx;
using vh::platform::test::kGreenPx;
using vh::platform::test::kRedPx;
using vh::platform::test::Rgba;
constexpr Rgba kWhitePx{255, 255, 255, 255};
// The font test asserts that this file exists, so a machine without it fails there with a clear
// cause.
constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// The renderer keeps its device, registries, current target and clear colour in globals of the
// Renderer namespace, so they outlive a fixture object. SetUp points them at a fresh headless
// device and TearDown puts them back, which keeps one test's textures, ids and state from reaching
// the next.
class RendererBindingTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        Game::Settings& settings = Game::GetSettings();
        // The order here is mode, width, height; TearDown restores by the same indexes.
        savedSize = {settings.videoMode, settings.windowWidth, settings.windowHeight};
        settings.videoMode = 0;
        // The configured window is given the size of the headless device, so members that work
        // from the window size and the pixels read back agree on where the edges are.
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        // The script members reach the device through this global. The base fixture has to create
        // the device first, and a test that clears the global makes the members behave as if no
        // device existed.
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        ClearTo(vh::platform::test::kBlack);
    }
    void TearDown() override {
        // The teardown frees the registries, resets the id counters and destroys
        // the device, as at shutdown.
        Renderer::DestroyGraphicsDevice();
        // The call above has already destroyed the device, so the fixture's own pointer is cleared
        // before DeviceTest::TearDown runs; otherwise the base class would be left holding a dead
        // handle.
        device = nullptr;
        Renderer::currentRenderTarget = nullptr;
        // MembersFailWithoutADevice changes the stored clear colour, and opaque black is put back
        // for whichever test runs next.
        Renderer::clearColor = VYR_Color{0, 0, 0, 1};
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = savedSize[0];
        settings.windowWidth = savedSize[1];
        settings.windowHeight = savedSize[2];
        DeviceTest::TearDown();
    }

    // Goes through the bound "renderer" functions by name, so a test exercises the argument
    // conversion as well as the drawing. The caller unpacks the result with asInt or asBool.
    Value R(std::string_view function, const Args& args = {}) { return Call(api, "renderer", function, args); }

    // A 2x2 texture: red, green on the top row; blue, white below.
    std::int64_t QuadTexture() {
        const std::int64_t id = R("createTexture", {I(2), I(2), I(0)}).asInt();
        // The length is passed explicitly because the pixels contain zero bytes: built from the
        // bare literal, the string would end after its first byte. 2 x 2 pixels of 4 bytes make
        // the 16 that the update expects.
        const std::string pixels("\xFF\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 16);
        // EXPECT is used instead of ASSERT because a fatal assertion returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(R("updateTextureRgba", {I(id), S(pixels)}).asBool());
        return id;
    }

    // Searches the 3x3 block around the point and succeeds on the first pixel whose four channels
    // are each within 3 of the wanted colour.
    bool NearbyPixelIs(int x, int y, const Rgba& want) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // For a point on the left or top edge part of the block has negative coordinates,
                // which cannot be read back.
                if (x + dx < 0 || y + dy < 0) continue;
                const Rgba got = Pixel(x + dx, y + dy);
                bool same = true;
                for (int i = 0; i < 4; ++i) same = same && std::abs(got[i] - want[i]) <= 3;
                if (same) return true;
            }
        return false;
    }

    std::array<int, 3> savedSize{};
    Game::Scripting::HostApi api;
};

// One pixel to read after a draw, with the colour expected there. Probes outside a shape matter as
// much as those inside, since they catch a wrong size or position.
struct Probe {
    int x, y;
    Rgba want;
    // Outlines are one-pixel lines centred on the edge: which of two pixels a
    // line lands on is the rasteriser's choice, so these accept a neighbour.
    bool orNeighbour = false;
};

// One row of the drawing table. The callback receives the fixture and the id of the shared 2x2
// texture; the probes are read after it returns.
struct DrawCase {
    std::string_view name;
    std::function<void(RendererBindingTest&, std::int64_t quad)> draw;
    std::vector<Probe> probes;
};

TEST_F(RendererBindingTest, DrawsShapesTexturesRegionsAndScaledRegions) {
    auto call = [](RendererBindingTest& t, std::string_view f, const Args& args) { return t.R(f, args); };
    // The cases run in order on one device, and only the pixels are cleared between them. A case
    // that changes the camera, clip rectangle or blend mode therefore has to restore it before
    // returning, or the later cases draw with it.
    const std::vector<DrawCase> cases = {
        {"filled rectangle",
         [&](RendererBindingTest& t, std::int64_t) {
             // The arguments are x, y, width, height, then the four colour bytes. The rectangle
             // spans columns 10 to 29, so x = 15 is inside and x = 35 is outside.
             call(t, "drawFilledRectRGBA", {I(10), I(10), I(20), I(20), I(255), I(0), I(0), I(255)});
         },
         {{15, 15, kRedPx}, {35, 15, kBlackPx}}},
        {"rectangle outline leaves the inside",
         [&](RendererBindingTest& t, std::int64_t) {
             call(t, "drawRectRGBA", {I(10), I(10), I(20), I(20), I(0), I(255), I(0), I(255)});
         },
         {{10, 15, kGreenPx, true}, {15, 10, kGreenPx, true}, {20, 20, kBlackPx}}},
        {"filled circle",
         [&](RendererBindingTest& t, std::int64_t) {
             // The probe at (58,58) lies inside the circle's bounding box but about 11.3 pixels
             // from the centre, beyond the radius of 10, so a filled square would fail here.
             call(t, "drawFilledCircleRGBA", {I(50), I(50), I(10), I(0), I(0), I(255), I(255)});
         },
         {{50, 50, kBluePx}, {56, 50, kBluePx}, {50, 63, kBlackPx}, {58, 58, kBlackPx}}},
        {"circle outline leaves the centre",
         [&](RendererBindingTest& t, std::int64_t) {
             call(t, "drawCircleRGBA", {I(50), I(50), I(10), I(0), I(0), I(255), I(255)});
         },
         {{50, 50, kBlackPx}, {50, 65, kBlackPx}}},
        {"colour channels are clamped bytes",
         [&](RendererBindingTest& t, std::int64_t) {
             // 999 and 300 become 255 and -4 becomes 0, which gives opaque red. Keeping just the
             // low byte instead would give 231, 252 and an alpha of 44, and the probe would fail.
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(8), I(8), I(999), I(-4), I(0), I(300)});
         },
         {{4, 4, kRedPx}}},
        {"whole texture scaled into the destination",
         [&](RendererBindingTest& t, std::int64_t quad) {
             // Each source pixel grows to a 10x10 block. The probes sit near the outer corners,
             // away from the seams between blocks, and show that the image is neither flipped nor
             // transposed.
             EXPECT_TRUE(call(t, "drawTexture", {I(quad), I(10), I(10), I(20), I(20)}).asBool());
         },
         {{12, 12, kRedPx}, {27, 12, kGreenPx}, {12, 27, kBluePx}, {27, 27, kWhitePx}, {32, 32, kBlackPx}}},
        {"region at its own size",
         [&](RendererBindingTest& t, std::int64_t quad) {
             // The arguments are the source x, y, width and height, then the destination point.
             // Source pixel (1,0) is the green one; its right and lower neighbours on screen must
             // stay black, as the region is drawn one pixel large.
             EXPECT_TRUE(call(t, "drawTextureRegion", {I(quad), I(1), I(0), I(1), I(1), I(40), I(40)}).asBool());
         },
         {{40, 40, kGreenPx}, {41, 40, kBlackPx}, {40, 41, kBlackPx}}},
        {"region scaled",
         [&](RendererBindingTest& t, std::int64_t quad) {
             // Source pixel (0,1), the blue one, is stretched over columns and rows 40 to 49, so x
             // = 52 falls outside.
             EXPECT_TRUE(
                 call(t, "drawTextureRegionScaled", {I(quad), I(0), I(1), I(1), I(1), I(40), I(40), I(10), I(10)})
                     .asBool());
         },
         {{45, 45, kBluePx}, {41, 48, kBluePx}, {52, 45, kBlackPx}}},
        {"clamped box is clipped to the window",
         [&](RendererBindingTest& t, std::int64_t) {
             // The box runs from -10 to 10 on both axes and is cut to 0 to 10, leaving its right
             // and bottom edges near 10. No colour is passed and the outline comes out white.
             EXPECT_TRUE(call(t, "drawRect", {I(-10), I(-10), I(20), I(20)}).asBool());
         },
         {{10, 5, kWhitePx, true}, {5, 10, kWhitePx, true}, {5, 5, kBlackPx}, {15, 5, kBlackPx}}},
        {"camera top-left shifts the view",
         [&](RendererBindingTest& t, std::int64_t) {
             // World point (10,10) moves to screen (0,0), so the 5x5 rectangle covers 0 to 4. The
             // probe at (12,12) is where it would land without the shift.
             EXPECT_TRUE(call(t, "setCameraTopLeft", {I(10), I(10)}).asBool());
             call(t, "drawFilledRectRGBA", {I(10), I(10), I(5), I(5), I(255), I(0), I(0), I(255)});
             EXPECT_TRUE(call(t, "resetCamera", {}).asBool());
         },
         {{2, 2, kRedPx}, {12, 12, kBlackPx}}},
        {"camera zoom scales",
         [&](RendererBindingTest& t, std::int64_t) {
             // A 5-pixel side becomes 10, so (8,8) is red only if the zoom was applied.
             EXPECT_TRUE(call(t, "setCameraTopLeftZoom", {I(0), I(0), I(2)}).asBool());
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(5), I(5), I(255), I(0), I(0), I(255)});
             call(t, "resetCamera", {});
         },
         {{8, 8, kRedPx}, {12, 12, kBlackPx}}},
        {"zoom 0 is raised to 1",
         [&](RendererBindingTest& t, std::int64_t) {
             call(t, "setCameraTopLeftZoom", {I(0), I(0), I(0)});
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(5), I(5), I(255), I(0), I(0), I(255)});
             call(t, "resetCamera", {});
         },
         {{3, 3, kRedPx}, {7, 7, kBlackPx}}},
        {"zoom 100 is limited to 64",
         [&](RendererBindingTest& t, std::int64_t) {
             // One unit becomes 64 pixels, covering 0 to 63. At an unlimited zoom of 100 the pixel
             // at (66,66) would be red too.
             call(t, "setCameraTopLeftZoom", {I(0), I(0), I(100)});
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(1), I(1), I(255), I(0), I(0), I(255)});
             call(t, "resetCamera", {});
         },
         {{62, 62, kRedPx}, {66, 66, kBlackPx}}},
        {"zoom in thousandths; zoomY is ignored",
         [&](RendererBindingTest& t, std::int64_t) {
             // 3000 means a zoom of 3, so 4 units cover 12 pixels. If the vertical value of 500
             // counted as 0.5, the rectangle would be 2 pixels high and row 10 would stay black.
             EXPECT_TRUE(call(t, "setCameraTopLeftZoomXY", {I(0), I(0), I(3000), I(500)}).asBool());
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(4), I(4), I(255), I(0), I(0), I(255)});
             call(t, "resetCamera", {});
         },
         {{10, 10, kRedPx}, {14, 14, kBlackPx}}},
        {"clip rectangle bounds drawing until reset",
         [&](RendererBindingTest& t, std::int64_t) {
             EXPECT_TRUE(call(t, "setClipRect", {I(0), I(0), I(20), I(20)}).asBool());
             // This fill is as large as the clip allows: (10,10) turns red while (30,30), outside
             // the 20x20 clip, does not. The green rectangle drawn after the reset lies wholly
             // outside the old clip, so it shows that the limit is gone.
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(128), I(96), I(255), I(0), I(0), I(255)});
             EXPECT_TRUE(call(t, "resetClipRect", {}).asBool());
             call(t, "drawFilledRectRGBA", {I(100), I(80), I(10), I(10), I(0), I(255), I(0), I(255)});
         },
         {{10, 10, kRedPx}, {30, 30, kBlackPx}, {105, 85, kGreenPx}}},
        {"huge clip extents are limited, not refused",
         [&](RendererBindingTest& t, std::int64_t) {
             // The call succeeds and the fill reaches from (50,50) to near the far corner, while
             // the origin of the clip still holds back (40,40).
             EXPECT_TRUE(call(t, "setClipRect", {I(50), I(50), I(5000000), I(5000000)}).asBool());
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(128), I(96), I(255), I(0), I(0), I(255)});
             call(t, "resetClipRect", {});
         },
         {{120, 90, kRedPx}, {40, 40, kBlackPx}}},
        {"additive blend adds",
         [&](RendererBindingTest& t, std::int64_t) {
             // This clear replaces the black one made by the loop, giving the blend something to
             // add to. 100 red plus 100 green yields (100,100,0); ordinary alpha blending of an
             // opaque colour would have removed the red.
             EXPECT_TRUE(call(t, "clearRGBA", {I(100), I(0), I(0), I(255)}).asBool());
             EXPECT_TRUE(call(t, "setBlendMode", {I(2)}).asBool());
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(10), I(10), I(0), I(100), I(0), I(255)});
             // Mode 1 is the alpha blending that the next case uses, so additive mode does not
             // leak out of this one.
             call(t, "setBlendMode", {I(1)});
         },
         {{5, 5, {100, 100, 0, 255}}, {20, 20, {100, 0, 0, 255}}}},
        {"alpha blend mixes",
         [&](RendererBindingTest& t, std::int64_t) {
             call(t, "setBlendMode", {I(1)});
             // An alpha of 128 keeps 128/255 of the red, so 255 becomes 128 over black.
             call(t, "drawFilledRectRGBA", {I(0), I(0), I(10), I(10), I(255), I(0), I(0), I(128)});
         },
         {{5, 5, {128, 0, 0, 128}}}},
    };
    // One texture serves the whole table, since the cases draw from it and never write to it.
    const std::int64_t quad = QuadTexture();
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTo(vh::platform::test::kBlack);
        c.draw(*this, quad);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
            if (p.orNeighbour) {
                EXPECT_TRUE(NearbyPixelIs(p.x, p.y, p.want));
                continue;
            }
            ExpectNear(Pixel(p.x, p.y), p.want, 3);
        }
    }
}

TEST_F(RendererBindingTest, RenderTargetSwitchAndRestore) {
    // Kind 2 creates a texture that setRenderTarget accepts.
    const std::int64_t target = R("createTexture", {I(32), I(32), I(2)}).asInt();
    ASSERT_GE(target, 1);
    ASSERT_TRUE(R("setRenderTarget", {I(target)}).asBool());
    EXPECT_NE(Renderer::currentRenderTarget, nullptr);
    R("clearRGBA", {I(0), I(0), I(255), I(255)});
    R("drawFilledRectRGBA", {I(0), I(0), I(16), I(32), I(255), I(0), I(0), I(255)});
    // Id 0 stands for the back buffer. It cannot clash with a texture because texture ids start at
    // 1.
    ASSERT_TRUE(R("setRenderTarget", {I(0)}).asBool());
    EXPECT_EQ(Renderer::currentRenderTarget, nullptr);
    // The back buffer was untouched while the texture was the target.
    ExpectNear(Pixel(5, 5), kBlackPx);
    // Drawn at its own size from x = 60, the red left half covers columns 60 to 75 and the blue
    // right half 76 to 91.
    ASSERT_TRUE(R("drawTexture", {I(target), I(60), I(10), I(32), I(32)}).asBool());
    ExpectNear(Pixel(64, 20), kRedPx);
    ExpectNear(Pixel(84, 20), kBluePx);
    ExpectNear(Pixel(5, 5), kBlackPx);
}

TEST_F(RendererBindingTest, DestroyingTheCurrentTargetFallsBackToTheBackBuffer) {
    const std::int64_t target = R("createTexture", {I(16), I(16), I(2)}).asInt();
    ASSERT_TRUE(R("setRenderTarget", {I(target)}).asBool());
    // The texture is destroyed while it is the current target. The global must be cleared with it,
    // or later draws would go to a destroyed texture; the green rectangle below reaches the back
    // buffer without another setRenderTarget call.
    ASSERT_TRUE(R("destroyTexture", {I(target)}).asBool());
    EXPECT_EQ(Renderer::currentRenderTarget, nullptr);
    R("drawFilledRectRGBA", {I(0), I(0), I(10), I(10), I(0), I(255), I(0), I(255)});
    ExpectNear(Pixel(5, 5), kGreenPx);
}

TEST_F(RendererBindingTest, TexturesGetIdsFromOneAndFailedCreationsTakeNone) {
    // The limit is asked of the device, so one more than it is too large whatever the driver
    // supports.
    const std::int64_t max = R("getMaxTextureSize2D").asInt();
    ASSERT_GT(max, 0);
    struct Case {
        std::string_view name;
        std::int64_t width, height, kind;
    };
    const Case refused[] = {
        {"kind 3", 8, 8, 3},      {"negative kind", 8, 8, -1},          {"zero width", 0, 8, 0},
        {"zero height", 8, 0, 0}, {"above the maximum", max + 1, 8, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R("createTexture", {I(c.width), I(c.height), I(c.kind)}).asInt(), -1);
    }
    // The first id is 1 although creations were refused before it, which proves that a refusal
    // does not advance the counter.
    EXPECT_EQ(R("createTexture", {I(4), I(4), I(1)}).asInt(), 1);
    EXPECT_EQ(R("createTexture", {I(4), I(4), I(0)}).asInt(), 2);
    // Zero selects the back buffer in setRenderTarget, but it is not a texture that can be
    // destroyed.
    EXPECT_FALSE(R("destroyTexture", {I(0)}).asBool());
    EXPECT_TRUE(R("destroyTexture", {I(1)}).asBool());
    EXPECT_FALSE(R("destroyTexture", {I(1)}).asBool());
    // Ids are never reused.
    EXPECT_EQ(R("createTexture", {I(4), I(4), I(0)}).asInt(), 3);
}

TEST_F(RendererBindingTest, TextureMembersRefuseBadArguments) {
    const std::int64_t quad = QuadTexture();
    // The atlas is 16x16 pixels of 4 bytes, 1024 in all, in a grey that the 2x2 texture does not
    // contain, so a stray copy would show in the final check.
    const std::string atlas(16 * 16 * 4, '\x7F');
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
    };
    // Each row breaks one rule and keeps the other arguments valid. Atlas arguments are texture,
    // atlas width and height, region x, y, width and height, then the bytes: a region at 15 that
    // is 2 wide ends at 17, past 16. The INT64_MAX rows make a sum or product exceed 64 bits, so a
    // check that adds or multiplies first could wrap and accept them.
    const std::vector<Case> cases = {
        {"update with one byte too few", "updateTextureRgba", {I(quad), S(std::string(15, '\0'))}},
        {"update with one byte too many", "updateTextureRgba", {I(quad), S(std::string(17, '\0'))}},
        {"update of an unknown texture", "updateTextureRgba", {I(99), S(std::string(16, '\0'))}},
        {"atlas region of another size than the texture",
         "updateTextureRgbaFromAtlas",
         {I(quad), I(16), I(16), I(0), I(0), I(2), I(1), S(atlas)}},
        {"atlas region past the atlas",
         "updateTextureRgbaFromAtlas",
         {I(quad), I(16), I(16), I(15), I(0), I(2), I(2), S(atlas)}},
        {"atlas text of the wrong length",
         "updateTextureRgbaFromAtlas",
         {I(quad), I(16), I(16), I(0), I(0), I(2), I(2), S(atlas.substr(1))}},
        {"atlas with an overflowing size",
         "updateTextureRgbaFromAtlas",
         {I(quad), I(INT64_MAX / 2), I(4), I(0), I(0), I(2), I(2), S(atlas)}},
        {"draw with zero width", "drawTexture", {I(quad), I(0), I(0), I(0), I(5)}},
        {"draw of an unknown texture", "drawTexture", {I(77), I(0), I(0), I(5), I(5)}},
        {"region past the right edge", "drawTextureRegion", {I(quad), I(1), I(0), I(2), I(1), I(0), I(0)}},
        {"region past the bottom edge", "drawTextureRegion", {I(quad), I(0), I(1), I(1), I(2), I(0), I(0)}},
        {"region with a negative origin", "drawTextureRegion", {I(quad), I(-1), I(0), I(1), I(1), I(0), I(0)}},
        {"region of zero size", "drawTextureRegion", {I(quad), I(0), I(0), I(0), I(1), I(0), I(0)}},
        {"region with an overflowing extent",
         "drawTextureRegion",
         {I(quad), I(1), I(0), I(INT64_MAX), I(1), I(0), I(0)}},
        {"scaled region with zero destination",
         "drawTextureRegionScaled",
         {I(quad), I(0), I(0), I(1), I(1), I(0), I(0), I(0), I(4)}},
        {"target of an unknown texture", "setRenderTarget", {I(5)}},
        {"clip of zero width", "setClipRect", {I(0), I(0), I(0), I(10)}},
        {"clip of negative height", "setClipRect", {I(0), I(0), I(10), I(-1)}},
        {"box fully clipped away", "drawRect", {I(-10), I(-10), I(5), I(5)}},
        {"box right of the window", "drawRect", {I(200), I(10), I(5), I(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(R(c.function, c.args).asBool());
    }
    // Nothing above reached the texture.
    ClearTo(vh::platform::test::kBlack);
    // A refused update must leave the old pixels in place, so the corners are still the red and
    // white that QuadTexture wrote.
    R("drawTexture", {I(quad), I(0), I(0), I(20), I(20)});
    ExpectNear(Pixel(2, 2), kRedPx);
    ExpectNear(Pixel(17, 17), kWhitePx);
}

TEST_F(RendererBindingTest, AtlasRegionCopiesRowsIntoTheTexture) {
    // 4x2 atlas, each pixel's red channel is its x and green its y (times 60).
    std::string atlas;
    // Pixels are appended row by row, so red runs 0, 60, 120, 180 along a row and green is 0 in
    // the first row and 60 in the second.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) atlas += {char(x * 60), char(y * 60), 0, char(255)};
    const std::int64_t texture = R("createTexture", {I(2), I(2), I(1)}).asInt();
    // The region starts at column 2, so the texture receives reds 120 and 180 in both rows. Atlas
    // rows are 16 bytes apart but region rows are 8 bytes long; copying straight on after the
    // first row would put red 0 at the lower left instead of 120.
    ASSERT_TRUE(R("updateTextureRgbaFromAtlas", {I(texture), I(4), I(2), I(2), I(0), I(2), I(2), S(atlas)}).asBool());
    R("drawTexture", {I(texture), I(0), I(0), I(20), I(20)});
    ExpectNear(Pixel(2, 2), {120, 0, 0, 255});
    ExpectNear(Pixel(17, 2), {180, 0, 0, 255});
    ExpectNear(Pixel(2, 17), {120, 60, 0, 255});
    ExpectNear(Pixel(17, 17), {180, 60, 0, 255});
}

TEST_F(RendererBindingTest, MembersFailWithoutADevice) {
    // Created while the device is still there, so the draws below use a known id and fail for want
    // of a device, not of a texture.
    const std::int64_t quad = QuadTexture();
    // Only the renderer's global is cleared; the fixture keeps its pointer for putting it back.
    Renderer::graphicsDevice = nullptr;
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        // The failure value depends on the member: -1 where an id or a text width is returned, 0
        // for the maximum size, false elsewhere.
        Value want;
    };
    const Value no = Value::fromBool(false);
    const std::vector<Case> cases = {
        {"createTexture", "createTexture", {I(4), I(4), I(0)}, I(-1)},
        {"getMaxTextureSize2D", "getMaxTextureSize2D", {}, I(0)},
        {"updateTextureRgba", "updateTextureRgba", {I(quad), S(std::string(16, '\0'))}, no},
        {"setRenderTarget", "setRenderTarget", {I(0)}, no},
        {"clearRGBA", "clearRGBA", {I(0), I(0), I(0), I(0)}, no},
        {"setBlendMode", "setBlendMode", {I(1)}, no},
        {"drawTexture", "drawTexture", {I(quad), I(0), I(0), I(2), I(2)}, no},
        {"drawTextureRegion", "drawTextureRegion", {I(quad), I(0), I(0), I(1), I(1), I(0), I(0)}, no},
        {"drawBackground", "drawBackground", {S("anything.png")}, no},
        {"loadFont", "loadFont", {S(kSans), I(16)}, I(-1)},
        {"drawText", "drawText", {I(0), I(0), I(0), S("x")}, no},
        {"measureText", "measureText", {I(0), S("x")}, I(-1)},
        {"setCameraTopLeft", "setCameraTopLeft", {I(0), I(0)}, no},
        {"resetCamera", "resetCamera", {}, no},
        {"setClipRect", "setClipRect", {I(0), I(0), I(4), I(4)}, no},
        {"resetClipRect", "resetClipRect", {}, no},
        // The clamped box does not test for a device.
        {"drawRect", "drawRect", {I(0), I(0), I(4), I(4)}, Value::fromBool(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(HostApiTesting::sameValue(R(c.function, c.args), c.want));
    }
    // Destroying needs no device, and the clear colour is stored for later.
    EXPECT_TRUE(R("destroyTexture", {I(quad)}).asBool());
    // Channels are clamped to 0 to 255 and stored as fractions: 300 becomes 1.0, -5 becomes 0.0
    // and 128 becomes about 0.502.
    R("setClearColor", {I(300), I(-5), I(128), I(255)});
    EXPECT_FLOAT_EQ(Renderer::clearColor.r, 1.0f);
    EXPECT_FLOAT_EQ(Renderer::clearColor.g, 0.0f);
    EXPECT_FLOAT_EQ(Renderer::clearColor.b, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(Renderer::clearColor.a, 1.0f);
    // TearDown destroys whatever device this global names, so it must be put back before the test
    // ends.
    Renderer::graphicsDevice = device;
}

TEST_F(RendererBindingTest, TextureStatsCountEachTextureOnce) {
    EXPECT_EQ(R("textureCacheStats").asString(),
              "TextureStats: bgCache=0 (0.00 MiB), script=0 (0.00 MiB), spriteSheets=0 sheets/0 texRefs (0.00 MiB), "
              "unique=0, total=0.00 MiB");
    // 64 x 64 pixels of 4 bytes are 16384 bytes, or 0.0156 MiB, which prints as 0.02.
    ASSERT_EQ(R("createTexture", {I(64), I(64), I(0)}).asInt(), 1);
    EXPECT_EQ(R("textureCacheStats").asString(),
              "TextureStats: bgCache=0 (0.00 MiB), script=1 (0.02 MiB), spriteSheets=0 sheets/0 texRefs (0.00 MiB), "
              "unique=1, total=0.02 MiB");
}

TEST_F(RendererBindingTest, BackgroundIsLoadedOnceAndCoversTheWindow) {
    vh::platform::test::TempDir dir;
    const std::string path = dir.File("bg.png");
    ASSERT_TRUE(vh::platform::test::WritePng(path, 4, 4, vh::platform::test::MakePixels(4, 4, [](int, int) {
                                                 return std::array<uint8_t, 4>{0, 0, 255, 255};
                                             })));
    ASSERT_TRUE(R("drawBackground", {S(path)}).asBool());
    ExpectNear(Pixel(1, 1), kBluePx);
    // Blue near both opposite corners shows that the 4x4 image was stretched over the whole
    // window.
    ExpectNear(Pixel(kWidth - 2, kHeight - 2), kBluePx);
    ASSERT_EQ(Renderer::backgroundCache.size(), 1u);
    VYR_Texture* first = Renderer::backgroundCache.begin()->second;
    std::filesystem::remove(path);  // a second load would now fail
    EXPECT_TRUE(R("drawBackground", {S(path)}).asBool());
    EXPECT_EQ(Renderer::backgroundCache.size(), 1u);
    // The same pointer means the cached texture was used again, not replaced by a new one under
    // the same key.
    EXPECT_EQ(Renderer::backgroundCache.begin()->second, first);
    EXPECT_FALSE(R("drawBackground", {S(dir.File("missing.png"))}).asBool());
    // A failed load must not leave an entry behind, or the missing path would count as cached.
    EXPECT_EQ(Renderer::backgroundCache.size(), 1u);
}

TEST_F(RendererBindingTest, FontsLoadMeasureDrawAndUnload) {
    ASSERT_TRUE(std::filesystem::exists(kSans));
    EXPECT_EQ(R("loadFont", {S("/no/such/font.ttf"), I(16)}).asInt(), -1);
    // A size of 0 is accepted and replaced by 16, as the check on pixelSize shows. Font ids start
    // at 0, unlike texture ids.
    const std::int64_t font = R("loadFont", {S(kSans), I(0)}).asInt();
    ASSERT_EQ(font, 0);  // a failed load took no id
    EXPECT_FLOAT_EQ(Renderer::fonts.at(font)->pixelSize, 16.0f);
    // An empty string measures 0, which stays distinct from the -1 returned for an unknown font.
    EXPECT_EQ(R("measureText", {I(font), S("")}).asInt(), 0);
    EXPECT_GT(R("measureText", {I(font), S("Hello")}).asInt(), 10);
    EXPECT_GT(R("measureTextHeight", {I(font), S("H")}).asInt(), 5);
    EXPECT_EQ(R("measureText", {I(7), S("Hello")}).asInt(), -1);
    EXPECT_TRUE(R("drawTextRGBA", {I(font), I(10), I(40), I(0), I(255), I(0), I(255), S("HHHH")}).asBool());
    // Somewhere in the text's box there is green ink.
    bool inked = false;
    // The text is drawn at y = 40 but its ink is sought in rows 28 to 39, so the y argument is not
    // the top of the glyphs. A threshold of 200 accepts strong green and passes over faint
    // smoothed edges; the search stops at the first hit.
    for (int x = 10; x < 50 && !inked; ++x)
        for (int y = 28; y < 40 && !inked; ++y) inked = Pixel(x, y)[1] > 200;
    EXPECT_TRUE(inked);
    EXPECT_FALSE(R("drawText", {I(9), I(0), I(0), S("x")}).asBool());
    EXPECT_TRUE(R("unloadFont", {I(font)}).asBool());
    EXPECT_FALSE(R("unloadFont", {I(font)}).asBool());
    // The unloaded font's id 0 is not handed out again.
    EXPECT_EQ(R("loadFont", {S(kSans), I(20)}).asInt(), 1);
}

TEST_F(RendererBindingTest, DeviceTeardownEmptiesRegistriesAndResetsIds) {
    {
        // The registries are changed under the engine mutex. The inner block releases it before
        // DestroyGraphicsDevice runs.
        std::lock_guard lock(Renderer::engineMutex);
        // The registries are filled directly, without the script members, so the test depends on
        // the teardown alone. The textures are real ones on this device because the teardown has
        // to free them.
        Renderer::textures[Renderer::nextTextureId++] = {VYR_CreateTexture(device, 4, 4, VYR_TEXTURE_STATIC), 4, 4};
        Renderer::backgroundCache["bg.png"] = VYR_CreateTexture(device, 4, 4, VYR_TEXTURE_STATIC);
        Renderer::sprites[Renderer::nextSpriteId++] = {};
        // The counter is moved without loading a font, so that its return to 0 can be seen.
        Renderer::nextFontId = 3;
    }
    Renderer::DestroyGraphicsDevice();
    // TearDown calls DestroyGraphicsDevice again, this time with no device left, and the base
    // fixture must not see the old pointer.
    device = nullptr;
    EXPECT_TRUE(Renderer::textures.empty());
    EXPECT_TRUE(Renderer::backgroundCache.empty());
    EXPECT_TRUE(Renderer::sprites.empty());
    // Texture ids restart at 1, keeping 0 for the back buffer, while sprite and font ids restart
    // at 0.
    EXPECT_EQ(Renderer::nextTextureId, 1);
    EXPECT_EQ(Renderer::nextSpriteId, 0);
    EXPECT_EQ(Renderer::nextFontId, 0);
    EXPECT_EQ(Renderer::GetGraphicsDevice(), nullptr);
}

}  // namespace
