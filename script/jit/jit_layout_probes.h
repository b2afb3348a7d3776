#pragma once
// Where a Value keeps its kind byte and payloads, where a vector of Values
// keeps its element pointer and where a record keeps its field block,
// measured on real objects the first time the JIT asks.
// Generated code reads and writes Values directly only where the
// measurement succeeded; a failed probe (-1) sends its paths to helpers.

#include <cstdint>
#include <span>

namespace BrackwenScript::Script::VM {

// A set of probe results, and which direct paths it allows. floatKindCode is
// 3 when a Float's kind byte reads 3.
struct JitValueLayout {
    std::int32_t intPayloadOffset = -1;
    std::int32_t vectorDataOffset = -1;
    std::int32_t floatPayloadOffset = -1;
    std::int32_t kindOffset = -1;
    std::int32_t floatKindCode = -1;
    std::int32_t vectorEndOffset = -1;
    // Where an array's packed Bools (one byte each) keep theirs.
    std::int32_t boolsDataOffset = -1;
    std::int32_t boolsEndOffset = -1;
    // Where an array keeps its Values, from where it keeps its packed Bools:
    // the step from the one storage's address to the other's.
    std::int32_t valuesFromBoolsOffset = -1;
    // Where a vector of Values keeps the end of its storage (its capacity).
    std::int32_t vectorCapacityOffset = -1;

    // ArrLoad and ArrStore on the element storage, Int and Float elements.
    [[nodiscard]] bool directArrayAccess() const noexcept {
        return intPayloadOffset >= 0 && floatPayloadOffset >= 0 && vectorDataOffset >= 0 && vectorEndOffset >= 0;
    }
    // Arrays of Bools the function builds and keeps to itself, packed and
    // read and written in line.
    [[nodiscard]] bool packedBools() const noexcept {
        return directArrayAccess() && boolsDataOffset >= 0 && boolsEndOffset >= 0;
    }
    // Bool-array parameters taken packed or as Values, whichever the array
    // holds, read and written in line either way.
    [[nodiscard]] bool packedBoolParams() const noexcept { return packedBools() && valuesFromBoolsOffset >= 0; }
    // Guarded reads of Int and Bool globals.
    [[nodiscard]] bool directIntGlobals() const noexcept { return kindOffset >= 0 && intPayloadOffset >= 0; }
    // Float globals at all, and their guarded reads.
    [[nodiscard]] bool floatGlobals() const noexcept {
        return kindOffset >= 0 && intPayloadOffset >= 0 && floatPayloadOffset >= 0 && floatKindCode == 3;
    }
};

// The process-wide results, probed on the first call (thread-safe).
[[nodiscard]] JitValueLayout jitValueLayout() noexcept;

// Where the field block of a struct lies that was built as compiled code
// builds a record, `fields` fields set by name one after another into a new
// struct: inside the struct object at `offset` (inObject), or on the heap
// at the address the object holds at `offset`. objectOffset: where a
// struct Value holds its object's address. An offset of -1 (a failed
// probe, or more fields than were probed) leaves the read to a helper.
struct JitRecordBlock {
    std::int32_t objectOffset = -1;
    bool inObject = false;
    std::int32_t offset = -1;
};
[[nodiscard]] JitRecordBlock jitRecordBlock(std::size_t fields) noexcept;
// Where a struct object keeps its count of fields (32 bits), from the
// object's address; the byte after it is 0 exactly while the field block
// lies inside the object. -1 where the probe failed.
[[nodiscard]] std::int32_t jitRecordCountOffset() noexcept;

// Where an array Value holds its array object's address (objectOffset), and
// where that object keeps its vector of Values (valuesOffset, from the
// object's address): an element that holds an array is read as the
// address of those Values in line. -1 where the probe failed.
struct JitArrayObjectLayout {
    std::int32_t objectOffset = -1;
    std::int32_t valuesOffset = -1;
};
[[nodiscard]] JitArrayObjectLayout jitArrayObjectLayout() noexcept;

// Where the control block of a share (a String's text, a struct, any value
// a std::shared_ptr holds) keeps its count of shares, from the block's
// address, which the share's second word holds; -1 where the probe found no
// such place. Code that counts there itself does so only while the process
// runs a single thread, as the library's own counting does.
[[nodiscard]] std::int32_t jitShareCountOffset() noexcept;

// The searches behind the probes, over an object's bytes: the first offset
// at which the field matches, else -1.
[[nodiscard]] std::int32_t findInt64Field(std::span<const unsigned char> object, std::uint64_t value) noexcept;
[[nodiscard]] std::int32_t findDoubleField(std::span<const unsigned char> object, double value) noexcept;
[[nodiscard]] std::int32_t findPointerField(std::span<const unsigned char> object, const void* pointer) noexcept;
// The first offset at which the three objects' bytes read 0, 1 and 2.
[[nodiscard]] std::int32_t findKindByte(std::span<const unsigned char> nilObject,
                                        std::span<const unsigned char> boolObject,
                                        std::span<const unsigned char> intObject) noexcept;

}  // namespace BrackwenScript::Script::VM
