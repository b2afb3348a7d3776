#pragma once
// Test tooling: builds VHBSP1 level images from shapes. Each shape call adds
// its faces (one plane per face, outward winding: (B - A) x (C - A) points out
// of a solid) and one BSP leaf whose box encloses them with a small margin;
// the leaves, faces and boxes stay public so a test can edit them by hand
// before Build. Build adds a split-plane tree over the leaves (median splits
// on axis-aligned planes) and can exchange Y and Z for the Z-up twin of a
// level.
//
// Corrupt variants are made by editing the Bsp1File that Build returns, or
// the bytes it writes.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/vec3.h"
#include "tools/level_writer.h"

namespace VantaHollow::Testing {

struct LevelFace {
    std::vector<Vec3> corners;  // three per triangle, outward winding
    std::uint32_t material = 0;
};

struct LevelLeaf {
    Vec3 min{};
    Vec3 max{};
    std::uint32_t firstFace = 0;
    std::uint32_t faceCount = 0;
};

class LevelBuilder {
public:
    std::vector<LevelFace> faces;
    std::vector<LevelLeaf> leaves;
    float leafMargin = 0.01f;  // added around a shape's faces for its leaf box
    bool exchangeYZ = false;   // Build writes (x, z, y), windings reversed so normals still point out

    // Each returns the index of the leaf it added.
    std::uint32_t AddBox(Vec3 min, Vec3 max, std::uint32_t material = 0);
    // One face of two triangles (a, b, c) and (a, c, d); the normal follows
    // that winding.
    std::uint32_t AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, std::uint32_t material = 0);
    std::uint32_t AddTriangle(Vec3 a, Vec3 b, Vec3 c, std::uint32_t material = 0);
    // A solid wedge on the ground plane y = base.y: its slope rises along +x
    // from base.x over run at angleDeg, spans width along +z, and ends in a
    // vertical back wall; five faces.
    std::uint32_t AddRamp(Vec3 base, float run, float width, float angleDeg, std::uint32_t material = 0);
    // Faces given as they are, one leaf around them.
    std::uint32_t AddFaces(std::vector<LevelFace> group);
    // A leaf listing no faces.
    std::uint32_t AddEmptyLeaf(Vec3 min, Vec3 max);

    // The box around every face corner (before any exchange of Y and Z).
    [[nodiscard]] Vec3 WorldMin() const;
    [[nodiscard]] Vec3 WorldMax() const;

    [[nodiscard]] Bsp1File Build() const;
    [[nodiscard]] std::vector<std::uint8_t> Bytes() const { return Build().Build(); }
};

// A polygon as a fan of triangles from its first corner, wound so that its
// normal points along outward.
LevelFace FacingPolygon(std::initializer_list<Vec3> corners, Vec3 outward, std::uint32_t material = 0);

}  // namespace VantaHollow::Testing
