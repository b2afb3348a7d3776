/*
 * Loads, reloads, steps and draws the first-person level and creates or destroys dynamic objects,
 * working through the pointers in ScriptBspFpsHostState. A load has to succeed first: it sets
 * levelLoaded, and reload, step, draw and the bee lookups give their failure results while that
 * flag is false. Each step records its clamped length in lastStepDt, which the next draw passes to
 * the scene and, when above zero, to the particles. The two drawing calls go through a replaceable
 * table, so a test can receive a frame's input.
 */
#include "fps/bsp_fps_module.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/engine_window.h"
#include "app/settings.h"
#include "core/ascii_text.h"
#include "core/log.h"
#include "core/notification_hub.h"
#include "fps/bsp_fps_pickup.h"
#include "fps/bsp_fps_session.h"
#include "fps/bsp_level_paths.h"
#include "fps/dynamic_object_text.h"
#include "platform/vyr_platform.h"
#include "render3d/device3d.h"

namespace BrackwenFrameWork {
namespace {

constexpr float kMaxStepSeconds = 0.2f;
constexpr size_t kNotificationPumpLimit = 4096;
constexpr float kFieldOfViewY = 1.0471976f;  // 60 degrees
constexpr float kFallbackParticleDt = 1.0f / 60.0f;

BspSceneFrameResult EngineRenderFrame(BspSceneRenderer& renderer, const BspSceneRenderInput& input) {
    return renderer.RenderFrame(input);
}

void EngineParticles(GraphicsDevice* device, float dt, Vec3 right, Vec3 up) {
    VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, dt, right.x, right.y, right.z, up.x, up.y, up.z, 0.0f,
                                    -9.0f, 0.0f, 0.0f);
}

// Shared by every render3D call. Its two members are never null, because the setter puts the
// engine's function in place of a missing one, so BspFpsRender3D calls them unchecked.
BspFpsModuleRenderCalls g_renderCalls{&EngineRenderFrame, &EngineParticles};

bool HasLoadPointers(const ScriptBspFpsHostState& state) {
    return state.session && state.sceneRenderer && state.levelLoaded && state.lastStepDt;
}

void LogPropStats(const BspScene& scene) {
    // The scene keeps its counters as built, skipped, groups, meshes, textures, colliders.
    const auto& c = scene.propStats.counters;
    VYR_Log(
        "vhbspfps: props built=%u skipped=%u groups=%u colliders=%u uniqueMeshes=%u uniqueTextures=%u "
        "skinnedProps=%u",
        c[0], c[1], c[2], c[5], c[3], c[4], static_cast<unsigned>(scene.skinnedProps.size()));
}

}  // namespace

void SetBspFpsModuleRenderCallsForTesting(const BspFpsModuleRenderCalls* calls) {
    g_renderCalls.renderFrame = calls && calls->renderFrame ? calls->renderFrame : &EngineRenderFrame;
    g_renderCalls.particles = calls && calls->particles ? calls->particles : &EngineParticles;
}

bool BspFpsLoad(const ScriptBspFpsHostState& state, std::string_view path) {
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!HasLoadPointers(state) || !device) return false;
    const std::string chosen = path.empty() ? Game::GetSettings().get("vhbspFile", "") : std::string(path);
    const std::string repaired = RepairPathEscapes(chosen);
    // Tested before anything is released, so a call that ends up with no path leaves the current
    // level loaded.
    if (repaired.empty()) {
        VYR_LogError("vhbspfps.load: empty path (set game_settings.json vhbspFile or pass a path)");
        return false;
    }
    const std::filesystem::path resolved = ResolveLevelPath(std::filesystem::path(repaired));

    // From here the old level is given up. levelLoaded goes false before the new load is tried, so
    // after a failed load step and render3D return false until a later load succeeds.
    state.sceneRenderer->ReleaseGpuResources();
    VYR3D_GpuParticlesReset(device);
    // A fresh unload gives the level's dynamic objects fresh bodies even when
    // the same level is loaded again.
    state.session->Unload(device);
    *state.levelLoaded = false;
    *state.lastStepDt = 0.0f;
    if (state.levelResetFlag) *state.levelResetFlag = false;

    std::string error;
    if (!state.session->Load(device, resolved.string(), &error)) {
        VYR_LogError("vhbspfps.load failed: %s", error.c_str());
        return false;
    }
    state.sceneRenderer->SyncSkyDome(device, &state.session->GetScene());
    LogPropStats(state.session->GetScene());
    *state.levelLoaded = true;
    return true;
}

// Unlike a load, this needs a level already loaded, does not call Unload and does not release the
// renderer's GPU resources; the particles and the step state start afresh before the session
// reloads.
bool BspFpsReload(const ScriptBspFpsHostState& state) {
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!HasLoadPointers(state) || !*state.levelLoaded || !device) return false;
    VYR3D_GpuParticlesReset(device);
    *state.lastStepDt = 0.0f;
    if (state.levelResetFlag) *state.levelResetFlag = false;
    std::string error;
    if (!state.session->Reload(device, &error)) {
        VYR_LogError("vhbspfps.reload failed: %s", error.c_str());
        return false;
    }
    state.sceneRenderer->SyncSkyDome(device, &state.session->GetScene());
    LogPropStats(state.session->GetScene());
    return true;
}

bool BspFpsStep(const ScriptBspFpsHostState& state, float dt, float moveX, float moveY, float moveUp, bool sprint) {
    if (!state.session || !state.levelLoaded || !*state.levelLoaded || !state.lastStepDt) return false;
    // NaN fails both comparisons of the clamp, so it is caught first.
    const float stepDt = std::isnan(dt) ? 0.0f : std::clamp(dt, 0.0f, kMaxStepSeconds);

    float forward = 0.0f, right = 0.0f, up = 0.0f;
    bool sprintHeld = false;
    state.session->ReadInputActions(&forward, &right, &up, &sprintHeld, true);
    // The session's own input is added to the script's axes and the sum is clamped, so a script
    // push of 0.8 plus an input of 1.0 gives 1.0, not 1.8. Sprint is on if either source asks for
    // it.
    const float x = std::clamp(moveX + forward, -1.0f, 1.0f);
    const float y = std::clamp(moveY + right, -1.0f, 1.0f);
    const float u = std::clamp(moveUp + up, -1.0f, 1.0f);
    state.session->StepFromAxes(stepDt, x, y, u, sprint || sprintHeld);

    // Nothing to place, and nothing worth a log line, while nothing is held.
    if (state.heldObjectId && *state.heldObjectId >= 0) applyHeldDynamic(state);
    NotificationHub::Instance().Pump(kNotificationPumpLimit);
    *state.lastStepDt = stepDt;
    if (GraphicsDevice* device = Renderer::GetGraphicsDevice()) state.session->GetScene().StepMetaPfx(device, stepDt);
    return true;
}

BspSceneRenderInput BspFpsFrameInput(const ScriptBspFpsHostState& state, GraphicsDevice* device, VYR_Window* window) {
    BspFpsSession& session = *state.session;
    BspScene& scene = session.GetScene();
    float aspect = 1.0f;
    if (window) {
        VYR_Rect rect{};
        VYR_GetWindowRect(window, &rect);
        // Both sides are raised to at least 1, so a window with no height does not divide by zero:
        // 1280 by 720 gives about 1.78, and 0 by 0 gives 1.
        aspect = std::max(rect.width, 1.0f) / std::max(rect.height, 1.0f);
    }
    // The clip planes grow with the level. A radius of 200 gives a near plane of 0.2 and a far
    // plane of 10000; a radius of 10 gives 0.01 and 500, and the lower limit lifts that near plane
    // to 0.05.
    const float worldScale = std::max(scene.worldRadius, 1.0f);
    BspSceneRenderInput input;
    input.device = device;
    input.scene = &scene;
    input.settings = &Game::GetSettings();
    input.feetPosition = session.player.pos;
    input.up = session.Up();
    input.forward = session.camera.forward;
    input.right = session.camera.right;
    input.eyeHeight = state.cameraHeight ? *state.cameraHeight : 1.6f;
    input.fovY = kFieldOfViewY;
    input.aspect = aspect;
    input.nearPlane = std::max(worldScale * 0.001f, 0.05f);
    input.farPlane = std::max(worldScale * 50.0f, 500.0f);
    input.useTextures = state.useTextures && *state.useTextures;
    input.drawBatches = state.drawBatches && *state.drawBatches;
    input.depthTest = state.depthTest && *state.depthTest;
    input.drawSkinnedProps = state.drawSkinnedProps && *state.drawSkinnedProps;
    input.debugVisualizeMode = state.debugVisualizeMode ? *state.debugVisualizeMode : 0;
    input.allowFog = state.allowFog && *state.allowFog;
    input.frustumCull = state.frustumCullWorld && *state.frustumCullWorld;
    input.stepTime = state.lastStepDt ? *state.lastStepDt : 0.0f;
    return input;
}

bool BspFpsRender3D(const ScriptBspFpsHostState& state) {
    // The checks come before the first drawing call, so a refusal never leaves a frame begun
    // without its VYR3D_End.
    if (!state.session || !state.sceneRenderer || !state.levelLoaded || !*state.levelLoaded || !state.lastStepDt)
        return false;
    if (!state.useTextures || !state.drawBatches || !state.depthTest || !state.drawSkinnedProps ||
        !state.frustumCullWorld || !state.allowFog || !state.useMetaRenderSettings || !state.debugVisualizeMode)
        return false;
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!device) return false;

    VYR_SetRenderTarget(device, nullptr);
    Renderer::BeginFrame();
    VYR3D_Begin(device);
    VYR3D_SetWorldMode(device, 1);
    VYR3D_SetDepthTest(device, *state.depthTest ? 1 : 0);
    VYR3D_SetDebugVisualizeMode(device, *state.debugVisualizeMode);

    const BspSceneRenderInput input = BspFpsFrameInput(state, device, Window::GetWindow());
    g_renderCalls.renderFrame(*state.sceneRenderer, input);
    // The scene's stepTime may be zero, after a load or a step of zero length; the particle call
    // then gets a sixtieth of a second instead.
    const float particleDt = *state.lastStepDt > 0.0f ? *state.lastStepDt : kFallbackParticleDt;
    g_renderCalls.particles(device, particleDt, input.right, input.up);
    VYR3D_End(device);
    return true;
}

// Matches the letters anywhere in the lower-cased asset path, so a path holding "Beetle" counts as
// well.
int64_t BspFpsBeeEntityCount(const ScriptBspFpsHostState& state) {
    if (!state.session || !state.levelLoaded || !*state.levelLoaded) return 0;
    int64_t count = 0;
    for (const BspMetaEntity& prop : state.session->GetScene().props) {
        const std::string lower = vh::core::ToLowerAscii(prop.assetPath);
        if (lower.size() >= 3 && lower.find("bee") != std::string::npos) ++count;
    }
    return count;
}

// Returns an index into the scene's props, not an id of the entity store. With matches at props 2
// and 5, n = 1 returns 5 and n = 2 returns -1. The match must stay the same as in
// BspFpsBeeEntityCount, or an n below the count could find nothing.
int64_t BspFpsBeeEntityId(const ScriptBspFpsHostState& state, int64_t n) {
    if (n < 0 || !state.session || !state.levelLoaded || !*state.levelLoaded) return -1;
    const auto& props = state.session->GetScene().props;
    int64_t seen = 0;
    for (size_t i = 0; i < props.size(); ++i) {
        const std::string lower = vh::core::ToLowerAscii(props[i].assetPath);
        if (lower.size() < 3 || lower.find("bee") == std::string::npos) continue;
        if (seen++ == n) return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t BspFpsCreateDynamicObject(const ScriptBspFpsHostState& state, float x, float y, float z, float objectWeight) {
    if (!state.entities || !state.physics) return -1;
    const EntityId entity = state.entities->CreateEntity();
    // AddBody is tried only once the position is set. If either fails, the new entity is destroyed
    // again, so that none is left behind without a body.
    if (!state.entities->SetPosition(entity, Vec3{x, y, z}) ||
        !state.physics->AddBody(entity, DefaultDynamicObjectDesc(objectWeight))) {
        state.entities->DestroyEntity(entity);
        return -1;
    }
    return static_cast<int64_t>(EntityIdToU64(entity));
}

bool BspFpsDestroyDynamicObject(const ScriptBspFpsHostState& state, int64_t id) {
    if (id < 0 || !state.entities || !state.physics) return false;
    const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(id));
    if (!state.physics->HasBody(entity)) return false;
    // The hold is cleared first, or the next step would still try to place an object that is gone.
    if (state.heldObjectId && *state.heldObjectId == id) *state.heldObjectId = -1;
    // The two results are kept apart so that the entity is destroyed even when removing the body
    // fails; chaining the calls with && would skip it.
    const bool removed = state.physics->RemoveBody(entity);
    const bool destroyed = state.entities->DestroyEntity(entity);
    return removed && destroyed;
}

}  // namespace BrackwenFrameWork
