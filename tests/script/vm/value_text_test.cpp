// Display text and equality of script values.

#include "script/vm/value_text.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"

namespace {

using namespace BrackwenScript::Script::Runtime;

// The type and case names are the only fields set, so the result carries no raw value; the
// equality table uses that for its "raw value against none" row. Each call makes a new object, so
// two calls with the same names can be equal only if enums are compared by content.
Value valueTextMakeEnum(std::string type, std::string caseName) {
    auto e = std::make_shared<EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    return Value::fromEnum(std::move(e));
}

// The vm flag decides whether the index shows in the text: (12, true) prints as <function vm#12>,
// (12, false) as plain <function>. Each call makes a new object, so two functions with the same
// index still count as different in the equality table.
Value makeFunction(std::uint32_t index, bool vm) {
    auto f = std::make_shared<FunctionObject>();
    f->functionIndex = index;
    f->isVmFunction = vm;
    return Value::fromFunction(std::move(f));
}

// A value of the given kind whose reference was moved away.
template <class T>
Value emptied(std::shared_ptr<T> object) {
    // The kind of v follows from T, which is why one template serves strings, enums, containers
    // and functions alike.
    Value v(std::move(object));
    // Moving out takes the shared pointer but leaves v with its kind, so v ends as, for example,
    // an array whose pointer is null. The object itself dies with taken when the function returns.
    Value taken(std::move(v));
    return v;  // NOLINT(bugprone-use-after-move)
}

// Each kind is tried with an object, and the kinds that hold a shared object also with that object
// moved away, where the text must name the kind without following the null pointer.
TEST(ValueText, EveryKindHasAText) {
    auto arr = makeArrayObject();
    // The elements have three different kinds, yet the expected text gives only the size, so a
    // printer that started listing elements would fail here.
    arr->values() = {Value::fromInt(1), Value::fromString("x"), Value()};
    auto dict = makeDictObject();
    auto set = std::make_shared<SetObject>();
    keySetInsert(set->set, DictKey::fromInt(1));
    keySetInsert(set->set, DictKey::fromInt(2));
    auto queue = std::make_shared<QueueObject>();
    queue->items.push_back(Value());
    // The reference row stores the address of this variable, so it has to live as long as the
    // table below.
    Value seven = Value::fromInt(7);

    struct Case {
        std::string_view name;
        Value value;
        std::string text;
    };
    // Two rows sound alike but differ: "empty dict" has an object with no entries and prints size
    // 0, while "empty dict reference" has no object at all and prints null.
    const Case cases[] = {
        {"nil", Value(), "nil"},
        {"true", Value::fromBool(true), "true"},
        {"false", Value::fromBool(false), "false"},
        {"negative int", Value::fromInt(-42), "-42"},
        {"smallest int", Value::fromInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"string is bare", Value::fromString("a \"b\"\n"), "a \"b\"\n"},
        {"enum", valueTextMakeEnum("Color", "Red"), "Color.Red"},
        {"struct", Value::fromStruct(std::make_shared<StructObject>("Point")), "<struct Point>"},
        {"array shows only its size", Value::fromArray(arr), "<array size=3>"},
        {"empty dict", Value::fromDict(dict), "<dict size=0>"},
        {"set", Value::fromSet(set), "<set size=2>"},
        {"queue", Value::fromQueue(queue), "<queue size=1>"},
        {"vm function", makeFunction(12, true), "<function vm#12>"},
        {"other function", makeFunction(12, false), "<function>"},
        {"closure", Value::fromClosure(std::make_shared<ClosureObject>()), "<closure>"},
        {"ref is followed", Value::fromRef(&seven), "7"},
        {"null ref", Value::fromRef(nullptr), "<ref>"},
        {"empty string", emptied(std::make_shared<std::string>("s")), "<string:null>"},
        {"empty enum", emptied(std::make_shared<EnumValue>()), "<enum:null>"},
        {"empty struct", emptied(std::make_shared<StructObject>()), "<struct:null>"},
        {"empty array", emptied(makeArrayObject()), "<array:null>"},
        {"empty set", emptied(std::make_shared<SetObject>()), "<set:null>"},
        {"empty dict reference", emptied(makeDictObject()), "<dict:null>"},
        {"empty queue", emptied(std::make_shared<QueueObject>()), "<queue:null>"},
        {"empty function", emptied(std::make_shared<FunctionObject>()), "<function:null>"},
        {"empty closure", emptied(std::make_shared<ClosureObject>()), "<closure:null>"},
    };
    for (const Case& c : cases) {
        // The row name is added to a failure message, and EXPECT lets the remaining rows run after
        // one fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueToString(c.value), c.text);
    }
}

// If the text descended into elements, an array that holds itself would recurse without end.
// Printing only the size stops at the first level.
TEST(ValueText, ContainerThatHoldsItselfPrints) {
    auto arr = makeArrayObject();
    arr->values().push_back(Value::fromArray(arr));
    EXPECT_EQ(valueToString(arr->values()[0]), "<array size=1>");
    // The array's own element keeps its reference count above zero, so without this the object
    // would never be freed.
    arr->values().clear();  // break the cycle
}

struct FloatCase {
    std::string_view name;
    double value;
    std::string text;
};

// The rows sit on both sides of the switch between fixed and exponent form with six significant
// digits. 999999 has decimal exponent 5 and stays fixed, while 1234567 has exponent 6 and becomes
// 1.23457e+06. At the small end 0.0001 (exponent -4) stays fixed and 0.00001 (exponent -5) becomes
// 1e-05.
const FloatCase kFloatCases[] = {
    {"integral drops the point", 2.0, "2"},
    {"tenth", 0.1, "0.1"},
    {"six significant digits", 3.14159265, "3.14159"},
    {"exponent from 1e6", 1234567.0, "1.23457e+06"},
    {"last fixed value", 999999.0, "999999"},
    {"small goes exponential", 0.00001, "1e-05"},
    {"smallest fixed exponent", 0.0001, "0.0001"},
    {"negative", -0.5, "-0.5"},
    {"large", 1e21, "1e+21"},
    {"three-digit exponent", 1e-300, "1e-300"},
    {"zero", 0.0, "0"},
    {"negative zero", -0.0, "-0"},
    {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    {"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(ValueText, FloatTextIsShortGeneralForm) {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueToString(Value::fromFloat(c.value)), c.text);
    }
}

// Game code may switch the process locale for its UI text; script numbers keep ".".
TEST(ValueText, FloatTextIgnoresTheProcessLocale) {
    // This facet changes the C++ locale, which streams use. The C locale behind printf is a
    // separate setting and is changed further down.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it, since the facet is built with the default
    // reference count of 0. The call returns the old global locale, which is needed to restore it
    // at the end.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Which names exist depends on the machine. setlocale returns null for an unknown one and
    // changes nothing, so the loop stops at the first that is installed. C.UTF-8 uses a point, so
    // if it is the one chosen only the C++ facet tests the comma.
    const char* const cNames[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char* name : cNames) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            break;
        }
    }
    // These are EXPECT checks: an ASSERT that failed would return at once and leave the comma
    // locale in force for the tests that run afterwards.
    EXPECT_EQ(valueToString(Value::fromFloat(0.5)), "0.5");
    EXPECT_EQ(valueToString(Value::fromFloat(-1234.5)), "-1234.5");
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous);
}

