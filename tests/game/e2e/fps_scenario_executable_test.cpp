// The first-person scenario, shortened to loading, walking, the trigger and
// a throw, as a game's startup program in the real executable run headless:
// the program writes what it observed to a result file through `fs` and
// quits by itself.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fps/vector_text.h"
#include "tests/app/services_test_util.h"
#include "tests/game/e2e/engine_process.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/support/fps_scenario_level.h"

namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::FpsScenarioLevel;
using VantaHollow::Testing::FunctionBuilder;

constexpr const char* kResultFile = "scenario_result.txt";

// out = out + <what the builder pushed> + "\n"
void AppendLine(FunctionBuilder& f, const std::function<void(FunctionBuilder&)>& push) {
    f.loadGlobal("out");
    push(f);
    f.add().pushString("\n").add().storeGlobal("out");
}

void Step(FunctionBuilder& f, double forward) {
    f.pushFloat(1.0 / 60.0).pushFloat(forward).pushFloat(0).pushFloat(0).pushInt(0);
    f.callHost("vhbspfps", "step", 5).pop();
}

// main: observe the trigger and throw notifications, load the level and
// stand before the gate facing it. tick: a second of walking through the
// gate; then a box ahead at eye height is picked up and thrown; once 1.5 s of
// frame time have passed, the box's place and the contact count are written
// and the program quits.
std::vector<uint8_t> ScenarioProgram(const std::string& level) {
    VantaHollow::Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    main.pushString("").storeGlobal("out").pushInt(0).storeGlobal("frame");
    main.pushFloat(0).storeGlobal("flight").pushInt(-1).storeGlobal("box");
    for (const char* name : {"trigger.enter", "trigger.exit", "dynamic.interaction.throw"})
        main.pushString(name).pushString("onNote").callHost("notification", "addObserver", 2).pop();
    AppendLine(main, [&](FunctionBuilder& f) {
        f.pushString("load=").pushString(level).callHost("vhbspfps", "load", 1).toString().add();
    });
    main.pushFloat(-3).pushFloat(0).pushFloat(0).pushInt(1).callHost("vhbspfps", "setPlayerPos", 4).pop();
    main.pushFloat(0).pushFloat(0).callHost("vhbspfps", "setCameraAngles", 2).pop();
    main.pushNil().ret();

    auto& tick = b.function("tick", 1, 1);
    tick.loadGlobal("frame").pushInt(1).addInt().storeGlobal("frame");
    tick.loadGlobal("frame").pushInt(60).leInt().jumpIfFalse("walked");
    Step(tick, 1.0);
    tick.pushNil().ret();
    tick.label("walked");
    tick.loadGlobal("frame").pushInt(61).eqInt().jumpIfFalse("thrown");
    // The player stands at x = 2: a box 2 ahead at eye height.
    tick.pushFloat(4).pushFloat(1.6).pushFloat(0).pushFloat(1).callHost("vhbspfps", "createDynamicObject", 4);
    tick.storeGlobal("box");
    AppendLine(tick, [](FunctionBuilder& f) {
        f.pushString("pickup=").pushInt(-1).callHost("vhbspfps", "pickupDynamicObject", 1).toString().add();
    });
    Step(tick, 0.0);
    AppendLine(tick, [](FunctionBuilder& f) {
        f.pushString("throw=").pushFloat(1).callHost("vhbspfps", "throwHeldDynamicObject", 1).toString().add();
    });
    AppendLine(tick, [](FunctionBuilder& f) {
        f.pushString("velocity=").loadGlobal("box");
        f.callHost("vhbspfps", "getDynamicObjectLinearVelocityStr", 1).add();
    });
    tick.pushNil().ret();
    tick.label("thrown");
    Step(tick, 0.0);
    tick.loadGlobal("flight").loadLocal(0).add().storeGlobal("flight");
    tick.loadGlobal("flight").pushFloat(1.5).lt().jumpIfFalse("done");
    tick.pushNil().ret();
    tick.label("done");
    AppendLine(tick, [](FunctionBuilder& f) {
        f.pushString("box=").loadGlobal("box").callHost("vhbspfps", "getDynamicObjectPosStr", 1).add();
    });
    AppendLine(tick, [](FunctionBuilder& f) {
        f.pushString("events=").callHost("vhbspfps", "getDynamicEventCount", 0).toString().add();
    });
    tick.pushString(kResultFile).loadGlobal("out").callHost("fs", "writeText", 2).pop();
    tick.callHost("game", "quit", 0).pop();
    tick.pushNil().ret();

    auto& note = b.function("onNote", 3, 3);
    AppendLine(note, [](FunctionBuilder& f) {
        f.loadLocal(0).pushString("|").add().loadLocal(2).add().pushString("|").add().loadLocal(1).add();
    });
    note.pushNil().ret();
    return b.build();
}

