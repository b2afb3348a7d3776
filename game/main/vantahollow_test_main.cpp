// The engine executable with fault injection, built with the tests and run
// only by them; the shipped executable reads none of this. Each switch is off
// unless its environment variable holds a positive count:
//   VH_TEST_QUIT_AFTER_FRAMES=n  queues one quit event on the game window
//                                after the n-th presented frame, as a close
//                                request would;
//   VH_TEST_THROW_IN_UPDATE=n    makes every frame's update throw
//                                std::runtime_error with a text of n 'x's.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/app_core.h"
#include "game/program_entry.h"
#include "platform/window.h"

namespace {

long ReadCount(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

long gQuitAfter = 0;
long gPresented = 0;
long gThrowLength = 0;

void QuitAfterFrames(VYR_Window* window) {
    if (!window || ++gPresented != gQuitAfter) return;
    VYR_Event quit{};
    quit.type = VYR_EVENT_QUIT;
    window->events.push_back(quit);
}

void ThrowInUpdate() { throw std::runtime_error(std::string(static_cast<size_t>(gThrowLength), 'x')); }

}  // namespace

int main(int argc, char** argv) {
    gQuitAfter = ReadCount("VH_TEST_QUIT_AFTER_FRAMES");
    gThrowLength = ReadCount("VH_TEST_THROW_IN_UPDATE");
    Game::SetFrameHooks({.beforeUpdate = gThrowLength > 0 ? &ThrowInUpdate : nullptr,
                         .afterPresent = gQuitAfter > 0 ? &QuitAfterFrames : nullptr});
    return Game::ProgramMain(argc, argv);
}
