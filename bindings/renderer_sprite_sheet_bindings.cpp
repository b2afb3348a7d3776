#include "bindings/host_api_binder.h"

// Empty until the sprite-sheet members land.
namespace Renderer {
void AttachHostApiSpriteSheets(Game::Scripting::HostApiRenderer& /*api*/) {}
}  // namespace Renderer
