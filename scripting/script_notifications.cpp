/*
 * Buffers hub notifications for script handlers until the runtime asks for them. An observer added
 * here appends a record to one process-wide, mutex-guarded queue; dispatching swaps the whole
 * queue out and delivers from the private copy. The queue also keeps the observers' ids, so that
 * all of them can be removed together.
 */
#include "scripting/script_notifications.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/notification_hub.h"

namespace Game::Scripting {

namespace {

struct PendingScriptNotification {
    std::string handler;
    std::string name;
    std::string payload;
    std::string sender;
};

struct ScriptNotificationQueue {
    std::mutex mutex;
    std::deque<PendingScriptNotification> pending;  // delivery order, at most kMaxPendingScriptNotifications
    std::vector<std::int64_t> tokens;               // registration order
    bool overflowReported = false;                  // once per process: a full queue tends to stay full
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
ScriptNotificationQueue& queue() {
    static ScriptNotificationQueue instance;
    return instance;
}

}  // namespace

std::int64_t scriptNotifAddObserver(const std::string& name, const std::string& handler) {
    auto record = [handler](const BrackwenFrameWork::Notification& n) {
        // The record, with its string copies, is built before the lock is taken, which keeps the
        // locked section short.
        PendingScriptNotification entry{handler, n.name, n.payload, n.sender};
        bool firstOverflow = false;
        {
            ScriptNotificationQueue& q = queue();
            const std::lock_guard lock(q.mutex);
            if (q.pending.size() >= kMaxPendingScriptNotifications) {
                // At 65536 records one is dropped and one added, so the size stays at the limit.
                q.pending.pop_front();
                firstOverflow = !q.overflowReported;
                q.overflowReported = true;
            }
            q.pending.push_back(std::move(entry));
        }
        // Logged after the lock is released; the flag, changed under the lock, lets a single
        // caller through.
        if (firstOverflow)
            VYR_LogError("Script notification queue full (%zu records): dropping the oldest records",
                         kMaxPendingScriptNotifications);
    };
    const std::int64_t id = BrackwenFrameWork::NotificationHub::Instance().AddObserver(name, std::move(record));
    // The hub's id 0 means refused and is turned into -1; no token is stored then.
    if (id == 0) return -1;
    ScriptNotificationQueue& q = queue();
    const std::lock_guard lock(q.mutex);
    q.tokens.push_back(id);
    return id;
}

void scriptNotifDispatchPending(const ScriptNotifDeliver& deliver) {
    std::deque<PendingScriptNotification> taken;
    {
        ScriptNotificationQueue& q = queue();
        const std::lock_guard lock(q.mutex);
        // Swapping empties the shared queue in one short step, and even an empty deliver has
        // discarded the records by this point.
        taken.swap(q.pending);
    }
    if (!deliver) return;
    for (const PendingScriptNotification& entry : taken)
        deliver(entry.handler, entry.name, entry.payload, entry.sender);
}

bool scriptNotifRemoveObserver(std::int64_t token) {
    if (token < 1) return false;
    {
        ScriptNotificationQueue& q = queue();
        const std::lock_guard lock(q.mutex);
        if (const auto it = std::find(q.tokens.begin(), q.tokens.end(), token); it != q.tokens.end())
            q.tokens.erase(it);
    }
    return BrackwenFrameWork::NotificationHub::Instance().RemoveObserver(token);
}

std::int64_t scriptNotifRemoveAllObservers() {
    std::vector<std::int64_t> tokens;
    {
        ScriptNotificationQueue& q = queue();
        const std::lock_guard lock(q.mutex);
        // The ids are taken out under the lock and the hub is called after it is released.
        tokens.swap(q.tokens);
        q.pending.clear();
    }
    std::int64_t removed = 0;
    for (const std::int64_t token : tokens) {
        if (BrackwenFrameWork::NotificationHub::Instance().RemoveObserver(token)) ++removed;
    }
    return removed;
}

}  // namespace Game::Scripting
