// A dictionary store under an Int key already there changes the value in
// line; a new key goes through the table's insert. Each case runs with the
// JIT off and on and must answer alike.

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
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

}  // namespace
}  // namespace VantaHollow::Testing
