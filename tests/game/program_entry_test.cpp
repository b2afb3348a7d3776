/*
 * Checks how the program start finds its settings file, tells the editor from the engine, reads
 * the bytecode option and keeps run-only overrides out of the saved settings. The first three run
 * tables of made-up paths and arguments, with the case name traced so a failure says which row
 * broke. The override test uses a real file in a temporary folder: load, override, save, then read
 * back. The overrides are cleared by a call that takes no settings object, so that test clears
 * them before each case and once at the end. The last test asks for the running binary's own path.
 */
#include "game/program_entry.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/run_only_settings.h"
#include "tests/app/services_test_util.h"

namespace {

using vh::test::ReadFile;
using vh::test::TempDir;
using vh::test::WriteFile;

TEST(ProgramEntryTest, SettingsDiscoveryFollowsTheDocumentedOrder) {
    struct Case {
        std::string_view name;
        std::string exePath;
        // The only paths that exist for this case; the real disk is not consulted through the
        // callback.
        std::set<std::string> existing;
        std::string wantPath;
        // Keeps its trailing separator, in the style of the input path, and is empty when the
        // result is the bare relative name.
        std::string wantFolder;
    };
    // The walk counts the exe's own folder as the first of six. From /r/1/2/3/4/5 it visits 5, 4,
    // 3, 2, 1 and then r, so the file in r is found; one folder deeper, r would be the seventh and
    // the relative default is expected instead.
    const std::vector<Case> cases = {
        {"Release folder: the parent's file wins over the one beside the exe",
         "/g/Release/vantahollow",
         {"/g/game_settings.json", "/g/Release/game_settings.json"},
         "/g/game_settings.json",
         "/g/"},
        {"lower-case debug folder counts as a build folder",
         "/g/debug/vantahollow",
         {"/g/game_settings.json", "/g/debug/game_settings.json"},
         "/g/game_settings.json",
         "/g/"},
        {"RELEASE is not a build folder: the file beside the exe wins",
         "/g/RELEASE/vantahollow",
         {"/g/game_settings.json", "/g/RELEASE/game_settings.json"},
         "/g/RELEASE/game_settings.json",
         "/g/RELEASE/"},
        {"build folder without a parent file falls back to its own",
         "/g/Release/vantahollow",
         {"/g/Release/game_settings.json"},
         "/g/Release/game_settings.json",
         "/g/Release/"},
        {"the current folder comes before the ancestor walk",
         "/g/bin/vantahollow",
         {"game_settings.json", "/g/game_settings.json"},
         "game_settings.json",
         ""},
        {"the walk finds a file five folders above the exe's folder",
         "/r/1/2/3/4/5/vantahollow",
         {"/r/game_settings.json"},
         "/r/game_settings.json",
         "/r/"},
        {"the walk stops after six folders",
         "/r/1/2/3/4/5/6/vantahollow",
         {"/r/game_settings.json"},
         "game_settings.json",
         ""},
        {"nothing anywhere leaves the relative default", "/g/bin/vantahollow", {}, "game_settings.json", ""},
        {"no executable path: only the relative default", "", {"/game_settings.json"}, "game_settings.json", ""},
        {"a path without a separator is not searched",
         "vantahollow",
         {"/game_settings.json"},
         "game_settings.json",
         ""},
        {"backslash separators work like slashes",
         "C:\\g\\Release\\vantahollow.exe",
         {"C:\\g\\game_settings.json"},
         "C:\\g\\game_settings.json",
         "C:\\g\\"},
        {"the walk reaches the root folder", "/a/vantahollow", {"/game_settings.json"}, "/game_settings.json", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Matches the exact string, so a candidate spelled another way, such as
        // /g/Release/../game_settings.json, would count as missing.
        auto exists = [&](const std::string& path) { return c.existing.count(path) > 0; };
        const Game::SettingsLocation found = Game::FindSettingsFile(c.exePath, exists);
        EXPECT_EQ(found.settingsPath, c.wantPath);
        EXPECT_EQ(found.settingsFolder, c.wantFolder);
    }
}

TEST(ProgramEntryTest, EditorModeByExecutableName) {
    struct Case {
        std::string_view name;
        std::string_view path;
        bool editor;
    };
    // The whole file name has to match, in either case and with or without .exe. A name that
    // merely ends in the editor's, or a folder called that, does not count.
    const Case cases[] = {
        {"plain name", "/opt/g/brackwenedit", true},
        {"with .exe", "/opt/g/brackwenedit.exe", true},
        {"upper case", "/opt/g/BRACKWENEDIT.EXE", true},
        {"mixed case", "C:\\g\\BrackwenEdit.exe", true},
        {"no folder", "brackwenedit", true},
        {"one more character", "/opt/g/xbrackwenedit.exe", false},
        {"the engine itself", "/opt/g/vantahollow", false},
        {"a folder of that name", "/opt/brackwenedit/vantahollow", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Game::isEditorExecutable(c.path), c.editor);
    }
}

TEST(ProgramEntryTest, BytecodeOptionTakesTheFirstValue) {
    struct Case {
        std::string_view name;
        std::vector<std::string> args;  // after the program name
        // Empty both when the option is absent and when it stands last with no value after it.
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no option", {"--other", "x"}, ""},
        {"one option", {"--bytecode", "scripts/a.vhbc"}, "scripts/a.vhbc"},
        {"first of two wins", {"--bytecode", "a.vhbc", "--bytecode", "b.vhbc"}, "a.vhbc"},
        {"trailing option has no value", {"x", "--bytecode"}, ""},
        {"option name must match exactly", {"--bytecode=a.vhbc", "b"}, ""},
        {"value may look like an option", {"--bytecode", "--bytecode"}, "--bytecode"},
        {"program name is never scanned", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> storage = {"vantahollow"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers are taken only after storage has its final size, since growing the vector
        // could move the strings and leave them dangling.
        for (std::string& s : storage) argv.push_back(s.data());
        // Mirrors the null entry that ends a real argv; it is not part of the count passed below,
        // which is storage.size().
        argv.push_back(nullptr);
        EXPECT_EQ(Game::FindBytecodeArgument(static_cast<int>(storage.size()), argv.data()), c.want);
    }
}

// The override is in effect for the run (the game layer reads it from the
// document), but the user's settings file never receives it.
TEST(ProgramEntryTest, RunOnlyValuesNeverReachTheSettingsFile) {
    struct Case {
        std::string_view name;
        std::string fileText;
        nlohmann::json wantBytecodeInFile;  // null: key absent
        nlohmann::json wantWidthInFile;
    };
    const std::vector<Case> cases = {
        {"user's values are written back", R"({"startupBytecode": "scripts/mine.vhbc", "windowWidth": 640})",
         "scripts/mine.vhbc", 640},
        {"keys the user never had stay out", R"({"videoMode": 0})", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides left by the previous case would otherwise carry over into this one, whose file
        // holds different user values.
        Game::ClearRunOnlySettings();
        TempDir dir;
        const std::string path = dir.File("game_settings.json");
        WriteFile(path, c.fileText);
        Game::Settings settings;
        ASSERT_TRUE(settings.load(path.c_str()));

        Game::SetRunOnlySetting(settings, "startupBytecode", std::string("scripts/other.vhbc"));
        // The field already holds 1920 when the override is registered on the next line, yet the
        // file must get back the user's 640.
        settings.windowWidth = 1920;
        Game::SetRunOnlySetting(settings, "windowWidth", 1920);
        // A second override keeps the user's value, not the first override.
        Game::SetRunOnlySetting(settings, "startupBytecode", std::string("scripts/third.vhbc"));
        EXPECT_EQ(settings.get("startupBytecode", ""), "scripts/third.vhbc");

        settings.vSync = false;  // an ordinary change is saved as usual
        ASSERT_TRUE(Game::SaveSettingsWithoutRunOnlyValues(settings, path.c_str()));
        const nlohmann::json saved = nlohmann::json::parse(ReadFile(path));
        // An absent key becomes a null value, which equals the nullptr in the table. The contains
        // check has to come first, because indexing a const object with a missing key is
        // undefined.
        auto member = [&](const char* key) { return saved.contains(key) ? saved[key] : nlohmann::json(); };
        EXPECT_EQ(member("startupBytecode"), c.wantBytecodeInFile);
        EXPECT_EQ(member("windowWidth"), c.wantWidthInFile);
        // Neither case's file text has this key, so its presence shows that an ordinary change is
        // written even when an overridden key is left out.
        EXPECT_EQ(member("vSync"), false);
        // The running settings keep the run's values.
        EXPECT_EQ(settings.windowWidth, 1920);
        EXPECT_EQ(settings.get("startupBytecode", ""), "scripts/third.vhbc");
    }
    Game::ClearRunOnlySettings();
}

TEST(ProgramEntryTest, ExecutablePathNamesThisProgram) {
    const std::string path = Game::ExecutablePath();
    // Stops here on an empty path, because front() on an empty string is undefined.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Ties the test to the binary's name, so renaming the test program means changing this string.
    // The folder must end in its separator for the two parts to join.
    EXPECT_EQ(Game::ExecutableFolder(path) + "vh_game_tests", path);
}

}  // namespace
