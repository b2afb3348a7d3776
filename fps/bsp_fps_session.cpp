/*
 * Keeps one first-person session on its level: loading and unloading the scene, placing and
 * recovering the player, and answering the rays that placement and movement cast. Load and Reload
 * replace the scene, find a start, move the player out of overlaps and record the result as the
 * safe position, which Recover later returns to. All static rays go through StaticHit; from there
 * they either keep the stored face data for ground snapping or have their normals turned toward
 * the caller. Trigger sounds belong to the level, so they are freed before the scene is replaced
 * or unloaded.
 */
#include "fps/bsp_fps_session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "app/sound_registry.h"
#include "core/log.h"
#include "fps/bsp_fps_spawn.h"
#include "fps/bsp_fps_vec.h"

namespace BrackwenFrameWork {

using namespace FpsVec;

namespace {

// Null selects the real registry call in UnloadTriggerSounds.
BspFpsSoundUnloader g_soundUnloader = nullptr;

// The context here is a BspScene, unlike the class's own callbacks, which cast theirs to a
// session. Mixing the two up would compile and read the wrong object.
WorldRaycastHit SceneNoPropsCallback(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
    return BspFpsSession::RaycastSceneNoProps(static_cast<const BspScene*>(context), origin, direction, maxDistance);
}

// A normal with a positive dot product points along the ray, so it is negated: a downward ray that
// hits a plane stored with normal (0, -1, 0) reports (0, 1, 0). The face index is dropped so that
// FaceNormalCallback returns this turned normal instead of looking up the stored one again.
WorldRaycastHit FacingTheRay(WorldRaycastHit hit, Vec3 direction) {
    if (Dot(hit.normal, direction) > 0.0f) hit.normal = Scale(hit.normal, -1.0f);
    hit.faceIndex = -1;
    return hit;
}

}  // namespace

void SetBspFpsSoundUnloaderForTesting(BspFpsSoundUnloader unloader) { g_soundUnloader = unloader; }

// Both indices come from level data, so each is checked before it is used: the face before FaceAt,
// then the plane it names before PlaneAt.
Vec3 BspFpsFaceNormal(const BspLevel& level, uint32_t faceIndex, Vec3 fallback) {
    const BspLevelView& view = level.view;
    if (!view.valid || !view.faces || !view.planes || faceIndex >= view.faceCount) return fallback;
    const BspFace face = view.FaceAt(faceIndex);
    if (face.planeIndex >= view.planeCount) return fallback;
    return view.PlaneAt(face.planeIndex).normal;
}

// ---- Loading ------------------------------------------------------------------

void BspFpsSession::UnloadTriggerSounds() {
    // Only the sound, cooldown and stop flag are reset; the entries stay, and the callers clear
    // the vector themselves. The id becomes -1 so that a second call does not free the same sound
    // twice. The mutex is taken per sound, so the worker can get in between two unloads.
    Game::AudioRegistries& audio = Game::GetAudioRegistries();
    for (BspFpsTriggerState& state : triggerStates) {
        if (state.soundId >= 0) {
            // The registry is shared with sound jobs on the worker thread.
            std::lock_guard<std::mutex> lock(audio.audioMutex);
            if (g_soundUnloader)
                g_soundUnloader(state.soundId);
            else
                Game::UnloadSoundById(audio, state.soundId);
            state.soundId = -1;
        }
        state.cooldown = 0.0f;
        state.stopOnExit = false;
    }
}

void BspFpsSession::RecordSafePos() {
    hasSafePos = true;
    safePos = player.pos;
    safeYaw = camera.yaw;
    safePitch = camera.pitch;
}

bool BspFpsSession::Load(GraphicsDevice* device, std::string_view levelPath, std::string* error) {
    ++loadCount_;  // even a failed load may have replaced part of the scene
    UnloadTriggerSounds();
    // The path is UTF-8 whatever the platform's narrow encoding.
    const std::filesystem::path path(std::u8string(levelPath.begin(), levelPath.end()));
    std::string sceneError;
    if (!scene_.Load(device, path, &sceneError)) {
        if (error) *error = sceneError;
        return false;
    }
    // From here on the new scene is already in place, but nothing of the player, camera or path
    // has been touched yet, which is what lets a level without a start fail and leave them as they
    // were.
    const BspFpsLevelStart start = BspFpsFindLevelStart(scene_, &SceneNoPropsCallback, &scene_);
    if (!start.found) {
        if (error) *error = start.error;
        return false;
    }
    loadedPath = std::string(levelPath);
    // Must be set before the de-overlap call below, because Up() reads it.
    zUp = start.zUp;
    camera.SetZUp(zUp);
    camera.SetAngles(start.yaw, start.pitch);
    player = start.player;
    BspFpsSpawnDeOverlap(player, Up(), scene_.propColliders, IsLevelLoaded(), scene_.worldMin, scene_.worldMax,
                         &SceneNoPropsCallback, &scene_);
    // Recorded after the de-overlap, so recovery returns to the corrected position and not to the
    // raw start.
    RecordSafePos();
    groundMissLogCooldown = 0.0f;
    upHeld = false;
    triggerStates.clear();
    return true;
}

bool BspFpsSession::Reload(GraphicsDevice* device, std::string* error) {
    if (!loadedPath) {
        if (error) *error = "No loaded path to reload";
        return false;
    }
    const std::string path = *loadedPath;  // Load replaces loadedPath
    return Load(device, path, error);
}

void BspFpsSession::Unload(GraphicsDevice* device) {
    ++unloadCount_;
    // Has to come before triggerStates is cleared, since the sound ids are held there and would be
    // lost with it.
    UnloadTriggerSounds();
    scene_.Unload(device);
    loadedPath.reset();
    player = BspFpsPlayerState{};
    zUp = false;
    groundMissLogCooldown = 0.0f;
    hasSafePos = false;
    upHeld = false;
    camera = BspFpsCamera{};
    triggerStates.clear();
}

// ---- Placement ----------------------------------------------------------------

void BspFpsSession::SetPlayerPos(float x, float y, float z, bool snapToGround) {
    player.pos = {x, y, z};
    // Fall speed and the ground, step and air timers belong to the old place; carried over, they
    // would act on the first step at the new one.
    player.vUp = 0.0f;
    player.onGround = false;
    player.stepHoldTime = 0.0f;
    player.airTime = 0.0f;
    upHeld = false;
    // A position that is not finite must not become the place recovery
    // returns to.
    if (!IsFinite(player.pos)) return;
    if (snapToGround && IsLevelLoaded())
        BspFpsSnapToGround(player, Up(), scene_.worldMin, scene_.worldMax, &GroundRayCallback, this);
    // Runs after the snap, so the safe position is the snapped one. The view angles are recorded
    // with it.
    RecordSafePos();
}

// Works on copies of the player and the angles and writes them back once placement is done.
// Without a safe position the start keeps its default values and the world bounds and centre are
// there to place by. The place reached is then recorded, so a later recovery has a safe position
// even if this one had none.
void BspFpsSession::Recover(const char* reason) {
    BspFpsPlayerState placed = player;
    placed.stepHoldTime = 0.0f;
    placed.jumpBuffer = 0.0f;
    placed.airTime = 0.0f;
    BspFpsStart start;
    if (hasSafePos) start = BspFpsStart{.pos = safePos, .yaw = safeYaw, .pitch = safePitch};
    float yaw = camera.yaw;
    float pitch = camera.pitch;
    BspFpsPlaceAtStart(placed, yaw, pitch, Up(), start, scene_.worldMin, scene_.worldMax, scene_.worldCenter,
                       &GroundRayCallback, this);
    player = placed;
    camera.SetAngles(yaw, pitch);
    RecordSafePos();
    if (reason) VYR_Log("FPS session recovery: %s", reason);
}

void BspFpsSession::SetMaxWalkableSlopeDeg(float degrees) {
    // Written as a negated comparison because NaN fails every comparison and so is refused too. In
    // range, 0.5 becomes 1 and 120 becomes 89.
    if (!(degrees > 0.0f)) return;
    tuning.maxWalkableSlopeDeg = std::clamp(degrees, 1.0f, 89.0f);
}

// ---- Mouse look ---------------------------------------------------------------

bool BspFpsSession::OnMouseMotion(int32_t x, int32_t y, VYR_Window* window) {
    if (!window) return false;
    camera.OnMouseMotion(x, y, window);
    return true;
}

void BspFpsSession::OnRightMouseDown() {
    camera.mouseLook.active = true;
    camera.mouseLook.hasLast = false;
}

void BspFpsSession::OnRightMouseUp() {
    camera.mouseLook.active = false;
    camera.mouseLook.hasLast = false;
}

// ---- Raycasts -----------------------------------------------------------------

WorldRaycastHit BspFpsSession::RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance) const {
    if (!IsLevelLoaded()) return WorldRaycastHit{};
    return scene_.RaycastWorld(origin, direction, maxDistance, true);
}

