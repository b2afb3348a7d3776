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

std::string GamepadJson(std::int64_t pad) {
    // The platform takes the pad unsigned, so a negative one is out of range
    // and never reaches a device.
    VYR_GamepadState state{};
    if (!VYR_GetGamepadState(static_cast<unsigned>(static_cast<std::int32_t>(pad)), &state) || state.connected == 0)
        return kDisconnectedPad;
    char text[256];
    std::snprintf(text, sizeof text,
                  R"({"connected":1,"buttons":%u,"leftTrigger":%u,"rightTrigger":%u,"leftThumbX":%d,)"
                  R"("leftThumbY":%d,"rightThumbX":%d,"rightThumbY":%d})",
                  unsigned{state.buttons}, unsigned{state.leftTrigger}, unsigned{state.rightTrigger},
                  int{state.thumbLX}, int{state.thumbLY}, int{state.thumbRX}, int{state.thumbRY});
    return text;
}

int AsInt32(std::int64_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

void AttachHostApiInput(Game::Scripting::HostApi& api) {
    Game::Scripting::HostApiInput& input = api.input;
    input.registerAction = [](std::string_view name) -> std::int64_t {
        return VYR_RegisterAction(std::string(name).c_str());
    };
    input.mapKey = [](std::int64_t action, std::int64_t virtualKey) {
        VYR_MapKey(AsInt32(action), AsInt32(virtualKey));
        return true;
    };
    input.mapGamepadButton = [](std::int64_t action, std::int64_t buttonMask) {
        VYR_MapGamepadButton(AsInt32(action), AsInt32(buttonMask));
        return true;
    };
    input.isHeld = [](std::int64_t action) { return VYR_IsActionHeld(AsInt32(action)); };
    input.isPressed = [](std::int64_t action) { return VYR_IsActionPressed(AsInt32(action)); };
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
