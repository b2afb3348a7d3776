#pragma once
// EntityRegistry: generational handles of the world entities of a level (its
// dynamic objects above all) and the world position of each live entity.
//
// A handle names a slot and the generation the slot had when the entity was
// created, so a destroyed entity's handle never becomes valid again until the
// slot's 32-bit generation wraps. Slot 0 is reserved: index 0 is the null
// handle. Freed slots are reused last in, first out.
//
// Main thread only; no locking.

#include <cstdint>
#include <optional>
#include <vector>

#include "physics/physics_math.h"

struct EntityId {
    uint32_t index = 0;       // 0: no entity
    uint32_t generation = 0;  // never 0 for a live entity

    bool operator==(const EntityId&) const = default;
};

// The handle as one number: index in the low half, generation in the high half.
inline uint64_t EntityIdToU64(EntityId id) {
    return static_cast<uint64_t>(id.index) | (static_cast<uint64_t>(id.generation) << 32);
}
inline EntityId EntityIdFromU64(uint64_t value) {
    return EntityId{static_cast<uint32_t>(value & 0xffffffffu), static_cast<uint32_t>(value >> 32)};
}

class EntityRegistry {
public:
    EntityRegistry();

    // A new live entity at (0, 0, 0).
    EntityId CreateEntity();
    // False for an invalid handle, which changes nothing.
    bool DestroyEntity(EntityId id);
    bool IsAlive(EntityId id) const;
    std::optional<Vec3> GetPosition(EntityId id) const;
    bool SetPosition(EntityId id, Vec3 position);
    // Counts every change: an entity created or destroyed, a position set to
    // other bits than it had. Equal revisions mean nothing changed in between.
    uint64_t Revision() const { return revision_; }

private:
    friend struct EntityRegistryTestAccess;

    struct Slot {
        uint32_t generation = 1;
        bool alive = false;
        uint32_t nextFree = 0;
    };

    std::vector<Slot> slots_;
    std::vector<Vec3> positions_;  // parallel to slots
    uint32_t freeHead_ = 0;
    uint32_t freeCount_ = 0;  // the free list is empty at 0, whatever freeHead holds
    uint64_t revision_ = 0;
};
