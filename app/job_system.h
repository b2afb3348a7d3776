#pragma once
// Background jobs: one worker thread, started by the first submission, runs
// job bodies one at a time in submission order. Each job has a record, found by
// its id, that the main thread reads while the job is queued, running or done.
//
// Lock order: the job system's mutex is never held while a job's mutex is
// taken, and neither is held while a body runs; a body takes its own job's
// mutex and may take the audio mutex.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace GameInternal {

enum JobState : int32_t {
    kJobQueued = 0,
    kJobRunning = 1,
    kJobDone = 2,
};

// Held by shared ownership: the job table and any reader share it. A body
// writes ok, result, error, blob, progress, hasRect and rect under mutex and
// never touches state or doneSignal.
struct Job {
    std::mutex mutex;
    std::condition_variable doneSignal;  // notified to all when state becomes kJobDone
    int32_t state = kJobQueued;
    bool ok = false;
    int64_t result = -1;  // a registry id, 1, 0; -1 failure
    std::string error;
    std::string blob;      // result bytes
    int64_t progress = 0;  // percent
    bool hasRect = false;
    std::array<int32_t, 4> rect{};  // left, top, right, bottom for the fills
};

}  // namespace GameInternal

namespace Game {

using JobBody = std::function<void(GameInternal::Job&)>;

struct JobSystem {
    JobSystem() = default;
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;
    // Stops and joins the worker when that has not happened yet.
    ~JobSystem();

    std::mutex mutex;  // guards every field below
    std::condition_variable wakeSignal;
    bool workerStarted = false;  // never cleared
    bool stopRequested = false;  // never cleared: a stopped system stays stopped
    std::thread worker;
    std::deque<std::pair<uint64_t, JobBody>> queue;
    std::unordered_map<uint64_t, std::shared_ptr<GameInternal::Job>> jobTable;
    uint64_t nextJobId = 1;  // ids are never reused
};

// Queues body and returns its id (1, 2, ...), starting the worker on first use.
// A failure to create the worker thread throws std::system_error and queues
// nothing. After StopJobSystem the job is created already done, with ok false,
// result -1 and error "job system stopped", so a wait on it returns at once.
uint64_t SubmitJob(JobSystem& jobs, JobBody body);

// The job, or empty when the id was never handed out or has been forgotten.
std::shared_ptr<GameInternal::Job> FindJob(JobSystem& jobs, uint64_t id);

// Erases the id from the table: a queued job then never runs; a running one
// finishes and is freed with its last reference. False for an unknown id.
bool ForgetJob(JobSystem& jobs, uint64_t id);

// Blocks until the job is done; returns its ok flag.
bool WaitForJob(GameInternal::Job& job);

// 16 bytes, the four rect values as little-endian int32; empty when the id
// names no job or the job has no rect.
std::string GetJobRectPacked(JobSystem& jobs, uint64_t id);

// The worker thread's body.
void JobWorkerMain(JobSystem& jobs);

// Asks the worker to stop, lets a running job finish, joins the worker and
// drops the queued jobs (they never run) and the whole job table.
void StopJobSystem(JobSystem& jobs);

}  // namespace Game
