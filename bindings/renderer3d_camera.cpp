#include "bindings/renderer3d_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/vec3_math.h"
#include "platform/mat4.h"

namespace Renderer {
namespace {

using vh::core::Cross;
using vh::core::Dot;
using vh::platform::Mat4;

// A zero vector stays zero, so a camera looking straight up or down gives a
// degenerate matrix rather than NaNs.
Vec3 Normalized(Vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f) || !std::isfinite(length)) return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

// View matrix of an eye looking along `dir`, left-handed: the camera's right,
// up and forward axes become x, y and z.
Mat4 LookToLeftHanded(Vec3 eye, Vec3 dir, Vec3 up) {
    const Vec3 f = Normalized(dir);
    const Vec3 r = Normalized(Cross(up, f));
    const Vec3 u = Cross(f, r);
    return {
        {{r.x, u.x, f.x, 0}, {r.y, u.y, f.y, 0}, {r.z, u.z, f.z, 0}, {-Dot(r, eye), -Dot(u, eye), -Dot(f, eye), 1}}};
}

// Left-handed perspective: view-space z in [nearZ, farZ] maps to depth 0..1.
Mat4 PerspectiveLeftHanded(float fovY, float aspect, float nearZ, float farZ) {
    const float yScale = std::cos(fovY * 0.5f) / std::sin(fovY * 0.5f);
    const float xScale = yScale / aspect;
    const float q = farZ / (farZ - nearZ);
    return {{{xScale, 0, 0, 0}, {0, yScale, 0, 0}, {0, 0, q, 1}, {0, 0, -q * nearZ, 0}}};
}

Matrix16 Flatten(const Mat4& m) {
    Matrix16 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[static_cast<size_t>(i * 4 + j)] = m.m[i][j];
    return out;
}

}  // namespace

Matrix16 OrthoTopLeftMatrix(float width, float height) {
    return {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
}

Matrix16 FirstPersonCameraMatrix(float viewWidth, float viewHeight, float eyeX, float eyeY, float eyeZ, float angle,
                                 float pitchPixels) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const float h = std::max(viewHeight, 1.0f);
    const float aspect = viewWidth / h;
    // The vertical field of view that gives 90 degrees across the width.
    const float fovY = 2.0f * std::atan(std::tan(kPi / 4.0f) / std::max(aspect, 0.00001f));
    // One pixel of pitch is one pixel's share of the vertical field of view.
    const float pitch = pitchPixels * fovY / h;
    const float yaw = angle * (2.0f * kPi) / 65536.0f;
    const Vec3 dir{std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    const Mat4 view = LookToLeftHanded({eyeX, eyeY, eyeZ}, dir, {0, 1, 0});
    const Mat4 projection = PerspectiveLeftHanded(fovY, aspect, kFirstPersonNear, kFirstPersonFar);
    return Flatten(view * projection);
}

}  // namespace Renderer
