// The game layer's part in stepping the level's physics: the queue of contact
// events the `vhbspfps` functions read, and the up axis it hands the world.
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "game/game_layer.h"

namespace {

using VantaHollow::BrackwenGameLayer;

// Events numbered through relativeSpeed, so the survivors can be told apart.
std::vector<DynamicContactEvent> Numbered(size_t first, size_t count) {
    std::vector<DynamicContactEvent> events(count);
    for (size_t i = 0; i < count; ++i) events[i].relativeSpeed = static_cast<float>(first + i);
    return events;
}

TEST(GameLayerPhysics, TheEventQueueKeepsTheNewestUpToItsLimit) {
    constexpr size_t kLimit = BrackwenGameLayer::kDynamicEventLimit;
    static_assert(kLimit == 65536);
    struct Case {
        std::string_view name;
        size_t queued;  // events 0 .. queued-1 already waiting
        size_t added;   // events queued .. queued+added-1 of this frame
        size_t firstKept;
    };
    const Case cases[] = {
        {"room to spare", 10, 20, 0},
        {"filled exactly", kLimit - 5, 5, 0},
        {"one over drops the oldest", kLimit, 1, 1},
        {"a frame of a thousand drops a thousand", kLimit - 10, 1000, 990},
        {"a batch beyond the limit keeps its newest", 7, kLimit + 3, 10},
        {"an empty frame changes nothing", 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DynamicContactEvent> queue = Numbered(0, c.queued);
        BrackwenGameLayer::queueDynamicEvents(queue, Numbered(c.queued, c.added));
        const size_t last = c.queued + c.added - 1;
        ASSERT_EQ(queue.size(), last + 1 - c.firstKept);
        EXPECT_LE(queue.size(), kLimit);
        for (size_t i = 0; i < queue.size(); ++i)
            ASSERT_EQ(queue[i].relativeSpeed, static_cast<float>(c.firstKept + i));
    }
}

TEST(GameLayerPhysics, GravityStaysAlongYWithoutALoadedLevel) {
    // The session has no level until the scene loader lands; a scene marked
    // Z-up without a loaded level must not turn the world.
    BrackwenFrameWork::BspFpsSession session;
    EXPECT_FALSE(BrackwenGameLayer::physicsUpAxisZ(session));
    session.GetScene().zUp = true;
    EXPECT_FALSE(BrackwenGameLayer::physicsUpAxisZ(session));
}

}  // namespace
