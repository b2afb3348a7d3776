#pragma once
// The one rule for which way is "right" of a camera, shared by the camera
// matrices of math3d.h and by whatever moves or draws along a view's right
// (the first-person camera's strafing, for one). Apart from math3d.h so that
// code with vector helpers of its own can take it alone.

#include "core/vec3.h"

// The camera's right for a view direction and an up vector, unit length: the
// axis the camera matrices lay along the picture's +x, so anything moved or
// drawn along it shows on the right of the picture. (1, 0, 0) when forward
// runs along up (or either is zero).
[[nodiscard]] Vec3 ViewRight(Vec3 forward, Vec3 up);
