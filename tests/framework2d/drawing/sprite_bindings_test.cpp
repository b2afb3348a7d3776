// The renderer's sprite-sheet and sprite members, called the way scripts call
// them (through the host dispatcher, under both module names) with a real
// device: the named-sheet lookup, ids, sheets taking their sprites with them,
// the world, scaled and rotated draws read back, and the texture statistics.

#include <mutex>
#include <string>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "script/vm/virtual_machine.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/framework2d/sprite_fixture.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace BindingTesting;
using SpriteTesting::kBlack;
using SpriteTesting::kRed;
using SpriteTesting::Rgba;

// The tests reach the sprite members by module and function name and check the registries behind
// them, which belong to the process and not to the fixture. Ids and counters therefore carry over
// until DestroyGraphicsDevice in TearDown resets them, and that reset is what lets a test expect
// its first sheet and first sprite to be 0. SetUp writes small sheet files whose sizes and
// animation names tell the tests which one was loaded and where its pixels should land.
class SpriteBindingTest : public SpriteTesting::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        // The members draw on this global device, so it has to be the one that Pixel and Clear
        // use.
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        // The frames in half.vyr cover this whole image. At SCALE 2 they are drawn 32 x 16, the
        // size behind most of the pixel checks below.
        WritePng("red.png", 64, 32, kRed);
        // One 64 x 32 frame shown at half size, and an animation without frames.
        WriteText("half.vyr",
                  "SCALE 2\nTEXTURE red.png\nANIM a 1\nFRAME 0 0 64 32 0.5\nFRAME 0 0 64 32 0.5\nEND\n"
                  "ANIM empty 1\n");
        // Walk comes first, so a sheet loaded without choosing a document reports Walk as its
        // first animation. hero exists as both .json and .vhsprite, only just as .vhsprite, which
        // makes the lookup order visible.
        const std::string doc = SpriteTesting::Version2({{"Walk", 2, 2, kRed}, {"idle", 1, 1, {0, 255, 0, 255}}});
        WriteText("assets/sprites/hero.vhsprite", doc);
        WriteText("assets/sprites/only.vhsprite", doc);
        WriteText("assets/sprites/hero.json",
                  R"({"schemaVersion": 1, "sheetSpritePath": "hero.vhsprite", "sheetDocName": "walk",
                      "animations": ["fromJson"], "framesByAnim": [[[0, 0, 2, 2]]]})");
    }
    void TearDown() override {
        // The shell's teardown: registries freed, counters reset, device gone.
        Renderer::DestroyGraphicsDevice();
        // The device has already gone through the global pointer, so the fixture's copy is cleared
        // before the base TearDown can use it.
        device = nullptr;
        SpriteTest::TearDown();
    }

    // R and A differ just in the module name. The tests mix them on the same ids, which works
    // because both names lead to the same sheets and sprites.
    Value R(std::string_view function, const Args& args = {}) { return Call(api, "renderer", function, args); }
    Value A(std::string_view function, const Args& args = {}) { return Call(api, "animation", function, args); }

    // Reads the registry directly and so takes the engine mutex itself. An unknown id, including
    // the -1 of a failed load, gives an empty string, and the caller's comparison then fails
    // instead of the test crashing.
    std::string FirstAnimName(std::int64_t sheet) {
        std::lock_guard lock(Renderer::engineMutex);
        auto it = Renderer::spriteSheets.find(sheet);
        return it == Renderer::spriteSheets.end() || it->second->animCount == 0 ? "" : it->second->anims[0].name;
    }

    Game::Scripting::HostApi api;
};

