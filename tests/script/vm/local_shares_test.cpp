// Shares a script's locals and operand stack take and drop of records,
// texts and containers (inline where another holder remains, out of line
// for a last share) must keep every count exact: over the kinds a local held
// before and the values stored into it (records a dictionary and the host
// share, texts, scalars, a record only the local holds, a container dropped
// while what it holds is read into the local that held it), a write through
// any holder is seen through every other, nothing outlives the run and
// nothing is freed while held. The plain body (fused and joined forms) must
// answer as the instrumented one, which runs one instruction at a time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// Pops a host call's result, then makes another call at the same depth: the
// machine keeps the arguments of the last host call until the next one, and
// the cases that drop a container while reading it need the local to hold its
// only share.
void dropHostArguments(FunctionBuilder& f) {
    f.pop();
    // newArray takes no arguments, so nothing kept for this call holds a share of the container.
    callCore(f, "newArray", 0);
    f.pop();
}

// Runs what body emits twice, counting in local 5: the field reads' fast
// paths take a field at the slot a first run remembered.
void twice(FunctionBuilder& f, const std::function<void()>& body) {
    f.pushInt(0).storeLocal(5).label("twice");
    body();
    // Counter 0 becomes 1 and 1 < 2 jumps back; 1 becomes 2 and 2 < 2 falls through. The body must
    // leave local 5 alone and the operand stack as deep as it found it.
    f.loadLocal(5).pushInt(1).addInt().storeLocal(5).loadLocal(5).pushInt(2).ltInt().jumpIfTrue("twice");
}

Value recordOf(std::int64_t v) {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(v));
    return Value::fromStruct(std::move(record));
}

// Gives v, or -1 when v is no Int and -2 when the record has no v, two values no case expects, so
// a damaged record fails the comparison. The Value must hold a Struct.
std::int64_t fieldV(const Value& record) {
    for (const auto& field : record.asStruct()->fields) {
        if (field.first.text() == "v") return field.second.is(ValueKind::Int) ? field.second.asInt() : -1;
    }
    return -2;
}

// What the host holds: records r and s, and d = {1: r, 2: s, 3: "text", 4: 7}.
struct Held {
    Value r = recordOf(1);
    Value s = recordOf(2);
    Value d;
    Held() {
        auto dict = Runtime::makeDictObject();
        const auto put = [&](std::int64_t key, const Value& value) {
            // Assigning copies the Value, so under keys 1 and 2 the dictionary shares the very
            // records r and s, and a script's write through an entry shows in them.
            Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromInt(key))).first->second = value;
        };
        put(1, r);
        put(2, s);
        put(3, Value::fromString("text"));
        put(4, Value::fromInt(7));
        d = Value::fromDict(std::move(dict));
    }
    // The counts of the host's objects: the host's own shares, and the
    // dictionary's of r and s.
    std::string counts() const {
        return std::to_string(r.asStruct().use_count()) + " " + std::to_string(s.asStruct().use_count()) + " " +
               std::to_string(d.asDict().use_count());
    }
    // Read from the host's own Values and not through the machine, so a write that went to a
    // separate record would leave the old number here.
    std::string fields() const { return "r.v=" + std::to_string(fieldV(r)) + " s.v=" + std::to_string(fieldV(s)); }
};

// Every case runs after every prime, on the plain and on the instrumented body. The prime decides
// what the case's first store into x has to drop: nothing counted, a share others also hold, or
// the last one. f then returns x, and three things are checked: the returned value, r.v and s.v as
// the host sees them, and the host's share counts after the machine is gone.
TEST(LocalShares, CountsStayExactAndWritesAreSeenThroughEveryHolder) {
    // f(d, r, s): locals 0 d, 1 r, 2 s, 3 x (primed, then stored into), 4
    // to 7 spares. f returns x; main returns what f returned.
    const auto dictGet = [](FunctionBuilder& f, std::uint32_t dict, std::int64_t key) {
        // Leaves the entry on the operand stack, or nil when the key is missing. The dictionary
        // comes from a local, which can be x itself.
        f.loadLocal(dict).pushInt(key);
        callCore(f, "dictGet", 2);
    };
    struct Prime {
        std::string_view name;
        std::function<void(FunctionBuilder&)> emit;  // leaves x's old value on the stack
    };
    const Prime primes[] = {
        {"Nil", [](FunctionBuilder& f) { f.pushNil(); }},
        {"an Int", [](FunctionBuilder& f) { f.pushInt(5); }},
        {"a text", [](FunctionBuilder& f) { f.pushString("old"); }},
        {"the record r", [](FunctionBuilder& f) { f.loadLocal(1); }},
        {"the record s", [](FunctionBuilder& f) { f.loadLocal(2); }},
        {"a record only x holds", [](FunctionBuilder& f) { f.newStruct("P").pushInt(30).setField("v"); }},
        {"an array holding s",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4).loadLocal(4).loadLocal(2);
             callCore(f, "arrayPush", 2);
             // x gets the array, then local 4 is set to nil so that it keeps no share of it and is
             // free for the bodies.
             f.pop().loadLocal(4).pushNil().storeLocal(4);
         }},
        {"the dictionary", [](FunctionBuilder& f) { f.loadLocal(0); }},
    };
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;  // stores into x (local 3)
        std::string_view expected;                   // what f returned, then the host's fields
    };
    // x = [element], an array only x holds, then x = x[0]: the array is
    // dropped while its element is read.
    const auto replacedByOnlyElement = [](std::function<void(FunctionBuilder&)> element) {
        // The element emitter is captured by value: the returned function runs after this call's
        // parameter is gone.
        return [element](FunctionBuilder& f) {
            callCore(f, "newArray", 0);
            f.storeLocal(3).loadLocal(3);
            element(f);
            callCore(f, "arrayPush", 2);
            // arrayPush was handed the array, and its kept arguments would be a second holder;
            // after this only local 3 holds it, so the last store drops the array with the element
            // just read from it.
            dropHostArguments(f);
            f.pushInt(0).storeLocal(5).loadLocal(3).loadLocal(5).arrLoad().storeLocal(3);
        };
    };
    const Case cases[] = {
        {"a shared record read from the dictionary, written through the local",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 1);
             // x is loaded twice, as the record to write and as the source of v: 1 + 10 = 11,
             // which must show in r, the same record.
             f.storeLocal(3).loadLocal(3).loadLocal(3).getField("v").pushInt(10).addInt().setField("v").pop();
         },
         "returned P v=11 r.v=11 s.v=2"},
        {"a shared record read twice into the same local",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 2);
             f.storeLocal(3);
             // x already holds s here, so the store drops a share of the same record it takes one
             // of, and the count must come out even.
             dictGet(f, 0, 2);
             f.storeLocal(3).loadLocal(3).pushInt(8).setField("v").pop();
         },
         "returned P v=8 r.v=1 s.v=8"},
        {"a record from the dictionary written on the stack",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 2);
             dictGet(f, 0, 1);
             // The stack holds s under r. getField turns r into its v, 1, and setField writes that
             // into s with no local in between.
             f.getField("v").setField("v").pop();
             dictGet(f, 0, 2);
             f.storeLocal(3);
         },
         "returned P v=1 r.v=1 s.v=1"},
        {"a text from the dictionary",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 3);
             f.storeLocal(3);
         },
         "returned text r.v=1 s.v=2"},
        {"an Int from the dictionary",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 4);
             f.storeLocal(3);
         },
         "returned 7 r.v=1 s.v=2"},
        {"a missing key",
         [&](FunctionBuilder& f) {
             dictGet(f, 0, 9);
             f.storeLocal(3);
         },
         "returned nil r.v=1 s.v=2"},
        {"the host's record from a parameter, written through the local",
         [](FunctionBuilder& f) { f.loadLocal(1).storeLocal(3).loadLocal(3).pushInt(4).setField("v").pop(); },
         "returned P v=4 r.v=4 s.v=2"},
        {"a record only the local holds, replaced by its own field",
         [](FunctionBuilder& f) {
             f.newStruct("Q").loadLocal(2).setField("inner").storeLocal(3);
             f.loadLocal(3).getField("inner").storeLocal(3).loadLocal(3).pushInt(6).setField("v").pop();
         },
         "returned P v=6 r.v=1 s.v=6"},
        {"an array only the local holds, replaced by its element",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(3).loadLocal(3).loadLocal(1);
             callCore(f, "arrayPush", 2);
             f.pop().pushInt(0).storeLocal(4).loadLocal(3).loadLocal(4).arrLoad().storeLocal(3);
             f.loadLocal(3).pushInt(12).setField("v").pop();
         },
         "returned P v=12 r.v=12 s.v=2"},
        {"a dictionary only the local holds, replaced by its entry",
         [&](FunctionBuilder& f) {
             callCore(f, "newDict", 0);
             f.storeLocal(3).loadLocal(3).pushInt(1).loadLocal(2);
             callCore(f, "dictSet", 3);
             f.pop();
             // The dictionary read is x's own, {1: s}, and the next store puts s in its place.
             dictGet(f, 3, 1);
             f.storeLocal(3).loadLocal(3).pushInt(13).setField("v").pop();
         },
         "returned P v=13 r.v=1 s.v=13"},
        {"a dictionary only the local holds, replaced by its entry at a text key a local lends",
         [&](FunctionBuilder& f) {
             callCore(f, "newDict", 0);
             // The key is put together at run time and kept in local 4, which both dictSet and
             // dictGet load it from, so the local still holds it while the dictionary goes.
             f.storeLocal(3).pushString("ke").pushString("y").add().storeLocal(4);
             f.loadLocal(3).loadLocal(4).loadLocal(1);
             callCore(f, "dictSet", 3);
             f.pop().loadLocal(3).loadLocal(4);
             callCore(f, "dictGet", 2);
             f.storeLocal(3).loadLocal(3).pushInt(14).setField("v").pop();
         },
         "returned P v=14 r.v=14 s.v=2"},
        {"elements of every kind read into the local, the last a record written through it",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4);
             const auto push = [&](const std::function<void()>& value) {
                 f.loadLocal(4);
                 value();
                 callCore(f, "arrayPush", 2);
                 f.pop();
             };
             push([&] { f.loadLocal(1); });
             push([&] { f.pushString("te").pushString("xt").add(); });
             push([&] { f.pushInt(7); });
             push([&] { f.loadLocal(2); });
             // The array is [r, text, 7, s], so x goes through text, 7, s, text and r: scalars and
             // counted values take each other's place, and the last read leaves r for the write of
             // 21.
             for (const std::int64_t at : {1, 2, 3, 1, 0}) {
                 f.pushInt(at).storeLocal(5).loadLocal(4).loadLocal(5).arrLoad().storeLocal(3);
             }
             f.loadLocal(3).pushInt(21).setField("v").pop();
         },
         "returned P v=21 r.v=21 s.v=2"},
        {"the local written over elements of every kind, then a record read back through an element",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4);
             for (const auto& value : std::vector<std::function<void()>>{
                      [&] { f.loadLocal(2); }, [&] { f.pushString("te").pushString("xt").add(); },
                      [&] { f.pushInt(7); }, [&] { f.pushNil(); }}) {
                 f.loadLocal(4);
                 value();
                 callCore(f, "arrayPush", 2);
                 f.pop();
             }
             // x's old value goes into all four places, over s, a text, 7 and nil, so the array
             // gives up what it held and takes the same value four times.
             for (const std::int64_t at : {0, 1, 2, 3})
                 f.pushInt(at).storeLocal(5).loadLocal(4).loadLocal(5).loadLocal(3).arrStore().pop();
             // r replaces x's value at index 1; local 5 stays 1, so the next line reads r back and
             // the 22 lands in the host's record.
             f.pushInt(1).storeLocal(5).loadLocal(4).loadLocal(5).loadLocal(1).arrStore().pop();
             f.loadLocal(4).loadLocal(5).arrLoad().storeLocal(3).loadLocal(3).pushInt(22).setField("v").pop();
         },
         "returned P v=22 r.v=22 s.v=2"},
        {"an array only the local holds, replaced by the only holder of its element",
         replacedByOnlyElement([](FunctionBuilder& f) { f.newStruct("P").pushInt(31).setField("v"); }),
         "returned P v=31 r.v=1 s.v=2"},
        {"an array only the local holds, replaced by its element, a text only the array holds",
         replacedByOnlyElement([](FunctionBuilder& f) { f.pushString("fresh ").pushString("text").add(); }),
         "returned fresh text r.v=1 s.v=2"},
        {"fields of every kind read into the local, the last a record written through it",
         [](FunctionBuilder& f) {
             f.newStruct("Q").pushInt(5).setField("i").pushString("te").pushString("xt").add().setField("t");
             f.loadLocal(1).setField("p").storeLocal(4);
             twice(f, [&] {
                 // Fields t, i and p hold a text, 5 and r. The second round begins with x holding
                 // r from the first, and both end on p, so the 23 is written into r.
                 for (const char* field : {"t", "i", "p", "t", "p"}) f.loadLocal(4).getField(field).storeLocal(3);
             });
             f.loadLocal(3).pushInt(23).setField("v").pop();
         },
         "returned P v=23 r.v=23 s.v=2"},
        {"a record only the local holds, replaced by the only holder of its field",
         [](FunctionBuilder& f) {
             twice(f, [&] {
                 // In the second round this store drops P{v: 33} from the first, which only x
                 // holds; the next line then drops Q while its inner record has to live on in x.
                 f.newStruct("Q").newStruct("P").pushInt(33).setField("v").setField("inner").storeLocal(3);
                 f.loadLocal(3).getField("inner").storeLocal(3);
             });
         },
         "returned P v=33 r.v=1 s.v=2"},
        {"elements read by arrayGet and indexGet into the local, the last a record written through it",
         [&](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4).loadLocal(4).loadLocal(2);
             callCore(f, "arrayPush", 2);
             f.pop().loadLocal(4).pushString("te").pushString("xt").add();
             callCore(f, "arrayPush", 2);
             f.pop().loadLocal(4).pushInt(1);
             // x takes, in turn, the text by arrayGet, r by indexGet on the dictionary, the text
             // again by indexGet on the array, and s by arrayGet at index 0, so the 24 shows in s.
             callCore(f, "arrayGet", 2);
             f.storeLocal(3).loadLocal(0).pushInt(1);
             callCore(f, "indexGet", 2);
             f.storeLocal(3).loadLocal(4).pushInt(1);
             callCore(f, "indexGet", 2);
             f.storeLocal(3).loadLocal(4).pushInt(0);
             callCore(f, "arrayGet", 2);
             f.storeLocal(3).loadLocal(3).pushInt(24).setField("v").pop();
         },
         "returned P v=24 r.v=1 s.v=24"},
        {"a dictionary only the local holds, replaced by the only holder of its entry",
         [&](FunctionBuilder& f) {
             callCore(f, "newDict", 0);
             f.storeLocal(3).loadLocal(3).pushInt(1).newStruct("P").pushInt(32).setField("v");
             callCore(f, "dictSet", 3);
             // dictSet's kept arguments include the dictionary and the record. With them gone, x
             // is the dictionary's only holder and the dictionary the record's.
             dropHostArguments(f);
             dictGet(f, 3, 1);
             f.storeLocal(3);
         },
         "returned P v=32 r.v=1 s.v=2"},
        {"elements copied between arrays the locals hold: onto themselves, over the only holder of a record, x's "
         "old value among them",
         [](FunctionBuilder& f) {
             // local 4: [r, text, 7, a record only the array holds]; local 6: [s, Nil, x]
             const auto arrayOf = [&](std::uint32_t local, const std::vector<std::function<void()>>& values) {
                 callCore(f, "newArray", 0);
                 f.storeLocal(local);
                 for (const auto& value : values) {
                     f.loadLocal(local);
                     value();
                     callCore(f, "arrayPush", 2);
                     f.pop();
                 }
             };
             arrayOf(4, {[&] { f.loadLocal(1); }, [&] { f.pushString("te").pushString("xt").add(); },
                         [&] { f.pushInt(7); }, [&] { f.newStruct("P").pushInt(40).setField("v"); }});
             arrayOf(6, {[&] { f.loadLocal(2); }, [&] { f.pushNil(); }, [&] { f.loadLocal(3); }});
             struct Copy {
                 std::uint32_t to, i, from, j;
             };
             // Local 4 goes from [r, text, 7, P{v: 40}] to [r, s, 7, P], then [r, s, 7, x], which
             // drops the last share of P, and the fourth copy makes it [r, s, s, x]. The fifth
             // makes local 6 [r, nil, x]; the sixth writes x over x, and the third, seventh and
             // eighth copy an element onto itself.
             for (const Copy c : {Copy{4, 1, 6, 0}, Copy{4, 3, 6, 2}, Copy{4, 0, 4, 0}, Copy{4, 2, 4, 1},
                                  Copy{6, 0, 4, 0}, Copy{6, 2, 4, 3}, Copy{6, 1, 6, 1}, Copy{4, 3, 4, 3}}) {
                 f.pushInt(c.i).storeLocal(5).pushInt(c.j).storeLocal(7);
                 f.loadLocal(c.to).loadLocal(5).loadLocal(c.from).loadLocal(7).arrLoad().arrStore().pop();
             }
             f.pushNil().storeLocal(3);
             // Index 2 of local 4 is s after the copies, so 25 goes to s; index 0 of local 6 is r,
             // which takes 26 below.
             f.pushInt(2).storeLocal(5).loadLocal(4).loadLocal(5).arrLoad().storeLocal(3);
             f.loadLocal(3).pushInt(25).setField("v").pop();
             f.pushInt(0).storeLocal(5).loadLocal(6).loadLocal(5).arrLoad().pushInt(26).setField("v").pop();
         },
         "returned P v=25 r.v=26 s.v=25"},
        {"a record only the stack holds, written and dropped",
         [](FunctionBuilder& f) { f.newStruct("P").pushInt(3).setField("v").pop().pushInt(0).storeLocal(3); },
         "returned 0 r.v=1 s.v=2"},
    };

    for (const Case& c : cases) {
        for (const Prime& prime : primes) {
            SCOPED_TRACE(std::string(c.name) + ", x holding " + std::string(prime.name));
            ProgramBuilder b;
            b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
            FunctionBuilder& f = b.function("f", 3, 8);
            prime.emit(f);
            f.storeLocal(3);
            c.body(f);
            f.loadLocal(3).ret();
            const BytecodeProgram program = b.load();
            for (const bool instrumented : {false, true}) {
                SCOPED_TRACE(instrumented ? "instrumented" : "plain");
                // Fresh for each run, since the cases write into r and s and the second body must
                // start from v = 1 and v = 2 as the first did.
                Held held;
                const std::string before = held.counts();
                {
                    VirtualMachine vm;
                    VM::ProfileCounters counters{};
                    // Setting the counters is what chooses the instrumented body; left unset, the
                    // machine runs the plain one.
                    if (instrumented) vm.profileCounters = &counters;
                    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                    const std::string outcome = runOutcomeText(vm, [&] {
                        const Value x = vm.callFunction(program, "main", {held.d, held.r, held.s});
                        // A record is shown by its v alone, with P as fixed text; x and its share
                        // end with this function, before the counts are read.
                        return x.is(ValueKind::Struct) ? "P v=" + std::to_string(fieldV(x)) : Runtime::valueToString(x);
                    });
                    std::string expected(c.expected);
                    // "returned 7 r.v=1 s.v=2" becomes "returned 7 stack 0 r.v=1 s.v=2", the order
                    // in which outcome and fields are joined. Every expected text must therefore
                    // contain " r.v="; without it find gives npos and insert throws.
                    expected.insert(expected.find(" r.v="), " stack 0");
                    EXPECT_EQ(outcome + " " + held.fields(), expected);
                }
                // Every share the run took is given back once the machine,
                // whose released slots may keep theirs, is gone.
                EXPECT_EQ(held.counts(), before);
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
