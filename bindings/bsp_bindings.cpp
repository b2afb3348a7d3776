// The `vhbspfps` module. Its bodies arrive with the first-person mode; until
// then the members stay empty. The `bsp` module is bound in fps/bsp_module.cpp.
#include "bindings/host_api_binder.h"

namespace BrackwenFrameWork {

void AttachHostApiBspFps(Game::Scripting::HostApi&, const ScriptBspFpsHostState&) {}

}  // namespace BrackwenFrameWork
