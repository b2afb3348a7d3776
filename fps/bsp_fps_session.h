#pragma once
// BrackwenFrameWork::BspFpsSession: the first-person session over one BSP
// level, held by value in the game layer. It owns its scene, walks one player
// through it and answers ray queries against it. Main thread only.
//
// Loading places the player at the level's start; Unload (and a destroyed
// session) keep the movement tuning, noclip and the probe flag. A failed
// load leaves the player, the camera and the remembered path as they were.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_scene.h"
#include "fps/bsp_fps_camera.h"
#include "fps/bsp_fps_move.h"
#include "physics/physics_math.h"
#include "render3d/pfx_effect.h"
#include "render3d/pfx_runtime.h"

class GraphicsDevice;
struct VYR_Window;

namespace BrackwenFrameWork {

// One per entity of the level's META document.
struct BspFpsTriggerState {
    bool inside = false;
    bool fired = false;
    int64_t soundId = -1;  // a loaded sound of a sound trigger
    float cooldown = 0.0f;
    bool stopOnExit = false;
};

// The input of one step.
struct BspFpsSessionInput {
    float moveX = 0.0f;   // forward along the camera, -1 backwards
    float moveY = 0.0f;   // along the camera's right vector
    float moveUp = 0.0f;  // free flight; also climbs ladders
    bool sprint = false;  // doubles the speed
};

class BspFpsSession {
public:
    bool noclip = false;
    bool debugGroundProbes = false;
    BspFpsCamera camera;
    BspFpsMoveTuning tuning;
    BspFpsPlayerState player;
    bool zUp = false;                       // the loaded level's vertical axis is Z
    std::optional<std::string> loadedPath;  // UTF-8, as given to the last successful load
    float groundMissLogCooldown = 0.0f;
    bool hasSafePos = false;
    Vec3 safePos{};
    float safeYaw = 0.0f;
    float safePitch = 0.0f;
    bool upHeld = false;
    std::vector<BspFpsTriggerState> triggerStates;

    BspFpsSession() = default;
    BspFpsSession(const BspFpsSession&) = delete;
    BspFpsSession& operator=(const BspFpsSession&) = delete;

    bool IsLevelLoaded() const { return scene_.level.view.valid; }
    const BspScene& GetScene() const { return scene_; }
    BspScene& GetScene() { return scene_; }
    Vec3 Up() const { return zUp ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f}; }

    // Loads the level and places the player at its start. On failure *error
    // (when given) says why and the player, camera and loadedPath are kept.
    bool Load(GraphicsDevice* device, std::string_view levelPath, std::string* error = nullptr);
    // Loads loadedPath again; "No loaded path to reload" without one.
    bool Reload(GraphicsDevice* device, std::string* error = nullptr);
    // Releases the level and resets the player and the camera.
    void Unload(GraphicsDevice* device);
    // How many times Unload has run: a newly loaded level is told apart from
    // the one before it by this count (a load always unloads first).
    uint64_t UnloadCount() const { return unloadCount_; }
    // How many loads (reloads included) have been tried: the level's geometry
    // may have changed whenever this or UnloadCount changes.
    uint64_t LoadCount() const { return loadCount_; }

    // Places the feet and records them as the safe position. A position that
    // is not finite is placed as given (the step's recovery brings the player
    // back) but neither snapped nor recorded as safe.
    void SetPlayerPos(float x, float y, float z, bool snapToGround);
    // Back to the last safe position, or the world centre without one.
    void Recover(const char* reason);
    // Not above 0 (NaN included): ignored; otherwise clamped to [1, 89].
    void SetMaxWalkableSlopeDeg(float degrees);
    float GetMaxWalkableSlopeDeg() const { return tuning.maxWalkableSlopeDeg; }

    // False, and nothing turns, without a window.
    bool OnMouseMotion(int32_t x, int32_t y, VYR_Window* window);
    void OnRightMouseDown();
    void OnRightMouseUp();

