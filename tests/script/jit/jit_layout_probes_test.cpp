// The layout probes on our Value, and what a failed probe turns off.

#include "script/jit/jit_layout_probes.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace VantaHollow::Testing::JitLayoutProbesTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::Runtime::Value;

// Compares the offsets that the layout probes report with Value's own constants and with live
// objects read as raw bytes. A probe answers an offset, or -1 when it finds nothing, and the
// predicates of the layout turn those answers into the paths that stay on. The tests go from the
// complete layout to the field blocks and counts of structs, then to copies of the layout with one
// entry set to -1.
TEST(JitLayoutProbes, SucceedOnOurValue) {
    const JitValueLayout layout = jitValueLayout();
    EXPECT_EQ(layout.intPayloadOffset, static_cast<std::int32_t>(Value::kIntOffset));
    EXPECT_EQ(layout.floatPayloadOffset, static_cast<std::int32_t>(Value::kFloatOffset));
    EXPECT_EQ(layout.kindOffset, static_cast<std::int32_t>(Value::kKindOffset));
    // Written out as a number, while the offsets above come from Value's constants: if the probed
    // code for Float changes, this line must change with it.
    EXPECT_EQ(layout.floatKindCode, 3);
    // The order of the vector's three parts is left to the standard library, so they need only be
    // found and differ from each other.
    EXPECT_GE(layout.vectorDataOffset, 0);
    EXPECT_GE(layout.vectorEndOffset, 0);
    EXPECT_NE(layout.vectorEndOffset, layout.vectorDataOffset);
    EXPECT_GE(layout.vectorCapacityOffset, 0);
    EXPECT_NE(layout.vectorCapacityOffset, layout.vectorDataOffset);
    EXPECT_NE(layout.vectorCapacityOffset, layout.vectorEndOffset);
    EXPECT_TRUE(layout.directArrayAccess());
    EXPECT_TRUE(layout.directIntGlobals());
    EXPECT_TRUE(layout.floatGlobals());
}

// The block each probe names is where a record built field by field keeps
// its fields, reached from a struct Value as generated code reaches it.
TEST(JitLayoutProbes, RecordBlocksOfEveryProbedCount) {
    for (std::size_t n = 1; n <= 17; ++n) {
        SCOPED_TRACE(std::to_string(n) + " fields");
        const JitRecordBlock where = jitRecordBlock(n);
        // 17 is the first count without a block; the turn ends here because an offset of -1 must
        // not reach the pointer arithmetic below.
        if (n == 17) {
            EXPECT_EQ(where.offset, -1) << "past the probed counts";
            continue;
        }
        ASSERT_GE(where.offset, 0);
        // One or two fields lie in the object itself; from three on, the object holds a pointer to
        // them.
        EXPECT_EQ(where.inObject, n <= 2);
        auto object = std::make_shared<BrackwenScript::Script::Runtime::StructObject>("Rec");
        for (std::size_t i = 0; i < n; ++i) {
            (void)BrackwenScript::Script::Runtime::structFieldsEmplace(object->fields, "k" + std::to_string(i),
                                                                       Value::fromInt(0));
        }
        const Value v = Value::fromStruct(object);
        const unsigned char* objectAt = nullptr;
        std::memcpy(&objectAt, reinterpret_cast<const unsigned char*>(&v) + where.objectOffset, sizeof objectAt);
        // Fatal, because the next steps read through this pointer, and a wrong one would lead
        // outside the object.
        ASSERT_EQ(objectAt, reinterpret_cast<const unsigned char*>(object.get()));
        const void* block = objectAt + where.offset;
        // In the object, the address is already the block. Otherwise the pointer stored at that
        // address has to be loaded first.
        if (!where.inObject) std::memcpy(&block, objectAt + where.offset, sizeof block);
        EXPECT_EQ(block, object->fields.begin());
    }
}

