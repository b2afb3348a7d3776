// Arrays of Strings and String fields of records in compiled code: every
// element and field a share of its text, as the interpreter's copies are, so
// a text several slots hold stays put when one of them changes, an element
// or field replaced leaves the reads of it alone, and failures come at the
// interpreter's offsets. Compiled code returns no String, so each case
// prints its texts. Run under ASan, a share missed or dropped twice shows as
// a use after free or a leak.

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitStringElementsTests {
namespace {

// Takes the text on top of the stack as the one argument of the print call and pops the call's
// answer, so values lying below the text are untouched and the helper can stand between any two
// steps.
FunctionBuilder& showText(FunctionBuilder& f) { return f.callHostId(kDebugModule, kPrintId, 1).pop(); }

// core.newArray() into local `array`, then texts[i] pushed for each i.
FunctionBuilder& arrayOfTexts(FunctionBuilder& f, std::uint32_t array, std::initializer_list<const char*> texts) {
    // The new array goes into the local first, so the pushes below reach it by loading that local
    // again and nothing stays on the stack between them.
    core(f, "newArray", 0).storeLocal(array);
    // The array is pushed before the text because arrayPush takes the two in that order; its
    // answer is dropped, so the loop leaves the stack as it found it even when texts is empty.
    for (const char* t : texts) core(f.loadLocal(array).pushString(t), "arrayPush", 2).pop();
    return f;
}

// Prints element i of the array in local `array`.
FunctionBuilder& showElement(FunctionBuilder& f, std::uint32_t array, std::int64_t i) {
    // arrLoad finds the array below the index and leaves the element in their place, which
    // showText then prints and drops.
    return showText(f.loadLocal(array).pushInt(i).arrLoad());
}

// Prints every element of the array in local `array`, counter in local `i`.
FunctionBuilder& showAll(FunctionBuilder& f, std::uint32_t array, std::uint32_t i, const std::string& name) {
    // The test stands at the top, so an empty array prints nothing. The name serves as the loop's
    // label and, with "End" added, as its exit.
    f.pushInt(0).storeLocal(i).label(name).loadLocal(i).loadLocal(array);
    // The count is read afresh on every pass, and the loop goes on while i < count.
    core(f, "arrayCount", 1).ltInt().jumpIfFalse(name + "End");
    showText(f.loadLocal(array).loadLocal(i).arrLoad());
    // Whatever local i held before is lost, and it ends holding the count. The stack is as it was
    // at the start, so a caller can chain its own steps after the end label.
    return f.loadLocal(i).pushInt(1).addInt().storeLocal(i).jump(name).label(name + "End");
}

// What a case prints, by its name: the interpreter's texts, which checkJitCases
// holds the compiled runs to.
struct Printed {
    // Must match the name of a case letter for letter, since expectPrinted finds the case by it.
    std::string_view name;
    // Everything the case prints in one run, with a newline after each text.
    std::string text;
};

// Builds each listed case again and compares what that run prints with the text given here. Cases
// without an entry are passed over, so a case that prints nothing needs none.
void expectPrinted(const std::vector<JitTableCase>& cases, const std::vector<Printed>& printed) {
    for (const Printed& p : printed) {
        SCOPED_TRACE(p.name);
        const auto c =
            std::find_if(cases.begin(), cases.end(), [&](const JitTableCase& k) { return k.name == p.name; });
        // A name that matches no case stops here, before c is dereferenced. The ASSERT returns
        // from this helper alone: the remaining entries are skipped, but the calling test goes on.
        ASSERT_NE(c, cases.end());
        // A new builder for each case, because build adds its functions to the one it is given.
        ProgramBuilder b;
        c->build(b);
        EXPECT_EQ(runProgram(b.load(), {}, true, registerCoreAndDebug).printed, p.text);
    }
}

// Each case gives its name, its program, the outcome and the functions expected to be compiled.
// They differ in who holds a text when a slot changes: a local, one element, several elements or a
// dictionary key.
TEST(JitStringElements, ReadsWritesAndSharesAreTheInterpreters) {
    const std::vector<JitTableCase> cases = {
        {"texts made in a loop, pushed and read back",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          // The counter in local 1 runs from 0 to 3, giving key-0 to key-3.
                          loop(f, "make", 1, 4, [&] {
                              // The text is joined at run time rather than loaded as a constant,
                              // so the array receives a text made by the compiled code itself.
                              f.loadLocal(0).pushString("key-").loadLocal(1).toString().add();
                              core(f, "arrayPush", 2).pop();
                          });
                          // Local 2 counts here, apart from local 1 of the making loop. The answer
                          // is the array's count, 4.
                          showAll(f, 0, 2, "show").loadLocal(0);
                          core(f, "arrayCount", 1).ret();
                      }),
         "value 2 4",
         {"f"}},
        {"an element read into a local, then the element replaced",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          arrayOfTexts(f, 0, {"old", "other"});
                          // made-1 is built at run time and held by local 1 before it goes into
                          // the array.
                          f.pushString("made-").pushInt(1).toString().add().storeLocal(1);
                          // Element 0 lets go of "old" and takes a share of made-1, which local 1
                          // still holds.
                          f.loadLocal(0).pushInt(0).loadLocal(1).arrStore().pop();
                          // Reads the same text back into the local that already holds it: the old
                          // share goes and a new one comes, and the text must outlive the
                          // exchange.
                          f.loadLocal(0).pushInt(0).arrLoad().storeLocal(1);
                          // Replaces the element while local 1 holds its former text. The local
                          // must still print made-1 afterwards.
                          f.loadLocal(0).pushInt(0).pushString("new").arrStore().pop();
                          showText(f.loadLocal(1));
                          // Local 1 now becomes the loop's counter, so an Int takes the place of
                          // the text and the local's share of made-1 ends here.
                          showAll(f, 0, 1, "show").pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"one text shared by a local and three elements, then appended to in the local",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          f.pushString("t-").pushInt(7).toString().add().storeLocal(1);
                          core(f, "newArray", 0).storeLocal(0);
                          // After three pushes the text t-7 has four holders: local 1 and elements
                          // 0, 1 and 2.
                          for (int k = 0; k < 3; ++k) core(f.loadLocal(0).loadLocal(1), "arrayPush", 2).pop();
                          // a[0] = a[2], where both slots hold the same text: the element gives up
                          // one share of t-7 and gains another, so the number of holders must come
                          // out unchanged.
                          f.loadLocal(0).pushInt(0).loadLocal(0).pushInt(2).arrLoad().arrStore().pop();
                          // The append has to make a new text for the local. Done in place it
                          // would change the three elements too, which must still print t-7 after
                          // the local's t-7!.
                          f.loadLocal(1).pushString("!").add().storeLocal(1);
                          showText(f.loadLocal(1));
                          showAll(f, 0, 2, "show").pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"an element appended to after its read, the array keeps its text",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          core(f.loadLocal(0).pushString("a").pushInt(1).toString().add(), "arrayPush", 2).pop();
                          // The read puts a second share of a1 on the stack, beside the array's
                          // own. The "+" is then added to a text that has another holder, so
                          // element 0 must still print a1.
                          f.loadLocal(0).pushInt(0).arrLoad().pushString("+").add().storeLocal(1);
                          showText(f.loadLocal(1));
                          showElement(f, 0, 0).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"two elements swapped through a local",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          arrayOfTexts(f, 0, {"left", "right"});
                          // Keeps "left" alive in local 1, since the next line overwrites the
                          // element it came from.
                          f.loadLocal(0).pushInt(0).arrLoad().storeLocal(1);
                          // a[0] = a[1]: for a moment "right" is in both elements, until the next
                          // line puts "left" into element 1.
                          f.loadLocal(0).pushInt(0).loadLocal(0).pushInt(1).arrLoad().arrStore().pop();
                          f.loadLocal(0).pushInt(1).loadLocal(1).arrStore().pop();
                          showAll(f, 0, 2, "show").pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"an element stored into the array's own local",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          // Local 0 is the one local holding the array, so storing the element
                          // there lets the array go. The text must have its own share by then, or
                          // it would go with the array.
                          arrayOfTexts(f, 0, {"only"}).loadLocal(0).pushInt(0).arrLoad().storeLocal(0);
                          showText(f.loadLocal(0)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"elements as dictionary keys",
         mainReturnsF(4,
                      [](FunctionBuilder& f) {
                          // "aa" stands twice, so the four elements make three different keys.
                          arrayOfTexts(f, 0, {"aa", "bbb", "aa", "c"});
                          newDict(f, 1);
                          f.pushInt(0).storeLocal(3);
                          loop(f, "tally", 2, 4, [&] {
                              // Sets d[a[i]] = i. At i = 2 the key "aa" is found again and its
                              // value 0 becomes 2.
                              f.loadLocal(1).loadLocal(0).loadLocal(2).arrLoad().loadLocal(2);
                              core(f, "dictSet", 3).pop();
                              // Adds d[a[i]] straight after it was set, so the sum is 0 + 1 + 2 +
                              // 3 = 6.
                              f.loadLocal(3).loadLocal(1).loadLocal(0).loadLocal(2).arrLoad();
                              core(f, "dictGet", 2).addInt().storeLocal(3);
                          });
                          f.loadLocal(3).loadLocal(1);
                          // The count of keys goes into the hundreds: 3 * 100 + 6 = 306. Had the
                          // second "aa" made a key of its own, the answer would be 406.
                          core(f, "dictCount", 1).pushInt(100).mulInt().addInt().ret();
                      }),
         "value 2 306",
         {"f"}},
        {"an array filled with one text",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          // "zz" is joined once and then given to all three elements, so one text
                          // made at run time gets three holders from a single call.
                          core(f.loadLocal(0).pushInt(3).pushString("z").pushString("z").add(), "arrayFill", 3).pop();
                          showAll(f, 0, 1, "show").loadLocal(0);
                          core(f, "arrayCount", 1).ret();
                      }),
         "value 2 3",
         {"f"}},
    };
    checkJitCases(cases);
    // The texts, which the interpreter gives.
    const std::vector<Printed> printed = {
        {"texts made in a loop, pushed and read back", "key-0\nkey-1\nkey-2\nkey-3\n"},
        {"an element read into a local, then the element replaced", "made-1\nnew\nother\n"},
        {"one text shared by a local and three elements, then appended to in the local", "t-7!\nt-7\nt-7\nt-7\n"},
        {"an element appended to after its read, the array keeps its text", "a1+\na1\n"},
        {"two elements swapped through a local", "right\nleft\n"},
        {"an element stored into the array's own local", "only\n"},
        {"an array filled with one text", "zz\nzz\nzz\n"},
    };
    // The dictionary key case prints nothing and has no entry above; its answer alone checks it.
    expectPrinted(cases, printed);
}

// Two groups of cases. In the first, f is compiled and fails at the instruction labelled "fail".
// In the second, the list of compiled functions is empty or leaves f out, and the outcome must
// still be right.
TEST(JitStringElements, RangeFailuresAndKindsThatStayInterpreted) {
    // Two texts in local 0, then the instruction labelled "fail".
    const auto twoThen = [](std::uint16_t locals, std::function<void(FunctionBuilder&)> rest) {
        // rest is captured by copy because the returned builder runs after twoThen has ended, when
        // a reference to its parameter would dangle.
        return mainReturnsF(locals, [rest](FunctionBuilder& f) {
            arrayOfTexts(f, 0, {"a", "b"});
            rest(f);
        });
    };
    const std::vector<JitTableCase> cases = {
        {"read at the count",
         twoThen(1,
                 [](FunctionBuilder& f) { f.loadLocal(0).pushInt(2).label("fail").arrLoad().pop().pushInt(0).ret(); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"read at -1 into a local",
         twoThen(2,
                 [](FunctionBuilder& f) {
                     // A negative index must fail like one that is too large. The store into local
                     // 1 comes after the failing read and is never reached.
                     f.loadLocal(0).pushInt(-1).label("fail").arrLoad().storeLocal(1).pushInt(0).ret();
                 }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"write at the count",
         twoThen(1,
                 [](FunctionBuilder& f) {
                     // The label follows the three pushes, so it marks arrStore itself, the
                     // instruction whose offset the failure must carry.
                     f.loadLocal(0).pushInt(2).pushString("c").label("fail").arrStore().pop().pushInt(0).ret();
                 }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"a failing read inside a loop of a callee",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // Passes 5 to g, which never reads it. It keeps the parameter in local 0, with the
             // array in local 1 and the counter in local 2.
             b.function("f", 0, 0).pushInt(5).call("g").ret();
             FunctionBuilder& g = b.function("g", 1, 3);
             arrayOfTexts(g, 1, {"x", "y", "z"});
             // The loop would run ten times over three elements: x, y and z are printed, then the
             // read at 3 fails, two calls below main.
             loop(g, "walk", 2, 10, [&] { showText(g.loadLocal(1).loadLocal(2).label("fail").arrLoad()); });
             g.pushInt(0).ret();
         },
         "error ArrLoad: index out of range",
         {"f", "g"},
         0,
         "g"},
        {"an Int pushed into an array of Strings",
         twoThen(1,
                 [](FunctionBuilder& f) {
                     // The push succeeds and the count is 3. What it changes is that the array no
                     // longer holds Strings alone, and f is not expected to be compiled.
                     core(f.loadLocal(0).pushInt(1), "arrayPush", 2).pop().loadLocal(0);
                     core(f, "arrayCount", 1).ret();
                 }),
         "value 2 3",
         {}},
        {"nil stored into an array of Strings",
         twoThen(1,
                 [](FunctionBuilder& f) {
                     // Replacing an element with nil leaves the count at 2, but like the Int above
                     // it mixes kinds in the array and keeps f interpreted.
                     f.loadLocal(0).pushInt(0).pushNil().arrStore().pop().loadLocal(0);
                     core(f, "arrayCount", 1).ret();
                 }),
         "value 2 2",
         {}},
        {"an array of Strings returned",
         [](ProgramBuilder& b) {
             // main counts the array that f returns, so the array must survive the end of the
             // function that built it.
             FunctionBuilder& main = b.function("main", 0, 0).call("f");
             core(main, "arrayCount", 1).ret();
             arrayOfTexts(b.function("f", 0, 1), 0, {"a"}).loadLocal(0).ret();
         },
         "value 2 1",
         {}},
        {"an array of Strings handed to a script function",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             arrayOfTexts(b.function("f", 0, 1), 0, {"a"}).loadLocal(0).call("g").ret();
             // g never touches its parameter, and it is the one function expected to be compiled
             // here.
             b.function("g", 1, 1).pushInt(1).ret();
         },
         "value 2 1",
         {"g"}},
        {"a parameter's array of Strings handed on to a call of itself",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // main builds the array and starts with n = 3, so f calls itself with n = 2, 1 and 0,
             // handing on the same array.
             arrayOfTexts(main, 0, {"a", "b"}).loadLocal(0).pushInt(3).call("f").ret();
             // f(a, n): a[0] printed n times, then n.
             FunctionBuilder& f = b.function("f", 2, 2);
             // At n = 0 the answer is 0 and nothing is printed.
             f.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret().label("more");
             // Prints a[0], calls f(a, n - 1) and adds 1 to its answer: 0 + 1 + 1 + 1 = 3 for the
             // first call.
             showElement(f, 0, 0).loadLocal(0).loadLocal(1).pushInt(1).subInt().call("f").pushInt(1).addInt().ret();
         },
         "value 2 3",
         {}},
        {"an element stored as a dictionary value",
         twoThen(2,
                 [](FunctionBuilder& f) {
                     newDict(f, 1);
                     // The element becomes the dictionary's value while the array keeps it as
                     // well, so both hold the text when f ends.
                     core(f.loadLocal(1).pushInt(1).loadLocal(0).pushInt(0).arrLoad(), "dictSet", 3).pop();
                     f.loadLocal(1);
                     core(f, "dictCount", 1).ret();
                 }),
         "value 2 1",
         {"f"}},
    };
    checkJitCases(cases);
}

// d[key] = {name: "n-" + key, count: key}, a record built on the operand
// stack with a String field made at run time.
FunctionBuilder& putNamed(FunctionBuilder& f, std::uint32_t dict, std::int64_t key) {
    // The dictionary and the key stay below the record while it is built, where dictSet expects
    // them.
    f.loadLocal(dict).pushInt(key).newStruct("Named");
    // setField leaves the record on the stack, which lets the two fields be set one after the
    // other. The name is set before the count, as in pushNamed.
    f.pushString("n-").pushInt(key).toString().add().setField("name").pushInt(key).setField("count");
    return core(f, "dictSet", 3).pop();
}

// Pushes d[key] for a constant key.
FunctionBuilder& namedAt(FunctionBuilder& f, std::uint32_t dict, std::int64_t key) {
    return core(f.loadLocal(dict).pushInt(key), "dictGet", 2);
}

// As the first test, with a record's field in place of the array's element. The records lie in a
// dictionary, so a local and the dictionary can hold the same one.
TEST(JitStringElements, StringFieldsOfRecords) {
    const std::vector<JitTableCase> cases = {
        {"a field read straight from the dictionary and through a local",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 1);
                          putNamed(f, 0, 2);
                          // Here the record is on the stack just long enough for its field to be
                          // read; the lines below go through a local instead.
                          showText(namedAt(f, 0, 2).getField("name"));
                          namedAt(f, 0, 1).storeLocal(1);
                          showText(f.loadLocal(1).getField("name")).loadLocal(1).getField("count").ret();
                      }),
         "value 2 1",
         {"f"}},
        {"a field read into a local, then written over and appended to",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 5);
                          namedAt(f, 0, 5).storeLocal(1);
                          // Local 2 takes its own share of n-5, apart from the one the record's
                          // field holds.
                          f.loadLocal(1).getField("name").storeLocal(2);
                          // The record is pushed twice: the upper one is used up by the read, the
                          // lower one is the record that setField writes to. The field goes from
                          // n-5 to n-5+.
                          f.loadLocal(1).loadLocal(1).getField("name").pushString("+").add().setField("name").pop();
                          // Local 2 still holds the old n-5 and gets n-5!, without the "+" that
                          // was written to the field in between.
                          f.loadLocal(2).pushString("!").add().storeLocal(2);
                          showText(f.loadLocal(2));
                          // Read through the dictionary, not local 1: the write shows here because
                          // both hold the same record.
                          showText(namedAt(f, 0, 5).getField("name")).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"one text shared by a local and two records' fields",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 1);
                          putNamed(f, 0, 2);
                          f.pushString("shared-").pushInt(9).toString().add().storeLocal(2);
                          // With this line and the next, shared-9 has three holders: local 2 and
                          // the name fields of both records. The texts they held before, n-1 and
                          // n-2, are let go.
                          namedAt(f, 0, 1).loadLocal(2).setField("name").pop();
                          namedAt(f, 0, 2).loadLocal(2).setField("name").pop();
                          // Makes a new text for the local alone; the two fields must still print
                          // shared-9.
                          f.loadLocal(2).pushString("?").add().storeLocal(2);
                          showText(f.loadLocal(2));
                          showText(namedAt(f, 0, 1).getField("name"));
                          showText(namedAt(f, 0, 2).getField("name")).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"a field read into the record's own local",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 3);
                          // The name replaces its own record in local 1. The record itself lives
                          // on in the dictionary, unlike the array in the case of an element
                          // stored into its own local.
                          namedAt(f, 0, 3).storeLocal(1).loadLocal(1).getField("name").storeLocal(1);
                          showText(f.loadLocal(1)).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"a record built with a constant name",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          // The name is a constant here, not a text joined at run time as in
                          // putNamed.
                          f.loadLocal(0).pushInt(1).newStruct("Named").pushString("fixed").setField("name");
                          core(f.pushInt(7).setField("count"), "dictSet", 3).pop();
                          showText(namedAt(f, 0, 1).getField("name"));
                          namedAt(f, 0, 1).getField("count").ret();
                      }),
         "value 2 7",
         {"f"}},
        {"a field as a dictionary key",
         mainReturnsF(2,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          newDict(f, 1);
                          putNamed(f, 0, 4);
                          // The key is stored as a constant, while the lookup below uses the n-4
                          // joined at run time. The two match by their characters, so the answer
                          // is 40 + 2 = 42.
                          core(f.loadLocal(1).pushString("n-4").pushInt(40), "dictSet", 3).pop();
                          f.loadLocal(1);
                          core(namedAt(f, 0, 4).getField("name"), "dictGet", 2).pushInt(2).addInt().ret();
                      }),
         "value 2 42",
         {"f"}},
        {"a field of a missing record",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 1);
                          // Key 2 was never set. The lookup itself does not fail; the error comes
                          // from getField, which finds no record to read, so the label stands
                          // there.
                          namedAt(f, 0, 2).label("fail").getField("name").pop().pushInt(0).ret();
                      }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a String field set to an Int",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 1);
                          // The write itself works and f answers 0, but the field has now held
                          // both a String and an Int, and f is not expected to be compiled.
                          namedAt(f, 0, 1).pushInt(3).setField("name").pop().pushInt(0).ret();
                      }),
         "value 2 0",
         {}},
        {"records of one key with a String and with a nil name",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          newDict(f, 0);
                          putNamed(f, 0, 1);
                          // The second record has the same fields as the first, but its name is
                          // nil, so one field has two kinds across the dictionary's records.
                          f.loadLocal(0).pushInt(2).newStruct("Named").pushNil().setField("name").pushInt(2);
                          core(f.setField("count"), "dictSet", 3).pop();
                          core(f.loadLocal(0), "dictCount", 1).ret();
                      }),
         "value 2 2",
         {}},
    };
    checkJitCases(cases);
    const std::vector<Printed> printed = {
        {"a field read straight from the dictionary and through a local", "n-2\nn-1\n"},
        {"a field read into a local, then written over and appended to", "n-5!\nn-5+\n"},
        {"one text shared by a local and two records' fields", "shared-9?\nshared-9\nshared-9\n"},
        {"a field read into the record's own local", "n-3\n"},
    };
    expectPrinted(cases, printed);
}

// Pushes {name: "n-" + key, count: key}, built on the operand stack, into
// the array local `array` holds.
FunctionBuilder& pushNamed(FunctionBuilder& f, std::uint32_t array, std::int64_t key) {
    // The array stays below the record while it is built, ready for arrayPush.
    f.loadLocal(array).newStruct("Named");
    f.pushString("n-").pushInt(key).toString().add().setField("name").pushInt(key).setField("count");
    return core(f, "arrayPush", 2).pop();
}

// Records in an array that the function itself builds: reads through an element or a local are
// expected to compile, while replacing an element, returning the array or mixing shapes is not.
TEST(JitStringElements, ArraysOfRecordsTheFunctionBuilds) {
    const std::vector<JitTableCase> cases = {
        {"records pushed, read back into a local and through it",
         mainReturnsF(
             4,
             [](FunctionBuilder& f) {
                 core(f, "newArray", 0).storeLocal(0);
                 loop(f, "make", 1, 3, [&] {
                     // Pushes {name: "r" + i, count: i} for i from 0 to 2.
                     f.loadLocal(0).newStruct("Named").pushString("r").loadLocal(1).toString().add();
                     core(f.setField("name").loadLocal(1).setField("count"), "arrayPush", 2).pop();
                 });
                 f.pushInt(0).storeLocal(3);
                 loop(f, "walk", 1, 3, [&] {
                     f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(2);
                     showText(f.loadLocal(2).getField("name"));
                     // Multiplies the count by ten through the local. The record is pushed twice,
                     // once to be written and once to be read.
                     f.loadLocal(2).loadLocal(2).getField("count").pushInt(10).mulInt().setField("count").pop();
                     // Reads the count again through the array, which must see the write made
                     // through local 2. The sum is 0 + 10 + 20 = 30; with separate copies it would
                     // be 3.
                     f.loadLocal(3).loadLocal(0).loadLocal(1).arrLoad().getField("count").addInt().storeLocal(3);
                 });
                 f.loadLocal(3).ret();
             }),
         "value 2 30",
         {"f"}},
        {"a record read into a local outlives the array",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          // Built in a loop, so only the array holds the first.
                          core(f, "newArray", 0).storeLocal(0);
                          loop(f, "make", 2, 2, [&] {
                              // The counter runs over 0 and 1, and 8 is added to it, so the
                              // records are n-8 and n-9 with counts 8 and 9.
                              f.loadLocal(0).newStruct("Named").pushString("n-").loadLocal(2).pushInt(8).addInt();
                              f.toString().add().setField("name").loadLocal(2).pushInt(8).addInt().setField("count");
                              core(f, "arrayPush", 2).pop();
                          });
                          f.loadLocal(0).pushInt(0).arrLoad().storeLocal(1);
                          // Puts an empty array in place of the old one, which had no other
                          // holder. Record n-9 goes with it, while n-8 lives on through local 1.
                          core(f, "newArray", 0).storeLocal(0);
                          showText(f.loadLocal(1).getField("name"));
                          // The new array's count is 0 and the record's is 8, so the answer 8
                          // shows both that the array is new and that the record is whole.
                          core(f.loadLocal(0), "arrayCount", 1).loadLocal(1).getField("count").addInt().ret();
                      }),
         "value 2 8",
         {"f"}},
        {"a String field written through an element",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          pushNamed(f, 0, 1);
                          // The element is on the stack only for the write. The next line reads it
                          // from the array again, so "renamed" must have gone into the shared
                          // record.
                          f.loadLocal(0).pushInt(0).arrLoad().pushString("renamed").setField("name").pop();
                          showText(f.loadLocal(0).pushInt(0).arrLoad().getField("name")).pushInt(0).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"a read past the end",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          // With one record in the array, index 1 is the first past the end. The
                          // failure belongs to arrLoad, before getField is reached.
                          pushNamed(f, 0, 1).loadLocal(0).pushInt(1).label("fail").arrLoad();
                          f.getField("count").ret();
                      }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"an element replaced",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          // Stores element 0 over itself, so the count stays 1 and the record must
                          // survive being both the old and the new element.
                          pushNamed(f, 0, 1).loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().arrStore();
                          core(f.pop().loadLocal(0), "arrayCount", 1).ret();
                      }),
         "value 2 1",
         {}},
        {"an array of records returned",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 0).call("f");
             core(main, "arrayCount", 1).ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             core(f, "newArray", 0).storeLocal(0);
             pushNamed(f, 0, 1).loadLocal(0).ret();
         },
         "value 2 1",
         {}},
        {"records of two shapes in one array",
         mainReturnsF(1,
                      [](FunctionBuilder& f) {
                          core(f, "newArray", 0).storeLocal(0);
                          // The second record has the one field x, so the elements no longer share
                          // one set of fields.
                          pushNamed(f, 0, 1).loadLocal(0).newStruct("Other").pushInt(1).setField("x");
                          core(f, "arrayPush", 2).pop().loadLocal(0);
                          core(f, "arrayCount", 1).ret();
                      }),
         "value 2 2",
         {}},
    };
    checkJitCases(cases);
    const std::vector<Printed> printed = {
        {"records pushed, read back into a local and through it", "r0\nr1\nr2\n"},
        {"a record read into a local outlives the array", "n-8\n"},
        {"a String field written through an element", "renamed\n"},
    };
    expectPrinted(cases, printed);
}

