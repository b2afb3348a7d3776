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

float BodySupportExtent(ColliderKind kind, Vec3 halfExtents, float radius, Quat rotation, Vec3 direction) {
    const Vec3 d = Vec3NormalizeOr(direction, Vec3{1.0f, 0.0f, 0.0f}, 1e-6f);
    switch (kind) {
        case ColliderKind::Cylinder: {
            const Vec3 axis = QuatRotateVec3(rotation, Vec3{0.0f, 1.0f, 0.0f});
            return std::fabs(Dot(d, axis)) * AtLeast(halfExtents.y, 0.0f) + AtLeast(radius, 0.001f);
        }
        case ColliderKind::Sphere:
            return AtLeast(radius, 0.001f);
        default: {
            const Vec3 ax = QuatRotateVec3(rotation, Vec3{1.0f, 0.0f, 0.0f});
            const Vec3 ay = QuatRotateVec3(rotation, Vec3{0.0f, 1.0f, 0.0f});
            const Vec3 az = QuatRotateVec3(rotation, Vec3{0.0f, 0.0f, 1.0f});
            const float e = std::fabs(Dot(d, ax)) * AtLeast(halfExtents.x, 0.001f) +
                            std::fabs(Dot(d, ay)) * AtLeast(halfExtents.y, 0.001f) +
                            std::fabs(Dot(d, az)) * AtLeast(halfExtents.z, 0.001f);
            return AtLeast(e, 0.001f);
        }
    }
}
