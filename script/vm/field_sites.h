#pragma once
// What the struct instructions of one program remember between executions:
// the interned name of each String constant they name, and for each of them
// (by its offset in the code) the slot where its field was found last time.
// A slot is only a guess, checked by the name's identity before use, so a
// struct of any shape still finds the right field, or none; a hit compares
// one pointer and hashes nothing.
//
// Kept beside the program's other caches and under the same terms: built on
// first use, used by one thread at a time, and a copied program starts empty.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/vm/struct_fields.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {

class FieldSites {
public:
    FieldSites() = default;
    FieldSites(const FieldSites&) noexcept {}
    FieldSites(FieldSites&&) noexcept = default;
    FieldSites& operator=(const FieldSites& other) noexcept {
        if (this != &other) {
            names_.clear();
            slots_.clear();
        }
        return *this;
    }
    FieldSites& operator=(FieldSites&&) noexcept = default;
    ~FieldSites() = default;

    // The field named by String constant k where the instruction at `site`
    // last found it, or null when that slot no longer holds it. Never
    // allocates or throws.
    StructField* cached(StructFieldMap& fields, std::uint32_t k, std::size_t site) const noexcept {
        if (site < slots_.size() && k < names_.size()) return cachedIn(fields, slots_[site], names_[k]);
        return nullptr;
    }

    // Sizes the tables for every site of a code of codeSize bytes and every
    // one of constantCount constants, which lets the plain run loop read
    // them (slotData, nameData) without bounds. Only grows.
    void prepare(std::size_t codeSize, std::size_t constantCount) {
        if (slots_.size() <= codeSize) slots_.resize(codeSize + 1, kNoSlot);
        if (names_.size() < constantCount) names_.resize(constantCount, nullptr);
    }

    // The remembered slots by code offset and the names by constant index:
    // neither moves until the next prepare that grows.
    const std::uint8_t* slotData() const noexcept { return slots_.data(); }
    const InternedName* const* nameData() const noexcept { return names_.data(); }

    // The field at a remembered slot when its name is `name` (names not yet
    // known are null, which no field's name is), else null.
    static StructField* cachedIn(StructFieldMap& fields, std::uint8_t slot, const InternedName* name) noexcept {
        if (slot < fields.size()) {
            StructField& field = fields.at(slot);
            if (field.first.record() == name) return &field;
        }
        return nullptr;
    }

    // The interned name of constant k once a struct instruction has used it,
    // else null; k within the last prepare's count.
    const InternedName* knownName(std::uint32_t k) const noexcept { return names_.data()[k]; }

    // Remembers `slot` for the instruction at `site`, within the last
    // prepare's size.
    void rememberAt(std::size_t site, std::uint32_t slot) noexcept {
        slots_.data()[site] = slot < kNoSlot ? static_cast<std::uint8_t>(slot) : kNoSlot;
    }

    // The field named by String constant k (constants[k] must be a String),
    // or null; remembers its slot for the instruction at `site`.
    StructField* lookup(StructFieldMap& fields, const Value* constants, std::size_t constantCount, std::uint32_t k,
                        std::size_t site);

    // The interned name of String constant k.
    SharedName nameOf(const Value* constants, std::size_t constantCount, std::uint32_t k);

    // Records where the field of the instruction at `site` now sits.
    void remember(const StructFieldMap& fields, const StructField* field, std::size_t site);

private:
    // Slots from this on are not remembered (the scan or the bucket search
    // finds them).
    static constexpr std::uint8_t kNoSlot = 255;

    // By constant index; null until a struct instruction uses it.
    std::vector<const InternedName*> names_;
    // By code offset; kNoSlot where nothing is known.
    std::vector<std::uint8_t> slots_;
};

}  // namespace BrackwenScript::Script::Runtime
