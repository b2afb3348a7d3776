// The helpers compiled code calls to add a field at the place it expects the
// field to take: where the struct holds the fields the code expects, the
// field is made there; where it holds another count of fields, it is set as
// the interpreter sets a field, found or added in walk order. Either way the
// struct ends as the interpreter's sets would leave it. A new record takes
// its frame slot whatever the slot held, letting that go.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_record_helpers.h"
#include "script/vm/heap_objects.h"
#include "script/vm/struct_fields.h"
#include "script/vm/value.h"

namespace VantaHollow::Testing::JitRecordPlacesTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::Runtime::internName;
using BrackwenScript::Script::Runtime::makeStructObject;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::StructFieldMap;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;

// Each field as name=value in walk order (the kinds the cases give).
std::string listed(const StructFieldMap& fields) {
    std::string out;
    for (const auto& field : fields) {
        const Value& v = field.second;
        out += field.first.text() + "=" +
               (v.isNil()                 ? std::string("nil")
                : v.is(ValueKind::String) ? v.asString()
                                          : std::to_string(v.asInt())) +
               ";";
    }
    return out;
}

TEST(JitRecordPlaces, FieldsEndAsTheInterpretersSetsLeaveThem) {
    enum class Add { Int, Nil, Taken, IntAmong };
    struct Case {
        const char* name;
        std::vector<const char*> before;  // fields set first, each to its index
        const char* field;
        std::int32_t at;  // the place the code expects
        Add add;
    };
    // Buckets among 8: status 7, amount 1, left 0, right 5, y 4, id 0. Two
    // fields fit inline, four or eight in a block.
    const Case cases[] = {
        {"first field at its place", {}, "status", 0, Add::Int},
        {"second field at its place", {"left"}, "right", 1, Add::Nil},
        {"a taken share at its place", {"left"}, "right", 1, Add::Taken},
        {"place past the fields there are", {}, "amount", 1, Add::Int},
        {"place before the fields there are", {"status", "left"}, "amount", 1, Add::Taken},
        {"a field the struct holds already", {"right"}, "right", 0, Add::Nil},
        {"a place past the inline fields, the map still inline", {"left"}, "amount", 2, Add::Int},
        {"an Int before every field", {"status"}, "amount", 1, Add::IntAmong},
        {"an Int among the fields, after its own bucket's", {"left", "y", "right"}, "id", 3, Add::IntAmong},
        {"an Int among the fields, no room left in the block", {"left", "right"}, "id", 2, Add::IntAmong},
        {"an Int among another count of fields", {"right"}, "left", 2, Add::IntAmong},
        {"a place past the full inline fields grows the block", {"left", "right"}, "status", 2, Add::Taken},
        {"a Nil past the full inline fields", {"left", "right"}, "status", 2, Add::Nil},
        {"a place past a full block grows it again", {"left", "amount", "y", "right"}, "status", 4, Add::Int},
        {"a full block whose count is not the place", {"left", "amount", "y", "right"}, "status", 3, Add::Nil},
        {"an Int among fields that hold it already", {"left", "right"}, "left", 2, Add::IntAmong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto compiled = makeStructObject(SharedName("Row"));
        auto interpreted = makeStructObject(SharedName("Row"));
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            (void)compiled->fields.tryEmplace(SharedName(c.before[i]), Value::fromInt(static_cast<std::int64_t>(i)));
            (void)interpreted->fields.tryEmplace(SharedName(c.before[i]), Value::fromInt(static_cast<std::int64_t>(i)));
        }
        const Value given = c.add == Add::Int || c.add == Add::IntAmong ? Value::fromInt(42)
                            : c.add == Add::Nil                         ? Value()
                                                                        : Value::fromString("t");
        interpreted->fields.tryEmplace(SharedName(c.field), Value()).first->second = given;
        const auto* name = internName(c.field);
        std::vector<Value> frame{Value(), given};
        const long sharesBefore = c.add == Add::Taken ? given.asSharedString().use_count() : 0;
        switch (c.add) {
            case Add::Int:
                jit_record_append_int(c.at)(compiled.get(), name, 42);
                break;
            case Add::Nil:
                jit_record_append_nil(c.at)(compiled.get(), name);
                break;
            case Add::IntAmong:
                jit_record_insert_int(c.at)(compiled.get(), name, 42);
                break;
            case Add::Taken:
                jit_record_append_taken(c.at)(compiled.get(), name, frame.data(), 1);
                EXPECT_TRUE(frame[1].isNil() || frame[1].hasNullReference());
                break;
        }
        EXPECT_EQ(listed(compiled->fields), listed(interpreted->fields));
        if (c.add == Add::Taken) {
            // The share moved in whole: the struct's going drops the one
            // the frame held.
            compiled.reset();
            EXPECT_EQ(given.asSharedString().use_count(), sharesBefore - 1);
        }
    }
}

TEST(JitRecordPlaces, PlacesPastTheHelpersHaveNone) {
    for (const std::int32_t at : {-1, kRecordAppendPlaces}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(jit_record_append_int(at), nullptr);
        EXPECT_EQ(jit_record_append_nil(at), nullptr);
        EXPECT_EQ(jit_record_append_taken(at), nullptr);
        EXPECT_EQ(jit_record_insert_int(at), nullptr);
    }
    EXPECT_NE(jit_record_append_int(kRecordAppendPlaces - 1), nullptr);
}

// The slot ends holding the new record's only share, its kind word as any
// Struct Value's (padding included: the run loop copies it whole), and what
// it held before is let go: freed where the slot held its last share, left
// to its other holders where not.
TEST(JitRecordPlaces, ANewRecordTakesItsSlot) {
    using Held = std::shared_ptr<BrackwenScript::Script::Runtime::StructObject>;
    struct Case {
        const char* name;
        Value (*before)(const Held& elsewhere);
        bool lastShare;  // the slot held an object's last share
    };
    const Case cases[] = {
        {"nil", [](const Held&) { return Value(); }, false},
        {"an Int", [](const Held&) { return Value::fromInt(7); }, false},
        {"a reference moved out",
         [](const Held&) {
             Value v = Value::fromStruct(makeStructObject(SharedName("Old")));
             const Value to = std::move(v);
             return v;
         },
         false},
        {"a text", [](const Held&) { return Value::fromString(std::string(64, 't')); }, false},
        {"a struct's last share", [](const Held&) { return Value::fromStruct(makeStructObject(SharedName("Old"))); },
         true},
        {"a struct shared elsewhere", [](const Held& elsewhere) { return Value::fromStruct(elsewhere); }, false},
    };
    const Held elsewhere = makeStructObject(SharedName("Old"));
    const Value model = Value::fromStruct(makeStructObject(SharedName("Row")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> frame;
        frame.push_back(Value::fromInt(1));
        frame.push_back(c.before(elsewhere));
        frame.push_back(Value::fromInt(2));
        std::weak_ptr<const void> old;
        const bool heldStruct = frame[1].is(ValueKind::Struct) && !frame[1].hasNullReference();
        if (heldStruct) {
            old = frame[1].asStruct();
        }
        auto* made = jit_record_new(frame.data(), 1, internName("Row"));
        ASSERT_TRUE(frame[1].is(ValueKind::Struct));
        EXPECT_EQ(frame[1].asStruct().get(), made);
        EXPECT_EQ(frame[1].asStruct().use_count(), 1);
        EXPECT_EQ(made->typeName.text(), "Row");
        EXPECT_EQ(made->fields.size(), 0U);
        EXPECT_EQ(
            std::memcmp(static_cast<const void*>(&frame[1]), static_cast<const void*>(&model), Value::kPayloadOffset),
            0);
        EXPECT_EQ(frame[0].asInt(), 1);
        EXPECT_EQ(frame[2].asInt(), 2);
        if (heldStruct) {
            EXPECT_EQ(old.expired(), c.lastShare);
        }
        EXPECT_EQ(elsewhere.use_count(), 1);
        const std::weak_ptr<const void> fresh = frame[1].asStruct();
        frame[1] = Value();
        EXPECT_TRUE(fresh.expired());
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRecordPlacesTests
