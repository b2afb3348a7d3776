// Random programs with the JIT off and on: Int, Bool and Float arithmetic,
// branches, bounded loops, globals of three kinds, an array, a struct,
// String variables, texts of values and sums of texts, math and str calls
// and prints, callees answering Ints and Floats, generated from fixed seeds;
// random programs over arrays of Floats and of structs handed to compiled
// functions; random programs over dictionaries, over dictionaries of texts,
// over dictionaries whose Int keys come in runs, over text keys of tables
// grown past their first buckets (with the text probes' both forms), and
// over dictionaries handed to compiled functions; and random programs over
// records linked through a field. Every program must
// answer, fail, print and report its call stack alike both ways; most of
// them must compile.

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/stdlib/math_module.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/str_module.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/opcode.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::RandomPrograms {
namespace {

// Locals of f: 0-1 parameters, 2-4 variables, 5-7 loop counters by depth,
// 8 an array, 9-10 Strings, 11 a struct.
constexpr std::uint16_t kLocals = 12;
constexpr std::uint32_t kArray = 8;
constexpr std::uint32_t kFirstText = 9;
constexpr std::uint32_t kStruct = 11;
constexpr int kMaxLoopDepth = 3;

using BrackwenScript::Script::VM::kOpcodeTable;
using BrackwenScript::Script::VM::Opcode;
using BrackwenScript::Script::VM::OpcodeInfo;

// A comparison takes two values and leaves a Bool: read from the table's
// stack effects, so a comparison added to the table is drawn here too.
constexpr bool comparesTwoValues(const OpcodeInfo& info) {
    const std::string_view effect = info.stackEffect;
    const std::size_t arrow = effect.find(" -- ");
    return arrow != std::string_view::npos && effect.substr(arrow + 4) == "Bool" &&
           std::ranges::count(effect.substr(0, arrow), ' ') == 1;
}

constexpr std::size_t kComparisonCount = std::ranges::count_if(kOpcodeTable, comparesTwoValues);

// In the table's order.
constexpr std::array<Opcode, kComparisonCount> kComparisons = [] {
    std::array<Opcode, kComparisonCount> out{};
    std::size_t n = 0;
    for (const OpcodeInfo& info : kOpcodeTable)
        if (comparesTwoValues(info)) out[n++] = info.opcode;
    return out;
}();

static_assert(std::ranges::find(kComparisons, Opcode::Lt) != kComparisons.end() &&
                  std::ranges::find(kComparisons, Opcode::NeqInt) != kComparisons.end() &&
                  std::ranges::find(kComparisons, Opcode::Not) == kComparisons.end(),
              "the stack effects no longer tell the comparisons apart");

struct Callee {
    std::string name;
    std::uint16_t arity;
    // Its result is a Float (its Int expression scaled), which callers turn
    // back into an Int.
    bool returnsFloat = false;
    // It takes Floats, which callers make of Int expressions.
    bool takesFloats = false;
};

// A test of a parameter against a small constant that returns at once on
// one side, a parameter or a constant, before the rest of the function.
struct LeafOpening {
    std::uint32_t tested = 0;
    Opcode compare{};
    std::int64_t bound = 0;
    bool jumpIfTrue = false;
    bool returnBehindJump = false;
    std::int32_t returned = -1;  // the parameter, or -1 for the constant
    std::int64_t constant = 0;
};

// The random function makers of this file: RandomCodeBase's draws, labels
// and loops, and the statements and Int expressions they share.
class RandomCode : public RandomCodeBase {
protected:
    RandomCode(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    // Two statements one level down (statement takes the depth) in a loop
    // counted in local 5 + loops_ (the next counter), or one at depth 0 where
    // two loops already enclose the code.
    template <class Statement>
    void loopOfTwo(int depth, const Statement& statement) {
        if (loops_ == 2) {
            statement(0);
            return;
        }
        countedLoop(static_cast<std::uint32_t>(5 + loops_), 6, [&] {
            statement(depth - 1);
            statement(depth - 1);
        });
    }

    // One statement one level down or another, as the first of two Int
    // expressions (each pushed by intExpr) is below the second.
    template <class IntExpr, class Statement>
    void ifLess(int depth, const IntExpr& intExpr, const Statement& statement) {
        ifElse(
            [&] {
                intExpr();
                intExpr();
                f_.ltInt();
            },
            [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
    }

    // An Int expression: a leaf (which leaf pushes) at depth 0 and now and
    // then above, else two joined by +, - or *.
    template <class Leaf>
    void intTree(int depth, const Leaf& leaf) {
        if (depth == 0 || pick(3) == 0) {
            leaf();
            return;
        }
        intTree(depth - 1, leaf);
        intTree(depth - 1, leaf);
        intOperation(f_, pick(3));
    }

    // A core row by its dense ids; a new dictionary into local.
    FunctionBuilder& core(std::string_view function, std::uint32_t argCount) {
        const auto id = BrackwenScript::Script::VM::findHostFunctionId("core", function);
        return f_.callHostId(id->moduleId, id->fnId, argCount);
    }
    void newDict(std::uint32_t local) { core("newDict", 0).storeLocal(local); }
};

class RandomFunction : public RandomCode {
public:
    RandomFunction(std::mt19937_64& rng, FunctionBuilder& f, std::vector<Callee> callees = {},
                   bool returnsFloat = false, std::optional<LeafOpening> opening = std::nullopt)
        : RandomCode(rng, f), callees_(std::move(callees)), returnsFloat_(returnsFloat), opening_(opening) {}

    // Now and then a callee is called through a function value instead, in
    // local kLocals + its index or pushed onto the array in local kLocals + 3
    // and read back (the function takes four more locals), the choices drawn
    // from draws alone so that the program's own draws stay as they were;
    // rarely the value is no function or the count is wrong.
    RandomFunction& callingThroughValues(std::mt19937_64& draws) {
        valueDraws_ = &draws;
        return *this;
    }

    void build() {
        if (opening_) {
            f_.loadLocal(opening_->tested).pushInt(opening_->bound).emit(opening_->compare);
            const std::string target = opening_->returnBehindJump ? "openingReturn" : "openingRest";
            if (opening_->jumpIfTrue) {
                f_.jumpIfTrue(target);
            } else {
                f_.jumpIfFalse(target);
            }
            if (!opening_->returnBehindJump) openingReturn();
            f_.label("openingRest");
        }
        for (std::uint16_t v = 2; v <= 4; ++v) f_.pushInt(smallConstant()).storeLocal(v);
        f_.callHostId(8, 1, 0).storeLocal(kArray);
        f_.pushString(" a,b ").storeLocal(kFirstText).pushString("ba").storeLocal(kFirstText + 1);
        f_.newStruct("P").pushInt(smallConstant()).setField("a").storeLocal(kStruct);
        if (valueDraws_ != nullptr) f_.callHostId(8, 1, 0).storeLocal(kLocals + 3);
        const int statements = 1 + pick(5);
        for (int i = 0; i < statements; ++i) statement(2, 0);
        intExpr(3);
        if (returnsFloat_) f_.toFloat().pushFloat(0.375).mul();
        f_.ret();
        if (opening_ && opening_->returnBehindJump) {
            f_.label("openingReturn");
            openingReturn();
        }
    }

private:
    std::int64_t smallConstant() { return std::uniform_int_distribution<std::int64_t>(-9, 9)(rng_); }

    int valueDraw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(*valueDraws_); }

    // callee(args) through the value local holds: made there first (again),
    // sometimes of another callee, or read as an earlier draw left it, where
    // a path that skipped that draw leaves it Nil.
    void callThroughValue(const Callee& callee, std::uint32_t local, int depth) {
        const int fault = valueDraw(48);
        if (fault == 0) {
            f_.pushInt(smallConstant());
        } else if (valueDraw(4) == 0) {
            // Pushed onto the array of values and read back as its last.
            constexpr std::uint32_t kValues = kLocals + 3;
            f_.loadLocal(kValues).makeFunction(callee.name).callHostId(8, 32, 2).pop();                  // arrayPush
            f_.loadLocal(kValues).loadLocal(kValues).callHostId(8, 7, 1).pushInt(1).subInt().arrLoad();  // arrayCount
        } else {
            if (valueDraw(2) == 0) {
                // Now and then another callee's value, whose count or kinds
                // the arguments may not fit: the local may then hold the
                // values of several functions, one picked as the code runs.
                const Callee& made =
                    valueDraw(4) == 0 ? callees_[static_cast<std::size_t>(valueDraw(static_cast<int>(callees_.size())))]
                                      : callee;
                f_.makeFunction(made.name).storeLocal(local);
            }
            f_.loadLocal(local);
        }
        for (std::uint16_t i = 0; i < callee.arity; ++i) {
            intExpr(depth - 1);
            if (callee.takesFloats) f_.toFloat();
        }
        f_.callValue(fault == 1 ? callee.arity + 1u : callee.arity);
        if (callee.returnsFloat) f_.toInt();
    }

    void intLeaf() {
        switch (pick(20)) {
            case 0:
                f_.pushInt(std::numeric_limits<std::int64_t>::min());
                break;
            case 1:
            case 2:
                f_.pushInt(std::int64_t{1} << 53);
                break;
            case 3:
            case 4:
                f_.loadGlobal("g");
                break;
            case 5:
                f_.loadGlobal("x").toInt();
                break;
            case 6:
            case 7:
            case 8:
                f_.pushInt(smallConstant());
                break;
            case 9:
                f_.loadLocal(kStruct).getField(pick(4) == 0 ? "b" : "a");
                break;
            default:
                f_.loadLocal(static_cast<std::uint32_t>(pick(5)));
                break;
        }
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(4) == 0) {
            intLeaf();
            return;
        }
        switch (pick(6)) {
            case 0:
            case 1:
            case 2: {
                intExpr(depth - 1);
                intExpr(depth - 1);
                using Op = BrackwenScript::Script::VM::Opcode;
                static constexpr Op kOps[] = {Op::Add,    Op::Sub,    Op::Mul,    Op::Div,    Op::Mod,
                                              Op::AddInt, Op::SubInt, Op::MulInt, Op::BitAnd, Op::BitOr,
                                              Op::BitXor, Op::Shl,    Op::Shr};
                f_.emit(kOps[pick(static_cast<int>(std::size(kOps)))]);
                break;
            }
            case 3: {
                if (!callees_.empty() && pick(2) == 0) {
                    const auto index = static_cast<std::size_t>(pick(static_cast<int>(callees_.size())));
                    const Callee& callee = callees_[index];
                    if (valueDraws_ != nullptr && valueDraw(3) != 0) {
                        callThroughValue(callee, static_cast<std::uint32_t>(kLocals + index), depth);
                        break;
                    }
                    for (std::uint16_t i = 0; i < callee.arity; ++i) {
                        intExpr(depth - 1);
                        if (callee.takesFloats) f_.toFloat();
                    }
                    f_.call(callee.name);
                    if (callee.returnsFloat) f_.toInt();
                    break;
                }
                // math.min, max, abs, clamp
                static constexpr std::uint32_t kIds[] = {7, 8, 6, 9};
                static constexpr std::uint32_t kArgs[] = {2, 2, 1, 3};
                const int which = pick(4);
                for (std::uint32_t i = 0; i < kArgs[which]; ++i) intExpr(depth - 1);
                f_.callHostId(1, kIds[which], kArgs[which]);
                break;
            }
            case 4: {
                // Through a Float and back.
                intExpr(depth - 1);
                f_.toFloat().pushFloat(pick(2) == 0 ? 0.5 : -3.25);
                switch (pick(4)) {
                    case 0:
                        f_.add();
                        break;
                    case 1:
                        f_.sub();
                        break;
                    case 2:
                        f_.mul();
                        break;
                    default:
                        f_.div();
                        break;
                }
                f_.toInt();
                break;
            }
            default:
                // A Nil now and then, which arithmetic turns away.
                if (pick(16) == 0) {
                    f_.pushNil();
                    intExpr(depth - 1);
                    f_.add();
                } else {
                    intExpr(depth - 1);
                    f_.bitNot();
                }
                break;
        }
    }

    void boolExpr(int depth) {
        if (depth > 0 && pick(5) == 0) {
            boolExpr(depth - 1);
            f_.logicalNot();
            return;
        }
        if (pick(6) == 0) {
            f_.loadGlobal("h");
            return;
        }
        intExpr(depth);
        intExpr(depth);
        f_.emit(kComparisons[pick(static_cast<int>(kComparisons.size()))]);
    }

    void statement(int depth, int loops) {
        switch (depth == 0 ? pick(3) : pick(6)) {
            case 0:
                intExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(3)));
                break;
            case 1:
                switch (pick(5)) {
                    case 0:
                        boolExpr(1);
                        f_.storeGlobal("h");
                        break;
                    case 1:
                        intExpr(1);
                        f_.toFloat().pushFloat(0.25).mul().storeGlobal("x");
                        break;
                    case 2:
                        f_.loadLocal(kStruct);
                        intExpr(1);
                        f_.setField(pick(3) == 0 ? "b" : "a").pop();
                        break;
                    default:
                        intExpr(2);
                        f_.storeGlobal("g");
                        break;
                }
                break;
            case 2:
                switch (pick(3)) {
                    case 0:
                        intExpr(1);
                        f_.callHostId(5, 1, 1).pop();
                        break;
                    case 1:
                        arrayStatement();
                        break;
                    default:
                        textStatement();
                        break;
                }
                break;
            case 3:
            case 4: {
                ifElse([&] { boolExpr(1); }, [&] { statement(depth - 1, loops); },
                       [&] { statement(depth - 1, loops); });
                break;
            }
            default: {
                if (loops == kMaxLoopDepth) {
                    statement(0, loops);
                    break;
                }
                countedLoop(static_cast<std::uint32_t>(5 + loops), 4, [&] {
                    statement(depth - 1, loops + 1);
                    statement(depth - 1, loops + 1);
                });
                break;
            }
        }
    }

    // An index that is mostly inside a short array.
    void index() {
        if (pick(4) == 0) {
            intExpr(1);
        } else {
            f_.pushInt(pick(4));
        }
    }

    void arrayStatement() {
        const auto variable = static_cast<std::uint32_t>(2 + pick(3));
        switch (pick(5)) {
            case 0:
                f_.loadLocal(kArray);
                intExpr(1);
                f_.callHostId(8, 32, 2).pop();  // arrayPush
                break;
            case 1:
                f_.loadLocal(kArray).pushInt(pick(5));
                intExpr(1);
                f_.callHostId(8, 81, 3).pop();  // arrayFill
                break;
            case 2:
                f_.loadLocal(kArray);
                index();
                intExpr(1);
                f_.arrStore().pop();
                break;
            case 3:
                f_.loadLocal(kArray);
                index();
                f_.arrLoad().storeLocal(variable);
                break;
            default:
                f_.loadLocal(kArray).callHostId(8, 7, 1).storeLocal(variable);  // arrayCount
                break;
        }
    }

    void textLeaf() {
        static constexpr const char* kTexts[] = {"", "a", " x y ", "abcabc", "\tB\n"};
        // Now and then a number's text, as texts are built from numbers.
        // Drawn apart, so the programs are otherwise those the seeds always
        // gave.
        const int made = std::uniform_int_distribution<int>(0, 31)(numbers_);
        if (made < 8) {
            f_.pushInt(std::uniform_int_distribution<std::int64_t>(-120, 120)(numbers_)).callHostId(2, 37, 1);
            return;
        }
        if (made < 16) {
            convertedText(made - 8);
            return;
        }
        if (pick(2) == 0) {
            f_.loadLocal(kFirstText + static_cast<std::uint32_t>(pick(2)));
        } else {
            f_.pushString(kTexts[pick(static_cast<int>(std::size(kTexts)))]);
        }
    }

    // The text of a value of each kind by ToString or TryToString, or the
    // sum of two texts; drawn from numbers_ alone.
    void convertedText(int form) {
        static constexpr double kFloats[] = {0.1,
                                             -0.0,
                                             2.0,
                                             1e300,
                                             5e-324,
                                             std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};
        const auto draw = [this](int n) { return std::uniform_int_distribution<int>(0, n - 1)(numbers_); };
        const auto convert = [this, &draw] {
            if (draw(2) == 0) {
                f_.toString();
            } else {
                f_.tryToString();
            }
        };
        switch (form) {
            case 0:
                f_.pushInt(draw(2) == 0 ? std::numeric_limits<std::int64_t>::min() : draw(2001) - 1000);
                break;
            case 1:
                f_.loadLocal(static_cast<std::uint32_t>(2 + draw(3)));
                break;
            case 2:
                f_.pushFloat(kFloats[draw(static_cast<int>(std::size(kFloats)))]).pushFloat(0.5).mul();
                break;
            case 3:
                f_.loadLocal(static_cast<std::uint32_t>(2 + draw(3))).pushInt(draw(5) - 2).ltInt();
                break;
            case 4:
                f_.loadLocal(kFirstText + static_cast<std::uint32_t>(draw(2)));
                break;
            case 5:
                // Nil's text: TryToString answers nil, printed; ToString fails
                // (seldom, as it ends the program).
                f_.pushNil();
                if (draw(8) == 0) {
                    f_.toString().pop();
                } else {
                    f_.tryToString().callHostId(5, 1, 1).pop();
                }
                textLeaf();
                return;
            default:
                textLeaf();
                textLeaf();
                f_.add();
                return;
        }
        convert();
    }

    void textExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            textLeaf();
            return;
        }
        switch (pick(8)) {
            case 0:
                textExpr(depth - 1);
                textExpr(depth - 1);
                f_.callHostId(2, 1, 2);
                break;  // concat
            case 1:
                textExpr(depth - 1);
                f_.callHostId(2, 33 + static_cast<std::uint32_t>(pick(3)), 1);
                break;
            case 2:
                textExpr(depth - 1);
                index();
                f_.callHostId(2, 15 + static_cast<std::uint32_t>(pick(4)), 2);
                break;
            case 3:
                textExpr(depth - 1);
                f_.pushInt(pick(3));
                f_.callHostId(2, 19, 2);
                break;  // repeat
            case 4:
                textExpr(depth - 1);
                index();
                index();
                f_.callHostId(2, 39, 3);
                break;  // substring
            case 5:
                textExpr(depth - 1);
                textLeaf();
                textLeaf();
                f_.callHostId(2, pick(2) == 0 ? 9 : 23, 3);  // replaceAll, replaceFirst
                break;
            case 6:
                textExpr(depth - 1);
                f_.pushInt(pick(8)).pushString("*").callHostId(2, 13, 3);
                break;
            default:
                // str.sub answers nil out of range; unwrapping that fails.
                textExpr(depth - 1);
                index();
                index();
                f_.callHostId(2, 12, 3).unwrap();
                break;
        }
    }

    void textStatement() {
        joinedNumber();
        if (std::uniform_int_distribution<int>(0, 5)(numbers_) == 0) {
            // s = s + t, which may append to the local's own text.
            const std::uint32_t text = kFirstText + static_cast<std::uint32_t>(pick(2));
            f_.loadLocal(text);
            textLeaf();
            f_.add().storeLocal(text);
            return;
        }
        const auto variable = static_cast<std::uint32_t>(2 + pick(3));
        switch (pick(5)) {
            case 0:
                textExpr(2);
                f_.storeLocal(kFirstText + static_cast<std::uint32_t>(pick(2)));
                break;
            case 1:
                textExpr(2);
                f_.callHostId(5, 1, 1).pop();
                break;
            case 2: {
                // codeAt(s, i) ?? -1
                const std::string absent = newLabel();
                const std::string done = newLabel();
                textExpr(1);
                index();
                f_.callHostId(2, 25, 2).jumpIfNil(absent).jump(done).label(absent).pushInt(-1).label(done);
                f_.storeLocal(variable);
                break;
            }
            case 3:
                textExpr(1);
                textLeaf();
                f_.callHostId(2, pick(2) == 0 ? 38 : 22, 2).storeLocal(variable);  // find, countOf
                break;
            default:
                textExpr(2);
                f_.callHostId(2, 2, 1).storeLocal(variable);  // len
                break;
        }
    }

    // Now and then, before a text statement, a text and an Int variable's
    // text joined into a text local: past the short texts the cache shares,
    // a join in a loop writes over the text the local held where nothing
    // else holds it. Drawn from a generator of its own, and only added, so
    // the programs are otherwise those the seeds always gave.
    void joinedNumber() {
        const auto draw = [this](int n) { return std::uniform_int_distribution<int>(0, n - 1)(joins_); };
        if (draw(3) != 0) return;
        f_.pushString(draw(3) == 0 ? "" : "a text longer than the short texts shared: ");
        f_.loadLocal(static_cast<std::uint32_t>(2 + draw(3)));
        if (draw(2) == 0) {
            f_.toString().add();
        } else {
            f_.callHostId(2, 37, 1).callHostId(2, 1, 2);  // fromInt, concat
        }
        f_.storeLocal(kFirstText + static_cast<std::uint32_t>(draw(2)));
    }

    void openingReturn() {
        if (opening_->returned >= 0) {
            f_.loadLocal(static_cast<std::uint32_t>(opening_->returned));
        } else {
            f_.pushInt(opening_->constant);
        }
        f_.ret();
    }

    // A copy of the program's generator further along its sequence, which
    // leaves the program's own draws as they were.
    std::mt19937_64 numbers_ = [](std::mt19937_64 copy) {
        copy.discard(1000);
        return copy;
    }(rng_);
    std::mt19937_64 joins_ = [](std::mt19937_64 copy) {
        copy.discard(2000);
        return copy;
    }(rng_);
    std::vector<Callee> callees_;
    std::mt19937_64* valueDraws_ = nullptr;
    bool returnsFloat_ = false;
    std::optional<LeafOpening> opening_;
};

// main(a, b) = f(a, b) + f(b, a), with g an Int, h a Bool and x a Float for
// the first call; with changeKind, g holds a Bool and h an Int for the
// second, whatever f left in them.
BytecodeProgram randomProgram(std::uint64_t seed, bool changeKind, bool throughValues = false) {
    std::mt19937_64 rng(seed);
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 2, 3);
    main.pushInt(7).storeGlobal("g").pushBool(false).storeGlobal("h").pushFloat(0.5).storeGlobal("x");
    main.loadLocal(0).loadLocal(1).call("f").storeLocal(2);
    if (changeKind) main.pushBool(true).storeGlobal("g").pushInt(1).storeGlobal("h");
    main.loadLocal(1).loadLocal(0).call("f").loadLocal(2).addInt().ret();
    // Callees with 0 to 8 parameters (past five they arrive on the native
    // stack), each calling only those made before it; every second one
    // answers a Float.
    std::vector<Callee> callees;
    // Half the Int callees open with a test that returns at once on one side;
    // drawn from a generator of their own, which leaves the program's draws
    // as they were.
    std::mt19937_64 openings(seed * 0x9E3779B97F4A7C15ULL);
    const auto draw = [&openings](int n) { return std::uniform_int_distribution<int>(0, n - 1)(openings); };
    const int count = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < count; ++i) {
        const Callee callee{"h" + std::to_string(i),
                            static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 8)(rng)), i % 2 == 1};
        std::optional<LeafOpening> opening;
        if (!callee.returnsFloat && callee.arity > 0 && draw(2) == 0) {
            opening = LeafOpening{.tested = static_cast<std::uint32_t>(draw(callee.arity)),
                                  .compare = kComparisons[draw(static_cast<int>(kComparisons.size()))],
                                  .bound = draw(9) - 4,
                                  .jumpIfTrue = draw(2) == 0,
                                  .returnBehindJump = draw(2) == 0,
                                  .returned = draw(2) == 0 ? draw(callee.arity) : -1,
                                  .constant = draw(21) - 10};
        }
        RandomFunction(rng, b.function(callee.name, callee.arity, kLocals), callees, callee.returnsFloat, opening)
            .build();
        callees.push_back(callee);
    }
    if (throughValues) {
        std::mt19937_64 valueDraws(seed * 0xD1B54A32D192ED03ULL);
        RandomFunction(rng, b.function("f", 2, kLocals + 4), callees).callingThroughValues(valueDraws).build();
        return b.load();
    }
    RandomFunction(rng, b.function("f", 2, kLocals), callees).build();
    return b.load();
}

// The arguments main(a, b) of the random programs runs with.
constexpr std::pair<std::int64_t, std::int64_t> kMainArguments[] = {
    {3, -4}, {0, 64}, {std::numeric_limits<std::int64_t>::max(), -1}};

TEST(JitRandomPrograms, AnswerAlikeBothWays) {
    constexpr int kPrograms = 400;
    int compiled = 0;
    int floatCallees = 0;
    int floatCalleesCompiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = randomProgram(static_cast<std::uint64_t>(seed), seed % 5 == 0);
        for (const auto& [a, b] : kMainArguments) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(a), Value::fromInt(b)}, registerRandomProgramModules);
            if (a == 3 && hasName(runs.compiled.compiled, "f")) ++compiled;
            if (a == 3 && program.findFunction("h1").has_value()) {
                ++floatCallees;
                if (hasName(runs.compiled.compiled, "h1")) ++floatCalleesCompiled;
            }
        }
    }
    // Nearly every program compiles (91% of these seeds; the rest hold
    // something the analysis cannot follow, or call a callee that did not
    // compile); a drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 85 / 100);
    // Callees compile less often than f (a callee of fewer than two
    // parameters reads Nil where f reads its arguments, and one whose own
    // callee stayed interpreted stays so too): 52 of the 178 that answer a
    // Float, about as many as of those that answer an Int.
    EXPECT_GE(floatCalleesCompiled, floatCallees / 4) << floatCallees;
}

// The same programs with some of f's calls made through function values:
// where f compiles with them, each calls its callee's code as its Call
// would; a value that is no function or a wrong count fails alike.
TEST(JitRandomPrograms, CallsThroughFunctionValuesAnswerAlike) {
    constexpr int kPrograms = 200;
    int withValues = 0;
    int compiledWithValues = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = randomProgram(static_cast<std::uint64_t>(seed), seed % 5 == 0, true);
        const std::uint64_t fIndex = *program.findFunction("f");
        bool callsValues = false;
        for (std::uint64_t pos = program.functions[fIndex].entry; pos < program.functionEnd(fIndex);
             pos += BrackwenScript::Script::VM::instructionLength(static_cast<Opcode>(program.code[pos]))) {
            if (static_cast<Opcode>(program.code[pos]) == Opcode::CallValue) callsValues = true;
        }
        for (const auto& [a, b] : kMainArguments) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(a), Value::fromInt(b)}, registerRandomProgramModules);
            if (a != 3 || !callsValues) continue;
            ++withValues;
            if (hasName(runs.compiled.compiled, "f")) ++compiledWithValues;
        }
    }
    // 61 of these programs call through values, and 30 of those compiled f
    // (the others call a callee that stayed interpreted, read a value a path
    // left Nil, call another callee's value their call cannot compile, read
    // values from the array that may be of callees whose Calls leave other
    // kinds, or fail on purpose).
    EXPECT_GE(withValues, 50);
    EXPECT_GE(compiledWithValues, withValues / 4) << withValues;
}

// The same programs with f entered by the host as well: before main has run
// (its globals Nil, f compiled at that entry) and after (f compiled at main's
// Call, then entered), entry after entry in one machine.
TEST(JitRandomPrograms, FunctionsTheHostEntersAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    int nativeFirstEntry = 0;
    int nativeAfterMain = 0;
    int nativeEntered = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = randomProgram(static_cast<std::uint64_t>(seed), seed % 5 == 0);
        const auto args = [](std::int64_t a, std::int64_t b) {
            return std::vector<Value>{Value::fromInt(a), Value::fromInt(b)};
        };
        const EntriesRun fFirst = expectSameEntries(
            program,
            [&] {
                return std::vector<Entry>{{"f", args(3, -4)}, {"main", args(3, -4)}, {"f", args(0, 64)}};
            },
            registerRandomProgramModules);
        const EntriesRun mainFirst = expectSameEntries(
            program,
            [&] {
                return std::vector<Entry>{{"main", args(0, 64)},
                                          {"f", args(3, -4)},
                                          {"f", args(std::numeric_limits<std::int64_t>::max(), -1)}};
            },
            registerRandomProgramModules);
        if (fFirst.nativeCalls.size() == 3 && fFirst.nativeCalls[0] > 0) ++nativeFirstEntry;
        if (fFirst.nativeCalls.size() == 3 && fFirst.nativeCalls[2] > fFirst.nativeCalls[1]) ++nativeAfterMain;
        if (mainFirst.nativeCalls.size() == 3 && mainFirst.nativeCalls[1] > mainFirst.nativeCalls[0]) ++nativeEntered;
    }
    // f's first entry runs native code where f calls no function of its own
    // (which it waits for): 72 of these programs. Entered after main ran
    // first, f runs native code in nearly every program that compiles (183).
    // Entered again after main, a first-entered f runs native code in 99: one
    // compiled at its first entry read the globals as Nil there, which main
    // then set. A drop here means the host's entries fell back to the
    // interpreter.
    EXPECT_GE(nativeFirstEntry, kPrograms * 30 / 100);
    EXPECT_GE(nativeAfterMain, kPrograms * 40 / 100);
    EXPECT_GE(nativeEntered, kPrograms * 80 / 100);
}

// A small function of its parameters alone, which compiled callers take in
// place of their Calls: Int or Float parameters (declared Float), one more
// local, a parameter now and then written, an early return behind a test,
// and arithmetic that may fail inside it (a division by zero, an Int
// operation on a Float, a shift out of range).
class LeafFunction : public RandomCode {
public:
    LeafFunction(std::mt19937_64& rng, FunctionBuilder& f, std::uint16_t arity, bool floats, bool returnsFloat)
        : RandomCode(rng, f), arity_(arity), floats_(floats), returnsFloat_(returnsFloat) {}

    void build() {
        if (floats_) {
            std::vector<BrackwenScript::Script::BytecodeParamInfo> params;
            for (std::uint16_t i = 0; i < arity_; ++i) params.push_back({"p" + std::to_string(i), "Float", false});
            f_.signature(returnsFloat_ ? "Float" : "Int", params);
        }
        value(floats_, 2);
        f_.storeLocal(arity_);
        if (arity_ > 0 && pick(2) == 0) {
            const auto p = static_cast<std::uint32_t>(pick(arity_));
            value(floats_, 1);
            f_.loadLocal(p);
            f_.emit(floats_ ? kFloatOps[pick(4)] : kIntOps[pick(static_cast<int>(std::size(kIntOps)))]);
            f_.storeLocal(p);
        }
        if (pick(2) == 0) {
            const std::string rest = newLabel();
            value(floats_, 1);
            value(floats_, 1);
            f_.emit(kComparisons[pick(static_cast<int>(kComparisons.size()))]);
            f_.jumpIfFalse(rest);
            result(1);
            f_.ret().label(rest);
        }
        result(2);
        f_.ret();
    }

private:
    static constexpr Opcode kIntOps[] = {Opcode::Add,    Opcode::Sub,    Opcode::Mul,    Opcode::Div,
                                         Opcode::Mod,    Opcode::AddInt, Opcode::SubInt, Opcode::MulInt,
                                         Opcode::BitAnd, Opcode::BitXor, Opcode::Shl,    Opcode::Shr};
    static constexpr Opcode kFloatOps[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div};

    void result(int depth) {
        value(floats_, depth);
        if (floats_ && !returnsFloat_) f_.toInt();
        if (!floats_ && returnsFloat_) f_.toFloat().pushFloat(0.375).mul();
    }

    // A Float or Int expression of the parameters, the extra local (once
    // written) and constants.
    void value(bool isFloat, int depth) {
        if (depth == 0 || pick(3) == 0) {
            const int leaf = pick(6);
            if (leaf < 3 && arity_ > 0) {
                f_.loadLocal(static_cast<std::uint32_t>(pick(arity_)));
            } else if (leaf == 3 && written_) {
                f_.loadLocal(arity_);
            } else if (isFloat) {
                static constexpr double kFloats[] = {0.0, 0.5, -3.25, 1e308};
                f_.pushFloat(kFloats[pick(4)]);
            } else {
                // Divisors of every form Div and Mod take in line: a power
                // of two, others of either sign, one past 32 bits.
                static constexpr std::int64_t kInts[] = {
                    0, 1, -3, 7, 64, std::numeric_limits<std::int64_t>::min(), -10, 1009, std::int64_t{1} << 32};
                f_.pushInt(kInts[pick(static_cast<int>(std::size(kInts)))]);
            }
            return;
        }
        if (pick(5) == 0) {
            // Through the other kind and back.
            value(!isFloat, depth - 1);
            if (isFloat) {
                f_.toFloat();
            } else {
                f_.toInt();
            }
            return;
        }
        value(isFloat, depth - 1);
        value(isFloat, depth - 1);
        f_.emit(isFloat ? kFloatOps[pick(4)] : kIntOps[pick(static_cast<int>(std::size(kIntOps)))]);
        written_ = true;
    }

    std::uint16_t arity_;
    bool floats_;
    bool returnsFloat_;
    bool written_ = false;
};

// main(a, b) = f(a, b) + f(b, a), f a random function as above calling one
// to three small leaf functions (LeafFunction) from its statements and
// loops.
BytecodeProgram leafCalleesProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 2, 3);
    main.pushInt(7).storeGlobal("g").pushBool(false).storeGlobal("h").pushFloat(0.5).storeGlobal("x");
    main.loadLocal(0).loadLocal(1).call("f").storeLocal(2);
    main.loadLocal(1).loadLocal(0).call("f").loadLocal(2).addInt().ret();
    std::vector<Callee> callees;
    const int count = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < count; ++i) {
        const auto arity = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 4)(rng));
        const bool floats = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
        const Callee callee{"k" + std::to_string(i), arity, i % 2 == 1, floats};
        LeafFunction(rng, b.function(callee.name, arity, static_cast<std::uint16_t>(arity + 1)), arity, floats,
                     callee.returnsFloat)
            .build();
        callees.push_back(callee);
    }
    RandomFunction(rng, b.function("f", 2, kLocals), callees).build();
    return b.load();
}

TEST(JitRandomPrograms, LeafCalleesInPlaceOfTheirCallsAnswerAlike) {
    constexpr int kPrograms = 300;
    int leaves = 0;
    int leavesCompiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = leafCalleesProgram(static_cast<std::uint64_t>(seed));
        for (const auto& [a, b] : kMainArguments) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(a), Value::fromInt(b)}, registerRandomProgramModules);
            if (a != 3 || !hasName(runs.compiled.compiled, "f")) continue;
            for (const std::string name : {"k0", "k1", "k2"}) {
                if (!program.findFunction(name).has_value()) continue;
                ++leaves;
                if (hasName(runs.compiled.compiled, name)) ++leavesCompiled;
            }
        }
    }
    // Where f compiled, a third of its leaves did (176 of 571; the others
    // hold an operation the analysis keeps interpreted, such as a typed Int
    // operation on a Float, or were not called); a compiled f takes those
    // in place of their Calls (654 Calls of these seeds).
    EXPECT_GE(leavesCompiled, leaves / 4) << leaves;
}

// A member of a cycle of functions that call each other: parameter 0 counts
// down (a Call of a member passes it less one or two), the others are Ints,
// Bools or Floats; at or below zero it answers at once, else from an
// expression or two in which members (itself among them) are called, their
// Bool results as conditions and their Floats made Ints. The arithmetic may
// fail (a division or remainder by zero, a Float too large for an Int)
// anywhere down the calls.
class CycleMember : public RandomCode {
public:
    struct Shape {
        std::string name;
        std::vector<Opcode> params;  // the kind each takes, as the constant that makes one
        Opcode result;               // likewise
    };

    CycleMember(std::mt19937_64& rng, FunctionBuilder& f, const std::vector<Shape>& members, std::size_t self)
        : RandomCode(rng, f), members_(members), self_(members[self]) {}

    void build() {
        const std::string more = newLabel();
        f_.loadLocal(0).pushInt(pick(2)).leInt().jumpIfFalse(more);
        // No Call down there, so the calls end.
        calls_ = kCalls;
        result(0);
        calls_ = 0;
        f_.ret().label(more);
        intExpr(2);
        f_.storeLocal(extra());
        written_ = true;
        if (pick(2) == 0) {
            ifElse([&] { boolExpr(); }, [&] { result(2); }, [&] { result(1); });
            f_.ret();
            return;
        }
        result(2);
        f_.ret();
    }

private:
    std::uint32_t extra() const { return static_cast<std::uint32_t>(self_.params.size()); }

    // What the function returns, of its result's kind.
    void result(int depth) {
        intExpr(depth);
        if (self_.result == Opcode::ToFloat) f_.toFloat().pushFloat(0.5).mul();
        if (self_.result == Opcode::ToBool) f_.pushInt(pick(5) - 2).gtInt();
    }

    void boolExpr() {
        if (pick(2) == 0) {
            if (!call(Opcode::ToBool)) f_.pushBool(pick(2) == 0);
            return;
        }
        for (std::uint32_t p = 1; p < self_.params.size(); ++p) {
            if (self_.params[p] == Opcode::ToBool) {
                f_.loadLocal(p);
                return;
            }
        }
        intExpr(1);
        intExpr(1);
        f_.ltInt();
    }

    // A Call of a member whose result is of kind, with its arguments; false
    // where no member gives that kind.
    bool call(Opcode kind) {
        std::vector<const Shape*> giving;
        for (const Shape& m : members_) {
            if (m.result == kind) giving.push_back(&m);
        }
        if (giving.empty() || calls_ >= kCalls) return false;
        ++calls_;
        const Shape& callee = *giving[static_cast<std::size_t>(pick(static_cast<int>(giving.size())))];
        f_.loadLocal(0).pushInt(1 + pick(2)).subInt();
        for (std::size_t p = 1; p < callee.params.size(); ++p) argument(callee.params[p]);
        f_.call(callee.name);
        return true;
    }

    void argument(Opcode kind) {
        if (kind == Opcode::ToBool) {
            boolExpr();
        } else if (kind == Opcode::ToFloat) {
            intExpr(1);
            f_.toFloat().pushFloat(pick(2) == 0 ? 0.25 : 1e300).mul();
        } else {
            intExpr(1);
        }
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            const int leaf = pick(8);
            if (leaf < 2 && call(Opcode::ToInt)) return;
            if (leaf == 2 && call(Opcode::ToFloat)) {
                f_.toInt();
                return;
            }
            if (leaf == 3 && call(Opcode::ToBool)) {
                const std::string no = newLabel();
                const std::string done = newLabel();
                f_.jumpIfFalse(no).pushInt(3).jump(done).label(no).pushInt(-5).label(done);
                return;
            }
            if (leaf == 4 && written_) {
                f_.loadLocal(extra());
                return;
            }
            const auto p = static_cast<std::uint32_t>(pick(static_cast<int>(self_.params.size())));
            if (leaf == 5 || self_.params[p] == Opcode::ToBool) {
                f_.pushInt(pick(9) - 4);
            } else if (self_.params[p] == Opcode::ToFloat) {
                f_.loadLocal(p).toInt();
            } else {
                f_.loadLocal(p);
            }
            return;
        }
        intExpr(depth - 1);
        intExpr(depth - 1);
        static constexpr Opcode kOps[] = {Opcode::AddInt, Opcode::SubInt, Opcode::MulInt,
                                          Opcode::Div,    Opcode::Mod,    Opcode::BitXor};
        f_.emit(kOps[pick(static_cast<int>(std::size(kOps)))]);
    }

    static constexpr int kCalls = 2;  // at most, in the code past the opening test

    const std::vector<Shape>& members_;
    const Shape& self_;
    bool written_ = false;
    int calls_ = 0;
};

