#pragma once
// A level's atmosphere as device state: the base fog and up to four fog
// volumes from its meta document, the far plane pulled in by fog, point and
// spot lights, and the shadow light with its view-projection. Computed anew
// every frame; nothing is cached. Main thread only.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bspscene/bsp_meta.h"
#include "core/vec3.h"
#include "render3d/device3d.h"

class GraphicsDevice;
namespace Game {
class Settings;
}

// The mode numbers the device understands.
enum class FogMode : int32_t { None = 0, Distance = 1, Exp = 2, Height = 3, DistanceHeight = 4, ExpHeight = 5 };

// Exact, case-sensitive; anything unknown (the empty text too) is Distance.
[[nodiscard]] FogMode ParseFogMode(std::string_view text);
// On when enabled is absent or true and the mode is absent or not "none".
[[nodiscard]] bool IsFogSectionOn(const BspMetaFog& fog);
// Overlays the section's present values on desc, then repairs the mode's
// needs: a positive density for exponential fog, an end beyond the start for
// distance fog, and (with defaults) the far plane as a missing end.
void ApplyFogSection(VYR3D_FogDesc& desc, const BspMetaFog& fog, float farPlane, bool applyDefaults);

// The far plane after fog: 10 % (at least 10 units) beyond the fog's end,
// blended towards the fog volume the eye is in or near; never farther than
// farPlane, never nearer than nearPlane + 0.01.
[[nodiscard]] float ClipFarPlaneByFog(const BspSceneMeta& meta, Vec3 eye, float nearPlane, float farPlane);

// The level's base fog (enabled only when its fog section is on).
[[nodiscard]] VYR3D_FogDesc BuildBaseFog(const BspSceneMeta* meta, float farPlane, bool zUp);

struct FogVolumeCandidate {
    const BspMetaEntity* entity = nullptr;
    float score = 0;
    float distanceSquared = 0;
};
// Visible "fog_volume" entities with half extents, best first: those the view
// ray hits (nearest first), then by distance from the ray; a box behind the
// camera ranks below every box in front.
[[nodiscard]] std::vector<FogVolumeCandidate> RankFogVolumes(const BspSceneMeta& meta, Vec3 eye, Vec3 forward,
                                                             float nearPlane, float farPlane);
// At most four volumes, from the ranking.
[[nodiscard]] std::vector<VYR3D_FogVolumeDesc> BuildFogVolumes(const BspSceneMeta& meta, const VYR3D_FogDesc& base,
                                                               Vec3 eye, Vec3 forward, float nearPlane, float farPlane,
                                                               bool zUp);
// Sets the base fog (when enabled) and the fog volumes; nothing without a meta document.
void ApplySceneFog(GraphicsDevice* device, const BspSceneMeta* meta, Vec3 eye, Vec3 forward, float nearPlane,
                   float farPlane, bool zUp);

[[nodiscard]] bool IsPointLightKind(const BspMetaLight& light);
[[nodiscard]] std::vector<VYR3D_PointLight> BuildPointLights(const BspSceneMeta& meta);
[[nodiscard]] std::vector<VYR3D_SpotLight> BuildSpotLights(const BspSceneMeta& meta, const Game::Settings& settings);

struct ShadowSetup {
    bool enabled = false;
    int32_t mapSize = 1024;
    float strength = 0.65f;
    float depthBias = 0.0025f;
    float shadeAmbient = 0.55f;
    float shadeDiffuse = 1.0f;
    float distance = 60.0f;
    float orthoHalfSize = 30.0f;
    float focusAhead = 0;
    float centerOffsetRight = 0;
    float centerOffsetUp = 0;
    Vec3 lightDir{};
    bool lightDirIsWorld = false;
};
// The settings, overridden by the values the level's shadows section holds.
[[nodiscard]] ShadowSetup MakeShadowSetup(const Game::Settings& settings, const BspSceneMeta* meta);

struct ShadowSetupResult {
    bool shadowEnabled = false;
    bool lightMatrixValid = false;
    std::array<float, 16> lightViewProj{};
    Vec3 lightDir{};
};
ShadowSetupResult ApplyShadowSetup(GraphicsDevice* device, const Game::Settings& settings, const ShadowSetup& setup,
                                   Vec3 feetPosition, Vec3 up, Vec3 forward, Vec3 right, float eyeHeight);
