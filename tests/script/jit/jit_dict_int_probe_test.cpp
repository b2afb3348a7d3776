// Int-key reads of dictionaries that compiled code answers in line, from the
// table's one chain while it is small and from the key's run in its Int
// index past that, handing the table's own lookup every case it cannot
// tell. Each family of keys is inserted with reads between the inserts (so
// the table and its index grow through several sizes under the reads), then
// every third key is removed and put back, reading all keys after each
// step. Int values and records alike; the JIT off and on must answer alike,
// and both as a model of the same program. A large index is first asked
// whether the key lies within the range of its keys.

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictIntProbeTests {
namespace {

constexpr std::int64_t kBound = 1'000'003;

struct Family {
    std::string_view name;
    std::int64_t base;
    std::int64_t stride;
    std::int64_t count;
    // Where not 0, keys i / 2 * stride + base (even i) and
    // (i / 2 + 1) * large (odd i) take turns, as a memo's small and large
    // arguments do.
    std::int64_t large = 0;
};

// locals: 0 d, 1 i, 2 acc, 3 k (the key of i), 4 j (a key read back), 5 a read
enum : std::uint32_t { kDict, kI, kAcc, kKey, kOther, kRead };

void keyOf(FunctionBuilder& fn, std::uint32_t index, const Family& f, std::uint32_t into) {
    if (f.large == 0) {
        fn.pushInt(f.base).loadLocal(index).pushInt(f.stride).mulInt().addInt().storeLocal(into);
        return;
    }
    fn.pushInt(f.base).loadLocal(index).pushInt(1).shr().pushInt(f.stride).mulInt().addInt();
    fn.loadLocal(index).pushInt(2).mod();
    fn.loadLocal(index).pushInt(1).shr().pushInt(1).addInt().pushInt(f.large).mulInt().mulInt();
    fn.addInt().storeLocal(into);
}

// d[k] = value() for the key in local kKey: an Int, or a record {v: value}.
void storeValue(FunctionBuilder& fn, bool records, const std::function<void()>& value) {
    fn.loadLocal(kDict).loadLocal(kKey);
    if (records) {
        fn.newStruct("R");
        value();
        fn.setField("v");
    } else {
        value();
    }
    core(fn, "dictSet", 3).pop();
}

// Pushes d[key in local], taken at once by a typed Int instruction (a
// record's field v, for records).
void readPresent(FunctionBuilder& fn, bool records, std::uint32_t local) {
    fn.loadLocal(kDict).loadLocal(local);
    core(fn, "dictGet", 2);
    if (records) fn.getField("v");
}

// acc = (acc * 7 + x) mod kBound, x pushed last.
void mixIn(FunctionBuilder& fn, const std::function<void()>& x) {
    fn.loadLocal(kAcc).pushInt(7).mulInt();
    x();
    fn.addInt().pushInt(kBound).mod().storeLocal(kAcc);
}

// Every key of the family read back: its value where present (through
// contains, then a present read; for Int values also as an optional kept in
// a local), 3 where missing.
void readAll(FunctionBuilder& fn, const Family& f, bool records, const std::string& name) {
    loop(fn, name, kI, f.count, [&] {
        keyOf(fn, kI, f, kKey);
        fn.loadLocal(kDict).loadLocal(kKey);
        core(fn, "dictContains", 2).jumpIfFalse(name + "Missing");
        mixIn(fn, [&] { readPresent(fn, records, kKey); });
        fn.jump(name + "Next").label(name + "Missing");
        mixIn(fn, [&] { fn.pushInt(3); });
        fn.label(name + "Next");
        if (!records) {
            fn.loadLocal(kDict).loadLocal(kKey);
            // The nil test leaves a value it does not jump for.
            core(fn, "dictGet", 2).storeLocal(kRead).loadLocal(kRead).jumpIfNil(name + "Nil").pop();
            mixIn(fn, [&] { fn.loadLocal(kRead).unwrap(); });
            fn.label(name + "Nil");
        }
    });
}

void program(FunctionBuilder& fn, const Family& f, bool records) {
    newDict(fn, kDict);
    fn.pushInt(0).storeLocal(kAcc);
    loop(fn, "fill", kI, f.count, [&] {
        keyOf(fn, kI, f, kKey);
        storeValue(fn, records, [&] { fn.loadLocal(kI).pushInt(1).addInt(); });
        // The key half as far along, present; the next key, not yet.
        fn.loadLocal(kI).pushInt(1).shr().storeLocal(kOther);
        keyOf(fn, kOther, f, kOther);
        mixIn(fn, [&] { readPresent(fn, records, kOther); });
        if (!records) {
            // Read for generic arithmetic.
            mixIn(fn, [&] {
                fn.loadLocal(kDict).loadLocal(kKey);
                core(fn, "dictGet", 2).pushInt(5).add();
            });
        }
        fn.loadLocal(kDict).loadLocal(kKey).pushInt(f.stride).addInt();
        core(fn, "dictContains", 2).jumpIfFalse("absent");
        mixIn(fn, [&] { fn.pushInt(11); });
        fn.label("absent");
    });
    readAll(fn, f, records, "full");
    loop(fn, "remove", kI, f.count, [&] {
        fn.loadLocal(kI).pushInt(3).mod().pushInt(0).neqInt().jumpIfTrue("kept");
        keyOf(fn, kI, f, kKey);
        fn.loadLocal(kDict).loadLocal(kKey);
        core(fn, "dictRemove", 2).pop();
        fn.label("kept");
    });
    readAll(fn, f, records, "thinned");
    loop(fn, "refill", kI, f.count, [&] {
        fn.loadLocal(kI).pushInt(3).mod().pushInt(0).neqInt().jumpIfTrue("there");
        keyOf(fn, kI, f, kKey);
        storeValue(fn, records, [&] { fn.loadLocal(kI).pushInt(1000).addInt(); });
        fn.label("there");
    });
    readAll(fn, f, records, "refilled");
    fn.loadLocal(kDict);
    core(fn, "dictCount", 1).pushInt(kBound).mulInt().loadLocal(kAcc).addInt().ret();
}

// What program() answers.
std::int64_t model(const Family& f, bool records) {
    std::map<std::int64_t, std::int64_t> d;
    std::int64_t acc = 0;
    const auto mix = [&](std::int64_t x) { acc = (acc * 7 + x) % kBound; };
    const auto key = [&](std::int64_t i) {
        if (f.large == 0) return f.base + i * f.stride;
        return f.base + i / 2 * f.stride + i % 2 * (i / 2 + 1) * f.large;
    };
    const auto readAll = [&] {
        for (std::int64_t i = 0; i < f.count; ++i) {
            const auto found = d.find(key(i));
            mix(found != d.end() ? found->second : 3);
            if (!records && found != d.end()) mix(found->second);
        }
    };
    for (std::int64_t i = 0; i < f.count; ++i) {
        d[key(i)] = i + 1;
        mix(d.at(key(i / 2)));
        if (!records) mix(i + 1 + 5);
        if (d.contains(key(i) + f.stride)) mix(11);
    }
    readAll();
    for (std::int64_t i = 0; i < f.count; i += 3) d.erase(key(i));
    readAll();
    for (std::int64_t i = 0; i < f.count; i += 3) d[key(i)] = i + 1000;
    readAll();
    return static_cast<std::int64_t>(d.size()) * kBound + acc;
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Keys i * (2^32 + 1) all fold to 0: each one's first slot is the first
// key's.
constexpr std::int64_t kFoldAlike = (std::int64_t{1} << 32) + 1;

constexpr Family kFamilies[] = {
    {"a few keys, one chain", 3, 1, 6},
    {"dense keys through several sizes", 0, 1, 300},
    {"keys strided by 7", 0, 7, 200},
    {"keys across the first moduli", 9, 1, 40},
    {"keys past the modulus, found by multiplying", 50'000, 1, 60},
    // Keys whose low words lie below the modulus and whose high word does
    // not: each one's first slot is its fold's, not its low word's.
    {"keys past 2^32 with small low words", std::int64_t{1} << 32, 1, 50},
    // Multiples of the index's first and second moduli, read back while
    // the index has that modulus: a key equal to it lies at slot 0.
    {"keys stepping by the first modulus", 0, 13, 9},
    {"keys stepping by the second modulus", 0, 31, 20},
    {"negative keys", -100, 3, 80},
    {"keys from the least Int", kMin, 1, 40},
    {"keys up to the greatest Int", kMax - 40 * 5, 5, 40},
    {"keys that fold alike, in the index", 0, kFoldAlike, 40},
    {"keys that fold alike until the index is given up", 0, kFoldAlike, 120},
    {"keys of one residue", 0, 61, 100},
    // Indexes large enough that a probe first tests the key against the
    // range of the keys placed: the next key read while filling lies past
    // the greatest (ascending) or below the least (descending), and a
    // removal leaves the range as it was.
    {"ascending keys into a large index", 1000, 1, 70'000},
    {"descending keys into a large index", 500'000, -3, 70'000},
    // Small keys fill a run of slots in their own first slots; large keys
    // whose first slots fall inside it overflow the probe bound of a
    // sparse index, which then spreads every key (no key its own first
    // slot) and grows spread.
    {"small and large keys, the index spread", 12, 1, 2400, 1'000'003},
    {"small and large keys past 2^32, the index spread", 0, 1, 6000, (std::int64_t{1} << 32) + 4093},
};

TEST(JitDictIntProbe, ReadsAnswerAsTheTable) {
    for (const bool records : {false, true}) {
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(f.name) + (records ? ", records" : ", Int values"));
            checkJitCases<JitTableCase>(
                {{f.name,
                  mainReturnsF(6, [&f, records](FunctionBuilder& fn) { program(fn, f, records); }),
                  "value 2 " + std::to_string(model(f, records)),
                  {"f"}}});
        }
    }
}

// Keys of other kinds whose words read as the Int looked for (a nil key's
// is 0) are not that Int: in the one chain and beside an index.
TEST(JitDictIntProbe, OtherKindsOfKeysAreNotInts) {
    struct Case {
        std::string_view name;
        std::int64_t intEntries;
        std::string expected;
    };
    const Case cases[] = {
        {"one chain", 0, "value 2 2000"},
        {"beside an index", 40, "value 2 42000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Family f{c.name, 100, 1, c.intEntries};
        checkJitCases<JitTableCase>({{c.name,
                                      mainReturnsF(6,
                                                   [&](FunctionBuilder& fn) {
                                                       newDict(fn, kDict);
                                                       fn.pushInt(0).storeLocal(kAcc);
                                                       fn.loadLocal(kDict).pushNil().pushInt(10);
                                                       core(fn, "dictSet", 3).pop();
                                                       fn.loadLocal(kDict).pushBool(true).pushInt(20);
                                                       core(fn, "dictSet", 3).pop();
                                                       loop(fn, "fill", kI, f.count, [&] {
                                                           keyOf(fn, kI, f, kKey);
                                                           storeValue(fn, false, [&] { fn.loadLocal(kI); });
                                                       });
                                                       for (const std::int64_t k : {0, 1}) {
                                                           const std::string absent = "absent" + std::to_string(k);
                                                           fn.loadLocal(kDict).pushInt(k);
                                                           core(fn, "dictContains", 2).jumpIfFalse(absent);
                                                           mixIn(fn, [&] { fn.pushInt(1); });
                                                           fn.label(absent).loadLocal(kDict).pushInt(k);
                                                           core(fn, "dictGet", 2).jumpIfNil("nil" + std::to_string(k));
                                                           fn.unwrap().storeLocal(kAcc);
                                                           fn.label("nil" + std::to_string(k));
                                                       }
                                                       fn.loadLocal(kDict);
                                                       core(fn, "dictCount", 1).pushInt(1000).mulInt();
                                                       fn.loadLocal(kAcc).addInt().ret();
                                                   }),
                                      c.expected,
                                      {"f"}}});
    }
}

// A missing key read where the read must be present fails as the
// interpreter does: from an index and from the one chain.
TEST(JitDictIntProbe, MissingKeysFailAsInterpreted) {
    struct Case {
        std::string_view name;
        std::int64_t entries;
        bool record;
    };
    const Case cases[] = {
        {"chain, Int read", 5, false},
        {"index, Int read", 40, false},
        {"chain, record field", 5, true},
        {"index, record field", 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Family f{c.name, 0, 1, c.entries};
        checkJitCases<JitTableCase>({{c.name,
                                      mainReturnsF(6,
                                                   [&](FunctionBuilder& fn) {
                                                       newDict(fn, kDict);
                                                       loop(fn, "fill", kI, f.count, [&] {
                                                           keyOf(fn, kI, f, kKey);
                                                           storeValue(fn, c.record, [&] { fn.loadLocal(kI); });
                                                       });
                                                       fn.pushInt(c.entries).storeLocal(kKey);
                                                       fn.pushInt(1).label("fail");
                                                       readPresent(fn, c.record, kKey);
                                                       fn.addInt().ret();
                                                   }),
                                      c.record ? "error StructGetField requires Struct base" : "exception",
                                      {"f"}}});
    }
}

// Random programs over one dictionary of Int keys that grows far past its
// one chain: f(a, b) fills it from a family of keys (dense, strided, of one
// residue, folding alike, spread over 64 bits), stores under keys it may
// already hold, removes some, and reads keys of a family that only partly
// overlaps (so that lookups walk runs past other keys and stop at free
// slots), through contains, nil tests, reads taken by typed Int
// instructions and by generic arithmetic (which fail on a missing key, with
// the read's offset and f's frame under main's), and the keys walked in the
// table's order; or, instead of that walk, with Bool, text and nil keys
// stored between and, in some programs, a Float key equal to an Int
// (which no dictionary takes: f stays interpreted and fails there).
// main(a, b) = f(a, b).
class IntKeyTableProgram {
public:
    explicit IntKeyTableProgram(std::uint64_t seed) : rng_(seed) {}

    BytecodeProgram build() {
        ProgramBuilder b;
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
        FunctionBuilder& fn = b.function("f", 2, 9);
        f_ = &fn;
        fill_ = family();
        mixedKeys_ = pick(2) == 0;
        newDict(fn, kD);
        fn.pushInt(0).storeLocal(kAcc);
        fill(fill_);
        const int statements = 3 + pick(6);
        for (int s = 0; s < statements; ++s) statement();
        if (!mixedKeys_) keysInOrder();
        fn.loadLocal(kD);
        core(fn, "dictCount", 1).pushInt(kBound).mulInt().loadLocal(kAcc).addInt().ret();
        return b.load();
    }
    [[nodiscard]] bool floatKeys() const { return floatKeys_; }

private:
    // locals: 0 a, 1 b, 2 d, 3 i, 4 k, 5 acc, 6 a read kept, 7 a contains
    // test's answer, 8 the keys in order
    enum : std::uint32_t { kA, kB, kD, kI, kK, kAcc, kRead, kFound, kKeys };

    struct Keys {
        std::int64_t base;
        std::int64_t stride;
        std::int64_t count;
    };

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    std::string label() { return "l" + std::to_string(labels_++); }

    Keys family() {
        constexpr std::int64_t strides[] = {1, 7, 61, 127, kFoldAlike, 2654435761, std::int64_t{1} << 20, -3};
        constexpr std::int64_t counts[] = {6, 20, 70, 200, 600};
        std::int64_t stride = strides[pick(8)];
        if (pick(6) == 0) stride = static_cast<std::int64_t>(rng_() | 1);
        const std::int64_t base = pick(3) == 0 ? static_cast<std::int64_t>(rng_()) : pick(40) - 20;
        return {base, stride, counts[pick(5)]};
    }

    // k = base + i * stride (wrapping, as Ints do).
    void keyOf(const Keys& keys) {
        f_->pushInt(keys.base).loadLocal(kI).pushInt(keys.stride).mulInt().addInt().storeLocal(kK);
    }
    // acc = (acc * 7 + x) mod kBound, x pushed last; x may be any Int.
    void mixIn(const std::function<void()>& x) {
        f_->loadLocal(kAcc).pushInt(7).mulInt();
        x();
        f_->pushInt(kBound).mod().addInt().pushInt(kBound).mod().storeLocal(kAcc);
    }
    // A key of another kind, stored or read.
    void otherKey() {
        switch (pick(4)) {
            case 0:
                f_->pushBool(pick(2) == 0);
                break;
            case 1:
                f_->pushString(pick(2) == 0 ? "k" : "");
                break;
            case 2:
                f_->pushNil();
                break;
            default:
                // Mostly a small Int; now and then a Float equal to one,
                // which no dictionary takes as a key.
                if (pick(3) != 0) {
                    f_->pushInt(pick(5));
                    break;
                }
                floatKeys_ = true;
                f_->pushFloat(static_cast<double>(pick(8)));
                break;
        }
    }

    // for (i = 0; i < count; ++i) body, with a label of its own.
    void keysLoop(const Keys& keys, const std::function<void()>& body) {
        loop(*f_, label(), kI, keys.count, [&] {
            keyOf(keys);
            body();
        });
    }

    // The keys in the dictionary's order, each mixed in (Int keys only: a
    // table of mixed keys takes no snapshot in compiled code).
    void keysInOrder() {
        const std::string next = label();
        const std::string done = label();
        f_->loadLocal(kD);
        core(*f_, "dictKeysSnapshot", 1).storeLocal(kKeys);
        f_->pushInt(0).storeLocal(kI).label(next).loadLocal(kI).loadLocal(kKeys);
        core(*f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        mixIn([&] { f_->loadLocal(kKeys).loadLocal(kI).arrLoad(); });
        f_->loadLocal(kI).pushInt(1).addInt().storeLocal(kI).jump(next).label(done);
    }

    // Stores, mostly of new keys: d[k] = i * 3 + a.
    void fill(const Keys& keys) {
        keysLoop(keys, [&] {
            f_->loadLocal(kD).loadLocal(kK).loadLocal(kI).pushInt(3).mulInt().loadLocal(kA).addInt();
            core(*f_, "dictSet", 3).pop();
        });
    }

    void statement() {
        switch (pick(9)) {
            case 0:
            case 1:
                fill(pick(3) == 0 ? family() : fill_);
                break;
            case 2: {
                // The counter idiom, a read of the entry the contains test
                // found, the store taking it again or inserting.
                keysLoop(fill_, [&] {
                    const std::string fresh = label();
                    const std::string next = label();
                    f_->loadLocal(kD).loadLocal(kK);
                    core(*f_, "dictContains", 2).jumpIfFalse(fresh);
                    f_->loadLocal(kD).loadLocal(kK).loadLocal(kD).loadLocal(kK);
                    core(*f_, "dictGet", 2).unwrap().loadLocal(kB).addInt();
                    core(*f_, "dictSet", 3).pop();
                    f_->jump(next).label(fresh).loadLocal(kD).loadLocal(kK).loadLocal(kB);
                    core(*f_, "dictSet", 3).pop();
                    f_->label(next);
                });
                break;
            }
            case 3: {
                // Removals of every m-th key, the answer dropped.
                const std::int64_t m = 2 + pick(3);
                keysLoop(fill_, [&] {
                    const std::string kept = label();
                    f_->loadLocal(kI).pushInt(m).mod().pushInt(0).neqInt().jumpIfTrue(kept);
                    f_->loadLocal(kD).loadLocal(kK);
                    core(*f_, "dictRemove", 2).pop();
                    f_->label(kept);
                });
                break;
            }
            case 4:
            case 5: {
                // Reads over keys that partly overlap the stored ones.
                Keys reads = fill_;
                reads.count += pick(20);
                if (pick(2) == 0) reads.stride += 1 + pick(3);
                if (pick(3) == 0) reads.base += fill_.stride / 2;
                keysLoop(reads, [&] {
                    const std::string missing = label();
                    const std::string nil = label();
                    f_->loadLocal(kD).loadLocal(kK);
                    core(*f_, "dictContains", 2).jumpIfFalse(missing);
                    mixIn([&] {
                        f_->loadLocal(kD).loadLocal(kK);
                        core(*f_, "dictGet", 2).pushInt(2).mulInt();
                    });
                    f_->label(missing).loadLocal(kD).loadLocal(kK);
                    core(*f_, "dictGet", 2).storeLocal(kRead).loadLocal(kRead).jumpIfNil(nil).pop();
                    mixIn([&] { f_->loadLocal(kRead).unwrap(); });
                    f_->label(nil);
                });
                break;
            }
            case 6:
                // A read that must find its key (now and then: a missing one
                // ends the program): taken by generic arithmetic
                // or a typed Int instruction, which fail where it is missing.
                if (pick(3) != 0) break;
                keysLoop(fill_, [&] {
                    f_->loadLocal(kI).pushInt(4 + pick(40)).ltInt();
                    const std::string skip = label();
                    f_->jumpIfTrue(skip);
                    if (pick(2) == 0) {
                        mixIn([&] {
                            f_->loadLocal(kD).loadLocal(kK);
                            core(*f_, "dictGet", 2).pushInt(1).add();
                        });
                    } else {
                        mixIn([&] {
                            f_->loadLocal(kD).loadLocal(kK);
                            core(*f_, "dictGet", 2).pushInt(1).addInt();
                        });
                    }
                    f_->label(skip);
                });
                break;
            case 7:
                if (!mixedKeys_) {
                    keysInOrder();
                    break;
                }
                // A key of another kind stored, or looked for.
                f_->loadLocal(kD);
                otherKey();
                if (pick(2) == 0) {
                    f_->pushInt(pick(9));
                    core(*f_, "dictSet", 3).pop();
                } else {
                    core(*f_, "dictContains", 2).storeLocal(kFound);
                }
                break;
            default:
                mixIn([&] {
                    f_->loadLocal(kD);
                    core(*f_, "dictCount", 1);
                });
                break;
        }
    }

    std::mt19937_64 rng_;
    FunctionBuilder* f_ = nullptr;
    Keys fill_{};
    int labels_ = 0;
    bool mixedKeys_ = false;
    bool floatKeys_ = false;
};

TEST(JitDictIntProbe, RandomTablesAnswerAsInterpreted) {
    constexpr int kPrograms = 120;
    int compiled = 0;
    int compilable = 0;
    for (int seed = 0; seed < kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        IntKeyTableProgram program(static_cast<std::uint64_t>(seed));
        const BytecodeProgram code = program.build();
        const BothRuns runs = runBothWays(code, {Value::fromInt(5), Value::fromInt(-2)}, registerCoreAndDebug);
        if (program.floatKeys()) {
            EXPECT_FALSE(hasName(runs.compiled.compiled, "f"));
        } else {
            ++compilable;
            if (hasName(runs.compiled.compiled, "f")) ++compiled;
        }
    }
    EXPECT_GE(compiled, compilable * 9 / 10) << compiled << " of " << compilable;
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictIntProbeTests
