// Runs the real executable headless in a temporary game folder and reads its
// log. The runs use the test build of the executable, stopped by its fault
// injection that queues a quit event; one checks the shipped build reads none
// of that.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/app/services_test_util.h"
#include "tests/game/e2e/engine_process.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/platform/image_fixture.h"

namespace {

namespace fs = std::filesystem;
using vh::test::ReadFile;
using vh::test::TempDir;
using vh::test::WriteFile;

using vh::test::kSmallWindow;

// A link (or copy) of the executable at path, so /proc/self/exe names it,
// with a startup program beside it: the game layer needs one to start.
// The test build of the executable unless another is named.
void PlaceExecutable(const fs::path& path, const vh::test::ScriptSpec& program = {},
                     const char* built = VH_EXECUTABLE_PATH) {
    // The parent may be a folder below the temporary one, such as Release, which does not exist
    // yet; nothing happens when it is already there.
    fs::create_directories(path.parent_path());
    vh::test::PlaceProgram(path.parent_path(), "scripts/startup.vhbc", vh::test::BuildProgram(program));
    std::error_code ec;
    // A hard link has a path of its own, while through a symbolic link /proc/self/exe would name
    // the link's target in the build tree. Linking fails when the temporary folder is on another
    // file system, so the error goes into ec rather than being thrown, and a copy is made instead.
    // A failing copy does throw, which fails the test.
    fs::create_hard_link(built, path, ec);
    if (ec) fs::copy_file(built, path, fs::copy_options::overwrite_existing);
}

using Env = std::vector<std::pair<std::string, std::string>>;

// One start of the program. Tests fill it with designated initializers and name just what differs.
// Naming env replaces the default list as a whole, the quit after three frames with it, so such a
// run has to end in some other way or RunEngine kills it at the limit.
struct EngineRun {
    fs::path exe;
    fs::path cwd;
    std::vector<std::string> args = {};
    Env env = {{"VH_TEST_QUIT_AFTER_FRAMES", "3"}};
};

// The exit status, or -1 when the program did not exit within a minute.
int RunEngine(const EngineRun& run) {
    // The child sets up its folder and environment and then becomes the engine; the parent just
    // waits. Exit codes 120 (no such folder) and 121 (exec failed) differ from those the tests
    // expect, so a failed start shows as itself.
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit rather than exit: the child is still a copy of the test process, and exit would
        // run the test program's exit handlers and flush its buffered output a second time.
        if (chdir(run.cwd.c_str()) != 0) _exit(120);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The switches are cleared first, since the child inherits the environment of whoever
        // started the tests, and run.env is applied after that. The other order would wipe out
        // what the test asked for.
        unsetenv("VH_TEST_QUIT_AFTER_FRAMES");
        unsetenv("VH_TEST_THROW_IN_UPDATE");
        for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
        // storage has to be complete before any pointer into it is taken: a vector that grows
        // moves its strings, and data() of a short string points into the string object itself.
        // The first entry is the program's own path, as argv[0].
        std::vector<std::string> storage = {run.exe.string()};
        storage.insert(storage.end(), run.args.begin(), run.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        // execv finds the end of the arguments by this null.
        argv.push_back(nullptr);
        execv(run.exe.c_str(), argv.data());
        _exit(121);
    }
    // Death by a signal gives -1 as well. An exit status lies between 0 and 255, so -1 cannot be
    // mistaken for a code the program returned.
    return vh::test::WaitForExit(pid);
}

using vh::test::Lines;

// Every expected line appears, exactly and in this order; the platform's own
// lines may sit between them.
void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& want) {
    const std::vector<std::string> lines = Lines(log);
    // The search position only moves forward. With the log A, x, B and the wanted lines A, B, it
    // goes from 0 to 1 after A, skips x, and stands at 3 after B; wanting B, A would run off the
    // end at A.
    size_t at = 0;
    for (const std::string& line : want) {
        while (at < lines.size() && lines[at] != line) ++at;
        // A failure here leaves this function only; the calling test carries on with its remaining
        // checks.
        ASSERT_LT(at, lines.size()) << "missing or out of order: \"" << line << "\"\nlog:\n" << log;
        // Steps past the match, so a line wanted twice must be in the log twice.
        ++at;
    }
}

// The four lines a log begins with when a settings file was found. folder is the game folder,
// passed apart from exe because it can be the parent of the executable's own folder.
std::vector<std::string> StartHeader(const fs::path& exe, const fs::path& folder) {
    return {"Log started (Release)", "Exe: " + exe.string(), "Log file: " + (folder / "VantaHollow_Log.txt").string(),
            "Using settings file: " + (folder / "game_settings.json").string()};
}

// The device goes before its window. Tests put these lines last in what they want, which shows the
// run got through its whole shutdown.
const std::vector<std::string> kShutdown = {"Graphics device destroyed", "Window destroyed"};

// Joins groups of lines, so a test can write the header, its own lines and the shutdown as one
// braced list.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ExecutableTest, NormalRunLogsStartUpAndShutdownInOrder) {
    TempDir dir;
    const fs::path exe = dir.path / "vantahollow";
    PlaceExecutable(exe);
    const std::string settingsText = kSmallWindow;
    WriteFile(dir.File("game_settings.json"), settingsText);
    // Started from "/", so the log and settings can be found beside the executable only by its
    // path, not by the current folder.
    EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/"}), 0);
    const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
    const auto header = StartHeader(exe, dir.path);
    std::vector<std::string> lines = Lines(log);
    // Cuts the log to the header's length for an exact comparison, as ExpectLinesInOrder would let
    // other lines come before or between. The min matters for a log that is too short: resize
    // alone would pad it with empty lines and blur the failure message.
    lines.resize(std::min<size_t>(lines.size(), header.size()));
    EXPECT_EQ(lines, header);
    ExpectLinesInOrder(log, Concat({header,
                                    {"Game settings loaded from " + dir.File("game_settings.json"),
                                     "Window created: Vanta Hollow (320x240)", "Graphics device created: 320x240",
                                     "Audio subsystem initialized"},
                                    kShutdown}));
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir.File("game_settings.json")), settingsText);
}

TEST(ExecutableTest, ABackgroundPreloadSubmittedInTheLastFrameDoesNotHoldUpTheExit) {
    TempDir dir;
    const fs::path exe = dir.path / "vantahollow";
    PlaceExecutable(exe);
    // Every tick submits a preload, the last frame's included: its upload is
    // refused at shutdown instead of waited for.
    const std::string png = dir.File("bg.png");
    ASSERT_TRUE(vh::platform::test::WritePng(png, 2, 2, vh::platform::test::MakePixels(2, 2, [](int, int) {
                                                 return std::array<uint8_t, 4>{255, 0, 0, 255};
                                             })));
    // Replaces the plain program that PlaceExecutable put at the same path. The image is written
    // before the run, so the preload has a real file to read.
    vh::test::PlaceProgram(dir.path, "scripts/startup.vhbc", vh::test::BuildProgram({.preloadInTick = png}));
    WriteFile(dir.File("game_settings.json"), kSmallWindow);
    // An exit held up for good would reach the time limit and come back as -1.
    EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/"}), 0);
    const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
    // The same line wanted twice asks for at least two ticks, so preloads were submitted in more
    // than one frame.
    ExpectLinesInOrder(log, Concat({StartHeader(exe, dir.path), {"startup: tick", "startup: tick"}, kShutdown}));
}

