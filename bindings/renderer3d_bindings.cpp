#include "bindings/host_api_binder.h"

// The "renderer3d" module: its members stay empty until the 3D bindings land.
namespace Renderer {
void AttachHostApi3D(Game::Scripting::HostApiRenderer3D& /*api*/) {}
}  // namespace Renderer
