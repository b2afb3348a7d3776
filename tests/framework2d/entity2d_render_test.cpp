// Drawing through the recording renderer group (order, positions, scaled and
// rotated draws, the camera) and the debug summary.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/framework2d/entity2d_recording_renderer.h"

namespace {

using namespace Entity2DTesting;
using Calls = std::vector<std::string>;

// spriteId is set by hand here, with no bound sheet, so a draw call can be matched by the number
// the test chose.
class Entity2DRenderTest : public Entity2DTest {
public:
    // An entity with sprite instance id sprite at (x, y).
    E2::EntityHandle WithSprite(std::int64_t sprite, double x, double y) {
        const E2::EntityHandle h = E2::Create("t");
        At(h).spriteId = sprite;
        At(h).x = x;
        At(h).y = y;
        return h;
    }
    // Emptying the log before rendering drops calls made during set-up, so the result holds just
    // this frame's calls in the order they reached the renderer.
    Calls Draw() {
        log->Take();
        E2::Render();
        return log->Take();
    }
};

TEST_F(Entity2DRenderTest, NothingBeforeARendererIsAttached) {
    // Without a renderer the frame is skipped whole: even the camera pair that an empty scene
    // produces is absent.
    E2::State().rendererFunctions.reset();
    WithSprite(0, 10, 10);
    EXPECT_TRUE(Draw().empty());
}

TEST_F(Entity2DRenderTest, CameraIsSetAndResetEvenWithoutEntities) {
    EXPECT_EQ(Draw(), (Calls{"setCamera(0,0,1)", "resetCamera()"}));
    // Camera values are cut toward zero, so -10.9 becomes -10 and 3.5 becomes 3. Values too large
    // stop at the 64-bit limit, and NaN becomes 0.
    E2::SetCamera(-10.9, 20.9, 3.5);
    EXPECT_EQ(Draw(), (Calls{"setCamera(-10,20,3)", "resetCamera()"}));
    E2::SetCamera(1e300, std::nan(""), 1);
    EXPECT_EQ(Draw(), (Calls{"setCamera(9223372036854775807,0,1)", "resetCamera()"}));
}

TEST_F(Entity2DRenderTest, LayersDrawLowestFirstAndKeepSlotOrder) {
    std::vector<E2::EntityHandle> h;
    for (int i = 0; i < 6; ++i) h.push_back(WithSprite(i, 16, 16));
    // Each of these three fails one condition for drawing: slot 0 is inactive, slot 2 is invisible
    // and slot 4 has no sprite instance.
    At(h[0]).active = false;
    At(h[2]).visible = false;
    At(h[4]).spriteId = -1;
    At(h[5]).layer = -1;
    At(h[1]).layer = 0;
    At(h[3]).layer = 0;
    EXPECT_EQ(Draw(), (Calls{"setCamera(0,0,1)", "drawSprite(5,0,0)", "drawSprite(1,0,0)", "drawSprite(3,0,0)",
                             "resetCamera()"}));
    // Layer outranks slot: on layer 2, slot 1 is drawn after slot 3, although it came first while
    // both were on layer 0.
    At(h[1]).layer = 2;
    EXPECT_EQ(Draw(), (Calls{"setCamera(0,0,1)", "drawSprite(5,0,0)", "drawSprite(3,0,0)", "drawSprite(1,0,0)",
                             "resetCamera()"}));
}

TEST_F(Entity2DRenderTest, PositionsScalesAndRotation) {
    struct Case {
        const char* name;
        double x, y, w, h, sx, sy, rotation;
        std::string draw;
    };
    // x and y are the centre, and the draw position is the top left corner: 10.5 - 16 = -5.5
    // rounds to -6 and 20.5 - 16 = 4.5 rounds to 5. Scales of 2 and 0.5 make 64 x 16, placed at
    // 100 - 32 = 68 and 100 - 8 = 92.
    const Case cases[] = {
        {"box centred at (10, 10)", 10, 10, 32, 32, 1, 1, 0, "drawSprite(0,-6,-6)"},
        {"halves away from zero", 10.5, 20.5, 32, 32, 1, 1, 0, "drawSprite(0,-6,5)"},
        {"scaled to 64 x 16", 100, 100, 32, 32, 2, 0.5, 0, "drawSpriteScaled(0,68,92,64,16)"},
        {"scaled sizes truncate", 0, 0, 10, 10, 1.55, 1.55, 0, "drawSpriteScaled(0,-8,-8,15,15)"},
        {"rotated", 16, 16, 32, 32, 1, 1, 45, "drawSpriteRotated(0,0,0,45)"},
        {"rotation under the threshold", 16, 16, 32, 32, 1, 1, 0.0005, "drawSprite(0,0,0)"},
        {"negative rotation", 16, 16, 32, 32, 1, 1, -90, "drawSpriteRotated(0,0,0,-90)"},
        {"scale 1.0005 counts as unscaled, so it rotates", 16, 16, 32, 32, 1.0005, 1, 30,
         "drawSpriteRotated(0,0,0,30)"},
        {"scale 1.002 draws scaled, without rotation", 16, 16, 32, 32, 1.002, 1, 30, "drawSpriteScaled(0,0,0,32,32)"},
        {"far positions saturate", 1e20, -1e20, 32, 32, 1, 1, 0, "drawSprite(0,2147483647,-2147483648)"},
        {"NaN positions give 0", std::nan(""), 0, 32, 32, 1, 1, 0, "drawSprite(0,0,-16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2::ClearAll();
        const E2::EntityHandle h = WithSprite(0, c.x, c.y);
        E2::Entity& e = At(h);
        e.width = c.w;
        e.height = c.h;
        e.scaleX = c.sx;
        e.scaleY = c.sy;
        e.rotation = c.rotation;
        EXPECT_EQ(Draw(), (Calls{"setCamera(0,0,1)", c.draw, "resetCamera()"}));
    }
}

TEST_F(Entity2DRenderTest, DebugSummary) {
    EXPECT_EQ(E2::DebugSummary(), "entities=0\n");
    const E2::EntityHandle a = E2::Create("hero");
    const E2::EntityHandle gone = E2::Create("gone");
    const E2::EntityHandle b = E2::Create("rock \"big\"");
    // The freed slot is left out of the summary, and the handles show the gap: 4294967297 is
    // followed by 4294967299.
    ASSERT_TRUE(E2::Destroy(gone));
    E2::Entity& ea = At(a);
    // Numbers are cut toward zero and held to 32 bits: 12.9 prints 12, -0.5 prints 0 without a
    // sign, and 1e12 prints 2147483647.
    ea.x = 12.9;
    ea.y = -0.5;
    ea.velocityX = -3.7;
    ea.velocityY = 1e12;
    ea.solid = true;
    ea.spriteName = "hero";
    ea.animationName = "walk";
    At(b).active = false;
    At(b).spriteId = -1;
    EXPECT_EQ(E2::DebugSummary(),
              "entities=2\n"
              "#4294967297 hero pos=12,0 vel=-3,2147483647 spr=hero anim=walk AS-\n"
              "#4294967299 rock \"big\" pos=0,0 vel=0,0 spr= anim= ---\n");
}

}  // namespace