TEST(ValueEquality, Table) {
    auto arr = makeArrayObject();
    arr->values().push_back(Value::fromInt(1));
    // Same contents as arr but another object, to show that arrays are equal by identity and not
    // by their elements.
    auto lookalike = makeArrayObject();
    lookalike->values().push_back(Value::fromInt(1));
    Value arrayValue = Value::fromArray(arr);
    // The references below hold addresses: refToRef points to refToFive, which points to five. All
    // three must stay alive and in place while the table is in use.
    Value five = Value::fromInt(5);
    Value refToFive = Value::fromRef(&five);
    Value refToRef = Value::fromRef(&refToFive);
    Value nullRef = Value::fromRef(nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // From 2^53 on, a double can no longer hold every integer. 9007199254740993 lies halfway
    // between two doubles and rounds to the even one, 9007199254740992.
    const std::int64_t twoTo53 = std::int64_t{1} << 53;
    // Type and case are fixed at E.A, so rows that use this differ only in the raw value and its
    // type.
    auto rawEnum = [](std::variant<std::monostate, std::int64_t, std::string> raw) {
        auto e = std::make_shared<EnumValue>();
        e->typeName = "E";
        e->caseName = "A";
        e->hasRawValue = true;
        e->rawValue = std::move(raw);
        return Value::fromEnum(std::move(e));
    };
    // Copies of this value share one function object, which is what makes the "function and
    // itself" row equal.
    Value fn = makeFunction(3, true);

    struct Case {
        std::string_view name;
        Value a;
        Value b;
        bool equal;
    };
    // Equality here is not transitive: the int 2^53+1 equals the float 2^53, which equals the int
    // 2^53, yet the two ints differ. Nor does every value equal itself, as the nan and null
    // reference rows show.
    const Case cases[] = {
        {"int 1 and float 1.0", Value::fromInt(1), Value::fromFloat(1.0), true},
        {"float 1.0 and int 1", Value::fromFloat(1.0), Value::fromInt(1), true},
        {"int 1 and bool true", Value::fromInt(1), Value::fromBool(true), false},
        {"int 1 and string 1", Value::fromInt(1), Value::fromString("1"), false},
        {"float 1.0 and bool true", Value::fromFloat(1.0), Value::fromBool(true), false},
        {"2^53+1 converts to the nearest double 2^53", Value::fromInt(twoTo53 + 1),
         Value::fromFloat(static_cast<double>(twoTo53)), true},
        {"2^53+1 and 2^53 as ints differ", Value::fromInt(twoTo53 + 1), Value::fromInt(twoTo53), false},
        {"nan is not nan", Value::fromFloat(nan), Value::fromFloat(nan), false},
        {"zero and negative zero", Value::fromFloat(0.0), Value::fromFloat(-0.0), true},
        {"strings by bytes", Value::fromString("a"), Value::fromString("a"), true},
        {"strings with embedded nul", Value::fromString(std::string("a\0b", 3)), Value::fromString("a"), false},
        {"nil and nil", Value(), Value(), true},
        {"nil and false", Value(), Value::fromBool(false), false},
        {"nil and 0", Value(), Value::fromInt(0), false},
        {"array and itself", arrayValue, arrayValue, true},
        {"array and an equal-looking copy", arrayValue, Value::fromArray(lookalike), false},
        {"function and itself", fn, fn, true},
        {"separately made functions", makeFunction(3, true), makeFunction(3, true), false},
        {"int and ref to int", five, refToFive, true},
        {"ref to int and int", refToFive, Value::fromInt(5), true},
        {"two-link chain", refToRef, Value::fromFloat(5.0), true},
        {"null ref and itself", nullRef, nullRef, false},
        {"null ref and nil", nullRef, Value(), false},
        {"same enum case made twice", valueTextMakeEnum("Color", "Red"), valueTextMakeEnum("Color", "Red"), true},
        {"same case of another enum", valueTextMakeEnum("Color", "Red"), valueTextMakeEnum("Light", "Red"), false},
        {"enum raw value against none", rawEnum(std::int64_t{1}), valueTextMakeEnum("E", "A"), false},
        {"enum equal raw ints", rawEnum(std::int64_t{1}), rawEnum(std::int64_t{1}), true},
        {"enum raw int against raw string", rawEnum(std::int64_t{1}), rawEnum(std::string("1")), false},
        {"enum equal raw strings", rawEnum(std::string("x")), rawEnum(std::string("x")), true},
        {"empty strings", emptied(std::make_shared<std::string>("a")), emptied(std::make_shared<std::string>("b")),
         true},
        {"empty string and empty text", emptied(std::make_shared<std::string>("a")), Value::fromString(""), false},
        {"empty enums", emptied(std::make_shared<EnumValue>()), emptied(std::make_shared<EnumValue>()), true},
        {"empty enum and enum", emptied(std::make_shared<EnumValue>()), valueTextMakeEnum("", ""), false},
        {"empty arrays", emptied(makeArrayObject()), emptied(makeArrayObject()), true},
        {"empty array and empty dict", emptied(makeArrayObject()), emptied(makeDictObject()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valuesEqual(c.a, c.b), c.equal);
        // The swapped call checks that the answer does not depend on which side a value stands,
        // for example an int against a reference to it.
        EXPECT_EQ(valuesEqual(c.b, c.a), c.equal);
    }
}

TEST(ValueEquality, ValuelessRaises) {
    // A valueless value holds no kind at all, not even nil, so neither comparing nor printing has
    // an answer to give and both must throw.
    const Value bad = Value::makeValueless();
    // fromRef takes a pointer to a non-const Value, hence the cast. Since bad is really const,
    // writing through this reference would be undefined behaviour.
    Value refToBad = Value::fromRef(const_cast<Value*>(&bad));
    EXPECT_THROW((void)valuesEqual(bad, Value()), std::bad_variant_access);
    // The left side is a plain int, so the error can come only from following the reference on the
    // right.
    EXPECT_THROW((void)valuesEqual(Value::fromInt(1), refToBad), std::bad_variant_access);
    EXPECT_THROW((void)valueToString(bad), std::bad_variant_access);
    EXPECT_THROW((void)valueToString(refToBad), std::bad_variant_access);
}

}  // namespace
