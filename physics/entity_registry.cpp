#include "physics/entity_registry.h"

EntityRegistry::EntityRegistry() {
  slots.push_back(Slot{});
  positions.push_back(Vec3{});
}

EntityId EntityRegistry::CreateEntity() {
  uint32_t index = 0;
  if (freeCount > 0) {
    index = freeHead;
    freeHead = slots[index].nextFree;
    --freeCount;
  } else {
    index = static_cast<uint32_t>(slots.size());
    slots.push_back(Slot{});
    positions.push_back(Vec3{});
  }
  slots[index].alive = true;
  positions[index] = Vec3{};
  return EntityId{index, slots[index].generation};
}

bool EntityRegistry::DestroyEntity(EntityId id) {
  if (!IsAlive(id)) return false;
  Slot& slot = slots[id.index];
  slot.alive = false;
  // The generation skips 0, which no live handle may carry.
  slot.generation = slot.generation + 1 == 0 ? 1 : slot.generation + 1;
  slot.nextFree = freeHead;
  freeHead = id.index;
  ++freeCount;
  positions[id.index] = Vec3{};
  return true;
}

bool EntityRegistry::IsAlive(EntityId id) const {
  return id.index != 0 && id.index < slots.size() && slots[id.index].alive &&
         slots[id.index].generation == id.generation;
}

std::optional<Vec3> EntityRegistry::GetPosition(EntityId id) const {
  if (!IsAlive(id)) return std::nullopt;
  return positions[id.index];
}

bool EntityRegistry::SetPosition(EntityId id, Vec3 position) {
  if (!IsAlive(id)) return false;
  positions[id.index] = position;
  return true;
}
