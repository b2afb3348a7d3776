// Records compiled code makes, from constants alone or from values it
// computes, must hold what the interpreter's hold: the same fields with the
// same values and kinds, however many fields there are (held inline, in a
// block, past a doubling of the buckets), in whatever bucket order they are
// set, and however often one is set. Texts, too: a constant, a sum made for
// the field alone (its share moves in), a sum a local keeps as well, a text
// too long to be shared with an equal one; and the fields' walk order,
// read from the records themselves.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "script/stdlib/json_module.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitRecordMakingTests {
namespace {

using Constant = std::variant<std::monostate, bool, std::int64_t, double>;

struct Set {
    const char* field;
    Constant value;
};

void push(FunctionBuilder& f, const Constant& value) {
    if (const auto* b = std::get_if<bool>(&value)) {
        f.pushBool(*b);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        f.pushInt(*i);
    } else if (const auto* x = std::get_if<double>(&value)) {
        f.pushFloat(*x);
    } else {
        f.pushNil();
    }
}

// An Int or a Float the function computes from its parameter (1); other
// constants as they are.
void compute(FunctionBuilder& f, const Constant& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        f.loadLocal(0).pushInt(*i - 1).addInt();
    } else if (const auto* x = std::get_if<double>(&value)) {
        f.loadLocal(0).toFloat().pushFloat(*x - 1.0).add();
    } else {
        push(f, value);
    }
}

std::vector<const char*> fieldNames(const std::vector<Set>& sets) {
    std::vector<const char*> names;
    for (const Set& set : sets) {
        if (std::find(names.begin(), names.end(), std::string_view(set.field)) == names.end())
            names.push_back(set.field);
    }
    return names;
}

// Prints every field of the record local `r` holds, then leaves the sum of
// its Int fields on the stack.
void printAndSum(FunctionBuilder& f, std::uint32_t r, const std::vector<Set>& sets) {
    for (const char* name : fieldNames(sets)) f.loadLocal(r).getField(name).callHostId(kDebugModule, kPrintId, 1).pop();
    f.pushInt(0);
    for (const char* name : fieldNames(sets)) {
        const auto last = std::find_if(sets.rbegin(), sets.rend(), [&](const Set& set) { return set.field == name; });
        if (std::holds_alternative<std::int64_t>(last->value)) f.loadLocal(r).getField(name).addInt();
    }
}

// From constants: mk(1) builds the record into its local 1 and returns it;
// main prints its fields and returns the sum of its Ints.
// Computed: mk(1) pushes the record it builds onto an array, reads it back
// as the array's element, prints its fields and returns the sum itself.
BytecodeProgram recordProgram(const std::vector<Set>& sets, bool computed) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    FunctionBuilder& mk = b.function("mk", 1, 3);
    if (computed) {
        main.pushInt(1).call("mk").ret();
        core(mk, "newArray", 0).storeLocal(1).loadLocal(1);
    } else {
        main.pushInt(1).call("mk").storeLocal(0);
        printAndSum(main, 0, sets);
        main.ret();
    }
    mk.newStruct("Row");
    for (const Set& set : sets) {
        computed ? compute(mk, set.value) : push(mk, set.value);
        mk.setField(set.field);
    }
    if (computed) {
        core(mk, "arrayPush", 2).pop();
        mk.loadLocal(1).pushInt(0).arrLoad().storeLocal(2);
        printAndSum(mk, 2, sets);
        mk.ret();
    } else {
        mk.storeLocal(1).loadLocal(1).ret();
    }
    return b.load();
}

TEST(JitRecordMaking, FieldsComeOutAsTheInterpreterMakesThem) {
    struct Case {
        const char* name;
        std::vector<Set> sets;
        std::string printed;  // each field's last value, in the order first set
        std::int64_t sum;     // of the Int fields
    };
    // Buckets among 8: status 7, amount 1, x 7, y 4, left 0, right 5,
    // price 2, qty 3, name 6, id 0.
    const std::vector<Case> cases = {
        {"two fields, the later one's bucket first", {{"status", std::int64_t{3}}, {"amount", 2.5}}, "3\n2.5\n", 3},
        {"two fields in bucket order", {{"left", true}, {"right", {}}}, "true\nnil\n", 0},
        {"one field set twice keeps its place",
         {{"x", std::int64_t{1}}, {"y", false}, {"x", std::int64_t{9}}},
         "9\nfalse\n",
         9},
        {"fields past the inline two, one bucket shared",
         {{"name", std::int64_t{1}}, {"x", 0.5}, {"status", true}, {"id", std::int64_t{4}}, {"qty", {}}},
         "1\n0.5\ntrue\n4\nnil\n",
         5},
        {"nine fields: the buckets double and regroup",
         {{"status", std::int64_t{1}},
          {"amount", std::int64_t{2}},
          {"x", std::int64_t{3}},
          {"y", std::int64_t{4}},
          {"left", std::int64_t{5}},
          {"right", std::int64_t{6}},
          {"price", std::int64_t{7}},
          {"qty", std::int64_t{8}},
          {"name", std::int64_t{9}}},
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
         45},
    };
    for (const Case& c : cases) {
        for (const bool computed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (computed ? ", computed" : ", constants"));
            const BothRuns runs = runBothWays(recordProgram(c.sets, computed), {}, registerCoreAndDebug);
            EXPECT_EQ(runs.interpreted.outcome, "value 2 " + std::to_string(c.sum));
            EXPECT_EQ(runs.interpreted.printed, c.printed);
            EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"mk"});
        }
    }
}

