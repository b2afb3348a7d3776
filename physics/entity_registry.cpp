/*
 * Keeps slots and positions in two vectors that grow together, with a free list threaded through
 * the dead slots. Operations on a handle go through IsAlive first, so a stale one reads and
 * changes nothing.
 */
#include "physics/entity_registry.h"

#include <cstring>

EntityRegistry::EntityRegistry() {
    slots_.push_back(Slot{});
    positions_.push_back(Vec3{});
}

EntityId EntityRegistry::CreateEntity() {
    uint32_t index = 0;
    if (freeCount_ > 0) {
        index = freeHead_;
        freeHead_ = slots_[index].nextFree;
        --freeCount_;
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{});
        positions_.push_back(Vec3{});
    }
    slots_[index].alive = true;
    positions_[index] = Vec3{};
    ++revision_;
    // DestroyEntity already advanced the generation, so a reused slot yields a handle unequal to
    // its predecessor.
    return EntityId{index, slots_[index].generation};
}

bool EntityRegistry::DestroyEntity(EntityId id) {
    if (!IsAlive(id)) return false;
    Slot& slot = slots_[id.index];
    slot.alive = false;
    // The generation skips 0, which no live handle may carry.
    slot.generation = slot.generation + 1 == 0 ? 1 : slot.generation + 1;
    // Destroying 3, then 5, leaves the list 5 -> 3, so the next CreateEntity takes 5.
    slot.nextFree = freeHead_;
    freeHead_ = id.index;
    ++freeCount_;
    positions_[id.index] = Vec3{};
    ++revision_;
    return true;
}

bool EntityRegistry::IsAlive(EntityId id) const {
    // The range check must precede the slot reads, since a handle may carry any index.
    return id.index != 0 && id.index < slots_.size() && slots_[id.index].alive &&
           slots_[id.index].generation == id.generation;
}

std::optional<Vec3> EntityRegistry::GetPosition(EntityId id) const {
    if (!IsAlive(id)) return std::nullopt;
    return positions_[id.index];
}

// Bits are compared, so 0.0 to -0.0 raises the revision, while rewriting an identical NaN does
// not.
bool EntityRegistry::SetPosition(EntityId id, Vec3 position) {
    if (!IsAlive(id)) return false;
    // The game layer places some entities anew every frame; writing the same
    // bits again is no change.
    if (std::memcmp(&positions_[id.index], &position, sizeof(Vec3)) != 0) ++revision_;
    positions_[id.index] = position;
    return true;
}
