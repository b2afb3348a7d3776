#pragma once
// The spatial hash of the pair search, shared by the search over every body
// and the one that copies unchanged sleepers' contacts: both must meet each
// pair in the same visit and order, so they read one set of cells.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "physics/dynamic_contact.h"

namespace vh::physics {

inline constexpr uint32_t kStaticWorldBit = 1;  // mask bit 0: the body meets the static world
inline constexpr uint32_t kTriggerBit = 8;      // layer bit 3: contacts are reported, never solved

inline int64_t PairCellKey(int64_t x, int64_t y, int64_t z) { return (x * 73856093) ^ (y * 19349663) ^ (z * 83492791); }

// The neighbour cell of a visit's 3 x 3 x 3 block, in visiting order (z, then
// y, then x, each from -1 to 1).
inline int64_t BlockOffset(int offset, int axis) {
    return (axis == 0 ? offset % 3 : axis == 1 ? offset / 3 % 3 : offset / 9) - 1;
}

// Each body's cell and the hot fields of its proxy, side by side.
struct PairGrid {
    float cell = 0.0f;
    // No two shapes reach further than one cell, so a touching pair lies in
    // neighbouring cells and the visit of the body of lower index finds it.
    bool neighboursOnly = false;
    std::vector<int64_t> cellX, cellY, cellZ;
    std::vector<Vec3> position;
    std::vector<float> reach;

    explicit PairGrid(std::span<const DynamicBodyProxy> proxies);

    int64_t Key(size_t body) const { return PairCellKey(cellX[body], cellY[body], cellZ[body]); }
    int64_t BlockKey(size_t body, int offset) const {
        return PairCellKey(cellX[body] + BlockOffset(offset, 0), cellY[body] + BlockOffset(offset, 1),
                           cellZ[body] + BlockOffset(offset, 2));
    }
    // Whether body's key is among the keys of from's block.
    bool ListedNear(size_t from, size_t body) const;
    // Shapes whose reaches do not meet cannot touch; the margins cover
    // rounding and the box test's tolerance.
    bool ReachesMeet(size_t i, size_t j) const;
};

// Open addressing from a cell key to its run [first, last) in the grid
// sorted by key; at most half full.
class PairCellTable {
public:
    explicit PairCellTable(const std::vector<std::pair<int64_t, uint32_t>>& grid);
    std::pair<uint32_t, uint32_t> Find(int64_t key) const;

private:
    struct Slot {
        int64_t key = 0;
        uint32_t first = 0;
        uint32_t last = 0;  // 0: empty (a run never ends at 0)
    };
    static size_t Hash(int64_t key) {
        uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
};

// Each body's key beside its index, sorted: each key's bodies form one run,
// in body order.
std::vector<std::pair<int64_t, uint32_t>> SortedPairCells(const PairGrid& grid);

// The search's visits: for each body that skip(i) leaves in, the bodies of
// its 27 block keys that it is the one to consider, meet(i, offset, j). Each
// unordered pair is considered once, when it is first found: while visiting
// the body of lower index, unless a key shared by chance hides it from that
// body's block and only the other body's visit finds it. The stamps keep a
// body that is listed under two of the 27 keys (keys shared by chance again)
// from being found twice in one visit.
template <typename Skip, typename Meet>
void VisitPairs(const PairGrid& grid, const std::vector<std::pair<int64_t, uint32_t>>& cells,
                const PairCellTable& table, Skip&& skip, Meet&& meet) {
    const size_t count = grid.position.size();
    std::vector<uint32_t> stamp(count, UINT32_MAX);
    for (size_t i = 0; i < count; ++i) {
        if (skip(i)) continue;
        for (int offset = 0; offset < 27; ++offset) {
            const auto [first, last] = table.Find(grid.BlockKey(i, offset));
            for (uint32_t k = first; k < last; ++k) {
                const uint32_t j = cells[k].second;
                if (j == i || (j < i && grid.neighboursOnly) || stamp[j] == i) continue;
                stamp[j] = static_cast<uint32_t>(i);
                if (!grid.ReachesMeet(i, j)) continue;
                if (j < i && grid.ListedNear(j, i)) continue;  // considered in j's visit
                meet(i, offset, static_cast<size_t>(j));
            }
        }
    }
}

// The narrowphase of one pair of the search, lo the body of lower index: on
// true, the contact as generation reports it. Each body must accept the
// other's layer.
bool TestBodyPair(const DynamicBodyProxy& a, const DynamicBodyProxy& b, DynamicContact& out);

}  // namespace vh::physics