// One field's value in a random record: what it is made from.
enum class Source { Int, Nil, Float, ConstantText, SumText, KeptSumText, LongSumText, LocalText, Bool, Count };

// mk(p) builds a Row of `fields` sets (names from ten, so some are set again,
// in any bucket order) and returns it; main prints each of mk(0) .. mk(3)
// as JSON (its keys sorted). locals of mk: 0 p, 1 a text kept by a local as
// well as by a field.
BytecodeProgram randomRecordProgram(std::uint64_t seed) {
    static constexpr const char* kNames[] = {"status", "amount", "x",   "y",    "left",
                                             "right",  "price",  "qty", "name", "id"};
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    const auto json = BrackwenScript::Script::VM::findHostFunctionId("json", "stringifyAny");
    EXPECT_TRUE(json.has_value());
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    for (std::int64_t p = 0; p < 4; ++p) {
        main.pushInt(p).call("mk").callHostId(json->moduleId, json->fnId, 1);
        main.callHostId(kDebugModule, kPrintId, 1).pop();
    }
    main.pushInt(0).ret();
    FunctionBuilder& mk = b.function("mk", 1, 2);
    mk.pushString("none").storeLocal(1).newStruct("Row");
    const int fields = 1 + pick(11);
    for (int i = 0; i < fields; ++i) {
        switch (static_cast<Source>(pick(static_cast<int>(Source::Count)))) {
            case Source::Int:
                mk.loadLocal(0).pushInt(pick(100)).addInt();
                break;
            case Source::Nil:
                mk.pushNil();
                break;
            case Source::Float:
                mk.loadLocal(0).toFloat().pushFloat(0.5).add();
                break;
            case Source::ConstantText:
                mk.pushString(pick(2) == 0 ? "" : "c" + std::to_string(i));
                break;
            case Source::SumText:
                mk.pushString("s" + std::to_string(i) + "-").loadLocal(0).toString().add();
                break;
            case Source::KeptSumText:
                mk.pushString("k").loadLocal(0).pushInt(i).addInt().toString().add().dup().storeLocal(1);
                break;
            case Source::LongSumText:
                mk.pushString("a text longer than the short texts shared with equal ones: ").loadLocal(0);
                mk.toString().add();
                break;
            case Source::LocalText:
                mk.loadLocal(1);
                break;
            default:
                mk.loadLocal(0).pushInt(2).ltInt();
                break;
        }
        mk.setField(kNames[pick(static_cast<int>(std::size(kNames)))]);
    }
    // The local's text once more, after a field may have taken a share of it.
    mk.loadLocal(1).setField("kept").ret();
    return b.load();
}

// The records mk(0) .. mk(3) return on one machine, each field as
// name=value in walk order, and whether mk ran as native code.
std::string walkedRecords(const BytecodeProgram& program, bool jit,
                          const std::function<void(VirtualMachine&)>& prepare) {
    VirtualMachine vm;
    prepare(vm);
    std::uint64_t nativeCalls = 0;
    if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
    std::string out;
    for (std::int64_t p = 0; p < 4; ++p) {
        const Value record = vm.callFunctionRaw(program, "mk", {Value::fromInt(p)});
        for (const auto& [name, value] : record.asStruct()->fields)
            out += name.text() + "=" + BrackwenScript::Script::Runtime::valueToString(value) + ";";
        out += "\n";
    }
    return out + (nativeCalls > 0 ? "native" : "interpreted");
}

TEST(JitRecordMaking, RandomRecordsOfTextsAndOtherKindsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const auto prepare = [](VirtualMachine& vm) {
        registerCoreAndDebug(vm);
        BrackwenScript::Script::Stdlib::registerStdlibVM_json(vm);
    };
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = randomRecordProgram(static_cast<std::uint64_t>(seed));
        const BothRuns runs = runBothWays(program, {}, prepare);
        EXPECT_EQ(runs.interpreted.outcome, "value 2 0");
        if (hasName(runs.compiled.compiled, "mk")) ++compiled;
        // The fields' walk order, which the JSON text does not show.
        std::string interpreted = walkedRecords(program, false, prepare);
        const std::string native = walkedRecords(program, true, prepare);
        interpreted.replace(interpreted.rfind('\n') + 1, std::string::npos, "native");
        EXPECT_EQ(native, interpreted);
    }
    // Every shape of these records compiles.
    EXPECT_EQ(compiled, kPrograms);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRecordMakingTests
