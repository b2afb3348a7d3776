// Arithmetic, comparisons, bit operations and conversions: each opcode's
// analysis beside its code.
//
// The analysis accepts an operation only where its answer follows from the
// kinds: a result of a known kind, or the interpreter's failure for every
// value of those kinds (FailAlways, emitted by jit_codegen.cpp before any
// rule). Numbers mix as the interpreter mixes them: an Int meeting a Float
// becomes a double.

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_division_magic.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/interp_operators.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::Imm;
using asmjit::InvokeNode;
using asmjit::Label;
using asmjit::TypeId;
using namespace JitCallArgs;

bool popPair(JitAnalyzer& an, JitAnalysisState& s, JitKind& a, JitKind& b) { return an.pop(s, b) && an.pop(s, a); }

bool analyzeStringOperands(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s, JitKind a, JitKind b);
bool emitStringAdd(JitEmitter& e, const JitInstruction& in);

// A String, or a String that may be nil (OptString).
bool isTextOrNil(JitKind k) { return k == JitKind::String || k == JitKind::OptString; }

// ---- Add, Sub, Mul, Div, Mod and the typed Int forms

bool analyzeArithmetic(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    if (a == JitKind::String || b == JitKind::String) return analyzeStringOperands(an, in, s, a, b);
    if (!isNumericKind(a) || !isNumericKind(b)) {
        an.failAlways(in.pos, InterpDetail::kArithmeticOperandsMessage);
        return true;
    }
    const bool anyFloat = a == JitKind::Float || b == JitKind::Float;
    s.stack.push_back(anyFloat ? JitKind::Float : JitKind::Int);
    return true;
}

// Add takes texts that may be nil (a dictionary's reads) beside texts: the
// sum of two texts, which fails where one is nil as the interpreter's does.
// Any other operand that may be nil keeps the function interpreted, as for
// the other arithmetic.
bool analyzeAdd(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    const std::size_t n = s.stack.size();
    if (n >= 2 && (isOptionalKind(s.stack[n - 2]) || isOptionalKind(s.stack[n - 1]))) {
        if (!isTextOrNil(s.stack[n - 2]) || !isTextOrNil(s.stack[n - 1]))
            return an.reject("a result that may be nil used as a plain value");
        JitKind a{};
        JitKind b{};
        if (!popPair(an, s, a, b)) return false;
        return analyzeStringOperands(an, in, s, JitKind::String, JitKind::String);
    }
    return analyzeArithmetic(an, in, s);
}

// Other kinds fail with a library exception, not a script error. An Int
// that may be nil (a dictionary's read) is taken too: for nil the
// instruction raises std::bad_variant_access, as the interpreter's does
// whatever the other operand holds, after every instruction before it ran.
bool analyzeIntArithmetic(JitAnalyzer& an, const JitInstruction&, JitAnalysisState& s) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    const auto intOrNil = [](JitKind k) { return k == JitKind::Int || k == JitKind::OptInt; };
    if (!intOrNil(a) || !intOrNil(b)) return an.reject("typed Int instruction on another kind");
    s.stack.push_back(JitKind::Int);
    return true;
}

bool emitArithmetic(JitEmitter& e, const JitInstruction& in);

// The arithmetic on Ints, once each operand that may be nil holds an Int.
bool emitIntArithmetic(JitEmitter& e, const JitInstruction& in) {
    std::vector<JitStackEntry>& operands = e.stack();
    if (operands.size() < 2) return false;
    for (std::size_t i = operands.size() - 2; i < operands.size(); ++i) {
        JitStackEntry& operand = operands[i];
        if (operand.kind != JitKind::OptInt) continue;
        x86::Compiler& cc = e.cc();
        const Label isNil = cc.newLabel();
        cc.cmp(operand.nil, Imm(0));
        cc.jne(isNil);
        const Label stub = e.frameStub();
        e.outOfLine([&e, isNil, stub] {
            e.cc().bind(isNil);
            e.invoke(reinterpret_cast<const void*>(&jit_fail_bad_variant_access), TypeId::kVoid, {argPtr(e.table())});
            e.cc().jmp(stub);
        });
        operand.kind = JitKind::Int;
    }
    return emitArithmetic(e, in);
}

// A constant operand equal to 2 (a Float constant, or an Int one a Float
// meets).
bool isTwo(const JitEmitter& e, const JitStackEntry& v) {
    return (v.constantXmm || v.constLoad != nullptr) && e.constantOf(v) == 2.0;
}

// Int Div or Mod of n by the constant divisor (not 0, 1, -1, the least Int
// or a positive power of two) into r, for every n: the high word of a full
// multiply by the magic number (divisionMagic), then the remainder as n
// less the quotient's multiple of the divisor, which takes it as the
// immediate imm where `immediate`, else b's register.
void emitMagicDivision(x86::Compiler& cc, Opcode op, std::int64_t divisor, const x86::Gp& dividend,
                       const JitStackEntry& b, bool immediate, std::int32_t imm, const x86::Gp& r) {
    const DivisionMagic magic = divisionMagic(divisor);
    // The multiply takes rax and rdx: the dividend is copied first, so
    // that the allocator may keep it in another register rather than
    // spill it to read it after.
    x86::Gp n = cc.newInt64("dividend");
    x86::Gp lo = cc.newInt64("product");
    x86::Gp q = cc.newInt64("quotient");
    x86::Gp sign = cc.newInt64("quotientSign");
    cc.mov(n, dividend);
    cc.mov(lo, Imm(magic.multiplier));
    cc.imul(q, lo, n);
    if (divisor > 0 && magic.multiplier < 0) cc.add(q, n);
    if (divisor < 0 && magic.multiplier > 0) cc.sub(q, n);
    if (magic.shift > 0) cc.sar(q, magic.shift);
    cc.mov(sign, q);
    cc.shr(sign, 63);
    cc.add(q, sign);
    if (op == Opcode::Div) {
        cc.mov(r, q);
        return;
    }
    if (immediate) {
        cc.imul(q, q, imm);
    } else {
        cc.imul(q, b.gp);
    }
    cc.mov(r, n);
    cc.sub(r, q);
}

