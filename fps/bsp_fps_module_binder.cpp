// The binder of the `vhbspfps` module: one function object per script
// function, in the group's member order, each with its own copy of the state.
#include <cmath>
#include <string>
#include <string_view>

#include "app/engine_window.h"
#include "fps/bsp_fps_module.h"
#include "fps/bsp_fps_pickup.h"
#include "fps/bsp_fps_session.h"
#include "fps/dynamic_object_text.h"
#include "fps/vector_text.h"

namespace BrackwenFrameWork {
namespace {

// Script switches arrive as integers; any value but zero means on, negative ones included.
bool Flag(std::int64_t value) { return value != 0; }

// The result tells whether the value was stored, not what it was: storing 0 returns true, and only
// a missing target returns false.
bool Store(bool* target, std::int64_t value) {
    if (!target) return false;
    *target = Flag(value);
    return true;
}

// Keeps the bits as they are, so a negative id would turn into a huge one, -1 into
// 18446744073709551615; the callers reject negative ids first.
EntityId ToEntity(std::int64_t id) { return EntityIdFromU64(static_cast<std::uint64_t>(id)); }

bool HasBody(const ScriptBspFpsHostState& state, std::int64_t id) {
    return id >= 0 && state.physics && state.physics->HasBody(ToEntity(id));
}

// No value gives an empty string; a vector of zeros is a value and still goes through the
// formatter.
std::string VectorText(const std::optional<Vec3>& v) { return v ? FormatVec3Text(v->x, v->y, v->z) : std::string(); }

}  // namespace

// The lambdas capture state by value, because they outlive this call and a captured reference
// could dangle. The copies hold the same pointers, so the functions work on one session, one set
// of view switches and one physics world, and these must live as long as the table is used.
void AttachHostApiBspFps(Game::Scripting::HostApi& api, const ScriptBspFpsHostState& state) {
    using Game::Scripting::HostApiBspFps;
    HostApiBspFps& fps = api.bspFps;

    fps.load = [state](std::string_view path) { return BspFpsLoad(state, path); };
    fps.reload = [state] { return BspFpsReload(state); };
    fps.setNoclip = [state](std::int64_t on) {
        if (!state.session) return false;
        state.session->noclip = Flag(on);
        return true;
    };
    fps.setDebugGroundProbes = [state](std::int64_t on) {
        if (!state.session) return false;
        state.session->debugGroundProbes = Flag(on);
        return true;
    };
    fps.setMaxWalkableSlopeDeg = [state](double degrees) {
        if (!state.session) return false;
        state.session->SetMaxWalkableSlopeDeg(static_cast<float>(degrees));
        return true;
    };
    fps.getMaxWalkableSlopeDeg = [state]() -> double {
        return state.session ? state.session->GetMaxWalkableSlopeDeg() : 0.0;
    };
    fps.onMouseMotion = [state](std::int64_t x, std::int64_t y) {
        if (!state.session) return false;
        return state.session->OnMouseMotion(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                            Window::GetWindow());
    };
    fps.onRightMouseDown = [state] {
        if (!state.session) return false;
        state.session->OnRightMouseDown();
        return true;
    };
    fps.onRightMouseUp = [state] {
        if (!state.session) return false;
        state.session->OnRightMouseUp();
        return true;
    };
    fps.setCameraAngles = [state](double yaw, double pitch) {
        // A NaN angle would poison the view basis of every later frame.
        if (!state.session || !std::isfinite(yaw) || !std::isfinite(pitch)) return false;
        state.session->camera.SetAngles(static_cast<float>(yaw), static_cast<float>(pitch));
        return true;
    };
    fps.setCameraHeight = [state](double height) {
        // NaN is refused because std::clamp would pass it through. Other heights are limited, so
        // 10 becomes 4 and 0 becomes 0.01, and BspFpsFrameInput reads the result as the eye height
        // of the next frame.
        if (!state.cameraHeight || std::isnan(height)) return false;
        *state.cameraHeight = std::clamp(static_cast<float>(height), 0.01f, 4.0f);
        return true;
    };
    fps.setPlayerPos = [state](double x, double y, double z, std::int64_t snap) {
        if (!state.session || !state.levelLoaded || !*state.levelLoaded) return false;
        state.session->SetPlayerPos(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), Flag(snap));
        return true;
    };
    // The player's position is kept in the session; scripts get -1 here, the value the other id
    // functions use for no entity.
    fps.getPlayerEntityId = [] { return std::int64_t{-1}; };
    fps.getBeeEntityCount = [state] { return BspFpsBeeEntityCount(state); };
    // Scripts can walk n from 0 to the count less one. Each call scans the props from the start
    // again, so a full walk repeats that scan for every match.
    fps.getBeeEntityId = [state](std::int64_t n) { return BspFpsBeeEntityId(state, n); };
    // Narrowing to float keeps a NaN dt a NaN, so BspFpsStep still catches it and steps by zero.
    fps.step = [state](double dt, double moveX, double moveY, double moveUp, std::int64_t sprint) {
        return BspFpsStep(state, static_cast<float>(dt), static_cast<float>(moveX), static_cast<float>(moveY),
                          static_cast<float>(moveUp), Flag(sprint));
    };
    fps.render3D = [state] { return BspFpsRender3D(state); };
    // The on/off view switches only write shared flags, which render3D reads when it builds a
    // frame, so they may be set before a level is loaded.
    fps.setUseTextures = [state](std::int64_t on) { return Store(state.useTextures, on); };
    fps.setDrawBatches = [state](std::int64_t on) { return Store(state.drawBatches, on); };
    fps.setDepthTest = [state](std::int64_t on) { return Store(state.depthTest, on); };
    fps.setDrawSkinnedProps = [state](std::int64_t on) { return Store(state.drawSkinnedProps, on); };
    fps.setFrustumCullWorld = [state](std::int64_t on) { return Store(state.frustumCullWorld, on); };
    fps.setAllowFog = [state](std::int64_t on) { return Store(state.allowFog, on); };
    fps.setDebugVisualizeMode = [state](std::int64_t mode) {
        if (!state.debugVisualizeMode) return false;
        // The low 32 bits as they are: the 3D layer clamps the mode when drawing.
        *state.debugVisualizeMode = static_cast<std::int32_t>(static_cast<std::uint32_t>(mode));
        return true;
    };
    fps.debugSpawnPfx = [state](std::int64_t preset) {
        GraphicsDevice* device = Renderer::GetGraphicsDevice();
        if (!state.session || !state.levelLoaded || !*state.levelLoaded || !device) return false;
        return state.session->DebugSpawnPfxPreset(device, preset);
    };
    fps.setDynamicAbilityForce = [state](double force) {
        if (!state.physics) return false;
        // SetThrowTuning takes the whole tuning, so the current one is read first and only
        // abilityForce is changed; starting from a fresh struct would lose the throw strength in
        // use. The physics world's answer is passed back as the result.
        DynamicThrowTuning tuning = state.physics->GetThrowTuning();
        tuning.abilityForce = static_cast<float>(force);
        return state.physics->SetThrowTuning(tuning);
    };
    fps.getDynamicAbilityForce = [state]() -> double {
        return state.physics ? state.physics->GetThrowTuning().abilityForce : 0.0;
    };
    fps.setDynamicThrowStrength = [state](double strength) {
        if (!state.physics) return false;
        DynamicThrowTuning tuning = state.physics->GetThrowTuning();
        tuning.throwStrength = static_cast<float>(strength);
        return state.physics->SetThrowTuning(tuning);
    };
    fps.getDynamicThrowStrength = [state]() -> double {
        // A result of 0 can also mean that there is no physics world.
        return state.physics ? state.physics->GetThrowTuning().throwStrength : 0.0;
    };
    fps.createDynamicObject = [state](double x, double y, double z, double weight) {
        return BspFpsCreateDynamicObject(state, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                         static_cast<float>(weight));
    };
    fps.destroyDynamicObject = [state](std::int64_t id) { return BspFpsDestroyDynamicObject(state, id); };
    fps.setDynamicObjectPos = [state](double x, double y, double z, std::int64_t id) {
        // The position is written to the entity store and the body is looked up in the physics
        // world, so both are needed. The body test limits this to dynamic objects: an entity
        // without a body cannot be moved through it.
        if (!HasBody(state, id) || !state.entities) return false;
        return state.entities->SetPosition(ToEntity(id),
                                           Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    fps.getDynamicObjectPosStr = [state](std::int64_t id) -> std::string {
        if (!HasBody(state, id) || !state.entities) return {};
        return VectorText(state.entities->GetPosition(ToEntity(id)));
    };
    fps.setDynamicObjectLinearVelocity = [state](double x, double y, double z, std::int64_t id) {
        // Velocities go to the physics world alone, so the entity store is not needed. Only the
        // sign of the id is tested here; an id without a body is left to the physics call, whose
        // result is returned.
        if (id < 0 || !state.physics) return false;
        return state.physics->SetLinearVelocity(
            ToEntity(id), Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    fps.getDynamicObjectLinearVelocityStr = [state](std::int64_t id) -> std::string {
        // Empty for a negative id, for a missing physics world and when the physics world gives no
        // velocity.
        if (id < 0 || !state.physics) return {};
        return VectorText(state.physics->GetLinearVelocity(ToEntity(id)));
    };
    fps.setDynamicObjectAngularVelocity = [state](double x, double y, double z, std::int64_t id) {
        if (id < 0 || !state.physics) return false;
        return state.physics->SetAngularVelocity(
            ToEntity(id), Vec3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    };
    fps.getDynamicObjectAngularVelocityStr = [state](std::int64_t id) -> std::string {
        if (id < 0 || !state.physics) return {};
        return VectorText(state.physics->GetAngularVelocity(ToEntity(id)));
    };
    // The packed functions hand over the physics pointer and the id untested, so those checks and
    // the parsing belong to the text functions they call.
    fps.setDynamicObjectRigidBodyPacked = [state](std::int64_t id, std::string_view text) {
        return SetDynamicObjectRigidBodyText(state.physics, id, text);
    };
    fps.getDynamicObjectRigidBodyPacked = [state](std::int64_t id) {
        return GetDynamicObjectRigidBodyText(state.physics, id);
    };
    fps.setDynamicObjectColliderPacked = [state](std::int64_t id, std::string_view text) {
        return SetDynamicObjectColliderText(state.physics, id, text);
    };
    fps.getDynamicObjectColliderPacked = [state](std::int64_t id) {
        return GetDynamicObjectColliderText(state.physics, id);
    };
    fps.setDynamicObjectCollisionFilterPacked = [state](std::int64_t id, std::string_view text) {
        return SetDynamicObjectCollisionFilterText(state.physics, id, text);
    };
    fps.getDynamicObjectCollisionFilterPacked = [state](std::int64_t id) {
        return GetDynamicObjectCollisionFilterText(state.physics, id);
    };
    // The hold outlasts these calls in the shared state: while heldObjectId is 0 or more, each
    // completed step calls applyHeldDynamic, and destroying the held object sets it back to -1.
    fps.pickupDynamicObject = [state](std::int64_t id) { return PickupDynamicObject(state, id); };
    fps.dropHeldDynamicObject = [state] { return DropHeldDynamicObject(state); };
    fps.throwHeldDynamicObject = [state](double strength) {
        return ThrowHeldDynamicObject(state, static_cast<float>(strength));
    };
    fps.rotateHeldDynamicObject = [state](double yaw, double pitch, double roll) {
        return RotateHeldDynamicObject(state, static_cast<float>(yaw), static_cast<float>(pitch),
                                       static_cast<float>(roll));
    };
    fps.setHeldDynamicDistance = [state](double distance) {
        return SetHeldDynamicDistance(state, static_cast<float>(distance));
    };
    fps.getHeldDynamicDistance = [state]() -> double { return GetHeldDynamicDistance(state); };
    fps.getHeldDynamicObjectId = [state] { return GetHeldDynamicObjectId(state); };
    fps.getDynamicObjectMaxThrowSpeed = [state](std::int64_t id) -> double {
        return GetDynamicObjectMaxThrowSpeed(state, id);
    };
    fps.getDynamicEventCount = [state] {
        // A missing queue and an empty one both count as 0.
        return state.contactEvents ? static_cast<std::int64_t>(state.contactEvents->size()) : std::int64_t{0};
    };
    // Both pop functions are handed the same queue that getDynamicEventCount measures, so the
    // packed and JSON forms share one list of events and do not each have their own.
    fps.popDynamicEventPacked = [state] { return PopDynamicEventPacked(state.contactEvents); };
    fps.popDynamicEventJson = [state] { return PopDynamicEventJson(state.contactEvents); };
}

}  // namespace BrackwenFrameWork
