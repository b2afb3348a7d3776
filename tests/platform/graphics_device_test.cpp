/*
 * Drives the 2D graphics device through its VYR_ functions and checks the result by reading pixels
 * back, with (0, 0) at the top left. A typical test clears to a known colour, sets blend mode,
 * camera, clip or render target, fills a rectangle, then probes a pixel just inside and one just
 * outside the expected edge. Those settings stay on the device until something changes them, so
 * the order of calls within a test matters. The last tests leave the shared fixture: one checks
 * the choice of a sample count without a device, and the lifecycle tests create their own windows
 * and devices and read the log they leave.
 */
#include <filesystem>
#include <string>
#include <string_view>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "core/file_io.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

TEST_F(DeviceTest, ClearFillsTheWholeTargetEvenWithAClipSet) {
    ClearTo(kRed);
    ExpectNear(Pixel(0, 0), kRedPx);
    ExpectNear(Pixel(kWidth - 1, kHeight - 1), kRedPx);
    // The clip covers pixels 10 to 14 both ways, so the two corners lie outside it and (12, 12)
    // inside. A clear that obeyed the clip would leave the corners red.
    VYR_IntRect clip{10, 10, 5, 5};
    VYR_SetClipRect(device, &clip);
    ClearTo(kBlue);
    ExpectNear(Pixel(0, 0), kBluePx);
    ExpectNear(Pixel(kWidth - 1, kHeight - 1), kBluePx);
    ExpectNear(Pixel(12, 12), kBluePx);
}

