#pragma once
// The engine's one 3D vector record: three single-precision floats. It lives
// at the bottom layer because the 3D readers, the physics world, the level
// scene and the first-person mode all exchange it; physics/physics_math.h
// re-exports it beside the rotation record.

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

static_assert(sizeof(Vec3) == 12, "Vec3 is read from and written to files as three packed floats");
