// Random programs with the JIT off and on over shapes the other random
// programs never make: values of one local or parameter that change kind
// from call to call (arrays of Ints, Floats, Bools or Strings handed to the
// same callees, built again or returned by a callee in another kind, grown
// by a callee; records of other shapes read by one callee; a global read by
// a function that calls itself while callers store an Int or a Float in
// it), records made of constant fields of every kind, and texts added and
// joined from locals that are read again, texts that may be nil added
// untested, texts shared by arrays and copies, and sums long enough to be
// texts of their own; records linked through a field that held nil when
// they were made, walked and read through links that may be nil, beside
// dictionary counters that typed Int arithmetic takes after an element read
// (keys that may be missing, indices that may fall outside). Every program must answer, fail, print and report its
// call stack alike both ways.

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "script/vm/host_function_ids.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::RandomReach {
namespace {

using BrackwenScript::Script::VM::Opcode;

// ---- values whose kinds change from call to call

enum class Elements { Int, Float, Bool, String };

// The callees f calls (each made with draws of the seed's generator):
//   sum(arr, n): the generic sum of arr's first n elements;
//   cnt(arr): arr's length;
//   fld(r): r.x + r.y, or r.y - r.x, or r.x * 2 + r.y;
//   grow(arr, v): pushes v onto arr, answers arr's length;
//   make(k, n): n elements of Ints where k > 0, else of Floats (or Strings),
//     each kind built in a local of its own;
//   floats(n): n elements of Floats;
//   mk(k): a record {x, y} of Ints where k > 0, else of a Float and an Int
//     (or with the fields in the other order);
//   deep(n): the global G plus n, by n calls of itself (some storing a
//     Float into G first).
void addKindCallees(std::mt19937_64& rng, ProgramBuilder& b) {
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    {
        // Locals 0 arr, 1 n, 2 s, 3 i.
        FunctionBuilder& f = b.function("sum", 2, 4);
        f.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3).label("top");
        f.loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(2).loadLocal(0).loadLocal(3).arrLoad().add().storeLocal(2);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("top").label("done").loadLocal(2).ret();
    }
    {
        FunctionBuilder& f = b.function("cnt", 1, 1);
        core(f.loadLocal(0), "arrayCount", 1);
        f.ret();
    }
    {
        FunctionBuilder& f = b.function("fld", 1, 1);
        switch (pick(3)) {
            case 0:
                f.loadLocal(0).getField("x").loadLocal(0).getField("y").add().ret();
                break;
            case 1:
                f.loadLocal(0).getField("y").loadLocal(0).getField("x").sub().ret();
                break;
            default:
                f.loadLocal(0).getField("x").pushInt(2).mul().loadLocal(0).getField("y").add().ret();
                break;
        }
    }
    {
        FunctionBuilder& f = b.function("grow", 2, 2);
        f.loadLocal(0).loadLocal(1);
        core(f, "arrayPush", 2).pop().loadLocal(0);
        core(f, "arrayCount", 1).ret();
    }
    {
        // Locals 0 k, 1 n, 2 the Ints, 3 i, 4 the Floats (or Strings).
        const bool strings = pick(4) == 0;
        FunctionBuilder& f = b.function("make", 2, 5);
        core(f, "newArray", 0).storeLocal(2);
        core(f, "newArray", 0).storeLocal(4);
        f.loadLocal(0).pushInt(0).gtInt().jumpIfFalse("other");
        f.pushInt(0).storeLocal(3).label("ints").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("intsDone");
        f.loadLocal(2).loadLocal(3).pushInt(3).mulInt().loadLocal(0).addInt();
        core(f, "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("ints").label("intsDone").loadLocal(2).ret();
        f.label("other").pushInt(0).storeLocal(3).label("floats").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(4).loadLocal(3).toFloat().pushFloat(0.5).add();
        if (strings) f.toString();
        core(f, "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("floats");
        f.label("done").loadLocal(4).ret();
    }
    {
        // Locals 0 n, 1 the array: Floats always.
        FunctionBuilder& f = b.function("floats", 1, 2);
        core(f, "newArray", 0).storeLocal(1);
        f.label("top").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("done");
        f.loadLocal(1).loadLocal(0).toFloat().pushFloat(0.25).mul();
        core(f, "arrayPush", 2).pop();
        f.loadLocal(0).pushInt(1).subInt().storeLocal(0).jump("top").label("done").loadLocal(1).ret();
    }
    {
        // Locals 0 k, 1 the record.
        const bool swapped = pick(3) == 0;
        FunctionBuilder& f = b.function("mk", 1, 2);
        f.loadLocal(0).pushInt(0).gtInt().jumpIfFalse("other");
        f.newStruct("P").loadLocal(0).setField("x").pushInt(2).setField("y").storeLocal(1).loadLocal(1).ret();
        f.label("other").newStruct("P");
        if (swapped) {
            f.loadLocal(0).setField("y").pushFloat(1.5).setField("x");
        } else {
            f.pushFloat(1.5).setField("x").loadLocal(0).setField("y");
        }
        f.storeLocal(1).loadLocal(1).ret();
    }
    {
        // At times a Float stored into G before the call of itself, which
        // G may have held an Int on entry.
        const bool writes = pick(3) == 0;
        FunctionBuilder& f = b.function("deep", 1, 1);
        f.loadLocal(0).pushInt(1).ltInt().jumpIfFalse("more").loadGlobal("G").ret();
        f.label("more");
        if (writes) f.loadLocal(0).toFloat().pushFloat(0.5).add().storeGlobal("G");
        f.loadLocal(0).pushInt(1).subInt().call("deep").pushInt(1).add().ret();
    }
}

// f(a, b): a sum s of Ints from statements over two array locals, a record
// local and a Float local, each array and record made in kinds and shapes
// that may differ by a branch on a and b (so f(a, b) and f(b, a) hand the
// callees values of other kinds), then handed to the callees above, read in
// place, built again, grown, or replaced by a callee's result.
class KindsAcrossCalls : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 and 4 arrays, 5 a record, 6 a Float, 7 a
    // counter.
    static constexpr std::uint16_t kLocals = 8;

    KindsAcrossCalls(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f), steady_(pick(2) == 0) {}

    void build() {
        f_.pushInt(0).storeLocal(2).pushFloat(0.25).storeLocal(6);
        buildArray(3);
        buildArray(4);
        buildRecord();
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement();
        f_.loadLocal(2).ret();
    }

private:
    // What an array local may hold: its kinds on the two sides of a branch.
    struct Held {
        Elements first = Elements::Int;
        Elements second = Elements::Int;
        bool numeric() const {
            return first != Elements::Bool && first != Elements::String && second != Elements::Bool &&
                   second != Elements::String;
        }
    };

    Elements drawElements() {
        switch (pick(10)) {
            case 0:
                return Elements::Bool;
            case 1:
                return Elements::String;
            case 2:
            case 3:
            case 4:
                return Elements::Float;
            default:
                return Elements::Int;
        }
    }

    // Element j of kind k, made of a or b.
    void element(Elements k, int j) {
        switch (k) {
            case Elements::Int:
                f_.loadLocal(0).pushInt(j + 1).mulInt();
                break;
            case Elements::Float:
                f_.loadLocal(1).toFloat().pushFloat(0.25 + j).add();
                break;
            case Elements::Bool:
                f_.loadLocal(0).pushInt(j).ltInt();
                break;
            case Elements::String:
                f_.loadLocal(0).pushInt(j).addInt().toString();
                break;
        }
    }

    void fill(std::uint32_t p, Elements k) {
        core(f_, "newArray", 0).storeLocal(p);
        const int n = 1 + pick(4);
        if (pick(3) == 0) {
            // Pushed in a loop: element 0's value n times.
            countedLoop(7, n, [&] {
                f_.loadLocal(p);
                element(k, 0);
                core(f_, "arrayPush", 2).pop();
            });
            return;
        }
        for (int j = 0; j < n; ++j) {
            f_.loadLocal(p);
            element(k, j);
            core(f_, "arrayPush", 2).pop();
        }
    }

    // a < b (or a > b, or a == 0) chooses between two kinds, or one kind
    // whatever the arguments.
    void condition() {
        switch (pick(3)) {
            case 0:
                f_.loadLocal(0).loadLocal(1).ltInt();
                break;
            case 1:
                f_.loadLocal(0).loadLocal(1).gtInt();
                break;
            default:
                f_.loadLocal(0).pushInt(0).eqInt();
                break;
        }
    }

    // A steady program keeps each array local's first kind, and the record's
    // first shape, so that f compiles where its callees take them.
    void buildArray(std::uint32_t p) {
        Held& h = held_[p - 3];
        if (!steady_ || !built_[p - 3]) {
            h.first = drawElements();
            h.second = steady_ || pick(3) != 0 ? h.first : drawElements();
        }
        built_[p - 3] = true;
        if (h.first == h.second) {
            fill(p, h.first);
        } else {
            ifElse([&] { condition(); }, [&] { fill(p, h.first); }, [&] { fill(p, h.second); });
        }
    }

    // A value for a field: mostly Ints and Floats, sometimes a Bool or nil
    // (which fld's arithmetic refuses).
    void constantField(std::string_view name) {
        switch (pick(8)) {
            case 0:
                f_.pushBool(pick(2) == 0);
                break;
            case 1:
                f_.pushNil();
                break;
            case 2:
            case 3:
                f_.pushFloat(0.5 + pick(4));
                break;
            default:
                f_.pushInt(pick(7) - 2);
                break;
        }
        f_.setField(name);
    }

    // Record local 5 made of constants only (a construction compiled code
    // makes as one step), or of a and b, with x and y in either order and
    // sometimes a third field z.
    void recordOfOneShape() {
        f_.newStruct(pick(4) == 0 ? "Q" : "P");
        const bool constants = pick(2) == 0;
        const bool reversed = pick(3) == 0;
        const bool third = pick(3) == 0;
        for (int i = 0; i < 2; ++i) {
            const std::string_view name = (i == 0) != reversed ? "x" : "y";
            if (constants) {
                constantField(name);
            } else if (pick(3) == 0) {
                f_.loadLocal(i).toFloat().setField(name);
            } else {
                f_.loadLocal(i).setField(name);
            }
        }
        hasZ_ = hasZ_ || third;
        if (third && constants) {
            constantField("z");
        } else if (third) {
            f_.loadLocal(0).pushInt(1).ltInt().setField("z");
        }
        f_.storeLocal(5);
    }

    void buildRecord() {
        if (steady_) {
            if (record_ < 0) record_ = static_cast<int>(rng_() & 0x7fffffff);
            std::mt19937_64 same(static_cast<std::uint64_t>(record_));
            std::swap(same, rng_);
            recordOfOneShape();
            std::swap(same, rng_);
        } else if (pick(2) == 0) {
            recordOfOneShape();
        } else {
            ifElse([&] { condition(); }, [&] { recordOfOneShape(); }, [&] { recordOfOneShape(); });
        }
    }

    // s = s + ToInt(what leaves one value).
    template <class Value>
    void addToSum(Value value) {
        f_.loadLocal(2);
        value();
        f_.toInt().addInt().storeLocal(2);
    }

    void statement() {
        const std::uint32_t p = 3 + static_cast<std::uint32_t>(pick(2));
        const Held& h = held_[p - 3];
        switch (pick(12)) {
            case 0:
            case 1:
                if (h.numeric()) {
                    // The sum of its elements, one past its end at times.
                    addToSum([&] {
                        f_.loadLocal(p).loadLocal(p);
                        core(f_, "arrayCount", 1);
                        if (pick(8) == 0) f_.pushInt(1).addInt();
                        f_.call("sum");
                    });
                } else {
                    addToSum([&] { f_.loadLocal(p).call("cnt"); });
                }
                break;
            case 2:
                if (pick(2) == 0) {
                    // Both locals hold one array from here on.
                    f_.loadLocal(p).storeLocal(7 - p);
                    held_[4 - p] = h;
                }
                addToSum([&] { f_.loadLocal(p).call("cnt"); });
                break;
            case 3:
                buildArray(p);
                break;
            case 4: {
                // Replaced by make's result, Ints or Floats (or Strings) by
                // the sign of k.
                if (pick(3) == 0) {
                    f_.pushInt(1 + pick(3)).call("floats").storeLocal(p);
                } else {
                    if (pick(2) == 0) {
                        f_.loadLocal(0).loadLocal(1).subInt();
                    } else {
                        f_.pushInt(pick(3) - 1);
                    }
                    f_.pushInt(1 + pick(3)).call("make").storeLocal(p);
                }
                held_[p - 3] = Held{Elements::Int, Elements::Float};
                if (pick(2) == 0) addToSum([&] { f_.loadLocal(p).pushInt(1).call("sum"); });
                break;
            }
            case 5:
                addToSum([&] {
                    f_.loadLocal(p);
                    element(pick(4) == 0 ? drawElements() : h.first, pick(3));
                    f_.call("grow");
                });
                break;
            case 6:
                if (pick(2) == 0) buildRecord();
                addToSum([&] { f_.loadLocal(5).call("fld"); });
                break;
            case 7:
                if (pick(2) == 0) {
                    f_.loadLocal(1).loadLocal(0).subInt().call("mk").storeLocal(5);
                } else {
                    f_.pushInt(pick(3) - 1).call("mk").storeLocal(5);
                }
                addToSum([&] {
                    if (pick(2) == 0) {
                        f_.loadLocal(5).call("fld");
                    } else {
                        f_.loadLocal(5).getField(pick(2) == 0 ? "x" : "y");
                    }
                });
                break;
            case 8:
                // An element read in place, past the end for some arguments.
                if (h.numeric()) {
                    addToSum([&] {
                        f_.loadLocal(p);
                        if (pick(2) == 0) {
                            f_.loadLocal(0).pushInt(3).bitAnd();
                        } else {
                            f_.pushInt(0);
                        }
                        f_.arrLoad();
                    });
                }
                break;
            case 9:
                // G an Int or a Float, read by deep at the bottom of its calls.
                f_.loadLocal(0);
                if (pick(2) == 0) f_.toFloat().pushFloat(0.5).add();
                f_.storeGlobal("G");
                addToSum([&] { f_.pushInt(1 + pick(3)).call("deep"); });
                break;
            case 10: {
                // A Float local made of an Int and a Float, the Int on the left.
                static constexpr std::array ops = {Opcode::Add, Opcode::Sub, Opcode::Mul};
                f_.loadLocal(0).loadLocal(6);
                if (pick(2) == 0) f_.pushFloat(0.5).add();
                f_.emit(ops[static_cast<std::size_t>(pick(3))]).storeLocal(6);
                f_.loadLocal(6).pushFloat(0.5).mul().storeLocal(6);
                addToSum([&] { f_.loadLocal(6); });
                break;
            }
            default:
                // A field read in place (one the record may lack, at times),
                // as a number or by the length of its text, which tells
                // true from false and nil from 0.
                addToSum([&] {
                    static constexpr std::array names = {"x", "y", "x", "y", "z"};
                    f_.loadLocal(5).getField(names[static_cast<std::size_t>(pick(hasZ_ || pick(4) == 0 ? 5 : 4))]);
                    if (pick(2) == 0) {
                        f_.toString();
                        libraryRow(f_, "str", "len", 1);
                    } else if (pick(3) == 0) {
                        f_.toFloat();
                    }
                });
                break;
        }
    }

    bool steady_;
    std::array<Held, 2> held_{};
    std::array<bool, 2> built_{};
    // The draws the steady record's shape is made of; whether some record
    // may have a field z.
    int record_ = -1;
    bool hasZ_ = false;
};

TEST(JitRandomReach, ValuesOfKindsThatChangeFromCallToCallAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled =
        runCalledBothWays<KindsAcrossCalls>(kPrograms, 0x4B1D5ULL, registerRandomProgramModules, addKindCallees);
    // 24 of these 300 compile f: most of them change a local's kind
    // between f's two calls, or hand a callee compiled for one kind another,
    // or grow an array f was given, and stay interpreted; the callees
    // compile for the kinds they see first.
    EXPECT_GE(compiled, kPrograms / 15);
}

// ---- records made of constants of every kind

// f(a, b): two records of one shape made of constant fields only (Ints,
// Floats, Bools and nil, a construction compiled code makes as one step),
// then statements that read a field by the length of its text or test it
// for nil, store a or b into an Int field, move a field of one record into
// the other, print a field, or make a record again; s sums the lengths and
// numbers.
class ConstantRecords : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 and 4 records.
    static constexpr std::uint16_t kLocals = 5;

    ConstantRecords(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {
        for (Field& field : fields_) field.kind = pick(4);
        for (Field& field : fields_) field.seed = pick(5);
    }

    void build() {
        f_.pushInt(0).storeLocal(2);
        make(3);
        make(4);
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement();
        f_.loadLocal(2).ret();
    }

private:
    static constexpr std::array<std::string_view, 3> kNames = {"p", "q", "r"};
    struct Field {
        int kind = 0;  // 0 Int, 1 Float, 2 Bool, 3 nil
        int seed = 0;
    };

    void make(std::uint32_t local) {
        f_.newStruct("K");
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const Field& field = fields_[i];
            switch (field.kind) {
                case 0:
                    f_.pushInt(field.seed - 2 + static_cast<int>(local));
                    break;
                case 1:
                    f_.pushFloat(0.5 * field.seed + static_cast<double>(local));
                    break;
                case 2:
                    f_.pushBool((field.seed + static_cast<int>(local)) % 2 == 0);
                    break;
                default:
                    f_.pushNil();
                    break;
            }
            f_.setField(kNames[i]);
        }
        f_.storeLocal(local);
    }

    void statement() {
        const std::uint32_t r = 3 + static_cast<std::uint32_t>(pick(2));
        const std::size_t i = static_cast<std::size_t>(pick(3));
        const std::string_view name = kNames[i];
        switch (pick(6)) {
            case 0:
            case 1:
                f_.loadLocal(2).loadLocal(r).getField(name).toString();
                libraryRow(f_, "str", "len", 1).addInt().storeLocal(2);
                break;
            case 2: {
                const std::string other = newLabel();
                const std::string done = newLabel();
                f_.loadLocal(r).getField(name).jumpIfNil(other).loadLocal(2).pushInt(3).addInt().storeLocal(2);
                f_.jump(done).label(other).loadLocal(2).pushInt(5).addInt().storeLocal(2).label(done);
                break;
            }
            case 3:
                if (fields_[i].kind == 0) {
                    f_.loadLocal(r).loadLocal(static_cast<std::uint32_t>(pick(2))).setField(name).pop();
                } else {
                    f_.loadLocal(r).loadLocal(7 - r).getField(name).setField(name).pop();
                }
                break;
            case 4:
                f_.loadLocal(r).getField(name);
                libraryRow(f_, "debug", "print", 1).pop();
                break;
            default:
                make(r);
                break;
        }
    }

