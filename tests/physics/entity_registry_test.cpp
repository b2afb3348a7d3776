/*
 * Checks how EntityRegistry hands out, retires and reuses entity handles. A handle pairs a slot
 * index with a generation, and it is alive only while both match the slot. Destroying an entity
 * frees its slot for the next create, which returns the same index under a new generation, so old
 * handles stop working. Each case runs on a registry of its own because the expected indices count
 * from the first create.
 */
#include "physics/entity_registry.h"

#include <functional>
#include <string_view>

#include <gtest/gtest.h>

// Reaches a slot's generation, which only 2^32 destroys would walk to the top.
struct EntityRegistryTestAccess {
    // The index must name a slot that exists. Handles made earlier for that slot no longer match
    // afterwards, so the caller builds a new one with the generation set here.
    static void SetGeneration(EntityRegistry& r, uint32_t index, uint32_t generation) {
        r.slots_[index].generation = generation;
    }
};

namespace {

TEST(EntityRegistry, Cases) {
    struct Case {
        std::string_view name;
        std::function<void(EntityRegistry&)> run;
    };
    const Case cases[] = {
        {"first two entities",
         [](EntityRegistry& r) {
             // Indices and generations both start at 1, which leaves the all-zero EntityId free to
             // mean no entity.
             EXPECT_EQ(r.CreateEntity(), (EntityId{1, 1}));
             EXPECT_EQ(r.CreateEntity(), (EntityId{2, 1}));
         }},
        {"reuse bumps the generation and kills the old handle",
         [](EntityRegistry& r) {
             const EntityId first = r.CreateEntity();
             ASSERT_TRUE(r.DestroyEntity(first));
             const EntityId second = r.CreateEntity();
             EXPECT_EQ(second, (EntityId{first.index, 2}));
             EXPECT_FALSE(r.IsAlive(first));
             EXPECT_FALSE(r.DestroyEntity(first));
             EXPECT_FALSE(r.GetPosition(first).has_value());
             EXPECT_FALSE(r.SetPosition(first, {1, 2, 3}));
             EXPECT_TRUE(r.IsAlive(second));
         }},
        {"double destroy leaves the free list alone",
         [](EntityRegistry& r) {
             const EntityId a = r.CreateEntity();
             const EntityId b = r.CreateEntity();
             ASSERT_TRUE(r.DestroyEntity(a));
             EXPECT_FALSE(r.DestroyEntity(a));
             EXPECT_EQ(r.CreateEntity().index, a.index);
             // Had the second destroy listed the slot again, this create would return a.index once
             // more. With the list empty, the registry grows to index 3 instead.
             EXPECT_EQ(r.CreateEntity().index, b.index + 1);  // the list held one slot only
         }},
        {"free list is last in first out",
         [](EntityRegistry& r) {
             const EntityId a = r.CreateEntity();
             const EntityId b = r.CreateEntity();
             r.DestroyEntity(a);
             r.DestroyEntity(b);
             EXPECT_EQ(r.CreateEntity().index, b.index);
             EXPECT_EQ(r.CreateEntity().index, a.index);
         }},
        {"invalid handles",
         [](EntityRegistry& r) {
             const EntityId live = r.CreateEntity();
             // In turn: the default handle, index 0 with two generations, an index past the last
             // slot, and the live index with a generation not yet issued.
             for (const EntityId id : {EntityId{}, EntityId{0, 1}, EntityId{0, live.generation}, EntityId{99, 1},
                                       EntityId{live.index, live.generation + 1}}) {
                 EXPECT_FALSE(r.IsAlive(id));
                 EXPECT_FALSE(r.GetPosition(id).has_value());
                 EXPECT_FALSE(r.SetPosition(id, {1, 1, 1}));
                 EXPECT_FALSE(r.DestroyEntity(id));
             }
             EXPECT_TRUE(r.IsAlive(live));
         }},
        {"generation wraps past zero to one",
         [](EntityRegistry& r) {
             const EntityId id = r.CreateEntity();
             // The next step from 0xffffffff would be 0, which is skipped, so the reused slot
             // comes back with generation 1.
             EntityRegistryTestAccess::SetGeneration(r, id.index, 0xffffffffu);
             const EntityId top{id.index, 0xffffffffu};
             ASSERT_TRUE(r.IsAlive(top));
             ASSERT_TRUE(r.DestroyEntity(top));
             EXPECT_EQ(r.CreateEntity(), (EntityId{id.index, 1}));
             EXPECT_FALSE(r.IsAlive(top));
         }},
        {"the 64-bit form puts the index low",
         [](EntityRegistry&) {
             // Index 3 and generation 2 give 3 + 2 * 2^32 = 8589934595, and the way back restores
             // both.
             EXPECT_EQ(EntityIdToU64(EntityId{3, 2}), 3u + (2ull << 32));
             EXPECT_EQ(EntityIdFromU64(3u + (2ull << 32)), (EntityId{3, 2}));
             EXPECT_EQ(EntityIdToU64(EntityId{}), 0u);
         }},
        {"a reused slot starts at the origin",
         [](EntityRegistry& r) {
             const EntityId a = r.CreateEntity();
             ASSERT_TRUE(r.SetPosition(a, {4, 5, 6}));
             r.DestroyEntity(a);
             const EntityId b = r.CreateEntity();
             // Without the same slot, the zeros below would say nothing about clearing the old
             // position.
             ASSERT_EQ(b.index, a.index);
             const auto p = r.GetPosition(b);
             ASSERT_TRUE(p.has_value());
             EXPECT_EQ(p->x, 0.0f);
             EXPECT_EQ(p->y, 0.0f);
             EXPECT_EQ(p->z, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityRegistry registry;
        c.run(registry);
    }
}

}  // namespace