// Int Div and Mod into r: truncating toward zero, the remainder taking the
// dividend's sign, as the interpreter's. A constant divisor other than 0
// and -1 can neither fail nor trap: a power of two shifts, any other
// multiplies (a division would wait 15 cycles or more on the loop's path),
// for a dividend known small enough without the full 128-bit product.
// Any other divisor divides in line once it is neither 0 (the error, from
// the helper) nor -1 (whose quotient of the least Int traps in hardware).
void emitIntDivision(JitEmitter& e, const JitInstruction& in, const JitStackEntry& a, const JitStackEntry& b,
                     const x86::Gp& r) {
    using enum Opcode;
    x86::Compiler& cc = e.cc();
    const Opcode op = in.op;
    const std::int64_t divisor = b.constant;
    if (b.constLoad != nullptr && divisor != 0 && divisor != -1 &&
        divisor != std::numeric_limits<std::int64_t>::min()) {
        const std::uint64_t magnitude =
            divisor < 0 ? 0 - static_cast<std::uint64_t>(divisor) : static_cast<std::uint64_t>(divisor);
        const int shift = std::countr_zero(magnitude);
        const bool fits =
            divisor >= std::numeric_limits<std::int32_t>::min() && divisor <= std::numeric_limits<std::int32_t>::max();
        // The remainder's multiple of the divisor takes it as an immediate
        // where it fits; otherwise its register stays loaded.
        std::int32_t imm = 0;
        const bool immediate = fits && e.takeImmediate(b, imm);
        if (divisor == 1) {
            if (op == Div) {
                cc.mov(r, a.gp);
            } else {
                cc.xor_(r.r32(), r.r32());
            }
            return;
        }
        if (divisor > 0 && (magnitude & (magnitude - 1)) == 0) {
            // a + (2^k - 1 where a is negative), shifted: the quotient
            // rounded toward zero; the remainder is a less its multiple.
            x86::Gp q = cc.newInt64("quotient");
            cc.mov(q, a.gp);
            cc.sar(q, 63);
            cc.shr(q, 64 - shift);
            cc.add(q, a.gp);
            if (op == Div) {
                cc.sar(q, shift);
                cc.mov(r, q);
            } else {
                if (immediate) {
                    cc.and_(q, Imm(-static_cast<std::int64_t>(magnitude)));
                } else {
                    cc.sar(q, shift);
                    cc.shl(q, shift);
                }
                cc.mov(r, a.gp);
                cc.sub(r, q);
            }
            return;
        }
        if (magnitude >= kSmallDividendBound) {
            emitMagicDivision(cc, op, divisor, a.gp, b, immediate, imm, r);
            return;
        }
        // A dividend of 0 or more below a bound divides by two-operand
        // multiplies, which fix no register: the full multiply
        // (emitMagicDivision) takes rax and rdx, and the allocator sends what
        // they hold to the stack and back around it, a store and a load on
        // the path of a loop that carries its result. Any other dividend
        // takes that multiply, out of line. The remainder of a dividend of 0
        // or more is the same for d and -d.
        const Label general = cc.newLabel();
        const Label done = cc.newLabel();
        if (op == Mod) {
            // The remainder from the low word of one multiply (remainderMagic),
            // for dividends below 2^33 at the least: that word times the
            // divisor, shifted right by 64, made of its two 32-bit halves'
            // products.
            const RemainderMagic wide = remainderMagic(magnitude);
            x86::Gp high = cc.newInt64("dividendHigh");
            cc.mov(high, a.gp);
            cc.shr(high, wide.bits);
            cc.jnz(general);
            x86::Gp half = cc.newInt64("fractionLow");
            cc.mov(r, Imm(wide.multiplier));
            cc.imul(r, a.gp);
            cc.mov(half.r32(), r.r32());
            cc.shr(r, 32);
            cc.imul(r, r, Imm(magnitude));
            cc.imul(half, half, Imm(magnitude));
            cc.shr(half, 32);
            cc.add(r, half);
            cc.shr(r, 32);
        } else {
            // The quotient of a dividend below 2^31 (one unsigned compare),
            // the product's high bits (smallDivisionMagic).
            const SmallDivisionMagic small = smallDivisionMagic(magnitude);
            cc.cmp(a.gp, Imm(kSmallDividendBound - 1));
            cc.ja(general);
            if (small.multiplier <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
                cc.imul(r, a.gp, Imm(small.multiplier));
            } else {
                cc.mov(r, Imm(small.multiplier));
                cc.imul(r, a.gp);
            }
            if (small.shift > 0) cc.shr(r, small.shift);
            if (divisor < 0) cc.neg(r);
        }
        cc.bind(done);
        e.outOfLine([&e, op, divisor, a, b, immediate, imm, r, general, done] {
            x86::Compiler& c = e.cc();
            c.bind(general);
            emitMagicDivision(c, op, divisor, a.gp, b, immediate, imm, r);
            c.jmp(done);
        });
        return;
    }
    // b + 1, unsigned, is at most 1 only for 0 and -1.
    const Label special = cc.newLabel();
    const Label done = cc.newLabel();
    x86::Gp lo = cc.newInt64("dividend");
    x86::Gp hi = cc.newInt64("remainder");
    cc.lea(hi, x86::ptr(b.gp, 1));
    cc.cmp(hi, 1);
    cc.jbe(special);
    cc.mov(lo, a.gp);
    cc.cqo(hi, lo);
    cc.idiv(hi, lo, b.gp);
    cc.mov(r, op == Div ? lo : hi);
    cc.bind(done);
    const Label stub = e.frameStub();
    e.outOfLine([&e, op, a, b, r, special, done, stub, ip = in.next] {
        x86::Compiler& c = e.cc();
        c.bind(special);
        const void* helper =
            op == Div ? reinterpret_cast<const void*>(&jit_int_div) : reinterpret_cast<const void*>(&jit_int_mod);
        InvokeNode* node =
            e.invoke(helper, TypeId::kInt64, {argPtr(e.table()), argI64(a.gp), argI64(b.gp), argU64(ip)});
        node->setRet(0, r);
        e.checkPendingAt(stub);
        c.jmp(done);
    });
}

// r = x * c in one or two one-cycle instructions where c allows, in place
// of an imul that takes three: 2^k by a shift; 3, 5 or 9 (times 2^k) by a lea
// (and a shift); 2^k + 1 and 2^k - 1 by a shift and an add or a subtract.
// Int products wrap, and these give the same 64 bits as the imul for every
// x; nothing reads the flags after a product. r may be x's register.
bool isShortProduct(std::int32_t c) {
    if (c < 2) return false;
    const auto value = static_cast<std::uint32_t>(c);
    const std::uint32_t odd = value >> std::countr_zero(value);
    return odd == 1 || odd == 3 || odd == 5 || odd == 9 || std::has_single_bit(value - 1) ||
           std::has_single_bit(value + 1);
}

void emitShortProduct(x86::Compiler& cc, const x86::Gp& r, const x86::Gp& x, std::int32_t c) {
    const auto value = static_cast<std::uint32_t>(c);
    const int zeros = std::countr_zero(value);
    const std::uint32_t odd = value >> zeros;
    if (odd == 1) {
        if (r != x) cc.mov(r, x);
        cc.shl(r, zeros);
        return;
    }
    if (odd == 3 || odd == 5 || odd == 9) {
        cc.lea(r, x86::ptr(x, x, static_cast<std::uint32_t>(std::countr_zero(odd - 1))));
        if (zeros != 0) cc.shl(r, zeros);
        return;
    }
    const bool plusOne = std::has_single_bit(value - 1);
    if (!plusOne && value <= 8 && r != x) {
        // 7: the shift by a lea into r, with no copy first.
        cc.lea(r, x86::ptr(0, x, static_cast<std::uint32_t>(std::countr_zero(value + 1))));
        cc.sub(r, x);
        return;
    }
    // x itself is added or taken away after the shift.
    x86::Gp kept = x;
    if (r == x) {
        kept = cc.newInt64();
        cc.mov(kept, x);
    } else {
        cc.mov(r, x);
    }
    cc.shl(r, std::countr_zero(plusOne ? value - 1 : value + 1));
    if (plusOne) {
        cc.add(r, kept);
    } else {
        cc.sub(r, kept);
    }
}

bool emitArithmetic(JitEmitter& e, const JitInstruction& in) {
    using enum Opcode;
    const std::vector<JitStackEntry>& operands = e.stack();
    if (isTextOrNil(operands.back().kind) ||
        (operands.size() >= 2 && operands[operands.size() - 2].kind == JitKind::OptString))
        return emitStringAdd(e, in);
    x86::Compiler& cc = e.cc();
    const Opcode op = in.op;
    JitStackEntry b = e.popEntry();
    JitStackEntry a = e.popEntry();
    if (a.kind == JitKind::Float || b.kind == JitKind::Float) {
        // A product with the constant 2 on either side is the other operand
        // added to itself: the same bits for every double (NaNs, infinities,
        // zeros and overflow included), and an addition waits less than a
        // multiplication.
        const bool doubles = op == Mul && (isTwo(e, b) || isTwo(e, a));
        if (doubles && !isTwo(e, b)) std::swap(a, b);
        std::int32_t unused = 0;
        if (doubles && b.constLoad != nullptr) e.takeImmediate(b, unused);
        // Straight into the local a StoreLocal after it names, unless the
        // right operand is that local (its register would change before it
        // is read; the operands never change places, which would change the
        // NaN a pair of NaNs gives); else into the left operand's register
        // where the instruction owns it, or a copy.
        const std::optional<std::uint32_t> store = op == Mod ? std::nullopt : e.storeFollows(in.next);
        const bool intoLocal = store && b.local != static_cast<std::int32_t>(*store);
        x86::Xmm x;
        if (intoLocal) {
            e.localWritten(*store);
            x = e.floatLocal(*store);
            if (a.kind != JitKind::Float) {
                cc.xorps(x, x);
                cc.cvtsi2sd(x, a.gp);
            } else if (a.local != static_cast<std::int32_t>(*store) && a.xmm.id() != x.id()) {
                e.copyFloat(x, a.xmm);
            }
        } else if (ownsXmm(a) || a.kind != JitKind::Float) {
            x = e.asDouble(a);
        } else if (const std::optional<std::uint32_t> chain =
                       op == Div || op == Mod ? std::nullopt : e.floatChainStore(in.next);
                   chain && b.local != static_cast<std::int32_t>(*chain)) {
            // The copy of a local is made where the local that the rest of
            // the expression ends in lives: the store after it then copies
            // nothing.
            e.localWritten(*chain);
            x = e.floatLocal(*chain);
            if (a.local != static_cast<std::int32_t>(*chain)) e.copyFloat(x, a.xmm);
        } else if (const JitStackEntry* result = e.inlineResultAt(in.next);
                   result != nullptr && result->kind == JitKind::Float) {
            // Likewise an inline callee's value is made where its caller
            // takes it.
            x = result->xmm;
            e.copyFloat(x, a.xmm);
        } else {
            x = cc.newXmmSd();
            e.copyFloat(x, a.xmm);
        }
        // Only an exact zero fails; a NaN divisor divides. A constant other
        // than zero needs no test.
        const std::optional<double> divisor = op == Div ? e.constantOf(b) : std::nullopt;
        // An element read just before, on the right, is read by the
        // operation itself: one instruction less, and no register.
        const std::optional<x86::Mem> element = (op == Add || op == Sub || op == Mul) && !doubles && ownsXmm(b)
                                                    ? e.takeFloatLoad(in.pos, b.xmm)
                                                    : std::nullopt;
        if (element) {
            if (op == Add) cc.addsd(x, *element);
            if (op == Sub) cc.subsd(x, *element);
            if (op == Mul) cc.mulsd(x, *element);
        }
        x86::Xmm y = doubles || element ? x : e.asDouble(b);
        if (!element && (op == Add || doubles)) cc.addsd(x, y);
        if (!element && op == Sub) cc.subsd(x, y);
        if (!element && op == Mul && !doubles) cc.mulsd(x, y);
        if (op == Div) {
            if (!divisor || *divisor == 0.0) e.failIfZero(y, "division by zero", in.next);
            cc.divsd(x, y);
        }
        if (op == Mod) {
            // A zero divisor throws the interpreter's error struct.
            InvokeNode* node = e.invoke(reinterpret_cast<const void*>(&jit_float_mod), TypeId::kFloat64,
                                        {argPtr(e.table()), argF64(x), argF64(y), argU64(in.next)});
            node->setRet(0, x);
            e.checkPending();
        }
        if (intoLocal) {
            // The StoreLocal's own work is done.
            e.resumeAt(in.next + jitInstructionLength(static_cast<std::uint8_t>(Opcode::StoreLocal)));
            return true;
        }
        e.pushXmm(x);
        return true;
    }
    x86::Gp r = cc.newInt64();
    if (op == Div || op == Mod) {
        emitIntDivision(e, in, a, b, r);
    } else {
        const bool commutes = op != Sub && op != SubInt;
        const bool multiplies = op == Mul || op == MulInt;
        // A constant on the left of a product goes to the right, where it
        // can be an immediate.
        if (multiplies && a.constLoad != nullptr && b.constLoad == nullptr) std::swap(a, b);
        // Straight into the local a StoreLocal after it names, unless the
        // right operand is that local and cannot change places.
        const std::optional<std::uint32_t> store = e.storeFollows(in.next);
        const auto target = store ? static_cast<std::int32_t>(*store) : -1;
        if (store && b.local == target && a.local != target && commutes) std::swap(a, b);
        if (store && (b.local != target || a.local == target)) {
            e.localWritten(*store);
            r = e.local(*store);
        }
        const bool copies = a.local != target || !store;
        std::int32_t imm = 0;
        const bool immediate = e.takeImmediate(b, imm);
        // Into another register than the left operand's: one lea where it
        // can add (Int arithmetic wraps, and nothing reads its flags).
        if (copies && (op == Add || op == AddInt) && immediate) {
            cc.lea(r, x86::ptr(a.gp, imm));
        } else if (copies && (op == Sub || op == SubInt) && immediate &&
                   imm != std::numeric_limits<std::int32_t>::min()) {
            cc.lea(r, x86::ptr(a.gp, -imm));
        } else if (copies && (op == Add || op == AddInt) && !immediate) {
            cc.lea(r, x86::ptr(a.gp, b.gp));
        } else if (immediate && multiplies && isShortProduct(imm)) {
            emitShortProduct(cc, r, a.gp, imm);
        } else if (immediate) {
            if (copies) cc.mov(r, a.gp);
            if (op == Add || op == AddInt) cc.add(r, imm);
            if (op == Sub || op == SubInt) cc.sub(r, imm);
            if (op == Mul || op == MulInt) cc.imul(r, r, imm);
        } else {
            if (copies) cc.mov(r, a.gp);
            if (op == Add || op == AddInt) cc.add(r, b.gp);
            if (op == Sub || op == SubInt) cc.sub(r, b.gp);
            if (op == Mul || op == MulInt) cc.imul(r, b.gp);
        }
        if (store && r == e.local(*store)) {
            // The StoreLocal's own work is done.
            e.resumeAt(in.next + jitInstructionLength(static_cast<std::uint8_t>(Opcode::StoreLocal)));
            return true;
        }
    }
    e.pushGp(JitKind::Int, r);
    return true;
}

// ---- comparisons

bool analyzeEquality(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    if (isContainerKind(a) || isContainerKind(b)) return an.reject("array or struct compared");
    if (isTextOrNil(a) && isTextOrNil(b) && (a == JitKind::OptString || b == JitKind::OptString)) {
        // Texts that may be nil compare as two texts do, nil equal only to
        // nil (jit_texts_equal takes nil as a null text).
        s.stack.push_back(JitKind::Bool);
        return true;
    }
    if (isOptionalKind(a) || isOptionalKind(b)) {
        // Only the test for nil answers the same for every value.
        if (a != JitKind::Nil && b != JitKind::Nil) return an.reject("a result that may be nil compared with a value");
        s.stack.push_back(JitKind::Bool);
        return true;
    }
    JitFunctionAnalysis& out = an.analysis();
    if (a == b && a == JitKind::Nil) {
        out.info[in.pos] = {.mode = JitInstrMode::Constant, .constantValue = in.op == Opcode::Eq};
    } else if (a != b && !(isNumericKind(a) && isNumericKind(b))) {
        out.info[in.pos] = {.mode = JitInstrMode::Constant, .constantValue = in.op == Opcode::Neq};
    }
    s.stack.push_back(JitKind::Bool);
    return true;
}

bool analyzeOrdering(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    if (a == JitKind::String || b == JitKind::String) return an.reject("String comparison");
    if (!isNumericKind(a) || !isNumericKind(b)) {
        an.failAlways(in.pos, in.op == Opcode::Lt ? "Lt requires numeric operands"
                                                  : "relational comparison requires numeric operands");
        return true;
    }
    s.stack.push_back(JitKind::Bool);
    return true;
}

// Other kinds fail with a library exception, not a script error.
bool analyzeIntComparison(JitAnalyzer& an, const JitInstruction&, JitAnalysisState& s) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    if (a != JitKind::Int || b != JitKind::Int) return an.reject("typed Int instruction on another kind");
    s.stack.push_back(JitKind::Bool);
    return true;
}

bool emitComparison(JitEmitter& e, const JitInstruction& in) {
    using enum Opcode;
    x86::Compiler& cc = e.cc();
    const Opcode op = in.op;
    JitStackEntry b = e.popEntry();
    JitStackEntry a = e.popEntry();
    x86::Gp r = cc.newInt64();
    const JitInstrInfo* info = e.infoAt(in.pos);
    if (info != nullptr && info->mode == JitInstrMode::Constant) {
        cc.mov(r, Imm(info->constantValue ? 1 : 0));
        e.pushGp(JitKind::Bool, r);
        return true;
    }
    if (isTextOrNil(a.kind) && isTextOrNil(b.kind)) {
        // Eq or Neq of texts, either of which may be nil (a null text).
        e.invoke(reinterpret_cast<const void*>(&jit_texts_equal), TypeId::kInt64, {argPtr(a.gp), argPtr(b.gp)})
            ->setRet(0, r);
        if (op == Neq) cc.xor_(r, 1);
        e.pushGp(JitKind::Bool, r);
        return true;
    }
    if (isOptionalKind(a.kind) || isOptionalKind(b.kind)) {
        // The other operand is Nil: the answer is the nil test.
        cc.mov(r, e.nilFlag(isOptionalKind(a.kind) ? a : b));
        if (op == Neq) cc.xor_(r, 1);
        e.pushGp(JitKind::Bool, r);
        return true;
    }
    const bool typedInt = op == EqInt || op == NeqInt || op == LtInt || op == LeInt || op == GtInt || op == GeInt;
    const bool equality = op == Eq || op == Neq;
    const bool bothIntLike = a.kind != JitKind::Float && b.kind != JitKind::Float;
    if (typedInt || (equality && bothIntLike)) {
        // A conditional jump straight after branches on the flags.
        if (const std::optional<JitInstruction> jump = e.conditionalJumpAt(in.next)) {
            if (!e.flowInto(jump->operand())) return false;
            std::int32_t imm = 0;
            if (e.takeImmediate(b, imm)) {
                cc.cmp(a.gp, imm);
            } else {
                cc.cmp(a.gp, b.gp);
            }
            e.branchOn(*jitIntCondition(op), *jump);
            e.resumeAt(jump->next);
            return true;
        }
    }
    if (!typedInt && !equality) {
        // An ordering of numbers compared as doubles, straight into the
        // conditional jump after it: a NaN clears above and above-or-equal,
        // so it makes every relation false, as in the interpreter.
        if (const std::optional<JitInstruction> jump = e.conditionalJumpAt(in.next)) {
            if (!e.flowInto(jump->operand())) return false;
            const x86::Xmm x = e.asDouble(a);
            const x86::Xmm y = e.asDouble(b);
            const bool swapped = op == Lt || op == Le;
            cc.ucomisd(swapped ? y : x, swapped ? x : y);
            e.branchOn(op == Lt || op == Gt ? x86::CondCode::kA : x86::CondCode::kAE, *jump);
            e.resumeAt(jump->next);
            return true;
        }
    }
    cc.xor_(r.r32(), r.r32());
    if (typedInt || (equality && bothIntLike)) {
        cc.cmp(a.gp, b.gp);
        cc.set(*jitIntCondition(op), r.r8());
    } else {
        // Numbers compare as doubles, Ints too (as the interpreter does); a
        // NaN makes every relation false and only Neq true.
        x86::Xmm x = e.asDouble(a);
        x86::Xmm y = e.asDouble(b);
        x86::Gp t = cc.newInt64();
        switch (op) {
            case Eq:
                cc.xor_(t.r32(), t.r32());
                cc.ucomisd(x, y);
                cc.sete(r.r8());
                cc.setnp(t.r8());
                cc.and_(r, t);
                break;
            case Neq:
                cc.xor_(t.r32(), t.r32());
                cc.ucomisd(x, y);
                cc.setne(r.r8());
                cc.setp(t.r8());
                cc.or_(r, t);
                break;
            case Lt:
                cc.ucomisd(y, x);
                cc.seta(r.r8());
                break;
            case Le:
                cc.ucomisd(y, x);
                cc.setae(r.r8());
                break;
            case Gt:
                cc.ucomisd(x, y);
                cc.seta(r.r8());
                break;
            default:
                cc.ucomisd(x, y);
                cc.setae(r.r8());
                break;
        }
    }
    e.pushGp(JitKind::Bool, r);
    return true;
}

// ---- Not

bool analyzeNot(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    if (a != JitKind::Bool) {
        an.failAlways(in.pos, "Not requires Bool operand");
        return true;
    }
    s.stack.push_back(JitKind::Bool);
    return true;
}

bool emitNot(JitEmitter& e, const JitInstruction&) {
    x86::Compiler& cc = e.cc();
    JitStackEntry a = e.popEntry();
    x86::Gp r = cc.newInt64();
    cc.mov(r, a.gp);
    cc.xor_(r, 1);
    e.pushGp(JitKind::Bool, r);
    return true;
}

// ---- BitAnd, BitOr, BitXor, Shl, Shr and BitNot

bool analyzeIntOperands(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s, const char* failure) {
    JitKind a{};
    JitKind b{};
    if (!popPair(an, s, a, b)) return false;
    if (a != JitKind::Int || b != JitKind::Int) {
        an.failAlways(in.pos, failure);
        return true;
    }
    s.stack.push_back(JitKind::Int);
    return true;
}

bool analyzeBitwise(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    return analyzeIntOperands(an, in, s, "bitwise requires Int operands");
}

bool emitBitwise(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry b = e.popEntry();
    JitStackEntry a = e.popEntry();
    x86::Gp r = cc.newInt64();
    cc.mov(r, a.gp);
    if (in.op == Opcode::BitAnd) cc.and_(r, b.gp);
    if (in.op == Opcode::BitOr) cc.or_(r, b.gp);
    if (in.op == Opcode::BitXor) cc.xor_(r, b.gp);
    e.pushGp(JitKind::Int, r);
    return true;
}

bool analyzeShift(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    return analyzeIntOperands(an, in, s, "shift requires Int operands");
}

bool emitShift(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry b = e.popEntry();
    JitStackEntry a = e.popEntry();
    // Counts read unsigned: negative ones are out of range too.
    Label ok = cc.newLabel();
    cc.cmp(b.gp, 63);
    cc.jbe(ok);
    e.failNow("shift count out of range", in.next);
    cc.bind(ok);
    x86::Gp r = cc.newInt64();
    x86::Gp count = cc.newInt64();
    cc.mov(r, a.gp);
    cc.mov(count, b.gp);
    if (in.op == Opcode::Shl) {
        cc.shl(r, count.r8());
    } else {
        cc.sar(r, count.r8());
    }
    e.pushGp(JitKind::Int, r);
    return true;
}

bool analyzeBitNot(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    if (a != JitKind::Int) {
        an.failAlways(in.pos, "BitNot requires Int operand");
        return true;
    }
    s.stack.push_back(JitKind::Int);
    return true;
}

bool emitBitNot(JitEmitter& e, const JitInstruction&) {
    x86::Compiler& cc = e.cc();
    JitStackEntry a = e.popEntry();
    x86::Gp r = cc.newInt64();
    cc.mov(r, a.gp);
    cc.not_(r);
    e.pushGp(JitKind::Int, r);
    return true;
}

// ---- conversions: ToInt, ToFloat, ToBool, ToString and their Try forms
//
// The Try forms answer nil where the plain ones fail. Compiled code takes a
// Try form for kinds that always convert, so the two compile alike, and
// TryToInt of a Float, whose answer is an Int or nil (an OptInt); a Float,
// which may not convert to a Bool, is taken only by the plain ToBool, whose
// failure the code reports.

bool analyzeToInt(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    if (a != JitKind::Int && a != JitKind::Bool && a != JitKind::Float)
        return an.reject("conversion to Int of this kind");
    s.stack.push_back(a == JitKind::Float && in.op == Opcode::TryToInt ? JitKind::OptInt : JitKind::Int);
    return true;
}

// TryToInt of a Float: the Int when the Float is whole and inside the Int
// range, else nil. Truncation gives the smallest Int for NaN and out-of-range
// values, so the one test that holds exactly for the Floats that convert is
// that the Int converts back to the same Float.
bool emitTryFloatToInt(JitEmitter& e, const JitStackEntry& a) {
    x86::Compiler& cc = e.cc();
    x86::Gp r = cc.newInt64("tryInt");
    x86::Gp nil = cc.newInt64("tryIntNil");
    x86::Xmm back = cc.newXmmSd();
    cc.cvttsd2si(r, a.xmm);
    cc.cvtsi2sd(back, r);
    cc.xor_(nil.r32(), nil.r32());
    Label whole = cc.newLabel();
    Label notWhole = cc.newLabel();
    cc.ucomisd(back, a.xmm);
    cc.jp(notWhole);
    cc.je(whole);
    cc.bind(notWhole);
    cc.mov(nil, 1);
    cc.xor_(r.r32(), r.r32());
    cc.bind(whole);
    e.pushGp(JitKind::OptInt, r);
    e.stack().back().nil = nil;
    return true;
}

bool emitToInt(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry a = e.popEntry();
    if (a.kind != JitKind::Float) {
        // The same word, still whatever register (a local's own) it was.
        a.kind = JitKind::Int;
        e.stack().push_back(a);
        return true;
    }
    if (in.op == Opcode::TryToInt) return emitTryFloatToInt(e, a);
    // cvttsd2si answers the smallest Int for NaN and out-of-range values;
    // only an exact -2^63 really converts to it.
    x86::Gp r = cc.newInt64();
    cc.cvttsd2si(r, a.xmm);
    Label ok = cc.newLabel();
    Label fail = cc.newLabel();
    x86::Gp minInt = e.constGp(std::numeric_limits<std::int64_t>::min());
    cc.cmp(r, minInt);
    cc.jne(ok);
    x86::Xmm limit = cc.newXmmSd();
    cc.cvtsi2sd(limit, minInt);
    cc.ucomisd(a.xmm, limit);
    cc.jp(fail);
    cc.je(ok);
    cc.bind(fail);
    e.failNow("type conversion failed", in.next);
    cc.bind(ok);
    e.pushGp(JitKind::Int, r);
    return true;
}

bool analyzeToFloat(JitAnalyzer& an, const JitInstruction&, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    if (!isNumericKind(a) && a != JitKind::Bool) return an.reject("conversion to Float of this kind");
    s.stack.push_back(JitKind::Float);
    return true;
}

bool emitToFloat(JitEmitter& e, const JitInstruction&) {
    JitStackEntry a = e.popEntry();
    if (a.kind == JitKind::Float) {
        e.stack().push_back(a);  // still whatever register (a local's own) it was
        return true;
    }
    e.pushXmm(e.asDouble(a));
    return true;
}

bool analyzeToBool(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    if (a != JitKind::Int && a != JitKind::Bool && !(in.op == Opcode::ToBool && a == JitKind::Float))
        return an.reject("conversion to Bool of this kind");
    s.stack.push_back(JitKind::Bool);
    return true;
}

bool emitToBool(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry a = e.popEntry();
    x86::Gp r = cc.newInt64();
    cc.xor_(r.r32(), r.r32());
    if (a.kind == JitKind::Bool) {
        cc.mov(r, a.gp);
    } else if (a.kind == JitKind::Int) {
        cc.test(a.gp, a.gp);
        cc.setne(r.r8());
    } else {
        // Infinities and NaNs do not convert.
        x86::Gp bits = e.bitsOf(a.xmm);
        cc.shl(bits, 1);
        Label ok = cc.newLabel();
        cc.cmp(bits, e.constGp(static_cast<std::int64_t>(0xFFE0000000000000ull)));
        cc.jb(ok);
        e.failNow("type conversion failed", in.next);
        cc.bind(ok);
        cc.test(bits, bits);
        cc.setne(r.r8());
    }
    e.pushGp(JitKind::Bool, r);
    return true;
}

// The text of an Int, a Float or a Bool is the interpreter's own conversion,
// run by a helper into a frame slot of the instruction, like the library's
// String results; a String converts to itself (compiled code never holds an
// empty reference). Nil has no text: ToString fails, TryToString answers nil.
// Other kinds (containers, results that may be nil) keep the function
// interpreted.
bool analyzeToString(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s) {
    JitKind a{};
    if (!an.pop(s, a)) return false;
    switch (a) {
        case JitKind::Int:
        case JitKind::Float:
        case JitKind::Bool:
            an.analysis().info[in.pos].tempSlot = an.stringTempSlot(in.pos);
            an.analysis().usesFrame = true;
            [[fallthrough]];
        case JitKind::String:
            s.stack.push_back(JitKind::String);
            return true;
        case JitKind::Nil:
            if (in.op == Opcode::ToString) {
                an.failAlways(in.pos, "type conversion failed");
                return true;
            }
            s.stack.push_back(JitKind::Nil);
            return true;
        default:
            return an.reject("conversion to String of this kind");
    }
}

bool emitToString(JitEmitter& e, const JitInstruction& in) {
    JitStackEntry a = e.popEntry();
    if (a.kind == JitKind::String || a.kind == JitKind::Nil) {
        e.stack().push_back(a);  // the same text, or nil from TryToString
        return true;
    }
    const JitInstrInfo* info = e.infoAt(in.pos);
    // The slot is written again each time the instruction runs: nothing may
    // still read the text it held.
    if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
    x86::Gp text = e.cc().newIntPtr("text");
    const JitCallArg frame = argPtr(e.frame());
    const JitCallArg slot = argI32(info->tempSlot);
    if (a.kind == JitKind::Int && emitIntTextJoin(e, in.next, a)) return true;
    switch (a.kind) {
        case JitKind::Int:
            e.invoke(reinterpret_cast<const void*>(&jit_int_to_string), TypeId::kIntPtr, {frame, slot, argI64(a.gp)})
                ->setRet(0, text);
            break;
        case JitKind::Bool:
            e.invoke(reinterpret_cast<const void*>(&jit_bool_to_string), TypeId::kIntPtr, {frame, slot, argI64(a.gp)})
                ->setRet(0, text);
            break;
        case JitKind::Float:
            e.invoke(reinterpret_cast<const void*>(&jit_float_to_string), TypeId::kIntPtr, {frame, slot, argF64(a.xmm)})
                ->setRet(0, text);
            break;
        default:
            return false;
    }
    e.deferCheck();
    e.pushGp(JitKind::String, text, info->tempSlot);
    return true;
}

// ---- Add of two Strings
//
// The sum of two texts is a new String in a frame slot of the instruction,
// joined by a helper as the interpreter joins it; a String added to any
// other value fails as the interpreter's does. Where an operand's text is
// held by one slot that nothing else reads (a library result's, or the
// local a StoreLocal right after writes: s = s + t), the sum may be made in
// that text, as the interpreter's in-place sums are.

bool analyzeStringOperands(JitAnalyzer& an, const JitInstruction& in, JitAnalysisState& s, JitKind a, JitKind b) {
    if (in.op != Opcode::Add) return an.reject("String operands of arithmetic other than Add");
    if (a == JitKind::String && b == JitKind::String) {
        an.analysis().info[in.pos].tempSlot = an.stringTempSlot(in.pos);
        an.analysis().usesFrame = true;
        s.stack.push_back(JitKind::String);
        return true;
    }
    const JitKind other = a == JitKind::String ? b : a;
    if (other != JitKind::Nil && other != JitKind::Bool && !isNumericKind(other))
        return an.reject("String added to a kind compiled code does not hold");
    an.failAlways(in.pos, InterpDetail::kAddOperandsMessage);
    return true;
}

// The interpreter's failures of an Add given nil: beside a text, and beside
// nil.
constexpr const char* kTextAddMessage = InterpDetail::kAddOperandsMessage;
constexpr const char* kNilAddMessage = InterpDetail::kArithmeticOperandsMessage;

// The local that a chain of joins after the Add ending at `next` stores
// its text into (s = s + a + " " + b), else nothing: from `next` on only
// String constants and String locals other than the one stored are pushed
// and joined by Adds onto the sum, up to the StoreLocal that takes the
// chain's one result, none of them a jump's target. A joined operand may
// also be the text of an Int worked out on the way (s = s + i + ":" +
// (i * 37 % 1000)): Int locals and constants, the wrapping Int operators,
// Mod by a constant above zero and ToString. None of those reads the
// stored local or can fail, so the first sum may take that local's text as
// its own, as a sum stored straight back does: the chain then appends to
// one text rather than making a new one at every step.
std::optional<std::uint32_t> joinChainStore(const JitEmitter& e, std::uint64_t next) {
    const JitFunctionAnalysis& analysis = e.analysis();
    const BytecodeProgram& program = e.request().program;
    const std::uint8_t* code = program.code.data();
    // Locals pushed on the way, none of which may be the one stored.
    std::vector<std::uint32_t> read;
    std::size_t depth = 1;
    // The Int constant the previous instruction pushed, if it did.
    std::optional<std::int64_t> constantInt;
    for (std::uint64_t pos = next; pos < analysis.end; pos += jitInstructionLength(code[pos])) {
        const auto state = analysis.before.find(pos);
        if (analysis.targets.contains(pos) || state == analysis.before.end()) return std::nullopt;
        const auto& stack = state->second.stack;
        // Whether the n entries on top are all the chain's and of kind k.
        const auto topOf = [&](std::size_t n, JitKind k) {
            return depth > n && stack.size() >= n &&
                   std::all_of(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end(),
                               [k](JitKind kind) { return kind == k; });
        };
        const auto op = static_cast<Opcode>(code[pos]);
        const std::optional<std::int64_t> divisor = std::exchange(constantInt, std::nullopt);
        if (op == Opcode::Add) {
            if (depth < 2 || stack.size() < 2 || stack[stack.size() - 1] != JitKind::String ||
                stack[stack.size() - 2] != JitKind::String)
                return std::nullopt;
            --depth;
            continue;
        }
        const JitInstrInfo* info = e.infoAt(pos);
        if (op == Opcode::ToString || op == Opcode::AddInt || op == Opcode::SubInt || op == Opcode::MulInt ||
            op == Opcode::Mod) {
            if (info != nullptr && (info->mode != JitInstrMode::Normal || info->presentOrBadVariant))
                return std::nullopt;
            if (op == Opcode::ToString) {
                if (!topOf(1, JitKind::Int)) return std::nullopt;
                continue;
            }
            if (!topOf(2, JitKind::Int) || (op == Opcode::Mod && (!divisor || *divisor <= 0))) return std::nullopt;
            --depth;
            continue;
        }
        if (info != nullptr) return std::nullopt;
        const std::uint32_t operand = readOperands(code + pos)[0];
        switch (op) {
            case Opcode::Const: {
                if (operand >= program.constants.size()) return std::nullopt;
                const JitKind kind = jitKindOf(program.constants[operand]);
                if (kind == JitKind::Int) {
                    constantInt = program.constants[operand].asInt();
                } else if (kind != JitKind::String) {
                    return std::nullopt;
                }
                ++depth;
                break;
            }
            case Opcode::LoadLocal:
                if (operand >= analysis.localCount ||
                    (state->second.locals[operand] != JitKind::String && state->second.locals[operand] != JitKind::Int))
                    return std::nullopt;
                read.push_back(operand);
                ++depth;
                break;
            case Opcode::StoreLocal:
                if (depth != 1 || operand >= analysis.localCount || pos == next ||
                    std::find(read.begin(), read.end(), operand) != read.end())
                    return std::nullopt;
                return operand;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// The slot of the local a chain of joins from `next` stores into
// (joinChainStore) where nothing on the operand stack holds its text (the
// chain's first sum would take it), else -1.
std::int32_t chainStoreSlot(JitEmitter& e, std::uint64_t next) {
    const std::optional<std::uint32_t> store = joinChainStore(e, next);
    if (!store) return -1;
    const auto slot = static_cast<std::int32_t>(*store);
    for (const JitStackEntry& held : e.stack()) {
        if (held.slot == slot) return -1;
    }
    return slot;
}

// Whether the sum an Add leaves on top of the operand stack (next: the
// instruction after the Add) is the left text of a later Add in the same
// straight run of code: the instructions between push and work above it
// only, and none of them is a jump target. A guess for where the sum is
// made, never for what it holds: any Add may still take any text.
bool sumJoinedNext(const JitEmitter& e, std::uint64_t next) {
    constexpr int kMostSteps = 24;
    const JitFunctionAnalysis& analysis = e.analysis();
    const std::uint8_t* code = e.request().program.code.data();
    const auto first = analysis.before.find(next);
    if (first == analysis.before.end()) return false;
    // The stack's size with the sum on top.
    const std::size_t depth = first->second.stack.size();
    std::uint64_t pos = next;
    for (int step = 0; step < kMostSteps && pos < analysis.end; ++step, pos += jitInstructionLength(code[pos])) {
        const auto state = analysis.before.find(pos);
        if (analysis.targets.contains(pos) || state == analysis.before.end()) return false;
        const std::size_t size = state->second.stack.size();
        const auto op = static_cast<Opcode>(code[pos]);
        if (size == depth + 1 && op == Opcode::Add) return step > 0;
        // Back down to the sum (taken, or pushed over and popped to it) or
        // below it, or the sum itself read: not a plain left text.
        if (size < depth || (size == depth && step > 0) || (size == depth && op == Opcode::Dup)) return false;
    }
    return false;
}

bool emitStringAdd(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    JitStackEntry b = e.popEntry();
    JitStackEntry a = e.popEntry();
    // A text that may be nil fails where it is nil, worded by what the
    // other operand holds; past the tests both are texts.
    if (a.kind == JitKind::OptString) {
        const Label isNil = cc.newLabel();
        const Label beside = cc.newLabel();
        cc.test(a.gp, a.gp);
        cc.jz(isNil);
        if (b.kind == JitKind::OptString) {
            const Label bothNil = cc.newLabel();
            e.outOfLine([&cc, isNil, bothNil, beside, other = b.gp] {
                cc.bind(isNil);
                cc.test(other, other);
                cc.jz(bothNil);
                cc.jmp(beside);
            });
            e.failOutOfLine(bothNil, kNilAddMessage, in.next);
            e.failOutOfLine(beside, kTextAddMessage, in.next);
        } else {
            e.failOutOfLine(isNil, kTextAddMessage, in.next);
        }
        a.kind = JitKind::String;
    }
    if (b.kind == JitKind::OptString) {
        const Label isNil = cc.newLabel();
        cc.test(b.gp, b.gp);
        cc.jz(isNil);
        e.failOutOfLine(isNil, kTextAddMessage, in.next);
        b.kind = JitKind::String;
    }
    const JitInstrInfo* info = e.infoAt(in.pos);
    if (a.kind != JitKind::String || b.kind != JitKind::String || info == nullptr || info->tempSlot < 0 ||
        e.slotHeld(info->tempSlot))
        return false;
    const auto libraryResults = static_cast<std::int32_t>(e.analysis().localCount);
    // The local the sum is stored into, straight after or at the end of a
    // chain of joins; else -1.
    const std::optional<std::uint32_t> follows = e.storeFollows(in.next);
    const std::int32_t store = follows ? static_cast<std::int32_t>(*follows) : chainStoreSlot(e, in.next);
    // The slot the sum may take x's text from, else -1.
    const auto takenFrom = [&](const JitStackEntry& x, const JitStackEntry& other) {
        if (x.slot < 0 || x.slot == other.slot || e.slotHeld(x.slot)) return -1;
        return x.slot >= libraryResults || (store >= 0 && x.slot == store) ? x.slot : -1;
    };
    // An inner sum's text stays in its slot to be written over next time.
    const std::int32_t aFrom = a.innerSum ? -1 : takenFrom(a, b);
    const std::int32_t bFrom = b.innerSum ? -1 : takenFrom(b, a);
    x86::Gp text = e.cc().newIntPtr("sum");
    if (store >= 0 && aFrom == store) {
        // The sum stays in the slot of the local it is stored into, which
        // nothing reads before that store.
        e.invoke(reinterpret_cast<const void*>(&jit_string_add_into), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(aFrom), argPtr(a.gp), argPtr(b.gp), argI32(bFrom)})
            ->setRet(0, text);
        e.deferCheck();
        e.pushGp(JitKind::String, text, aFrom);
        return true;
    }
    const bool inner = sumJoinedNext(e, in.next);
    e.invoke(inner ? reinterpret_cast<const void*>(&jit_string_add_over)
                   : reinterpret_cast<const void*>(&jit_string_add_own),
             TypeId::kIntPtr,
             {argPtr(e.frame()), argI32(info->tempSlot), argPtr(a.gp), argI32(aFrom), argPtr(b.gp), argI32(bFrom)})
        ->setRet(0, text);
    e.deferCheck();
    e.pushGp(JitKind::String, text, info->tempSlot);
    e.stack().back().innerSum = inner;
    return true;
}

}  // namespace

bool emitIntTextJoin(JitEmitter& e, std::uint64_t next, const JitStackEntry& number) {
    if (number.kind != JitKind::Int || e.stack().empty() || e.stack().back().kind != JitKind::String) return false;
    const JitFunctionAnalysis& analysis = e.analysis();
    if (analysis.targets.contains(next) || !analysis.before.contains(next)) return false;
    const JitInstrInfo* info = e.infoAt(next);
    if (info == nullptr || info->tempSlot < 0) return false;
    const std::uint8_t* code = e.request().program.code.data();
    const bool add = code[next] == static_cast<std::uint8_t>(Opcode::Add);
    const bool concat = !add && info->intrinsic != nullptr &&
                        info->intrinsic->helper == reinterpret_cast<const void*>(&jit_lib_str_concat);
    if (!add && !concat) return false;
    const std::uint64_t after = next + jitInstructionLength(code[next]);
    const JitStackEntry a = e.popEntry();
    // The slot the sum may take a's text from, as the join itself picks it
    // (never an inner sum's: jit_string_add_over writes over it next time).
    std::int32_t aFrom = -1;
    const auto libraryResults = static_cast<std::int32_t>(analysis.localCount);
    // Whether a is the text of the local a chain of joins from here on
    // stores into (chainStoreSlot): the sum is then made in its slot.
    bool chain = false;
    if (add) {
        if (e.slotHeld(info->tempSlot)) {
            e.stack().push_back(a);
            return false;
        }
        const std::optional<std::uint32_t> stored = e.storeFollows(after);
        if (!stored && a.slot >= 0 && a.slot < libraryResults && !a.innerSum && !e.slotHeld(a.slot))
            chain = chainStoreSlot(e, after) == a.slot;
        if (a.slot >= 0 && !e.slotHeld(a.slot) &&
            (a.slot >= libraryResults || chain || (stored && a.slot == static_cast<std::int32_t>(*stored))))
            aFrom = a.slot;
    } else if (a.slot >= libraryResults && !e.slotHeld(a.slot)) {
        aFrom = a.slot;
    }
    if (a.innerSum) aFrom = -1;
    if (add && !chain && (lookupTakesJoinedKey(e, after) || storeTakesJoinedKey(e, after))) {
        // Only the lookup next (or the store of a number right after) asks
        // for the sum: it is made there, and only where the table's own
        // code must have it as a text.
        JitStackEntry joined;
        joined.kind = JitKind::String;
        joined.gp = a.gp;
        joined.slot = info->tempSlot;
        joined.joinedInt = number.gp;
        const auto& before = analysis.before.at(next).stack;
        if (const Runtime::Value* front = before.size() >= 2 ? jitConstantTextAt(e, next, before.size() - 2) : nullptr)
            joined.joinedFrontHash = Runtime::fnv1a64(front->asString());
        e.stack().push_back(joined);
        e.resumeAt(after);
        return true;
    }
    // With a StoreLocal after the join whose local nothing on the operand
    // stack reads, the sum goes straight into the local's slot (the
    // StoreLocal's move done with it).
    const std::optional<std::uint32_t> store = e.storeFollows(after);
    const bool intoLocal = store && !e.slotHeld(static_cast<std::int32_t>(*store));
    const std::int32_t slot = intoLocal ? static_cast<std::int32_t>(*store) : chain ? aFrom : info->tempSlot;
    if (intoLocal) e.localWritten(*store);
    x86::Gp text = e.cc().newIntPtr("sum");
    if (add && analysis.textKeys) {
        // The constant front's hash as a key taken now, so the join carries
        // it over the digits without hashing the front.
        std::uint64_t frontHash = 0;
        const auto& before = analysis.before.at(next).stack;
        if (const Runtime::Value* front = before.size() >= 2 ? jitConstantTextAt(e, next, before.size() - 2) : nullptr)
            frontHash = Runtime::fnv1a64(front->asString());
        e.invoke(reinterpret_cast<const void*>(&jit_string_add_int_keyed), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(slot), argPtr(a.gp), argI32(aFrom), argI64(number.gp), argU64(frontHash)})
            ->setRet(0, text);
        e.deferCheck();
    } else if (add) {
        e.invoke(reinterpret_cast<const void*>(&jit_string_add_int_over), TypeId::kIntPtr,
                 {argPtr(e.frame()), argI32(slot), argPtr(a.gp), argI32(aFrom), argI64(number.gp)})
            ->setRet(0, text);
        e.deferCheck();
    } else {
        e.invoke(reinterpret_cast<const void*>(&jit_lib_str_concat_int_over), TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(e.frame()), argI32(slot), argPtr(a.gp), argI32(aFrom), argI64(number.gp),
                  argU64(next)})
            ->setRet(0, text);
        e.checkPending();
    }
    if (intoLocal) {
        e.cc().mov(e.local(*store), text);
        e.resumeAt(after + jitInstructionLength(static_cast<std::uint8_t>(Opcode::StoreLocal)));
        return true;
    }
    e.pushGp(JitKind::String, text, slot);
    e.resumeAt(after);
    return true;
}

namespace {

constexpr std::array<JitOpcodeRule, 35> kArithmeticRules{{
    {Opcode::Add, 0, analyzeAdd, emitArithmetic},
    {Opcode::Sub, 2, analyzeArithmetic, emitArithmetic},
    {Opcode::Mul, 2, analyzeArithmetic, emitArithmetic},
    {Opcode::Div, 2, analyzeArithmetic, emitArithmetic},
    {Opcode::Mod, 2, analyzeArithmetic, emitArithmetic},
    // Typed Int arithmetic takes a dictionary's Int read that may be nil.
    {Opcode::AddInt, 0, analyzeIntArithmetic, emitIntArithmetic},
    {Opcode::SubInt, 0, analyzeIntArithmetic, emitIntArithmetic},
    {Opcode::MulInt, 0, analyzeIntArithmetic, emitIntArithmetic},
    // Equality takes a result that may be nil: compared with Nil it is the
    // nil test.
    {Opcode::Eq, 0, analyzeEquality, emitComparison},
    {Opcode::Neq, 0, analyzeEquality, emitComparison},
    {Opcode::Lt, 2, analyzeOrdering, emitComparison},
    {Opcode::Le, 2, analyzeOrdering, emitComparison},
    {Opcode::Gt, 2, analyzeOrdering, emitComparison},
    {Opcode::Ge, 2, analyzeOrdering, emitComparison},
    {Opcode::EqInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::NeqInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::LtInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::LeInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::GtInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::GeInt, 2, analyzeIntComparison, emitComparison},
    {Opcode::Not, 1, analyzeNot, emitNot},
    {Opcode::BitAnd, 2, analyzeBitwise, emitBitwise},
    {Opcode::BitOr, 2, analyzeBitwise, emitBitwise},
    {Opcode::BitXor, 2, analyzeBitwise, emitBitwise},
    {Opcode::Shl, 2, analyzeShift, emitShift},
    {Opcode::Shr, 2, analyzeShift, emitShift},
    {Opcode::BitNot, 1, analyzeBitNot, emitBitNot},
    {Opcode::ToInt, 1, analyzeToInt, emitToInt},
    {Opcode::TryToInt, 1, analyzeToInt, emitToInt},
    {Opcode::ToFloat, 1, analyzeToFloat, emitToFloat},
    {Opcode::TryToFloat, 1, analyzeToFloat, emitToFloat},
    {Opcode::ToBool, 1, analyzeToBool, emitToBool},
    {Opcode::TryToBool, 1, analyzeToBool, emitToBool},
    {Opcode::ToString, 1, analyzeToString, emitToString},
    {Opcode::TryToString, 1, analyzeToString, emitToString},
}};
static_assert(rulesCoverFamily(kArithmeticRules, JitOpcodeFamily::Arithmetic));

}  // namespace

std::span<const JitOpcodeRule> jitArithmeticRules() noexcept { return kArithmeticRules; }

}  // namespace BrackwenScript::Script::VM
