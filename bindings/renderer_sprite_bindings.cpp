#include "bindings/host_api_binder.h"

// Renderer members 31 to 55 (tile maps, sprite sheets, sprite instances): empty
// until their bindings land.
namespace Renderer {
void AttachHostApiSprites(Game::Scripting::HostApiRenderer& /*api*/) {}
}  // namespace Renderer
