// Records read from a dictionary by an Int key find their field block in
// line, where it lies for their number of fields: inside the struct object
// for a few fields, on the heap for more. Each case runs with the JIT off
// and on and must answer and fail alike.

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitRecordBlocksTests {
namespace {

std::string fieldName(std::int64_t j) { return "f" + std::to_string(j); }

// f(): `entries` records of `fields` Int fields (f0 = 100 * i, the others
// 100 * i + j) under keys 0 .. entries - 1; every record's last field is
// raised by 1 through a local, then the first and last fields of all are
// added up.
std::function<void(ProgramBuilder&)> recordSums(std::int64_t fields, std::int64_t entries) {
    return mainReturnsF(4, [fields, entries](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "fill", 1, entries, [&] {
            fn.loadLocal(0).loadLocal(1).newStruct("Rec");
            for (std::int64_t j = 0; j < fields; ++j) {
                fn.loadLocal(1).pushInt(100).mulInt().pushInt(j).addInt().setField(fieldName(j));
            }
            core(fn, "dictSet", 3).pop();
        });
        const std::string last = fieldName(fields - 1);
        loop(fn, "raise", 1, entries, [&] {
            fn.loadLocal(0).loadLocal(1);
            core(fn, "dictGet", 2).storeLocal(2);
            fn.loadLocal(2).loadLocal(2).getField(last).pushInt(1).addInt().setField(last).pop();
        });
        fn.pushInt(0).storeLocal(3);
        loop(fn, "sum", 1, entries, [&] {
            fn.loadLocal(0).loadLocal(1);
            core(fn, "dictGet", 2).storeLocal(2);
            fn.loadLocal(3).loadLocal(2).getField("f0").addInt().loadLocal(2).getField(last).addInt().storeLocal(3);
        });
        fn.loadLocal(3).ret();
    });
}

std::string expectedSum(std::int64_t fields, std::int64_t entries) {
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::int64_t lastField = 100 * i + (fields - 1) + 1;
        sum += (fields == 1 ? lastField : 100 * i) + lastField;
    }
    return "value 2 " + std::to_string(sum);
}

TEST(JitRecordBlocks, FieldsOfEveryCountReadInLine) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    names.reserve(16);
    for (const std::int64_t fields : {1, 2, 3, 4, 5, 8, 16, 17}) {
        for (const std::int64_t entries : {3, 12}) {
            names.push_back(std::to_string(fields) + " fields, " + std::to_string(entries) + " records");
            cases.push_back({names.back(), recordSums(fields, entries), expectedSum(fields, entries), {"f"}});
        }
    }
    checkJitCases(cases);
}

// A missing record read (nil) and stored back: the dictionary then holds nil
// under that key, which a field read fails on as the interpreter's does.
TEST(JitRecordBlocks, NilStoredBackFailsOnItsFieldRead) {
    std::vector<JitTableCase> cases;
    for (const std::int64_t fields : {2, 3}) {
        cases.push_back({fields == 2 ? "two fields" : "three fields",
                         mainReturnsF(3,
                                      [fields](FunctionBuilder& fn) {
                                          newDict(fn, 0);
                                          loop(fn, "fill", 1, 12, [&] {
                                              fn.loadLocal(0).loadLocal(1).newStruct("Rec");
                                              for (std::int64_t j = 0; j < fields; ++j)
                                                  fn.pushInt(j).setField(fieldName(j));
                                              core(fn, "dictSet", 3).pop();
                                          });
                                          fn.loadLocal(0).pushInt(99);
                                          core(fn, "dictGet", 2).storeLocal(2);
                                          fn.loadLocal(0).pushInt(5).loadLocal(2);
                                          core(fn, "dictSet", 3).pop();
                                          fn.loadLocal(0).pushInt(4);
                                          core(fn, "dictGet", 2).getField("f1").pop();
                                          fn.loadLocal(0).pushInt(5);
                                          core(fn, "dictGet", 2).label("fail").getField("f1").ret();
                                      }),
                         "error StructGetField requires Struct base",
                         {"f"},
                         5});
    }
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRecordBlocksTests
