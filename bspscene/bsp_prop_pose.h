#pragma once
// Re-posing a prop that has already been baked into the draw groups: its
// world-space vertices in both layouts, its skinned model and its collider
// follow a new model transform without rebuilding the groups. Movers and the
// game layer's movable bodies both go through here.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "bspscene/bsp_scene.h"

using PropTransform = std::array<float, 16>;  // row vectors, row 3 the translation

// For every prop p with moved[p], rewrites its draw vertices from its mesh
// under transformOf(p), its skinned model to transformOf(p), and its collider
// to the posed bounds (or, with a collision override, the override box at the
// prop's own pos). Colours and uv of the drawn layout stay as baked.
void RePoseProps(BspScene& scene, const std::vector<bool>& moved,
                 const std::function<PropTransform(std::size_t)>& transformOf);

// The transform prop p was baked with at load (floor snap and lift
// included); nothing when it has no loaded mesh.
[[nodiscard]] std::optional<PropTransform> PropRestTransform(const BspScene& scene, std::size_t propIndex);

// a then b, for row vectors.
[[nodiscard]] PropTransform MultiplyTransforms(const PropTransform& a, const PropTransform& b);
