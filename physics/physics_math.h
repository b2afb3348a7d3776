#pragma once
// The small vector and rotation values the physics world, the level scene and
// the first-person mode share. Single precision; y is up in the physics world.

#include "core/vec3.h"

// (x, y, z) is the vector part, w the scalar part; rotations are unit length.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

inline Quat QuatIdentity() { return Quat{0.0f, 0.0f, 0.0f, 1.0f}; }
