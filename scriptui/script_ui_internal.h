#pragma once
// Small helpers shared by the script UI host's widget files. Internal to
// scriptui.

#include <cstdint>

namespace Game::Scripting::ScriptUiHostInternal {

// The back buffer the script windows cover: the primary screen in full-screen
// video modes, the configured window size when windowed; never negative.
void BackBufferSize(int64_t* width, int64_t* height);

// Nearest integer, halves away from zero; NaN gives 0 and values past the
// int64 range stop at its ends.
int64_t RoundHalfAway(double value);

}  // namespace Game::Scripting::ScriptUiHostInternal
