// The `vhbspfps` and `bsp` modules. Their bodies arrive with the first-person
// mode; until then the members stay empty.
#include "bindings/host_api_binder.h"

namespace BrackwenFrameWork {

void AttachHostApiBspFps(Game::Scripting::HostApi&, const ScriptBspFpsHostState&) {}

void AttachHostApiBsp(Game::Scripting::HostApi&, const ScriptBspHostState&) {}

}  // namespace BrackwenFrameWork
