/*
 * Measures a collision shape either as one radius or as a half width along a direction. The
 * support overloads share SupportAlong, so the clamps and the rule for each shape live in one
 * place. The forms that take a rotation turn the axes on each call, while the form that takes
 * BodyAxes relies on the caller having turned them.
 */
#include "physics/body_shape.h"

#include <cmath>

#include "physics/vec3_ops.h"

using namespace vh::physics;

float BodyBoundingRadius(const DynamicBodyDesc& desc) {
    if (desc.colliderKind == ColliderKind::Sphere) return AtLeast(desc.radius, 0.001f);
    const Vec3 h{AtLeast(desc.halfExtents.x, 0.001f), AtLeast(desc.halfExtents.y, 0.001f),
                 AtLeast(desc.halfExtents.z, 0.001f)};
    return Length(h);
}

float BodySupportExtent(const DynamicBodyDesc& desc, Quat rotation, Vec3 direction) {
    return BodySupportExtent(desc.colliderKind, desc.halfExtents, desc.radius, rotation, direction);
}

namespace {

float SupportAlong(ColliderKind kind, Vec3 halfExtents, float radius, const BodyAxes& axes, Vec3 direction) {
    const Vec3 d = Vec3NormalizeOr(direction, Vec3{1.0f, 0.0f, 0.0f}, 1e-6f);
    switch (kind) {
        case ColliderKind::Cylinder:
            // The clamp on the half height may be 0 because the radius term already keeps the sum
            // positive. With half height 1 and radius 0.5 this is 1.5 along the axis and 0.5
            // across it.
            return std::fabs(Dot(d, axes.y)) * AtLeast(halfExtents.y, 0.0f) + AtLeast(radius, 0.001f);
        case ColliderKind::Sphere:
            return AtLeast(radius, 0.001f);
        default: {
            // The absolute values pick the corner furthest along d: half extents 1, 2, 3
            // unrotated, along (0.6, 0.8, 0), give 0.6 + 1.6 = 2.2.
            const float e = std::fabs(Dot(d, axes.x)) * AtLeast(halfExtents.x, 0.001f) +
                            std::fabs(Dot(d, axes.y)) * AtLeast(halfExtents.y, 0.001f) +
                            std::fabs(Dot(d, axes.z)) * AtLeast(halfExtents.z, 0.001f);
            return AtLeast(e, 0.001f);
        }
    }
}

}  // namespace

BodyAxes RotatedBodyAxes(Quat rotation) {
    return {QuatRotateVec3(rotation, Vec3{1.0f, 0.0f, 0.0f}), QuatRotateVec3(rotation, Vec3{0.0f, 1.0f, 0.0f}),
            QuatRotateVec3(rotation, Vec3{0.0f, 0.0f, 1.0f})};
}

float BodySupportExtent(ColliderKind kind, Vec3 halfExtents, float radius, Quat rotation, Vec3 direction) {
    if (kind == ColliderKind::Sphere) return AtLeast(radius, 0.001f);
    return SupportAlong(kind, halfExtents, radius, RotatedBodyAxes(rotation), direction);
}

float BodySupportExtent(const DynamicBodyDesc& desc, const BodyAxes& axes, Vec3 direction) {
    return SupportAlong(desc.colliderKind, desc.halfExtents, desc.radius, axes, direction);
}
