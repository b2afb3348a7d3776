// The `vhbspfps` module as the game layer binds it: its functions reach the
// layer's own members, and a second attach to the same table rebinds every
// function to the second layer.
#include <memory>

#include <gtest/gtest.h>

#include "game/game_layer.h"
#include "scripting/host_api.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/game/game_layer_test_access.h"

namespace VantaHollow {
namespace {

using BindingTesting::Call;
using BindingTesting::F;
using BindingTesting::I;
using HostApiTesting::sameValue;

int64_t CreateObject(const Game::Scripting::HostApi& api) {
    return Call(api, "vhbspfps", "createDynamicObject", {F(0), F(1), F(0), F(1)}).asInt();
}

TEST(BspFpsModuleLayer, FunctionsReachTheLayerThatAttachedLast) {
    auto first = std::make_unique<BrackwenGameLayer>();
    auto second = std::make_unique<BrackwenGameLayer>();
    Game::Scripting::HostApi api;

    GameLayerTestAccess::Attach(*first, api);
    const int64_t id = CreateObject(api);
    ASSERT_GE(id, 0);
    const EntityId entity = EntityIdFromU64(static_cast<uint64_t>(id));
    EXPECT_TRUE(GameLayerTestAccess::Physics(*first).HasBody(entity));
    EXPECT_TRUE(sameValue(Call(api, "vhbspfps", "getHeldDynamicDistance"), F(2.0)));
    // Without a level the session's functions refuse.
    EXPECT_TRUE(sameValue(Call(api, "vhbspfps", "getBeeEntityCount"), I(0)));

    GameLayerTestAccess::Attach(*second, api);
    EXPECT_TRUE(GameLayerTestAccess::Physics(*second).ListBodyIds().empty());
    const int64_t again = CreateObject(api);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(GameLayerTestAccess::Physics(*second).HasBody(EntityIdFromU64(static_cast<uint64_t>(again))));
    EXPECT_EQ(GameLayerTestAccess::Physics(*first).ListBodyIds().size(), 1u);
    // Both registries hand out the same first id: destroying it through the
    // table takes the second layer's object and leaves the first one's.
    ASSERT_EQ(again, id);
    EXPECT_TRUE(sameValue(Call(api, "vhbspfps", "destroyDynamicObject", {I(id)}), BindingTesting::B(true)));
    EXPECT_FALSE(GameLayerTestAccess::Physics(*second).HasBody(entity));
    EXPECT_TRUE(GameLayerTestAccess::Physics(*first).HasBody(entity));
}

}  // namespace
}  // namespace VantaHollow
