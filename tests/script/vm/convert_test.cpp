// The conversion rules of the eight conversion instructions, one table of
// (input, rule, expected) plus the float text and try! message helpers.

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value_convert.h"
#include "script/vm/value_text.h"
#include "script/vm/vm_error.h"

namespace {

using BrackwenScript::Script::Runtime::convertValue;
using BrackwenScript::Script::Runtime::formatFloatPrecise;
using BrackwenScript::Script::Runtime::formatTryFailure;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using BrackwenScript::Script::Runtime::valueToString;
using BrackwenScript::Script::VM::Opcode;
using BrackwenScript::Script::VM::VMError;

Value str(const char* s) { return Value::fromString(s); }
Value arrayValue() { return Value::fromArray(BrackwenScript::Script::Runtime::makeArrayObject()); }

// What a conversion gives, written as kind and display text; nullopt for a
// value that does not convert (To forms raise, TryTo forms give nil).
struct Expect {
    // Checked apart from the text because values of different kinds can print alike: Int -4
    // converted to Float still reads "-4", so the text alone would accept a result that had stayed
    // an Int.
    ValueKind kind;
    std::string text;
};

// Rows fill these fields by position, so a new field belongs at the end with a default, or the
// existing rows shift. A row that leaves out the last two fields expects the same outcome from
// both forms.
struct Case {
    // Views the row's string literal, which lives for the whole program; a temporary string here
    // would dangle.
    std::string_view name;
    Value input;
    Opcode rule;  // the To form; the TryTo form is checked alongside
    std::optional<Expect> expected;
    // TryToInt alone differs: a Float with a fraction does not convert.
    std::optional<Expect> tryIntExpected = std::nullopt;
    // Needed beside tryIntExpected, whose nullopt is both its default and the way to say "does not
    // convert"; without the flag a row that overrides could not be told from one that does not.
    bool tryIntDiffers = false;
};

// Relies on the Opcode enum keeping the four TryTo forms in the same order as the To forms, each
// exactly 4 further on. Inserting or reordering opcodes there would pair a rule with the wrong
// form. Pass only a To form.
Opcode tryFormOf(Opcode to) { return static_cast<Opcode>(static_cast<std::uint8_t>(to) + 4); }

// A double holds 2^63 exactly, and it is one more than the largest Int. The largest Int itself has
// no exact double (the next double down is 2^63 - 1024), so the upper limit must exclude this
// value while -2^63 is still accepted.
constexpr double kTwoPow63 = 9223372036854775808.0;

TEST(ValueConvert, ConversionTable) {
    // Declared before the table because the Ref row takes its address; it has to stay alive while
    // the rows run.
    Value intValue = Value::fromInt(3);
    const Case cases[] = {
        // To Int.
        {"Bool true to Int", Value::fromBool(true), Opcode::ToInt, Expect{ValueKind::Int, "1"}},
        {"Float 2.7 truncates toward zero", Value::fromFloat(2.7), Opcode::ToInt, Expect{ValueKind::Int, "2"},
         std::nullopt, true},
        {"Float -2.7 truncates toward zero", Value::fromFloat(-2.7), Opcode::ToInt, Expect{ValueKind::Int, "-2"},
         std::nullopt, true},
        {"Float 3.0", Value::fromFloat(3.0), Opcode::ToInt, Expect{ValueKind::Int, "3"}},
        {"Float 2^63 is out of range", Value::fromFloat(kTwoPow63), Opcode::ToInt, std::nullopt},
        {"Float -2^63 is the smallest Int", Value::fromFloat(-kTwoPow63), Opcode::ToInt,
         Expect{ValueKind::Int, "-9223372036854775808"}},
        {"Float 1e300", Value::fromFloat(1e300), Opcode::ToInt, std::nullopt},
        {"Float NaN", Value::fromFloat(std::nan("")), Opcode::ToInt, std::nullopt},
        {"text 42", str("42"), Opcode::ToInt, Expect{ValueKind::Int, "42"}},
        {"text 007 has leading zeros", str("007"), Opcode::ToInt, Expect{ValueKind::Int, "7"}},
        {"text -0", str("-0"), Opcode::ToInt, Expect{ValueKind::Int, "0"}},
        {"text 5x", str("5x"), Opcode::ToInt, std::nullopt},
        {"text +5", str("+5"), Opcode::ToInt, std::nullopt},
        {"text with a blank", str(" 5"), Opcode::ToInt, std::nullopt},
        {"text with a trailing blank", str("5 "), Opcode::ToInt, std::nullopt},
        {"lone minus", str("-"), Opcode::ToInt, std::nullopt},
        {"empty text to Int", str(""), Opcode::ToInt, std::nullopt},
        {"text of 2^63", str("9223372036854775808"), Opcode::ToInt, std::nullopt},
        {"text of -2^63", str("-9223372036854775808"), Opcode::ToInt, Expect{ValueKind::Int, "-9223372036854775808"}},
        {"text 1.5 to Int", str("1.5"), Opcode::ToInt, std::nullopt},
        {"nil to Int", Value(), Opcode::ToInt, std::nullopt},
        {"Ref to an Int", Value::fromRef(&intValue), Opcode::ToInt, std::nullopt},
        // To Float.
        {"Int to Float", Value::fromInt(-4), Opcode::ToFloat, Expect{ValueKind::Float, "-4"}},
        {"text 1.5", str("1.5"), Opcode::ToFloat, Expect{ValueKind::Float, "1.5"}},
        {"text .5", str(".5"), Opcode::ToFloat, Expect{ValueKind::Float, "0.5"}},
        {"text 5.", str("5."), Opcode::ToFloat, Expect{ValueKind::Float, "5"}},
        {"text 1e3", str("1e3"), Opcode::ToFloat, Expect{ValueKind::Float, "1000"}},
        {"text 1e", str("1e"), Opcode::ToFloat, std::nullopt},
        {"text +1", str("+1"), Opcode::ToFloat, std::nullopt},
        {"text with a leading blank", str(" 1"), Opcode::ToFloat, std::nullopt},
        {"text inf", str("inf"), Opcode::ToFloat, std::nullopt},
        {"text nan", str("nan"), Opcode::ToFloat, std::nullopt},
        {"text 1e999 overflows", str("1e999"), Opcode::ToFloat, std::nullopt},
        {"empty text to Float", str(""), Opcode::ToFloat, std::nullopt},
        // To Bool.
        {"text true", str("true"), Opcode::ToBool, Expect{ValueKind::Bool, "true"}},
        {"text True", str("True"), Opcode::ToBool, std::nullopt},
        {"text 1", str("1"), Opcode::ToBool, std::nullopt},
        {"Int 0", Value::fromInt(0), Opcode::ToBool, Expect{ValueKind::Bool, "false"}},
        {"Int -3", Value::fromInt(-3), Opcode::ToBool, Expect{ValueKind::Bool, "true"}},
        {"Float -0.0", Value::fromFloat(-0.0), Opcode::ToBool, Expect{ValueKind::Bool, "false"}},
        {"Float NaN to Bool", Value::fromFloat(std::nan("")), Opcode::ToBool, std::nullopt},
        {"Float infinity to Bool", Value::fromFloat(INFINITY), Opcode::ToBool, std::nullopt},
        {"nil to Bool", Value(), Opcode::ToBool, std::nullopt},
        // To String.
        {"Bool true to String", Value::fromBool(true), Opcode::ToString, Expect{ValueKind::String, "true"}},
        {"Int -12", Value::fromInt(-12), Opcode::ToString, Expect{ValueKind::String, "-12"}},
        {"Float 0.1 keeps 17 digits", Value::fromFloat(0.1), Opcode::ToString,
         Expect{ValueKind::String, "0.10000000000000001"}},
        {"Array to String", arrayValue(), Opcode::ToString, std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows fail at the same few statements, so the row's name and the form are what
        // identify a failure.
        SCOPED_TRACE(c.name);
        for (const bool tryForm : {false, true}) {
            SCOPED_TRACE(tryForm ? "TryTo form" : "To form");
            const Opcode op = tryForm ? tryFormOf(c.rule) : c.rule;
            std::optional<Expect> expected = c.expected;
            // Only the second pass is overridden. For Float 2.7 the To pass expects Int "2"; the
            // TryTo pass swaps in nullopt and so takes the nil branch below.
            if (tryForm && c.tryIntDiffers) expected = c.tryIntExpected;
            if (expected) {
                // The third argument is the instruction position, which an error has to carry back
                // as its ip.
                const Value v = convertValue(c.input, op, 7);
                EXPECT_EQ(v.kind(), expected->kind);
                EXPECT_EQ(valueToString(v), expected->text);
            } else if (tryForm) {
                EXPECT_TRUE(convertValue(c.input, op, 7).isNil());
            } else {
                // Caught by hand rather than with a throw assertion, because the error's message
                // and ip are checked too.
                try {
                    (void)convertValue(c.input, op, 7);
                    // Reached only when the conversion returned. The failure is not fatal, so the
                    // remaining rows still run.
                    ADD_FAILURE() << "converted";
                } catch (const VMError& e) {
                    EXPECT_EQ(e.message, "type conversion failed");
                    // Must equal the 7 passed in; being nonzero, it also tells a filled-in ip from
                    // one left at zero.
                    EXPECT_EQ(e.ip, 7u);
                }
            }
        }
    }
}

TEST(ValueConvert, StringToStringSharesTheText) {
    const Value s = str("shared");
    const Value converted = convertValue(s, Opcode::ToString, 0);
    // Compares addresses, not contents, so a conversion that made an equal copy would fail. Both
    // values are alive here, so the two addresses cannot match through reused storage.
    EXPECT_EQ(&converted.asString(), &s.asString());
}

TEST(ValueConvert, FloatTextHasSeventeenDigitsAndNoLocale) {
    struct Case {
        std::string_view name;
        double value;
        std::string text;
    };
    // The texts follow printf's %.17g: 17 significant digits, trailing zeros dropped, and an
    // exponent when the power of ten is below -4 or at least 17, hence 1e+21 and the e-05 row.
    // Halves are exact in binary and stay short, while 0.1 shows its rounding in the 17th digit.
    const Case cases[] = {
        {"whole number", 2.0, "2"},
        {"half", 0.5, "0.5"},
        {"tenth", 0.1, "0.10000000000000001"},
        {"large", 1e21, "1e+21"},
        {"small", 1e-5, "1.0000000000000001e-05"},
        {"negative", -2.5, "-2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the formatter directly; the 0.1 row of the conversion table covers the same text
        // reached through ToString.
        EXPECT_EQ(formatFloatPrecise(c.value), c.text);
    }
}

TEST(ValueConvert, TryFailureNamesTheValue) {
    // A text value appears bare, without quotes, and nil is spelled out as a word rather than left
    // empty.
    EXPECT_EQ(formatTryFailure(str("boom")), "try! failed: boom");
    EXPECT_EQ(formatTryFailure(Value()), "try! failed: nil");
}

}  // namespace
