#pragma once
// The route form of the demo: the game playing itself headless, step by step,
// as a player would: the title, Start from the keyboard, a strafe with D,
// the pause menu and back, the walk from the start to the door, up the ladder
// with Space and down with Ctrl, then each crate picked up and thrown onto
// the pad, the results, and Enter back to the title. Keys go through the
// shell's key seam (a notification "vh.key.down" or "vh.key.up" holds or
// releases a key, so the first-person mode reads it as a player's) or
// through the game's own key handler, onKey. The player is put back on known
// spots between steps, so a slow machine cannot lead it astray; a step that
// does not finish in time is noted as missed and the route goes on.
//
// It writes "demo_result.json": the steps done in order, the missed ones,
// what each step found, and the level's frame times.
//
// Script functions it defines: routeInit(), routeTitleTick(), routeStep() and
// routeAfterStep() (before and after the level's step), routeResultsTick(),
// routeNoLevel().

#include "demo/script_emit.h"

namespace VantaHollow::Demo {

// The route's time step, in seconds.
inline constexpr double kRouteStep = 0.05;

void BuildRoute(ProgramBuilder& b);

}  // namespace VantaHollow::Demo