// The count of fields compiled code checks a record by, and the byte after
// it, 0 exactly while the block lies inside the object: also for a struct
// whose fields went to the heap and were then erased down to a few.
TEST(JitLayoutProbes, RecordCountAndWhereItsBlockLies) {
    const std::int32_t at = jitRecordCountOffset();
    ASSERT_GE(at, 0);
    struct Case {
        std::size_t made;
        std::size_t erased;
    };
    // After {5, 5} the count is 0, as for {0, 0}, though five fields were once held, so the count
    // alone can't tell where the block lies.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{9, 0}, Case{3, 2}, Case{5, 5}}) {
        SCOPED_TRACE(std::to_string(c.made) + " fields, " + std::to_string(c.erased) + " erased");
        BrackwenScript::Script::Runtime::StructObject object("Rec");
        for (std::size_t i = 0; i < c.made; ++i) {
            (void)BrackwenScript::Script::Runtime::structFieldsEmplace(object.fields, "k" + std::to_string(i),
                                                                       Value::fromInt(0));
        }
        // Erases from k0 upwards: {3, 2} leaves only k2.
        for (std::size_t i = 0; i < c.erased; ++i) (void)object.fields.erase("k" + std::to_string(i));
        const auto* bytes = reinterpret_cast<const unsigned char*>(&object);
        std::uint32_t count = 0;
        std::memcpy(&count, bytes + at, sizeof count);
        EXPECT_EQ(count, c.made - c.erased);
        const auto* block = reinterpret_cast<const unsigned char*>(object.fields.begin());
        // Taken from the address of the fields themselves, so no case needs to assume whether
        // erasing moves them back.
        const bool inside = block >= bytes && block < bytes + sizeof object;
        EXPECT_EQ(bytes[static_cast<std::size_t>(at) + sizeof count] == 0, inside);
    }
}

TEST(JitLayoutProbes, AFailedProbeDisablesOnlyItsPaths) {
    // An object without the searched bytes fails its probe.
    const std::array<unsigned char, 24> zeros{};
    EXPECT_EQ(findInt64Field(zeros, 0x1122334455667788u), -1);
    EXPECT_EQ(findDoubleField(zeros, -1.2345678912345e-100), -1);
    EXPECT_EQ(findPointerField(zeros, &zeros), -1);
    // Three equal objects have no byte that tells one kind from another.
    EXPECT_EQ(findKindByte(zeros, zeros, zeros), -1);
    std::array<unsigned char, 24> shifted{};
    const std::uint64_t pattern = 0x1122334455667788u;
    // Fills bytes 12 to 19 of 24. As 12 is no multiple of 8, a search in steps of 8 would miss it.
    std::memcpy(shifted.data() + 12, &pattern, 8);
    EXPECT_EQ(findInt64Field(shifted, pattern), 12);

    struct Case {
        std::string_view name;
        JitValueLayout layout;
        bool arrays, intGlobals, floatGlobals;
    };
    // The rows expecting true rely on every probe having succeeded here, as the first test checks.
    const JitValueLayout good = jitValueLayout();
    // Works on a fresh copy each time, so a row lacks exactly one entry. Without the int payload
    // all three paths go off, while without the float kind code only the float globals do.
    auto without = [&](std::int32_t JitValueLayout::*field) {
        JitValueLayout layout = good;
        layout.*field = -1;
        return layout;
    };
    const Case cases[] = {
        {"float payload", without(&JitValueLayout::floatPayloadOffset), false, true, false},
        {"float kind code", without(&JitValueLayout::floatKindCode), true, true, false},
        {"vector data", without(&JitValueLayout::vectorDataOffset), false, true, true},
        {"vector end", without(&JitValueLayout::vectorEndOffset), false, true, true},
        {"kind byte", without(&JitValueLayout::kindOffset), true, false, false},
        {"int payload", without(&JitValueLayout::intPayloadOffset), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.directArrayAccess(), c.arrays);
        EXPECT_EQ(c.layout.directIntGlobals(), c.intGlobals);
        EXPECT_EQ(c.layout.floatGlobals(), c.floatGlobals);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitLayoutProbesTests
