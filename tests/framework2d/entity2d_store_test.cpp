// The entity store: handles and slot reuse, the table reset, sprite binding
// and animations through a recording renderer group, facing, tags, camera.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/framework2d/entity2d_recording_renderer.h"

namespace {

using namespace Entity2DTesting;
using Calls = std::vector<std::string>;

TEST_F(Entity2DTest, HandlesCarryGenerationAndSlot) {
    // The high 32 bits hold the generation and the low 32 the slot index plus one, so slot 0 at
    // generation 1 is 4294967296 + 1. Reuse raises the generation to 2, giving 8589934593, which
    // is why the old handle still finds nothing.
    const E2::EntityHandle first = E2::Create("player");
    EXPECT_EQ(first, 4294967297);
    EXPECT_EQ(At(first).type, "player");
    EXPECT_TRUE(E2::Destroy(first));
    EXPECT_EQ(E2::FindEntity(first), nullptr);
    EXPECT_FALSE(E2::Destroy(first));
    const E2::EntityHandle again = E2::Create("");
    EXPECT_EQ(again, 8589934593);
    EXPECT_EQ(E2::FindEntity(first), nullptr);
    EXPECT_EQ(At(again).type, "");
    EXPECT_EQ(E2::Count(), 1);
}

TEST_F(Entity2DTest, FreedSlotsAreReusedLastInFirstOut) {
    std::vector<E2::EntityHandle> h;
    for (int i = 0; i < 6; ++i) h.push_back(E2::Create("t"));
    ASSERT_TRUE(E2::Destroy(h[2]));
    ASSERT_TRUE(E2::Destroy(h[5]));
    // Slot 5 was freed last, so it is handed out first, then slot 2, both at generation 2. With
    // the free list empty, the third call adds slot 6 at generation 1. The count is 6 - 2 + 3 = 7.
    EXPECT_EQ(E2::Create("a"), E2::MakeHandle(2, 5));
    EXPECT_EQ(E2::Create("b"), E2::MakeHandle(2, 2));
    EXPECT_EQ(E2::Create("c"), E2::MakeHandle(1, 6));
    EXPECT_EQ(E2::Count(), 7);
}

TEST_F(Entity2DTest, ReusedSlotStartsFromTheDefaults) {
    const E2::EntityHandle h = E2::Create("old");
    E2::Entity& e = At(h);
    // Each value set here differs from its default, so anything left over from the old entity
    // would show. The generation does carry on, as it is what makes old handles fail.
    e.x = 5;
    e.solid = true;
    e.layer = 9;
    e.tags = {"x"};
    e.events.push_back({.name = "n"});
    ASSERT_TRUE(E2::Destroy(h));
    const E2::Entity& fresh = At(E2::Create("new"));
    EXPECT_EQ(fresh.generation, 2u);
    EXPECT_EQ(fresh.x, 0.0);
    EXPECT_FALSE(fresh.solid);
    EXPECT_EQ(fresh.layer, 0);
    EXPECT_TRUE(fresh.tags.empty());
    EXPECT_TRUE(fresh.events.empty());
    EXPECT_EQ(fresh.width, 32.0);
    EXPECT_EQ(fresh.facing, 4);
    EXPECT_EQ(fresh.spriteId, -1);
}

TEST_F(Entity2DTest, FindEntityRejectsWhatNamesNoLiveSlot) {
    const E2::EntityHandle live = E2::Create("t");
    struct Case {
        const char* name;
        E2::EntityHandle handle;
    };
    // A zero low half would mean index -1 once the one is subtracted. The negative case keeps the
    // live slot number and adds just the sign bit. MakeHandle(1, 1) is one past a table of one
    // slot, and index 0xFFFFFFFE plus one fills the low half with ones, the largest it can hold.
    const Case cases[] = {
        {"zero", 0},
        {"minus one", -1},
        {"lowest", std::numeric_limits<std::int64_t>::min()},
        {"negative with a live low half",
         static_cast<std::int64_t>(static_cast<std::uint64_t>(live) | (std::uint64_t{1} << 63))},
        {"zero low half", std::int64_t{1} << 32},
        {"index beyond the table", E2::MakeHandle(1, 1)},
        {"far beyond the table", E2::MakeHandle(1, 0xFFFFFFFEu)},
        {"wrong generation", E2::MakeHandle(2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E2::FindEntity(c.handle), nullptr);
    }
    EXPECT_NE(E2::FindEntity(live), nullptr);
}

TEST_F(Entity2DTest, ClearAllRestartsTheTableAndKeepsTheSettings) {
    ASSERT_TRUE(E2::RegisterSprite("hero", "hero.json"));
    const E2::EntityHandle a = E2::Create("a");
    const E2::EntityHandle b = E2::Create("b");
    ASSERT_TRUE(E2::SetSprite(b, "hero"));
    E2::Create("c");
    ASSERT_TRUE(E2::Destroy(a));
    E2::State().contactPairs.insert({a, b});
    E2::SetCamera(3, 4, 2);
    E2::State().paused = true;
    E2::State().autoRender = false;
    log->Take();

    // One sprite instance exists, b's, so one destroy is expected. The sheet keeps its cache
    // entry, which is separate from the instances made from it.
    E2::ClearAll();
    EXPECT_EQ(log->Take(), (Calls{"destroySprite(0)"}));
    EXPECT_EQ(E2::Count(), 0);
    EXPECT_TRUE(E2::State().slots.empty());
    EXPECT_TRUE(E2::State().freeSlots.empty());
    EXPECT_TRUE(E2::State().contactPairs.empty());
    EXPECT_EQ(E2::State().cameraZoom, 2);
    EXPECT_TRUE(E2::State().paused);
    EXPECT_FALSE(E2::State().autoRender);
    EXPECT_EQ(E2::State().spriteRegistry.size(), 1u);
    EXPECT_EQ(E2::State().sheetCache.at("hero.json"), 0);

    // A handle issued before the reset names the entity that takes its slot now.
    const E2::EntityHandle fresh = E2::Create("fresh");
    // Dropping the slots drops their generations too, so counting starts again at 1 and the number
    // equals a. Code that stores handles must let go of them across a ClearAll.
    EXPECT_EQ(fresh, 4294967297);
    EXPECT_EQ(fresh, a);
    EXPECT_EQ(At(a).type, "fresh");
}

TEST_F(Entity2DTest, RegisteringNeedsANameAndAPath) {
    EXPECT_FALSE(E2::RegisterSprite("", "p.json"));
    EXPECT_FALSE(E2::RegisterSprite("n", ""));
    EXPECT_TRUE(E2::RegisterSprite("n", "first.json"));
    // Registering only records the path, a later one replacing an earlier one. The sheet is first
    // asked for when an entity binds the name, hence the empty log.
    EXPECT_TRUE(E2::RegisterSprite("n", "second.json"));
    EXPECT_EQ(E2::State().spriteRegistry.at("n"), "second.json");
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Entity2DTest, SpriteBinding) {
    log->sheetIds["broken.json"] = -1;
    ASSERT_TRUE(E2::RegisterSprite("hero", "hero.json"));
    ASSERT_TRUE(E2::RegisterSprite("broken", "broken.json"));
    const E2::EntityHandle a = E2::Create("a");
    const E2::EntityHandle b = E2::Create("b");

    // Two entities on one name: one sheet load, one instance each.
    EXPECT_TRUE(E2::SetSprite(a, "hero"));
    EXPECT_TRUE(E2::SetSprite(b, "hero"));
    EXPECT_EQ(log->Take(), (Calls{"loadSpriteSheet(hero.json)", "createSprite(0)", "createSprite(0)"}));
    EXPECT_EQ(At(a).spriteId, 0);
    EXPECT_EQ(At(b).spriteId, 1);
    EXPECT_EQ(At(a).spriteName, "hero");

    // An unregistered name (names are case-sensitive) keeps the old sprite.
    EXPECT_FALSE(E2::SetSprite(a, "Hero"));
    EXPECT_FALSE(E2::SetSprite(a, "nobody"));
    EXPECT_TRUE(log->Take().empty());
    EXPECT_EQ(At(a).spriteId, 0);
    EXPECT_EQ(At(a).spriteName, "hero");

    // A failed load is not cached: the next binding loads again; the old
    // instance stays.
    EXPECT_FALSE(E2::SetSprite(a, "broken"));
    EXPECT_FALSE(E2::SetSprite(a, "broken"));
    EXPECT_EQ(log->Take(), (Calls{"loadSpriteSheet(broken.json)", "loadSpriteSheet(broken.json)"}));
    EXPECT_EQ(At(a).spriteId, 0);
    log->sheetIds["broken.json"] = 7;
    EXPECT_TRUE(E2::SetSprite(a, "broken"));
    // The old instance is destroyed only once the new sheet has loaded, so a failed load leaves
    // the entity with its old sprite. Sheet 7 then gives instance 2: the recorder does not hand
    // out 0 again.
    EXPECT_EQ(log->Take(), (Calls{"loadSpriteSheet(broken.json)", "destroySprite(0)", "createSprite(7)"}));

    // Destroying one entity destroys only its own instance.
    EXPECT_TRUE(E2::Destroy(b));
    EXPECT_EQ(log->Take(), (Calls{"destroySprite(1)"}));
    EXPECT_EQ(At(a).spriteId, 2);
}

TEST_F(Entity2DTest, FailedInstanceKeepsTheNameAndAnswersFalse) {
    HostApiRenderer group = RecordingGroup(log);
    group.createSprite = nullptr;  // an empty member: its wrapper answers -1
    E2::AttachRenderer(group);
    ASSERT_TRUE(E2::RegisterSprite("hero", "hero.json"));
    const E2::EntityHandle a = E2::Create("a");
    // A failure at this stage differs from a failed load: the entity already carries the new name
    // although no instance exists, and PlayAnim has nothing to act on.
    EXPECT_FALSE(E2::SetSprite(a, "hero"));
    EXPECT_EQ(At(a).spriteId, -1);
    EXPECT_EQ(At(a).spriteName, "hero");
    EXPECT_FALSE(E2::PlayAnim(a, "walk"));
}

TEST_F(Entity2DTest, WithoutARendererNothingLoads) {
    E2::State().rendererFunctions.reset();
    ASSERT_TRUE(E2::RegisterSprite("hero", "hero.json"));
    const E2::EntityHandle a = E2::Create("a");
    EXPECT_FALSE(E2::SetSprite(a, "hero"));
    // A missing renderer leaves no entry in the cache, so nothing recorded here stands in the way
    // of a real load later.
    EXPECT_TRUE(E2::State().sheetCache.empty());
    EXPECT_TRUE(E2::Destroy(a));
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Entity2DTest, AnimationsAreNotRestartedAndStopFreezes) {
    ASSERT_TRUE(E2::RegisterSprite("hero", "hero.json"));
    const E2::EntityHandle a = E2::Create("a");
    EXPECT_FALSE(E2::PlayAnim(a, "walk"));  // no sprite instance yet
    ASSERT_TRUE(E2::SetSprite(a, "hero"));
    log->Take();

    EXPECT_TRUE(E2::PlayAnim(a, "walk"));
    // Asking for the animation already set answers true without a second play call, so a script
    // may ask on every frame and the animation still runs on.
    EXPECT_TRUE(E2::PlayAnim(a, "walk"));
    EXPECT_EQ(log->Take(), (Calls{"play(0,walk)"}));

    At(a).animationSpeed = 0;  // entity2d.stop_anim
    EXPECT_TRUE(E2::PlayAnim(a, "run"));
    EXPECT_EQ(log->Take(), (Calls{"play(0,run)"}));
    // At speed 0 the step's 500 ms come to 0, so no update is sent and the picture stands still,
    // even though the new animation was set. Speed 1 sends the full 500.
    E2::Step(0.5);
    EXPECT_TRUE(log->Take().empty());
    At(a).animationSpeed = 1;  // entity2d.set_anim_speed
    E2::Step(0.5);
    EXPECT_EQ(log->Take(), (Calls{"update(0,500)"}));
    EXPECT_EQ(At(a).animationName, "run");
    EXPECT_FALSE(E2::PlayAnim(0, "run"));
}

TEST(Entity2DFacingTest, NamesAreExactAndFallBackToSouth) {
    struct Case {
        const char* name;
        std::int32_t index;
    };
    // Indices go clockwise from north in steps of 45 degrees. Matching is by exact text, so upper
    // case, a trailing space or a full word falls back to 4, which is also the facing of a new
    // entity.
    const Case cases[] = {{"n", 0}, {"ne", 1}, {"e", 2}, {"se", 3}, {"s", 4},  {"sw", 5},
                          {"w", 6}, {"nw", 7}, {"N", 4}, {"", 4},   {"n ", 4}, {"north", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E2::FacingIndex(c.name), c.index);
    }
    EXPECT_EQ(E2::FacingName(7), "nw");
    EXPECT_EQ(E2::FacingName(-1), "s");
    EXPECT_EQ(E2::FacingName(8), "s");
}

TEST_F(Entity2DTest, TagsKeepOrderWithoutDuplicates) {
    E2::Entity& e = At(E2::Create("t"));
    EXPECT_EQ(E2::GetTags(e), "");
    // An empty tag is kept like any other and shows as two commas in a row, while the second a is
    // ignored and does not move the first.
    for (const char* tag : {"a", "b", "a", "", "c"}) E2::AddTag(e, tag);
    EXPECT_EQ(E2::GetTags(e), "a,b,,c");
    EXPECT_TRUE(E2::HasTag(e, ""));
    E2::RemoveTag(e, "b");
    E2::RemoveTag(e, "zzz");
    EXPECT_EQ(E2::GetTags(e), "a,,c");
    EXPECT_FALSE(E2::HasTag(e, "b"));
}

TEST_F(Entity2DTest, CameraZoomIsAWholeNumberOfAtLeastOne) {
    struct Case {
        const char* name;
        double zoom;
        std::int32_t stored;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Both 0.5 and NaN would truncate to 0, and a zoom below 1 is lifted to 1. At the top the
    // value stops at the 32-bit limit.
    const Case cases[] = {
        {"zero", 0.0, 1},
        {"half", 0.5, 1},
        {"fraction truncates", 2.7, 2},
        {"NaN", std::nan(""), 1},
        {"negative", -5.0, 1},
        {"negative infinity", -inf, 1},
        {"infinity saturates", inf, std::numeric_limits<std::int32_t>::max()},
        {"beyond 32 bits saturates", 1e12, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2::SetCamera(-1.5, 2.5, c.zoom);
        EXPECT_EQ(E2::State().cameraZoom, c.stored);
    }
    // Position, unlike zoom, is stored with its fraction; Render cuts it when it sets the camera.
    EXPECT_EQ(E2::State().cameraX, -1.5);
    EXPECT_EQ(E2::State().cameraY, 2.5);
}

TEST(Entity2DNumbersTest, ConversionsSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
    constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        double value;
        std::int64_t trunc64;
        std::int32_t trunc32;
        std::int32_t nearest32;
    };
    // Casting an out-of-range double to an integer is undefined in C++, so the limits have to be
    // handled before a cast. 2^63 is one above the largest int64, which a double cannot hold
    // exactly, while -2^63 is exact and in range. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3. 2147483647.5 truncates into range but rounds to 2147483648, so only the
    // rounded result saturates.
    const Case cases[] = {
        {"positive fraction", 12.9, 12, 12, 13},
        {"negative fraction", -3.7, -3, -3, -4},
        {"half up", 2.5, 2, 2, 3},
        {"half down", -2.5, -2, -2, -3},
        {"NaN", std::nan(""), 0, 0, 0},
        {"infinity", inf, i64max, i32max, i32max},
        {"negative infinity", -inf, i64min, i32min, i32min},
        {"2^63", 9223372036854775808.0, i64max, i32max, i32max},
        {"-2^63 is in range", -9223372036854775808.0, i64min, i32min, i32min},
        {"2^31", 2147483648.0, 2147483648, i32max, i32max},
        {"just below 2^31", 2147483647.4, 2147483647, i32max, i32max},
        {"rounds up out of range", 2147483647.5, 2147483647, i32max, i32max},
        {"-2^31 - 1", -2147483649.0, -2147483649, i32min, i32min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E2::TruncateToInt64(c.value), c.trunc64);
        EXPECT_EQ(E2::TruncateToInt32(c.value), c.trunc32);
        EXPECT_EQ(E2::NearestInt32(c.value), c.nearest32);
    }
}

}  // namespace
