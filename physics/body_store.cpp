/*
 * Keeps two containers in step: entries_ owns the bodies and fixes their order, and index_ points
 * at the same entries for lookup by id. Insert and Erase must change both, or index_ would hold a
 * dangling pointer or miss a body. Finds go through index_ alone, while ListIds walks entries_.
 */
#include "physics/body_store.h"

#include <algorithm>

bool BodyStore::Insert(EntityId id, const DynamicBodyDesc& desc) {
    const uint64_t key = EntityIdToU64(id);
    if (index_.contains(key)) return false;
    auto entry = std::make_unique<Entry>();
    entry->desc = desc;
    entry->state = DynamicBodyState{.entity = id, .rotation = QuatNormalize(desc.initialRotation)};
    // The raw pointer is taken before the move below; moving the unique_ptr hands over ownership
    // but leaves the Entry at its address.
    index_.emplace(key, entry.get());
    entries_.push_back(std::move(entry));
    return true;
}

bool BodyStore::Erase(EntityId id) {
    const auto it = index_.find(EntityIdToU64(id));
    if (it == index_.end()) return false;
    // Copied out first, since erasing from index_ invalidates the iterator.
    const Entry* entry = it->second;
    index_.erase(it);
    // A linear search, then a shift of the later pointers: slower than swapping with the last one,
    // but it keeps insertion order.
    entries_.erase(std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; }));
    return true;
}

DynamicBodyDesc* BodyStore::FindDesc(EntityId id) {
    const auto it = index_.find(EntityIdToU64(id));
    return it == index_.end() ? nullptr : &it->second->desc;
}

const DynamicBodyDesc* BodyStore::FindDesc(EntityId id) const {
    const auto it = index_.find(EntityIdToU64(id));
    return it == index_.end() ? nullptr : &it->second->desc;
}

DynamicBodyState* BodyStore::FindState(EntityId id) {
    const auto it = index_.find(EntityIdToU64(id));
    return it == index_.end() ? nullptr : &it->second->state;
}

const DynamicBodyState* BodyStore::FindState(EntityId id) const {
    const auto it = index_.find(EntityIdToU64(id));
    return it == index_.end() ? nullptr : &it->second->state;
}

std::vector<EntityId> BodyStore::ListIds() const {
    std::vector<EntityId> ids;
    ids.reserve(entries_.size());
    for (const auto& entry : entries_) ids.push_back(entry->state.entity);
    return ids;
}

std::optional<Vec3> BodyStore::SteppedPosition(EntityId id) const {
    const auto it = index_.find(EntityIdToU64(id));
    return it == index_.end() ? std::nullopt : it->second->stepped;
}

void BodyStore::SetSteppedPosition(EntityId id, Vec3 position) {
    // An unknown id is ignored; no entry is created for it.
    if (const auto it = index_.find(EntityIdToU64(id)); it != index_.end()) it->second->stepped = position;
}
