#pragma once
// The records through which the `bsp` and `vhbspfps` script modules reach the
// game layer: plain pointers to the layer's own members, which never move
// while the layer lives. Every function object of those modules keeps a copy.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_level.h"
#include "physics/dynamic_physics.h"
#include "physics/entity_registry.h"

class BspSceneRenderer;

namespace BrackwenFrameWork {

class BspFpsSession;

struct ScriptBspHostState {
    std::unordered_map<int64_t, std::unique_ptr<BspLevel>>* levels = nullptr;
    uint64_t* nextLevelHandle = nullptr;
    DynamicPhysics* physics = nullptr;
};

struct ScriptBspFpsHostState {
    BspFpsSession* session = nullptr;
    BspSceneRenderer* sceneRenderer = nullptr;
    bool* levelLoaded = nullptr;
    bool* useTextures = nullptr;
    bool* drawBatches = nullptr;
    bool* depthTest = nullptr;
    bool* drawSkinnedProps = nullptr;
    bool* frustumCullWorld = nullptr;
    bool* allowFog = nullptr;
    bool* useMetaRenderSettings = nullptr;
    int32_t* debugVisualizeMode = nullptr;
    float* cameraHeight = nullptr;
    float* lastStepDt = nullptr;
    bool* levelResetFlag = nullptr;
    int64_t* heldObjectId = nullptr;
    float* heldDistance = nullptr;
    EntityRegistry* entities = nullptr;
    DynamicPhysics* physics = nullptr;
    std::vector<DynamicContactEvent>* contactEvents = nullptr;
};

}  // namespace BrackwenFrameWork
