// A dictionary or set a local holds read by an element of an array a local
// holds, at an index a local holds (`d[names[i]]`, the ElementKey row), and
// what takes the value or answer after it (a store, an Unwrap, an add, a
// branch), must be invisible: each case against the instrumented body, which
// runs the original code one instruction at a time, with the library's
// function and with a host's own function in the call's slot.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/vm/code_proof.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "tests/script/vm/fused_call_machines.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Builds a new array object on each call and copies the elements in, so a run that empties its
// array or stores into it leaves the arrays of other runs alone. A text among the elements is
// shared with its other holders, which the share count test at the end relies on.
Value keyArrayOf(std::vector<Value> elements) {
    auto array = Runtime::makeArrayObject();
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(array));
}

// Stands under the key "r" in keyDict, so that the cases also store, unwrap and add a value that
// is neither a number nor a text.
Value keyRecord() {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "x", Value::fromInt(3));
    return Value::fromStruct(std::move(record));
}

// Keys "k0".."k<extra - 1>" beside the entries make a table past its first
// buckets, whose text keys the run loop walks inline.
Value keyDictOf(std::vector<std::pair<Value, Value>> entries, int extra) {
    // Entries go in by find-or-insert followed by an assignment, so of two equal keys the later
    // one's value stands. The converted key is dereferenced unchecked: pass keys of kinds that
    // valueToDictKey can convert, such as texts and ints.
    auto dict = Runtime::makeDictObject();
    // With extra = 40 this adds "k0" to "k39" with the values 0 to 39. They go in last, so an
    // entry of the caller's under one of those names would lose its value; the callers here use
    // other names.
    for (int k = 0; k < extra; ++k) entries.emplace_back(Value::fromString("k" + std::to_string(k)), Value::fromInt(k));
    for (const auto& [key, value] : entries) {
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

Value keySetOf(std::vector<Value> keys, int extra) {
    auto set = std::make_shared<Runtime::SetObject>();
    // The set object is made directly, so its table has to be set up by hand before the first key
    // goes in.
    Runtime::initKeySet(set->set);
    for (int k = 0; k < extra; ++k) keys.push_back(Value::fromString("k" + std::to_string(k)));
    for (const Value& key : keys) Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(key));
    return Value::fromSet(std::move(set));
}

// The length matters: this text lives in a shared string with a use count, so it tries the path
// where reading a key or a value could take or drop a share. Short keys such as "b" try the other
// path.
const char* const kElementLongKey = "a key longer than the texts a value keeps in place";

Value keyDict(int extra) {
    // One entry for each kind of value a read may find: int, float, text and record, and besides
    // the short text keys one long text key and one int key. It holds 6 entries with extra = 0 and
    // 46 with extra = 40.
    return keyDictOf({{Value::fromString("b"), Value::fromInt(2)},
                      {Value::fromString("c"), Value::fromFloat(2.5)},
                      {Value::fromString("t"), Value::fromString("v")},
                      {Value::fromString("r"), keyRecord()},
                      {Value::fromString(kElementLongKey), Value::fromInt(5)},
                      {Value::fromInt(7), Value::fromInt(8)}},
                     extra);
}

std::string keyShown(const Value& v) {
    std::string out = Runtime::valueToString(v);
    // Adds an array's elements, one level deep, so that two outcomes returning arrays are compared
    // by content too. The null check has to come before asArray is followed.
    if (v.is(ValueKind::Array) && !v.hasNullReference()) {
        for (const Value& element : v.asArray()->values()) out += " " + Runtime::valueToString(element);
    }
    return out;
}

// Crosses each use of the read's answer with where d and a are held and with a grid of elements,
// containers, indices and operands. Many combinations fail on purpose: the error text is part of
// the outcome, so a fused read has to fail just as the separate instructions do.
TEST(ElementKeys, ReadsBehaveAsTheirInstructions) {
    // inner(d, a, i, x) in a function main calls (errors then carry a call
    // stack); locals: 0 d, 1 a, 2 i, 3 x, 4 out, 5 and 6 Refs. "seq" is the
    // read's first LoadLocal; `read` emits the read of d (or the Ref to it)
    // by a (or the Ref to it).
    struct Use {
        const char* name;
        const char* function;
        // Emits the whole of inner after its optional Ref setup, ending in a return. It must call
        // read exactly once, because read places the label "seq" whose address the test looks up
        // afterwards.
        std::function<void(FunctionBuilder&, const std::function<void()>& read)> body;
    };
    // Returns 1 when the branch falls through and 0 at "no", so a branch taken the wrong way shows
    // up as a different result.
    const auto answer = [](FunctionBuilder& f) { f.pushInt(1).ret().label("no").pushInt(0).ret(); };
    const Use uses[] = {
        {"stored", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.storeLocal(4).loadLocal(4).ret();
         }},
        {"unwrapped and stored", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.unwrap().storeLocal(4).loadLocal(4).ret();
         }},
        {"unwrapped and pushed", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.unwrap().ret();
         }},
        {"pushed", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.ret();
         }},
        {"added by AddInt and stored", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             // x is pushed before the read, so it lies under the arguments of the call while the
             // read runs and is the left operand of the add. With x = 10 and the key "b", whose
             // value is 2, the result is 12.
             f.loadLocal(3);
             read();
             f.addInt().storeLocal(3).loadLocal(3).ret();
         }},
        {"added and stored", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             f.loadLocal(3);
             read();
             f.add().storeLocal(3).loadLocal(3).ret();
         }},
        {"added and pushed", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             f.loadLocal(3);
             read();
             f.add().ret();
         }},
        {"added and stored over the array's local", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             f.loadLocal(3);
             read();
             // The store replaces the local that holds the array the key was just read from, so
             // nothing may still lean on that local's hold on the array once the sum is written.
             f.add().storeLocal(1).loadLocal(1).ret();
         }},
        {"added and stored into a Ref's local", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             // Local 6 holds a Ref to local 4, and the body returns local 4, not 6: a store that
             // replaced the Ref itself, without writing through it, would leave local 4 unchanged
             // and change the result. Local 6 is used because the Ref to d or a may occupy local
             // 5.
             f.refLocal(4).storeLocal(6).loadLocal(3);
             read();
             f.add().storeLocal(6).loadLocal(4).ret();
         }},
        {"stored into a Ref's local", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             f.refLocal(4).storeLocal(6);
             read();
             f.storeLocal(6).loadLocal(4).ret();
         }},
        {"stored over the dictionary's local", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             // The value found belongs to the dictionary in local 0, and the store overwrites that
             // very local. The value has to be held in its own right before the local lets go of
             // the dictionary.
             read();
             f.storeLocal(0).loadLocal(0).ret();
         }},
        {"stored over the array's local", "dictGet",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.storeLocal(1).loadLocal(1).ret();
         }},
        {"asked and branched on if false", "dictContains",
         [&](FunctionBuilder& f, const auto& read) {
             read();
             f.jumpIfFalse("no");
             answer(f);
         }},
        {"asked and branched on if true", "setContains",
         [&](FunctionBuilder& f, const auto& read) {
             read();
             f.jumpIfTrue("yes").pushInt(0).ret().label("yes").pushInt(1).ret();
         }},
        {"asked of a set and branched on", "setContains",
         [&](FunctionBuilder& f, const auto& read) {
             read();
             f.jumpIfFalse("no");
             answer(f);
         }},
        {"asked and pushed", "dictContains",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.ret();
         }},
        {"inserted and branched on", "setInsert",
         [](FunctionBuilder& f, const auto& read) {
             // The set's size after, plus 1000 when the key was new.
             read();
             // Starting from the set of "b", the long text and 7, inserting "zz" gives 4 + 1000 =
             // 1004, while inserting "b" again takes the branch and gives 3. Reading the size back
             // catches an insert that answers rightly but leaves the set wrong.
             f.jumpIfFalse("no").loadLocal(0);
             callCore(f, "setCount", 1);
             f.pushInt(1000).addInt().ret().label("no").loadLocal(0);
             callCore(f, "setCount", 1);
             f.ret();
         }},
        {"inserted and pushed", "setInsert",
         [](FunctionBuilder& f, const auto& read) {
             read();
             f.ret();
         }},
        {"asked and branched back on", "dictContains",
         [](FunctionBuilder& f, const auto& read) {
             // x counts the rounds: back while the key is there, at most 3.
             f.label("again").loadLocal(3).pushInt(1).addInt().storeLocal(3);
             f.loadLocal(3).pushInt(3).geInt().jumpIfTrue("done");
             read();
             f.jumpIfTrue("again").label("done").loadLocal(3).ret();
         }},
    };
    // Where d and a are read from: their locals, or Refs to them.
    enum class Holder { Direct, DictThroughRef, ArrayThroughRef };
    // Functions that build a value, not values, so that no run sees an object an earlier run has
    // touched. The list mixes keys the containers hold, a text they lack ("zz"), and kinds such as
    // a float, a default Value and an array.
    const std::function<Value()> elements[] = {
        [] { return Value::fromString("b"); },          [] { return Value::fromString("c"); },
        [] { return Value::fromString("t"); },          [] { return Value::fromString("r"); },
        [] { return Value::fromString("zz"); },         [] { return Value::fromString(kElementLongKey); },
        [] { return Value::fromString(""); },           [] { return Value::fromInt(7); },
        [] { return Value::fromFloat(1.5); },           [] { return Value(); },
        [] { return keyArrayOf({Value::fromInt(1)}); },
    };
    // Dictionaries and sets in a small and a large size, then values that are neither. Each
    // function meets all of them, so dictGet is also handed a set, an array, an int and a default
    // Value.
    const std::function<Value()> containers[] = {
        [] { return keyDict(0); },
        [] { return keyDict(40); },
        [] {
            return keySetOf({Value::fromString("b"), Value::fromString(kElementLongKey), Value::fromInt(7)}, 0);
        },
        [] {
            return keySetOf({Value::fromString("b"), Value::fromString(kElementLongKey), Value::fromInt(7)}, 40);
        },
        [] {
            return keyArrayOf({Value::fromInt(1), Value::fromInt(2)});
        },
        [] { return Value::fromInt(4); },
        [] { return Value(); },
    };
    // The array has two elements: 0 reads the element under test and 1 reads "b", while 2 lies
    // just past the end and -1 before the start. The float 0.0 and the default Value are indices
    // that are not ints at all.
    const std::function<Value()> indices[] = {
        [] { return Value::fromInt(0); },  [] { return Value::fromInt(1); },     [] { return Value::fromInt(2); },
        [] { return Value::fromInt(-1); }, [] { return Value::fromFloat(0.0); }, [] { return Value(); },
    };
    const std::function<Value()> xs[] = {
        [] { return Value::fromInt(10); },
        [] { return Value::fromFloat(0.5); },
        [] { return Value::fromString("s"); },
    };

    // Turns a return or an error into one text, so that both kinds of outcome can be compared with
    // a single EXPECT_EQ. A normal return reads like "returned 12 stack 0".
    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, std::vector<Value> args) {
        return runOutcomeText(vm, [&] { return keyShown(vm.callFunction(program, "main", args)); });
    };
    for (const Use& use : uses) {
        // The machines are set up for this use's function with its two arguments, which must match
        // the call the program makes, as the hosted pair replaces the function in that slot. They
        // are kept for all three holders, so several programs run on the same machines.
        FusedCallMachines m;
        ASSERT_TRUE(m.setUp("core", use.function, 2));
        for (const Holder holder : {Holder::Direct, Holder::DictThroughRef, Holder::ArrayThroughRef}) {
            ProgramBuilder b;
            b.function("main", 4, 4).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("inner").ret();
            FunctionBuilder& f = b.function("inner", 4, 7);
            std::uint32_t d = 0;
            std::uint32_t a = 1;
            // The assignment inside the call does two jobs: it emits the store of the Ref into
            // local 5 and makes the read below load local 5 in place of local 0.
            if (holder == Holder::DictThroughRef) f.refLocal(0).storeLocal(d = 5);
            if (holder == Holder::ArrayThroughRef) f.refLocal(1).storeLocal(a = 5);
            use.body(f, [&] {
                // Container first, then the array and index that arrLoad turns into the key, which
                // leaves the two arguments in the order the call takes them. The label sits on the
                // first of these loads because that is where the fused form is recorded.
                f.label("seq").loadLocal(d).loadLocal(a).loadLocal(2).arrLoad();
                callCore(f, use.function, 2);
            });
            const BytecodeProgram program = b.load();
            ASSERT_TRUE(VM::codeProofHolds(program));
            // Without this check the comparisons below could pass while the fused form was never
            // chosen, since both bodies would then run the plain instructions.
            ASSERT_EQ(program.proof.runCode[b.addressOf("inner", "seq")], VM::fusedByte(VM::FusedForm::ElementKey))
                << use.name;
            for (const auto& element : elements) {
                for (const auto& container : containers) {
                    for (const auto& index : indices) {
                        for (const auto& x : xs) {
                            // Called anew for each run: setInsert changes its container, and a set
                            // that already held the key from the previous run would answer
                            // differently.
                            const auto args = [&] {
                                return std::vector<Value>{container(), keyArrayOf({element(), Value::fromString("b")}),
                                                          index(), x()};
                            };
                            SCOPED_TRACE(std::string(use.name) + " holder " + std::to_string(static_cast<int>(holder)) +
                                         " of " + keyShown(element()) + " in " + keyShown(container()) + " at " +
                                         keyShown(index()) + " x " + keyShown(x()));
                            EXPECT_EQ(run(m.plain, program, args()), run(m.single, program, args()));
                            EXPECT_EQ(run(m.hosted, program, args()), run(m.hostedSingle, program, args()));
                        }
                    }
                }
            }
        }
    }
}

