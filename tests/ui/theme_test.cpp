/*
 * Checks the Dark and Light presets, a default-constructed theme and the hand-over of a theme to
 * the shared current one through ApplyAsCurrent. The current theme outlives each test and no
 * fixture resets it here, so the start-up test only holds while nothing has applied another theme
 * before it. The last test replaces the current theme and applies Dark again at its end.
 */
#include "ui/theme.h"

#include <cstring>

#include <gtest/gtest.h>

namespace VYR {
namespace {

// Runs before any fixture touches the current theme.
TEST(UIThemeStartUp, CurrentIsDarkWithNoFontsAndTheWholeFrameUsable) {
    const UITheme* t = UITheme::Current();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "Dark");
    EXPECT_EQ(t->defaultFont, nullptr);
    EXPECT_EQ(t->headerFont, nullptr);
    EXPECT_EQ(t->smallFont, nullptr);
    EXPECT_EQ(t->windowFrameTexture, nullptr);
    EXPECT_TRUE(t->windowFrameTexturePath.empty());
    EXPECT_EQ(t->windowFrameUsableRect[0], 0);
    EXPECT_EQ(t->windowFrameUsableRect[1], 0);
    EXPECT_EQ(t->windowFrameUsableRect[2], 1);
    EXPECT_EQ(t->windowFrameUsableRect[3], 1);
    EXPECT_FLOAT_EQ(t->text.r, 1);
    EXPECT_FLOAT_EQ(t->padding, 10);
}

TEST(UITheme, PresetsDifferOnlyInColoursAndStatusBarPadding) {
    const UITheme dark = UITheme::Dark(), light = UITheme::Light();
    EXPECT_EQ(light.name, "Light");
    EXPECT_EQ(light.statusBarPadding, 4);
    EXPECT_EQ(dark.statusBarPadding, 5);
    EXPECT_EQ(light.colorPickerRowHeight, 30);
// The theme's metric list expands this once per field. The field name turned into a string skips
// the one metric that is meant to differ and names the field when a check fails; d and l are not
// used here.
#define VH_SAME_METRIC(field, d, l)                     \
    if (std::strcmp(#field, "statusBarPadding") != 0) { \
        EXPECT_EQ(dark.field, light.field) << #field;   \
    }
    VH_UI_THEME_METRICS(VH_SAME_METRIC)
#undef VH_SAME_METRIC
    EXPECT_FLOAT_EQ(light.directoryText.g, dark.directoryText.g);
    EXPECT_FLOAT_EQ(light.modalOverlay.a, 0.3f);
    EXPECT_FLOAT_EQ(dark.modalOverlay.a, 0.55f);
    EXPECT_FLOAT_EQ(light.text.r, 0.1f);
}

TEST(UITheme, DefaultConstructedStartsEmpty) {
    const UITheme t;
    EXPECT_TRUE(t.name.empty());
    EXPECT_EQ(t.padding, 0);
    EXPECT_EQ(t.text.a, 0);
    EXPECT_EQ(t.defaultFont, nullptr);
    EXPECT_EQ(t.windowFrameUsableRect[2], 1);
}

TEST(UITheme, ApplyAsCurrentCopiesEveryFieldAndACopyOfTheCurrentChangesNothing) {
    UITheme light = UITheme::Light();
    // An invented address is enough: the test compares the pointer and does not read through it.
    auto* font = reinterpret_cast<VYR_Font*>(0x10);
    light.headerFont = font;
    light.windowFrameTexturePath = "frame.png";
    light.windowFrameUsableRect[0] = 0.25f;
    light.ApplyAsCurrent();
    UITheme* cur = UITheme::Current();
    EXPECT_EQ(cur->name, "Light");
    EXPECT_EQ(cur->headerFont, font);
    EXPECT_EQ(cur->windowFrameTexturePath, "frame.png");
    EXPECT_EQ(cur->windowFrameUsableRect[0], 0.25f);
    EXPECT_EQ(cur->statusBarPadding, 4);

    const UITheme copy = *cur;
    copy.ApplyAsCurrent();
    cur->ApplyAsCurrent();  // itself
    EXPECT_EQ(cur->name, "Light");
    EXPECT_EQ(cur->headerFont, font);
    EXPECT_EQ(cur->windowFrameTexturePath, "frame.png");
    // Compares 29 colours as one run of bytes from windowBackground on, so it depends on their
    // lying side by side in the struct, and the count has to follow when colours are added or
    // removed.
    EXPECT_EQ(std::memcmp(&cur->windowBackground, &copy.windowBackground, sizeof(VYR_Color) * 29), 0);

    // Null fonts applied leave the current fonts null.
    UITheme::Dark().ApplyAsCurrent();
    EXPECT_EQ(UITheme::Current()->headerFont, nullptr);
    EXPECT_EQ(UITheme::Current()->name, "Dark");
}

}  // namespace
}  // namespace VYR
