#pragma once
// BodyStore: the table of rigid bodies of the physics world, each keyed by its
// EntityId, with its description and state held by value.
//
// Bodies are listed in insertion order, so every walk over them (contacts,
// stepping, candidate lists) visits them in the same order and runs repeat
// exactly. Each entry lives in its own allocation: references to a
// description or state stay valid until that entry is erased.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "physics/dynamic_body.h"

class BodyStore {
public:
    // False when the id is present already (nothing changes). The state starts
    // at rest with the description's initialRotation normalised.
    bool Insert(EntityId id, const DynamicBodyDesc& desc);
    bool Erase(EntityId id);
    bool Has(EntityId id) const { return index_.contains(EntityIdToU64(id)); }
    DynamicBodyDesc* FindDesc(EntityId id);
    const DynamicBodyDesc* FindDesc(EntityId id) const;
    DynamicBodyState* FindState(EntityId id);
    const DynamicBodyState* FindState(EntityId id) const;
    std::vector<EntityId> ListIds() const;
    size_t Size() const { return entries_.size(); }

    // Where the last step left the body; nothing for a body added since (or
    // absent). The world compares it with the registry's position to tell a
    // body that was put somewhere else from outside.
    std::optional<Vec3> SteppedPosition(EntityId id) const;
    void SetSteppedPosition(EntityId id, Vec3 position);

private:
    struct Entry {
        DynamicBodyDesc desc;
        DynamicBodyState state;
        std::optional<Vec3> stepped;
    };

    std::vector<std::unique_ptr<Entry>> entries_;  // insertion order
    std::unordered_map<uint64_t, Entry*> index_;   // by EntityIdToU64
};
