// Dictionaries filled with Int keys in order, which the table keeps as a
// run of values with no nodes: read back present and absent just past
// either end, stored again, updated in place, the last key removed and put
// back, a key in the middle removed, and walked (through a key snapshot)
// between. Some runs are broken part-way by another Int key (one the run
// reaches later among them) or a text key. The JIT off and on must answer alike, and both as
// the same steps on a table filled by its general insert, which keeps every
// entry in a node: values, counts and the order of the walks.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictDenseRunsTests {
// Named: the suite builds its files together, and others have a Case too.
namespace DenseRuns {
namespace {

namespace Rt = BrackwenScript::Script::Runtime;

constexpr std::int64_t kBound = 1'000'003;

struct Case {
    std::string_view name;
    std::int64_t base;
    std::int64_t count;
    // Before the key of this step (where set), the breaking key is stored:
    // an Int, or the text "x" where breakInt is unset (f then stays
    // interpreted: its dictionary holds keys of two kinds).
    std::optional<std::int64_t> breakAt = std::nullopt;
    std::optional<std::int64_t> breakInt = std::nullopt;
};

// locals: 0 d, 1 i, 2 acc, 3 k, 4 keys, 5 j
enum : std::uint32_t { kDict, kI, kAcc, kKey, kKeys, kJ };

// acc = (acc * 7 + x) mod kBound, x pushed last.
void mixIn(FunctionBuilder& fn, const std::function<void()>& x) {
    fn.loadLocal(kAcc).pushInt(7).mulInt();
    x();
    fn.addInt().pushInt(kBound).mod().storeLocal(kAcc);
}

void pushBreakKey(FunctionBuilder& fn, const Case& c) {
    if (c.breakInt) {
        fn.pushInt(*c.breakInt);
    } else {
        fn.pushString("x");
    }
}

// Every value in the walk's order, each weighed by its place in it.
void walk(FunctionBuilder& fn, const std::string& name) {
    fn.loadLocal(kDict);
    core(fn, "dictKeysSnapshot", 1).storeLocal(kKeys);
    fn.pushInt(0).storeLocal(kJ).label(name).loadLocal(kJ).loadLocal(kKeys);
    core(fn, "arrayCount", 1).ltInt().jumpIfFalse(name + "End");
    mixIn(fn, [&] {
        fn.loadLocal(kDict).loadLocal(kKeys).loadLocal(kJ).arrLoad();
        core(fn, "dictGet", 2).unwrap().loadLocal(kJ).pushInt(1).addInt().mulInt();
    });
    fn.loadLocal(kJ).pushInt(1).addInt().storeLocal(kJ).jump(name).label(name + "End");
}

void mixCount(FunctionBuilder& fn) {
    mixIn(fn, [&] {
        fn.loadLocal(kDict);
        core(fn, "dictCount", 1);
    });
}

void mixContains(FunctionBuilder& fn, std::int64_t key, const std::string& name) {
    fn.loadLocal(kDict).pushInt(key);
    core(fn, "dictContains", 2).jumpIfFalse(name);
    mixIn(fn, [&] { fn.pushInt(13); });
    fn.label(name);
}

// The value under key where present, else 17 (the read's nil taken).
void mixRead(FunctionBuilder& fn, std::int64_t key, const std::string& name) {
    fn.loadLocal(kDict).pushInt(key);
    core(fn, "dictGet", 2).jumpIfNil(name);
    fn.unwrap().storeLocal(kKey);
    mixIn(fn, [&] { fn.loadLocal(kKey); });
    fn.jump(name + "End").label(name);
    mixIn(fn, [&] { fn.pushInt(17); });
    fn.label(name + "End");
}

void program(FunctionBuilder& fn, const Case& c) {
    newDict(fn, kDict);
    fn.pushInt(0).storeLocal(kAcc);
    loop(fn, "fill", kI, c.count, [&] {
        if (c.breakAt) {
            fn.loadLocal(kI).pushInt(*c.breakAt).neqInt().jumpIfTrue("unbroken");
            fn.loadLocal(kDict);
            pushBreakKey(fn, c);
            fn.pushInt(7);
            core(fn, "dictSet", 3).pop();
            fn.label("unbroken");
        }
        fn.pushInt(c.base).loadLocal(kI).addInt().storeLocal(kKey);
        fn.loadLocal(kDict).loadLocal(kKey).loadLocal(kI).pushInt(1).addInt();
        core(fn, "dictSet", 3).pop();
        // A key half as far along, present.
        mixIn(fn, [&] {
            fn.loadLocal(kDict).pushInt(c.base).loadLocal(kI).pushInt(1).shr().addInt();
            core(fn, "dictGet", 2).unwrap();
        });
    });
    // Every key stored again with no read before it: the store's own
    // insert finds the run's keys.
    loop(fn, "overwrite", kI, c.count, [&] {
        fn.loadLocal(kDict).pushInt(c.base).loadLocal(kI).addInt().loadLocal(kI).pushInt(5).mulInt();
        core(fn, "dictSet", 3).pop();
    });
    loop(fn, "update", kI, c.count, [&] {
        fn.pushInt(c.base).loadLocal(kI).addInt().storeLocal(kKey);
        fn.loadLocal(kDict).loadLocal(kKey).loadLocal(kDict).loadLocal(kKey);
        core(fn, "dictGet", 2).unwrap().pushInt(3).addInt();
        core(fn, "dictSet", 3).pop();
    });
    mixContains(fn, c.base - 1, "below");
    mixContains(fn, c.base + c.count, "above");
    mixContains(fn, c.base + c.count - 1, "last");
    walk(fn, "walkFull");
    // The last key out and back; then one in the middle out.
    fn.loadLocal(kDict).pushInt(c.base + c.count - 1);
    core(fn, "dictRemove", 2).pop();
    mixCount(fn);
    mixContains(fn, c.base + c.count - 1, "lastGone");
    // Its value's place, just past the run, read.
    mixRead(fn, c.base + c.count - 1, "readGone");
    mixRead(fn, c.base + c.count - 2, "readLast");
    fn.loadLocal(kDict).pushInt(c.base + c.count - 1).pushInt(5);
    core(fn, "dictSet", 3).pop();
    walk(fn, "walkBack");
    fn.loadLocal(kDict).pushInt(c.base + c.count / 2);
    core(fn, "dictRemove", 2).pop();
    mixContains(fn, c.base + c.count / 2, "middleGone");
    mixContains(fn, c.base + c.count / 2 + 1, "pastMiddle");
    walk(fn, "walkThinned");
    fn.loadLocal(kDict);
    core(fn, "dictCount", 1).pushInt(kBound).mulInt().loadLocal(kAcc).addInt().ret();
}

// program()'s steps on a table that keeps every entry in a node (its
// general insert starts no run).
std::int64_t model(const Case& c) {
    Rt::DictMap d;
    std::int64_t acc = 0;
    const auto mix = [&](std::int64_t x) { acc = (acc * 7 + x) % kBound; };
    const auto set = [&](const Rt::DictKey& k, std::int64_t v) {
        Rt::dictFindOrInsert(d, k).first->second = Value::fromInt(v);
    };
    const auto get = [&](std::int64_t k) { return d.find(Rt::DictKey::fromInt(k))->second.asInt(); };
    const auto contains = [&](std::int64_t k) {
        if (d.contains(Rt::DictKey::fromInt(k))) mix(13);
    };
    const auto walk = [&] {
        std::int64_t place = 1;
        for (const auto& [key, value] : d) mix(value.asInt() * place++);
    };
    for (std::int64_t i = 0; i < c.count; ++i) {
        if (c.breakAt == i) set(c.breakInt ? Rt::DictKey::fromInt(*c.breakInt) : Rt::DictKey::fromString("x"), 7);
        set(Rt::DictKey::fromInt(c.base + i), i + 1);
        mix(get(c.base + i / 2));
    }
    for (std::int64_t i = 0; i < c.count; ++i) set(Rt::DictKey::fromInt(c.base + i), i * 5);
    for (std::int64_t i = 0; i < c.count; ++i) set(Rt::DictKey::fromInt(c.base + i), get(c.base + i) + 3);
    contains(c.base - 1);
    contains(c.base + c.count);
    contains(c.base + c.count - 1);
    walk();
    d.erase(Rt::DictKey::fromInt(c.base + c.count - 1));
    mix(static_cast<std::int64_t>(d.size()));
    contains(c.base + c.count - 1);
    const auto read = [&](std::int64_t k) {
        const auto it = d.find(Rt::DictKey::fromInt(k));
        mix(it == d.end() ? 17 : it->second.asInt());
    };
    read(c.base + c.count - 1);
    read(c.base + c.count - 2);
    set(Rt::DictKey::fromInt(c.base + c.count - 1), 5);
    walk();
    d.erase(Rt::DictKey::fromInt(c.base + c.count / 2));
    contains(c.base + c.count / 2);
    contains(c.base + c.count / 2 + 1);
    walk();
    return static_cast<std::int64_t>(d.size()) * kBound + acc;
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(JitDictDenseRuns, RunsAnswerAsNodes) {
    const Case cases[] = {
        {"keys from 0", 0, 300},
        {"a few keys, run too short to start", 1, 9},
        {"keys from a negative base", -150, 200},
        {"keys up to the greatest Int", kMax - 400, 400},
        {"keys from the least Int", kMin + 5, 100},
        {"a long run, its array grown several times", 1000, 5000},
        {"broken by a far Int key", -150, 200, 100, 1'000'000'000},
        {"broken by a key the run reaches later", 0, 200, 50, 150},
        {"broken as the run would start", 0, 60, 8, -7},
        {"broken by a text key", 1000, 3000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkJitCases<JitTableCase>(
            {{c.name, mainReturnsF(6, [&c](FunctionBuilder& fn) { program(fn, c); }),
              "value 2 " + std::to_string(model(c)),
              c.breakAt && !c.breakInt ? std::vector<std::string>{} : std::vector<std::string>{"f"}}});
    }
}

}  // namespace
}  // namespace DenseRuns
}  // namespace VantaHollow::Testing::JitDictDenseRunsTests
