#pragma once
// Which physics backend is active. This build contains only the legacy
// simulation: the PhysX backend is named so editor mode can ask for it, and is
// always reported absent, so the mode is always 0.
//
// Main thread only (start-up and the frame); no locking.

#include <cstdint>
#include <string_view>

namespace PhysicsBackend {

enum Mode : int32_t {
    kModeLegacy = 0,
    kModePhysx = 1,        // never entered in this build
    kModePhysxActive = 2,  // never entered in this build
};

// Once: logs that PhysX is unavailable and which backend runs. Nothing when
// already initialised.
void Init();
// Logs the backend it shuts down; nothing when not initialised.
void Shutdown();
int32_t GetMode();
// "physx" for modes 1 and 2, "legacy" for every other mode.
std::string_view GetModeName();

}  // namespace PhysicsBackend

// Whether this build contains the PhysX backend: never.
bool isPhysxBackendAvailable();
