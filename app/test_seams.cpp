/*
 * Three hooks for the frame loop, switched on by environment variables, feed it scripted keys, a
 * queued quit event or an exception. Each hook reads its variable once, on its first call, into a
 * function-local static, so later changes to the environment have no effect. The key hook puts a
 * wrapper in front of the system input source, and notifications then change the set of keys that
 * wrapper reports as held.
 */
#include "app/test_seams.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "core/notification_hub.h"
#include "platform/input_devices.h"
#include "platform/window.h"

namespace vh::app::test_seams {
namespace {

// Unset, empty, non-numeric, zero and negative text all give 0, which the callers take as off;
// "12abc" gives 12.
long ReadCount(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

// The keyboard as the system reads it, plus the keys the notifications hold.
class HeldKeysSource final : public vh::platform::InputSource {
public:
    // A key released by notification still reads as down while the system reports it down.
    bool IsKeyDown(int virtualKey) override {
        return held_.contains(virtualKey) || vh::platform::SystemInputSource().IsKeyDown(virtualKey);
    }
    bool ReadPad(unsigned pad, vh::platform::PadState* out) override {
        return vh::platform::SystemInputSource().ReadPad(pad, out);
    }
    // Notifications are delivered on the main thread, as input is read.
    void Hold(const BrackwenFrameWork::Notification& n, bool down) {
        int key = 0;
        const char* end = n.payload.data() + n.payload.size();
        const auto [stop, ec] = std::from_chars(n.payload.data(), end, key);
        // The whole payload must be a number from 1 to 255: "65" passes, while "", "65 " and "256"
        // are ignored.
        if (ec != std::errc{} || stop != end || key <= 0 || key > 255) return;
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }

private:
    std::set<int> held_;
};

}  // namespace

void BeforeInputUpdate() {
    static const bool installed = [] {
        const char* text = std::getenv("VH_TEST_KEYS");
        if (!text || !*text || std::strcmp(text, "0") == 0) return false;
        // Static because the observers and the installed pointer use it after this call returns.
        static HeldKeysSource source;
        BrackwenFrameWork::NotificationHub& hub = BrackwenFrameWork::NotificationHub::Instance();
        hub.AddObserver("vh.key.down", [](const BrackwenFrameWork::Notification& n) { source.Hold(n, true); });
        hub.AddObserver("vh.key.up", [](const BrackwenFrameWork::Notification& n) { source.Hold(n, false); });
        vh::platform::SetInputSource(&source);
        return true;
    }();
    (void)installed;
}

void AfterFramePresented(VYR_Window* window) {
    static const long quitAfter = ReadCount("VH_TEST_QUIT_AFTER_FRAMES");
    static long presented = 0;
    if (quitAfter == 0 || !window) return;
    // Equality, not >=, so that later frames queue no second quit.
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
