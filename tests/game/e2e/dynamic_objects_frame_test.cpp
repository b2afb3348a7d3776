// The game layer's frames with a level loaded: a level prop with a sidecar
// falls onto the floor, and the contacts the world reports reach a script
// observer in the tick of the same frame.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "game/dynamic_objects.h"
#include "game/game_layer.h"
#include "game/program_entry.h"
#include "platform/message_box.h"
#include "scripting/script_notifications.h"
#include "tests/game/e2e/app_in_process_fixture.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/game/game_layer_test_access.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow {

namespace {

namespace fs = std::filesystem;
using vh::test::LogCapture;
using vh::test::PlaceProgram;

class DynamicObjectsFrame : public vh::test::AppInProcessTest {
protected:
    bool Start() { return AppInProcessTest::Start("dynamic objects test"); }
    BrackwenGameLayer& Layer() { return static_cast<BrackwenGameLayer&>(*Game::GetAppState().gameLayer); }
    void Frame() {
        Game::AppState& state = Game::GetAppState();
        state.callbacks.update(state.userData, state.gameLayer.get(), 1.0f / 60.0f);
    }

    // The room with a crate 1 m above its floor (its box's bottom at y = 1).
    std::string RoomWithCrate() {
        const std::string crate = (dir_.path / "props/crate.vhmesh").generic_string();
        EXPECT_TRUE(Testing::WriteFileForTest(crate, "mesh"));
        EXPECT_TRUE(Testing::WriteFileForTest(dir_.path / "props/crate.dynamic.json", "{}"));
        Testing::MetaBuilder meta;
        meta.PlayerStart({-5, 0, -5}).Entity(R"({"kind":"prop","assetPath":")" + crate + R"(","pos":[0,1.5,0]})");
        const fs::path level = dir_.path / "maps/room.vhbsp";
        EXPECT_TRUE(Testing::WriteFileForTest(level, Testing::RoomLevel().Bytes()));
        EXPECT_TRUE(Testing::WriteFileForTest(fs::path(level.string() + ".json"), meta.Text()));
        return level.string();
    }
};

TEST_F(DynamicObjectsFrame, ContactsReachTheScriptInTheFrameTheWorldReportsThem) {
    Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    for (const char* name : {"dynamic.collision.stay", "dynamic.collision"})
        main.pushString(name).pushString("onNote").callHost("notification", "addObserver", 2).pop();
    main.pushNil().ret();
    auto& tick = b.function("tick", 1, 1);
    tick.pushString("script tick").callHost("game", "log", 1).pop().pushNil().ret();
    auto& handler = b.function("onNote", 3, 3);
    handler.pushString("got ").loadLocal(0).add().pushString("|").add().loadLocal(1).add().pushString("|").add();
    handler.loadLocal(2).add().callHost("game", "log", 1).pop().pushNil().ret();
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());

    LogCapture log;
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(GameLayerTestAccess::LoadLevel(Layer(), RoomWithCrate()));

    // Frames until the world reports the first "stay" contact.
    int stayFrame = -1;
    DynamicContactEvent stay;
    for (int frame = 1; frame <= 240 && stayFrame < 0; ++frame) {
        const size_t before = GameLayerTestAccess::Events(Layer()).size();
        Frame();
        const std::vector<DynamicContactEvent>& events = GameLayerTestAccess::Events(Layer());
        for (size_t i = before; i < events.size(); ++i)
            if (events[i].phase == 1) {
                stayFrame = frame;
                stay = events[i];
                break;
            }
    }
    ASSERT_GT(stayFrame, 1);

    // The crate came down onto the floor: its contact faces up.
    const std::vector<std::string> lines = log.OutLines();
    std::vector<std::string> seen;
    int ticks = 0;
    for (const std::string& line : lines) {
        if (line == "script tick") ++ticks;
        if (line.starts_with("got dynamic.collision.stay|") && seen.empty()) {
            EXPECT_EQ(ticks, stayFrame - 1) << "delivered before the tick of the frame that reported it";
            seen.push_back(line);
        } else if (seen.size() == 1 && line.starts_with("got ")) {
            seen.push_back(line);
        }
    }
    const std::string sender = std::to_string(EntityIdToU64(stay.self));
    const std::string payload = dynamicCollisionPayload(stay);
    ASSERT_EQ(seen.size(), 2u);
    // The handler gets the name, the payload and the sender.
    EXPECT_EQ(seen[0], "got dynamic.collision.stay|" + payload + "|" + sender);
    EXPECT_EQ(seen[1], "got dynamic.collision|" + payload + "|" + sender);
    EXPECT_GT(stay.normal.y, 0.9f);
}

}  // namespace
}  // namespace VantaHollow
