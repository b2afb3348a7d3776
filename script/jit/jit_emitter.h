#pragma once
// The code generator as the opcode rules (jit_opcode_rules.h) see it: a
// compile-time operand stack of virtual registers whose kinds the analysis
// fixed before every instruction, the locals' registers, helper calls and
// failure exits. The walk over the instructions, joins and the function's
// frame are in jit_codegen.cpp.
//
// Failures follow the interpreter: the message and offset go into the
// table's pending-failure record (directly or through a helper) and the
// function returns at once; callers test the record after every helper call
// that can fail, and after a compiled call only a result of
// kJitFailedCallResult, which a failed function returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <asmjit/x86.h>

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/jit/jit_request.h"
#include "script/vm/jit_interface.h"

namespace BrackwenScript::Script::VM {

// Where generated code finds the dispatch table's fields.
inline constexpr std::int32_t kJitFailureKindOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, failure));
inline constexpr std::int32_t kJitGlobalsOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, globals));
inline constexpr std::int32_t kJitCallsLeftOffset = static_cast<std::int32_t>(offsetof(JitDispatchTable, callsLeft));
static_assert(offsetof(JitPendingFailure, kind) == 0);
static_assert(sizeof(JitFailureKind) == 8);

// What a compiled function returns when it fails: a value results seldom
// take (an immediate of the compare), so the test after a compiled call
// costs one fused compare-and-branch and reads the table only when a result
// happens to be this value.
inline constexpr std::int64_t kJitFailedCallResult = std::numeric_limits<std::int32_t>::min();

// One entry of the operand stack.
struct JitStackEntry {
    JitKind kind = JitKind::Int;
    asmjit::x86::Gp gp;      // every kind but Float; a String's pointer
    asmjit::x86::Xmm xmm;    // Float
    std::int32_t slot = -1;  // String: the frame slot that owns it, -1 for a constant; a container's local
    asmjit::x86::Gp nil;     // OptInt: 1 when it holds nil (an OptString holds nil as a null pointer)
    // An Int, Bool or Float read from a local is that local's own register
    // until the local is written (JitEmitter::localWritten copies it first).
    std::int32_t local = -1;
    // An Int constant: the one instruction that loads it, which a rule that
    // takes the value as an immediate removes; null once anything else may
    // read the register.
    asmjit::BaseNode* constLoad = nullptr;
    std::int64_t constant = 0;
    // A Float constant: the register the function loads it into once, at
    // its entry, and only reads from then on.
    bool constantXmm = false;
    // A String element lent to the lookup that takes it next: gp is the
    // element's own value inside the array, which holds the only share.
    bool lentElement = false;
    // A String sum the next Add takes as its left text (jit_string_add_over):
    // its slot keeps the text to write the next such sum over, so no later
    // join takes it.
    bool innerSum = false;
    // A String sum of a text and an Int that only the dictionary or set
    // lookup right after it takes: gp is the text in front, joinedInt the
    // Int, and the sum is made in `slot` only where the table's own code
    // must be asked (jit_dict_find_joined).
    asmjit::x86::Gp joinedInt{};
    // The hash of that text in front as a key, where it is the program's
    // constant; else 0.
    std::uint64_t joinedFrontHash = 0;
};

// Whether an operand-stack Float is a register of its own, which the
// instruction that takes it may write: not a local's, nor a constant's.
[[nodiscard]] inline bool ownsXmm(const JitStackEntry& e) noexcept {
    return e.kind == JitKind::Float && e.local < 0 && !e.constantXmm;
}

// Argument of a helper call: a register or an immediate.
struct JitCallArg {
    asmjit::Operand op;
    asmjit::TypeId type;
};

