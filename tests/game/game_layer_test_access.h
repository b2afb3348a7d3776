#pragma once
// The game layer's private members, for the tests that need to look inside:
// the one definition of the layer's test friend, shared by every test program
// that uses it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_layer.h"
#include "scripting/host_api.h"

namespace VantaHollow {

struct GameLayerTestAccess {
    static void Attach(BrackwenGameLayer& layer, Game::Scripting::HostApi& api) { layer.attachHostApiCore(api, false); }
    static DynamicPhysics& Physics(BrackwenGameLayer& layer) { return *layer.physics_; }
    static EntityRegistry& Entities(BrackwenGameLayer& layer) { return layer.entities_; }
    static size_t LevelCount(const BrackwenGameLayer& layer) { return layer.levels_.size(); }

    static void ExpectInitialTargets(const BrackwenGameLayer& layer) {
        // The `bsp` record.
        EXPECT_TRUE(layer.levels_.empty());
        EXPECT_EQ(layer.nextLevelHandle_, 1u);
        ASSERT_NE(layer.physics_, nullptr);

        // The `vhbspfps` record.
        EXPECT_FALSE(layer.fpsSession_.IsLevelLoaded());
        EXPECT_FALSE(layer.levelLoaded_);
        EXPECT_TRUE(layer.useTextures_);
        EXPECT_TRUE(layer.drawBatches_);
        EXPECT_TRUE(layer.depthTest_);
        EXPECT_TRUE(layer.drawSkinnedProps_);
        EXPECT_TRUE(layer.frustumCullWorld_);
        EXPECT_TRUE(layer.allowFog_);
        EXPECT_TRUE(layer.useLevelMeta_);
        EXPECT_EQ(layer.debugVisualizeMode_, 0);
        EXPECT_EQ(layer.cameraHeight_, 1.6f);
        EXPECT_EQ(layer.lastStepSeconds_, 0.0f);
        EXPECT_FALSE(layer.levelResetFlag_);
        EXPECT_EQ(layer.heldObjectId_, -1);
        EXPECT_EQ(layer.heldDistance_, 2.0f);
        EXPECT_FALSE(layer.entities_.IsAlive(EntityId{1, 1}));
        EXPECT_TRUE(layer.physics_->ListBodyIds().empty());
        EXPECT_TRUE(layer.dynamicEvents_.empty());
    }

    // The world accepts a body only for an entity alive in its registry.
    static void ExpectPhysicsBoundToEntities(BrackwenGameLayer& layer) {
        const EntityId first{1, 1};  // what the layer's registry hands out first
        EXPECT_FALSE(layer.physics_->AddBody(first, DynamicBodyDesc{}));
        const EntityId own = layer.entities_.CreateEntity();
        ASSERT_EQ(own, first);
        EXPECT_TRUE(layer.physics_->AddBody(own, DynamicBodyDesc{}));
        EXPECT_TRUE(layer.physics_->RemoveBody(own));
        EXPECT_TRUE(layer.entities_.DestroyEntity(own));
    }

    // With a device the props are baked into draw groups, as for drawing.
    static void LoadLevel(BrackwenGameLayer& layer, const std::string& path, GraphicsDevice* device = nullptr) {
        ASSERT_TRUE(layer.fpsSession_.Load(device, path));
        layer.levelLoaded_ = true;
    }
    static const std::vector<DynamicContactEvent>& Events(const BrackwenGameLayer& layer) {
        return layer.dynamicEvents_;
    }

    // What the first-person scenario reads back that no script function
    // returns: the player and camera, and the bodies of the level's props.
    static BrackwenFrameWork::BspFpsSession& Session(BrackwenGameLayer& layer) { return layer.fpsSession_; }
    static const std::vector<int64_t>& PropEntityIds(const BrackwenGameLayer& layer) { return layer.propEntityIds_; }
};

}  // namespace VantaHollow
