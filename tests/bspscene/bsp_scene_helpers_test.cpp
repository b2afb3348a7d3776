/*
 * Tests the small helpers of the BSP scene, mostly with tables of inputs and expected values, and
 * then the file helpers on real files under root_. The tables lean on odd input: NaN and negative
 * numbers, a previous band out of range, suffixes longer than the text and nearly opposite
 * vectors. SCOPED_TRACE names the table row, so a failure inside a loop tells which one it was.
 */
#include "bspscene/bsp_scene_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/vec3_math.h"
#include "tests/bspscene/level_test_support.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a band that carries only a switch distance, stored as raw float bytes at offset 4 of
// passedOn. memcpy writes them without needing an aligned float there.
Mesh2LodRange Range(float switchDistance) {
    Mesh2LodRange r;
    std::memcpy(r.passedOn + 4, &switchDistance, sizeof switchDistance);
    return r;
}

using vh::core::Length;

TEST(BspSceneHelpers, PickLodBand) {
    const Mesh2LodRange bands[] = {Range(0), Range(20), Range(40)};
    struct Case {
        std::string_view name;
        float distance;
        int32_t previous;
        float hysteresis;
        uint32_t expected;
    };
    // With switches at 20 and 40 and a hysteresis of 0.75, band 0 is left only beyond 20.75 and
    // band 1 returns to 0 only below 19.25. So 20.5 and 19.5 keep the previous band, while 20.8
    // and 19.2 change it.
    const Case cases[] = {
        {"stays near below the next switch", 20.5f, 0, 0.75f, 0},
        {"moves on past the hysteresis", 20.8f, 0, 0.75f, 1},
        {"stays near above its own switch", 19.5f, 1, 0.75f, 1},
        {"moves back past the hysteresis", 19.2f, 1, 0.75f, 0},
        {"no previous band: the raw pick at once", 25, -1, 0.75f, 1},
        {"previous out of range: the raw pick", 45, 3, 0.75f, 2},
        {"far", 100, 2, 0.75f, 2},
        {"NaN distance from band 0", kNaN, 0, 0.75f, 0},
        {"NaN distance from band 1", kNaN, 1, 0.75f, 0},
        {"NaN distance from band 2", kNaN, 2, 0.75f, 0},
        {"NaN distance without previous", kNaN, -1, 0.75f, 0},
        {"negative distance", -5, -1, 0.75f, 0},
        {"a hysteresis that is not finite counts as 0", 20.5f, 0, kNaN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PickLodBand(bands, c.distance, c.previous, c.hysteresis), c.expected);
    }
    // An empty list also gives 0, so the result is not a valid index until the caller knows that
    // there is a band.
    EXPECT_EQ(PickLodBand({}, 50, 1, 0.75f), 0u);
    // Bands whose switch distance is NaN or negative are not chosen, although 50 lies beyond -1.
    const Mesh2LodRange unusable[] = {Range(0), Range(kNaN), Range(-1)};
    EXPECT_EQ(PickLodBand(unusable, 50, -1, 0), 0u);
}

TEST(BspSceneHelpers, BoxesScalesKeysAndSuffixes) {
    struct YawCase {
        std::string_view name;
        Vec3 extents;
        float scale, yaw;
        bool zUp;
        Vec3 expected;
    };
    // The result is the half size of the axis-aligned box around the turned one: at yaw 45, x is 1
    // * 0.7071 + 1 * 0.7071 = 1.4142. The extent along the up axis takes only the scale.
    const YawCase yaws[] = {
        {"yaw 0, scale 2", {1, 2, 3}, 2, 0, false, {2, 4, 6}},
        {"yaw 90 swaps x and z with Y up", {1, 2, 3}, 1, 90, false, {3, 2, 1}},
        {"yaw 90 swaps x and y with Z up", {1, 2, 3}, 1, 90, true, {2, 1, 3}},
        {"a negative scale counts as 1", {1, 2, 3}, -2, 90, false, {3, 2, 1}},
        {"a NaN scale counts as 1", {1, 2, 3}, kNaN, 0, false, {1, 2, 3}},
        {"negative and NaN extents give 0", {-1, kNaN, 3}, 1, 0, false, {0, 0, 3}},
        {"yaw 45 with Y up", {1, 2, 1}, 1, 45, false, {1.41421356f, 2, 1.41421356f}},
    };
    for (const YawCase& c : yaws) {
        SCOPED_TRACE(c.name);
        ExpectVec3Near(YawRotatedHalfExtents(c.extents, c.scale, c.yaw, c.zUp), c.expected, 1e-5f);
    }

    BspMetaEntity entity;
    entity.scale = 3;
    EXPECT_EQ(EffectiveEntityScale(entity), 3.0f);
    entity.source = "Editor";
    // The scale of 3 is ignored for an entity whose source is Editor.
    EXPECT_EQ(EffectiveEntityScale(entity), 1.0f);
    entity.source = "game";
    entity.scale = -1;
    EXPECT_EQ(EffectiveEntityScale(entity), 1.0f);
    entity.scale = kNaN;
    EXPECT_EQ(EffectiveEntityScale(entity), 1.0f);

    struct SuffixCase {
        std::string_view text, suffix;
        bool expected;
    };
    // Only ASCII letters are folded: the last row holds the UTF-8 bytes of É and é, which stay
    // different. A suffix longer than the text does not match, and an empty one does.
    const SuffixCase suffixes[] = {
        {"model.VHMESH", ".vhmesh", true}, {"model.vhmesh", ".VHMESH", true}, {"a", "", true}, {"ab", "xab", false},
        {"x.vhmesh", ".vhmesx", false},    {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const SuffixCase& c : suffixes) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.suffix));
        EXPECT_EQ(EndsWithNoCase(c.text, c.suffix), c.expected);
    }
    EXPECT_EQ(ToLowerAscii("AbC-\xC3\x89"), "abc-\xC3\x89");

    EXPECT_EQ(MakeGridKey(-3, 12), "-3:12");
    // The smallest 32-bit int is written as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(MakeGridKey(0, -2147483647 - 1), "0:-2147483648");
}

