// A dictionary call on the same dictionary and key as the lookup just before
// it (contains, get, then set: `d[k] = d[k] + x`) uses the entry that lookup
// found rather than looking the key up again, for as long as the table's
// stamp proves the entry still the table's. Every way the table or the key
// can change between the two calls must send the second call to a lookup of
// its own: the key removed, the table cleared, filled past a growth, changed
// by a host function or a nested execution, dropped and another made in its
// place, another dictionary or another key used, the key's text appended to
// in place. Each case runs on the plain body and on the instrumented one,
// which runs the original instructions one at a time and remembers nothing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace RememberedEntryCases {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// main(x)'s locals.
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kDict = 1;
constexpr std::uint32_t kKey = 2;
constexpr std::uint32_t kSecond = 3;  // a second holder of the dictionary, where a case makes one
constexpr std::uint32_t kFirst = 4;   // the first call's answer
constexpr std::uint32_t kAgain = 5;   // the second call's answer
constexpr std::uint32_t kI = 6;
constexpr std::uint32_t kScratch = 7;
constexpr std::uint32_t kLocals = 8;

enum class KeyKind { Int, Text };

// Turns the number i on top of the stack into key number i: the Int
// itself, or the text "key-<i>" made afresh, a text of its own as a reader
// makes them.
void pushKeyOfTop(FunctionBuilder& f, KeyKind kind) {
    if (kind == KeyKind::Text) f.toString().storeLocal(kScratch).pushString("key-").loadLocal(kScratch).add();
}

// d[key(i)] = i * 10 for i in [from, to).
void fill(FunctionBuilder& f, KeyKind kind, std::int64_t from, std::int64_t to, const std::string& name) {
    f.pushInt(from).storeLocal(kI);
    f.label(name + "Head").loadLocal(kI).pushInt(to).ltInt().jumpIfFalse(name + "End");
    f.loadLocal(kDict).loadLocal(kI);
    pushKeyOfTop(f, kind);
    f.loadLocal(kI).pushInt(10).mulInt();
    callCore(f, "dictSet", 3);
    f.pop();
    f.loadLocal(kI).pushInt(1).addInt().storeLocal(kI).jump(name + "Head");
    f.label(name + "End");
}

// The two calls: what the first one asks of d[key], and what the second one.
enum class Call { Contains, Get, Set };

// The call on local `dict` and the key local, its answer into `into` (a
// set's Nil is dropped). Each is the shape the plain body runs in place: the
// container lent, the key a local; a get's answer goes through the stack,
// not straight into a local.
void emitCall(FunctionBuilder& f, Call call, std::uint32_t dict, std::uint32_t into) {
    switch (call) {
        case Call::Contains:
            f.loadLocal(dict).loadLocal(kKey);
            callCore(f, "dictContains", 2);
            f.storeLocal(into);
            break;
        case Call::Get:
            f.loadLocal(dict).loadLocal(kKey);
            callCore(f, "dictGet", 2);
            f.pushNil().pop().storeLocal(into);
            break;
        case Call::Set:
            f.loadLocal(dict).loadLocal(kKey).loadLocal(kX);
            callCore(f, "dictSet", 3);
            f.pop();
            break;
    }
}

