/*
 * Checks how a session turns keyboard and pad state into movement axes and a sprint flag, using a
 * scripted input source instead of real devices. A test fills the fake's keys and pad,
 * VYR_UpdateInput takes in that state, and ReadInputActions then writes the results through its
 * pointers. The update has to come between changing the fake and reading, or the read would still
 * see the earlier state.
 */
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "platform/input_actions.h"
#include "platform/input_devices.h"

namespace BrackwenFrameWork {
namespace {

class FakeInput final : public vh::platform::InputSource {
public:
    bool IsKeyDown(int virtualKey) override { return keys.contains(virtualKey); }
    // Only pad 0 can be connected; for other indices, or while pad0 is empty, it returns false and
    // leaves out untouched.
    bool ReadPad(unsigned pad, vh::platform::PadState* out) override {
        if (pad != 0 || !pad0) return false;
        *out = *pad0;
        return true;
    }
    std::set<int> keys;
    std::optional<vh::platform::PadState> pad0;
};

struct Axes {
    // 9 lies outside the -1 to 1 axis range, so an axis that ReadInputActions fails to write shows
    // up as a mismatch.
    float forward = 9, side = 9, vertical = 9;
    bool sprint = false;
};

class InputActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vh::platform::SetInputSource(&input_);
        session_.ReadInputActions(nullptr, nullptr, nullptr, nullptr, true);  // registers the actions
    }
    void TearDown() override {
        // The emptied fake is polled once while still installed, so held keys don't carry over
        // into the next test. It is uninstalled last, before input_ is destroyed.
        input_ = FakeInput{};
        VYR_UpdateInput();
        vh::platform::SetInputSource(nullptr);
    }
    // Replaces the whole device state, so nothing held in an earlier call remains.
    Axes Read(std::set<int> keys, std::optional<vh::platform::PadState> pad) {
        input_.keys = std::move(keys);
        input_.pad0 = pad;
        VYR_UpdateInput();
        Axes a;
        session_.ReadInputActions(&a.forward, &a.side, &a.vertical, &a.sprint, true);
        return a;
    }
    FakeInput input_;
    BspFpsSession session_;
};

constexpr int kW = 0x57, kS = 0x53, kA = 0x41, kD = 0x44, kZ = 0x5A, kQ = 0x51, kSpace = 0x20, kCtrl = 0x11,
              kShift = 0x10;

vh::platform::PadState Stick(int16_t x, int16_t y) { return {.thumbLX = x, .thumbLY = y}; }

TEST_F(InputActionsTest, KeysAndPadCombineIntoClampedAxes) {
    using Pad = std::optional<vh::platform::PadState>;
    struct Case {
        const char* what;
        std::set<int> keys;
        Pad pad;
        float forward, side, vertical;
    };
    // Sticks and triggers are rescaled past their dead zone: 19660 / 32767 is 0.6, and (0.6 - 0.2)
    // / 0.8 gives 0.5; a trigger at 128 gives (128 - 24) / (255 - 24) = 0.4502. Key and stick add
    // up before the clamp, so W with the stick fully back gives 0.
    const Case cases[] = {
        {"W alone", {kW}, std::nullopt, 1, 0, 0},
        {"W and S cancel", {kW, kS}, std::nullopt, 0, 0, 0},
        {"Z and Q on an AZERTY board", {kZ, kQ}, std::nullopt, 1, -1, 0},
        {"D alone", {kD}, std::nullopt, 0, 1, 0},
        {"space goes up", {kSpace}, std::nullopt, 0, 0, 1},
        {"ctrl goes down", {kCtrl}, std::nullopt, 0, 0, -1},
        {"W with the stick fully back", {kW}, Stick(0, -32768), 0, 0, 0},
        {"stick at 10 percent is dead", {}, Stick(3277, 3277), 0, 0, 0},
        {"stick at 60 percent", {}, Stick(-19660, 19660), 0.5f, -0.5f, 0},
        {"stick fully pushed", {}, Stick(32767, 32767), 1, 1, 0},
        {"W and the stick clamp at 1", {kW, kA}, Stick(-32768, 32767), 1, -1, 0},
        {"both triggers cancel", {}, vh::platform::PadState{.leftTrigger = 255, .rightTrigger = 255}, 0, 0, 0},
        {"right trigger at 128", {}, vh::platform::PadState{.rightTrigger = 128}, 0, 0, 0.4502f},
        {"trigger under the threshold", {}, vh::platform::PadState{.rightTrigger = 24}, 0, 0, 0},
        {"d-pad and A button", {}, vh::platform::PadState{.buttons = 0x0001 | 0x0008 | 0x1000}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Axes a = Read(c.keys, c.pad);
        EXPECT_NEAR(a.forward, c.forward, 1e-3f);
        EXPECT_NEAR(a.side, c.side, 1e-3f);
        EXPECT_NEAR(a.vertical, c.vertical, 1e-3f);
        EXPECT_FALSE(a.sprint);
    }
}

TEST_F(InputActionsTest, SprintFromShiftOrShoulderAndVerticalOnlyWhenWanted) {
    EXPECT_TRUE(Read({kShift}, std::nullopt).sprint);
    EXPECT_TRUE(Read({}, vh::platform::PadState{.buttons = 0x0100}).sprint);

    input_.keys = {kSpace};
    input_.pad0 = vh::platform::PadState{.rightTrigger = 255};
    VYR_UpdateInput();
    // No axis can yield 7, so it survives only if the false flag stops the write despite space and
    // the trigger.
    float vertical = 7;
    session_.ReadInputActions(nullptr, nullptr, &vertical, nullptr, false);
    EXPECT_EQ(vertical, 7);  // left alone
}

TEST_F(InputActionsTest, RegistrationHappensOnceAndSharesActionsBetweenSessions) {
    const int forward = session_.actionForward;
    EXPECT_GE(forward, 0);
    BspFpsSession other;
    other.ReadInputActions(nullptr, nullptr, nullptr, nullptr, false);
    EXPECT_TRUE(other.inputActionsReady);
    EXPECT_EQ(other.actionForward, forward);
    EXPECT_NE(other.actionSprint, other.actionForward);
}

}  // namespace
}  // namespace BrackwenFrameWork
