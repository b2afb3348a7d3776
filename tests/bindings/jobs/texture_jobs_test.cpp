// Background image preload and release jobs on a real headless GL device,
// checked on pixels read back.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "platform/resource_cache.h"
#include "platform/upload_queue.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"

namespace {

using namespace BindingTesting;
using vh::platform::test::kBluePx;
using vh::platform::test::kGreenPx;
using vh::platform::test::kRedPx;

// Runs texture preload and release jobs through the thread module and checks them in three places:
// the job's result, the background cache with the platform's reference counts, and pixels read
// back from the device. SetUp enters a temporary folder, hands the fixture's device to the
// renderer and writes two solid images, so that drawBackground and the jobs share the same files
// and the same cache. The GL part of a job happens on the test's own thread, which is why the
// tests look closely at draws that are still batched when a job is waited for.
class TextureJobTest : public vh::platform::test::DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        savedCwd_ = std::filesystem::current_path();
        // The tests use relative paths, so the folder has to change before the images are written
        // below.
        std::filesystem::current_path(dir_.path);
        Game::Settings& settings = Game::GetSettings();
        settings.videoMode = 0;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        Game::AttachHostApi(api.threading);
        ClearTo(vh::platform::test::kBlack);
        std::filesystem::create_directories("images");
        WriteSolidPng("images/blue.png", 0, 0, 255);
        WriteSolidPng("images/red.png", 255, 0, 0);
    }
    void TearDown() override {
        Renderer::DestroyGraphicsDevice();
        // Renderer::graphicsDevice was the same pointer. Once the renderer has destroyed the
        // device, this copy must be null so that the base TearDown does not get a dangling
        // pointer.
        device = nullptr;
        // The working folder belongs to the whole process, so later tests need the old one back.
        std::filesystem::current_path(savedCwd_);
        DeviceTest::TearDown();
    }

    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void, and
    // its caller goes on after a failed write.
    static void WriteSolidPng(const std::string& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        ASSERT_TRUE(vh::platform::test::WritePng(path, 4, 4, vh::platform::test::MakePixels(4, 4, [=](int, int) {
                                                     return std::array<uint8_t, 4>{r, g, b, 255};
                                                 })));
    }
    // Gives the key the background cache itself uses, so reference counts are asked for the same
    // entry that the jobs and drawBackground work on.
    static std::string Resolved(const std::string& path) { return Renderer::BackgroundCacheKey(path); }

    Value R(std::string_view function, const Args& args = {}) { return Call(api, "renderer", function, args); }
    Value T(std::string_view function, const Args& args = {}) { return Call(api, "thread", function, args); }
    // Submits the job and waits for it; its result.
    std::int64_t RunJob(std::string_view function, const std::string& path) {
        // The wait's own answer is dropped here, so a failed job shows only through its result,
        // such as 0 for a missing image.
        const std::int64_t job = T(function, {S(path)}).asInt();
        T("wait", {I(job)});
        return T("result", {I(job)}).asInt();
    }

    vh::platform::test::TempDir dir_;
    std::filesystem::path savedCwd_;
    Game::Scripting::HostApi api;
};

TEST_F(TextureJobTest, PreloadedImageIsDrawnWithoutASecondLoad) {
    EXPECT_EQ(RunJob("preloadTexture", "images/blue.png"), 1) << "wait returns in the same frame";
    EXPECT_EQ(vh::platform::CachedTextureRefCount(Resolved("images/blue.png")), 1);
    ASSERT_TRUE(R("drawBackground", {S("images/blue.png")}).asBool());
    ExpectNear(Pixel(3, 3), kBluePx);
    ExpectNear(Pixel(kWidth - 3, kHeight - 3), kBluePx);
    // Still 1 after the draw: drawing used the cached texture and took no further reference.
    EXPECT_EQ(vh::platform::CachedTextureRefCount(Resolved("images/blue.png")), 1);

    // Path texts that resolve alike share one entry, loaded once.
    EXPECT_EQ(RunJob("preloadTexture", "./images/../images/blue.png"), 1);
    EXPECT_EQ(RunJob("preloadTexture", "images/blue.png"), 1);
    EXPECT_EQ(Renderer::backgroundCache.size(), 1u);
    EXPECT_EQ(vh::platform::CachedTextureRefCount(Resolved("images/blue.png")), 1);
    EXPECT_EQ(RunJob("preloadTexture", "images/red.png"), 1);
    EXPECT_EQ(Renderer::backgroundCache.size(), 2u);

    EXPECT_EQ(RunJob("preloadTexture", "images/missing.png"), 0);
    EXPECT_EQ(Renderer::backgroundCache.size(), 2u) << "a failed load touches nothing";
}

