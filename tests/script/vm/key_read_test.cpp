// Dictionaries and sets read by a text constant: `d["speed"]`, and whether
// `d` or a set holds "speed", the answer maybe taken by the branch after it.
// The plain body reads a container a local holds in one step (KeyRead), one
// pushed otherwise with its key (KeyConstant), and keeps what each read found
// (an entry, or that the key is missing) for the next read at the same
// place. Every case must give what the instrumented body, which runs the
// original instructions one at a time, gives: results, errors, offsets and
// call stacks, whatever changed between two reads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/key_reads.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/fused_call_machines.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace KeyReadCases {

namespace VM = BrackwenScript::Script::VM;

std::string runBoth(const BytecodeProgram& program, const std::vector<Value>& args) {
    return outcomeOnBothBodies(program, args);
}

// main()'s locals.
constexpr std::uint32_t kContainer = 0;
constexpr std::uint32_t kAnswers = 1;
constexpr std::uint32_t kRound = 2;
constexpr std::uint32_t kScratch = 3;
constexpr std::uint32_t kHolder = 4;  // an array holding the container, or a Ref to its local
constexpr std::uint32_t kLocals = 5;

enum class Read { DictGet, DictContains, SetContains };
// Where the container comes from: its local, an array's element, a local
// holding a Ref to its local.
enum class Source { Local, Element, Ref };
// What takes a contains' answer: an array push, a forward JumpIfFalse or
// JumpIfTrue, a JumpIfTrue back to the top of a loop, the branch of an
// entry's update by the same constant (`if d has k then d[k] = d[k] + 1`).
enum class Use { Pushed, BranchIfFalse, BranchIfTrue, LoopWhile, Update };

struct ReadCase {
    Read read;
    Source source;
    Use use;
};

const char* functionOf(Read read) {
    switch (read) {
        case Read::DictGet:
            return "dictGet";
        case Read::DictContains:
            return "dictContains";
        case Read::SetContains:
            return "setContains";
    }
    return "";
}

void answer(FunctionBuilder& f, const char* text) {
    f.loadLocal(kAnswers).pushString(text);
    callCore(f, "arrayPush", 2);
    f.pop();
}

// The read of `key` at label "read" (the container's push), its answer in
// the answers array.
void emitRead(FunctionBuilder& f, const ReadCase& c, const std::string& key) {
    const auto container = [&] {
        f.label("read");
        if (c.source == Source::Local) f.loadLocal(kContainer);
        if (c.source == Source::Ref) f.loadLocal(kHolder);
        if (c.source == Source::Element) f.loadLocal(kHolder).pushInt(0).arrLoad();
        f.label("key").pushString(key);
        callCore(f, functionOf(c.read), 2);
    };
    switch (c.use) {
        case Use::Pushed:
            f.loadLocal(kAnswers);
            container();
            callCore(f, "arrayPush", 2);
            f.pop();
            break;
        case Use::BranchIfFalse:
            container();
            f.jumpIfFalse("no");
            answer(f, "yes");
            f.jump("next").label("no");
            answer(f, "no");
            f.label("next");
            break;
        case Use::BranchIfTrue:
            container();
            f.jumpIfTrue("yes");
            answer(f, "no");
            f.jump("next").label("yes");
            answer(f, "yes");
            f.label("next");
            break;
        case Use::Update: {
            container();
            f.jumpIfFalse("skip");
            const std::uint32_t d = c.source == Source::Ref ? kHolder : kContainer;
            f.label("update").loadLocal(d).pushString(key).loadLocal(d).pushString(key);
            callCore(f, "dictGet", 2);
            f.pushFloat(1.0).add();
            callCore(f, "dictSet", 3);
            f.pop().label("skip");
            answer(f, "checked");
            break;
        }
        case Use::LoopWhile:
            // Up to three passes while the key is there; the passes pushed.
            f.pushInt(0).storeLocal(kScratch).label("again");
            f.loadLocal(kScratch).pushInt(1).addInt().storeLocal(kScratch);
            f.loadLocal(kScratch).pushInt(3).ltInt().jumpIfFalse("out");
            container();
            f.jumpIfTrue("again").label("out");
            f.loadLocal(kAnswers).loadLocal(kScratch);
            callCore(f, "arrayPush", 2);
            f.pop();
            break;
    }
}