TEST_F(SpriteBindingTest, NamedSheetsAreLookedUpInOrderAndPathsAreNot) {
    // The animation name fromJson exists just in hero.json, so it identifies the file that was
    // used. hero.vhsprite would have given Walk.
    const std::int64_t json = A("loadSpriteSheetNamed", {S("hero")}).asInt();
    EXPECT_EQ(FirstAnimName(json), "fromJson") << "the .json candidate comes first";
    EXPECT_EQ(LogCount("assets/sprites/hero.vyr"), 0u) << "later candidates are not tried";

    const std::int64_t document = R("loadSpriteSheetNamed", {S("only")}).asInt();
    EXPECT_EQ(FirstAnimName(document), "Walk");
    // One snapshot of the log serves both searches, so the two positions can be compared.
    const std::string log = LogText();
    const std::size_t jsonTried = log.find("Failed to open sprite sheet JSON: assets/sprites/only.json");
    const std::size_t vyrTried = log.find("Failed to open sprite sheet file: assets/sprites/only.vyr");
    // npos is the largest size_t. Without these two assertions the order check would also pass
    // when the .vyr message is missing altogether.
    ASSERT_NE(jsonTried, std::string::npos);
    ASSERT_NE(vyrTried, std::string::npos);
    EXPECT_LT(jsonTried, vyrTried);

    struct Case {
        std::string_view name;
        std::string sheetName;
        bool loads;
    };
    const Case cases[] = {
        {"a name with a slash is a path", "assets/sprites/hero.json", true},
        {"a name ending in .JSON is a path", "HERO.JSON", false},
        {"a name ending in .Vyr is a path", "half.Vyr", true},
        {"a relative path with a slash", "sprites/hero", false},
        {"a name with a backslash", "sprites\\hero", false},
        {"nothing of the name anywhere", "nobody", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed load answers -1 and ids start at 0, so the sign alone tells whether the sheet
        // loaded.
        EXPECT_EQ(A("loadSpriteSheetNamed", {S(c.sheetName)}).asInt() >= 0, c.loads);
    }
    // Zero matches show that a name taken as a path is never also tried under assets/sprites. The
    // second prefix covers both sprites/hero spellings.
    EXPECT_EQ(LogCount("assets/sprites/HERO.JSON"), 0u);
    EXPECT_EQ(LogCount("assets/sprites/sprites"), 0u);
    EXPECT_EQ(LogCount("assets/sprites/half.Vyr"), 0u);
    EXPECT_EQ(LogCount("assets/sprites/nobody.vhsprite"), 2u) << "the last candidate, tried and logged";
}

TEST_F(SpriteBindingTest, IdsCountFromZeroAndFailuresTakeNone) {
    // These three failures come before the first success on purpose: if one of them used up an id,
    // the first sheet below would not be 0.
    EXPECT_EQ(R("loadSpriteSheet", {S("missing.vyr")}).asInt(), -1);
    EXPECT_EQ(A("loadSpriteSheetPacked", {S(""), S("walk")}).asInt(), -1) << "an empty path";
    EXPECT_EQ(R("createSprite", {I(0)}).asInt(), -1);
    const std::int64_t first = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    const std::int64_t second = R("loadSpriteSheet", {S("half.vyr")}).asInt();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    {
        // The registry is read without going through a member, so the test must hold the lock
        // itself.
        std::lock_guard lock(Renderer::engineMutex);
        EXPECT_NE(Renderer::spriteSheets.at(first), Renderer::spriteSheets.at(second)) << "two independent sheets";
    }
    // The document holds Walk and idle. Asking for IDLE picks idle, so this name is matched
    // without regard to case, and the chosen document becomes the sheet's first animation.
    const std::int64_t packed = R("loadSpriteSheetPacked", {S("assets/sprites/hero.vhsprite"), S("IDLE")}).asInt();
    EXPECT_EQ(packed, 2);
    EXPECT_EQ(FirstAnimName(packed), "idle");
    // Sprites count separately from sheets: the first sprite is 0 although three sheets already
    // exist.
    EXPECT_EQ(A("createSprite", {I(first)}).asInt(), 0);
    EXPECT_EQ(R("createSprite", {I(packed)}).asInt(), 1);

    // Without a device nothing loads, but sprites of loaded sheets can be made.
    Renderer::graphicsDevice = nullptr;
    EXPECT_EQ(A("loadSpriteSheet", {S("half.vyr")}).asInt(), -1);
    EXPECT_EQ(A("loadSpriteSheetNamed", {S("hero")}).asInt(), -1);
    EXPECT_EQ(A("createSprite", {I(first)}).asInt(), 2);
    // Sprite 0 is alive here, so the false comes from the absent device and not from an unknown
    // id.
    EXPECT_FALSE(R("drawSprite", {I(0), I(0), I(0)}).asBool());
    Renderer::graphicsDevice = device;
    // The last sheet was 2, and the two loads refused without a device took no number, so this one
    // is 3.
    EXPECT_EQ(R("loadSpriteSheet", {S("half.vyr")}).asInt(), 3);
}

TEST_F(SpriteBindingTest, DestroyingASheetTakesItsSprites) {
    const std::int64_t sheet = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    // A second sheet from the same file acts as the control: its sprite must survive when the
    // first sheet is destroyed.
    const std::int64_t other = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    const std::int64_t a = A("createSprite", {I(sheet)}).asInt();
    const std::int64_t b = A("createSprite", {I(sheet)}).asInt();
    const std::int64_t kept = A("createSprite", {I(other)}).asInt();
    EXPECT_TRUE(A("destroySpriteSheet", {I(sheet)}).asBool());
    for (std::int64_t sprite : {a, b}) {
        SCOPED_TRACE(sprite);
        EXPECT_FALSE(A("update", {I(sprite), I(16)}).asBool());
        EXPECT_FALSE(R("drawSprite", {I(sprite), I(0), I(0)}).asBool());
        // half.vyr does have an animation a, so the refusal can just mean that the sprite is gone.
        EXPECT_FALSE(A("play", {I(sprite), S("a")}).asBool());
        EXPECT_FALSE(A("destroySprite", {I(sprite)}).asBool());
    }
    EXPECT_FALSE(R("destroySpriteSheet", {I(sheet)}).asBool());
    EXPECT_TRUE(A("update", {I(kept), I(16)}).asBool());
    EXPECT_TRUE(A("destroySprite", {I(kept)}).asBool());
    EXPECT_FALSE(A("destroySprite", {I(kept)}).asBool());
    EXPECT_TRUE(R("destroySpriteSheet", {I(other)}).asBool()) << "destroying a sprite leaves its sheet";
}

// Draws find instances by id without hashing; whatever removes an instance
// (its own destroy, the newest going, its sheet going, the device's teardown)
// must leave no way to reach it.
TEST_F(SpriteBindingTest, DrawsReachOnlyLiveInstances) {
    const std::int64_t sheet = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    const std::int64_t other = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    // The order of creation matters: a, b and newest get ids 0, 1 and 2, with b on the other sheet
    // between two sprites of the first. Destroying that sheet later has to remove the sprites on
    // both sides of b and leave b drawable.
    const std::int64_t a = A("createSprite", {I(sheet)}).asInt();
    const std::int64_t b = A("createSprite", {I(other)}).asInt();
    const std::int64_t newest = A("createSprite", {I(sheet)}).asInt();
    EXPECT_TRUE(A("destroySprite", {I(newest)}).asBool());
    EXPECT_FALSE(R("drawSprite", {I(newest), I(0), I(0)}).asBool());
    // A fresh id keeps a script's old handle from reaching a different sprite: newest was 2, so
    // next is 3 and 2 stays dead.
    const std::int64_t next = A("createSprite", {I(sheet)}).asInt();
    EXPECT_EQ(next, newest + 1) << "ids are not reused";
    EXPECT_FALSE(R("drawSprite", {I(newest), I(0), I(0)}).asBool());
    EXPECT_TRUE(R("drawSprite", {I(next), I(0), I(0)}).asBool());
    // The frame covers x 0..31 and y 0..15, so this is its last pixel.
    EXPECT_EQ(Pixel(31, 15), kRed);

    EXPECT_TRUE(A("destroySpriteSheet", {I(sheet)}).asBool());
    for (std::int64_t gone : {a, next}) EXPECT_FALSE(R("drawSprite", {I(gone), I(0), I(0)}).asBool()) << gone;
    EXPECT_TRUE(R("drawSprite", {I(b), I(40), I(0)}).asBool());

    // Names are compared as C strings: cut at a NUL, never matching when longer
    // than any name can be.
    EXPECT_TRUE(A("play", {I(b), S(std::string_view("a\0tail", 6))}).asBool());
    // These 40 letters begin with the animation name a, so a comparison of the first characters
    // alone would wrongly accept them.
    EXPECT_FALSE(A("play", {I(b), S(std::string(40, 'a'))}).asBool());

    // Empties the registries but leaves the device in place, which is why the next load succeeds
    // at once.
    Renderer::ReleaseDeviceResources();
    EXPECT_FALSE(R("drawSprite", {I(b), I(0), I(0)}).asBool());
    const std::int64_t again = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    EXPECT_EQ(A("createSprite", {I(again)}).asInt(), 0) << "ids start again after the teardown";
    EXPECT_TRUE(R("drawSprite", {I(0), I(0), I(0)}).asBool());
    // b was 1 before the teardown. Just sprite 0 has been made since, so the old handle finds
    // nothing.
    EXPECT_FALSE(R("drawSprite", {I(b), I(0), I(0)}).asBool());
}

TEST_F(SpriteBindingTest, UpdateTakesMillisecondsAndPlayTakesNames) {
    const std::int64_t sheet = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    const std::int64_t sprite = A("createSprite", {I(sheet)}).asInt();
    EXPECT_TRUE(A("update", {I(sprite), I(16)}).asBool());
    // Returns a copy taken under the lock, so each call shows the sprite as it is at that moment.
    // The registry's at() throws if the sprite is missing.
    auto state = [&] {
        std::lock_guard lock(Renderer::engineMutex);
        return Renderer::sprites.at(sprite).sprite;
    };
    EXPECT_FLOAT_EQ(state().time, 0.016f);
    // 16 ms and 500 ms add up to 0.516 s, past the 0.5 s of the first frame, so the sprite stands
    // on frame 1.
    EXPECT_TRUE(R("updateSprite", {I(sprite), I(500)}).asBool());
    EXPECT_EQ(state().frame, 1);
    EXPECT_TRUE(R("playSpriteAnimation", {I(sprite), S("empty")}).asBool());
    EXPECT_EQ(state().anim, 1);
    // Animation names are matched with their case, unlike the document name given to
    // loadSpriteSheetPacked.
    EXPECT_FALSE(A("play", {I(sprite), S("EMPTY")}).asBool());
    EXPECT_FALSE(A("update", {I(99), I(16)}).asBool());
}

TEST_F(SpriteBindingTest, WorldScaledAndRotatedDraws) {
    const std::int64_t sheet = A("loadSpriteSheet", {S("half.vyr")}).asInt();
    const std::int64_t sprite = A("createSprite", {I(sheet)}).asInt();

    // The world draw uses its own camera and leaves the identity behind.
    EXPECT_TRUE(R("setCameraTopLeftZoom", {I(10), I(10), I(2)}).asBool());
    // 20 - 10 and 60 - 10 put the sprite's top-left at (10, 50). The camera set just before, with
    // its zoom of 2, has no part in this.
    EXPECT_TRUE(R("drawSpriteWorld", {I(sprite), I(10), I(10), I(20), I(60)}).asBool());
    EXPECT_EQ(Pixel(10, 50), kRed);
    EXPECT_EQ(Pixel(9, 50), kBlack);
    // Had the earlier camera come back, this sprite would start at ((80 - 10) * 2, (0 - 10) * 2) =
    // (140, -20) and miss the probes. Unmoved, it covers x 80..111 and y 0..15.
    EXPECT_TRUE(R("drawSprite", {I(sprite), I(80), I(0)}).asBool());
    EXPECT_EQ(Pixel(80, 0), kRed) << "unshifted, unzoomed";
    EXPECT_EQ(Pixel(111, 15), kRed);
    EXPECT_EQ(Pixel(112, 0), kBlack);

    Clear();
    // The last two numbers are the drawn size itself, whatever the sheet's scale: 10 x 5 covers x
    // 0..9 and y 0..4.
    EXPECT_TRUE(R("drawSpriteScaled", {I(sprite), I(0), I(0), I(10), I(5)}).asBool());
    EXPECT_EQ(Pixel(9, 4), kRed);
    EXPECT_EQ(Pixel(10, 0), kBlack);
    EXPECT_EQ(Pixel(0, 5), kBlack);
    EXPECT_FALSE(R("drawSpriteScaled", {I(sprite), I(0), I(0), I(0), I(5)}).asBool());

    // 64 x 32 at scale 2 is 32 x 16 with its top-left at (40, 40): turned 90
    // degrees about (56, 48) it covers x 48..64, y 32..64.
    Clear();
    EXPECT_TRUE(R("drawSpriteRotated", {I(sprite), I(40), I(40), Value::fromFloat(90.0)}).asBool());
    EXPECT_EQ(Pixel(56, 48), kRed);
    // Unturned, the sprite would cover x 40..72 and y 40..56. This probe and the next lie outside
    // that box, while (44, 44) and (68, 50) lie inside it, so the set fails if the angle is
    // ignored.
    EXPECT_EQ(Pixel(50, 34), kRed);
    EXPECT_EQ(Pixel(62, 62), kRed);
    EXPECT_EQ(Pixel(44, 44), kBlack);
    EXPECT_EQ(Pixel(68, 50), kBlack);
    EXPECT_EQ(Pixel(56, 29), kBlack);

    // An animation without frames has nothing to draw.
    ASSERT_TRUE(A("play", {I(sprite), S("empty")}).asBool());
    EXPECT_FALSE(R("drawSpriteScaled", {I(sprite), I(0), I(0), I(10), I(5)}).asBool());
    EXPECT_FALSE(R("drawSpriteRotated", {I(sprite), I(0), I(0), Value::fromFloat(0.0)}).asBool());
    // The plain draw still answers true for the empty animation, where the scaled and rotated
    // draws answer false.
    EXPECT_TRUE(R("drawSprite", {I(sprite), I(0), I(0)}).asBool());
    EXPECT_FALSE(R("drawSpriteWorld", {I(99), I(0), I(0), I(0), I(0)}).asBool());
}

TEST_F(SpriteBindingTest, TextureStatisticsCountSheetTextures) {
    // SetUp has written files but loaded none, so the counts start at zero.
    EXPECT_EQ(R("textureCacheStats").asString(),
              "TextureStats: bgCache=0 (0.00 MiB), script=0 (0.00 MiB), spriteSheets=0 sheets/0 texRefs (0.00 MiB), "
              "unique=0, total=0.00 MiB");
    // 512 x 512 pixels of 4 bytes are 1,048,576 bytes, exactly 1.00 MiB, so counting the image
    // twice would show as 2.00.
    WritePng("big.png", 512, 512, kRed);
    WriteText("big.vyr", "TEXTURE big.png\nANIM a 1\nFRAME 0 0 1 1 1\n");
    ASSERT_GE(A("loadSpriteSheet", {S("big.vyr")}).asInt(), 0);
    ASSERT_GE(A("loadSpriteSheet", {S("big.vyr")}).asInt(), 0);
    // Two sheets share the cached image: two references, its bytes once.
    EXPECT_EQ(R("textureCacheStats").asString(),
              "TextureStats: bgCache=0 (0.00 MiB), script=0 (0.00 MiB), spriteSheets=2 sheets/2 texRefs (1.00 MiB), "
              "unique=1, total=1.00 MiB");
}

TEST_F(SpriteBindingTest, AProgramCallsTheMembersUnderBothModuleNames) {
    using VantaHollow::Testing::ProgramBuilder;
    BrackwenScript::Script::VM::VirtualMachine vm;
    // Binds the host functions to this machine. The program's callHost steps need it, so the test
    // stops here if it fails.
    ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    ProgramBuilder b;
    // sheet = animation.loadSpriteSheet; sprite = renderer.createSprite(sheet);
    // the result packs the ids and six booleans into one number.
    b.function("main", 0, 3)
        .pushString("half.vyr")
        .callHost("animation", "loadSpriteSheet", 1)
        .storeLocal(0)
        .loadLocal(0)
        .callHost("renderer", "createSprite", 1)
        .storeLocal(1)
        .loadLocal(1)
        .pushString("a")
        .callHost("animation", "play", 2)
        .toInt()
        .loadLocal(1)
        .pushInt(500)
        .callHost("animation", "update", 2)
        .toInt()
        .addInt()
        .loadLocal(1)
        .pushInt(4)
        .pushInt(4)
        .callHost("renderer", "drawSprite", 3)
        .toInt()
        .addInt()
        .loadLocal(1)
        .pushInt(16)
        .callHost("renderer", "updateSprite", 2)
        .toInt()
        .addInt()
        .loadLocal(0)
        .callHost("animation", "destroySpriteSheet", 1)
        .toInt()
        .addInt()
        .loadLocal(1)
        .callHost("animation", "destroySprite", 1)
        .toInt()
        .addInt()
        .storeLocal(2)
        .loadLocal(0)
        .pushInt(100)
        .mulInt()
        .loadLocal(1)
        .pushInt(10)
        .mulInt()
        .addInt()
        .loadLocal(2)
        .addInt()
        .ret();
    // The result is sheet * 100 + sprite * 10 + the number of true answers, so a wrong id shows
    // apart from a failed call: sheet 1 would give 105, sprite 1 would give 15.
    const auto program = b.load();
    // Ids 0 and 0; play, update, draw, update and destroy true, the sprite
    // already gone with its sheet.
    EXPECT_EQ(vm.callFunction(program, "main", {}).asInt(), 5);
    // The sprite was drawn before its sheet was destroyed, and the pixels already on the target
    // stay.
    EXPECT_EQ(Pixel(4, 4), kRed);
}

}  // namespace
