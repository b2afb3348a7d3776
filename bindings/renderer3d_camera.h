#pragma once
// The two view-projection matrices the renderer3d module builds for scripts,
// as 16 floats row by row for row vectors (translation in elements 12 to 14),
// the form the 3D layer takes. Left-handed: +z looks into the screen, depth
// runs 0 at the near plane to 1 at the far plane.

#include <array>
#include <cstdint>

namespace Renderer {

using Matrix16 = std::array<float, 16>;

// Pixel space of a width x height target: pixel (0, 0) lands on the top-left
// corner, (width, height) on the bottom-right; z passes through.
Matrix16 OrthoTopLeftMatrix(float width, float height);

// A first-person camera over a view of viewWidth x viewHeight pixels with a
// 90 degree horizontal field of view. angle turns about +y in 1/65536 turns
// from +x towards +z; pitchPixels tilts the view up (positive) by that many
// pixels of the view's height. Near plane 8, far plane 16384.
Matrix16 FirstPersonCameraMatrix(float viewWidth, float viewHeight, float eyeX, float eyeY, float eyeZ, float angle,
                                 float pitchPixels);

inline constexpr float kFirstPersonNear = 8.0f;
inline constexpr float kFirstPersonFar = 16384.0f;

}  // namespace Renderer
