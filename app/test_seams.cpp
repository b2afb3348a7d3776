#include "app/test_seams.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/window.h"

namespace vh::app::test_seams {
namespace {

long ReadCount(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

}  // namespace

void AfterFramePresented(VYR_Window* window) {
    static const long quitAfter = ReadCount("VH_TEST_QUIT_AFTER_FRAMES");
    static long presented = 0;
    if (quitAfter == 0 || !window) return;
    if (++presented != quitAfter) return;
    VYR_Event quit{};
    quit.type = VYR_EVENT_QUIT;
    window->events.push_back(quit);
}

void BeforeUpdate() {
    static const long throwLength = ReadCount("VH_TEST_THROW_IN_UPDATE");
    if (throwLength > 0) throw std::runtime_error(std::string(static_cast<size_t>(throwLength), 'x'));
}

}  // namespace vh::app::test_seams
