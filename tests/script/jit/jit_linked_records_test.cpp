// Records linked through their fields: structs built on the operand stack
// and stored into locals, a field that holds the next record or nil, walks
// that run until the link is nil. Each case runs with the JIT off and on and
// must answer and fail alike (offset and call stack included).

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

// Builds `count` nodes {value = 10 * i + 1, next} into local 1, the newest
// first, counter in local 2.
void buildChain(FunctionBuilder& fn, std::int64_t count) {
    loop(fn, "build", 2, count, [&] {
        fn.newStruct("Node").loadLocal(2).pushInt(10).mulInt().pushInt(1).addInt().setField("value");
        fn.loadLocal(1).setField("next").storeLocal(1);
    });
}

// Walks local 3 from local 1 until it is nil, adding each value times its
// position into local 0 (position in local 4).
void walkSum(FunctionBuilder& fn, const std::string& name) {
    fn.pushInt(0).storeLocal(0).pushInt(0).storeLocal(4).loadLocal(1).storeLocal(3);
    fn.label(name).loadLocal(3).jumpIfNil(name + "End").pop();
    fn.loadLocal(3).getField("value").loadLocal(4).pushInt(1).addInt().mulInt().loadLocal(0).addInt().storeLocal(0);
    fn.loadLocal(4).pushInt(1).addInt().storeLocal(4);
    fn.loadLocal(3).getField("next").storeLocal(3).jump(name);
    fn.label(name + "End");
}

std::string chainSum(std::int64_t count) {
    std::int64_t sum = 0;
    for (std::int64_t pos = 0; pos < count; ++pos) sum += (10 * (count - 1 - pos) + 1) * (pos + 1);
    return "value 2 " + std::to_string(sum);
}

TEST(JitLinkedRecords, ChainsBuiltAndWalkedToTheirNilEnd) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    names.reserve(8);
    for (const std::int64_t count : {0, 1, 2, 7, 40}) {
        names.push_back(std::to_string(count) + " nodes");
        cases.push_back({names.back(),
                         mainReturnsF(5,
                                      [count](FunctionBuilder& fn) {
                                          buildChain(fn, count);
                                          walkSum(fn, "walk");
                                          fn.loadLocal(0).ret();
                                      }),
                         chainSum(count),
                         {"f"}});
    }
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing
