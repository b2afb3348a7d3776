#include "app/job_system.h"

#include <chrono>
#include <exception>
#include <functional>

#include "platform/upload_queue.h"

namespace Game {

namespace {

void FinishWithError(GameInternal::Job& job, std::string error) {
    std::lock_guard lock(job.mutex);
    job.ok = false;
    job.result = -1;
    job.error = std::move(error);
}

void RunBody(GameInternal::Job& job, JobBody& body) {
    try {
        if (!body) throw std::bad_function_call();
        body(job);
    } catch (const std::exception& e) {
        FinishWithError(job, e.what());
    } catch (...) {
        FinishWithError(job, "unknown error");
    }
}

}  // namespace

JobSystem::~JobSystem() { StopJobSystem(*this); }

uint64_t SubmitJob(JobSystem& jobs, JobBody body) {
    auto job = std::make_shared<GameInternal::Job>();
    uint64_t id;
    {
        std::lock_guard lock(jobs.mutex);
        if (jobs.stopRequested) {
            // The worker is gone and will not come back; queueing would leave a job
            // that never finishes and a waiter that never wakes.
            job->state = GameInternal::kJobDone;
            job->error = "job system stopped";
            id = jobs.nextJobId++;
            jobs.jobTable.emplace(id, std::move(job));
            return id;
        }
        if (!jobs.workerStarted) {
            // Marked started only once the thread exists: after a failed start the
            // next submission tries again instead of queueing for nobody.
            jobs.worker = std::thread(JobWorkerMain, std::ref(jobs));
            jobs.workerStarted = true;
        }
        id = jobs.nextJobId++;
        jobs.jobTable.emplace(id, std::move(job));
        jobs.queue.emplace_back(id, std::move(body));
    }
    jobs.wakeSignal.notify_one();
    return id;
}

std::shared_ptr<GameInternal::Job> FindJob(JobSystem& jobs, uint64_t id) {
    std::lock_guard lock(jobs.mutex);
    auto it = jobs.jobTable.find(id);
    return it == jobs.jobTable.end() ? nullptr : it->second;
}

bool ForgetJob(JobSystem& jobs, uint64_t id) {
    std::lock_guard lock(jobs.mutex);
    return jobs.jobTable.erase(id) > 0;
}

bool WaitForJob(GameInternal::Job& job) {
    std::unique_lock lock(job.mutex);
    // On the GL thread the body may be waiting for its upload: run uploads
    // between short waits, or neither side would ever move.
    const bool glThread = vh::platform::OnGlThread();
    while (job.state != GameInternal::kJobDone) {
        if (!glThread) {
            job.doneSignal.wait(lock);
            continue;
        }
        lock.unlock();
        vh::platform::DrainMainThreadUploads();
        lock.lock();
        job.doneSignal.wait_for(lock, std::chrono::milliseconds(1));
    }
    return job.ok;
}

std::string GetJobRectPacked(JobSystem& jobs, uint64_t id) {
    auto job = FindJob(jobs, id);
    if (!job) return {};
    std::lock_guard lock(job->mutex);
    if (!job->hasRect) return {};
    std::string out(16, '\0');
    for (size_t i = 0; i < 4; ++i) {
        auto v = static_cast<uint32_t>(job->rect[i]);
        for (size_t b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    return out;
}

void JobWorkerMain(JobSystem& jobs) {
    for (;;) {
        uint64_t id;
        JobBody body;
        {
            std::unique_lock lock(jobs.mutex);
            jobs.wakeSignal.wait(lock, [&] { return jobs.stopRequested || !jobs.queue.empty(); });
            if (jobs.stopRequested) return;  // queued jobs stay behind for StopJobSystem to drop
            id = jobs.queue.front().first;
            body = std::move(jobs.queue.front().second);
            jobs.queue.pop_front();
        }
        auto job = FindJob(jobs, id);
        if (!job) continue;  // forgotten while queued: never runs

        {
            std::lock_guard lock(job->mutex);
            job->state = GameInternal::kJobRunning;
        }
        RunBody(*job, body);
        {
            std::lock_guard lock(job->mutex);
            job->state = GameInternal::kJobDone;
        }
        job->doneSignal.notify_all();
    }
}

void StopJobSystem(JobSystem& jobs) {
    {
        std::lock_guard lock(jobs.mutex);
        jobs.stopRequested = true;
    }
    jobs.wakeSignal.notify_all();
    // Joining from the worker itself throws std::system_error: a body must not
    // stop the system that runs it.
    if (jobs.worker.joinable()) jobs.worker.join();
    // Bodies are destroyed outside the lock: whatever they captured may take
    // locks of its own when it goes.
    std::deque<std::pair<uint64_t, JobBody>> dropped;
    std::unordered_map<uint64_t, std::shared_ptr<GameInternal::Job>> table;
    {
        std::lock_guard lock(jobs.mutex);
        dropped.swap(jobs.queue);
        table.swap(jobs.jobTable);
    }
}

}  // namespace Game
