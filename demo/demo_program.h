#pragma once
// The demo game's compiled program. The engine has no compiler, so the
// program is put together instruction by instruction at build time.
//
// The same game comes in two forms: the one a person plays, and the route
// form that plays itself (fixed time steps, scripted input), asks the shell
// for pictures of the title, the level and the results, writes what happened
// to "demo_result.json" and quits.

#include <cstdint>
#include <vector>

namespace VantaHollow::Demo {

// The game's states (the global "state"). The title state also holds the
// pause menu: "started" tells the two apart.
inline constexpr int kTitle = 0;
inline constexpr int kPlay = 1;
inline constexpr int kResults = 2;

inline constexpr int kCratesToWin = 2;  // both crates of the level

std::vector<std::uint8_t> BuildDemoProgram(bool route);

}  // namespace VantaHollow::Demo
