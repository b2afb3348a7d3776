// Text keys inserted into sets and dictionaries by compiled code: a key
// absent, then inserted, then found again, in a small table's one chain and
// across growth, among keys whose stored hashes agree in every bit a table
// keeps, with keys a local holds, keys read in place from an array and
// constants. Each case runs with the JIT off and on and must answer alike;
// the answers are checked against a model of the inserts, and a
// dictionary's walk order (folded over its values) against the
// interpreter's.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitTextInsertsTests {
namespace {

// Locals of f: 0 the table, 1 i, 2 tally, 3 key, 4 the texts, 5 i mod the
// texts' count, 6 the keys snapshot, 7 j.
constexpr std::uint16_t kInsertLocals = 8;

// Two pairs of texts whose hashes agree in their low 48 bits (the bits a
// table keeps): one inline in a key, one past a key's inline bytes.
const std::string kInsertTwinShortA("\x56\x09\x6c\x43\xbe\xce\x84", 7);
const std::string kInsertTwinShortB("\x56\xeb\xce\xf3\xbb\x80\xe3", 7);
const std::string kInsertTwinLongA = std::string("settings\x48\x52\x22\xf7\x5c\x0a\x04", 15) + "-and-more-bytes";
const std::string kInsertTwinLongB = std::string("settings\xc5\xff\x84\x6f\x98\xe4\xce", 15) + "-and-more-bytes";

enum class InsertKeyFrom : std::uint8_t { Local, Element };

struct TextRounds {
    std::string prefix;     // of the ordinary texts
    std::int64_t distinct;  // ordinary texts prefix + (j * 7 mod distinct)
    std::int64_t texts;     // ordinary texts made, each a text of its own
    std::int64_t rounds;    // inserts, round i taking text i mod the count
    bool twins = false;     // the four twin texts follow the ordinary ones
};

std::vector<std::string> insertTextsOf(const TextRounds& t) {
    std::vector<std::string> out;
    for (std::int64_t j = 0; j < t.texts; ++j) out.push_back(t.prefix + std::to_string(j * 7 % t.distinct));
    if (t.twins) {
        // Each twin follows its partner, so that it is absent while a key
        // with its stored hash is there.
        for (const std::string& s : {kInsertTwinShortA, kInsertTwinShortB, kInsertTwinLongA, kInsertTwinLongB})
            out.push_back(s);
    }
    return out;
}

// Local 4: the texts, each made at run time (the twins by a sum), so that
// none is a constant's text.
void makeInsertTexts(FunctionBuilder& fn, const TextRounds& t) {
    core(fn, "newArray", 0).storeLocal(4);
    loop(fn, "texts", 7, t.texts, [&] {
        fn.loadLocal(4)
            .pushString(t.prefix)
            .loadLocal(7)
            .pushInt(7)
            .mulInt()
            .pushInt(t.distinct)
            .mod()
            .toString()
            .add();
        core(fn, "arrayPush", 2).pop();
    });
    if (!t.twins) return;
    for (const std::string& s : {kInsertTwinShortA, kInsertTwinShortB, kInsertTwinLongA, kInsertTwinLongB}) {
        fn.loadLocal(4).pushString("").pushString(s).add();
        core(fn, "arrayPush", 2).pop();
    }
}

// Pushes round i's key: the text i mod count, from a local or read in place.
void pushInsertKey(FunctionBuilder& fn, InsertKeyFrom from, std::int64_t count) {
    fn.loadLocal(1).pushInt(count).mod().storeLocal(5);
    if (from == InsertKeyFrom::Local) {
        fn.loadLocal(4).loadLocal(5).arrLoad().storeLocal(3).loadLocal(3);
    } else {
        fn.loadLocal(4).loadLocal(5).arrLoad();
    }
}

// tally = (tally * 2 + the Bool on top) mod 1000003.
void tallyInsertAnswer(FunctionBuilder& fn, const std::string& name) {
    fn.jumpIfFalse(name + "No").loadLocal(2).pushInt(2).mulInt().pushInt(1).addInt().jump(name + "Done");
    fn.label(name + "No").loadLocal(2).pushInt(2).mulInt().label(name + "Done");
    fn.pushInt(1000003).mod().storeLocal(2);
}

// The constants asked after the rounds: one of the texts, one in no table
// (twice: absent, then there).
std::vector<std::string> constantsAfter(const TextRounds& t) {
    return {t.prefix + "0", "no-such-text", "no-such-text"};
}

// What the set rounds answer: the tally of insert answers, times 1000,
// plus the count.
std::int64_t modelSetRounds(const TextRounds& t) {
    const std::vector<std::string> texts = insertTextsOf(t);
    std::unordered_set<std::string> held;
    std::int64_t tally = 0;
    const auto insert = [&](const std::string& s) { tally = (tally * 2 + (held.insert(s).second ? 1 : 0)) % 1000003; };
    for (std::int64_t i = 0; i < t.rounds; ++i) insert(texts[static_cast<std::size_t>(i) % texts.size()]);
    for (const std::string& s : constantsAfter(t)) insert(s);
    return tally * 1000 + static_cast<std::int64_t>(held.size());
}

// f() making its table in local 0, or, walked, f(table) given main's table:
// main then walks the table after the call, as the interpreter walks it,
// into a text of each key (and a dictionary's value) in walk order after
// f's answer.
std::function<void(ProgramBuilder&)> withTable(bool set, bool walked, std::function<void(FunctionBuilder&)> body) {
    const auto make = [set](FunctionBuilder& fn) {
        if (set) {
            core(fn, "setNew", 0).storeLocal(0);
        } else {
            newDict(fn, 0);
        }
    };
    if (!walked) {
        return mainReturnsF(kInsertLocals, [=](FunctionBuilder& fn) {
            make(fn);
            body(fn);
        });
    }
    return [=](ProgramBuilder& b) {
        // locals: 0 the table, 1 its keys, 2 i, 3 the text.
        FunctionBuilder& main = b.function("main", 0, 4);
        make(main);
        main.loadLocal(0).call("f").toString().pushString(":").add().storeLocal(3);
        main.loadLocal(0);
        core(main, set ? "setKeysSnapshot" : "dictKeysSnapshot", 1).storeLocal(1);
        main.pushInt(0).storeLocal(2).label("walk").loadLocal(2).loadLocal(1);
        main.callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse("walked");
        main.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().add();
        if (!set) {
            main.pushString("=").add().loadLocal(0).loadLocal(1).loadLocal(2).arrLoad();
            core(main, "dictGet", 2).toString().add();
        }
        main.pushString("|").add().storeLocal(3);
        main.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("walk").label("walked");
        main.loadLocal(3).ret();
        body(b.function("f", 1, kInsertLocals));
    };
}

// The rounds into a set: each insert's answer tallied, then the constants.
std::function<void(ProgramBuilder&)> setRounds(const TextRounds& t, InsertKeyFrom from, bool walked) {
    return withTable(true, walked, [=](FunctionBuilder& fn) {
        makeInsertTexts(fn, t);
        const auto count = static_cast<std::int64_t>(insertTextsOf(t).size());
        fn.pushInt(0).storeLocal(2);
        loop(fn, "rounds", 1, t.rounds, [&] {
            fn.loadLocal(0);
            pushInsertKey(fn, from, count);
            core(fn, "setInsert", 2);
            tallyInsertAnswer(fn, "round");
        });
        int n = 0;
        for (const std::string& s : constantsAfter(t)) {
            fn.loadLocal(0).pushString(s);
            core(fn, "setInsert", 2);
            tallyInsertAnswer(fn, "constant" + std::to_string(n++));
        }
        fn.loadLocal(2).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "setCount", 1).addInt().ret();
    });
}

// How a dictionary round stores its key.
enum class DictStore : std::uint8_t {
    // d[key] = i, new or not.
    Set,
    // d[key] = i only where a read of d[key] found nil (the answer tallied):
    // the store of a key the read found missing.
    SetWhereMissing,
};

// The rounds into a dictionary, value i for round i: the tally of missing
// reads times 1000 plus the count.
std::function<void(ProgramBuilder&)> dictRounds(const TextRounds& t, InsertKeyFrom from, DictStore store, bool walked) {
    return withTable(false, walked, [=](FunctionBuilder& fn) {
        makeInsertTexts(fn, t);
        const auto count = static_cast<std::int64_t>(insertTextsOf(t).size());
        fn.pushInt(0).storeLocal(2);
        loop(fn, "rounds", 1, t.rounds, [&] {
            if (store == DictStore::SetWhereMissing) {
                fn.loadLocal(0);
                pushInsertKey(fn, from, count);
                core(fn, "dictGet", 2).jumpIfNil("missing").pop().pushBool(false).jump("answered");
                fn.label("missing").loadLocal(0);
                if (from == InsertKeyFrom::Local) {
                    fn.loadLocal(3);
                } else {
                    fn.loadLocal(4).loadLocal(5).arrLoad();
                }
                fn.loadLocal(1);
                core(fn, "dictSet", 3).pop().pushBool(true).label("answered");
                tallyInsertAnswer(fn, "round");
            } else {
                fn.loadLocal(0);
                pushInsertKey(fn, from, count);
                fn.loadLocal(1);
                core(fn, "dictSet", 3).pop();
            }
        });
        fn.loadLocal(2).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

// What dictRounds answers (a plain store tallies nothing).
std::int64_t modelDictRounds(const TextRounds& t, DictStore store) {
    const std::vector<std::string> texts = insertTextsOf(t);
    std::unordered_set<std::string> held;
    std::int64_t tally = 0;
    for (std::int64_t i = 0; i < t.rounds; ++i) {
        const bool inserted = held.insert(texts[static_cast<std::size_t>(i) % texts.size()]).second;
        if (store == DictStore::SetWhereMissing) tally = (tally * 2 + (inserted ? 1 : 0)) % 1000003;
    }
    return tally * 1000 + static_cast<std::int64_t>(held.size());
}

struct InsertShape {
    const char* name;
    TextRounds rounds;
};

// A small table's one chain only; past growth, with texts repeated and
// equal texts of their own; long texts (past a key's inline bytes); twins.
const std::vector<InsertShape>& insertShapes() {
    static const std::vector<InsertShape> all = {
        {"five short texts in a small table", {"w", 5, 5, 12}},
        {"short texts past growth", {"w", 70, 90, 260}},
        {"long texts past growth", {"a-text-key-longer-than-sixteen-bytes-", 40, 50, 130}},
        {"twins in a small table", {"w", 2, 2, 14, true}},
        {"twins past growth", {"w", 30, 30, 100, true}},
    };
    return all;
}

// What f answers, or, walked, how main's text of the walk begins.
std::string expectedOutcome(std::int64_t answer, bool walked) {
    return walked ? outcomeText(Value::fromString(std::to_string(answer) + ":")) : "value 2 " + std::to_string(answer);
}

std::string keysFrom(InsertKeyFrom from) {
    return from == InsertKeyFrom::Local ? ", keys in a local" : ", keys in place";
}

// A set given to a function keeps it interpreted, so the walk order of
// these inserts is checked on dictionaries, whose table is the same.
TEST(JitTextInserts, SetInsertsAnswerAsModelled) {
    std::vector<std::string> names;
    std::vector<JitTableCase> cases;
    names.reserve(2 * insertShapes().size());
    for (const InsertShape& s : insertShapes()) {
        for (const InsertKeyFrom from : {InsertKeyFrom::Local, InsertKeyFrom::Element}) {
            names.push_back(std::string(s.name) + keysFrom(from));
            cases.push_back({names.back(),
                             setRounds(s.rounds, from, false),
                             expectedOutcome(modelSetRounds(s.rounds), false),
                             {"f"}});
        }
    }
    checkJitCases(cases);
}

TEST(JitTextInserts, DictionaryInsertsAnswerAsModelled) {
    std::vector<std::string> names;
    std::vector<JitTableCase> cases;
    names.reserve(8 * insertShapes().size());
    for (const InsertShape& s : insertShapes()) {
        for (const InsertKeyFrom from : {InsertKeyFrom::Local, InsertKeyFrom::Element}) {
            for (const DictStore store : {DictStore::Set, DictStore::SetWhereMissing}) {
                for (const bool walked : {false, true}) {
                    names.push_back(std::string(s.name) + keysFrom(from) +
                                    (store == DictStore::Set ? ", stored" : ", stored where missing") +
                                    (walked ? ", walked" : ""));
                    cases.push_back({names.back(),
                                     dictRounds(s.rounds, from, store, walked),
                                     expectedOutcome(modelDictRounds(s.rounds, store), walked),
                                     {"f"}});
                }
            }
        }
    }
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitTextInsertsTests
