/*
 * Fills the renderer API's tile map members, then its sprite members.
 */
#include "bindings/host_api_binder.h"

namespace Renderer {
void AttachHostApiSprites(Game::Scripting::HostApiRenderer& api) {
    AttachHostApiTileMaps(api);
    AttachHostApiSpriteSheets(api);
}
}  // namespace Renderer
