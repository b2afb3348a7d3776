#pragma once
// One headless window and device for the harnesses whose readers need a
// device (their images become textures), opened on first use and kept for
// the process's life, with small PNG images written into the scratch folder
// under the names given, so the paths past a loaded image run too.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"
#include "tools/gl_driver_pin.h"

namespace vh::fuzz {

inline GraphicsDevice* HeadlessDevice(std::initializer_list<const char*> images) {
    // Both kept reachable until exit, so the leak check stays quiet about them.
    static VYR_Window* window = nullptr;
    static GraphicsDevice* device = [&] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        window = VYR_CreateWindow("fuzz", 64, 64);
        GraphicsDevice* made = window ? VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window), 64, 64, 1) : nullptr;
        if (!made) std::abort();  // a harness that cannot reach the parser must not pass quietly
        vh::platform::test::KeepGlDriverLoaded();
        std::vector<std::uint8_t> rgba(16 * 16 * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::uint8_t> png;
        if (!vh::platform::EncodePng(rgba.data(), 16, 16, &png)) std::abort();
        for (const char* name : images) WriteScratchFile(name, png.data(), png.size());
        return made;
    }();
    return device;
}

}  // namespace vh::fuzz
