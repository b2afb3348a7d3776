#include "bindings/host_api_binder.h"

// The "window" module: its members stay empty until the window bindings land.
namespace Window {
void AttachHostApi(Game::Scripting::HostApiWindow& /*api*/) {}
}  // namespace Window
