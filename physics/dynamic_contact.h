#pragma once
// The contacts of one physics step and the per-step view of a body that
// contact generation builds them from.

#include "physics/dynamic_body.h"

struct DynamicContact {
    EntityId a{};
    EntityId b{};   // null for a contact with the static world
    Vec3 normal{};  // unit; from a toward b, or from the world surface toward a
    Vec3 position{};
    float depth = 0.0f;          // penetration, never negative
    float relativeSpeed = 0.0f;  // approach speed along the normal, never negative
    bool trigger = false;        // either body is on the trigger layer (bit 3)
};

// One body as the narrowphase sees it, built fresh each step. Sizes are
// clamped to at least 0.001; axes are the rotation's unit axes.
struct DynamicBodyProxy {
    EntityId id{};
    const DynamicBodyDesc* desc = nullptr;
    const DynamicBodyState* state = nullptr;
    Vec3 position{};
    float boundingRadius = 0.0f;
    float reach = 0.0f;  // no point of the shape the narrowphase tests lies further from position
    Vec3 halfExtents{};  // of the box the shape is tested as
    Quat rotation{};     // normalised
    Quat conjugate{};
    Vec3 axisX{1.0f, 0.0f, 0.0f};
    Vec3 axisY{0.0f, 1.0f, 0.0f};
    Vec3 axisZ{0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
    bool sphere = false;
    bool cylinder = false;  // tested as a capsule along axisY
    bool wedge = false;
};

[[nodiscard]] DynamicBodyProxy MakeBodyProxy(EntityId id, const DynamicBodyDesc& desc, const DynamicBodyState& state,
                                             Vec3 position);
