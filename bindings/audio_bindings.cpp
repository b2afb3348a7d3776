#include "bindings/host_api_binder.h"

// The "audio" module: its members stay empty until the audio bindings land;
// scripts meanwhile get each function's default.
namespace Game {
void AttachHostApi(Scripting::HostApiAudio& /*api*/) {}
}  // namespace Game
