// Int and text keys looked up, set, tested and removed by scripts, in
// dictionaries and sets, on both run loops: the plain one runs the library's dictionary
// and set calls in place (an Int key the Int index holds is found inline
// there), the instrumented one makes every call through the library. Each family of keys puts the tables in another
// state (one chain of at most 8, an index grown through several moduli, an
// index given up, Ints beside other kinds), and every answer, the walk order
// and the count must be the plain model's.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/int_key_index.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/dict_order_model.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;
using Runtime::Testing::OrderModel;
using Runtime::Testing::SplitMix;

constexpr std::int64_t kLookupMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLookupMax = std::numeric_limits<std::int64_t>::max();

// Nil, a Bool, an Int or a text.
using LookupKey = std::variant<std::monostate, bool, std::int64_t, std::string>;

Value lookupValueOf(const LookupKey& key) {
    if (const auto* b = std::get_if<bool>(&key)) return Value::fromBool(*b);
    if (const auto* i = std::get_if<std::int64_t>(&key)) return Value::fromInt(*i);
    if (const auto* text = std::get_if<std::string>(&key)) return Value::fromString(*text);
    return Value();
}

Value lookupArrayOf(const std::vector<LookupKey>& keys) {
    auto array = Runtime::makeArrayObject();
    for (const LookupKey& key : keys) array->values().push_back(lookupValueOf(key));
    return Value::fromArray(std::move(array));
}

// for (local i = 0; i < limit local; ++i) body
void lookupCountTo(FunctionBuilder& f, const std::string& name, std::uint32_t i, std::uint32_t limit,
                   const std::function<void()>& body) {
    f.pushInt(0).storeLocal(i).label(name).loadLocal(i).loadLocal(limit).ltInt().jumpIfFalse(name + "End");
    body();
    f.loadLocal(i).pushInt(1).addInt().storeLocal(i).jump(name).label(name + "End");
}

// main(keys, n, lookups, m): d[keys[i]] = i for every i; every third key
// (i % 3 == 1) removed, and every other one of those put back as i + 1000;
// a set s of the keys likewise; then for each lookup, the get (Nil when
// absent), the contains and the set's contains, some by a key on the stack
// and some by a key a local holds; last the keys in walk order, the count
// and the set's keys in walk order.
// locals: 0 keys, 1 n, 2 lookups, 3 m, 4 d, 5 i, 6 out, 7 k, 8 s
BytecodeProgram lookupProgram() {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 4, 9);
    callCore(f, "newDict", 0).storeLocal(4);
    callCore(f, "setNew", 0).storeLocal(8);
    lookupCountTo(f, "put", 5, 1, [&] {
        f.loadLocal(4).loadLocal(0).loadLocal(5).arrLoad().loadLocal(5);
        callCore(f, "dictSet", 3).pop();
        f.loadLocal(8).loadLocal(0).loadLocal(5).arrLoad();
        callCore(f, "setInsert", 2).pop();
    });
    lookupCountTo(f, "remove", 5, 1, [&] {
        f.loadLocal(5).pushInt(3).mod().pushInt(1).eqInt().jumpIfFalse("kept");
        f.loadLocal(4).loadLocal(0).loadLocal(5).arrLoad();
        callCore(f, "dictRemove", 2).pop();
        f.loadLocal(8).loadLocal(0).loadLocal(5).arrLoad();
        callCore(f, "setRemove", 2).pop();
        f.label("kept");
    });
    lookupCountTo(f, "again", 5, 1, [&] {
        f.loadLocal(5).pushInt(6).mod().pushInt(1).eqInt().jumpIfFalse("gone");
        f.loadLocal(0).loadLocal(5).arrLoad().storeLocal(7);
        f.loadLocal(4).loadLocal(7).loadLocal(5).pushInt(1000).addInt();
        callCore(f, "dictSet", 3).pop();
        f.loadLocal(8).loadLocal(7);
        callCore(f, "setInsert", 2).pop();
        f.label("gone");
    });
    callCore(f, "newArray", 0).storeLocal(6);
    lookupCountTo(f, "look", 5, 3, [&] {
        f.loadLocal(2).loadLocal(5).arrLoad().storeLocal(7);
        f.loadLocal(6).loadLocal(4).loadLocal(7);
        callCore(f, "dictGet", 2);
        callCore(f, "arrayPush", 2).pop();
        f.loadLocal(6).loadLocal(4).loadLocal(2).loadLocal(5).arrLoad();
        callCore(f, "dictContains", 2);
        callCore(f, "arrayPush", 2).pop();
        f.loadLocal(6).loadLocal(8).loadLocal(7);
        callCore(f, "setContains", 2);
        callCore(f, "arrayPush", 2).pop();
    });
    f.loadLocal(6).loadLocal(4);
    callCore(f, "dictKeysSnapshot", 1);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(6).loadLocal(4);
    callCore(f, "dictCount", 1);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(6).loadLocal(8);
    callCore(f, "setKeysSnapshot", 1);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(6).ret();
    return b.load();
}

// What the program must answer, from the plain order model.
std::vector<std::string> lookupExpected(const std::vector<LookupKey>& keys, const std::vector<LookupKey>& lookups) {
    std::vector<std::uint64_t> hashes;
    std::map<LookupKey, std::size_t> ids;
    std::vector<LookupKey> byId;
    const auto idOf = [&](const LookupKey& key) {
        const auto [it, fresh] = ids.emplace(key, byId.size());
        if (fresh) {
            byId.push_back(key);
            hashes.push_back(Runtime::hashDictKey(*Runtime::valueToDictKey(lookupValueOf(key))));
        }
        return it->second;
    };
    for (const LookupKey& key : keys) idOf(key);
    for (const LookupKey& key : lookups) idOf(key);
    OrderModel model(hashes);
    const auto n = static_cast<std::int64_t>(keys.size());
    for (std::int64_t i = 0; i < n; ++i) model.set(idOf(keys[i]), i);
    for (std::int64_t i = 0; i < n; ++i) {
        if (i % 3 == 1) model.erase(idOf(keys[i]));
    }
    for (std::int64_t i = 0; i < n; ++i) {
        if (i % 6 == 1) model.set(idOf(keys[i]), i + 1000);
    }
    std::vector<std::string> out;
    for (const LookupKey& key : lookups) {
        const OrderModel::Entry* entry = model.find(idOf(key));
        out.push_back(entry != nullptr ? std::to_string(entry->second) : "nil");
        out.push_back(entry != nullptr ? "true" : "false");
        out.push_back(entry != nullptr ? "true" : "false");
    }
    std::string walk;
    for (const OrderModel::Entry& entry : model.order()) {
        walk += Runtime::valueToString(lookupValueOf(byId[entry.first])) + ",";
    }
    out.push_back(walk);
    out.push_back(std::to_string(model.size()));
    // A set follows the same order rule.
    out.push_back(walk);
    return out;
}

std::vector<std::string> lookupAnswers(const Value& result) {
    std::vector<std::string> out;
    const auto& elements = result.asArray()->values();
    const auto walkOf = [](const Value& keys) {
        std::string walk;
        for (const Value& key : keys.asArray()->values()) walk += Runtime::valueToString(key) + ",";
        return walk;
    };
    const std::size_t n = elements.size();
    for (std::size_t i = 0; i + 3 < n; ++i) out.push_back(Runtime::valueToString(elements[i]));
    out.push_back(walkOf(elements[n - 3]));
    out.push_back(Runtime::valueToString(elements[n - 2]));
    out.push_back(walkOf(elements[n - 1]));
    return out;
}

std::vector<LookupKey> lookupInts(std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<LookupKey> out;
    for (std::int64_t i = from; i < to; i += step) out.emplace_back(i);
    return out;
}

TEST(DictIntLookup, ScriptsAnswerAsTheOrderModel) {
    struct Case {
        std::string_view name;
        std::vector<LookupKey> keys;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"a table of one chain",
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{7}, kLookupMax, std::int64_t{12}}});
    // Tables of at most 8 entries keep one chain, which an Int lookup walks
    // comparing Ints alone: every other kind of key in it must be passed by.
    cases.push_back({"an empty table", {}});
    cases.push_back({"one chain of eight Ints", lookupInts(-3, 5)});
    cases.push_back({"one chain of every kind",
                     {std::monostate{}, true, std::string("k5"), std::int64_t{5}, false,
                      std::string("a text key long enough to live on the heap"), kLookupMin, std::string("0")}});
    cases.push_back({"one chain whose Ints follow its other keys",
                     {std::string("1"), std::string("2"), true, std::monostate{}, std::int64_t{1}, std::int64_t{2},
                      std::int64_t{13}, std::int64_t{-1}}});
    cases.push_back({"dense keys grown through several sizes", lookupInts(0, 700)});
    {
        // A few far keys first: as the index grows, their first slots fall
        // inside the run the dense keys fill.
        Case seeded{"far keys, then dense keys", {}};
        for (std::int64_t k = 0; k < 8; ++k) seeded.keys.emplace_back(900000007 + k * 1000003);
        for (const LookupKey& k : lookupInts(0, 700)) seeded.keys.push_back(k);
        cases.push_back(std::move(seeded));
    }
    {
        // Keys at and past each of the index's first moduli, in rising and
        // then falling order, so that each rank holds some of them.
        Case edges{"keys at the edge of each modulus", {}};
        for (std::size_t rank = 0; rank < 9; ++rank) {
            const auto m = static_cast<std::int64_t>(Runtime::kIntIndexModuli[rank]);
            for (const std::int64_t k : {m - 1, m, m + 1, 2 * m - 1, 2 * m}) edges.keys.emplace_back(k);
        }
        for (const LookupKey& k : lookupInts(0, 120, 3)) edges.keys.push_back(k);
        cases.push_back(std::move(edges));
    }
    {
        Case negative{"negative keys and the extremes", lookupInts(-300, 0)};
        for (const std::int64_t k : {kLookupMin, kLookupMin + 1, kLookupMax, kLookupMax - 1, std::int64_t{0}})
            negative.keys.emplace_back(k);
        cases.push_back(std::move(negative));
    }
    {
        // Keys past 32 bits whose folded halves are below the modulus, and
        // negative keys whose halves cancel.
        Case wide{"wide keys whose halves fold small", {}};
        for (std::int64_t high = 1; high <= 12; ++high) {
            for (const std::int64_t low :
                 {std::int64_t{0}, std::int64_t{1}, high, std::int64_t{12}, std::int64_t{40}}) {
                wide.keys.emplace_back((high << 32) | low);
                wide.keys.emplace_back(-((high << 32) | low));
            }
        }
        cases.push_back(std::move(wide));
    }
    {
        // Every key folds to 0: past the probe bound the table gives its
        // index up and finds Ints through its chains.
        Case same{"keys that fold alike", {}};
        for (std::int64_t i = 1; i <= 90; ++i) same.keys.emplace_back((i << 32) | i);
        for (const LookupKey& k : lookupInts(0, 30)) same.keys.push_back(k);
        cases.push_back(std::move(same));
    }
    {
        Case mixed{"Ints among texts, Bools and Nil", {}};
        for (std::int64_t i = 0; i < 60; ++i) {
            mixed.keys.emplace_back(i * 7);
            if (i % 5 == 0) mixed.keys.emplace_back("k" + std::to_string(i));
        }
        mixed.keys.emplace_back(true);
        mixed.keys.emplace_back(false);
        mixed.keys.emplace_back(std::monostate{});
        mixed.keys.emplace_back(std::string("a text key long enough to live on the heap"));
        cases.push_back(std::move(mixed));
    }
    {
        Case spread{"62-bit keys at random", {}};
        SplitMix rng{90};
        for (int i = 0; i < 500; ++i) spread.keys.emplace_back(static_cast<std::int64_t>(rng.next() >> 2));
        cases.push_back(std::move(spread));
    }

    const BytecodeProgram program = lookupProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every key, its Int neighbours, and keys no case holds.
        std::vector<LookupKey> lookups = c.keys;
        for (const LookupKey& key : c.keys) {
            if (const auto* i = std::get_if<std::int64_t>(&key)) {
                if (*i != kLookupMin) lookups.emplace_back(*i - 1);
                if (*i != kLookupMax) lookups.emplace_back(*i + 1);
            }
        }
        for (const LookupKey& k : {LookupKey{std::int64_t{0}}, LookupKey{std::int64_t{-1}}, LookupKey{std::int64_t{13}},
                                   LookupKey{kLookupMin}, LookupKey{kLookupMax}, LookupKey{std::string("k5")},
                                   LookupKey{std::string("0")}, LookupKey{true}, LookupKey{std::monostate{}}}) {
            lookups.push_back(k);
        }
        const std::vector<std::string> expected = lookupExpected(c.keys, lookups);
        for (const bool instrumented : {false, true}) {
            SCOPED_TRACE(instrumented ? "instrumented" : "plain");
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
            const Value result =
                vm.callFunction(program, "main",
                                {lookupArrayOf(c.keys), Value::fromInt(static_cast<std::int64_t>(c.keys.size())),
                                 lookupArrayOf(lookups), Value::fromInt(static_cast<std::int64_t>(lookups.size()))});
            const std::vector<std::string> got = lookupAnswers(result);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i], expected[i]) << "answer " << i << " (lookup " << i / 3 << ")";
            }
        }
    }
}

