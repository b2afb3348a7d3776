#include "physics/dynamic_physics.h"

#include <utility>

DynamicPhysics::DynamicPhysics(EntityRegistry* registry) : registry_(registry) {}

void DynamicPhysics::SetStaticRaycast(StaticRaycastHook hook) {
    if (hook.skin < 0.0f) hook.skin = 0.0f;
    staticRaycast_ = hook;
}

bool DynamicPhysics::AddBody(EntityId id, const DynamicBodyDesc& desc) {
    if (!registry_ || !registry_->IsAlive(id)) return false;
    return bodies_.emplace(EntityIdToU64(id), desc).second;
}

bool DynamicPhysics::RemoveBody(EntityId id) { return bodies_.erase(EntityIdToU64(id)) > 0; }

bool DynamicPhysics::SetBodyDesc(EntityId id, const DynamicBodyDesc& desc) {
    const auto it = bodies_.find(EntityIdToU64(id));
    if (it == bodies_.end()) return false;
    it->second = desc;
    return true;
}

bool DynamicPhysics::HasBody(EntityId id) const { return bodies_.contains(EntityIdToU64(id)); }

std::optional<DynamicBodyDesc> DynamicPhysics::GetBodyDesc(EntityId id) const {
    const auto it = bodies_.find(EntityIdToU64(id));
    if (it == bodies_.end()) return std::nullopt;
    return it->second;
}

void DynamicPhysics::Step(float) {}

std::vector<DynamicContactEvent> DynamicPhysics::TakeContactEvents() { return std::exchange(contactEvents_, {}); }
