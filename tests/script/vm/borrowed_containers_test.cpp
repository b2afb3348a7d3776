// Containers the plain body borrows from the locals that hold them (pushed
// without a share for the element access or container call after a run of
// plain instructions) must be invisible: every use against the instrumented
// body, which runs the original code one instruction at a time, over holders,
// container kinds, indices and keys of every kind, values and a throw inside
// the run, and over Bools packed as compiled code keeps them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// A value with what its containers hold (dictionaries in iteration order).
std::string borrowedShown(const Value& v, int depth = 0) {
    // The kind's number stands before the text, so two values of different kinds never show alike
    // even where their text is the same.
    std::string out = std::to_string(static_cast<int>(v.kind())) + ":" + Runtime::valueToString(v);
    // A value three levels down is shown by kind and text alone. For what inner returns, level 0
    // is the pair, level 1 the container, level 2 its elements and level 3 the field of a record
    // among them. The bound keeps the walk finite when an array holds itself, and a null reference
    // has to be turned away before the branches below follow its pointer.
    if (depth > 2 || v.hasNullReference()) return out;
    if (v.is(ValueKind::Array)) {
        out += "[";
        for (const Value& element : v.asArray()->values()) out += borrowedShown(element, depth + 1) + ",";
        out += "]";
    } else if (v.is(ValueKind::Dict)) {
        out += "{";
        // Entries are not sorted, so two dictionaries with the same entries in a different order
        // show differently and fail the comparison.
        for (const auto& entry : v.asDict()->map) {
            out += Runtime::valueToString(Runtime::dictKeyToValue(entry.first)) + "=" +
                   borrowedShown(entry.second, depth + 1) + ",";
        }
        out += "}";
    } else if (v.is(ValueKind::Struct)) {
        out += "{";
        for (const auto& field : v.asStruct()->fields) {
            out += field.first.text() + "=" + borrowedShown(field.second, depth + 1) + ",";
        }
        out += "}";
    }
    // Kinds without a branch above, sets among them, are told apart by their kind and
    // valueToString's text alone.
    return out;
}

// The elements are copied into the new array, so each object among them gains one share there; the
// shares held by the parameter are gone once the calling statement ends.
// ElementStoresKeepShareCounts relies on this when it counts.
Value borrowedArrayOf(std::vector<Value> elements) {
    auto array = Runtime::makeArrayObject();
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(array));
}

// Makes a record with the single field "x", the field that the uses ending in getField read.
Value borrowedRecord(std::int64_t x) {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "x", Value::fromInt(x));
    return Value::fromStruct(std::move(record));
}

