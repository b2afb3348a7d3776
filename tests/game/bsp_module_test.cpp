// The `bsp` script module as a script meets it: the game layer's attach step
// fills a table, and every row is called through the dispatcher.
#include "fps/bsp_module.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "game/game_layer.h"
#include "platform/assets/asset_layer_testing.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/game/game_layer_test_access.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow {

namespace {

namespace fs = std::filesystem;
using BindingTesting::Args;
using BindingTesting::B;
using BindingTesting::Call;
using BindingTesting::F;
using BindingTesting::I;
using BindingTesting::S;
using BindingTesting::Value;
using HostApiTesting::sameValue;
using Testing::WriteFileForTest;

// Lays the floats end to end in native byte order with no header, four bytes each, so Pack({1, 1,
// 0}) is 12 bytes. The rows cut or lengthen such strings by one byte to reach the size checks.
std::string Pack(std::initializer_list<float> words) {
    std::string bytes(words.size() * 4, '\0');
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

// Counts in four-byte words, not bytes: word 3 is bytes 12 to 15. Nothing checks the range, so
// assert the string's size before calling.
float FloatAt(const std::string& bytes, size_t word) {
    float v = 0;
    std::memcpy(&v, bytes.data() + word * 4, 4);
    return v;
}

// The integer twin of FloatAt, needed because a ray result mixes integer and float words in one
// string.
int32_t IntAt(const std::string& bytes, size_t word) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + word * 4, 4);
    return v;
}

// Each test gets its own layer and its own table, and Attach ties the table's functions to that
// layer. api_ is declared after layer_, so it is destroyed before the layer its functions reach.
class BspModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter separates the tests of one process and the pid separates processes running
        // at the same time, so no two share a directory.
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("vh_bspmodule_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // A process id can come round again, so a directory left by an earlier run is cleared
        // first.
        fs::remove_all(root_);
        fs::create_directories(root_);
        Assets::ResetAssetLayerForTesting();
        GameLayerTestAccess::Attach(layer_, api_);
    }
    void TearDown() override {
        Assets::ResetAssetLayerForTesting();
        // The overload with an error code does not throw for a file that cannot be removed, so
        // cleanup cannot fail a test that passed.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // One box from (-1, 0, -1) to (1, 1, 1): one leaf.
    std::string BoxLevel(const std::string& name) {
        Testing::LevelBuilder builder;
        builder.AddBox({-1, 0, -1}, {1, 1, 1});
        // The expected bounds are copied from the builder instead of being written out a second
        // time. They stay zero until this runs, so call BoxLevel before building a row that reads
        // them.
        leafMin_ = builder.leaves[0].min;
        leafMax_ = builder.leaves[0].max;
        const fs::path path = root_ / name;
        EXPECT_TRUE(WriteFileForTest(path, builder.Bytes()));
        return path.string();
    }

    // Split planes x = 0, then y = 0 in front and z = 0 behind, over four
    // leaves without faces; a waypoint graph beside it.
    std::string TreeLevelWithNav(const std::string& name) {
        Testing::Bsp1File file;
        file.planes = {{{1, 0, 0}, 0}, {{0, 1, 0}, 0}, {{0, 0, 1}, 0}};
        // A child of zero or more is a node index, and a negative one is the complement of a leaf
        // index: ~0 is -1 for leaf 0, ~3 is -4 for leaf 3. The point (1, -1, 0) is in front of x =
        // 0, goes to node 1, lies behind y = 0 and ends at ~1, leaf 1.
        file.nodes = {{.plane = 0, .front = 1, .back = 2},
                      {.plane = 1, .front = ~0, .back = ~1},
                      {.plane = 2, .front = ~2, .back = ~3}};
        // All four leaves have the same bounds, so the leaf found for a point can only come from
        // the walk down the planes.
        file.leaves.assign(4, Testing::BspLeafRecord{{-1, -1, -1}, {1, 1, 1}, 0, 0});
        const fs::path path = root_ / name;
        EXPECT_TRUE(WriteFileForTest(path, file.Build()));
        Testing::NavFile nav;
        // A row 0 - 1 - 2, a waypoint 100 below (10, 0, 10) and one 0.01 above (10.1, 0, 10).
        nav.waypoints = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {10, -100, 10}, {10.1f, 0.01f, 10}};
        // Waypoints 3 and 4 have no edge. They serve the nearest and reachable rows and cannot
        // turn up in a path between 0, 1 and 2.
        nav.edges = {{0, 1}, {1, 2}};
        // The waypoint file replaces the level's extension (tree.vhnav), while the metadata file
        // adds to the full name (tree.vhbsp.json).
        EXPECT_TRUE(WriteFileForTest(fs::path(path).replace_extension(".vhnav"), nav.Build()));
        return path.string();
    }

    Value Bsp(const char* function, const Args& args) { return Call(api_, "bsp", function, args); }

    fs::path root_;
    BrackwenGameLayer layer_;
    Game::Scripting::HostApi api_;
    Vec3 leafMin_{}, leafMax_{};
};

