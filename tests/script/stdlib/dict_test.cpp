// The `dict` module through the registry and through small programs: access
// and update, merging, the key order and sorted listings, and script
// functions run for every entry while the script changes the dictionary.
// Anything that comes out in hash order is sorted before it is compared.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "script/stdlib/dict_key_order.h"
#include "script/stdlib/dict_module.h"
#include "script/vm/dict_key.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::DictKey;
using BrackwenScript::Script::Runtime::StructKey;
using BrackwenScript::Script::Stdlib::compareDictKeys;
using BrackwenScript::Script::Stdlib::registerStdlibVM_dict;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
namespace Runtime = BrackwenScript::Script::Runtime;

// Calls the dictionary functions directly through the virtual machine, and also from assembled
// bytecode, and compares results as text. The fixture loads one program of small script functions
// that the dictionary functions call back by name. Two script globals carry state between the test
// and those callbacks: a call counter and the dictionary the callbacks may change. Both are set by
// running "reset", so a test that counts calls or lets a callback change the dictionary has to
// reset first. Callbacks also need a current program on the machine, which callInProgram sets and
// a plain call does not.
Value DictOf(std::initializer_list<std::pair<Value, Value>> entries) {
    auto d = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        // The value is assigned after the find-or-insert, so when a key is listed twice the later
        // entry wins. The key is dereferenced without a check, so every key passed here must be of
        // a kind that can be a dictionary key.
        Runtime::dictFindOrInsert(d->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(d));
}

Value StructWith(std::string type, std::initializer_list<std::pair<std::string, Value>> fields) {
    Value s = StructOf(std::move(type));
    for (const auto& [name, value] : fields) {
        // The field goes into the object behind the value, which is why s can be returned
        // afterwards with the fields in place.
        Runtime::structFieldsEmplace(s.asStruct()->fields, name, value);
    }
    return s;
}

// "{key: value, ...}" in key order.
std::string dictText(const Value& dict) {
    // Pointers avoid copying keys and values. They stay valid because the map is not changed while
    // the text is built.
    std::vector<const std::pair<const DictKey, Value>*> entries;
    for (const auto& entry : dict.asDict()->map) {
        entries.push_back(&entry);
    }
    // The order comes from the same key comparison that is tested further down, so a mistake there
    // would also show up in the texts of other tests.
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return compareDictKeys(a->first, b->first) < 0; });
    std::string out = "{";
    for (const auto* entry : entries) {
        // The text starts as "{", so a length above 1 means an entry has already been written and
        // a separator is due: "{a: 1" becomes "{a: 1, b: 2".
        out += (out.size() > 1 ? ", " : "") + text(Runtime::dictKeyToValue(entry->first)) + ": " + text(entry->second);
    }
    return out + "}";
}

// Reduces a call to one string, either its result or its error message, so a table needs a single
// column for both. Arrays are written in the order they come, dictionaries in key order.
// Exceptions of other types are not caught and fail the test.
std::string dictOutcome(const std::function<Value()>& call) {
    try {
        const Value v = call();
        // The null check matters because listing the elements reads the array object. A null
        // reference falls through to the plain text form below.
        if (v.is(ValueKind::Array) && !v.hasNullReference()) {
            return elementsText(v);
        }
        if (v.is(ValueKind::Dict) && !v.hasNullReference()) {
            return dictText(v);
        }
        return text(v);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const VMError& e) {
        // The machine's own error type carries its text in a field, so it needs a handler beside
        // the one for runtime errors.
        return e.message;
    }
}

