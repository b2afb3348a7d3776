#pragma once
// 4x4 float matrices in row-vector convention: a point is a row vector
// multiplied from the left, so A * B applies A first.

#include <cmath>

namespace vh::platform {

struct Mat4 {
    float m[4][4];

    static constexpr Mat4 Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }
};

inline Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// (x, y, 0, 1) times the matrix.
inline void TransformPoint(const Mat4& a, float x, float y, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = x * a.m[0][j] + y * a.m[1][j] + a.m[3][j];
}

// Orthographic, left-handed, left 0, right width, top 0, bottom height, near
// -100, far 100: pixel (0, 0) is the top-left corner, y grows downward and
// z = 0 lands at depth 0.5.
inline Mat4 PixelProjection(int width, int height) {
    Mat4 p{};
    p.m[0][0] = 2.0f / static_cast<float>(width);
    p.m[1][1] = -2.0f / static_cast<float>(height);
    p.m[2][2] = 1.0f / 200.0f;
    p.m[3][0] = -1.0f;
    p.m[3][1] = 1.0f;
    p.m[3][2] = 0.5f;
    p.m[3][3] = 1.0f;
    return p;
}

// T(-x, -y) * Rz(angle) * S(zoom): the world point topLeft lands on the
// target's top-left corner; rotation and zoom act about that corner, positive
// angles turning the picture clockwise on screen (y points down).
inline Mat4 CameraView(float x, float y, float zoom, float rotationDegrees) {
    const float theta = rotationDegrees * 0.017453292f;
    const float c = std::cos(theta), s = std::sin(theta);
    Mat4 t = Mat4::Identity();
    t.m[3][0] = -x;
    t.m[3][1] = -y;
    Mat4 r = Mat4::Identity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    Mat4 sc = Mat4::Identity();
    sc.m[0][0] = zoom;
    sc.m[1][1] = zoom;
    return t * r * sc;
}

}  // namespace vh::platform
