// The executable ends while a script's videos are open: one playing with its
// soundtrack, one opened and never updated. Either the script's shutdown stops
// them or the shell does; the run exits with 0 either way.

#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/services_test_util.h"
#include "tests/game/e2e/engine_process.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/platform/audio_media_fixture.h"

namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

// 100 frames (four seconds) with five seconds of sound: still playing when
// the script quits.
void WriteClip(const std::string& path) {
    vh::platform::test::VideoTrackSpec video{.width = 32, .height = 24, .fps = 25, .framesBgra = {}};
    for (int i = 0; i < 100; ++i) video.framesBgra.emplace_back(32 * 24 * 4, static_cast<uint8_t>(i * 2));
    const vh::platform::test::AudioTrackSpec sound{.codec = AV_CODEC_ID_PCM_S16LE,
                                                   .channels = 2,
                                                   .rate = 48000,
                                                   .samples = vh::platform::test::RampPcm(240000, 2)};
    ASSERT_TRUE(vh::platform::test::WriteMediaFile(path, "matroska", &video, &sound));
}

void Log(FunctionBuilder& f, const std::string& text) { f.pushString(text).callHost("game", "log", 1).pop(); }

// main opens "media/clip.mkv" twice and plays the first; tick updates it in
// steps of 16 ms and quits once it has shown its texture for 60 ticks (past
// the pre-roll's 800 ms limit, so the sound is playing by then); render draws
// it; shutdown stops both when asked to, logging the answers.
std::vector<uint8_t> VideoProgram(bool stopInShutdown) {
    ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    main.pushString("media/clip.mkv").callHost("video", "open", 1).storeGlobal("playing");
    main.pushString("media/clip.mkv").callHost("video", "open", 1).storeGlobal("idle");
    main.pushInt(0).storeGlobal("ticks");
    main.pushString("video: opened ").loadGlobal("playing").toString().add().callHost("game", "log", 1).pop();
    main.loadGlobal("playing").pushInt(64).callHost("video", "play", 2).pop();
    main.pushNil().ret();

    auto& tick = b.function("tick", 1, 1);
    tick.loadGlobal("playing").pushFloat(16.0).callHost("video", "update", 2).pop();
    tick.loadGlobal("playing").callHost("video", "textureId", 1).pushInt(1).ge().jumpIfFalse("done");
    tick.loadGlobal("ticks").pushInt(1).add().storeGlobal("ticks");
    tick.loadGlobal("ticks").pushInt(60).eq().jumpIfFalse("done");
    tick.pushString("video: quitting, finished ").loadGlobal("playing").callHost("video", "isFinished", 1);
    tick.toString().add().callHost("game", "log", 1).pop();
    tick.callHost("game", "quit", 0).pop();
    tick.label("done").pushNil().ret();

    auto& render = b.function("render", 0, 0);
    render.loadGlobal("playing").callHost("video", "textureId", 1);
    render.pushInt(0).pushInt(0).pushInt(64).pushInt(48).callHost("renderer", "drawTexture", 5).pop();
    render.pushNil().ret();

    auto& shutdown = b.function("shutdown", 0, 0);
    if (stopInShutdown) {
        for (const char* name : {"playing", "idle"}) {
            shutdown.pushString(std::string("video: stop ") + name + " ")
                .loadGlobal(name)
                .callHost("video", "stop", 1)
                .toString()
                .add()
                .callHost("game", "log", 1)
                .pop();
        }
    }
    Log(shutdown, "video: shutdown done");
    shutdown.pushNil().ret();
    return b.build();
}

// Under AddressSanitizer: the libraries the engine starts with, so that the
// GL driver stays mapped after the device's teardown unloads it. Its memory
// is reachable only from its globals, which would otherwise vanish and leave
// blocks that LeakSanitizer reports and, with the driver gone, cannot match
// against the suppression file. The sanitizer's runtime must come first.
std::string PreloadForLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libasan.so"))
                *static_cast<std::string*>(out) = info->dlpi_name;
            return 0;
        },
        &runtime);
    const char* driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    if (!runtime.empty() && fs::exists(driver)) return runtime + " " + driver;
#endif
    return {};
}

int RunEngine(const fs::path& exe, const fs::path& cwd) {
    const std::string preload = PreloadForLeakCheck();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
        if (chdir(cwd.c_str()) != 0) _exit(120);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Only a safety net: the script quits by itself.
        setenv("VH_TEST_QUIT_AFTER_FRAMES", "3000", 1);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    return vh::test::WaitForExit(pid);
}

TEST(VideoShutdownTest, RunsEndCleanlyWithVideosOpen) {
    struct Case {
        std::string_view name;
        bool stopInShutdown;
        std::vector<std::string> wantLines;
    };
    const std::vector<Case> cases = {
        {"left open for the shell to stop",
         false,
         {"video: opened 1", "video: quitting, finished false", "video: shutdown done"}},
        {"stopped by the script's shutdown",
         true,
         {"video: opened 1", "video: quitting, finished false", "video: stop playing true", "video: stop idle true",
          "video: shutdown done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vh::test::TempDir dir;
        const fs::path exe = dir.path / "vantahollow";
        std::error_code ec;
        fs::create_hard_link(VH_EXECUTABLE_PATH, exe, ec);
        if (ec) fs::copy_file(VH_EXECUTABLE_PATH, exe);
        vh::test::PlaceProgram(dir.path, "scripts/startup.vhbc", VideoProgram(c.stopInShutdown));
        vh::test::WriteFile(dir.File("game_settings.json"),
                            R"({"videoMode": 0, "windowWidth": 320, "windowHeight": 240})");
        fs::create_directories(dir.path / "media");
        WriteClip(dir.File("media/clip.mkv"));

        EXPECT_EQ(RunEngine(exe, dir.path), 0);
        const std::string log = vh::test::ReadFile(dir.File("VantaHollow_Log.txt"));
        const std::vector<std::string> lines = vh::test::Lines(log);
        size_t at = 0;
        for (const std::string& want : c.wantLines) {
            while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
            ASSERT_LT(at, lines.size()) << "missing or out of order: \"" << want << "\"\nlog:\n" << log;
        }
        EXPECT_NE(log.find("[video] pre-roll released"), std::string::npos) << log;
        EXPECT_NE(log.find("Graphics device destroyed"), std::string::npos) << log;
        EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    }
}

}  // namespace
