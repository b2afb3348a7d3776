// Random programs with the JIT off and on over shapes no other random
// program makes: sums of texts nested in expressions whose operands are
// library results, constants, locals that arrays, dictionaries and other
// locals share, texts made long and then written over by short sums;
// dictionaries and sets whose keys are nil, Bools, Ints and texts side by
// side (a Bool and the Int 1, the text "1" and the Int 1 are other keys),
// of values of one kind or, now and then, of two; and records handed to
// compiled callees that write their fields and give them back, that answer
// one of two records, that build records by calling themselves, kept in
// dictionaries. Every program must answer, fail, print and report its call
// stack alike both ways; most of them must compile the function under test.

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::RandomGaps2 {
namespace {

// ---- sums of texts nested in expressions

// f(a, b): four text locals, an array of texts and in half the programs a
// dictionary of texts, then statements that store a text expression into a
// local (sums of sums, sums with an Int's text, str.concat, library results
// of a and b, constants short and long, the array's first element, an
// entry of the dictionary, the local stored into read on either side), add
// onto a local in place, share a local with another, the array or the
// dictionary,
// double a local in a loop until it is long and then write a short sum over
// it, and add lengths and comparisons to s. Every text is printed at the
// end and every element's length added: a sum that wrote over a text some
// other holder still reads shows there.
class TextSumTrees : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 to 6 texts, 7 an array of texts, 8 and 9
    // counters, 10 a dictionary of texts by Ints 0 to 3.
    static constexpr std::uint16_t kLocals = 11;

    TextSumTrees(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        f_.pushInt(0).storeLocal(2);
        core(f_, "newArray", 0).storeLocal(7);
        f_.loadLocal(7).pushString("first");
        core(f_, "arrayPush", 2).pop();
        dictionary_ = pick(2) == 0;
        for (std::uint32_t t = 3; t <= 6; ++t) {
            leaf(2);
            f_.storeLocal(t);
        }
        if (dictionary_) {
            newDict(f_, 10);
            for (std::int64_t k = 0; k < 3; ++k) {
                f_.loadLocal(10).pushInt(k).loadLocal(3 + static_cast<std::uint32_t>(k));
                core(f_, "dictSet", 3).pop();
            }
        }
        const int statements = 4 + pick(9);
        for (int i = 0; i < statements; ++i) statement();
        for (std::uint32_t t = 3; t <= 6; ++t) {
            f_.loadLocal(t);
            libraryRow(f_, "debug", "print", 1).pop();
        }
        for (std::int64_t k = 0; dictionary_ && k < 4; ++k) {
            f_.loadLocal(10).pushInt(k);
            core(f_, "dictGet", 2);
            libraryRow(f_, "debug", "print", 1).pop();
        }
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(8).label(top).loadLocal(8).loadLocal(7);
        core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        f_.loadLocal(2).pushInt(3).mulInt().loadLocal(7).loadLocal(8).arrLoad();
        libraryRow(f_, "str", "len", 1).addInt().storeLocal(2);
        f_.loadLocal(8).pushInt(1).addInt().storeLocal(8).jump(top).label(done);
        f_.loadLocal(2).ret();
    }

private:
    std::uint32_t text() { return 3 + static_cast<std::uint32_t>(pick(4)); }

    // An Int of a or b.
    void number() {
        f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(1 + pick(30)).mulInt();
        if (pick(3) == 0) f_.pushInt(pick(2) == 0 ? 1000003 : -7).addInt();
    }

    // A text that is no sum: a constant (empty, short, or past the size of
    // a shared short text), a local, a library result, an Int's text, the
    // array's first element; rarely a str.fromCode result that is nil for
    // some arguments.
    void leaf(int kinds = 8) {
        switch (pick(kinds)) {
            case 0:
                f_.pushString(pick(4) == 0 ? std::string() : std::string(1 + static_cast<std::size_t>(pick(5)), 'p'));
                break;
            case 1:
                f_.pushString(std::string(20 + static_cast<std::size_t>(pick(40)), static_cast<char>('k' + pick(3))));
                break;
            case 2:
            case 3:
                f_.loadLocal(text());
                break;
            case 4:
                number();
                libraryRow(f_, "str", "fromInt", 1);
                break;
            case 5:
                number();
                f_.toString();
                break;
            case 6:
                if (dictionary_ && pick(2) == 0) {
                    // An entry of the dictionary, or nil where it has none.
                    f_.loadLocal(10).pushInt(pick(4));
                    core(f_, "dictGet", 2);
                    break;
                }
                f_.loadLocal(7).pushInt(0).arrLoad();
                break;
            default:
                if (pick(4) == 0) {
                    f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(1 + pick(20)).mulInt();
                    f_.pushInt(40 + pick(40)).addInt();
                    libraryRow(f_, "str", "fromCode", 1);
                } else {
                    f_.loadLocal(text());
                }
                break;
        }
    }

    // A text expression of up to `depth` nested sums.
    void expression(int depth) {
        if (depth == 0) {
            leaf();
            return;
        }
        switch (pick(6)) {
            case 0:
            case 1:
                expression(depth - 1);
                expression(depth - 1);
                f_.add();
                break;
            case 2:
                // A text and an Int's text, added or concatenated.
                expression(depth - 1);
                number();
                switch (pick(3)) {
                    case 0:
                        f_.toString().add();
                        break;
                    case 1:
                        libraryRow(f_, "str", "fromInt", 1).add();
                        break;
                    default:
                        libraryRow(f_, "str", "fromInt", 1);
                        libraryRow(f_, "str", "concat", 2);
                        break;
                }
                break;
            case 3:
                expression(depth - 1);
                expression(depth - 1);
                libraryRow(f_, "str", "concat", 2);
                break;
            default:
                leaf();
                break;
        }
    }

    void addToSum(const std::function<void()>& value) {
        f_.loadLocal(2);
        value();
        f_.addInt().storeLocal(2);
    }

    void statement() {
        const std::uint32_t x = text();
        const std::uint32_t y = text();
        switch (pick(13)) {
            case 0:
            case 1:
            case 2:
                expression(1 + pick(3));
                f_.storeLocal(x);
                break;
            case 3:
                // Added onto in place: x = x + e, or x = x + e + e.
                f_.loadLocal(x);
                expression(pick(2));
                f_.add();
                if (pick(3) == 0) {
                    leaf();
                    f_.add();
                }
                f_.storeLocal(x);
                break;
            case 4:
                f_.loadLocal(y).storeLocal(x);
                break;
            case 5:
                f_.loadLocal(7).loadLocal(x);
                core(f_, "arrayPush", 2).pop();
                break;
            case 6:
                // Doubled until long, then a short sum (or an Int's text
                // joined) written over it: a text of far more room than the
                // sum needs.
                countedLoop(8, 4, [&] { f_.loadLocal(x).loadLocal(x).add().loadLocal(y).add().storeLocal(x); });
                f_.loadLocal(x);
                libraryRow(f_, "str", "len", 1).pop();
                if (pick(2) == 0) {
                    f_.pushString("r");
                    number();
                    if (pick(2) == 0) {
                        f_.toString().add();
                    } else {
                        libraryRow(f_, "str", "fromInt", 1);
                        libraryRow(f_, "str", "concat", 2);
                    }
                } else {
                    leaf(2);
                    leaf(2);
                    f_.add();
                }
                f_.storeLocal(x);
                break;
            case 7:
                // Appended to in a loop, from library results.
                countedLoop(9, 5, [&] {
                    f_.loadLocal(x).loadLocal(9);
                    libraryRow(f_, "str", "fromInt", 1).add();
                    if (pick(2) == 0) f_.pushString(",").add();
                    f_.storeLocal(x);
                });
                break;
            case 8:
                addToSum([&] {
                    f_.loadLocal(x);
                    libraryRow(f_, "str", "len", 1);
                });
                break;
            case 9:
                addToSum([&] {
                    const std::string other = newLabel();
                    const std::string done = newLabel();
                    expression(pick(2));
                    expression(pick(2));
                    f_.eq().jumpIfFalse(other).pushInt(100).jump(done);
                    f_.label(other).pushInt(1).label(done);
                });
                break;
            case 10:
                f_.loadLocal(x);
                libraryRow(f_, "debug", "print", 1).pop();
                break;
            case 11:
                if (dictionary_ && pick(2) == 0) {
                    // A local or a sum kept by the dictionary.
                    f_.loadLocal(10).pushInt(pick(4));
                    if (pick(2) == 0) {
                        f_.loadLocal(x);
                    } else {
                        expression(1);
                    }
                    core(f_, "dictSet", 3).pop();
                    break;
                }
                // The array's first element replaced by a sum.
                f_.loadLocal(7).pushInt(0);
                expression(1);
                f_.arrStore().pop();
                break;
            default:
                // A sum kept on the stack under a second one.
                addToSum([&] {
                    expression(1);
                    expression(1);
                    f_.add();
                    libraryRow(f_, "str", "len", 1);
                    expression(1);
                    libraryRow(f_, "str", "len", 1).addInt();
                });
                break;
        }
    }

    bool dictionary_ = false;
};

TEST(JitRandomGaps2, NestedTextSumsOverSharedLongAndLibraryTextsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledBothWays<TextSumTrees>(kPrograms, 0x5A3E7ULL, registerRandomProgramModules);
    // 252 of these 300 compile f.
    EXPECT_GE(compiled, kPrograms * 2 / 3);
}

// ---- dictionaries and sets of keys of every kind

// f(a, b): a dictionary D and a set S, their keys drawn from nil, Bools,
// Ints and texts (constants that spell an Int or a Bool, texts made of a),
// or from Ints alone; D's values of one kind (Int, Float, text or Bool),
// and now and then of a second. Statements set (in a third of the programs
// also through the callee put, read back at once), read (tested for nil, or
// taken by arithmetic at once), test, count and remove D's entries, with the
// removed value read or dropped; insert, test, remove and count S's keys;
// fill either in a loop past its first buckets; make D afresh; take the
// keys of an Int-keyed D and sum them by position (their order shows). s
// gathers it all.
class MixedKeyTables : public RandomCodeBase {
public:
    enum class Values { Int, Float, Text, Bool };

    // Locals: 0 a, 1 b, 2 s, 3 D, 4 S, 5 and 6 counters, 7 D's keys, 8 a
    // read value, 9 a key.
    static constexpr std::uint16_t kLocals = 10;

    MixedKeyTables(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    Values values() const { return values_; }

    void build() {
        intKeysOnly_ = pick(3) == 0;
        // Ints in half the programs, texts in a quarter.
        static constexpr std::array<Values, 8> kValues = {Values::Int,  Values::Int,  Values::Int,   Values::Int,
                                                          Values::Text, Values::Text, Values::Float, Values::Bool};
        values_ = kValues[static_cast<std::size_t>(pick(8))];
        second_ = pick(10) == 0;
        puts_ = pick(3) == 0;
        f_.pushInt(0).storeLocal(2);
        newDict(f_, 3);
        core(f_, "setNew", 0).storeLocal(4);
        const int statements = 5 + pick(10);
        for (int i = 0; i < statements; ++i) statement();
        f_.loadLocal(2).pushInt(1000).mulInt().loadLocal(3);
        core(f_, "dictCount", 1).pushInt(10).mulInt().addInt().loadLocal(4);
        core(f_, "setCount", 1).addInt().ret();
    }

private:
    void key() {
        if (intKeysOnly_) {
            switch (pick(3)) {
                case 0:
                    f_.pushInt(pick(12) - 2);
                    break;
                case 1:
                    f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(pick(6)).addInt();
                    break;
                default:
                    f_.loadLocal(0).pushInt(1 + pick(3)).mulInt().loadLocal(1).subInt();
                    break;
            }
            return;
        }
        switch (pick(9)) {
            case 0:
                f_.pushNil();
                break;
            case 1:
                f_.pushBool(pick(2) == 0);
                break;
            case 2:
                f_.loadLocal(0).loadLocal(1).ltInt();
                break;
            case 3:
                f_.pushInt(pick(4));
                break;
            case 4:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(pick(3)).addInt();
                break;
            case 5: {
                static constexpr std::array<std::string_view, 6> kTexts = {"1", "0", "true", "", "k", "key-long-01"};
                f_.pushString(std::string(kTexts[static_cast<std::size_t>(pick(6))]));
                break;
            }
            case 6:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(pick(3)).addInt();
                libraryRow(f_, "str", "fromInt", 1);
                break;
            case 7:
                f_.pushString("k").loadLocal(0).toString().add();
                break;
            default:
                f_.loadLocal(0).pushInt(pick(2)).addInt().toString();
                break;
        }
    }

    void value(Values kind) {
        switch (kind) {
            case Values::Int:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(1 + pick(9)).mulInt();
                break;
            case Values::Float:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).toFloat().pushFloat(0.25 + pick(4)).mul();
                break;
            case Values::Text:
                if (pick(2) == 0) {
                    f_.pushString("v" + std::to_string(pick(5)));
                } else {
                    f_.loadLocal(1);
                    libraryRow(f_, "str", "fromInt", 1);
                }
                break;
            case Values::Bool:
                f_.loadLocal(0).pushInt(pick(3)).gtInt();
                break;
        }
    }

    // The value on the stack (of D's kind, not nil) as an Int.
    void asInt() {
        switch (values_) {
            case Values::Int:
                break;
            case Values::Float:
                f_.pushFloat(4.0).mul().toInt();
                break;
            case Values::Text:
                libraryRow(f_, "str", "len", 1);
                break;
            case Values::Bool: {
                const std::string no = newLabel();
                const std::string done = newLabel();
                f_.jumpIfFalse(no).pushInt(7).jump(done).label(no).pushInt(3).label(done);
                break;
            }
        }
    }

    void addToSum(const std::function<void()>& value) {
        f_.loadLocal(2).pushInt(3).mulInt();
        value();
        f_.addInt().storeLocal(2);
    }

    // The value a read left, nil tested: s = s * 3 + it (or + 1 for nil).
    void readIntoSum() {
        const std::string missing = newLabel();
        const std::string done = newLabel();
        f_.jumpIfNil(missing).storeLocal(8);
        addToSum([&] {
            f_.loadLocal(8);
            asInt();
        });
        f_.jump(done).label(missing);
        addToSum([&] { f_.pushInt(1); });
        f_.label(done);
    }

    void statement() {
        switch (pick(14)) {
            case 0:
            case 1:
            case 2:
                if (puts_ && pick(2) == 0) {
                    // Stored by put, which may have code of its own for it,
                    // and read back.
                    key();
                    f_.storeLocal(9).loadLocal(3).loadLocal(9).loadLocal(static_cast<std::uint32_t>(pick(2)));
                    f_.call("put").pop().loadLocal(3).loadLocal(9);
                    core(f_, "dictGet", 2);
                    readIntoSum();
                    break;
                }
                f_.loadLocal(3);
                key();
                value(second_ && pick(6) == 0 ? Values::Int : values_);
                core(f_, "dictSet", 3).pop();
                break;
            case 3:
            case 4:
                f_.loadLocal(3);
                key();
                if ((values_ == Values::Int || values_ == Values::Float) && pick(3) == 0) {
                    // Taken by arithmetic at once: a missing key fails it.
                    core(f_, "dictGet", 2);
                    if (values_ == Values::Int) {
                        f_.pushInt(1).add();
                    } else {
                        f_.pushFloat(4.0).mul().toInt();
                    }
                    f_.loadLocal(2).addInt().storeLocal(2);
                } else {
                    core(f_, "dictGet", 2);
                    readIntoSum();
                }
                break;
            case 5:
                addToSum([&] {
                    const std::string no = newLabel();
                    const std::string done = newLabel();
                    f_.loadLocal(3);
                    key();
                    core(f_, "dictContains", 2).jumpIfFalse(no).pushInt(2).jump(done);
                    f_.label(no).pushInt(1).label(done);
                });
                break;
            case 6:
                f_.loadLocal(3);
                key();
                if (pick(2) == 0) {
                    core(f_, "dictRemove", 2).pop();
                } else {
                    core(f_, "dictRemove", 2);
                    readIntoSum();
                }
                break;
            case 7:
                addToSum([&] {
                    f_.loadLocal(3);
                    core(f_, "dictCount", 1);
                });
                break;
            case 8:
            case 9: {
                static constexpr std::array<std::string_view, 3> kRows = {"setInsert", "setContains", "setRemove"};
                addToSum([&] {
                    const std::string no = newLabel();
                    const std::string done = newLabel();
                    f_.loadLocal(4);
                    key();
                    core(f_, kRows[static_cast<std::size_t>(pick(3))], 2).jumpIfFalse(no).pushInt(2).jump(done);
                    f_.label(no).pushInt(1).label(done);
                });
                break;
            }
            case 10:
                // Past the first buckets: Ints about a, their texts or
                // constants, with Bools and nil among them.
                countedLoop(5, 20, [&] {
                    const bool set = pick(2) == 0;
                    f_.loadLocal(set ? 4 : 3);
                    if (pick(3) == 0) {
                        key();
                    } else {
                        f_.loadLocal(5).loadLocal(0).addInt();
                        if (!intKeysOnly_ && pick(2) == 0) libraryRow(f_, "str", "fromInt", 1);
                    }
                    if (set) {
                        core(f_, "setInsert", 2).pop();
                    } else if (puts_ && pick(2) == 0) {
                        f_.loadLocal(5).call("put").pop();
                    } else {
                        value(values_);
                        core(f_, "dictSet", 3).pop();
                    }
                });
                break;
            case 11:
                if (pick(3) == 0) {
                    newDict(f_, 3);
                } else {
                    addToSum([&] {
                        f_.loadLocal(4);
                        core(f_, "setCount", 1);
                    });
                }
                break;
            case 12:
                if (intKeysOnly_) {
                    // The keys in the table's order, each times its place.
                    f_.loadLocal(3);
                    core(f_, "dictKeysSnapshot", 1).storeLocal(7);
                    const std::string top = newLabel();
                    const std::string done = newLabel();
                    f_.pushInt(0).storeLocal(6).label(top).loadLocal(6).loadLocal(7);
                    core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
                    f_.loadLocal(2).loadLocal(7).loadLocal(6).arrLoad().loadLocal(6).pushInt(1).addInt().mulInt();
                    f_.addInt().storeLocal(2);
                    f_.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump(top).label(done);
                } else {
                    f_.loadLocal(4);
                    key();
                    core(f_, "setRemove", 2).pop();
                }
                break;
            default:
                // A key read back through D within a loop.
                countedLoop(6, 4, [&] {
                    f_.loadLocal(3);
                    key();
                    core(f_, "dictGet", 2);
                    readIntoSum();
                });
                break;
        }
    }

    bool intKeysOnly_ = false;
    Values values_ = Values::Int;
    bool second_ = false;
    bool puts_ = false;
};

// put(d, k, v): stores a value of d's kind made of v under k (the Int v
// times 3, v halved as a Float, v's text, or whether v > 1), so that values
// a callee's code stores are read by f.
void addPut(ProgramBuilder& b, MixedKeyTables::Values values) {
    FunctionBuilder& f = b.function("put", 3, 3);
    f.loadLocal(0).loadLocal(1).loadLocal(2);
    switch (values) {
        case MixedKeyTables::Values::Int:
            f.pushInt(3).mulInt();
            break;
        case MixedKeyTables::Values::Float:
            f.toFloat().pushFloat(0.5).mul();
            break;
        case MixedKeyTables::Values::Text:
            libraryRow(f, "str", "fromInt", 1);
            break;
        case MixedKeyTables::Values::Bool:
            f.pushInt(1).gtInt();
            break;
    }
    core(f, "dictSet", 3).pop().pushNil().ret();
}

TEST(JitRandomGaps2, TablesOfKeysOfEveryKindAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledAfterFBothWays<MixedKeyTables>(
        kPrograms, 0x7AB1EULL, registerRandomProgramModules,
        [](std::mt19937_64&, ProgramBuilder& b, const MixedKeyTables& f) { addPut(b, f.values()); });
    // 171 of these 300 compile f: the others read values other than Ints,
    // texts and numbers taken by arithmetic, or call put where it has no
    // code.
    EXPECT_GE(compiled, kPrograms / 2);
}

// ---- records handed to callees and given back

// The program's record shape: fields x and y (Ints) in either order, and at
// times z (a Float) after them; and which form of upd, twice and give the
// program has (below).
struct RecordShape {
    bool yFirst = false;
    bool withZ = false;
    int upd = 0;
    int twice = 0;
    bool giveEither = false;
};

// A record of the shape on the stack, its fields set from what x() and y()
// push (z from x's value, halved).
template <class X, class Y>
void newRecord(FunctionBuilder& f, const RecordShape& shape, X x, Y y) {
    f.newStruct("P");
    if (shape.yFirst) {
        y();
        f.setField("y");
        x();
        f.setField("x");
    } else {
        x();
        f.setField("x");
        y();
        f.setField("y");
    }
    if (shape.withZ) {
        x();
        f.toFloat().pushFloat(0.5).mul().setField("z");
    }
}

// The callees f calls, each made with draws of the seed's generator:
//   upd(r, k): writes r's fields from k and answers r, by one Return or by
//     one of two; or answers r.x + r.y; or (rarely) replaces r with a
//     record of mk's before answering it;
//   twice(r, k): two calls of upd with r, their answers' fields read (or
//     the second answer returned);
//   give(r, q, k): r where k > 0, else q (or r again);
//   mk(k): a record {x: k, y: k + 1};
//   chain(n): {x: 1, y: 2} for n < 1, else a record of n and the fields of
//     chain(n - 1), whose record is stored into a local or its field read
//     at once.
void addRecordCallees(std::mt19937_64& rng, ProgramBuilder& b, const RecordShape& shape) {
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    {
        // Locals 0 r, 1 k.
        FunctionBuilder& f = b.function("upd", 2, 2);
        switch (shape.upd) {
            case 0:
            case 1:
                f.loadLocal(0).loadLocal(0).getField("x").loadLocal(1).addInt().setField("x").pop();
                if (pick(2) == 0) f.loadLocal(0).loadLocal(1).pushInt(2).mulInt().setField("y").pop();
                f.loadLocal(0).ret();
                break;
            case 2:
            case 3:
                f.loadLocal(1).pushInt(0).gtInt().jumpIfFalse("other");
                f.loadLocal(0).loadLocal(1).setField("y").pop().loadLocal(0).ret();
                f.label("other").loadLocal(0).loadLocal(1).setField("x").pop().loadLocal(0).ret();
                break;
            case 4:
                f.loadLocal(0).getField("x").loadLocal(0).getField("y").addInt().ret();
                break;
            default:
                f.loadLocal(1).call("mk").storeLocal(0).loadLocal(0).ret();
                break;
        }
    }
    {
        // Locals 0 r, 1 k, 2 upd's answer.
        FunctionBuilder& f = b.function("twice", 2, 3);
        switch (shape.twice) {
            case 0:
                f.loadLocal(0).loadLocal(1).call("upd").getField("x");
                f.loadLocal(0).loadLocal(1).pushInt(1).addInt().call("upd").getField("y").addInt().ret();
                break;
            case 1:
                f.loadLocal(0).loadLocal(1).call("upd").storeLocal(2);
                f.loadLocal(2).getField("y").loadLocal(0).getField("x").mulInt().ret();
                break;
            default:
                f.loadLocal(0).loadLocal(1).call("upd").pop().loadLocal(0).loadLocal(1).call("upd").ret();
                break;
        }
    }
    {
        // Locals 0 r, 1 q, 2 k.
        FunctionBuilder& f = b.function("give", 3, 3);
        f.loadLocal(2).pushInt(0).gtInt().jumpIfFalse("other").loadLocal(0).ret();
        f.label("other").loadLocal(shape.giveEither ? 1 : 0).ret();
    }
    {
        FunctionBuilder& f = b.function("mk", 1, 1);
        newRecord(
            f, shape, [&] { f.loadLocal(0); }, [&] { f.loadLocal(0).pushInt(1).addInt(); });
        f.ret();
    }
    {
        // Locals 0 n, 1 the record of n - 1.
        FunctionBuilder& f = b.function("chain", 1, 2);
        f.loadLocal(0).pushInt(1).ltInt().jumpIfFalse("more");
        newRecord(
            f, shape, [&] { f.pushInt(1); }, [&] { f.pushInt(2); });
        f.ret().label("more");
        if (pick(2) == 0) {
            f.loadLocal(0).pushInt(1).subInt().call("chain").storeLocal(1);
            newRecord(
                f, shape, [&] { f.loadLocal(1).getField("x").loadLocal(0).addInt(); },
                [&] { f.loadLocal(1).getField("y").pushInt(2).mulInt(); });
        } else {
            newRecord(
                f, shape, [&] { f.loadLocal(0).pushInt(1).subInt().call("chain").getField("x").loadLocal(0).addInt(); },
                [&] { f.loadLocal(0); });
        }
        f.ret();
    }
}

// f(a, b): records of the program's shape in two locals r and q and a
// dictionary D of them by Int keys; statements build r or q (in place, by
// mk or by chain), hand one to upd (its answer stored back, read at once or
// dropped) or both to give, alias q to r, write a field through either,
// store one in D and read a field back through D, print fields, and add
// fields to s.
class RecordsThroughCalls : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 r, 4 q, 5 a counter, 6 D, 7 upd's record, 8
    // give's, 9 chain's.
    static constexpr std::uint16_t kLocals = 10;

    RecordsThroughCalls(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        shape_.yFirst = pick(2) == 0;
        shape_.withZ = pick(3) == 0;
        shape_.upd = pick(6);
        shape_.twice = pick(3);
        shape_.giveEither = pick(2) == 0;
        // Most programs make r and q one way and neither alias them nor
        // call give, which keeps f interpreted where give answers either.
        maker_ = pick(3);
        aliases_ = pick(4) == 0;
        gives_ = pick(4) == 0;
        // A record f builds goes to no compiled callee (f would stay
        // interpreted): half the programs hand none over.
        handsOver_ = pick(2) == 0;
        f_.pushInt(0).storeLocal(2);
        newDict(f_, 6);
        make(3);
        make(4);
        const int statements = 3 + pick(8);
        for (int i = 0; i < statements; ++i) statement();
        for (const std::uint32_t r : {3u, 4u}) {
            for (const char* field : {"x", "y"}) {
                f_.loadLocal(r).getField(field);
                libraryRow(f_, "debug", "print", 1).pop();
            }
        }
        f_.loadLocal(2).ret();
    }

    const RecordShape& shape() const { return shape_; }

private:
    void small() { f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(pick(5)).addInt(); }

    void make(std::uint32_t local) {
        switch (pick(5) == 0 ? pick(3) : maker_) {
            case 0:
                newRecord(
                    f_, shape_, [&] { small(); }, [&] { f_.pushInt(pick(9)); });
                f_.storeLocal(local);
                break;
            case 1:
                small();
                f_.call("mk").storeLocal(local);
                break;
            default:
                f_.loadLocal(0).pushInt(3).bitAnd().call("chain").storeLocal(local);
                break;
        }
    }

    void addToSum(const std::function<void()>& value) {
        f_.loadLocal(2).pushInt(3).mulInt();
        value();
        f_.addInt().storeLocal(2);
    }

    std::uint32_t record() { return pick(3) == 0 ? 4 : 3; }
    const char* field() { return pick(2) == 0 ? "x" : "y"; }

    void statement() {
        switch (pick(12)) {
            case 0:
                make(record());
                break;
            case 1:
            case 2: {
                if (!handsOver_) break;
                const std::uint32_t r = record();
                if (pick(3) == 0) {
                    addToSum([&] {
                        f_.loadLocal(r);
                        small();
                        f_.call("twice");
                        if (shape_.twice == 2) f_.getField("x");
                    });
                    break;
                }
                if (shape_.upd == 4) {
                    // upd answers an Int.
                    addToSum([&] {
                        f_.loadLocal(r);
                        small();
                        f_.call("upd");
                    });
                    break;
                }
                f_.loadLocal(r);
                small();
                f_.call("upd");
                switch (pick(3)) {
                    case 0:
                        f_.storeLocal(r);
                        break;
                    case 1:
                        f_.pop();
                        break;
                    default:
                        f_.storeLocal(7);
                        addToSum([&] { f_.loadLocal(7).getField("x"); });
                        break;
                }
                break;
            }
            case 3:
                addToSum([&] { f_.loadLocal(record()).getField(field()); });
                break;
            case 4:
                if (aliases_) f_.loadLocal(3).storeLocal(4);
                break;
            case 5:
                f_.loadLocal(record());
                small();
                f_.setField(field()).pop();
                break;
            case 6:
                if (!gives_ || !handsOver_) break;
                f_.loadLocal(3).loadLocal(4).loadLocal(0).loadLocal(1).subInt().call("give").storeLocal(8);
                addToSum([&] { f_.loadLocal(8).getField(field()); });
                break;
            case 7:
                f_.loadLocal(pick(2) == 0 ? 1 : 0).pushInt(1 + pick(3)).bitAnd().call("chain").storeLocal(9);
                addToSum([&] { f_.loadLocal(9).getField(field()); });
                break;
            case 8: {
                const std::int64_t key = pick(4);
                f_.loadLocal(6).pushInt(key).loadLocal(record());
                core(f_, "dictSet", 3).pop();
                addToSum([&] {
                    f_.loadLocal(6).pushInt(key);
                    core(f_, "dictGet", 2).getField(field());
                });
                break;
            }
            case 9:
                addToSum([&] {
                    const std::string missing = newLabel();
                    const std::string done = newLabel();
                    f_.loadLocal(6).loadLocal(0).pushInt(3).bitAnd();
                    core(f_, "dictGet", 2).jumpIfNil(missing).getField(field()).jump(done);
                    f_.label(missing).pushInt(-1).label(done);
                });
                break;
            case 10:
                f_.loadLocal(record()).getField(pick(4) == 0 && shape_.withZ ? "z" : field());
                libraryRow(f_, "debug", "print", 1).pop();
                break;
            default:
                if (!handsOver_ || shape_.upd == 4) break;
                countedLoop(5, 4, [&] {
                    f_.loadLocal(3).loadLocal(5).call("upd").storeLocal(3);
                    addToSum([&] { f_.loadLocal(3).getField(field()); });
                });
                break;
        }
    }

    RecordShape shape_;
    int maker_ = 0;
    bool aliases_ = false;
    bool gives_ = false;
    bool handsOver_ = false;
};

TEST(JitRandomGaps2, RecordsHandedToCalleesAndGivenBackAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledAfterFBothWays<RecordsThroughCalls>(
        kPrograms, 0x4EC0DULL, registerRandomProgramModules,
        [](std::mt19937_64& rng, ProgramBuilder& b, const RecordsThroughCalls& f) {
            addRecordCallees(rng, b, f.shape());
        });
    // 72 of these 300 compile f: the others hand its records to compiled
    // callees, or call give where it answers either record.
    EXPECT_GE(compiled, kPrograms / 5);
}

}  // namespace
}  // namespace VantaHollow::Testing::RandomGaps2
