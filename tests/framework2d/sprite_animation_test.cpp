// The sprite player: advancing through frames, looping and finishing, the end
// callback, choosing animations by name, and drawing the current frame at the
// sheet's scale (read back from a headless device).

#include <memory>
#include <string>
#include <vector>

#include "framework2d/sprite_sheet.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using SpriteTesting::Rgba;
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};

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
SheetPtr MakeSheet(const std::vector<AnimSpec>& specs, VYR_Texture* texture = nullptr, int scale = 1) {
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

void CountEnd(void* user, SpriteAnim*, Sprite*) { ++*static_cast<int*>(user); }

TEST(SpriteUpdateTest, AdvancesAtMostOneFramePerCall) {
    struct Case {
        std::string_view name;
        AnimSpec anim;
        std::vector<float> updates;
        int frame;
        float time;
        int finished;
        int ends;
    };
    const std::vector<Case> cases = {
        {"dt equal to the duration advances one frame", {"a", 0, {0.1f, 0.1f, 0.1f}}, {0.1f}, 1, 0.0f, 0, 0},
        {"three durations advance one frame and carry two",
         {"a", 0, {0.25f, 0.25f, 0.25f, 0.25f}},
         {0.75f},
         1,
         0.5f,
         0,
         0},
        {"carried time advances on updates of 0",
         {"a", 0, {0.25f, 0.25f, 0.25f, 0.25f}},
         {0.75f, 0.0f, 0.0f},
         3,
         0.0f,
         0,
         0},
        {"a one-frame loop reports every wrap", {"a", 1, {0.5f}}, {0.5f, 0.5f, 0.5f}, 0, 0.0f, 0, 3},
        {"a three-frame non-loop ends on its last frame once",
         {"a", 0, {0.5f, 0.5f, 0.5f}},
         {0.5f, 0.5f, 0.5f},
         2,
         0.0f,
         1,
         1},
        {"a finished animation changes no more",
         {"a", 0, {0.5f, 0.5f, 0.5f}},
         {0.5f, 0.5f, 0.5f, 5.0f, 0.25f},
         2,
         0.0f,
         1,
         1},
        {"an animation without frames never advances", {"a", 1, {}}, {1.0f, 2.0f}, 0, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetPtr sheet = MakeSheet({c.anim});
        Sprite sprite;
        Sprite_Init(&sprite, sheet.get());
        int ends = 0;
        sprite.onEnd = CountEnd;
        sprite.user = &ends;
        for (float dt : c.updates) Sprite_Update(&sprite, dt);
        EXPECT_EQ(sprite.frame, c.frame);
        EXPECT_FLOAT_EQ(sprite.time, c.time);
        EXPECT_EQ(sprite.finished, c.finished);
        EXPECT_EQ(ends, c.ends);
    }
}

TEST(SpriteUpdateTest, PlayingChoosesByNameAndRestartsOnlyFinishedAnimations) {
    SheetPtr sheet = MakeSheet({{"walk", 0, {0.5f, 0.5f}}, {"jump", 1, {0.5f}}, {"walk", 1, {0.1f}}});
    Sprite sprite;
    Sprite_Init(&sprite, sheet.get());
    int ends = 0;
    sprite.onEnd = CountEnd;
    sprite.user = &ends;

    Sprite_Update(&sprite, 0.6f);
    EXPECT_TRUE(Sprite_PlayAnimation(&sprite, "walk"));
    EXPECT_EQ(sprite.anim, 0) << "of two animations named walk the first plays";
    EXPECT_EQ(sprite.frame, 1) << "the running animation is not restarted";
    EXPECT_NEAR(sprite.time, 0.1f, 1e-6f);

    Sprite_Update(&sprite, 0.5f);
    ASSERT_EQ(sprite.finished, 1);
    EXPECT_TRUE(Sprite_PlayAnimation(&sprite, "walk"));
    EXPECT_EQ(sprite.frame, 0) << "a finished animation starts again";
    EXPECT_EQ(sprite.finished, 0);
    EXPECT_EQ(sprite.onEnd, CountEnd) << "the callback stays";

    EXPECT_TRUE(Sprite_PlayAnimation(&sprite, "jump"));
    EXPECT_EQ(sprite.anim, 1);
    EXPECT_FALSE(Sprite_PlayAnimation(&sprite, "Jump")) << "names are case-sensitive";
    EXPECT_FALSE(Sprite_PlayAnimation(&sprite, "run"));
    EXPECT_EQ(sprite.anim, 1);
    EXPECT_FALSE(Sprite_PlayAnimation(nullptr, "walk"));

    Sprite_Init(&sprite, sheet.get());
    EXPECT_EQ(sprite.anim, 0);
    EXPECT_EQ(sprite.onEnd, nullptr) << "init clears the callback";
}

class SpriteDrawTest : public SpriteTesting::SpriteTest {
protected:
    VYR_Texture* RedTexture(int w, int h) {
        VYR_Texture* texture = VYR_CreateTexture(device, w, h, VYR_TEXTURE_STATIC);
        const std::string px = SpriteTesting::Pixels(std::size_t(w) * h, kRed);
        VYR_UpdateTexture(device, texture, reinterpret_cast<const std::uint8_t*>(px.data()), w * 4);
        return texture;
    }
};

TEST_F(SpriteDrawTest, DrawsTheFrameShrunkByTheSheetScale) {
    struct Case {
        std::string_view name;
        int scale;
        int drawnW, drawnH;
    };
    const Case cases[] = {
        {"scale 2 halves a 64 x 32 frame", 2, 32, 16},
        {"scale 0 draws at 1:1", 0, 64, 32},
        {"a negative scale draws at 1:1", -3, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        SheetPtr sheet = MakeSheet({{"a", 1, {1.0f}}}, RedTexture(64, 32), c.scale);
        Sprite sprite;
        Sprite_Init(&sprite, sheet.get());
        Sprite_DrawFrame(device, &sprite, VYR_Vec2{10, 20});
        EXPECT_EQ(Pixel(10, 20), kRed);
        EXPECT_EQ(Pixel(10 + c.drawnW - 1, 20 + c.drawnH - 1), kRed);
        EXPECT_EQ(Pixel(10 + c.drawnW, 20), kBlack);
        EXPECT_EQ(Pixel(10, 20 + c.drawnH), kBlack);
    }
}

TEST_F(SpriteDrawTest, SpritesWithNothingToShowDrawNothing) {
    SheetPtr empty = MakeSheet({}, RedTexture(64, 32));
    Sprite idle;
    Sprite_Init(&idle, empty.get());
    EXPECT_EQ(idle.anim, -1) << "a sheet without animations";
    Sprite_Update(&idle, 1.0f);
    Sprite_DrawFrame(device, &idle, VYR_Vec2{0, 0});

    SheetPtr frameless = MakeSheet({{"none", 1, {}}}, RedTexture(64, 32));
    Sprite noFrames;
    Sprite_Init(&noFrames, frameless.get());
    Sprite_DrawFrame(device, &noFrames, VYR_Vec2{0, 0});

    SheetPtr untextured = MakeSheet({{"a", 1, {1.0f}}});
    Sprite noTexture;
    Sprite_Init(&noTexture, untextured.get());
    Sprite_DrawFrame(device, &noTexture, VYR_Vec2{0, 0});
    Sprite_DrawFrame(device, nullptr, VYR_Vec2{0, 0});

    EXPECT_EQ(Pixel(0, 0), kBlack);
    EXPECT_EQ(Pixel(30, 15), kBlack);
}

}  // namespace
