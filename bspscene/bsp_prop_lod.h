#pragma once
// The per-frame level-of-detail refresh of the prop draw items
// (BspScene::RefreshPropDrawItemsLodOnly, in bsp_prop_lod.cpp) and the clock
// it and the LOD change lines read.

#include <cstdint>

// Steady-clock milliseconds, or the test clock while one is set.
[[nodiscard]] int64_t PropLodNowMs();

// Test-only: replaces the clock of the LOD code (null restores the steady
// clock).
using PropLodClock = int64_t (*)();
void SetPropLodClockForTesting(PropLodClock clock);

// Test-only: forgets when the process last wrote the "[prof] lod_refresh"
// line, so the next one is written whatever the interval.
void ResetPropLodProfileLineForTesting();
