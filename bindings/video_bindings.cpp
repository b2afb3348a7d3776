#include "bindings/host_api_binder.h"

// The "video" module: its members stay empty until video playback lands.
namespace Renderer {
void AttachHostApiVideo(Game::Scripting::HostApiVideo& /*api*/) {}
}  // namespace Renderer