// main(n) = m0(n, ...): two to four functions m0.. that call each other
// (CycleMember), m0 calling m1 first so that they make a cycle.
BytecodeProgram cycleProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto draw = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    static constexpr Opcode kKinds[] = {Opcode::ToInt, Opcode::ToInt, Opcode::ToBool, Opcode::ToFloat};
    std::vector<CycleMember::Shape> members(static_cast<std::size_t>(2 + draw(3)));
    // Half the programs declare every member's kinds; a Bool parameter
    // needs its declaration, so the others take none.
    const bool declared = draw(2) == 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        members[i].name = "m" + std::to_string(i);
        members[i].params.push_back(Opcode::ToInt);
        for (int p = draw(3); p > 0; --p) {
            const Opcode kind = kKinds[draw(4)];
            members[i].params.push_back(kind == Opcode::ToBool && !declared ? Opcode::ToInt : kind);
        }
        members[i].result = kKinds[draw(4)];
    }
    const auto typeName = [](Opcode kind) {
        return kind == Opcode::ToBool ? "Bool" : kind == Opcode::ToFloat ? "Float" : "Int";
    };
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 1);
    main.loadLocal(0);
    for (std::size_t p = 1; p < members[0].params.size(); ++p) {
        if (members[0].params[p] == Opcode::ToBool) {
            main.pushBool(p % 2 == 0);
        } else if (members[0].params[p] == Opcode::ToFloat) {
            main.pushFloat(1.5);
        } else {
            main.pushInt(static_cast<std::int64_t>(p) + 2);
        }
    }
    main.call("m0").ret();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto arity = static_cast<std::uint16_t>(members[i].params.size());
        FunctionBuilder& f = b.function(members[i].name, arity, static_cast<std::uint16_t>(arity + 1));
        if (declared) {
            std::vector<BrackwenScript::Script::BytecodeParamInfo> params;
            for (std::size_t p = 0; p < arity; ++p)
                params.push_back({"p" + std::to_string(p), typeName(members[i].params[p]), false});
            f.signature(typeName(members[i].result), params);
        }
        if (i + 1 < members.size() || draw(2) == 0) {
            // The next member (or m0, closing the cycle) called first, its
            // result into the extra local the body may read.
            const CycleMember::Shape& next = members[(i + 1) % members.size()];
            const std::string more = "enter";
            f.loadLocal(0).pushInt(0).leInt().jumpIfTrue(more).loadLocal(0).pushInt(1).subInt();
            for (std::size_t p = 1; p < next.params.size(); ++p) {
                if (next.params[p] == Opcode::ToBool) {
                    f.pushBool(true);
                } else if (next.params[p] == Opcode::ToFloat) {
                    f.pushFloat(-2.5);
                } else {
                    f.loadLocal(0);
                }
            }
            f.call(next.name).pop().label(more);
        }
        CycleMember(rng, f, members, i).build();
    }
    return b.load();
}

TEST(JitRandomPrograms, CyclesOfCallsAnswerAlikeBothWays) {
    constexpr int kPrograms = 400;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = cycleProgram(static_cast<std::uint64_t>(seed));
        for (const std::int64_t n : {-1, 0, 3, 8}) {
            const BothRuns runs = runBothWays(program, {Value::fromInt(n)}, registerRandomProgramModules);
            if (n == 8 && hasName(runs.compiled.compiled, "m0") && hasName(runs.compiled.compiled, "m1")) ++compiled;
        }
    }
    // Most cycles compile as a group, m0 and m1 both with code (355 of
    // these seeds; in the others the whole group stays interpreted); a drop
    // here means cycles fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 80 / 100) << compiled;
}

// Random programs over arrays handed to compiled code: f(v, s) with v three
// Floats and s three structs {p: Float, q: Int}, reading and writing them by
// index (now and then past the end), through locals holding one of the
// structs, and through callees that answer nil (put) or a Float (twice),
// that take one of the structs and answer a Float (nudge), that answer
// the array they were given (pass), which f then holds instead, or that
// answer a struct they built (mkr), which f holds, reads and writes, the
// struct they were given (keep), or the array of structs they were given
// (passS), which f holds beside s and hands on to qOf; and the array of
// Floats the global gv holds, read and written by index.
// main makes the arrays, calls the callees once so that they compile for
// what they are given, runs f twice and prints every element.
class GivenArraysFunction : public RandomCode {
public:
    GivenArraysFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    // Locals: 0 v, 1 s, 2-3 Floats, 4 an Int, 5-6 loop counters, 7 a struct of
    // s, 8 a struct mkr built, 9 s again as passS answered it.
    static constexpr std::uint16_t kLocals = 10;

    void build() {
        f_.pushFloat(0.0).storeLocal(2).pushFloat(1.0).storeLocal(3).pushInt(0).storeLocal(4);
        f_.loadLocal(1).pushInt(0).arrLoad().storeLocal(7);
        f_.pushFloat(0.5).call("mkr").storeLocal(8);
        f_.loadLocal(1).call("passS").storeLocal(9);
        const int statements = 2 + pick(4);
        for (int i = 0; i < statements; ++i) statement(2, 0);
        if (pick(3) == 0) {
            f_.pushNil();
        } else {
            floatExpr(2);
        }
        f_.ret();
    }

private:
    // Mostly inside the three elements.
    void index() {
        if (pick(8) == 0) {
            f_.pushInt(3);
        } else if (loops_ > 0 && pick(4) == 0) {
            f_.loadLocal(5);
        } else {
            f_.pushInt(pick(3));
        }
    }

    void structOf() {
        if (pick(3) == 0) {
            f_.loadLocal(7);
        } else {
            f_.loadLocal(pick(4) == 0 ? 9 : 1);
            index();
            f_.arrLoad();
        }
    }

    void floatExpr(int depth) {
        if (depth == 0 || pick(3) == 0) {
            switch (pick(5)) {
                case 0:
                    f_.pushFloat(pick(2) == 0 ? 0.75 : -2.5);
                    break;
                case 1:
                    f_.loadLocal(static_cast<std::uint32_t>(2 + pick(2)));
                    break;
                case 2:
                    if (pick(3) == 0) {
                        f_.loadGlobal("gv");
                    } else {
                        f_.loadLocal(0);
                    }
                    index();
                    f_.arrLoad();
                    break;
                case 3:
                    if (pick(3) == 0) {
                        f_.loadLocal(8);
                    } else {
                        structOf();
                    }
                    f_.getField("p");
                    break;
                default:
                    intExpr(0);
                    f_.toFloat();
                    break;
            }
            return;
        }
        if (pick(4) == 0) {
            f_.loadLocal(0);
            index();
            f_.call("twice");
            return;
        }
        if (pick(6) == 0) {
            structOf();
            floatExpr(depth - 1);
            f_.call("nudge");
            return;
        }
        if (pick(8) == 0) {
            structOf();
            f_.call("keep").getField("p");
            return;
        }
        floatExpr(depth - 1);
        floatExpr(depth - 1);
        using Op = BrackwenScript::Script::VM::Opcode;
        static constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div};
        f_.emit(kOps[pick(4)]);
    }

    void intExpr(int depth) {
        if (depth == 0 || pick(2) == 0) {
            switch (pick(3)) {
                case 0:
                    f_.pushInt(pick(7) - 3);
                    break;
                case 1:
                    f_.loadLocal(4);
                    break;
                default:
                    if (pick(3) == 0) {
                        f_.loadLocal(8);
                    } else {
                        structOf();
                    }
                    f_.getField("q");
                    break;
            }
            return;
        }
        if (pick(6) == 0) {
            f_.loadLocal(pick(2) == 0 ? 1 : 9);
            index();
            f_.call("qOf");
            return;
        }
        intExpr(depth - 1);
        intExpr(depth - 1);
        f_.emit(pick(2) == 0 ? BrackwenScript::Script::VM::Opcode::AddInt : BrackwenScript::Script::VM::Opcode::MulInt);
    }

    void statement(int depth, int loops) {
        switch (depth == 0 ? pick(6) : pick(8)) {
            case 0:
                floatExpr(2);
                f_.storeLocal(static_cast<std::uint32_t>(2 + pick(2)));
                break;
            case 1:
                intExpr(2);
                f_.storeLocal(4);
                break;
            case 2:
                if (pick(3) == 0) {
                    f_.loadGlobal("gv");
                } else {
                    f_.loadLocal(0);
                }
                index();
                floatExpr(2);
                f_.arrStore().pop();
                break;
            case 3:
                if (pick(4) == 0) {
                    f_.loadLocal(8);
                } else {
                    structOf();
                }
                floatExpr(1);
                f_.setField("p").pop();
                break;
            case 4:
                structOf();
                intExpr(1);
                f_.setField("q").pop();
                break;
            case 5:
                if (pick(4) == 0) {
                    f_.loadLocal(0).call("pass").storeLocal(0);
                    break;
                }
                if (pick(3) == 0) {
                    floatExpr(1);
                    f_.call("mkr").storeLocal(8);
                    break;
                }
                if (pick(3) == 0) {
                    structOf();
                    f_.call("keep").storeLocal(7);
                    break;
                }

                if (pick(3) == 0) {
                    structOf();
                    floatExpr(1);
                    f_.call("nudge").pop();
                    break;
                }
                f_.loadLocal(0);
                index();
                floatExpr(1);
                f_.call("put").pop();
                break;
            case 6: {
                ifElse(
                    [&] {
                        floatExpr(1);
                        floatExpr(1);
                        f_.lt();
                    },
                    [&] { statement(depth - 1, loops); }, [&] { statement(depth - 1, loops); });
                break;
            }
            default: {
                if (loops == 2) {
                    statement(0, loops);
                    break;
                }
                countedLoop(static_cast<std::uint32_t>(5 + loops), 3, [&] { statement(depth - 1, loops + 1); });
                break;
            }
        }
    }
};

BytecodeProgram givenArraysProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    ProgramBuilder b;
    // main: 0 v, 1 s, 2 the struct being made, 3 the result
    FunctionBuilder& main = b.function("main", 0, 4);
    main.callHostId(8, 1, 0).storeLocal(0).callHostId(8, 1, 0).storeLocal(1);
    for (const double x : {0.5, -1.25, 2.0}) main.loadLocal(0).pushFloat(x).callHostId(8, 32, 2).pop();
    main.callHostId(8, 1, 0).storeLocal(3);
    for (const double x : {4.0, -0.5, 0.125}) main.loadLocal(3).pushFloat(x).callHostId(8, 32, 2).pop();
    main.loadLocal(3).storeGlobal("gv");
    for (int i = 0; i < 3; ++i) {
        main.loadLocal(1).newStruct("S").pushFloat(1.5 - i).setField("p").pushInt(2 + 5 * i).setField("q");
        main.callHostId(8, 32, 2).pop();
    }
    main.loadLocal(0).pushInt(0).pushFloat(0.5).call("put").pop();
    main.loadLocal(0).pushInt(1).call("twice").pop();
    main.loadLocal(1).pushInt(2).arrLoad().pushFloat(0.25).call("nudge").pop();
    main.loadLocal(0).call("pass").pop();
    main.pushFloat(0.25).call("mkr").pop();
    main.loadLocal(1).pushInt(1).arrLoad().call("keep").pop();
    main.loadLocal(1).call("passS").pop();
    main.loadLocal(1).pushInt(0).call("qOf").pop();
    main.loadLocal(0).loadLocal(1).call("f").pop().loadLocal(0).loadLocal(1).call("f").storeLocal(3);
    for (int i = 0; i < 3; ++i) {
        main.loadGlobal("gv").pushInt(i).arrLoad().callHostId(5, 1, 1).pop();
        main.loadLocal(0).pushInt(i).arrLoad().callHostId(5, 1, 1).pop();
        main.loadLocal(1).pushInt(i).arrLoad().getField("p").callHostId(5, 1, 1).pop();
        main.loadLocal(1).pushInt(i).arrLoad().getField("q").callHostId(5, 1, 1).pop();
    }
    main.loadLocal(3).ret();
    // put(v, i, x): v[i] = x; twice(v, i) = v[i] * 2.0
    b.function("put", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).arrStore().pop().pushNil().ret();
    b.function("twice", 2, 2).loadLocal(0).loadLocal(1).arrLoad().pushFloat(2.0).mul().ret();
    // nudge(t, x): t.p = t.p + x; t.q = t.q + 1; t.p
    FunctionBuilder& nudge = b.function("nudge", 2, 2);
    nudge.loadLocal(0).loadLocal(0).getField("p").loadLocal(1).add().setField("p").pop();
    nudge.loadLocal(0).loadLocal(0).getField("q").pushInt(1).addInt().setField("q").pop();
    nudge.loadLocal(0).getField("p").ret();
    // pass(v): v[2] = v[2] + 1.0; v
    FunctionBuilder& pass = b.function("pass", 1, 1);
    pass.loadLocal(0).pushInt(2).loadLocal(0).pushInt(2).arrLoad().pushFloat(1.0).add().arrStore().pop();
    pass.loadLocal(0).ret();
    // qOf(s, i) = s[i].q
    b.function("qOf", 2, 2).loadLocal(0).loadLocal(1).arrLoad().getField("q").ret();
    // passS(s): s[2].q = s[2].q * 2; s
    FunctionBuilder& passS = b.function("passS", 1, 1);
    passS.loadLocal(0).pushInt(2).arrLoad().loadLocal(0).pushInt(2).arrLoad().getField("q").pushInt(2).mulInt();
    passS.setField("q").pop().loadLocal(0).ret();
    // keep(t): t.q = t.q + 1; t
    FunctionBuilder& keep = b.function("keep", 1, 1);
    keep.loadLocal(0).loadLocal(0).getField("q").pushInt(1).addInt().setField("q").pop().loadLocal(0).ret();
    // mkr(x): {p: x, q: 1}, with q 2 and r true where x < 0
    FunctionBuilder& mkr = b.function("mkr", 1, 2);
    mkr.newStruct("R").pushFloat(0.0).setField("p").pushInt(1).setField("q").storeLocal(1);
    mkr.loadLocal(0).pushFloat(0.0).lt().jumpIfFalse("set");
    mkr.loadLocal(1).pushInt(2).setField("q").pushBool(true).setField("r").pop();
    mkr.label("set").loadLocal(1).loadLocal(0).setField("p").pop().loadLocal(1).ret();
    GivenArraysFunction(rng, b.function("f", 2, GivenArraysFunction::kLocals)).build();
    return b.load();
}

TEST(JitRandomPrograms, GivenArraysAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BothRuns runs =
            runBothWays(givenArraysProgram(static_cast<std::uint64_t>(seed)), {}, registerRandomProgramModules);
        EXPECT_TRUE(hasName(runs.compiled.compiled, "put") && hasName(runs.compiled.compiled, "twice") &&
                    hasName(runs.compiled.compiled, "nudge") && hasName(runs.compiled.compiled, "pass") &&
                    hasName(runs.compiled.compiled, "mkr") && hasName(runs.compiled.compiled, "keep") &&
                    hasName(runs.compiled.compiled, "passS") && hasName(runs.compiled.compiled, "qOf"));
        if (hasName(runs.compiled.compiled, "f")) ++compiled;
    }
    // Every one of these seeds compiles f.
    EXPECT_GE(compiled, kPrograms * 95 / 100) << compiled;
}

// Random programs over arrays of Bools and of Floats the function builds:
// f(a, b) pushes, fills, writes and reads them by index (now and then past
// the end, or a value of another kind, which keeps f interpreted), branches
// on their elements, hands the Bool array to a compiled callee (anyTrue)
// and takes one from another (flags).
class ElementKindsFunction : public RandomCode {
public:
    ElementKindsFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    // Locals: 0-1 parameters, 2 an Int, 3 a Float, 4-5 loop counters, 6 the
    // Bools, 7 the Floats.
    static constexpr std::uint16_t kLocals = 8;

    void build() {
        f_.pushInt(0).storeLocal(2).pushFloat(0.0).storeLocal(3);
        if (pick(3) == 0) {
            f_.pushInt(1 + pick(4)).call("flags").storeLocal(6);
        } else {
            f_.callHostId(8, 1, 0).storeLocal(6);
            f_.loadLocal(6).pushBool(pick(2) == 0).callHostId(8, 32, 2).pop();
        }
        f_.callHostId(8, 1, 0).storeLocal(7);
        f_.loadLocal(7).pushFloat(0.5).callHostId(8, 32, 2).pop();
        const int statements = 2 + pick(5);
        for (int i = 0; i < statements; ++i) statement(2, 0);
        f_.loadLocal(2).loadLocal(3).toInt().addInt().loadLocal(6).callHostId(8, 7, 1).addInt();
        f_.loadLocal(7).callHostId(8, 7, 1).addInt().ret();
    }

private:
    // Mostly inside the elements, which number at least one.
    void index() {
        if (pick(10) == 0) {
            f_.pushInt(pick(2) == 0 ? -1 : 9);
        } else if (loops_ > 0 && pick(3) == 0) {
            f_.loadLocal(4);
        } else {
            f_.pushInt(0);
        }
    }

    void boolExpr() {
        switch (pick(4)) {
            case 0:
                f_.loadLocal(6);
                index();
                f_.arrLoad();
                break;
            case 1:
                f_.loadLocal(6).call("anyTrue");
                break;
            case 2:
                f_.loadLocal(0).loadLocal(2).ltInt();
                break;
            default:
                f_.loadLocal(7);
                index();
                f_.arrLoad().loadLocal(3).lt();
                break;
        }
    }

    void floatExpr() {
        if (pick(2) == 0) {
            f_.loadLocal(7);
            index();
            f_.arrLoad();
        } else {
            f_.loadLocal(3).pushFloat(pick(2) == 0 ? 1.5 : -0.25).add();
        }
    }

    void statement(int depth, int loops) {
        switch (depth == 0 ? pick(6) : pick(8)) {
            case 0:
                f_.loadLocal(6);
                // Now and then an Int among the Bools.
                if (pick(12) == 0) {
                    f_.pushInt(1);
                } else {
                    boolExpr();
                }
                f_.callHostId(8, 32, 2).pop();
                break;
            case 1:
                f_.loadLocal(6);
                index();
                boolExpr();
                f_.arrStore().pop();
                break;
            case 2:
                f_.loadLocal(7);
                index();
                floatExpr();
                f_.arrStore().pop();
                break;
            case 3:
                f_.loadLocal(7);
                if (pick(12) == 0) {
                    f_.pushBool(true);
                } else {
                    floatExpr();
                }
                f_.callHostId(8, 32, 2).pop();
                break;
            case 4:
                floatExpr();
                f_.storeLocal(3);
                break;
            case 5: {
                // Now and then the other array's kind.
                const bool bools = pick(2) == 0;
                f_.loadLocal(bools != (pick(12) == 0) ? 6 : 7).pushInt(1 + pick(3));
                if (bools) {
                    f_.pushBool(pick(2) == 0);
                } else {
                    f_.pushFloat(0.75);
                }
                f_.callHostId(8, 81, 3).pop();
                break;
            }
            case 6: {
                ifElse([&] { boolExpr(); },
                       [&] {
                           f_.loadLocal(2).pushInt(1 + pick(5)).addInt().storeLocal(2);
                           statement(depth - 1, loops);
                       },
                       [&] { statement(depth - 1, loops); });
                break;
            }
            default: {
                if (loops == 2) {
                    statement(0, loops);
                    break;
                }
                countedLoop(static_cast<std::uint32_t>(4 + loops), 3, [&] { statement(depth - 1, loops + 1); });
                break;
            }
        }
    }
};

BytecodeProgram elementKindsProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    ProgramBuilder b;
    // The callees' first Calls give them arrays, for which they compile.
    b.function("main", 2, 2).pushInt(2).call("flags").call("anyTrue").pop().loadLocal(0).loadLocal(1).call("f").ret();
    // anyTrue(a): whether an element is true.
    FunctionBuilder& any = b.function("anyTrue", 1, 2);
    any.pushInt(0).storeLocal(1).label("each").loadLocal(1).loadLocal(0).callHostId(8, 7, 1).ltInt();
    any.jumpIfFalse("none").loadLocal(0).loadLocal(1).arrLoad().jumpIfFalse("next").pushBool(true).ret();
    any.label("next").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("each").label("none").pushBool(false).ret();
    // flags(n): n Bools, alternately true and false.
    FunctionBuilder& flags = b.function("flags", 1, 3);
    flags.callHostId(8, 1, 0).storeLocal(1).pushInt(0).storeLocal(2);
    flags.label("each").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("made");
    flags.loadLocal(1).loadLocal(2).pushInt(2).mod().pushInt(0).eqInt().callHostId(8, 32, 2).pop();
    flags.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("each").label("made").loadLocal(1).ret();
    ElementKindsFunction(rng, b.function("f", 2, ElementKindsFunction::kLocals)).build();
    return b.load();
}

TEST(JitRandomPrograms, ArraysOfBoolsAndFloatsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BothRuns runs = runBothWays(elementKindsProgram(static_cast<std::uint64_t>(seed)),
                                          {Value::fromInt(3), Value::fromInt(-2)}, registerRandomProgramModules);
        if (hasName(runs.compiled.compiled, "f")) ++compiled;
    }
    // The rest put a value of another kind into an array (58 of these 300
    // seeds).
    EXPECT_GE(compiled, kPrograms * 3 / 4) << compiled;
}

// Random programs over an array of Strings f builds: f(a, b) pushes, fills,
// writes and reads it by index (now and then past the end, or a value of
// another kind, which keeps f interpreted), branches on texts compared,
// keeps elements in a String local
// that it appends to (a text the array shares must not change), prints
// them, counts them in a dictionary keyed by them, whose counts typed Int
// instructions take, and keeps them in the String fields of records of
// another dictionary and of an array of records it builds, read and written
// over (now and then of a missing record or past the array's end).
class StringElementsFunction : public RandomCode {
public:
    StringElementsFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    // Locals: 0-1 parameters, 2 an Int, 3 a String, 4-5 loop counters, 6 the
    // Strings, 7 a dictionary of Ints keyed by them, 8 one of records (a
    // String name, an Int n) under the keys 0 to 2, 9 an array of such
    // records (made again now and then), 10 one of its records.
    static constexpr std::uint16_t kLocals = 11;

    void build() {
        // A text of its own in the String local, which a sum may change in
        // place while nothing shares it.
        f_.pushInt(0).storeLocal(2).pushString("s").pushInt(0).toString().add().storeLocal(3);
        core("newArray", 0).storeLocal(6);
        newDict(7);
        f_.loadLocal(6).pushString("first");
        core("arrayPush", 2).pop();
        newDict(8);
        for (int key = 0; key < 3; ++key) putRecord(key);
        core("newArray", 0).storeLocal(9);
        pushRecord();
        f_.loadLocal(9).pushInt(0).arrLoad().storeLocal(10);
        const int statements = 2 + pick(5);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(2).loadLocal(6);
        core("arrayCount", 1).addInt().loadLocal(7);
        core("dictCount", 1).pushInt(100).mulInt().addInt().ret();
    }

private:
    // records[key] = {name: a text, n: the Int variable}.
    void putRecord(int key) {
        f_.loadLocal(8).pushInt(key).newStruct("Named");
        textExpr();
        f_.setField("name").loadLocal(2).setField("n");
        core("dictSet", 3).pop();
    }

    // A record pushed into the array of records.
    void pushRecord() {
        f_.loadLocal(9).newStruct("Named");
        textExpr();
        f_.setField("name").loadLocal(2).setField("n");
        core("arrayPush", 2).pop();
    }

    // One of the records, now and then under a key that has none.
    void record() {
        f_.loadLocal(8).pushInt(pick(12) == 0 ? 5 : pick(3));
        core("dictGet", 2);
    }

    // Mostly inside the elements, which number at least one.
    void index() {
        if (pick(10) == 0) {
            f_.pushInt(pick(2) == 0 ? -1 : 9);
        } else if (loops_ > 0 && pick(3) == 0) {
            f_.loadLocal(4);
        } else if (pick(2) == 0) {
            // The last element, often the latest pushed.
            f_.loadLocal(6);
            core("arrayCount", 1).pushInt(1).subInt();
        } else {
            f_.pushInt(0);
        }
    }

    void element() {
        f_.loadLocal(6);
        index();
        f_.arrLoad();
    }

    void textExpr() {
        switch (pick(5)) {
            case 0:
                f_.pushString(pick(2) == 0 ? "k" : "");
                break;
            case 1:
                f_.loadLocal(3);
                break;
            case 2:
                element();
                break;
            case 3:
                element();
                f_.pushString("+").add();
                break;
            default:
                f_.loadLocal(2).toString();
                break;
        }
    }

    void statement(int depth) {
        switch (depth == 0 ? pick(14) : pick(16)) {
            case 0:
                f_.loadLocal(6);
                // Now and then an Int among the Strings.
                if (pick(15) == 0) {
                    f_.pushInt(1);
                } else {
                    textExpr();
                }
                core("arrayPush", 2).pop();
                break;
            case 1:
                f_.loadLocal(6);
                index();
                textExpr();
                f_.arrStore().pop();
                break;
            case 2:
                element();
                f_.storeLocal(3);
                break;
            case 3:
                // s = s + element: the sum may be made in the local's text
                // only where nothing else shares it.
                f_.loadLocal(3);
                textExpr();
                f_.add().storeLocal(3);
                break;
            case 4:
                textExpr();
                f_.callHostId(5, 1, 1).pop();  // debug.print
                break;
            case 5:
                f_.loadLocal(7);
                textExpr();
                f_.loadLocal(2);
                core("dictSet", 3).pop();
                break;
            case 6: {
                f_.loadLocal(7);
                textExpr();
                const std::string absent = newLabel();
                core("dictContains", 2).jumpIfFalse(absent);
                f_.loadLocal(2).pushInt(1 + pick(5)).addInt().storeLocal(2).label(absent);
                break;
            }
            case 7:
                f_.loadLocal(6).pushInt(1 + pick(3));
                textExpr();
                core("arrayFill", 3).pop();
                break;
            case 8:
                // A count read and multiplied once its other operand is
                // computed: a missing key fails there as a typed Int
                // instruction does on nil.
                f_.loadLocal(7);
                textExpr();
                core("dictGet", 2).loadLocal(2).pushInt(1 + pick(3)).addInt().mulInt().storeLocal(2);
                break;
            case 9:
                putRecord(pick(3));
                break;
            case 10:
                // A name read, into the String local or printed.
                record();
                f_.getField("name");
                if (pick(2) == 0) {
                    f_.storeLocal(3);
                } else {
                    f_.callHostId(5, 1, 1).pop();
                }
                break;
            case 11:
                // A name written over, through the record read.
                record();
                textExpr();
                f_.setField("name").pop();
                break;
            case 12:
                // The records the array held let go (the record local may
                // then hold the last share of one).
                if (pick(4) == 0) core("newArray", 0).storeLocal(9);
                pushRecord();
                break;
            case 13:
                // A record of the array: its name read or written over.
                f_.loadLocal(9);
                if (pick(10) == 0) {
                    f_.pushInt(7);
                } else {
                    f_.loadLocal(9);
                    core("arrayCount", 1).pushInt(1).subInt();
                }
                f_.arrLoad();
                // Now and then through the record local.
                if (pick(2) == 0) f_.storeLocal(10).loadLocal(10);
                if (pick(2) == 0) {
                    f_.getField("name").storeLocal(3);
                } else {
                    textExpr();
                    f_.setField("name").pop();
                }
                break;
            case 14:
                ifElse(
                    [&] {
                        // A count against a parameter, two texts compared,
                        // or a text compared with an Int (never equal).
                        switch (pick(4)) {
                            case 0:
                                f_.loadLocal(6);
                                core("arrayCount", 1).loadLocal(0).ltInt();
                                break;
                            case 1:
                                textExpr();
                                f_.loadLocal(2);
                                f_.eq();
                                break;
                            default:
                                textExpr();
                                textExpr();
                                if (pick(2) == 0) {
                                    f_.eq();
                                } else {
                                    f_.neq();
                                }
                                break;
                        }
                    },
                    [&] { statement(depth - 1); }, [&] { statement(depth - 1); });
                break;
            default:
                if (loops_ == 2) {
                    statement(0);
                    break;
                }
                countedLoop(static_cast<std::uint32_t>(4 + loops_), 3, [&] {
                    statement(depth - 1);
                    statement(depth - 1);
                });
                break;
        }
    }
};

BytecodeProgram stringElementsProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
    StringElementsFunction(rng, b.function("f", 2, StringElementsFunction::kLocals)).build();
    return b.load();
}

TEST(JitRandomPrograms, ArraysOfStringsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BothRuns runs = runBothWays(stringElementsProgram(static_cast<std::uint64_t>(seed)),
                                          {Value::fromInt(3), Value::fromInt(-2)}, registerRandomProgramModules);
        if (hasName(runs.compiled.compiled, "f")) ++compiled;
    }
    EXPECT_GE(compiled, kPrograms * 3 / 4) << compiled;
}

// Random programs over dictionaries f builds: f(a, b) with 0-1 its
// parameters, 2-4 Int variables, 5-6 loop counters, 7 a dictionary of Ints
// and 8 one of Floats (made again now and then), 9 a read that may be nil,
// 10 a dictionary of Int keys only and 11 the array of its keys, 12 a
// String key (a constant's text, or a sum made from a number), 13 a set of
// keys (filled, tested, emptied, counted, made again), 14 an array of texts
// (constants and sums, its elements replaced now and then);
// keys of every kind compiled code hands the table (Ints, mostly ones set
// at the start so that reads find them, Strings (constants, the local's,
// sums in their own slots, elements of the array read at once or past its
// end), Bools, Nil), reads taken
// through nil tests, forced, taken by typed Int instructions (at once or
// from a local) or by generic arithmetic (which fail on a missing key),
// contains, count, removal (of Floats where its answer is dropped), the
// generic indexGet and indexSet, the keys of Int keys, and the counter idiom
// (contains, read, store of one key) with what may change the key or the
// table between the lookups. main(a, b) = f(a, b) + f(b, a).
class DictionaryFunction : public RandomCode {
public:
    DictionaryFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 15;

    void build() {
        for (std::uint32_t v = 2; v <= 4; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        f_.pushString(pick(2) == 0 ? "k" : "k1").storeLocal(kText);
        core("newArray", 0).storeLocal(kTexts);
        for (int i = 0; i < kTextCount; ++i) {
            f_.loadLocal(kTexts);
            if (pick(2) == 0) {
                textSum();
            } else {
                f_.pushString(i % 2 == 0 ? "k" : "zz");
            }
            core("arrayPush", 2).pop();
        }
        core("setNew", 0).storeLocal(kSet);
        for (int i = pick(4); i > 0; --i) {
            f_.loadLocal(kSet);
            key();
            core("setInsert", 2).pop();
        }
        newDict(kInts);
        newDict(kFloats);
        // Most keys are there at first, so that most reads find theirs.
        for (std::int64_t k = 0; k < 6; ++k) {
            if (pick(4) == 0) continue;
            f_.loadLocal(kInts).pushInt(k).pushInt(k + 1);
            core("dictSet", 3).pop();
        }
        f_.loadLocal(kInts).pushString("k").pushInt(9);
        core("dictSet", 3).pop();
        f_.loadLocal(kInts).pushBool(true).pushInt(10);
        core("dictSet", 3).pop();
        if (pick(3) != 0) {
            f_.loadLocal(kInts).pushString("").pushInt(11);
            core("dictSet", 3).pop();
            f_.loadLocal(kInts).pushBool(false).pushInt(12);
            core("dictSet", 3).pop();
            f_.loadLocal(kInts).pushNil().pushInt(13);
            core("dictSet", 3).pop();
            f_.loadLocal(kFloats).pushString("k").pushFloat(2.5);
            core("dictSet", 3).pop();
        }
        for (std::int64_t k = 0; k < 4; ++k) {
            f_.loadLocal(kFloats).pushInt(k).pushFloat(0.5 * static_cast<double>(k) - 0.25);
            core("dictSet", 3).pop();
        }
        newDict(kByInt);
        for (std::int64_t k : {5, -7}) {
            f_.loadLocal(kByInt).pushInt(k).pushInt(k * 2);
            core("dictSet", 3).pop();
        }
        keys();
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(kInts);
        core("dictCount", 1).pushInt(1000).mulInt();
        intExpr(2);
        f_.addInt().loadLocal(kSet);
        core("setCount", 1).pushInt(100000).mulInt().addInt().ret();
    }

private:
    static constexpr std::uint32_t kInts = 7;
    static constexpr std::uint32_t kFloats = 8;
    static constexpr std::uint32_t kRead = 9;
    static constexpr std::uint32_t kByInt = 10;
    static constexpr std::uint32_t kKeys = 11;
    static constexpr std::uint32_t kText = 12;
    static constexpr std::uint32_t kSet = 13;
    static constexpr std::uint32_t kTexts = 14;
    static constexpr int kTextCount = 5;

    // An element of the array of texts: mostly one inside, now and then one
    // a loop counter names (which may lie past its end).
    void textElement() {
        f_.loadLocal(kTexts);
        if (pick(8) == 0) {
            f_.loadLocal(static_cast<std::uint32_t>(5 + pick(2)));
        } else {
            f_.pushInt(pick(kTextCount));
        }
        f_.arrLoad();
    }

    // A set's row: an insert, contains test or removal whose answer picks
    // the value a variable takes, its count, or a fresh set.
    void setStatement() {
        switch (pick(6)) {
            case 0:
            case 1:
            case 2: {
                const char* rows[] = {"setInsert", "setContains", "setRemove"};
                f_.loadLocal(kSet);
                key();
                core(rows[pick(3)], 2);
                const std::string no = newLabel();
                const std::string done = newLabel();
                const std::uint32_t v = variable();
                f_.jumpIfFalse(no).loadLocal(v).pushInt(3).addInt().storeLocal(v).jump(done);
                f_.label(no).loadLocal(v).pushInt(5).mulInt().storeLocal(v).label(done);
                break;
            }
            case 3:
                f_.loadLocal(kSet);
                key();
                core(pick(2) == 0 ? "setInsert" : "setRemove", 2).pop();
                break;
            case 4:
                f_.loadLocal(kSet);
                core("setCount", 1).storeLocal(variable());
                break;
            default:
                core("setNew", 0).storeLocal(kSet);
                break;
        }
    }

    // "k<n>" or "<n>": present where a store made it so.
    void textSum() {
        f_.pushString(pick(2) == 0 ? "k" : "");
        intExpr(0);
        f_.toString().add();
    }

    void keys() {
        f_.loadLocal(kByInt);
        core("dictKeysSnapshot", 1).storeLocal(kKeys);
    }

    std::uint32_t variable() { return static_cast<std::uint32_t>(2 + pick(3)); }

    void intExpr(int depth) {
        intTree(depth, [&] {
            if (pick(4) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(5)));
            }
        });
    }

    void key() {
        switch (pick(15)) {
            case 13:
            case 14:
                textElement();
                break;
            case 10:
            case 11:
                f_.loadLocal(kText);
                break;
            case 12:
                textSum();
                break;
            case 0:
                f_.pushString(pick(2) == 0 ? "k" : "");
                break;
            case 1:
                f_.pushBool(pick(2) == 0);
                break;
            case 2:
                f_.pushNil();
                break;
            case 3:
                intExpr(1);
                break;
            case 4:
                f_.loadLocal(static_cast<std::uint32_t>(5 + pick(2)));
                break;
            default:
                f_.pushInt(pick(4));
                break;
        }
    }

    // Stores and removals take the local's text more often, so that an entry
    // a store made is removed with its answer read by the table's code.
    void storedKey() {
        if (pick(3) == 0) {
            f_.loadLocal(kText);
        } else {
            key();
        }
    }

    // A key a later lookup can name again: the local's text, an Int
    // variable or loop counter (local >= 0), or a constant.
    struct RepeatableKey {
        std::function<void()> push;
        std::int32_t local = -1;
    };
    RepeatableKey repeatableKey() {
        switch (pick(5)) {
            case 0:
            case 1:
                return {[this] { f_.loadLocal(kText); }, static_cast<std::int32_t>(kText)};
            case 2: {
                const auto local = static_cast<std::uint32_t>(2 + pick(5));
                return {[this, local] { f_.loadLocal(local); }, static_cast<std::int32_t>(local)};
            }
            case 3: {
                const std::string text = pick(2) == 0 ? "k" : "k1";
                return {[this, text] { f_.pushString(text); }};
            }
            default: {
                const std::int64_t k = pick(7);
                return {[this, k] { f_.pushInt(k); }};
            }
        }
    }

    // Between two lookups of one key: nothing, or what may change the key
    // or the table under it (another key stored, which may grow it; the key
    // removed; the table replaced, where no entry of the operand stack holds
    // it; the key's local written).
    void betweenLookups(const RepeatableKey& key, bool tableHeld) {
        switch (pick(8)) {
            case 0:
                f_.loadLocal(kInts);
                intExpr(1);
                intExpr(0);
                core("dictSet", 3).pop();
                break;
            case 1:
                f_.loadLocal(kInts);
                key.push();
                core("dictRemove", 2).pop();
                break;
            case 2:
                if (!tableHeld) newDict(kInts);
                break;
            case 3:
            case 4:
                if (key.local == static_cast<std::int32_t>(kText)) {
                    textSum();
                    f_.storeLocal(kText);
                } else if (key.local >= 2 && key.local <= 4) {
                    // An Int variable; a loop counter is only read, as
                    // writing it could keep its loop from ending.
                    intExpr(1);
                    f_.storeLocal(static_cast<std::uint32_t>(key.local));
                }
                break;
            case 5:
                intExpr(1);
                f_.storeLocal(variable());
                break;
            default:
                break;
        }
    }

    // The counter idiom: where the key is there its value and more, else a
    // first value; the read forced, taken by a typed Int instruction or by
    // generic arithmetic.
    void counted(int depth) {
        const RepeatableKey key = repeatableKey();
        ifElse(
            [&] {
                f_.loadLocal(kInts);
                key.push();
                core("dictContains", 2);
            },
            [&] {
                if (depth > 0 && pick(2) == 0) betweenLookups(key, false);
                f_.loadLocal(kInts);
                key.push();
                f_.loadLocal(kInts);
                key.push();
                switch (pick(3)) {
                    case 0:
                        core("dictGet", 2).unwrap();
                        intExpr(0);
                        f_.addInt();
                        break;
                    case 1:
                        core("dictGet", 2);
                        intExpr(0);
                        f_.addInt();
                        break;
                    default:
                        core("dictGet", 2).pushInt(1).add();
                        break;
                }
                if (pick(4) == 0) betweenLookups(key, true);
                core("dictSet", 3).pop();
            },
            [&] {
                if (pick(3) == 0) betweenLookups(key, false);
                f_.loadLocal(kInts);
                key.push();
                intExpr(0);
                core("dictSet", 3).pop();
            });
    }

    void statement(int depth) {
        switch (depth == 0 ? pick(8) : pick(16)) {
            case 15:
                // An element replaced: a later lookup lent it reads the new
                // text, a set or table that took the old one keeps its own.
                f_.loadLocal(kTexts).pushInt(pick(kTextCount));
                textSum();
                f_.arrStore().pop();
                break;
            case 11:
            case 12:
                counted(depth);
                break;
            case 13:
            case 14:
                setStatement();
                break;
            case 0:
                f_.loadLocal(kInts);
                storedKey();
                intExpr(2);
                core(pick(4) == 0 ? "indexSet" : "dictSet", 3).pop();
                break;
            case 1: {
                // A read through its nil test.
                const std::string missing = newLabel();
                const std::string done = newLabel();
                const std::uint32_t v = variable();
                f_.loadLocal(kInts);
                key();
                core(pick(4) == 0 ? "indexGet" : "dictGet", 2).jumpIfNil(missing).storeLocal(v).jump(done);
                f_.label(missing).pushInt(-1).storeLocal(v).label(done);
                break;
            }
            case 2:
                // A missing key fails here: forced, or taken by a typed Int
                // instruction as its left or right operand.
                switch (pick(4)) {
                    case 3:
                        // Kept in a local first.
                        f_.loadLocal(kInts);
                        key();
                        core("dictGet", 2).storeLocal(kRead).loadLocal(kRead);
                        intExpr(0);
                        f_.subInt();
                        break;
                    case 0:
                        f_.loadLocal(kInts);
                        key();
                        core("dictGet", 2).unwrap();
                        intExpr(1);
                        f_.addInt();
                        break;
                    case 1:
                        f_.loadLocal(kInts);
                        key();
                        core("dictGet", 2);
                        intExpr(0);
                        f_.emit(pick(2) == 0 ? Opcode::SubInt : Opcode::MulInt);
                        break;
                    default:
                        intExpr(1);
                        f_.loadLocal(kInts);
                        key();
                        core("dictGet", 2).addInt();
                        break;
                }
                f_.storeLocal(variable());
                break;
            case 3:
                ifElse(
                    [&] {
                        f_.loadLocal(kInts);
                        key();
                        core("dictContains", 2);
                    },
                    [&] { statement(depth == 0 ? 0 : depth - 1); }, [&] { f_.pushInt(7).storeLocal(variable()); });
                break;
            case 4: {
                const bool dropped = pick(2) == 0;
                // Only an answer that is dropped may be a Float.
                f_.loadLocal(dropped && pick(3) == 0 ? kFloats : kInts);
                storedKey();
                core("dictRemove", 2);
                if (dropped) {
                    f_.pop();
                } else {
                    // Kept in a local, tested later.
                    const std::string missing = newLabel();
                    f_.storeLocal(kRead).loadLocal(kRead).jumpIfNil(missing).loadLocal(2).addInt().storeLocal(2);
                    f_.label(missing);
                }
                break;
            }
            case 5:
                f_.loadLocal(pick(2) == 0 ? kInts : kFloats);
                core("dictCount", 1).storeLocal(variable());
                break;
            case 6:
                if (pick(2) == 0) {
                    f_.loadLocal(kFloats);
                    key();
                    intExpr(1);
                    f_.toFloat().pushFloat(0.5).mul();
                    core("dictSet", 3).pop();
                    break;
                }
                // A read generic arithmetic takes (which fails on a missing
                // key), of either dictionary, with a constant or an Int
                // expression (now and then as a Float) the other operand.
                f_.loadLocal(pick(2) == 0 ? kInts : kFloats);
                key();
                core("dictGet", 2);
                if (pick(3) == 0) {
                    intExpr(2);
                    if (pick(2) == 0) f_.toFloat();
                } else {
                    f_.pushFloat(0.25);
                }
                f_.emit(pick(2) == 0 ? Opcode::Add : Opcode::Mul).toInt().storeLocal(variable());
                break;
            case 7:
                // Now and then a fresh dictionary; Int keys only, and their
                // array in the dictionary's order.
                switch (pick(7)) {
                    case 0:
                        newDict(pick(2) == 0 ? kInts : kFloats);
                        break;
                    case 6:
                        textSum();
                        f_.storeLocal(kText);
                        break;
                    case 1:
                    case 2:
                        f_.loadLocal(kByInt);
                        intExpr(1);
                        intExpr(1);
                        core("dictSet", 3).pop();
                        break;
                    case 3:
                        keys();
                        break;
                    default:
                        // The last key, or the count.
                        if (pick(2) == 0) {
                            f_.loadLocal(kKeys).loadLocal(kKeys).callHostId(8, 7, 1).pushInt(1).subInt().arrLoad();
                        } else {
                            f_.loadLocal(kKeys).callHostId(8, 7, 1);  // arrayCount
                        }
                        f_.storeLocal(variable());
                        break;
                }
                break;
            case 8:
            case 9:
                loopOfTwo(depth, [&](int d) { statement(d); });
                break;
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }
};

