/*
 * Drives InputActionMap through a scripted input source, then checks the raw pad query, the axis
 * conversions and a virtual SDL controller on the real source. The fixture's tests set keys or pad
 * buttons on the fake, call Update, and compare each action's state as text. Update samples the
 * devices, so a change to the fake shows only after it, except where binding a key or switching
 * profile reads the keys at once. Tests that install a global input source have to remove it
 * before that source is destroyed.
 */
#include "platform/input_actions.h"

#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/input_devices.h"
#include "tests/platform/virtual_controller.h"

namespace vh::platform::test {
namespace {

// Keys are plain codes looked up in a set, whereas the pad constants below are single bits that
// can be combined into one mask.
constexpr int kSpace = 0x20, kKeyW = 0x57, kKeyX = 0x58, kUp = 0x26;
constexpr int kPadA = 0x1000, kPadB = 0x2000, kDpadUp = 0x0001;

// Stands in for the hardware: a key is down while it is in the set, and pad 0 is connected while
// pad0 has a value.
class FakeSource final : public InputSource {
public:
    bool IsKeyDown(int virtualKey) override { return keys.contains(virtualKey); }
    bool ReadPad(unsigned pad, PadState* out) override {
        // Counted before the connection check, so that reads of a missing pad count too.
        ++padReads;
        // Pads other than 0 are never connected, and a failed read leaves out as it was.
        if (pad != 0 || !pad0) return false;
        *out = *pad0;
        return true;
    }
    // Replaces the whole state, which also connects the pad; sticks and triggers fall back to
    // their defaults.
    void Pad(uint16_t buttons) { pad0 = PadState{.buttons = buttons}; }
    std::set<int> keys;
    std::optional<PadState> pad0;
    int padReads = 0;
};

class ActionMapTest : public ::testing::Test {
protected:
    // Declared before the map, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse, so the source outlives the map.
    FakeSource devices_;
    InputActionMap map_{&devices_};
    // "held pressed" after each update.
    std::string State(int action) const {
        // The two flags are joined independently, so a wrong "up pressed" would show in a
        // comparison instead of being hidden.
        return std::string(map_.IsHeld(action) ? "held" : "up") + (map_.IsPressed(action) ? " pressed" : "");
    }
};

TEST_F(ActionMapTest, RegisteringNamesIsExactAndStable) {
    const int jump = map_.RegisterAction("jump");
    EXPECT_EQ(map_.RegisterAction("jump"), jump);
    EXPECT_NE(map_.RegisterAction("Jump"), jump);
    // Index 2 proves that registering "jump" twice used up only one index: "jump" is 0 and "Jump"
    // is 1.
    EXPECT_EQ(map_.RegisterAction("fire"), 2);
    EXPECT_EQ(map_.RegisterAction(nullptr), -1);
}

TEST_F(ActionMapTest, KeyStatesFollowTheUpdates) {
    const int jump = map_.RegisterAction("jump");
    map_.MapKey(jump, kSpace);
    map_.MapKey(jump, kUp);
    struct Step {
        std::string_view name;
        std::set<int> keys;
        std::string_view state;
    };
    // The steps share one map and depend on their order, since pressed means held now but not at
    // the update before. In the fourth step one key replaces the other and the action stays held,
    // so no new press is reported.
    const Step steps[] = {
        {"nothing held", {}, "up"},
        {"first key down: pressed", {kSpace}, "held pressed"},
        {"still down: pressed only once", {kSpace}, "held"},
        {"second binding keeps it held", {kUp}, "held"},
        {"released", {}, "up"},
        {"down again: pressed again", {kUp, kSpace}, "held pressed"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        devices_.keys = s.keys;
        map_.Update();
        EXPECT_EQ(State(jump), s.state);
    }
    // Six steps make six reads, although no pad is connected and no button is bound.
    EXPECT_EQ(devices_.padReads, 6) << "pad 0 is read once per update";
}

TEST_F(ActionMapTest, BindingAHeldKeyCountsAsHeldNotPressed) {
    const int jump = map_.RegisterAction("jump");
    // The key must be down before it is bound, because MapKey takes the action's starting state
    // from the device.
    devices_.keys = {kSpace};
    map_.MapKey(jump, kSpace);
    EXPECT_EQ(State(jump), "held");
    map_.Update();
    EXPECT_EQ(State(jump), "held");
    // Only a release seen by an update makes the next key-down count as a press.
    devices_.keys = {};
    map_.Update();
    devices_.keys = {kSpace};
    map_.Update();
    EXPECT_EQ(State(jump), "held pressed");

    // A second binding of the same key is not stored and does not re-seed.
    const int fire = map_.RegisterAction("fire");
    // X is still up at this first binding, so the action starts as up. Had the repeated call below
    // seeded it again, it would read "held" at once and the update after it would report no press.
    map_.MapKey(fire, kKeyX);
    devices_.keys = {kKeyX};
    map_.MapKey(fire, kKeyX);
    EXPECT_EQ(State(fire), "up");
    map_.Update();
    EXPECT_EQ(State(fire), "held pressed");
}

TEST_F(ActionMapTest, PadButtonsNeedAConnectedPad) {
    const int jump = map_.RegisterAction("jump");
    map_.MapGamepadButton(jump, kPadA);
    map_.MapGamepadButton(jump, kPadA);
    devices_.pad0.reset();
    map_.Update();
    EXPECT_EQ(State(jump), "up");
    // The mask is 0x1001. A binding matches on its own bit, so another button held at the same
    // time does not disturb it.
    devices_.Pad(kPadA | kDpadUp);
    map_.Update();
    EXPECT_EQ(State(jump), "held pressed");
    devices_.Pad(kPadB);
    map_.Update();
    EXPECT_EQ(State(jump), "up");
    devices_.Pad(kPadA);
    // Unplugging drops the button state set just before, so the update never sees that button.
    devices_.pad0.reset();
    map_.Update();
    EXPECT_EQ(State(jump), "up") << "a disconnected pad reads as nothing held";
}

// An action's bindings are combined first and its state moves on once per update. If every binding
// moved it, the released key would mark the action up and the button would then look like a new
// press.
TEST_F(ActionMapTest, KeyAndPadBindingsShiftTheStateOnce) {
    const int jump = map_.RegisterAction("jump");
    map_.MapKey(jump, kSpace);
    map_.MapGamepadButton(jump, kPadA);
    devices_.keys = {kSpace};
    map_.Update();
    EXPECT_EQ(State(jump), "held pressed");
    devices_.keys = {};
    devices_.Pad(kPadA);
    map_.Update();
    EXPECT_EQ(State(jump), "held") << "handing over from key to button is no new press";
}

// Action indices are shared by all profiles while bindings belong to the profile active when they
// are made. The steps below build on one another, so their order matters.
TEST_F(ActionMapTest, ProfilesSwitchAndProtectTheirBindings) {
    const int jump = map_.RegisterAction("jump");
    const int menu = map_.RegisterAction("menuSelect");
    map_.MapKey(jump, kSpace);
    map_.AddProfile("menu");
    map_.SwitchProfile("menu");
    EXPECT_STREQ(map_.GetActiveProfile(), "menu");
    // These two bindings land in "menu"; the Space binding above stays in "default".
    map_.MapKey(menu, kKeyW);
    map_.MapGamepadButton(menu, kPadA);

    // Held across a switch: held, not pressed; pad buttons are not consulted.
    map_.SwitchProfile("default");
    devices_.keys = {kSpace};
    devices_.Pad(kPadA);
    map_.Update();
    EXPECT_EQ(State(jump), "held pressed");
    map_.SwitchProfile("menu");
    EXPECT_EQ(State(jump), "up") << "every state resets at a switch";
    EXPECT_EQ(State(menu), "up");
    // Space has no binding in this profile, so the press seen below comes from pad button A alone,
    // held since before the switch.
    devices_.keys = {kSpace};
    map_.Update();
    EXPECT_EQ(State(menu), "held pressed") << "a button held across the switch reads as pressed";
    EXPECT_EQ(State(jump), "up") << "actions unbound in the active profile keep their state";

    devices_.keys = {kKeyW};
    // W is already down here, and the detour through "default" makes the return a real switch that
    // reads the keys again without an update.
    map_.SwitchProfile("default");
    map_.SwitchProfile("menu");
    EXPECT_EQ(State(menu), "held") << "a held key re-seeds as held";

    map_.Update();
    struct Case {
        std::string_view name;
        void (InputActionMap::*op)(const char*);
        const char* arg;
    };
    // Each of these calls has to leave the active profile and the held action alone. Member
    // pointers let one loop cover three methods with the same signature.
    const Case unchanged[] = {
        {"remove default", &InputActionMap::RemoveProfile, "default"},
        {"remove the active profile", &InputActionMap::RemoveProfile, "menu"},
        {"remove an unknown profile", &InputActionMap::RemoveProfile, "nope"},
        {"switch to an unknown profile", &InputActionMap::SwitchProfile, "nope"},
        {"switch to null", &InputActionMap::SwitchProfile, nullptr},
        {"add an existing profile", &InputActionMap::AddProfile, "menu"},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name);
        (map_.*c.op)(c.arg);
        EXPECT_STREQ(map_.GetActiveProfile(), "menu");
        EXPECT_EQ(State(menu), "held");
    }
    // The active profile cannot be removed, so the test has to leave "menu" first.
    map_.SwitchProfile("default");
    map_.RemoveProfile("menu");
    map_.SwitchProfile("menu");
    EXPECT_STREQ(map_.GetActiveProfile(), "default") << "a removed profile is gone";
    map_.AddProfile("menu");
    map_.SwitchProfile("menu");
    // W was bound before the removal. The action staying up shows that the profile added again
    // under the old name starts empty.
    devices_.keys = {kKeyW};
    map_.Update();
    EXPECT_EQ(State(menu), "up") << "its bindings went with it";
}

TEST_F(ActionMapTest, OutOfRangeActionsAreIgnored) {
    map_.RegisterAction("only");
    // With one action registered only index 0 is valid: -1 is what a failed registration returns,
    // and 1 is the first index past the end.
    for (int bad : {-1, 1, 1000}) {
        SCOPED_TRACE(bad);
        map_.MapKey(bad, kSpace);
        map_.MapGamepadButton(bad, kPadA);
        EXPECT_FALSE(map_.IsHeld(bad));
        EXPECT_FALSE(map_.IsPressed(bad));
    }
    devices_.keys = {kSpace};
    map_.Update();
    // Action 0 was never bound, so it would be held here only if one of the bad indices had been
    // redirected to it.
    EXPECT_FALSE(map_.IsHeld(0));
}

TEST(GamepadState, RawQueryOfPadsZeroToThree) {
    FakeSource devices;
    // The global source now points at a local object. The test uses EXPECT throughout, so a
    // failure cannot skip the reset at its end.
    SetInputSource(&devices);
    // Sevens in every field tell a field that was left alone from one that was set to zero.
    const VYR_GamepadState sentinel{7, 7, 7, 7, 7, 7, 7, 7};
    VYR_GamepadState out = sentinel;
    EXPECT_FALSE(VYR_GetGamepadState(4, &out));
    EXPECT_EQ(std::memcmp(&out, &sentinel, sizeof out), 0) << "pad 4 leaves out untouched";
    EXPECT_FALSE(VYR_GetGamepadState(0, nullptr));

    EXPECT_FALSE(VYR_GetGamepadState(1, &out));
    EXPECT_EQ(out.connected, 0);
    EXPECT_EQ(out.buttons, 7) << "a disconnected pad clears only the flag";

    // The sticks sit at both ends of the 16-bit range to show that values from a source pass
    // through with no sign change or clamping.
    devices.pad0 = PadState{.buttons = kPadA,
                            .leftTrigger = 10,
                            .rightTrigger = 255,
                            .thumbLX = -5,
                            .thumbLY = 32767,
                            .thumbRX = 3,
                            .thumbRY = -32768};
    EXPECT_TRUE(VYR_GetGamepadState(0, &out));
    EXPECT_EQ(out.connected, 1);
    EXPECT_EQ(out.buttons, kPadA);
    EXPECT_EQ(out.leftTrigger, 10);
    EXPECT_EQ(out.rightTrigger, 255);
    EXPECT_EQ(out.thumbLX, -5);
    EXPECT_EQ(out.thumbLY, 32767);
    EXPECT_EQ(out.thumbRY, -32768);
    SetInputSource(nullptr);
}

TEST(AxisConversion, TriggersToBytesAndThumbYUp) {
    struct Case {
        std::string_view name;
        int16_t axis;
        uint8_t trigger;
        int16_t thumbY;
    };
    // Triggers scale by 255 / 32767 and do not truncate: 16384 gives 127.504 and reads as 128, 100
    // gives 0.778 and reads as 1. The vertical axis changes sign, and since 32768 does not fit in
    // 16 bits, -32768 becomes 32767.
    const Case cases[] = {
        {"rest", 0, 0, 0},
        {"full", 32767, 255, -32767},
        {"half", 16384, 128, -16384},
        {"SDL's up extreme clamps", -32768, 0, 32767},
        {"small down", 100, 1, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TriggerToByte(c.axis), c.trigger);
        EXPECT_EQ(ThumbYUp(c.axis), c.thumbY);
    }
}

// A virtual SDL game controller through the system source.
TEST(SystemPads, VirtualControllerMapsToTheXInputLayout) {
    vh::platform::test::VirtualController pad;
    SDL_Joystick* joy = pad.joystick();
    // The calls below need a real joystick, so the test stops if none could be made.
    ASSERT_NE(joy, nullptr);

    // SDL applies virtual buttons and axes at its next joystick update, so these values are not
    // visible until one has run.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 1234);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed fully up
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_RIGHTY, 20000);  // pushed down
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // A virtual trigger spans the full axis range: its rest is -32768.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

