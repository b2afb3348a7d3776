// A dictionary set by an Int key, run by the plain body in place wherever
// the table finds the key or inserts it without growing (the key's value
// written where it stands) and by the library call otherwise; the
// instrumented body makes every call through the library. In every state a
// table of Int keys takes (one chain, an index, a dense run, Ints beside
// texts), by keys present, absent, extending a run or breaking it, with
// values that hold shares, the entries, their walk order and the errors
// must be the library's.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace IntKeyStoreCases {

namespace Runtime = BrackwenScript::Script::Runtime;

// main(x)'s locals.
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kDict = 1;
constexpr std::uint32_t kKey = 2;
constexpr std::uint32_t kHeld = 3;  // what a Ref stored as a value stands for
constexpr std::uint32_t kLocals = 4;

// d[key] = value, the dictionary and key from locals, as a script writes it.
void setFromLocals(FunctionBuilder& f, std::int64_t key, const std::function<void()>& pushValue) {
    f.pushInt(key).storeLocal(kKey).loadLocal(kDict).loadLocal(kKey);
    pushValue();
    callCore(f, "dictSet", 3);
    f.pop();
}

// main(x): a dictionary filled with key i * 10 for each key of `fill` in
// order (a text key "t" first where textFirst), then d[w] = x for each w of
// `writes`, then d[w] = d[w] + 1 for each w of `bumps` (an Int x only);
// returns the dictionary.
BytecodeProgram program(const std::vector<std::int64_t>& fill, bool textFirst, const std::vector<std::int64_t>& writes,
                        const std::vector<std::int64_t>& bumps) {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 1, kLocals);
    callCore(f, "newDict", 0);
    f.storeLocal(kDict);
    if (textFirst) {
        f.loadLocal(kDict).pushString("t").pushInt(-1);
        callCore(f, "dictSet", 3);
        f.pop();
    }
    for (const std::int64_t key : fill) setFromLocals(f, key, [&] { f.pushInt(key * 10); });
    for (const std::int64_t key : writes) setFromLocals(f, key, [&] { f.loadLocal(kX); });
    for (const std::int64_t key : bumps) {
        f.pushInt(key).storeLocal(kKey).loadLocal(kDict).loadLocal(kKey).loadLocal(kDict).loadLocal(kKey);
        callCore(f, "dictGet", 2);
        f.pushInt(1).add();
        callCore(f, "dictSet", 3);
        f.pop();
    }
    f.loadLocal(kDict).ret();
    return b.load();
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<std::int64_t> keys;
    for (std::int64_t k = from; k < to; k += step) keys.push_back(k);
    return keys;
}

// 200 Int keys in no order: a table with its Int index.
std::vector<std::int64_t> scatteredKeys() {
    std::vector<std::int64_t> keys;
    for (std::int64_t i = 0; i < 200; ++i) keys.push_back((i * 17) % 401 * 3);
    return keys;
}

Value recordValue() {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(3));
    return Value::fromStruct(std::move(record));
}

// Every table state, every kind of write, every value: both bodies alike,
// twice on each machine (a share a write lost or kept would show on the
// second run), and the walk order of a few checked outright.
TEST(IntKeyStore, WritesInEveryTableStateAnswerAsTheLibrary) {
    struct Case {
        std::string_view name;
        std::vector<std::int64_t> fill;
        bool textFirst;
        std::vector<std::int64_t> writes;
        std::vector<std::int64_t> bumps;
    };
    const std::vector<std::int64_t> scattered = scatteredKeys();
    std::vector<std::int64_t> grown = {scattered[5], -9, scattered[0]};
    for (const std::int64_t key : range(100000, 101000, 7)) grown.push_back(key);
    const Case cases[] = {
        {"one chain: present, absent, present again", {5, 1, 9}, false, {1, 7, 5, 7}, {9, 7}},
        {"an index: present keys, then new ones past a growth",
         scattered,
         false,
         grown,
         {scattered[1], scattered[2], 100007}},
        {"a dense run: inside it, its next key, a key before it", range(0, 100), false, {50, 100, 101, -1}, {0, 99}},
        {"a dense run broken by a far key, then read back", range(0, 64), false, {1000000, 63, 64}, {1000000, 10}},
        {"Ints beside a text key", range(0, 20), true, {3, 25, -7}, {25, 4}},
        {"an empty table", {}, false, {4, 4, 2}, {2, 3}},
    };
    const Value values[] = {Value::fromInt(41), Value::fromString("stored text"), Value::fromFloat(2.5), recordValue()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bump of a text or record, or of a key the table lacks, fails
        // where the library fails.
        for (const Value& x : values) outcomeOnBothBodies(program(c.fill, c.textFirst, c.writes, c.bumps), {x}, {}, 2);
    }
    EXPECT_EQ(outcomeOnBothBodies(program({5, 1, 9}, false, {1, 7, 5, 7}, {9, 7}), {Value::fromInt(41)}),
              "returned {5=41 7=42 1=41 9=91 } stack 0");
    EXPECT_EQ(outcomeOnBothBodies(program({}, false, {4, 4, 2}, {2, 3}), {Value::fromString("s")}),
              "error Add requires (String, String) or numeric operands at 184 / main@184 stack 0");
}

// A set the in-place write must leave to the library: a Ref as the value, a
// container that is no dictionary, or one reached through a Ref. Answers and
// errors (texts, offsets, call stacks) alike on both bodies.
TEST(IntKeyStore, WritesLeftToTheLibraryAnswerAlike) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> container;  // pushes the first argument
        bool refValue;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a Ref as the value", [](FunctionBuilder& f) { f.loadLocal(kDict); }, true, "returned 7 stack 0"},
        {"an array", [](FunctionBuilder& f) { callCore(f, "newArray", 0); }, false,
         "error host module id call failed: moduleId=8, fnId=6: core.dictSet expected (Dict, Any, Any) at 7861 / "
         "main@7874 stack 0"},
        {"nil", [](FunctionBuilder& f) { f.pushNil(); }, false,
         "error host module id call failed: moduleId=8, fnId=6: core.dictSet expected (Dict, Any, Any) at 7853 / "
         "main@7866 stack 0"},
        {"the dictionary through a Ref", [](FunctionBuilder& f) { f.refLocal(kDict); }, false, "returned 41 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 1, kLocals);
        callCore(f, "newDict", 0);
        f.storeLocal(kDict);
        for (const std::int64_t key : scatteredKeys()) setFromLocals(f, key, [&] { f.pushInt(key * 10); });
        f.pushInt(7).storeLocal(kHeld).pushInt(2).storeLocal(kKey);
        c.container(f);
        f.loadLocal(kKey);
        if (c.refValue) {
            f.refLocal(kHeld);
        } else {
            f.loadLocal(kX);
        }
        callCore(f, "dictSet", 3);
        f.pop().pushInt(8).storeLocal(kHeld).loadLocal(kDict).loadLocal(kKey);
        callCore(f, "dictGet", 2);
        f.ret();
        const std::string outcome = outcomeOnBothBodies(b.load(), {Value::fromInt(41)}, {}, 2);
        EXPECT_EQ(outcome, c.expected);
    }
}

}  // namespace IntKeyStoreCases
}  // namespace
}  // namespace VantaHollow::Testing