TEST(BspSceneHelpers, SlerpVec3) {
    struct Case {
        std::string_view name;
        Vec3 a, b;
        float t;
        Vec3 expected;
    };
    // Direction turns along the arc while length is blended: lengths 2 and 4 give 3 at t 0.5, and
    // 3 * 0.7071 = 2.1213 on both axes. Exactly opposite vectors define no plane to turn in, and
    // the expected result is the linear blend, here zero.
    const Case cases[] = {
        {"a zero vector gives the linear blend", {0, 0, 0}, {4, 0, 0}, 0.25f, {1, 0, 0}},
        {"a tiny angle gives the linear blend", {1, 0, 0}, {2, 1e-5f, 0}, 0.5f, {1.5f, 5e-6f, 0}},
        {"unit vectors at 90 degrees", {1, 0, 0}, {0, 1, 0}, 0.5f, {0.70710678f, 0.70710678f, 0}},
        {"lengths blend linearly", {2, 0, 0}, {0, 4, 0}, 0.5f, {2.12132034f, 2.12132034f, 0}},
        {"exactly opposite unit vectors at t 0.5", {1, 0, 0}, {-1, 0, 0}, 0.5f, {0, 0, 0}},
        {"t 0 is a", {1, 2, 3}, {-3, 1, 0}, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVec3Near(SlerpVec3(c.a, c.b, c.t), c.expected, 1e-5f);
    }
    // A linear blend would cut the corner: at t 0.3 its length would be about 0.76 instead of 1.
    for (float t : {0.1f, 0.3f, 0.77f}) EXPECT_NEAR(Length(SlerpVec3({1, 0, 0}, {0, 1, 0}, t)), 1.0f, 1e-6f) << t;
    // Nearly opposite: the float dot product rounds to -1, yet the result stays
    // on the circle of radius 5 instead of jumping away.
    for (float y : {1e-3f, 1e-6f, 5e-8f}) {
        const Vec3 mid = SlerpVec3({5, 0, 0}, {-5, y, 0}, 0.5f);
        EXPECT_NEAR(Length(mid), 5.0f, 1e-3f) << y;
        EXPECT_TRUE(std::isfinite(mid.x) && std::isfinite(mid.y)) << y;
    }
}

using BspSceneFiles = LevelFilesTest;

TEST_F(BspSceneFiles, ReadAndAppend) {
    Write("empty.bin", std::string());
    Write("some.bin", std::string("xyz"));
    EXPECT_TRUE(ReadFileBytes(root_ / "empty.bin").empty());
    // An absent file gives the same empty result as an empty one, so a caller cannot tell them
    // apart by it.
    EXPECT_TRUE(ReadFileBytes(root_ / "missing.bin").empty());
    EXPECT_EQ(ReadFileBytes(root_ / "some.bin"), (std::vector<std::uint8_t>{'x', 'y', 'z'}));

    AppendLineToTextFile(root_ / "log.txt", "first");
    AppendLineToTextFile(root_ / "log.txt", "");
    AppendLineToTextFile(root_ / "log.txt", "second\n");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(root_ / "log.txt");
    // A call adds \r\n whatever the text ends in: the empty text leaves a blank line, and
    // "second\n" keeps its own \n before the \r\n.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first\r\n\r\nsecond\n\r\n");

    // The folder is not created, and the line is dropped without an exception.
    AppendLineToTextFile(root_ / "no/such/folder/log.txt", "lost");
    EXPECT_FALSE(std::filesystem::exists(root_ / "no"));
}

}  // namespace
}  // namespace VantaHollow::Testing
