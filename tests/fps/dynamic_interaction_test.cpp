// Interaction notifications: two per interaction, the action-specific one
// first, with one sender and one payload.

#include "fps/dynamic_interaction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace BrackwenFrameWork {
namespace {

// Collects notifications in the order of delivery, under a clock that stays at zero. The observer
// captures this, so a fixture must not be copied or moved once built.
struct HubFixture {
    NotificationHub hub{[] { return int64_t{0}; }};
    std::vector<Notification> seen;
    HubFixture() {
        hub.AddObserver("", [this](const Notification& n) { seen.push_back(n); });
    }
};

TEST(DynamicInteraction, PostsTheActionNameFirstThenThePlainName) {
    HubFixture f;
    // The id is 2^32 + 2: cut to 32 bits it would be written as 2.
    PostDynamicInteraction(f.hub, "pickup", 4294967298, 1.0f, 0.0f, 2.0f);
    f.hub.Pump(16);
    ASSERT_EQ(f.seen.size(), 2u);
    EXPECT_EQ(f.seen[0].name, "dynamic.interaction.pickup");
    EXPECT_EQ(f.seen[1].name, "dynamic.interaction");
    const std::string payload =
        "action=pickup;entityId=4294967298;strengthScale=1.000000;speed=0.000000;distance=2.000000";
    for (const Notification& n : f.seen) {
        EXPECT_EQ(n.sender, "4294967298");
        EXPECT_EQ(n.payload, payload);
    }
}

TEST(DynamicInteraction, PayloadNumbers) {
    // The id is written as a signed number, so -1 does not turn into 18446744073709551615.
    EXPECT_EQ(DynamicInteractionPayload("throw", -1, 4.0f, 12.5f, 0.0f),
              "action=throw;entityId=-1;strengthScale=4.000000;speed=12.500000;distance=0.000000");
}

}  // namespace
}  // namespace BrackwenFrameWork
