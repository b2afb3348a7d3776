// The "game" module and the aggregate binder, called as scripts call them.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_core.h"
#include "bindings/host_api_binder.h"
#include "bindings/image_png.h"
#include "core/file_io.h"
#include "core/log.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/image_fixture.h"
#include "tools/asset_pack_writer.h"

namespace {

using namespace BindingTesting;
using HostApiTesting::sameValue;
using vh::platform::test::TempDir;

// Fixture with a freshly bound api for each test. It is bound with the source flag on and without
// a callback for the next bytecode, and the tests reach its members through Call by module and
// function name, as a script would.
class GameBindingTest : public ::testing::Test {
protected:
    void SetUp() override { BrackwenFrameWork::AttachHostApiCoreBase(api_, true, {}); }
    Value G(std::string_view function, const Args& args = {}) { return Call(api_, "game", function, args); }

    // Log lines written while f runs.
    template <typename F>
    std::string CaptureLog(F f) {
        // Both console streams go to temporary files while f runs. The returned text holds
        // everything from the first file and then everything from the second, so the order of
        // lines between the two streams is lost.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        vh::platform::SetLogConsoleStreams(out, err);
        f();
        // The log lets go of the files before they are read and closed, so no later line can go to
        // a closed file.
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::string text;
        for (std::FILE* file : {out, err}) {
            // Moves back to the start, which is also required between writing and reading the same
            // stream.
            std::rewind(file);
            // c is an int so that EOF stays distinct from a byte of value 0xFF.
            for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(char(c));
            std::fclose(file);
        }
        return text;
    }

    Game::Scripting::HostApi api_;
    TempDir dir_;
};

TEST_F(GameBindingTest, FixedAnswersAndEmptyMembers) {
    struct Case {
        std::string_view name, module, function;
        Args args;
        Value want;
    };
    // For the members that stay empty, the wanted value is the default that a call answers when no
    // function is set, and it differs by member: false, -1 or 0, for example. The platform and
    // isSource members are reachable through two modules.
    const std::vector<Case> cases = {
        {"platform", "game", "platform", {}, I(0)},
        {"engine.platform is the same member", "engine", "platform", {}, I(0)},
        {"isSource", "game", "isSource", {}, Value::fromBool(true)},
        {"engine.isSource", "engine", "isSource", {}, Value::fromBool(true)},
        {"submitGameSettings stays empty", "game", "submitGameSettings", {S("{}")}, Value::fromBool(false)},
        {"crc32Asset stays empty", "game", "crc32Asset", {S("a")}, I(-1)},
        {"getSteamId stays empty", "game", "getSteamId", {}, S("")},
        {"validateBytecode stays empty", "game", "validateBytecode", {S("a")}, I(0)},
        {"requestNextBytecode without a callback",
         "game",
         "requestNextBytecode",
         {S("next.vbc")},
         Value::fromBool(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameValue(Call(api_, c.module, c.function, c.args), c.want));
    }
    // Checks the members themselves, so the answers above are known to be defaults and not the
    // work of a bound function.
    EXPECT_FALSE(api_.game.submitGameSettings || api_.game.crc32Asset || api_.game.getSteamId ||
                 api_.game.validateBytecode);
}

TEST_F(GameBindingTest, QuitFpsAndLog) {
    // The state is shared by the whole process, so the test changes it in place and the bindings
    // see the change.
    Game::AppState& state = Game::GetAppState();
    state.framesPerSecond = 42;
    EXPECT_EQ(G("getFps").asInt(), 42);
    // quit must be what clears the flag, so the flag has to be set beforehand.
    ASSERT_TRUE(state.running);
    EXPECT_TRUE(G("quit").asBool());
    EXPECT_FALSE(state.running);
    // Puts the shared flag back, or later code in this process would find the application already
    // stopped.
    state.running = true;
    // The message holds printf directives on purpose. If it were used as a format string, %s and
    // %n would take arguments that do not exist; it has to appear in the log unchanged.
    const std::string log = CaptureLog([&] { G("log", {S("100% %s %n done")}); });
    EXPECT_NE(log.find("100% %s %n done"), std::string::npos) << log;
}

TEST_F(GameBindingTest, TextFilesAreRawBytes) {
    const std::string path = dir_.File("t.txt");
    // The file does not exist yet, and a missing file reads as nil.
    EXPECT_TRUE(sameValue(G("readTextFile", {S(path)}), Value()));
    // The explicit length keeps the zero byte and what follows it. The CR LF pair and the zero
    // byte must survive both directions untouched.
    const std::string bytes("a\r\nb\0c", 6);
    EXPECT_TRUE(G("writeTextFile", {S(path), S(bytes)}).asBool());
    EXPECT_EQ(vh::core::ReadFileText(path), bytes);
    EXPECT_EQ(G("readTextFile", {S(path)}).asString(), bytes);
    EXPECT_TRUE(G("writeTextFile", {S(path), S("")}).asBool());
    EXPECT_TRUE(sameValue(G("readTextFile", {S(path)}), S(""))) << "an empty file is an empty String, not nil";
    // The write does not create missing parent folders; it answers false.
    EXPECT_FALSE(G("writeTextFile", {S(dir_.File("no/such/folder/x.txt")), S("x")}).asBool());
}

TEST_F(GameBindingTest, SpriteImagesSaveAndLoad) {
    struct Case {
        std::string_view name;
        std::int64_t width, height;
        std::size_t bytes;
        bool saved;
    };
    // A 2x2 image needs 2 * 2 * 4 = 16 bytes, so 15 is refused. Zero width is refused even though
    // its byte count of 0 matches the product.
    const Case cases[] = {
        {"2x2 with 16 bytes", 2, 2, 16, true},
        {"2x2 with 15 bytes", 2, 2, 15, false},
        {"zero width", 0, 2, 0, false},
        {"negative height", 2, -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File(std::string(c.name) + ".vhsprite");
        const std::string rgba(c.bytes, '\x5A');
        EXPECT_EQ(G("saveSpriteRgba", {S(path), I(c.width), I(c.height), S(rgba)}).asBool(), c.saved);
        EXPECT_EQ(std::filesystem::exists(path), c.saved) << "a refused save opens no file";
        if (!c.saved) continue;
        // The stored file is 42 bytes longer than its pixels: 58 bytes for the 2x2 image.
        EXPECT_EQ(std::filesystem::file_size(path), 42 + c.bytes);
        // The packed text is the width and the height as four little-endian bytes each, then the
        // pixels. The length 8 is given because the sizes contain zero bytes.
        const std::string packed = std::string("\x02\0\0\0\x02\0\0\0", 8) + rgba;
        EXPECT_EQ(G("loadSpriteRgbaPacked", {S(path)}).asString(), packed);
        EXPECT_EQ(G("loadSpriteRgbaPackedDoc", {S(path), S("")}).asString(), packed);
        EXPECT_TRUE(G("loadSpriteRgbaPackedDoc", {S(path), S("sprite")}).isNil());
    }
    EXPECT_TRUE(G("loadSpriteRgbaPacked", {S(dir_.File("missing"))}).isNil());
    // The temporary stream closes at the end of this statement, so the text is on the disk before
    // the load below.
    std::ofstream(dir_.File("plain.txt")) << "not a sprite document at all";
    EXPECT_TRUE(G("loadSpriteRgbaPacked", {S(dir_.File("plain.txt"))}).isNil());
}

TEST_F(GameBindingTest, AssetPacks) {
    const std::string pack = dir_.File("game.pak");
    const auto bytes = VantaHollow::Testing::AssetPackWriter().Add("data/only_in_pack.txt", "packed!").Build();
    // Written in binary mode so that no byte is translated, and closed at the end of the
    // statement, before anything mounts the pack.
    std::ofstream(pack, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed mount answers false and also logs a line with the path and a reason.
    const std::string failLog =
        CaptureLog([&] { EXPECT_FALSE(G("mountAssetPack", {S(dir_.File("none.pak"))}).asBool()); });
    EXPECT_NE(failLog.find("mountAssetPack '" + dir_.File("none.pak") + "' failed: "), std::string::npos) << failLog;
    // Mounting the same pack twice succeeds both times and logs nothing about it.
    const std::string okLog = CaptureLog([&] {
        EXPECT_TRUE(G("mountAssetPack", {S(pack)}).asBool());
        EXPECT_TRUE(G("mountAssetPack", {S(pack)}).asBool());
    });
    EXPECT_EQ(okLog.find("mountAssetPack"), std::string::npos) << okLog;
    EXPECT_EQ(G("readAssetBytes", {S("data/only_in_pack.txt")}).asString(), "packed!");
    // The same name gives nil here: readTextFile does not look into the pack, while readAssetBytes
    // does.
    EXPECT_TRUE(G("readTextFile", {S("data/only_in_pack.txt")}).isNil());
    EXPECT_TRUE(G("readAssetBytes", {S("data/nowhere.txt")}).isNil());
}

TEST(HostApiBinderTest, SourceFlagAndNextBytecodeCallback) {
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        Game::Scripting::HostApi api;
        // Declared outside the inner block because the copied callback still writes to it after
        // that block has ended.
        std::string requested;
        {
            // The binder keeps its own copy: the caller's callback may die.
            BrackwenFrameWork::RequestNextBytecode callback = [&](std::string_view path) {
                requested = path;
                return path == "next.vbc";
            };
            BrackwenFrameWork::AttachHostApiCoreBase(api, flag, callback);
        }
        EXPECT_EQ(Call(api, "game", "isSource").asBool(), flag);
        EXPECT_TRUE(Call(api, "game", "requestNextBytecode", {S("next.vbc")}).asBool());
        EXPECT_EQ(requested, "next.vbc");
        // The callback refuses this name, which shows that its own answer is passed on and not a
        // fixed true.
        EXPECT_FALSE(Call(api, "game", "requestNextBytecode", {S("other.vbc")}).asBool());
    }
}

TEST(HostApiBinderTest, RunningAgainReplacesOnlyWhatItFills) {
    Game::Scripting::HostApi api;
    BrackwenFrameWork::AttachHostApiCoreBase(api, false, {});
    api.game.crc32Asset = [](std::string_view) -> std::int64_t { return 7; };
    api.ui.createWindow = [](std::string_view) -> std::int64_t { return 9; };
    // The base binder fills this member, so the second run must replace it, unlike the two above.
    api.renderer.createTexture = [](std::int64_t, std::int64_t, std::int64_t) -> std::int64_t { return 99; };
    BrackwenFrameWork::AttachHostApiCoreBase(api, true, {});
    // The first run passed false, so true shows that the second run took effect.
    EXPECT_TRUE(Call(api, "game", "isSource").asBool());
    EXPECT_EQ(Call(api, "game", "crc32Asset", {S("x")}).asInt(), 7);
    EXPECT_EQ(Call(api, "ui", "createWindow", {S("x")}).asInt(), 9);
    EXPECT_NE(Call(api, "renderer", "createTexture", {I(1), I(1), I(0)}).asInt(), 99);
    // Modules of later binders stay empty and answer their defaults.
    EXPECT_FALSE(api.bsp.loadLevel);
    EXPECT_TRUE(api.audio.loadSound && api.threading.wait && api.window.getWidth && api.renderer.loadSpriteSheet &&
                api.effects.spawn);
}

TEST(HostApiBinderTest, ImageMembersForwardToTheCodec) {
    Game::Scripting::HostApi api;
    BrackwenFrameWork::AttachHostApiImage(api);
    TempDir dir;
    const std::string path = dir.File("x.png");
    // Nothing has written x.png yet, so this compares the two answers for a missing file. The save
    // comes second for that reason.
    EXPECT_EQ(api.image.loadPngRgbaPacked(path), Image::LoadPngRgbaPacked(path));
    EXPECT_EQ(api.image.savePngRgba(path, 1, 1, "abcd"), Image::SavePngRgba(path, 1, 1, "abcd"));
}

}  // namespace
