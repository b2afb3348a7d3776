#pragma once
// Blob shadows: soft dark discs laid on the level surface under the player
// and under props, following the slope they land on. Main thread only.

#include <functional>
#include <vector>

#include "bspscene/bsp_scene.h"
#include "core/vec3.h"

class GraphicsDevice;
struct FrustumPlanes;
namespace Game {
class Settings;
}

struct BlobShadowCaster {
    Vec3 position{};
    float radius = 0;
    float opacity = 0;
    float rayStartHeight = 2.0f;
    float maxDropDistance = 30.0f;
};

// How the ground is found: (origin, direction, maxDistance, includeProps).
using BlobShadowRay = std::function<WorldRaycastHit(Vec3, Vec3, float, bool)>;

// One disc of 16 rim vertices around a lifted centre, black, its alpha
// falling from opacity at the centre to 0 at the rim.
void DrawBlobShadowDisc(GraphicsDevice* device, Vec3 point, Vec3 normal, float radius, float opacity, float lift);

// Casts the caster's ray (props excluded) and draws its disc where it lands.
// The scene's own world raycast unless ray is given.
void ProjectBlobShadow(GraphicsDevice* device, const BspScene* scene, const BlobShadowCaster& caster, Vec3 up,
                       float lift, const BlobShadowRay& ray = {});

// The player's caster: at the feet, radius and opacity from the settings.
[[nodiscard]] BlobShadowCaster PlayerBlobShadowCaster(Vec3 feetPosition, const Game::Settings& settings);
// A prop's caster: above its placed position, radius from its scale.
[[nodiscard]] BlobShadowCaster PropBlobShadowCaster(const BspMetaEntity& prop, Vec3 up, const Game::Settings& settings);

struct BlobShadowPassParams {
    std::vector<BlobShadowCaster> casters;  // the player's, from the frame
    bool propBlobShadows = true;
    bool cullProps = false;
    const FrustumPlanes* planes = nullptr;
};
// The pass: the given casters, then (when enabled) one caster per prop with
// an asset path whose bounds entry, if it has one, is in the frustum.
void DrawBlobShadows(GraphicsDevice* device, const BspScene& scene, const BlobShadowPassParams& params,
                     const Game::Settings& settings, const BlobShadowRay& ray = {});
