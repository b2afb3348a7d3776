// One row per runtime helper: integer and truth results, floating-point
// results, and strings stored into a frame slot.

#include "script/jit/jit_runtime_helpers.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace VantaHollow::Testing::JitRuntimeHelpersTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;

// Calls the JIT's runtime helpers directly as ordinary functions, on frames, globals and dispatch
// tables built by hand. Most tests are tables of rows, each pairing a lambda that makes one call
// with the answer expected from it. String helpers take a frame and a slot number, store their
// result in that slot and return a pointer to it, so the checks read the slot back and compare
// addresses as well as text. Helpers that can fail take a dispatch table and record the failure
// there, with the instruction position passed as their last argument, instead of throwing a C++
// exception.
const std::string kAaaa = "aaaa", kAa = "aa", kAbc = "abc", kEmpty, kHello = "hello", kA = "A", kX = "x";

TEST(JitHelpers, IntegerResults) {
    JitDispatchTable table;
    // Three elements of different kinds, so the count of 3 cannot depend on what kind the elements
    // are.
    JitArray array{Value::fromInt(5), Value::fromBool(true), Value::fromString("s")};
    std::array<Value, 2> globals{Value::fromBool(true), Value::fromFloat(2.5)};
    struct Case {
        std::string_view name;
        std::function<std::int64_t()> run;
        std::int64_t expected;
    };
    // Quotients truncate toward zero and remainders follow from that: 7 / -2 is -3.5, giving -3,
    // and 7 - (-3 * -2) leaves 1, while -7 = -3 * 2 - 1 leaves -1. INT64_MIN / -1 would be 2^63,
    // which does not fit in 64 bits and is undefined as a plain C++ division, so the rows pin the
    // wrapped quotient INT64_MIN and remainder 0.
    const Case cases[] = {
        {"int div truncates", [&] { return jit_int_div(&table, 7, -2, 0); }, -3},
        {"int mod has the sign of a", [&] { return jit_int_mod(&table, 7, -2, 0); }, 1},
        {"int mod of negative a", [&] { return jit_int_mod(&table, -7, 2, 0); }, -1},
        {"int div of the smallest by -1", [&] { return jit_int_div(&table, INT64_MIN, -1, 0); }, INT64_MIN},
        {"int mod of the smallest by -1", [&] { return jit_int_mod(&table, INT64_MIN, -1, 0); }, 0},
        {"global Bool as int", [&] { return jit_global_get_int(globals.data(), 0); }, 1},
        {"global Float as int is 0", [&] { return jit_global_get_int(globals.data(), 1); }, 0},
        {"array count", [&] { return jit_array_count(&array); }, 3},
        {"null array count", [] { return jit_array_count(nullptr); }, 0},
        {"str len", [] { return jit_str_len(&kHello); }, 5},
        {"str len of null", [] { return jit_str_len(nullptr); }, 0},
        {"is empty of null", [] { return jit_str_is_empty(nullptr); }, 1},
        {"contains", [] { return jit_str_contains(&kHello, &kEmpty); }, 1},
        {"contains in null", [] { return jit_str_contains(nullptr, &kEmpty); }, 0},
        {"has prefix", [] { return jit_str_has_prefix(&kAaaa, &kAa); }, 1},
        {"has suffix longer than s", [] { return jit_str_has_suffix(&kAa, &kAaaa); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
        // The rows share one table and nothing here resets it, so a failure recorded by one row
        // can show up in the rows after it too.
        EXPECT_EQ(table.failure.kind, JitFailureKind::None);
    }
}

// Both helpers return 0 on a zero divisor, which is also a valid answer (0 / 5), so a caller can
// only tell the two apart by looking at the table's failure. The kinds differ: division records an
// Error with a message, modulo a Throw carrying a script value.
TEST(JitHelpers, DivisionByZeroRecordsTheInterpretersFailure) {
    JitDispatchTable table;
    EXPECT_EQ(jit_int_div(&table, 1, 0, 17), 0);
    EXPECT_EQ(table.failure.kind, JitFailureKind::Error);
    EXPECT_EQ(table.failure.message, "division by zero");
    EXPECT_EQ(table.failure.ip, 17u);

    // A second table, because the first still holds the division's Error and would hide a modulo
    // that recorded nothing.
    JitDispatchTable other;
    EXPECT_EQ(jit_int_mod(&other, 1, 0, 18), 0);
    EXPECT_EQ(other.failure.kind, JitFailureKind::Throw);
    // Fatal on purpose: the lines below dereference asStruct(), which is only meaningful once the
    // kind is known to be Struct.
    ASSERT_TRUE(other.failure.thrown.is(ValueKind::Struct));
    EXPECT_EQ(other.failure.thrown.asStruct()->typeName, "Error");
    EXPECT_TRUE(other.failure.thrown.asStruct()->fields.empty());
    EXPECT_EQ(other.failure.ip, 18u);
}

TEST(JitHelpers, FloatResults) {
    // An Int global widens to 3.0 when read as a float, while a String reads as 0.0 rather than as
    // a failure.
    std::array<Value, 2> globals{Value::fromInt(3), Value::fromString("s")};
    struct Case {
        std::string_view name;
        std::function<double()> run;
        double expected;  // NaN: the result must be NaN
    };
    // Some inputs are picked to separate close alternatives. Rounding -2.5 gives -3, where
    // half-to-even would give -2. Squaring 3e300 overflows a double, so a plain square root of the
    // sum would be infinite instead of 5e300. For 1e-10, computing exp(x) - 1 or log(1 + x) in two
    // steps loses most digits. Dot is 1*3 + 2*4 = 11 and cross is 1*4 - 2*3 = -2.
    const Case cases[] = {
        {"absf", [] { return jit_math_absf(-2.5); }, 2.5},
        {"sqrt", [] { return jit_math_sqrt(9.0); }, 3.0},
        {"sqrt of a negative", [] { return jit_math_sqrt(-1.0); }, NAN},
        {"floor", [] { return jit_math_floor(-1.5); }, -2.0},
        {"ceil", [] { return jit_math_ceil(-1.5); }, -1.0},
        {"round half away from zero", [] { return jit_math_round(-2.5); }, -3.0},
        {"sin", [] { return jit_math_sin(0.5); }, std::sin(0.5)},
        {"cos", [] { return jit_math_cos(0.5); }, std::cos(0.5)},
        {"tan", [] { return jit_math_tan(0.5); }, std::tan(0.5)},
        {"atan", [] { return jit_math_atan(0.5); }, std::atan(0.5)},
        {"asin", [] { return jit_math_asin(0.5); }, std::asin(0.5)},
        {"acos", [] { return jit_math_acos(0.5); }, std::acos(0.5)},
        {"sinh", [] { return jit_math_sinh(0.5); }, std::sinh(0.5)},
        {"cosh", [] { return jit_math_cosh(0.5); }, std::cosh(0.5)},
        {"tanh", [] { return jit_math_tanh(0.5); }, std::tanh(0.5)},
        {"atanh", [] { return jit_math_atanh(0.5); }, std::atanh(0.5)},
        {"exp", [] { return jit_math_exp(1.0); }, std::exp(1.0)},
        {"expm1", [] { return jit_math_expm1(1e-10); }, std::expm1(1e-10)},
        {"log", [] { return jit_math_log(2.0); }, std::log(2.0)},
        {"log10", [] { return jit_math_log10(1000.0); }, 3.0},
        {"ln1p", [] { return jit_math_ln1p(1e-10); }, std::log1p(1e-10)},
        {"deg2rad", [] { return jit_math_deg2rad(180.0); }, 180.0 * 0.017453292519943295},
        {"rad2deg", [] { return jit_math_rad2deg(1.0); }, 57.29577951308232},
        {"atan2 uses both signs", [] { return jit_math_atan2(1.0, -1.0); }, std::atan2(1.0, -1.0)},
        {"pow", [] { return jit_math_pow(2.0, 10.0); }, 1024.0},
        {"length without overflow", [] { return jit_math_length(3e300, 4e300); }, 5e300},
        {"clampf", [] { return jit_math_clampf(5.0, 0.0, 1.0); }, 1.0},
        {"dot", [] { return jit_math_dot(1.0, 2.0, 3.0, 4.0); }, 11.0},
        {"cross", [] { return jit_math_cross(1.0, 2.0, 3.0, 4.0); }, -2.0},
        {"global Int as float", [&] { return jit_global_get_float(globals.data(), 0); }, 3.0},
        {"global String as float", [&] { return jit_global_get_float(globals.data(), 1); }, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NaN compares unequal even to itself, so these rows need their own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.run()));
        } else {
            // Allows a difference of up to 4 units in the last place, so a helper need not match
            // the standard function bit for bit.
            EXPECT_DOUBLE_EQ(c.run(), c.expected);
        }
    }
}

