// Dictionaries whose values are records (structs of one shape) in compiled
// code: built on the operand stack and stored, read back by reference,
// written through, held in locals while the dictionary changes, and missing.
// Each case runs with the JIT off and on and must answer, fail (text, offset,
// call stack) and print alike; the cases name exactly the functions that end
// up with native code, so what the analysis cannot keep honest is seen to
// stay interpreted.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/vm/opcode.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictionaryRecordsTests {
namespace {

using BrackwenScript::Script::VM::Opcode;

// A new struct on the operand stack with these Int fields, set in order.
FunctionBuilder& record(FunctionBuilder& fn, const std::vector<std::pair<std::string, std::int64_t>>& fields,
                        std::string_view type = "Rec") {
    // A field set takes its value and leaves the struct on the stack, so one struct carries
    // through the whole list and is on top at the end. The order of `fields` is the order the
    // fields are made in; an empty list pushes a struct with no fields.
    fn.newStruct(type);
    for (const auto& [name, v] : fields) fn.pushInt(v).setField(name);
    return fn;
}
// d[key] = the struct value() pushes.
FunctionBuilder& store(FunctionBuilder& fn, std::uint32_t dict, const std::function<void()>& key,
                       const std::function<void()>& value) {
    // dictSet takes three operands in the order dictionary, key, value, so the two callbacks must
    // run here, after the dictionary is pushed. Each should leave exactly one value. The result of
    // the call is popped, which leaves the stack as it was before.
    fn.loadLocal(dict);
    key();
    value();
    return core(fn, "dictSet", 3).pop();
}
// d[key] = {x: x, y: y}, a constant key.
FunctionBuilder& putXY(FunctionBuilder& fn, std::uint32_t dict, std::int64_t key, std::int64_t x, std::int64_t y) {
    // Fields go in as x and then y at each use, so the records made here share one shape and can
    // live in one dictionary.
    return store(
        fn, dict, [&] { fn.pushInt(key); },
        [&] {
            record(fn, {{"x", x}, {"y", y}});
        });
}
// Pushes d[key] for a constant key.
FunctionBuilder& get(FunctionBuilder& fn, std::uint32_t dict, std::int64_t key) {
    // A key that is absent pushes nil rather than failing; the cases below rely on that, as the
    // failure then belongs to whatever uses the value.
    fn.loadLocal(dict).pushInt(key);
    return core(fn, "dictGet", 2);
}
// Reads of a record give the record itself and not a copy, so a write through one path must show
// through the others: a direct read, a local, a second key or a second local. The last cases add
// the nil test, the unwrap and fields of mixed kinds.
TEST(JitDictionaryRecords, ReadsAndWritesByReference) {
    checkJitCases<JitTableCase>({
        {"fields read straight from the dictionary and through a local",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // Gives 3 * 40 + 30 = 150: x of record 1 comes straight from the
                          // dictionary, x and y of record 2 through local 1.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          putXY(fn, 0, 2, 30, 40);
                          get(fn, 0, 2).storeLocal(1);
                          get(fn, 0, 1).getField("x").loadLocal(1).getField("y").mulInt();
                          fn.loadLocal(1).getField("x").addInt().ret();
                      }),
         "value 2 150",
         {"f"}},
        {"a write through a read record is seen by the next read",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The field write leaves the record on the stack, which is why a pop
                          // follows it. Nothing is stored back under key 1, so the 50 can only
                          // show in the second read if both reads gave the same record.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).pushInt(50).setField("y").pop();
                          get(fn, 0, 1).getField("y").ret();
                      }),
         "value 2 50",
         {"f"}},
        {"a write through a local is seen through the dictionary",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          putXY(fn, 0, 7, 1, 2);
                          get(fn, 0, 7).storeLocal(1);
                          // The record is loaded twice, once as the base of the write and once to
                          // read x from. The base lies below the value, so it goes first: 1 + 10 =
                          // 11 is then written to it.
                          fn.loadLocal(1).loadLocal(1).getField("x").pushInt(10).addInt().setField("x").pop();
                          get(fn, 0, 7).getField("x").ret();
                      }),
         "value 2 11",
         {"f"}},
        {"the same record under two keys: a write through one shows through the other",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The answer 2070 joins two checks: x read through key 1 is the 70
                          // written through key 2, and a count of 2 times 1000 shows that both
                          // keys are entries of their own.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 5, 6);
                          fn.loadLocal(0).pushInt(2);
                          get(fn, 0, 1);
                          // The stored value is the record just read under key 1, not a new
                          // struct, so from here two entries refer to one record.
                          core(fn, "dictSet", 3).pop();
                          get(fn, 0, 2).pushInt(70).setField("x").pop();
                          get(fn, 0, 1).getField("x").loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(1000).mulInt().addInt().ret();
                      }),
         "value 2 2070",
         {"f"}},
        {"a record copied between locals stays one record",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 5, 6);
                          get(fn, 0, 1).storeLocal(1).loadLocal(1).storeLocal(2);
                          // Written through local 2 and read through local 1: a copy made on the
                          // way between the locals would leave y at 6 instead of -1.
                          fn.loadLocal(2).pushInt(-1).setField("y").pop();
                          fn.loadLocal(1).getField("y").ret();
                      }),
         "value 2 -1",
         {"f"}},
        {"a nil test takes a missing key's record and lets a present one through",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // Key 1 is found: 0 + 4 = 4, then times 10 is 40. Key 2 is missing, so
                          // its addition is skipped and only the multiplication runs: 40 * 10 =
                          // 400.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          fn.pushInt(0).storeLocal(1);
                          // This loop runs while the program is built, so the function holds the
                          // test twice in a row. The key is put into the label's name to give each
                          // copy a target of its own.
                          for (const std::int64_t key : {1, 2}) {
                              const std::string missing = "missing" + std::to_string(key);
                              get(fn, 0, key).jumpIfNil(missing).getField("y").loadLocal(1).addInt().storeLocal(1);
                              fn.label(missing).loadLocal(1).pushInt(10).mulInt().storeLocal(1);
                          }
                          fn.loadLocal(1).ret();
                      }),
         "value 2 400",
         {"f"}},
        {"an unwrap lets a present record through and fails on a missing one",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The first unwrap must pass its record on, as x is read from it and
                          // dropped. The second meets the nil of key 2, and the label marks that
                          // unwrap as the place of the failure, ahead of the field read.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).unwrap().getField("x").pop();
                          get(fn, 0, 2).label("fail").unwrap().getField("x").ret();
                      }),
         "error forced unwrap of nil",
         {"f"},
         1},
        {"fields set from computed values, Float and Bool and Nil among them",
         mainReturnsF(
             2,
             [](FunctionBuilder& fn) {
                 newDict(fn, 0);
                 // Local 1 holds an Int here and the record later on, so one slot changes its kind
                 // within the function.
                 fn.pushInt(9).storeLocal(1);
                 store(
                     fn, 0, [&] { fn.pushString("k"); },
                     [&] {
                         // n starts as 9 * 2 = 18 and is then overwritten with 1. The answer is
                         // 0.5 * 2.0 = 1, plus n = 1, so 2; had the second write been lost it
                         // would be 19.
                         fn.newStruct("Mixed").loadLocal(1).pushInt(2).mulInt().setField("n");
                         fn.pushFloat(0.5).setField("f").pushBool(true).setField("b").pushNil().setField("z");
                         fn.pushInt(1).setField("n");  // set again: keeps its place
                     });
                 fn.loadLocal(0).pushString("k");
                 core(fn, "dictGet", 2).storeLocal(1);
                 // The Bool field steers a branch directly. Reading it as false would answer -1
                 // instead of the sum.
                 fn.loadLocal(1).getField("b").jumpIfFalse("no");
                 fn.loadLocal(1).getField("f").pushFloat(2.0).mul().toInt().loadLocal(1).getField("n").addInt();
                 fn.ret().label("no").pushInt(-1).ret();
             }),
         "value 2 2",
         {"f"}},
    });
}

