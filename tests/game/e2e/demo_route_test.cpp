// Plays the demo's scripted route through the real executable, headless and
// in a small window, and checks what the route leaves behind: its result
// file, the three pictures the shell wrote on the route's request, and the
// log.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/texture_files.h"
#include "tests/app/services_test_util.h"
#include "tests/game/e2e/engine_process.h"

namespace {

namespace fs = std::filesystem;

// The text colours the demo draws the title and the results heading in.
constexpr int kTitleColour[3] = {255, 196, 64};
constexpr int kResultsColour[3] = {120, 220, 255};

// A copy of the built demo with small-window settings that start the route,
// with the key playback it presses its keys through and the screenshot
// requests it takes its pictures with.
void PlaceDemo(const fs::path& game) {
    fs::create_directories(game);
    fs::copy(VH_DEMO_GAME_DIR "/scripts", game / "scripts", fs::copy_options::recursive);
    // As the build left them: the fonts too, or the pictures have no text.
    fs::copy(VH_DEMO_GAME_DIR "/assets", game / "assets", fs::copy_options::recursive);
    vh::test::WriteFile((game / "game_settings.json").string(),
                        R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240, "vSync": false,
                            "scriptsEnabled": true, "startupBytecode": "scripts/route.vhbc",
                            "keyPlayback": true, "screenshotRequests": true})");
}

int RunRoute(const fs::path& game) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(game.c_str()) != 0) _exit(120);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Only a stuck route ever gets this far.
        setenv("VH_TEST_QUIT_AFTER_FRAMES", "3000", 1);
        execl(VH_EXECUTABLE_PATH, VH_EXECUTABLE_PATH, static_cast<char*>(nullptr));
        _exit(121);
    }
    // The whole game on a software renderer: a loaded machine needs minutes.
    return vh::test::WaitForExit(pid, std::chrono::minutes(3));
}

// Pixels within 40 per channel of the colour.
int CountColour(const fs::path& png, const int (&rgb)[3]) {
    vh::platform::DecodedImage image;
    if (!vh::platform::DecodeImageFile(png.c_str(), 4096, &image)) return -1;
    int count = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(int(image.rgba[i + c]) - rgb[c]) <= 40;
        count += near ? 1 : 0;
    }
    return count;
}

TEST(DemoRouteTest, TheHeadlessRoutePlaysTheWholeGameFromTheTitleToTheResultsAndBack) {
    vh::test::TempDir dir;
    const fs::path game = dir.path / "game";
    ASSERT_NO_THROW(PlaceDemo(game));
    ASSERT_EQ(RunRoute(game), 0);

    const std::string log = vh::test::ReadFile((game / "VantaHollow_Log.txt").string());
    for (const std::string& line : vh::test::Lines(log)) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
    EXPECT_NE(log.find("demo: route finished"), std::string::npos) << log;
    // The goal's particle burst asks for a preset the first-person mode has.
    EXPECT_EQ(log.find("unknown preset"), std::string::npos) << log;

    for (const char* shot : {"title", "hall", "level", "results"})
        EXPECT_NE(log.find("screenshot: " + (game / "screenshots" / (std::string(shot) + ".png")).string()),
                  std::string::npos)
            << shot;
    // The menu's heading and the results' heading are there in their colours.
    EXPECT_GT(CountColour(game / "screenshots/title.png", kTitleColour), 30);
    EXPECT_GT(CountColour(game / "screenshots/results.png", kResultsColour), 30);
    EXPECT_TRUE(fs::is_regular_file(game / "screenshots/level.png"));

    const auto result = nlohmann::json::parse(vh::test::ReadFile((game / "demo_result.json").string()), nullptr, false);
    ASSERT_TRUE(result.is_object());
    // Every step, in order, none missed: the options from the keyboard with
    // their page in the middle of the screen in full screen, Start from the
    // keyboard, the pause menu left with Esc, both crates resting on the pad,
    // the results, and Enter back to the title.
    const std::vector<std::string> steps{"title",  "fullScreen", "start",      "strafe",     "hall",
                                         "pause",  "walkToDoor", "ladderUp",   "ladderDown", "crate1",
                                         "crate2", "results",    "backToTitle"};
    EXPECT_EQ(result.value("steps", std::vector<std::string>{}), steps);
    EXPECT_EQ(result.value("missed", std::vector<std::string>{"(none recorded)"}), std::vector<std::string>{});
    EXPECT_EQ(result.value("levelLoaded", false), true);
    EXPECT_EQ(result.value("crates", -1), 2);
    // D, held from the start facing +x, walked into the mark on the picture's
    // right (+z), not the one on its left.
    EXPECT_EQ(result.value("strafeWithD", ""), "right");
    struct Case {
        std::string_view name;
        const char* key;
        bool expected;
    };
    const Case cases[] = {
        {"Esc in the pause menu resumes the game", "pauseResumed", true},
        {"the walk from the start to the door keeps off the ladder", "ladderOnWalkToDoor", false},
        {"Space climbs the ladder from the floor into its top", "ladderClimbed", true},
        {"Ctrl climbs down out of the ladder's top", "ladderDescended", true},
        {"the store room's crate is carried out through the doorway", "crateCarriedOut", true},
        {"a crate at rest on the pad flashes the screen", "flash", true},
        {"and fires the level's particle burst", "particles", true},
        {"the results show", "resultsShown", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(result.contains(c.key));
        EXPECT_EQ(result[c.key], c.expected);
    }
}

}  // namespace
