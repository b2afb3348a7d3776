#include "bindings/host_api_binder.h"

// The "thread" module: its members stay empty until the job bindings land.
namespace Game {
void AttachHostApi(Scripting::HostApiThreading& /*api*/) {}
}  // namespace Game
