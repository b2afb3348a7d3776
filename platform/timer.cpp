/*
 * Measures elapsed time against a replaceable counter and puts threads to sleep. A timer stores
 * the counter value and frequency at its start; reading it subtracts that start from the current
 * counter, so both readings must come from the same clock source.
 */
#include "platform/timer.h"

#include <chrono>
#include <thread>

namespace {

int64_t SteadyCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr vh::platform::ClockSource kSteadyClock{&SteadyCounter, 1'000'000'000};
// Constant-initialised, so it is already usable when gEngineTimer's initialiser reads it.
vh::platform::ClockSource gClock = kSteadyClock;

// Started by this static initialiser so its zero is process start.
VYR_Timer gEngineTimer = *VYR_StartTimer(&gEngineTimer);

}  // namespace

VYR_Timer* VYR_StartTimer(VYR_Timer* timer) {
    if (!timer) return nullptr;
    timer->frequency = gClock.frequency;
    timer->start = gClock.counter();
    return timer;
}

// 2,500,000 counts at 1,000,000,000 per second give 2.5 ms; a null timer or a frequency of zero or
// less gives 0.
double VYR_TimerElapsedMs(const VYR_Timer* timer) {
    if (!timer || timer->frequency <= 0) return 0.0;
    const int64_t now = gClock.counter();
    return static_cast<double>(now - timer->start) / static_cast<double>(timer->frequency) * 1000.0;
}

int64_t VYR_GetTicks() { return static_cast<int64_t>(VYR_TimerElapsedMs(&gEngineTimer)); }

void VYR_Sleep(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void VYR_Delay(uint32_t milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace vh::platform {

void SetClockSource(ClockSource source) { gClock = source.counter ? source : kSteadyClock; }

const VYR_Timer& EngineTimer() { return gEngineTimer; }

}  // namespace vh::platform