// A sum made in a text that only its slot holds changes that text: the hash
// it kept as a dictionary key must go, or the key would be looked up under
// the old text's hash.
TEST(JitHelpers, SumsMadeInPlaceForgetTheKeyHash) {
    struct Case {
        std::string_view name;
        std::function<std::string*(Value*, std::string*)> run;  // slot 0 holds the kept text, the sum goes to 1
        std::string expected;
    };
    // Each text argument is followed by the slot holding it, or -1 when no slot is named. Only the
    // kept text is given a slot here, which is what lets the helper reuse it whether it stands on
    // the left or on the right.
    const Case cases[] = {
        {"Add appending", [](Value* f, std::string* t) { return jit_string_add(f, 1, t, 0, &kX, -1); }, "keyx"},
        {"Add inserting in front", [](Value* f, std::string* t) { return jit_string_add(f, 1, &kX, -1, t, 0); },
         "xkey"},
        {"concat appending",
         [](Value* f, std::string* t) {
             JitDispatchTable table;
             return jit_lib_str_concat(&table, f, 1, t, 0, &kX, -1, 0);
         },
         "keyx"},
        {"concat inserting in front",
         [](Value* f, std::string* t) {
             JitDispatchTable table;
             return jit_lib_str_concat(&table, f, 1, &kX, -1, t, 0, 0);
         },
         "xkey"},
    };
    // Longer than a text the thread's cache of short texts holds (which
    // would keep the text from being changed in place).
    const std::string key = "key" + std::string(Value::kSharedTextLimit, '-');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<Value, 2> frame{Value::fromString(key), Value()};
        std::string* text = jit_frame_get_string(frame.data(), 0);
        ASSERT_NE(frame[0].textKeyHash(), nullptr);
        // The number is only a marker: it has to be nonzero, so that the 0 read at the end shows
        // the hash was cleared.
        frame[0].textKeyHash()->keep(12345);
        std::string* sum = c.run(frame.data(), text);
        // The same address proves the text was changed in place. A newly made string would carry
        // no kept hash, and the last check would then pass without testing anything.
        ASSERT_EQ(sum, text) << "made in place";
        std::string expected = c.expected;
        expected.replace(expected.find("key"), 3, key);
        EXPECT_EQ(*sum, expected);
        EXPECT_EQ(frame[1].textKeyHash()->kept(), 0u);
    }
}