TEST(ExecutableTest, SettingsFileVariants) {
    struct Case {
        std::string_view name;
        const char* settingsText;  // null: no file
        std::vector<std::string> args;
        std::vector<std::string> wantLines;  // after the header; "$" stands for the settings path
        bool fileKept;                       // the file is byte for byte what the user wrote
    };
    const std::vector<Case> cases = {
        {"missing file is written with defaults",
         nullptr,
         {},
         {"[ERROR] Failed to load game settings from game_settings.json, using defaults",
          "Default game settings saved to game_settings.json", "Audio subsystem initialized"},
         false},
        {"broken file is left untouched",
         R"({"videoMode": 0, "windowWidth": 320,, })",
         {},
         {"[ERROR] Failed to load game settings from $, using defaults",
          "[ERROR] Failed to save default game settings to $", "Audio subsystem initialized"},
         true},
        {"--bytecode holds for the run only",
         kSmallWindow,
         {"--bytecode", "scripts/other.vhbc"},
         {"Game settings loaded from $", "startupBytecode overridden via --bytecode: scripts/other.vhbc",
          "Audio subsystem initialized"},
         true},
        {"logFile naming the open log keeps it, unswitched",
         R"({"videoMode": 0, "windowWidth": 320,
       "windowHeight": 240, "logFile": "VantaHollow_Log.txt"})",
         {},
         {"Game settings loaded from $", "Window created: Vanta Hollow (320x240)"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no log or settings file is left over from the one before.
        TempDir dir;
        const fs::path exe = dir.path / "vantahollow";
        PlaceExecutable(exe);
        // The override names a second program, which the run really loads.
        vh::test::PlaceProgram(dir.path, "scripts/other.vhbc", vh::test::BuildProgram({}));
        // Without a settings file the current folder is where the defaults go.
        const bool haveFile = c.settingsText != nullptr;
        if (haveFile) WriteFile(dir.File("game_settings.json"), c.settingsText);
        // The current folder is the game folder here, unlike in the other tests, so that defaults
        // written to a relative path land where the checks below look.
        EXPECT_EQ(RunEngine({.exe = exe, .cwd = dir.path, .args = c.args}), 0);
        const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
        std::vector<std::string> want;
        if (haveFile) {
            want = StartHeader(exe, dir.path);
        } else {
            // With no file found the engine logs the bare relative name, so StartHeader, which
            // expects the full path, does not fit.
            want = {"Log started (Release)", "Exe: " + exe.string(), "Log file: " + dir.File("VantaHollow_Log.txt"),
                    "Using settings file: game_settings.json"};
        }
        // Taken by copy because the cases are const. "Game settings loaded from $" becomes the
        // same text with the full path of this case's file; a line without "$" is wanted as it
        // stands.
        for (std::string line : c.wantLines) {
            if (const size_t at = line.find('$'); at != std::string::npos)
                line.replace(at, 1, dir.File("game_settings.json"));
            want.push_back(line);
        }
        want.insert(want.end(), kShutdown.begin(), kShutdown.end());
        ExpectLinesInOrder(log, want);
        // No case may switch logs: three name no log file, and the last names the one already
        // open.
        EXPECT_EQ(log.find("Switched log file"), std::string::npos);
        const std::string after = ReadFile(dir.File("game_settings.json"));
        // A kept file is compared whole, which catches even a rewrite with equal values but other
        // spacing. For a written one, two default values are enough to tell that real defaults
        // were saved.
        if (c.fileKept) {
            EXPECT_EQ(after, c.settingsText);
        } else {
            EXPECT_NE(after.find("\"videoMode\": 2"), std::string::npos) << after;
            EXPECT_NE(after.find("\"windowWidth\": 800"), std::string::npos) << after;
        }
    }
}

