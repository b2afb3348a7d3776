#pragma once
// Frame pacing for displays whose present does not wait for the next refresh
// (a software GL driver, an X server without a compositor, an off-screen
// window). There the loop would draw as fast as the CPU allows, burning
// several cores on frames nobody sees; the pacer caps it at a rate instead.
//
// Each frame is due one interval after the previous one. A frame that ends,
// present included, clearly before it is due sleeps the rest; one that ends
// later, or within the slack of its time, runs on at once. A present that
// waits for the display therefore leaves nothing to wait for. A frame a
// little late (within the slack) is made up by a shorter wait after the
// next one; a frame later than that starts a new schedule rather than being
// made up for by shorter ones.
//
// Main thread only.

#include <cstdint>

namespace Game {

// Microseconds on a monotonic clock, and a wait until such a time.
struct PacerClock {
    int64_t (*nowMicros)() = nullptr;             // null: the steady clock
    void (*sleepUntilMicros)(int64_t) = nullptr;  // null: the thread sleeps
};

class FramePacer {
public:
    FramePacer() = default;
    explicit FramePacer(PacerClock clock) : clock_(clock) {}

    // At most framesPerSecond frames a second; 0, negative or not a number
    // turns the cap off. Starts a new schedule.
    void SetRate(double framesPerSecond);
    int64_t IntervalMicros() const { return intervalUs_; }

    // Right after a frame is presented: sleeps until the frame is due when it
    // came early by more than the slack.
    void AfterPresent();

private:
    int64_t Now() const;

    PacerClock clock_;
    int64_t intervalUs_ = 0;
    int64_t slackUs_ = 0;
    int64_t lastDueUs_ = 0;
    bool started_ = false;
};

// The rate the frame loop is capped at: the settings' maxFps when it is
// positive, else the display's refresh rate in Hz, else 60.
double FrameRateCap(double maxFps, int displayRefreshHz);

}  // namespace Game
