#pragma once
// Small geometry shared by the 3D renderer, the level scene's ray queries,
// the physics and the first-person controller: a guarded normalisation, the
// ray-box slab test and the two camera matrices of the frame renderer.
//
// Matrices are 16 floats, row-major for row vectors (translation in elements
// 12, 13, 14); cameras are right-handed with depth 0 on the near plane and 1
// on the far plane.

#include "core/vec3.h"
#include "platform/mat4.h"
#include "render3d/view_right.h"

struct Ray {
    Vec3 origin{};
    Vec3 direction{};  // need not be unit length: distances are in its units
};

// v / |v|; v unchanged when |v| <= minLength or |v| is not finite, so a zero,
// tiny, infinite or NaN vector never turns into NaNs.
[[nodiscard]] Vec3 SafeNormalize(Vec3 v, float minLength);

// Slab test over [tMin, tMax]. An axis whose |direction| < epsilon counts as
// parallel: the ray misses unless the origin lies within that slab. On a hit
// tHit receives the entry distance, never below tMin (so tMin itself when the
// origin starts inside and tMin >= 0); a miss leaves tHit untouched.
[[nodiscard]] bool IntersectRayAabb(const Ray& ray, Vec3 boxMin, Vec3 boxMax, float& tHit, float tMin, float tMax,
                                    float epsilon);

// View (looking from eye at target) times a perspective projection; fovY in
// radians; an aspect of 1e-6 or less is taken as 1e-6.
[[nodiscard]] vh::platform::Mat4 BuildLookAtPerspective(Vec3 eye, Vec3 target, Vec3 up, float fovY, float aspect,
                                                        float nearZ, float farZ);

// View times an orthographic projection of the box +-halfWidth, +-halfHeight.
// An up nearly parallel to the view direction is replaced, so looking straight
// along it still gives a usable camera.
[[nodiscard]] vh::platform::Mat4 BuildLookAtOrtho(Vec3 eye, Vec3 target, Vec3 up, float halfWidth, float halfHeight,
                                                  float nearZ, float farZ);