TEST(ExecutableTest, LogSwitchesToTheConfiguredFile) {
    TempDir dir;
    const fs::path exe = dir.path / "vantahollow";
    PlaceExecutable(exe);
    WriteFile(dir.File("game_settings.json"),
              R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240, "logFile": "run.log"})");
    // Old content in the target, to show that switching starts the file afresh instead of
    // appending.
    WriteFile(dir.File("run.log"), "stale\n");
    EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/"}), 0);
    // Compared whole: the first log holds its four header lines and nothing more, so everything
    // from the switch on goes to the second file.
    EXPECT_EQ(Lines(ReadFile(dir.File("VantaHollow_Log.txt"))), StartHeader(exe, dir.path));
    const std::string second = ReadFile(dir.File("run.log"));
    // The switch is logged before the message that the settings were loaded. The relative name
    // run.log ends up in the game folder although the run started in "/".
    ExpectLinesInOrder(
        second, Concat({{"Switched log file to run.log", "Game settings loaded from " + dir.File("game_settings.json"),
                         "Audio subsystem initialized"},
                        kShutdown}));
    EXPECT_EQ(second.find("stale"), std::string::npos);
}

TEST(ExecutableTest, BuildFolderTakesItsParentsSettings) {
    TempDir dir;
    const fs::path exe = dir.path / "Release" / "vantahollow";
    PlaceExecutable(exe);
    // The parent's folder becomes the game folder, so the program lives there.
    vh::test::PlaceProgram(dir.path, "scripts/startup.vhbc", vh::test::BuildProgram({}));
    WriteFile(dir.File("game_settings.json"), kSmallWindow);
    // A decoy beside the executable: with its width of 0, the 320x240 window expected below could
    // not come from it.
    WriteFile((dir.path / "Release" / "game_settings.json").string(), R"({"videoMode": 0, "windowWidth": 0})");
    EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/"}), 0);
    const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
    ExpectLinesInOrder(log,
                       Concat({StartHeader(exe, dir.path), {"Window created: Vanta Hollow (320x240)"}, kShutdown}));
    // The log belongs to the game folder too, so none may appear beside the executable.
    EXPECT_FALSE(fs::exists(dir.path / "Release" / "VantaHollow_Log.txt"));
}

TEST(ExecutableTest, FailedRunsExitWithTheirCodes) {
    const std::string box = "Message box skipped (headless video driver): VantaHollow Fatal Error: ";
    // The message as it is cut, 8000 characters in all: the prefix has 31, which leaves 7969 of
    // the 9000 x's that the switch asks for.
    const std::string cut = "Unhandled exception in update: " + std::string(8000 - 31, 'x');
    struct Case {
        std::string_view name;
        std::string exeName;
        const char* settingsText;
        std::vector<std::pair<std::string, std::string>> env;
        int wantExit;
        std::vector<std::string> wantLines;  // after the header
        std::vector<std::string> absentLines;
    };
    const std::vector<Case> cases = {
        {"window cannot be created",
         "vantahollow",
         R"({"videoMode": 0, "windowWidth": 0, "windowHeight": 0})",
         {},
         255,
         {"[ERROR] Failed to create game window", "[ERROR] Failed to initialize game."},
         {"Graphics device created: 0x0", "Audio subsystem initialized"}},
        {"fatal error in update",
         "vantahollow",
         kSmallWindow,
         {{"VH_TEST_THROW_IN_UPDATE", "9000"}},
         1,
         {"Audio subsystem initialized", "[ERROR] FATAL: " + cut, "", "(truncated; see log for full details)",
          box + cut, "", "(truncated; see log for full details)", "Graphics device destroyed", "Window destroyed"},
         {}},
        {"editor mode without PhysX",
         "brackwenedit",
         kSmallWindow,
         {},
         254,
         {"[startup] BrackwenEdit forced VH_PHYSICS_BACKEND=physx", "Audio subsystem initialized",
          "[ERROR] [physics] PhysX requested but unavailable in this build; using legacy backend",
          "[physics] backend=legacy, physxAvailable=false",
          "[ERROR] [startup] BrackwenEdit requires PhysX backend, but active=legacy physxAvailable=false",
          "Graphics device destroyed", "Window destroyed"},
         {}},
        {"editor mode with .exe in upper case",
         "BRACKWENEDIT.EXE",
         kSmallWindow,
         {},
         254,
         {"[ERROR] [startup] BrackwenEdit requires PhysX backend, but active=legacy physxAvailable=false",
          "Window destroyed"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The two editor cases pass no arguments and no variables of their own, so the
        // executable's name alone selects editor mode.
        const fs::path exe = dir.path / c.exeName;
        PlaceExecutable(exe);
        WriteFile(dir.File("game_settings.json"), c.settingsText);
        EngineRun run{.exe = exe, .cwd = "/"};
        // Editor mode ends before the loop; the others must not depend on the quit.
        run.env = c.env;
        // Added after the assignment, which dropped the default of three frames. Fifty leaves room
        // for the expected failure to come first, and still ends a run in which it never comes.
        run.env.emplace_back("VH_TEST_QUIT_AFTER_FRAMES", "50");
        EXPECT_EQ(RunEngine(run), c.wantExit);
        const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
        ExpectLinesInOrder(log, Concat({StartHeader(exe, dir.path), {c.wantLines}}));
        // The line break ties the match to the end of a line, so a longer line that merely begins
        // with the same text does not count.
        for (const std::string& line : c.absentLines) EXPECT_EQ(log.find(line + "\n"), std::string::npos) << line;
        EXPECT_EQ(ReadFile(dir.File("game_settings.json")), c.settingsText);
        // Only the case that throws exits with 1. The first and last place of the text are the
        // same when it occurs once; they would also agree if it were missing, which the wanted
        // lines above rule out.
        if (c.wantExit == 1) {
            // Reported once.
            EXPECT_EQ(log.find("FATAL:"), log.rfind("FATAL:"));
        }
    }
}

TEST(ExecutableTest, OnlyTheTestBuildReadsTheFaultInjectionSwitches) {
    struct Case {
        std::string_view name;
        const char* built;
        int wantExit;
        size_t wantTicks;
        bool wantFatal;
    };
    // The program quits by itself at its third tick; the switches would quit
    // after the first frame, or throw in the first update.
    const Case cases[] = {
        {"shipped: neither switch is read", VH_SHIPPED_EXECUTABLE_PATH, 0, 3, false},
        {"test build: the throw ends the first frame", VH_EXECUTABLE_PATH, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path exe = dir.path / "vantahollow";
        PlaceExecutable(exe, {.quitAtTick = 3}, c.built);
        WriteFile(dir.File("game_settings.json"), kSmallWindow);
        // Both switches are set for both builds. The shipped one ignores them, runs to the
        // program's own quit and logs three ticks; the test build throws before the first tick, so
        // it logs none and exits with 1.
        const Env env = {{"VH_TEST_THROW_IN_UPDATE", "5"}, {"VH_TEST_QUIT_AFTER_FRAMES", "1"}};
        EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/", .env = env}), c.wantExit);
        const std::string log = ReadFile(dir.File("VantaHollow_Log.txt"));
        const std::vector<std::string> lines = Lines(log);
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), "startup: tick")), c.wantTicks) << log;
        // The value 5 gives a message of five x's, and the line break in the search makes sure
        // there are no more.
        EXPECT_EQ(log.find("FATAL: Unhandled exception in update: xxxxx\n") != std::string::npos, c.wantFatal) << log;
    }
    // The quit after frames, without the throw.
    TempDir dir;
    const fs::path exe = dir.path / "vantahollow";
    PlaceExecutable(exe, {.quitAtTick = 3}, VH_EXECUTABLE_PATH);
    WriteFile(dir.File("game_settings.json"), kSmallWindow);
    // Exit code 0 would also come from the program's own quit at its third tick, so the count
    // below decides: a single tick means the switch ended the run.
    EXPECT_EQ(RunEngine({.exe = exe, .cwd = "/", .env = {{"VH_TEST_QUIT_AFTER_FRAMES", "1"}}}), 0);
    const std::vector<std::string> lines = Lines(ReadFile(dir.File("VantaHollow_Log.txt")));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "startup: tick"), 1);
}

}  // namespace
