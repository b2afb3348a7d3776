#pragma once
// The `bsp` script module: stand-alone levels by handle that scripts query for
// their META text, player start, bounds, ray hits, leaves and navigation,
// apart from the level the first-person session shows.
//
// Packed values are little-endian 32-bit words inside a script String:
// point (x, y, z), bounds (min xyz, max xyz), ray request (origin, direction,
// max distance), ray result (hit word, distance, position, normal, face).

#include <cstdint>

#include "bspscene/bsp_level_file.h"
#include "fps/script_host_states.h"
#include "scripting/host_api.h"

namespace BrackwenFrameWork {

// Stores one function object per module function, each with its own copy of
// state, into the `bsp` group; the three navigation-agent members are left
// empty so the dispatcher's defaults answer. Replaces what was there.
void AttachHostApiBsp(Game::Scripting::HostApi& api, const ScriptBspHostState& state);

// The leaf of the level's split-plane tree that holds the point, or -1 when
// the tables are missing or inconsistent (an index out of range, a walk longer
// than the node count allows). A point on a plane, or with a NaN coordinate,
// is taken to the front side only when its side value is >= 0.
std::int64_t FindBspLeafForPoint(const BspLevelView& view, float x, float y, float z);

}  // namespace BrackwenFrameWork
