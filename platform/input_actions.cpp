/*
 * Turns raw key and pad state into named actions that game code polls by index. Bindings live in
 * profiles keyed by action name, while the held state lives once per action and is shared by every
 * profile. Update reads the devices through Source() and moves each bound action's state on by one
 * step; IsHeld and IsPressed only look at the stored result. The VYR_ functions at the end forward
 * to the single instance, except VYR_GetGamepadState, which reads the device directly.
 */
#include "platform/input_actions.h"

#include <algorithm>

#include "platform/input_devices.h"

namespace vh::platform {

namespace {
constexpr const char* kDefaultProfile = "default";
}

InputActionMap::InputActionMap(InputSource* source) : source_(source) {
    // activeProfile_ starts out as this same name, so the active profile exists before anything is
    // bound.
    profiles_.emplace(kDefaultProfile, InputProfile{});
}

InputActionMap& InputActionMap::Instance() {
    static InputActionMap map;
    return map;
}

InputSource& InputActionMap::Source() const { return source_ ? *source_ : CurrentInputSource(); }

bool InputActionMap::AnyKeyDown(const std::vector<int32_t>& keys) const {
    InputSource& s = Source();
    return std::any_of(keys.begin(), keys.end(), [&](int32_t k) { return s.IsKeyDown(k); });
}

// Registering a name again returns its first index. Actions are never erased, so an index stays
// valid for the life of the map.
int InputActionMap::RegisterAction(const char* name) {
    if (!name) return -1;
    const auto it = actionIndex_.find(name);
    if (it != actionIndex_.end()) return it->second;
    const int index = static_cast<int>(actions_.size());
    actions_.push_back({.name = name});
    actionIndex_.emplace(name, index);
    return index;
}

void InputActionMap::MapKey(int action, int virtualKey) {
    if (!ValidAction(action)) return;
    InputAction& a = actions_[static_cast<size_t>(action)];
    std::vector<int32_t>& keys = profiles_[activeProfile_].keys[a.name];
    // A repeated binding returns before the held check below, so it cannot mark a fresh press as
    // already held.
    if (std::find(keys.begin(), keys.end(), virtualKey) != keys.end()) return;
    keys.push_back(virtualKey);
    // A key held while it is bound counts as held, not as newly pressed.
    if (Source().IsKeyDown(virtualKey)) a.down = a.wasDown = true;
}

// Unlike MapKey this does not look at the device: a button already held while it is bound can read
// as pressed at the next Update.
void InputActionMap::MapGamepadButton(int action, int buttonMask) {
    if (!ValidAction(action)) return;
    std::vector<int32_t>& masks = profiles_[activeProfile_].padButtons[actions_[static_cast<size_t>(action)].name];
    if (std::find(masks.begin(), masks.end(), buttonMask) == masks.end()) masks.push_back(buttonMask);
}

bool InputActionMap::IsHeld(int action) const {
    return ValidAction(action) && actions_[static_cast<size_t>(action)].down;
}

bool InputActionMap::IsPressed(int action) const {
    if (!ValidAction(action)) return false;
    const InputAction& a = actions_[static_cast<size_t>(action)];
    // Down goes false, true, true over three updates: pressed is true only at the second, held at
    // the second and third.
    return a.down && !a.wasDown;
}

void InputActionMap::AddProfile(const char* name) {
    // An existing profile keeps its bindings.
    if (name) profiles_.try_emplace(name);
}

void InputActionMap::RemoveProfile(const char* name) {
    // The active profile must stay in the map, since MapKey and Update look it up by name.
    if (!name || name == std::string_view(kDefaultProfile) || activeProfile_ == name) return;
    profiles_.erase(name);
}

void InputActionMap::SwitchProfile(const char* name) {
    if (!name) return;
    const auto it = profiles_.find(name);
    if (it == profiles_.end()) return;
    activeProfile_ = name;
    // Update touches only actions bound in the active profile, so one bound solely in the old
    // profile would otherwise stay held.
    for (InputAction& a : actions_) a.down = a.wasDown = false;
    // Keys held across the switch count as held, not pressed. Pad buttons are
    // not looked at here, so a button held across it reads as pressed next update.
    for (const auto& [actionName, keys] : it->second.keys) {
        const auto idx = actionIndex_.find(actionName);
        if (idx == actionIndex_.end()) continue;
        if (AnyKeyDown(keys)) {
            InputAction& a = actions_[static_cast<size_t>(idx->second)];
            a.down = a.wasDown = true;
        }
    }
}

void InputActionMap::Update() {
    const auto profile = profiles_.find(activeProfile_);
    if (profile == profiles_.end()) return;
    PadState pad;
    const bool padConnected = Source().ReadPad(0, &pad);

    for (const auto& [actionName, keys] : profile->second.keys) {
        const auto idx = actionIndex_.find(actionName);
        if (idx == actionIndex_.end()) continue;
        InputAction& a = actions_[static_cast<size_t>(idx->second)];
        a.wasDown = a.down;
        a.down = AnyKeyDown(keys);
    }
    for (const auto& [actionName, masks] : profile->second.padButtons) {
        const auto idx = actionIndex_.find(actionName);
        if (idx == actionIndex_.end()) continue;
        InputAction& a = actions_[static_cast<size_t>(idx->second)];
        // An action bound to keys as well already shifted its state above.
        if (!profile->second.keys.contains(actionName)) {
            // A second shift would copy this update's key state into wasDown, and a new key press
            // would never read as pressed.
            a.wasDown = a.down;
            a.down = false;
        }
        // Pad buttons only add to the keys' result. One shared bit is enough: mask 0x3000 with
        // buttons 0x1000 counts as held. With no pad connected, an action bound only to buttons is
        // released.
        if (padConnected && !a.down)
            a.down = std::any_of(masks.begin(), masks.end(), [&](int32_t m) { return (m & pad.buttons) != 0; });
    }
}

}  // namespace vh::platform

using vh::platform::InputActionMap;

// Each call is one step: a second call in the same frame turns a new press into a plain hold
// before it may have been seen.
void VYR_UpdateInput() { InputActionMap::Instance().Update(); }
int VYR_RegisterAction(const char* name) { return InputActionMap::Instance().RegisterAction(name); }
void VYR_MapKey(int action, int virtualKey) { InputActionMap::Instance().MapKey(action, virtualKey); }
void VYR_MapGamepadButton(int action, int buttonMask) {
    InputActionMap::Instance().MapGamepadButton(action, buttonMask);
}
bool VYR_IsActionHeld(int action) { return InputActionMap::Instance().IsHeld(action); }
bool VYR_IsActionPressed(int action) { return InputActionMap::Instance().IsPressed(action); }
void VYR_AddInputProfile(const char* name) { InputActionMap::Instance().AddProfile(name); }
void VYR_RemoveInputProfile(const char* name) { InputActionMap::Instance().RemoveProfile(name); }
void VYR_SwitchInputProfile(const char* name) { InputActionMap::Instance().SwitchProfile(name); }
const char* VYR_GetActiveInputProfile() { return InputActionMap::Instance().GetActiveProfile(); }

bool VYR_GetGamepadState(unsigned pad, VYR_GamepadState* out) {
    if (pad > 3 || !out) return false;
    vh::platform::PadState s;
    if (!vh::platform::CurrentInputSource().ReadPad(pad, &s)) {
        out->connected = 0;
        return false;
    }
    *out = {.connected = 1,
            .buttons = s.buttons,
            .leftTrigger = s.leftTrigger,
            .rightTrigger = s.rightTrigger,
            .thumbLX = s.thumbLX,
            .thumbLY = s.thumbLY,
            .thumbRX = s.thumbRX,
            .thumbRY = s.thumbRY};
    return true;
}