// Entries go in one by one in the order given, which fixes the iteration order borrowedShown
// starts from; a key given twice would keep its last value. The converted key is dereferenced
// unchecked, so each key has to be one that valueToDictKey accepts.
Value borrowedDictOf(std::vector<std::pair<Value, Value>> entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

// Builds a small program for each use, holder and choice of handler, checks which form the proof
// put at "seq", then runs it on two machines that differ in having profile counters and compares
// the texts of their outcomes. Each program meets 7 containers by 8 indices by 3 values, 168
// cases, and then 24 more over packed Bools.
TEST(BorrowedContainers, BehaveAsTheirInstructions) {
    // inner(c, i, v): each use leaves one value for inner to return with the
    // container (main returns [result, container]). `c` is the slot holding
    // the container; a handler, where there is one, returns what it caught.
    struct Use {
        std::string_view name;
        // The body may use locals 5 and 6 as scratch: inner writes both again, but not before the
        // body's value is on the stack.
        std::function<void(FunctionBuilder&, std::uint32_t c)> body;
        std::optional<VM::FusedForm> fused;  // at "seq"; none: left as it is
        // at "seq" where the StoreLocal of the use's value follows (no handler)
        std::optional<VM::FusedForm> fusedWhenStored = std::nullopt;
    };
    // Adding 0 leaves an Int index as it was, but puts a run of instructions between the push of
    // the container and the access that uses it, where a short form for a plain local index would
    // not fit.
    const auto index = [](FunctionBuilder& f) { f.loadLocal(1).pushInt(0).add(); };
    // Local 5 = [1, "k" made at run time, nil, 0]: keys and indices read
    // from an array, at the index i.
    const auto ids = [](FunctionBuilder& f) {
        callCore(f, "newArray", 0);
        f.storeLocal(5);
        const std::function<void()> pushes[] = {[&] { f.pushInt(1); }, [&] { f.pushString("k").pushString("").add(); },
                                                [&] { f.pushNil(); }, [&] { f.pushInt(0); }};
        for (const auto& push : pushes) {
            f.loadLocal(5);
            push();
            callCore(f, "arrayPush", 2);
            // arrayPush leaves a result on the stack; without this pop each round would leave one
            // more value under the use's own.
            f.pop();
        }
    };
    const Use uses[] = {
        {"an element read at an index read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             // With i 3 the inner read gives 0, so the outer one reads the container's first
             // element; with i 1 it gives "k" and with i 2 nil, so the container meets an index
             // that is no Int although i itself was one.
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad().arrLoad();
         },
         VM::FusedForm::IndirectElement},
        {"an element read at an index read from the container itself",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The same container is pushed twice before either read. In [1, 2, 0] with i 0, the
             // inner read gives 1 and the outer one gives element 1, which is 2. In the array that
             // starts 2, true, i 1 makes a Bool the index.
             f.label("seq").loadLocal(c).loadLocal(c).loadLocal(1).arrLoad().arrLoad();
         },
         VM::FusedForm::IndirectElement},
        {"an element written at an index read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             // The store leaves a value, which is dropped for a fixed 0, so the use still leaves
             // one value; what the store did shows in the container that inner returns beside it.
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad().loadLocal(2).arrStore().pop().pushInt(0);
         },
         VM::FusedForm::BorrowForElementWrite},
        {"a dictionary read at a key read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             // Over the dictionary below, i 0 looks up 1 and finds the record, i 1 looks up "k"
             // and finds 2, i 2 looks up nil and finds false, and i 3 looks up 0, which is no key
             // there.
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad();
             callCore(f, "dictGet", 2);
         },
         VM::FusedForm::ElementKey},
        {"a dictionary asked for a key read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad();
             callCore(f, "dictContains", 2);
         },
         VM::FusedForm::ElementKey},
        {"a set asked for a key read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad();
             callCore(f, "setContains", 2);
         },
         VM::FusedForm::ElementKey},
        {"a dictionary written at a key read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad().loadLocal(2);
             callCore(f, "dictSet", 3);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"an element read by indexGet at an index read from an array",
         [&](FunctionBuilder& f, std::uint32_t c) {
             ids(f);
             f.label("seq").loadLocal(c).loadLocal(5).loadLocal(1).arrLoad();
             callCore(f, "indexGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"an element read at a computed index",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             f.arrLoad();
         },
         VM::FusedForm::BorrowForElementRead},
        {"an element read tested by a branch",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // Each way leaves one Int, 1 where the element counts as true and 2 where it does
             // not, so the stack is equally deep at "out" by either path.
             f.label("seq").loadLocal(c);
             index(f);
             f.arrLoad().jumpIfFalse("no").pushInt(1).jump("out").label("no").pushInt(2).label("out");
         },
         VM::FusedForm::BorrowForElementRead},
        {"an element read at a local index tested by a branch, joined at run time",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // No form is expected here: the byte at "seq" must still be the original instruction,
             // since any joining with the branch happens at run time and not in the proof's code.
             f.label("seq").loadLocal(c).loadLocal(1).arrLoad().jumpIfTrue("yes").pushInt(2).jump("out");
             f.label("yes").pushInt(1).label("out");
         },
         std::nullopt},
        {"an element read whose index throws",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The container is already on the stack when the remainder by 0 is taken, so a throw
             // there has to unwind past a borrowed entry without giving back a share that was
             // never taken.
             f.label("seq").loadLocal(c).loadLocal(1).pushInt(0).mod().arrLoad();
         },
         VM::FusedForm::BorrowForElementRead},
        {"an element of an element",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The inner read's result serves as the index of the outer one: in [1, 2, 0] with i
             // 1, the inner read gives 2 and the outer gives element 2, which is 0. Two pushes of
             // the container are on the stack at once.
             f.label("seq").loadLocal(c).loadLocal(c);
             index(f);
             f.arrLoad().arrLoad();
         },
         VM::FusedForm::BorrowForElementRead},
        {"an element written at a computed index",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             f.loadLocal(2).arrStore().pop().pushInt(0);
         },
         VM::FusedForm::BorrowForElementWrite},
        {"an element written, the result kept",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             f.loadLocal(2).arrStore();
         },
         VM::FusedForm::BorrowForElementWrite},
        {"an element written from a constant",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1).pushString("k").arrStore().pop().pushInt(0);
         },
         VM::FusedForm::StoreElement},
        {"an element copied within the container, from a fixed index",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // Local 5 holds the fixed source index 2. From [1, 2, 0] with i 0 the array becomes
             // [0, 2, 0]; with i 2 the element is copied onto itself, where letting go of the old
             // value before taking the new one could lose it.
             f.pushInt(2).storeLocal(5);
             f.label("seq").loadLocal(c).loadLocal(1).loadLocal(c).loadLocal(5).arrLoad().arrStore().pop().pushInt(0);
         },
         VM::FusedForm::CopyElement},
        {"an element copied into the container from an array holding the value",
         [&](FunctionBuilder& f, std::uint32_t c) {
             callCore(f, "newArray", 0);
             f.storeLocal(6).loadLocal(6).loadLocal(2);
             callCore(f, "arrayPush", 2);
             f.pop().pushInt(0).storeLocal(5);
             f.label("seq").loadLocal(c).loadLocal(1).loadLocal(6).loadLocal(5).arrLoad().arrStore().pop().pushInt(0);
         },
         VM::FusedForm::CopyElement},
        {"an element of the container copied into an array holding the value, the result kept",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The write goes to the array in local 6 and leaves the container as it was, so that
             // array is the value kept; otherwise the copied element would not show in the
             // outcome.
             callCore(f, "newArray", 0);
             f.storeLocal(6).loadLocal(6).loadLocal(2);
             callCore(f, "arrayPush", 2);
             f.pop().pushInt(0).storeLocal(5);
             f.label("seq").loadLocal(6).loadLocal(5).loadLocal(c).loadLocal(1).arrLoad().arrStore().pop().loadLocal(6);
         },
         VM::FusedForm::CopyElement},
        {"an element copied within the container, to and from computed indices",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // Copies element i + 1 to element i: [1, 2, 0] with i 0 becomes [2, 2, 0], while i 2
             // reads at index 3, past the end. The container is pushed again while its first push
             // still waits for the store.
             f.label("seq").loadLocal(c);
             index(f);
             f.loadLocal(c).loadLocal(1).pushInt(1).addInt().arrLoad().arrStore().pop().pushInt(0);
         },
         VM::FusedForm::BorrowForElementWrite},
        {"an element written whose value replaces the container in its local",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The local is overwritten while the container waits on the stack for the store. A
             // push that took no share would then lean on a local that no longer holds the
             // container, so this sequence must stay unfused.
             f.label("seq").loadLocal(c).loadLocal(1).loadLocal(2).dup().storeLocal(c).arrStore().pop().pushInt(0);
         },
         std::nullopt},
        {"an element copied within an array only its local holds",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // Local 5 becomes [v, container], an array that no argument or caller holds, so
             // nothing else would keep it alive if its share went wrong. With i 0 the first
             // element is copied onto itself; with i 1 the container's place is taken by v.
             callCore(f, "newArray", 0);
             f.storeLocal(5).loadLocal(5).loadLocal(2);
             callCore(f, "arrayPush", 2);
             f.pop().loadLocal(5).loadLocal(c);
             callCore(f, "arrayPush", 2);
             f.pop();
             f.label("seq").loadLocal(5);
             index(f);
             f.loadLocal(5).pushInt(0).arrLoad().arrStore().pop().loadLocal(5);
         },
         VM::FusedForm::BorrowForElementWrite},
        {"an element written with a computed value",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // None of the values tried as v is a Bool, so comparing v with itself supplies one,
             // worked out while the container and the index are already on the stack.
             f.label("seq").loadLocal(c).loadLocal(1).loadLocal(2).loadLocal(2).eq().arrStore().pop().pushInt(0);
         },
         VM::FusedForm::BorrowForElementWrite},
        {"a dictionary read and the field of what it found",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // In the dictionary below, key 1 finds a record whose field gives 7, while "k" finds
             // the Int 2, which has no fields, so the field read also meets a value that is no
             // record.
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "dictGet", 2);
             f.getField("x");
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a dictionary read at a computed key and the field of what it found",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             callCore(f, "dictGet", 2);
             f.getField("x");
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a dictionary read by a key held through a Ref, kept whole",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // Local 6 holds a Ref to i, so the lookup has to go through the Ref to reach the key.
             f.refLocal(1).storeLocal(6).label("seq").loadLocal(c).loadLocal(6);
             callCore(f, "dictGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall, VM::FusedForm::LoadEntry},
        {"a dictionary read by a local key, kept whole",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "dictGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall, VM::FusedForm::LoadEntry},
        {"an element read by indexGet at a local index, kept whole",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "indexGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a dictionary asked for a local key",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "dictContains", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"an element read by indexGet and its field",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             callCore(f, "indexGet", 2);
             f.getField("x");
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a value pushed onto the container",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The label stands after both pushes: the form replaces the call itself, and the
             // container and the value are pushed by their own instructions before it.
             f.loadLocal(c).loadLocal(2).label("seq");
             callCore(f, "arrayPush", 2);
         },
         VM::FusedForm::ArrayPush},
        {"the container pushed onto itself",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // An array of three counts 4 afterwards. The container and the value pushed are the
             // same object, so a borrowed container must not cost the new element its share.
             f.loadLocal(c).loadLocal(c).label("seq");
             callCore(f, "arrayPush", 2);
             f.pop().loadLocal(c);
             callCore(f, "arrayCount", 1);
         },
         VM::FusedForm::ArrayPush},
        {"a value pushed through a Ref",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // What is pushed reaches the call as a Ref to v and not as v itself.
             f.loadLocal(c).refLocal(2).label("seq");
             callCore(f, "arrayPush", 2);
         },
         VM::FusedForm::ArrayPush},
        {"an element read by arrayGet, kept whole",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "arrayGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"an element read by arrayGet at a computed index, kept whole",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             callCore(f, "arrayGet", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a dictionary written at a computed key",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             index(f);
             f.loadLocal(2);
             callCore(f, "dictSet", 3);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"a set asked for a key",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c).loadLocal(1);
             callCore(f, "setContains", 2);
         },
         VM::FusedForm::BorrowForContainerCall},
        {"the container counted",
         [&](FunctionBuilder& f, std::uint32_t c) {
             f.label("seq").loadLocal(c);
             callCore(f, "arrayCount", 1);
         },
         VM::FusedForm::CountOfLocal},
        {"the container's last element popped, then the container counted",
         [&](FunctionBuilder& f, std::uint32_t c) {
             // The container is pushed a second time after the pop, so the count has to see the
             // shorter array: [1, 2, 0] gives up its 0 and counts 2, for a sum of 2.
             f.label("seq").loadLocal(c);
             callCore(f, "arrayPop", 1);
             f.loadLocal(c);
             callCore(f, "arrayCount", 1);
             f.add();
         },
         VM::FusedForm::PopOfLocal},
    };
    // Where the container is held: the argument, a local of inner's own, the
    // argument through a Ref a local holds.
    enum class Holder { Argument, Local, ThroughRef };
    // These are functions because many uses change the container in place: each run needs a new
    // one, or one machine would see what the other had done. The last three are neither arrays,
    // dictionaries nor sets, so every use also meets a holder of the wrong kind.
    const std::function<Value()> containers[] = {
        [] {
            return borrowedArrayOf({Value::fromInt(2), Value::fromBool(true), borrowedRecord(5)});
        },
        [] {
            return borrowedArrayOf({Value::fromInt(1), Value::fromInt(2), Value::fromInt(0)});
        },

        [] {
            return borrowedDictOf({{Value::fromInt(1), borrowedRecord(7)},
                                   {Value::fromString("k"), Value::fromInt(2)},
                                   {Value(), Value::fromBool(false)}});
        },
        [] {
            auto set = std::make_shared<Runtime::SetObject>();
            Runtime::initKeySet(set->set);
            // The set holds 1 alone, so of the Int indices tried just 1 is found.
            Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(Value::fromInt(1)));
            return Value::fromSet(std::move(set));
        },
        [] { return Value::fromString("text"); },
        [] { return Value::fromInt(4); },
        [] { return Value(); },
    };
    // Bools packed a byte each, as compiled code keeps them (the run loop
    // finds no stored Values there and goes the way that turns them into
    // Values), and the same Bools as Values.
    const auto packedFlags = [] {
        auto array = Runtime::makeArrayObject();
        // The array is switched to packed Bools before bools() is filled. The bytes 1, 0, 1 are
        // the true, false, true that flags holds as Values.
        array->keepBoolsPacked();
        array->bools().assign({1, 0, 1});
        return Value::fromArray(std::move(array));
    };
    const auto flags = [] {
        return borrowedArrayOf({Value::fromBool(true), Value::fromBool(false), Value::fromBool(true)});
    };
    // For arrays of three, 0 to 2 are in range, 3 is one past the end and -1 lies below the start.
    // The last three are no Ints; "k" and nil are also keys of the dictionary.
    const std::vector<Value> indices = {
        Value::fromInt(0), Value::fromInt(1),     Value::fromInt(2),      Value::fromInt(-1),
        Value::fromInt(3), Value::fromFloat(1.0), Value::fromString("k"), Value()};
    // Made anew for each run, as the containers are, so that no record is shared between the two
    // machines.
    const std::function<Value()> values[] = {[] { return Value::fromInt(9); }, [] { return Value::fromString("new"); },
                                             [] { return borrowedRecord(3); }};

    VirtualMachine plain;
    VirtualMachine single;
    VM::ProfileCounters counters{};
    // The counters are what sets the two machines apart: with them set this one runs the
    // instrumented body, while the other keeps the plain one.
    single.profileCounters = &counters;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(plain));
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(single));
    // main returns the use's value together with the container, so the text compared shows both
    // what the use gave and what it did to the container.
    const auto outcome = [](VirtualMachine& vm, const BytecodeProgram& program, const std::vector<Value>& args) {
        return runOutcomeText(vm, [&] { return borrowedShown(vm.callFunction(program, "main", args)); });
    };
    for (const Use& use : uses) {
        for (const Holder holder : {Holder::Argument, Holder::Local, Holder::ThroughRef}) {
            for (const bool handled : {false, true}) {
                ProgramBuilder b;
                b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
                // locals: 0 c, 1 i, 2 v, 3 the container of its own, 4 the
                // Ref, 5 the array returned, 6 the use's value
                FunctionBuilder& f = b.function("inner", 3, 7);
                std::uint32_t c = 0;
                if (holder == Holder::Local) {
                    // The argument in slot 0 keeps its own share, so the container has two holders
                    // within inner while the body works on slot 3.
                    f.loadLocal(0).storeLocal(3);
                    c = 3;
                }
                if (holder == Holder::ThroughRef) {
                    // Slot 4 holds a Ref to the argument, so each push of slot c has to go through
                    // the Ref to reach the container.
                    f.refLocal(0).storeLocal(4);
                    c = 4;
                }
                if (handled) f.pushHandler("caught");
                use.body(f, c);
                if (handled) f.popHandler();
                // The value is put away first because the pair is built in local 5, which the body
                // may have used as scratch.
                f.storeLocal(6);
                callCore(f, "newArray", 0);
                f.storeLocal(5).loadLocal(5).loadLocal(6);
                callCore(f, "arrayPush", 2);
                // The container is read from its slot after the use has run, so the pair shows it
                // as changed, or shows whatever replaced it in that slot.
                f.pop().loadLocal(5).loadLocal(c);
                callCore(f, "arrayPush", 2);
                f.pop().loadLocal(5).ret();
                if (handled) f.label("caught").ret();
                const BytecodeProgram program = b.load();
                ASSERT_TRUE(VM::codeProofHolds(program));
                const std::uint32_t seq = b.addressOf("inner", "seq");
                // Without a handler, inner's StoreLocal comes straight after the body's last
                // instruction and a form may take it in. With one, PopHandler stands between them,
                // so the dictionary reads kept whole expect LoadEntry unhandled and
                // BorrowForContainerCall handled.
                const std::optional<VM::FusedForm> fused =
                    !handled && use.fusedWhenStored ? use.fusedWhenStored : use.fused;
                // Without this check a sequence that was no longer fused would still pass below,
                // since both machines would then run the original instructions.
                ASSERT_EQ(program.proof.runCode[seq], fused ? VM::fusedByte(*fused) : program.code[seq]) << use.name;
                for (const auto& container : containers) {
                    for (const Value& at : indices) {
                        for (const auto& value : values) {
                            SCOPED_TRACE(std::string(use.name) + " holder " + std::to_string(static_cast<int>(holder)) +
                                         (handled ? " handled" : "") + " of " + borrowedShown(container()) + " at " +
                                         borrowedShown(at) + " with " + borrowedShown(value()));
                            // container() and value() are called separately for each machine, so a
                            // change made in the first run cannot reach the second.
                            EXPECT_EQ(outcome(plain, program, {container(), at, value()}),
                                      outcome(single, program, {container(), at, value()}));
                        }
                    }
                }
                for (const Value& at : indices) {
                    for (const auto& value : values) {
                        SCOPED_TRACE(std::string(use.name) + " holder " + std::to_string(static_cast<int>(holder)) +
                                     (handled ? " handled" : "") + " of packed Bools at " + borrowedShown(at) +
                                     " with " + borrowedShown(value()));
                        // The reference is the instrumented body over the Bools held as Values.
                        // Both bodies must then give the same text over packed ones, so neither
                        // borrowing nor packing may show.
                        const std::string expected = outcome(single, program, {flags(), at, value()});
                        EXPECT_EQ(outcome(plain, program, {packedFlags(), at, value()}), expected);
                        EXPECT_EQ(outcome(single, program, {packedFlags(), at, value()}), expected);
                    }
                }
            }
        }
    }
}

// Element stores through a borrowed array at a computed index move shares
// exactly: a record written over an Int, copied to another element of the
// same array (read at a computed index too), then one copy overwritten by an
// Int, leaves the record with one share in the array and one here, and the
// array with none but ours, in the plain body as in the instrumented one.
TEST(BorrowedContainers, ElementStoresKeepShareCounts) {
    ProgramBuilder b;
    // main(a, r, i)
    FunctionBuilder& f = b.function("main", 3, 3);
    // With i 0, [1, 2, 3] becomes [record, 2, 3]: the array takes a share of the record and lets
    // go of an Int.
    f.loadLocal(0).loadLocal(2).pushInt(0).add().loadLocal(1).arrStore().pop();
    // Element 0 is copied to element 1, giving [record, record, 3], and the record now has two
    // shares in the array.
    f.label("copy").loadLocal(0).loadLocal(2).pushInt(1).addInt().loadLocal(0).loadLocal(2).arrLoad().arrStore().pop();
    // Element 0 becomes 7, leaving [7, record, 3]; the overwritten copy has to give its share
    // back.
    f.loadLocal(0).loadLocal(2).pushInt(0).add().pushInt(7).arrStore().pop();
    // Returning nil keeps the result from holding a share of the array or the record when they are
    // counted.
    f.pushNil().ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    // main is the first function built, so its first store starts at address 0 and needs no label.
    ASSERT_EQ(program.proof.runCode[0], VM::fusedByte(VM::FusedForm::BorrowForElementWrite));
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "copy")], VM::fusedByte(VM::FusedForm::BorrowForElementWrite));

    // Declared outside the loop, so the counters outlive each machine that points to them.
    VM::ProfileCounters counters{};
    for (const bool instrumented : {false, true}) {
        SCOPED_TRACE(instrumented ? "instrumented" : "plain");
        VirtualMachine vm;
        if (instrumented) vm.profileCounters = &counters;
        const Value array = borrowedArrayOf({Value::fromInt(1), Value::fromInt(2), Value::fromInt(3)});
        const Value record = borrowedRecord(5);
        EXPECT_EQ(runOutcomeText(
                      vm,
                      [&] {
                          // The argument list holds shares of its own while the call runs; they
                          // are gone when this statement ends, before anything is counted.
                          return borrowedShown(vm.callFunction(program, "main", {array, record, Value::fromInt(0)}));
                      }),
                  runOutcomeText(vm, [] { return borrowedShown(Value()); }));
        // The expected array takes a share of the record too, but it is a temporary that is gone
        // before the next line counts.
        EXPECT_EQ(borrowedShown(array), borrowedShown(borrowedArrayOf({Value::fromInt(7), record, Value::fromInt(3)})));
        // One share is the local record and the other is element 1. A count of 3 would mean the
        // overwritten element 0 never gave its share back, and 1 that the copy took none.
        EXPECT_EQ(record.asStruct().use_count(), 2);
        // A higher count would mean a borrowed push had left a share behind.
        EXPECT_EQ(array.asArray().use_count(), 1);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
