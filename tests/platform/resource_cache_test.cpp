/*
 * Checks the queue through which worker threads have work run on the main thread, and the counted
 * texture cache that depends on it for uploads and frees. The queue tests name the current thread
 * as main through a replaceable check. The texture tests write small PNG files, load them by path
 * and judge the result by handle identity, reference count and texels read back. Wherever a worker
 * waits for the main thread, the test has to drain the queue before it joins that worker, or both
 * would block. The last test needs no device and pins down the text of font cache keys.
 */
#include "platform/resource_cache.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "image_fixture.h"
#include "platform/texture_files.h"
#include "platform/upload_queue.h"
#include "tests/support/gl_fixture.h"

namespace vh::platform::test {
namespace {

using Px = std::array<uint8_t, 4>;
using namespace std::chrono_literals;

// ------------------------------------------------------------ upload queue

std::thread::id gMainId;
// Reads gMainId without a lock: SetUp writes it before a test starts its workers, and starting a
// thread makes earlier writes visible to it.
bool IsMainForTest() { return std::this_thread::get_id() == gMainId; }

class UploadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        gMainId = std::this_thread::get_id();
        SetGlThreadCheckForTests(&IsMainForTest);
    }
    void TearDown() override {
        // The stopping flag and the queue are shared by the whole process, so both are put back
        // for the next test. The drain comes before the check is removed, while this thread still
        // counts as main.
        SetMainThreadUploadsStopping(false);
        DrainMainThreadUploads();
        SetGlThreadCheckForTests(nullptr);
    }
    // Drains on this (main) thread until done is set.
    static void DrainUntil(const std::atomic<bool>& done) {
        // The bound ends the polling after ten seconds even if done is never set; the short sleep
        // keeps the loop from spinning.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            DrainMainThreadUploads();
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST_F(UploadQueueTest, WorkerTaskRunsOnTheMainThreadBeforeTheWaitReturns) {
    // ranOn and result are plain variables written during the hand-over; they are read only after
    // the join, which orders those writes before the checks.
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        result = RunOnMainThread([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    // This must come before the join: the worker sits in RunOnMainThread until this thread runs
    // its task.
    DrainUntil(done);
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, gMainId);

    bool ranAtOnce = false;
    // Nothing drains the queue here, so a task that was merely queued could not have set
    // ranAtOnce.
    EXPECT_TRUE(RunOnMainThread([&] { ranAtOnce = true; }));
    EXPECT_TRUE(ranAtOnce) << "the main thread runs its own task at once";
}

TEST_F(UploadQueueTest, StoppingRefusesNewWaitsAndGivesUpPendingOnes) {
    // A wait already pending when stopping begins returns false, task unrun.
    std::atomic<bool> ran{false}, waiting{false}, done{false};
    bool result = true;
    std::thread worker([&] {
        waiting = true;
        result = RunOnMainThread([&] { ran = true; });
        done = true;
    });
    while (!waiting) std::this_thread::yield();
    // waiting is set just before the call, not inside it, so the pause gives the worker time to
    // reach the wait. This thread does not drain meanwhile, which keeps the task pending.
    std::this_thread::sleep_for(20ms);
    SetMainThreadUploadsStopping(true);
    // This join needs no drain: the stopping flag alone must wake the pending wait.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(DrainMainThreadUploads(), 0) << "the given-up task left the queue";
    EXPECT_FALSE(ran);

    // A new wait while stopping is refused at once; posted work still runs.
    bool posted = false;
    std::thread late([&] {
        result = RunOnMainThread([&] { ran = true; });
        PostToMainThread([&] { posted = true; });
    });
    late.join();
    EXPECT_FALSE(result);
    // One task ran, the posted one; the refused wait left nothing behind. The posted lambda refers
    // to a local of this test, so it has to run before the test returns.
    EXPECT_EQ(DrainMainThreadUploads(), 1);
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ran);

    // Stopping can be undone. done still holds true from the first worker and must be cleared, or
    // DrainUntil would return without draining.
    SetMainThreadUploadsStopping(false);
    done = false;
    std::thread again([&] {
        result = RunOnMainThread([&] { ran = true; });
        done = true;
    });
    DrainUntil(done);
    again.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ran);
}

// ------------------------------------------------------------ texture cache

class TextureCacheTest : public DeviceTest {
protected:
    std::string WriteSolid(const std::string& name, Px colour) {
        const std::string path = dir_.File(name);
        // A single colour lets FirstTexel stand for the whole picture. Writing the same name again
        // replaces the file, which the reload test uses.
        WritePng(path, 2, 2, MakePixels(2, 2, [&](int, int) { return colour; }));
        return path;
    }
    Px FirstTexel(VYR_Texture* t) {
        device->Activate();
        // RGBA rows are a multiple of four bytes long, so the default pack alignment adds no
        // padding and width * height * 4 is enough.
        std::vector<uint8_t> out(static_cast<size_t>(t->width) * t->height * 4);
        glBindTexture(GL_TEXTURE_2D, t->texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return {out[0], out[1], out[2], out[3]};
    }
    // Lines the log writes while no log file is open.
    std::string CaptureErrors(const std::function<void()>& action) {
        std::FILE* err = std::tmpfile();
        SetLogConsoleStreams(nullptr, err);
        action();
        // The log lets go of the stream before it is closed below. The rewind is needed as well,
        // since reading would otherwise start at the end of what was written.
        SetLogConsoleStreams(nullptr, nullptr);
        std::rewind(err);
        std::string text;
        char buf[512];
        while (std::fgets(buf, sizeof buf, err)) text += buf;
        std::fclose(err);
        return text;
    }
    TempDir dir_;
};

TEST_F(TextureCacheTest, SamePathSharesOneCountedTexture) {
    const std::string path = WriteSolid("a.png", {255, 0, 0, 255});
    VYR_Texture* a = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    VYR_Texture* b = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(CachedTextureRefCount(path), 2);
    ReleaseTextureHandle(a);
    EXPECT_EQ(CachedTextureRefCount(path), 1);
    EXPECT_EQ((FirstTexel(a)), (Px{255, 0, 0, 255})) << "still alive after the first release";
    // a and b are the same handle, so this second release takes the count from 1 to 0 and drops
    // the entry.
    ReleaseTextureHandle(a);
    EXPECT_EQ(CachedTextureCount(), 0);

    // The third load reads the file again.
    WriteSolid("a.png", {0, 0, 255, 255});
    VYR_Texture* c = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((FirstTexel(c)), (Px{0, 0, 255, 255}));

    // Keys are the paths as passed, not normalised.
    const std::string dotted = dir_.path + "/./a.png";
    VYR_Texture* d = VYR_LoadTexture(device, dotted.c_str(), nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, c);
    EXPECT_EQ(CachedTextureCount(), 2);
}

TEST_F(TextureCacheTest, FailedLoadCachesNothingAndALaterLoadRetries) {
    const std::string path = dir_.File("later.png");
    // The file does not exist yet. Had this failure been remembered, the load after WriteSolid
    // would still return null.
    EXPECT_EQ(VYR_LoadTexture(device, path.c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(CachedTextureCount(), 0);
    WriteSolid("later.png", {0, 255, 0, 255});
    VYR_Texture* t = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(CachedTextureRefCount(path), 1);
}

TEST_F(TextureCacheTest, ReleaseAllEmptiesTheCachesAndStaleReleasesAreLoggedNoOps) {
    const std::string path = WriteSolid("r.png", {9, 9, 9, 255});
    VYR_Texture* stale = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    ASSERT_NE(stale, nullptr);
    // Drops the entry although its count is still 1. From here on stale is only a pointer value to
    // look up, not an object to read.
    ReleaseAllCachedResources();
    EXPECT_EQ(CachedTextureCount(), 0);
    EXPECT_EQ(CachedFontCount(), 0);

    // The freed handle must not be freed again (the sanitizer build would see it).
    const std::string log = CaptureErrors([&] { ReleaseTextureHandle(stale); });
    EXPECT_NE(log.find("is not a live texture"), std::string::npos) << log;

    VYR_Texture* fresh = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(CachedTextureRefCount(path), 1) << "new loads start from an empty cache";

    // Uncached textures are freed at once, once.
    auto px = MakePixels(2, 2, [](int, int) { return Px{1, 2, 3, 4}; });
    WriteBytes(dir_.File("u.vhtex"), MakeVhtex(2, 2, px));
    VYR_Texture* raw = VYR_LoadTexture(device, dir_.File("u.vhtex").c_str(), nullptr, nullptr);
    ASSERT_NE(raw, nullptr);
    // The first release logs nothing and the second one does, so live handles are tracked for
    // uncached textures too.
    EXPECT_EQ(CaptureErrors([&] { ReleaseTextureHandle(raw); }), "");
    const std::string again = CaptureErrors([&] { ReleaseTextureHandle(raw); });
    EXPECT_NE(again.find("is not a live texture"), std::string::npos);
}

TEST_F(TextureCacheTest, LoadsFromASecondThreadUploadOnTheMainThread) {
    const std::string path = WriteSolid("w.png", {10, 200, 30, 255});
    std::atomic<bool> done{false};
    VYR_Texture* fromWorker = nullptr;
    std::thread worker([&] {
        fromWorker = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
        done = true;
    });
    // The worker's upload waits for this thread, so draining has to go on until the load has
    // returned.
    while (!done) {
        DrainMainThreadUploads();
        std::this_thread::sleep_for(1ms);
    }
    worker.join();
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_EQ((FirstTexel(fromWorker)), (Px{10, 200, 30, 255}));
    // A hit on the worker's entry, which raises the count to 2 and calls for the two releases
    // below.
    EXPECT_EQ(VYR_LoadTexture(device, path.c_str(), nullptr, nullptr), fromWorker);
    EXPECT_EQ(CachedTextureRefCount(path), 2);

    // Released on the worker: the last release frees on the main thread.
    done = false;
    std::thread releaser([&] {
        ReleaseTextureHandle(fromWorker);
        ReleaseTextureHandle(fromWorker);
        done = true;
    });
    // Joining without a drain works because a release does not wait: it queues the free and
    // returns.
    releaser.join();
    EXPECT_EQ(CachedTextureCount(), 0);
    EXPECT_EQ(DrainMainThreadUploads(), 1) << "the free waited for the main thread";
}

TEST_F(TextureCacheTest, RacingMissesOfOneKeyEndInOneEntry) {
    // The outcome depends on timing, so the race is run five times, each with a new path that is
    // not in the cache yet.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string path = WriteSolid("race" + std::to_string(round) + ".png", {1, 1, 1, 255});
        std::atomic<bool> done{false};
        VYR_Texture* fromWorker = nullptr;
        std::thread worker([&] {
            fromWorker = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
            done = true;
        });
        // Either thread may store its texture first; the other must end up with the stored handle,
        // and both loads count, hence 2 below.
        VYR_Texture* fromMain = VYR_LoadTexture(device, path.c_str(), nullptr, nullptr);
        while (!done) {
            DrainMainThreadUploads();
            std::this_thread::sleep_for(1ms);
        }
        worker.join();
        DrainMainThreadUploads();  // a losing copy is freed here
        ASSERT_NE(fromMain, nullptr);
        EXPECT_EQ(fromWorker, fromMain);
        EXPECT_EQ(CachedTextureRefCount(path), 2);
    }
}

TEST(FontCacheKey, PathSizeWithSixDecimalsAndBothCharArguments) {
    struct Case {
        std::string_view name;
        const char* path;
        float size;
        int first, count;
        std::string_view key;
    };
    // The sizes are exact in binary, so their six decimals are exact too: 12.5f gives 12.500000.
    const Case cases[] = {
        {"the documented example", "fonts/a.ttf", 16, 32, 95, "fonts/a.ttf:16.000000:32:95"},
        {"fractional size", "b.ttf", 12.5f, 65, 1, "b.ttf:12.500000:65:1"},
        {"negative numbers as given", "c.ttf", 8, -1, 0, "c.ttf:8.000000:-1:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FontCacheKey(c.path, c.size, c.first, c.count), c.key);
    }
}

}  // namespace
}  // namespace vh::platform::test
