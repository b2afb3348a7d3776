#pragma once
// What contact generation keeps of sleeping bodies from one step to the next.
// A sleeper meets the static world and the other sleepers through nothing but
// its position, rotation, velocity, shape and layers; while all of those stay
// the same, bit for bit, its contacts are the ones it got when it was last
// probed, so they are copied instead of probed and searched again. A body is
// therefore kept under those values and dropped the moment one of them
// differs (a wake, a setter, a command, a push by the solver). What lies
// outside the bodies drops everything: a new hook or level behind it, the up
// axis, a body added or removed, or a new cell size of the pair search.

#include <compare>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/dynamic_contact.h"

// Where the pair search meets a pair: in the visit of body `visitor`, at
// neighbour cell `offset` (0..26) of its block, then by the other body's
// index. Sorting by it gives the search's own order.
struct PairRank {
    uint32_t visitor = 0;
    uint32_t offset = 0;
    uint32_t other = 0;
    auto operator<=>(const PairRank&) const = default;
};

struct KeptBody {
    uint32_t serial = 0;  // 0: nothing kept
    Vec3 position{};
    Quat rotation{};
    Vec3 linearVelocity{};
    ColliderKind kind = ColliderKind::Box;
    Vec3 halfExtents{};
    float radius = 0.0f;
    uint32_t layer = 0;
    uint32_t mask = 0;
    uint32_t blockEntries = 0;  // in ContactKeep::blocks
    std::vector<DynamicContact> statics;
};

// A contact between two kept bodies, valid while both keep their serials.
struct KeptPair {
    PairRank rank;
    uint32_t lo = 0;
    uint32_t hi = 0;
    uint32_t serialLo = 0;
    uint32_t serialHi = 0;
    DynamicContact contact;
};

// A kept body's visit reaching a cell key: an awake body in that cell is met
// in that visit, at that offset.
struct KeptBlockEntry {
    uint32_t body = 0;
    uint32_t offset = 0;
    uint32_t serial = 0;
};

struct ContactKeep {
    bool enabled = true;  // off: every step probes and searches everything
    bool primed = false;
    float cell = 0.0f;
    bool neighboursOnly = false;
    std::vector<uint64_t> ids;     // the bodies of the search, in its order
    std::vector<KeptBody> bodies;  // by index in ids
    std::vector<KeptPair> pairs;
    std::unordered_map<int64_t, std::vector<KeptBlockEntry>> blocks;
    size_t liveEntries = 0;
    size_t staleEntries = 0;
    uint32_t nextSerial = 1;

    void Drop() {
        primed = false;
        ids.clear();
        bodies.clear();
        pairs.clear();
        blocks.clear();
        liveEntries = 0;
        staleEntries = 0;
    }
};
