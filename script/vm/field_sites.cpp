/*
 * Resolves a struct field by its name constant on the slow path: the name is interned once per
 * constant, the map searched, and the slot found kept by site for cached to try next.
 */
#include "script/vm/field_sites.h"

namespace BrackwenScript::Script::Runtime {

SharedName FieldSites::nameOf(const Value* constants, std::size_t constantCount, std::uint32_t k) {
    // k must be below constantCount, since the indexing below is unchecked.
    if (names_.size() < constantCount) {
        names_.resize(constantCount, nullptr);
    }
    if (names_[k] == nullptr) {
        names_[k] = SharedName(constants[k].asString()).record();
    }
    return SharedName::fromRecord(names_[k]);
}

void FieldSites::remember(const StructFieldMap& fields, const StructField* field, std::size_t site) {
    // field must point into fields, as its distance from begin is the slot.
    const auto slot = static_cast<std::size_t>(field - fields.begin());
    if (site >= slots_.size()) {
        // Grows to the furthest site seen: one byte per code byte at most.
        slots_.resize(site + 1, kNoSlot);
    }
    // Slot 254 is the last one kept; 256 becomes kNoSlot rather than wrapping to 0.
    slots_[site] = slot < kNoSlot ? static_cast<std::uint8_t>(slot) : kNoSlot;
}

StructField* FieldSites::lookup(StructFieldMap& fields, const Value* constants, std::size_t constantCount,
                                std::uint32_t k, std::size_t site) {
    const SharedName name = nameOf(constants, constantCount, k);
    const StructFieldMap::iterator found = fields.find(name);
    if (found == fields.end()) {
        return nullptr;
    }
    remember(fields, found, site);
    return found;
}

}  // namespace BrackwenScript::Script::Runtime