// Checks that the fused read looks up its locals, the array's length and the dictionary's table
// afresh in each round. Rounds 0 and 1 read before the change, rounds 2 and 3 after it, so
// anything remembered from an earlier round would give a stale total.
TEST(ElementKeys, ArrayAndDictionaryChangedInTheLoop) {
    // main(d, a, b, e): total = total + d[a[i]] for i from 0 while i < 4,
    // then the round's change (at i = 1 only); locals: 0 d, 1 a, 2 b, 3 e,
    // 4 i, 5 total. Returns the total, or fails where a read or add does.
    struct Change {
        const char* name;
        // Runs between the read of round 1 and the step to round 2. It must leave the stack as it
        // found it, because the rounds that skip the change meet it again at "step"; hence the
        // pops after calls and stores.
        std::function<void(FunctionBuilder&)> emit;
    };
    const Change changes[] = {
        {"the array replaced", [](FunctionBuilder& f) { f.loadLocal(2).storeLocal(1); }},
        {"the dictionary replaced", [](FunctionBuilder& f) { f.loadLocal(3).storeLocal(0); }},
        {"the array emptied",
         [](FunctionBuilder& f) {
             f.loadLocal(1);
             callCore(f, "arrayClear", 1);
             f.pop();
         }},
        {"the dictionary emptied",
         [](FunctionBuilder& f) {
             f.loadLocal(0);
             callCore(f, "dictClear", 1);
             f.pop();
         }},
        {"the next key's entry removed",
         [](FunctionBuilder& f) {
             // At i = 1 the key is a[2], the long text, so the entry that round 2 is about to read
             // disappears while the entry for "b" stays.
             f.loadLocal(0).loadLocal(1).loadLocal(4).pushInt(1).addInt().arrLoad();
             callCore(f, "dictRemove", 2);
             f.pop();
         }},
        {"the next key's entry set",
         [](FunctionBuilder& f) {
             // Sets the value under the long text to 100 in place, so the total becomes 2 + 2 +
             // 100 + 2 = 106 where it would have been 2 + 2 + 5 + 2 = 11.
             f.loadLocal(0).loadLocal(1).loadLocal(4).pushInt(1).addInt().arrLoad().pushInt(100);
             callCore(f, "dictSet", 3);
             f.pop();
         }},
        {"the next element set to a new text",
         [](FunctionBuilder& f) { f.loadLocal(1).loadLocal(4).pushInt(1).addInt().pushString("b").arrStore().pop(); }},
        {"the array's local set to nil", [](FunctionBuilder& f) { f.pushNil().storeLocal(1); }},
    };
    const auto texts = [](std::initializer_list<const char*> names) {
        std::vector<Value> out;
        for (const char* name : names) out.push_back(Value::fromString(name));
        return keyArrayOf(std::move(out));
    };
    const auto run = [](VirtualMachine& vm, const BytecodeProgram& program, std::vector<Value> args) {
        return runOutcomeText(vm, [&] { return keyShown(vm.callFunction(program, "main", args)); });
    };
    FusedCallMachines m;
    ASSERT_TRUE(m.setUp("core", "dictGet", 2));
    for (const Change& change : changes) {
        // Runs each change on a table of 6 entries and on one of 46, since text keys are looked up
        // differently once a table has outgrown its first buckets.
        for (const int extra : {0, 40}) {
            ProgramBuilder b;
            FunctionBuilder& f = b.function("main", 4, 6);
            f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(4);
            f.label("head").loadLocal(4).pushInt(4).ltInt().jumpIfFalse("done");
            // The running total is pushed before the label, so the add that follows the call finds
            // it beneath the value read.
            f.loadLocal(5).label("seq").loadLocal(0).loadLocal(1).loadLocal(4).arrLoad();
            callCore(f, "dictGet", 2);
            f.add().storeLocal(5);
            // Limits the change to one round; the other rounds jump straight to "step".
            f.loadLocal(4).pushInt(1).eqInt().jumpIfFalse("step");
            change.emit(f);
            f.label("step").loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("head");
            f.label("done").loadLocal(5).ret();
            const BytecodeProgram program = b.load();
            ASSERT_TRUE(VM::codeProofHolds(program));
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::ElementKey));
            // Built anew for each run, as several changes alter the array or the dictionary
            // itself. With the dictionary replaced, the rounds add 2 and 2 from the first one,
            // then 2000 and 1000 from the second: 3004.
            const auto args = [&] {
                return std::vector<Value>{keyDict(extra), texts({"b", "b", kElementLongKey, "b"}),
                                          texts({"b", "r", "c", "b"}),
                                          keyDictOf({{Value::fromString("b"), Value::fromInt(1000)},
                                                     {Value::fromString(kElementLongKey), Value::fromInt(2000)}},
                                                    extra)};
            };
            SCOPED_TRACE(std::string(change.name) + " extra " + std::to_string(extra));
            EXPECT_EQ(run(m.plain, program, args()), run(m.single, program, args()));
            EXPECT_EQ(run(m.hosted, program, args()), run(m.hostedSingle, program, args()));
        }
    }
}