// Holds a machine with the dictionary module registered and a loaded program of callbacks. A
// callback receives the entry's key and value, or just one of them, as its locals, depending on
// the function that calls it.
class DictTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the setup if registration fails, since everything after it depends on the module.
        ASSERT_TRUE(registerStdlibVM_dict(vm_));
        // Sets the counter to zero and stores its argument in the global "dict". The argument need
        // not be a dictionary; one test passes an array.
        builder_.function("reset", 1, 1)
            .pushInt(0)
            .storeGlobal("calls")
            .loadLocal(0)
            .storeGlobal("dict")
            .pushNil()
            .ret();
        // Lets the test read the counter, which lives in a script global, through an ordinary
        // function call.
        builder_.function("readCalls", 0, 0).loadGlobal("calls").ret();
        // Returns 0 minus its argument. Used as a sort key it reverses the order of Int keys.
        builder_.function("negate", 1, 1).pushInt(0).loadLocal(0).sub().ret();
        // Gives every entry the same sort key, so only the tie-break decides the order.
        builder_.function("constant", 1, 1).pushInt(0).ret();
        builder_.function("answersFloat", 1, 1).pushFloat(1.5).ret();
        // Returns whatever "reset" stored, which is how a container gets offered as a sort key.
        builder_.function("answersArray", 1, 1).loadGlobal("dict").ret();
        // Answers nil when the argument leaves remainder 1 on division by 2 and the argument
        // itself otherwise: 3 gives nil, 4 gives 4. The jump skips the nil branch for even input.
        builder_.function("nilForOdd", 1, 1)
            .loadLocal(0)
            .pushInt(2)
            .mod()
            .pushInt(1)
            .eq()
            .jumpIfFalse("even")
            .pushNil()
            .ret()
            .label("even")
            .loadLocal(0)
            .ret();
        // Reads local 1, the value, and so only fits functions that pass key and value. keyIsEven
        // below reads local 0, its single argument.
        builder_.function("valueIsEven", 2, 2).loadLocal(1).pushInt(2).mod().pushInt(0).eq().ret();
        builder_.function("keyIsEven", 1, 1).loadLocal(0).pushInt(2).mod().pushInt(0).eq().ret();
        builder_.function("double", 1, 1).loadLocal(0).pushInt(2).mul().ret();
        builder_.function("keyPlusValue", 2, 2).loadLocal(0).loadLocal(1).add().ret();
        // Returns the Int 1, which a predicate may not do: the functions insist on a Bool and do
        // not treat a non-zero number as true. keyAnswersInt is the one-argument form for
        // predicates that get only the key.
        builder_.function("answersInt", 2, 2).pushInt(1).ret();
        builder_.function("keyAnswersInt", 1, 1).pushInt(1).ret();
        // Bumps the counter before multiplying, so a test can tell a computed value from a stored
        // one: for key 4 it returns 40 and leaves one call on record.
        builder_.function("times10", 1, 1)
            .loadGlobal("calls")
            .pushInt(1)
            .add()
            .storeGlobal("calls")
            .loadLocal(0)
            .pushInt(10)
            .mul()
            .ret();
        builder_.function("throws", 1, 1).pushString("boom").throwValue();
        // Counts its calls and answers whether the key is 3.
        builder_.function("countedIsThree", 2, 2)
            .loadGlobal("calls")
            .pushInt(1)
            .add()
            .storeGlobal("calls")
            .loadLocal(0)
            .pushInt(3)
            .eq()
            .ret();
        // Counts its calls and, each time, stores key k + 100 (value k * 10),
        // removes key 2 and sets key 1 to -1 in the dictionary being walked.
        builder_.function("meddles", 2, 2)
            .loadGlobal("calls")
            .pushInt(1)
            .add()
            .storeGlobal("calls")
            .loadGlobal("dict")
            .loadLocal(0)
            .pushInt(100)
            .add()
            .loadLocal(0)
            .pushInt(10)
            .mul()
            .callHost("dict", "set", 3)
            .pop()
            .loadGlobal("dict")
            .pushInt(2)
            .callHost("dict", "remove", 2)
            .pop()
            .loadGlobal("dict")
            .pushInt(1)
            .pushInt(-1)
            .callHost("dict", "set", 3)
            .pop()
            .pushBool(true)
            .ret();
        // Makes the changes of "meddles" usable from a sort-key function, which is given only the
        // key. The second argument is passed as nil because "meddles" never reads it, its Bool
        // answer is popped, and 0 minus the key is returned so that the order comes out
        // descending.
        builder_.function("meddlingKey", 1, 1)
            .loadLocal(0)
            .pushNil()
            .call("meddles")
            .pop()
            .pushInt(0)
            .loadLocal(0)
            .sub()
            .ret();
        program_ = builder_.load();
        // Gives both globals a value before any test body runs, so the counter can be read even by
        // a test that does no reset of its own.
        vm_.callFunction(program_, "reset", {Nil()});
    }
    // The machine may still point at program_, and members are destroyed in reverse order, the
    // program before the machine. Clearing the pointer keeps it from outliving what it points to.
    void TearDown() override { vm_.currentProgram = nullptr; }

    // Leaves the current program as it is, so calls that need no script function work through this
    // alone.
    Value call(std::string_view fn, const Args& args) { return vm_.callHostModuleFunction("dict", fn, args); }
    // Makes the loaded program current first, so a function name in the arguments can be resolved.
    // It stays current after the call, until a test changes it or TearDown clears it.
    Value callInProgram(std::string_view fn, const Args& args) {
        vm_.currentProgram = &program_;
        return call(fn, args);
    }
    std::int64_t calls() { return vm_.callFunction(program_, "readCalls", {}).asInt(); }

    VirtualMachine vm_;
    ProgramBuilder builder_;
    BytecodeProgram program_;
};

TEST_F(DictTest, RegistersTwentySevenFunctionsByNameAndDenseId) {
    const auto names = vm_.listHostModuleFunctions();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("dict."); }),
              27);
    // The module has number 9, and its function numbers run from 1 to 27 without a gap.
    for (std::uint32_t fn = 1; fn <= 27; ++fn) {
        EXPECT_NE(vm_.hostRegistry.boundSlot(9, fn), nullptr) << "fnId " << fn;
    }
    // The arity counts the dictionary itself: dictionary, key and function name make 3, dictionary
    // and function name make 2.
    EXPECT_EQ(vm_.hostFunctionArity("dict", "getOrInit"), 3u);
    EXPECT_EQ(vm_.hostFunctionArity("dict", "map"), 2u);
    // SetUp has already registered the module on this machine, so a second attempt must be turned
    // down.
    EXPECT_FALSE(registerStdlibVM_dict(vm_));
}

