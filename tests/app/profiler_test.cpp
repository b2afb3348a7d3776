#include "app/profiler.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "services_test_util.h"

namespace {

using vh::test::LogCapture;

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;

// A profiler on a hand-moved clock whose "profileEnabled" comes from a local
// settings document, read as the engine reads the global one.
struct ProfilerFixture {
    int64_t nowNs = 50 * kSecond;
    int settingReads = 0;
    Game::Settings settings;
    Profiler profiler{[this] { return nowNs; },
                      [this] {
                          ++settingReads;
                          return settings.get("profileEnabled", true);
                      }};
    LogCapture log;

    // The first measurement of a run is reported at once; tests that look at a
    // full window get it out of the way first.
    void OpenWindow() {
        profiler.Record("warmup", 1.0);
        nowNs += 10 * kMs;
    }
};

TEST(Profiler, FirstMeasurementIsReportedAtOnce) {
    ProfilerFixture f;
    f.profiler.Record("BspScene.Load", 12.3456);
    EXPECT_EQ(f.log.OutLines(), (std::vector<std::string>{"[prof] scope=BspScene.Load avg=12.346ms max=12.346ms n=1"}));
}

TEST(Profiler, ReportsTheEightHighestAveragesOncePerSecond) {
    ProfilerFixture f;
    f.OpenWindow();
    const char* names[] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
    // Region i averages i ms: one measurement of 2i ms and one of 0 ms.
    for (int i = 0; i < 10; ++i) {
        f.profiler.Record(names[i], 2.0 * i);
        f.profiler.Record(names[i], 0.0);
    }
    f.profiler.Record("BspScene.RaycastWorld", 2.5);
    f.profiler.Record("BspScene.RaycastWorld", 0.5);
    EXPECT_EQ(f.log.OutLines().size(), 1u);  // still the warm-up report only

    f.nowNs = 51 * kSecond;  // one second after the warm-up report
    f.profiler.Record("s0", 0.0);
    EXPECT_EQ(f.log.OutLines(), (std::vector<std::string>{
                                    "[prof] scope=warmup avg=1.000ms max=1.000ms n=1",
                                    "[prof] scope=s9 avg=9.000ms max=18.000ms n=2",
                                    "[prof] scope=s8 avg=8.000ms max=16.000ms n=2",
                                    "[prof] scope=s7 avg=7.000ms max=14.000ms n=2",
                                    "[prof] scope=s6 avg=6.000ms max=12.000ms n=2",
                                    "[prof] scope=s5 avg=5.000ms max=10.000ms n=2",
                                    "[prof] scope=s4 avg=4.000ms max=8.000ms n=2",
                                    "[prof] scope=s3 avg=3.000ms max=6.000ms n=2",
                                    "[prof] scope=s2 avg=2.000ms max=4.000ms n=2",
                                }));

    // The statistics started afresh: the next report holds only what came after.
    f.nowNs = 51 * kSecond + 500 * kMs;
    f.profiler.Record("BspScene.RaycastWorld", 2.5);
    f.nowNs = 52 * kSecond;
    f.profiler.Record("BspScene.RaycastWorld", 0.5);
    EXPECT_EQ(f.log.OutLines().back(), "[prof] scope=BspScene.RaycastWorld avg=1.500ms max=2.500ms n=2");
    EXPECT_EQ(f.log.OutLines().size(), 10u);
}

TEST(Profiler, IgnoresUnusableMeasurementsWithoutReadingTheSetting) {
    struct Case {
        std::string_view name;
        const char* scope;
        double ms;
    };
    const Case cases[] = {
        {"null name", nullptr, 1.0},
        {"empty name", "", 1.0},
        {"negative duration", "s", -0.001},
        {"NaN duration", "s", std::nan("")},
        {"infinite duration", "s", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfilerFixture f;
        f.profiler.Record(c.scope, c.ms);
        EXPECT_EQ(f.settingReads, 0);
        EXPECT_EQ(f.log.Out(), "");
    }
}

TEST(Profiler, SettingSwitchesItOffAndOnAtTheNextReRead) {
    ProfilerFixture f;
    f.OpenWindow();
    EXPECT_EQ(f.settingReads, 1);

    ASSERT_TRUE(f.settings.loadFromString(R"({"profileEnabled": false})"));
    f.profiler.Record("a", 1.0);  // within the second: the old value still holds
    EXPECT_EQ(f.settingReads, 1);

    f.nowNs += kSecond;
    f.profiler.Record("b", 1.0);  // re-read: off, statistics cleared, no report
    f.nowNs += 10 * kMs;
    f.profiler.Record("c", 1.0);
    EXPECT_EQ(f.settingReads, 2);
    EXPECT_EQ(f.log.OutLines().size(), 1u);

    ASSERT_TRUE(f.settings.loadFromString(R"({"profileEnabled": 0})"));  // not a boolean: on
    f.nowNs += kSecond;
    // Counting resumes at the re-read; the last reset was a second ago, so the
    // first measurement is reported at once.
    f.profiler.Record("d", 2.0);
    EXPECT_EQ(f.settingReads, 3);
    EXPECT_EQ(f.log.OutLines().back(), "[prof] scope=d avg=2.000ms max=2.000ms n=1");
    f.nowNs += 500 * kMs;
    f.profiler.Record("d", 4.0);
    f.nowNs += 500 * kMs;
    f.profiler.Record("d", 0.0);
    EXPECT_EQ(f.log.OutLines().back(), "[prof] scope=d avg=2.000ms max=4.000ms n=2");
    EXPECT_EQ(f.log.OutLines().size(), 3u);
}

TEST(Profiler, ScopeRecordsIntoTheProcessProfiler) {
    LogCapture log;
    // The process profiler reports at most once a second (at once on the first
    // measurement of a run); keep measuring until its report names the scope.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
        { ProfileScope scope("RenderBspScene3D"); }
        for (const std::string& l : log.OutLines())
            if (l.rfind("[prof] scope=RenderBspScene3D avg=", 0) == 0) line = l;
        if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("ms max="), std::string::npos);
    EXPECT_NE(line.find("ms n="), std::string::npos);
}

TEST(Profiler, RecordObserverSeesEachScopeInOrderUntilRemoved) {
    std::vector<std::string> names;
    SetProfileRecordObserverForTesting([&](const char* name, double ms) {
        names.emplace_back(name);
        EXPECT_GE(ms, 0.0);
    });
    {
        ProfileScope outer("outer");
        { ProfileScope inner("outer.inner"); }
    }
    ProfileRecord("direct", 1.5);
    SetProfileRecordObserverForTesting(nullptr);
    { ProfileScope after("after"); }
    EXPECT_EQ(names, (std::vector<std::string>{"outer.inner", "outer", "direct"}));
}

}  // namespace