    std::array<Field, 3> fields_{};
};

TEST(JitRandomReach, RecordsOfConstantFieldsOfEveryKindAnswerAlikeBothWays) {
    constexpr int kPrograms = 200;
    const int compiled = runCalledBothWays<ConstantRecords>(kPrograms, 0xC0257ULL, registerRandomProgramModules);
    EXPECT_GE(compiled, kPrograms * 8 / 10);
}

// ---- records built field by field

// f(a, b): a record built on the operand stack from up to nine fields set
// one by one (names drawn from ten, some set twice) with values of every
// kind made of a and b (Ints, Floats, Bools, nil, texts summed), made again
// in a loop at times; then statements that print a field (one never set,
// at times), set one (new or old) through the local or through a second
// local holding the same record, or add the length of a field's text to s.
// At the end every field set is printed.
class RecordsFieldByField : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 the record, 4 the same record, 5 a counter.
    static constexpr std::uint16_t kLocals = 6;

    RecordsFieldByField(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        f_.pushInt(0).storeLocal(2);
        const int fields = 1 + pick(9);
        for (int i = 0; i < fields; ++i) order_.push_back(static_cast<std::size_t>(pick(10)));
        if (pick(3) == 0) {
            countedLoop(5, 3, [&] { make(); });
        } else {
            make();
        }
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement();
        for (std::size_t n = 0; n < kNames.size(); ++n) {
            if (!set_[n]) continue;
            f_.loadLocal(3).getField(kNames[n]);
            libraryRow(f_, "debug", "print", 1).pop();
        }
        f_.loadLocal(2).ret();
    }

