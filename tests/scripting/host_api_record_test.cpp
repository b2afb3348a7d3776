// The host API record and the map from host index to member: copies and
// moves of the record, and which member each host index reaches.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "scripting/host_api.h"
#include "scripting/host_index_map.h"
#include "tests/scripting/host_api_test_values.h"

namespace {

using namespace HostApiTesting;
using Game::Scripting::HostApi;
using Game::Scripting::HostApiSpec;
using Game::Scripting::kHostApiMemberCount;
using Game::Scripting::kHostIndexMap;

std::ptrdiff_t offsetIn(const HostApi& api, const void* member) {
    return static_cast<const char*>(member) - reinterpret_cast<const char*>(&api);
}

TEST(HostApiRecordTest, CopiesCallTheSameCallables) {
    int fps = 30;
    HostApi api;
    api.game.getFps = [&fps] { return static_cast<std::int64_t>(fps); };
    api.input.getActiveProfile = [] { return std::string("pad"); };

    HostApi copy = api;
    api.game.getFps = nullptr;  // the copy keeps its own function object
    fps = 60;
    ASSERT_TRUE(copy.game.getFps);
    EXPECT_EQ(copy.game.getFps(), 60);
    EXPECT_EQ(copy.input.getActiveProfile(), "pad");
    EXPECT_FALSE(copy.window.getWidth);
}

TEST(HostApiRecordTest, MovingLeavesTheSourceEmpty) {
    HostApi api;
    api.game.log = [](std::string_view) {};
    api.window.getSize = [](float* w, float* h) {
        *w = 640.0f;
        *h = 480.0f;
        return true;
    };
    api.input.getActiveProfile = [] { return std::string("pad"); };

    HostApi moved(std::move(api));
    EXPECT_FALSE(api.game.log);
    EXPECT_FALSE(api.window.getSize);
    EXPECT_FALSE(api.input.getActiveProfile);
    EXPECT_TRUE(moved.game.log);
    EXPECT_TRUE(moved.input.getActiveProfile);

    HostApi assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.window.getSize);
    float w = 0.0f;
    float h = 0.0f;
    ASSERT_TRUE(assigned.window.getSize);
    EXPECT_TRUE(assigned.window.getSize(&w, &h));
    EXPECT_EQ(w, 640.0f);
}

// Each entry names its member by address. All members but getSize are reached,
// each by one index, except addObserver, reached by 293 and by 295.
TEST(HostIndexMapTest, EveryMemberButGetSizeIsReachedOnce) {
    const HostApi api;
    const std::ptrdiff_t memberSize = sizeof(api.game.log);
    std::map<std::ptrdiff_t, std::set<std::uint64_t>> indicesByMember;
    for (const auto& entry : kHostIndexMap) {
        const std::ptrdiff_t offset = offsetIn(api, entry.member(api));
        ASSERT_GE(offset, 0);
        ASSERT_LT(offset, static_cast<std::ptrdiff_t>(sizeof(HostApi)));
        ASSERT_EQ(offset % memberSize, 0);
        indicesByMember[offset].insert(entry.hostIndex);
    }
    EXPECT_EQ(indicesByMember.size(), kHostApiMemberCount - 1);
    for (const auto& [offset, indices] : indicesByMember) {
        if (indices.size() != 1) {
            EXPECT_EQ(offset, offsetIn(api, &api.notification.addObserver));
            EXPECT_EQ(indices, (std::set<std::uint64_t>{293, 295}));
        }
    }
    EXPECT_EQ(indicesByMember.count(offsetIn(api, &api.window.getSize)), 0u);
}

// Spot checks that the map names the member the index is documented for, not
// its neighbour: an entry calls exactly the member at its address.
TEST(HostIndexMapTest, IndicesReachTheirNamedMembers) {
    const HostApi api;
    struct Case {
        std::string_view name;
        std::uint64_t hostIndex;
        const void* member;
    };
    const Case cases[] = {
        {"getWidth is index 7, not its position", 7, &api.window.getWidth},
        {"drawRect sits after the RGBA draws", 18, &api.renderer.drawRect},
        {"submitGameSettings", 404, &api.game.submitGameSettings},
        {"drawTileMap before createTileMap", 53, &api.renderer.drawTileMap},
        {"forget is the last thread index before the fills", 99, &api.threading.forget},
        {"video.setVolume is the last index", 439, &api.video.setVolume},
        {"entity.addObserver is not the notification one", 325, &api.entity.addObserver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kHostIndexMap[c.hostIndex].member(api), c.member);
    }
}

}  // namespace