// Text keys through the same program: in a table past its first 8 buckets
// the run loop's gets and contains, the set's contains and its inserts walk
// the bucket comparing texts alone, and each lookup must still answer as
// the model does, whoever made its text: the same blocks the table was
// filled from, equal texts of their own, or a host's shared strings, which
// keep no hash.
TEST(DictIntLookup, TextKeysAnswerAsTheOrderModel) {
    const auto texts = [](const std::string& prefix, int from, int to) {
        std::vector<LookupKey> out;
        for (int i = from; i < to; ++i) out.emplace_back(prefix + std::to_string(i));
        return out;
    };
    struct Case {
        std::string_view name;
        std::vector<LookupKey> keys;
    };
    std::vector<Case> cases;
    cases.push_back({"one chain of texts up to 17 bytes",
                     {std::string(""), std::string("a"), std::string("k5"), std::string("0"),
                      std::string("exactly-sixteen!"), std::string("seventeen-bytes-a")}});
    cases.push_back({"computed names, the empty text among them", texts("sku-", 0, 120)});
    cases.back().keys.emplace_back(std::string(""));
    {
        // 40-byte keys and 1- to 20-byte keys, each family differing in its
        // last byte alone.
        Case last{"keys that differ in the last byte alone", {}};
        const std::string stem(39, 'x');
        for (char c = 'a'; c <= 'z'; ++c) last.keys.emplace_back(stem + c);
        for (std::size_t n = 1; n <= 20; ++n) {
            for (const char c : {'0', '1', '2'}) last.keys.emplace_back(std::string(n - 1, 'y') + c);
        }
        cases.push_back(std::move(last));
    }
    {
        // The Ints wait on the index's pending list when the texts come:
        // each text's insert links them first, as the chains' order needs.
        Case pending{"texts after Ints the index holds", {}};
        for (std::int64_t i = 0; i < 40; ++i) pending.keys.emplace_back(i * 3);
        for (const LookupKey& k : texts("t", 0, 40)) pending.keys.push_back(k);
        cases.push_back(std::move(pending));
    }
    {
        Case mixed{"texts beside Ints, Bools and Nil", texts("w", 0, 60)};
        for (std::int64_t i = 0; i < 20; ++i) mixed.keys.emplace_back(i);
        mixed.keys.emplace_back(true);
        mixed.keys.emplace_back(std::monostate{});
        cases.push_back(std::move(mixed));
    }

    const BytecodeProgram program = lookupProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every key, texts one byte longer or shorter, and texts no case holds.
        std::vector<LookupKey> lookups = c.keys;
        for (const LookupKey& key : c.keys) {
            if (const auto* text = std::get_if<std::string>(&key)) {
                lookups.emplace_back(*text + "!");
                if (!text->empty()) lookups.emplace_back(text->substr(0, text->size() - 1));
            }
        }
        for (const LookupKey& k : {LookupKey{std::string("absent")}, LookupKey{std::string(41, 'x')},
                                   LookupKey{std::int64_t{3}}, LookupKey{std::string("3")}}) {
            lookups.push_back(k);
        }
        const std::vector<std::string> expected = lookupExpected(c.keys, lookups);
        const Value keys = lookupArrayOf(c.keys);
        // The lookups as the table's own key values, as fresh equal texts,
        // and as host strings.
        Value sameBlocks = lookupArrayOf(lookups);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            sameBlocks.asArray()->values()[i] = keys.asArray()->values()[i];
        }
        Value hostTexts = lookupArrayOf(lookups);
        for (Value& v : hostTexts.asArray()->values()) {
            if (v.is(ValueKind::String)) v = Value::fromSharedString(std::make_shared<std::string>(v.asString()));
        }
        const std::pair<std::string_view, Value> flavours[] = {
            {"the table's own texts", sameBlocks}, {"equal texts", lookupArrayOf(lookups)}, {"host texts", hostTexts}};
        for (const auto& [flavour, lookupArray] : flavours) {
            SCOPED_TRACE(flavour);
            for (const bool instrumented : {false, true}) {
                SCOPED_TRACE(instrumented ? "instrumented" : "plain");
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (instrumented) vm.profileCounters = &counters;
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                const Value result =
                    vm.callFunction(program, "main",
                                    {keys, Value::fromInt(static_cast<std::int64_t>(c.keys.size())), lookupArray,
                                     Value::fromInt(static_cast<std::int64_t>(lookups.size()))});
                const std::vector<std::string> got = lookupAnswers(result);
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i], expected[i]) << "answer " << i << " (lookup " << i / 3 << ")";
                }
            }
        }
    }
}

// Keys a script makes as it runs: "sku-<i>" by a sum for every insert and
// again, cut out of a longer text by str.substring, for every lookup, so no
// lookup holds a block the table saw. Some keys are removed and some of
// those put back; a set takes every lookup's key. main(n) returns the sum
// of the values found, how many were found and the set's count.
TEST(DictIntLookup, ComputedTextKeysFindTheirEntries) {
    // locals: 0 n, 1 d, 2 s, 3 i, 4 k, 5 sum, 6 found, 7 limit, 8 t
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 1, 9);
    const auto strCall = [&](const char* function, std::uint32_t argCount) -> FunctionBuilder& {
        const auto id = VM::findHostFunctionId("str", function);
        EXPECT_TRUE(id.has_value()) << function;
        return f.callHostId(id->moduleId, id->fnId, argCount);
    };
    const auto skuKey = [&] { f.pushString("sku-").loadLocal(3).toString().add(); };
    callCore(f, "newDict", 0).storeLocal(1);
    callCore(f, "setNew", 0).storeLocal(2);
    lookupCountTo(f, "put", 3, 0, [&] {
        f.loadLocal(1);
        skuKey();
        f.loadLocal(3);
        callCore(f, "dictSet", 3).pop();
    });
    lookupCountTo(f, "remove", 3, 0, [&] {
        f.loadLocal(3).pushInt(4).mod().pushInt(1).eqInt().jumpIfFalse("kept").loadLocal(1);
        skuKey();
        callCore(f, "dictRemove", 2).pop();
        f.label("kept");
    });
    lookupCountTo(f, "again", 3, 0, [&] {
        f.loadLocal(3).pushInt(8).mod().pushInt(1).eqInt().jumpIfFalse("gone").loadLocal(1);
        skuKey();
        f.loadLocal(3).pushInt(1000).addInt();
        callCore(f, "dictSet", 3).pop();
        f.label("gone");
    });
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(6).loadLocal(0).pushInt(10).addInt().storeLocal(7);
    lookupCountTo(f, "look", 3, 7, [&] {
        f.pushString("<");
        skuKey();
        f.add().pushString(">").add().storeLocal(8);
        f.loadLocal(8).pushInt(1).loadLocal(8);
        strCall("len", 1).pushInt(1).subInt();
        strCall("substring", 3).storeLocal(4);
        f.loadLocal(1).loadLocal(4);
        callCore(f, "dictContains", 2).jumpIfFalse("missing");
        f.loadLocal(5).loadLocal(1).loadLocal(4);
        callCore(f, "dictGet", 2).addInt().storeLocal(5);
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).label("missing");
        f.loadLocal(2).loadLocal(4);
        callCore(f, "setInsert", 2).pop();
    });
    callCore(f, "newArray", 0).storeLocal(4);
    f.loadLocal(4).loadLocal(5);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(4).loadLocal(6);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(4).loadLocal(2);
    callCore(f, "setCount", 1);
    callCore(f, "arrayPush", 2).pop();
    f.loadLocal(4).ret();
    const BytecodeProgram program = b.load();

    for (const std::int64_t n :
         {std::int64_t{0}, std::int64_t{5}, std::int64_t{8}, std::int64_t{9}, std::int64_t{300}}) {
        SCOPED_TRACE(n);
        std::int64_t sum = 0;
        std::int64_t found = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            if (i % 4 == 1 && i % 8 != 1) continue;
            sum += i % 8 == 1 ? i + 1000 : i;
            ++found;
        }
        const std::string expected =
            "returned [" + std::to_string(sum) + ", " + std::to_string(found) + ", " + std::to_string(n + 10) + ", ]";
        const std::string outcome = outcomeOnBothBodies(program, {Value::fromInt(n)});
        EXPECT_EQ(outcome.rfind(expected, 0), 0U) << outcome;
    }
}

// A Float is no key, whole or not: in a table that holds the equal Int, a
// set with it fails, a get gives Nil and a contains false, the same on both
// run loops.
TEST(DictIntLookup, FloatKeysFindNoIntKey) {
    struct Case {
        std::string_view name;
        const char* function;
        std::uint32_t argCount;
        std::string_view expected;  // what the outcome starts with
    };
    const Case cases[] = {
        {"set", "dictSet", 3, "error "},
        {"get", "dictGet", 2, "returned nil stack 0"},
        {"contains", "dictContains", 2, "returned false stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // main(): a table of 0 .. 99, then d[2.0] by the call.
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 0, 2);
        callCore(f, "newDict", 0).storeLocal(0);
        f.pushInt(0).storeLocal(1).label("put").loadLocal(1).pushInt(100).ltInt().jumpIfFalse("filled");
        f.loadLocal(0).loadLocal(1).loadLocal(1);
        callCore(f, "dictSet", 3).pop();
        f.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("put").label("filled");
        f.loadLocal(0).pushFloat(2.0);
        if (c.argCount == 3) f.pushInt(5);
        callCore(f, c.function, c.argCount).ret();
        const BytecodeProgram program = b.load();
        std::vector<std::string> outcomes;
        for (const bool instrumented : {false, true}) {
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
            outcomes.push_back(
                runOutcomeText(vm, [&] { return Runtime::valueToString(vm.callFunction(program, "main", {})); }));
        }
        EXPECT_EQ(outcomes[0].rfind(c.expected, 0), 0U) << outcomes[0];
        EXPECT_EQ(outcomes[0], outcomes[1]);
    }
}

