#pragma once
// Shared by the sprite tests: a temporary working folder with the log
// captured (asset layer fixture), a headless window with a real graphics
// device for loads and read-back, and writers for the files sheets are made
// of (PNG images, VHSP documents, text).

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework2d/sprite_definition.h"
#include "framework2d/sprite_sheet.h"
#include "platform/graphics_device.h"
#include "platform/vyr_platform.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tests/platform/image_fixture.h"

namespace SpriteTesting {

using Rgba = std::array<int, 4>;
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kRed{255, 0, 0, 255};

// VHSP documents field by field, so tests can also write lying counts.
struct DocBytes {
    std::string bytes;
    DocBytes& U32(std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) bytes.push_back(char((v >> s) & 0xFF));
        return *this;
    }
    DocBytes& Str(std::string_view s) {
        U32(std::uint32_t(s.size()));
        bytes.append(s);
        return *this;
    }
    DocBytes& Raw(std::string_view s) {
        bytes.append(s);
        return *this;
    }
    static DocBytes Header(std::uint32_t version) { return DocBytes{}.Raw("VHSP").U32(version); }
    // A version-2 entry; byteCount defaults to the right one.
    DocBytes& Entry(std::string_view name, std::uint32_t w, std::uint32_t h, const std::string& px,
                    std::uint32_t byteCount = ~0u) {
        return Str(name).U32(w).U32(h).U32(byteCount == ~0u ? std::uint32_t(px.size()) : byteCount).Raw(px);
    }
    // A version-3 document head with its preview; layers follow with Layer.
    DocBytes& Document(std::string_view name, std::uint32_t w, std::uint32_t h, std::uint32_t layers,
                       const std::string& preview) {
        return Str("").Str(name).U32(w).U32(h).U32(0).U32(layers).U32(std::uint32_t(preview.size())).Raw(preview);
    }
    DocBytes& Layer(bool visible, const std::string& px) {
        return Str("layer").U32(visible ? 1 : 0).U32(0).U32(std::uint32_t(px.size())).Raw(px);
    }
};

// n pixels of one RGBA colour.
inline std::string Pixels(std::size_t n, Rgba c) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        for (int ch : c) out.push_back(char(ch));
    return out;
}

// A version-2 document with one group holding one entry per (name, w, h, colour).
struct EntrySpec {
    std::string name;
    std::uint32_t w, h;
    Rgba colour;
};
inline std::string Version2(const std::vector<EntrySpec>& entries) {
    DocBytes d = DocBytes::Header(2).U32(1).Str("group").U32(std::uint32_t(entries.size()));
    for (const EntrySpec& e : entries) d.Entry(e.name, e.w, e.h, Pixels(std::size_t(e.w) * e.h, e.colour));
    return d.bytes;
}

struct AnimSpec {
    std::string name;
    int loop = 0;
    std::vector<float> durations;  // one per frame
};

struct SheetDeleter {
    void operator()(SpriteSheet* sheet) const { SpriteSheet_Free(sheet); }
};
using SheetPtr = std::unique_ptr<SpriteSheet, SheetDeleter>;

// A sheet laid out as the loader lays it out; every frame is 64 x 32 at the
// texture's origin. The texture, when given, becomes the sheet's own.
inline SheetPtr MakeSheet(const std::vector<AnimSpec>& specs, VYR_Texture* texture = nullptr, int scale = 1) {
    auto* sheet = new SpriteSheet{};
    sheet->scale = scale;
    sheet->animCount = int32_t(specs.size());
    sheet->anims = new SpriteAnim[specs.size()]{};
    for (size_t i = 0; i < specs.size(); ++i) {
        SpriteAnim& anim = sheet->anims[i];
        std::snprintf(anim.name, sizeof anim.name, "%s", specs[i].name.c_str());
        anim.loop = specs[i].loop;
        anim.frameCount = int32_t(specs[i].durations.size());
        anim.frames = new SpriteFrame[specs[i].durations.size()];
        for (size_t f = 0; f < specs[i].durations.size(); ++f)
            anim.frames[f] = SpriteFrame{.x = 0, .y = 0, .w = 64, .h = 32, .duration = specs[i].durations[f]};
        anim.texture = texture;
    }
    sheet->textureCount = texture ? 1 : 0;
    sheet->textures = new VYR_Texture* [1] { texture };
    sheet->textureNames = new char* [1] { nullptr };
    return SheetPtr(sheet);
}

class SpriteTest : public VantaHollow::Testing::AssetLayerTest {
public:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

protected:
    void SetUp() override {
        AssetLayerTest::SetUp();
        window = VYR_CreateWindow("sprite test", kWidth, kHeight);
        ASSERT_NE(window, nullptr);
        device = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), kWidth, kHeight, 1);
        ASSERT_NE(device, nullptr);
        Clear();
    }
    void TearDown() override {
        if (device) VYR_DestroyGraphicsDevice(device);
        if (window) {
            VYR_DestroyWindow(window);
            VYR_PumpMessages(window);
        }
        device = nullptr;
        window = nullptr;
        AssetLayerTest::TearDown();
    }

    void Clear() {
        const VYR_Color black{0, 0, 0, 1};
        VYR_Clear(device, &black);
    }
    Rgba Pixel(int x, int y) {
        const auto p = device->ReadPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    // Red, green and blue: what a see-through pixel leaves in the alpha
    // channel is the blend state's business.
    std::array<int, 3> Colour(int x, int y) {
        const Rgba p = Pixel(x, y);
        return {p[0], p[1], p[2]};
    }

    static void WriteText(const std::string& path, std::string_view text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                                ? std::filesystem::path(".")
                                                : std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A w x h PNG of one colour.
    static void WritePng(const std::string& path, int w, int h, Rgba c) {
        const auto px = vh::platform::test::MakePixels(w, h, [&](int, int) {
            return std::array<std::uint8_t, 4>{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]),
                                               std::uint8_t(c[3])};
        });
        ASSERT_TRUE(vh::platform::test::WritePng(path, w, h, px));
    }

    // The log's lines so far.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::size_t LogCount(const std::string& text) const { return CountOccurrences(LogText(), text); }

    VYR_Window* window = nullptr;
    GraphicsDevice* device = nullptr;
};

// The three images definition texts name, and the text fed to the parser line
// by line as the loader does.
class SpriteDefinitionTextTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        WritePng("tiles.png", 64, 32, {255, 0, 255, 255});
        WritePng("strip.png", 100, 8, {255, 0, 255, 255});
        WritePng("narrow.png", 8, 8, {0, 255, 0, 255});
    }

    void Parse(SpriteSheetLoadState& state, const std::string& text) {
        state.device = device;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            SpriteDef_ParseLine(&state, text.substr(start, end - start).c_str());
            start = end + 1;
        }
    }
};

}  // namespace SpriteTesting