int RunEngine(const fs::path& exe, const fs::path& cwd) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("VH_TEST_QUIT_AFTER_FRAMES");
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    return vh::test::WaitForExit(pid);
}

TEST(FpsScenarioExecutable, WalkTriggerAndThrowObservedByTheStartupProgram) {
    vh::test::TempDir dir;
    const FpsScenarioLevel level = VantaHollow::Testing::WriteFpsScenarioLevel(dir.path, false);
    vh::test::PlaceProgram(dir.path, "scripts/startup.vhbc",
                           ScenarioProgram(fs::relative(level.level, dir.path).generic_string()));
    vh::test::WriteFile(dir.File("game_settings.json"), vh::test::kSmallWindow);
    const fs::path exe = dir.path / "vantahollow";
    std::error_code ec;
    fs::create_hard_link(VH_EXECUTABLE_PATH, exe, ec);
    if (ec) fs::copy_file(VH_EXECUTABLE_PATH, exe, fs::copy_options::overwrite_existing);

    ASSERT_EQ(RunEngine(exe, dir.path), 0);
    const std::string log = vh::test::ReadFile(dir.File("VantaHollow_Log.txt"));
    EXPECT_NE(log.find("vhbspfps: props built=2 skipped=0 "), std::string::npos) << log;
    EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("Script: disabling"), std::string::npos) << log;

    const std::vector<std::string> lines = vh::test::Lines(vh::test::ReadFile(dir.File(kResultFile)));
    ASSERT_EQ(lines.size(), 10u) << vh::test::ReadFile(dir.File(kResultFile));
    const std::string gate = "triggerName=gate;triggerKind=trigger;sender=gate;actor=player;phase=";
    EXPECT_EQ(lines[0], "load=true");
    EXPECT_EQ(
        lines[1],
        "trigger.enter|prelude|triggerName=prelude;triggerKind=script_zone;sender=prelude;actor=player;phase=enter");
    EXPECT_EQ(lines[2], "trigger.enter|gate|" + gate + "enter");
    EXPECT_EQ(lines[3], "trigger.exit|gate|" + gate + "exit");
    EXPECT_EQ(lines[4], "pickup=true");
    EXPECT_EQ(lines[5], "throw=true");
    EXPECT_EQ(lines[6], "velocity=30.000000|6.000000|0.000000");
    // The throw's notification reaches the program in a later frame.
    const std::string box = lines[7].substr(lines[7].find('|') + 1, lines[7].rfind('|') - lines[7].find('|') - 1);
    EXPECT_TRUE(lines[7].starts_with("dynamic.interaction.throw|" + box + "|action=throw;entityId=" + box +
                                     ";strengthScale=1.000000;speed=30.000000;distance="))
        << lines[7];
    // Down on the floor short of the far wall, after contacts.
    Vec3 at{};
    ASSERT_TRUE(lines[8].starts_with("box="));
    ASSERT_TRUE(BrackwenFrameWork::ParseVec3Text(lines[8].substr(4), at)) << lines[8];
    EXPECT_LT(at.x, VantaHollow::Testing::kRoomHalfWidth);
    EXPECT_GT(at.x, 4.0f);
    EXPECT_LT(at.y, 1.0f);
    ASSERT_TRUE(lines[9].starts_with("events="));
    EXPECT_GT(std::stoi(lines[9].substr(7)), 0);
}

}  // namespace