// A record held in a local outlives what happens to it in the dictionary.
TEST(JitDictionaryRecords, HeldRecordsOutliveTheDictionarysChanges) {
    checkJitCases<JitTableCase>({
        {"overwritten while held: the local keeps the old record",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // The store puts a new record under key 1 and leaves the old one alone:
                          // 3 * 100 from the local plus 8 from the dictionary is 308.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).storeLocal(1);
                          putXY(fn, 0, 1, 8, 9);
                          fn.loadLocal(1).getField("x").pushInt(100).mulInt();
                          get(fn, 0, 1).getField("x").addInt().ret();
                      }),
         "value 2 308",
         {"f"}},
        {"removed while held: the local keeps it and may still write it",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // After the removal the local is what still refers to the record. The
                          // answer is y = 12 plus a count of 0, so an entry that stayed behind
                          // would show as 13.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).storeLocal(1);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "dictRemove", 2).pop();
                          fn.loadLocal(1).pushInt(12).setField("y").pop();
                          fn.loadLocal(1).getField("y").loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 12",
         {"f"}},
        {"held across a loop that overwrites its key each round, the store ahead of the read in the code",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // The local keeps x = 1 throughout, so the total goes 1, 11, 111. If it
                          // followed the dictionary, rounds 1 and 2 would read 21 and 22 and the
                          // total would go 1, 31, 332.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 1, 0);
                          get(fn, 0, 1).storeLocal(1);
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "rounds", 2, 3, [&] {
                              // Round 0 skips the store and goes straight to the read. The store
                              // thus comes first in the code, but first runs in the round after
                              // the local has already been read.
                              fn.loadLocal(2).pushInt(0).eqInt().jumpIfTrue("first");
                              store(
                                  fn, 0, [&] { fn.pushInt(1); },
                                  [&] {
                                      fn.newStruct("Rec").loadLocal(2).pushInt(20).addInt().setField("x");
                                      fn.pushInt(0).setField("y");
                                  });
                              fn.label("first").loadLocal(3).pushInt(10).mulInt().loadLocal(1).getField("x").addInt();
                              fn.storeLocal(3);
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 111",
         {"f"}},
        {"held while a nil test of another record leads to an overwrite",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          // Local 4 takes the nil of key 2 and is not set again, so both rounds go
                          // through "missing" and overwrite key 1. Local 1 must still read x = 1
                          // each time: 1, then 11. Following the dictionary would give 50, then
                          // 551.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 1, 0);
                          get(fn, 0, 1).storeLocal(1);
                          get(fn, 0, 2).storeLocal(4);
                          fn.pushInt(0).storeLocal(3);
                          loop(fn, "rounds", 2, 2, [&] {
                              // When the test finds a record it stays on the stack, so this path
                              // pops it before it joins the other at "read".
                              fn.loadLocal(4).jumpIfNil("missing").pop().jump("read");
                              fn.label("missing");
                              store(
                                  fn, 0, [&] { fn.pushInt(1); },
                                  [&] {
                                      fn.newStruct("Rec").loadLocal(2).pushInt(50).addInt().setField("x");
                                      fn.pushInt(0).setField("y");
                                  });
                              fn.label("read").loadLocal(3).pushInt(10).mulInt().loadLocal(1).getField("x").addInt();
                              fn.storeLocal(3);
                          });
                          fn.loadLocal(3).ret();
                      }),
         "value 2 11",
         {"f"}},
        {"the dictionary made again while a record of the old one is held",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // The second newDict replaces the dictionary in local 0 while local 1
                          // still refers to a record of the first. The answer is y = 4 plus the
                          // new dictionary's count of 0.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).storeLocal(1);
                          newDict(fn, 0);
                          fn.loadLocal(1).getField("y").loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 4",
         {"f"}},
        {"held across growth to 500 records, then written and read back",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          // Key 0 is read into the local before the dictionary grows, so the write
                          // of 77 afterwards tests that the entry and the local still share one
                          // record. The sum is 77 + 499 * 499 + 501 = 77 + 249001 + 501 = 249579.
                          newDict(fn, 0);
                          putXY(fn, 0, 0, 1, 1);
                          get(fn, 0, 0).storeLocal(1);
                          loop(fn, "grow", 2, 500, [&] {
                              // The key is the counter plus 1, so keys run from 1 to 500 and key
                              // 0, the held record, is not overwritten.
                              store(
                                  fn, 0, [&] { fn.loadLocal(2).pushInt(1).addInt(); },
                                  [&] {
                                      fn.newStruct("Rec").loadLocal(2).setField("x");
                                      fn.loadLocal(2).loadLocal(2).mulInt().setField("y");
                                  });
                          });
                          fn.loadLocal(1).pushInt(77).setField("x").pop();
                          get(fn, 0, 0).getField("x");
                          get(fn, 0, 500).getField("y").addInt().loadLocal(0);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 249579",
         {"f"}},
    });
}

// A small register machine: its program and registers in dictionaries of
// records keyed by number, dispatched on an Int op; returns the sum of i * i
// mod 7 for i below `n`. With `halt` false its last jump goes to a missing
// instruction, whose read fails at the field read that takes it.
// locals: 0 code, 1 regs, 2 pc, 3 ins, 4 op, 5 r
void registerMachine(FunctionBuilder& fn, std::int64_t n, bool halt) {
    // Both dictionaries are filled before the first fetch. A round of "step" reads the instruction
    // at pc into local 3, picks its branch by op, writes registers through the records it reads,
    // sets pc and jumps back; "halt" returns the v of register 2. For n = 100 that is 14 full
    // cycles of 0, 1, 4, 2, 2, 4, 1 at 14 each, plus 0 and 1: 197.
    newDict(fn, 0);
    // Instructions are keyed from 1, in the order of the calls below, so a jump target is the
    // position of its instruction in that list. Adding or moving one means changing the targets 4
    // and 6 as well.
    std::int64_t at = 1;
    const auto instr = [&](std::int64_t op, std::int64_t a, std::int64_t b, std::int64_t c) {
        // store() calls the key callback once, so `at` moves on by one for each instruction.
        store(
            fn, 0, [&] { fn.pushInt(at++); },
            [&] {
                record(fn, {{"op", op}, {"a", a}, {"b", b}, {"c", c}}, "Instr");
            });
    };
    instr(0, 0, 0, 0);             // r0 = 0
    instr(0, 1, n, 0);             // r1 = n
    instr(0, 4, 7, 0);             // r4 = 7
    // Taken, the branch sets pc to c; not taken, it moves on to 5, the halt. The program fills
    // keys 1 to 7, so a target of 9 finds nothing, and as the branch is taken in the first test
    // whenever n is above 0, the failure then comes before any step is done.
    instr(3, 0, 1, halt ? 6 : 9);  // if r0 < r1 goto 6, else 4 (or 9: missing)
    instr(4, 0, 0, 0);             // halt
    instr(1, 5, 0, 0);             // r5 = r0 * r0 mod r4; r2 += r5; r0 += 1
    instr(2, 4, 0, 0);             // goto 4
    newDict(fn, 1);
    // All six registers are made up front, because the handlers write v through a record read by
    // key and would fail on a nil.
    loop(fn, "regs", 5, 6, [&] {
        store(
            fn, 1, [&] { fn.loadLocal(5); },
            [&] {
                record(fn, {{"v", 0}}, "Reg");
            });
    });
    // Pushes the register record that a field of the current instruction names. Since it is the
    // record itself, a caller can go on to read v from it or use it as the base of a write.
    const auto reg = [&](const char* field) {
        fn.loadLocal(1).loadLocal(3).getField(field);
        core(fn, "dictGet", 2);
    };
    // The first instruction has key 1, so pc starts there.
    fn.pushInt(1).storeLocal(2);
    fn.label("step").loadLocal(0).loadLocal(2);
    core(fn, "dictGet", 2).storeLocal(3);
    // A missing instruction passes the fetch above as a nil in local 3 and fails here, at the
    // first field read from it.
    fn.loadLocal(3).getField("op").storeLocal(4);
    // The ops are tested in turn, 0 to 3; what matches none of them falls to "halt", which is how
    // op 4 ends the run.
    fn.loadLocal(4).pushInt(0).eqInt().jumpIfFalse("notLoad");
    reg("a");
    fn.loadLocal(3).getField("b").setField("v").pop();
    fn.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("step");
    fn.label("notLoad").loadLocal(4).pushInt(1).eqInt().jumpIfFalse("notStep");
    // The step works on fixed registers and the constant 7, not on the fields of its instruction.
    // The record of register 5 is pushed before the product is worked out, since a write needs its
    // base below the value. For r0 = 5 it stores 25 mod 7 = 4.
    fn.loadLocal(1).pushInt(5);
    core(fn, "dictGet", 2).loadLocal(1).pushInt(0);
    core(fn, "dictGet", 2).getField("v").loadLocal(1).pushInt(0);
    core(fn, "dictGet", 2).getField("v").mulInt().pushInt(7).mod().setField("v").pop();
    // This must come after the write to register 5, whose new value it adds to register 2.
    fn.loadLocal(1).pushInt(2);
    core(fn, "dictGet", 2).loadLocal(1).pushInt(2);
    core(fn, "dictGet", 2).getField("v").loadLocal(1).pushInt(5);
    core(fn, "dictGet", 2).getField("v").addInt().setField("v").pop();
    // The counter goes up last, because the square above is taken from its old value.
    fn.loadLocal(1).pushInt(0);
    core(fn, "dictGet", 2).loadLocal(1).pushInt(0);
    core(fn, "dictGet", 2).getField("v").pushInt(1).addInt().setField("v").pop();
    fn.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("step");
    fn.label("notStep").loadLocal(4).pushInt(2).eqInt().jumpIfFalse("notJump");
    // For a jump the field a is the target itself and not a register number.
    fn.loadLocal(3).getField("a").storeLocal(2).jump("step");
    fn.label("notJump").loadLocal(4).pushInt(3).eqInt().jumpIfFalse("halt");
    // Both operands are read down to their v before the comparison, first a and then b, so the
    // test is regs[a].v < regs[b].v.
    reg("a");
    fn.getField("v");
    reg("b");
    fn.getField("v").ltInt().jumpIfFalse("notTaken");
    fn.loadLocal(3).getField("c").storeLocal(2).jump("step");
    fn.label("notTaken").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("step");
    fn.label("halt").loadLocal(1).pushInt(2);
    core(fn, "dictGet", 2).getField("v").ret();
}

// Cells counted into records keyed by i * i mod 5, a cell made where the
// read found none: the stores lie behind the reads. With floats, the sums are
// Floats from a local, which nothing but the walk tells.
// locals: 0 cells, 1 i, 2 r, 3 total, 4 x
std::function<void(ProgramBuilder&)> countedCells(bool floats) {
    // Squares mod 5 are only 0, 1 or 4, so 40 rounds make three cells, with counts 8, 16 and 16.
    // The Int answer is (16 * 1 + 16 * 4) * 100 + 780 = 8780, where 780 is the sum of 0 to 39.
    // With floats each round adds half as much, and the answer is 8000 + 390 = 8390.
    return mainReturnsF(5, [=](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "count", 1, 40, [&] {
            fn.loadLocal(1);
            // Local 4 gets the counter as an Int, or half of it as a Float, and the field sum
            // takes its kind from this local in both branches below.
            if (floats) fn.toFloat().pushFloat(0.5).mul();
            fn.storeLocal(4);
            fn.loadLocal(0).loadLocal(1).loadLocal(1).mulInt().pushInt(5).mod();
            // The record or nil is kept in local 2, so the test and the two updates that follow
            // work from a single lookup.
            core(fn, "dictGet", 2).storeLocal(2);
            fn.loadLocal(2).jumpIfNil("fresh").pop();
            // A cell that exists is changed in place through the local, with no store back into
            // the dictionary; the next read of the same key must see the new n and sum.
            fn.loadLocal(2).loadLocal(2).getField("n").pushInt(1).addInt().setField("n").pop();
            // The Int version uses the Int addition, while the Float version uses the general one.
            fn.loadLocal(2).loadLocal(2).getField("sum").loadLocal(4).emit(floats ? Opcode::Add : Opcode::AddInt);
            fn.setField("sum").pop().jump("counted");
            // The first round to meet a key makes its cell: n is 1 and sum is that round's value,
            // so the value is counted once and not added again. Round 0 makes cell 0, round 1 cell
            // 1 and round 2 cell 4.
            fn.label("fresh").loadLocal(0).loadLocal(1).loadLocal(1).mulInt().pushInt(5).mod();
            fn.newStruct("Cell").pushInt(1).setField("n").loadLocal(4).setField("sum");
            core(fn, "dictSet", 3).pop();
            fn.label("counted");
        });
        fn.pushInt(0).storeLocal(3);
        loop(fn, "sum", 1, 5, [&] {
            fn.loadLocal(0).loadLocal(1);
            // Keys 2 and 3 have no cell, and their rounds jump past the whole addition with the
            // total unchanged.
            core(fn, "dictGet", 2).jumpIfNil("none").storeLocal(2);
            fn.loadLocal(3).loadLocal(2).getField("n").loadLocal(1).pushInt(100).mulInt().mulInt().addInt();
            fn.loadLocal(2).getField("sum");
            // The sum is turned into an Int before it is added, as the total is kept with Int
            // additions in both versions.
            if (floats) fn.toInt();
            fn.addInt().storeLocal(3).label("none");
        });
        fn.loadLocal(3).ret();
    });
}

// In code order the function reads a dictionary before any record has been stored in it, so the
// shape of its records has to come from stores further down.
TEST(JitDictionaryRecords, StoresBehindTheReads) {
    checkJitCases<JitTableCase>({
        {"Int sums", countedCells(false), "value 2 ", {"f"}},
        {"Float sums from a local", countedCells(true), "value 2 ", {"f"}},
    });
}

// With n = 100 the machine runs to its halt. With n = 3 the first branch goes to key 9, and the
// field read of op fails.
TEST(JitDictionaryRecords, ASmallRegisterMachine) {
    checkJitCases<JitTableCase>({
        {"runs to its halt",
         mainReturnsF(6, [](FunctionBuilder& fn) { registerMachine(fn, 100, true); }),
         "value 2 ",
         {"f"}},
        {"jumps to a missing instruction",
         mainReturnsF(6, [](FunctionBuilder& fn) { registerMachine(fn, 3, false); }),
         "error StructGetField requires Struct base",
         {"f"}},
    });
}

// A key the dictionary lacks reads nil, and the instruction that takes it
// fails as the interpreter's does: at that instruction, with its frames.
TEST(JitDictionaryRecords, MissingKeysFailWhereTheRecordIsUsed) {
    checkJitCases<JitTableCase>({
        {"a field read straight from the dictionary",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The label stands on the field read and not on the dictionary read:
                          // looking up key 2 succeeds with nil, and using that nil as a struct is
                          // what fails.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 2).label("fail").getField("x").ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a field read through a local, later",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 2).storeLocal(1);
                          // A record is stored under key 2 after the lookup, but local 1 keeps the
                          // nil it was given, so the field read still fails.
                          putXY(fn, 0, 2, 5, 6);
                          fn.loadLocal(1).label("fail").getField("y").ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a field write",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The value 1 is already pushed above the nil when the write fails, so
                          // the failure has two operands on the stack instead of one.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 2).pushInt(1).label("fail").setField("x").pop().pushInt(0).ret();
                      }),
         "error StructSetField requires Struct base",
         {"f"},
         5},
        {"a field the records lack, of a record that is there",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The record is present here, so the message names the unknown field and
                          // not the base.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).label("fail").getField("w").ret();
                      }),
         "error unknown struct field: w",
         {"f"},
         5},
        {"a field the records lack, of a missing one",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // Both things are wrong at once, a nil base and an unknown field, and
                          // the base is what must be reported.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 9).label("fail").getField("w").ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a nil record stored under another key, then read",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // Key 6 is missing, so nil is stored under key 5. A nil value still
                          // makes an entry: the count must be 2, or the function returns -1 and
                          // does not fail. Reading key 5 then gives that nil.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          fn.loadLocal(0).pushInt(5);
                          get(fn, 0, 6);
                          core(fn, "dictSet", 3).pop();
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(2).eqInt().jumpIfFalse("wrong");
                          get(fn, 0, 5).label("fail").getField("x").ret();
                          fn.label("wrong").pushInt(-1).ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"in a compiled callee, both frames reported",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // One is added after the call, so f still has work to do and its frame is live when g
             // fails.
             b.function("f", 0, 0).pushInt(4).call("g").pushInt(1).addInt().ret();
             FunctionBuilder& g = b.function("g", 1, 2);
             newDict(g, 1);
             // The dictionary of g holds key 3 only, and f passes 4, so the lookup gives nil.
             putXY(g, 1, 3, 1, 2);
             g.loadLocal(1).loadLocal(0);
             core(g, "dictGet", 2).label("fail").getField("x").ret();
         },
         "error StructGetField requires Struct base",
         {"f", "g"},
         5,
         "g"},
    });
}

