// A font loaded on a worker thread: its glyphs are rasterised on several
// threads and its atlas handed to the main thread for the upload, while the
// main thread keeps drawing with another font. The worker's font must equal
// one loaded on the main thread, texel for texel.

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/texture.h"
#include "platform/upload_queue.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

std::vector<std::vector<uint8_t>> AtlasLevels(const VYR_Texture* atlas) {
    std::vector<std::vector<uint8_t>> levels;
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0; level < atlas->mipLevels; ++level) {
        const size_t edge = static_cast<size_t>(atlas->width >> level);
        levels.emplace_back(edge * edge * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, levels.back().data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

using FontWorkerLoad = DeviceTest;

TEST_F(FontWorkerLoad, AFontLoadedOnAWorkerEqualsOneLoadedHereWhileThisThreadDraws) {
    if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    VYR_Font* drawn = LoadFontUncached(device, kBold, 18, 96);
    ASSERT_NE(drawn, nullptr);

    std::atomic<bool> done{false};
    VYR_Font* fromWorker = nullptr;
    std::thread worker([&] {
        fromWorker = LoadFontUncached(device, kRegular, 16, 96);
        done = true;
    });
    // The main thread's frames go on: text drawn, uploads taken from the queue.
    const VYR_Color white{1, 1, 1, 1};
    int frames = 0;
    while (!done.load()) {
        VYR_DrawText(device, drawn, {4, 40}, "Loading", &white);
        device->FlushBatch();
        DrainMainThreadUploads();
        (void)GetFontLoadStats();
        ++frames;
    }
    worker.join();
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_GT(frames, 0);

    VYR_Font* here = LoadFontUncached(device, kRegular, 16, 96);
    ASSERT_NE(here, nullptr);
    ASSERT_EQ(fromWorker->glyphs.size(), here->glyphs.size());
    EXPECT_EQ(
        std::memcmp(fromWorker->glyphs.data(), here->glyphs.data(), here->glyphs.size() * sizeof(VYR_GlyphRecord)), 0);
    EXPECT_EQ(fromWorker->codePoints, here->codePoints);
    EXPECT_TRUE(AtlasLevels(fromWorker->atlas) == AtlasLevels(here->atlas));
    FreeFont(fromWorker);
    FreeFont(here);
    FreeFont(drawn);
}

}  // namespace
}  // namespace vh::platform::test
