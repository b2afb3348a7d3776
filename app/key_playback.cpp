/*
 * Lays scripted key presses over the input source in use. Start puts a HeldKeysSource in front of
 * that source and subscribes to two notifications, and Hold turns each of them into a change to
 * the set that IsKeyDown looks in first. Stop undoes all of this. A non-null inner_ is what marks
 * playback as on.
 */
#include "app/key_playback.h"

#include <charconv>
#include <cstdint>
#include <set>
#include <string_view>

#include "core/notification_hub.h"
#include "platform/input_devices.h"

namespace vh::app {
namespace {

// The source in use before playback started, plus the keys the notifications
// hold.
class HeldKeysSource final : public vh::platform::InputSource {
public:
    bool IsKeyDown(int virtualKey) override { return held_.contains(virtualKey) || inner_->IsKeyDown(virtualKey); }
    bool ReadPad(unsigned pad, vh::platform::PadState* out) override { return inner_->ReadPad(pad, out); }

    void Start() {
        // Must come before SetInputSource(this): taken afterwards, inner_ would be this object and
        // IsKeyDown would call itself without end.
        inner_ = &vh::platform::CurrentInputSource();
        BrackwenFrameWork::NotificationHub& hub = BrackwenFrameWork::NotificationHub::Instance();
        downId_ = hub.AddObserver("vh.key.down", [this](const BrackwenFrameWork::Notification& n) { Hold(n, true); });
        upId_ = hub.AddObserver("vh.key.up", [this](const BrackwenFrameWork::Notification& n) { Hold(n, false); });
        vh::platform::SetInputSource(this);
    }
    void Stop() {
        BrackwenFrameWork::NotificationHub& hub = BrackwenFrameWork::NotificationHub::Instance();
        hub.RemoveObserver(downId_);
        hub.RemoveObserver(upId_);
        downId_ = upId_ = 0;
        held_.clear();
        // Null stands for the system source here. Another earlier source goes back by its pointer,
        // so it has to outlive playback.
        vh::platform::SetInputSource(inner_ == &vh::platform::SystemInputSource() ? nullptr : inner_);
        inner_ = nullptr;
    }
    bool Started() const { return inner_ != nullptr; }

private:
    // A payload that is not a whole key code is ignored.
    void Hold(const BrackwenFrameWork::Notification& n, bool down) {
        const std::string_view text = n.payload;
        int key = 0;
        const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
        // from_chars stops at the first character it cannot use: "65x" yields 65 but leaves stop
        // short of the end, so it is dropped, as are "" and "256".
        if (ec != std::errc{} || stop != text.data() + text.size() || key <= 0 || key > 255) return;
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }

    vh::platform::InputSource* inner_ = nullptr;
    // A set, so repeated downs for a key count once and a single up releases it.
    std::set<int> held_;
    int64_t downId_ = 0;
    int64_t upId_ = 0;
};

HeldKeysSource& Playback() {
    static HeldKeysSource source;
    return source;
}

}  // namespace

void SetKeyPlayback(bool on) {
    if (on == Playback().Started()) return;
    if (on)
        Playback().Start();
    else
        Playback().Stop();
}

bool KeyPlaybackOn() { return Playback().Started(); }

}  // namespace vh::app
