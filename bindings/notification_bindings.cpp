#include <cmath>
#include <cstdint>
#include <string>

#include "bindings/host_api_binder.h"
#include "core/notification_hub.h"
#include "scripting/script_notifications.h"

// The "notification" module: posts go to the process-wide hub; script
// observers go through the script notification queue, which hands the
// records to the program at the start of its tick.
namespace BrackwenFrameWork {

namespace {

// The script passes name, payload, sender; the record keeps name, sender,
// payload.
Notification MakeNotification(std::string_view name, std::string_view payload, std::string_view sender) {
    return Notification{.name = std::string(name), .sender = std::string(sender), .payload = std::string(payload)};
}

}  // namespace

std::int64_t NotificationDelayMs(double seconds) {
    const double ms = seconds * 1000.0;
    // NaN fails both comparisons; converting it, or anything beyond the
    // int64 range, would be undefined.
    if (!(ms > 0.0)) return 0;
    if (ms >= static_cast<double>(kMaxNotificationDelayMs)) return kMaxNotificationDelayMs;
    return static_cast<std::int64_t>(ms);
}

void AttachHostApiNotification(Game::Scripting::HostApi& api) {
    Game::Scripting::HostApiNotification& n = api.notification;
    n.post = [](std::string_view name, std::string_view payload, std::string_view sender) {
        if (name.empty()) return false;
        NotificationHub::Instance().Post(MakeNotification(name, payload, sender));
        return true;
    };
    n.postDelayed = [](std::string_view name, std::string_view payload, std::string_view sender, double seconds) {
        if (name.empty()) return false;
        NotificationHub::Instance().PostDelayed(MakeNotification(name, payload, sender), NotificationDelayMs(seconds));
        return true;
    };
    n.addObserver = [](std::string_view name, std::string_view handler) {
        return Game::Scripting::scriptNotifAddObserver(std::string(name), std::string(handler));
    };
    n.removeObserver = [](std::int64_t token) { return Game::Scripting::scriptNotifRemoveObserver(token); };
    n.removeAllObservers = []() { return Game::Scripting::scriptNotifRemoveAllObservers(); };
}

}  // namespace BrackwenFrameWork
