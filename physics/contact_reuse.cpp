// Contact generation for a world whose sleepers mostly stay put: the bodies
// that changed (awake, or asleep but moved, woken or set since the last step)
// are probed and searched as usual; an unchanged sleeper's contacts with the
// static world and with other unchanged sleepers are copied. The list comes
// out exactly as GenerateContacts builds it: static contacts body by body,
// then pair contacts sorted by where the full search would have met them.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "physics/contact_grid.h"
#include "physics/dynamic_physics.h"
#include "physics/vec3_ops.h"

using namespace vh::physics;

namespace {

template <typename T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Whether the body is still what it was when its contacts were kept: every
// value contact generation reads from it, compared bit for bit.
bool Unchanged(const KeptBody& k, const DynamicBodyProxy& p) {
    const DynamicBodyDesc& d = *p.desc;
    return SameBits(k.position, p.position) && SameBits(k.rotation, p.state->rotation) &&
           SameBits(k.linearVelocity, p.state->linearVelocity) && k.kind == d.colliderKind &&
           SameBits(k.halfExtents, d.halfExtents) && SameBits(k.radius, d.radius) && k.layer == d.collisionLayer &&
           k.mask == d.collisionMask;
}

struct FoundPair {
    PairRank rank;
    uint32_t lo = 0;
    uint32_t hi = 0;
    DynamicContact contact;
};

}  // namespace