// What happens to the container between two reads, for a dictionary and
// for a set (`key` is the key read).
struct Change {
    std::string_view name;
    std::function<void(FunctionBuilder&, bool dict, const std::string& key)> emit;
};

void insertKey(FunctionBuilder& f, bool dict, const std::function<void()>& pushKey) {
    f.loadLocal(kContainer);
    pushKey();
    if (dict) {
        f.pushFloat(9.5);
        callCore(f, "dictSet", 3);
    } else {
        callCore(f, "setInsert", 2);
    }
    f.pop();
}

void removeKey(FunctionBuilder& f, bool dict, const std::string& key) {
    f.loadLocal(kContainer).pushString(key);
    callCore(f, dict ? "dictRemove" : "setRemove", 2);
    f.pop();
}

// A new container with "speed" and "drag" in kContainer.
void makeContainer(FunctionBuilder& f, bool dict) {
    callCore(f, dict ? "newDict" : "setNew", 0);
    f.storeLocal(kContainer);
    insertKey(f, dict, [&] { f.pushString("speed"); });
    insertKey(f, dict, [&] { f.pushString("drag"); });
}

const Change kChanges[] = {
    {"nothing", [](FunctionBuilder&, bool, const std::string&) {}},
    {"the key removed", [](FunctionBuilder& f, bool dict, const std::string& key) { removeKey(f, dict, key); }},
    // The key's old entry, if any, reused by another.
    {"the key removed, another inserted, the key inserted again",
     [](FunctionBuilder& f, bool dict, const std::string& key) {
         removeKey(f, dict, key);
         insertKey(f, dict, [&] { f.pushString("other-").loadLocal(kRound).toString().add(); });
         insertKey(f, dict, [&] { f.pushString(key); });
     }},
    {"the key inserted",
     [](FunctionBuilder& f, bool dict, const std::string& key) { insertKey(f, dict, [&] { f.pushString(key); }); }},
    // The size as it was, the keys not.
    {"the key inserted and another removed",
     [](FunctionBuilder& f, bool dict, const std::string& key) {
         insertKey(f, dict, [&] { f.pushString(key); });
         removeKey(f, dict, "drag");
     }},
    {"another key inserted",
     [](FunctionBuilder& f, bool dict, const std::string&) {
         insertKey(f, dict, [&] { f.pushString("other-").loadLocal(kRound).toString().add(); });
     }},
    {"other keys inserted past a growth",
     [](FunctionBuilder& f, bool dict, const std::string&) {
         f.pushInt(0).storeLocal(kScratch).label("grow").loadLocal(kScratch).pushInt(40).ltInt().jumpIfFalse("grown");
         insertKey(f, dict, [&] {
             f.pushString("key-").loadLocal(kScratch).loadLocal(kRound).pushInt(100).mulInt().addInt().toString().add();
         });
         f.loadLocal(kScratch).pushInt(1).addInt().storeLocal(kScratch).jump("grow").label("grown");
     }},
    {"emptied",
     [](FunctionBuilder& f, bool dict, const std::string& key) {
         if (dict) {
             f.loadLocal(kContainer);
             callCore(f, "dictClear", 1);
             f.pop();
             return;
         }
         for (const std::string& k : {std::string("speed"), std::string("drag"), key}) removeKey(f, dict, k);
     }},
    {"the container dropped and another made with the key",
     [](FunctionBuilder& f, bool dict, const std::string& key) {
         f.pushNil().storeLocal(kContainer);
         makeContainer(f, dict);
         insertKey(f, dict, [&] { f.pushString(key); });
     }},
    // The entry where it was, its value one that takes a share (or the key
    // inserted with such a value).
    {"the key's value made a text",
     [](FunctionBuilder& f, bool dict, const std::string& key) {
         if (!dict) return;
         f.loadLocal(kContainer).pushString(key).pushString("v-").loadLocal(kRound).toString().add();
         callCore(f, "dictSet", 3);
         f.pop();
     }},
    {"another container without the key",
     [](FunctionBuilder& f, bool dict, const std::string&) {
         callCore(f, dict ? "newDict" : "setNew", 0);
         f.storeLocal(kContainer);
     }},
};

// main(): the container with "speed" and "drag"; three rounds of the read
// of key, the change after each. Returns [the answers, the container].
BytecodeProgram programFor(ProgramBuilder& b, const ReadCase& c, const Change& change, const std::string& key) {
    const bool dict = c.read != Read::SetContains;
    FunctionBuilder& f = b.function("main", 0, kLocals);
    makeContainer(f, dict);
    callCore(f, "newArray", 0);
    f.storeLocal(kAnswers).pushInt(0).storeLocal(kRound);
    if (c.source == Source::Ref) f.refLocal(kContainer).storeLocal(kHolder);
    f.label("round").loadLocal(kRound).pushInt(3).ltInt().jumpIfFalse("done");
    if (c.source == Source::Element) {
        callCore(f, "newArray", 0);
        f.storeLocal(kHolder).loadLocal(kHolder).loadLocal(kContainer);
        callCore(f, "arrayPush", 2);
        f.pop();
    }
    emitRead(f, c, key);
    change.emit(f, dict, key);
    f.loadLocal(kRound).pushInt(1).addInt().storeLocal(kRound).jump("round");
    f.label("done");
    callCore(f, "newArray", 0);
    f.storeLocal(kScratch).loadLocal(kScratch).loadLocal(kAnswers);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kScratch).loadLocal(kContainer);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kScratch).ret();
    return b.load();
}

TEST(KeyReads, AtTheSamePlaceSeeEveryChange) {
    std::vector<ReadCase> cases;
    for (const Source source : {Source::Local, Source::Element, Source::Ref}) {
        cases.push_back({Read::DictGet, source, Use::Pushed});
        if (source != Source::Element) cases.push_back({Read::DictContains, source, Use::Update});
        for (const Read read : {Read::DictContains, Read::SetContains}) {
            for (const Use use : {Use::Pushed, Use::BranchIfFalse, Use::BranchIfTrue, Use::LoopWhile}) {
                cases.push_back({read, source, use});
            }
        }
    }
    // There, missing, missing and longer than 16 bytes, the empty text.
    const std::string keys[] = {"speed", "wind", "a-key-longer-than-sixteen-bytes", ""};
    for (const ReadCase& c : cases) {
        for (const std::string& key : keys) {
            for (const Change& change : kChanges) {
                // An update adds a number to the value: a text there is the
                // script's error, not the read's.
                if (c.use == Use::Update && change.name == "the key's value made a text") continue;
                SCOPED_TRACE(std::string(functionOf(c.read)) + ", source " +
                             std::to_string(static_cast<int>(c.source)) + ", use " +
                             std::to_string(static_cast<int>(c.use)) + ", key '" + key + "', " +
                             std::string(change.name));
                ProgramBuilder b;
                const BytecodeProgram program = programFor(b, c, change, key);
                ASSERT_TRUE(VM::codeProofHolds(program));
                const std::vector<std::uint8_t>& runCode = program.proof.runCode;
                // A local's container read in one step (through its Ref
                // too); any other lent its key.
                EXPECT_EQ(runCode[b.addressOf("main", "read")] == VM::fusedByte(VM::FusedForm::KeyRead),
                          c.source != Source::Element);
                EXPECT_EQ(runCode[b.addressOf("main", "key")], VM::fusedByte(VM::FusedForm::KeyConstant));
                if (c.use == Use::Update) {
                    EXPECT_EQ(runCode[b.addressOf("main", "update")], VM::fusedByte(VM::FusedForm::DictUpdate));
                }
                const std::string outcome = runBoth(program, {});
                EXPECT_TRUE(outcome.starts_with("returned [[")) << outcome;
            }
        }
    }
}

