/*
 * Finds the first thing a ray meets in a scene, trying prop boxes, then level triangles and
 * terrain, then nested scene instances, for which RaycastWorld calls itself. The stages share one
 * result and one shrinking limit, so a later stage replaces an earlier hit only when it is no
 * farther away. Box, terrain and instance distances are multiples of the direction vector, which
 * therefore need not have unit length. The order of the stages, together with strict or non-strict
 * comparisons, decides who wins a tie.
 */
#include "bspscene/bsp_world_raycast.h"

#include <cmath>

#include "bspscene/bsp_level_raycast.h"
#include "bspscene/bsp_scope_timer.h"
#include "core/vec3_math.h"

namespace {

using vh::core::Length;

float Axis(const Vec3& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

Vec3 AxisNormal(int a, float sign) {
    Vec3 n{};
    (a == 0 ? n.x : (a == 1 ? n.y : n.z)) = sign;
    return n;
}

// The outward normal of the box face nearest to an inside point.
Vec3 NearestFaceNormal(const ColliderBox& box, Vec3 o) {
    // Compares the distance to all six faces. In a box from 0 to 10 on each axis, the point
    // (9,5,5) is 1 from the high x face and gets (1,0,0). Equal distances keep the earlier
    // candidate, so the centre gets (-1,0,0).
    const float toMaxX = box.max.x - o.x, toMinX = o.x - box.min.x;
    float best = toMaxX < toMinX ? toMaxX : toMinX;
    Vec3 normal = toMaxX < toMinX ? Vec3{1, 0, 0} : Vec3{-1, 0, 0};
    const struct {
        float distance;
        Vec3 normal;
    } others[] = {{o.y - box.min.y, {0, -1, 0}},
                  {box.max.y - o.y, {0, 1, 0}},
                  {o.z - box.min.z, {0, 0, -1}},
                  {box.max.z - o.z, {0, 0, 1}}};
    for (const auto& face : others)
        if (face.distance < best) {
            best = face.distance;
            normal = face.normal;
        }
    return normal;
}

}  // namespace

BoxRayHit RaycastBoxList(std::span<const ColliderBox> boxes, Vec3 o, Vec3 d, float maxDistance, bool skipInside) {
    BoxRayHit result;
    float best = maxDistance;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const ColliderBox& box = boxes[i];
        const bool inside = o.x >= box.min.x && o.x <= box.max.x && o.y >= box.min.y && o.y <= box.max.y &&
                            o.z >= box.min.z && o.z <= box.max.z;
        // After this hit the limit is 0, so only another box that contains the origin can still
        // replace it. The loop goes on for that reason.
        if (inside) {
            if (skipInside) continue;
            result = {true, 0.0f, NearestFaceNormal(box, o), i};
            best = 0.0f;
            continue;
        }
        // The ray's overlap with the box is narrowed axis by axis. Starting at 0 and at the best
        // distance rejects boxes behind the origin and beyond the nearest hit.
        float entry = 0.0f, exit = best;
        Vec3 normal{};
        bool missed = false;
        for (int a = 0; a < 3 && !missed; ++a) {
            const float da = Axis(d, a), oa = Axis(o, a), lo = Axis(box.min, a), hi = Axis(box.max, a);
            // A ray parallel to this pair of faces would divide by almost zero. It can only meet
            // the box if its origin already lies between them.
            if (std::fabs(da) < 1e-8f) {
                missed = oa < lo || oa > hi;
                continue;
            }
            // For origin 0, direction 2 and faces at 4 and 6, t1 is 2 and t2 is 3. The ray enters
            // at 2 through the low face, so the normal is -1 on this axis.
            const float t1 = (lo - oa) / da, t2 = (hi - oa) / da;
            const float nearT = t1 <= t2 ? t1 : t2, farT = t1 <= t2 ? t2 : t1;
            // The last axis to be entered decides both the distance and the face that was hit.
            if (nearT > entry) {
                entry = nearT;
                normal = AxisNormal(a, t1 <= t2 ? -1.0f : 1.0f);
            }
            if (farT < exit) exit = farT;
            missed = entry > exit;
        }
        // NaN comparisons fail, so a NaN entry is refused here too.
        if (missed || !(entry >= 1e-4f) || entry > best) continue;
        result = {true, entry, normal, i};
        best = entry;
    }
    return result;
}

Vec3 BspLevel::GetFaceNormal(uint32_t faceIndex, Vec3 fallback) const {
    if (!view.valid || view.faces == nullptr || view.planes == nullptr || faceIndex >= view.faceCount) return fallback;
    const BspFace face = view.FaceAt(faceIndex);
    if (face.planeIndex >= view.planeCount) return fallback;
    // Returned as stored in the plane table, not scaled to unit length.
    return view.PlaneAt(face.planeIndex).normal;
}

WorldRaycastHit BspScene::RaycastWorld(Vec3 o, Vec3 d, float maxDistance, bool includeProps) const {
    BspScopeTimer whole("BspScene.RaycastWorld");
    WorldRaycastHit result;
    float best = maxDistance;

    {
        BspScopeTimer stage("BspScene.RaycastWorld.Props");
        if (includeProps && !propColliders.empty()) {
            // Props are not skipped from inside, so a ray that starts within a prop reports it at
            // distance 0.
            const BoxRayHit box = RaycastBoxList(propColliders, o, d, best, false);
            if (box.hit) {
                result.hit = true;
                result.distance = box.distance;
                result.point = {o.x + d.x * box.distance, o.y + d.y * box.distance, o.z + d.z * box.distance};
                result.normal = box.normal;
                result.faceIndex = -1;
                // A collider without an owner entry still stops the ray but reports -1, so a
                // propIndex of -1 does not prove that the world was hit.
                result.propIndex = box.boxIndex < propColliderOwner.size() ? propColliderOwner[box.boxIndex] : -1;
                best = box.distance;
            }
        }
    }

    {
        BspScopeTimer stage("BspScene.RaycastWorld.World");
        if (level.view.valid) {
            const BspCollisionBvh& bvh = level.bvh;
            // Without face bounds or a complete node tree, a null tree is passed.
            const bool useTree =
                !bvh.faceBounds.empty() || (bvh.root >= 0 && !bvh.nodes.empty() && !bvh.leafIndices.empty());
            BspRayHit hit;
            RaycastBspLevelMesh(hit, level.view, useTree ? &bvh : nullptr, &worldMin, &worldMax, o.x, o.y, o.z, d.x,
                                d.y, d.z, best);
            // At equal distance the level face replaces the prop.
            if (hit.hit && (!result.hit || hit.distance <= result.distance)) {
                result.hit = true;
                result.distance = hit.distance;
                result.point = hit.position;
                result.normal = hit.normal;
                result.faceIndex = hit.faceIndex;
                result.propIndex = -1;
                best = hit.distance;
            }
        }
        // The terrain's ground is static world like the level's triangles; a
        // level face at the same distance keeps the hit.
        for (const TerrainSurface& surface : terrainSurfaces) {
            // This loop sits outside the view check, so terrain is hit even without a valid level.
            const TerrainRayHit ground = RaycastTerrainSurface(surface, o, d, best);
            if (!ground.hit || (result.hit && !(ground.distance < result.distance))) continue;
            result.hit = true;
            result.distance = ground.distance;
            result.point = {o.x + d.x * ground.distance, o.y + d.y * ground.distance, o.z + d.z * ground.distance};
            result.normal = ground.normal;
            result.faceIndex = -1;
            result.propIndex = -1;
            best = ground.distance;
        }
    }

    {
        BspScopeTimer stage("BspScene.RaycastWorld.Instances");
        for (const BspLevelInstance& instance : instances) {
            if (!instance.scene) continue;
            const auto& m = instance.transform;
            // The first three rows of the transform are the instance's axes in this scene, and the
            // last one is its position.
            const Vec3 r[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
            const Vec3 t{m[12], m[13], m[14]};
            const float j = std::fmax(Length(r[0]), std::fmax(Length(r[1]), Length(r[2])));
            // A collapsed or infinite scale cannot be divided out, so the instance is skipped.
            if (!(j > 1e-8f) || !std::isfinite(j)) continue;
            const Vec3 rel{o.x - t.x, o.y - t.y, o.z - t.z};
            // Projects onto the axis divided by the scale, then divides by the scale again. This
            // undoes the transform when the axes are perpendicular and equally long.
            const auto local = [&](Vec3 v, int k) {
                return (v.x * (r[k].x / j) + v.y * (r[k].y / j) + v.z * (r[k].z / j)) / j;
            };
            const Vec3 localOrigin{local(rel, 0), local(rel, 1), local(rel, 2)};
            // The direction is shrunk like the origin and not renormalised, so distances mean the
            // same in both scenes. At scale 2, direction (1,0,0) becomes (0.5,0,0), and a face 3
            // local units away is met at 6, its distance out here.
            const Vec3 localDirection{local(d, 0), local(d, 1), local(d, 2)};
            const WorldRaycastHit nested =
                instance.scene->RaycastWorld(localOrigin, localDirection, best, includeProps);
            // Refuses negative and NaN distances. An equal distance is accepted, so an instance
            // wins a tie against the earlier stages.
            if (!nested.hit || !(nested.distance >= 0.0f) || nested.distance > best) continue;
            const Vec3 n = nested.normal;
            // Turns the normal back by summing the axes weighted by its components. Unequal axis
            // lengths can change its length, hence the rescaling below.
            Vec3 normal{(n.x * r[0].x + n.y * r[1].x + n.z * r[2].x) / j,
                        (n.x * r[0].y + n.y * r[1].y + n.z * r[2].y) / j,
                        (n.x * r[0].z + n.y * r[1].z + n.z * r[2].z) / j};
            const float lengthSq = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
            // A zero normal has no direction to rescale, so +Y stands in.
            if (lengthSq <= 1e-12f) {
                normal = {0.0f, 1.0f, 0.0f};
            } else {
                const float inv = 1.0f / std::sqrt(lengthSq);
                normal = {normal.x * inv, normal.y * inv, normal.z * inv};
            }
            result.hit = true;
            result.distance = nested.distance;
            result.point = {o.x + d.x * nested.distance, o.y + d.y * nested.distance, o.z + d.z * nested.distance};
            result.normal = normal;
            // This index counts faces of the nested scene's level, so looking it up in this
            // scene's level would give an unrelated face.
            result.faceIndex = nested.faceIndex;
            // The nested hit may be a prop, but its index belongs to the other scene's list and is
            // dropped.
            result.propIndex = -1;
            best = nested.distance;
        }
    }
    return result;
}