// The expected colours are worked out by hand. For red, alpha gives 0.5 * 0.5 + 0.4 * 0.5 = 0.45,
// additive 0.4 + 0.5 * 0.5 = 0.65, and multiply 0.5 * 0.4 = 0.2. The expected alpha is 0.5 in each
// case: the source's own, not a mix with the destination's 1.
TEST_F(DeviceTest, BlendModesCombineSourceAndDestination) {
    // Destination (0.4, 0.2, 0.8, 1), source (0.5, 1, 0.25) with alpha 0.5.
    struct Case {
        std::string_view name;
        int mode;
        Rgba expected;
    };
    const VYR_Color dst{0.4f, 0.2f, 0.8f, 1.0f};
    const VYR_Color src{0.5f, 1.0f, 0.25f, 0.5f};
    const Case cases[] = {
        {"opaque writes the source", VYR_BLEND_OPAQUE, ToBytes(src)},
        {"alpha mixes by source alpha", VYR_BLEND_ALPHA, ToBytes({0.45f, 0.6f, 0.525f, 0.5f})},
        {"unknown mode is alpha", 7, ToBytes({0.45f, 0.6f, 0.525f, 0.5f})},
        {"additive adds the weighted source", VYR_BLEND_ADDITIVE, ToBytes({0.65f, 0.7f, 0.925f, 0.5f})},
        {"multiply multiplies", VYR_BLEND_MULTIPLY, ToBytes({0.2f, 0.2f, 0.2f, 0.5f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same mode and a fresh destination, so the additive or
        // multiplied result of one case cannot leak into the next.
        VYR_SetBlendMode(device, VYR_BLEND_ALPHA);
        ClearTo(dst);
        VYR_SetBlendMode(device, c.mode);
        VYR_Rect r{10, 10, 20, 20};
        VYR_FillRect(device, &r, &src);
        ExpectNear(Pixel(20, 20), c.expected, 3);
        // The rectangle covers pixels 10 to 29, so (5, 5) must still hold the destination colour.
        ExpectNear(Pixel(5, 5), ToBytes(dst));
    }
}

TEST_F(DeviceTest, CameraOffsetAndZoom) {
    ClearTo(kBlack);
    // A world point lands at (world - camera) * zoom: x = 110 gives (110 - 100) * 2 = 20, and one
    // world unit spans two pixels. The green square therefore fills columns 20 and 21, and the
    // probes at 19 and 22 must stay black.
    VYR_SetCamera(device, {100, 50}, 2.0f, 0.0f);
    VYR_Rect corner{100, 50, 1, 1};  // the camera's top-left lands at (0, 0)
    VYR_Rect right{110, 50, 1, 1};   // 10 world units right: 20 pixels
    VYR_FillRect(device, &corner, &kRed);
    VYR_FillRect(device, &right, &kGreen);
    ExpectNear(Pixel(0, 0), kRedPx);
    ExpectNear(Pixel(1, 1), kRedPx);
    ExpectNear(Pixel(2, 0), kBlackPx);
    ExpectNear(Pixel(20, 0), kGreenPx);
    ExpectNear(Pixel(21, 1), kGreenPx);
    ExpectNear(Pixel(19, 0), kBlackPx);
    ExpectNear(Pixel(22, 0), kBlackPx);

    // After the reset world units are pixels again, so (40, 40) is hit directly. With the old
    // camera the square would fall off the top left.
    VYR_ResetCamera(device);
    VYR_Rect plain{40, 40, 2, 2};
    VYR_FillRect(device, &plain, &kBlue);
    ExpectNear(Pixel(40, 40), kBluePx);
}

TEST_F(DeviceTest, CameraRotationTurnsClockwise) {
    ClearTo(kBlack);
    // Turning 90 degrees clockwise with y pointing down takes (x, y) to (-y, x). The square's
    // centre (11, -11), above the target before the turn, lands on pixel (11, 11).
    VYR_SetCamera(device, {0, 0}, 1.0f, 90.0f);
    // A point right of the corner turns to below it.
    VYR_Rect r{10, -12, 2, 2};
    VYR_FillRect(device, &r, &kRed);
    ExpectNear(Pixel(11, 11), kRedPx);
    VYR_ResetCamera(device);
}

// A clip's right and bottom edges are exclusive: x = 20 with width 30 admits columns 20 to 49. It
// is given in world units, so under zoom 2 {5, 5, 10, 10} becomes pixels 10 to 29. Parts outside
// the target are cut off, and {-10, -10, 20, 20} leaves 0 to 9.
TEST_F(DeviceTest, ClipRectangles) {
    struct Case {
        std::string_view name;
        VYR_IntRect clip;
        float zoom;
        int insideX, insideY;  // -1: nothing may be drawn
        int outsideX, outsideY;
    };
    const Case cases[] = {
        {"plain clip", {20, 10, 30, 20}, 1.0f, 20, 10, 50, 10},
        {"plain clip bottom edge", {20, 10, 30, 20}, 1.0f, 49, 29, 20, 30},
        {"partly outside is clamped", {-10, -10, 20, 20}, 1.0f, 9, 9, 10, 10},
        {"beyond right and bottom is clamped", {120, 90, 50, 50}, 1.0f, kWidth - 1, kHeight - 1, 119, 89},
        {"zero width is empty", {20, 10, 0, 20}, 1.0f, -1, -1, 20, 10},
        {"under zoom 2 covers twice the pixels", {5, 5, 10, 10}, 2.0f, 29, 29, 30, 30},
        {"under zoom 2 starts at twice the origin", {5, 5, 10, 10}, 2.0f, 10, 10, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR_SetClipRect(device, nullptr);
        ClearTo(kBlack);
        VYR_SetCamera(device, {0, 0}, c.zoom, 0.0f);
        // Set after the camera, so that the case's zoom is already in force when the clip is
        // given.
        VYR_SetClipRect(device, &c.clip);
        // Far larger than the target at either zoom, so that only the clip decides where the red
        // ends.
        VYR_Rect all{-1000, -1000, 3000, 3000};
        VYR_FillRect(device, &all, &kRed);
        if (c.insideX >= 0) ExpectNear(Pixel(c.insideX, c.insideY), kRedPx);
        ExpectNear(Pixel(c.outsideX, c.outsideY), kBlackPx);
        VYR_IntRect got{};
        // True for the zero-width case as well: an empty clip is still a clip and hides
        // everything, whereas a null one, set after the loop, means no clip and makes the getter
        // return false.
        EXPECT_TRUE(VYR_GetClipRect(device, &got));
        EXPECT_EQ(got.x, c.clip.x);  // as given, not the scissor
        EXPECT_EQ(got.width, c.clip.width);
    }
    VYR_ResetCamera(device);
    VYR_SetClipRect(device, nullptr);
    VYR_IntRect got{};
    EXPECT_FALSE(VYR_GetClipRect(device, &got));
    ClearTo(kBlack);
    VYR_Rect all{0, 0, kWidth, kHeight};
    VYR_FillRect(device, &all, &kRed);
    ExpectNear(Pixel(kWidth - 1, kHeight - 1), kRedPx);
    EXPECT_FALSE(VYR_GetClipRect(device, nullptr));
}

TEST_F(DeviceTest, RenderTargetIsUprightIgnoresTheCameraAndUsesItsOwnSize) {
    VYR_Texture* target = VYR_CreateTexture(device, 32, 16, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    // This camera would push the shapes below off the target: at (0, 0) the top one would start at
    // x = -200. Seeing them at their plain coordinates shows that the camera is not applied here.
    VYR_SetCamera(device, {100, 50}, 2.0f, 0.0f);
    VYR_SetRenderTarget(device, target);
    ClearTo(kBlue);
    VYR_Rect top{0, 0, 32, 8};
    VYR_FillRect(device, &top, &kRed);
    VYR_Rect corner{31, 15, 1, 1};  // its own 32x16 projection: the last pixel
    VYR_FillRect(device, &corner, &kGreen);
    ExpectNear(Pixel(0, 0), kRedPx);
    ExpectNear(Pixel(0, 8), kBluePx);
    ExpectNear(Pixel(31, 15), kGreenPx);
    ExpectNear(Pixel(30, 15), kBluePx);

    VYR_SetRenderTarget(device, nullptr);
    VYR_ResetCamera(device);
    ClearTo(kBlack);
    VYR_Rect dst{10, 20, 32, 16};
    const VYR_Color white{1, 1, 1, 1};
    // Drawn at its own size, so target pixel (x, y) lands at (10 + x, 20 + y): the green corner
    // (31, 15) arrives at (41, 35). OpenGL counts texture rows from the bottom, and a missing flip
    // would put the blue half on top.
    VYR_DrawTexture(device, target, &dst, &white);
    ExpectNear(Pixel(10, 20), kRedPx);  // the top half stays on top
    ExpectNear(Pixel(41, 27), kRedPx);
    ExpectNear(Pixel(10, 28), kBluePx);
    ExpectNear(Pixel(41, 35), kGreenPx);
    ExpectNear(Pixel(9, 20), kBlackPx);
    VYR_DestroyTexture(target);
}

// World x = 4 reaches pixel 0 only with the camera at (4, 0). If the trip through the render
// target lost the camera, the square would be drawn at column 4 and (0, 0) would stay black.
TEST_F(DeviceTest, CameraSetWhileARenderTargetIsBoundAppliesAndBackBufferGetsItBack) {
    VYR_Texture* target = VYR_CreateTexture(device, 16, 16, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    VYR_SetCamera(device, {4, 0}, 1.0f, 0.0f);
    VYR_SetRenderTarget(device, target);
    VYR_SetRenderTarget(device, nullptr);  // back buffer: camera applies again
    ClearTo(kBlack);
    VYR_Rect r{4, 0, 1, 1};
    VYR_FillRect(device, &r, &kRed);
    ExpectNear(Pixel(0, 0), kRedPx);
    VYR_ResetCamera(device);
    VYR_DestroyTexture(target);
}

TEST_F(DeviceTest, ClipOnARenderTargetUsesTheTargetSize) {
    VYR_Texture* target = VYR_CreateTexture(device, 20, 10, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    VYR_SetRenderTarget(device, target);
    ClearTo(kBlack);
    // Reaches far past the 20x10 target, so only columns 15 to 19 and rows 5 to 9 remain. The
    // probe at (19, 9) is the target's own last pixel.
    VYR_IntRect clip{15, 5, 100, 100};
    VYR_SetClipRect(device, &clip);
    VYR_Rect all{0, 0, 20, 10};
    VYR_FillRect(device, &all, &kRed);
    ExpectNear(Pixel(19, 9), kRedPx);
    ExpectNear(Pixel(14, 9), kBlackPx);
    VYR_SetRenderTarget(device, nullptr);
    VYR_IntRect got{};
    EXPECT_FALSE(VYR_GetClipRect(device, &got));  // target changes reset the clip
    VYR_DestroyTexture(target);
}

TEST_F(DeviceTest, NonRenderTargetTextureMeansTheBackBuffer) {
    VYR_Texture* plain = VYR_CreateTexture(device, 8, 8, VYR_TEXTURE_STATIC);
    ASSERT_NE(plain, nullptr);
    // A texture created without the render target usage cannot be drawn into, so the call selects
    // the back buffer. The probe at its far corner lies well outside an 8x8 texture.
    VYR_SetRenderTarget(device, plain);
    ClearTo(kGreen);
    ExpectNear(Pixel(kWidth - 1, kHeight - 1), kGreenPx);
    VYR_DestroyTexture(plain);
}

TEST_F(DeviceTest, DestroyingTheCurrentRenderTargetRevertsToTheBackBuffer) {
    VYR_Texture* target = VYR_CreateTexture(device, 8, 8, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(target, nullptr);
    VYR_SetRenderTarget(device, target);
    // Destroyed while still bound, with no VYR_SetRenderTarget(nullptr) in between: the
    // destruction itself has to switch the device back.
    VYR_DestroyTexture(target);
    ClearTo(kGreen);
    ExpectNear(Pixel(kWidth - 1, kHeight - 1), kGreenPx);
}

TEST_F(DeviceTest, ResizeChangesTheTargetAndResetsTheClip) {
    VYR_IntRect clip{0, 0, 4, 4};
    VYR_SetClipRect(device, &clip);
    VYR_ResizeGraphicsDevice(device, 200, 150);
    VYR_IntRect got{};
    // If the 4x4 clip survived the resize, the fill below could not reach the far corner.
    EXPECT_FALSE(VYR_GetClipRect(device, &got));
    ClearTo(kBlack);
    VYR_Rect all{0, 0, 200, 150};
    VYR_FillRect(device, &all, &kRed);
    ExpectNear(Pixel(199, 149), kRedPx);
    // One pixel at the new far corner tests the projection: had it kept the old size, the square
    // would land elsewhere or be scaled.
    VYR_Rect corner{199, 149, 1, 1};
    ClearTo(kBlack);
    VYR_FillRect(device, &corner, &kGreen);
    ExpectNear(Pixel(199, 149), kGreenPx);
    ExpectNear(Pixel(198, 148), kBlackPx);
    VYR_Present(device);
}

TEST_F(DeviceTest, Restore2DStateUndoesForeignGlState) {
    ClearTo(kBlack);
    // Sends out batched work before the raw GL calls below change the state it would be drawn
    // with.
    device->Flush();
    // What a 3D pass might leave behind.
    glUseProgram(0);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glScissor(0, 0, 1, 1);
    glViewport(0, 0, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Several of these leftovers would hide the rectangle on their own, such as culling both
    // faces, a depth test that never passes or a closed colour mask, so the restore has to undo
    // them together.
    device->Restore2DState();
    VYR_Rect r{10, 10, 10, 10};
    // Half of 255 over black rounds to 128. With blending still off, red would come out as 255.
    const VYR_Color halfRed{1, 0, 0, 0.5f};
    VYR_FillRect(device, &r, &halfRed);
    ExpectNear(Pixel(15, 15), {128, 0, 0, 128});  // alpha blending is back
}

TEST_F(DeviceTest, PresentKeepsDrawingWorking) {
    ClearTo(kRed);
    VYR_Present(device);
    ClearTo(kBlue);
    VYR_Rect r{0, 0, 4, 4};
    VYR_FillRect(device, &r, &kGreen);
    ExpectNear(Pixel(1, 1), kGreenPx);
    ExpectNear(Pixel(5, 5), kBluePx);
}

TEST_F(DeviceTest, NullDeviceAndTextureArgumentsDoNothing) {
    const VYR_Color c = kRed;
    VYR_Rect r{0, 0, 1, 1};
    VYR_IntRect ir{0, 0, 1, 1};
    VYR_Clear(nullptr, &c);
    VYR_Present(nullptr);
    VYR_SetBlendMode(nullptr, 0);
    VYR_SetCamera(nullptr, {0, 0}, 1, 0);
    VYR_ResetCamera(nullptr);
    VYR_SetClipRect(nullptr, &ir);
    EXPECT_FALSE(VYR_GetClipRect(nullptr, &ir));
    VYR_SetRenderTarget(nullptr, nullptr);
    VYR_ResizeGraphicsDevice(nullptr, 1, 1);
    EXPECT_EQ(VYR_GetMaxTextureSize(nullptr), 0);
    VYR_FillRect(nullptr, &r, &c);
    // From here the device is real and the texture is null. These draws must add nothing to the
    // batch, which the vertex count at the end confirms.
    VYR_DrawTexture(device, nullptr, &r, &c);
    VYR_DrawTextureRegion(device, nullptr, &r, &r, 0, {0, 0}, 0, &c);
    EXPECT_EQ(VYR_CreateTexture(nullptr, 4, 4, 0), nullptr);
    VYR_DestroyTexture(nullptr);
    VYR_DestroyGraphicsDevice(nullptr);
    EXPECT_EQ(VYR_CreateGraphicsDevice(nullptr, 10, 10, 1), nullptr);
    EXPECT_GE(VYR_GetMaxTextureSize(device), 8192);
    EXPECT_EQ(device->BatchVertexCount(), 0u);
}

TEST_F(DeviceTest, TextureSizesOutsideTheLimitsAreRefused) {
    EXPECT_EQ(VYR_CreateTexture(device, 0, 4, 0), nullptr);
    EXPECT_EQ(VYR_CreateTexture(device, 4, -1, 0), nullptr);
    EXPECT_EQ(VYR_CreateTexture(device, VYR_GetMaxTextureSize(device) + 1, 4, 0), nullptr);
    // Neither side is a power of two, and the size must be reported as asked for, not rounded up.
    VYR_Texture* t = VYR_CreateTexture(device, 5, 3, 1);
    ASSERT_NE(t, nullptr);
    int w = 0, h = 0;
    VYR_GetTextureSize(t, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    VYR_DestroyTexture(t);
}

// Requests above 4, and those of 0 or less, start at 4. The count is then halved until one is
// accepted, and 0 is returned if even 1 fails. For 8 with a maximum of 2, 4 is refused and 2
// accepted, so the tries are {4, 2}.
TEST(SampleCountTest, FallbackOrder) {
    struct Case {
        std::string_view name;
        int requested;
        int maxSupported;
        int chosen;
        std::vector<int> tried;
    };
    const Case cases[] = {
        {"1 never tries more", 1, 8, 1, {1}},  {"2 falls back to 1", 2, 1, 1, {2, 1}},
        {"8 tries 4 first", 8, 8, 4, {4}},     {"8 without 4x reports 2", 8, 2, 2, {4, 2}},
        {"0 means 4", 0, 4, 4, {4}},           {"negative means 4, down to 1", -3, 1, 1, {4, 2, 1}},
        {"nothing works", 4, 0, 0, {4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> tried;
        // The probe records each count it is offered, which checks the order and also that the
        // search stops at the first success.
        const int chosen = ChooseSampleCount(c.requested, [&](int n) {
            tried.push_back(n);
            return n <= c.maxSupported;
        });
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(tried, c.tried);
    }
}

TEST(DeviceLifecycleTest, MultisampledDeviceLogsItsChoiceDrawsAndTearsDown) {
    const auto logPath = std::filesystem::temp_directory_path() / "vh_device_lifecycle_log.txt";
    VYR_SetLogFile(logPath.c_str());
    VYR_Window* window = VYR_CreateWindow("msaa", 64, 48);
    ASSERT_NE(window, nullptr);
    GraphicsDevice* device = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 64, 48, 8);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->SampleCount(), 4);  // llvmpipe offers 4x

    int hookRuns = 0;
    const int hook = AddDeviceTeardownHook([&] { ++hookRuns; });
    // Deliberately still alive when the device is destroyed, to exercise the release of a texture
    // whose device has gone.
    VYR_Texture* outliving = VYR_CreateTexture(device, 4, 4, VYR_TEXTURE_RENDER_TARGET);
    ASSERT_NE(outliving, nullptr);

    VYR_Color red = kRed;
    VYR_Clear(device, &red);
    VYR_FillCircle(device, {32, 24}, 10, &kGreen);
    auto p = device->ReadPixels(32, 24, 1, 1);
    EXPECT_EQ(p[1], 255);
    p = device->ReadPixels(0, 0, 1, 1);
    EXPECT_EQ(p[0], 255);
    VYR_Present(device);

    VYR_DestroyGraphicsDevice(device);
    EXPECT_EQ(hookRuns, 1);
    // The hook captures the local counter by reference, so it must be removed before this test
    // returns, or a later device's teardown would write to a dead variable.
    RemoveDeviceTeardownHook(hook);
    VYR_DestroyTexture(outliving);  // the record outlived its device: freed without GL
    VYR_DestroyWindow(window);
    VYR_PumpMessages(window);
    VYR_SetLogFile(nullptr);

    // An unreadable log becomes an empty string, so the searches below fail as ordinary
    // expectations.
    const std::string log = vh::core::ReadFileText(logPath).value_or("");
    std::filesystem::remove(logPath);
    // The log text is matched literally, D3D11 wording included, although the tests draw through
    // OpenGL. Changing the wording breaks this test.
    EXPECT_NE(log.find("D3D11: swapchain MSAA requested=8 chosen=4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("D3D11: adapter='"), std::string::npos);
    EXPECT_NE(log.find("' featureLevel=0xb000 maxTexture2D="), std::string::npos);
    EXPECT_NE(log.find("VH: VYR_DestroyGraphicsDevice begin\n"), std::string::npos);
}

TEST(DeviceLifecycleTest, FirstClearIsLoggedOncePerProcess) {
    const auto logPath = std::filesystem::temp_directory_path() / "vh_device_first_clear.txt";
    VYR_SetLogFile(logPath.c_str());
    // Two devices with two clears each tell the possible rules apart: a line per clear would
    // appear four times, a line per device twice, and a line per process at most once.
    for (int i = 0; i < 2; ++i) {
        VYR_Window* window = VYR_CreateWindow("first clear", 16, 16);
        ASSERT_NE(window, nullptr);
        GraphicsDevice* device = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 16, 16, 1);
        ASSERT_NE(device, nullptr);
        VYR_Color c = kBlack;
        VYR_Clear(device, &c);
        VYR_Clear(device, &c);
        VYR_DestroyGraphicsDevice(device);
        VYR_DestroyWindow(window);
        VYR_PumpMessages(window);
    }
    VYR_SetLogFile(nullptr);
    const std::string log = vh::core::ReadFileText(logPath).value_or("");
    std::filesystem::remove(logPath);
    const std::string line = "GraphicsDevice::Clear first call (backbuffer=1 depth=1)\n";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    // Other tests of this process may have made the first clear already.
    EXPECT_LE(count, 1u);
    // Only when this test is the sole one selected to run is its first clear surely the process's
    // first, so only then can exactly one line be demanded.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(count, 1u);
    }
}

}  // namespace
}  // namespace vh::platform::test
