#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"

namespace {

constexpr uint32_t kEnter = 0;
constexpr uint32_t kStay = 1;
constexpr uint32_t kExit = 2;

class ContactPairs : public ::testing::Test {
protected:
    void Update(const std::vector<DynamicContact>& contacts) { world.UpdateContactPairs(contacts); }
    std::vector<DynamicContactEvent> Take() { return world.TakeContactEvents(); }

    EntityRegistry registry;
    DynamicPhysics world{&registry};
    const EntityId a = registry.CreateEntity();
    const EntityId b = registry.CreateEntity();
    const EntityId c = registry.CreateEntity();
};

DynamicContact OnWorld(EntityId id, float y, float speed = 1.0f) {
    return DynamicContact{.a = id, .normal = {0, 1, 0}, .position = {0, y, 0}, .depth = 0.1f, .relativeSpeed = speed};
}

DynamicContact Between(EntityId x, EntityId y, Vec3 normal, float speed = 2.0f) {
    return DynamicContact{
        .a = x, .b = y, .normal = normal, .position = {1, 2, 3}, .depth = 0.1f, .relativeSpeed = speed};
}

TEST_F(ContactPairs, RestingOnTheWorldThenLifted) {
    const uint32_t expected[] = {kEnter, kStay, kStay};
    for (int step = 0; step < 3; ++step) {
        Update({OnWorld(a, static_cast<float>(step))});
        const std::vector<DynamicContactEvent> events = Take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].phase, expected[step]);
        EXPECT_EQ(events[0].self, a);
        EXPECT_EQ(events[0].other, EntityId{});
        EXPECT_EQ(events[0].relativeSpeed, 1.0f);
    }
    Update({});
    const std::vector<DynamicContactEvent> events = Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, kExit);
    EXPECT_EQ(events[0].other, EntityId{});
    EXPECT_EQ(events[0].relativeSpeed, 0.0f);
    EXPECT_EQ(events[0].position.y, 2.0f);  // the last contact's
    EXPECT_TRUE(Take().empty());
    Update({});
    EXPECT_TRUE(Take().empty());
}

// Every contact of a pair new in the step is marked as begun; the contacts
// of a pair that touched in the last step (in either order) are not.
TEST_F(ContactPairs, ContactsOfAPairNewInTheStepAreMarkedAsBegun) {
    EXPECT_EQ(world.UpdateContactPairs({{Between(a, b, {1, 0, 0})}}), (std::vector<uint8_t>{1}));
    EXPECT_EQ(world.UpdateContactPairs({{OnWorld(a, 5.0f, 3.0f), OnWorld(a, 6.0f, 4.0f), Between(b, a, {-1, 0, 0}),
                                         Between(a, b, {1, 0, 0})}}),
              (std::vector<uint8_t>{1, 1, 0, 0}));
}

TEST_F(ContactPairs, OnePairOneEventFromItsFirstContact) {
    Update({OnWorld(a, 5.0f, 3.0f), OnWorld(a, 6.0f, 4.0f), Between(a, b, {1, 0, 0}), Between(b, a, {-1, 0, 0})});
    const std::vector<DynamicContactEvent> events = Take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].position.y, 5.0f);
    EXPECT_EQ(events[0].relativeSpeed, 3.0f);
    EXPECT_EQ(events[1].self, a);
    EXPECT_EQ(events[1].other, b);
    EXPECT_EQ(events[1].normal.x, 1.0f);
}

TEST_F(ContactPairs, SwappedBodiesStayWithTheNewOrder) {
    Update({Between(a, b, {1, 0, 0})});
    Take();
    Update({Between(b, a, {-1, 0, 0}, 7.0f)});
    std::vector<DynamicContactEvent> events = Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, kStay);
    EXPECT_EQ(events[0].self, b);
    EXPECT_EQ(events[0].other, a);
    EXPECT_EQ(events[0].normal.x, -1.0f);
    EXPECT_EQ(events[0].relativeSpeed, 7.0f);

    Update({});
    events = Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, kExit);
    EXPECT_EQ(events[0].self, b);  // as last seen
    EXPECT_EQ(events[0].normal.x, -1.0f);
    EXPECT_EQ(events[0].relativeSpeed, 0.0f);
}

TEST_F(ContactPairs, EventsOfEveryStepAreKeptUntilTaken) {
    // Several steps run before the game takes the events: a touch that starts
    // and ends between two takes is still reported, and enter precedes stay.
    Update({Between(a, b, {1, 0, 0})});
    Update({Between(a, b, {1, 0, 0}), OnWorld(c, 0.0f)});
    Update({Between(a, b, {1, 0, 0})});
    const std::vector<DynamicContactEvent> events = Take();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].phase, kEnter);
    EXPECT_EQ(events[1].phase, kStay);
    EXPECT_EQ(events[2].phase, kEnter);
    EXPECT_EQ(events[2].self, c);
    EXPECT_EQ(events[3].phase, kStay);
    EXPECT_EQ(events[4].phase, kExit);
    EXPECT_EQ(events[4].self, c);
}

TEST_F(ContactPairs, OrderOfEvents) {
    // Enter and stay follow the step's contacts; exits follow the order in
    // which the pairs began to touch, whatever order they were seen in since.
    Update({Between(b, c, {0, 0, 1}), OnWorld(a, 0.0f)});
    Update({OnWorld(c, 0.0f), OnWorld(a, 0.0f), Between(b, c, {0, 0, 1})});
    std::vector<DynamicContactEvent> events = Take();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2].phase, kEnter);
    EXPECT_EQ(events[2].self, c);
    EXPECT_EQ(events[3].self, a);
    EXPECT_EQ(events[4].self, b);

    Update({});
    events = Take();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].self, b);  // touching since the first step
    EXPECT_EQ(events[1].self, a);
    EXPECT_EQ(events[2].self, c);  // since the second
    for (const DynamicContactEvent& e : events) EXPECT_EQ(e.phase, kExit);
}

}  // namespace
