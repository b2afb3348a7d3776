#pragma once
// One counter for everything the toolkit draws from. Whatever changes what a
// view would draw (a setter, a hover or focus change, the caret's blink, the
// tree's shape, a frame, the theme, the active window) marks it, so a window
// whose last drawing was made at the current count can hand the device that
// drawing again instead of walking its views. Main thread only.

#include <cstdint>

namespace VYR {

uint64_t UIDrawRevision();
void UIMarkDrawChanged();

}  // namespace VYR