std::vector<DynamicContact> DynamicPhysics::GenerateContactsKeeping() {
    if (!keep_.enabled) return GenerateContacts();
    std::vector<DynamicContact> contacts;
    if (!registry_) return contacts;

    const std::vector<DynamicBodyProxy> proxies = ContactProxies();
    const size_t count = proxies.size();
    std::vector<uint64_t> ids(count);
    for (size_t i = 0; i < count; ++i) ids[i] = EntityIdToU64(proxies[i].id);
    const PairGrid grid(proxies);

    // Indices, cells and the search's rule for who visits whom are the
    // footing of every kept pair's rank.
    if (!keep_.primed || keep_.ids != ids || !SameBits(keep_.cell, grid.cell) ||
        keep_.neighboursOnly != grid.neighboursOnly) {
        keep_.Drop();
        keep_.primed = true;
        keep_.ids = std::move(ids);
        keep_.cell = grid.cell;
        keep_.neighboursOnly = grid.neighboursOnly;
        keep_.bodies.resize(count);
    }

    std::vector<uint8_t> kept(count, 0);
    bool anyChanged = false;
    for (size_t i = 0; i < count; ++i) {
        KeptBody& k = keep_.bodies[i];
        if (k.serial != 0 && proxies[i].desc->sleeping && Unchanged(k, proxies[i])) {
            kept[i] = 1;
            continue;
        }
        anyChanged = true;
        if (k.serial != 0) {
            keep_.staleEntries += k.blockEntries;
            keep_.liveEntries -= k.blockEntries;
            k = KeptBody{};
        }
    }

    for (size_t i = 0; i < count; ++i) {
        const DynamicBodyProxy& proxy = proxies[i];
        KeptBody& k = keep_.bodies[i];
        if (kept[i]) {
            contacts.insert(contacts.end(), k.statics.begin(), k.statics.end());
            continue;
        }
        const size_t before = contacts.size();
        AppendStaticContacts(proxy, contacts);
        if (proxy.desc->sleeping) k.statics.assign(contacts.begin() + static_cast<ptrdiff_t>(before), contacts.end());
    }

    std::vector<FoundPair> found;
    if (anyChanged) {
        const std::vector<std::pair<int64_t, uint32_t>> cells = SortedPairCells(grid);
        const PairCellTable table(cells);
        auto test = [&](size_t visitor, int offset, size_t other) {
            const size_t lo = std::min(visitor, other), hi = std::max(visitor, other);
            FoundPair pair;
            if (!TestBodyPair(proxies[lo], proxies[hi], pair.contact)) return;
            pair.rank = {static_cast<uint32_t>(visitor), static_cast<uint32_t>(offset), static_cast<uint32_t>(other)};
            pair.lo = static_cast<uint32_t>(lo);
            pair.hi = static_cast<uint32_t>(hi);
            found.push_back(pair);
        };
        // The visits of the changed bodies, as the full search runs them.
        VisitPairs(
            grid, cells, table, [&](size_t i) { return kept[i] != 0; }, test);
        // The visits of kept bodies meet changed bodies only; the blocks say
        // which kept visits reach a changed body's cell, and at which offset
        // (the first of the block with that key, as the search's stamps do).
        for (size_t j = 0; j < count; ++j) {
            if (kept[j]) continue;
            const auto listed = keep_.blocks.find(grid.Key(j));
            if (listed == keep_.blocks.end()) continue;
            for (const KeptBlockEntry& entry : listed->second) {
                const size_t v = entry.body;
                if (!kept[v] || keep_.bodies[v].serial != entry.serial) continue;
                if (j < v && grid.neighboursOnly) continue;
                if (!grid.ReachesMeet(v, j)) continue;
                if (j < v && grid.ListedNear(j, v)) continue;
                test(v, static_cast<int>(entry.offset), j);
            }
        }
    }

    // Pairs of two kept bodies come from the step that computed them.
    std::vector<KeptPair> carried;
    carried.reserve(keep_.pairs.size());
    for (const KeptPair& pair : keep_.pairs) {
        if (!kept[pair.lo] || !kept[pair.hi] || keep_.bodies[pair.lo].serial != pair.serialLo ||
            keep_.bodies[pair.hi].serial != pair.serialHi) {
            continue;
        }
        carried.push_back(pair);
        found.push_back(FoundPair{pair.rank, pair.lo, pair.hi, pair.contact});
    }
    std::sort(found.begin(), found.end(), [](const FoundPair& a, const FoundPair& b) { return a.rank < b.rank; });
    for (const FoundPair& pair : found) contacts.push_back(pair.contact);

    // Sleepers probed in this step are kept from now on, with their contacts
    // with every other kept body.
    std::vector<uint8_t> fresh(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const DynamicBodyProxy& proxy = proxies[i];
        if (kept[i] || !proxy.desc->sleeping) continue;
        if (keep_.nextSerial == 0) {  // wrapped: serials would repeat
            keep_.Drop();
            return contacts;
        }
        fresh[i] = 1;
        KeptBody& k = keep_.bodies[i];
        k.serial = keep_.nextSerial++;
        k.position = proxy.position;
        k.rotation = proxy.state->rotation;
        k.linearVelocity = proxy.state->linearVelocity;
        k.kind = proxy.desc->colliderKind;
        k.halfExtents = proxy.desc->halfExtents;
        k.radius = proxy.desc->radius;
        k.layer = proxy.desc->collisionLayer;
        k.mask = proxy.desc->collisionMask;
        int64_t seen[27];
        k.blockEntries = 0;
        for (int offset = 0; offset < 27; ++offset) {
            const int64_t key = grid.BlockKey(i, offset);
            if (std::find(seen, seen + k.blockEntries, key) != seen + k.blockEntries) continue;
            seen[k.blockEntries++] = key;
            keep_.blocks[key].push_back(
                KeptBlockEntry{static_cast<uint32_t>(i), static_cast<uint32_t>(offset), k.serial});
        }
        keep_.liveEntries += k.blockEntries;
    }
    for (const FoundPair& pair : found) {
        if (!(fresh[pair.lo] || fresh[pair.hi]) || !(fresh[pair.lo] || kept[pair.lo]) ||
            !(fresh[pair.hi] || kept[pair.hi])) {
            continue;
        }
        carried.push_back(KeptPair{pair.rank, pair.lo, pair.hi, keep_.bodies[pair.lo].serial,
                                   keep_.bodies[pair.hi].serial, pair.contact});
    }
    keep_.pairs = std::move(carried);

    // Entries of bodies no longer kept pile up in the blocks; once they
    // outnumber the live ones, the blocks are built again.
    if (keep_.staleEntries > keep_.liveEntries + 1024) {
        for (auto& [key, entries] : keep_.blocks) {
            std::erase_if(entries, [&](const KeptBlockEntry& e) { return keep_.bodies[e.body].serial != e.serial; });
        }
        std::erase_if(keep_.blocks, [](const auto& item) { return item.second.empty(); });
        keep_.staleEntries = 0;
    }
    return contacts;
}