// What happens between the two calls.
struct Change {
    std::string_view name;
    std::function<void(FunctionBuilder&, KeyKind)> emit;
    bool secondThroughSecondHolder = false;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"nothing", [](FunctionBuilder&, KeyKind) {}},
        {"the key removed",
         [](FunctionBuilder& f, KeyKind) {
             f.loadLocal(kDict).loadLocal(kKey);
             callCore(f, "dictRemove", 2);
             f.pop();
         }},
        {"another key removed",
         [](FunctionBuilder& f, KeyKind kind) {
             f.loadLocal(kDict).pushInt(1);
             pushKeyOfTop(f, kind);
             callCore(f, "dictRemove", 2);
             f.pop();
         }},
        {"the table cleared",
         [](FunctionBuilder& f, KeyKind) {
             f.loadLocal(kDict);
             callCore(f, "dictClear", 1);
             f.pop();
         }},
        {"cleared and the key put back",
         [](FunctionBuilder& f, KeyKind) {
             f.loadLocal(kDict);
             callCore(f, "dictClear", 1);
             f.pop().loadLocal(kDict).loadLocal(kKey).pushInt(-5);
             callCore(f, "dictSet", 3);
             f.pop();
         }},
        {"one key inserted", [](FunctionBuilder& f, KeyKind kind) { fill(f, kind, 500, 501, "one"); }},
        {"inserts past a growth", [](FunctionBuilder& f, KeyKind kind) { fill(f, kind, 100, 300, "grow"); }},
        {"a host function removes the key",
         [](FunctionBuilder& f, KeyKind) { f.loadLocal(kDict).loadLocal(kKey).callHost("t", "drop", 2).pop(); }},
        {"a host function clears the table",
         [](FunctionBuilder& f, KeyKind) { f.loadLocal(kDict).callHost("t", "clear", 1).pop(); }},
        {"a nested execution removes the key",
         [](FunctionBuilder& f, KeyKind) { f.loadLocal(kDict).loadLocal(kKey).callHost("t", "nested", 2).pop(); }},
        {"a nested execution only reads",
         [](FunctionBuilder& f, KeyKind) { f.loadLocal(kDict).loadLocal(kKey).callHost("t", "peek", 2).pop(); }},
        {"the table dropped and another made",
         [](FunctionBuilder& f, KeyKind) {
             // The old table's last share goes first, so that the new one may
             // take its place.
             f.pushNil().storeLocal(kDict);
             callCore(f, "newDict", 0);
             f.storeLocal(kDict);
         }},
        {"the table dropped and another filled alike",
         [](FunctionBuilder& f, KeyKind kind) {
             f.pushNil().storeLocal(kDict);
             callCore(f, "newDict", 0);
             f.storeLocal(kDict);
             fill(f, kind, 0, 3, "again");
         }},
        {"another key",
         [](FunctionBuilder& f, KeyKind kind) {
             f.pushInt(1);
             pushKeyOfTop(f, kind);
             f.storeLocal(kKey);
         }},
        {"the same key made afresh",
         [](FunctionBuilder& f, KeyKind kind) {
             f.pushInt(2);
             pushKeyOfTop(f, kind);
             f.storeLocal(kKey);
         }},
        {"the key's text appended to in place",
         [](FunctionBuilder& f, KeyKind kind) {
             // A text no other value holds grows where it is; an Int steps.
             f.loadLocal(kKey);
             if (kind == KeyKind::Text) {
                 f.pushString("0");
             } else {
                 f.pushInt(1);
             }
             f.add().storeLocal(kKey);
         }},
        {"the second call through a second holder",
         [](FunctionBuilder& f, KeyKind) { f.loadLocal(kDict).storeLocal(kSecond); }, true},
        {"a second holder given another table",
         [](FunctionBuilder& f, KeyKind) {
             callCore(f, "newDict", 0);
             f.storeLocal(kSecond);
             f.loadLocal(kSecond).loadLocal(kKey).pushInt(7);
             callCore(f, "dictSet", 3);
             f.pop();
         },
         true},
    };
    return all;
}

// main(x): a dictionary of `size` keys, key number 2 in a local, the first
// call, the change, the second call; returns [first answer, second answer,
// the dictionary, the second holder].
BytecodeProgram programFor(KeyKind kind, int size, Call first, const Change& change, Call second) {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 1, kLocals);
    callCore(f, "newDict", 0);
    f.storeLocal(kDict);
    fill(f, kind, 0, size, "fill");
    f.pushInt(2);
    pushKeyOfTop(f, kind);
    f.storeLocal(kKey);
    emitCall(f, first, kDict, kFirst);
    change.emit(f, kind);
    emitCall(f, second, change.secondThroughSecondHolder ? kSecond : kDict, kAgain);
    callCore(f, "newArray", 0);
    f.storeLocal(kScratch);
    for (const std::uint32_t local : {kFirst, kAgain, kDict, kSecond}) {
        f.loadLocal(kScratch).loadLocal(local);
        callCore(f, "arrayPush", 2);
        f.pop();
    }
    f.loadLocal(kScratch).ret();
    // dropKey(d, k): d's entry for k removed, from a nested execution.
    FunctionBuilder& drop = b.function("dropKey", 2, 2);
    drop.loadLocal(0).loadLocal(1);
    callCore(drop, "dictRemove", 2);
    drop.ret();
    // peekKey(d, k): d[k] read, from a nested execution.
    FunctionBuilder& peek = b.function("peekKey", 2, 2);
    peek.loadLocal(0).loadLocal(1);
    callCore(peek, "dictGet", 2);
    peek.ret();
    return b.load();
}

