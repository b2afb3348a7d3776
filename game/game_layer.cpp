#include "game/game_layer.h"

#include "core/notification_hub.h"
#include "bindings/host_api_binder.h"
#include "fps/script_host_states.h"
#include "scripting/host_api.h"

namespace VantaHollow {
namespace {

constexpr size_t kNotificationPumpLimit = 4096;
// Clearance kept between bodies and the level's geometry, in metres.
constexpr float kStaticRaycastSkin = 0.06f;

}  // namespace

BrackwenGameLayer::BrackwenGameLayer() : physics(std::make_unique<DynamicPhysics>(&entities)) {
  physics->SetStaticRaycast(StaticRaycastHook{
      .callback = &BrackwenGameLayer::physicsRaycastCallback,
      .context = &fpsSession,
      .skin = kStaticRaycastSkin,
  });
}

StaticRaycastHit BrackwenGameLayer::physicsRaycastCallback(StaticRaycastHit& result, void* context, Vec3 origin,
                                                           Vec3 direction, float maxDistance) {
  result = StaticRaycastHit{.hit = false, .distance = 0.0f, .point = {}, .normal = {0.0f, 1.0f, 0.0f}};
  const auto* session = static_cast<const BrackwenFrameWork::BspFpsSession*>(context);
  if (!session || !session->IsLevelLoaded()) return result;
  const WorldRaycastHit hit = session->RaycastWorld(origin, direction, maxDistance);
  if (hit.hit) {
    result.hit = true;
    result.point = hit.point;
    result.distance = hit.distance;
    result.normal = hit.normal;
  }
  return result;
}

void BrackwenGameLayer::init() {
  const HostApiFactory factory = [this](bool isSource) {
    auto api = std::make_unique<Game::Scripting::HostApi>();
    attachHostApiCore(*api, isSource);
    attachHostApiUi(*api);
    return api;
  };
  startScripts(debugDrawBorder, uiHost, runtime, pendingNextBytecode, launchingBytecode, factory);
}

bool BrackwenGameLayer::recordNextBytecode(std::string_view path) {
  if (path.empty() || launchingBytecode) return false;
  pendingNextBytecode.assign(path);
  return true;
}

void BrackwenGameLayer::attachHostApiCore(Game::Scripting::HostApi& api, bool isSource) {
  BrackwenFrameWork::AttachHostApiCoreBase(api, isSource,
                                           [this](std::string_view path) { return recordNextBytecode(path); });
  BrackwenFrameWork::AttachHostApiBspFps(api, BrackwenFrameWork::ScriptBspFpsHostState{
                                                  .session = &fpsSession,
                                                  .sceneRenderer = &sceneRenderer,
                                                  .levelLoaded = &levelLoaded,
                                                  .useTextures = &useTextures,
                                                  .drawBatches = &drawBatches,
                                                  .depthTest = &depthTest,
                                                  .drawSkinnedProps = &drawSkinnedProps,
                                                  .frustumCullWorld = &frustumCullWorld,
                                                  .allowFog = &allowFog,
                                                  .useMetaRenderSettings = &useLevelMeta,
                                                  .debugVisualizeMode = &debugVisualizeMode,
                                                  .cameraHeight = &cameraHeight,
                                                  .lastStepDt = &lastStepSeconds,
                                                  .levelResetFlag = &levelResetFlag,
                                                  .heldObjectId = &heldObjectId,
                                                  .heldDistance = &heldDistance,
                                                  .entities = &entities,
                                                  .physics = physics.get(),
                                                  .contactEvents = &dynamicEvents,
                                              });
  BrackwenFrameWork::AttachHostApiBsp(api, BrackwenFrameWork::ScriptBspHostState{
                                               .levels = &levels,
                                               .nextLevelHandle = &nextLevelHandle,
                                               .physics = physics.get(),
                                           });
  BrackwenFrameWork::AttachHostApiImage(api);
}

void BrackwenGameLayer::attachHostApiUi(Game::Scripting::HostApi& api) {
  // Read at each call: the ui functions reach whichever host exists then.
  BrackwenFrameWork::AttachHostApiUi(api, this, [this] { return uiHost.get(); });
}

void BrackwenGameLayer::update(float dt) {
  if (physics) {
    syncDynamicObjects();
    physics->Step(dt);
    std::vector<DynamicContactEvent> events = physics->TakeContactEvents();
    for (const DynamicContactEvent& event : events) postCollisionNotifications(event);
    dynamicEvents.insert(dynamicEvents.end(), events.begin(), events.end());
  }
  // Collision notifications of this frame reach their observers before the
  // script's tick.
  BrackwenFrameWork::NotificationHub::Instance().Pump(kNotificationPumpLimit);
  scriptTick(uiHost.get(), runtime, dt);
}

void BrackwenGameLayer::render() { scriptRender(debugDrawBorder, uiHost.get(), runtime, ScriptHook(), ScriptHook()); }

void BrackwenGameLayer::shutdown() {
  clearDynamicObjects();
  scriptShutdown(runtime);
}

void BrackwenGameLayer::handleEvents(VYR_Event* event) {
  scriptHandleEvent(runtime, uiHost.get(), event, ScriptEventHook());
}

}  // namespace VantaHollow
