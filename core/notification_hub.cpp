/*
 * Queues named notifications from any caller and delivers them on the thread that calls Pump.
 * Posting only stores the notification with its due time; nothing reaches an observer until a Pump
 * finds it due. The mutex guards both the queue and the observer list, while callbacks run after
 * it is released, on copies taken under it.
 */
#include "core/notification_hub.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

namespace BrackwenFrameWork {

namespace {

// A steady clock keeps due times from shifting when the system's wall clock is set.
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Delays come from scripts: one of centuries would overflow the nanosecond
// count, so the due time saturates (never due / due at once) instead.
int64_t DueTimeNs(int64_t nowNs, int64_t delayMs) {
    // For example, 1500 ms at a clock reading of 2,000,000,000 ns is due at 3,500,000,000.
    int64_t delayNs = 0;
    int64_t due = 0;
    if (__builtin_mul_overflow(delayMs, int64_t{1'000'000}, &delayNs) || __builtin_add_overflow(nowNs, delayNs, &due))
        return delayMs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return due;
}

}  // namespace

NotificationHub& NotificationHub::Instance() {
    static NotificationHub hub(SteadyNowNs);
    return hub;
}

NotificationHub::NotificationHub(Clock clock) : clock_(std::move(clock)) {}

int64_t NotificationHub::AddObserver(std::string_view name, Callback callback) {
    // An id of 0 means nothing was registered, and RemoveObserver refuses it.
    if (!callback) return 0;
    std::lock_guard lock(mutex_);
    int64_t id = nextObserverId_++;
    observers_.push_back({id, std::string(name), std::move(callback)});
    return id;
}

bool NotificationHub::RemoveObserver(int64_t id) {
    if (id == 0) return false;
    std::lock_guard lock(mutex_);
    auto removed = std::erase_if(observers_, [id](const NotificationObserver& o) { return o.id == id; });
    return removed > 0;
}

void NotificationHub::Post(Notification notification) { PostDelayed(std::move(notification), 0); }

void NotificationHub::PostDelayed(Notification notification, int64_t delayMs) {
    if (notification.name.empty()) return;
    const int64_t due = DueTimeNs(clock_(), delayMs);
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(notification), due});
}

size_t NotificationHub::Pump(size_t maxCount) {
    if (maxCount == 0) return 0;
    std::vector<Notification> ready;
    std::vector<NotificationObserver> snapshot;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return 0;
        if (observers_.empty()) {
            // Nobody listens: what is pending would pile up for ever, so the oldest
            // go whether due or not.
            size_t n = std::min(pending_.size(), maxCount);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
            return n;
        }
        const int64_t now = clock_();
        std::vector<PendingNotification> remaining;
        for (PendingNotification& p : pending_) {
            // Order is that of posting, not of due time: with three due and a maxCount of 2, the
            // first two posted go and the third waits.
            if (ready.size() < maxCount && p.dueNs <= now)
                ready.push_back(std::move(p.notification));
            else
                remaining.push_back(std::move(p));
        }
        pending_ = std::move(remaining);
        if (ready.empty()) return 0;
        snapshot = observers_;
    }
    // With the lock released, a callback may post or change observers. Its posts wait for a later
    // Pump, and an observer it removes still receives the rest of this batch.
    for (const Notification& n : ready) {
        for (const NotificationObserver& o : snapshot) {
            if (!o.callback) continue;
            // An observer registered with an empty name receives every notification.
            if (!o.name.empty() && o.name != n.name) continue;
            o.callback(n);
        }
    }
    // Counts notifications, not callbacks run, so one that matched no observer is included.
    return ready.size();
}

}  // namespace BrackwenFrameWork
