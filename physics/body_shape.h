#pragma once
// Sizes of a body's collision shape that contact generation, the static
// probes and the sweeps share. Every size is clamped to at least 0.001 m, so a
// zero or negative size never makes a shape vanish.

#include "physics/dynamic_body.h"

// The radius of a sphere that encloses the shape: a sphere's radius, else the
// length of the half extents (cylinders included).
[[nodiscard]] float BodyBoundingRadius(const DynamicBodyDesc& desc);

// Half width of the shape along direction (taken as +X when it is zero or not
// finite), for the shape turned by rotation (unit length). Cylinders measure
// as the capsule the narrowphase sees: |d . axis| * hy + radius.
[[nodiscard]] float BodySupportExtent(const DynamicBodyDesc& desc, Quat rotation, Vec3 direction);
// The same from the three fields of the description it reads.
[[nodiscard]] float BodySupportExtent(ColliderKind kind, Vec3 halfExtents, float radius, Quat rotation, Vec3 direction);

// The shape's rotated axes, for measuring it along many directions.
struct BodyAxes {
    Vec3 x, y, z;
};
[[nodiscard]] BodyAxes RotatedBodyAxes(Quat rotation);
// BodySupportExtent with the axes of RotatedBodyAxes(rotation): the same value.
[[nodiscard]] float BodySupportExtent(const DynamicBodyDesc& desc, const BodyAxes& axes, Vec3 direction);
