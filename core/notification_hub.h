#pragma once
// The process-wide publish-and-subscribe hub. Posting never calls anybody:
// notifications wait, each with a due time on the steady clock, until a Pump
// delivers the due ones to the observers of their name (or of every name).
//
// Guarantees callers rely on:
// - delivery is notification-major: every observer sees notification 1 before
//   any observer sees notification 2; observers in registration order;
// - the hub's lock is never held while a callback runs, so callbacks may add
//   and remove observers and post freely; an observer removed during a pump
//   still gets the rest of that pump, one added gets nothing from it, and a
//   notification posted during a pump waits for a later one;
// - a callback that throws propagates out of Pump; the rest of that pump's
//   notifications are lost (they have already left the pending list).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace BrackwenFrameWork {

struct Notification {
    std::string name;     // dotted, such as "audio.musicFinished"; never empty once posted
    std::string sender;   // free text
    std::string payload;  // free text; engine posters use key=value pairs joined by ";"
};

class NotificationHub {
public:
    using Callback = std::function<void(const Notification&)>;
    // Nanoseconds on a monotonic clock.
    using Clock = std::function<int64_t()>;

    // The process-wide hub, on the steady clock; lives until process exit.
    static NotificationHub& Instance();

    // A hub of its own, for tests that drive time by hand.
    explicit NotificationHub(Clock clock);
    NotificationHub(const NotificationHub&) = delete;
    NotificationHub& operator=(const NotificationHub&) = delete;

    // Registers callback for notifications named name, or for all when name is
    // empty. Returns the new id (1, 2, ... never reused), or 0 for an empty
    // callback, which registers nothing.
    int64_t AddObserver(std::string_view name, Callback callback);
    // Removes every registration with that id; false when there was none (and
    // for 0).
    bool RemoveObserver(int64_t id);

    void Post(Notification notification);
    // Due delayMs milliseconds from now; a negative delay is due at once. A
    // notification without a name is dropped.
    void PostDelayed(Notification notification, int64_t delayMs);

    // Takes up to maxCount due notifications, oldest first (the others keep
    // their places), and delivers them. With no observer registered at all it
    // drops the maxCount oldest pending notifications, due or not. Returns how
    // many left the pending list.
    size_t Pump(size_t maxCount);

private:
    struct PendingNotification {
        Notification notification;
        int64_t dueNs = 0;
    };
    struct NotificationObserver {
        int64_t id = 0;
        std::string name;  // empty: every notification
        Callback callback;
    };

    Clock clock_;
    std::mutex mutex_;
    std::vector<PendingNotification> pending_;     // posting order
    std::vector<NotificationObserver> observers_;  // registration order
    int64_t nextObserverId_ = 1;
};

}  // namespace BrackwenFrameWork
