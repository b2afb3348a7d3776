/*
 * Checks that clipboard text is refused while video is down and, once a window exists, comes back
 * byte for byte after a set.
 */
#include "platform/clipboard.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/vyr_platform.h"

namespace {

TEST(ClipboardTest, WithoutVideoSetFailsAndGetIsEmpty) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video already up in this process";
    EXPECT_FALSE(VYR_SetClipboardText("x"));
    EXPECT_EQ(VYR_GetClipboardText(), "");
}

TEST(ClipboardTest, RoundTripsUtf8TextOnceAWindowExists) {
    VYR_Window* window = VYR_CreateWindow("clipboard", 32, 32);
    ASSERT_NE(window, nullptr);
    // One character each of two, three and four bytes, so a cut or re-encoded sequence shows up as
    // unequal text.
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_TRUE(VYR_SetClipboardText(text.c_str()));
    EXPECT_EQ(VYR_GetClipboardText(), text);
    EXPECT_FALSE(VYR_SetClipboardText(nullptr));
    EXPECT_EQ(VYR_GetClipboardText(), text);  // a refused set changes nothing
    EXPECT_TRUE(VYR_SetClipboardText(""));
    EXPECT_EQ(VYR_GetClipboardText(), "");
    VYR_DestroyWindow(window);
}

}  // namespace
