#pragma once
// The demo level's geometry: axis-aligned boxes, each a BSP leaf of its own
// with its six faces wound outward, over a split-plane tree of median splits,
// written as a VHBSP1 file by the level writer of tools/.

#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "tools/level_writer.h"

namespace VantaHollow::Demo {

class BoxLevel {
public:
    void AddBox(Vec3 min, Vec3 max, std::uint32_t material);
    [[nodiscard]] Testing::Bsp1File Build() const;

private:
    struct Box {
        Vec3 min, max;
        std::uint32_t material;
    };
    std::vector<Box> boxes_;
};

}  // namespace VantaHollow::Demo