// A contains by an Int key, its answer taken by a branch forward, by a
// branch back to a loop's head, pushed, or followed by the get of the same
// entry. Each container in each state (a table of one chain, an index, an
// index given up; a set, nil, a text), pushed from a local, from an array's
// element (holding a share the contains drops) or through a Ref, must answer
// as the original instructions do and keep no share of the table.
TEST(DictIntLookup, AContainsTakenByTheBranchAfterIt) {
    enum class Source { Local, Element, Ref };
    enum class Use { Pushed, BranchIfFalse, BranchIfTrue, LoopWhile, ThenGet };
    // main(c, k)'s locals: 0 c, 1 k, 2 answers, 3 scratch, 4 holder.
    const auto programFor = [](Source source, Use use) {
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 2, 5);
        const auto answer = [&](const char* text) {
            f.loadLocal(2).pushString(text);
            callCore(f, "arrayPush", 2).pop();
        };
        const auto container = [&] {
            if (source == Source::Local) f.loadLocal(0);
            if (source == Source::Ref) f.loadLocal(4);
            if (source == Source::Element) f.loadLocal(4).pushInt(0).arrLoad();
        };
        const auto contains = [&] {
            container();
            f.loadLocal(1);
            callCore(f, "dictContains", 2);
        };
        callCore(f, "newArray", 0).storeLocal(2);
        if (source == Source::Ref) f.refLocal(0).storeLocal(4);
        if (source == Source::Element) {
            callCore(f, "newArray", 0).storeLocal(4).loadLocal(4).loadLocal(0);
            callCore(f, "arrayPush", 2).pop();
        }
        switch (use) {
            case Use::Pushed:
                f.loadLocal(2);
                contains();
                callCore(f, "arrayPush", 2).pop();
                break;
            case Use::BranchIfFalse:
                contains();
                f.jumpIfFalse("no");
                answer("yes");
                f.jump("next").label("no");
                answer("no");
                f.label("next");
                break;
            case Use::BranchIfTrue:
                contains();
                f.jumpIfTrue("yes");
                answer("no");
                f.jump("next").label("yes");
                answer("yes");
                f.label("next");
                break;
            case Use::LoopWhile:
                // Up to three passes while the key is there; the passes pushed.
                f.pushInt(0).storeLocal(3).label("again");
                f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
                f.loadLocal(3).pushInt(3).ltInt().jumpIfFalse("out");
                contains();
                f.jumpIfTrue("again").label("out");
                f.loadLocal(2).loadLocal(3);
                callCore(f, "arrayPush", 2).pop();
                break;
            case Use::ThenGet:
                // `if c has k then answers += c[k]`, twice over.
                for (const char* skip : {"skip0", "skip1"}) {
                    contains();
                    f.jumpIfFalse(skip).loadLocal(2);
                    container();
                    f.loadLocal(1);
                    callCore(f, "dictGet", 2);
                    callCore(f, "arrayPush", 2).pop();
                    f.label(skip);
                }
                break;
        }
        f.loadLocal(2).ret();
        return b.load();
    };
    const auto tableOf = [](const std::vector<std::int64_t>& keys) {
        Value dict = Value::fromDict(Runtime::makeDictObject());
        for (const std::int64_t k : keys) {
            Runtime::dictFindOrInsert(dict.asDict()->map, *Runtime::valueToDictKey(Value::fromInt(k))).first->second =
                Value::fromInt(k * 10);
        }
        return dict;
    };
    std::vector<std::int64_t> dense;
    std::vector<std::int64_t> foldAlike{7};
    for (std::int64_t i = 0; i < 40; ++i) dense.push_back(i);
    // Every key but 7 folds to 0: the table gives its index up.
    for (std::int64_t i = 1; i <= 90; ++i) foldAlike.push_back((i << 32) | i);
    auto set = std::make_shared<Runtime::SetObject>();
    Runtime::initKeySet(set->set);
    Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(Value::fromInt(7)));
    const std::pair<std::string_view, Value> containers[] = {
        {"one chain", tableOf({3, 7, -1})},
        {"an index", tableOf(dense)},
        {"an index given up", tableOf(foldAlike)},
        {"a set", Value::fromSet(set)},
        {"nil", Value()},
        {"a text", Value::fromString("abc")},
    };
    for (const Source source : {Source::Local, Source::Element, Source::Ref}) {
        for (const Use use : {Use::Pushed, Use::BranchIfFalse, Use::BranchIfTrue, Use::LoopWhile, Use::ThenGet}) {
            const BytecodeProgram program = programFor(source, use);
            for (const auto& [name, container] : containers) {
                for (const std::int64_t key : {std::int64_t{7}, std::int64_t{-5}}) {
                    SCOPED_TRACE(std::string(name) + ", source " + std::to_string(static_cast<int>(source)) + ", use " +
                                 std::to_string(static_cast<int>(use)) + ", key " + std::to_string(key));
                    const long holders = container.is(ValueKind::Dict) ? container.asDict().use_count() : 0;
                    const std::string outcome = outcomeOnBothBodies(program, {container, Value::fromInt(key)});
                    if (container.is(ValueKind::Dict)) {
                        EXPECT_EQ(container.asDict().use_count(), holders);
                        if (use == Use::BranchIfTrue) {
                            EXPECT_EQ(outcome, key == 7 ? "returned [yes, ] stack 0" : "returned [no, ] stack 0");
                        }
                        if (use == Use::ThenGet && key == 7) {
                            EXPECT_EQ(outcome, "returned [70, 70, ] stack 0");
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
