/*
 * Checks what the backend selector logs and reports over repeated Init and Shutdown calls. Each
 * block captures the console streams afresh, makes its calls and compares the exact text, while
 * the selector's state carries over from block to block, so their order matters.
 */
#include "physics/physics_backend.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"

namespace {

// Lines logged to the console streams while it lives (no log file is open).
class LogCapture {
public:
    LogCapture() : out_(std::tmpfile()), err_(std::tmpfile()) { vh::platform::SetLogConsoleStreams(out_, err_); }
    // The logger lets go of the streams before they are closed, or a later line would go to a
    // closed file.
    ~LogCapture() {
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(out_);
        std::fclose(err_);
    }
    std::string Out() { return Read(out_); }
    std::string Err() { return Read(err_); }

private:
    // Returns everything since the capture began, not just what is new. Seeking back to the end
    // lets logging continue after the text already there.
    static std::string Read(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
        std::fseek(f, 0, SEEK_END);
        return text;
    }
    std::FILE* out_;
    std::FILE* err_;
};

void ExpectLegacy() {
    EXPECT_EQ(PhysicsBackend::GetMode(), 0);
    EXPECT_EQ(PhysicsBackend::GetModeName(), "legacy");
    EXPECT_FALSE(isPhysxBackendAvailable());
}

// The selector is process-wide, so its whole life runs in one test.
TEST(PhysicsBackendTest, InitAndShutdownLogOnceAndStayLegacy) {
    ExpectLegacy();
    {
        LogCapture log;
        PhysicsBackend::Shutdown();
        EXPECT_EQ(log.Out(), "");
        EXPECT_EQ(log.Err(), "");
    }
    {
        LogCapture log;
        PhysicsBackend::Init();
        EXPECT_EQ(log.Err(), "[ERROR] [physics] PhysX requested but unavailable in this build; using legacy backend\n");
        EXPECT_EQ(log.Out(), "[physics] backend=legacy, physxAvailable=false\n");
        ExpectLegacy();
    }
    {
        LogCapture log;
        PhysicsBackend::Init();
        // Already initialised, so a second Init must stay silent on both streams.
        EXPECT_EQ(log.Out() + log.Err(), "");
    }
    {
        LogCapture log;
        PhysicsBackend::Shutdown();
        EXPECT_EQ(log.Out(), "[physics] shutdown backend=legacy\n");
        PhysicsBackend::Shutdown();
        // Out rereads the whole capture, so one unchanged line proves that the second Shutdown
        // logged nothing.
        EXPECT_EQ(log.Out(), "[physics] shutdown backend=legacy\n");
        ExpectLegacy();
    }
    {
        // The two may alternate: a new Init logs its two lines again.
        LogCapture log;
        PhysicsBackend::Init();
        PhysicsBackend::Shutdown();
        EXPECT_EQ(log.Out(), "[physics] backend=legacy, physxAvailable=false\n[physics] shutdown backend=legacy\n");
    }
}

}  // namespace