// Here the container changes through the fused read itself: the set starts empty and grows while
// the loop runs, so a table position kept from before a growth would lose keys or count them
// twice.
TEST(ElementKeys, InsertsGrowASetAsTheCallsDo) {
    // main(a): the distinct texts of a counted into a new set (`if
    // seen.insert(a[i])`), the set growing past its first buckets; returns
    // the count times 1000 plus the set's size. locals: 0 a, 1 seen, 2 i,
    // 3 count, 4 n.
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 1, 5);
    callCore(f, "setNew", 0);
    f.storeLocal(1).pushInt(0).storeLocal(2).pushInt(0).storeLocal(3).loadLocal(0);
    callCore(f, "arrayCount", 1);
    // The length is taken once, before the loop; this holds because nothing in the loop changes
    // the array.
    f.storeLocal(4);
    f.label("head").loadLocal(2).loadLocal(4).ltInt().jumpIfFalse("done");
    f.label("seq").loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
    callCore(f, "setInsert", 2);
    // A false answer means the key was already there, and the jump passes over the increment, so
    // count should end up equal to the set's size.
    f.jumpIfFalse("seen").loadLocal(3).pushInt(1).addInt().storeLocal(3);
    f.label("seen").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("head");
    // Puts both numbers into one result, so that a wrong answer from an insert and a wrong set can
    // be told apart. With 14 different keys it is 14 * 1000 + 14 = 14014.
    f.label("done").loadLocal(3).pushInt(1000).mulInt().loadLocal(1);
    callCore(f, "setCount", 1);
    f.addInt().ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::ElementKey));

    FusedCallMachines m;
    ASSERT_TRUE(m.setUp("core", "setInsert", 2));
    // From few keys with many repeats to many keys with several growths. Counting the 11 ints
    // mixed in below, the set ends with 14, 61 and 411 keys.
    for (const int distinct : {3, 50, 400}) {
        const auto texts = [&] {
            std::vector<Value> out;
            for (int k = 0; k < 1000; ++k) {
                // Multiples of 97 from 0 to 970 give 11 int keys, so the row meets both kinds in
                // one loop. The factor 7919 shares no divisor with 3, 50 or 400, so the remainders
                // run through all the names in scattered order, and the largest product, 999 *
                // 7919, still fits an int.
                out.push_back(k % 97 == 0 ? Value::fromInt(k)
                                          : Value::fromString("name/" + std::to_string(k * 7919 % distinct)));
            }
            return keyArrayOf(std::move(out));
        };
        const auto run = [&](VirtualMachine& vm) {
            return runOutcomeText(vm, [&] { return keyShown(vm.callFunction(program, "main", {texts()})); });
        };
        SCOPED_TRACE(distinct);
        EXPECT_EQ(run(m.plain), run(m.single));
        EXPECT_EQ(run(m.hosted), run(m.hostedSingle));
    }
}

