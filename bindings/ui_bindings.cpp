#include "bindings/host_api_binder.h"

// The "ui" module: its members stay empty until the UI bindings land.
namespace BrackwenFrameWork {
void AttachHostApiUi(Game::Scripting::HostApi& /*api*/, Game::UILayer* /*layer*/,
                     const ScriptUiHostGetter& /*hostGetter*/) {}
}  // namespace BrackwenFrameWork
