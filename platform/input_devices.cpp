/*
 * Answers whether a key or mouse button is held and what a game pad reports, by polling SDL's
 * state when asked. A key code goes through a table of scancodes, built once from
 * VirtualKeyFromScancode, to SDL's keyboard array, while mouse codes go to the button mask. A pad
 * query first brings the four controller slots up to date, then translates buttons and axes into a
 * PadState. CurrentInputSource hands out the installed source if there is one, else the static SDL
 * one. Keyboard and mouse state change only as SDL's events are pumped, which nothing here does.
 */
#include "platform/input_devices.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include <SDL2/SDL.h>

#include "core/log.h"
#include "platform/key_map.h"

namespace vh::platform {
namespace {

struct ButtonBit {
    SDL_GameControllerButton button;
    uint16_t bit;
};

// Bits 0x0400 and 0x0800 are left out, and an SDL button without a row, such as the guide button,
// is not reported.
constexpr ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// Every scancode of each virtual-key code (Shift, Ctrl and Alt have two).
const std::array<std::vector<int>, 256>& ScancodesByVirtualKey() {
    // Built on the first call and constant afterwards. Code 0x0D, for example, collects both
    // Return and the keypad's Enter.
    static const auto table = [] {
        std::array<std::vector<int>, 256> t;
        for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
            const int vk = VirtualKeyFromScancode(sc);
            // Code 0 means the scancode has no virtual key, so it is dropped.
            if (vk > 0 && vk < 256) t[static_cast<size_t>(vk)].push_back(sc);
        }
        return t;
    }();
    return table;
}

class SdlInputSource final : public InputSource {
public:
    bool IsKeyDown(int virtualKey) override {
        // Mouse buttons have no scancode, so they must be answered before the table lookup. Code 3
        // falls through to the table, where its list is empty, and gives false.
        switch (virtualKey) {
            case 1:
                return MouseHeld(SDL_BUTTON_LMASK);
            case 2:
                return MouseHeld(SDL_BUTTON_RMASK);
            case 4:
                return MouseHeld(SDL_BUTTON_MMASK);
            case 5:
                return MouseHeld(SDL_BUTTON_X1MASK);
            case 6:
                return MouseHeld(SDL_BUTTON_X2MASK);
            default:
                break;
        }
        if (virtualKey <= 0 || virtualKey > 255) return false;
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        if (!state) return false;
        for (int sc : ScancodesByVirtualKey()[static_cast<size_t>(virtualKey)])
            if (sc < count && state[sc]) return true;
        return false;
    }

    bool ReadPad(unsigned pad, PadState* out) override {
        // The order matters: a bad pad number or null out returns before the controller subsystem
        // is started.
        if (pad > 3 || !out || !EnsureControllers()) return false;
        // Slots first: a controller just opened reports its axes only after the
        // next update.
        RefreshSlots();
        SDL_GameControllerUpdate();
        // The pad number is a slot, not an SDL device index, so pad 1 can be connected while pad 0
        // is not.
        SDL_GameController* c = slots_[pad];
        if (!c) return false;
        PadState s;
        for (const ButtonBit& b : kButtonBits)
            if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
        s.leftTrigger = TriggerToByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        s.rightTrigger = TriggerToByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        s.thumbLY = ThumbYUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.thumbRY = ThumbYUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        *out = s;
        return true;
    }

private:
    static bool MouseHeld(Uint32 mask) { return (SDL_GetMouseState(nullptr, nullptr) & mask) != 0; }

    // The outcome of the first call is kept: a failure is logged once, and each later ReadPad
    // returns false without trying again.
    static bool EnsureControllers() {
        static const bool ready = [] {
            if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
                VYR_LogError("Input: game controllers unavailable: %s", SDL_GetError());
                return false;
            }
            return true;
        }();
        return ready;
    }

    // Unplugged pads free their slot; newly seen ones take the first free slot.
    void RefreshSlots() {
        // Closing comes before the scan so that a slot freed here can be filled in the same call.
        for (SDL_GameController*& c : slots_) {
            if (c && !SDL_GameControllerGetAttached(c)) {
                SDL_GameControllerClose(c);
                c = nullptr;
            }
        }
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            if (!SDL_IsGameController(i)) continue;
            // Device indices shift as pads come and go, so an open pad is recognised by its
            // instance id.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            bool known = false;
            for (SDL_GameController* c : slots_)
                if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) known = true;
            if (known) continue;
            // With all four slots taken nothing is opened, and a fifth pad waits for a free one.
            // If opening fails the slot stays null and the next call tries again.
            for (SDL_GameController*& c : slots_) {
                if (c) continue;
                c = SDL_GameControllerOpen(i);
                break;
            }
        }
    }

    std::array<SDL_GameController*, 4> slots_{};
};

// Null selects the system source. Only the pointer is kept, so an installed source must outlive
// its use.
std::atomic<InputSource*> gSource{nullptr};

}  // namespace

uint8_t TriggerToByte(int16_t axis) {
    if (axis <= 0) return 0;
    // Adding 16383, half the divisor, rounds to nearest: 64 gives 0, 65 gives 1, 16384 gives 128
    // and 32767 gives 255.
    return static_cast<uint8_t>((static_cast<int>(axis) * 255 + 16383) / 32767);
}

// Negating -32768 gives 32768, which an int16_t cannot hold.
int16_t ThumbYUp(int16_t axis) { return axis == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-axis); }

InputSource& SystemInputSource() {
    static SdlInputSource source;
    return source;
}

InputSource& CurrentInputSource() {
    // Loaded once, so the null test and the dereference see the same pointer even if the source is
    // replaced in between.
    InputSource* s = gSource.load();
    return s ? *s : SystemInputSource();
}

void SetInputSource(InputSource* source) { gSource.store(source); }

}  // namespace vh::platform