// A sum not made in a text its slot alone holds is a new text in the
// result's slot, whatever that slot held: nothing, a scalar, a share of a
// text another value holds too (which that value keeps, its count back as
// before), or the last share of the very text the sum starts with (read
// before the slot lets it go). Sums short enough to pack, short enough to
// share, and longer.
TEST(JitHelpers, NewSumsReplaceWhatTheirSlotHeld) {
    using Join = std::function<std::string*(Value*, const std::string*)>;  // slot 1 := a + the case's right side
    const std::string longer(Value::kSharedTextLimit, 'r');
    struct Right {
        std::string_view name;
        Join join;
        std::string text;
    };
    // Each row's text is exactly what its join must append, with integers written in decimal;
    // INT64_MIN gives the longest, 20 characters. Every call passes -1 as the slot of both texts,
    // even though the left one does live in the frame, so the helper is not told of a text it may
    // reuse.
    const Right rights[] = {
        {"Add", [&](Value* f, const std::string* a) { return jit_string_add(f, 1, a, -1, &kX, -1); }, "x"},
        {"Add of a long text", [&](Value* f, const std::string* a) { return jit_string_add(f, 1, a, -1, &longer, -1); },
         longer},
        {"Add of an Int", [](Value* f, const std::string* a) { return jit_string_add_int(f, 1, a, -1, -4021); },
         "-4021"},
        {"concat",
         [](Value* f, const std::string* a) {
             JitDispatchTable table;
             return jit_lib_str_concat(&table, f, 1, a, -1, &kAbc, -1, 0);
         },
         "abc"},
        {"concat of an Int",
         [](Value* f, const std::string* a) {
             JitDispatchTable table;
             return jit_lib_str_concat_int(&table, f, 1, a, -1, INT64_MIN, 0);
         },
         "-9223372036854775808"},
    };
    // Left texts giving sums of every kind of length with each right side.
    const std::string lefts[] = {"",
                                 "ab",
                                 "abcdefghij",
                                 std::string(Value::kPackedTextLimit, 'p'),
                                 std::string(Value::kSharedTextLimit - 2, 's'),
                                 std::string(40, 'l')};
    // Longer than a text the cache of short texts holds, so that its count is
    // the holders' alone.
    const Value elsewhere = Value::fromString(std::string(Value::kSharedTextLimit + 1, 'e'));
    // What slot 1 holds just before the join overwrites it.
    enum class Held { Nil, Int, SharedText, LastShareOfTheLeftText };
    // Runs all 5 * 6 * 4 = 120 combinations. Lengths fall on both sides of the sharing limit: the
    // left text of kSharedTextLimit - 2 bytes ends one below the limit with "x" added and one
    // above it with "abc".
    for (const Right& right : rights) {
        for (const std::string& left : lefts) {
            for (const Held held : {Held::Nil, Held::Int, Held::SharedText, Held::LastShareOfTheLeftText}) {
                SCOPED_TRACE(std::string(right.name) + " after " + std::to_string(left.size()) + " bytes, held " +
                             std::to_string(static_cast<int>(held)));
                std::array<Value, 2> frame{Value::fromString(left), Value()};
                const std::string* a = jit_frame_get_string(frame.data(), 0);
                if (held == Held::Int) frame[1] = Value::fromInt(7);
                // Raises the count of the outside text from 1 to 2; the join has to bring it back
                // to 1 when it replaces the slot.
                if (held == Held::SharedText) frame[1] = elsewhere;
                if (held == Held::LastShareOfTheLeftText) {
                    frame[1] = Value::fromString(left + std::string(Value::kSharedTextLimit, '+'));
                    frame[0] = Value();
                    // The pointer must be read again, since emptying slot 0 let go of the text it
                    // pointed to. The left text now lives in the very slot the result will
                    // replace.
                    a = jit_frame_get_string(frame.data(), 1);
                }
                // Copied before the join, because replacing slot 1 may free the string that a
                // points to.
                const std::string expectedLeft = *a;
                std::string* sum = right.join(frame.data(), a);
                ASSERT_NE(sum, nullptr);
                EXPECT_EQ(*sum, expectedLeft + right.text);
                EXPECT_EQ(jit_frame_get_string(frame.data(), 1), sum) << "the slot owns the sum";
                // Holds in every combination: the count goes from 2 back to 1 in the shared case
                // and is never raised in the others.
                EXPECT_EQ(elsewhere.asSharedString().use_count(), 1) << "the slot's old share let go";
                // In the last-share case slot 0 was emptied above, so there is no left text there
                // to compare.
                if (held == Held::Nil || held == Held::Int) {
                    EXPECT_EQ(*jit_frame_get_string(frame.data(), 0), left) << "the left text as it was";
                }
            }
        }
    }
}

