/*
 * Computes arithmetic, string sums and ordering for operands that may be Refs, Strings or a mix of
 * Int and Float. Operands are dereferenced and their kinds checked before a slot changes, so an
 * operand error leaves both slots as they were. The two append functions go by share counts: a
 * text with one holder may be changed where it lies, and a local about to receive the sum can give
 * up its share to reach that count.
 */
#include "script/vm/interp_operators.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "script/vm/interp_value_ops.h"
#include "script/vm/value_text.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM::InterpDetail {

using Runtime::Value;

namespace {

bool isNumber(const Value& v) noexcept { return kindOf(v) == kIntKind || kindOf(v) == kFloatKind; }

// isNumber must have passed first: whatever is not an Int is read as a Float here.
double asDouble(const Value& v) noexcept { return kindOf(v) == kIntKind ? static_cast<double>(intOf(v)) : floatOf(v); }

}  // namespace

ArithmeticOutcome arithmeticSlow(Opcode op, Value& left, Value& right, std::uint64_t ip) {
    const Value& l = *Runtime::derefValue(&left);
    const Value& r = *Runtime::derefValue(&right);
    Value result;
    if (op == Opcode::Add && (kindOf(l) == kStringKind || kindOf(r) == kStringKind)) {
        // No conversion takes place: "a" + 1 raises, and so does 1 + "a".
        if (kindOf(l) != kindOf(r)) throwVMError(kAddOperandsMessage, ip);
        result = Runtime::joinedString(l.asString(), r.asString());
    } else {
        if (!isNumber(l) || !isNumber(r)) throwVMError(kArithmeticOperandsMessage, ip);
        // One Float operand makes the whole operation a Float one: 7 / 2 gives 3, but 7 / 2.0
        // gives 3.5.
        if (kindOf(l) == kFloatKind || kindOf(r) == kFloatKind) {
            const double a = asDouble(l);
            const double b = asDouble(r);
            double d = 0.0;
            switch (op) {
                case Opcode::Add:
                    d = a + b;
                    break;
                case Opcode::Sub:
                    d = a - b;
                    break;
                case Opcode::Mul:
                    d = a * b;
                    break;
                case Opcode::Div:
                    if (b == 0.0) throwVMError("division by zero", ip);
                    d = a / b;
                    break;
                default:  // Mod
                    // Unlike Div, Mod by zero raises no VMError but reports ThrowError to the
                    // caller. -0.0 counts as zero too; a NaN divisor does not and gives NaN.
                    if (b == 0.0) {
                        releaseSlot(left);
                        releaseSlot(right);
                        return ArithmeticOutcome::ThrowError;
                    }
                    d = std::fmod(a, b);
                    break;
            }
            result = Value::fromFloat(d);
        } else {
            const std::int64_t a = intOf(l);
            const std::int64_t b = intOf(r);
            std::int64_t i = 0;
            switch (op) {
                case Opcode::Add:
                    i = wrapAdd(a, b);
                    break;
                case Opcode::Sub:
                    i = wrapSub(a, b);
                    break;
                case Opcode::Mul:
                    i = wrapMul(a, b);
                    break;
                case Opcode::Div:
                    if (b == 0) throwVMError("division by zero", ip);
                    // b is not zero here, as truncatingDiv requires. The quotient rounds toward
                    // zero: -7 / 2 gives -3, and the matching -7 mod 2 below gives -1.
                    i = truncatingDiv(a, b);
                    break;
                default:  // Mod
                    if (b == 0) {
                        releaseSlot(left);
                        releaseSlot(right);
                        return ArithmeticOutcome::ThrowError;
                    }
                    i = truncatingMod(a, b);
                    break;
            }
            result = Value::fromInt(i);
        }
    }
    // l and r may be the slots themselves; the result is complete first.
    left = std::move(result);
    releaseSlot(right);
    return ArithmeticOutcome::Result;
}

bool appendStringInPlace(Value& left, Value& right, Value* owner) {
    const Value& r = *Runtime::derefValue(&right);
    const std::string* const rightText = textIn(r);
    if (rightText == nullptr) return false;
    if (std::string* const text = textIn(left)) {
        bool taken = false;
        // Two holders, one of them owner with this very text, leave nobody else. When right is a
        // Ref to owner, as in s + s, clearing owner would take away the operand still to be read
        // through r, so that case is passed over.
        if (shareCount(left) == 2 && owner != nullptr && owner != &r && textIn(*owner) == text) {
            clearSlot(*owner);
            taken = true;
        }
        if (shareCount(left) == 1) {
            // A hash kept with the text would describe the old bytes once they change.
            if (const Runtime::TextKeyHash* kept = left.textKeyHash()) kept->forget();
            try {
                text->append(*rightText);
            } catch (...) {
                // The text is unchanged (append gives the strong guarantee);
                // the local gets its share back.
                if (taken) *owner = left;
                throw;
            }
            releaseSlot(right);
            return true;
        }
    }
    // "prefix" + fresh: the right slot holds the only reference to its text
    // (no Ref: a local may see that one), so the left text goes in front of
    // it and the sum takes the right text's place.
    const Value& l = *Runtime::derefValue(&left);
    const std::string* const leftText = textIn(l);
    // A count of one also means the left text is not this same string, which prependText could not
    // take as its prefix.
    if (&r != &right || leftText == nullptr || shareCount(right) != 1) return false;
    if (const Runtime::TextKeyHash* kept = right.textKeyHash()) kept->forget();
    prependText(*textIn(right), *leftText);
    assignValue(left, std::move(right));
    setNil(right);
    return true;
}

void appendIntText(Value& left, std::int64_t v, Value* owner) {
    std::string* const text = textIn(left);
    bool taken = false;
    // No check against a right operand is needed, unlike in appendStringInPlace: v comes by value,
    // so dropping owner's share cannot take it away.
    if (shareCount(left) == 2 && owner != nullptr && textIn(*owner) == text) {
        releaseSlot(*owner);
        taken = true;
    }
    if (shareCount(left) == 1) {
        if (const Runtime::TextKeyHash* kept = left.textKeyHash()) kept->forget();
        try {
            Runtime::IntText(v).appendTo(*text);
        } catch (...) {
            // The text is unchanged (append gives the strong guarantee); the
            // local gets its share back.
            if (taken) *owner = left;
            throw;
        }
        return;
    }
    // Others still see the old text, so the sum is built as a new one before left gives up its
    // share.
    assignValue(left, Runtime::joinedIntText(*text, v));
}

bool relationalSlow(Opcode op, const Value& left, const Value& right, std::uint64_t ip) {
    const Value& l = *Runtime::derefValue(&left);
    const Value& r = *Runtime::derefValue(&right);
    const bool isLt = op == Opcode::Lt;
    if (kindOf(l) == kStringKind || kindOf(r) == kStringKind) {
        if (kindOf(l) != kindOf(r)) {
            throwVMError(isLt ? "Lt requires numeric operands or (String, String)"
                              : "relational comparison requires numeric operands or (String, String)",
                         ip);
        }
        // Byte order, bytes compared unsigned (std::char_traits<char>::compare).
        const int c = l.asString().compare(r.asString());
        // The sign of c decides: "10" < "9" is true, because the byte of 1 is below that of 9.
        switch (op) {
            case Opcode::Lt:
                return c < 0;
            case Opcode::Le:
                return c <= 0;
            case Opcode::Gt:
                return c > 0;
            default:
                return c >= 0;
        }
    }
    if (!isNumber(l) || !isNumber(r)) {
        throwVMError(isLt ? "Lt requires numeric operands" : "relational comparison requires numeric operands", ip);
    }
    // Ints compare as doubles too, so two Ints beyond 2^53 may compare equal.
    const double a = asDouble(l);
    const double b = asDouble(r);
    // A NaN on either side makes all four comparisons false, so Ge is tested itself and not taken
    // as the opposite of Lt.
    switch (op) {
        case Opcode::Lt:
            return a < b;
        case Opcode::Le:
            return a <= b;
        case Opcode::Gt:
            return a > b;
        default:
            return a >= b;
    }
}

}  // namespace BrackwenScript::Script::VM::InterpDetail
