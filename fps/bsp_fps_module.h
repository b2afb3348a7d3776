#pragma once
// The `vhbspfps` script module: the script's handle on the first-person
// session. It loads, steps and draws the session's level, sets the view
// switches, moves the player and the camera, counts "bee" props and manages
// the physics world's dynamic objects (creation, transforms, body settings,
// pickup, carry, throw and contact events).
//
// Every function reaches the game layer only through its copy of the
// ScriptBspFpsHostState; a missing pointer it needs gives its failure result
// (false, 0, -1 or ""). Only load, reload and the held-object functions write
// log lines. Main thread only, inside script calls.

#include <cstdint>
#include <string_view>

#include "fps/script_host_states.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "scripting/host_api.h"

class GraphicsDevice;
struct VYR_Window;

namespace BrackwenFrameWork {

// Stores the module's 54 function objects, each with its own copy of state,
// into the `bspFps` group, replacing what was there. The device, the window
// and the settings are looked up at each call, so the table may be filled
// before the window exists.
void AttachHostApiBspFps(Game::Scripting::HostApi& api, const ScriptBspFpsHostState& state);

// The operations behind the script functions, for the binder and the tests.
bool BspFpsLoad(const ScriptBspFpsHostState& state, std::string_view path);
bool BspFpsReload(const ScriptBspFpsHostState& state);
bool BspFpsStep(const ScriptBspFpsHostState& state, float dt, float moveX, float moveY, float moveUp, bool sprint);
bool BspFpsRender3D(const ScriptBspFpsHostState& state);
// The frame input render3D hands the scene renderer; aspect from the window's
// rectangle (1 without a window). The state must hold a session.
BspSceneRenderInput BspFpsFrameInput(const ScriptBspFpsHostState& state, GraphicsDevice* device, VYR_Window* window);
int64_t BspFpsBeeEntityCount(const ScriptBspFpsHostState& state);
int64_t BspFpsBeeEntityId(const ScriptBspFpsHostState& state, int64_t n);
int64_t BspFpsCreateDynamicObject(const ScriptBspFpsHostState& state, float x, float y, float z, float objectWeight);
bool BspFpsDestroyDynamicObject(const ScriptBspFpsHostState& state, int64_t id);

// Test-only: the drawing calls of render3D. A null member, or null calls,
// keeps the engine's own.
struct BspFpsModuleRenderCalls {
    BspSceneFrameResult (*renderFrame)(BspSceneRenderer& renderer, const BspSceneRenderInput& input) = nullptr;
    void (*particles)(GraphicsDevice* device, float dt, Vec3 right, Vec3 up) = nullptr;
};
void SetBspFpsModuleRenderCallsForTesting(const BspFpsModuleRenderCalls* calls);

}  // namespace BrackwenFrameWork
