/*
 * Turns visible leaves and prop draw items into flat index lists and puts them in a fixed draw
 * order. The two collectors share one path: leaves are walked in the given order, their faces are
 * range-checked, neighbouring index ranges are joined into runs, and the runs are copied to the
 * output. The sorters build a key beside each element, sort the pairs and write the result back,
 * so a distance is worked out once per element. No state is kept between calls; results go into
 * vectors the caller owns, and the collectors and the splitter empty theirs first.
 */
#include "leveldraw/bsp_draw_order.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <optional>

#include "leveldraw/bsp_culling.h"

namespace {

// Both collectors ask this before walking leaves, because LeafAt and FaceAt read from these
// tables.
bool HasFaceTables(const BspLevelView& view) {
    return view.faces && view.faceCount > 0 && view.leaves && view.leafCount > 0;
}

// Calls visit(face) for each face of the leaf when the leaf's range fits the face table.
template <typename Visit>
void ForEachLeafFace(const BspLevelView& view, uint32_t leaf, Visit&& visit) {
    if (leaf >= view.leafCount) return;
    const BspLeaf l = view.LeafAt(leaf);
    // Summed in 64 bits: 4294967295 + 2 gives 4294967297 and fails the check, where a 32-bit sum
    // would give 1 and pass. A leaf that fails is dropped whole, not cut short at the table's end.
    const uint64_t end = static_cast<uint64_t>(l.firstFace) + l.faceCount;
    if (l.faceCount == 0 || end > view.faceCount) return;
    for (uint64_t f = l.firstFace; f < end; ++f) visit(view.FaceAt(static_cast<size_t>(f)));
}

// A range ending exactly at the table's end fits: first 6 and count 6 pass for a table of 12. A
// face with no indices passes too, and is then counted as drawn while adding nothing to the list.
bool FaceRangeFits(const BspFace& face, std::span<const uint32_t> indexTable) {
    return static_cast<uint64_t>(face.firstIndex) + face.indexCount <= indexTable.size();
}

// Also marks "no run open" inside GatherFaceRuns, so it must stay a value that no list position
// can take.
constexpr size_t kNoList = SIZE_MAX;

// Hands the index-table runs of the leaves' faces to emit(list, first, end),
// faces of one list stored back to back (as a leaf's usually are) joined into
// one run; listOf(face) names a face's list, kNoList to leave it out.
template <typename ListOf, typename Emit>
void GatherFaceRuns(const BspLevelView& view, std::span<const uint32_t> indexTable, std::span<const uint32_t> leaves,
                    FaceDrawCounts* counts, ListOf&& listOf, Emit&& emit) {
    // The open run is [runFirst, runEnd) of runList. It may stretch over several leaves, since
    // only a change of list or a gap in the index table closes it.
    size_t runList = kNoList;
    uint64_t runFirst = 0, runEnd = 0;
    auto flush = [&] {
        if (runList != kNoList) emit(runList, runFirst, runEnd);
        runList = kNoList;
    };
    for (const uint32_t leaf : leaves)
        ForEachLeafFace(view, leaf, [&](const BspFace& face) {
            if (!FaceRangeFits(face, indexTable)) return;
            const size_t list = listOf(face);
            // A face that is left out does not close the run. The next face joins only if it
            // starts exactly at runEnd, so the skipped face's indices cannot slip in between.
            if (list == kNoList) return;
            // Faces at 0..6, 6..12 and 30..36 of one list become two runs: the second face starts
            // at runEnd 6 and extends the run to 12, the third starts at 30, so 0..12 is emitted
            // and a new run opens.
            if (list != runList || face.firstIndex != runEnd) {
                flush();
                runList = list;
                runFirst = runEnd = face.firstIndex;
            }
            runEnd += face.indexCount;
            if (counts) {
                ++counts->facesDrawn;
                counts->indicesDrawn += face.indexCount;
            }
        });
    // The last run has no following face to close it, so without this call its indices would be
    // lost.
    flush();
}

void AppendRun(std::vector<uint32_t>& out, std::span<const uint32_t> indexTable, uint64_t first, uint64_t end) {
    out.insert(out.end(), indexTable.begin() + static_cast<std::ptrdiff_t>(first),
               indexTable.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

void CollectLeafFaceIndices(const BspLevelView& view, std::span<const uint32_t> indexTable,
                            std::span<const uint32_t> leaves, std::vector<uint32_t>& out, FaceDrawCounts* counts) {
    // Emptied before the early return, so a level without tables yields an empty list and not the
    // previous frame's indices.
    out.clear();
    out.reserve(4096);
    if (!HasFaceTables(view) || indexTable.empty()) return;
    // Every face gets list 0, so runs break only at gaps in the index table and material changes
    // are ignored.
    GatherFaceRuns(
        view, indexTable, leaves, counts, [](const BspFace&) { return size_t{0}; },
        [&](size_t, uint64_t first, uint64_t end) { AppendRun(out, indexTable, first, end); });
}

void CollectMaterialBatchIndices(const BspLevelView& view, std::span<const uint32_t> indexTable,
                                 const std::vector<BspWorldBatch>& batches, std::span<const uint32_t> leaves,
                                 std::vector<std::vector<uint32_t>>& lists, FaceDrawCounts* counts) {
    // List i belongs to batch i, and callers rely on that pairing. Lists are cleared before the
    // early return, so none keeps indices from an earlier call.
    lists.resize(batches.size());
    for (auto& list : lists) list.clear();
    if (!HasFaceTables(view) || indexTable.empty()) return;
    // Material to batch position, the later of two batches of one material
    // kept; a level has few batches, and neighbouring faces mostly share a
    // material, so the last answer is asked first.
    std::vector<std::pair<uint32_t, size_t>> batchOf;
    batchOf.reserve(batches.size());
    for (size_t i = 0; i < batches.size(); ++i) batchOf.emplace_back(batches[i].materialId, i);
    // The sort must be stable: batches of equal material stay in batch order, which puts the later
    // one last in its group, where the lookup below finds it.
    std::stable_sort(batchOf.begin(), batchOf.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Starts empty, and an empty optional equals no material, so the first face is always looked
    // up. Misses are remembered as well as hits.
    std::optional<uint32_t> lastMaterial;
    size_t lastBatch = kNoList;
    auto batchFor = [&](const BspFace& face) {
        if (face.materialIndex == lastMaterial) return lastBatch;
        // With batch materials 7, 3, 7 the sorted pairs are (3,1), (7,0), (7,2). Material 7 lands
        // past the end and steps back to batch 2; material 5 lands on (7,0), steps back to (3,1),
        // does not match and gives kNoList.
        auto it = std::upper_bound(batchOf.begin(), batchOf.end(), face.materialIndex,
                                   [](uint32_t m, const auto& entry) { return m < entry.first; });
        lastBatch = it != batchOf.begin() && (--it)->first == face.materialIndex ? it->second : kNoList;
        lastMaterial = face.materialIndex;
        return lastBatch;
    };
    GatherFaceRuns(view, indexTable, leaves, counts, batchFor, [&](size_t batch, uint64_t first, uint64_t end) {
        AppendRun(lists[batch], indexTable, first, end);
    });
}

void SortLeavesFrontToBack(const BspLevelView& view, std::vector<uint32_t>& leaves, Vec3 camera) {
    std::vector<std::pair<float, uint32_t>> keyed;
    keyed.reserve(leaves.size());
    for (const uint32_t leaf : leaves) {
        // Leaves without a record keep this largest key and so sort behind nearer boxes.
        float d = FLT_MAX;
        if (leaf < view.leafCount && view.leaves) {
            const BspLeaf l = view.LeafAt(leaf);
            const float cx = (l.boundsMin.x + l.boundsMax.x) * 0.5f - camera.x;
            const float cy = (l.boundsMin.y + l.boundsMax.y) * 0.5f - camera.y;
            const float cz = (l.boundsMin.z + l.boundsMax.z) * 0.5f - camera.z;
            // The squared distance orders the same as the distance and saves the root. A box from
            // (0,0,0) to (4,4,4) seen from (2,2,10) has its centre at (2,2,2) and gets key 64.
            d = cx * cx + cy * cy + cz * cz;
        }
        if (!(d <= FLT_MAX)) d = FLT_MAX;  // NaN boxes must not break the ordering
        keyed.emplace_back(d, leaf);
    }
    // The index decides between equal keys, so the result does not depend on the incoming order,
    // and leaves sharing the FLT_MAX key end up in index order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    for (size_t i = 0; i < keyed.size(); ++i) leaves[i] = keyed[i].second;
}

std::vector<uint32_t> OrderPropBatches(const std::vector<PropDrawGroup>& batches) {
    std::vector<uint32_t> order(batches.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const PropDrawGroup& ga = batches[a];
        const PropDrawGroup& gb = batches[b];
        // std::less gives a total order even for pointers into unrelated objects, which a plain <
        // does not promise. The order between textures follows their addresses and means nothing
        // beyond keeping equal ones together.
        if (ga.texture != gb.texture) return std::less<const VYR_Texture*>{}(ga.texture, gb.texture);
        const bool aPlain = ga.verticesNT.empty(), bPlain = gb.verticesNT.empty();
        if (aPlain != bPlain) return aPlain;
        return a < b;
    });
    return order;
}

// Items are sorted as pointers, so the draw items themselves do not move. Each pointer must be
// non-null, as it is dereferenced for its bounds.
void SortDrawItemsByDistance(const std::vector<ColliderBox>& propBounds, std::vector<const PropDrawItem*>& items,
                             const Vec3* camera) {
    if (items.size() < 2 || !camera) return;
    std::vector<std::pair<float, const PropDrawItem*>> keyed;
    keyed.reserve(items.size());
    for (const PropDrawItem* item : items) {
        Vec3 min, max;
        float d = FLT_MAX;
        if (GetDrawItemBounds(propBounds, *item, min, max)) {
            const float cx = (min.x + max.x) * 0.5f - camera->x;
            const float cy = (min.y + max.y) * 0.5f - camera->y;
            const float cz = (min.z + max.z) * 0.5f - camera->z;
            d = cx * cx + cy * cy + cz * cz;
        }
        // Written as a negated <= so that NaN, for which every comparison is false, is caught
        // along with infinity. A NaN key would break the strict ordering std::stable_sort
        // requires.
        if (!(d <= FLT_MAX)) d = FLT_MAX;
        keyed.emplace_back(d, item);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) items[i] = keyed[i].second;
}

void SplitPropDrawLists(const std::vector<BspMetaEntity>& props, const PropDrawGroup& batch,
                        std::span<const PropDrawItem* const> items, std::vector<uint32_t>& casting,
                        std::vector<uint32_t>& nonCasting) {
    casting.clear();
    nonCasting.clear();
    for (const PropDrawItem* item : items) {
        // An item whose range runs past the batch's indices is skipped alone; the items after it
        // are still taken.
        if (static_cast<uint64_t>(item->firstIndex) + item->indexCount > batch.indices.size()) continue;
        // An item whose propIndex has no entry counts as a caster. PropShadowPrepass applies the
        // same rule, and the two must agree, or a prop's shadow would differ between the passes.
        const bool casts = item->propIndex >= props.size() || props[item->propIndex].castShadow;
        auto& list = casts ? casting : nonCasting;
        const auto first = batch.indices.begin() + item->firstIndex;
        list.insert(list.end(), first, first + item->indexCount);
    }
}
