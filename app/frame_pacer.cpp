#include "app/frame_pacer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace Game {
namespace {

using SteadyMicros = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;

int64_t SteadyNowMicros() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::steady_clock::now())
        .time_since_epoch()
        .count();
}

void SteadySleepUntilMicros(int64_t due) {
    std::this_thread::sleep_until(SteadyMicros(std::chrono::microseconds(due)));
}

constexpr double kFallbackRate = 60.0;
// A frame within an eighth of the interval of its time counts as on time:
// presents that wait for the display end that close to it (timer jitter,
// a refresh rate reported a little off), and waiting there could make the
// next present miss its refresh.
constexpr int64_t kSlackDivisor = 8;

}  // namespace

void FramePacer::SetRate(double framesPerSecond) {
    started_ = false;
    if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) {
        intervalUs_ = 0;
        return;
    }
    intervalUs_ = std::max<int64_t>(1, std::llround(1e6 / framesPerSecond));
    slackUs_ = intervalUs_ / kSlackDivisor;
}

int64_t FramePacer::Now() const { return clock_.nowMicros ? clock_.nowMicros() : SteadyNowMicros(); }

void FramePacer::AfterPresent() {
    if (intervalUs_ <= 0) return;
    const int64_t now = Now();
    if (!started_) {
        started_ = true;
        lastDueUs_ = now;
        return;
    }
    const int64_t due = lastDueUs_ + intervalUs_;
    // Never longer than one interval, whatever the clock did since the last
    // frame.
    const int64_t wait = std::min(due - now, intervalUs_);
    if (wait <= slackUs_) {
        // A little late: the schedule stands, so the next frame makes it up
        // (timer jitter would otherwise lower the rate a little each time).
        // On time or a little early, or far behind: it starts from now, so a
        // display whose true rate differs a little from the one it reported
        // never adds up to a wait.
        lastDueUs_ = (wait < 0 && wait >= -slackUs_) ? due : now;
        return;
    }
    lastDueUs_ = now + wait;
    if (clock_.sleepUntilMicros)
        clock_.sleepUntilMicros(lastDueUs_);
    else
        SteadySleepUntilMicros(lastDueUs_);
}

double FrameRateCap(double maxFps, int displayRefreshHz) {
    if (maxFps > 0 && std::isfinite(maxFps)) return maxFps;
    if (displayRefreshHz > 0) return displayRefreshHz;
    return kFallbackRate;
}

}  // namespace Game
