// Keyboard and pad input of the first-person mode, with no script setup.

#include <algorithm>
#include <cmath>

#include "fps/bsp_fps_session.h"
#include "platform/input_actions.h"

namespace BrackwenFrameWork {

namespace {

// Turns held actions and the first gamepad's sticks and triggers into movement axes from -1 to 1,
// plus a sprint flag. The first read registers the actions in the table and binds their keys and
// pad buttons, keeping the ids in the session; later reads reuse them. Digital and analogue input
// are summed per axis, then clamped once at the end.
struct DefaultBinding {
    const char* name;
    int BspFpsSession::*member;
    int keys[2];  // 0 ends the list
    int padButton;
};

constexpr DefaultBinding kBindings[] = {
    {"vh.fps.move_forward", &BspFpsSession::actionForward, {0x57, 0x5A}, 0x0001},
    {"vh.fps.move_backward", &BspFpsSession::actionBackward, {0x53, 0}, 0x0002},
    {"vh.fps.move_left", &BspFpsSession::actionLeft, {0x41, 0x51}, 0x0004},
    {"vh.fps.move_right", &BspFpsSession::actionRight, {0x44, 0}, 0x0008},
    {"vh.fps.move_up", &BspFpsSession::actionUp, {0x20, 0}, 0x1000},
    {"vh.fps.move_down", &BspFpsSession::actionDown, {0x11, 0}, 0x2000},
    {"vh.fps.sprint", &BspFpsSession::actionSprint, {0x10, 0}, 0x0100},
};

// Rescales what lies beyond the 0.2 dead zone so that output starts from 0 without a jump: raw
// 16384 is about 0.5 and gives about 0.375. The clamp matters for -32768, which divides to
// slightly below -1.
float StickAxis(int16_t raw) {
    const float a = std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
    const float magnitude = std::fabs(a);
    if (magnitude <= 0.2f) return 0.0f;
    const float scaled = (magnitude - 0.2f) / 0.8f;
    return a >= 0.0f ? scaled : -scaled;
}

float TriggerAxis(uint8_t raw) {
    constexpr float kThreshold = 24.0f / 255.0f;
    const float t = static_cast<float>(raw) / 255.0f;
    return t > kThreshold ? (t - kThreshold) / (1.0f - kThreshold) : 0.0f;
}

// A held key plus a full stick sums to 2 and is cut to 1 here; remainders under 0.075 become 0.
float FinishAxis(float v) {
    v = std::clamp(v, -1.0f, 1.0f);
    return std::fabs(v) < 0.075f ? 0.0f : v;
}

// Opposite actions held together cancel to 0.
float HeldAxis(int positive, int negative) {
    return (VYR_IsActionHeld(positive) ? 1.0f : 0.0f) - (VYR_IsActionHeld(negative) ? 1.0f : 0.0f);
}

}  // namespace

void BspFpsSession::ReadInputActions(float* forward, float* side, float* vertical, bool* sprint, bool wantVertical) {
    if (!inputActionsReady) {
        for (const DefaultBinding& b : kBindings) this->*b.member = VYR_RegisterAction(b.name);
        // Mapping needs the ids stored by the loop above.
        for (const DefaultBinding& b : kBindings)
            for (int key : b.keys)
                if (key != 0) VYR_MapKey(this->*b.member, key);
        for (const DefaultBinding& b : kBindings) VYR_MapGamepadButton(this->*b.member, b.padButton);
        inputActionsReady = true;
    }

    float f = HeldAxis(actionForward, actionBackward);
    float s = HeldAxis(actionRight, actionLeft);
    float v = wantVertical ? HeldAxis(actionUp, actionDown) : 0.0f;
    const bool sprinting = VYR_IsActionHeld(actionSprint);

    VYR_GamepadState pad{};
    if (VYR_GetGamepadState(0, &pad) && pad.connected) {
        f += StickAxis(pad.thumbLY);
        s += StickAxis(pad.thumbLX);
        if (wantVertical) v += TriggerAxis(pad.rightTrigger) - TriggerAxis(pad.leftTrigger);
    }

    if (forward) *forward = FinishAxis(f);
    if (side) *side = FinishAxis(s);
    // Without wantVertical the caller's value is left untouched, not zeroed.
    if (vertical && wantVertical) *vertical = FinishAxis(v);
    if (sprint) *sprint = sprinting;
}

}  // namespace BrackwenFrameWork
