#pragma once
// The engine's high-resolution timer. One global timer starts during static
// initialisation, before the program entry runs, and is never restarted; it
// gives the millisecond clock of the frame loop and of VYR_GetTicks.

#include <cstdint>

struct VYR_Timer {
    int64_t start;      // counter value at start
    int64_t frequency;  // counts per second
};

VYR_Timer* VYR_StartTimer(VYR_Timer* timer);
// Milliseconds since the timer started, with a fractional part.
double VYR_TimerElapsedMs(const VYR_Timer* timer);
// The engine timer's elapsed milliseconds, truncated toward zero.
int64_t VYR_GetTicks();
// Both suspend the calling thread for at least the given time; a negative
// VYR_Sleep returns at once.
void VYR_Sleep(int milliseconds);
void VYR_Delay(uint32_t milliseconds);

namespace vh::platform {

// The clock behind every timer: a monotonic counter and its frequency.
struct ClockSource {
    int64_t (*counter)();
    int64_t frequency;
};
// Replaces the clock (tests); null counter restores the steady clock.
void SetClockSource(ClockSource source);
const VYR_Timer& EngineTimer();

}  // namespace vh::platform