private:
    static constexpr std::array<std::string_view, 10> kNames = {"a",  "bb", "c3",    "delta", "e",
                                                                "f6", "g",  "gamma", "id",    "jj"};

    void value() {
        switch (pick(6)) {
            case 0:
                f_.loadLocal(0).pushInt(pick(9)).addInt();
                break;
            case 1:
                f_.loadLocal(1).toFloat().pushFloat(0.5).mul();
                break;
            case 2:
                f_.loadLocal(0).loadLocal(1).ltInt();
                break;
            case 3:
                f_.pushNil();
                break;
            case 4:
                f_.loadLocal(0).toString().pushString("x").add();
                break;
            default:
                f_.pushString("k" + std::to_string(pick(5)));
                break;
        }
    }

    void make() {
        f_.newStruct("R");
        for (const std::size_t n : order_) {
            value();
            f_.setField(kNames[n]);
            set_[n] = true;
        }
        f_.storeLocal(3);
        aliased_ = false;
    }

    std::string_view someName(bool mayBeUnset) {
        std::vector<std::size_t> names;
        for (std::size_t n = 0; n < kNames.size(); ++n) {
            if (set_[n] || mayBeUnset) names.push_back(n);
        }
        return kNames[names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))]];
    }

    void statement() {
        switch (pick(6)) {
            case 0:
                f_.loadLocal(3).getField(someName(pick(8) == 0));
                libraryRow(f_, "debug", "print", 1).pop();
                break;
            case 1:
            case 2: {
                const std::size_t n = static_cast<std::size_t>(pick(10));
                f_.loadLocal(aliased_ && pick(2) == 0 ? 4 : 3);
                value();
                f_.setField(kNames[n]).pop();
                set_[n] = true;
                break;
            }
            case 3:
                f_.loadLocal(3).storeLocal(4);
                aliased_ = true;
                break;
            case 4:
                f_.loadLocal(2).loadLocal(3).getField(someName(false)).toString();
                libraryRow(f_, "str", "len", 1).addInt().storeLocal(2);
                break;
            default:
                make();
                break;
        }
    }

    std::vector<std::size_t> order_;
    std::array<bool, 10> set_{};
    bool aliased_ = false;
};

TEST(JitRandomReach, RecordsBuiltFieldByFieldAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledBothWays<RecordsFieldByField>(kPrograms, 0xF1E7DULL, registerRandomProgramModules);
    // 77 of these 300 compile f.
    EXPECT_GE(compiled, kPrograms / 5);
}

// ---- loops over arrays that the loop may resize, replace or alias

// touch(arr, v): stores v into element 0 of arr and pushes it; answers nil.
void addTouch(std::mt19937_64&, ProgramBuilder& b) {
    FunctionBuilder& f = b.function("touch", 2, 2);
    f.loadLocal(0).pushInt(0).loadLocal(1).arrStore().pop().loadLocal(0).loadLocal(1);
    core(f, "arrayPush", 2).pop().pushNil().ret();
}

// f(a, b): two arrays A and B of Ints (or of Floats) of 8 to 11 elements,
// then loops stepping a counter c by d (1, 2, -1 or -2) from and to bounds
// that may lie outside the arrays for some arguments, whose bodies read
// and store elements around c (element c - d read before c is stored, as
// an element carried from round to round), push onto an array, build one
// afresh, make A and B one array or swap them, call touch on one, run an
// inner loop over B, or leave the loop; the answer sums every element of
// both arrays times its position, and s.
class LoopsOverArrays : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 A, 4 B, 5 c, 6 j, 7 k, 8 t.
    static constexpr std::uint16_t kLocals = 9;

    LoopsOverArrays(std::mt19937_64& rng, FunctionBuilder& f)
        : RandomCodeBase(rng, f), floats_(pick(3) == 0), mixed_(pick(6) == 0) {}

    void build() {
        number(0);
        f_.storeLocal(2);
        fill(3, 8 + pick(4), floats_);
        fill(4, 8 + pick(4), mixed_ ? !floats_ : floats_);
        const int loops = 1 + pick(3);
        for (int i = 0; i < loops; ++i) steppedLoop();
        checksum(3);
        checksum(4);
        f_.loadLocal(2);
        if (floats_) f_.pushFloat(8.0).mul().toInt();
        f_.ret();
    }

private:
    void number(int v) {
        if (floats_) {
            f_.pushFloat(v + 0.25);
        } else {
            f_.pushInt(v);
        }
    }

    // Kept small: Ints masked to 16 bits, Floats halved.
    void combine(bool floats) {
        if (floats) {
            f_.add().pushFloat(0.5).mul();
        } else {
            f_.pushInt(3).mulInt().addInt().pushInt(65535).bitAnd();
        }
    }

    // n elements k * 7 + a (or that plus a quarter).
    void fill(std::uint32_t p, int n, bool floats) {
        core(f_, "newArray", 0).storeLocal(p);
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(7).label(top).loadLocal(7).pushInt(n).ltInt().jumpIfFalse(done);
        f_.loadLocal(p).loadLocal(7).pushInt(7).mulInt().loadLocal(0).addInt();
        if (floats) f_.toFloat().pushFloat(0.25).add();
        core(f_, "arrayPush", 2).pop();
        f_.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump(top).label(done);
    }

    // s = s + sum of element k times k + 1 over the array in local p.
    void checksum(std::uint32_t p) {
        const bool floats = p == 3 || !mixed_ ? floats_ : !floats_;
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(7).label(top).loadLocal(7).loadLocal(p);
        core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        f_.loadLocal(2).loadLocal(p).loadLocal(7).arrLoad().loadLocal(7).pushInt(1).addInt();
        if (floats) {
            f_.toFloat().mul();
        } else {
            f_.mulInt();
        }
        if (floats != floats_) f_.emit(floats_ ? Opcode::ToFloat : Opcode::ToInt);
        f_.emit(floats_ ? Opcode::Add : Opcode::AddInt).storeLocal(2);
        f_.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump(top).label(done);
    }

    // Element c + offset of the array in local p.
    void element(std::uint32_t p, std::int64_t offset) {
        f_.loadLocal(p).loadLocal(5);
        if (offset != 0) f_.pushInt(offset < 0 ? -offset : offset);
        if (offset < 0) f_.subInt();
        if (offset > 0) f_.addInt();
        f_.arrLoad();
    }

    // A bound: a constant, or one made of a (so that f(a, b) and f(b, a)
    // run other rounds).
    void bound(int v) {
        if (pick(3) == 0) {
            f_.loadLocal(0).pushInt(v).addInt();
        } else {
            f_.pushInt(v);
        }
    }

    void steppedLoop() {
        static constexpr std::array<std::int64_t, 4> steps = {1, 2, -1, -2};
        step_ = steps[static_cast<std::size_t>(pick(4))];
        const std::string top = newLabel();
        const std::string done = newLabel();
        // Mostly rounds whose elements c, c - d and c + d all lie inside
        // eight elements; else bounds that may reach past them.
        const int d = static_cast<int>(step_ < 0 ? -step_ : step_);
        int from = step_ > 0 ? pick(3) : 6 + pick(6);
        int to = step_ > 0 ? 6 + pick(6) : pick(3) - 1;
        if (pick(4) != 0) {
            from = step_ > 0 ? d : 7 - d;
            to = step_ > 0 ? 8 - d : d - 1;
        }
        f_.pushInt(from).storeLocal(5).label(top).loadLocal(5);
        bound(to);
        f_.emit(step_ > 0 ? Opcode::LtInt : Opcode::GtInt).jumpIfFalse(done);
        exit_ = done;
        const int statements = 1 + pick(4);
        const int store = pick(3) == 0 ? -1 : pick(statements);
        for (int k = 0; k < statements; ++k) {
            if (k == store) {
                storeAtC();
            } else {
                statement();
            }
        }
        f_.loadLocal(5).pushInt(step_).addInt().storeLocal(5).jump(top).label(done);
    }

    // A[c] = a mix of A[c], A[c - d] and a constant (or of B[c]).
    void storeAtC() {
        f_.loadLocal(3).loadLocal(5);
        switch (pick(4)) {
            case 0:
                element(3, 0);
                element(3, -step_);
                combine(floats_);
                break;
            case 1:
                element(3, -step_);
                number(pick(5));
                combine(floats_);
                break;
            case 2:
                if (!mixed_) {
                    element(4, 0);
                    element(3, -step_);
                    combine(floats_);
                    break;
                }
                [[fallthrough]];
            default:
                number(pick(9));
                break;
        }
        f_.arrStore().pop();
    }

    void statement() {
        const std::uint32_t p = mixed_ ? 3 : 3 + static_cast<std::uint32_t>(pick(2));
        switch (pick(10)) {
            case 0:
            case 1:
                f_.loadLocal(2);
                element(p, pick(3) == 0 ? step_ : -step_);
                f_.emit(floats_ ? Opcode::Add : Opcode::AddInt).storeLocal(2);
                break;
            case 2:
                // Grown inside the loop.
                f_.loadLocal(p);
                number(pick(5));
                core(f_, "arrayPush", 2).pop();
                break;
            case 3:
                // Built afresh inside the loop.
                fill(p, pick(3) == 0 ? 3 + pick(5) : 8 + pick(3), floats_);
                break;
            case 4:
                // A and B one array from here on, or swapped through local 8.
                if (mixed_) break;
                if (pick(2) == 0) {
                    f_.loadLocal(3).storeLocal(8).loadLocal(4).storeLocal(3).loadLocal(8).storeLocal(4);
                } else {
                    f_.loadLocal(7 - p).storeLocal(p);
                }
                break;
            case 5:
                f_.loadLocal(p);
                number(pick(5));
                f_.call("touch").pop();
                break;
            case 6: {
                // An inner loop over B (or A), stores into it at times.
                const std::string top = newLabel();
                const std::string done = newLabel();
                const std::uint32_t q = 7 - p;
                f_.pushInt(0).storeLocal(6).label(top).loadLocal(6).loadLocal(q);
                core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
                const bool floats = q == 3 || !mixed_ ? floats_ : !floats_;
                if (pick(2) == 0) {
                    f_.loadLocal(q).loadLocal(6).loadLocal(q).loadLocal(6).arrLoad();
                    if (floats) {
                        f_.pushFloat(1.25);
                    } else {
                        f_.pushInt(1);
                    }
                    combine(floats);
                    f_.arrStore().pop();
                } else {
                    f_.loadLocal(2).loadLocal(q).loadLocal(6).arrLoad();
                    if (floats != floats_) f_.emit(floats_ ? Opcode::ToFloat : Opcode::ToInt);
                    f_.emit(floats_ ? Opcode::Add : Opcode::AddInt).storeLocal(2);
                }
                f_.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump(top).label(done);
                break;
            }
            case 7:
                // Out of the loop where an element is large.
                element(p, 0);
                number(40 + pick(40));
                f_.emit(floats_ ? Opcode::Gt : Opcode::GtInt).jumpIfTrue(exit_);
                break;
            case 8:
                f_.loadLocal(2).loadLocal(p);
                core(f_, "arrayCount", 1);
                if (floats_) f_.toFloat();
                f_.emit(floats_ ? Opcode::Add : Opcode::AddInt).storeLocal(2);
                break;
            default:
                // Element c of the other array read where c may lie past it.
                f_.loadLocal(2);
                element(7 - p, 0);
                if (mixed_ && p == 3) f_.emit(floats_ ? Opcode::ToFloat : Opcode::ToInt);
                f_.emit(floats_ ? Opcode::Add : Opcode::AddInt).storeLocal(2);
                break;
        }
    }

    bool floats_;
    // B holds the other kind (and is never made one array with A).
    bool mixed_;
    std::int64_t step_ = 1;
    std::string exit_;
};

TEST(JitRandomReach, LoopsOverArraysTheyResizeReplaceOrAliasAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled =
        runCalledBothWays<LoopsOverArrays>(kPrograms, 0x100B5ULL, registerRandomProgramModules, addTouch);
    // About half of them compile f.
    EXPECT_GE(compiled, kPrograms * 4 / 10);
}

// ---- global arrays whose elements and holders change

// The callees of the global array programs:
//   swapG(k, n): GA = n elements of Ints where k > 0, of Floats where k is
//     0, else of Bools;
//   pushG(v): pushes v onto GA;
//   setG(i, v): GA[i] = v;
//   readV(): the global V.
void addGlobalCallees(std::mt19937_64&, ProgramBuilder& b) {
    {
        // Locals 0 k, 1 n, 2 i, 3 the array.
        FunctionBuilder& f = b.function("swapG", 2, 4);
        core(f, "newArray", 0).storeLocal(3).loadLocal(3).storeGlobal("GA");
        f.pushInt(0).storeLocal(2).label("top").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
        f.loadLocal(3).loadLocal(0).pushInt(0).gtInt().jumpIfFalse("notInt");
        f.loadLocal(2).pushInt(5).mulInt().loadLocal(0).addInt().jump("push");
        f.label("notInt").loadLocal(0).pushInt(0).eqInt().jumpIfFalse("bools");
        f.loadLocal(2).toFloat().pushFloat(0.5).add().jump("push");
        f.label("bools").loadLocal(2).pushInt(2).ltInt();
        f.label("push");
        core(f, "arrayPush", 2).pop();
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top").label("done").pushNil().ret();
    }
    {
        FunctionBuilder& f = b.function("pushG", 1, 1);
        f.loadGlobal("GA").loadLocal(0);
        core(f, "arrayPush", 2).pop().pushNil().ret();
    }
    {
        FunctionBuilder& f = b.function("setG", 2, 2);
        f.loadGlobal("GA").loadLocal(0).loadLocal(1).arrStore().pop().pushNil().ret();
    }
    {
        FunctionBuilder& f = b.function("readV", 0, 0);
        f.loadGlobal("V").ret();
    }
}

// f(a, b): the global array GA (made on the first call, of Ints, Floats
// or Bools) read in loops (its elements printed, or summed where their kind
// is known), written in place, swapped by a callee for an array of another
// kind or length, grown by a callee or by f, its elements
// replaced by a callee (with a value of another kind at times), held in a
// local as well; the global V stored as an Int, a Float or a Bool and read
// back through a callee. f(a, b) and f(b, a) enter with what the other call
// left.
class GlobalArrays : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 i, 4 a local holding GA.
    static constexpr std::uint16_t kLocals = 5;

    GlobalArrays(std::mt19937_64& rng, FunctionBuilder& f)
        : RandomCodeBase(rng, f), steady_(pick(2) == 0), kind_(pick(3)), vKind_(pick(3)) {
        firstKind_ = kind_;
        known_ = true;
    }

    // What main hands swapG before it calls f: GA's first kind.
    int firstKind() const { return 1 - firstKind_; }
    // What main stores into V before it calls f: a value of V's kind.
    void firstV(FunctionBuilder& main) const {
        switch (vKind_) {
            case 0:
                main.pushInt(7);
                break;
            case 1:
                main.pushFloat(7.5);
                break;
            default:
                main.pushBool(true);
                break;
        }
    }

    void build() {
        f_.pushInt(0).storeLocal(2);
        const int statements = 2 + pick(6);
        for (int i = 0; i < statements; ++i) statement();
        printAll();
        f_.loadLocal(2).ret();
    }

private:
    // An element of kind k (0 Int, 1 Float, 2 Bool) made of a and j.
    void element(int k, int j) {
        switch (k) {
            case 0:
                f_.loadLocal(0).pushInt(j * 3 + 1).addInt();
                break;
            case 1:
                f_.loadLocal(1).toFloat().pushFloat(0.25 * j).add();
                break;
            default:
                f_.loadLocal(0).pushInt(j).ltInt();
                break;
        }
    }

    // GA = 4 to 7 elements of kind_, made by swapG (compiled code stores
    // no array into a global).
    void make() {
        f_.pushInt(1 - kind_).pushInt(4 + pick(4)).call("swapG").pop();
        known_ = true;
    }

    // for (i = 0; i < count(GA); ++i) body, GA read afresh each round.
    template <class Body>
    void overElements(Body body) {
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(3).label(top).loadLocal(3).loadGlobal("GA");
        core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        body();
        f_.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump(top).label(done);
    }

    void printAll() {
        overElements([&] {
            f_.loadGlobal("GA").loadLocal(3).arrLoad();
            libraryRow(f_, "debug", "print", 1).pop();
        });
    }

    void statement() {
        switch (pick(10)) {
            case 0:
                if (known_ && kind_ != 2) {
                    // s = s + ToInt(GA[i]) over every element.
                    overElements([&] {
                        f_.loadLocal(2).loadGlobal("GA").loadLocal(3).arrLoad().toInt().addInt().storeLocal(2);
                    });
                } else {
                    printAll();
                }
                break;
            case 1:
                // GA[i] = an element of its kind, in place, at an index that
                // may lie past it.
                f_.loadGlobal("GA");
                if (pick(2) == 0) {
                    f_.loadLocal(0).pushInt(3).bitAnd();
                } else {
                    f_.pushInt(pick(4));
                }
                element(known_ ? kind_ : pick(3), 1);
                f_.arrStore().pop();
                break;
            case 2:
                // Swapped by a callee for Ints, Floats or Bools by the sign
                // of k.
                if (steady_) {
                    // swapG stores into GA: a callee reading it after the
                    // call would no longer know its kind.
                    printAll();
                } else if (pick(2) == 0) {
                    f_.loadLocal(0).loadLocal(1).subInt();
                } else {
                    f_.pushInt(pick(3) - 1);
                }
                if (!steady_) f_.pushInt(2 + pick(5)).call("swapG").pop();
                known_ = steady_;
                break;
            case 3: {
                const bool other = !steady_ && pick(4) == 0;
                element(other || !known_ ? pick(3) : kind_, 2);
                f_.call("pushG").pop();
                if (other) known_ = false;
                break;
            }
            case 4: {
                const bool other = !steady_ && pick(4) == 0;
                f_.pushInt(pick(3));
                element(other || !known_ ? pick(3) : kind_, 3);
                f_.call("setG").pop();
                if (other) known_ = false;
                break;
            }
            case 5:
                if (steady_) break;
                if (pick(2) == 0) kind_ = pick(3);
                make();
                break;
            case 6:
                // Held in a local too: written through it, read through GA.
                if (steady_) break;
                f_.loadGlobal("GA").storeLocal(4).loadLocal(4).pushInt(0);
                element(known_ ? kind_ : 0, 4);
                f_.arrStore().pop();
                if (!known_ || kind_ != 0) known_ = false;
                f_.loadGlobal("GA").pushInt(0).arrLoad();
                libraryRow(f_, "debug", "print", 1).pop();
                break;
            case 7:
                // Grown in f while a loop reads it.
                if (steady_) break;
                overElements([&] {
                    const std::string skip = newLabel();
                    f_.loadLocal(3).pushInt(2).ltInt().jumpIfFalse(skip).loadGlobal("GA");
                    element(known_ ? kind_ : 0, 5);
                    core(f_, "arrayPush", 2).pop();
                    f_.label(skip);
                });
                if (known_ && kind_ != 0) known_ = false;
                break;
            default:
                // V an Int, a Float or a Bool, read back through readV.
                element(steady_ ? vKind_ : pick(3), 6);
                f_.storeGlobal("V").call("readV");
                libraryRow(f_, "debug", "print", 1).pop();
                break;
        }
    }

    // A steady program keeps GA's and V's kinds and holds GA in no local.
    bool steady_;
    int kind_;
    int vKind_;
    int firstKind_ = 0;
    // Whether GA's elements are all of kind_ here.
    bool known_ = false;
};

TEST(JitRandomReach, GlobalArraysWhoseElementsAndHoldersChangeAnswerAlikeBothWays) {
    // main(a, b) makes GA of f's first kind and V of f's, then answers
    // f(a, b) + f(b, a), changing GA or V between the calls at times.
    constexpr int kPrograms = 300;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * 0x61084ULL);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 2, 3);
        GlobalArrays f(rng, b.function("f", 2, GlobalArrays::kLocals));
        f.build();
        main.pushInt(f.firstKind()).pushInt(5).call("swapG").pop();
        f.firstV(main);
        main.storeGlobal("V");
        main.loadLocal(0).loadLocal(1).call("f").storeLocal(2);
        // Between the calls, at times: GA swapped for another kind, or
        // given an element of another kind, or V given another kind.
        const int between = std::uniform_int_distribution<int>(0, 5)(rng);
        if (between == 0) main.pushInt(f.firstKind() == 1 ? 0 : 1).pushInt(4).call("swapG").pop();
        if (between == 1) main.pushFloat(2.5).call("pushG").pop();
        if (between == 2) main.pushInt(1).call("pushG").pop();
        if (between == 3) main.pushBool(false).storeGlobal("V");
        main.loadLocal(1).loadLocal(0).call("f");
        main.loadLocal(2).addInt().ret();
        addGlobalCallees(rng, b);
        const BytecodeProgram program = b.load();
        for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}, {-2, 5}}) {
            const BothRuns runs =
                runBothWays(program, {Value::fromInt(x), Value::fromInt(y)}, registerRandomProgramModules);
            if (x == 1 && hasName(runs.compiled.compiled, "f")) ++compiled;
        }
    }
    // 91 of these 300 compile f, most of them steady: a call of a callee
    // that reads a global f or another callee may have changed the kind of
    // keeps f interpreted.
    EXPECT_GE(compiled, kPrograms / 5);
}

// ---- texts added and joined from locals read again

// f(a, b): four text locals made of constants, a and b, then random
// statements over them: sums of two of them (the same one twice, or the
// local stored into on either side), of one and an Int's text or a
// constant, str.concat of two, copies, pushes onto an array of texts (so
// that a text is shared), sums of texts str.fromCode may answer nil for
// (codes past 127 and below 0 by a and b), doubling loops that grow a text
// past the size of a shared short one, lengths and comparisons added to s.
// At the end every text is printed and every element's length added: a
// sum that took over a text some local still reads shows.
class TextsReadAgain : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 to 6 texts, 7 an array of texts, 8 a
    // counter.
    static constexpr std::uint16_t kLocals = 9;

    TextsReadAgain(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        f_.pushInt(0).storeLocal(2);
        core(f_, "newArray", 0).storeLocal(7);
        f_.loadLocal(7).pushString("e");
        core(f_, "arrayPush", 2).pop();
        for (std::uint32_t t = 3; t <= 6; ++t) {
            switch (pick(3)) {
                case 0:
                    f_.pushString(std::string(1 + static_cast<std::size_t>(pick(6)), static_cast<char>('a' + t)));
                    break;
                case 1:
                    f_.loadLocal(pick(2) == 0 ? 0 : 1).toString();
                    break;
                default:
                    f_.pushString("t").loadLocal(0).pushInt(static_cast<std::int64_t>(t)).mulInt().toString().add();
                    break;
            }
            f_.storeLocal(t);
        }
        const int statements = 3 + pick(8);
        for (int i = 0; i < statements; ++i) statement();
        for (std::uint32_t t = 3; t <= 6; ++t) {
            f_.loadLocal(t);
            libraryRow(f_, "debug", "print", 1).pop();
        }
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.pushInt(0).storeLocal(8).label(top).loadLocal(8).loadLocal(7);
        core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        f_.loadLocal(2).loadLocal(7).loadLocal(8).arrLoad();
        libraryRow(f_, "str", "len", 1).addInt().storeLocal(2);
        f_.loadLocal(8).pushInt(1).addInt().storeLocal(8).jump(top).label(done);
        f_.loadLocal(2).ret();
    }

private:
    std::uint32_t text() { return 3 + static_cast<std::uint32_t>(pick(4)); }

    // A text str.fromCode answers for a code made of a or b: nil for some
    // arguments.
    void maybeNil() {
        f_.loadLocal(static_cast<std::uint32_t>(pick(2)))
            .pushInt(1 + pick(20))
            .mulInt()
            .pushInt(40 + pick(40))
            .addInt();
        libraryRow(f_, "str", "fromCode", 1);
    }

    // s = s + what leaves one Int.
    template <class Value>
    void addToSum(Value value) {
        f_.loadLocal(2);
        value();
        f_.addInt().storeLocal(2);
    }

    void statement() {
        const std::uint32_t x = text();
        const std::uint32_t y = text();
        const std::uint32_t z = pick(3) == 0 ? y : text();
        switch (pick(12)) {
            case 0:
            case 1:
                f_.loadLocal(y).loadLocal(z).add().storeLocal(x);
                break;
            case 2:
                f_.loadLocal(y).loadLocal(static_cast<std::uint32_t>(pick(2))).pushInt(1 + pick(9)).mulInt().toString();
                f_.add().storeLocal(x);
                break;
            case 3:
                if (pick(2) == 0) {
                    f_.pushString("<").loadLocal(y).add().storeLocal(x);
                } else {
                    f_.loadLocal(y).pushString(">").add().storeLocal(x);
                }
                break;
            case 4:
                f_.loadLocal(y);
                if (pick(2) == 0) {
                    f_.loadLocal(z);
                } else {
                    f_.loadLocal(0);
                    libraryRow(f_, "str", "fromInt", 1);
                }
                libraryRow(f_, "str", "concat", 2).storeLocal(x);
                break;
            case 5:
                f_.loadLocal(y).storeLocal(x);
                break;
            case 6:
                f_.loadLocal(7).loadLocal(y);
                core(f_, "arrayPush", 2).pop();
                break;
            case 7:
                // Texts that may be nil, added without a test.
                switch (pick(3)) {
                    case 0:
                        maybeNil();
                        maybeNil();
                        break;
                    case 1:
                        maybeNil();
                        f_.loadLocal(y);
                        break;
                    default:
                        f_.loadLocal(y);
                        maybeNil();
                        break;
                }
                f_.add().storeLocal(x);
                break;
            case 8:
                // Doubled a few times: past the size of a shared short text.
                countedLoop(8, 3, [&] { f_.loadLocal(x).loadLocal(pick(2) == 0 ? x : y).add().storeLocal(x); });
                break;
            case 9:
                addToSum([&] {
                    f_.loadLocal(x);
                    libraryRow(f_, "str", "len", 1);
                });
                break;
            case 10:
                addToSum([&] {
                    const std::string other = newLabel();
                    const std::string done = newLabel();
                    f_.loadLocal(x).loadLocal(y).eq().jumpIfFalse(other).pushInt(100).jump(done);
                    f_.label(other).pushInt(1).label(done);
                });
                break;
            default: {
                // The array's first element, where it has one, added to.
                const std::string skip = newLabel();
                f_.loadLocal(7);
                core(f_, "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse(skip);
                f_.loadLocal(7).pushInt(0).arrLoad().loadLocal(y).add().storeLocal(x).label(skip);
                break;
            }
        }
    }
};

