/*
 * Draws soft round shadows under the player and props by casting a ray down from each caster and
 * laying a disc on the surface it hits. DrawBlobShadows runs the pass: it switches alpha blending
 * on, sends the given casters and then the scene's props through ProjectBlobShadow, and switches
 * blending off again. The caller's ray function, when given, replaces the scene's own raycast.
 */
#include "leveldraw/bsp_blob_shadows.h"

#include <algorithm>
#include <cmath>

#include "app/settings.h"
#include "core/vec3_math.h"
#include "leveldraw/bsp_culling.h"
#include "leveldraw/level_device_calls.h"
#include "render3d/math3d.h"

using vh::core::Add;
using vh::core::Cross;
using vh::core::Length;
using vh::core::Scale;

void DrawBlobShadowDisc(GraphicsDevice* device, Vec3 point, Vec3 normal, float radius, float opacity, float lift) {
    // Written as negated comparisons so that a NaN radius or opacity is rejected too.
    if (!device || !(radius > 0) || !(opacity > 0)) return;
    const Vec3 n = SafeNormalize(normal, 0.000001f);
    // The helper axis must not be nearly parallel to n, or the cross product shrinks towards zero.
    // For n = (0, 1, 0) this gives t = (0, 0, 1) and b = (1, 0, 0), which span the disc's plane.
    const Vec3 a = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    Vec3 t = SafeNormalize(Cross(a, n), 0.000001f);
    if (Length(t) <= 0.00001f) t = SafeNormalize(Cross(Vec3{0, 1, 0}, n), 0.000001f);
    const Vec3 b = SafeNormalize(Cross(n, t), 0.000001f);
    const Vec3 centre = Add(point, Scale(n, lift));

    VYR3D_Vertex v[17];
    v[0] = VYR3D_Vertex{centre.x, centre.y, centre.z, 0.5f, 0.5f, 0, 0, 0, opacity};
    uint32_t idx[48];
    for (int i = 0; i < 16; ++i) {
        const float angle = static_cast<float>(i) * 0.0625f * 6.2831855f;
        const float c = std::cos(angle), s = std::sin(angle);
        const Vec3 p = Add(centre, Scale(Add(Scale(t, c), Scale(b, s)), radius));
        // The last value is the opacity at the centre and 0 on the rim, so the disc fades
        // outwards.
        v[i + 1] = VYR3D_Vertex{p.x, p.y, p.z, 0.5f + 0.5f * c, 0.5f + 0.5f * s, 0, 0, 0, 0};
        idx[i * 3] = 0;
        idx[i * 3 + 1] = static_cast<uint32_t>(i + 1);
        // The modulo closes the fan: for i = 15 it gives 1, so the last triangle is 0, 16, 1.
        idx[i * 3 + 2] = static_cast<uint32_t>((i + 1) % 16 + 1);
    }
    LevelDevice3D().DrawIndexedTriangles(device, nullptr, v, 17, idx, 48);
}

void ProjectBlobShadow(GraphicsDevice* device, const BspScene* scene, const BlobShadowCaster& caster, Vec3 up,
                       float lift, const BlobShadowRay& ray) {
    if (!(caster.radius > 0) || !(caster.opacity > 0)) return;
    if (!ray && !scene) return;
    const Vec3 origin = Add(caster.position, Scale(up, caster.rayStartHeight));
    const Vec3 down = Scale(up, -1.0f);
    // The ray starts above the caster, so that height is added to keep maxDropDistance measured
    // from the position: 0.5 and 4 give 4.5.
    const float reach = caster.rayStartHeight + caster.maxDropDistance;
    // Props excluded: discs land on the level and nested instances, never on props.
    const WorldRaycastHit hit = ray ? ray(origin, down, reach, false) : scene->RaycastWorld(origin, down, reach, false);
    if (!hit.hit) return;
    const Vec3 normal = Length(hit.normal) <= 0.00001f ? up : hit.normal;
    DrawBlobShadowDisc(device, hit.point, normal, caster.radius, caster.opacity, lift);
}

BlobShadowCaster PlayerBlobShadowCaster(Vec3 feetPosition, const Game::Settings& settings) {
    BlobShadowCaster c;
    c.position = feetPosition;
    c.radius = settings.blobShadowRadius;
    c.opacity = settings.blobShadowOpacity;
    return c;
}

BlobShadowCaster PropBlobShadowCaster(const BspMetaEntity& prop, Vec3 up, const Game::Settings& settings) {
    BlobShadowCaster c;
    c.position = Add(Add(prop.pos, prop.offset), Scale(up, prop.yOffset));
    // The floor keeps small props visible: a radius scale of 0.5 and a prop scale of 0.2 give 0.1,
    // raised to 0.15.
    c.radius = std::max(0.15f, settings.propBlobShadowRadiusScale * prop.scale);
    c.opacity = settings.propBlobShadowOpacity;
    return c;
}

void DrawBlobShadows(GraphicsDevice* device, const BspScene& scene, const BlobShadowPassParams& params,
                     const Game::Settings& settings, const BlobShadowRay& ray) {
    LevelDeviceCalls& calls = LevelDevice3D();
    const Vec3 up = scene.zUp ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    const float lift = settings.blobShadowLift;
    calls.SetWorldAlphaBlend(device, 1);
    for (const BlobShadowCaster& c : params.casters) ProjectBlobShadow(device, &scene, c, up, lift, ray);
    if (params.propBlobShadows) {
        for (size_t i = 0; i < scene.props.size(); ++i) {
            const BspMetaEntity& prop = scene.props[i];
            if (prop.assetPath.empty()) continue;
            if (params.cullProps && params.planes && i < scene.propColliderIndex.size()) {
                const int32_t b = scene.propColliderIndex[i];
                // A prop without a valid collider box cannot be tested, so it is drawn rather than
                // culled.
                if (b >= 0 && static_cast<size_t>(b) < scene.propColliders.size()) {
                    const ColliderBox& box = scene.propColliders[static_cast<size_t>(b)];
                    if (!AabbInFrustum(box.min, box.max, *params.planes)) continue;
                }
            }
            ProjectBlobShadow(device, &scene, PropBlobShadowCaster(prop, up, settings), up, lift, ray);
        }
    }
    calls.SetWorldAlphaBlend(device, 0);
}
