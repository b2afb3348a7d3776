// Movement controllers: timed paths that move, turn and scale the props that
// name them, with everything derived from a prop's pose kept up to date.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bspscene/bsp_prop_placement.h"
#include "bspscene/bsp_prop_pose.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "bspscene/bsp_scope_timer.h"
#include "core/vec3_math.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

using vh::core::Add;
using vh::core::Scale;
using vh::core::Sub;

// The results serve as divisors and factors, so zero, negative and non-finite values become 1.
float PositiveOrOne(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

// The point at t in 0..1. The mode is matched exactly, and any unknown one runs a straight line.
// At t = 0.5 the bezier weights are 0.125, 0.375, 0.375 and 0.125.
Vec3 PathPoint(const BspMetaMovementController& c, float t) {
    if (c.mode == "bezier") {
        const float u = 1.0f - t;
        return Add(Add(Scale(c.startPos, u * u * u), Scale(c.controlA, 3.0f * u * u * t)),
                   Add(Scale(c.controlB, 3.0f * u * t * t), Scale(c.endPos, t * t * t)));
    }
    if (c.mode == "slerp") return SlerpVec3(c.startPos, c.endPos, t);
    return Add(c.startPos, Scale(Sub(c.endPos, c.startPos), t));
}

// The shortest signed turn from a to b.
float ShortestTurn(float a, float b) {
    // fmod keeps the sign, so one correction by a full turn is enough: from 350 to 10 degrees the
    // difference is -340, which becomes +20.
    float d = std::fmod(b - a, kTwoPi);
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    return d;
}

bool NeverMoved(const BspMetaEntity& prop) {
    const std::string kind = ToLowerAscii(prop.kind);
    return kind == "door" || kind == "gate" || kind == "gateway" || kind == "elevator";
}

}  // namespace

// Advances every controller's clock first, then poses each prop from its rest pose plus what its
// controllers add. Starting from rest each time keeps rounding errors from piling up over the
// steps.
void BspScene::UpdateMovementControllers(float dt) {
    BspScopeTimer timer("BspScene.UpdateMovementControllers");
    if (!(dt > 0.0f) || !std::isfinite(dt) || !meta || meta->movementControllers.empty()) return;
    if (props.empty() && skinnedProps.empty()) return;
    const std::vector<BspMetaMovementController>& controllers = meta->movementControllers;

    // The rest poses must be taken before the loop below overwrites pos, yawDeg and scale, or the
    // offsets would be added to an already moved prop. Yaw is stored in radians.
    if (propRestPoses.size() != props.size()) {
        propRestPoses.clear();
        propRestPoses.reserve(props.size());
        for (const BspMetaEntity& prop : props)
            propRestPoses.push_back({{prop.pos.x, prop.pos.y, prop.pos.z}, prop.yawDeg * 0.017453292f, prop.scale});
    }
    if (movementControllerStates.size() != controllers.size()) {
        movementControllerStates.assign(controllers.size(), MovementControllerState{});
        movementControllerIndexById.clear();
        for (std::size_t i = 0; i < controllers.size(); ++i) {
            movementControllerStates[i].id = controllers[i].id;
            // When two controllers share an id, the later one is found.
            movementControllerIndexById[controllers[i].id] = i;
        }
    }

    for (std::size_t i = 0; i < controllers.size(); ++i) {
        MovementControllerState& state = movementControllerStates[i];
        state.duration = PositiveOrOne(controllers[i].durationSeconds);
        state.speed = PositiveOrOne(controllers[i].speed);
        state.loop = controllers[i].loop;
        state.time += state.speed * dt;
        if (state.loop) {
            // Keeps the overshoot: with duration 2, a time of 1.9 advanced by 0.3 wraps to 0.2.
            // Without loop, the time stops at the duration and the prop rests at the end of its
            // path.
            state.time = std::fmod(state.time, state.duration);
            if (state.time < 0.0f) state.time += state.duration;
        } else {
            state.time = std::clamp(state.time, 0.0f, state.duration);
        }
        state.progress = std::clamp(state.time / state.duration, 0.0f, 1.0f);
    }

    std::vector<bool> moved(props.size(), false);
    for (std::size_t p = 0; p < props.size(); ++p) {
        BspMetaEntity& prop = props[p];
        if (NeverMoved(prop)) continue;
        std::vector<int32_t> ids = prop.movementControllerIds;
        // The single id counts only when the list is empty; a negative one means no controller.
        if (ids.empty() && prop.movementControllerId >= 0) ids.push_back(prop.movementControllerId);
        if (ids.empty()) continue;

        const PropRestPose& rest = propRestPoses[p];
        Vec3 pos{rest.position[0], rest.position[1], rest.position[2]};
        float yaw = rest.yaw;
        float scale = PositiveOrOne(rest.scale);
        for (const int32_t id : ids) {
            const auto found = movementControllerIndexById.find(id);
            if (found == movementControllerIndexById.end()) continue;
            const BspMetaMovementController& c = controllers[found->second];
            const float t = movementControllerStates[found->second].progress;
            // Only the distance travelled from startPos is added, so the path is relative to the
            // prop's rest position and several controllers can be summed.
            pos = Add(pos, Sub(PathPoint(c, t), c.startPos));
            // Only the x components of the rotations are used, as yaw in radians.
            yaw += t * ShortestTurn(c.startRot.x, c.endRot.x);
            // A factor relative to the start scale: from 2 to 3 at t = 0.5 it is 2.5 / 2 = 1.25.
            // The lower bound of 0.001 avoids dividing by zero.
            scale *= (c.startScale + (c.endScale - c.startScale) * t) / std::max(c.startScale, 0.001f);
        }
        prop.pos = pos;
        prop.yawDeg = yaw * 57.295776f;
        prop.scale = scale;
        moved[p] = true;
    }

    // Runs after all props have their new values, since the transforms are computed from them; the
    // flags tell which props changed.
    RePoseProps(*this, moved, [this](std::size_t p) { return EntityTransform(*this, props[p]); });
}
