// The contact-pair cache: which pairs touched in the last step, turned into
// enter, stay and exit events.

#include <unordered_map>
#include <vector>

#include "physics/dynamic_physics.h"

size_t DynamicPhysics::PairKeyHash::operator()(const PairKey& key) const {
    // splitmix64 finaliser over both halves.
    uint64_t x = key.low * 0x9E3779B97F4A7C15ull ^ (key.high + 0x632BE59BD9B4E019ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<size_t>(x);
}

std::vector<uint8_t> DynamicPhysics::UpdateContactPairs(std::span<const DynamicContact> contacts) {
    Touch();
    // Each pair is represented by its first contact of the step. Events are
    // appended, not replaced, so the events of every step of one Step call
    // reach TakeContactEvents.
    std::vector<CachedPair> step;
    std::unordered_map<PairKey, size_t, PairKeyHash> stepIndex;
    std::vector<PairKey> keys;
    keys.reserve(contacts.size());
    for (const DynamicContact& contact : contacts) {
        const uint64_t a = EntityIdToU64(contact.a);
        const uint64_t b = EntityIdToU64(contact.b);
        const PairKey key{a < b ? a : b, a < b ? b : a};
        keys.push_back(key);
        if (stepIndex.emplace(key, step.size()).second) step.push_back(CachedPair{key, contact});
    }

    std::unordered_map<PairKey, size_t, PairKeyHash> cacheIndex;
    for (size_t i = 0; i < pairCache_.size(); ++i) cacheIndex.emplace(pairCache_[i].key, i);
    std::vector<uint8_t> began(contacts.size());
    for (size_t i = 0; i < keys.size(); ++i) began[i] = cacheIndex.contains(keys[i]) ? 0 : 1;

    for (const CachedPair& pair : step) {
        const DynamicContact& c = pair.contact;
        contactEvents_.push_back(DynamicContactEvent{
            .phase = cacheIndex.contains(pair.key) ? 1u : 0u,
            .self = c.a,
            .other = c.b,
            .normal = c.normal,
            .position = c.position,
            .relativeSpeed = c.relativeSpeed,
        });
    }

    // The new cache keeps the pairs that still touch in the order they began
    // to touch, with their newest contact, then the pairs new in this step.
    std::vector<CachedPair> next;
    next.reserve(step.size());
    for (const CachedPair& cached : pairCache_) {
        const auto found = stepIndex.find(cached.key);
        if (found == stepIndex.end()) {
            contactEvents_.push_back(DynamicContactEvent{
                .phase = 2u,
                .self = cached.contact.a,
                .other = cached.contact.b,
                .normal = cached.contact.normal,
                .position = cached.contact.position,
                .relativeSpeed = 0.0f,
            });
        } else {
            next.push_back(step[found->second]);
        }
    }
    for (const CachedPair& pair : step) {
        if (!cacheIndex.contains(pair.key)) next.push_back(pair);
    }
    pairCache_ = std::move(next);
    return began;
}
