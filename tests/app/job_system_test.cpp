/*
 * Exercises the job system without a window or an application: submitting, waiting, failing,
 * forgetting and stopping. Each test owns its JobSystem, whose single worker runs the bodies one
 * after another. Where timing matters, promises hold a body at a known point so that the test can
 * act while the job is surely running. Job fields are shared with the worker and are read and
 * written under the job's own mutex, while the queue and the stop flag are under the system's.
 */
#include "app/job_system.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using GameInternal::Job;

// A job body that blocks the worker until the test opens the gate, and tells
// the test when it has started.
struct Gate {
    // Can be set only once, since a second set_value throws, so a Gate serves a single job.
    std::promise<void> started;
    std::promise<void> open;
    // Initialised from open, so it must stay declared after it.
    std::shared_future<void> opened = open.get_future().share();

    // The body keeps a pointer to this Gate, so the Gate has to live until the job has finished.
    Game::JobBody Body() {
        return [this](Job& job) {
            started.set_value();
            opened.wait();
            std::lock_guard lock(job.mutex);
            job.ok = true;
            job.result = 1;
        };
    }
};

// Returns null for an id that is unknown or forgotten. Otherwise the job is finished, and the
// returned pointer keeps it readable even if it is forgotten later.
std::shared_ptr<Job> WaitFor(Game::JobSystem& jobs, uint64_t id) {
    auto job = Game::FindJob(jobs, id);
    if (job) Game::WaitForJob(*job);
    return job;
}

TEST(JobSystem, IdsStartAtOneAndJobsRunInSubmissionOrder) {
    Game::JobSystem jobs;
    // The vector is filled on the worker thread and read on the test's.
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(Game::SubmitJob(jobs, [&, i](Job&) {
            std::lock_guard lock(orderMutex);
            order.push_back(i);
        }));
    }
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    for (uint64_t id : ids) WaitFor(jobs, id);
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(JobSystem, BodyResultsAreReadableByIdAfterTheWait) {
    Game::JobSystem jobs;
    uint64_t id = Game::SubmitJob(jobs, [](Job& job) {
        std::lock_guard lock(job.mutex);
        job.ok = true;
        job.result = 42;
        // The length is given because the text starts with a zero byte, which would otherwise end
        // it at once.
        job.blob = std::string("\x00\x01\xFF", 3);
        job.progress = 100;
        job.hasRect = true;
        job.rect = {1, 2, 3, -4};
    });
    auto job = Game::FindJob(jobs, id);
    ASSERT_TRUE(job);
    EXPECT_TRUE(Game::WaitForJob(*job));
    {
        std::lock_guard lock(job->mutex);
        EXPECT_EQ(job->state, GameInternal::kJobDone);
        EXPECT_EQ(job->result, 42);
        EXPECT_EQ(job->blob, std::string("\x00\x01\xFF", 3));
        EXPECT_EQ(job->progress, 100);
    }
    // Four 32-bit integers, low byte first, make 16 bytes; -4 is FC FF FF FF in two's complement.
    EXPECT_EQ(Game::GetJobRectPacked(jobs, id),
              std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\xFC\xFF\xFF\xFF", 16));
}

TEST(JobSystem, RectIsPackedOnlyWhenSet) {
    Game::JobSystem jobs;
    uint64_t id = Game::SubmitJob(jobs, [](Job&) {});
    WaitFor(jobs, id);
    // An empty string answers both a finished job that set no rectangle and an id that was never
    // given out.
    EXPECT_EQ(Game::GetJobRectPacked(jobs, id), "");
    EXPECT_EQ(Game::GetJobRectPacked(jobs, 999), "");
    EXPECT_EQ(Game::FindJob(jobs, 999), nullptr);
}

// Whatever a body throws must end as a finished job with ok false, result -1 and an error text,
// and the worker must survive to run the next case on the same system. Calling an empty body
// throws std::bad_function_call, whose text differs between libraries, so it is asked for and not
// written out.
TEST(JobSystem, FailuresInBodiesBecomeJobErrors) {
    struct Case {
        std::string_view name;
        Game::JobBody body;
        std::string error;
    };
    const Case cases[] = {
        {"standard exception gives its text", [](Job&) { throw std::runtime_error("file not found"); },
         "file not found"},
        {"anything else is an unknown error", [](Job&) { throw 42; }, "unknown error"},
        {"an empty body counts as a standard exception", Game::JobBody{}, std::bad_function_call().what()},
        {"a body that wrote success before throwing still fails",
         [](Job& job) {
             {
                 std::lock_guard lock(job.mutex);
                 // Success is stored before the throw, so the ok and the 7 must both be
                 // overwritten.
                 job.ok = true;
                 job.result = 7;
             }
             throw std::runtime_error("late failure");
         },
         "late failure"},
    };
    Game::JobSystem jobs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = WaitFor(jobs, Game::SubmitJob(jobs, c.body));
        ASSERT_TRUE(job);
        std::lock_guard lock(job->mutex);
        EXPECT_EQ(job->state, GameInternal::kJobDone);
        EXPECT_FALSE(job->ok);
        EXPECT_EQ(job->result, -1);
        EXPECT_EQ(job->error, c.error);
    }
}

