// The game layer's members that the `bsp` and `vhbspfps` host-state records
// point at: the values a new layer gives them, which its attach step leaves
// alone, and the physics world bound to the layer's own registry.
#include <memory>

#include <gtest/gtest.h>

#include "game/game_layer.h"
#include "scripting/host_api.h"

namespace VantaHollow {

struct GameLayerTestAccess {
    static void Attach(BrackwenGameLayer& layer, Game::Scripting::HostApi& api) { layer.attachHostApiCore(api, false); }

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
};

namespace {

TEST(ScriptHostStateTargets, ANewLayerStartsFromTheDocumentedValuesAndAttachingKeepsThem) {
    auto layer = std::make_unique<BrackwenGameLayer>();
    GameLayerTestAccess::ExpectInitialTargets(*layer);
    GameLayerTestAccess::ExpectPhysicsBoundToEntities(*layer);

    // A new table, as when another program is launched, sees the same values.
    for (int table = 0; table < 2; ++table) {
        auto api = std::make_unique<Game::Scripting::HostApi>();
        GameLayerTestAccess::Attach(*layer, *api);
        GameLayerTestAccess::ExpectInitialTargets(*layer);
    }
}

}  // namespace
}  // namespace VantaHollow
