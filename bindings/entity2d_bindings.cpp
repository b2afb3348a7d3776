#include "bindings/host_api_binder.h"

// The "entity2d" module: its members stay empty until the entity bindings land.
namespace BrackwenFrameWork::Entity2D {
void AttachHostApi(Game::Scripting::HostApiEntity2D& /*api*/, const Game::Scripting::HostApiRenderer& /*renderer*/) {}
}  // namespace BrackwenFrameWork::Entity2D
