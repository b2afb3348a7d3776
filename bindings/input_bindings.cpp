#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bindings/host_api_binder.h"
#include "platform/input_actions.h"

// The "input" module: named actions over the platform's action map, which
// the frame loop updates once before the script's tick.
namespace BrackwenFrameWork {

namespace {

constexpr const char* kDisconnectedPad =
    R"({"connected":0,"buttons":0,"leftTrigger":0,"rightTrigger":0,"leftThumbX":0,"leftThumbY":0,)"
    R"("rightThumbX":0,"rightThumbY":0})";

constexpr std::int64_t kPadCount = 4;

std::string GamepadJson(std::int64_t pad) {
    // Checked before narrowing: pad 2^32 must not read pad 0.
    if (pad < 0 || pad >= kPadCount) return kDisconnectedPad;
    VYR_GamepadState state{};
    if (!VYR_GetGamepadState(static_cast<unsigned>(pad), &state) || state.connected == 0) return kDisconnectedPad;
    char text[256];
    std::snprintf(text, sizeof text,
                  R"({"connected":1,"buttons":%u,"leftTrigger":%u,"rightTrigger":%u,"leftThumbX":%d,)"
                  R"("leftThumbY":%d,"rightThumbX":%d,"rightThumbY":%d})",
                  unsigned{state.buttons}, unsigned{state.leftTrigger}, unsigned{state.rightTrigger},
                  int{state.thumbLX}, int{state.thumbLY}, int{state.thumbRX}, int{state.thumbRY});
    return text;
}

bool FitsInt32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// An action index beyond 32 bits names no action; truncated, 2^32 would
// name action 0.
int ActionIndex(std::int64_t action) { return FitsInt32(action) ? static_cast<int>(action) : -1; }

}  // namespace

void AttachHostApiInput(Game::Scripting::HostApi& api) {
    Game::Scripting::HostApiInput& input = api.input;
    input.registerAction = [](std::string_view name) -> std::int64_t {
        return VYR_RegisterAction(std::string(name).c_str());
    };
    // Binding calls answer true whatever the platform makes of them; values
    // beyond 32 bits bind nothing rather than whatever their low bits name.
    input.mapKey = [](std::int64_t action, std::int64_t virtualKey) {
        if (FitsInt32(virtualKey)) VYR_MapKey(ActionIndex(action), static_cast<int>(virtualKey));
        return true;
    };
    input.mapGamepadButton = [](std::int64_t action, std::int64_t buttonMask) {
        if (FitsInt32(buttonMask)) VYR_MapGamepadButton(ActionIndex(action), static_cast<int>(buttonMask));
        return true;
    };
    input.isHeld = [](std::int64_t action) { return VYR_IsActionHeld(ActionIndex(action)); };
    input.isPressed = [](std::int64_t action) { return VYR_IsActionPressed(ActionIndex(action)); };
    input.getGamepadJson = [](std::int64_t pad) { return GamepadJson(pad); };
    input.addProfile = [](std::string_view name) {
        VYR_AddInputProfile(std::string(name).c_str());
        return true;
    };
    input.removeProfile = [](std::string_view name) {
        VYR_RemoveInputProfile(std::string(name).c_str());
        return true;
    };
    input.switchProfile = [](std::string_view name) {
        VYR_SwitchInputProfile(std::string(name).c_str());
        return true;
    };
    input.getActiveProfile = []() {
        const char* name = VYR_GetActiveInputProfile();
        return std::string(name ? name : "");
    };
}

}  // namespace BrackwenFrameWork