// The rows share one table and run in order, because the handles handed out by the first loads are
// the arguments of later rows. Moving, adding or removing a load row shifts the handles that
// follow.
TEST_F(BspModule, EveryRowThroughTheDispatcher) {
    const std::string box = BoxLevel("box.vhbsp");
    const std::string tree = TreeLevelWithNav("tree.vhbsp");
    const std::string meta = root_.string() + "/tree.vhbsp.json";
    ASSERT_TRUE(WriteFileForTest(meta, Testing::MetaBuilder().PlayerStart({1, 2, 3}).Text()));
    // Built from the same calls as the file, so the row compares the returned text with the file's
    // whole content.
    const std::string metaText = Testing::MetaBuilder().PlayerStart({1, 2, 3}).Text();

    // Seven floats, 28 bytes: origin, direction, greatest distance. This ray starts at y = 5 and
    // points down at the box, whose top is at y = 1; rayUp starts at the same point and leads away
    // from it.
    const std::string rayDown = Pack({0, 5, 0, 0, -1, 0, 10});
    const std::string rayUp = Pack({0, 5, 0, 0, 1, 0, 10});

    // Handles: box 1, tree 2, box again 3 after 1 is gone; the box level is 3
    // and the tree level 2 from then on.
    struct Row {
        const char* what;
        const char* function;
        Args args;
        // A default Value is expected where there is no metadata, player start or bounds to give.
        // Other functions report failure within their own type: -1, false, 0 or an empty string.
        Value want;
    };
    // From x = 1.2, waypoint 1 is 0.2 away and waypoint 2 is 0.8, so the text query gives 1. In
    // the reachable rows the fifth argument decides: at 0 the waypoint 0.01 above is passed over
    // for the one 100 below, at 0.02 it is accepted and wins. The path to (2, 0, 0.5) ends at (2,
    // 0, 0), as paths list waypoints and not the positions asked for.
    const Row rows[] = {
        {"first load", "loadLevel", {S(box)}, I(1)},
        {"second load", "loadLevel", {S(tree)}, I(2)},
        {"unload 1", "unloadLevel", {I(1)}, B(true)},
        {"handles are never reused", "loadLevel", {S(box)}, I(3)},
        {"unload 1 again", "unloadLevel", {I(1)}, B(false)},
        {"unload unknown", "unloadLevel", {I(99)}, B(false)},
        {"missing file", "loadLevel", {S(root_.string() + "/none.vhbsp")}, I(-1)},
        {"accel", "buildRaycastAccel", {I(3)}, B(true)},
        {"accel unknown", "buildRaycastAccel", {I(1)}, B(false)},
        {"meta absent", "getMetaJson", {I(3)}, Value()},
        {"meta present", "getMetaJson", {I(2)}, S(metaText)},
        {"meta unknown", "getMetaJson", {I(1)}, Value()},
        {"player start", "getPlayerStartPosPacked", {I(2)}, S(Pack({1, 2, 3}))},
        {"no player start", "getPlayerStartPosPacked", {I(3)}, Value()},
        {"one-leaf bounds",
         "getWorldBoundsPacked",
         {I(3)},
         S(Pack({leafMin_.x, leafMin_.y, leafMin_.z, leafMax_.x, leafMax_.y, leafMax_.z}))},
        {"bounds unknown", "getWorldBoundsPacked", {I(7)}, Value()},
        {"ray of 27 bytes", "raycastWorldPacked", {I(3), S(rayDown.substr(0, 27))}, S("")},
        {"ray of 29 bytes", "raycastWorldPacked", {I(3), S(rayDown + "x")}, S("")},
        {"ray unknown level", "raycastWorldPacked", {I(1), S(rayDown)}, S("")},
        {"point of 11 bytes", "findLeafForPointPacked", {I(2), S(Pack({1, 1, 0}).substr(0, 11))}, I(-1)},
        {"point of 13 bytes", "findLeafForPointPacked", {I(2), S(Pack({1, 1, 0}) + "x")}, I(-1)},
        {"front, front", "findLeafForPointPacked", {I(2), S(Pack({1, 1, 0}))}, I(0)},
        {"front, back", "findLeafForPointPacked", {I(2), S(Pack({1, -1, 0}))}, I(1)},
        {"back, on the plane counts as front", "findLeafForPointPacked", {I(2), S(Pack({-1, 0, 0}))}, I(2)},
        {"back, back", "findLeafForPointPacked", {I(2), S(Pack({-1, 0, -1}))}, I(3)},
        {"NaN goes back at every plane", "findLeafForPointPacked", {I(2), S(Pack({std::nanf(""), 1, 1}))}, I(3)},
        {"nav present", "navHasNav", {I(2)}, B(true)},
        {"nav absent", "navHasNav", {I(3)}, B(false)},
        {"waypoints", "navWaypointCount", {I(2)}, I(5)},
        {"waypoints without nav", "navWaypointCount", {I(3)}, I(0)},
        {"waypoint 1", "navGetWaypointPosStr", {I(2), I(1)}, S("1.000000|0.000000|0.000000")},
        {"waypoint -1", "navGetWaypointPosStr", {I(2), I(-1)}, S("")},
        {"waypoint at the count", "navGetWaypointPosStr", {I(2), I(5)}, S("")},
        {"nearest by text", "navFindNearestWaypointPosStr", {I(2), S(" 1.2 | 0 | 0")}, I(1)},
        {"nearest by bad text", "navFindNearestWaypointPosStr", {I(2), S("1.2|0")}, I(-1)},
        {"nearest without nav", "navFindNearestWaypointPosStr", {I(3), S("1|0|0")}, I(-1)},
        {"nearest by floats", "navFindNearestWaypointXYZ", {F(1.9), F(0), F(0), I(2)}, I(2)},
        {"reachable: 100 below",
         "navFindNearestReachableWaypointXYZ",
         {F(10.1), F(0), F(10), F(100), F(0), I(2)},
         I(3)},
        {"reachable: 0.01 above",
         "navFindNearestReachableWaypointXYZ",
         {F(10.1), F(0), F(10), F(100), F(0.02), I(2)},
         I(4)},
        {"reachable: negative", "navFindNearestReachableWaypointXYZ", {F(10), F(0), F(10), F(-1), F(0), I(2)}, I(-1)},
        {"path by positions",
         "navFindPathPosStr",
         {I(2), S("0|0|0"), S("2|0|0.5")},
         S("0.000000|0.000000|0.000000\n1.000000|0.000000|0.000000\n2.000000|0.000000|0.000000")},
        {"path by positions, bad text", "navFindPathPosStr", {I(2), S("0|0"), S("2|0|0")}, S("")},
        {"path by index",
         "navFindPathWaypointIdx",
         {I(2), I(2), I(1)},
         S("2.000000|0.000000|0.000000\n1.000000|0.000000|0.000000")},
        {"path by index, goal at the count", "navFindPathWaypointIdx", {I(2), I(0), I(5)}, S("")},
        {"path as indices", "navFindPathWaypointIdxs", {I(2), I(0), I(2)}, S("0\n1\n2")},
        {"path as indices, same ends", "navFindPathWaypointIdxs", {I(2), I(1), I(1)}, S("1")},
        {"path without nav", "navFindPathWaypointIdxs", {I(3), I(0), I(0)}, S("")},
        {"agents step", "navAgentsStepPacked", {I(2), S("x")}, I(0)},
        {"agents targets", "navAgentsGetNextTargetsPacked", {I(2), S("x")}, S("")},
        {"agents hover", "navAgentsSetHoverHeight", {F(1)}, B(false)},
    };
    // A failed row does not stop the loop, so one wrong load can make later rows fail too; look at
    // the first failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(sameValue(Bsp(row.function, row.args), row.want));
    }

    // Packed ray results: a miss and a hit on the box's top.
    const std::string miss = Bsp("raycastWorldPacked", {I(3), S(rayUp)}).asString();
    // Nine words of four bytes. Word 0 tells whether something was hit, word 1 is the distance,
    // words 3 and 6 are the y of position and normal, and word 8 is an index, -1 on a miss. The
    // assertion keeps the reads below inside the string.
    ASSERT_EQ(miss.size(), 36u);
    EXPECT_EQ(IntAt(miss, 0), 0);
    EXPECT_EQ(IntAt(miss, 8), -1);
    const std::string hit = Bsp("raycastWorldPacked", {I(3), S(rayDown)}).asString();
    ASSERT_EQ(hit.size(), 36u);
    EXPECT_EQ(IntAt(hit, 0), 1);
    // From y = 5 down to the top at y = 1.
    EXPECT_FLOAT_EQ(FloatAt(hit, 1), 4.0f);
    EXPECT_FLOAT_EQ(FloatAt(hit, 3), 1.0f) << "hit position y";
    EXPECT_FLOAT_EQ(FloatAt(hit, 6), 1.0f) << "normal y";
    EXPECT_GE(IntAt(hit, 8), 0);

    // An argument of the wrong kind is the dispatcher's error, not a result.
    const auto& row = HostApiTesting::row("bsp", "unloadLevel");
    try {
        // The value is whole but of the float kind, and it is refused instead of being turned into
        // an integer.
        Bsp("unloadLevel", {F(1)});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The message has to be the function's whole signature text, not merely contain it.
        EXPECT_EQ(error.what(), Game::Scripting::HostApiSpec::signatureText(row));
    }
}

// Metadata is read from disk at each call, so an edit shows without loading the level again, and a
// deleted file gives an empty Value even though the level is still loaded.
TEST_F(BspModule, MetaTextIsReadAnewAndLoadFailuresAreLogged) {
    const std::string tree = TreeLevelWithNav("tree.vhbsp");
    const fs::path meta = root_ / "tree.vhbsp.json";
    ASSERT_TRUE(WriteFileForTest(meta, std::string_view("{}")));
    ASSERT_TRUE(sameValue(Bsp("loadLevel", {S(tree)}), I(1)));
    ASSERT_TRUE(WriteFileForTest(meta, std::string_view("{\"edited\": true}")));
    EXPECT_TRUE(sameValue(Bsp("getMetaJson", {I(1)}), S("{\"edited\": true}")));
    fs::remove(meta);
    EXPECT_TRUE(sameValue(Bsp("getMetaJson", {I(1)}), Value()));

    std::FILE* err = std::tmpfile();
    vh::platform::SetLogConsoleStreams(nullptr, err);
    const Value failed = Bsp("loadLevel", {S((root_ / "none.vhbsp").string())});
    // The log must let go of the stream before it is closed below, or a later message would be
    // written to a closed file.
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);
    EXPECT_TRUE(sameValue(failed, I(-1)));
    // C requires a repositioning between writing to a stream and reading from it; this one also
    // goes back to the start.
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(err);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that leaves the rest of the message open.
    EXPECT_EQ(text.rfind("[ERROR] bsp.loadLevel failed: ", 0), 0u) << text;
    EXPECT_TRUE(sameValue(Bsp("loadLevel", {S(tree)}), I(2))) << "a failed load takes no handle";
}

TEST_F(BspModule, NavigationQueriesStepAroundBodiesOfTheLayersWorld) {
    ASSERT_TRUE(sameValue(Bsp("loadLevel", {S(TreeLevelWithNav("tree.vhbsp"))}), I(1)));
    EntityRegistry& entities = GameLayerTestAccess::Entities(layer_);
    const EntityId crate = entities.CreateEntity();
    // Half a unit above waypoint 0, so the crate's body covers that waypoint and no other.
    ASSERT_TRUE(entities.SetPosition(crate, {0, 0.5f, 0}));
    ASSERT_TRUE(GameLayerTestAccess::Physics(layer_).AddBody(crate, DynamicBodyDesc{}));

    // The blocked start is replaced by the remaining waypoint nearest to it.
    EXPECT_TRUE(sameValue(Bsp("navFindPathWaypointIdxs", {I(1), I(0), I(2)}), S("1\n2")));
    // The query point is exactly on waypoint 0, yet the blocked waypoint is passed over and its
    // neighbour one unit away is the answer.
    EXPECT_TRUE(sameValue(Bsp("navFindNearestWaypointXYZ", {F(0), F(0), F(0), I(1)}), I(1)));
    // The sidecar itself is untouched.
    EXPECT_TRUE(sameValue(Bsp("navWaypointCount", {I(1)}), I(5)));
    // Blocking affects the searches only: waypoint 0 keeps its index and position, so indices a
    // script already holds stay valid.
    EXPECT_TRUE(sameValue(Bsp("navGetWaypointPosStr", {I(1), I(0)}), S("0.000000|0.000000|0.000000")));
}

// The state handed over holds pointers, so the map and the counter must outlive each call made
// through the table. The test makes its last call while both are still in scope.
TEST_F(BspModule, AttachingAgainReplacesTheFunctionsWithTheSecondRecords) {
    std::unordered_map<int64_t, std::unique_ptr<BspLevel>> otherLevels;
    // Starting at 40 tells the two records apart, since the layer's own handles start at 1.
    uint64_t otherNext = 40;
    BrackwenFrameWork::AttachHostApiBsp(
        api_, BrackwenFrameWork::ScriptBspHostState{.levels = &otherLevels, .nextLevelHandle = &otherNext});
    EXPECT_TRUE(sameValue(Bsp("loadLevel", {S(BoxLevel("box.vhbsp"))}), I(40)));
    EXPECT_EQ(otherLevels.size(), 1u);
    EXPECT_EQ(otherNext, 41u);
    EXPECT_EQ(GameLayerTestAccess::LevelCount(layer_), 0u);
    // The box level has no waypoint file, so the nearest waypoint is -1. The call also has to cope
    // with a host state in which only the level map and the counter were set.
    EXPECT_TRUE(sameValue(Bsp("navFindNearestWaypointXYZ", {F(0), F(0), F(0), I(40)}), I(-1)));
}

}  // namespace
}  // namespace VantaHollow