// Compares use counts instead of outcomes: a share leaked or dropped once too often could leave
// the returned text right, but over 1000 rounds it would move the counts.
TEST(ElementKeys, TextsSharedElsewhereKeepTheirShares) {
    // Texts held by the array, the dictionary's keys and values and the
    // caller, read by the row and stored a thousand times over: every share
    // the run took is given back, and the array still holds its texts.
    // main(d, a, t): t = 0, then t = d[a[i mod 2]]; locals 0 d, 1 a, 2 t, 3 i, 4 i mod 2.
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 3, 5);
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
    f.label("head").loadLocal(3).pushInt(1000).ltInt().jumpIfFalse("done");
    // The index goes through local 4 because the fused form takes its index from a local; left on
    // the stack, the read would not have the shape the test is about.
    f.loadLocal(3).pushInt(2).mod().storeLocal(4);
    f.label("seq").loadLocal(0).loadLocal(1).loadLocal(4).arrLoad();
    callCore(f, "dictGet", 2);
    f.storeLocal(2);
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("head");
    f.label("done").loadLocal(2).ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    ASSERT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::ElementKey));

    FusedCallMachines m;
    ASSERT_TRUE(m.setUp("core", "dictGet", 2));
    // Both texts must be long ones, since the counts below are read from their shared strings.
    const Value text = Value::fromString(kElementLongKey);
    const Value other = Value::fromString(std::string(kElementLongKey) + " too");
    // Each text is the key of the other, so both serve as key and as value, and the store into t
    // replaces one text with the other in round after round.
    const Value dict = keyDictOf({{text, other}, {other, text}}, 40);
    const Value array = keyArrayOf({text, other});
    const auto shares = [&] {
        return std::to_string(text.asSharedString().use_count()) + " " +
               std::to_string(other.asSharedString().use_count());
    };
    // Taken once the dictionary and the array hold their shares, so the count to return to
    // includes them.
    const std::string before = shares();
    // The last round has i = 999, which reads a[1], the longer text, whose entry is the shorter
    // one; hence the expected result. The returned value is turned into a string inside the
    // lambda, so it holds no share by the time the counts are compared.
    EXPECT_EQ(runOutcomeText(m.plain,
                             [&] {
                                 return keyShown(m.plain.callFunction(program, "main", {dict, array, text}));
                             }),
              "returned " + std::string(kElementLongKey) + " stack 0");
    EXPECT_EQ(shares(), before);
    EXPECT_EQ(keyShown(array), keyShown(keyArrayOf({text, other})));
}

}  // namespace
}  // namespace VantaHollow::Testing
