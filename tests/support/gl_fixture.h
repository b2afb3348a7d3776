/*
 * Opens a window and device before each test and releases them after it. A test that wants another
 * sample count calls Close() and then Open(), since Open() overwrites both pointers. Colours go in
 * as floats and are read back as integers, compared channel by channel within a tolerance. The
 * counts the device reports gather in drawCalls, which Close() does not empty.
 */
#pragma once
// A headless window with a graphics device, and pixel read-back helpers.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "platform/vyr_platform.h"
#include "tools/gl_driver_pin.h"

namespace vh::platform::test {

using Rgba = std::array<int, 4>;

inline Rgba ToBytes(const VYR_Color& c) {
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 becomes 128. Nothing is
    // clamped, so channels belong in 0 to 1.
    auto b = [](float f) { return static_cast<int>(f * 255.0f + 0.5f); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

class DeviceTest : public ::testing::Test {
public:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

    void SetUp() override { Open(1); }
    void TearDown() override { Close(); }

    // A failed assertion returns from here with the members partly filled; Close() tests each
    // pointer, so it can still run.
    void Open(int msaa) {
        window = VYR_CreateWindow("device test", kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        device = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), kWidth, kHeight, msaa);
        ASSERT_NE(device, nullptr);
        KeepGlDriverLoaded();
        device->SetDrawCallHook([this](int n) { drawCalls.push_back(n); });
    }
    void Close() {
        // The device goes before the window it was created on. Both pointers end up null, so a
        // second Close() does nothing.
        if (device) VYR_DestroyGraphicsDevice(device);
        if (window) VYR_DestroyWindow(window);
        if (window) VYR_PumpMessages(window);  // takes the posted quit; the record is not read
        device = nullptr;
        window = nullptr;
    }

    void ClearTo(VYR_Color c) { VYR_Clear(device, &c); }

    Rgba Pixel(int x, int y) {
        auto p = device->ReadPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    static void ExpectNear(const Rgba& got, const Rgba& want, int tolerance = 2) {
        for (int i = 0; i < 4; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), tolerance)
                << "channel " << i << " got " << got[i] << " want " << want[i];
    }

    // A texture whose pixels are given row by row, top row first.
    VYR_Texture* MakeTexture(int w, int h, const std::vector<uint32_t>& rgba) {
        // Just the pointer and the row stride are passed on, so rgba must hold w * h words. Null
        // is returned when creation fails.
        VYR_Texture* t = VYR_CreateTexture(device, w, h, VYR_TEXTURE_STATIC);
        if (t) VYR_UpdateTexture(device, t, reinterpret_cast<const uint8_t*>(rgba.data()), w * 4);
        return t;
    }

    VYR_Window* window = nullptr;
    GraphicsDevice* device = nullptr;
    std::vector<int> drawCalls;
};

// Little-endian RGBA bytes packed into one word.
constexpr uint32_t Pack(int r, int g, int b, int a) {
    // Opaque red, Pack(255, 0, 0, 255), is 0xFF0000FF. Channels are not masked, so a value above
    // 255 would spill into the next one.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

inline constexpr VYR_Color kBlack{0, 0, 0, 1};
inline constexpr VYR_Color kRed{1, 0, 0, 1};
inline constexpr VYR_Color kGreen{0, 1, 0, 1};
inline constexpr VYR_Color kBlue{0, 0, 1, 1};
inline constexpr Rgba kBlackPx{0, 0, 0, 255};
inline constexpr Rgba kRedPx{255, 0, 0, 255};
inline constexpr Rgba kGreenPx{0, 255, 0, 255};
inline constexpr Rgba kBluePx{0, 0, 255, 255};

}  // namespace vh::platform::test