// An array of Strings from the caller: the machine checks at entry that every
// element is a String, and the code reads and writes it as an array the
// function built.
Value textsArray(std::vector<Value> elements) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    // Fills the new array with the given values, of whatever kind, so that a case can also make
    // one that is not all Strings.
    array->values().assign(elements.begin(), elements.end());
    return Value::fromArray(array);
}

Value texts(std::initializer_list<const char*> items) {
    std::vector<Value> elements;
    for (const char* t : items) elements.push_back(Value::fromString(t));
    return textsArray(std::move(elements));
}

// Enters one program many times with arrays made outside it. Both functions are compiled, and the
// elements of the array given decide whether a single entry runs natively or interpreted.
TEST(JitStringElements, ArraysOfStringsGivenAsParameters) {
    ProgramBuilder b;
    // main(a, i): prints a[i], then a[0] = a[i] + "!", prints a[0] and
    // answers the count.
    FunctionBuilder& main = b.function("main", 2, 3);
    // Local 2 keeps a share of a[i], so the text outlasts the write to a[0] below, even when i is
    // 0 and that write replaces the very element read.
    main.loadLocal(0).loadLocal(1).label("fail").arrLoad().storeLocal(2);
    showText(main.loadLocal(2));
    // Appends to a text the local still holds, and as a rule the array too; only a[0] is to
    // change.
    main.loadLocal(0).pushInt(0).loadLocal(2).pushString("!").add().arrStore().pop();
    showElement(main, 0, 0).loadLocal(0);
    core(main, "arrayCount", 1).ret();
    // put(a, i): a[i] = "put", the count.
    FunctionBuilder& put = b.function("put", 2, 2);
    // The label stands after the pushes, on arrStore, whose address a failing write must report.
    put.loadLocal(0).loadLocal(1).pushString("put").label("fail").arrStore().pop().loadLocal(0);
    core(put, "arrayCount", 1).ret();
    const BytecodeProgram program = b.load();

    struct Case {
        std::string_view name;
        Entry entry;
        std::string expected;  // the interpreter's outcome; " @fail" for its failure there
        // Decided by the elements alone: an entry that fails at its read or write still counts as
        // native, and an empty array passes the check because it holds nothing but Strings.
        bool native;           // the machine entered native code
    };
    const std::vector<Case> cases = {
        {"read, written over and counted", {"main", {texts({"ab", "cd", "ef"}), Value::fromInt(2)}}, "value 2 3", true},
        {"one Int element runs interpreted",
         {"main",
          {textsArray({Value::fromString("ab"), Value::fromInt(5), Value::fromString("ef")}), Value::fromInt(0)}},
         "value 2 3",
         false},
        {"one nil element runs interpreted",
         {"main", {textsArray({Value::fromString("ab"), Value()}), Value::fromInt(0)}},
         "value 2 2",
         false},
        {"an empty array fails at the read",
         {"main", {texts({}), Value::fromInt(0)}},
         "error ArrLoad: index out of range @fail",
         true},
        {"a read at the count",
         {"main", {texts({"x"}), Value::fromInt(1)}},
         "error ArrLoad: index out of range @fail",
         true},
        {"a read at -1",
         {"main", {texts({"x", "y"}), Value::fromInt(-1)}},
         "error ArrLoad: index out of range @fail",
         true},
        {"a write over the last", {"put", {texts({"x", "y"}), Value::fromInt(1)}}, "value 2 2", true},
        {"a write at the count",
         {"put", {texts({"x"}), Value::fromInt(1)}},
         "error ArrStore: index out of range @fail",
         true},
        {"a write into an array with an Int",
         {"put", {textsArray({Value::fromInt(1)}), Value::fromInt(0)}},
         "value 2 1",
         false},
    };
    // Running totals, since nativeCalls counts all entries so far. The nine cases give 1, 1, 1, 2,
    // 3, 4, 5, 6, 6: a case that runs interpreted repeats the total before it.
    std::vector<std::uint64_t> native;
    std::uint64_t calls = 0;
    for (const Case& c : cases) {
        calls += c.native ? 1 : 0;
        native.push_back(calls);
    }
    const EntriesRun on = expectSameEntries(
        program,
        [&] {
            std::vector<Entry> entries;
            // Made afresh for each machine: the writes change the arrays.
            for (const Case& c : cases) {
                // Starts with the function's name and no arguments; the loop below adds them in
                // their order.
                Entry copy{c.entry.function, {}};
                for (const Value& v : c.entry.args) {
                    if (!v.is(BrackwenScript::Script::Runtime::ValueKind::Array)) {
                        copy.args.push_back(v);
                        continue;
                    }
                    // Wraps the elements in a new array object. Passing v itself would hand the
                    // same array to the next machine, with a[0] already ending in "!".
                    const auto& elements = v.asArray()->values();
                    copy.args.push_back(textsArray(std::vector<Value>(elements.begin(), elements.end())));
                }
                entries.push_back(std::move(copy));
            }
            return entries;
        },
        registerCoreAndDebug);
    // The loop below indexes the outcomes by case, so a shorter list has to end the test here.
    ASSERT_EQ(on.outcomes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string expected = c.expected;
        if (expected.ends_with(" @fail")) {
            // Cuts the four letters of "fail" and keeps " @", after which the next line puts the
            // address of that label in the function the case enters.
            expected.resize(expected.size() - 4);
            expected += std::to_string(b.addressOf(c.entry.function, "fail"));
        }
        EXPECT_EQ(on.outcomes[i], expected);
        // Compares the totals after this entry, so the first index that differs is the case that
        // took the wrong way.
        EXPECT_EQ(on.nativeCalls[i], native[i]);
    }
    // Three entries get past the read in main and print twice each: the first gives ef and ef!,
    // the two interpreted ones ab and ab!. A failing read stops before any print, and put prints
    // nothing.
    EXPECT_EQ(on.printed, "ef\nef!\nab\nab!\nab\nab!\n");
    // Both functions count as compiled although some entries ran interpreted. The names are sorted
    // on both sides, so the order of compiling does not matter.
    EXPECT_EQ(sortedNames(on.compiled), sortedNames({"main", "put"}));
}

}  // namespace
}  // namespace VantaHollow::Testing::JitStringElementsTests
