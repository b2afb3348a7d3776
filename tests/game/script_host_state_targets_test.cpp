// The game layer's members that the `bsp` and `vhbspfps` host-state records
// point at: the values a new layer gives them, which its attach step leaves
// alone, and the physics world bound to the layer's own registry.
#include <memory>

#include <gtest/gtest.h>

#include "game/game_layer.h"
#include "scripting/host_api.h"
#include "tests/game/game_layer_test_access.h"

namespace VantaHollow {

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