TEST(JitRandomReach, TextsAddedAndJoinedFromLocalsReadAgainAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledBothWays<TextsReadAgain>(kPrograms, 0x7E575ULL, registerRandomProgramModules);
    EXPECT_GE(compiled, kPrograms * 8 / 10);
}

// ---- records linked through fields that held nil, beside dictionary
// counters read after an element

// f(a, b): a list of records {key, next} at local 3 (nil at first), a
// dictionary of Int counters under the keys 0 .. keys - 1 and an array of
// Int weights, then random statements over them; answers s.
class LinksAndCounters : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 head, 4 node, 5 p, 6 counter, 7 d, 8 weights, 9 the walk's steps.
    static constexpr std::uint16_t kLocals = 10;

    LinksAndCounters(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        f_.pushInt(0).storeLocal(2).pushNil().storeLocal(3);
        newDict(f_, 7);
        core(f_, "newArray", 0).storeLocal(8);
        weights_ = 2 + pick(5);
        for (int i = 0; i < weights_; ++i) {
            f_.loadLocal(8).loadLocal(1).pushInt(pick(7)).addInt();
            core(f_, "arrayPush", 2).pop();
        }
        keys_ = 1 + pick(5);
        for (int k = 0; k < keys_; ++k) {
            f_.loadLocal(7).pushInt(k).loadLocal(0).pushInt(k).addInt();
            core(f_, "dictSet", 3).pop();
        }
        const int statements = 3 + pick(8);
        for (int i = 0; i < statements; ++i) {
            if (pick(3) == 0) {
                countedLoop(6, 4, [&] { statement(); });
            } else {
                statement();
            }
        }
        f_.loadLocal(2).ret();
    }

private:
    // A key, now and then one no counter has (or, from a negative a, below
    // them all).
    void key() { f_.loadLocal(0).pushInt(pick(keys_ + 2)).addInt().pushInt(keys_ + (pick(4) == 0 ? 1 : 0)).mod(); }
    // A weight, now and then read from past the array's end.
    void weight() {
        f_.loadLocal(8).loadLocal(1).pushInt(pick(4)).addInt().pushInt(weights_ + (pick(5) == 0 ? 1 : 0)).mod();
        f_.arrLoad();
    }

    // p.key added into s, where p (local `local`) is no nil.
    void addKey(std::uint32_t local) { f_.loadLocal(2).loadLocal(local).getField("key").addInt().storeLocal(2); }

    // body, where the list has a head.
    template <class Body>
    void whereHead(Body body) {
        const std::string skip = newLabel();
        f_.loadLocal(3).jumpIfNil(skip).pop();
        body();
        f_.label(skip);
    }

    void statement() {
        switch (pick(8)) {
            case 0: {
                // A node pushed on the front, or linked behind the head.
                f_.newStruct("Link").loadLocal(0).pushInt(pick(9)).addInt().setField("key").pushNil();
                f_.setField("next").storeLocal(4);
                if (pick(2) == 0) {
                    f_.loadLocal(4).loadLocal(3).setField("next").pop().loadLocal(4).storeLocal(3);
                } else {
                    const std::string empty = newLabel();
                    const std::string done = newLabel();
                    f_.loadLocal(3).jumpIfNil(empty).pop();
                    f_.loadLocal(3).loadLocal(4).setField("next").pop().jump(done);
                    f_.label(empty).loadLocal(4).storeLocal(3).label(done);
                }
                break;
            }
            case 1: {
                // A few steps down the list from the head, stopping at nil.
                f_.loadLocal(3).storeLocal(5);
                const std::string end = newLabel();
                const std::string top = newLabel();
                f_.pushInt(0).storeLocal(9).label(top).loadLocal(9).pushInt(2 + pick(5)).ltInt().jumpIfFalse(end);
                f_.loadLocal(5).jumpIfNil(end).pop();
                addKey(5);
                f_.loadLocal(5).getField("next").storeLocal(5);
                f_.loadLocal(9).pushInt(1).addInt().storeLocal(9).jump(top).label(end);
                break;
            }
            case 2:
                // Through a link that may be nil: fails on nil as
                // interpreted.
                f_.loadLocal(3).getField("next").storeLocal(5);
                addKey(5);
                break;
            case 3:
                // The head's rest cut off, or the head's next written
                // through the head read again.
                whereHead([&] {
                    if (pick(2) == 0) {
                        f_.loadLocal(3).pushNil().setField("next").pop();
                    } else {
                        f_.loadLocal(3).loadLocal(3).getField("next").setField("next").pop();
                    }
                });
                break;
            case 4:
            case 5: {
                // d[k] = d[k] op weight, the counter on the left.
                f_.loadLocal(7);
                key();
                f_.storeLocal(5).loadLocal(5);
                f_.loadLocal(7).loadLocal(5);
                core(f_, "dictGet", 2);
                weight();
                intOperation(f_, pick(3));
                core(f_, "dictSet", 3).pop();
                break;
            }
            case 6:
                // s += d[k] + weight.
                f_.loadLocal(2).loadLocal(7);
                key();
                core(f_, "dictGet", 2);
                weight();
                f_.addInt().addInt().storeLocal(2);
                break;
            default:
                // The head's key, where there is a head.
                whereHead([&] { addKey(3); });
                break;
        }
    }

    int weights_ = 0;
    int keys_ = 0;
};

TEST(JitRandomReach, LinkedRecordsAndCountersReadAfterElementsAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledBothWays<LinksAndCounters>(kPrograms, 0x5128EACULL, registerRandomProgramModules);
    // All 300 compile f.
    EXPECT_GE(compiled, kPrograms * 9 / 10);
}

}  // namespace
}  // namespace VantaHollow::Testing::RandomReach