// runCalledBothWays with this file's modules.
template <class Function>
int runCalledTwice(int programs, std::uint64_t seedFactor) {
    return runCalledBothWays<Function>(programs, seedFactor, registerRandomProgramModules);
}

TEST(JitRandomPrograms, DictionariesAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<DictionaryFunction>(kPrograms, 0xD1C7ULL);
    // 274 of these 300 compile (a third of the runs fail on a missing key);
    // a drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

// Random programs over a dictionary whose Int keys come in runs, which the
// table keeps as a plain array of values once it holds 8 entries in nodes:
// f(a, b) with 0-1 its parameters, 2-4 Int variables, 5-6 loop counters, 7
// the dictionary, 8 and 9 the base and length of the run last stored, 10 the
// run's counter, 11 a snapshot of the keys, 12 a read kept, 13 a walk's
// counter, 14 what f answers mixed from its reads, 15 the run's stride
// (its keys base, base + stride, ...). f fills the dictionary
// with scattered Int keys and text keys (now and then too few for a run to
// start), then stores runs from a random base (0, negative, a parameter's
// multiple, next to the nodes' keys or among them, near either end of the
// Int range, where the keys wrap; some past 64 entries, which bars the
// table's runs once dissolved), now and then broken part-way by a far Int,
// the key just before the run, one ahead that the run reaches later, a text
// or a Bool. Between and after: reads of keys inside, just before, at and
// past the run's ends (through nil tests, forced, by typed Int instructions
// and by generic arithmetic), stores to held keys and to the run's next,
// contains, count, removals of the last key and of one in the middle,
// walks that stop part-way, the counter idiom with what may move or dissolve
// the run between its lookups, and a fresh table. main(a, b) = f(a, b) +
// f(b, a).
class DictionaryRunsFunction : public RandomCode {
public:
    // With probe, f hands its dictionary to test.dense after each of its
    // top-level statements and runs (the rest of f as without).
    DictionaryRunsFunction(std::mt19937_64& rng, FunctionBuilder& f, bool probe = false)
        : RandomCode(rng, f), probe_(probe) {}

    static constexpr std::uint16_t kLocals = 16;
    // What f prints where its table lost a value it was just given.
    static constexpr std::string_view kLost = "lost";

    void build() {
        for (std::uint32_t v = 2; v <= 4; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        for (const std::uint32_t local : {5u, 6u, kBase, kLength, kStep, kRead, kWalked, kMix})
            f_.pushInt(0).storeLocal(local);
        f_.pushInt(1).storeLocal(kStride);
        core("newArray", 0).storeLocal(kKeys);
        texts_ = pick(3) == 0;
        fresh();
        run();
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) {
            statement(2);
            probe();
        }
        f_.loadLocal(kDict);
        core("dictCount", 1).pushInt(1'000'003).mulInt().loadLocal(kMix).addInt();
        for (std::uint32_t v = 2; v <= 4; ++v) f_.loadLocal(v).addInt();
        f_.ret();
    }

private:
    static constexpr std::uint32_t kDict = 7;
    static constexpr std::uint32_t kBase = 8;
    static constexpr std::uint32_t kLength = 9;
    static constexpr std::uint32_t kStep = 10;
    static constexpr std::uint32_t kKeys = 11;
    static constexpr std::uint32_t kRead = 12;
    static constexpr std::uint32_t kWalked = 13;
    static constexpr std::uint32_t kMix = 14;
    static constexpr std::uint32_t kStride = 15;
    static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t kFar = 1'000'000'007;

    void probe() {
        if (!probe_) return;
        f_.loadLocal(kDict).callHost("test", "dense", 1).pop();
    }

    std::uint32_t variable() { return static_cast<std::uint32_t>(2 + pick(3)); }

    // The run's key at the position that `position` pushes: base + position
    // * stride.
    template <class Position>
    void runKeyAt(const Position& position) {
        f_.loadLocal(kBase);
        position();
        f_.loadLocal(kStride).mulInt().addInt();
    }

    void intExpr(int depth) {
        intTree(depth, [&] {
            if (pick(4) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(5)));
            }
        });
    }

    // mix = mix * 31 + the Int x pushes (wrapping, as both ways wrap).
    template <class X>
    void mixIn(const X& x) {
        f_.loadLocal(kMix).pushInt(31).mulInt();
        x();
        f_.addInt().storeLocal(kMix);
    }

    // A fresh dictionary with entries in nodes: Int keys scattered about a
    // region (some of which a run from that region reaches), and text keys.
    void fresh() {
        newDict(kDict);
        nodeInts_.clear();
        const int entries = pick(6) == 0 ? 4 + pick(4) : 8 + pick(6);
        switch (pick(4)) {
            case 0:
                region_ = 0;
                break;
            case 1:
                region_ = 1000;
                break;
            case 2:
                region_ = -60;
                break;
            default:
                region_ = kMax - 40;
                break;
        }
        for (int i = 0; i < entries; ++i) {
            f_.loadLocal(kDict);
            if (texts_ && pick(3) == 0) {
                f_.pushString("n" + std::to_string(i));
            } else {
                const std::int64_t k = region_ + 3 * pick(14) - (pick(3) == 0 ? 25 : 0);
                nodeInts_.push_back(k);
                f_.pushInt(k);
            }
            f_.pushInt(5 * i + 1);
            core("dictSet", 3).pop();
        }
    }

    // The run's base into its local: one of the bases above, the key past
    // the last run (which goes on with it), or one near a node's key.
    void pushBase() {
        switch (pick(9)) {
            case 0:
                f_.pushInt(0);
                break;
            case 1:
                f_.pushInt(-1 - pick(40));
                break;
            case 2:
                f_.pushInt(kMax - pick(30));
                break;
            case 3:
                f_.pushInt(kMin + pick(3));
                break;
            case 4:
                f_.loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(100).mulInt().pushInt(pick(5)).addInt();
                break;
            case 5:
                runKeyAt([&] { f_.loadLocal(kLength); });
                break;
            case 6:
                if (!nodeInts_.empty()) {
                    f_.pushInt(nodeInts_[static_cast<std::size_t>(pick(static_cast<int>(nodeInts_.size())))] + pick(3) -
                               1);
                    break;
                }
                [[fallthrough]];
            default:
                f_.pushInt(region_ + pick(50));
                break;
        }
    }

    // A key stored part-way through a run, which breaks it: a far Int, the
    // key just before the run, one ahead of it, a text or a Bool.
    void pushBreakingKey() {
        switch (pick(texts_ ? 5 : 3)) {
            case 0:
                f_.pushInt(kFar);
                break;
            case 1:
                f_.loadLocal(kBase).pushInt(1).subInt();
                break;
            case 2:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(2).addInt(); });
                break;
            case 3:
                f_.pushString(pick(2) == 0 ? "t" : "n1");
                break;
            default:
                f_.pushBool(true);
                break;
        }
    }

    // d[base + i] = a value, for i below the length; now and then a
    // breaking key at one step, a read of a key the run already holds
    // or of the one it stores next.
    void run() {
        pushBase();
        f_.storeLocal(kBase);
        std::int64_t length = 0;
        switch (pick(6)) {
            case 0:
                length = 30 + pick(34);
                break;
            case 1:
                length = 65 + pick(40);
                break;
            default:
                length = 1 + pick(14);
                break;
        }
        f_.pushInt(length).storeLocal(kLength);
        // Mostly keys one apart; else a stride the table's run takes from
        // its second key.
        const std::int64_t strides[] = {2, 3, 8, 17};
        f_.pushInt(pick(3) == 0 ? strides[pick(4)] : 1).storeLocal(kStride);
        const std::optional<std::int64_t> breakAt =
            pick(4) == 0 ? std::optional<std::int64_t>(pick(static_cast<int>(length))) : std::nullopt;
        const int readKind = pick(4);
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(kStep).label(top);
        f_.loadLocal(kStep).loadLocal(kLength).ltInt().jumpIfFalse(done);
        if (breakAt) {
            const std::string past = newLabel();
            f_.loadLocal(kStep).pushInt(*breakAt).neqInt().jumpIfTrue(past);
            f_.loadLocal(kDict);
            pushBreakingKey();
            f_.pushInt(7);
            core("dictSet", 3).pop();
            f_.label(past);
        }
        f_.loadLocal(kDict);
        runKeyAt([&] { f_.loadLocal(kStep); });
        if (pick(3) == 0) {
            intExpr(0);
        } else {
            f_.loadLocal(kStep).pushInt(3).mulInt().loadLocal(static_cast<std::uint32_t>(2 + pick(3))).addInt();
        }
        core(pick(5) == 0 ? "indexSet" : "dictSet", 3).pop();
        if (readKind == 0) {
            // Half as far along: held by the run where it is unbroken.
            mixIn([&] {
                f_.loadLocal(kDict);
                runKeyAt([&] { f_.loadLocal(kStep).pushInt(1).shr(); });
                core("dictGet", 2).unwrap();
            });
        } else if (readKind == 1) {
            // The next key, missing.
            nilTested([&] { runKeyAt([&] { f_.loadLocal(kStep).pushInt(1).addInt(); }); }, false);
        }
        f_.loadLocal(kStep).pushInt(1).addInt().storeLocal(kStep).jump(top).label(done);
        probe();
    }

    // A key by its place against the run the locals tell: just before, the
    // first, the middle, the last, just past, two past, at a loop counter,
    // or a node's key, a text, a small variable, a far Int.
    void runKey() {
        switch (pick(13)) {
            case 0:
                f_.loadLocal(kBase).pushInt(1).subInt();
                break;
            case 1:
                f_.loadLocal(kBase);
                break;
            case 2:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).shr(); });
                break;
            case 3:
            case 4:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).subInt(); });
                break;
            case 5:
                runKeyAt([&] { f_.loadLocal(kLength); });
                break;
            case 6:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).addInt(); });
                break;
            case 7:
                runKeyAt([&] { f_.loadLocal(static_cast<std::uint32_t>(5 + pick(2))); });
                break;
            case 8:
                if (!nodeInts_.empty()) {
                    f_.pushInt(nodeInts_[static_cast<std::size_t>(pick(static_cast<int>(nodeInts_.size())))]);
                    break;
                }
                [[fallthrough]];
            case 9:
                if (texts_) {
                    f_.pushString(pick(2) == 0 ? "t" : "n1");
                    break;
                }
                [[fallthrough]];
            case 10:
                f_.loadLocal(variable());
                break;
            case 11:
                f_.loadLocal(kBase).pushInt(pick(8)).addInt();
                break;
            default:
                f_.pushInt(kFar);
                break;
        }
    }

    // A key the run holds unless a removal or a breaking key took it: its
    // first, middle or last.
    void heldKey() {
        switch (pick(3)) {
            case 0:
                f_.loadLocal(kBase);
                break;
            case 1:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).shr(); });
                break;
            default:
                runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).subInt(); });
                break;
        }
    }

    // The value under the key pushKey pushes mixed in where present, else
    // -1; through the generic indexGet now and then.
    template <class Key>
    void nilTested(const Key& pushKey, bool generic) {
        const std::string missing = newLabel();
        const std::string done = newLabel();
        f_.loadLocal(kDict);
        pushKey();
        core(generic ? "indexGet" : "dictGet", 2).jumpIfNil(missing).storeLocal(kRead);
        mixIn([&] { f_.loadLocal(kRead); });
        f_.jump(done).label(missing);
        mixIn([&] { f_.pushInt(-1); });
        f_.label(done);
    }

    // A read that fails on a missing key: forced, or taken by a typed Int
    // instruction or by generic arithmetic; mostly of a key the run holds.
    void forcedRead() {
        const auto pushKey = [&] {
            if (pick(4) == 0) {
                runKey();
            } else {
                heldKey();
            }
        };
        switch (pick(4)) {
            case 0:
                mixIn([&] {
                    f_.loadLocal(kDict);
                    pushKey();
                    core("dictGet", 2).unwrap();
                });
                break;
            case 1:
                mixIn([&] {
                    f_.loadLocal(kDict);
                    pushKey();
                    core("dictGet", 2);
                    intExpr(0);
                    f_.subInt();
                });
                break;
            case 2:
                mixIn([&] {
                    intExpr(1);
                    f_.loadLocal(kDict);
                    pushKey();
                    core("dictGet", 2).addInt();
                });
                break;
            default:
                mixIn([&] {
                    f_.loadLocal(kDict);
                    pushKey();
                    core("dictGet", 2).pushFloat(0.25).add().toInt();
                });
                break;
        }
    }

    // A value stored under a key of the run or past it (kept in the run's
    // counter, which only a run's loop uses), then read back: where the
    // read misses or answers another value, f prints kLost (the same both
    // ways where the table answers against itself alike).
    void storedAndReadBack() {
        if (pick(2) == 0) {
            heldKey();
        } else {
            runKey();
        }
        f_.storeLocal(kStep);
        intExpr(1);
        f_.storeLocal(kRead).loadLocal(kDict).loadLocal(kStep).loadLocal(kRead);
        core("dictSet", 3).pop();
        const std::string lost = newLabel();
        const std::string done = newLabel();
        f_.loadLocal(kDict).loadLocal(kStep);
        core("dictGet", 2).jumpIfNil(lost).loadLocal(kRead).neqInt().jumpIfFalse(done);
        f_.label(lost).pushString(std::string(kLost)).callHostId(kDebugModule, kPrintId, 1).pop().label(done);
    }

    // The keys' snapshot walked for at most a few entries: each value
    // weighed by its place (the order of the walk shows), now and then
    // stored again under its key; kLost printed where the snapshot holds
    // fewer or more keys than the count tells.
    void walk() {
        f_.loadLocal(kDict);
        core("dictKeysSnapshot", 1).storeLocal(kKeys);
        const std::string top = newLabel();
        const std::string done = newLabel();
        // As many keys as the count tells, else kLost.
        const std::string counted = newLabel();
        f_.loadLocal(kKeys).callHostId(kCoreModule, kArrayCountId, 1).loadLocal(kDict);
        core("dictCount", 1).neqInt().jumpIfFalse(counted);
        f_.pushString(std::string(kLost)).callHostId(kDebugModule, kPrintId, 1).pop().label(counted);
        const bool stores = pick(3) == 0;
        f_.pushInt(0).storeLocal(kWalked).label(top);
        f_.loadLocal(kWalked).pushInt(1 + pick(12)).ltInt().jumpIfFalse(done);
        f_.loadLocal(kWalked).loadLocal(kKeys).callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse(done);
        mixIn([&] {
            f_.loadLocal(kDict).loadLocal(kKeys).loadLocal(kWalked).arrLoad();
            core("dictGet", 2).unwrap().loadLocal(kWalked).pushInt(1).addInt().mulInt();
        });
        if (stores) {
            f_.loadLocal(kDict).loadLocal(kKeys).loadLocal(kWalked).arrLoad().loadLocal(kWalked);
            core("dictSet", 3).pop();
        }
        f_.loadLocal(kWalked).pushInt(1).addInt().storeLocal(kWalked).jump(top).label(done);
    }

    // Between the counter idiom's lookups of a key: what may move the run's
    // array (its next key stored, which may grow it), dissolve it (a far
    // key stored, the key removed), or replace the table.
    void betweenLookups(bool tableHeld) {
        switch (pick(6)) {
            case 0:
            case 1:
                f_.loadLocal(kDict);
                runKeyAt([&] { f_.loadLocal(kLength); });
                f_.pushInt(1);
                core("dictSet", 3).pop();
                f_.loadLocal(kLength).pushInt(1).addInt().storeLocal(kLength);
                break;
            case 2:
                f_.loadLocal(kDict).pushInt(kFar).pushInt(2);
                core("dictSet", 3).pop();
                break;
            case 3:
                f_.loadLocal(kDict);
                heldKey();
                core("dictRemove", 2).pop();
                break;
            case 4:
                if (!tableHeld) fresh();
                break;
            default:
                break;
        }
    }

    // Where the key is there its value and more, else a first value. The
    // key is the run's last or its next, kept in a local (so that what
    // comes between the lookups leaves it) or made again at each lookup.
    void counted(int depth) {
        const bool held = pick(3) != 0;
        const bool kept = pick(2) == 0;
        const auto makeKey = [this, held] {
            runKeyAt([&] {
                f_.loadLocal(kLength);
                if (held) f_.pushInt(1).subInt();
            });
        };
        if (kept) {
            makeKey();
            f_.storeLocal(kRead);
        }
        const auto pushKey = [this, kept, makeKey] {
            if (kept) {
                f_.loadLocal(kRead);
            } else {
                makeKey();
            }
        };
        ifElse(
            [&] {
                f_.loadLocal(kDict);
                pushKey();
                core("dictContains", 2);
            },
            [&] {
                if (depth > 0 && pick(2) == 0) betweenLookups(false);
                f_.loadLocal(kDict);
                pushKey();
                f_.loadLocal(kDict);
                pushKey();
                if (pick(2) == 0) {
                    core("dictGet", 2).unwrap();
                    intExpr(0);
                    f_.addInt();
                } else {
                    core("dictGet", 2).pushInt(1).add();
                }
                if (pick(4) == 0) betweenLookups(true);
                core("dictSet", 3).pop();
            },
            [&] {
                if (pick(3) == 0) betweenLookups(false);
                f_.loadLocal(kDict);
                pushKey();
                intExpr(0);
                core("dictSet", 3).pop();
            });
    }

    void statement(int depth) {
        switch (depth == 0 ? pick(12) : pick(16)) {
            case 0:
            case 1:
                run();
                break;
            case 2:
                nilTested([&] { runKey(); }, pick(4) == 0);
                break;
            case 3:
                forcedRead();
                break;
            case 4:
                // A store to a key of the run, or past it.
                if (pick(3) == 0) {
                    storedAndReadBack();
                    break;
                }
                f_.loadLocal(kDict);
                if (pick(2) == 0) {
                    heldKey();
                } else {
                    runKey();
                }
                intExpr(1);
                core(pick(4) == 0 ? "indexSet" : "dictSet", 3).pop();
                break;
            case 5: {
                // The last key or one in the middle removed (the length
                // then tells the shorter run), its answer kept or dropped;
                // a key kept in the run's counter is asked for after, and
                // kLost printed where the table still holds it.
                const bool last = pick(3) != 0;
                const bool kept = pick(2) == 0;
                if (!kept) f_.loadLocal(kDict);
                if (last) {
                    runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).subInt(); });
                } else if (pick(2) == 0) {
                    runKeyAt([&] { f_.loadLocal(kLength).pushInt(1).shr(); });
                } else {
                    runKey();
                }
                if (kept) f_.storeLocal(kStep).loadLocal(kDict).loadLocal(kStep);
                core("dictRemove", 2);
                if (pick(2) == 0) {
                    f_.pop();
                } else {
                    const std::string missing = newLabel();
                    const std::string done = newLabel();
                    f_.jumpIfNil(missing).storeLocal(kRead);
                    mixIn([&] { f_.loadLocal(kRead); });
                    f_.jump(done).label(missing);
                    mixIn([&] { f_.pushInt(-2); });
                    f_.label(done);
                }
                if (kept) {
                    const std::string gone = newLabel();
                    f_.loadLocal(kDict).loadLocal(kStep);
                    core("dictContains", 2).jumpIfFalse(gone);
                    f_.pushString(std::string(kLost)).callHostId(kDebugModule, kPrintId, 1).pop().label(gone);
                }
                if (last && pick(2) == 0) f_.loadLocal(kLength).pushInt(1).subInt().storeLocal(kLength);
                break;
            }
            case 6:
                ifElse(
                    [&] {
                        f_.loadLocal(kDict);
                        runKey();
                        core("dictContains", 2);
                    },
                    [&] { statement(depth == 0 ? 0 : depth - 1); }, [&] { mixIn([&] { f_.pushInt(3); }); });
                break;
            case 7:
                mixIn([&] {
                    f_.loadLocal(kDict);
                    core("dictCount", 1);
                });
                break;
            case 8:
                f_.loadLocal(kDict);
                pushBreakingKey();
                intExpr(0);
                core("dictSet", 3).pop();
                break;
            case 9:
                if (pick(6) == 0) {
                    fresh();
                } else if (texts_) {
                    // Compiled code takes the keys of Int keys alone.
                    mixIn([&] {
                        f_.loadLocal(kDict);
                        core("dictCount", 1);
                    });
                } else {
                    walk();
                }
                break;
            case 10:
            case 11:
                counted(depth);
                break;
            case 12:
            case 13:
                loopOfTwo(depth, [&](int d) { statement(d); });
                break;
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }

    bool probe_;
    // Text and Bool keys too; no walks then, as compiled code takes the
    // keys of Int keys alone.
    bool texts_ = false;
    std::int64_t region_ = 0;
    // The Int keys fresh() stored in nodes.
    std::vector<std::int64_t> nodeInts_;
};

constexpr std::uint64_t kRunsSeedFactor = 0xDE75ULL;

TEST(JitRandomPrograms, DictionaryRunsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<DictionaryRunsFunction>(kPrograms, kRunsSeedFactor);
    // All 300 compile (about one run in six fails on a missing key); a drop
    // here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

// The programs above really make runs: the first of them again, each
// handing its dictionary to the test after its statements, interpreted
// (both ways answer alike, as the test above checks). Most must show a
// run of more than one entry at some point, and some one past 64 entries.
TEST(JitRandomPrograms, DictionaryRunsProgramsMakeRuns) {
    constexpr int kPrograms = 100;
    int withRuns = 0;
    int withLongRuns = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * kRunsSeedFactor);
        ProgramBuilder b;
        addMainCallingFBothWays(b);
        DictionaryRunsFunction(rng, b.function("f", 2, DictionaryRunsFunction::kLocals), true).build();
        const BytecodeProgram program = b.load();
        std::uint64_t longest = 0;
        VirtualMachine vm;
        registerRandomProgramModules(vm);
        ASSERT_TRUE(vm.registerHostModuleFunctionWithVm(
            "test", "dense", 1, [&longest](VirtualMachine&, const std::vector<Value>& args) {
                longest = std::max<std::uint64_t>(longest, args[0].asDict()->map.denseCount());
                return Value();
            }));
        try {
            vm.callFunctionRaw(program, "main", {Value::fromInt(1), Value::fromInt(2)});
        } catch (const VMError&) {
            // A missing key's failure ends the program; what it made counts.
        } catch (const std::exception&) {
            // As a typed Int instruction's on a missing key's nil does.
        }
        withRuns += longest > 1 ? 1 : 0;
        withLongRuns += longest > 64 ? 1 : 0;
    }
    std::printf("%d of %d programs make runs, %d past 64 entries\n", withRuns, kPrograms, withLongRuns);
    EXPECT_GE(withRuns, kPrograms / 2);
    EXPECT_GE(withLongRuns, kPrograms / 10);
}

// Random programs over dictionaries of texts f builds: f(a, b) with 0-1 its
// parameters, 2-3 Int variables, 4-5 loop counters, 6 a dictionary of texts
// under Int keys, 7 one under text keys, 8-9 texts read from them (nil
// where a key is missing), 10 a text of its own. It stores constants and
// made texts, reads (present and missing keys) into the text locals and
// overwrites or removes the entries read while they are still used, tests,
// counts, compares texts (nil among them), joins them onto its own text with
// Add (nil fails there), measures and tests them through the library (where
// nil fails, unless a nil test comes first), forces and prints them.
class DictionaryTextsFunction : public RandomCode {
public:
    DictionaryTextsFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 11;

    void build() {
        for (std::uint32_t v = 2; v <= 3; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        f_.pushString("own").storeLocal(kOwn);
        newDict(kByInt);
        newDict(kByText);
        for (std::int64_t k = 0; k < 4; ++k) {
            f_.loadLocal(kByInt).pushInt(k);
            text();
            core("dictSet", 3).pop();
            f_.loadLocal(kByText);
            f_.pushString(kTextKeys[static_cast<std::size_t>(k)]);
            text();
            core("dictSet", 3).pop();
        }
        for (std::uint32_t t = kRead; t < kRead + 2; ++t) {
            read();
            f_.storeLocal(t);
        }
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(kByInt);
        core("dictCount", 1).loadLocal(kByText);
        core("dictCount", 1).pushInt(10).mulInt().addInt().pushInt(1000).mulInt();
        f_.loadLocal(2).addInt().loadLocal(3).addInt().ret();
    }

private:
    static constexpr std::uint32_t kByInt = 6;
    static constexpr std::uint32_t kByText = 7;
    static constexpr std::uint32_t kRead = 8;
    static constexpr std::uint32_t kOwn = 10;
    static constexpr std::array<const char*, 5> kTextKeys{"a", "b", "c", "a key longer than sixteen bytes", "zz"};
    static constexpr std::array<const char*, 4> kTexts{"x", "", "yy", "a text longer than sixteen bytes"};

    std::uint32_t variable() { return static_cast<std::uint32_t>(2 + pick(2)); }
    std::uint32_t textLocal() { return static_cast<std::uint32_t>(kRead + pick(3)); }

    void intExpr(int depth) {
        intTree(depth, [&] {
            if (pick(3) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(4)));
            }
        });
    }
    // Mostly the keys 0-5, of which 0-3 are there at first.
    void intKey() {
        if (pick(4) == 0) {
            intExpr(1);
        } else {
            f_.pushInt(pick(6));
        }
    }
    // A constant key, now and then one made, or the own text.
    void textKey() {
        switch (pick(6)) {
            case 0:
                f_.pushString("k").loadLocal(variable()).pushInt(3).mod().toString().add();
                break;
            case 1:
                f_.loadLocal(kOwn);
                break;
            default:
                f_.pushString(kTextKeys[static_cast<std::size_t>(pick(5))]);
                break;
        }
    }
    // A text to store: a constant, a made one, or the own text.
    void text() {
        switch (pick(5)) {
            case 0:
                f_.pushString("v").loadLocal(variable()).toString().add();
                break;
            case 1:
                f_.loadLocal(kOwn);
                break;
            default:
                f_.pushString(kTexts[static_cast<std::size_t>(pick(4))]);
                break;
        }
    }
    // Pushes a read of either dictionary: a text, or nil.
    void read() {
        if (pick(2) == 0) {
            f_.loadLocal(kByInt);
            intKey();
        } else {
            f_.loadLocal(kByText);
            textKey();
        }
        core("dictGet", 2);
    }
    // A text or nil: a text local, a read, or a constant.
    void textOrNil() {
        switch (pick(4)) {
            case 0:
                read();
                break;
            case 1:
                f_.pushString(kTexts[static_cast<std::size_t>(pick(4))]);
                break;
            default:
                f_.loadLocal(textLocal());
                break;
        }
    }
    // An Int from a text or nil: whether it contains "x" (1 or 0), or its
    // length, without a nil test (nil fails there, or where it is forced)
    // or after one (7 for nil).
    void measured() {
        if (pick(3) == 0) {
            // str.contains answers a Bool: 1 or 0 by a branch.
            const std::string no = newLabel();
            const std::string done = newLabel();
            textOrNil();
            if (pick(4) == 0) f_.unwrap();
            f_.pushString("x").callHostId(2, 3, 2).jumpIfFalse(no).pushInt(1).jump(done).label(no).pushInt(0);
            f_.label(done);
            return;
        }
        if (pick(4) == 0) {
            textOrNil();
            if (pick(2) == 0) f_.unwrap();
            f_.callHostId(2, 2, 1);
            return;
        }
        const std::string isNil = newLabel();
        const std::string done = newLabel();
        f_.loadLocal(textLocal()).jumpIfNil(isNil).callHostId(2, 2, 1).jump(done);
        f_.label(isNil).pushInt(7).label(done);
    }

    void statement(int depth) {
        const std::uint32_t v = variable();
        switch (pick(depth > 0 ? 13 : 11)) {
            case 0:
                f_.loadLocal(kByInt);
                intKey();
                text();
                core("dictSet", 3).pop();
                break;
            case 1:
                f_.loadLocal(kByText);
                textKey();
                text();
                core("dictSet", 3).pop();
                break;
            case 2:
            case 3:
                read();
                f_.storeLocal(static_cast<std::uint32_t>(kRead + pick(2)));
                break;
            case 4:
                f_.loadLocal(v);
                measured();
                f_.addInt().storeLocal(v);
                break;
            case 5:
                // Texts compared, nil equal only to nil.
                ifElse(
                    [&] {
                        textOrNil();
                        textOrNil();
                        if (pick(2) == 0) {
                            f_.eq();
                        } else {
                            f_.neq();
                        }
                    },
                    [&] { f_.loadLocal(v).pushInt(1).addInt().storeLocal(v); },
                    [&] { f_.loadLocal(v).pushInt(2).addInt().storeLocal(v); });
                break;
            case 6:
                ifElse(
                    [&] {
                        if (pick(2) == 0) {
                            f_.loadLocal(kByInt);
                            intKey();
                        } else {
                            f_.loadLocal(kByText);
                            textKey();
                        }
                        core("dictContains", 2);
                    },
                    [&] { f_.loadLocal(v).pushInt(10).addInt().storeLocal(v); }, [] {});
                break;
            case 7:
                if (pick(2) == 0) {
                    f_.loadLocal(kByInt);
                    intKey();
                } else {
                    f_.loadLocal(kByText);
                    textKey();
                }
                core("dictRemove", 2).pop();
                break;
            case 8:
                textOrNil();
                f_.callHostId(kDebugModule, kPrintId, 1).pop();
                break;
            case 9:
                text();
                f_.storeLocal(pick(3) == 0 ? kRead : kOwn);
                break;
            case 10:
                // A line made of texts, nil among them (which fails).
                f_.loadLocal(kOwn);
                textOrNil();
                f_.add();
                if (pick(2) == 0) {
                    f_.pushString(", ").add();
                    textOrNil();
                    f_.add();
                }
                f_.storeLocal(kOwn);
                break;
            case 11:
                if (loops_ < 2) {
                    countedLoop(static_cast<std::uint32_t>(4 + loops_), 5, [&] {
                        statement(depth - 1);
                        statement(depth - 1);
                    });
                    break;
                }
                [[fallthrough]];
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }
};

TEST(JitRandomPrograms, DictionariesOfTextsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<DictionaryTextsFunction>(kPrograms, 0x7E47ULL);
    // All 300 compile (about one run in twenty fails on a nil used as a
    // text); a drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10) << compiled;
}

// Random programs over text keys in tables grown past their first buckets:
// f(a, b) with 0-1 its parameters, 2 a sum, 3 a loop counter, 4 a
// dictionary and 5 a set of text keys, 6 a key a local keeps. Keys come in
// families, a prefix of 0 to 38 bytes and a round's number, so that they
// run from 1 to 41 bytes, inline in the table's keys and in blocks of their
// own; a family's prefix is now and then one of a pair whose hashes agree
// in every bit a table keeps (with bytes added to both), so that only the
// bytes tell the pair apart. A program fills the tables with dozens to a few
// hundred keys, then loops over the rounds: it looks up keys made afresh
// (their hash not yet kept) or kept in the local, which are there, one byte
// apart (the prefix changed in one place, or its twin) or one byte longer
// or shorter; it reads, tests, overwrites, inserts and removes. Constant
// keys and lone keys (the empty one among them) too. The answer is an Int
// of the sum and the counts.
class GrownTextKeysFunction : public RandomCode {
public:
    GrownTextKeysFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 7;

    void build() {
        f_.loadLocal(0).storeLocal(kSum);
        newDict(kDict);
        core("setNew", 0).storeLocal(kSet);
        const int families = 1 + pick(3);
        std::int64_t keys = 0;
        for (int i = 0; i < families && keys < kMostKeys; ++i) {
            families_.push_back(family());
            families_.back().count = std::min(families_.back().count, kMostKeys - keys);
            keys += families_.back().count;
            fill(families_.back());
        }
        for (const std::string_view lone : kLoneKeys) {
            if (pick(2) == 0) continue;
            f_.loadLocal(kDict);
            madeText(std::string(lone));
            f_.pushInt(pick(100));
            core("dictSet", 3).pop();
        }
        const int statements = 2 + pick(4);
        for (int i = 0; i < statements; ++i) statement();
        f_.loadLocal(kDict);
        core("dictCount", 1).pushInt(100'000).mulInt().loadLocal(kSet);
        core("setCount", 1).pushInt(1000).mulInt().addInt().loadLocal(kSum).addInt().ret();
    }

private:
    static constexpr std::uint32_t kSum = 2;
    static constexpr std::uint32_t kRound = 3;
    static constexpr std::uint32_t kDict = 4;
    static constexpr std::uint32_t kSet = 5;
    static constexpr std::uint32_t kKey = 6;
    static constexpr std::int64_t kMostKeys = 320;
    // Texts of lengths around the inline limit and the 16-byte steps.
    static constexpr std::array<std::string_view, 6> kLoneKeys = {
        "", "q", "sixteen bytes ok", "seventeen bytes!!", "thirty-two bytes of text, twice.", "k"};

    struct Family {
        std::string prefix;
        // The prefix with one byte changed, and the pair's other prefix
        // (empty where the family has none).
        std::string changed;
        std::string twin;
        std::int64_t count = 0;
    };

    std::string letters(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + pick(26)));
        return s;
    }

    Family family() {
        // Two pairs of texts whose hashes agree in their low 48 bits (the
        // bits a key keeps): one apart from the second byte on, one only past
        // the first eight. Bytes added to both keep them a pair.
        static const std::array<std::pair<std::string, std::string>, 2> kTwins = {{
            {std::string("\x56\x09\x6c\x43\xbe\xce\x84", 7), std::string("\x56\xeb\xce\xf3\xbb\x80\xe3", 7)},
            {std::string("settings\x48\x52\x22\xf7\x5c\x0a\x04", 15),
             std::string("settings\xc5\xff\x84\x6f\x98\xe4\xce", 15)},
        }};
        static constexpr std::array<std::size_t, 16> kLengths = {0,  1,  2,  6,  7,  8,  14, 15,
                                                                 16, 17, 23, 24, 31, 32, 33, 38};
        static constexpr std::array<std::int64_t, 6> kCounts = {6, 12, 30, 70, 140, 260};
        Family f;
        if (pick(3) == 0) {
            const auto& pair = kTwins[static_cast<std::size_t>(pick(2))];
            const bool first = pick(2) == 0;
            const std::string added = letters(static_cast<std::size_t>(pick(2) == 0 ? 0 : pick(18)));
            f.prefix = (first ? pair.first : pair.second) + added;
            f.twin = (first ? pair.second : pair.first) + added;
        } else {
            f.prefix = letters(pick(2) == 0 ? kLengths[static_cast<std::size_t>(pick(kLengths.size()))]
                                            : static_cast<std::size_t>(pick(39)));
        }
        f.changed = f.prefix;
        if (!f.changed.empty()) {
            char& c = f.changed[static_cast<std::size_t>(pick(2) == 0 ? pick(static_cast<int>(f.changed.size()))
                                                                      : static_cast<int>(f.changed.size()) - 1)];
            c = static_cast<char>(c ^ 1);
        }
        f.count = kCounts[static_cast<std::size_t>(pick(kCounts.size()))];
        return f;
    }

    // A text made at run time (its hash not kept yet), of the constant's
    // bytes: the constant split in two and joined.
    void madeText(const std::string& text) {
        const std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1));
        f_.pushString(text.substr(0, at)).pushString(text.substr(at)).add();
    }

    // prefix + the round's number (+ a tail).
    void roundKey(const std::string& prefix, std::string_view tail = {}) {
        f_.pushString(prefix).loadLocal(kRound).toString().add();
        if (!tail.empty()) f_.pushString(std::string(tail)).add();
    }

    // The family's keys: d[prefix + i] = i + a, now and then the twin's
    // too (d[twin + i] = i + a + 1000, in the same chains), and half the
    // families' keys in the set as well.
    void fill(const Family& family) {
        const bool toSet = pick(2) == 0;
        const bool twins = !family.twin.empty() && pick(2) == 0;
        overRounds(family.count, [&] {
            f_.loadLocal(kDict);
            roundKey(family.prefix);
            f_.loadLocal(kRound).loadLocal(0).addInt();
            core("dictSet", 3).pop();
            if (twins) {
                f_.loadLocal(kDict);
                roundKey(family.twin);
                f_.loadLocal(kRound).loadLocal(0).addInt().pushInt(1000).addInt();
                core("dictSet", 3).pop();
            }
            if (toSet) {
                f_.loadLocal(kSet);
                roundKey(family.prefix);
                core("setInsert", 2).pop();
            }
        });
    }

    // body for each round 0 to rounds - 1, counted in the round's local.
    template <class Body>
    void overRounds(std::int64_t rounds, Body body) {
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(kRound).label(top);
        f_.loadLocal(kRound).pushInt(rounds).ltInt().jumpIfFalse(done);
        body();
        f_.loadLocal(kRound).pushInt(1).addInt().storeLocal(kRound).jump(top).label(done);
    }

    // The round's key of one of the shapes a lookup asks for.
    void lookedUpKey(const Family& family, int shape) {
        switch (shape) {
            case 0:
                roundKey(family.changed);
                break;
            case 1:
                roundKey(family.twin.empty() ? family.changed : family.twin);
                break;
            case 2:
                roundKey(family.prefix, pick(2) == 0 ? "x" : "7");
                break;
            case 3:
                roundKey(family.prefix.empty() ? family.prefix : family.prefix.substr(0, family.prefix.size() - 1));
                break;
            default:
                roundKey(family.prefix);
                break;
        }
    }

    // sum += by.
    void add(std::int64_t by) { f_.loadLocal(kSum).pushInt(by).addInt().storeLocal(kSum); }

    // One lookup of the key `key` pushes.
    template <class Key>
    void lookup(const Key& key) {
        switch (pick(7)) {
            case 0:
            case 1: {
                const std::string none = newLabel();
                const std::string done = newLabel();
                f_.loadLocal(kDict);
                key();
                core("dictGet", 2).jumpIfNil(none).loadLocal(kSum).addInt().storeLocal(kSum).jump(done);
                f_.label(none);
                add(3);
                f_.label(done);
                break;
            }
            case 2: {
                const std::string absent = newLabel();
                f_.loadLocal(kDict);
                key();
                core("dictContains", 2).jumpIfFalse(absent);
                add(5);
                f_.label(absent);
                break;
            }
            case 3:
                f_.loadLocal(kDict);
                key();
                f_.loadLocal(kRound).pushInt(pick(9)).mulInt();
                core("dictSet", 3).pop();
                break;
            case 4:
                f_.loadLocal(kDict);
                key();
                core("dictRemove", 2).pop();
                break;
            case 5: {
                const std::string absent = newLabel();
                f_.loadLocal(kSet);
                key();
                core("setContains", 2).jumpIfFalse(absent);
                add(7);
                f_.label(absent);
                break;
            }
            default:
                f_.loadLocal(kSet);
                key();
                core(pick(2) == 0 ? "setInsert" : "setRemove", 2).pop();
                break;
        }
    }

    void statement() {
        const Family& family = families_[static_cast<std::size_t>(pick(static_cast<int>(families_.size())))];
        switch (pick(5)) {
            case 0: {
                // Constant keys: the family's, a near miss, a lone one.
                for (int i = 0; i < 3; ++i) {
                    std::string text;
                    switch (pick(3)) {
                        case 0:
                            text = family.prefix + std::to_string(pick(static_cast<int>(family.count) + 2));
                            break;
                        case 1:
                            text = family.changed + std::to_string(pick(static_cast<int>(family.count)));
                            break;
                        default:
                            text = std::string(kLoneKeys[static_cast<std::size_t>(pick(kLoneKeys.size()))]);
                            break;
                    }
                    if (pick(2) == 0) {
                        lookup([&] { f_.pushString(text); });
                    } else {
                        lookup([&] { madeText(text); });
                    }
                }
                break;
            }
            default: {
                // Over the rounds and a few past them: each round's key made
                // afresh for each lookup, or kept in the local for two.
                const int shape = pick(7);
                const bool kept = pick(2) == 0;
                overRounds(family.count + 3, [&] {
                    if (kept) {
                        lookedUpKey(family, shape);
                        f_.storeLocal(kKey);
                        lookup([&] { f_.loadLocal(kKey); });
                        lookup([&] { f_.loadLocal(kKey); });
                    } else {
                        lookup([&] { lookedUpKey(family, shape); });
                    }
                });
                break;
            }
        }
    }

    std::vector<Family> families_;
};

// Both forms of the text probes: with bzhi where the host has it, and the
// shifts any host runs.
TEST(JitRandomPrograms, TextKeysOfGrownTablesAnswerAlikeBothWays) {
    constexpr int kPrograms = 60;
    for (const bool bitFields : {true, false}) {
        SCOPED_TRACE(bitFields ? "bzhi where the host has it" : "without bzhi");
        const BitFieldInstructions form(bitFields);
        const int compiled = runCalledTwice<GrownTextKeysFunction>(kPrograms, 0x6B0A7ULL);
        EXPECT_GE(compiled, kPrograms * 9 / 10) << compiled;
    }
}

// Random programs over a dictionary of Ints handed to compiled code:
// f(d, a, b) with 0 d, 1-2 its Int parameters, 3-4 Int variables, 5-6 loop
// counters and 7 a dictionary of its own (both hold keys 0-5 at first),
// reading d (through nil tests,
// forced, by typed Int instructions), writing, testing, counting and
// emptying it, and handing d and its own dictionary to compiled callees:
// put(d, k, v), which stores; total(d), which sums the values of keys 0-7 in
// a loop; memo(n, d), a recursion that keeps its answers in d. main(a, b)
// fills d, calls f(d, a, b), then f again with d or with something else
// (nil, an Int, an array, a reference to d, a dictionary holding a text or
// Floats, one of more entries than the machine scans at an entry), and
// answers both answers and d's count.
class DictParamsFunction : public RandomCode {
public:
    DictParamsFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 8;

    void build() {
        for (std::uint32_t v = 3; v <= 4; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        newDict(kOwn);
        for (std::int64_t k = 0; k < 6; ++k) {
            f_.loadLocal(kOwn).pushInt(k).pushInt(k * 3);
            core("dictSet", 3).pop();
        }
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(kDict);
        core("dictCount", 1).pushInt(100).mulInt();
        intExpr(2);
        f_.addInt().ret();
    }

private:
    static constexpr std::uint32_t kDict = 0;
    static constexpr std::uint32_t kOwn = 7;

    std::uint32_t variable() { return static_cast<std::uint32_t>(1 + pick(4)); }

    void intExpr(int depth) {
        intTree(depth, [&] {
            if (pick(4) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(1 + pick(4)));
            }
        });
    }

    // Mostly Ints 0-5, which the dictionaries hold at first, so that most
    // reads find theirs; now and then a text or a Bool, which the caller's
    // keys then hold too.
    void key() {
        switch (pick(12)) {
            case 0:
                f_.pushString("k");
                break;
            case 1:
                f_.pushBool(pick(2) == 0);
                break;
            case 2:
            case 3:
                intExpr(1);
                break;
            case 4:
                f_.loadLocal(static_cast<std::uint32_t>(5 + pick(2)));
                break;
            default:
                f_.pushInt(pick(6));
                break;
        }
    }

    std::uint32_t dict() { return pick(4) == 0 ? kOwn : kDict; }

    void statement(int depth) {
        switch (depth == 0 ? pick(10) : pick(13)) {
            case 0:
                f_.loadLocal(dict());
                key();
                intExpr(1);
                core(pick(4) == 0 ? "indexSet" : "dictSet", 3).pop();
                break;
            case 1: {
                const std::string missing = newLabel();
                const std::string done = newLabel();
                const std::uint32_t v = variable();
                f_.loadLocal(dict());
                key();
                core(pick(4) == 0 ? "indexGet" : "dictGet", 2).jumpIfNil(missing).storeLocal(v).jump(done);
                f_.label(missing).pushInt(-1).storeLocal(v).label(done);
                break;
            }
            case 2:
                // A missing key fails here: mostly one the dictionaries hold.
                f_.loadLocal(dict());
                if (pick(4) == 0) {
                    key();
                } else {
                    f_.pushInt(pick(6));
                }
                if (pick(2) == 0) {
                    core("dictGet", 2).unwrap();
                    intExpr(0);
                    f_.addInt();
                } else {
                    core("dictGet", 2);
                    intExpr(0);
                    f_.mulInt();
                }
                f_.storeLocal(variable());
                break;
            case 3:
                ifElse(
                    [&] {
                        f_.loadLocal(dict());
                        key();
                        core("dictContains", 2);
                    },
                    [&] { statement(depth - 1 < 0 ? 0 : depth - 1); }, [&] {});
                break;
            case 4:
                f_.loadLocal(dict());
                core("dictCount", 1).storeLocal(variable());
                break;
            case 5:
                f_.loadLocal(dict());
                key();
                if (pick(2) == 0) {
                    core("dictRemove", 2).pop();
                } else {
                    intExpr(1);
                    f_.call("put").pop();
                }
                break;
            case 6:
                f_.loadLocal(dict());
                key();
                intExpr(1);
                f_.call("put").pop();
                break;
            case 7:
                f_.loadLocal(dict()).call("total").storeLocal(variable());
                break;
            case 8:
                f_.pushInt(2 + pick(20)).loadLocal(dict()).call("memo").storeLocal(variable());
                break;
            case 9:
                if (pick(3) == 0) newDict(kOwn);
                break;
            case 10:
            case 11:
                loopOfTwo(depth, [&](int d) { statement(d); });
                break;
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }
};

BytecodeProgram dictParamsProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed * 0xD1C7A9ULL);
    ProgramBuilder b;
    // main: locals 0 a, 1 b, 2 d, 3 r, 4 the second argument, 5 i
    FunctionBuilder& main = b.function("main", 2, 6);
    core(main, "newDict", 0).storeLocal(2);
    for (std::int64_t k = 0; k < 6; ++k) {
        main.loadLocal(2).pushInt(k).pushInt(static_cast<std::int64_t>(rng() % 9) - 2);
        core(main, "dictSet", 3).pop();
    }
    main.loadLocal(2).loadLocal(0).loadLocal(1).call("f").storeLocal(3);
    switch (rng() % 12) {
        case 0:
            main.pushNil().storeLocal(4);
            break;
        case 1:
            main.pushInt(7).storeLocal(4);
            break;
        case 2:
            core(main, "newArray", 0).storeLocal(4).loadLocal(4).pushInt(1);
            core(main, "arrayPush", 2).pop();
            break;
        case 3:
            main.refLocal(2).storeLocal(4);
            break;
        case 4:
        case 5: {
            core(main, "newDict", 0).storeLocal(4);
            const bool text = rng() % 2 == 0;
            for (std::int64_t k = 0; k < 4; ++k) {
                main.loadLocal(4).pushInt(k);
                if (text && k == 2) {
                    main.pushString("x");
                } else if (text) {
                    main.pushInt(k);
                } else {
                    main.pushFloat(0.5 * static_cast<double>(k));
                }
                core(main, "dictSet", 3).pop();
            }
            break;
        }
        case 6:
            core(main, "newDict", 0).storeLocal(4);
            main.pushInt(0).storeLocal(5).label("fill").loadLocal(5).pushInt(70).ltInt().jumpIfFalse("filled");
            main.loadLocal(4).loadLocal(5).loadLocal(5);
            core(main, "dictSet", 3).pop();
            main.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("fill").label("filled");
            break;
        default:
            main.loadLocal(2).storeLocal(4);
            break;
    }
    main.loadLocal(4).loadLocal(1).loadLocal(0).call("f").loadLocal(3).addInt().pushInt(1000).mulInt().loadLocal(2);
    core(main, "dictCount", 1).addInt().ret();
    DictParamsFunction(rng, b.function("f", 3, DictParamsFunction::kLocals)).build();
    // put(d, k, v): locals 0 d, 1 k, 2 v
    FunctionBuilder& put = b.function("put", 3, 3);
    put.loadLocal(0).loadLocal(1).loadLocal(2);
    core(put, "dictSet", 3).pop().pushInt(0).ret();
    // total(d): locals 0 d, 1 k, 2 sum
    FunctionBuilder& total = b.function("total", 1, 3);
    total.pushInt(0).storeLocal(2).pushInt(0).storeLocal(1).label("top").loadLocal(1).pushInt(8).ltInt().jumpIfFalse(
        "done");
    total.loadLocal(0).loadLocal(1);
    core(total, "dictContains", 2).jumpIfFalse("next").loadLocal(2).loadLocal(0).loadLocal(1);
    core(total, "dictGet", 2).unwrap().addInt().storeLocal(2);
    total.label("next").loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("top").label("done").loadLocal(2).ret();
    // memo(n, d): locals 0 n, 1 d, 2 r; keys from 100 up, apart from f's
    FunctionBuilder& memo = b.function("memo", 2, 3);
    memo.loadLocal(0).pushInt(2).ltInt().jumpIfFalse("big").loadLocal(0).ret();
    memo.label("big").loadLocal(1).loadLocal(0).pushInt(100).addInt();
    core(memo, "dictContains", 2).jumpIfFalse("work").loadLocal(1).loadLocal(0).pushInt(100).addInt();
    core(memo, "dictGet", 2).unwrap().ret();
    memo.label("work").loadLocal(0).pushInt(1).subInt().loadLocal(1).call("memo");
    memo.loadLocal(0).pushInt(2).subInt().loadLocal(1).call("memo").addInt().pushInt(1000).mod().storeLocal(2);
    memo.loadLocal(1).loadLocal(0).pushInt(100).addInt().loadLocal(2);
    core(memo, "dictSet", 3).pop();
    memo.loadLocal(2).ret();
    return b.load();
}

TEST(JitRandomPrograms, DictionaryParametersAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = dictParamsProgram(static_cast<std::uint64_t>(seed));
        for (const auto& [a, c] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}, {-2, 5}}) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(a), Value::fromInt(c)}, registerRandomProgramModules);
            if (a == 1 && hasName(runs.compiled.compiled, "f")) ++compiled;
        }
    }
    // 240 of these 300 compile (many of the second calls fail on what main
    // passes); a drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 3 / 4);
}

// Random programs over dictionaries of records f builds: f(a, b) with 0-1 its
// parameters, 2-4 Int variables, 5-6 loop counters, 7 a dictionary of
// records {x, y} (Ints) and 8 one of records {n, f} (an Int and a Float),
// made again now and then, and 9 and 10 a record of each held in a local.
// Records are built from computed fields, read straight by field, held,
// written through the dictionary and through the local, stored under a
// second key, overwritten and removed while held; keys the dictionaries lack
// read nil, which a nil test takes and any other use fails on.
// main(a, b) = f(a, b) + f(b, a).
class RecordDictionaryFunction : public RandomCode {
public:
    RecordDictionaryFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 11;

    void build() {
        for (std::uint32_t v = 2; v <= 4; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        for (const std::uint32_t dict : {kPoints, kScores}) {
            newDict(dict);
            for (std::int64_t k = 0; k < 5; ++k) {
                if (pick(5) != 0) put(dict, [&] { f_.pushInt(k); });
            }
            put(dict, [&] { f_.pushInt(0); });
        }
        hold(kPoint, kPoints, [&] { f_.pushInt(0); });
        hold(kScore, kScores, [&] { f_.pushInt(0); });
        holding_ = true;
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        f_.loadLocal(kPoints);
        core("dictCount", 1).pushInt(1000).mulInt().loadLocal(kPoint).getField("x").addInt();
        f_.loadLocal(kScore).getField("f").toInt().addInt();
        intExpr(2);
        f_.addInt().ret();
    }

private:
    static constexpr std::uint32_t kPoints = 7;
    static constexpr std::uint32_t kScores = 8;
    static constexpr std::uint32_t kPoint = 9;
    static constexpr std::uint32_t kScore = 10;
    // Once the locals hold records, expressions read their fields.
    bool holding_ = false;

    std::uint32_t variable() { return static_cast<std::uint32_t>(2 + pick(3)); }
    std::uint32_t dictionary() { return pick(2) == 0 ? kPoints : kScores; }
    // A field of the dictionary's records, and whether it holds a Float.
    const char* field(std::uint32_t dict, bool& isFloat) {
        isFloat = dict == kScores && pick(2) == 0;
        if (dict == kScores) return isFloat ? "f" : "n";
        return pick(2) == 0 ? "x" : "y";
    }

    // A record of the dictionary's shape, its fields computed (a point's in
    // either order, which lie in different buckets of its field map, so that
    // both orders give one shape; a score's two share a bucket, where the
    // order of the sets is the order of the fields), and one of them now and
    // then set twice.
    void record(std::uint32_t dict) {
        const bool swapped = pick(2) == 0;
        if (dict == kPoints) {
            f_.newStruct("Point");
            for (const char* name : swapped ? std::array{"y", "x"} : std::array{"x", "y"}) {
                intExpr(1);
                f_.setField(name);
            }
            if (pick(4) == 0) f_.pushInt(pick(9)).setField("x");
            return;
        }
        f_.newStruct("Score");
        intExpr(1);
        f_.setField("n");
        intExpr(1);
        f_.toFloat().pushFloat(0.5).mul().setField("f");
        if (pick(4) == 0) f_.pushInt(pick(9)).setField("n");
    }
    void put(std::uint32_t dict, const std::function<void()>& key) {
        f_.loadLocal(dict);
        key();
        record(dict);
        core("dictSet", 3).pop();
    }
    void hold(std::uint32_t local, std::uint32_t dict, const std::function<void()>& key) {
        f_.loadLocal(dict);
        key();
        core(pick(4) == 0 ? "indexGet" : "dictGet", 2).storeLocal(local);
    }
    // Mostly keys the dictionaries were given at first; now and then one
    // they lack.
    void key() {
        switch (pick(12)) {
            case 0:
                f_.pushString("k");
                break;
            case 1:
                f_.pushInt(9);
                break;
            case 2:
                f_.loadLocal(static_cast<std::uint32_t>(5 + pick(2)));
                break;
            default:
                f_.pushInt(pick(5));
                break;
        }
    }

    void intExpr(int depth) {
        intTree(depth, [&] {
            switch (pick(holding_ ? 5 : 4)) {
                case 0:
                    f_.pushInt(pick(9) - 4);
                    break;
                case 4: {
                    // A field of a held record.
                    const bool points = pick(2) == 0;
                    f_.loadLocal(points ? kPoint : kScore).getField(points ? (pick(2) == 0 ? "x" : "y") : "n");
                    break;
                }
                default:
                    f_.loadLocal(static_cast<std::uint32_t>(pick(5)));
                    break;
            }
        });
    }

    // The value a field of the dictionary's records takes.
    void fieldValue(bool isFloat) {
        intExpr(1);
        if (isFloat) f_.toFloat().pushFloat(0.25).add();
    }

    void statement(int depth) {
        switch (depth == 0 ? pick(9) : pick(12)) {
            case 0:
            case 1: {
                const std::uint32_t dict = dictionary();
                put(dict, [&] { key(); });
                break;
            }
            case 2: {
                const std::uint32_t dict = dictionary();
                hold(dict == kPoints ? kPoint : kScore, dict, [&] { key(); });
                break;
            }
            case 3: {
                // A field written through a record read straight from the
                // dictionary (a missing key fails there).
                const std::uint32_t dict = dictionary();
                bool isFloat = false;
                const char* name = field(dict, isFloat);
                f_.loadLocal(dict);
                key();
                core("dictGet", 2);
                fieldValue(isFloat);
                f_.setField(name).pop();
                break;
            }
            case 4: {
                // A field written through a held record.
                const std::uint32_t local = pick(2) == 0 ? kPoint : kScore;
                bool isFloat = false;
                const char* name = field(local == kPoint ? kPoints : kScores, isFloat);
                f_.loadLocal(local);
                fieldValue(isFloat);
                f_.setField(name).pop();
                break;
            }
            case 5: {
                // A field read straight from the dictionary, or past a nil
                // test that skips a missing key.
                const std::uint32_t dict = dictionary();
                bool isFloat = false;
                const char* name = field(dict, isFloat);
                const std::string missing = newLabel();
                const bool tested = pick(3) == 0;
                f_.loadLocal(dict);
                key();
                core("dictGet", 2);
                if (tested) f_.jumpIfNil(missing);
                f_.getField(name);
                if (isFloat) f_.toInt();
                intExpr(0);
                f_.addInt().storeLocal(variable());
                if (tested) f_.label(missing);
                break;
            }
            case 6: {
                // The record of one key stored under another (nil where the
                // first is missing).
                const std::uint32_t dict = dictionary();
                f_.loadLocal(dict);
                key();
                f_.loadLocal(dict);
                key();
                core("dictGet", 2);
                core("dictSet", 3).pop();
                break;
            }
            case 7: {
                // A held record stored again, or a key removed, or the
                // dictionary made anew, while records of it are held.
                const std::uint32_t dict = dictionary();
                switch (pick(4)) {
                    case 0:
                        f_.loadLocal(dict);
                        key();
                        f_.loadLocal(dict == kPoints ? kPoint : kScore);
                        core("dictSet", 3).pop();
                        break;
                    case 1:
                        newDict(dict);
                        put(dict, [&] { f_.pushInt(pick(5)); });
                        break;
                    default:
                        f_.loadLocal(dict);
                        key();
                        core("dictRemove", 2).pop();
                        break;
                }
                break;
            }
            case 8:
                ifElse(
                    [&] {
                        f_.loadLocal(dictionary());
                        key();
                        core("dictContains", 2);
                    },
                    [&] { statement(depth == 0 ? 0 : depth - 1); },
                    [&] {
                        f_.loadLocal(dictionary());
                        core("dictCount", 1).storeLocal(variable());
                    });
                break;
            case 9:
            case 10:
                loopOfTwo(depth, [&](int d) { statement(d); });
                break;
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }
};

TEST(JitRandomPrograms, DictionariesOfRecordsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<RecordDictionaryFunction>(kPrograms, 0x5EC0ULL);
    // A drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10) << compiled;
}

// Random programs over records linked through a field that f builds:
// f(a, b) with 0-1 its parameters, 2-4 Int variables, 5-6 loop counters, 7
// the head of a list of nodes {v, next} (nil at first), 8 a cursor walking
// it (at most 12 steps a walk) and 9 a spare node (nil at first). Nodes are built from computed
// values, their fields set in either order, linked in front of the head or
// alone; walks run from the head to the nil link, reading and writing the
// nodes' values, and may cut the list behind the cursor, replace the head
// or step past the end without a test. Field reads and writes of a nil node
// fail, as does a read of a field nodes lack. No link ever points back, so
// every walk ends. main(a, b) = f(a, b) + f(b, a).
class LinkedRecordFunction : public RandomCode {
public:
    LinkedRecordFunction(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    static constexpr std::uint16_t kLocals = 11;

    void build() {
        for (std::uint32_t v = 2; v <= 4; ++v) f_.pushInt(pick(7) - 3).storeLocal(v);
        const int nodes = 1 + pick(4);
        for (int i = 0; i < nodes; ++i) push();
        const int statements = 3 + pick(6);
        for (int i = 0; i < statements; ++i) statement(2);
        walk([&] { f_.loadLocal(2).loadLocal(kCursor).getField("v").addInt().storeLocal(2); });
        intExpr(2);
        f_.ret();
    }

private:
    static constexpr std::uint32_t kHead = 7;
    static constexpr std::uint32_t kCursor = 8;
    static constexpr std::uint32_t kSpare = 9;
    static constexpr std::uint32_t kSteps = 10;

    std::uint32_t variable() { return static_cast<std::uint32_t>(2 + pick(3)); }
    std::uint32_t node() {
        switch (pick(3)) {
            case 0:
                return kCursor;
            case 1:
                return kSpare;
            default:
                return kHead;
        }
    }

    void intExpr(int depth) {
        intTree(depth, [&] {
            if (pick(4) == 0) {
                f_.pushInt(pick(9) - 4);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(5)));
            }
        });
    }

    // A node whose value is computed and whose link is `link` (pushes the
    // next node or nil), its fields set in either order, into local.
    void node(std::uint32_t local, const std::function<void()>& link) {
        f_.newStruct("Node");
        if (pick(2) == 0) {
            intExpr(1);
            f_.setField("v");
            link();
            f_.setField("next");
        } else {
            link();
            f_.setField("next");
            intExpr(1);
            f_.setField("v");
        }
        f_.storeLocal(local);
    }
    void push() {
        node(kHead, [&] { f_.loadLocal(kHead); });
    }

    // cursor = head; while cursor != nil { body; cursor = cursor.next }, at
    // most 12 steps: a cut behind the cursor adds a node each step.
    void walk(const std::function<void()>& body) {
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(kSteps).loadLocal(kHead).storeLocal(kCursor).label(top);
        f_.loadLocal(kSteps).pushInt(12).ltInt().jumpIfFalse(done);
        f_.loadLocal(kCursor).jumpIfNil(done).pop();
        body();
        f_.loadLocal(kSteps).pushInt(1).addInt().storeLocal(kSteps);
        f_.loadLocal(kCursor).getField("next").storeLocal(kCursor).jump(top).label(done);
    }

    // Inside a walk: the cursor is a node.
    void walkStatement() {
        switch (pick(8)) {
            case 0:
            case 1:
                f_.loadLocal(variable())
                    .loadLocal(kCursor)
                    .getField("v")
                    .mulInt()
                    .pushInt(7)
                    .mod()
                    .storeLocal(variable());
                break;
            case 2:
            case 3:
                f_.loadLocal(kCursor).loadLocal(kCursor).getField("v");
                intExpr(1);
                f_.addInt().setField("v").pop();
                break;
            case 4:
                // The rest of the list cut off behind the cursor, a node
                // without a link put there.
                node(kSpare, [&] { f_.pushNil(); });
                f_.loadLocal(kCursor).loadLocal(kSpare).setField("next").pop();
                break;
            case 5:
                // The head replaced while the walk holds a node further on.
                if (pick(2) == 0) {
                    f_.loadLocal(kSpare).storeLocal(kHead);
                } else {
                    push();
                }
                break;
            case 6:
                // A step without a test: the next node may be nil.
                f_.loadLocal(kCursor).getField("next").getField("v").storeLocal(variable());
                break;
            default:
                // A field the nodes lack, now and then.
                if (pick(6) == 0) {
                    f_.loadLocal(kCursor).getField("w").storeLocal(variable());
                } else {
                    f_.loadLocal(kCursor).getField("v").storeLocal(variable());
                }
                break;
        }
    }

    void statement(int depth) {
        switch (depth == 0 ? pick(7) : pick(10)) {
            case 0:
            case 1:
                push();
                break;
            case 2:
            case 3:
                walk([&] {
                    const int n = 1 + pick(2);
                    for (int i = 0; i < n; ++i) walkStatement();
                });
                break;
            case 4: {
                // A node's value read past a nil test, or straight (nil fails).
                const std::uint32_t local = node();
                const std::string missing = newLabel();
                const bool tested = pick(3) != 0;
                f_.loadLocal(local);
                if (tested) f_.jumpIfNil(missing);
                f_.getField("v");
                intExpr(0);
                f_.addInt().storeLocal(variable());
                if (tested) f_.label(missing);
                break;
            }
            case 5:
                // A node written straight (nil fails), or the spare made.
                if (pick(2) == 0) {
                    f_.loadLocal(node());
                    intExpr(1);
                    f_.setField("v").pop();
                } else {
                    node(kSpare, [&] { f_.loadLocal(pick(2) == 0 ? kHead : kSpare); });
                }
                break;
            case 6: {
                // The head dropped where there is one: its next node, or nil.
                const std::string empty = newLabel();
                f_.loadLocal(kHead).jumpIfNil(empty).pop();
                f_.loadLocal(kHead).getField("next").storeLocal(kHead).label(empty);
                break;
            }
            case 7:
            case 8:
                loopOfTwo(depth, [&](int d) { statement(d); });
                break;
            default:
                ifLess(
                    depth, [&] { intExpr(1); }, [&](int d) { statement(d); });
                break;
        }
    }
};

TEST(JitRandomPrograms, LinkedRecordsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledTwice<LinkedRecordFunction>(kPrograms, 0x11E7ULL);
    // A drop here means functions fell back to the interpreter.
    EXPECT_GE(compiled, kPrograms * 9 / 10) << compiled;
}

// Random programs over trees of records: mk(d, s) builds a node {v, l, r}
// (its fields set in either order on each side), whose children are
// mk(d - 1, ...) while d > 0 and nil below, and returns it; walk(t, k) reads
// t.v, tests a child against nil and walks it, walks down the l links in a
// loop through a local, and now and then reads a child's field without the
// test (nil fails) or a field the nodes lack. Now and then mk puts an Int
// where a child goes, or leaves a field out at the leaves, and main changes
// a node of a tree it walked to hold an Int, a struct of other fields, a
// node of another shape at a random depth or the subtree its other side
// holds (each of which its next walk then meets). Now and then a walk adds
// to a global, which makes its run seen before it returns. main(a, b)
// walks two trees, one of them twice.
class TreeRecordProgram : public RandomCode {
public:
    TreeRecordProgram(std::mt19937_64& rng, FunctionBuilder& f) : RandomCode(rng, f) {}

    // mk(d, s): locals 0 d, 1 s.
    void maker() {
        const bool intChild = pick(12) == 0;
        const bool leafWithout = pick(12) == 0;
        f_.newStruct("N").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("leaf");
        fields([&](const std::string& name) {
            if (name == "v") {
                value(2);
            } else if (intChild && name == "r") {
                f_.pushInt(7);
            } else {
                f_.loadLocal(0).pushInt(1).subInt();
                value(1);
                f_.call("mk");
            }
        });
        f_.ret().label("leaf");
        fields([&](const std::string& name) {
            if (name == "v") {
                value(1);
            } else if (!(leafWithout && name == "l")) {
                f_.pushNil();
            } else {
                return false;
            }
            return true;
        });
        f_.ret();
    }

    // walk(t, k): locals 0 t, 1 k, 2 sum, 3 a node, 4 steps.
    void walker() {
        f_.loadLocal(0).getField("v").storeLocal(2);
        const int statements = 1 + pick(4);
        for (int i = 0; i < statements; ++i) statement();
        f_.loadLocal(2).ret();
    }

private:
    // Each of v, l and r set on the struct being built, in one of two
    // orders; set returns false (or nothing) for a field it leaves out.
    template <class Set>
    void fields(const Set& set) {
        const bool forward = pick(2) == 0;
        for (const char* name : forward ? std::array{"v", "l", "r"} : std::array{"r", "v", "l"}) {
            if constexpr (std::is_same_v<decltype(set(std::string())), bool>) {
                if (!set(name)) continue;
            } else {
                set(name);
            }
            f_.setField(name);
        }
    }

    // An Int of the parameters and small constants.
    void value(int depth) {
        intTree(depth, [&] {
            if (pick(3) == 0) {
                f_.pushInt(pick(7) - 3);
            } else {
                f_.loadLocal(static_cast<std::uint32_t>(pick(2)));
            }
        });
    }

    void add() { f_.loadLocal(2).addInt().storeLocal(2); }

    void statement() {
        switch (pick(7)) {
            case 0:
            case 1: {
                // A child walked where it is not nil.
                const char* child = pick(2) == 0 ? "l" : "r";
                const std::string none = newLabel();
                f_.loadLocal(0).getField(child).jumpIfNil(none);
                f_.loadLocal(1).pushInt(pick(3)).addInt().call("walk");
                add();
                f_.label(none);
                break;
            }
            case 2: {
                // Down the l links in a loop, at most 6 steps.
                const std::string top = newLabel();
                const std::string done = newLabel();
                f_.loadLocal(0).storeLocal(3).pushInt(0).storeLocal(4).label(top);
                f_.loadLocal(4).pushInt(6).ltInt().jumpIfFalse(done);
                f_.loadLocal(3).jumpIfNil(done).pop();
                f_.loadLocal(3).getField("v");
                add();
                f_.loadLocal(4).pushInt(1).addInt().storeLocal(4);
                f_.loadLocal(3).getField("l").storeLocal(3).jump(top).label(done);
                break;
            }
            case 3:
                // A child's value read without the test: nil fails.
                if (pick(3) == 0) {
                    f_.loadLocal(0).getField(pick(2) == 0 ? "l" : "r").getField("v");
                    add();
                    break;
                }
                [[fallthrough]];
            case 4:
                f_.loadLocal(0).getField("v");
                value(1);
                f_.mulInt();
                add();
                break;
            case 5:
                // A child held in a local, walked through it.
                {
                    const std::string none = newLabel();
                    f_.loadLocal(0).getField("r").storeLocal(3).loadLocal(3).jumpIfNil(none).pop();
                    f_.loadLocal(3).loadLocal(1).call("walk");
                    add();
                    f_.label(none);
                }
                break;
            default:
                // A field the nodes lack, now and then; or the sum so far
                // counted into a global, which makes the walk's run seen
                // before it returns.
                if (pick(6) == 0) {
                    f_.loadGlobal("g").loadLocal(2).addInt().storeGlobal("g");
                    break;
                }
                f_.loadLocal(0).getField(pick(8) == 0 ? "w" : "v");
                add();
                break;
        }
    }
};

// A node of another shape than mk's: a field more, a Float value, a field of
// another name, or no children.
void otherNode(FunctionBuilder& f, int which) {
    f.newStruct("N").pushInt(3).setField("v");
    switch (which) {
        case 0:
            f.pushNil().setField("l").pushNil().setField("r").pushInt(1).setField("x");
            break;
        case 1:
            f.pushFloat(1.5).setField("v").pushNil().setField("l").pushNil().setField("r");
            break;
        case 2:
            f.pushNil().setField("l").pushNil().setField("w");
            break;
        default:
            break;
    }
}

// main(a, b): g = 0; t = mk(3, a); x = walk(t, b); a change to t; x +
// walk(mk(2, b), a) + walk(t, a) + g.
BytecodeProgram treeRecordsProgram(std::uint64_t seed) {
    std::mt19937_64 rng(seed * 0x7EE5ULL);
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 2, 4);
    main.pushInt(0).storeGlobal("g");
    main.pushInt(3).loadLocal(0).call("mk").storeLocal(2).loadLocal(2).loadLocal(1).call("walk").storeLocal(3);
    switch (std::uniform_int_distribution<int>(0, 7)(rng)) {
        case 3:
        case 4: {
            // A node of another shape at a random depth, 1 to 3, down a
            // random path.
            const int depth = std::uniform_int_distribution<int>(1, 3)(rng);
            main.loadLocal(2);
            for (int i = 1; i < depth; ++i) main.getField(rng() % 2 == 0 ? "l" : "r");
            otherNode(main, static_cast<int>(rng() % 4));
            main.setField(rng() % 2 == 0 ? "l" : "r").pop();
            break;
        }
        case 0:
            main.loadLocal(2).getField("l").pushInt(5).setField("r").pop();
            break;
        case 1:
            main.loadLocal(2).getField("r").newStruct("N").pushInt(1).setField("v").setField("l").pop();
            break;
        case 2:
            // The l subtree shared by both sides. (A link back to the root
            // would leave a cycle no failed program frees; the nested-record
            // tests walk one that the program breaks.)
            main.loadLocal(2).loadLocal(2).getField("l").setField("r").pop();
            break;
        default:
            break;
    }
    main.loadLocal(3).pushInt(2).loadLocal(1).call("mk").loadLocal(0).call("walk").addInt();
    main.loadLocal(2).loadLocal(0).call("walk").addInt().loadGlobal("g").addInt().ret();
    TreeRecordProgram(rng, b.function("mk", 2, 2)).maker();
    TreeRecordProgram(rng, b.function("walk", 2, 5)).walker();
    return b.load();
}

TEST(JitRandomPrograms, TreesOfRecordsAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    int made = 0;
    int walked = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = treeRecordsProgram(static_cast<std::uint64_t>(seed));
        for (const auto& [a, c] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}}) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(a), Value::fromInt(c)}, registerRandomProgramModules);
            if (a != 1) continue;
            if (hasName(runs.compiled.compiled, "mk")) ++made;
            if (hasName(runs.compiled.compiled, "walk")) ++walked;
        }
    }
    // A drop here means functions fell back to the interpreter.
    EXPECT_GE(made, kPrograms * 3 / 4) << made;
    EXPECT_GE(walked, kPrograms / 2) << walked;
}

}  // namespace
}  // namespace VantaHollow::Testing::RandomPrograms
