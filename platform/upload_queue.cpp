/*
 * Hands tasks from worker threads to the thread that owns the GL context through one mutex-guarded
 * queue. RunOnMainThread adds a Waiter to its task and blocks until a drain marks it done or
 * stopping withdraws it; PostToMainThread queues without one. A drain takes the whole batch under
 * the lock and runs it unlocked.
 */
#include "platform/upload_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <SDL2/SDL.h>

#include "core/log.h"

namespace vh::platform {
namespace {

// Both flags are read and written under the queue's mutex.
struct Waiter {
    bool taken = false;  // a drain has picked the task up; it will run
    bool done = false;
};

struct Pending {
    std::function<void()> task;
    std::shared_ptr<Waiter> waiter;  // null for posted tasks
};

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Pending> pending;
    bool stopping = false;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

bool DefaultGlThreadCheck() { return SDL_GL_GetCurrentContext() != nullptr; }

std::atomic<bool (*)()> gGlThreadCheck{&DefaultGlThreadCheck};

// An exception ends here, so true from RunOnMainThread means the task ran, even if it threw.
void RunGuarded(const std::function<void()>& task) {
    // A task that throws must not take the frame loop down with it.
    try {
        task();
    } catch (const std::exception& e) {
        VYR_LogError("Upload: main-thread task failed: %s", e.what());
    } catch (...) {
        VYR_LogError("Upload: main-thread task failed");
    }
}

}  // namespace

bool OnGlThread() { return gGlThreadCheck.load()(); }

void SetGlThreadCheckForTests(bool (*check)()) { gGlThreadCheck.store(check ? check : &DefaultGlThreadCheck); }

bool RunOnMainThread(std::function<void()> task) {
    if (!task) return false;
    if (OnGlThread()) {
        RunGuarded(task);
        return true;
    }
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    if (q.stopping) return false;
    auto waiter = std::make_shared<Waiter>();
    q.pending.push_back({std::move(task), waiter});
    // A task already picked up may reference the caller's stack: wait for it
    // to finish even when stopping begins meanwhile.
    q.changed.wait(lock, [&] { return waiter->done || (q.stopping && !waiter->taken); });
    if (waiter->done) return true;
    // Not taken, so the entry is still queued; removing it keeps a later drain from running a task
    // whose caller has left.
    std::erase_if(q.pending, [&](const Pending& p) { return p.waiter == waiter; });
    return false;
}

void PostToMainThread(std::function<void()> task) {
    if (!task) return;
    if (OnGlThread()) {
        RunGuarded(task);
        return;
    }
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.pending.push_back({std::move(task), nullptr});
}

int DrainMainThreadUploads() {
    Queue& q = TheQueue();
    std::vector<Pending> batch;
    {
        std::lock_guard lock(q.mutex);
        if (q.pending.empty()) return 0;
        batch.assign(std::make_move_iterator(q.pending.begin()), std::make_move_iterator(q.pending.end()));
        q.pending.clear();
        // Marked in the same locked step that empties the queue, so stopping cannot give up the
        // wait for a task about to run.
        for (Pending& p : batch)
            if (p.waiter) p.waiter->taken = true;
    }
    // The lock is free here, so other threads can queue meanwhile. Waiters wake after the whole
    // batch, not after their own task.
    for (Pending& p : batch) RunGuarded(p.task);
    {
        std::lock_guard lock(q.mutex);
        for (Pending& p : batch)
            if (p.waiter) p.waiter->done = true;
    }
    q.changed.notify_all();
    return static_cast<int>(batch.size());
}

void SetMainThreadUploadsStopping(bool stopping) {
    Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mutex);
        q.stopping = stopping;
    }
    q.changed.notify_all();
}

}  // namespace vh::platform