TEST_F(TextureJobTest, ReleaseAnswersOnceAndTheNextDrawLoadsAgain) {
    // Nothing has been drawn or preloaded yet, so the release finds no entry.
    EXPECT_EQ(RunJob("unloadTexture", "images/blue.png"), 0);
    ASSERT_TRUE(R("drawBackground", {S("images/blue.png")}).asBool());
    ExpectNear(Pixel(3, 3), kBluePx);
    // A different spelling of the drawn path: both resolve to one key, so the release finds the
    // entry. RunJob is not used because the wait's answer is checked too.
    const std::int64_t release = T("unloadTexture", {S("./images/blue.png")}).asInt();
    EXPECT_TRUE(T("wait", {I(release)}).asBool());
    EXPECT_EQ(T("result", {I(release)}).asInt(), 1);
    EXPECT_EQ(RunJob("unloadTexture", "images/blue.png"), 0);
    // The error text is asked for by job id, which RunJob does not hand out.
    const std::int64_t again = T("unloadTexture", {S("images/blue.png")}).asInt();
    T("wait", {I(again)});
    EXPECT_EQ(T("error", {I(again)}).asString(), "texture not loaded");
    EXPECT_TRUE(Renderer::backgroundCache.empty());
    EXPECT_EQ(vh::platform::CachedTextureRefCount(Resolved("images/blue.png")), 0);

    // Without this clear, blue pixels left by the first draw could pass for the second one.
    ClearTo(vh::platform::test::kBlack);
    ASSERT_TRUE(R("drawBackground", {S("images/blue.png")}).asBool());
    ExpectNear(Pixel(3, 3), kBluePx);
    EXPECT_EQ(vh::platform::CachedTextureRefCount(Resolved("images/blue.png")), 1);
}

TEST_F(TextureJobTest, AReleaseRacingADrawOfTheFrameStillDraws) {
    // Batched, not yet drawn; the release frees the GL texture on this thread
    // after the pending batch.
    ASSERT_TRUE(R("drawBackground", {S("images/blue.png")}).asBool());
    EXPECT_EQ(RunJob("unloadTexture", "images/blue.png"), 1);
    ExpectNear(Pixel(3, 3), kBluePx);

    // Another holder of the same image keeps it past the release and the next
    // frame's start.
    EXPECT_EQ(RunJob("preloadTexture", "images/red.png"), 1);
    int w = 0, h = 0;
    // Takes a second reference beside the one the background cache holds.
    VYR_Texture* own = VYR_LoadTexture(device, Resolved("images/red.png").c_str(), &w, &h);
    ASSERT_NE(own, nullptr);
    // The answer is 1 because the cache had an entry to release. It does not mean that the GL
    // texture is gone, since own still refers to it.
    EXPECT_EQ(RunJob("unloadTexture", "images/red.png"), 1);
    // Runs main-thread work that is still queued, so a late free of the shared texture would show
    // in the draw below.
    vh::platform::DrainMainThreadUploads();
    ClearTo(vh::platform::test::kBlack);
    const VYR_Rect dst{0, 0, float(kWidth), float(kHeight)};
    const VYR_Color white{1, 1, 1, 1};
    VYR_DrawTexture(device, own, &dst, &white);
    ExpectNear(Pixel(3, 3), kRedPx);
    VYR_DestroyTexture(own);
}

TEST_F(TextureJobTest, UploadDuringAWaitKeepsTheFramesDrawsRight) {
    const std::int64_t texture = R("createTexture", {I(2), I(2), I(0)}).asInt();
    std::string green;
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise give an empty string. Four pixels of 4 bytes make the 16 bytes of a 2 x 2 texture.
    for (int i = 0; i < 4; ++i) green += std::string("\x00\xFF\x00\xFF", 4);
    ASSERT_TRUE(R("updateTextureRgba", {I(texture), S(green)}).asBool());
    ASSERT_TRUE(R("drawTexture", {I(texture), I(0), I(0), I(kWidth / 2), I(kHeight)}).asBool());
    // The left half is batched before this upload and the right half is drawn after it. Both must
    // stay green, so the new blue texture may disturb neither the pending batch nor the next draw.
    EXPECT_EQ(RunJob("preloadTexture", "images/blue.png"), 1);
    ASSERT_TRUE(R("drawTexture", {I(texture), I(kWidth / 2), I(0), I(kWidth / 2), I(kHeight)}).asBool());
    ExpectNear(Pixel(5, 5), kGreenPx);
    ExpectNear(Pixel(kWidth - 5, kHeight - 5), kGreenPx);
}

TEST_F(TextureJobTest, PreloadRefusedAtShutdownFails) {
    // While this is set the upload is refused, so the job ends as failed and the wait returns
    // instead of blocking.
    vh::platform::SetMainThreadUploadsStopping(true);
    const std::int64_t job = T("preloadTexture", {S("images/blue.png")}).asInt();
    EXPECT_FALSE(T("wait", {I(job)}).asBool());
    // The flag is not part of the fixture. Left set, it would make preloads in later tests fail.
    vh::platform::SetMainThreadUploadsStopping(false);
    EXPECT_EQ(T("result", {I(job)}).asInt(), 0);
    EXPECT_EQ(T("error", {I(job)}).asString(), "failed to preload texture");
    EXPECT_TRUE(Renderer::backgroundCache.empty());
}

}  // namespace
