#include "physics/dynamic_physics.h"

#include <utility>

DynamicPhysics::DynamicPhysics(EntityRegistry* registry) : registry(registry) {}

void DynamicPhysics::SetStaticRaycast(StaticRaycastHook hook) {
  if (hook.skin < 0.0f) hook.skin = 0.0f;
  staticRaycast = hook;
}

bool DynamicPhysics::AddBody(EntityId id, const DynamicBodyDesc& desc) {
  if (!registry || !registry->IsAlive(id)) return false;
  return bodies.emplace(EntityIdToU64(id), desc).second;
}

bool DynamicPhysics::RemoveBody(EntityId id) { return bodies.erase(EntityIdToU64(id)) > 0; }

bool DynamicPhysics::SetBodyDesc(EntityId id, const DynamicBodyDesc& desc) {
  const auto it = bodies.find(EntityIdToU64(id));
  if (it == bodies.end()) return false;
  it->second = desc;
  return true;
}

bool DynamicPhysics::HasBody(EntityId id) const { return bodies.contains(EntityIdToU64(id)); }

std::optional<DynamicBodyDesc> DynamicPhysics::GetBodyDesc(EntityId id) const {
  const auto it = bodies.find(EntityIdToU64(id));
  if (it == bodies.end()) return std::nullopt;
  return it->second;
}

void DynamicPhysics::Step(float) {}

std::vector<DynamicContactEvent> DynamicPhysics::TakeContactEvents() { return std::exchange(contactEvents, {}); }