// What the analysis cannot keep honest keeps the function interpreted.
// Records read into a local in a loop, each also copied into a second
// local (so the first holds a share of its own, taken where the entry is
// found): keys Int or text, rounds that miss, rounds that replace or remove
// the record the local still holds (its last share then), and a first
// round whose local holds nil.
enum class RecordKeys : std::uint8_t { Int, Text };
// Describes one run of recordWalk. A span above the size makes room for lookups that miss, and
// span also sets the length of the walk. Span must not be 0, as keys are taken mod span.
struct RecordWalk {
    RecordKeys keys;
    std::int64_t size;     // records stored, keys 0 .. size - 1
    std::int64_t span;     // keys looked for: (i * 7) mod span
    std::int64_t replace;  // every replace-th round stores a new record (0: none)
    std::int64_t remove;   // every remove-th round removes the key read (0: none)
};

// Builds a function that fills a dictionary, walks it with each record held in two locals, and
// returns the sum times 1000 plus the final count. With size and span 5 and no changes, a record
// with key k adds k + 2k, a pass over the five keys adds 30, and three passes give 90, so the
// answer is 90005. The walk is captured by value because the returned function may run after the
// argument is gone.
std::function<void(ProgramBuilder&)> recordWalk(const RecordWalk& w) {
    // locals: 0 d, 1 i, 2 node, 3 copy, 4 sum, 5 key
    return mainReturnsF(6, [w](FunctionBuilder& fn) {
        // Leaves the key in local 5, as the number itself or as text such as "rec-12". The lookup,
        // the store and the removal of one round all load it from there, so they mean the same
        // entry.
        const auto keyOf = [&](const std::function<void()>& number) {
            if (w.keys == RecordKeys::Text) fn.pushString("rec-");
            number();
            if (w.keys == RecordKeys::Text) fn.toString().add();
            fn.storeLocal(5);
        };
        newDict(fn, 0);
        loop(fn, "fill", 1, w.size, [&] {
            keyOf([&] { fn.loadLocal(1); });
            store(
                fn, 0, [&] { fn.loadLocal(5); },
                [&] { fn.newStruct("Rec").loadLocal(1).setField("x").loadLocal(1).pushInt(2).mulInt().setField("y"); });
        });
        fn.pushInt(0).storeLocal(4);
        // Three times span rounds, so keys come up again after a replacement or removal. With span
        // 200, each key is looked for three times: round 1 and round 201 both look for key 7.
        loop(fn, "walk", 1, 3 * w.span, [&] {
            keyOf([&] { fn.loadLocal(1).pushInt(7).mulInt().pushInt(w.span).mod(); });
            fn.loadLocal(0).loadLocal(5);
            core(fn, "dictGet", 2).storeLocal(2);
            // This copy is made before the nil test, so on a miss both locals hold nil. On a hit x
            // is read through the first and y through the second.
            fn.loadLocal(2).storeLocal(3);
            fn.loadLocal(2).jumpIfNil("missing").getField("x").loadLocal(3).getField("y").addInt();
            fn.loadLocal(4).addInt().storeLocal(4).jump("read");
            // A miss adds 1000 in place of the fields, so a lookup that wrongly finds or loses a
            // record changes the sum.
            fn.label("missing").loadLocal(4).pushInt(1000).addInt().storeLocal(4);
            fn.label("read");
            if (w.replace > 0) {
                // Runs in rounds 0, replace, 2 * replace and so on, after the fields were added.
                // With replace 3, round 3 reads key 21 and adds 21 + 42, stores {x: 3, y: 3} over
                // it, and then adds 42 again from the old record that the local still holds.
                fn.loadLocal(1).pushInt(w.replace).mod().pushInt(0).eqInt().jumpIfFalse("kept");
                store(
                    fn, 0, [&] { fn.loadLocal(5); },
                    [&] { fn.newStruct("Rec").loadLocal(1).setField("x").pushInt(3).setField("y"); });
                // The record read before, which only the locals hold now.
                fn.loadLocal(2).jumpIfNil("kept").getField("y").loadLocal(4).addInt().storeLocal(4);
                fn.label("kept");
            }
            if (w.remove > 0) {
                // Tests for a remainder of 1 where the replacement tests for 0. With replace 5 and
                // remove 4, round 5 does both, so the record it stores is removed again in the
                // same round.
                fn.loadLocal(1).pushInt(w.remove).mod().pushInt(1).eqInt().jumpIfFalse("stays");
                fn.loadLocal(0).loadLocal(5);
                core(fn, "dictRemove", 2).pop();
                fn.label("stays");
            }
        });
        // The count stays below 1000 in the walks used here, so it fills the last three digits of
        // the answer and can be told apart from the sum.
        fn.loadLocal(4).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

// The expected outcome of each walk is taken from an interpreted run instead of being written out,
// so a new walk needs only a name and its numbers.
TEST(JitDictionaryRecords, RecordsReadIntoLocalsInLoops) {
    struct Named {
        std::string name;
        RecordWalk walk;
    };
    // 5 records stay in the small table's one chain; 200 grow it.
    const Named walks[] = {
        {"Int keys, small, all found", {RecordKeys::Int, 5, 5, 0, 0}},
        {"Int keys, grown, some missing", {RecordKeys::Int, 200, 230, 0, 0}},
        {"Int keys, the held record replaced", {RecordKeys::Int, 200, 200, 3, 0}},
        {"Int keys, the held record removed", {RecordKeys::Int, 200, 200, 0, 4}},
        {"text keys, small, some missing", {RecordKeys::Text, 5, 7, 0, 0}},
        {"text keys, grown, replaced and removed", {RecordKeys::Text, 200, 230, 5, 4}},
    };
    std::vector<JitTableCase> cases;
    for (const Named& w : walks) {
        // The interpreter's answer, which compiled code must give too.
        ProgramBuilder b;
        // This program serves only to get the expected outcome; the case below receives a builder
        // of its own, made from the same walk.
        recordWalk(w.walk)(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({w.name, recordWalk(w.walk), runs.interpreted.outcome, {"f"}});
    }
    checkJitCases(cases);
}

// The programs here are valid and must still give their answers; what is tested is the list of
// functions with native code, which is empty in all cases but one. If the analysis learns to
// handle one of these, its list has to change with it.
TEST(JitDictionaryRecords, StaysInterpreted) {
    checkJitCases<JitTableCase>({
        {"records of two shapes in one dictionary",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          // This record has x but no y. The field read below exists in both shapes
                          // and even has the same kind, yet the mix is enough to keep the function
                          // out.
                          store(
                              fn, 0, [&] { fn.pushInt(2); },
                              [&] {
                                  record(fn, {{"x", 1}});
                              });
                          get(fn, 0, 1).getField("x").ret();
                      }),
         "value 2 3",
         {}},
        {"records and Ints in one dictionary",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          // An Int is stored beside the record, so a read from this dictionary
                          // could give either.
                          fn.loadLocal(0).pushInt(2).pushInt(2);
                          core(fn, "dictSet", 3).pop();
                          get(fn, 0, 1).getField("x").ret();
                      }),
         "value 2 3",
         {}},
        {"a record handed to a callee",
         [](ProgramBuilder& b) {
             // Only g is listed as compiled: it reads a field of its parameter, while f, which
             // owns the dictionary and passes the record out, stays interpreted.
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             newDict(f, 0);
             putXY(f, 0, 1, 3, 4);
             get(f, 0, 1).call("g").ret();
             b.function("g", 1, 1).loadLocal(0).getField("y").ret();
         },
         "value 2 4",
         {"g"}},
        {"a record returned",
         [](ProgramBuilder& b) {
             // The record leaves f as its result and main reads a field from it, so neither of the
             // two is compiled.
             b.function("main", 0, 0).call("f").getField("x").ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             newDict(f, 0);
             putXY(f, 0, 1, 3, 4);
             get(f, 0, 1).ret();
         },
         "value 2 3",
         {}},
        {"a record compared",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // Both reads give the same record, so the comparison answers true.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1);
                          get(fn, 0, 1).eq().ret();
                      }),
         "value 1 true",
         {}},
        {"a field given another kind",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // x was stored as an Int and now gets a Float. The write itself
                          // succeeds, and the function goes on to return 0.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).pushFloat(0.5).setField("x").pop().pushInt(0).ret();
                      }),
         "value 2 0",
         {}},
        {"a field added to a record",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The records are made with x and y, so writing z gives this one a field
                          // that the others of its shape lack.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          get(fn, 0, 1).pushInt(5).setField("z").pop().pushInt(0).ret();
                      }),
         "value 2 0",
         {}},
        {"a struct built into a local, then stored",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // The contents match records that compile elsewhere. The difference is
                          // the path: the struct goes through a local on its way to the store
                          // instead of staying on the operand stack.
                          newDict(fn, 0);
                          record(fn, {{"x", 3}}).storeLocal(1);
                          fn.loadLocal(0).pushInt(1).loadLocal(1);
                          core(fn, "dictSet", 3).pop();
                          get(fn, 0, 1).getField("x").ret();
                      }),
         "value 2 3",
         {}},
        {"a dictionary of records the function was given",
         [](ProgramBuilder& b) {
             // main makes the dictionary and passes it on, so f has only a parameter to go by and
             // contains no store that would show the shape of the records.
             FunctionBuilder& main = b.function("main", 0, 1);
             newDict(main, 0);
             putXY(main, 0, 1, 3, 4);
             main.loadLocal(0).call("f").ret();
             FunctionBuilder& f = b.function("f", 1, 1);
             get(f, 0, 1).getField("y").ret();
         },
         "value 2 4",
         {}},
        {"a removal that answers a record",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          // The removed record is used as the result of the call, whereas the
                          // removals in the cases above drop that result with a pop.
                          newDict(fn, 0);
                          putXY(fn, 0, 1, 3, 4);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "dictRemove", 2).getField("x").ret();
                      }),
         "value 2 3",
         {}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictionaryRecordsTests
