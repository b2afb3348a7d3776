// Movement controllers: timed paths that move, turn and scale the props that
// name them, with everything derived from a prop's pose kept up to date.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bspscene/bsp_prop_placement.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "bspscene/bsp_scope_timer.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

Vec3 Plus(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Times(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }

float PositiveOrOne(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

Vec3 PathPoint(const BspMetaMovementController& c, float t) {
    if (c.mode == "bezier") {
        const float u = 1.0f - t;
        return Plus(Plus(Times(c.startPos, u * u * u), Times(c.controlA, 3.0f * u * u * t)),
                    Plus(Times(c.controlB, 3.0f * u * t * t), Times(c.endPos, t * t * t)));
    }
    if (c.mode == "slerp") return SlerpVec3(c.startPos, c.endPos, t);
    return Plus(c.startPos, Times(Minus(c.endPos, c.startPos), t));
}

// The shortest signed turn from a to b.
float ShortestTurn(float a, float b) {
    float d = std::fmod(b - a, kTwoPi);
    if (d > kPi) d -= kTwoPi;
    if (d < -kPi) d += kTwoPi;
    return d;
}

bool NeverMoved(const BspMetaEntity& prop) {
    const std::string kind = ToLowerAscii(prop.kind);
    return kind == "door" || kind == "gate" || kind == "gateway" || kind == "elevator";
}

bool HasOverrideBox(const BspMetaEntity& prop) {
    return prop.collidable && prop.collisionUseOverride && prop.collisionHalfExtents.has_value();
}

ColliderBox OverrideBox(const BspMetaEntity& prop, bool zUp) {
    Vec3 c = Plus(prop.pos, prop.offset);
    (zUp ? c.z : c.y) += prop.yOffset;
    const Vec3 h = YawRotatedHalfExtents(*prop.collisionHalfExtents, EffectiveEntityScale(prop), prop.yawDeg, zUp);
    const Vec3 pad{h.x + 0.01f, h.y + 0.01f, h.z + 0.01f};
    return {Minus(c, pad), Plus(c, pad)};
}

void Grow(ColliderBox& box, Vec3 p, bool first) {
    if (first) {
        box = {p, p};
        return;
    }
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
}

ColliderBox Widened(ColliderBox box) {
    box.min = Minus(box.min, {0.01f, 0.01f, 0.01f});
    box.max = Plus(box.max, {0.01f, 0.01f, 0.01f});
    return box;
}

}  // namespace

void BspScene::UpdateMovementControllers(float dt) {
    BspScopeTimer timer("BspScene.UpdateMovementControllers");
    if (!(dt > 0.0f) || !std::isfinite(dt) || !meta || meta->movementControllers.empty()) return;
    if (props.empty() && skinnedProps.empty()) return;
    const std::vector<BspMetaMovementController>& controllers = meta->movementControllers;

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
            pos = Plus(pos, Minus(PathPoint(c, t), c.startPos));
            yaw += t * ShortestTurn(c.startRot.x, c.endRot.x);
            scale *= (c.startScale + (c.endScale - c.startScale) * t) / std::max(c.startScale, 0.001f);
        }
        prop.pos = pos;
        prop.yawDeg = yaw * 57.295776f;
        prop.scale = scale;
        moved[p] = true;
    }

    const std::size_t groups = std::min(propDrawGroups.size(), propDrawItems.size());
    for (std::size_t g = 0; g < groups; ++g) {
        std::vector<PropVertex>& vertices = propDrawGroups[g].vertices;
        for (const PropDrawItem& item : propDrawItems[g]) {
            if (item.propIndex >= props.size() || !moved[item.propIndex]) continue;
            const BspMetaEntity& prop = props[item.propIndex];
            const bool colliderValid =
                item.colliderIndex >= 0 && static_cast<std::size_t>(item.colliderIndex) < propColliders.size();
            const bool overrideBox = HasOverrideBox(prop);
            if (overrideBox && colliderValid)
                propColliders[static_cast<std::size_t>(item.colliderIndex)] = OverrideBox(prop, zUp);

            const auto mesh = propMeshCache.find(item.meshPath);
            if (mesh == propMeshCache.end() || mesh->second.vertices.empty()) continue;
            const std::size_t n = std::min<std::size_t>(item.meshVertexCount, mesh->second.vertices.size());
            if (vertices.size() < static_cast<std::size_t>(item.baseVertex) + n) continue;
            const std::array<float, 16> transform = EntityTransform(*this, prop);
            ColliderBox bounds;
            for (std::size_t v = 0; v < n; ++v) {
                const PropVertex& src = mesh->second.vertices[v];
                PropVertex& dst = vertices[item.baseVertex + v];
                const Vec3 world = TransformPoint(transform, {src.x, src.y, src.z});
                dst = src;
                dst.x = world.x;
                dst.y = world.y;
                dst.z = world.z;
                if (item.uvFlipped) dst.v = 1.0f - src.v;
                Grow(bounds, world, v == 0);
            }
            if (!overrideBox && n > 0 && colliderValid)
                propColliders[static_cast<std::size_t>(item.colliderIndex)] = Widened(bounds);
        }
    }

    for (SkinnedProp& skinned : skinnedProps) {
        if (skinned.propIndex >= props.size() || !moved[skinned.propIndex]) continue;
        const BspMetaEntity& prop = props[skinned.propIndex];
        skinned.model = EntityTransform(*this, prop);
        if (skinned.colliderIndex < 0 || static_cast<std::size_t>(skinned.colliderIndex) >= propColliders.size())
            continue;
        ColliderBox& box = propColliders[static_cast<std::size_t>(skinned.colliderIndex)];
        if (HasOverrideBox(prop)) {
            box = OverrideBox(prop, zUp);
            continue;
        }
        Vec3 lo, hi;
        if (!skinned.mesh || !skinned.mesh->GetBounds(&lo, &hi)) continue;
        ColliderBox bounds;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
            Grow(bounds, TransformPoint(skinned.model, p), corner == 0);
        }
        box = Widened(bounds);
    }
}
