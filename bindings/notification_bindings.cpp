#include "bindings/host_api_binder.h"

// The "notification" module: its members stay empty until its bindings land.
namespace BrackwenFrameWork {
void AttachHostApiNotification(Game::Scripting::HostApi& /*api*/) {}
}  // namespace BrackwenFrameWork