TEST_F(DictTest, AccessAndUpdate) {
    // Target of the reference in one case below. It must stay alive while the table is used,
    // because the case takes its address when it runs.
    Value local = I(7);
    const Value other = DictOf({{S("b"), I(20)}, {S("c"), I(30)}});
    // Each case works on a fresh {a: 1, b: 2, n: nil}.
    struct Case {
        std::string_view name;
        std::string_view function;
        // A function rather than ready-made arguments, because the dictionary is created anew for
        // each case, after the table has been built.
        std::function<Args(const Value& dict)> args;
        std::string result;
        std::string dictAfter;
    };
    const std::string unchanged = "{a: 1, b: 2, n: nil}";
    // Float and Array keys are treated differently by reading and writing. Functions that only
    // look up or remove act as if the key were absent and give nil, false or the default, while
    // functions that might store the key report an unsupported key type.
    const Case cases[] = {
        {"len", "len", [](const Value& d) { return Args{d}; }, "3", unchanged},
        {"isEmpty", "isEmpty", [](const Value& d) { return Args{d}; }, "false", unchanged},
        {"isEmpty of an empty dictionary", "isEmpty", [](const Value&) { return Args{DictOf({})}; }, "true", unchanged},
        {"get", "get",
         [](const Value& d) {
             return Args{d, S("a")};
         },
         "1", unchanged},
        {"get of an absent key", "get",
         [](const Value& d) {
             return Args{d, S("z")};
         },
         "nil", unchanged},
        {"get with a Float key", "get",
         [](const Value& d) {
             return Args{d, F(1.5)};
         },
         "nil", unchanged},
        {"get with an Array key", "get",
         [](const Value& d) {
             return Args{d, Arr({})};
         },
         "nil", unchanged},
        {"getOrDefault of an absent key", "getOrDefault",
         [](const Value& d) {
             return Args{d, S("z"), I(9)};
         },
         "9", unchanged},
        {"getOrDefault of a stored nil", "getOrDefault",
         [](const Value& d) {
             // A key stored with nil counts as present, so the stored nil comes back and the
             // default 9 does not.
             return Args{d, S("n"), I(9)};
         },
         "nil", unchanged},
        {"getOrDefault with a Float key", "getOrDefault",
         [](const Value& d) {
             return Args{d, F(1), I(9)};
         },
         "9", unchanged},
        {"getOrSet stores the default", "getOrSet",
         [](const Value& d) {
             return Args{d, S("z"), I(9)};
         },
         "9", "{a: 1, b: 2, n: nil, z: 9}"},
        {"getOrSet of a present key", "getOrSet",
         [](const Value& d) {
             // The key is present, so 1 is returned and the default is not stored.
             return Args{d, S("a"), I(9)};
         },
         "1", unchanged},
        {"getOrSet with a Float key", "getOrSet",
         [](const Value& d) {
             // Unlike getOrDefault, which answers 9 for the same key, this one would have to
             // insert the key, so it refuses.
             return Args{d, F(1), I(9)};
         },
         "dict.getOrSet unsupported key type", unchanged},
        {"set", "set",
         [](const Value& d) {
             return Args{d, I(1), S("x")};
         },
         "nil", "{1: x, a: 1, b: 2, n: nil}"},
        {"set a nil key", "set",
         [](const Value& d) {
             return Args{d, Nil(), I(0)};
         },
         "nil", "{nil: 0, a: 1, b: 2, n: nil}"},
        {"set stores what a reference leads to", "set",
         [&](const Value& d) {
             // The dictionary ends up holding 7, the value behind the reference, and not the
             // reference itself.
             return Args{d, S("a"), Value::fromRef(&local)};
         },
         "nil", "{a: 7, b: 2, n: nil}"},
        {"set with a Float key", "set",
         [](const Value& d) {
             return Args{d, F(1), I(0)};
         },
         "dict.set unsupported key type", unchanged},
        {"contains", "contains",
         [](const Value& d) {
             return Args{d, S("n")};
         },
         "true", unchanged},
        {"contains with a Float key", "contains",
         [](const Value& d) {
             return Args{d, F(1)};
         },
         "false", unchanged},
        {"updateValue of a present key", "updateValue",
         [](const Value& d) {
             // The answer is the value that was replaced, here 1. For an absent key, as in the
             // next case, it is nil and the entry is still added.
             return Args{d, S("a"), I(5)};
         },
         "1", "{a: 5, b: 2, n: nil}"},
        {"updateValue of an absent key", "updateValue",
         [](const Value& d) {
             return Args{d, S("z"), I(5)};
         },
         "nil", "{a: 1, b: 2, n: nil, z: 5}"},
        {"updateValue with a Float key", "updateValue",
         [](const Value& d) {
             return Args{d, F(1), I(5)};
         },
         "dict.updateValue unsupported key type", unchanged},
        {"remove", "remove",
         [](const Value& d) {
             return Args{d, S("b")};
         },
         "2", "{a: 1, n: nil}"},
        {"remove of an absent key", "remove",
         [](const Value& d) {
             return Args{d, S("z")};
         },
         "nil", unchanged},
        {"remove with a Float key", "remove",
         [](const Value& d) {
             return Args{d, F(1)};
         },
         "nil", unchanged},
        {"clear", "clear", [](const Value& d) { return Args{d}; }, "nil", "{}"},
        {"merge: the source wins", "merge",
         [&](const Value& d) {
             return Args{d, other};
         },
         "nil", "{a: 1, b: 20, c: 30, n: nil}"},
        {"merge into itself", "merge",
         [](const Value& d) {
             // Both arguments are one object, so the merge reads and writes the same map. Each key
             // meets its own value, and nothing may be lost or added.
             return Args{d, d};
         },
         "nil", unchanged},
        {"merging: the second wins", "merging",
         [&](const Value& d) {
             return Args{d, other};
         },
         "{a: 1, b: 20, c: 30, n: nil}", unchanged},
        {"keys", "keysSorted", [](const Value& d) { return Args{d}; }, "[a, b, n]", unchanged},
        {"len of an Int", "len", [](const Value&) { return Args{I(1)}; }, "dict.len expected (Dict<Any,Any>)",
         unchanged},
        {"get of an Array", "get",
         [](const Value&) {
             return Args{Arr({}), I(1)};
         },
         "dict.get expected (Dict<Any,Any>, Any)", unchanged},
        {"len of a null dictionary", "len", [](const Value&) { return Args{EmptyRefOf(DictOf({}))}; },
         "dict.len expected non-null Dict", unchanged},
        {"set on a null dictionary", "set",
         [](const Value&) {
             // Two things are wrong here, the null dictionary and the Float key. The expected text
             // shows that the dictionary is checked first.
             return Args{EmptyRefOf(DictOf({})), F(1), I(0)};
         },
         "dict.set expected non-null Dict", unchanged},
        {"merge with nil", "merge",
         [](const Value& d) {
             return Args{d, Nil()};
         },
         "dict.merge expected (Dict<Any,Any>, Dict<Any,Any>)", unchanged},
        {"merge with an Int target", "merge",
         [](const Value& d) {
             return Args{I(1), d};
         },
         "dict.merge expected (Dict<Any,Any>, Dict<Any,Any>)", unchanged},
        {"merge with a null source", "merge",
         [](const Value& d) {
             return Args{d, EmptyRefOf(DictOf({}))};
         },
         "dict.merge expected non-null Dict", unchanged},
        {"merging with a null first", "merging",
         [](const Value& d) {
             return Args{EmptyRefOf(DictOf({})), d};
         },
         "dict.merging expected non-null Dict", unchanged},
        {"merging: shapes before objects", "merging",
         [](const Value&) {
             // The first argument is null and the second has the wrong kind. The kinds of both
             // arguments are checked before either object is looked at, so the shape message wins.
             return Args{EmptyRefOf(DictOf({})), I(1)};
         },
         "dict.merging expected (Dict<Any,Any>, Dict<Any,Any>)", unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value dict = DictOf({{S("a"), I(1)}, {S("b"), I(2)}, {S("n"), Nil()}});
        EXPECT_EQ(dictOutcome([&] { return call(c.function, c.args(dict)); }), c.result);
        // The value and the function's argument share one dictionary object, so changes made by
        // the call are visible here. A call that fails must leave it as it was.
        EXPECT_EQ(dictText(dict), c.dictAfter);
    }
    // The merge source is shared by several cases, and none of them may have altered it.
    EXPECT_EQ(dictText(other), "{b: 20, c: 30}");
}

TEST_F(DictTest, KeysAreNeverFloatsAndNeverBools) {
    const Value dict = DictOf({});
    call("set", {dict, I(1), S("one")});
    // Key lookup does not convert numbers: Float 1.0 misses the entry for Int 1, although array
    // searches treat the two as equal.
    EXPECT_TRUE(call("get", {dict, F(1.0)}).isNil());
    EXPECT_TRUE(call("get", {dict, B(true)}).isNil());
    EXPECT_EQ(text(call("get", {dict, I(1)})), "one");
}

TEST_F(DictTest, KeysAndValuesListMatchingEntriesWithFreshKeys) {
    // A struct used as a key, to see what the listing hands back for it.
    const Value point = StructWith("P", {{"x", I(1)}});
    const Value dict = DictOf({{S("a"), I(1)}, {point, I(2)}, {I(3), I(3)}, {Nil(), I(4)}});
    // Keys and values are fetched by separate calls. With the dictionary unchanged in between,
    // index i of both lists must belong to the same entry.
    const Value keys = call("keys", {dict});
    const Value values = call("values", {dict});
    ASSERT_EQ(keys.asArray()->size(), 4u);
    ASSERT_EQ(values.asArray()->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Value& key = keys.asArray()->values()[i];
        // Looking up each listed key has to give the value at the same index, which holds whatever
        // order the map uses.
        EXPECT_EQ(text(call("get", {dict, key})), text(values.asArray()->values()[i]));
        if (key.is(ValueKind::Struct)) {
            // The listed struct is a different object from the one the key was made of, yet the
            // lookup above finds the entry with it, because struct keys match by type and fields
            // and not by object.
            EXPECT_NE(key.asStruct(), point.asStruct());
            EXPECT_EQ(text(key.asStruct()->fields.find(std::string_view("x"))->second), "1");
        }
    }
    EXPECT_EQ(elementsText(call("keysSorted", {dict})), "[nil, 3, a, <struct P>]");
}

TEST_F(DictTest, CompareDictKeysIsATotalOrderAcrossKinds) {
    // Dereferences the conversion directly, so it may only be used with values that can be keys.
    const auto key = [](const Value& v) { return *Runtime::valueToDictKey(v); };
    const DictKey nullStruct = DictKey::fromStructKey(nullptr);
    struct Case {
        std::string_view name;
        DictKey lower;
        DictKey higher;
    };
    // Kinds rank as nil, Bool, Int, String, enum, struct, and the contents matter only within one
    // kind. Enum order uses the case name, so "a" with raw value 9 precedes "b" with raw value 1,
    // unlike the array sort, which goes by raw value. In structs the first differing field
    // decides: x 1, y 9 comes before x 2, y 0.
    const Case cases[] = {
        {"nil before Bool", key(Nil()), key(B(false))},
        {"false before true", key(B(false)), key(B(true))},
        {"Bool before Int", key(B(true)), key(I(-100))},
        {"Ints signed", key(I(-5)), key(I(3))},
        {"Int before String", key(I(1000)), key(S(""))},
        {"upper case before lower case", key(S("B")), key(S("a"))},
        {"a prefix first", key(S("a")), key(S("ab"))},
        {"bytes unsigned", key(S("z")), key(S("\x80"))},
        {"String before enum", key(S("zzz")), key(RawEnum("A", "a"))},
        {"enums by type name first", key(RawEnum("A", "z")), key(RawEnum("B", "a"))},
        {"then by case name, not raw value", key(IntEnum("E", "a", 9)), key(IntEnum("E", "b", 1))},
        {"enum before struct", key(RawEnum("Z", "z")), key(StructOf("A"))},
        {"a null struct key first", nullStruct, key(StructOf("A"))},
        {"struct type names", key(StructWith("A", {{"x", I(9)}})), key(StructWith("B", {{"x", I(1)}}))},
        {"field names", key(StructWith("P", {{"a", I(9)}})), key(StructWith("P", {{"b", I(1)}}))},
        {"field keys", key(StructWith("P", {{"x", I(1)}, {"y", I(9)}})),
         key(StructWith("P", {{"x", I(2)}, {"y", I(0)}}))},
        {"nested field keys", key(StructWith("P", {{"x", StructWith("Q", {{"v", S("a")}})}})),
         key(StructWith("P", {{"x", StructWith("Q", {{"v", S("b")}})}}))},
        {"fewer fields first", key(StructWith("P", {{"x", I(1)}})), key(StructWith("P", {{"x", I(1)}, {"y", I(0)}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the sign is promised, not -1 or 1. Asking in both directions and against itself
        // checks that the order is consistent, which std::sort relies on.
        EXPECT_LT(compareDictKeys(c.lower, c.higher), 0);
        EXPECT_GT(compareDictKeys(c.higher, c.lower), 0);
        EXPECT_EQ(compareDictKeys(c.lower, c.lower), 0);
    }
    // Two null struct keys are equal to each other, though a null one sorts before any real struct
    // in the table.
    EXPECT_EQ(compareDictKeys(nullStruct, DictKey::fromStructKey(nullptr)), 0);
    // Separately built structs with equal type and fields compare as equal, so the comparison
    // agrees with key lookup.
    EXPECT_EQ(compareDictKeys(key(StructWith("P", {{"x", I(1)}})), key(StructWith("P", {{"x", I(1)}}))), 0);
}

TEST_F(DictTest, SortedListings) {
    // One dictionary with four kinds of key. In key order nil, true, 2, a, b the values read 4, 3,
    // 2, 5, 1.
    const Value mixed = DictOf({{S("b"), I(1)}, {I(2), I(2)}, {B(true), I(3)}, {Nil(), I(4)}, {S("a"), I(5)}});
    const Value ints = DictOf({{I(1), S("one")}, {I(2), S("two")}, {I(3), S("three")}, {I(4), S("four")}});
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // Sort keys follow the same order as dictionary keys, and ties fall back to the entry's own
    // key. With nilForOdd the keys 1 to 4 get nil, 2, nil, 4; the two nils come first and are
    // settled as 1, 3, and then 2 and 4 follow. A sort key that could not be a dictionary key is
    // an error naming the calling function.
    const Case cases[] = {
        {"keysSorted across kinds", "keysSorted", {mixed}, "[nil, true, 2, a, b]"},
        {"keysSorted in byte order",
         "keysSorted",
         {DictOf({{S("ab"), I(0)}, {S("a"), I(0)}, {S("B"), I(0)}})},
         "[B, a, ab]"},
        {"valuesSorted follows the keys", "valuesSorted", {DictOf({{S("b"), I(1)}, {S("a"), I(2)}})}, "[2, 1]"},
        {"valuesSorted across kinds", "valuesSorted", {mixed}, "[4, 3, 2, 5, 1]"},
        {"keysSorted of an empty dictionary", "keysSorted", {DictOf({})}, "[]"},
        {"keysSortedBy a computed key", "keysSortedBy", {ints, S("negate")}, "[4, 3, 2, 1]"},
        {"valuesSortedBy a computed key", "valuesSortedBy", {ints, S("negate")}, "[four, three, two, one]"},
        {"equal sort keys fall back to key order", "valuesSortedBy", {ints, S("constant")}, "[one, two, three, four]"},
        {"nil sort keys come first", "keysSortedBy", {ints, S("nilForOdd")}, "[1, 3, 2, 4]"},
        {"keysSortedBy with a Float sort key",
         "keysSortedBy",
         {ints, S("answersFloat")},
         "dict.keysSortedBy sort key must be Bool, Int, String, enum, or struct"},
        {"valuesSortedBy with a container sort key",
         "valuesSortedBy",
         {ints, S("answersArray")},
         "dict.valuesSortedBy sort key must be Bool, Int, String, enum, or struct"},
        {"keysSorted of a null dictionary",
         "keysSorted",
         {EmptyRefOf(DictOf({}))},
         "dict.keysSorted expected non-null Dict"},
        {"valuesSorted of an Array", "valuesSorted", {Arr({})}, "dict.valuesSorted expected (Dict<Any,Any>)"},
    };
    // Puts an array into the global "dict", so that answersArray really returns a container and
    // the refusal of such a sort key can be seen.
    vm_.callFunction(program_, "reset", {Arr({})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictOutcome([&] { return callInProgram(c.function, c.args); }), c.expected);
    }
}

TEST_F(DictTest, EntryFunctions) {
    // The values 10 to 13 and the keys 1 to 4 have opposite parity, so a filter that tested the
    // wrong half of an entry would keep the wrong pair.
    const Value dict = DictOf({{I(1), I(10)}, {I(2), I(11)}, {I(3), I(12)}, {I(4), I(13)}});
    struct Case {
        std::string_view name;
        std::string_view function;
        Value dict;
        std::string_view script;
        std::string expected;
    };
    // Key plus value gives 1 + 10 = 11, 2 + 11 = 13, 3 + 12 = 15 and 4 + 13 = 17. No function
    // called "missing" is in the program: an empty dictionary never gets as far as looking it up,
    // while one with entries reports an unknown function.
    const Case cases[] = {
        {"filter by value", "filter", dict, "valueIsEven", "{1: 10, 3: 12}"},
        {"filterKeysWhere", "filterKeysWhere", dict, "keyIsEven", "{2: 11, 4: 13}"},
        {"mapValues passes the value", "mapValues", dict, "double", "{1: 20, 2: 22, 3: 24, 4: 26}"},
        {"map passes key and value", "map", dict, "keyPlusValue", "{1: 11, 2: 13, 3: 15, 4: 17}"},
        {"anySatisfyWhere", "anySatisfyWhere", dict, "valueIsEven", "true"},
        {"allSatisfyWhere", "allSatisfyWhere", dict, "valueIsEven", "false"},
        {"countWhere", "countWhere", dict, "valueIsEven", "2"},
        {"forEach", "forEach", dict, "keyPlusValue", "nil"},
        {"anySatisfyWhere of an empty dictionary never calls", "anySatisfyWhere", DictOf({}), "missing", "false"},
        {"allSatisfyWhere of an empty dictionary never calls", "allSatisfyWhere", DictOf({}), "missing", "true"},
        {"countWhere of an empty dictionary never calls", "countWhere", DictOf({}), "missing", "0"},
        {"forEach of an empty dictionary never calls", "forEach", DictOf({}), "missing", "nil"},
        {"map of an empty dictionary", "map", DictOf({}), "missing", "{}"},
        {"forEach with an unknown function", "forEach", dict, "missing", "unknown function"},
        {"filter answering Int", "filter", dict, "answersInt", "dict.filter predicate must return Bool"},
        {"filterKeysWhere answering Int", "filterKeysWhere", dict, "keyAnswersInt",
         "dict.filterKeysWhere predicate must return Bool"},
        {"anySatisfyWhere answering Int", "anySatisfyWhere", dict, "answersInt",
         "dict.anySatisfyWhere predicate must return Bool"},
        {"allSatisfyWhere answering Int", "allSatisfyWhere", dict, "answersInt",
         "dict.allSatisfyWhere predicate must return Bool"},
        {"countWhere answering Int", "countWhere", dict, "answersInt", "dict.countWhere predicate must return Bool"},
        {"a script throw passes through", "mapValues", dict, "throws", "unhandled thrown error: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictOutcome([&] {
                      return callInProgram(c.function, {c.dict, S(std::string(c.script))});
                  }),
                  c.expected);
        // Filtering and mapping build new dictionaries, so the shared source must read the same
        // after every case, failed ones included.
        EXPECT_EQ(dictText(dict), "{1: 10, 2: 11, 3: 12, 4: 13}");
    }
}

TEST_F(DictTest, ScriptFunctionChecksComeInTheirOrder) {
    // Backs the reference in one case below, where a reference to a String is refused as a
    // function name. Stored values, by contrast, are followed through a reference.
    Value name = S("negate");
    struct Case {
        std::string_view name;
        bool withProgram;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // The checks run in this order: the function name is a String, a program is loaded, the first
    // argument is a dictionary, it is not null, and for getOrInit the key is usable. Cases with
    // two faults pin the order, such as an Int in place of the dictionary with no program, where
    // the missing program is reported.
    const Case cases[] = {
        {"no program, whatever the dictionary",
         false,
         "forEach",
         {I(1), S("negate")},
         "dict.forEach unavailable (no loaded program)"},
        {"no program for keysSortedBy",
         false,
         "keysSortedBy",
         {DictOf({}), S("negate")},
         "dict.keysSortedBy unavailable (no loaded program)"},
        {"no program for getOrInit",
         false,
         "getOrInit",
         {DictOf({}), I(1), S("times10")},
         "dict.getOrInit unavailable (no loaded program)"},
        {"a name is checked before the program",
         false,
         "map",
         {DictOf({}), I(1)},
         "dict.map expected (Dict<Any,Any>, String)"},
        {"getOrInit with an Int name, before the dictionary",
         false,
         "getOrInit",
         {I(0), I(1), I(2)},
         "dict.getOrInit expected (Dict<Any,Any>, Any, String)"},
        {"a reference to a name is refused",
         true,
         "filter",
         {DictOf({}), Value::fromRef(&name)},
         "dict.filter expected (Dict<Any,Any>, String)"},
        {"not a dictionary",
         true,
         "countWhere",
         {Arr({}), S("negate")},
         "dict.countWhere expected (Dict<Any,Any>, String)"},
        {"null dictionary",
         true,
         "valuesSortedBy",
         {EmptyRefOf(DictOf({})), S("negate")},
         "dict.valuesSortedBy expected non-null Dict"},
        {"null dictionary for getOrInit",
         true,
         "getOrInit",
         {EmptyRefOf(DictOf({})), F(1), S("negate")},
         "dict.getOrInit expected non-null Dict"},
        {"getOrInit with a Float key",
         true,
         "getOrInit",
         {DictOf({}), F(1), S("negate")},
         "dict.getOrInit unsupported key type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, since the machine keeps the last setting. The call below goes through
        // call, because callInProgram would install the program even where its absence is being
        // tested.
        vm_.currentProgram = c.withProgram ? &program_ : nullptr;
        EXPECT_EQ(dictOutcome([&] { return call(c.function, c.args); }), c.expected);
    }
}

TEST_F(DictTest, GetOrInitCallsOnlyForAnAbsentKey) {
    const Value dict = DictOf({{I(1), S("one")}});
    vm_.callFunction(program_, "reset", {dict});
    // A present key never calls, so a missing function goes unnoticed.
    EXPECT_EQ(text(callInProgram("getOrInit", {dict, I(1), S("missing")})), "one");
    // Key 4 is absent, so the function runs with the key and its result 4 * 10 = 40 is both stored
    // and returned.
    EXPECT_EQ(text(callInProgram("getOrInit", {dict, I(4), S("times10")})), "40");
    // The key is present now, so the stored 40 comes back and the counter stays at 1.
    EXPECT_EQ(text(callInProgram("getOrInit", {dict, I(4), S("times10")})), "40");
    EXPECT_EQ(calls(), 1);
    // When the function throws, nothing may be stored: the final text has no entry for 5, not even
    // one holding nil.
    EXPECT_EQ(dictOutcome([&] {
                  return callInProgram("getOrInit", {dict, I(5), S("throws")});
              }),
              "unhandled thrown error: boom");
    EXPECT_EQ(dictText(dict), "{1: one, 4: 40}");
}

TEST_F(DictTest, WalksIgnoreChangesMadeDuringTheWalk) {
    // The script function adds key k + 100, removes key 2 and rewrites key 1
    // on every call; the walk still sees exactly the four original entries.
    struct Case {
        std::string_view name;
        std::string_view function;
        std::string_view script;
        std::string expected;
    };
    // Filter keeps 1: 10 and 2: 20 even though the first callback has already set key 1 to -1 and
    // removed key 2. The sorted values show the same, with 10 for key 1 and 20 still listed. The
    // sort order is descending because the callback returns 0 minus the key.
    const Case cases[] = {
        {"forEach", "forEach", "meddles", "nil"},
        {"filter keeps the values it began with", "filter", "meddles", "{1: 10, 2: 20, 3: 30, 4: 40}"},
        {"countWhere", "countWhere", "meddles", "4"},
        {"allSatisfyWhere", "allSatisfyWhere", "meddles", "true"},
        {"keysSortedBy", "keysSortedBy", "meddlingKey", "[4, 3, 2, 1]"},
        {"valuesSortedBy", "valuesSortedBy", "meddlingKey", "[40, 30, 20, 10]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since every case leaves its dictionary changed.
        const Value dict = DictOf({{I(1), I(10)}, {I(2), I(20)}, {I(3), I(30)}, {I(4), I(40)}});
        // Stores the very dictionary that is about to be walked, so the callbacks change the one
        // under way, and zeroes the counter.
        vm_.callFunction(program_, "reset", {dict});
        EXPECT_EQ(dictOutcome([&] { return callInProgram(c.function, {dict, S(std::string(c.script))}); }), c.expected);
        // One call per original entry. The added keys 101 to 104 are not visited, and removing key
        // 2 does not cost it its call.
        EXPECT_EQ(calls(), 4);
        // The changes do take effect in the dictionary itself: each key k adds k + 100 with value
        // k * 10, so 3 adds 103: 30. The outcome does not depend on the order of the walk.
        EXPECT_EQ(dictText(dict), "{1: -1, 3: 30, 4: 40, 101: 10, 102: 20, 103: 30, 104: 40}");
    }
}

TEST_F(DictTest, AnySatisfyWhereStopsAtTheFirstMatch) {
    const Value dict = DictOf({{I(1), I(0)}, {I(2), I(0)}, {I(3), I(0)}, {I(4), I(0)}, {I(5), I(0)}});
    // The match's position in the dictionary's own order decides the calls.
    const Value keys = call("keys", {dict});
    // Finds where key 3 stands in the unsorted listing. The loop has no bound of its own and ends
    // because 3 is known to be among the keys.
    std::int64_t position = 0;
    while (keys.asArray()->values()[static_cast<std::size_t>(position)].asInt() != 3) {
        ++position;
    }
    vm_.callFunction(program_, "reset", {dict});
    EXPECT_TRUE(callInProgram("anySatisfyWhere", {dict, S("countedIsThree")}).asBool());
    // The position counts from zero, so a match in first place takes one call and a match in last
    // place takes five. This assumes that the search walks the entries in the order in which keys
    // lists them.
    EXPECT_EQ(calls(), position + 1);
}

TEST_F(DictTest, ProgramsCallByNameAndByDenseId) {
    struct Case {
        std::string_view name;
        // Writes the body of "main", which gets the dictionary as local 0 and returns what the
        // case compares.
        std::function<void(FunctionBuilder&)> body;
        std::string expected;
    };
    // The call by id takes the module number, the function number and the argument count. Errors
    // gain a prefix when they pass through bytecode, naming the function for a call by name and
    // giving both numbers for a call by id; direct calls in the other tests show the bare text.
    const Case cases[] = {
        {"len by name", [](FunctionBuilder& f) { f.loadLocal(0).callHost("dict", "len", 1).ret(); }, "2"},
        {"len by id", [](FunctionBuilder& f) { f.loadLocal(0).callHostId(9, 2, 1).ret(); }, "2"},
        {"set by id, then get by name",
         [](FunctionBuilder& f) {
             // The result of the first call is popped so that only the looked-up value is left on
             // the stack to return.
             f.loadLocal(0)
                 .pushString("c")
                 .pushInt(3)
                 .callHostId(9, 8, 3)
                 .pop()
                 .loadLocal(0)
                 .pushString("c")
                 .callHost("dict", "get", 2)
                 .ret();
         },
         "3"},
        {"keysSorted by id", [](FunctionBuilder& f) { f.loadLocal(0).callHostId(9, 17, 1).ret(); }, "[a, b]"},
        {"map by id", [](FunctionBuilder& f) { f.loadLocal(0).pushString("pair").callHostId(9, 1, 2).ret(); },
         "{a: a1, b: b2}"},
        {"a key error by name",
         [](FunctionBuilder& f) { f.loadLocal(0).pushFloat(1.5).pushInt(0).callHost("dict", "set", 3).ret(); },
         "CallHostModule 'dict.set': dict.set unsupported key type"},
        {"a predicate error by id",
         [](FunctionBuilder& f) { f.loadLocal(0).pushString("pair").callHostId(9, 22, 2).ret(); },
         "host module id call failed: moduleId=9, fnId=22: dict.filter predicate must return Bool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.body(b.function("main", 1, 1));
        // Joins key and value as text: "a" and 1 give "a1". The result is a String, which is also
        // why filter refuses it as a predicate.
        b.function("pair", 2, 2).loadLocal(0).loadLocal(1).toString().add().ret();
        const BytecodeProgram p = b.load();
        const Value dict = DictOf({{S("a"), I(1)}, {S("b"), I(2)}});
        // No program is set as current here. The function "pair" exists only in p, so the mapping
        // case works only if the module resolves names in the program that is running.
        EXPECT_EQ(dictOutcome([&] { return vm_.callFunction(p, "main", {dict}); }), c.expected);
    }
}

}  // namespace
