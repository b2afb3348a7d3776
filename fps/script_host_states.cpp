/*
 * Both attach functions have empty bodies, so calling them changes neither table nor state.
 */
#include "fps/script_host_states.h"

#include "scripting/host_api.h"

namespace BrackwenFrameWork {

void AttachHostApiBspFps(Game::Scripting::HostApi&, const ScriptBspFpsHostState&) {}

void AttachHostApiBsp(Game::Scripting::HostApi&, const ScriptBspHostState&) {}

}  // namespace BrackwenFrameWork
