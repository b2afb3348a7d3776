#include "bindings/host_api_binder.h"

// Empty until the tile-map members land.
namespace Renderer {
void AttachHostApiTileMaps(Game::Scripting::HostApiRenderer& /*api*/) {}
}  // namespace Renderer