    // The ray against the loaded level, props included; a miss without a level.
    WorldRaycastHit RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance) const;
    // Level geometry first; props only when it misses, dynamic ones never.
    // Normals face the ray's origin and the face index is -1.
    WorldRaycastHit RaycastWorldStatic(Vec3 origin, Vec3 direction, float maxDistance) const;
    // The scene's ray with props excluded; no hit without a scene.
    static WorldRaycastHit RaycastSceneNoProps(const BspScene* scene, Vec3 origin, Vec3 direction, float maxDistance);
    // A hit on a prop whose kind, lower-cased, contains "dynamic".
    bool IsDynamicPropHit(const WorldRaycastHit& hit) const;

    // The movement's callbacks; the context is the session.
    static WorldRaycastHit MovementRaycastCallback(void* context, Vec3 origin, Vec3 direction, float maxDistance);
    // The ground snap's ray: RaycastWorldStatic with each face's own normal,
    // so the snap can tell an underside from a floor.
    static WorldRaycastHit GroundRayCallback(void* context, Vec3 origin, Vec3 direction, float maxDistance);
    static Vec3 FaceNormalCallback(void* context, const WorldRaycastHit& hit);

    // ---- Input actions (bsp_fps_input.cpp) ----
    bool inputActionsReady = false;
    int actionForward = -1;
    int actionBackward = -1;
    int actionLeft = -1;
    int actionRight = -1;
    int actionUp = -1;
    int actionDown = -1;
    int actionSprint = -1;
    // Registers and binds the "vh.fps." actions on first use, then reads them
    // with pad 0's left stick and triggers. Absent outputs are skipped; the
    // vertical axis is read only when wanted.
    void ReadInputActions(float* forward, float* side, float* vertical, bool* sprint, bool wantVertical);

    // ---- The step (bsp_fps_step.cpp) ----
    // Turns the axes into a step's input: outside noclip the up axis only
    // requests a jump, once per press.
    void StepFromAxes(float dt, float moveX, float moveY, float moveUp, bool sprint);
    // One frame: scene animation, movement, ladders, trigger volumes, ground
    // miss diagnostics, the safe position and recovery. dt above 0.05 counts
    // as 0.05; dt not above 0 does nothing.
    void Step(float dt, const BspFpsSessionInput& input);

    // ---- Trigger volumes (bsp_fps_triggers.cpp) ----
    // One pass over the META entities with the player's feet: fires the
    // volumes entered and runs the exits of those left. dt lowers the sound
    // cooldowns. An exception of a sound option leaves the pass with the
    // volume counted as entered, so it is raised once per entry.
    void RunTriggerVolumes(float dt);
    // Fires one entity's trigger with its chains; visited guards loops.
    void FireTrigger(size_t index, int depth, std::vector<size_t>& visited);

    // ---- Debug particle presets (bsp_fps_debug_pfx.cpp) ----
    // The effects of presets 1 to 3, each loaded on its first request; kept
    // across levels.
    std::array<std::optional<PfxEffect>, 3> presetEffects;
    PfxSimParams presetSimParams;  // what the last effect burst reported
    // Fires preset 1 (sparks), 2 (dust puff) or 3 (explosion) in front of the
    // player: the preset's effect, or a built-in GPU burst while its file
    // cannot be loaded. False without a device or a level, and for any other
    // number (logged).
    bool DebugSpawnPfxPreset(GraphicsDevice* device, int64_t preset);
    // Loads the effect of a preset slot once; false, logged on every call,
    // while the file cannot be loaded.
    bool LoadPresetEffect(std::size_t slot, const std::string& path);

private:
    // ---- Trigger volumes (bsp_fps_triggers.cpp) ----
    void RunTriggerChain(const std::string& linked, const char* phase, const std::string& current,
                         const std::string& sender, int depth, std::vector<size_t>& visited);
    void ExitTrigger(size_t index);
    std::unordered_map<std::string, size_t> triggerNameMap_;  // rebuilt every pass

    void UnloadTriggerSounds();
    void RecordSafePos();
    // RaycastWorldStatic before its normals are turned toward the origin.
    [[nodiscard]] WorldRaycastHit StaticHit(Vec3 origin, Vec3 direction, float maxDistance) const;
    // The feet moved by d along up on a ladder, stopped by floors and ceilings.
    [[nodiscard]] Vec3 LadderMove(Vec3 pos, float d) const;

    BspScene scene_;
    uint64_t unloadCount_ = 0;
    uint64_t loadCount_ = 0;
};

// The face's plane normal as stored, or the fallback when the level is not
// loaded or the face or its plane is out of range.
Vec3 BspFpsFaceNormal(const BspLevel& level, uint32_t faceIndex, Vec3 fallback);

// Test-only: replaces the call that frees a trigger's sound (null restores
// it). It runs with the audio registries' mutex held.
using BspFpsSoundUnloader = void (*)(int64_t soundId);
void SetBspFpsSoundUnloaderForTesting(BspFpsSoundUnloader unloader);

}  // namespace BrackwenFrameWork
