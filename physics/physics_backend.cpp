/*
 * Two file-level variables hold the whole state. Init and Shutdown use the flag to run once per
 * cycle, and both log through GetModeName; the getters read only the mode, so they answer the same
 * before Init and after Shutdown.
 */
#include "physics/physics_backend.h"

#include "core/log.h"

namespace PhysicsBackend {
namespace {

bool gInitialised = false;
int32_t gMode = kModeLegacy;

}  // namespace

void Init() {
    if (gInitialised) return;
    VYR_LogError("[physics] PhysX requested but unavailable in this build; using legacy backend");
    gMode = kModeLegacy;
    gInitialised = true;
    const std::string_view name = GetModeName();
    // A string_view need not end in a zero byte, so its length goes along as the int that %.*s
    // expects.
    VYR_Log("[physics] backend=%.*s, physxAvailable=%s", static_cast<int>(name.size()), name.data(),
            isPhysxBackendAvailable() ? "true" : "false");
}

void Shutdown() {
    if (!gInitialised) return;
    const std::string_view name = GetModeName();
    VYR_Log("[physics] shutdown backend=%.*s", static_cast<int>(name.size()), name.data());
    gInitialised = false;
    gMode = kModeLegacy;
}

int32_t GetMode() { return gMode; }

std::string_view GetModeName() { return gMode == kModePhysx || gMode == kModePhysxActive ? "physx" : "legacy"; }

}  // namespace PhysicsBackend

bool isPhysxBackendAvailable() { return false; }
