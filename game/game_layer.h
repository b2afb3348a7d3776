#pragma once
// VantaHollow::BrackwenGameLayer: the game's one layer, created by the
// application's init callback and driven by the frame loop. It owns whatever
// lives as long as the game: the script UI host, the running script program,
// the first-person session and its render state, the entity registry and
// physics world of the level's dynamic objects, and the levels of the `bsp`
// module. Each frame it steps physics, delivers notifications and runs the
// script, in that order.
//
// Members never move while the layer lives: the host-state records of the
// `bsp` and `vhbspfps` modules and the host functions hold their addresses.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ui_layer.h"
#include "bspscene/bsp_level.h"
#include "fps/bsp_fps_session.h"
#include "game/dynamic_objects.h"
#include "game/script_lifecycle.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "physics/dynamic_physics.h"
#include "physics/entity_registry.h"
#include "scripting/bytecode_runtime.h"
#include "scriptui/script_ui_host.h"

namespace VantaHollow {

class BrackwenGameLayer : public Game::UILayer {
public:
    BrackwenGameLayer();
    ~BrackwenGameLayer() override = default;
    BrackwenGameLayer(const BrackwenGameLayer&) = delete;
    BrackwenGameLayer& operator=(const BrackwenGameLayer&) = delete;

    void init() override;
    void update(float dt) override;
    void render() override;
    void shutdown() override;
    void handleEvents(VYR_Event* event) override;

    // The static-world raycast of the physics world: no hit (normal (0, 1, 0))
    // unless context is a PhysicsRaycastContext whose session has a level
    // loaded; the boxes of props with a movable body are left out.
    static StaticRaycastHit physicsRaycastCallback(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 direction,
                                                   float maxDistance);

    // The most contact events the `vhbspfps` queue keeps: a script that never
    // takes them must not grow it without end (a resting pile of 1000 bodies
    // posts some 60,000 a second).
    static constexpr size_t kDynamicEventLimit = 65536;
    // Appends one frame's events to the queue, dropping the oldest beyond the
    // limit.
    static void queueDynamicEvents(std::vector<DynamicContactEvent>& queue, std::vector<DynamicContactEvent> events);
    // The physics world's up axis follows the loaded level: Z when the session
    // has a level whose scene is Z-up, Y otherwise.
    static bool physicsUpAxisZ(const BrackwenFrameWork::BspFpsSession& session);

private:
    // Tests reach the session and the level flag that the `vhbspfps` module sets.
    friend struct GameLayerTestAccess;

    void attachHostApiCore(Game::Scripting::HostApi& api, bool isSource);
    void attachHostApiUi(Game::Scripting::HostApi& api);
    // Records a path asked for with game.requestNextBytecode.
    bool recordNextBytecode(std::string_view path);

    // The level's dynamic objects (dynamic_objects.cpp).
    void syncDynamicObjects();
    // Draws the movable props where their bodies went in the last step.
    void poseDynamicObjects();
    void clearDynamicObjects();
    void postCollisionNotifications(const DynamicContactEvent& event);
    DynamicPropWorld propWorld();

    bool debugDrawBorder_ = false;
    std::unique_ptr<Game::Scripting::ScriptUiHost> uiHost_;
    BrackwenFrameWork::BspFpsSession fpsSession_;
    BspSceneRenderer sceneRenderer_;
    bool levelLoaded_ = false;
    bool useTextures_ = true;
    bool drawBatches_ = true;
    bool depthTest_ = true;
    bool drawSkinnedProps_ = true;
    bool frustumCullWorld_ = true;
    bool allowFog_ = true;
    bool useLevelMeta_ = true;
    int32_t debugVisualizeMode_ = 0;
    float cameraHeight_ = 1.6f;  // world units
    float lastStepSeconds_ = 0.0f;
    bool levelResetFlag_ = false;
    int64_t heldObjectId_ = -1;
    float heldDistance_ = 2.0f;
    EntityRegistry entities_;
    std::unique_ptr<DynamicPhysics> physics_;
    // The contact events of the steps, oldest first, at most
    // kDynamicEventLimit; the `vhbspfps` event functions take them.
    std::vector<DynamicContactEvent> dynamicEvents_;
    std::vector<int64_t> propEntityIds_;      // per prop of the scene; -1: no body
    std::vector<bool> movableProps_;          // per prop of the scene; true: a movable body
    std::vector<DynamicPropPose> propPoses_;  // per prop of the scene
    uint64_t propBodiesUnloadCount_ = 0;      // the session's unload count the bodies belong to
    PhysicsRaycastContext raycastContext_{.session = &fpsSession_, .movableProps = &movableProps_};
    std::unordered_map<int64_t, std::unique_ptr<BspLevel>> levels_;
    uint64_t nextLevelHandle_ = 1;
    std::optional<Game::Scripting::BytecodeRuntime> runtime_;
    std::string pendingNextBytecode_;
    bool launchingBytecode_ = false;
};

}  // namespace VantaHollow