void registerChangers(VirtualMachine& vm) {
    using Args = std::vector<Value>;
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "drop", 2, [](VirtualMachine&, const Args& args) {
        args[0].asDict()->map.erase(*Runtime::valueToDictKey(args[1]));
        return Value();
    }));
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "clear", 1, [](VirtualMachine&, const Args& args) {
        args[0].asDict()->map.clear();
        return Value();
    }));
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "nested", 2, [](VirtualMachine& m, const Args& args) {
        return m.callFunction(*m.currentProgram, "dropKey", args);
    }));
    ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "peek", 2, [](VirtualMachine& m, const Args& args) {
        return m.callFunction(*m.currentProgram, "peekKey", args);
    }));
}

// The outcome on the plain body, checked against the instrumented one, the
// changers registered.
std::string runBoth(const BytecodeProgram& program, const Value& x) {
    return outcomeOnBothBodies(program, {x}, registerChangers);
}

Value recordValue() {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(3));
    return Value::fromStruct(std::move(record));
}

TEST(RememberedEntry, EveryChangeBetweenTwoCallsIsSeen) {
    struct Pair {
        std::string_view name;
        Call first;
        Call second;
    };
    const Pair pairs[] = {
        {"get then set", Call::Get, Call::Set},           {"contains then get", Call::Contains, Call::Get},
        {"contains then set", Call::Contains, Call::Set}, {"get then get", Call::Get, Call::Get},
        {"set then get", Call::Set, Call::Get},           {"set then set", Call::Set, Call::Set},
    };
    const Value values[] = {Value::fromInt(41), Value::fromString("stored text"), Value::fromFloat(2.5), recordValue()};
    for (const KeyKind kind : {KeyKind::Int, KeyKind::Text}) {
        // Three entries sit in a small table's one chain; forty in buckets
        // (Int keys in the index).
        for (const int size : {3, 40}) {
            for (const Pair& pair : pairs) {
                for (const Change& change : changes()) {
                    SCOPED_TRACE(std::string(kind == KeyKind::Int ? "Int" : "text") + " keys, " + std::to_string(size) +
                                 " entries, " + std::string(pair.name) + ", " + std::string(change.name));
                    const BytecodeProgram program = programFor(kind, size, pair.first, change, pair.second);
                    for (const Value& x : values) runBoth(program, x);
                }
            }
        }
    }
}

// The answers themselves, for a few cases, so that both bodies going wrong
// alike would show too.
TEST(RememberedEntry, AnswersOfTheCounterIdiom) {
    struct Case {
        std::string_view name;
        KeyKind kind;
        std::string_view change;
        Call first;
        Call second;
        std::string_view expected;
    };
    const Case cases[] = {
        {"stored over the entry found", KeyKind::Int, "nothing", Call::Get, Call::Set,
         "returned [20, nil, {1=10 0=0 2=41 }, nil, ] stack 0"},
        {"removed between: inserted again", KeyKind::Int, "the key removed", Call::Get, Call::Set,
         "returned [20, nil, {1=10 0=0 2=41 }, nil, ] stack 0"},
        {"cleared between: the only entry", KeyKind::Text, "the table cleared", Call::Get, Call::Set,
         "returned [20, nil, {key-2=41 }, nil, ] stack 0"},
        {"a new table: the only entry", KeyKind::Text, "the table dropped and another made", Call::Contains, Call::Set,
         "returned [true, nil, {key-2=41 }, nil, ] stack 0"},
        {"appended key: a new entry", KeyKind::Text, "the key's text appended to in place", Call::Get, Call::Set,
         "returned [20, nil, {key-0=0 key-20=41 key-2=20 key-1=10 }, nil, ] stack 0"},
        {"removed by a nested run: missing", KeyKind::Text, "a nested execution removes the key", Call::Contains,
         Call::Get, "returned [true, nil, {key-0=0 key-1=10 }, nil, ] stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Change* change = nullptr;
        for (const Change& candidate : changes()) {
            if (candidate.name == c.change) change = &candidate;
        }
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(runBoth(programFor(c.kind, 3, c.first, *change, c.second), Value::fromInt(41)), c.expected);
    }
}

}  // namespace RememberedEntryCases
}  // namespace
}  // namespace VantaHollow::Testing
