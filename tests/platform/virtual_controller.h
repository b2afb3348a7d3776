#pragma once
// An SDL virtual game controller with every button and axis, plugged in while
// it lives (or until Unplug), so pad code runs headless on real SDL input.

#include <cstring>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace vh::platform::test {

class VirtualController {
public:
    VirtualController() {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            ADD_FAILURE() << SDL_GetError();
            return;
        }
        subsystem_ = true;
        SDL_VirtualJoystickDesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        if (index_ < 0) {
            ADD_FAILURE() << SDL_GetError();
            return;
        }
        joystick_ = SDL_JoystickOpen(index_);
        if (!joystick_) ADD_FAILURE() << SDL_GetError();
    }
    ~VirtualController() {
        Unplug();
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // Null when plugging in failed (the test has already failed then).
    SDL_Joystick* joystick() const { return joystick_; }

    void Unplug() {
        if (joystick_) SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
        index_ = -1;
    }

private:
    bool subsystem_ = false;
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace vh::platform::test
