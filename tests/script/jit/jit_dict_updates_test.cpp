// A dictionary store under an Int key already there changes the value in
// line; a new key goes through the table's insert. Each case runs with the
// JIT off and on and must answer alike.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictUpdatesTests {
namespace {

// f(): keys 0 .. size - 1 set to value(i, 0) (and a String key where mixed),
// then three rounds setting keys 0 .. size + 1 to value(i, round): the
// first round inserts the last two keys, the others update. Returns
// the sum of (i + 1) * d[i] as an Int, times 1000, plus the count.
std::function<void(ProgramBuilder&)> updates(std::int64_t size, bool floats, bool mixedKeys) {
    return mainReturnsF(4, [=](FunctionBuilder& fn) {
        // value(i, round) = i * 10 + round, as an Int or (halved) a Float.
        const auto value = [&](std::uint32_t round) {
            fn.loadLocal(1).pushInt(10).mulInt().loadLocal(round).addInt();
            if (floats) fn.toFloat().pushFloat(0.5).mul();
        };
        newDict(fn, 0);
        fn.pushInt(0).storeLocal(2);
        if (mixedKeys) {
            fn.loadLocal(0).pushString("text");
            if (floats) {
                fn.pushFloat(1.5);
            } else {
                fn.pushInt(7);
            }
            core(fn, "dictSet", 3).pop();
        }
        loop(fn, "fill", 1, size, [&] {
            fn.loadLocal(0).loadLocal(1);
            value(2);
            core(fn, "dictSet", 3).pop();
        });
        loop(fn, "rounds", 2, 3, [&] {
            loop(fn, "set", 1, size + 2, [&] {
                fn.loadLocal(0).loadLocal(1);
                value(2);
                core(fn, "dictSet", 3).pop();
            });
        });
        fn.pushInt(0).storeLocal(3);
        if (floats) fn.pushFloat(0.0).storeLocal(3);
        loop(fn, "sum", 1, size + 2, [&] {
            fn.loadLocal(3).loadLocal(1).pushInt(1).addInt().loadLocal(0).loadLocal(1);
            core(fn, "dictGet", 2).mul().add().storeLocal(3);
        });
        fn.loadLocal(3);
        if (floats) fn.toInt();
        fn.pushInt(1000).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

std::string expected(std::int64_t size, bool floats, bool mixedKeys) {
    double sum = 0;
    for (std::int64_t i = 0; i < size + 2; ++i) {
        const std::int64_t v = i * 10 + 2;
        sum += static_cast<double>(i + 1) * (floats ? static_cast<double>(v) * 0.5 : static_cast<double>(v));
    }
    const std::int64_t count = size + 2 + (mixedKeys ? 1 : 0);
    return "value 2 " + std::to_string(static_cast<std::int64_t>(sum) * 1000 + count);
}

TEST(JitDictUpdates, IntKeysUpdatedInLineAndInserted) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    names.reserve(16);
    for (const std::int64_t size : {3, 6, 40}) {
        for (const bool floats : {false, true}) {
            for (const bool mixed : {false, true}) {
                names.push_back(std::to_string(size) + (floats ? " Float" : " Int") + " values" +
                                (mixed ? ", a String key too" : ""));
                cases.push_back({names.back(), updates(size, floats, mixed), expected(size, floats, mixed), {"f"}});
            }
        }
    }
    checkJitCases(cases);
}

// f(): counters 1 under the even keys 0 .. 2 (keys - 1) and the costs
// [3, 1, 4, 1, 5, 9, 2]; then `steps` steps, step i reading the counter of
// key 2 (5i mod probes) and taking it into `op` with cost[key mod 7] (the
// counter on the side `counterLeft` names), the result stored back under
// that key. Keys past the counters read nil; a cost index past the costs
// fails. Returns the counters summed.
std::function<void(ProgramBuilder&)> costTally(std::int64_t keys, std::int64_t probes, std::int64_t costs,
                                               std::int64_t steps, const std::string& op, bool counterLeft) {
    // locals: 0 d, 1 i, 2 key, 3 total, 4 cost
    return mainReturnsF(5, [=](FunctionBuilder& fn) {
        newDict(fn, 0);
        core(fn, "newArray", 0).storeLocal(4);
        for (const std::int64_t cost : {3, 1, 4, 1, 5, 9, 2}) {
            fn.loadLocal(4).pushInt(cost);
            core(fn, "arrayPush", 2).pop();
        }
        loop(fn, "zero", 1, keys, [&] {
            fn.loadLocal(0).loadLocal(1).pushInt(2).mulInt().pushInt(1);
            core(fn, "dictSet", 3).pop();
        });
        loop(fn, "bump", 1, steps, [&] {
            fn.loadLocal(1).pushInt(5).mulInt().pushInt(probes).mod().pushInt(2).mulInt().storeLocal(2);
            fn.loadLocal(0).loadLocal(2);
            const auto counter = [&] {
                fn.loadLocal(0).loadLocal(2);
                core(fn, "dictGet", 2);
            };
            const auto cost = [&] { fn.loadLocal(4).loadLocal(2).pushInt(costs).mod().label("fail").arrLoad(); };
            if (counterLeft) {
                counter();
                cost();
            } else {
                cost();
                counter();
            }
            if (op == "add") fn.addInt();
            if (op == "sub") fn.subInt();
            if (op == "mul") fn.mulInt();
            core(fn, "dictSet", 3).pop();
        });
        fn.pushInt(0).storeLocal(3);
        loop(fn, "sum", 1, keys, [&] {
            fn.loadLocal(3).loadLocal(0).loadLocal(1).pushInt(2).mulInt();
            core(fn, "dictGet", 2).addInt().storeLocal(3);
        });
        fn.loadLocal(3).ret();
    });
}

// The counters of costTally summed, where every key read is there.
std::string costTallySum(std::int64_t keys, std::int64_t probes, std::int64_t steps, const std::string& op,
                         bool counterLeft) {
    const std::int64_t costs[] = {3, 1, 4, 1, 5, 9, 2};
    std::vector<std::int64_t> d(static_cast<std::size_t>(keys), 1);
    for (std::int64_t i = 0; i < steps; ++i) {
        const std::int64_t k = (i * 5) % probes;
        const std::int64_t c = costs[(2 * k) % 7];
        std::int64_t& v = d[static_cast<std::size_t>(k)];
        if (op == "add") v = v + c;
        if (op == "sub") v = counterLeft ? v - c : c - v;
        if (op == "mul") v = v * c;
    }
    std::int64_t total = 0;
    for (const std::int64_t v : d) total += v;
    return "value 2 " + std::to_string(total);
}

// A counter read that may be nil (a missing key) taken by typed Int
// arithmetic after an element read: nil raises the interpreter's
// std::bad_variant_access at the arithmetic, after the element read has had
// its own chance to fail.
TEST(JitDictUpdates, CountersTakenByTypedArithmeticAfterAnElementRead) {
    checkJitCases(std::vector<JitTableCase>{
        {"added to a cost", costTally(40, 40, 7, 200, "add", true), costTallySum(40, 40, 200, "add", true), {"f"}},
        {"a cost less the counter",
         costTally(40, 40, 7, 200, "sub", false),
         costTallySum(40, 40, 200, "sub", false),
         {"f"}},
        {"the counter less a cost",
         costTally(40, 40, 7, 200, "sub", true),
         costTallySum(40, 40, 200, "sub", true),
         {"f"}},
        {"the counter times a cost",
         costTally(40, 40, 7, 200, "mul", true),
         costTallySum(40, 40, 200, "mul", true),
         {"f"}},
        {"a missing key on the left", costTally(40, 41, 7, 200, "add", true), "exception", {"f"}},
        {"a missing key on the right", costTally(40, 41, 7, 200, "sub", false), "exception", {"f"}},
        // Step 7 reads key 34, which is missing, and cost 34 mod 9.
        {"a missing key whose cost index is past the costs",
         costTally(16, 18, 9, 200, "add", true),
         "error ArrLoad: index out of range",
         {"f"},
         0},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictUpdatesTests
