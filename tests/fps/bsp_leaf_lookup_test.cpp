// The leaf lookup of the `bsp` module walks child references straight from
// the level file: every broken tree must end in -1, never a read outside it.
#include <cstdint>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "fps/bsp_module.h"
#include "tools/level_writer.h"

namespace BrackwenFrameWork {
namespace {

using VantaHollow::Testing::Bsp1File;

TEST(BspLeafLookup, BrokenTreesGiveMinusOne) {
    struct Case {
        const char* name;
        void (*edit)(Bsp1File&);
        std::int64_t want;
    };
    const Case cases[] = {
        {"sound tree: x >= 1 is in front", [](Bsp1File&) {}, 1},
        {"a node that is its own child", [](Bsp1File& f) { f.nodes[0].front = 0; }, -1},
        {"two nodes in a loop",
         [](Bsp1File& f) {
             f.nodes.push_back({.plane = 0, .front = 0, .back = 0});
             f.nodes[0].front = 1;
         },
         -1},
        {"child beyond the nodes", [](Bsp1File& f) { f.nodes[0].front = 5; }, -1},
        {"plane beyond the planes", [](Bsp1File& f) { f.nodes[0].plane = 2; }, -1},
        {"leaf beyond the leaves", [](Bsp1File& f) { f.nodes[0].front = ~2; }, -1},
        {"the most negative child", [](Bsp1File& f) { f.nodes[0].front = std::numeric_limits<std::int32_t>::min(); },
         -1},
        {"no nodes", [](Bsp1File& f) { f.nodes.clear(); }, -1},
        {"no leaves",
         [](Bsp1File& f) {
             f.leaves.clear();
             f.faces.clear();
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bsp1File file;  // one plane x = 1: front is leaf 1, back leaf 0
        c.edit(file);
        const std::vector<std::uint8_t> bytes = file.Build();
        std::ostringstream errors;
        const BspLevelView view = ParseBsp1(bytes, errors);
        ASSERT_TRUE(view.valid) << errors.str();
        EXPECT_EQ(FindBspLeafForPoint(view, 1.5f, 0.5f, 0.5f), c.want);
    }
}

}  // namespace
}  // namespace BrackwenFrameWork