    VYR_GamepadState out{};
    ASSERT_TRUE(VYR_GetGamepadState(0, &out));
    EXPECT_EQ(out.connected, 1);
    // The bits of A, D-pad up, left shoulder and Y add up to 0x9101; a stray or missing button
    // changes the sum.
    EXPECT_EQ(out.buttons, 0x1000 | 0x0001 | 0x0100 | 0x8000);
    EXPECT_EQ(out.thumbLX, 1234);
    EXPECT_EQ(out.thumbLY, 32767);
    EXPECT_EQ(out.thumbRY, -20000);
    EXPECT_EQ(out.leftTrigger, 255);
    EXPECT_EQ(out.rightTrigger, 0);
    EXPECT_FALSE(VYR_GetGamepadState(1, &out)) << "one pad: slot 1 stays empty";

    // The action map reads the same pad.
    InputActionMap map;
    const int jump = map.RegisterAction("jump");
    map.MapGamepadButton(jump, 0x1000);
    // Button A is still down from above, and for a new map its first sight counts as a press.
    map.Update();
    EXPECT_TRUE(map.IsPressed(jump));

    pad.Unplug();
    EXPECT_FALSE(VYR_GetGamepadState(0, &out)) << "an unplugged pad frees its slot";
    EXPECT_EQ(out.connected, 0);
}

}  // namespace
}  // namespace vh::platform::test
