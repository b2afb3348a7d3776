#include "bindings/host_api_binder.h"

// The "effects" module: its members stay empty until the effects bindings land.
namespace BrackwenFrameWork::Effects {
void AttachHostApi(Game::Scripting::HostApiEffects& /*api*/, const Game::Scripting::HostApiRenderer& /*renderer*/,
                   const Game::Scripting::HostApiEntity2D& /*entity2d*/) {}
}  // namespace BrackwenFrameWork::Effects
