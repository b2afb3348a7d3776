#pragma once
// GL work handed from other threads to the main thread. Only the main thread
// has the GL context current, so a texture or font asked for on the job
// worker is decoded there and its upload (or a release) runs here.
//
// The main thread drains the queue at the start of every frame and while it
// blocks waiting on a job, so a worker waiting for its upload always gets it.
// Callers must not hold any lock that the main thread may take while they
// wait. Once the job system is stopping, waits are refused (and pending ones
// given up) so shutdown never hangs on a frame that will not come.

#include <functional>

namespace vh::platform {

// True on a thread whose GL context is current (the main thread once a
// graphics device exists).
bool OnGlThread();

// Runs task on the main thread and returns once it has run. On the GL thread
// it runs at once. False, with the task not run, when uploads are stopping.
[[nodiscard]] bool RunOnMainThread(std::function<void()> task);

// Queues task for the main thread without waiting (releases from a worker).
// On the GL thread it runs at once. Posted tasks run even while stopping.
void PostToMainThread(std::function<void()> task);

// Main thread: runs every task queued so far; returns how many ran. Tasks
// queued by the tasks themselves wait for the next drain.
int DrainMainThreadUploads();

// Set by the job system when it starts stopping (true) and when it runs again
// (false). While stopping, RunOnMainThread refuses new waits and wakes the
// waiting ones with false; their tasks are dropped unrun.
void SetMainThreadUploadsStopping(bool stopping);

// Test seam: decides what counts as the GL thread. Null restores the check
// for a current GL context.
void SetGlThreadCheckForTests(bool (*check)());

}  // namespace vh::platform