// Arguments of helper calls, by what the helper takes: a pointer or an
// int64 in a register, an int32, uint64 or address immediate, a double in a
// register.
namespace JitCallArgs {

inline JitCallArg argPtr(const asmjit::x86::Gp& r) { return {r, asmjit::TypeId::kIntPtr}; }
inline JitCallArg argI64(const asmjit::x86::Gp& r) { return {r, asmjit::TypeId::kInt64}; }
inline JitCallArg argI32(std::int64_t v) { return {asmjit::Imm(v), asmjit::TypeId::kInt32}; }
inline JitCallArg argU64(std::uint64_t v) {
    return {asmjit::Imm(static_cast<std::int64_t>(v)), asmjit::TypeId::kUInt64};
}
inline JitCallArg argAddress(const void* p) {
    return {asmjit::Imm(reinterpret_cast<std::intptr_t>(p)), asmjit::TypeId::kIntPtr};
}
inline JitCallArg argF64(const asmjit::x86::Xmm& x) { return {x, asmjit::TypeId::kFloat64}; }

}  // namespace JitCallArgs

// What an Int comparison tests of two Ints in a cmp's flags: the typed
// comparisons, and Eq and Neq, which are exact for two Ints. The generic Lt,
// Le, Gt and Ge take two Ints as Floats (which differs past 2^53): none.
[[nodiscard]] inline std::optional<asmjit::x86::CondCode> jitIntCondition(Opcode op) noexcept {
    switch (op) {
        case Opcode::LtInt:
            return asmjit::x86::CondCode::kL;
        case Opcode::LeInt:
            return asmjit::x86::CondCode::kLE;
        case Opcode::GtInt:
            return asmjit::x86::CondCode::kG;
        case Opcode::GeInt:
            return asmjit::x86::CondCode::kGE;
        case Opcode::Eq:
        case Opcode::EqInt:
            return asmjit::x86::CondCode::kE;
        case Opcode::Neq:
        case Opcode::NeqInt:
            return asmjit::x86::CondCode::kNE;
        default:
            return std::nullopt;
    }
}

// A function that opens by comparing an Int parameter with an Int constant
// (an Int comparison, or Eq or Neq) and, on one side, returns at once a
// parameter or an Int constant: that return cannot fail, so a caller holding
// Int arguments takes it without the call (the base case of a recursion is
// most of its calls), and the function itself keeps that side out of line.
struct JitLeafReturn {
    std::uint32_t param = 0;           // compared with the constant
    std::int64_t bound = 0;            // the constant, on the right
    asmjit::x86::CondCode leafWhen{};  // param against bound, true on the leaf side
    std::int32_t resultParam = -1;     // the parameter returned, or -1 for the constant
    std::int64_t result = 0;
    std::uint64_t jump = 0;  // the opening's conditional jump
};
[[nodiscard]] std::optional<JitLeafReturn> jitLeafReturnOf(const BytecodeProgram& program, std::uint32_t function);

class JitEmitter;

// A small leaf callee whose code goes in place of a Call (jit_ops_calls.cpp):
// its parameters are the Call's argument registers (a copy where the callee
// writes one), its Returns leave their value in result and go to done, and
// a failure inside it adds the callee's frame and goes on to the Call's own
// frame stub, as a failed compiled callee's would.
struct JitInlineSite {
    JitEmitter* caller = nullptr;
    std::vector<JitStackEntry> args;
    asmjit::Label done;
    asmjit::Label callStub;  // the caller's frame stub for the Call
    JitStackEntry result;    // its kind and register
};

class JitEmitter {
public:
    // The request's compiler is set.
    JitEmitter(const JitRequest& request, const JitFunctionAnalysis& analysis)
        : request_(request), analysis_(analysis), cc_(*request.compiler) {}
    // A callee emitted inline at site, into the caller's compiler.
    JitEmitter(const JitRequest& request, const JitFunctionAnalysis& analysis, const JitInlineSite& site)
        : request_(request), analysis_(analysis), cc_(*request.compiler), site_(&site) {}
    bool run();
    // The inline callee's code at the cursor; its failures' code is left
    // for emitColdCode.
    bool runInline();
    // Out-of-line code, frame stubs and failure checks, after the body.
    void emitColdCode();
    // Where a Return goes when this is an inline callee, else null.
    [[nodiscard]] const JitInlineSite* inlineSite() const { return site_; }

