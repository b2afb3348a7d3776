#pragma once
// The input action map: named actions with a held and a pressed-this-frame
// state, bound to keys and pad-0 buttons inside named profiles of which one
// is active. Polled once per frame by VYR_UpdateInput. Beside it,
// VYR_GetGamepadState reads the raw state of pads 0..3.
//
// Main thread only; only the creation of the single instance is safe against
// concurrent first use.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VYR_GamepadState {
    int32_t connected;  // 1 or 0
    uint16_t buttons;   // XInput bit layout (see platform/input_devices.h)
    uint8_t leftTrigger, rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};

void VYR_UpdateInput();
int VYR_RegisterAction(const char* name);  // -1 for a null name
void VYR_MapKey(int action, int virtualKey);
void VYR_MapGamepadButton(int action, int buttonMask);
bool VYR_IsActionHeld(int action);
bool VYR_IsActionPressed(int action);
void VYR_AddInputProfile(const char* name);
void VYR_RemoveInputProfile(const char* name);
void VYR_SwitchInputProfile(const char* name);
// Valid until the active profile changes.
const char* VYR_GetActiveInputProfile();
// False for pad > 3 or a null out (out untouched); for a disconnected pad
// connected becomes 0 and the other fields stay as they were.
bool VYR_GetGamepadState(unsigned pad, VYR_GamepadState* out);

namespace vh::platform {

class InputSource;

struct InputAction {
    std::string name;
    bool down = false;     // held in the latest update
    bool wasDown = false;  // held in the update before
};

struct InputProfile {
    // Keyed by action name, so one profile serves every action of that name.
    // The arrays hold no duplicates.
    std::map<std::string, std::vector<int32_t>> keys;
    std::map<std::string, std::vector<int32_t>> padButtons;
};

class InputActionMap {
public:
    // Reads devices through source; null means whatever CurrentInputSource()
    // is at the time of each read.
    explicit InputActionMap(InputSource* source = nullptr);

    static InputActionMap& Instance();

    int RegisterAction(const char* name);
    void MapKey(int action, int virtualKey);
    void MapGamepadButton(int action, int buttonMask);
    bool IsHeld(int action) const;
    bool IsPressed(int action) const;
    void AddProfile(const char* name);
    void RemoveProfile(const char* name);
    void SwitchProfile(const char* name);
    const char* GetActiveProfile() const { return activeProfile_.c_str(); }
    void Update();

private:
    InputSource& Source() const;
    bool ValidAction(int action) const { return action >= 0 && static_cast<size_t>(action) < actions_.size(); }
    bool AnyKeyDown(const std::vector<int32_t>& keys) const;

    std::vector<InputAction> actions_;
    std::map<std::string, int> actionIndex_;
    std::map<std::string, InputProfile> profiles_;
    std::string activeProfile_ = "default";
    InputSource* source_ = nullptr;
};

}  // namespace vh::platform
