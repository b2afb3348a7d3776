/*
 * Checks where log lines end up and how timers turn counter values into milliseconds. Every log
 * test runs against two temporary console streams and a file path of its own: it picks a target,
 * logs, and reads all three places back, so a line in the wrong place is caught too. The timer
 * tests swap the global clock source for a settable counter and put the real one back at the end,
 * which the last test relies on.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/log.h"
#include "platform/timer.h"

namespace {

std::string ReadAll(const std::filesystem::path& p) { return vh::core::ReadFileText(p).value_or(""); }

std::string ReadStream(std::FILE* f) {
    // Flushing and rewinding are both needed: the stream was being written, and C requires one of
    // them before reading from it.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // An int, because EOF lies outside the range of the bytes fgetc returns.
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    return s;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        vh::platform::SetLogConsoleStreams(out_, err_);
        // The test's name is part of the file name, so tests of this fixture do not share a file.
        path_ = std::filesystem::temp_directory_path() /
                ("vh_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    }
    void TearDown() override {
        // The log has to drop the file and both streams before they are closed and deleted below.
        VYR_SetLogFile(nullptr);
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(out_);
        std::fclose(err_);
        // Tests that never open a log file also get here; removing a path that does not exist is
        // no error.
        std::filesystem::remove(path_);
    }
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    std::filesystem::path path_;
};

TEST_F(LogTest, LinesGoToTheFileFlushedAtOnceWithErrorPrefix) {
    VYR_SetLogFile(path_.c_str());
    VYR_Log("hello %d", 42);
    VYR_LogError("bad %s", "thing");
    // Read while the file is still open: every line must already be flushed.
    EXPECT_EQ(ReadAll(path_), "hello 42\n[ERROR] bad thing\n");
    EXPECT_EQ(ReadStream(out_), "");
    EXPECT_EQ(ReadStream(err_), "");
}

TEST_F(LogTest, WithoutAFileLinesGoToStdoutAndErrorsToStderr) {
    VYR_Log("plain");
    VYR_LogError("oops %d", 7);
    EXPECT_EQ(ReadStream(out_), "plain\n");
    EXPECT_EQ(ReadStream(err_), "[ERROR] oops 7\n");
}

// The logger adds its own line end after the formatted text, so one in the format makes two.
TEST_F(LogTest, TrailingNewlineInFormatGivesAnEmptyLine) {
    VYR_SetLogFile(path_.c_str());
    VYR_Log("x\n");
    EXPECT_EQ(ReadAll(path_), "x\n\n");
}

TEST_F(LogTest, UnwritablePathLeavesNoFileAndLinesGoToConsole) {
    // A working file is opened first to show that a failed switch still closes it instead of
    // falling back to it.
    VYR_SetLogFile(path_.c_str());
    VYR_SetLogFile("/nonexistent-dir-vh/sub/log.txt");
    EXPECT_FALSE(vh::platform::LogFileOpen());
    VYR_Log("after");
    EXPECT_EQ(ReadStream(out_), "after\n");
    EXPECT_EQ(ReadAll(path_), "");  // the earlier file was closed, not written
}

TEST_F(LogTest, NullPathClosesAndASecondNullDoesNothing) {
    VYR_SetLogFile(path_.c_str());
    VYR_Log("in file");
    VYR_SetLogFile(nullptr);
    EXPECT_FALSE(vh::platform::LogFileOpen());
    VYR_SetLogFile(nullptr);
    VYR_Log("on console");
    EXPECT_EQ(ReadAll(path_), "in file\n");
    EXPECT_EQ(ReadStream(out_), "on console\n");
}

TEST_F(LogTest, OpeningAnExistingFileTruncatesIt) {
    {
        // The inner scope closes this stream, so the old text is on disk before the log opens the
        // same path.
        std::ofstream old(path_);
        old << "old content that must go\n";
    }
    VYR_SetLogFile(path_.c_str());
    VYR_Log("new");
    EXPECT_EQ(ReadAll(path_), "new\n");
}

TEST_F(LogTest, LinesOfSeveralThreadsNeverInterleave) {
    VYR_SetLogFile(path_.c_str());
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) VYR_LogError("thread %d line %d end", t, i);
        });
    // All writers must finish before the file is read, or the count would depend on timing.
    for (auto& th : threads) th.join();
    std::istringstream lines(ReadAll(path_));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A torn line would lose its prefix or its ending, and a lost or merged one would change
        // the total of 4 * 500 = 2000. A passed prefix check also guarantees that the line is long
        // enough for the substr below.
        ASSERT_EQ(line.rfind("[ERROR] thread ", 0), 0u) << line;
        ASSERT_EQ(line.substr(line.size() - 4), " end") << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// Fake counter for the timer: a settable value.
int64_t gFakeCounter = 0;
// The clock source takes a plain function pointer, which cannot carry state, so the value sits in
// a global.
int64_t FakeCounter() { return gFakeCounter; }

TEST(TimerTest, TicksTruncateTowardZero) {
    struct Case {
        std::string_view name;
        int64_t elapsedNs;
        int64_t ticks;
    };
    const Case cases[] = {
        {"999.9 ms reads as 999", 999'900'000, 999},
        {"exactly one second", 1'000'000'000, 1000},
        {"just under one ms", 999'999, 0},
        {"start", 0, 0},
    };
    const VYR_Timer& engine = vh::platform::EngineTimer();
    // The fake clock below uses this same frequency; with another one the nanosecond offsets in
    // the table would mean different times.
    ASSERT_EQ(engine.frequency, 1'000'000'000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ticks count from the engine timer's own start, so the fake value is an offset from it:
        // 999,900,000 ns later is 999.9 ms and reads as 999.
        gFakeCounter = engine.start + c.elapsedNs;
        vh::platform::SetClockSource({&FakeCounter, 1'000'000'000});
        EXPECT_EQ(VYR_GetTicks(), c.ticks);
    }
    vh::platform::SetClockSource({nullptr, 0});
}

TEST(TimerTest, ElapsedUsesTheFrequencyCapturedAtStart) {
    // At 10,000 counts a second one millisecond is 10 counts, so going from 500 to 505 is 0.5 ms.
    // The result keeps its fraction, unlike the ticks.
    vh::platform::SetClockSource({&FakeCounter, 10'000});
    gFakeCounter = 500;
    VYR_Timer timer;
    EXPECT_EQ(VYR_StartTimer(&timer), &timer);
    EXPECT_EQ(timer.start, 500);
    EXPECT_EQ(timer.frequency, 10'000);
    gFakeCounter = 505;
    EXPECT_DOUBLE_EQ(VYR_TimerElapsedMs(&timer), 0.5);
    vh::platform::SetClockSource({nullptr, 0});
}

TEST(TimerTest, EngineTicksAreMonotonicAndStartNearZero) {
    const int64_t a = VYR_GetTicks();
    VYR_Sleep(2);
    VYR_Delay(1);
    const int64_t b = VYR_GetTicks();
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 60'000);  // the process started moments ago
    // The two waits last at least 2 + 1 ms, and adding 3 ms or more raises a truncated millisecond
    // count by at least 3.
    EXPECT_GE(b, a + 3);
}

}  // namespace