TEST(JobSystem, ForgottenQueuedJobNeverRuns) {
    Game::JobSystem jobs;
    Gate gate;
    uint64_t first = Game::SubmitJob(jobs, gate.Body());
    // Once the first job has started, the worker is held at the gate and the second job is certain
    // to stay queued.
    gate.started.get_future().wait();
    std::atomic<bool> ran{false};
    uint64_t second = Game::SubmitJob(jobs, [&](Job&) { ran = true; });
    // Fetched before the job is forgotten, because afterwards its id finds nothing.
    auto firstJob = Game::FindJob(jobs, first);
    {
        std::lock_guard lock(firstJob->mutex);
        EXPECT_EQ(firstJob->state, GameInternal::kJobRunning);
    }
    EXPECT_TRUE(Game::ForgetJob(jobs, second));
    // The id is already gone, so forgetting it again reports false.
    EXPECT_FALSE(Game::ForgetJob(jobs, second));
    EXPECT_EQ(Game::FindJob(jobs, second), nullptr);
    gate.open.set_value();

    // Forgetting a running job lets it finish for whoever still holds it.
    EXPECT_TRUE(Game::ForgetJob(jobs, first));
    EXPECT_TRUE(Game::WaitForJob(*firstJob));
    // The worker has passed the forgotten job once a later one is done.
    WaitFor(jobs, Game::SubmitJob(jobs, [](Job&) {}));
    EXPECT_FALSE(ran);
}

// Stopping waits for the running job and must not run any of the ten queued behind it. Afterwards
// no id can be looked up, not even that of the job that finished.
TEST(JobSystem, StopLetsTheRunningJobFinishAndDropsTheQueue) {
    Game::JobSystem jobs;
    Gate gate;
    uint64_t running = Game::SubmitJob(jobs, gate.Body());
    gate.started.get_future().wait();
    auto runningJob = Game::FindJob(jobs, running);
    std::atomic<int> ran{0};
    std::vector<uint64_t> queued;
    for (int i = 0; i < 10; ++i) queued.push_back(Game::SubmitJob(jobs, [&](Job&) { ++ran; }));

    // The gate opens only once the stop has been asked for, so no queued job
    // can slip in between.
    std::thread opener([&] {
        for (;;) {
            {
                // Held only for the look at the flag and released before yielding, since the stop
                // needs this mutex to set it.
                std::lock_guard lock(jobs.mutex);
                if (jobs.stopRequested) break;
            }
            std::this_thread::yield();
        }
        gate.open.set_value();
    });
    Game::StopJobSystem(jobs);
    opener.join();

    EXPECT_EQ(ran, 0);
    {
        std::lock_guard lock(runningJob->mutex);
        EXPECT_EQ(runningJob->state, GameInternal::kJobDone);
        EXPECT_TRUE(runningJob->ok);
    }
    EXPECT_EQ(Game::FindJob(jobs, running), nullptr);
    for (uint64_t id : queued) EXPECT_EQ(Game::FindJob(jobs, id), nullptr);
    std::lock_guard lock(jobs.mutex);
    EXPECT_TRUE(jobs.queue.empty());
}

TEST(JobSystem, JobSubmittedAfterStopIsFinishedAtOnce) {
    Game::JobSystem jobs;
    WaitFor(jobs, Game::SubmitJob(jobs, [](Job&) {}));
    Game::StopJobSystem(jobs);

    bool ran = false;
    uint64_t id = Game::SubmitJob(jobs, [&](Job&) { ran = true; });
    // Stopping does not restart the numbering: the job before the stop had id 1.
    EXPECT_EQ(id, 2u);
    auto job = Game::FindJob(jobs, id);
    ASSERT_TRUE(job);
    // The job is finished with an error when it is submitted. Left in the queue of a stopped
    // system, it would make this wait endless.
    EXPECT_FALSE(Game::WaitForJob(*job));  // returns at once
    std::lock_guard lock(job->mutex);
    EXPECT_EQ(job->state, GameInternal::kJobDone);
    EXPECT_EQ(job->result, -1);
    EXPECT_EQ(job->error, "job system stopped");
    EXPECT_FALSE(ran);
}

// No job was submitted before the first stop, so there is no worker to join. A later submit must
// still give a job that can be found and whose wait returns.
TEST(JobSystem, StopWithoutAWorkerAndTwiceIsHarmless) {
    Game::JobSystem jobs;
    Game::StopJobSystem(jobs);
    Game::StopJobSystem(jobs);
    auto job = Game::FindJob(jobs, Game::SubmitJob(jobs, [](Job&) {}));
    ASSERT_TRUE(job);
    EXPECT_FALSE(Game::WaitForJob(*job));
}

// The two promises hold the job between 50 and 100, so the value read in between cannot depend on
// timing.
TEST(JobSystem, ProgressIsReadableWhileTheJobRuns) {
    Game::JobSystem jobs;
    std::promise<void> halfway;
    std::promise<void> finish;
    uint64_t id = Game::SubmitJob(jobs, [&](Job& job) {
        {
            // The inner block gives up the mutex before the body waits for finish. Held longer, it
            // would block the test's own read and finish would never be set.
            std::lock_guard lock(job.mutex);
            job.progress = 50;
        }
        halfway.set_value();
        finish.get_future().wait();
        std::lock_guard lock(job.mutex);
        job.progress = 100;
        job.ok = true;
    });
    halfway.get_future().wait();
    auto job = Game::FindJob(jobs, id);
    {
        std::lock_guard lock(job->mutex);
        EXPECT_EQ(job->progress, 50);
        EXPECT_EQ(job->state, GameInternal::kJobRunning);
    }
    finish.set_value();
    EXPECT_TRUE(Game::WaitForJob(*job));
    std::lock_guard lock(job->mutex);
    EXPECT_EQ(job->progress, 100);
}

}  // namespace