WorldRaycastHit BspFpsSession::RaycastWorldStatic(Vec3 origin, Vec3 direction, float maxDistance) const {
    return FacingTheRay(StaticHit(origin, direction, maxDistance), direction);
}

WorldRaycastHit BspFpsSession::StaticHit(Vec3 origin, Vec3 direction, float maxDistance) const {
    // Dynamic props move with the physics world; the player and the safety
    // probes must not stand on them or be stopped by them.
    const WorldRaycastHit level = scene_.RaycastWorld(origin, direction, maxDistance, false);
    // Props are asked for only after the level alone has missed, so a level hit is returned
    // without comparing its distance with that of a prop.
    if (level.hit) return level;
    const WorldRaycastHit withProps = scene_.RaycastWorld(origin, direction, maxDistance, true);
    if (withProps.hit && !IsDynamicPropHit(withProps)) return withProps;
    // This is the miss from the first cast: a ray that meets a dynamic prop reports nothing hit.
    return level;
}

WorldRaycastHit BspFpsSession::RaycastSceneNoProps(const BspScene* scene, Vec3 origin, Vec3 direction,
                                                   float maxDistance) {
    if (!scene) return WorldRaycastHit{};
    WorldRaycastHit hit = scene->RaycastWorld(origin, direction, maxDistance, false);
    // Cleared so that IsDynamicPropHit can't take the result for a prop. The face index is kept.
    hit.propIndex = -1;
    return hit;
}

bool BspFpsSession::IsDynamicPropHit(const WorldRaycastHit& hit) const {
    // A hit on level geometry carries a negative prop index, so it is sorted out here before the
    // index is used on the props.
    if (!hit.hit || hit.propIndex < 0 || static_cast<size_t>(hit.propIndex) >= scene_.props.size()) return false;
    std::string kind = scene_.props[static_cast<size_t>(hit.propIndex)].kind;
    // Lower-cases ASCII letters only, on a copy. The match is a substring, so a kind such as
    // "Prop_Dynamic" counts as well as "dynamic".
    for (char& c : kind)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return kind.find("dynamic") != std::string::npos;
}

WorldRaycastHit BspFpsSession::MovementRaycastCallback(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
    return static_cast<const BspFpsSession*>(context)->RaycastWorldStatic(origin, direction, maxDistance);
}

WorldRaycastHit BspFpsSession::GroundRayCallback(void* context, Vec3 origin, Vec3 direction, float maxDistance) {
    return static_cast<const BspFpsSession*>(context)->StaticHit(origin, direction, maxDistance);
}

Vec3 BspFpsSession::FaceNormalCallback(void* context, const WorldRaycastHit& hit) {
    const auto* session = static_cast<const BspFpsSession*>(context);
    // Negative after RaycastWorldStatic, whose normals already face the ray. The test must precede
    // the cast, which would turn -1 into 4294967295.
    if (hit.faceIndex < 0) return hit.normal;
    return BspFpsFaceNormal(session->scene_.level, static_cast<uint32_t>(hit.faceIndex), hit.normal);
}

}  // namespace BrackwenFrameWork