// The answers themselves, so that both bodies going wrong alike would show.
TEST(KeyReads, Answers) {
    struct Expected {
        ReadCase read;
        std::string_view key;
        std::string_view change;
        std::string_view outcome;
    };
    const Expected expected[] = {
        {{Read::DictGet, Source::Local, Use::Pushed},
         "speed",
         "the key removed",
         "returned [[9.5, nil, nil, ], {drag=9.5 }, ] stack 0"},
        {{Read::DictGet, Source::Local, Use::Pushed},
         "wind",
         "the key inserted and another removed",
         "returned [[nil, 9.5, 9.5, ], {speed=9.5 wind=9.5 }, ] stack 0"},
        {{Read::DictContains, Source::Local, Use::BranchIfFalse},
         "wind",
         "the key inserted",
         "returned [[no, yes, yes, ], {speed=9.5 drag=9.5 wind=9.5 }, ] stack 0"},
        {{Read::SetContains, Source::Local, Use::BranchIfTrue},
         "speed",
         "the key removed",
         "returned [[yes, no, no, ], <set size=1>, ] stack 0"},
        {{Read::SetContains, Source::Element, Use::LoopWhile},
         "wind",
         "the key inserted",
         "returned [[1, 3, 3, ], <set size=3>, ] stack 0"},
    };
    for (const Expected& e : expected) {
        const Change* change = nullptr;
        for (const Change& c : kChanges) {
            if (c.name == e.change) change = &c;
        }
        ASSERT_NE(change, nullptr);
        SCOPED_TRACE(std::string(functionOf(e.read.read)) + ", '" + std::string(e.key) + "', " + std::string(e.change));
        ProgramBuilder b;
        const BytecodeProgram program = programFor(b, e.read, *change, std::string(e.key));
        EXPECT_EQ(runBoth(program, {}), e.outcome);
    }
}

// A read whose library slot holds a host's own function, or whose container
// is of another kind (a text, nil, a dictionary asked as a set), runs as
// the original instructions: the host function's answer, the library's
// errors at the call's offset, the branch's error on an answer that is no
// Bool.
TEST(KeyReads, OtherFunctionsAndContainers) {
    for (const Read read : {Read::DictGet, Read::DictContains, Read::SetContains}) {
        FusedCallMachines m;
        ASSERT_TRUE(m.setUp("core", functionOf(read), 2));
        for (const Use use : {Use::Pushed, Use::BranchIfFalse}) {
            if (read == Read::DictGet && use != Use::Pushed) continue;
            // main(c): the read of "speed" from c, once, its answer or the
            // branch's returned. No other library call: the hosted machines
            // have none.
            ProgramBuilder b;
            FunctionBuilder& f = b.function("main", 1, 1);
            f.label("read").loadLocal(0).pushString("speed");
            callCore(f, functionOf(read), 2);
            if (use == Use::BranchIfFalse) f.jumpIfFalse("no").pushString("yes").ret().label("no").pushString("no");
            f.ret();
            const BytecodeProgram program = b.load();
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "read")], VM::fusedByte(VM::FusedForm::KeyRead));
            const auto dict = [] {
                Value d = Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject());
                BrackwenScript::Script::Runtime::dictFindOrInsert(
                    d.asDict()->map, *BrackwenScript::Script::Runtime::valueToDictKey(Value::fromString("speed")))
                    .first->second = Value::fromInt(4);
                return d;
            };
            for (const Value& container : {dict(), Value::fromString("speed"), Value(), Value::fromInt(3)}) {
                SCOPED_TRACE(std::string(functionOf(read)) + ", use " + std::to_string(static_cast<int>(use)) +
                             ", container " + shownWithEntries(container));
                const auto run = [&](VirtualMachine& vm) {
                    return runOutcomeText(
                        vm, [&] { return shownWithEntries(vm.callFunction(program, "main", {container})); });
                };
                EXPECT_EQ(run(m.plain), run(m.single));
                const std::string hosted = run(m.hosted);
                EXPECT_EQ(hosted, run(m.hostedSingle));
                if (use == Use::Pushed) {
                    EXPECT_EQ(hosted, "returned 43 stack 0");
                }
            }
        }
    }
}

// What a read found is kept by the place of its code: a program loaded where
// an earlier one was, reading the same table at the same place by another
// text of the same length, must not take the earlier one's answer.
TEST(KeyReads, AProgramLoadedWhereAnotherWas) {
    Value dict = Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject());
    BrackwenScript::Script::Runtime::dictFindOrInsert(
        dict.asDict()->map, *BrackwenScript::Script::Runtime::valueToDictKey(Value::fromString("drag")))
        .first->second = Value::fromFloat(0.5);
    for (const Read read : {Read::DictGet, Read::DictContains}) {
        for (int pass = 0; pass < 4; ++pass) {
            // "wind" is missing, "drag" there, "dreg" missing again.
            for (const char* key : {"wind", "drag", "dreg"}) {
                SCOPED_TRACE(std::string(functionOf(read)) + ", " + key);
                auto b = std::make_unique<ProgramBuilder>();
                FunctionBuilder& f = b->function("main", 1, 2);
                f.loadLocal(0).pushString(key);
                callCore(f, functionOf(read), 2);
                f.ret();
                auto program = std::make_unique<BytecodeProgram>(b->load());
                const std::string outcome = runBoth(*program, {dict});
                const bool there = std::string_view(key) == "drag";
                if (read == Read::DictGet) {
                    EXPECT_EQ(outcome, there ? "returned 0.5 stack 0" : "returned nil stack 0");
                } else {
                    EXPECT_EQ(outcome, there ? "returned true stack 0" : "returned false stack 0");
                }
            }
        }
    }
}

// A read's record answers only the program it was made for: the same place
// and container asked for by another program's identity (a program loaded
// where this one was) go to the lookup.
TEST(KeyReads, ARecordAnswersItsOwnProgramOnly) {
    Value dict = Value::fromDict(BrackwenScript::Script::Runtime::makeDictObject());
    BrackwenScript::Script::Runtime::dictFindOrInsert(
        dict.asDict()->map, *BrackwenScript::Script::Runtime::valueToDictKey(Value::fromString("drag")))
        .first->second = Value::fromFloat(0.5);
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 1, 1);
    f.label("read").loadLocal(0).pushString("drag");
    callCore(f, "dictGet", 2);
    f.ret();
    const BytecodeProgram program = b.load();
    EXPECT_EQ(runBoth(program, {dict}), "returned 0.5 stack 0");
    const std::uint8_t* const code = program.proof.runCode.data();
    const std::uint8_t* const at = code + b.addressOf("main", "read");
    ASSERT_EQ(*at, VM::fusedByte(VM::FusedForm::KeyRead));
    Value top[1];
    const std::uint64_t identity = program.identity.value();
    const VM::KeyReadStep own = VM::readKeyAtSite(at, &dict, top, identity, ~0u, code);
    ASSERT_NE(own.pc, nullptr);
    EXPECT_EQ(shownWithEntries(top[0]), "0.5");
    EXPECT_EQ(VM::readKeyAtSite(at, &dict, top, identity + 1, ~0u, code).pc, nullptr);
}

}  // namespace KeyReadCases
}  // namespace
}  // namespace VantaHollow::Testing
