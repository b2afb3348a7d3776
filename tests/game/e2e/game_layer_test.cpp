// Runs the real executable headless on script programs placed in a temporary
// game folder and reads its log: which entry points ran, in which frames, and
// what start-up failures report.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/game/e2e/engine_process.h"
#include "tests/game/e2e/script_programs.h"
#include "tools/asset_pack_writer.h"

namespace {

namespace fs = std::filesystem;
using vh::test::BuildProgram;
using vh::test::PlaceProgram;
using vh::test::ReadFile;
using vh::test::ScriptSpec;
using vh::test::TempDir;
using vh::test::WriteFile;

using vh::test::kSmallWindow;

// A game folder with the executable linked into it.
struct GameFolder {
    // Must stay above exe, since members are initialised in the order of declaration and exe is
    // built from dir.path.
    TempDir dir;
    fs::path exe = dir.path / "vantahollow";

    explicit GameFolder(const std::string& settings = kSmallWindow) {
        std::error_code ec;
        // A hard link is cheap but fails when the temporary folder lies on another file system.
        // The error code keeps that from throwing, and the copy below takes over.
        fs::create_hard_link(VH_EXECUTABLE_PATH, exe, ec);
        if (ec) fs::copy_file(VH_EXECUTABLE_PATH, exe, fs::copy_options::overwrite_existing);
        WriteFile(dir.File("game_settings.json"), settings);
    }
    // Meant to be read after Run has returned, when the process has ended and its log is complete.
    std::string Log() const { return ReadFile(dir.File("VantaHollow_Log.txt")); }