TEST(JitHelpers, StringResultsLiveInTheirFrameSlot) {
    const std::string ab = "ab";
    struct Case {
        std::string_view name;
        std::function<std::string*(Value*)> run;  // writes slot 1
        std::string expected;
    };
    // Converting 0.1 to a string gives 17 significant digits, unlike the debug print helper, which
    // writes the same value as 0.1.
    const Case cases[] = {
        {"int to string", [](Value* f) { return jit_int_to_string(f, 1, 42); }, "42"},
        {"float to string", [](Value* f) { return jit_float_to_string(f, 1, 0.1); }, "0.10000000000000001"},
        {"bool to string", [](Value* f) { return jit_bool_to_string(f, 1, 1); }, "true"},
        {"Add", [&](Value* f) { return jit_string_add(f, 1, &ab, -1, &kHello, -1); }, "abhello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slot 1 starts as an Int, so each helper has to replace a value of another kind.
        std::array<Value, 2> frame{Value(), Value::fromInt(9)};
        std::string* result = c.run(frame.data());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(jit_frame_get_string(frame.data(), 1), result) << "the slot owns the result";
    }
}

TEST(JitHelpers, FramesArraysAndGlobals) {
    std::array<Value, 3> frame{};
    EXPECT_EQ(jit_frame_init(frame.data(), 3), 3);
    jit_frame_new_array(frame.data(), 0);
    JitArray* array = jit_frame_get_array(frame.data(), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(jit_array_count(array), 0);

    // Must outlive the slot's use of it: the slot keeps this address, not a copy, as the pointer
    // comparison below shows.
    std::string borrowed = "borrowed";
    jit_frame_set_string_raw(frame.data(), 1, &borrowed);
    EXPECT_EQ(jit_frame_get_string(frame.data(), 1), &borrowed);
    // The destination frame and slot come first, then the source: slot 0 is copied into slot 2.
    jit_frame_copy_slot(frame.data(), 2, frame.data(), 0);
    EXPECT_EQ(jit_frame_get_array(frame.data(), 2), array) << "copies share the array";
    // Asking an array slot for a string answers null rather than failing.
    EXPECT_EQ(jit_frame_get_string(frame.data(), 0), nullptr);

    // Slots 0 and 2 hold the same array here, so releasing the frame also covers two slots letting
    // go of one object.
    jit_frame_release(frame.data(), 3);
    EXPECT_TRUE(frame[0].isNil() && frame[1].isNil() && frame[2].isNil());
    EXPECT_EQ(borrowed, "borrowed") << "a raw string is never released by its slot";

    std::array<Value, 3> globals{Value::fromBool(false), Value::fromFloat(0.5), Value::fromString("s")};
    // Each setter is aimed at a global of another kind (String to Bool, Bool to Float, Float to
    // Int), so it must replace the whole value, kind included.
    jit_global_set_bool(globals.data(), 2, 0);
    EXPECT_TRUE(globals[2].is(ValueKind::Bool) && !globals[2].asBool());
    jit_global_set_float(globals.data(), 0, 1.5);
    EXPECT_EQ(globals[0].asFloat(), 1.5);
    jit_global_set_int(globals.data(), 1, -2);
    EXPECT_EQ(globals[1].asInt(), -2);
}

// The helpers that run the registered `str` functions: what they store, what
// they record, and that a slot never shares an argument's text.
TEST(JitHelpers, LibraryStringFunctionsStoreTheirAnswerOrRecordTheFailure) {
    // Shared by all the calls up to the count: a nil answer or a text not found must leave it
    // without a failure.
    JitDispatchTable table;
    const std::string fill = "0", wide = "wide enough";
    std::array<Value, 2> frame{Value(), Value::fromInt(9)};

    // The text is already 11 characters long, more than the width of 3, so nothing is padded.
    std::string* padded = jit_lib_str_pad_left(&table, frame.data(), 1, &wide, 3, &fill, 40);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(*padded, wide);
    EXPECT_NE(padded, &wide) << "the library answered the argument itself; the slot holds its own copy";
    EXPECT_EQ(jit_frame_get_string(frame.data(), 1), padded);

    // The text argument is owned by slot 1, which is also the destination, so the helper must
    // finish reading it before it replaces the slot. From here on only the new pointer is used, as
    // the old one may be gone.
    std::string* replaced = jit_lib_str_replace_first(&table, frame.data(), 1, padded, &kX, &kA, 41);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(*replaced, wide) << "an argument living in the result's own slot";
    EXPECT_EQ(jit_frame_get_string(frame.data(), 1), replaced);

    // A nil answer is not a failure: the helper returns null and the table stays clean, as checked
    // further down.
    EXPECT_EQ(jit_lib_str_sub(&table, frame.data(), 1, &kHello, 1, 5, 42), nullptr);
    EXPECT_TRUE(frame[1].isNil()) << "a nil answer empties the slot";
    // Starts at a value that is neither 0 nor 1, so the checks prove the helper writes the flag
    // both times.
    std::int64_t isNil = -1;
    EXPECT_EQ(jit_lib_str_code_at(&table, &kA, 0, &isNil, 43), 65);
    EXPECT_EQ(isNil, 0);
    // Index 1 is past the end of a one-character text. The 0 returned could also be a real
    // character code, so the flag is what marks the answer as nil.
    EXPECT_EQ(jit_lib_str_code_at(&table, &kA, 1, &isNil, 43), 0);
    EXPECT_EQ(isNil, 1);
    EXPECT_EQ(jit_lib_str_find(&table, &kAbc, &kX, 44), -1);
    EXPECT_EQ(table.failure.kind, JitFailureKind::None);

    // The 0 only fills the return value; the refusal is in the table, where the library's own
    // message follows a prefix naming the module and function ids.
    EXPECT_EQ(jit_lib_str_count_of(&table, &kAbc, &kEmpty, 45), 0);
    EXPECT_EQ(table.failure.kind, JitFailureKind::Error);
    EXPECT_EQ(table.failure.message,
              "host module id call failed: moduleId=2, fnId=22: str.countOf expected non-empty needle");
    EXPECT_EQ(table.failure.ip, 45u);

    // A new table, since the first keeps the Error recorded above.
    JitDispatchTable other;
    // Three bytes repeated INT64_MAX times is a length that overflows 64 bits, so the size has to
    // be refused rather than computed and allocated.
    EXPECT_EQ(jit_lib_str_repeat(&other, frame.data(), 0, &kAbc, INT64_MAX, 46), nullptr);
    EXPECT_EQ(other.failure.message, "host module id call failed: moduleId=2, fnId=19: str.repeat result too large");
    EXPECT_EQ(other.failure.ip, 46u);
}

// Each call writes one line, and the captured text is compared as a whole, so order and newlines
// count too. The bool helper prints 2 as true, so it does not look for exactly 1, and a null
// string prints as nil.
TEST(JitHelpers, DebugPrintWritesTheDisplayText) {
    JitDispatchTable table;
    testing::internal::CaptureStdout();
    jit_debug_print_int(&table, INT64_MIN, 0);
    jit_debug_print_float(&table, 0.1, 0);
    jit_debug_print_float(&table, -1e300, 0);
    jit_debug_print_bool(&table, 2, 0);
    jit_debug_print_nil(&table, 0);
    jit_debug_print_string(&table, &kHello, 0);
    jit_debug_print_string(&table, nullptr, 0);
    // Pushes out anything still buffered in std::cout before the capture is read; text left in the
    // buffer would be missing from it.
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "-9223372036854775808\n0.1\n-1e+300\ntrue\nnil\nhello\nnil\n");
    EXPECT_EQ(table.failure.kind, JitFailureKind::None);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRuntimeHelpersTests
