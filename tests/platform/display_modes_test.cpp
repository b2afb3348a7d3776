/*
 * Checks two parts of the platform layer with tables of cases: the display mode list and the
 * mapping between scancodes and virtual keys. The list rules run on made-up modes through
 * BuildDisplayModeList, while the index check asks the flat interface about the machine it runs
 * on. The key table goes from scancode to virtual key, and a few single checks go the other way.
 */
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_map.h"
#include "platform/vyr_platform.h"
#include "platform/window.h"

// Must stay outside the unnamed namespace: the vector comparison in EXPECT_EQ finds it by
// argument-dependent lookup, which searches the namespace of VYR_DisplayMode.
static bool operator==(const VYR_DisplayMode& a, const VYR_DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
}

namespace {

using vh::platform::BuildDisplayModeList;
using vh::platform::RawDisplayMode;

TEST(DisplayModeListTest, FiltersMergesAndSorts) {
    struct Case {
        std::string_view name;
        std::vector<RawDisplayMode> raw;
        int desktopBpp;
        std::vector<VYR_DisplayMode> expected;
    };
    // Raw entries hold width, height, refresh rate and colour depth. In the first case three rates
    // of 1920x1080 at depth 32 fold into one entry with the highest, 144.
    const std::vector<Case> cases = {
        {"one size keeps its highest refresh",
         {{1920, 1080, 60, 32}, {1920, 1080, 144, 32}, {1920, 1080, 120, 32}},
         32,
         {{1920, 1080, 144}}},
        {"other colour depths are dropped", {{1280, 720, 60, 16}, {1024, 768, 60, 32}}, 32, {{1024, 768, 60}}},
        {"below 640x480 is dropped",
         {{639, 480, 60, 32}, {640, 479, 60, 32}, {640, 480, 60, 32}},
         32,
         {{640, 480, 60}}},
        {"sorted by width then height",
         {{1920, 1200, 60, 24}, {800, 600, 75, 24}, {1920, 1080, 60, 24}, {1280, 1024, 60, 24}},
         24,
         {{800, 600, 75}, {1280, 1024, 60}, {1920, 1080, 60}, {1920, 1200, 60}}},
        {"no modes", {}, 32, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildDisplayModeList(c.raw, c.desktopBpp), c.expected);
    }
}

TEST(DisplayModeListTest, IndexOutsideTheListIsRefused) {
    // The last valid index is count - 1, so count is the nearest bad one; for an empty list that
    // is index 0.
    const int count = VYR_GetDisplayModeCount();
    int w = -7;
    EXPECT_FALSE(VYR_GetDisplayMode(-1, &w, nullptr, nullptr));
    EXPECT_FALSE(VYR_GetDisplayMode(count, &w, nullptr, nullptr));
    EXPECT_EQ(w, -7);
}

TEST(KeyMapTest, ScancodesMapToVirtualKeys) {
    struct Case {
        std::string_view name;
        int scancode;
        int virtualKey;
    };
    const Case cases[] = {
        {"letter a", 4 /* SDL_SCANCODE_A */, 0x41},
        {"letter z", 29, 0x5A},
        {"digit 0", 39, 0x30},
        {"digit 1", 30, 0x31},
        {"escape", 41, 0x1B},
        {"enter", 40, 0x0D},
        {"backspace", 42, 0x08},
        {"tab", 43, 0x09},
        {"space", 44, 0x20},
        {"F1", 58, 0x70},
        {"F12", 69, 0x7B},
        {"right arrow", 79, 0x27},
        {"up arrow", 82, 0x26},
        {"left shift", 225, 0x10},
        {"right shift", 229, 0x10},
        {"right ctrl", 228, 0x11},
        {"unknown", 0, 0},
        {"out of range", 100000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vh::platform::VirtualKeyFromScancode(c.scancode), c.virtualKey);
    }
    // Both shifts, 225 and 229, give 0x10, so the way back has to settle on one. Unmapped and
    // negative keys give 0.
    EXPECT_EQ(vh::platform::ScancodeFromVirtualKey(0x41), 4);
    EXPECT_EQ(vh::platform::ScancodeFromVirtualKey(0x10), 225);  // left shift
    EXPECT_EQ(vh::platform::ScancodeFromVirtualKey(0x07), 0);
    EXPECT_EQ(vh::platform::ScancodeFromVirtualKey(-1), 0);
}

}  // namespace
