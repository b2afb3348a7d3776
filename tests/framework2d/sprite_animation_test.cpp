// The sprite player: advancing through frames, looping and finishing, the end
// callback and choosing animations by name.

#include <memory>
#include <string>
#include <vector>

#include "framework2d/sprite_sheet.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using SpriteTesting::AnimSpec;
using SpriteTesting::MakeSheet;
using SpriteTesting::SheetPtr;

// Treats user as a pointer to an int and adds one to it per call. Both tests point it at a local
// counter that lives as long as the sprite.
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
    // Durations and updates of 0.25 and 0.5 are exact in binary, so carried time has no rounding
    // error. With 0.25 s frames an update of 0.75 spends 0.25, moves to frame 1 and keeps 0.5; two
    // updates of 0 then spend 0.25 apiece and reach frame 3 with nothing left.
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
        // The callback is set after Sprite_Init because init clears it; the other order would
        // count no ends.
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
    // The sheet has walk at index 0, jump at 1 and a second walk at 2, so the index in sprite.anim
    // shows which walk was picked.
    SheetPtr sheet = MakeSheet({{"walk", 0, {0.5f, 0.5f}}, {"jump", 1, {0.5f}}, {"walk", 1, {0.1f}}});
    Sprite sprite;
    Sprite_Init(&sprite, sheet.get());
    int ends = 0;
    sprite.onEnd = CountEnd;
    sprite.user = &ends;

    // 0.6 passes the first 0.5 s frame and leaves about 0.1 on frame 1. The subtraction is inexact
    // in float, hence the tolerance below.
    Sprite_Update(&sprite, 0.6f);
    EXPECT_TRUE(Sprite_PlayAnimation(&sprite, "walk"));
    EXPECT_EQ(sprite.anim, 0) << "of two animations named walk the first plays";
    EXPECT_EQ(sprite.frame, 1) << "the running animation is not restarted";
    EXPECT_NEAR(sprite.time, 0.1f, 1e-6f);

    // The carried 0.1 plus 0.5 exceeds the last frame's 0.5, and this walk does not loop, so it
    // finishes.
    Sprite_Update(&sprite, 0.5f);
    // The restart checked next needs a finished animation, so the test stops here if there is
    // none.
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

    // The sprite is still on animation 1 with a callback set, so this init has something to reset.
    Sprite_Init(&sprite, sheet.get());
    EXPECT_EQ(sprite.anim, 0);
    EXPECT_EQ(sprite.onEnd, nullptr) << "init clears the callback";
}

}  // namespace