    // ---- for the opcode rules

    [[nodiscard]] const JitRequest& request() const { return request_; }
    [[nodiscard]] const JitFunctionAnalysis& analysis() const { return analysis_; }
    // What the analysis recorded for the instruction at pos, or null.
    [[nodiscard]] const JitInstrInfo* infoAt(std::uint64_t pos) const {
        const auto found = analysis_.info.find(pos);
        return found == analysis_.info.end() ? nullptr : &found->second;
    }
    [[nodiscard]] asmjit::x86::Compiler& cc() { return cc_; }
    // The table's address in a fresh register at each use: the address
    // never changes, so an immediate costs what a register kept across calls
    // would cost to reload, and no register or stack slot holds it.
    asmjit::x86::Gp table();
    [[nodiscard]] const asmjit::x86::Gp& frame() const {
        if (site_ != nullptr) return site_->caller->frame();
        frameRead_ = true;
        return frame_;
    }

    // The registers of local p: every kind but Float, and Float.
    [[nodiscard]] const asmjit::x86::Gp& local(std::size_t p) const { return locals_[p]; }
    [[nodiscard]] const asmjit::x86::Xmm& floatLocal(std::size_t p) const { return floatLocals_[p]; }

    // ---- the operand stack
    [[nodiscard]] std::vector<JitStackEntry>& stack() { return stack_; }
    JitStackEntry popEntry() {
        JitStackEntry e = stack_.back();
        stack_.pop_back();
        return e;
    }
    // The top n entries, deepest first, taken off the stack.
    std::vector<JitStackEntry> popEntries(std::size_t n) {
        std::vector<JitStackEntry> entries(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
        stack_.resize(stack_.size() - n);
        return entries;
    }
    void pushGp(JitKind kind, asmjit::x86::Gp gp, std::int32_t slot = -1) {
        stack_.push_back({kind, gp, {}, slot, {}});
    }
    void pushXmm(asmjit::x86::Xmm xmm) { stack_.push_back({JitKind::Float, {}, xmm, -1, {}}); }
    // A Nil, Bool or Int constant: its load is dropped again where a rule
    // takes it as an immediate or a Pop drops it.
    void pushConstant(JitKind kind, std::int64_t v) {
        pushGp(kind, constGp(v));
        stack_.back().constLoad = cc_.cursor();
        stack_.back().constant = v;
    }
    // Local p is about to be written: entries that are its register take a
    // copy of what it holds now.
    void localWritten(std::uint32_t p);
    // The entry's Int constant as a 32-bit immediate, dropping the load of
    // its register; false where the register must stay.
    bool takeImmediate(const JitStackEntry& e, std::int32_t& imm);
    // The local that the StoreLocal at pos names, where the value an
    // instruction leaves may go straight into its register: the StoreLocal
    // is no jump target.
    [[nodiscard]] std::optional<std::uint32_t> storeFollows(std::uint64_t pos) const;
    // The result an inline callee's Return at pos hands its caller, where a
    // value may be made straight in its register: no jump target; null
    // where pos holds no such Return.
    [[nodiscard]] const JitStackEntry* inlineResultAt(std::uint64_t pos) const;
    // The local a Float left on top of the operand stack just before pos
    // goes into, where it is made in that local's register at once: the
    // code from pos is straight (no jump target), pushes locals and
    // constants and takes numbers by Add, Sub and Mul, which cannot fail,
    // with the value as their left operand (whose register their result
    // takes), then stores it; and none of it reads that local.
    [[nodiscard]] std::optional<std::uint32_t> floatChainStore(std::uint64_t pos) const;
    // The conditional jump at pos, where a comparison may branch on its
    // flags: no jump target, a Bool condition.
    [[nodiscard]] std::optional<JitInstruction> conditionalJumpAt(std::uint64_t pos) const;
    // Branches as the conditional jump does on a Bool that holds when
    // condition (of the flags set just before) does. Inside a loop's test copied to
    // its bottom it jumps back into the body instead and leaves through the
    // target.
    // The operand stack has been carried to the target (flowInto) before
    // the flags were set.
    void branchOn(asmjit::x86::CondCode condition, const JitInstruction& jump);

    // True when an operand-stack entry still refers to what frame slot p
    // holds, which must then not be replaced.
    [[nodiscard]] bool slotHeld(std::int32_t p) const {
        for (const JitStackEntry& e : stack_) {
            if (e.slot == p) return true;
        }
        return false;
    }

    // Records lent by the array of records they were read from (see
    // findBorrowedRecords): a read at pos whose record goes into such a
    // local as its field block alone, and the locals that hold only those.
    [[nodiscard]] bool lentRecordRead(std::uint64_t pos) const { return lentReads_.contains(pos); }
    [[nodiscard]] bool borrowsRecords(std::uint32_t p) const { return p < borrowLocals_.size() && borrowLocals_[p]; }
    // Whether the record whose block is in `block` was found present (not
    // nil) earlier on every path to here: since the last jump target, with
    // the register unchanged. markRecordPresent notes it after a test.
    [[nodiscard]] bool recordKnownPresent(const asmjit::x86::Gp& block) const;
    void markRecordPresent(const asmjit::x86::Gp& block);

    // ---- values
    // The nil flag of a local while it holds an OptInt.
    asmjit::x86::Gp localNil(std::uint32_t local);
    // 1 when an optional entry holds nil, else 0.
    asmjit::x86::Gp nilFlag(const JitStackEntry& e);
    asmjit::x86::Xmm asDouble(const JitStackEntry& e);
    // A Float copied between registers: the whole register, so the copy
    // waits on nothing its destination held and the processor may make it
    // a renaming (a movsd between registers keeps the destination's upper
    // half, a dependency on its last writer and an operation of its own).
    // The allocator moves a spilled side through a register of its own
    // with movsd, never into the movaps itself, whose 16 bytes would overrun
    // the 8-byte slot (a test of jit_allocated_code holds it to that).
    void copyFloat(const asmjit::x86::Xmm& to, const asmjit::x86::Xmm& from) { cc_.movaps(to, from); }
    asmjit::x86::Gp constGp(std::int64_t v);
    // The bits of a Float in an integer register.
    asmjit::x86::Gp bitsOf(const asmjit::x86::Xmm& x);
    // A Float constant's register: loaded once at the function's entry (one
    // register per value), so that a loop reads it from a register, or from
    // its spill slot, rather than making it again each round. Read only.
    asmjit::x86::Xmm constXmm(double v);
    // The value of an operand-stack entry that is a constant: an Int's, or a
    // Float's register from constXmm; nothing for any other entry.
    [[nodiscard]] std::optional<double> constantOf(const JitStackEntry& e) const;

    // ---- control
    asmjit::Label labelFor(std::uint64_t target);
    // Moves the operand stack into the registers target's join reads; false
    // when the stack cannot be carried there.
    bool flowInto(std::uint64_t target);
    // The instruction does not fall through (it jumped, returned or failed).
    void endPath() { live_ = false; }
    // The walk goes on at after: a construction emitted as one step.
    void resumeAt(std::uint64_t after) { resumeAt_ = after; }
    // At a jump back to header: a copy of the loop's test in place of the
    // jump, branching back into the body while it holds; false where the
    // loop's test is not one to copy. next is the code after the jump, where
    // the copy falls through to when the loop's exit is there.
    [[nodiscard]] bool loopTestCopyable(std::uint64_t header) const;
    // Whether the instruction at pos lies inside a loop (from a header to
    // the last jump back to it).
    [[nodiscard]] bool insideLoop(std::uint64_t pos) const {
        for (const auto& [header, end] : loopEnds_) {
            if (header <= pos && pos <= end) return true;
        }
        return false;
    }
    bool rotateLoop(std::uint64_t header, std::uint64_t next);
    // Where a jump at from to target goes: past the loads on the way into
    // target's loop for a jump from inside it (see HeldArray), else target.
    asmjit::Label jumpLabel(std::uint64_t from, std::uint64_t target);

    // An array local's element storage as the way into a loop read it: the
    // address of its first element and its element count. Held only through
    // a loop that cannot change either (nothing stores into the local, no
    // push or fill runs, no call is handed an array: compiled code resizes
    // only arrays its own pushes and fills name) and that is entered only
    // through its header.
    struct HeldArray {
        asmjit::x86::Gp data;
        asmjit::x86::Gp count;
    };
    // The storage held for the element access at pos into local p's array,
    // or null where it is read from the array itself.
    [[nodiscard]] const HeldArray* heldArray(std::int32_t p, std::uint64_t pos) const;
    // Whether local p's arrays keep their Bools packed, one byte each (see
    // findPackedBools): compiled code names the packed Bools, not the Values.
    [[nodiscard]] bool packedBools(std::int32_t p) const {
        return p >= 0 && packedBools_.contains(static_cast<std::uint32_t>(p));
    }
    // Whether the array `depth` entries below the top of the operand stack
    // before the instruction at pos keeps its Bools packed: its local, as
    // the analysis knows it.
    [[nodiscard]] bool packedAt(std::uint64_t pos, std::size_t depth) const;
    // An element a loop stores in one round and reads the round after: its
    // one store writes element c of a held array, an Int local c steps by a
    // constant at the end of each round and changes nowhere else, and a read
    // of element c minus that step then finds what the store wrote. The value
    // also stays in a register of its own, which such a read takes (after
    // its range test) instead of the element, so the next round does not
    // wait for the store to reach memory and come back. The way into the
    // loop reads the element the first round's reads find, where it exists.
    struct CarriedElement {
        std::uint32_t array = 0;  // the local holding the array
        std::uint32_t counter = 0;
        std::int64_t step = 0;
        JitKind kind = JitKind::Int;  // Int or Float
        asmjit::x86::Gp gp;
        asmjit::x86::Xmm xmm;
    };
    // The element carried to the read or the store at pos, or null.
    [[nodiscard]] const CarriedElement* carriedElement(std::uint64_t pos) const;

    // An Int index local's value times three, as an element access through
    // a held array made it earlier in the same straight run of code (no
    // jump lands and nothing stores the local in between), an invalid
    // register where none did, and whether that run already found it
    // inside held array local p's elements: the count and the index are the
    // ones tested, so the access at pos cannot fail.
    struct TestedIndex {
        asmjit::x86::Gp thrice;
        bool inside = false;
    };
    [[nodiscard]] TestedIndex testedIndex(std::uint64_t pos, std::uint32_t index, std::uint32_t p) const;
    // The access at pos found local index, tripled in thrice, inside p's
    // held elements.
    void indexTested(std::uint64_t pos, std::uint32_t index, std::uint32_t p, const asmjit::x86::Gp& thrice);
    // A Float element read straight into a register by the instruction
    // before next, whose load the arithmetic at next may take as its memory
    // operand instead: the element's bytes, unchanged by anything between.
    void floatLoaded(std::uint64_t next, asmjit::BaseNode* load, const asmjit::x86::Mem& at,
                     const asmjit::x86::Xmm& into);
    // The element's address where the entry x at pos is that load's
    // register, the load removed; none otherwise.
    std::optional<asmjit::x86::Mem> takeFloatLoad(std::uint64_t pos, const asmjit::x86::Xmm& x);

    // By the offset of a dictionary lookup that later ones reuse
    // (JitFunctionAnalysis::entryFinders): the address of the entry's value
    // it found, 0 where it found the key missing, kJitDictAskTable where it
    // could not tell.
    std::map<std::uint64_t, asmjit::x86::Gp>& foundEntries() { return foundEntries_; }

    // ---- calls and failures
    asmjit::InvokeNode* invoke(const void* fn, asmjit::TypeId ret, std::initializer_list<JitCallArg> args) {
        return invokeArgs(fn, ret, std::vector<JitCallArg>(args));
    }
    asmjit::InvokeNode* invokeArgs(const void* fn, asmjit::TypeId ret, const std::vector<JitCallArg>& args);
    // A register copied for a call's argument.
    asmjit::BaseReg argumentCopy(const asmjit::BaseReg& value);
    // Records the interpreter's error and returns.
    void failNow(const char* message, std::uint64_t ip);
    // Out of line, bound at failed: records the interpreter's error and
    // leaves through the current instruction's frame stub.
    void failOutOfLine(const asmjit::Label& failed, const char* message, std::uint64_t ip);
    // The library rejects an infinite or NaN Float, argument or result alike.
    void failUnlessFinite(const asmjit::x86::Xmm& x, const char* message, std::uint64_t ip);
    void failUnlessAbove(const asmjit::x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip);
    void failUnlessBelow(const asmjit::x86::Xmm& x, double bound, bool orEqual, const char* message, std::uint64_t ip);
    // Fails where x is an exact zero; the test that a NaN passes, which
    // sets the same flag, is out of line with the failure.
    void failIfZero(const asmjit::x86::Xmm& x, const char* message, std::uint64_t ip);
    // After a call that may have recorded a failure.
    void checkPending();
    // After a helper that answers a failure it records with a stand-in
    // (an empty text, a struct of no one's: see jit_runtime_helpers.h), the
    // test is left for the first instruction that could let a stand-in be
    // seen: one that reads, stores or passes on what the helper made, calls,
    // jumps or returns (passesDeferredCheck). The instructions between only
    // make texts and a struct still on the operand stack, so a struct row
    // made of a few of them is tested once, not at every field.
    void deferCheck() { checkDeferred_ = true; }
    // The deferred test, where one is owed.
    void flushDeferredCheck();
    // The same where the current instruction's frame stub (frameStub) was
    // taken earlier: in code emitted out of line.
    void checkPendingAt(const asmjit::Label& stub);
    // Code for a path that seldom runs (a helper where the inline access
    // cannot go), emitted after the function's body so that the common
    // path runs straight on; it jumps back where it must.
    void outOfLine(std::function<void()> code) { coldPaths_.push_back(std::move(code)); }
    // After a compiled call: only a result of kJitFailedCallResult, which
    // every failed callee returns, leads to checkPending's test (out of line).
    void checkCallResult(const asmjit::x86::Gp& result);
    // Where a failure leaves the current instruction: a cold stub, one per
    // instruction, that adds this function's frame to the failure as the
    // interpreter's frame would stand, then returns.
    asmjit::Label frameStub() { return frameStubAt(frameIp_); }
    // The same with the frame standing at ip: for a failure the interpreter
    // meets at a later instruction that nothing observable comes before.
    asmjit::Label frameStubAt(std::uint64_t ip);
    // The levels of compiled calls allowed below this function (see
    // jitCompiledCallSignature), which its Calls pass on.
    [[nodiscard]] const asmjit::x86::Gp& levels() const { return levels_; }
    // A Call at callIp where no level is left fails there as the
    // interpreter's would (out of line), before anything of the call happens.
    void checkCallDepth(std::uint64_t callIp);
    // The function's own entry, for a call of itself and for compiled
    // callers (jitCompiledCallSignature).
    [[nodiscard]] asmjit::Label entryLabel() const { return entry_; }
    // The machine's entry (jitNativeSignature), once run() succeeded.
    [[nodiscard]] asmjit::Label machineEntry() const { return machineEntry_; }
    // The Bool-array parameters whose words name the packed Bools.
    [[nodiscard]] std::uint8_t packedBoolArgMask() const { return packedBoolArgMask_; }
    // Whether every Return gives a Bool array the function keeps packed.
    [[nodiscard]] bool returnsPackedBools() const { return returnsPackedBools_; }
    // Whether a Call of `callee` gives a Bool array it kept packed (a hint:
    // a local taking it keeps its Bools packed, and reads Values should it
    // get them); not for a member of the function's group or itself.
    [[nodiscard]] bool packedBoolResult(std::uint32_t callee) const;
    // Those of function `callee`'s, as a Call of it hands them over: none
    // for a member of the function's group, whose masks are not yet known.
    [[nodiscard]] std::uint8_t packedBoolsTakenBy(std::uint32_t callee) const;
    // The branch of the function's opening test (JitLeafReturn), or null.
    [[nodiscard]] asmjit::InstNode* leafBranch() const { return leafBranch_; }
    [[nodiscard]] const std::vector<asmjit::InstNode*>& heldReads() const { return heldReads_; }

private:
    bool emit(std::uint64_t pos);
    // Emits the reachable instructions in code order; openingJump is the
    // offset of the opening test's jump (JitLeafReturn), past the end where
    // there is none.
    bool walk(std::uint64_t openingJump);
    // Every local's registers; a parameter's is its register in given (an
    // inline callee's comes from its call site), the others cleared.
    void startLocals(const std::vector<asmjit::x86::Gp>* given);
    // The loops whose test (from header to a conditional jump, reading only
    // locals and constants) can be copied to their jumps back.
    void findRotatableLoops();
    // On the way into a loop at header: what the loop reads, brought into
    // registers.
    void holdLoopValues(std::uint64_t header);
    // The locals whose arrays keep their Bools packed.
    void findPackedBools();
    // The loops whose arrays' storage is read once on the way in, and what
    // each holds.
    void findHeldArrays();
    // At a held loop's header, past its label: the storage of the arrays
    // no enclosing held loop holds, then the label its own jumps back take.
    void loadHeldArrays(std::uint64_t header);
    // After findHeldArrays: the elements each held loop carries.
    void findCarriedElements();
    // The locals that may hold records as their field blocks alone, and the
    // reads that lend them.
    void findBorrowedRecords();

    struct LoopTest {
        std::uint64_t jump = 0;  // the conditional jump that ends the test
        asmjit::Label body;      // just past it
    };
    // The registers values arrive in at a join with a non-empty stack.
    bool joinStack(std::uint64_t target, std::vector<JitStackEntry>*& out);
    void emitMachineEntry(std::uint32_t arity, bool frameArg);

    const JitRequest& request_;
    const JitFunctionAnalysis& analysis_;
    asmjit::x86::Compiler& cc_;
    asmjit::x86::Gp frame_;
    asmjit::x86::Gp levels_;
    // The frame register's clearing where the function takes no frame,
    // dropped when nothing read it.
    asmjit::BaseNode* frameClear_ = nullptr;
    mutable bool frameRead_ = false;
    asmjit::Label machineEntry_;
    std::vector<asmjit::x86::Gp> locals_;
    std::vector<asmjit::x86::Xmm> floatLocals_;
    std::vector<JitStackEntry> stack_;
    std::map<std::uint64_t, asmjit::Label> labels_;
    std::map<std::uint64_t, std::vector<JitStackEntry>> joins_;
    std::map<std::uint32_t, asmjit::x86::Gp> localNil_;
    std::map<std::uint64_t, LoopTest> loopTests_;  // by header
    std::map<std::uint64_t, asmjit::x86::Gp> foundEntries_;
    // Each loop's header and the last jump back to it.
    std::map<std::uint64_t, std::uint64_t> loopEnds_;
    struct HeldLoop {
        std::uint64_t end = 0;           // its last jump back
        std::set<std::uint32_t> arrays;  // the array locals it holds
        asmjit::Label inside;            // past the loads, for its jumps back
    };
    std::map<std::uint64_t, HeldLoop> heldLoops_;    // by header
    std::map<std::uint32_t, HeldArray> heldArrays_;  // by local, one pair for all its loops
    std::set<std::uint32_t> packedBools_;
    std::vector<bool> borrowLocals_;
    std::set<std::uint64_t> lentReads_;
    // The registers of record blocks tested present since the last jump
    // target (by virtual register id); none while cold code is emitted.
    std::vector<std::uint32_t> presentRecords_;
    bool inColdCode_ = false;
    std::uint8_t packedBoolArgMask_ = 0;
    bool returnsPackedBools_ = false;
    struct IndexTests {
        bool valid = false;
        std::uint64_t pos = 0;  // the last access that tested or reused it
        std::uint32_t index = 0;
        asmjit::x86::Gp thrice;
        std::set<std::uint32_t> arrays;
    };
    IndexTests indexTests_;  // see testedIndex
    // Whether the instructions from `from` up to `to` run as one straight
    // path (no jump lands past from) and none stores local index.
    [[nodiscard]] bool sameRun(std::uint64_t from, std::uint64_t to, std::uint32_t index) const;
    struct FloatLoad {
        std::uint64_t next = 0;
        asmjit::BaseNode* load = nullptr;
        asmjit::x86::Mem at;
        std::uint32_t into = 0;  // the register's id
    };
    FloatLoad floatLoad_;                               // see floatLoaded
    std::map<std::uint64_t, CarriedElement> carried_;   // by header
    std::map<std::uint64_t, std::uint64_t> carriedAt_;  // the header by the read's or the store's pos
    // The Float constants' registers by their bits, and where at the
    // function's entry the next one is loaded.
    std::map<std::uint64_t, asmjit::x86::Xmm> floatConstants_;
    asmjit::BaseNode* constantsAt_ = nullptr;
    std::map<std::uint64_t, asmjit::Label> bodyLabels_;
    const LoopTest* copyingTest_ = nullptr;  // while a loop's test is copied
    std::uint64_t copyFallsTo_ = 0;          // the code after its jump back
    asmjit::Label failExit_;
    // The ip this function's interpreter frame would hold when the current
    // instruction fails: just past the instruction, also for a host call
    // (whose error names the instruction itself) and for a Call whose callee
    // failed. Set by emit before anything of the instruction.
    std::uint64_t frameIp_ = 0;
    std::map<std::uint64_t, asmjit::Label> frameStubs_;
    bool checkDeferred_ = false;  // see deferCheck
    // Calls with no level left: where each goes, its offset, its frame stub.
    struct DepthFailure {
        asmjit::Label failed;
        std::uint64_t callIp = 0;
        asmjit::Label frame;
    };
    std::vector<DepthFailure> depthFailures_;
    struct ResultCheck {
        asmjit::Label check;   // out of line: the table's record
        asmjit::Label resume;  // back after the call, no failure pending
        asmjit::Label frame;   // the Call's frame stub
    };
    std::vector<ResultCheck> resultChecks_;
    std::vector<std::function<void()>> coldPaths_;
    asmjit::Label entry_;
    asmjit::InstNode* leafBranch_ = nullptr;
    std::vector<asmjit::InstNode*> heldReads_;
    const JitInlineSite* site_ = nullptr;
    bool live_ = false;
    // The offset past a construction emitted as one step; run() skips the
    // instructions before it.
    std::uint64_t resumeAt_ = 0;
};

// Whether compiled code may take and drop shares of a Value in line: the
// probes found where a share's count and a Value's words lie
// (jit_ops_containers.cpp).
bool shareMovesInLine();
// Jumps to slow unless the process runs one thread: the in-line share moves
// change counts without atomic instructions. `scratch` is free to use.
void jumpUnlessAlone(asmjit::x86::Compiler& cc, const asmjit::x86::Gp& scratch, const asmjit::Label& slow);
// Where those moves find a Value's kind, its payload and its share's control
// block, and how far apart a frame's slots lie.
inline constexpr auto kJitSlotKind = static_cast<std::int32_t>(Runtime::Value::kKindOffset);
inline constexpr auto kJitSlotPayload = static_cast<std::int32_t>(Runtime::Value::kPayloadOffset);
inline constexpr std::int32_t kJitSlotControl = kJitSlotPayload + static_cast<std::int32_t>(sizeof(void*));
inline constexpr auto kJitSlotStride = static_cast<std::int32_t>(sizeof(Runtime::Value));

}  // namespace BrackwenScript::Script::VM