    // The exit status, or -1 when the program did not exit within a minute.
    int Run(int quitAfterFrames = 3) const {
        // The child never gets back into the test: it either becomes the executable or leaves
        // through _exit, which skips the exit handlers and buffered output it shares with the test
        // process.
        const pid_t pid = fork();
        if (pid == 0) {
            // With the working directory at the root, the program can find its settings, scripts
            // and log folder only through its own location. The codes 120 and 121 differ from the
            // 0 and 1 the tests expect, so a failed launch is easy to tell apart.
            if (chdir("/") != 0) _exit(120);
            // SDL's offscreen and dummy drivers let the run work on a machine without a display or
            // sound card.
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The child inherits the test's environment, so a value set there has to be removed or
            // it would reach the program.
            unsetenv("VH_TEST_THROW_IN_UPDATE");
            setenv("VH_TEST_QUIT_AFTER_FRAMES", std::to_string(quitAfterFrames).c_str(), 1);
            // The path is passed twice, as the file to run and as argv[0]. The cast makes the
            // terminator a real pointer, which a variadic call does not do by itself.
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        return vh::test::WaitForExit(pid);
    }
};

using vh::test::Lines;

// A wanted line ending in "*" matches every line that starts with the rest.
bool LineMatches(const std::string& line, const std::string& want) {
    // "[ERROR] vm error: *" matches whatever follows the colon and space. An empty wanted line
    // matches just an empty log line, and testing for it first keeps back() from being called on
    // an empty string.
    if (!want.empty() && want.back() == '*') return line.starts_with(std::string_view(want).substr(0, want.size() - 1));
    return line == want;
}

// Every wanted line appears, in this order; other lines may sit between them.
void GameLayerExpectLinesInOrder(const std::string& log, const std::vector<std::string>& want) {
    const std::vector<std::string> lines = Lines(log);
    size_t at = 0;
    for (const std::string& line : want) {
        while (at < lines.size() && !LineMatches(lines[at], line)) ++at;
        // A failed ASSERT leaves this helper but not its caller, so the test goes on with its
        // remaining checks.
        ASSERT_LT(at, lines.size()) << "missing or out of order: \"" << line << "\"\nlog:\n" << log;
        // Steps past the matched line so that it cannot count twice. Three wanted "startup: tick"
        // entries therefore need three such lines in the log.
        ++at;
    }
}

// Compares whole lines and knows no "*", so wildcard entries do not belong here.
size_t CountLines(const std::string& log, const std::string& line) {
    size_t count = 0;
    for (const std::string& l : Lines(log)) count += l == line ? 1 : 0;
    return count;
}

TEST(GameLayerRunTest, ProgramRunsMainThenItsEntryPointsEveryFrame) {
    GameFolder game;
    PlaceProgram(game.dir.path, "scripts/startup.vhbc", BuildProgram({}));
    EXPECT_EQ(game.Run(3), 0);
    const std::string log = game.Log();
    GameLayerExpectLinesInOrder(
        log, {"Script: runtime=bytecode", "Script: startupBytecode=scripts/startup.vhbc",
              "Script: bytecode integrity check enabled (.chk sidecar required and verified)", "startup: main",
              "Script: layer startupBytecode main() finished successfully", "startup: tick", "startup: render",
              "startup: overlay", "startup: tick", "startup: render", "startup: overlay", "startup: tick",
              "startup: render", "startup: overlay", "startup: shutdown", "Graphics device destroyed"});
    // The ordered check tolerates extra lines in between, so the counts are what rule out a second
    // main or a fourth tick.
    for (const char* entry : {"startup: main", "startup: shutdown"}) EXPECT_EQ(CountLines(log, entry), 1u) << entry;
    for (const char* entry : {"startup: tick", "startup: render", "startup: overlay"})
        EXPECT_EQ(CountLines(log, entry), 3u) << entry;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
}

TEST(GameLayerRunTest, FailingRenderSwitchesTheProgramOffWhileTheEngineRuns) {
    GameFolder game;
    PlaceProgram(game.dir.path, "scripts/startup.vhbc", BuildProgram({.failRender = true}));
    // The run still ends with 0 after its four frames: a failure in render costs the program, not
    // the engine.
    EXPECT_EQ(game.Run(4), 0);
    const std::string log = game.Log();
    // The program logs "startup: render" before it throws, so that line is expected ahead of the
    // error.
    GameLayerExpectLinesInOrder(log, {"startup: main", "startup: tick", "startup: render", "[ERROR] vm error: *",
                                      "[ERROR] Script: disabling render() after runtime error",
                                      "Graphics device destroyed", "Window destroyed"});
    EXPECT_NE(log.find("startup render exploded"), std::string::npos) << log;
    // Nothing of the program runs again: no overlay that frame, no later tick
    // and no shutdown; the engine still presented its four frames and quit.
    EXPECT_EQ(CountLines(log, "startup: tick"), 1u);
    EXPECT_EQ(CountLines(log, "startup: render"), 1u);
    EXPECT_EQ(CountLines(log, "startup: overlay"), 0u);
    EXPECT_EQ(CountLines(log, "startup: shutdown"), 0u);
    EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
}

TEST(GameLayerRunTest, NextBytecodeRequests) {
    struct Case {
        std::string_view name;
        ScriptSpec startup;
        std::vector<std::string> wantLines;
        std::vector<std::string> absentLines;
    };
    // The two cases differ in when the request is made. During main it replaces the startup
    // program, whose own shutdown is then not run. During tick it has no effect, and the startup
    // program keeps ticking through both frames and shuts down normally.
    const std::vector<Case> cases = {
        {"a request during main hands over before the first frame",
         {.requestInMain = "scripts/next.vhbc"},
         {"startup: main", "Script: layer startupBytecode main() finished successfully",
          "Script: launchBytecode=scripts/next.vhbc", "next: main",
          "Script: launchBytecode main() finished successfully", "next: tick", "next: render", "next: shutdown"},
         {"startup: tick", "startup: render", "startup: shutdown"}},
        {"a request during tick is never launched",
         {.requestInTick = "scripts/next.vhbc"},
         {"startup: main", "startup: tick", "startup: tick", "startup: shutdown"},
         {"Script: launchBytecode=scripts/next.vhbc", "next: main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game;
        PlaceProgram(game.dir.path, "scripts/startup.vhbc", BuildProgram(c.startup));
        // Placed for both cases, so a missing file cannot be the reason why the request made
        // during tick launches nothing.
        PlaceProgram(game.dir.path, "scripts/next.vhbc", BuildProgram({.label = "next"}));
        EXPECT_EQ(game.Run(2), 0);
        const std::string log = game.Log();
        GameLayerExpectLinesInOrder(log, c.wantLines);
        for (const std::string& line : c.absentLines) EXPECT_EQ(CountLines(log, line), 0u) << line;
    }
}

TEST(GameLayerRunTest, StartUpFailuresAreFatal) {
    // Reported when a program cannot be loaded. A main that was loaded but fails has its own text,
    // as the cases for failing main show.
    const std::string loadFailure = "[ERROR] FATAL: Script startup failed.";
    struct Case {
        std::string_view name;
        std::string settings;
        // Lays out the scripts of one case in the fresh game folder, before the process starts.
        std::function<void(const fs::path&)> place;
        std::vector<std::string> wantLines;
    };
    // The empty strings stand for blank lines inside the logged message, which spans several
    // lines. Since other lines may sit between matches, they fix the order of the parts rather
    // than their exact spacing.
    const std::vector<Case> cases = {
        {"missing startup bytecode",
         kSmallWindow,
         [](const fs::path&) {},
         {"[ERROR] Script: failed to open bytecode file: scripts/startup.vhbc",
          "[ERROR] Script: startupBytecode failed; disabling scripts", loadFailure, "",
          "Failed to load bytecode file:", "scripts/startup.vhbc", "", "See the log for details."}},
        {"bytecode named by the settings is missing",
         R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240, "startupBytecode": "scripts/game.vhbc"})",
         [](const fs::path& dir) { PlaceProgram(dir, "scripts/startup.vhbc", BuildProgram({})); },
         {"Script: startupBytecode=scripts/game.vhbc", "[ERROR] Script: startupBytecode failed; disabling scripts",
          loadFailure, "", "Failed to load bytecode file:", "scripts/game.vhbc"}},
        {"bytes that are no program",
         kSmallWindow,
         [](const fs::path& dir) {
             // Placed with a sidecar, unlike the next case, so the failure comes from the bytes
             // themselves and not from the integrity check.
             PlaceProgram(dir, "scripts/startup.vhbc", {'n', 'o', 't', ' ', 'b', 'c'});
         },
         {"[ERROR] Script: invalid bytecode: *", "[ERROR] Script: startupBytecode failed; disabling scripts",
          loadFailure}},
        {"program without its integrity sidecar",
         kSmallWindow,
         [](const fs::path& dir) { PlaceProgram(dir, "scripts/startup.vhbc", BuildProgram({}), false); },
         {"[ERROR] Script: startupBytecode failed; disabling scripts", loadFailure}},
        {"failing main",
         kSmallWindow,
         [](const fs::path& dir) { PlaceProgram(dir, "scripts/startup.vhbc", BuildProgram({.failMain = true})); },
         {"startup: main", "[ERROR] vm error: *", "[ERROR] Script: startupBytecode main() failed; disabling scripts",
          "[ERROR] FATAL: Script startup failed during main().", "", "vm error: *", "The app will now exit."}},
        {"requested program is missing",
         kSmallWindow,
         [](const fs::path& dir) {
             // The startup program itself is sound and its main succeeds; the failure arises only
             // when the requested file is opened.
             PlaceProgram(dir, "scripts/startup.vhbc", BuildProgram({.requestInMain = "scripts/none.vhbc"}));
         },
         {"Script: launchBytecode=scripts/none.vhbc", "[ERROR] Script: failed to open bytecode file: scripts/none.vhbc",
          "[ERROR] Script: launchBytecode failed; disabling scripts", loadFailure, "",
          "Failed to load bytecode file:", "scripts/none.vhbc"}},
        {"requested program's main fails",
         kSmallWindow,
         [](const fs::path& dir) {
             PlaceProgram(dir, "scripts/startup.vhbc", BuildProgram({.requestInMain = "scripts/next.vhbc"}));
             // Here the failing main belongs to the successor, so the log has to name
             // launchBytecode and not startupBytecode.
             PlaceProgram(dir, "scripts/next.vhbc", BuildProgram({.label = "next", .failMain = true}));
         },
         {"next: main", "[ERROR] vm error: *", "[ERROR] Script: launchBytecode main() failed; disabling scripts",
          "[ERROR] FATAL: Script startup failed during main().", "", "vm error: *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game(c.settings);
        c.place(game.dir.path);
        // Fifty frames are a fallback. If a failure were not fatal, the process would still quit
        // by itself with 0, and the test would fail on the exit code instead of waiting for the
        // timeout.
        EXPECT_EQ(game.Run(50), 1);
        const std::string log = game.Log();
        GameLayerExpectLinesInOrder(log, c.wantLines);
        // The run ends before its first frame. (A startup program whose requested
        // successor failed is still the program at shutdown.)
        for (const char* line : {"startup: tick", "next: tick", "next: shutdown"})
            EXPECT_EQ(CountLines(log, line), 0u) << line;
        // The first and the last occurrence being the same means the fatal message was logged
        // once; that it is there at all is covered by the wanted lines.
        EXPECT_EQ(log.find("FATAL:"), log.rfind("FATAL:"));
        // A new call searches from the top of the log again, so this checks the order of these two
        // lines alone: the device goes before its window.
        GameLayerExpectLinesInOrder(log, {"Graphics device destroyed", "Window destroyed"});
    }
}

TEST(GameLayerRunTest, PacksFromTheSettingsAreMountedAndShutdownCleansUp) {
    struct Case {
        std::string_view name;
        std::string settings;
        int wantExit;
        std::vector<std::string> wantLines;
    };
    // In the first case the missing pack is listed ahead of the good one, which shows that a
    // failed mount is reported and the next entry is still mounted. The two entries removed in the
    // other cases are the cache folder and the file in it.
    const std::vector<Case> cases = {
        {"startup program read from a mounted pack",
         R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240, "assetPacks": ["missing.vhads", "game.vhads"]})",
         0,
         {"Script: runtime=bytecode", "[ERROR] Settings: assetPacks entry 'missing.vhads' failed to mount: *",
          "Assets: mounted VHADS 'game.vhads'", "packed: main", "packed: tick", "packed: shutdown",
          "Graphics device destroyed"}},
        {"scripts switched off",
         R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240, "scriptsEnabled": false})",
         0,
         {"Script: disabled by settings (scriptsEnabled=false)", "Assets: extraction cache removed (2 entries)",
          "Graphics device destroyed"}},
        {"no program after a fatal start-up",
         kSmallWindow,
         1,
         {"[ERROR] Script: startupBytecode failed; disabling scripts", "Assets: extraction cache removed (2 entries)",
          "Graphics device destroyed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game(c.settings);
        // The label differs from the default "startup", so the log shows that the program came out
        // of the pack.
        const std::vector<uint8_t> program = BuildProgram({.label = "packed"});
        VantaHollow::Testing::AssetPackWriter pack;
        // The sidecar is made from the same bytes and the same path as the program's entry. If
        // either changes, both calls have to change together.
        pack.Add("scripts/startup.vhbc", program)
            .Add("scripts/startup.chk", VantaHollow::Testing::MakeIntegritySidecar(program, "scripts/startup.vhbc"));
        // Written for each case, even those that do not mount it: a pack merely lying in the
        // folder must not supply the startup program.
        VantaHollow::Testing::WriteFileBytes(game.dir.path / "game.vhads", pack.Build());
        // Files a previous run extracted from its packs.
        fs::create_directories(game.dir.path / "_vhads_cache");
        // Puts a file into the cache so that there is something to remove even when no pack is
        // mounted.
        WriteFile(game.dir.File("_vhads_cache/old.bin"), "stale");
        EXPECT_EQ(game.Run(2), c.wantExit);
        GameLayerExpectLinesInOrder(game.Log(), c.wantLines);
        // Checked after the fatal start-up too, since cleaning up must not depend on a normal
        // exit.
        EXPECT_FALSE(fs::exists(game.dir.path / "_vhads_cache"));
    }
}

}  // namespace
