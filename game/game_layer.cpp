/*
 * Joins the game loop to the physics world and the script program. The constructor ties physics to
 * the entity registry and to a raycast against the loaded level; init() then starts the scripts
 * with a factory that builds their host functions around this layer's own members. Those members
 * are the shared state: scripts change them through the host modules, and the next frame reads
 * them. In each update, contact events leave the physics step by two ways, as notifications and as
 * a bounded queue, before the script's tick sees either.
 */
#include "game/game_layer.h"

#include <iterator>
#include <utility>

#include "bindings/host_api_binder.h"
#include "core/notification_hub.h"
#include "fps/script_host_states.h"
#include "scripting/host_api.h"

namespace VantaHollow {
namespace {

constexpr size_t kNotificationPumpLimit = 4096;
// Clearance kept between bodies and the level's geometry, in metres.
constexpr float kStaticRaycastSkin = 0.06f;

}  // namespace

// The registry is declared before physics_, so its address already names a built object here. The
// hook is set in the body because raycastContext_ is declared after physics_ and exists only once
// the initialisers are done.
BrackwenGameLayer::BrackwenGameLayer() : physics_(std::make_unique<DynamicPhysics>(&entities_)) {
    physics_->SetStaticRaycast(StaticRaycastHook{
        .callback = &BrackwenGameLayer::physicsRaycastCallback,
        .context = &raycastContext_,
        .skin = kStaticRaycastSkin,
    });
}

StaticRaycastHit BrackwenGameLayer::physicsRaycastCallback(StaticRaycastHit& result, void* context, Vec3 origin,
                                                           Vec3 direction, float maxDistance) {
    return physicsStaticRaycast(result, context, origin, direction, maxDistance);
}

void BrackwenGameLayer::queueDynamicEvents(std::vector<DynamicContactEvent>& queue,
                                           std::vector<DynamicContactEvent> events) {
    // A batch that fills the limit by itself replaces the whole queue with its own newest part: of
    // 70,000 events the first 4,464 are skipped and 65,536 kept.
    if (events.size() >= kDynamicEventLimit) {
        queue.assign(std::make_move_iterator(events.end() - kDynamicEventLimit), std::make_move_iterator(events.end()));
        return;
    }
    const size_t total = queue.size() + events.size();
    // Room is made before the insert, so the queue never passes the limit. With 65,000 queued and
    // 1,000 new, total is 66,000 and the 464 oldest go. The batch is smaller than the limit here,
    // so the count erased is always below queue.size().
    if (total > kDynamicEventLimit) queue.erase(queue.begin(), queue.begin() + (total - kDynamicEventLimit));
    queue.insert(queue.end(), events.begin(), events.end());
}

bool BrackwenGameLayer::physicsUpAxisZ(const BrackwenFrameWork::BspFpsSession& session) {
    // The order matters: the scene is only read once a level is known to be loaded.
    return session.IsLevelLoaded() && session.GetScene().zUp;
}

void BrackwenGameLayer::init() {
    // Each call builds a fresh HostApi, so two programs never share one, though the functions of
    // both act on this same layer.
    const HostApiFactory factory = [this](bool isSource) {
        auto api = std::make_unique<Game::Scripting::HostApi>();
        attachHostApiCore(*api, isSource);
        attachHostApiUi(*api);
        return api;
    };
    startScripts(debugDrawBorder_, uiHost_, runtime_, pendingNextBytecode_, launchingBytecode_, factory);
}

bool BrackwenGameLayer::recordNextBytecode(std::string_view path) {
    // Refusing while a launch is under way stops the launched program's main() from asking for a
    // third one. Of several accepted requests the last wins, since assign() overwrites.
    if (path.empty() || launchingBytecode_) return false;
    pendingNextBytecode_.assign(path);
    return true;
}

void BrackwenGameLayer::attachHostApiCore(Game::Scripting::HostApi& api, bool isSource) {
    BrackwenFrameWork::AttachHostApiCoreBase(api, isSource,
                                             [this](std::string_view path) { return recordNextBytecode(path); });
    BrackwenFrameWork::AttachHostApiBspFps(api, BrackwenFrameWork::ScriptBspFpsHostState{
                                                    .session = &fpsSession_,
                                                    .sceneRenderer = &sceneRenderer_,
                                                    .levelLoaded = &levelLoaded_,
                                                    .useTextures = &useTextures_,
                                                    .drawBatches = &drawBatches_,
                                                    .depthTest = &depthTest_,
                                                    .drawSkinnedProps = &drawSkinnedProps_,
                                                    .frustumCullWorld = &frustumCullWorld_,
                                                    .allowFog = &allowFog_,
                                                    .useMetaRenderSettings = &useLevelMeta_,
                                                    .debugVisualizeMode = &debugVisualizeMode_,
                                                    .cameraHeight = &cameraHeight_,
                                                    .lastStepDt = &lastStepSeconds_,
                                                    .levelResetFlag = &levelResetFlag_,
                                                    .heldObjectId = &heldObjectId_,
                                                    .heldDistance = &heldDistance_,
                                                    .entities = &entities_,
                                                    .physics = physics_.get(),
                                                    .contactEvents = &dynamicEvents_,
                                                });
    BrackwenFrameWork::AttachHostApiBsp(api, BrackwenFrameWork::ScriptBspHostState{
                                                 .levels = &levels_,
                                                 .nextLevelHandle = &nextLevelHandle_,
                                                 .physics = physics_.get(),
                                             });
    BrackwenFrameWork::AttachHostApiImage(api);
}

void BrackwenGameLayer::attachHostApiUi(Game::Scripting::HostApi& api) {
    // Read at each call: the ui functions reach whichever host exists then.
    BrackwenFrameWork::AttachHostApiUi(api, this, [this] { return uiHost_.get(); });
}

void BrackwenGameLayer::update(float dt) {
    if (physics_) {
        // Bodies are matched to the level before the step and props are posed after it, so that
        // drawing uses this step's positions.
        syncDynamicObjects();
        // Gravity runs along the level's own up axis.
        physics_->SetUpAxisZ(physicsUpAxisZ(fpsSession_));
        // Sleepers probe the level again once another one (or the same one
        // read again) is in place.
        physics_->SetStaticWorldRevision(fpsSession_.LoadCount() + fpsSession_.UnloadCount());
        physics_->Step(dt);
        poseDynamicObjects();
        std::vector<DynamicContactEvent> events = physics_->TakeContactEvents();
        // Posting comes first because the next line moves the vector away.
        for (const DynamicContactEvent& event : events) postCollisionNotifications(event);
        queueDynamicEvents(dynamicEvents_, std::move(events));
    }
    // Collision notifications of this frame reach their observers before the
    // script's tick.
    BrackwenFrameWork::NotificationHub::Instance().Pump(kNotificationPumpLimit);
    scriptTick(uiHost_.get(), runtime_, dt);
}

void BrackwenGameLayer::render() {
    scriptRender(debugDrawBorder_, uiHost_.get(), runtime_, ScriptHook(), ScriptHook());
}

void BrackwenGameLayer::shutdown() {
    clearDynamicObjects();
    scriptShutdown(runtime_);
}

void BrackwenGameLayer::handleEvents(VYR_Event* event) {
    scriptHandleEvent(runtime_, uiHost_.get(), event, ScriptEventHook());
}

}  // namespace VantaHollow
