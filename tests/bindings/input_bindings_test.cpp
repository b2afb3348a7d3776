// The "input" module called as scripts call it, over the process-wide action
// map with injected key and pad state, and over an SDL virtual game
// controller.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <SDL2/SDL.h>

#include "bindings/host_api_binder.h"
#include "platform/input_actions.h"
#include "platform/input_devices.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/platform/virtual_controller.h"

namespace {

using namespace BindingTesting;
using HostApiTesting::sameValue;

// Tests compare this text exactly, including the order of the keys. The two literals join without
// a line break.
constexpr const char* kDisconnected =
    R"({"connected":0,"buttons":0,"leftTrigger":0,"rightTrigger":0,"leftThumbX":0,"leftThumbY":0,)"
    R"("rightThumbX":0,"rightThumbY":0})";
constexpr int kKeyJ = 0x4A, kKeyK = 0x4B;

// Stands in for the real keyboard and pads: tests set keys and pad0 directly, and the input code
// reads them through the InputSource interface.
class FakeDevices final : public vh::platform::InputSource {
public:
    bool IsKeyDown(int virtualKey) override { return keys.contains(virtualKey); }
    bool ReadPad(unsigned pad, vh::platform::PadState* out) override {
        // Counted before the pad is checked, so even a read that is refused leaves a trace.
        ++padReads;
        if (pad != 0 || !pad0) return false;
        *out = *pad0;
        return true;
    }
    std::set<int> keys;
    // Empty means that pad 0 is not connected.
    std::optional<vh::platform::PadState> pad0;
    int padReads = 0;
};

// Fixture that puts the fake devices behind the input module. Bindings are shared by the process,
// so a test's actions and profiles are not confined to it.
class InputModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        vh::platform::SetInputSource(&devices_);
        BrackwenFrameWork::AttachHostApiInput(api_);
    }
    void TearDown() override {
        // The active profile outlives the fixture, so the next test needs it back at the default.
        VYR_SwitchInputProfile("default");
        // Removes the pointer to devices_ before that member is destroyed.
        vh::platform::SetInputSource(nullptr);
    }

    Value In(std::string_view function, const Args& args = {}) { return Call(api_, "input", function, args); }
    // "held", "held pressed" or "up" for the action after one frame's update.
    std::string Frame(std::int64_t action) {
        // Exactly one update for each call: isPressed reports a change since the previous update,
        // so a second update here would swallow the press.
        VYR_UpdateInput();
        const bool held = In("isHeld", {I(action)}).asBool();
        const bool pressed = In("isPressed", {I(action)}).asBool();
        return std::string(held ? "held" : "up") + (pressed ? " pressed" : "");
    }

    FakeDevices devices_;
    Game::Scripting::HostApi api_;
};

TEST_F(InputModuleTest, ProfilesStartAtDefaultWhichStaysForever) {
    EXPECT_TRUE(sameValue(In("getActiveProfile"), S("default")));
    // The answer is true although the profile is not removed; the later switch back to it shows
    // that it stayed. The return value alone therefore does not tell whether something happened.
    EXPECT_TRUE(In("removeProfile", {S("default")}).asBool());
    EXPECT_TRUE(In("addProfile", {S("menu")}).asBool());
    EXPECT_TRUE(In("switchProfile", {S("menu")}).asBool());
    EXPECT_TRUE(sameValue(In("getActiveProfile"), S("menu")));
    EXPECT_TRUE(In("switchProfile", {S("default")}).asBool()) << "default is still there";
    EXPECT_TRUE(sameValue(In("getActiveProfile"), S("default")));
    // Switching to an unknown name also answers true and leaves the active profile as it was.
    EXPECT_TRUE(In("switchProfile", {S("no such profile")}).asBool());
    EXPECT_TRUE(sameValue(In("getActiveProfile"), S("default")));
}

TEST_F(InputModuleTest, ActionsAreNamedOnceAndPressedOncePerPress) {
    // Registering a known name returns the number it already has, and new names get consecutive
    // numbers.
    const std::int64_t jump = In("registerAction", {S("module.jump")}).asInt();
    EXPECT_EQ(In("registerAction", {S("module.jump")}).asInt(), jump);
    const std::int64_t duck = In("registerAction", {S("module.duck")}).asInt();
    const std::int64_t dash = In("registerAction", {S("module.dash")}).asInt();
    EXPECT_EQ(duck, jump + 1);
    EXPECT_EQ(dash, duck + 1);

    EXPECT_TRUE(In("mapKey", {I(jump), I(kKeyJ)}).asBool());
    EXPECT_TRUE(In("mapKey", {I(jump), I(kKeyJ)}).asBool()) << "a key bound twice";
    EXPECT_TRUE(In("mapKey", {I(-1), I(kKeyJ)}).asBool()) << "an unknown action";
    struct Step {
        std::string_view name;
        std::set<int> keys;
        std::string_view state;
    };
    // The order matters: each state depends on the keys of the step before. A press is reported
    // only in the first frame after the key was up.
    const std::vector<Step> steps = {
        {"idle", {}, "up"},
        {"key goes down", {kKeyJ}, "held pressed"},
        {"still down", {kKeyJ}, "held"},
        {"still down later", {kKeyJ}, "held"},
        {"released", {}, "up"},
        {"pressed again", {kKeyJ}, "held pressed"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        devices_.keys = s.keys;
        EXPECT_EQ(Frame(jump), s.state);
    }

    // A key already down when it is bound counts only from its next press.
    devices_.keys = {kKeyK};
    // This update sees K down before it is bound. Without it, the next frame would be the first to
    // see the key down and would report a press.
    VYR_UpdateInput();
    EXPECT_TRUE(In("mapKey", {I(duck), I(kKeyK)}).asBool());
    EXPECT_EQ(Frame(duck), "held");
    devices_.keys = {};
    EXPECT_EQ(Frame(duck), "up");
    devices_.keys = {kKeyK};
    EXPECT_EQ(Frame(duck), "held pressed");

    // Pad buttons of pad 0 drive actions too.
    EXPECT_TRUE(In("mapGamepadButton", {I(dash), I(0x1000)}).asBool());
    // Pad 0 was not connected until now, so the button counts as newly pressed.
    devices_.pad0 = vh::platform::PadState{.buttons = 0x1000};
    EXPECT_EQ(Frame(dash), "held pressed");

    // dash is held at this point, and dash + 2^32 has the same low 32 bits. If the number were cut
    // to 32 bits, this unknown action would read as held.
    for (std::int64_t unknown : {std::int64_t{-1}, dash + 1000, dash + (std::int64_t{1} << 32)}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(In("isHeld", {I(unknown)}).asBool());
        EXPECT_FALSE(In("isPressed", {I(unknown)}).asBool());
    }
}

TEST_F(InputModuleTest, PadsOutsideZeroToThreeAreNeverAsked) {
    // 2^32 cut to 32 bits would be 0, a valid pad, so the range has to be checked on the full
    // number.
    for (std::int64_t pad : {std::int64_t{4}, std::int64_t{-1}, std::int64_t{1} << 32}) {
        SCOPED_TRACE(pad);
        EXPECT_TRUE(sameValue(In("getGamepadJson", {I(pad)}), S(kDisconnected)));
    }
    EXPECT_EQ(std::string_view(kDisconnected).size(), 122u);
    // Shows that the source was not even asked, which the disconnected text alone could not tell
    // from a refused read.
    EXPECT_EQ(devices_.padReads, 0);
    EXPECT_TRUE(sameValue(In("getGamepadJson", {I(0)}), S(kDisconnected))) << "pad 0 not connected";
    EXPECT_EQ(devices_.padReads, 1);
    // Values at the ends of their ranges must come through unscaled and unclamped; 0xFFFF reads as
    // 65535.
    devices_.pad0 = vh::platform::PadState{.buttons = 0xFFFF,
                                           .leftTrigger = 255,
                                           .rightTrigger = 1,
                                           .thumbLX = -32768,
                                           .thumbLY = 32767,
                                           .thumbRX = -1,
                                           .thumbRY = 0};
    EXPECT_TRUE(sameValue(In("getGamepadJson", {I(0)}),
                          S(R"({"connected":1,"buttons":65535,"leftTrigger":255,"rightTrigger":1,)"
                            R"("leftThumbX":-32768,"leftThumbY":32767,"rightThumbX":-1,"rightThumbY":0})")));
}

// No fake source is installed here, so the readings come from SDL's virtual controller.
TEST(InputModuleControllerTest, AVirtualControllerGivesItsRawReadings) {
    vh::platform::test::VirtualController pad;
    SDL_Joystick* joy = pad.joystick();
    ASSERT_NE(joy, nullptr);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    // Small readings stay as they are: no dead zone.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 300);
    // SDL counts downwards as positive and the module counts upwards, so Y readings change sign:
    // -20000 becomes 20000 and 5 becomes -5. X readings keep theirs.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -20000);  // pushed up
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTY, 5);  // a hair down
    // The trigger axis runs from -32768 at rest to 32767 fully pulled and is reported as 0 to 255.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // at rest

    Game::Scripting::HostApi api;
    BrackwenFrameWork::AttachHostApiInput(api);
    EXPECT_TRUE(sameValue(Call(api, "input", "getGamepadJson", {I(0)}),
                          S(R"({"connected":1,"buttons":4096,"leftTrigger":255,"rightTrigger":0,)"
                            R"("leftThumbX":300,"leftThumbY":20000,"rightThumbX":-32768,"rightThumbY":-5})")));
    // Only one controller is attached, so pad 1 gives the disconnected text.
    EXPECT_TRUE(sameValue(Call(api, "input", "getGamepadJson", {I(1)}), S(kDisconnected)));
}

}  // namespace
