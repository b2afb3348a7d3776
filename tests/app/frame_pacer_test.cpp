// The frame cap over a fake clock: frames that end early wait out their
// interval, presents that already waited are left alone, late frames start a
// new schedule; and the rate the loop is capped at.
#include "app/frame_pacer.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/fake_pacer_clock.h"

namespace {

using Clock = vh::test::FakePacerClock;

TEST(FramePacerTest, WaitsOnlyForFramesThatEndClearlyEarly) {
    struct Case {
        std::string_view name;
        double rate;
        std::vector<int64_t> frameMicros;  // time from one present's end to the next's
        std::vector<int64_t> waits;        // what the pacer then slept, in order
    };
    const Case cases[] = {
        {"fast frames wait out the interval", 60, {2000, 2000, 2000}, {14667, 14667, 14667}},
        {"a present that waited for the display leaves nothing", 60, {16667, 16670, 16660}, {}},
        {"a frame within an eighth of the interval runs on", 60, {15000, 15000}, {}},
        // Presents paced by a display whose true rate is a little off the
        // one it reported: the small differences never add up to a wait.
        {"a display a little faster than reported", 60, std::vector<int64_t>(100, 16600), {}},
        {"a display a little slower than reported", 60, std::vector<int64_t>(100, 16700), {}},
        {"a frame a little more than that early waits", 60, {14000}, {2667}},
        {"a frame a little late is made up after the next", 60, {2000, 17500, 2000}, {14667, 13834}},
        {"a late frame starts a new schedule", 60, {2000, 40000, 2000}, {14667, 14667}},
        {"maxFps 30", 30, {5000, 5000}, {28333, 28333}},
        {"a clock that went back waits one interval at most", 60, {-50000}, {16667}},
        {"no cap", 0, {0, 0}, {}},
        {"not a number is no cap", std::numeric_limits<double>::quiet_NaN(), {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game::FramePacer pacer = Clock::Pacer();
        pacer.SetRate(c.rate);
        Clock::now = 1'000'000;
        Clock::waits.clear();
        pacer.AfterPresent();  // the first frame only starts the schedule
        EXPECT_TRUE(Clock::waits.empty());
        for (int64_t frame : c.frameMicros) {
            Clock::now += frame;
            pacer.AfterPresent();
        }
        EXPECT_EQ(Clock::waits, c.waits);
    }
}

TEST(FramePacerTest, FastFramesComeAtTheRateOverALongRun) {
    Game::FramePacer pacer = Clock::Pacer();
    pacer.SetRate(60);
    Clock::now = 0;
    pacer.AfterPresent();
    // Frames of 1 to 9 ms: the rounding of the interval never adds up.
    for (int i = 0; i < 600; ++i) {
        Clock::now += 1000 + (i % 9) * 1000;
        pacer.AfterPresent();
    }
    EXPECT_NEAR(static_cast<double>(Clock::now), 600 * 1e6 / 60, 600);
}

TEST(FramePacerTest, TheCapIsTheSettingElseTheDisplayElseSixty) {
    struct Case {
        std::string_view name;
        double maxFps;
        int refreshHz;
        double cap;
    };
    const Case cases[] = {
        {"the display's refresh rate", 0, 144, 144},
        {"the setting over the display", 75, 60, 75},
        {"a fractional setting", 59.94, 60, 59.94},
        {"a negative setting counts as none", -5, 50, 50},
        {"nothing known", 0, 0, 60},
        {"a setting that is not a number", std::numeric_limits<double>::quiet_NaN(), 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Game::FrameRateCap(c.maxFps, c.refreshHz), c.cap);
    }
}

}  // namespace
