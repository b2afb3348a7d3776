#include "bindings/host_api_binder.h"

// The "input" module: its members stay empty until the input bindings land.
namespace BrackwenFrameWork {
void AttachHostApiInput(Game::Scripting::HostApi& /*api*/) {}
}  // namespace BrackwenFrameWork
