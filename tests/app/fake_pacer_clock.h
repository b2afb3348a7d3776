#pragma once
// A clock for the frame pacer that moves only when told to, or when the
// pacer sleeps (which it then records instead of sleeping).

#include <cstdint>
#include <vector>

#include "app/frame_pacer.h"

namespace vh::test {

struct FakePacerClock {
    static inline int64_t now = 0;             // microseconds
    static inline std::vector<int64_t> waits;  // each sleep, in microseconds
    static int64_t Now() { return now; }
    static void SleepUntil(int64_t due) {
        waits.push_back(due - now);
        now = due;
    }
    static Game::FramePacer Pacer() { return Game::FramePacer({.nowMicros = &Now, .sleepUntilMicros = &SleepUntil}); }
};

}  // namespace vh::test
