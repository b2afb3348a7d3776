// The run loop: fetch, dispatch and the instructions.
//
// Dispatch is threaded (GCC labels as values): one label per opcode (and, in
// the plain body, per fused form), reached through a 256-entry table built
// from kOpcodeTable and kFusedForms. No dispatch may leave a
// scope that holds a local with a destructor (clang refuses the jump, and
// the destructor would not run): such locals live in inner blocks that close
// before the instruction dispatches. Hot state lives in registers: pc, the
// operand stack top and the current frame's locals; the rest of run()'s
// state is kept in memory on purpose (see ColdState). Before
// anything that can throw or re-enter, SYNC() writes pc back into the frame
// and the top back into valueStack, so errors carry the right offsets and
// call stacks, and cleanup sees exactly the live values. Fast paths (Int
// and Float operands, plain slots) are inline; everything else goes to
// out-of-line helpers.
//
// The loop is one body instantiated twice: plain, and instrumented (pause
// hook, trace sink, profile counters, whichever the execution started with).
// In the instrumented body DISPATCH goes through the preamble at
// `instrument`; in the plain one it jumps straight to the next handler, so an
// execution without instruments pays nothing for them.
//
//   helpers               dispatch tables, operand choices, the slow paths
//                         kept out of line
//   loop macros           SYNC, FAIL, the checked body's checks, DISPATCH,
//                         the pairs joined at run time (FUSE_*)
//   run()                 its state (ColdState) and dispatch table: one
//                         label per row of VH_OPCODE_LIST (op_<name>) and of
//                         VH_FUSED_FORM_LIST (fused_<name>, plain body only)
//   instruments           pause hook, trace, profile counters
//   data instructions     constants, locals, globals, refs, stack
//   operators             arithmetic, comparison, logic, bits
//   conversions, structs, arrays
//   control               jumps, handlers, throws
//   calls                 the frame entry (shared with the fused calls),
//                         Call, CallValue, CallStructMethod, Return
//   fused forms           the handlers of fused_code.h's rows:
//     compares and branches    Branch*
//     stores                   Store*, StoreJump*
//     counting loops           Loop*, and their counted back edges
//     element updates          ElementStep*, ElementUpdate
//     pushes                   Push*
//     the stack top            Top*, TopElement
//     elements                 CopyElement, StoreElement, LoadElement,
//                              PartElement, PartField
//     local copies             CopyLocal, ReturnLocal
//     field reads              LoadField, StoreFieldPair, StoreFieldOperand,
//                              StoreLocalField*
//     calls from locals        CallLocals*
//     field writes             StoreFieldFromLocal, StoreField, FieldUpdate*,
//                              FieldWriteEnd
//     borrowed containers      Borrow*, lent to op_ArrLoad, op_ArrStore and
//                              the container calls
//     library calls            LentCallee, the container calls,
//                              KeyConstant, KeyRead, ElementKey, MathSqrt,
//                              LenOfLocal, CountOfLocal, PopOfLocal,
//                              AppendLocal
//   host calls            CallHostModule, CallHostModuleId
//   failure paths

#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/byte_reader.h"
#include "script/vm/code_proof.h"
#include "script/vm/container_calls.h"
#include "script/vm/element_keys.h"
#include "script/vm/element_reads.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_call.h"
#include "script/vm/interp_operators.h"
#include "script/vm/interp_refs.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/key_reads.h"
#include "script/vm/opcode.h"
#include "script/vm/string_calls.h"
#include "script/vm/value_convert.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

static_assert(std::endian::native == std::endian::little, "operands are decoded by a plain load");

// Every handler label must be reached through the label list.
#pragma GCC diagnostic error "-Wunused-label"

namespace {

// For an index outside an array's stored Values: the packed Bool there, or
// null when the array keeps no packed Bools or the index is outside them too.
// The fused reads and writes ask only after their test of the Values has
// failed, and mark packed() unlikely there: the compiler then lays the ways
// out for arrays of Values as before and sets the packed ones aside.
[[nodiscard]] inline std::uint8_t* packedBoolAt(const Runtime::ArrayObject& array, std::int64_t index) noexcept {
    if (index < 0 || !array.packed() || static_cast<std::uint64_t>(index) >= array.bools().size()) return nullptr;
    return &array.bools()[static_cast<std::size_t>(index)];
}

using DispatchTable = std::array<const void*, 256>;

// Whether the plain handler of byte takes a Jump back without asking
// whether the JIT counts it: the counting loop steps and the Int stores
// with a trailing Jump.
constexpr bool takesUncountedBackEdges(std::uint8_t byte) {
    for (const FusedForm form :
         {FusedForm::LoopAddIntLe, FusedForm::LoopAddIntLt, FusedForm::LoopAddInt, FusedForm::LoopSubInt,
          FusedForm::LoopAddIntLeConst, FusedForm::LoopAddIntLtConst, FusedForm::LoopAddIntConst,
          FusedForm::LoopSubIntConst, FusedForm::StoreJumpAddInt, FusedForm::StoreJumpSubInt,
          FusedForm::StoreJumpMulInt, FusedForm::StoreJumpAddIntConst, FusedForm::StoreJumpSubIntConst,
          FusedForm::StoreJumpMulIntConst}) {
        if (byte == fusedByte(form)) return true;
    }
    return false;
}

// Per compare opcode byte, the result for each order of its operands: bit 0
// less, bit 1 equal, bit 2 greater, bit 3 unordered (NaN).
constexpr std::array<std::uint8_t, 256> kCompareTruth = [] {
    std::array<std::uint8_t, 256> truth{};
    const auto set = [&](Opcode op, std::uint8_t bits) { truth[static_cast<std::uint8_t>(op)] = bits; };
    set(Opcode::LtInt, 0b0001);
    set(Opcode::LeInt, 0b0011);
    set(Opcode::GtInt, 0b0100);
    set(Opcode::GeInt, 0b0110);
    set(Opcode::EqInt, 0b0010);
    set(Opcode::NeqInt, 0b0101);
    set(Opcode::Lt, 0b0001);
    set(Opcode::Le, 0b0011);
    set(Opcode::Gt, 0b0100);
    set(Opcode::Ge, 0b0110);
    return truth;
}();

// Per branch opcode byte, what turns a compare's truth bits into the orders
// on which the branch jumps.
constexpr std::array<std::uint8_t, 256> kBranchOnFalse = [] {
    std::array<std::uint8_t, 256> invert{};
    invert[static_cast<std::uint8_t>(Opcode::JumpIfFalse)] = 0b1111;
    return invert;
}();

// labels[i] handles kOpcodeTable[i], fused[i] (when given) the internal byte
// of kFusedForms[i]; every other byte goes to invalid.
DispatchTable buildDispatchTable(std::span<const void* const> labels, std::span<const void* const> fused,
                                 const void* invalid) {
    DispatchTable table;
    table.fill(invalid);
    for (std::size_t i = 0; i < kOpcodeTable.size(); ++i) {
        table[static_cast<std::uint8_t>(kOpcodeTable[i].opcode)] = labels[i];
    }
    for (std::size_t i = 0; i < fused.size(); ++i) table[kFusedForms[i].byte] = fused[i];
    return table;
}

// The frames' size in bytes: compared as such, the call depth's test
// needs no division by the record's size.
inline std::uint64_t frameBytes(const std::vector<CallFrame>& frames) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<const char*>(frames.data() + frames.size()) -
                                      reinterpret_cast<const char*>(frames.data()));
}

// One past the last frame the vector holds without moving, or that the call
// depth allows, whichever comes first: a call whose frame lies below it needs
// neither test.
inline const CallFrame* frameRoomEnd(const std::vector<CallFrame>& frames, std::uint64_t bytesLimit) noexcept {
    return frames.data() + std::min<std::uint64_t>(frames.capacity(), bytesLimit / sizeof(CallFrame));
}

// Which library calls find the library's own function in the machine's
// slots, one bit per call (kLibraryBit), asked once per run instead of at
// every call. A slot is bound once and never again
// (HostRegistry::bindSlot): a bit set on entry holds for the whole run, and
// a call whose bit is clear makes the host call, with the results and
// errors of whatever the slot holds by then.
std::uint32_t libraryCallsInSlots(const HostRegistry& registry) noexcept {
    std::uint32_t calls = 0;
    for (const FusedFormInfo& form : kFusedForms) {
        if (form.guard.kind != GuardKind::Host) continue;
        const std::optional<HostFunctionId> ids = findHostFunctionId(form.guard.module, form.guard.function);
        if (ids && registry.runsLibraryFunction(ids->moduleId, ids->fnId, form.guard.argCount)) {
            calls |= std::uint32_t{1} << kLibraryBit[form.byte];
        }
    }
    return calls;
}

// The library calls an entry update stands for: its get and its set.
inline constexpr std::uint32_t kDictUpdateCalls = (std::uint32_t{1} << kLibraryBit[fusedByte(FusedForm::DictGet)]) |
                                                  (std::uint32_t{1} << kLibraryBit[fusedByte(FusedForm::DictSet)]);

// The calls made straight from locals, by their number of arguments less one.
inline constexpr std::array<FusedForm, 3> kCallLocalsForms{FusedForm::CallLocals1, FusedForm::CallLocals2,
                                                           FusedForm::CallLocals3};

// Where a call from locals stands, from pc past its byte: the local of its
// argument i, and its Call after its arguments.
struct CallLocalsSite {
    explicit CallLocalsSite(const std::uint8_t* pc) noexcept : at(pc - 1) {}
    [[nodiscard]] std::uint32_t local(std::size_t i) const noexcept {
        return vh::core::LoadU32(at + i * kCallFormArgumentLength + 1);
    }
    [[nodiscard]] const std::uint8_t* call(std::size_t arguments) const noexcept {
        return at + arguments * kCallFormArgumentLength;
    }
    const std::uint8_t* at;
};

// plain for a machine whose JIT counts calls: Call and the calls made
// straight from locals go to handlers that test the callee's fate first.
DispatchTable withJitCalls(const DispatchTable& plain, const void* jitCall,
                           const std::array<const void*, 3>& jitCallLocals) {
    DispatchTable table = plain;
    table[static_cast<std::uint8_t>(Opcode::Call)] = jitCall;
    for (std::size_t i = 0; i < kCallLocalsForms.size(); ++i) table[fusedByte(kCallLocalsForms[i])] = jitCallLocals[i];
    return table;
}

// plain with the bytes that take uncounted back edges sent to counted.
DispatchTable withCountedBackEdges(const DispatchTable& plain, const void* counted) {
    DispatchTable table = plain;
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        if (takesUncountedBackEdges(static_cast<std::uint8_t>(byte))) table[byte] = counted;
    }
    return table;
}

// Whether back edges are counted for a backend that reads them: a backend
// that does not (the asmjit one) leaves the plain loop its fused back edges.
inline bool countsBackEdges(const VirtualMachine* vm) noexcept { return vm->jitBackEdgeCounts != nullptr; }

// The fates of the program's functions, which the plain body's calls read
// while the JIT keeps counts. The run loop asks after every host call: what
// may grow them stays out of line.
[[gnu::noinline]] const JitFate* coverJitFates(JitCallCountMap& counts, std::uint64_t functionCount) {
    return counts.coverFunctions(functionCount);
}
inline const JitFate* jitFates(JitCallCountMap& counts, std::uint64_t functionCount) {
    if (__builtin_expect(counts.fates.size() >= functionCount, 1)) return counts.fates.data();
    return coverJitFates(counts, functionCount);
}

// The plain body's dispatch table while the JIT keeps counts (see
// RELOAD_STACK), with the fates and the counts' version it was chosen at.
[[gnu::noinline, gnu::cold]] const void* const* jitLoopTable(JitCallCountMap& counts, std::uint64_t functionCount,
                                                             std::uint64_t programIdentity, const JitFate*& fates,
                                                             std::uint64_t& version, const void* const* plain,
                                                             const void* const* asking, const void* const* counting) {
    fates = jitFates(counts, functionCount);
    version = counts.version;
    return counts.backEdgesRead ? counting : counts.callsSettled(programIdentity) ? plain : asking;
}

inline const std::uint8_t* opaquePc(const std::uint8_t* pc) {
    asm("" : "+r"(pc));
    return pc;
}

// `ifIs` when the byte at op is kOpcode's, `otherwise` if not. A
// conditional move: written as a choice, GCC lays it out as a jump taken on
// the usual path of every fused handler.
template <Opcode kOpcode>
inline const Value* chooseByOpcode(const std::uint8_t* op, const Value* ifIs, const Value* otherwise) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("cmpb %[opcode], %[op]\n\t"
        "cmove %[ifIs], %[base]"
        : [base] "+r"(otherwise)
        : [op] "m"(*op), [opcode] "i"(static_cast<std::uint8_t>(kOpcode)), [ifIs] "r"(ifIs)
        : "cc");
    return otherwise;
#else
    return *op == static_cast<std::uint8_t>(kOpcode) ? ifIs : otherwise;
#endif
}

// The array an operand whose opcode byte is at op indexes: the locals for a
// LoadLocal, the constants otherwise.
inline const Value* operandBase(const std::uint8_t* op, const Value* localsBase, const Value* constantsBase) {
    return chooseByOpcode<Opcode::LoadLocal>(op, localsBase, constantsBase);
}

// The array a factor of a field update indexes: the constants for a Const,
// the locals otherwise (the copy may have fused a LoadLocal that starts a
// product, so only Const keeps its byte).
inline const Value* factorBase(const std::uint8_t* op, const Value* localsBase, const Value* constantsBase) {
    return chooseByOpcode<Opcode::Const>(op, constantsBase, localsBase);
}

// Whether the operation byte op (generic or Int) adds, or subtracts; a
// multiply when neither.
constexpr bool addsBy(std::uint8_t op) {
    return op == static_cast<std::uint8_t>(Opcode::Add) || op == static_cast<std::uint8_t>(Opcode::AddInt);
}
constexpr bool subtractsBy(std::uint8_t op) {
    return op == static_cast<std::uint8_t>(Opcode::Sub) || op == static_cast<std::uint8_t>(Opcode::SubInt);
}

// An Int slot takes another Int: its kind word stays.
inline void replaceInt(Value& slot, std::int64_t i) noexcept {
    std::memcpy(bytesOf(slot) + Value::kIntOffset, &i, sizeof i);
}

// slot = l + r, l - r or l * r, as the flags say, where the generic
// operation takes them without a question: two Ints (wrapping) or two
// Floats. False, slot untouched, for anything else.
inline bool combinePlainNumbers(Value& slot, const Value& l, const Value& r, bool adds, bool subtracts) noexcept {
    if (__builtin_expect(kindOf(l) == kFloatKind && kindOf(r) == kFloatKind, 1)) {
        setFloat(slot, addSubOrMul(adds, subtracts, floatOf(l), floatOf(r)));
        return true;
    }
    if (kindOf(l) == kIntKind && kindOf(r) == kIntKind) {
        setInt(slot, addSubOrMul(adds, subtracts, intOf(l), intOf(r)));
        return true;
    }
    return false;
}

[[noreturn, gnu::cold, gnu::noinline]] void throwBadVariantAccess() { throw std::bad_variant_access(); }

// Whether a field equals a constant as Eq finds them, where neither a
// number's conversion nor a Ref is involved: Nil, Bool, Int and String
// values, of two different kinds unequal. -1 for any other pair (an Int
// equals the Float of its value, which the instruction itself decides).
[[gnu::noinline]] int plainEquality(const Value& v, const Value& k) noexcept {
    const std::uint8_t vk = kindOf(v);
    const std::uint8_t kk = kindOf(k);
    if (vk > kStringKind || kk > kStringKind || vk == kFloatKind || kk == kFloatKind) return -1;
    if (vk != kk) return 0;
    switch (vk) {
        case kNilKind:
            return 1;
        case kBoolKind:
            return boolOf(v) == boolOf(k) ? 1 : 0;
        case kIntKind:
            return intOf(v) == intOf(k) ? 1 : 0;
        default:
            return Runtime::textsEqual(objectOf<std::string>(v), objectOf<std::string>(k)) ? 1 : 0;
    }
}

[[noreturn, gnu::cold, gnu::noinline]] void throwMethodArityMismatch(const BytecodeFunction& function,
                                                                     std::uint32_t argCount, std::uint64_t ip) {
    throwVMError("struct method call argument count mismatch calling '" + function.name + "' (expected " +
                     std::to_string(function.arity) + ", got " + std::to_string(argCount) + ")",
                 ip);
}

// Out of line: they hold values with destructors, which a dispatching
// handler may not (see the top of the file), and they are not the loop's hot
// paths.
[[gnu::noinline, gnu::cold]] void convertInPlace(Value& slot, Opcode op, std::uint64_t ip) {
    slot = Runtime::convertValue(slot, op, ip);
}

// ToString of an Int, the text convertValue gives, without its general
// dispatch and the optional it returns through. slot holds the Int.
[[gnu::noinline]] void intTextInto(Value& slot) {
    Value text = Value::fromIntText(intOf(slot));
    moveInto(slot, text);
}

// The fused container calls that may take their key lent: the key is the
// last argument, pushed right before the call.
constexpr bool lendsKey(std::uint8_t byte) {
    return byte == fusedByte(FusedForm::DictGet) || byte == fusedByte(FusedForm::DictContains) ||
           byte == fusedByte(FusedForm::SetContains);
}

// A container call's argCount arguments below top, before the host call
// takes them: each that was lent takes the share its original push would
// have made.
[[gnu::noinline]] void giveBackShares(Value* top, std::uint32_t argCount) noexcept {
    for (Value* arg = top - argCount; arg < top; ++arg) {
        if (const Value* holder = borrowedOf(*arg)) copyInto(*arg, *holder);
    }
}

// Where a handler that calls out for all it does goes on: the next
// instruction and the stack top. Returned in two registers, so that the
// handler is one call and a dispatch: a branch or a value of its own kept
// across the call moved the run loop's register allocation and cost the
// calls and returns of every program 3 % more instructions.
struct NextStep {
    const std::uint8_t* pc;
    Value* top;
};

// ToString of the Int at top[-1] with an Add at pc, in the plain body (the
// proof covers the Add's stack and the next instruction's local). Where the
// Add joins a text of its own (no Ref) with the Int's text, the two are done
// at once: that text is never made apart, and the sum is written in place
// or made once (appendIntText), with the local a StoreLocal after the Add
// stores into as the text's owner, as the Add would take it. frame's ip,
// synced at the ToString, moves on to the Add's, which fails only for lack
// of memory.
[[gnu::noinline]] NextStep intTextStep(const std::uint8_t* pc, Value* top, Value* locals, CallFrame& frame) {
    if (kindOf(top[-2]) == kStringKind && textIn(top[-2]) != nullptr) {
        ++frame.ip;
        const std::uint8_t* const next = pc + 1;
        Value* const owner =
            *next == static_cast<std::uint8_t>(Opcode::StoreLocal) ? &locals[vh::core::LoadU32(next + 1)] : nullptr;
        appendIntText(top[-2], intOf(top[-1]), owner);
        return {next, top - 1};
    }
    intTextInto(top[-1]);
    return {pc, top};
}

// An element with a share pushed (element_reads.h).
inline NextStep pushElement(const Value& element, Value* top, const std::uint8_t* next, std::uint32_t libraryCalls,
                            const BytecodeProgram& program) noexcept {
    const ElementReadStep step = pushOwnedElement(element, top, next, libraryCalls, program);
    return {step.pc, step.top};
}

// A LoadLocal's push where an entry update's row, whose first byte is at
// `at`, turns away: the local copied as op_LoadLocal copies it (through a
// Ref it holds), the instruction after it next.
NextStep pushLocalAsLoaded(const std::uint8_t* at, const Value* locals, Value* top) noexcept {
    const Value* source = &locals[vh::core::LoadU32(at + 1)];
    if (kindOf(*source) == kRefKind) source = Runtime::derefValue(source);
    copyInto(*top, *source);
    return {at + instructionLength(Opcode::LoadLocal), top + 1};
}

// The first row of an entry update (fused_DictUpdate), at `at`: the
// dictionary and key pushed lent (an Int key as itself) where the library's
// get and set are in their slots, the local holds a dictionary and the key
// is an Int or a text; otherwise the LoadLocal alone.
[[gnu::noinline]] NextStep lendForEntryUpdate(const std::uint8_t* at, const Value* locals, const Value* constants,
                                              Value* top, std::uint32_t libraryCalls) noexcept {
    const Value* holder = &locals[vh::core::LoadU32(at + 1)];
    if (kindOf(*holder) == kRefKind) holder = Runtime::derefValue(holder);
    const Value& key =
        operandBase(at + kDictUpdateKeyAt, locals, constants)[vh::core::LoadU32(at + kDictUpdateKeyAt + 1)];
    if ((libraryCalls & kDictUpdateCalls) != kDictUpdateCalls || kindOf(*holder) != kDictKind) {
        return pushLocalAsLoaded(at, locals, top);
    }
    if (kindOf(key) == kIntKind) {
        copyWords(top[1], key);
    } else if (kindOf(key) == kStringKind) {
        setBorrowed(top[1], &key);
    } else {
        return pushLocalAsLoaded(at, locals, top);
    }
    setBorrowed(top[0], holder);
    return {at + kDictUpdateLength, top + 2};
}

// An End row of an entry update (fused_DictAddEnd), at `at`, with top just
// above its operands. Where the library's get and set are in their slots,
// the two values below x (DictAddEnd) or the top two (the Step rows) are
// the dictionary and key the row's own instructions name, the entry is
// there and the sum is of two Ints or two Floats (two Ints for AddInt; the
// generic Add wraps them alike), the sum is written into the entry, the
// operands are dropped and the instruction after the Pop is next. Anything
// else runs the row's instructions one by one from its LoadLocal, so a
// missing key, a sum of other kinds and every error arise where they did.
// program: the identity of the program the code is of (findEntryByConstant).
[[gnu::noinline]] NextStep updateEntryInPlace(const std::uint8_t* at, const Value* locals, const Value* constants,
                                              Value* top, std::uint32_t libraryCalls, std::uint64_t program) noexcept {
    const bool addsX = *at == fusedByte(FusedForm::DictAddEnd);
    const bool unwraps = *at == fusedByte(FusedForm::DictStepUnwrapEnd);
    Value* const args = addsX ? top - 3 : top - 2;
    const Value* holder = &locals[vh::core::LoadU32(at + 1)];
    if (kindOf(*holder) == kRefKind) holder = Runtime::derefValue(holder);
    const Value& key =
        operandBase(at + kDictUpdateKeyAt, locals, constants)[vh::core::LoadU32(at + kDictUpdateKeyAt + 1)];
    if ((libraryCalls & kDictUpdateCalls) != kDictUpdateCalls ||
        !ContainerCallDetail::sameDictAndKey(args[0], *holder, args[1], key)) {
        return pushLocalAsLoaded(at, locals, top);
    }
    // A text constant's entry through the reads' record of this place (the
    // row's get).
    Value* found = nullptr;
    if (at[kDictUpdateKeyAt] == static_cast<std::uint8_t>(Opcode::Const) && kindOf(key) == kStringKind) {
        Runtime::DictMap::value_type* const entry =
            findEntryByConstant(at + kDictUpdateKeyAt + instructionLength(Opcode::Const), program,
                                *objectOf<Runtime::DictObject>(*holder), key);
        found = entry == nullptr ? nullptr : &entry->second;
    } else if (Runtime::DictMap::value_type* const entry =
                   kindOf(key) == kStringKind ? lastEntryFound.recall(objectOf<Runtime::DictObject>(*holder)->map, key)
                                              : nullptr;
               entry != nullptr) {
        // The entry a contains just before found (`if k in d: d[k] = d[k] +
        // x`), not looked for again.
        found = &entry->second;
    } else {
        found = ContainerCallDetail::valueFor(*holder, key);
    }
    if (found == nullptr) return pushLocalAsLoaded(at, locals, top);
    // Written below with nothing run in between that could insert or
    // remove (the dense part's values move only then).
    Value& stored = *found;
    const std::size_t xAt = unwraps ? kDictStepUnwrapXAt : kDictStepXAt;
    const std::uint8_t* const operation = at + (addsX     ? kDictAddOperationAt
                                                : unwraps ? kDictStepUnwrapOperationAt
                                                          : kDictStepOperationAt);
    const Value& x = addsX ? top[-1] : operandBase(at + xAt, locals, constants)[vh::core::LoadU32(at + xAt + 1)];
    const Value& l = addsX ? x : stored;
    const Value& r = addsX ? stored : x;
    if ((*operation == static_cast<std::uint8_t>(Opcode::AddInt) && kindOf(l) != kIntKind) ||
        !combinePlainNumbers(stored, l, r, true, false)) {
        return pushLocalAsLoaded(at, locals, top);
    }
    releaseSlot(args[1]);
    releaseSlot(args[0]);
    // Past the Add, the set and the Pop.
    return {operation + 1 + instructionLength(Opcode::CallHostModuleId) + 1, args};
}

// Whether v is `holder` lent as the first row of an entry update lends it
// (setBorrowed): its words, so that nothing else passes.
[[gnu::always_inline]] inline bool lentFrom(const Value& v, const Value& holder) noexcept {
    return kindOf(v) == kRefKind &&
           reinterpret_cast<std::uintptr_t>(refOf(v)) == (reinterpret_cast<std::uintptr_t>(&holder) | 1u);
}

// An End row of an entry update by a text constant (at `at`, top above its
// operands) answered in the run loop: the dictionary a local holds itself
// (no Ref) and the constant lent by the first row, the get's record
// (key_reads.h) holding the entry, both of the sum's operands Ints or Floats
// (Ints for AddInt). The sum written into the entry, the step after the
// row's Pop; a null pc for anything else (updateEntryInPlace).
[[gnu::always_inline]] inline NextStep updateEntryAtSite(const std::uint8_t* at, const Value* locals,
                                                         const Value* constants, Value* top, std::uint32_t libraryCalls,
                                                         std::uint64_t program) noexcept {
    const std::uint8_t* const call = at + kDictUpdateKeyAt + instructionLength(Opcode::Const);
    const ConstantKeySite& site = constantKeySiteOf(call);
    if (at[kDictUpdateKeyAt] != static_cast<std::uint8_t>(Opcode::Const) || site.site != call ||
        site.program != program || site.entry == nullptr || (libraryCalls & kDictUpdateCalls) != kDictUpdateCalls) {
        return {nullptr, top};
    }
    const bool addsX = *at == fusedByte(FusedForm::DictAddEnd);
    Value* const args = addsX ? top - 3 : top - 2;
    const Value& holder = locals[vh::core::LoadU32(at + 1)];
    if (kindOf(holder) != kDictKind || objectOf<void>(holder) != site.container || !lentFrom(args[0], holder) ||
        !lentFrom(args[1], constants[vh::core::LoadU32(at + kDictUpdateKeyAt + 1)]) ||
        static_cast<const Runtime::DictObject*>(site.container)->map.stamp() != site.stamp) {
        return {nullptr, top};
    }
    const bool unwraps = *at == fusedByte(FusedForm::DictStepUnwrapEnd);
    const std::size_t xAt = unwraps ? kDictStepUnwrapXAt : kDictStepXAt;
    const std::uint8_t* const operation = at + (addsX     ? kDictAddOperationAt
                                                : unwraps ? kDictStepUnwrapOperationAt
                                                          : kDictStepOperationAt);
    Value& stored = static_cast<Runtime::DictMap::value_type*>(const_cast<void*>(site.entry))->second;
    const Value& x = addsX ? top[-1] : operandBase(at + xAt, locals, constants)[vh::core::LoadU32(at + xAt + 1)];
    if (kindOf(stored) == kIntKind && kindOf(x) == kIntKind) {
        setInt(stored, wrapAdd(intOf(stored), intOf(x)));
    } else if (kindOf(stored) == kFloatKind && kindOf(x) == kFloatKind &&
               *operation != static_cast<std::uint8_t>(Opcode::AddInt)) {
        // In the row's order: a sum of two NaNs keeps the left one's bits.
        setFloat(stored, addsX ? sumInOrder(floatOf(x), floatOf(stored)) : sumInOrder(floatOf(stored), floatOf(x)));
    } else {
        return {nullptr, top};
    }
    // Past the Add, the set and the Pop; the lent operands own nothing.
    return {operation + 1 + instructionLength(Opcode::CallHostModuleId) + 1, args};
}

// An entry update whose first row (at `at`) finds the dictionary `dict` in
// its local and the Int `key`, with a Step row right after it (nothing runs
// between): the whole update in the first row's dispatch, the entry looked
// up once and the sum written into it, as the End row would write it. A
// null pc where the entry is missing or the sum is not of two Ints or two
// Floats (two Ints for AddInt), and the first row then lends its operands
// as ever. Out of line, with none of the End rows' general checks, which
// cost as much as the lookup itself.
[[gnu::noinline, gnu::flatten]] NextStep updateEntryByInt(const std::uint8_t* at, const Value& dict, std::int64_t key,
                                                          const Value* locals, const Value* constants,
                                                          Value* top) noexcept {
    Value* const found = objectOf<Runtime::DictObject>(dict)->map.findIntValue(key);
    if (found == nullptr) return {nullptr, top};
    const std::uint8_t* const end = at + kDictUpdateLength;
    const bool unwraps = *end == fusedByte(FusedForm::DictStepUnwrapEnd);
    const std::size_t xAt = unwraps ? kDictStepUnwrapXAt : kDictStepXAt;
    const std::uint8_t* const operation = end + (unwraps ? kDictStepUnwrapOperationAt : kDictStepOperationAt);
    Value& stored = *found;
    const Value& x = operandBase(end + xAt, locals, constants)[vh::core::LoadU32(end + xAt + 1)];
    if (kindOf(stored) == kIntKind && kindOf(x) == kIntKind) {
        setInt(stored, wrapAdd(intOf(stored), intOf(x)));
    } else if (kindOf(stored) == kFloatKind && kindOf(x) == kFloatKind &&
               *operation != static_cast<std::uint8_t>(Opcode::AddInt)) {
        // In the row's order (stored + x): a sum of two NaNs keeps the left
        // one's bits.
        setFloat(stored, sumInOrder(floatOf(stored), floatOf(x)));
    } else {
        return {nullptr, top};
    }
    // Past the Add, the set and the Pop, nothing pushed.
    return {operation + 1 + instructionLength(Opcode::CallHostModuleId) + 1, top};
}

// A copy of a value that shares (or replaces one that did) into a slot that
// may own something: out of line, where a copy inline grew the run loop past
// what its hottest paths keep in registers. Without a temporary record: the
// share of src is taken as its words move in, then dst's old share is
// dropped.
[[gnu::noinline]] void assignCopy(Value& dst, const Value& src) noexcept {
    replaceSlot(dst, [&] { copyInto(dst, src); });
}

// What a StoreLocal assigns when the value it stores was read where it
// stands (an element, entry or field; no Ref on either side): a record's or
// a text's share swapped inline for one of the same kind (a text's last
// share frees nothing that holds more), plain words copied, anything else
// out of line.
inline void assignRead(Value& dest, const Value& read) noexcept {
    if (kindOf(dest) == kStructKind && kindOf(read) == kStructKind) {
        assignShareOf<Runtime::StructObject>(dest, read);
    } else if (ownsNothing(dest) && ownsNothing(read)) {
        copyWords(dest, read);
    } else if (kindOf(dest) == kStringKind && kindOf(read) == kStringKind) {
        assignShareOf<std::string>(dest, read);
    } else {
        assignCopy(dest, read);
    }
}

// dest = dict[key] as a store of the get's value assigns it, where the
// get runs in place and finds no Ref (dict a live Dict, key an Int or
// text, dest no Ref); false, dest untouched, otherwise. Out of line: the
// lookup inline grew the run loop past what the call path keeps in
// registers.
[[gnu::noinline]] bool readEntryInto(Value& dest, const Value& dict, const Value& key) noexcept {
    const Value* found = ContainerCallDetail::findInDict(dict, key);
    if (found == nullptr || kindOf(*found) == kRefKind) return false;
    assignRead(dest, *found);
    return true;
}

// dst's slots own nothing; src's are left owning nothing.
[[gnu::noinline]] void moveArguments(Value* dst, Value* src, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) moveInto(dst[i], src[i]);
}

// dst owns nothing; src is left owning nothing by its kind word alone, its
// other words left as they were (slots above the top may hold them). All
// three words move whatever the kind (a scalar's last is unused), so that a
// call tests no argument's kind and calls nothing for a share.
inline void moveArgumentWords(Value& dst, Value& src) noexcept {
    static_assert(sizeof(Value) == 3 * sizeof(std::uint64_t));
    std::uint64_t last;
    std::memcpy(&last, bytesOf(src) + 2 * sizeof last, sizeof last);
    pinWord(last);
    copyWords(dst, src);
    std::memcpy(bytesOf(dst) + 2 * sizeof last, &last, sizeof last);
    const std::uint64_t nil = kNilKind;
    std::memcpy(bytesOf(src), &nil, sizeof nil);
}

// known: the type name's record when the field caches already hold it.
[[gnu::noinline, gnu::cold]] void newStructInto(Value& slot, const BytecodeProgram& program, std::uint32_t k,
                                                const Runtime::InternedName* known) {
    const Runtime::SharedName typeName =
        known != nullptr ? Runtime::SharedName::fromRecord(known)
                         : program.fieldSites.nameOf(program.constants.data(), program.constants.size(), k);
    Runtime::makeStructObjectIn(slot, typeName);
}

// Where the instruction's remembered slot missed: one lookup by the name's
// identity, then a new field takes the value or the existing one is assigned;
// either way its slot is remembered.
[[gnu::noinline]] void setStructField(Runtime::StructObject& object, const BytecodeProgram& program, std::uint32_t k,
                                      Value& value, std::uint64_t site) {
    Runtime::FieldSites& sites = program.fieldSites;
    const auto placed =
        object.fields.tryEmplace(sites.nameOf(program.constants.data(), program.constants.size(), k), std::move(value));
    if (!placed.second) assignValue(placed.first->second, std::move(value));
    sites.remember(object.fields, placed.first, site);
}

[[gnu::noinline, gnu::cold]] void newFunctionInto(Value& slot, std::uint32_t f) {
    Value function = Value::fromScriptFunction(f);
    moveInto(slot, function);
}

// The two host-call instructions; true when the host raised a script throw,
// which is then in thrown.
[[gnu::noinline, gnu::cold]] bool callHostById(VirtualMachine& vm, std::uint32_t moduleId, std::uint32_t fnId,
                                               std::uint32_t argCount, std::uint64_t ip, Value& thrown) {
    HostCallOutcome outcome = executeCallHostModuleId(vm, vm.hostRegistry, vm.valueStack, moduleId, fnId, argCount, ip);
    if (!outcome.thrown) return false;
    thrown = std::move(*outcome.thrown);
    return true;
}

[[gnu::noinline, gnu::cold]] bool callHostByName(VirtualMachine& vm, const BytecodeProgram& program,
                                                 std::uint32_t module, std::uint32_t function, std::uint32_t argCount,
                                                 std::uint64_t ip, Value& thrown) {
    HostCallOutcome outcome =
        executeCallHostModule(vm, vm.hostRegistry, program, vm.valueStack, module, function, argCount, ip);
    if (!outcome.thrown) return false;
    thrown = std::move(*outcome.thrown);
    return true;
}

}  // namespace

// The plain body's remembered field of constant k for the struct
// instruction that ends at `end` in the code (FieldSites::cachedIn).
#define CACHED_FIELD(fields, k, end)                                                                                  \
    Runtime::FieldSites::cachedIn(                                                                                    \
        (fields), *reinterpret_cast<const std::uint8_t*>(cold.fieldSlotBias + reinterpret_cast<std::uintptr_t>(end)), \
        cold.fieldNames[(k)])

#define VH_LIKELY(x) __builtin_expect(!!(x), 1)
#define VH_UNLIKELY(x) __builtin_expect(!!(x), 0)

// Offset in code of the next byte to fetch.
#define IP() static_cast<std::uint64_t>(pc - code)
#define SYNC()                          \
    do {                                \
        frame->ip = IP();               \
        cold.vm->valueStack.setTop(sp); \
    } while (0)
#define FAIL_AT(message, at)           \
    do {                               \
        SYNC();                        \
        throwVMError((message), (at)); \
    } while (0)
#define FAIL(message) FAIL_AT(message, IP())
#define DEPTH() (sp - stackBottom)
// The checks the load-time proof covers (code_proof.h) are made only by the
// checked body, the instrumented one: the plain body runs proven programs
// only.
#define NEED_STACK(n)                                                        \
    do {                                                                     \
        if (kChecked && VH_UNLIKELY(DEPTH() < (n))) FAIL("stack underflow"); \
    } while (0)
// Operands are all read before any check, so one length test covers them.
#define NEED_OPERANDS(n)                                                       \
    do {                                                                       \
        if (kChecked && VH_UNLIKELY(codeEnd - pc < 4 * (n))) goto operand_eof; \
    } while (0)
// The advanced pc is opaque to the optimiser, so that it never keeps the old
// pc alive beside the new one (two registers where one does).
#define READ_U32() (pc = opaquePc(pc + 4), vh::core::LoadU32(pc - 4))
// Whatever made the stack move may also have turned the JIT on or off (a
// host function may call enableJit), or decided fates (a nested execution,
// the JIT's own step): the plain body then takes the dispatch table that
// asks the JIT at calls, with the fates of this program's functions, and
// sends back edges to be counted where the JIT reads them. Once every
// function the program's Calls name stays interpreted, and nobody reads back
// edges, it takes the interpreter's own table again. While the counts keep
// their version nothing of that changed, and a host call costs one compare.
#define RELOAD_STACK()                                                                                              \
    do {                                                                                                            \
        sp = cold.vm->valueStack.end();                                                                             \
        stackBottom = cold.vm->valueStack.begin();                                                                  \
        stackLimit = cold.vm->valueStack.limit();                                                                   \
        if constexpr (!kInstrumented) {                                                                             \
            if (cold.vm->jitCallCounts == nullptr) {                                                                \
                cold.dispatch = kDispatch.data();                                                                   \
            } else if (VH_UNLIKELY(cold.vm->jitCallCounts->version != cold.jitVersion)) {                           \
                cold.dispatch =                                                                                     \
                    jitLoopTable(*cold.vm->jitCallCounts, functionCount, cold.programIdentity, cold.jitFates,       \
                                 cold.jitVersion, kDispatch.data(), kJitDispatch.data(), kCountingDispatch.data()); \
            } else {                                                                                                \
                /* The table in a register on this way too, so that the JIT-off */                                  \
                /* way keeps its constant rather than reading it back. */                                           \
                const void* const* kept = cold.dispatch;                                                            \
                asm("" : "+r"(kept));                                                                               \
                cold.dispatch = kept;                                                                               \
            }                                                                                                       \
        }                                                                                                           \
    } while (0)
#define ROOM_FOR(n)                                           \
    do {                                                      \
        if (kChecked && VH_UNLIKELY(stackLimit - sp < (n))) { \
            SYNC();                                           \
            cold.vm->valueStack.grow(n);                      \
            RELOAD_STACK();                                   \
        }                                                     \
    } while (0)
#define GROW_FOR(n)                                                                                     \
    do {                                                                                                \
        if (VH_UNLIKELY(reinterpret_cast<const char*>(stackLimit) - reinterpret_cast<const char*>(sp) < \
                        (n) * static_cast<std::ptrdiff_t>(sizeof(Value)))) {                            \
            SYNC();                                                                                     \
            cold.vm->valueStack.grow(n);                                                                \
            RELOAD_STACK();                                                                             \
        }                                                                                               \
    } while (0)
// After an unwind or a re-entry: everything from the machine's state.
#define RELOAD_ALL()                                                          \
    do {                                                                      \
        frame = &cold.frames->back();                                         \
        cold.frameRoomEnd = frameRoomEnd(*cold.frames, cold.frameBytesLimit); \
        pc = code + frame->ip;                                                \
        locals = frame->locals;                                               \
        localCount = frame->localCount;                                       \
        RELOAD_STACK();                                                       \
    } while (0)
// A handler that calls out for all it does goes on where the call says
// (NextStep).
#define GO_ON_FROM(call)               \
    do {                               \
        const NextStep next_ = (call); \
        pc = next_.pc;                 \
        sp = next_.top;                \
        DISPATCH();                    \
    } while (0)
#define DISPATCH()                                                         \
    do {                                                                   \
        if (kChecked && VH_UNLIKELY(pc >= codeEnd)) goto ip_out_of_bounds; \
        if constexpr (kInstrumented) {                                     \
            goto instrument;                                               \
        } else {                                                           \
            goto* dispatch[*pc++];                                         \
        }                                                                  \
    } while (0)

// Pairs joined at run time, without instruments (which see every
// instruction): a push of a plain value after a push, a plain result stored
// into a plain local, a Bool result tested by the jump after it. Each takes
// the following instruction only when none of that instruction's checks can
// fail and it would change nothing but the stack, the local and pc (the
// proof already covers its operands, locals and stack room); anything else (a
// Ref, a back edge the JIT counts) runs on its own, so error offsets, call
// stacks and counts stay as they are.
#define FUSE_NEXT_PUSH()                                                  \
    do {                                                                  \
        if constexpr (!kInstrumented) {                                   \
            if (*pc == static_cast<std::uint8_t>(Opcode::LoadLocal)) {    \
                const std::uint32_t next = vh::core::LoadU32(pc + 1);     \
                if (kindOf(locals[next]) < kStringKind) {                 \
                    copyWords(*sp, locals[next]);                         \
                    ++sp;                                                 \
                    pc += 5;                                              \
                }                                                         \
            } else if (*pc == static_cast<std::uint8_t>(Opcode::Const)) { \
                const std::uint32_t next = vh::core::LoadU32(pc + 1);     \
                if (kindOf(constants[next]) < kStringKind) {              \
                    copyWords(*sp, constants[next]);                      \
                    ++sp;                                                 \
                    pc += 5;                                              \
                }                                                         \
            }                                                             \
        }                                                                 \
    } while (0)
#define FUSE_STORE_TOP()                                                \
    do {                                                                \
        if constexpr (!kInstrumented) {                                 \
            if (*pc == static_cast<std::uint8_t>(Opcode::StoreLocal)) { \
                const std::uint32_t next = vh::core::LoadU32(pc + 1);   \
                if (kindOf(locals[next]) < kStringKind) {               \
                    --sp;                                               \
                    copyWords(locals[next], *sp);                       \
                    pc += 5;                                            \
                }                                                       \
            }                                                           \
        }                                                               \
    } while (0)
// A value read where it stands (`read`, an entry or a field), stored by the
// StoreLocal at pc straight into its local, as the store would assign the
// copy the read pushes: the local takes its share before dropping what it
// held, which may be the last share of what holds the value. The `popped`
// slots below the stack top own nothing. A Ref in the local or the value
// leaves the two instructions to run as they are.
#define STORE_READ_INTO_LOCAL(read, popped)                                             \
    do {                                                                                \
        if (*pc == static_cast<std::uint8_t>(Opcode::StoreLocal)) {                     \
            Value& storeDest = locals[vh::core::LoadU32(pc + 1)];                       \
            if (VH_LIKELY(kindOf(storeDest) != kRefKind && kindOf(read) != kRefKind)) { \
                assignRead(storeDest, (read));                                          \
                sp -= (popped);                                                         \
                pc += 5;                                                                \
                DISPATCH();                                                             \
            }                                                                           \
        }                                                                               \
    } while (0)
#define FUSE_BRANCH_TOP()                                                                                             \
    do {                                                                                                              \
        if constexpr (!kInstrumented) {                                                                               \
            if ((*pc == static_cast<std::uint8_t>(Opcode::JumpIfFalse) ||                                             \
                 *pc == static_cast<std::uint8_t>(Opcode::JumpIfTrue))) {                                             \
                const bool jumpWhen = *pc == static_cast<std::uint8_t>(Opcode::JumpIfTrue);                           \
                const std::uint32_t target = vh::core::LoadU32(pc + 1);                                               \
                if (boolOf(sp[-1]) != jumpWhen) {                                                                     \
                    --sp;                                                                                             \
                    pc += 5;                                                                                          \
                } else if (cold.vm->jitBackEdgeCounts == nullptr || target > static_cast<std::uint64_t>(pc - code) || \
                           !cold.vm->jitBackEdgeCounts->countsBackEdges(frame->functionIndex)) {                      \
                    --sp;                                                                                             \
                    pc = code + target;                                                                               \
                }                                                                                                     \
            }                                                                                                         \
        }                                                                                                             \
    } while (0)

// A value whose kind nothing has checked yet (an element) on top: the jump
// after it joined as after a compare, when the value is a Bool.
#define FUSE_BRANCH_ON_BOOL()                               \
    do {                                                    \
        if (kindOf(sp[-1]) == kBoolKind) FUSE_BRANCH_TOP(); \
    } while (0)

// Two bodies only: the plain one, and one for every combination of
// instruments, which asks at run time which of them are on. Instrumented runs
// are slow by nature; each further body would cost its compile time on every
// build.
//
// The plain body runs only programs whose proof holds, from a fresh start (the
// entry frame at its function's entry): a resumed snapshot may stand anywhere
// with any stack. Everything else runs on the instrumented body, which checks
// everything and behaves the same with no instrument on.
Value VirtualMachine::runSelected(ExecutionContext& context) {
    const BytecodeProgram& program = *context.program;
    const CallFrame& entry = context.frames.front();
    const bool freshStart =
        context.frames.size() == 1 && context.handlers.empty() && entry.functionIndex < program.functions.size() &&
        entry.ip == program.functions[entry.functionIndex].entry && valueStack.size() == entry.stackBase;
    if (!pauseHook && !traceSink && profileCounters == nullptr && freshStart && codeProofHolds(program)) {
        // The plain body's field reads and writes then index the caches
        // without bounds: the proof holds every site and constant below these.
        program.fieldSites.prepare(program.code.size(), program.constants.size());
        return run<false, false, false>(context);
    }
    return run<true, true, true>(context);
}

template <bool kPause, bool kTrace, bool kProfile>
Value VirtualMachine::run(ExecutionContext& context) {
    constexpr bool kInstrumented = kPause || kTrace || kProfile;
    constexpr bool kChecked = kInstrumented;
    // One label per row of the opcode list, in its order: a row without a
    // handler names an undefined label, and a handler without a row leaves its
    // label unused, which the pragma above makes an error.
#define VH_LABEL_ADDRESS(name, ...) &&op_##name,
    static const void* const kLabels[] = {VH_OPCODE_LIST(VH_LABEL_ADDRESS)};
#undef VH_LABEL_ADDRESS
    // The internal instructions exist only in the plain body's copy of the
    // code (fused_code.h); the instrumented body treats them as invalid.
    // KeyRead runs in KeyConstant's handler, which tells them apart by their
    // byte: a label of its own reshaped the run loop, at 3 % more
    // instructions on calls and returns.
#define fused_KeyRead fused_KeyConstant
#define VH_FUSED_ADDRESS(name, ...) &&fused_##name,
    static const void* const kFusedLabels[] = {VH_FUSED_FORM_LIST(VH_FUSED_ADDRESS)};
#undef VH_FUSED_ADDRESS
#undef fused_KeyRead
    static const DispatchTable kDispatch = buildDispatchTable(
        kLabels, kInstrumented ? std::span<const void* const>() : std::span<const void* const>(kFusedLabels),
        &&op_invalid);
    // The plain body's tables while the JIT keeps counts, without and with
    // back edges (RELOAD_STACK chooses); the instrumented body has no
    // internal bytes and asks the JIT at every Call itself.
    static const DispatchTable kJitDispatch =
        kInstrumented ? kDispatch
                      : withJitCalls(kDispatch, &&call_asking_jit,
                                     {&&call_locals1_asking_jit, &&call_locals2_asking_jit, &&call_locals3_asking_jit});
    static const DispatchTable kCountingDispatch =
        kInstrumented ? kDispatch : withCountedBackEdges(kJitDispatch, &&fused_CountedBackEdge);

    const BytecodeProgram& program = *context.program;

    // Only pc, the code end (checked body), the locals pointer and the
    // operand stack top live in registers. Everything else a handler reads sits in this record,
    // whose address is published below: the compiler must then read it from
    // memory after every call instead of keeping a copy live across the call.
    // With fewer values competing for the callee-saved registers, the four
    // hot ones keep theirs, and pc is no longer reloaded and stored back on
    // every dispatch.
    // The plain body runs the copy with fused sequences; the instrumented
    // one the program's own code. Both have the same offsets.
    struct ColdState {
        const std::uint8_t* code;
        std::uint64_t codeSize;
        const Value* constants;
        std::uint64_t constantCount;
        const BytecodeFunction* functions;
        std::uint64_t functionCount;
        std::vector<CallFrame>* frames;
        std::vector<HandlerEntry>* handlers;
        LocalsStore* localsStore;
        VirtualMachine* vm;
        ExecutionContext* context;
        const BytecodeProgram* program;
        CallFrame* frame;
        std::uint64_t localCount;  // the checked body's bound on local indices
        Value* stackBottom;
        Value* stackLimit;
        Opcode pendingOp;
        std::uint64_t pendingIp;
        std::uint64_t calleeIndex;
        const BytecodeFunction* callee;
        std::uint64_t callSite;
        bool dropCallee;
        const Value* loaded;
        // The call depth (as the frame vector's size in bytes, compared
        // without a division by the record's size) and the locals this
        // execution may still take: the executions it runs inside hold the
        // rest, and they do not change while this one runs.
        std::uint64_t frameBytesLimit;
        std::uint64_t localsLimit;
        // One past the last frame a call may push without growing the frame
        // vector or passing the call depth (frameRoomEnd()); set again
        // wherever the vector may have moved.
        const CallFrame* frameRoomEnd;
        // Per function, its calls' record (the proof's CallShape): the
        // operand stack room its whole run needs among the rest, one load
        // nearer.
        const CallShape* callShapes;
        // The plain body's field caches (field_sites.h), which the run loop
        // reaches without the program: the slots biased by the code's address,
        // so that an instruction's end in the code finds its slot, and the
        // names by constant index.
        std::uintptr_t fieldSlotBias;
        const Runtime::InternedName* const* fieldNames;
        // The dispatch table, in memory: a host call may change it.
        const void* const* dispatch;
        // libraryCallsInSlots on entry (plain body).
        std::uint32_t libraryCalls;
        // While the JIT keeps counts (plain body): the fate of every function
        // of the program, so that a call tests its callee's in one load.
        const JitFate* jitFates;
        // The program's identity, which names the reads' records
        // (key_reads.h), one load nearer.
        std::uint64_t programIdentity;
        // The JIT counts' version that dispatch and jitFates were taken at
        // (JitCallCountMap::version; 0 before any).
        std::uint64_t jitVersion;
    } cold{kInstrumented ? program.code.data() : program.proof.runCode.data(),
           program.code.size(),
           program.constants.data(),
           program.constants.size(),
           program.functions.data(),
           program.functions.size(),
           &context.frames,
           &context.handlers,
           &context.locals,
           this,
           &context,
           &program,
           &context.frames.back(),
           0,
           nullptr,
           nullptr,
           Opcode::Add,
           0,
           0,
           nullptr,
           0,
           false,
           nullptr,
           (kMaxCallDepth - std::min<std::uint64_t>(context.outerFrames, kMaxCallDepth)) * sizeof(CallFrame),
           kMaxLocalSlots - std::min<std::uint64_t>(context.outerLocals, kMaxLocalSlots),
           nullptr,
           program.proof.callShapes.data(),
           kInstrumented ? 0
                         : reinterpret_cast<std::uintptr_t>(program.fieldSites.slotData()) -
                               reinterpret_cast<std::uintptr_t>(program.proof.runCode.data()),
           kInstrumented ? nullptr : program.fieldSites.nameData(),
           kDispatch.data(),
           kInstrumented ? 0 : libraryCallsInSlots(hostRegistry),
           nullptr,
           program.identity.value(),
           0};
    context.locals.setLimit(cold.localsLimit);
    asm volatile("" : : "r"(&cold) : "memory");
    const void* const* const& dispatch = cold.dispatch;
    const std::uint8_t* const& code = cold.code;
    const std::uint64_t& codeSize = cold.codeSize;
    const Value* const& constants = cold.constants;
    const std::uint64_t& constantCount = cold.constantCount;
    const BytecodeFunction* const& functions = cold.functions;
    const std::uint64_t& functionCount = cold.functionCount;
    CallFrame*& frame = cold.frame;
    std::uint64_t& localCount = cold.localCount;
    Value*& stackBottom = cold.stackBottom;
    Value*& stackLimit = cold.stackLimit;

    const std::uint8_t* pc = code;
    const std::uint8_t* const codeEnd = code + codeSize;
    Value* locals = nullptr;
#if defined(__GNUC__) && !defined(__clang__)
    // Left to itself, GCC keeps the top in memory across the whole loop, a
    // load and a store in nearly every handler; named, it stays in a
    // callee-saved register. Only a placement: the value is an ordinary
    // variable's.
    register Value* sp asm("r14") = nullptr;
#else
    Value* sp = nullptr;
#endif

    // Shared by the instructions that jump to a common tail (in memory too:
    // as registers they would cross calls and crowd out the hot state).
    Value pendingThrow;
    Opcode& pendingOp = cold.pendingOp;
    std::uint64_t& pendingIp = cold.pendingIp;
    std::uint64_t& calleeIndex = cold.calleeIndex;
    const BytecodeFunction*& callee = cold.callee;
    std::uint64_t& callSite = cold.callSite;
    bool& dropCallee = cold.dropCallee;
    const Value*& loaded = cold.loaded;

    // The instruments this execution started with.
    [[maybe_unused]] const PauseHook hook = kPause ? cold.vm->pauseHook : PauseHook();
    [[maybe_unused]] const TraceSink sink = kTrace ? cold.vm->traceSink : TraceSink();
    [[maybe_unused]] ProfileCounters* const counters = kProfile ? cold.vm->profileCounters : nullptr;
    [[maybe_unused]] const bool pauseOn = static_cast<bool>(hook);
    [[maybe_unused]] const bool traceOn = static_cast<bool>(sink);
    [[maybe_unused]] std::string traceLine;
    if (traceOn) traceLine.reserve(96);
    [[maybe_unused]] std::uint64_t lastTick = counters != nullptr ? __rdtsc() : 0;
    [[maybe_unused]] std::uint8_t lastOp = 0;

    if (frame->ip > codeSize) throwVMError("instruction pointer out of bounds", frame->ip);
    RELOAD_ALL();
    if constexpr (!kChecked) {
        // The entry frame's room; every call makes its callee's on entry.
        GROW_FOR(static_cast<std::ptrdiff_t>(cold.program->proof.stackRoom[frame->functionIndex]));
    }
    DISPATCH();

    // ---- instruments --------------------------------------------------------

instrument:
    __attribute__((unused));
    if constexpr (kInstrumented) {
        const std::uint64_t opIp = IP();
        const std::uint8_t op = *pc++;
        [[maybe_unused]] std::uint64_t tick = 0;
        if (kProfile && counters != nullptr) {
            tick = __rdtsc();
            (*counters)[kProfileTicksBase + lastOp] += tick - lastTick;
            ++(*counters)[op];
            const auto stackSize = static_cast<std::uint64_t>(DEPTH());
            if (stackSize > (*counters)[kProfileMaxStack]) (*counters)[kProfileMaxStack] = stackSize;
            const std::uint64_t localsSize = (*cold.localsStore).size();
            if (localsSize > (*counters)[kProfileMaxLocals]) (*counters)[kProfileMaxLocals] = localsSize;
        }
        if ((kPause && pauseOn) || (kTrace && traceOn)) {
            SYNC();
            const std::string_view name = frame->functionIndex < functionCount
                                              ? std::string_view(functions[frame->functionIndex].name)
                                              : std::string_view("<unknown>");
            if (kPause && pauseOn) {
                const PauseInfo info{cold.program,
                                     opIp,
                                     (*cold.frames).size(),
                                     static_cast<std::uint64_t>(DEPTH()),
                                     name,
                                     op,
                                     cold.program->findDebugEntry(static_cast<std::uint32_t>(opIp))};
                if (hook(info)) cold.vm->pauseExecution(*cold.context, opIp);
            }
            if (kTrace && traceOn) {
                char digits[24];
                const auto written = std::to_chars(digits, digits + sizeof digits, opIp);
                traceLine.clear();
                traceLine += "vm: ip=";
                traceLine.append(digits, written.ptr);
                traceLine += " fn=";
                traceLine += name;
                traceLine += " op=";
                traceLine += opcodeName(op);
                sink(traceLine);
            }
            // A hook may have run script code on this machine.
            RELOAD_STACK();
        }
        if (kProfile && counters != nullptr) {
            lastOp = op;
            lastTick = tick;
        }
        goto* dispatch[op];
    }

    // ---- data instructions --------------------------------------------------

op_Const : {
    NEED_OPERANDS(1);
    const std::uint32_t k = READ_U32();
    if (kChecked && VH_UNLIKELY(k >= constantCount)) FAIL("constant index out of bounds");
    ROOM_FOR(1);
    if (VH_UNLIKELY(kindOf(constants[k]) >= kStringKind)) {
        loaded = &constants[k];
        goto push_shared;
    }
    copyWords(*sp, constants[k]);
    ++sp;
    FUSE_NEXT_PUSH();
    DISPATCH();
}

op_LoadLocal : {
    NEED_OPERANDS(1);
    const std::uint32_t i = READ_U32();
    if (kChecked && VH_UNLIKELY(i >= localCount)) FAIL("local index out of bounds");
    ROOM_FOR(1);
    const Value& source = locals[i];
    if (VH_UNLIKELY(kindOf(source) >= kStringKind)) {
        loaded = &source;
        goto load_local_shared;
    }
    copyWords(*sp, source);
    ++sp;
    FUSE_NEXT_PUSH();
    DISPATCH();
}

    // Pushes of anything but a plain value take the calls (reference counts,
    // Refs) out here, so that no value of the plain path has to survive a
    // call: the hot state then keeps its registers.
load_local_shared : {
    // The containers the pushes below may read through first, then the
    // kinds a push only shares (texts, dictionaries, sets, functions) in
    // one test: a text or a dictionary handed to a callee no longer walks
    // the Ref test nor copyInto's test of the kind again.
    {
        const std::uint8_t kind = kindOf(*loaded);
        if constexpr (!kInstrumented) {
            if (kind == kStructKind) goto load_struct;
            if (kind == kArrayKind) goto load_array;
        }
        if (VH_LIKELY(static_cast<std::uint8_t>(kind - kStringKind) < kRefKind - kStringKind)) {
            sp->shareFrom(*loaded);
            ++sp;
            DISPATCH();
        }
    }
    loaded = Runtime::derefValue(loaded);
    if constexpr (!kInstrumented) {
        if (kindOf(*loaded) == kStructKind) goto load_struct;
        if (kindOf(*loaded) == kArrayKind) goto load_array;
    }
}
push_shared : {
    copyInto(*sp, *loaded);
    ++sp;
    DISPATCH();
}

    // A struct or array loaded only to read from it: `LoadLocal s;
    // StructGetField k` and `LoadLocal a; LoadLocal i; ArrLoad` push the field
    // or element straight from the local, without taking and dropping a share
    // of the container. Whatever would fail (or is not plain: Refs, a missing
    // field, an index out of range) runs instruction by instruction instead.
    // Not under instruments, which see every instruction.
load_struct:
    __attribute__((unused));
    {
        if (*pc == static_cast<std::uint8_t>(Opcode::StructGetField)) {
            const std::uint32_t k = vh::core::LoadU32(pc + 1);
            if (k < constantCount && kindOf(constants[k]) == kStringKind) {
                Runtime::StructObject* object = structOf(*loaded);
                if (object != nullptr) {
                    // The handler's own site (its pc is past the operand).
                    const Runtime::StructField* field = cold.program->fieldSites.cached(object->fields, k, IP() + 5);
                    if (field != nullptr) {
                        copyInto(*sp, field->second);
                        ++sp;
                        pc += 5;
                        DISPATCH();
                    }
                }
            }
        }
        // A container whose share the push takes (no test of its kind again).
        sp->shareFrom(*loaded);
        ++sp;
        DISPATCH();
    }

load_array:
    __attribute__((unused));
    {
        if (pc[0] == static_cast<std::uint8_t>(Opcode::LoadLocal) &&
            pc[5] == static_cast<std::uint8_t>(Opcode::ArrLoad)) {
            const std::uint32_t j = vh::core::LoadU32(pc + 1);
            if (kindOf(locals[j]) == kIntKind) {
                const std::int64_t index = intOf(locals[j]);
                Runtime::ArrayObject* array = arrayOf(*loaded);
                if (array != nullptr && index >= 0 &&
                    static_cast<std::uint64_t>(index) < array->storedValues().size()) {
                    copyInto(*sp, array->storedValues()[static_cast<std::size_t>(index)]);
                    ++sp;
                    pc += 6;
                    FUSE_BRANCH_ON_BOOL();
                    DISPATCH();
                }
                if (VH_UNLIKELY(array != nullptr && array->packed())) {
                    if (const std::uint8_t* packed = packedBoolAt(*array, index)) {
                        setBool(*sp, *packed != 0);
                        ++sp;
                        pc += 6;
                        FUSE_BRANCH_TOP();
                        DISPATCH();
                    }
                }
            }
        }
        // A container whose share the push takes (no test of its kind again).
        sp->shareFrom(*loaded);
        ++sp;
        DISPATCH();
    }

op_StoreLocal : {
    NEED_OPERANDS(1);
    const std::uint32_t i = READ_U32();
    if (kChecked && VH_UNLIKELY(i >= localCount)) FAIL("local index out of bounds");
    NEED_STACK(1);
    Value* dest = &locals[i];
    // Through an inout Ref, one step only.
    if (VH_UNLIKELY(kindOf(*dest) == kRefKind) && refOf(*dest) != nullptr) dest = refOf(*dest);
    if (VH_UNLIKELY(kindOf(sp[-1]) == kRefKind))
        detachForSlotStore(sp[-1], dest, (*cold.localsStore), cold.vm->globals);
    --sp;
    assignValue(*dest, std::move(*sp));
    DISPATCH();
}

op_LoadGlobal : {
    NEED_OPERANDS(1);
    const std::uint32_t g = READ_U32();
    if (VH_UNLIKELY(g >= cold.vm->globals.size())) FAIL("global index out of bounds");
    ROOM_FOR(1);
    copyInto(*sp, *Runtime::derefValue(&cold.vm->globals[g]));
    ++sp;
    DISPATCH();
}

op_StoreGlobal : {
    NEED_OPERANDS(1);
    const std::uint32_t g = READ_U32();
    if (VH_UNLIKELY(g >= cold.vm->globals.size())) FAIL("global index out of bounds");
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) == kRefKind)) detachForLongLivedStore(sp[-1], cold.vm->globals);
    --sp;
    assignValue(cold.vm->globals[g], std::move(*sp));
    DISPATCH();
}

op_RefLocal : {
    NEED_OPERANDS(1);
    const std::uint32_t i = READ_U32();
    if (kChecked && VH_UNLIKELY(i >= localCount)) FAIL("local index out of bounds");
    ROOM_FOR(1);
    Value* target = &locals[i];
    // References never chain through locals. (A Ref to a global found here
    // was made by a RefGlobal, which already noted it.)
    if (kindOf(*target) == kRefKind && refOf(*target) != nullptr) target = refOf(*target);
    setRef(*sp, target);
    ++sp;
    DISPATCH();
}

op_RefGlobal : {
    NEED_OPERANDS(1);
    const std::uint32_t g = READ_U32();
    if (VH_UNLIKELY(g >= cold.vm->globals.size())) FAIL("global index out of bounds");
    ROOM_FOR(1);
    Value* target = &cold.vm->globals[g];
    if (kindOf(*target) == kRefKind && refOf(*target) != nullptr) target = refOf(*target);
    cold.vm->globalRefsTaken_ = true;
    setRef(*sp, target);
    ++sp;
    DISPATCH();
}

op_Pop : {
    NEED_STACK(1);
    --sp;
    releaseSlot(*sp);
    DISPATCH();
}

op_Dup : {
    NEED_STACK(1);
    ROOM_FOR(1);
    copyInto(*sp, sp[-1]);
    ++sp;
    DISPATCH();
}

// ---- operators ----------------------------------------------------------

#define VH_GENERIC_ARITH(name, intExpr, floatExpr, intGuard, floatGuard) \
    op_##name : {                                                        \
        NEED_STACK(2);                                                   \
        Value& l = sp[-2];                                               \
        const Value& r = sp[-1];                                         \
        if (VH_LIKELY(kindOf(l) == kIntKind && kindOf(r) == kIntKind)) { \
            const std::int64_t a = intOf(l);                             \
            const std::int64_t b = intOf(r);                             \
            if (VH_LIKELY(intGuard)) {                                   \
                setInt(l, intExpr);                                      \
                --sp;                                                    \
                FUSE_STORE_TOP();                                        \
                DISPATCH();                                              \
            }                                                            \
        } else if (kindOf(l) == kFloatKind && kindOf(r) == kFloatKind) { \
            const double a = floatOf(l);                                 \
            const double b = floatOf(r);                                 \
            if (VH_LIKELY(floatGuard)) {                                 \
                setFloat(l, floatExpr);                                  \
                --sp;                                                    \
                FUSE_STORE_TOP();                                        \
                DISPATCH();                                              \
            }                                                            \
        }                                                                \
        pendingOp = Opcode::name;                                        \
        goto arithmetic_slow;                                            \
    }

    VH_GENERIC_ARITH(Add, wrapAdd(a, b), sumInOrder(a, b), true, true)
    VH_GENERIC_ARITH(Sub, wrapSub(a, b), a - b, true, true)
    VH_GENERIC_ARITH(Mul, wrapMul(a, b), productInOrder(a, b), true, true)
    VH_GENERIC_ARITH(Div, truncatingDiv(a, b), a / b, b != 0, b != 0.0)
    VH_GENERIC_ARITH(Mod, truncatingMod(a, b), std::fmod(a, b), b != 0, b != 0.0)
#undef VH_GENERIC_ARITH

arithmetic_slow : {
    SYNC();
    if (pendingOp == Opcode::Add && kindOf(sp[-2]) == kStringKind) {
        // s = s + x: the local about to take the sum may give up its share of
        // the text so that the sum appends in place. Not under instruments,
        // which could look at the local before the store.
        Value* owner = nullptr;
        if constexpr (!kInstrumented) {
            if (*pc == static_cast<std::uint8_t>(Opcode::StoreLocal)) owner = &locals[vh::core::LoadU32(pc + 1)];
        }
        if (appendStringInPlace(sp[-2], sp[-1], owner)) {
            --sp;
            DISPATCH();
        }
    }
    if (arithmeticSlow(pendingOp, sp[-2], sp[-1], IP()) == ArithmeticOutcome::ThrowError) {
        sp -= 2;
        pendingThrow = makeErrorStruct();
        pendingIp = IP();
        goto throw_pending;
    }
    --sp;
    DISPATCH();
}

// Int-typed forms: both operands must be Ints (std::bad_variant_access
// otherwise); the result overwrites the left operand's slot.
#define VH_INT_OP(name, setter, expr, fuse)                                          \
    op_##name : {                                                                    \
        NEED_STACK(2);                                                               \
        if (VH_UNLIKELY(kindOf(sp[-1]) != kIntKind || kindOf(sp[-2]) != kIntKind)) { \
            SYNC();                                                                  \
            throwBadVariantAccess();                                                 \
        }                                                                            \
        const std::int64_t a = intOf(sp[-2]);                                        \
        const std::int64_t b = intOf(sp[-1]);                                        \
        setter(sp[-2], expr);                                                        \
        --sp;                                                                        \
        fuse();                                                                      \
        DISPATCH();                                                                  \
    }

    VH_INT_OP(AddInt, setInt, wrapAdd(a, b), FUSE_STORE_TOP)
    VH_INT_OP(SubInt, setInt, wrapSub(a, b), FUSE_STORE_TOP)
    VH_INT_OP(MulInt, setInt, wrapMul(a, b), FUSE_STORE_TOP)
    VH_INT_OP(LtInt, setBool, a < b, FUSE_BRANCH_TOP)
    VH_INT_OP(LeInt, setBool, a <= b, FUSE_BRANCH_TOP)
    VH_INT_OP(GtInt, setBool, a > b, FUSE_BRANCH_TOP)
    VH_INT_OP(GeInt, setBool, a >= b, FUSE_BRANCH_TOP)
    VH_INT_OP(EqInt, setBool, a == b, FUSE_BRANCH_TOP)
    VH_INT_OP(NeqInt, setBool, a != b, FUSE_BRANCH_TOP)
#undef VH_INT_OP

    // Numbers compare as doubles, Ints included.
#define VH_RELATIONAL(name, op)                                                                        \
    op_##name : {                                                                                      \
        NEED_STACK(2);                                                                                 \
        const std::uint8_t lk = kindOf(sp[-2]);                                                        \
        const std::uint8_t rk = kindOf(sp[-1]);                                                        \
        if (VH_LIKELY((lk == kIntKind || lk == kFloatKind) && (rk == kIntKind || rk == kFloatKind))) { \
            const double a = lk == kIntKind ? static_cast<double>(intOf(sp[-2])) : floatOf(sp[-2]);    \
            const double b = rk == kIntKind ? static_cast<double>(intOf(sp[-1])) : floatOf(sp[-1]);    \
            setBool(sp[-2], a op b);                                                                   \
            --sp;                                                                                      \
            FUSE_BRANCH_TOP();                                                                         \
            DISPATCH();                                                                                \
        }                                                                                              \
        pendingOp = Opcode::name;                                                                      \
        goto relational_slow;                                                                          \
    }

    VH_RELATIONAL(Lt, <)
    VH_RELATIONAL(Le, <=)
    VH_RELATIONAL(Gt, >)
    VH_RELATIONAL(Ge, >=)
#undef VH_RELATIONAL

relational_slow : {
    SYNC();
    const bool result = relationalSlow(pendingOp, sp[-2], sp[-1], IP());
    --sp;
    releaseSlot(*sp);
    releaseSlot(sp[-1]);
    setBool(sp[-1], result);
    DISPATCH();
}

op_Eq:
op_Neq : {
    const bool negate = pc[-1] == static_cast<std::uint8_t>(Opcode::Neq);
    NEED_STACK(2);
    bool equal;
    if (kindOf(sp[-2]) == kIntKind && kindOf(sp[-1]) == kIntKind) {
        equal = intOf(sp[-2]) == intOf(sp[-1]);
    } else {
        equal = Runtime::valuesEqual(sp[-2], sp[-1]);
        releaseSlot(sp[-1]);
        releaseSlot(sp[-2]);
    }
    --sp;
    setBool(sp[-1], equal != negate);
    FUSE_BRANCH_TOP();
    DISPATCH();
}

op_Not : {
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) != kBoolKind)) FAIL("Not requires Bool operand");
    setBool(sp[-1], !boolOf(sp[-1]));
    DISPATCH();
}

#define VH_BITWISE(name, expr)                                                       \
    op_##name : {                                                                    \
        NEED_STACK(2);                                                               \
        if (VH_UNLIKELY(kindOf(sp[-2]) != kIntKind || kindOf(sp[-1]) != kIntKind)) { \
            FAIL("bitwise requires Int operands");                                   \
        }                                                                            \
        const std::int64_t a = intOf(sp[-2]);                                        \
        const std::int64_t b = intOf(sp[-1]);                                        \
        setInt(sp[-2], expr);                                                        \
        --sp;                                                                        \
        DISPATCH();                                                                  \
    }

    VH_BITWISE(BitAnd, a & b)
    VH_BITWISE(BitOr, a | b)
    VH_BITWISE(BitXor, a ^ b)
#undef VH_BITWISE

op_BitNot : {
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) != kIntKind)) FAIL("BitNot requires Int operand");
    setInt(sp[-1], ~intOf(sp[-1]));
    DISPATCH();
}

op_Shl:
op_Shr : {
    const bool left = pc[-1] == static_cast<std::uint8_t>(Opcode::Shl);
    NEED_STACK(2);
    if (VH_UNLIKELY(kindOf(sp[-2]) != kIntKind || kindOf(sp[-1]) != kIntKind)) FAIL("shift requires Int operands");
    // Read unsigned, so every negative count is out of range as well.
    const std::uint64_t count = static_cast<std::uint64_t>(intOf(sp[-1]));
    if (VH_UNLIKELY(count > 63)) FAIL("shift count out of range");
    const std::int64_t value = intOf(sp[-2]);
    setInt(sp[-2], left ? static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << count) : value >> count);
    --sp;
    DISPATCH();
}

    // ---- conversions, structs, arrays ---------------------------------------

    // Plain numbers and Bools convert inline, exactly as convertValue would;
    // Strings, Refs, failures and everything else go out of line.
op_ToFloat:
op_TryToFloat : {
    NEED_STACK(1);
    const std::uint8_t k = kindOf(sp[-1]);
    if (VH_LIKELY(k == kFloatKind)) DISPATCH();
    if (k == kIntKind) {
        setFloat(sp[-1], static_cast<double>(intOf(sp[-1])));
        // A Float divided by the converted Int: the Div's own Float path in
        // the same dispatch (a zero divisor is left to the Div).
        if constexpr (!kInstrumented) {
            if (*pc == static_cast<std::uint8_t>(Opcode::Div) && kindOf(sp[-2]) == kFloatKind &&
                floatOf(sp[-1]) != 0.0) {
                setFloat(sp[-2], floatOf(sp[-2]) / floatOf(sp[-1]));
                --sp;
                ++pc;
                FUSE_STORE_TOP();
            }
        }
        DISPATCH();
    }
    if (k == kBoolKind) {
        setFloat(sp[-1], boolOf(sp[-1]) ? 1.0 : 0.0);
        DISPATCH();
    }
    goto convert_slow;
}

op_ToInt:
op_TryToInt : {
    NEED_STACK(1);
    const std::uint8_t k = kindOf(sp[-1]);
    if (VH_LIKELY(k == kIntKind)) DISPATCH();
    if (k == kBoolKind) {
        setInt(sp[-1], boolOf(sp[-1]) ? 1 : 0);
        DISPATCH();
    }
    if (k == kFloatKind) {
        // Finite and inside [-2^63, 2^63) after truncation; TryToInt also
        // wants no fractional part. The rest fails or gives nil out of line.
        const double x = floatOf(sp[-1]);
        const double t = std::trunc(x);
        const bool whole = pc[-1] == static_cast<std::uint8_t>(Opcode::ToInt) || t == x;
        if (VH_LIKELY(whole && t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
            setInt(sp[-1], static_cast<std::int64_t>(t));
            DISPATCH();
        }
    }
    goto convert_slow;
}

op_ToBool:
op_TryToBool : {
    NEED_STACK(1);
    const std::uint8_t k = kindOf(sp[-1]);
    if (VH_LIKELY(k == kBoolKind)) DISPATCH();
    if (k == kIntKind) {
        setBool(sp[-1], intOf(sp[-1]) != 0);
        DISPATCH();
    }
    goto convert_slow;
}

op_ToString:
op_TryToString : {
    NEED_STACK(1);
    if (VH_LIKELY(kindOf(sp[-1]) == kIntKind)) {
        // Without instruments, which see every instruction, an Add of a
        // text and this Int's text is done at once (intTextStep).
        if constexpr (!kInstrumented) {
            if (*pc == static_cast<std::uint8_t>(Opcode::Add)) {
                SYNC();
                GO_ON_FROM(intTextStep(pc, sp, locals, *frame));
            }
        }
        SYNC();
        intTextInto(sp[-1]);
        DISPATCH();
    }
    goto convert_slow;
}

convert_slow : {
    const auto op = static_cast<Opcode>(pc[-1]);
    SYNC();
    convertInPlace(sp[-1], op, IP());
    DISPATCH();
}

op_Unwrap : {
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) == kNilKind)) FAIL("forced unwrap of nil");
    DISPATCH();
}

op_NewStruct : {
    NEED_OPERANDS(1);
    const std::uint32_t k = READ_U32();
    if (kChecked && VH_UNLIKELY(k >= constantCount)) FAIL("constant index out of bounds");
    if (kChecked && VH_UNLIKELY(kindOf(constants[k]) != kStringKind)) FAIL("NewStruct expects String constant");
    ROOM_FOR(1);
    SYNC();
    newStructInto(*sp, *cold.program, k, kChecked ? nullptr : cold.program->fieldSites.knownName(k));
    ++sp;
    DISPATCH();
}

op_StructGetField : {
    NEED_OPERANDS(1);
    const std::uint32_t k = READ_U32();
    if (kChecked && VH_UNLIKELY(k >= constantCount)) FAIL("constant index out of bounds");
    if (kChecked && VH_UNLIKELY(kindOf(constants[k]) != kStringKind)) FAIL("StructGetField expects String constant");
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) != kStructKind)) FAIL("StructGetField requires Struct base");
    Runtime::StructObject* object = structOf(sp[-1]);
    if (VH_UNLIKELY(object == nullptr)) FAIL("StructGetField: null struct");
    Runtime::StructField* field =
        kChecked ? cold.program->fieldSites.cached(object->fields, k, IP()) : CACHED_FIELD(object->fields, k, pc);
    if (VH_UNLIKELY(field == nullptr)) {
        SYNC();
        field = cold.program->fieldSites.lookup(object->fields, constants, constantCount, k, IP());
        if (VH_UNLIKELY(field == nullptr)) FAIL("unknown struct field: " + constants[k].asString());
    }
    // Copy assignment takes the field before the struct can go.
    sp[-1] = field->second;
    DISPATCH();
}

op_StructSetField : {
    NEED_OPERANDS(1);
    const std::uint32_t k = READ_U32();
    if (kChecked && VH_UNLIKELY(k >= constantCount)) FAIL("constant index out of bounds");
    if (kChecked && VH_UNLIKELY(kindOf(constants[k]) != kStringKind)) FAIL("StructSetField expects String constant");
    NEED_STACK(2);
    if (VH_UNLIKELY(kindOf(sp[-2]) != kStructKind)) FAIL("StructSetField requires Struct base");
    Runtime::StructObject* object = structOf(sp[-2]);
    if (VH_UNLIKELY(object == nullptr)) FAIL("StructSetField: null struct");
    if (VH_UNLIKELY(kindOf(sp[-1]) == kRefKind)) detachForLongLivedStore(sp[-1], cold.vm->globals);
    if (Runtime::StructField* field =
            kChecked ? cold.program->fieldSites.cached(object->fields, k, IP()) : CACHED_FIELD(object->fields, k, pc);
        VH_LIKELY(field != nullptr)) {
        assignValue(field->second, std::move(sp[-1]));
    } else {
        // A struct being built gets its fields in the same order every
        // time: the new one usually goes last, with nothing to move.
        const Runtime::InternedName* name = kChecked ? nullptr : cold.program->fieldSites.knownName(k);
        Runtime::StructField* added =
            name == nullptr ? nullptr
                            : object->fields.appendIfLast(Runtime::SharedName::fromRecord(name), std::move(sp[-1]));
        if (added != nullptr) {
            cold.program->fieldSites.rememberAt(IP(), static_cast<std::uint32_t>(added - object->fields.begin()));
        } else {
            SYNC();
            setStructField(*object, *cold.program, k, sp[-1], IP());
        }
    }
    --sp;
    releaseSlot(*sp);
    DISPATCH();
}

op_ArrLoad : {
    NEED_STACK(2);
    if (VH_UNLIKELY(kindOf(sp[-1]) != kIntKind)) {
        SYNC();
        throwBadVariantAccess();
    }
    const std::int64_t index = intOf(sp[-1]);
    if (VH_UNLIKELY(kindOf(sp[-2]) != kArrayKind)) {
        if constexpr (!kInstrumented) {
            if (borrowedOf(sp[-2]) != nullptr) goto element_read_borrowed;
        }
        FAIL_AT("ArrLoad: expected Array on stack", IP() - 1);
    }
    Runtime::ArrayObject* array = arrayOf(sp[-2]);
    if (VH_UNLIKELY(array == nullptr)) FAIL_AT("ArrLoad: expected Array on stack", IP() - 1);
    if (VH_UNLIKELY(index < 0 || static_cast<std::uint64_t>(index) >= array->storedValues().size())) {
        const std::uint8_t* packed = packedBoolAt(*array, index);
        if (packed == nullptr) FAIL_AT("ArrLoad: index out of range", IP() - 1);
        // Read before the array's share (maybe its last) goes.
        const bool b = *packed != 0;
        --sp;
        clearSlot(sp[-1]);
        setBool(sp[-1], b);
        DISPATCH();
    }
    --sp;
    sp[-1] = array->storedValues()[static_cast<std::size_t>(index)];
    DISPATCH();
}

op_ArrStore : {
    NEED_STACK(3);
    if (VH_UNLIKELY(kindOf(sp[-2]) != kIntKind)) {
        SYNC();
        throwBadVariantAccess();
    }
    const std::int64_t index = intOf(sp[-2]);
    if (VH_UNLIKELY(kindOf(sp[-3]) != kArrayKind)) {
        if constexpr (!kInstrumented) {
            if (borrowedOf(sp[-3]) != nullptr) goto element_write_borrowed;
        }
        FAIL_AT("ArrStore: expected Array on stack", IP() - 1);
    }
    Runtime::ArrayObject* array = arrayOf(sp[-3]);
    if (VH_UNLIKELY(array == nullptr)) FAIL_AT("ArrStore: expected Array on stack", IP() - 1);
    if (VH_UNLIKELY(index < 0 || static_cast<std::uint64_t>(index) >= array->storedValues().size())) {
        std::uint8_t* packed = packedBoolAt(*array, index);
        if (packed == nullptr) FAIL_AT("ArrStore: index out of range", IP() - 1);
        if (kindOf(sp[-1]) == kBoolKind) {
            *packed = boolOf(sp[-1]) ? 1 : 0;
            sp -= 2;
            clearSlot(sp[-1]);
            DISPATCH();
        }
        // Any other kind makes the Bools Values, for good.
        (void)array->values();
    }
    if (VH_UNLIKELY(kindOf(sp[-1]) == kRefKind)) detachForLongLivedStore(sp[-1], cold.vm->globals);
    assignValue(array->storedValues()[static_cast<std::size_t>(index)], std::move(sp[-1]));
    sp -= 2;
    clearSlot(sp[-1]);
    DISPATCH();
}

    // The array borrowed from the slot that holds it (fused_code.h): read or
    // written through that slot, the Int index checked. Anything else runs
    // as the instruction, on the share the original push would have made.
element_read_borrowed:
    __attribute__((unused));
    {
        const Value& holder = *borrowedOf(sp[-2]);
        if (VH_LIKELY(kindOf(holder) == kArrayKind)) {
            const Runtime::ArrayObject* array = arrayOf(holder);
            const std::int64_t index = intOf(sp[-1]);
            if (VH_LIKELY(array != nullptr && index >= 0 &&
                          static_cast<std::uint64_t>(index) < array->storedValues().size())) {
                const Value& element = array->storedValues()[static_cast<std::size_t>(index)];
                --sp;
                if (!ownsNothing(element))
                    GO_ON_FROM(pushElement(element, sp - 1, pc, cold.libraryCalls, *cold.program));
                copyWords(sp[-1], element);
                FUSE_BRANCH_ON_BOOL();
                DISPATCH();
            }
            if (VH_UNLIKELY(array != nullptr && array->packed())) {
                if (const std::uint8_t* packed = packedBoolAt(*array, index)) {
                    --sp;
                    setBool(sp[-1], *packed != 0);
                    FUSE_BRANCH_TOP();
                    DISPATCH();
                }
            }
        }
        copyInto(sp[-2], holder);
        goto op_ArrLoad;
    }

// The nil a borrowed element write leaves in the slot, dropped at once by a
// Pop after it.
#define VH_BORROWED_STORE_DONE()                             \
    do {                                                     \
        if (*pc == static_cast<std::uint8_t>(Opcode::Pop)) { \
            sp -= 3;                                         \
            ++pc;                                            \
            DISPATCH();                                      \
        }                                                    \
        sp -= 2;                                             \
        setNil(sp[-1]);                                      \
        DISPATCH();                                          \
    } while (0)
element_write_borrowed:
    __attribute__((unused));
    {
        const Value& holder = *borrowedOf(sp[-3]);
        if (VH_LIKELY(kindOf(holder) == kArrayKind)) {
            Runtime::ArrayObject* array = arrayOf(holder);
            const std::int64_t index = intOf(sp[-2]);
            if (VH_LIKELY(array != nullptr && index >= 0 &&
                          static_cast<std::uint64_t>(index) < array->storedValues().size())) {
                if (VH_UNLIKELY(kindOf(sp[-1]) == kRefKind)) {
                    SYNC();
                    detachForLongLivedStore(sp[-1], cold.vm->globals);
                }
                assignValue(array->storedValues()[static_cast<std::size_t>(index)], std::move(sp[-1]));
                VH_BORROWED_STORE_DONE();
            }
            if (VH_UNLIKELY(array != nullptr && array->packed()) && kindOf(sp[-1]) == kBoolKind) {
                if (std::uint8_t* packed = packedBoolAt(*array, index)) {
                    *packed = boolOf(sp[-1]) ? 1 : 0;
                    VH_BORROWED_STORE_DONE();
                }
            }
#undef VH_BORROWED_STORE_DONE
        }
        copyInto(sp[-3], holder);
        goto op_ArrStore;
    }

    // ---- control ------------------------------------------------------------

op_Jump : {
    NEED_OPERANDS(1);
    const std::uint32_t target = READ_U32();
    if (kChecked && VH_UNLIKELY(target > codeSize)) FAIL("jump target out of bounds");
    if (VH_UNLIKELY(cold.vm->jitBackEdgeCounts != nullptr) && target <= IP() - 5 &&
        cold.vm->jitBackEdgeCounts->countsBackEdges(frame->functionIndex)) {
        goto jump_counted;
    }
    pc = code + target;
    DISPATCH();
}

    // A back edge the JIT counts; out here, so that the plain jump keeps
    // nothing across the count's call.
jump_counted : {
    SYNC();
    ++cold.vm->jitCallCounts->at(frame->functionIndex).backEdges;
    pc = code + vh::core::LoadU32(pc - 4);
    DISPATCH();
}

op_JumpIfFalse:
op_JumpIfTrue : {
    const bool jumpWhen = pc[-1] == static_cast<std::uint8_t>(Opcode::JumpIfTrue);
    NEED_OPERANDS(1);
    const std::uint32_t target = READ_U32();
    NEED_STACK(1);
    if (VH_UNLIKELY(kindOf(sp[-1]) != kBoolKind)) {
        FAIL(jumpWhen ? "JumpIfTrue requires Bool condition" : "JumpIfFalse requires Bool condition");
    }
    --sp;
    if (boolOf(*sp) == jumpWhen) {
        if (kChecked && VH_UNLIKELY(target > codeSize)) FAIL("jump target out of bounds");
        if (VH_UNLIKELY(cold.vm->jitBackEdgeCounts != nullptr) && target <= IP() - 5 &&
            cold.vm->jitBackEdgeCounts->countsBackEdges(frame->functionIndex)) {
            SYNC();
            ++cold.vm->jitCallCounts->at(frame->functionIndex).backEdges;
        }
        pc = code + target;
    }
    DISPATCH();
}

op_JumpIfNil : {
    NEED_OPERANDS(1);
    const std::uint32_t target = READ_U32();
    NEED_STACK(1);
    if (kindOf(sp[-1]) == kNilKind) {
        --sp;
        if (kChecked && VH_UNLIKELY(target > codeSize)) FAIL("jump target out of bounds");
        pc = code + target;
    }
    DISPATCH();
}

op_PushHandler:
op_PushFlaggedHandler : {
    const std::uint32_t flagged = pc[-1] == static_cast<std::uint8_t>(Opcode::PushFlaggedHandler) ? 1 : 0;
    NEED_OPERANDS(1);
    const std::uint32_t target = READ_U32();
    if (kChecked && VH_UNLIKELY(target > codeSize)) FAIL("handler target out of bounds");
    SYNC();
    (*cold.handlers)
        .push_back(HandlerEntry{target, static_cast<std::uint64_t>(DEPTH()), (*cold.frames).size(), flagged});
    DISPATCH();
}

op_PopHandler : {
    if (VH_UNLIKELY((*cold.handlers).empty())) FAIL("handler stack underflow");
    (*cold.handlers).pop_back();
    DISPATCH();
}

op_Throw : {
    NEED_STACK(1);
    --sp;
    pendingThrow = std::move(*sp);
    pendingIp = IP();
    goto throw_pending;
}

op_TryFail : {
    NEED_STACK(1);
    SYNC();
    throwVMError(Runtime::formatTryFailure(sp[-1]), IP());
}

throw_pending : {
    SYNC();
    ThrowContext throwContext{(*cold.handlers), cold.program->functions, (*cold.frames), (*cold.localsStore), *cold.vm};
    (void)throwValue(throwContext, std::move(pendingThrow), pendingIp);
    RELOAD_ALL();
    DISPATCH();
}

// ---- calls --------------------------------------------------------------

// Whether a frame of count locals may be entered: the call depth and the
// locals the execution may still take.
#define VH_FRAME_FITS(store, count) \
    (frameBytes(*cold.frames) < cold.frameBytesLimit && (store).fits((count), cold.localsLimit))

// The one way into a callee: its frame, with its locals at calleeLocals
// (localsBase in the store, count of them, the arguments already in),
// becomes the current frame and its code runs. The caller's frame already
// holds its return address, and the frame vector has room or may grow.
#define VH_PUSH_FRAME(fn, index, site, localsBase, count, calleeLocals)                                           \
    do {                                                                                                          \
        (*cold.frames)                                                                                            \
            .push_back(CallFrame{(index), (fn)->entry, static_cast<std::uint64_t>(DEPTH()), (site), (localsBase), \
                                 (count), (calleeLocals)});                                                       \
        frame = &(*cold.frames).back();                                                                           \
        cold.frameRoomEnd = frameRoomEnd(*cold.frames, cold.frameBytesLimit);                                     \
        locals = (calleeLocals);                                                                                  \
        if constexpr (kChecked) localCount = (count);                                                             \
        /* The new frame already records the entry as its ip. */                                                  \
        if (kChecked && VH_UNLIKELY((fn)->entry > codeSize)) {                                                    \
            SYNC();                                                                                               \
            throwVMError("instruction pointer out of bounds", (fn)->entry);                                       \
        }                                                                                                         \
        pc = code + (fn)->entry;                                                                                  \
        DISPATCH();                                                                                               \
    } while (false)

// VH_PUSH_FRAME for a frame below cold.frameRoomEnd, which the vector holds
// where it stands, of the function whose CallShape is shape.
#define VH_PUSH_ROOMY_FRAME(shape, index, site, localsBase, calleeLocals)                                       \
    do {                                                                                                        \
        std::vector<CallFrame>& frames_ = *cold.frames;                                                         \
        if (frames_.size() == frames_.capacity()) __builtin_unreachable();                                      \
        const std::uint32_t entry_ = (shape)->entry;                                                            \
        frames_.push_back(CallFrame{(index), entry_, static_cast<std::uint64_t>(DEPTH()), (site), (localsBase), \
                                    (shape)->localCount, (calleeLocals)});                                      \
        frame = &frames_.back();                                                                                \
        locals = (calleeLocals);                                                                                \
        pc = code + entry_;                                                                                     \
        DISPATCH();                                                                                             \
    } while (false)

// Whether the plain body's call of the function whose CallShape is shape,
// its arguments from args up, needs none of the general entry's slow steps:
// the frame fits below frameRoomEnd (no overflow, no growth of the frame
// vector), the locals fit the store's current chunk and the execution's
// limit, and the operand stack already has the callee's room. Every bound is
// the record's, in bytes.
#define VH_CALL_IS_ROOMY(store, shape, args)                                            \
    (frame + 1 < cold.frameRoomEnd && (store).fitsInChunkBytes((shape)->localBytes) &&  \
     reinterpret_cast<const char*>(stackLimit) - reinterpret_cast<const char*>(args) >= \
         static_cast<std::ptrdiff_t>((shape)->roomBytes))

// The callee's locals for a roomy call (VH_CALL_IS_ROOMY): the arguments
// from args up to the top move in word by word, with no test per argument,
// and the slots past them become Nil, as the store hands out slots as a
// released frame left them. The loops run on pointers to the callee's
// slots, whose end is the store's new top, so that neither count stays live.
#define VH_FILL_ROOMY_LOCALS(store, shape, args, localsBase, calleeLocals)                                          \
    do {                                                                                                            \
        Value* const localsEnd_ = (store).takeInChunkBytes((shape)->localBytes, (shape)->localCount, (localsBase)); \
        (calleeLocals) = reinterpret_cast<Value*>(reinterpret_cast<char*>(localsEnd_) - (shape)->localBytes);       \
        Value* to_ = (calleeLocals);                                                                                \
        for (Value* from_ = (args); from_ != sp; ++from_, ++to_) moveArgumentWords(*to_, *from_);                   \
        for (; to_ != localsEnd_; ++to_) setNil(*to_);                                                              \
    } while (false)

// The plain body's Call of function f (pc past its operand), its arguments on
// the operand stack: when the call is roomy, the arguments move into the
// callee's locals word by word, with no test per argument, and the frame is
// pushed in place; anything else goes to `otherwise` with nothing changed.
#define VH_ENTER_ROOMY(f, otherwise)                                                                       \
    do {                                                                                                   \
        const CallShape* const shape_ = &cold.callShapes[(f)];                                             \
        LocalsStore& store = *cold.localsStore;                                                            \
        Value* const args = reinterpret_cast<Value*>(reinterpret_cast<char*>(sp) - shape_->argumentBytes); \
        if (VH_UNLIKELY(!VH_CALL_IS_ROOMY(store, shape_, args))) goto otherwise;                           \
        std::uint64_t localsBase;                                                                          \
        Value* calleeLocals;                                                                               \
        VH_FILL_ROOMY_LOCALS(store, shape_, args, localsBase, calleeLocals);                               \
        sp = args;                                                                                         \
        frame->ip = IP();                                                                                  \
        VH_PUSH_ROOMY_FRAME(shape_, (f), IP() - 5, localsBase, calleeLocals);                              \
    } while (false)

// Arguments (the top arity values) move into the callee's new locals;
// CallValue also drops the callee value below them. site is an
// expression, evaluated only where it is needed: pc stays at the call
// until the callee's entry.
#define VH_ENTER_FUNCTION(fn, index, site, drop)                                                                \
    do {                                                                                                        \
        /* Nothing here can throw before the frame is pushed but the overflow and the allocations, which write  \
           the state back first; until then the machine's copies of pc and the top are left as they were. */    \
        const std::uint32_t arity = (fn)->arity;                                                                \
        const std::uint32_t count = (fn)->localCount;                                                           \
        LocalsStore& store = *cold.localsStore;                                                                 \
        if (VH_UNLIKELY(!VH_FRAME_FITS(store, count))) {                                                        \
            SYNC();                                                                                             \
            throwVMError("stack overflow", (site));                                                             \
        }                                                                                                       \
        std::uint64_t localsBase;                                                                               \
        Value* calleeLocals;                                                                                    \
        if (VH_LIKELY(store.roomInChunk(count))) {                                                              \
            calleeLocals = store.takeInChunk(count, localsBase);                                                \
        } else {                                                                                                \
            SYNC();                                                                                             \
            calleeLocals = store.allocate(count, localsBase);                                                   \
        }                                                                                                       \
        /* Plain arguments move in a loop that calls nothing, so that the hot state keeps its registers; shares \
           go out of line. The loop runs on pointers: the arity then need not stay live. */                     \
        Value* const args = sp - arity;                                                                         \
        Value* from = args;                                                                                     \
        Value* to = calleeLocals;                                                                               \
        for (; from != sp && ownsNothing(*from); ++from, ++to) copyWords(*to, *from);                           \
        if (VH_UNLIKELY(from != sp)) moveArguments(to, from, static_cast<std::uint32_t>(sp - from));            \
        /* The store hands out slots as a released frame left them: Nil past the arguments. */                  \
        for (to = calleeLocals + arity; to < calleeLocals + count; ++to) setNil(*to);                           \
        sp = args;                                                                                              \
        if (drop) {                                                                                             \
            --sp;                                                                                               \
            releaseSlot(*sp);                                                                                   \
        }                                                                                                       \
        frame->ip = IP();                                                                                       \
        /* The callee's room for its whole run, made once. */                                                   \
        if constexpr (!kChecked) GROW_FOR(static_cast<std::ptrdiff_t>(cold.callShapes[(index)].stackRoom));     \
        if (VH_UNLIKELY((*cold.frames).size() == (*cold.frames).capacity())) cold.vm->valueStack.setTop(sp);    \
        VH_PUSH_FRAME(fn, index, site, localsBase, count, calleeLocals);                                        \
    } while (false)

op_Call : {
    NEED_OPERANDS(1);
    const std::uint32_t f = READ_U32();
    if (kChecked && VH_UNLIKELY(f >= functionCount)) FAIL("callee function index out of bounds");
    // The plain body comes here only when the JIT is off or lets the
    // function stay interpreted.
    if (kChecked && VH_UNLIKELY(cold.vm->jitCallCounts != nullptr) && !cold.vm->jitCallCounts->staysInterpreted(f)) {
        callee = &functions[f];
        callSite = IP() - 5;
        calleeIndex = f;
        goto jit_call;
    }
    if constexpr (kChecked) {
        callee = &functions[f];
        callSite = IP() - 5;
        calleeIndex = f;
    } else {
        // The plain body enters straight from here: the callee, its index and
        // the call site stay in registers instead of going through the cold
        // record, to be read back a few instructions later on the way to the
        // callee's first dispatch.
        VH_ENTER_ROOMY(f, call_general);
    call_general:
        // f read again, so that it need not stay live through the copies.
        calleeIndex = vh::core::LoadU32(pc - 4);
        callee = &functions[calleeIndex];
        callSite = IP() - 5;
    }
}
call_interpreted : {
    if (kChecked && VH_UNLIKELY(callee->localCount < callee->arity)) {
        FAIL_AT("function localCount < arity", callSite);
    }
    if (kChecked && VH_UNLIKELY(DEPTH() < callee->arity)) FAIL_AT("call stack underflow (not enough args)", callSite);
    dropCallee = false;
    goto enter_function;
}

    // Counting, first-call compilation and the native fast path, which
    // pushes the result and finishes the instruction.
jit_call : {
    SYNC();
    const JitCallOutcome outcome = cold.vm->jitCall(*cold.context, calleeIndex, callSite, pendingThrow, pendingIp);
    RELOAD_STACK();
    if (outcome == JitCallOutcome::Interpret) goto call_interpreted;
    if (outcome == JitCallOutcome::Threw) goto throw_pending;
    DISPATCH();
}

    // The plain body's Call while the JIT keeps counts (kJitDispatch): a
    // function that stays interpreted costs only this test of its fate.
call_asking_jit:
    __attribute__((unused));
    if constexpr (!kInstrumented) {
        const std::uint32_t f = vh::core::LoadU32(pc);
        if (cold.jitFates[f] != JitFate::Interpreted) {
            pc += 4;
            callee = &functions[f];
            callSite = IP() - 5;
            calleeIndex = f;
            goto jit_call;
        }
    }
    goto op_Call;

op_CallValue : {
    NEED_OPERANDS(1);
    (void)READ_U32();
    // The plain body's fast call lies after the other handlers, so that
    // adding it moved none of them against the cache lines.
    if constexpr (!kChecked) goto call_value_roomy;
}
call_value_general : {
    const std::uint32_t argCount = vh::core::LoadU32(pc - 4);
    callSite = IP() - 5;
    if (VH_UNLIKELY(static_cast<std::uint64_t>(DEPTH()) < std::uint64_t{argCount} + 1)) {
        FAIL_AT("call stack underflow (not enough args for indirect call)", callSite);
    }
    const Value& target = *Runtime::derefValue(&sp[-static_cast<std::ptrdiff_t>(argCount) - 1]);
    if (VH_UNLIKELY(kindOf(target) != kFunctionKind || target.hasNullReference())) {
        FAIL_AT("indirect call requires function value", callSite);
    }
    const Runtime::FunctionObject& function = *target.asFunction();
    if (VH_UNLIKELY(!function.isVmFunction)) FAIL_AT("indirect call requires VM function value", callSite);
    if (VH_UNLIKELY(function.functionIndex >= functionCount)) {
        FAIL_AT("callee function index out of bounds", callSite);
    }
    calleeIndex = function.functionIndex;
    callee = &functions[calleeIndex];
    if (VH_UNLIKELY(callee->arity != argCount)) FAIL_AT("indirect call arity mismatch", callSite);
    if (VH_UNLIKELY(callee->localCount < callee->arity)) FAIL_AT("function localCount < arity", callSite);
    if (VH_UNLIKELY(cold.vm->jitCallCounts != nullptr) && !cold.vm->jitCallCounts->staysInterpreted(calleeIndex)) {
        // The callee value leaves first, the arguments moving down over it:
        // the JIT's step then sees them as a Call leaves them, and counts,
        // compiles and enters the callee as it would for a Call.
        Value* const args = sp - argCount;
        releaseSlot(args[-1]);
        moveArguments(args - 1, args, argCount);
        --sp;
        goto jit_call;
    }
    dropCallee = true;
    goto enter_function;
}

op_CallStructMethod : {
    NEED_OPERANDS(2);
    const std::uint32_t k = READ_U32();
    const std::uint32_t argCount = READ_U32();
    callSite = IP() - 9;
    if (VH_UNLIKELY(k >= constantCount)) FAIL_AT("struct method call constant index out of bounds", callSite);
    if (VH_UNLIKELY(kindOf(constants[k]) != kStringKind)) {
        FAIL_AT("struct method call expects string method name constant", callSite);
    }
    if (VH_UNLIKELY(argCount == 0)) FAIL_AT("struct method call requires argCount >= 1", callSite);
    if (VH_UNLIKELY(static_cast<std::uint64_t>(DEPTH()) < argCount)) {
        FAIL_AT("call stack underflow (not enough args)", callSite);
    }
    const Value& receiver = *Runtime::derefValue(&sp[-static_cast<std::ptrdiff_t>(argCount)]);
    if (VH_UNLIKELY(kindOf(receiver) != kStructKind || receiver.hasNullReference())) {
        FAIL_AT("struct method call requires Struct receiver", callSite);
    }
    const std::string& typeName = receiver.asStruct()->typeName;
    const std::string& method = constants[k].asString();
    SYNC();
    const std::optional<std::size_t> resolved = cold.program->resolveStructMethod(typeName, method);
    if (VH_UNLIKELY(!resolved)) FAIL_AT("unknown struct method: " + typeName + "." + method, callSite);
    calleeIndex = *resolved;
    callee = &functions[calleeIndex];
    if (VH_UNLIKELY(callee->arity != argCount)) {
        SYNC();
        throwMethodArityMismatch(*callee, argCount, callSite);
    }
    if (VH_UNLIKELY(callee->localCount < callee->arity)) FAIL_AT("function localCount < arity", callSite);
    dropCallee = false;
    goto enter_function;
}

enter_function : { VH_ENTER_FUNCTION(callee, calleeIndex, callSite, dropCallee); }

op_MakeFunction : {
    NEED_OPERANDS(1);
    const std::uint32_t f = READ_U32();
    if (VH_UNLIKELY(f >= functionCount)) FAIL_AT("function index out of bounds", IP() - 5);
    ROOM_FOR(1);
    SYNC();
    newFunctionInto(*sp, f);
    ++sp;
    DISPATCH();
}

// Drops the callee's locals, its frame and the handlers it pushed, and
// resumes the caller.
#define LEAVE_FRAME()                                                                                   \
    do {                                                                                                \
        (*cold.localsStore).releaseFrame(frame->locals, frame->localsBase);                             \
        (*cold.frames).pop_back();                                                                      \
        while (!(*cold.handlers).empty() && (*cold.handlers).back().frameDepth > (*cold.frames).size()) \
            (*cold.handlers).pop_back();                                                                \
        frame = &(*cold.frames).back();                                                                 \
        pc = code + frame->ip;                                                                          \
        locals = frame->locals;                                                                         \
        if constexpr (kChecked) localCount = frame->localCount;                                         \
    } while (false)

op_Return : {
    NEED_STACK(1);
    Value* result = sp - 1;
    if (VH_UNLIKELY(frame == (*cold.frames).data())) {
        // The entry frame: the value leaves the execution, and with it
        // every Ref into its locals.
        Value returned = detachedValue(*result);
        releaseSlot(*result);
        sp = result;
        SYNC();
        return returned;
    }
    // The usual case: the callee left exactly its result, not a Ref, which
    // then already stands at its caller's top, and the top stays where it
    // is. Anything else goes out of line, where the call that detaches a
    // Ref cannot make this path read the frame and the store again.
    if (VH_UNLIKELY(kindOf(*result) == kRefKind || result != stackBottom + frame->stackBase)) goto return_general;
}
    // Where a fused return joins, its result in place.
return_leave:
    __attribute__((unused));
    {
        LEAVE_FRAME();
        DISPATCH();
    }

return_general : {
    Value* result = sp - 1;
    if (kindOf(*result) == kRefKind) detachFromReleasedLocals(*result, frame->localsBase, (*cold.localsStore));
    if (result != stackBottom + frame->stackBase) goto return_reshaped;
    LEAVE_FRAME();
    DISPATCH();
}

    // A callee that left more than its result, or popped into its caller's
    // values.
return_reshaped : {
    Value* result = sp - 1;
    const std::uint64_t callerStackSize = frame->stackBase;
    LEAVE_FRAME();
    Value* callerTop = stackBottom + callerStackSize;
    if (callerTop < result) {
        for (Value* p = callerTop; p != result; ++p) releaseSlot(*p);
        moveInto(*callerTop, *result);
    } else {
        // The callee popped into its caller's values; the stack is filled
        // back up to the caller's height with Nils before the result.
        const std::ptrdiff_t resultAt = result - stackBottom;
        sp = result + 1;
        GROW_FOR(callerTop - result + 1);
        result = stackBottom + resultAt;
        callerTop = stackBottom + callerStackSize;
        moveInto(*callerTop, *result);
        for (Value* p = result; p != callerTop; ++p) setNil(*p);
    }
    sp = callerTop + 1;
    DISPATCH();
}

// ---- fused forms (plain body only) ---------------------------------------

// pc stands one past the sequence's first opcode byte. Whatever is not a
// plain value (or not the kinds the fast path takes) leaves the sequence
// to run instruction by instruction from its first one, a LoadLocal,
// whose bytes are those of the original code from the operand on. The
// Int compares and arithmetic and the generic stores and pushes have a
// byte for each form of the second operand (a local, or a constant of the
// kind the handler takes), so they neither decode the form nor test a
// constant's kind as they run; the generic compares and the generic
// stores with a trailing Jump read the operation from the original byte
// in the middle of the sequence and select the second operand's array
// (as a branch it was laid out as a detour out of the handler and back).
// The generic Add, Sub or Mul named by the byte at `opAt`, of two Floats or
// two Ints (which wrap), into `slot`, pushed there when `pushes`, then on
// at `next`, a StoreLocal there joined when `joins`; operands of any other
// kinds fall past it.
#define VH_GENERIC_INTO(slot, l, r, opAt, pushes, joins, next)                      \
    do {                                                                            \
        const std::uint8_t op_ = *(opAt);                                           \
        const bool adds_ = op_ == static_cast<std::uint8_t>(Opcode::Add);           \
        const bool subtracts_ = op_ == static_cast<std::uint8_t>(Opcode::Sub);      \
        if (VH_LIKELY(kindOf(l) == kFloatKind && kindOf(r) == kFloatKind)) {        \
            setFloat(slot, addSubOrMul(adds_, subtracts_, floatOf(l), floatOf(r))); \
            if (pushes) ++sp;                                                       \
            pc = (next);                                                            \
            if (joins) FUSE_STORE_TOP();                                            \
            DISPATCH();                                                             \
        }                                                                           \
        if (kindOf(l) == kIntKind && kindOf(r) == kIntKind) {                       \
            setInt(slot, addSubOrMul(adds_, subtracts_, intOf(l), intOf(r)));       \
            if (pushes) ++sp;                                                       \
            pc = (next);                                                            \
            if (joins) FUSE_STORE_TOP();                                            \
            DISPATCH();                                                             \
        }                                                                           \
    } while (0)

#define VH_FUSED_FIRST()                   \
    const std::uint8_t* const at = pc - 1; \
    const Value& l = locals[vh::core::LoadU32(at + 1)]
// The Int operation a shared handler runs, read from the sequence's own
// instruction: a generic one with an Int constant has its Int form's byte.
#define VH_INT_OPERATION()                                                            \
    addSubOrMul(at[kFusedOperationAt] == static_cast<std::uint8_t>(Opcode::AddInt) || \
                    at[kFusedOperationAt] == static_cast<std::uint8_t>(Opcode::Add),  \
                at[kFusedOperationAt] == static_cast<std::uint8_t>(Opcode::SubInt) || \
                    at[kFusedOperationAt] == static_cast<std::uint8_t>(Opcode::Sub),  \
                a, b)
#define VH_SECOND_Local() const Value& r = locals[vh::core::LoadU32(at + kFusedSecondAt + 1)]
#define VH_SECOND_Const() const Value& r = constants[vh::core::LoadU32(at + kFusedSecondAt + 1)]
#define VH_SECOND_IS_INT_Local() (kindOf(r) == kIntKind)
#define VH_SECOND_IS_INT_Const() true
#define VH_FUSED_OPERANDS()                                                              \
    VH_FUSED_FIRST();                                                                    \
    const std::uint32_t second = vh::core::LoadU32(at + kFusedSecondAt + 1);             \
    const Value* const secondBase = operandBase(at + kFusedSecondAt, locals, constants); \
    const Value& r = secondBase[second]

// -- compares and branches

// A compare and the branch that tests it. A taken back edge is left to
// the branch instruction itself, with the compare's Bool pushed as the
// original code pushes it (the proof made room for it), so that the JIT
// counts it exactly as before.
#define VH_FUSED_BRANCH_AT(holds, lastAt, length)                                            \
    do {                                                                                     \
        const bool jumpWhen = at[lastAt] == static_cast<std::uint8_t>(Opcode::JumpIfTrue);   \
        pc = at + (length);                                                                  \
        if ((holds) == jumpWhen) {                                                           \
            const std::uint32_t target = vh::core::LoadU32(at + (lastAt) + 1);               \
            if (VH_UNLIKELY(target <= static_cast<std::uint64_t>((at - code) + (lastAt)))) { \
                setBool(*sp, jumpWhen);                                                      \
                ++sp;                                                                        \
                pc = at + (lastAt) + 1;                                                      \
                goto op_JumpIfFalse;                                                         \
            }                                                                                \
            pc = code + target;                                                              \
        }                                                                                    \
        DISPATCH();                                                                          \
    } while (0)
#define VH_FUSED_BRANCH_TO(holds) VH_FUSED_BRANCH_AT(holds, kFusedLastAt, kFusedLength)

// One handler per compare and form, so that the compare is the machine's
// own, not a lookup of its truth bits.
#define VH_FUSED_INT_BRANCH(name, holds, form)                                   \
    fused_##name : {                                                             \
        if constexpr (!kInstrumented) {                                          \
            VH_FUSED_FIRST();                                                    \
            VH_SECOND_##form();                                                  \
            if (VH_LIKELY(kindOf(l) == kIntKind && VH_SECOND_IS_INT_##form())) { \
                const std::int64_t a = intOf(l);                                 \
                const std::int64_t b = intOf(r);                                 \
                VH_FUSED_BRANCH_TO(holds);                                       \
            }                                                                    \
        }                                                                        \
        goto op_LoadLocal;                                                       \
    }
    VH_FUSED_INT_BRANCH(BranchLtInt, a < b, Local)
    VH_FUSED_INT_BRANCH(BranchLeInt, a <= b, Local)
    VH_FUSED_INT_BRANCH(BranchGtInt, a > b, Local)
    VH_FUSED_INT_BRANCH(BranchGeInt, a >= b, Local)
    VH_FUSED_INT_BRANCH(BranchEqInt, a == b, Local)
    VH_FUSED_INT_BRANCH(BranchNeqInt, a != b, Local)
    VH_FUSED_INT_BRANCH(BranchLtIntConst, a < b, Const)
    VH_FUSED_INT_BRANCH(BranchLeIntConst, a <= b, Const)
    VH_FUSED_INT_BRANCH(BranchGtIntConst, a > b, Const)
    VH_FUSED_INT_BRANCH(BranchGeIntConst, a >= b, Const)
    VH_FUSED_INT_BRANCH(BranchEqIntConst, a == b, Const)
    VH_FUSED_INT_BRANCH(BranchNeqIntConst, a != b, Const)
#undef VH_FUSED_INT_BRANCH

// An Int element compared with an Int local and branched on, the element
// read where it stands. An array or index local holding a Ref, anything but
// an array, an index out of range, an element or bound of another kind runs
// the sequence instruction by instruction, which raises what it raises
// where it did.
fused_ElementBranchBelow:
fused_ElementBranchAbove : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& container = locals[vh::core::LoadU32(at + 1)];
        const Value& index = locals[vh::core::LoadU32(at + kElementBranchIndexAt + 1)];
        const Value& bound = locals[vh::core::LoadU32(at + kElementBranchBoundAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind && kindOf(bound) == kIntKind)) {
            const Runtime::ArrayObject* array = arrayOf(container);
            const std::int64_t i = intOf(index);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                if (VH_LIKELY(kindOf(element) == kIntKind)) {
                    const std::int64_t a = intOf(element);
                    const std::int64_t b = intOf(bound);
                    const unsigned order = a < b ? 0u : a == b ? 1u : 2u;
                    VH_FUSED_BRANCH_AT(((kCompareTruth[at[kElementBranchCompareAt]] >> order) & 1u) != 0,
                                       kElementBranchJumpAt, kElementBranchLength);
                }
            }
        }
    }
    goto op_LoadLocal;
}

// An Int local compared with an Int field of a record a local holds and
// branched on, the field read where it stands. A Ref in either local, a
// field not at its remembered slot or of another kind, or anything but an
// Int on the left runs the sequence instruction by instruction, which raises
// what it raises where it did.
fused_FieldBranch:
fused_FieldBranchNegated : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& l = locals[vh::core::LoadU32(at + 1)];
        const Value& holder = locals[vh::core::LoadU32(at + kFieldBranchHolderAt + 1)];
        if (VH_LIKELY(kindOf(l) == kIntKind && kindOf(holder) == kStructKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field = CACHED_FIELD(
                    object->fields, vh::core::LoadU32(at + kFieldBranchGetAt + 1), at + kFieldBranchCompareAt);
                if (VH_LIKELY(field != nullptr && kindOf(field->second) == kIntKind)) {
                    const std::int64_t a = intOf(l);
                    const std::int64_t b = intOf(field->second);
                    const unsigned order = a < b ? 0u : a == b ? 1u : 2u;
                    VH_FUSED_BRANCH_AT(((kCompareTruth[at[kFieldBranchCompareAt]] >> order) & 1u) != 0,
                                       kFieldBranchJumpAt, kFieldBranchLength);
                }
            }
        }
    }
    goto op_LoadLocal;
}

// A local tested for nil: the jump taken on Nil, the Pop after it skipped on
// anything else, without the push and drop of a share between them. A Ref
// runs as the instructions.
fused_BranchNilLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& v = locals[vh::core::LoadU32(at + 1)];
        if (VH_LIKELY(kindOf(v) != kRefKind)) {
            pc = kindOf(v) == kNilKind ? code + vh::core::LoadU32(at + kNilTestJumpAt + 1) : at + kNilTestLength;
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

    // Numbers compare as doubles, Ints included, as the instruction does;
    // NaN is unordered.
fused_BranchLt:
fused_BranchLe:
fused_BranchGt:
fused_BranchGe : {
    if constexpr (!kInstrumented) {
        VH_FUSED_OPERANDS();
        const std::uint8_t lk = kindOf(l);
        const std::uint8_t rk = kindOf(r);
        if (VH_LIKELY((lk == kIntKind || lk == kFloatKind) && (rk == kIntKind || rk == kFloatKind))) {
            const double a = lk == kIntKind ? static_cast<double>(intOf(l)) : floatOf(l);
            const double b = rk == kIntKind ? static_cast<double>(intOf(r)) : floatOf(r);
            const unsigned order = a < b ? 0u : a == b ? 1u : a > b ? 2u : 3u;
            VH_FUSED_BRANCH_TO(((kCompareTruth[at[kFusedOperationAt]] >> order) & 1u) != 0);
        }
    }
    goto op_LoadLocal;
}
#undef VH_FUSED_BRANCH_TO

// -- stores, with or without a Jump

// An arithmetic stored into a local that holds a plain value (not a Ref,
// nothing to release), then maybe a Jump. The Int forms take the Jump
// themselves, so that each ends in its own indirect jump (the loop's head
// predicted from the loop's own end): while the JIT keeps counts, the
// counting dispatch table sends them to fused_CountedBackEdge first (see
// there). The generic ones with a Jump ask for the counts here and, with
// them, run the Jump instruction itself, which counts back edges.
#define VH_FUSED_STORED(withJump)                                     \
    do {                                                              \
        if (withJump) {                                               \
            if (VH_LIKELY(!countsBackEdges(cold.vm))) {               \
                pc = code + vh::core::LoadU32(at + kFusedLength + 1); \
                DISPATCH();                                           \
            }                                                         \
            pc = at + kFusedLength + 1;                               \
            goto op_Jump;                                             \
        }                                                             \
        pc = at + kFusedLength;                                       \
        DISPATCH();                                                   \
    } while (0)

// Int-typed: one handler each, the operation, the form and the Jump known
// here. A destination that already holds an Int keeps its kind word.
#define VH_FUSED_INT_STORE(name, expr, form, withJump)                                                         \
    fused_##name : {                                                                                           \
        if constexpr (!kInstrumented) {                                                                        \
            VH_FUSED_FIRST();                                                                                  \
            VH_SECOND_##form();                                                                                \
            Value& dest = locals[vh::core::LoadU32(at + kFusedLastAt + 1)];                                    \
            if (VH_LIKELY(kindOf(dest) < kStringKind && kindOf(l) == kIntKind && VH_SECOND_IS_INT_##form())) { \
                const std::int64_t a = intOf(l);                                                               \
                const std::int64_t b = intOf(r);                                                               \
                setInt(dest, expr);                                                                            \
                if (withJump) {                                                                                \
                    pc = code + vh::core::LoadU32(at + kFusedLength + 1);                                      \
                    DISPATCH();                                                                                \
                }                                                                                              \
                pc = at + kFusedLength;                                                                        \
                DISPATCH();                                                                                    \
            }                                                                                                  \
        }                                                                                                      \
        goto op_LoadLocal;                                                                                     \
    }
    VH_FUSED_INT_STORE(StoreAddInt, wrapAdd(a, b), Local, false)
    VH_FUSED_INT_STORE(StoreSubInt, wrapSub(a, b), Local, false)
    VH_FUSED_INT_STORE(StoreMulInt, wrapMul(a, b), Local, false)
    // A loop's end more often than not: one handler for the three, which
    // costs less compile time than the operation's decoding costs at run time.
fused_StoreJumpAddInt:
fused_StoreJumpSubInt:
    VH_FUSED_INT_STORE(StoreJumpMulInt, VH_INT_OPERATION(), Local, true)
    VH_FUSED_INT_STORE(StoreAddIntConst, wrapAdd(a, b), Const, false)
    VH_FUSED_INT_STORE(StoreSubIntConst, wrapSub(a, b), Const, false)
    VH_FUSED_INT_STORE(StoreMulIntConst, wrapMul(a, b), Const, false)
fused_StoreJumpAddIntConst:
fused_StoreJumpSubIntConst:
    VH_FUSED_INT_STORE(StoreJumpMulIntConst, VH_INT_OPERATION(), Const, true)
#undef VH_FUSED_INT_STORE

    // Generic, the second operand a local: Ints wrap as above, two Floats
    // take the Float operation.
fused_StoreAdd:
fused_StoreSub:
fused_StoreMul : {
    if constexpr (!kInstrumented) {
        VH_FUSED_FIRST();
        VH_SECOND_Local();
        Value& dest = locals[vh::core::LoadU32(at + kFusedLastAt + 1)];
        if (VH_LIKELY(kindOf(dest) < kStringKind)) {
            VH_GENERIC_INTO(dest, l, r, at + kFusedOperationAt, false, false, at + kFusedLength);
        }
    }
    goto op_LoadLocal;
}

    // Generic with a Float constant: only a Float first operand is taken.
fused_StoreAddFloatConst:
fused_StoreSubFloatConst:
fused_StoreMulFloatConst : {
    if constexpr (!kInstrumented) {
        VH_FUSED_FIRST();
        VH_SECOND_Const();
        Value& dest = locals[vh::core::LoadU32(at + kFusedLastAt + 1)];
        if (VH_LIKELY(kindOf(dest) < kStringKind && kindOf(l) == kFloatKind)) {
            const std::uint8_t op = at[kFusedOperationAt];
            setFloat(dest, addSubOrMul(op == static_cast<std::uint8_t>(Opcode::Add),
                                       op == static_cast<std::uint8_t>(Opcode::Sub), floatOf(l), floatOf(r)));
            pc = at + kFusedLength;
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

    // Generic with a trailing Jump, the second operand either form.
fused_StoreJumpAdd:
fused_StoreJumpSub:
fused_StoreJumpMul : {
    if constexpr (!kInstrumented) {
        VH_FUSED_OPERANDS();
        Value& dest = locals[vh::core::LoadU32(at + kFusedLastAt + 1)];
        if (VH_LIKELY(kindOf(dest) < kStringKind)) {
            const std::uint8_t op = at[kFusedOperationAt];
            const bool adds = op == static_cast<std::uint8_t>(Opcode::Add);
            const bool subtracts = op == static_cast<std::uint8_t>(Opcode::Sub);
            if (kindOf(l) == kIntKind && kindOf(r) == kIntKind) {
                const std::int64_t a = intOf(l);
                const std::int64_t b = intOf(r);
                setInt(dest, addSubOrMul(adds, subtracts, a, b));
                VH_FUSED_STORED(true);
            }
            if (VH_LIKELY(kindOf(l) == kFloatKind && kindOf(r) == kFloatKind)) {
                const double a = floatOf(l);
                const double b = floatOf(r);
                setFloat(dest, addSubOrMul(adds, subtracts, a, b));
                VH_FUSED_STORED(true);
            }
        }
    }
    goto op_LoadLocal;
}
#undef VH_FUSED_STORED

// -- counting loops

// A counting loop's step, then its head's test in the same dispatch. The
// counter holds an Int, so it owns nothing and takes the sum in place; the
// step is an Int constant and the head compares that counter (the loader
// checked both) with a local or an Int constant. Reached only where no
// back edge is counted: while the JIT keeps counts, the counting dispatch
// table sends these bytes to fused_CountedBackEdge first. A limit in a
// local that holds no Int runs the head as its own instruction. `leaves`
// says whether the head's branch jumps (out of the loop): the usual loops
// have it and their step of 1 fixed, the rest read the step from its
// constant and the exit from the head's compare and branch.
#define VH_FUSED_LOOP(name, expr, leaves, form)                                                   \
    fused_##name : {                                                                              \
        if constexpr (!kInstrumented) {                                                           \
            const std::uint8_t* const at = pc - 1;                                                \
            Value& counter = locals[vh::core::LoadU32(at + 1)];                                   \
            if (VH_LIKELY(kindOf(counter) == kIntKind)) {                                         \
                const std::int64_t a = intOf(counter);                                            \
                const std::int64_t b = VH_STEP_##name;                                            \
                const std::int64_t i = (expr);                                                    \
                replaceInt(counter, i);                                                           \
                const std::uint8_t* const head = code + vh::core::LoadU32(at + kFusedLength + 1); \
                const Value& limit = VH_LIMIT_##form;                                             \
                if (VH_LIKELY(VH_LIMIT_IS_INT_##form)) {                                          \
                    const std::int64_t n = intOf(limit);                                          \
                    /* Staying in the loop falls through to its own indirect jump. */             \
                    if (VH_UNLIKELY(leaves)) {                                                    \
                        pc = code + vh::core::LoadU32(head + kFusedLastAt + 1);                   \
                        DISPATCH();                                                               \
                    }                                                                             \
                    pc = head + kFusedLength;                                                     \
                    DISPATCH();                                                                   \
                }                                                                                 \
                pc = head;                                                                        \
                DISPATCH();                                                                       \
            }                                                                                     \
        }                                                                                         \
        goto op_LoadLocal;                                                                        \
    }
// The usual loops step by 1, which the loader checked.
#define VH_STEP_LoopAddIntLe 1
#define VH_STEP_LoopAddIntLt 1
#define VH_STEP_LoopAddIntLeConst 1
#define VH_STEP_LoopAddIntLtConst 1
#define VH_STEP_LoopSubInt intOf(constants[vh::core::LoadU32(at + kFusedSecondAt + 1)])
#define VH_STEP_LoopSubIntConst VH_STEP_LoopSubInt
#define VH_LIMIT_Local locals[vh::core::LoadU32(head + kFusedSecondAt + 1)]
#define VH_LIMIT_Const constants[vh::core::LoadU32(head + kFusedSecondAt + 1)]
#define VH_LIMIT_IS_INT_Local (kindOf(limit) == kIntKind)
#define VH_LIMIT_IS_INT_Const true
// Whether the head's compare of i with n and its branch jump.
#define VH_HEAD_JUMPS                                                                   \
    ((((kCompareTruth[head[kFusedOperationAt]] ^ kBranchOnFalse[head[kFusedLastAt]]) >> \
       (2u * static_cast<unsigned>(i > n) + static_cast<unsigned>(i == n))) &           \
      1u) != 0)
    VH_FUSED_LOOP(LoopAddIntLe, wrapAdd(a, b), !(i <= n), Local)
    VH_FUSED_LOOP(LoopAddIntLt, wrapAdd(a, b), !(i < n), Local)
    // The other heads share a handler, which reads the step's operation too.
fused_LoopAddInt:
    VH_FUSED_LOOP(LoopSubInt, VH_INT_OPERATION(), VH_HEAD_JUMPS, Local)
    VH_FUSED_LOOP(LoopAddIntLeConst, wrapAdd(a, b), !(i <= n), Const)
    VH_FUSED_LOOP(LoopAddIntLtConst, wrapAdd(a, b), !(i < n), Const)
fused_LoopAddIntConst:
    VH_FUSED_LOOP(LoopSubIntConst, VH_INT_OPERATION(), VH_HEAD_JUMPS, Const)
#undef VH_HEAD_JUMPS
#undef VH_STEP_LoopAddIntLe
#undef VH_STEP_LoopAddIntLt
#undef VH_STEP_LoopAddIntLeConst
#undef VH_STEP_LoopAddIntLtConst
#undef VH_STEP_LoopSubInt
#undef VH_STEP_LoopSubIntConst
#undef VH_LIMIT_Local
#undef VH_LIMIT_Const
#undef VH_LIMIT_IS_INT_Local
#undef VH_LIMIT_IS_INT_Const
#undef VH_FUSED_LOOP

// While the JIT keeps counts, the counting loop steps and the Int stores
// with a trailing Jump arrive here. In a function whose back edges are
// counted, the step or store is made as its instructions make it and the
// Jump runs as its own instruction, which counts the edge; anywhere else
// the plain handler runs, which takes the Jump itself.
fused_CountedBackEdge : {
    if constexpr (!kInstrumented) {
        VH_FUSED_OPERANDS();
        if (!cold.vm->jitCallCounts->countsBackEdges(frame->functionIndex)) goto* kDispatch[*at];
        Value& dest = locals[vh::core::LoadU32(at + kFusedLastAt + 1)];
        if (kindOf(dest) < kStringKind && kindOf(l) == kIntKind && kindOf(r) == kIntKind) {
            const std::int64_t a = intOf(l);
            const std::int64_t b = intOf(r);
            setInt(dest, VH_INT_OPERATION());
            pc = at + kFusedLength + 1;
            goto op_Jump;
        }
    }
    goto op_LoadLocal;
}

// -- element updates

// (Here, before the pushes: placed among the element handlers, or the
// borrowed element write given an inline copy of plain words, the run loop's
// handlers fell elsewhere against the cache lines, juliaset 0.27 -> 0.31 s
// with the same instructions.)

// An element of an array held by a local, at an Int index a local holds,
// combined in place: with a local or constant (two Ints, or by the generic
// operations two Floats) or with the product of one and an element of an
// array a local holds (all three Floats, or all three Ints; Ints wrap as the
// instructions wrap them, the product is rounded before the sum as its own
// instruction rounds it). The old and new element are plain numbers, so the
// write touches no share. A Ref in any local, a non-array, a non-Int or
// out-of-range index or any other kind runs the sequence instruction by
// instruction, which raises what it raises where it did.
#define VH_ELEMENT_OF_LOCALS()                                                                                         \
    Value* element = nullptr;                                                                                          \
    {                                                                                                                  \
        const Value& container = locals[vh::core::LoadU32(at + 1)];                                                    \
        const Value& index = locals[vh::core::LoadU32(at + kElementUpdateIndexAt + 1)];                                \
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind)) {                                 \
            Runtime::ArrayObject* const array = arrayOf(container);                                                    \
            const std::int64_t i = intOf(index);                                                                       \
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) \
                element = &array->storedValues()[static_cast<std::size_t>(i)];                                         \
        }                                                                                                              \
    }
fused_ElementStepInt:
fused_ElementStep : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_ELEMENT_OF_LOCALS()
        const Value& x =
            factorBase(at + kElementStepXAt, locals, constants)[vh::core::LoadU32(at + kElementStepXAt + 1)];
        if (VH_LIKELY(element != nullptr)) {
            const std::uint8_t op = at[kElementStepOperationAt];
            const bool adds = addsBy(op);
            const bool subtracts = subtractsBy(op);
            if (kindOf(*element) == kIntKind && kindOf(x) == kIntKind) {
                replaceInt(*element, addSubOrMul(adds, subtracts, intOf(*element), intOf(x)));
                pc = at + kElementStepLength;
                DISPATCH();
            }
            if (at[0] == fusedByte(FusedForm::ElementStep) && kindOf(*element) == kFloatKind &&
                kindOf(x) == kFloatKind) {
                setFloat(*element, addSubOrMul(adds, subtracts, floatOf(*element), floatOf(x)));
                pc = at + kElementStepLength;
                DISPATCH();
            }
        }
    }
    goto op_LoadLocal;
}
// The same at an Int constant index (`at[0] = at[0] + 1`): an Int element
// stepped by an Int. A Ref in either local, a non-array, an index out of
// range or any other kind runs the sequence instruction by instruction.
fused_CellStepInt : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& container = locals[vh::core::LoadU32(at + 1)];
        const Value& x =
            factorBase(at + kElementStepXAt, locals, constants)[vh::core::LoadU32(at + kElementStepXAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(x) == kIntKind)) {
            Runtime::ArrayObject* const array = arrayOf(container);
            // The loader took the constant for an Int.
            const std::int64_t i = intOf(constants[vh::core::LoadU32(at + kElementUpdateIndexAt + 1)]);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                if (VH_LIKELY(kindOf(element) == kIntKind)) {
                    const std::uint8_t op = at[kElementStepOperationAt];
                    replaceInt(element, addSubOrMul(addsBy(op), subtractsBy(op), intOf(element), intOf(x)));
                    pc = at + kElementStepLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}
fused_ElementUpdate : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_ELEMENT_OF_LOCALS()
        const Value& x =
            factorBase(at + kElementUpdateXAt, locals, constants)[vh::core::LoadU32(at + kElementUpdateXAt + 1)];
        const Value& source = locals[vh::core::LoadU32(at + kElementUpdateSourceAt + 1)];
        const Value& sourceIndex = locals[vh::core::LoadU32(at + kElementUpdateSourceIndexAt + 1)];
        if (VH_LIKELY(element != nullptr && kindOf(source) == kArrayKind && kindOf(sourceIndex) == kIntKind)) {
            const Runtime::ArrayObject* const from = arrayOf(source);
            const std::int64_t j = intOf(sourceIndex);
            if (VH_LIKELY(from != nullptr && j >= 0 && static_cast<std::uint64_t>(j) < from->storedValues().size())) {
                const Value& y = from->storedValues()[static_cast<std::size_t>(j)];
                const bool adds = at[kElementUpdateOperationAt] == static_cast<std::uint8_t>(Opcode::Add);
                if (VH_LIKELY(kindOf(*element) == kFloatKind && kindOf(x) == kFloatKind && kindOf(y) == kFloatKind)) {
                    const double product = productInOrder(floatOf(x), floatOf(y));
                    const double v = floatOf(*element);
                    setFloat(*element, adds ? v + product : v - product);
                    pc = at + kElementUpdateLength;
                    DISPATCH();
                }
                if (kindOf(*element) == kIntKind && kindOf(x) == kIntKind && kindOf(y) == kIntKind) {
                    const std::int64_t product = wrapMul(intOf(x), intOf(y));
                    const std::int64_t v = intOf(*element);
                    replaceInt(*element, adds ? wrapAdd(v, product) : wrapSub(v, product));
                    pc = at + kElementUpdateLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}
#undef VH_ELEMENT_OF_LOCALS

// -- pushes

// An arithmetic whose result is pushed: Int-typed ones on two Ints, the
// generic ones on two Ints (wrapping) or two Floats.
#define VH_FUSED_INT_PUSH(name, expr, form)                                      \
    fused_##name : {                                                             \
        if constexpr (!kInstrumented) {                                          \
            VH_FUSED_FIRST();                                                    \
            VH_SECOND_##form();                                                  \
            if (VH_LIKELY(kindOf(l) == kIntKind && VH_SECOND_IS_INT_##form())) { \
                const std::int64_t a = intOf(l);                                 \
                const std::int64_t b = intOf(r);                                 \
                setInt(*sp, expr);                                               \
                ++sp;                                                            \
                pc = at + kFusedPushLength;                                      \
                DISPATCH();                                                      \
            }                                                                    \
        }                                                                        \
        goto op_LoadLocal;                                                       \
    }
    VH_FUSED_INT_PUSH(PushAddInt, wrapAdd(a, b), Local)
    VH_FUSED_INT_PUSH(PushSubInt, wrapSub(a, b), Local)
    VH_FUSED_INT_PUSH(PushMulInt, wrapMul(a, b), Local)
    VH_FUSED_INT_PUSH(PushAddIntConst, wrapAdd(a, b), Const)
    VH_FUSED_INT_PUSH(PushSubIntConst, wrapSub(a, b), Const)
    VH_FUSED_INT_PUSH(PushMulIntConst, wrapMul(a, b), Const)
#undef VH_FUSED_INT_PUSH

// The reductions of an Int `a` by an Int constant `b` that the local and
// stack-top forms below make in one dispatch, each with what it takes not
// to fail (a shift's count read unsigned, as op_Shr reads it: a negative
// count is out of range).
#define VH_INT_CONST_REDUCTIONS(X)              \
    X(ModIntConst, truncatingMod(a, b), b != 0) \
    X(BitAndIntConst, a& b, true)               \
    X(ShrIntConst, a >> b, static_cast<std::uint64_t>(b) <= 63)

// A local reduced by an Int constant where the operation cannot fail (as
// the stack-top forms below take it), a StoreLocal after it joined; the
// pair pushed by one dispatch, as LoadLocal pushes a constant after it.
#define VH_PUSH_INT_CONST(name, expr, takes)                                                     \
    fused_##name : {                                                                             \
        if constexpr (!kInstrumented) {                                                          \
            VH_FUSED_FIRST();                                                                    \
            const std::int64_t b = intOf(constants[vh::core::LoadU32(at + kFusedSecondAt + 1)]); \
            if (VH_LIKELY(kindOf(l) == kIntKind && (takes))) {                                   \
                const std::int64_t a = intOf(l);                                                 \
                setInt(*sp, expr);                                                               \
                ++sp;                                                                            \
                pc = at + kFusedPushLength;                                                      \
                FUSE_STORE_TOP();                                                                \
                DISPATCH();                                                                      \
            }                                                                                    \
        }                                                                                        \
        goto op_LoadLocal;                                                                       \
    }
#define VH_PUSH_REDUCTION(name, expr, takes) VH_PUSH_INT_CONST(Push##name, expr, takes)
    VH_INT_CONST_REDUCTIONS(VH_PUSH_REDUCTION)
#undef VH_PUSH_REDUCTION
#undef VH_PUSH_INT_CONST

fused_PushAdd:
fused_PushSub:
fused_PushMul : {
    if constexpr (!kInstrumented) {
        VH_FUSED_FIRST();
        VH_SECOND_Local();
        VH_GENERIC_INTO(*sp, l, r, at + kFusedOperationAt, true, false, at + kFusedPushLength);
    }
    goto op_LoadLocal;
}

fused_PushAddFloatConst:
fused_PushSubFloatConst:
fused_PushMulFloatConst : {
    if constexpr (!kInstrumented) {
        VH_FUSED_FIRST();
        VH_SECOND_Const();
        if (VH_LIKELY(kindOf(l) == kFloatKind)) {
            const std::uint8_t op = at[kFusedOperationAt];
            setFloat(*sp, addSubOrMul(op == static_cast<std::uint8_t>(Opcode::Add),
                                      op == static_cast<std::uint8_t>(Opcode::Sub), floatOf(l), floatOf(r)));
            ++sp;
            pc = at + kFusedPushLength;
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

// -- the stack top

// The stack top combined with a local or constant pushed after it, the
// result left in the top's slot: Ints (the generic Add, Sub and Mul with an
// Int constant among them) wrap; the generic operations with a local take
// two Ints or two Floats; with a Float constant, a Float top; the Div by a
// power of two, an Int top, by the Div's own shift. Anything else pushes
// and leaves the operation to itself. A store after it is joined as after
// the operation.
#define VH_TOP_SECOND_Local() const Value& r = locals[vh::core::LoadU32(at + 1)]
#define VH_TOP_SECOND_Const() const Value& r = constants[vh::core::LoadU32(at + 1)]
#define VH_TOP_INT(name, expr, form, first)                                           \
    fused_##name : {                                                                  \
        if constexpr (!kInstrumented) {                                               \
            const std::uint8_t* const at = pc - 1;                                    \
            VH_TOP_SECOND_##form();                                                   \
            if (VH_LIKELY(kindOf(sp[-1]) == kIntKind && VH_SECOND_IS_INT_##form())) { \
                const std::int64_t a = intOf(sp[-1]);                                 \
                const std::int64_t b = intOf(r);                                      \
                setInt(sp[-1], expr);                                                 \
                pc = at + kTopFormLength;                                             \
                FUSE_STORE_TOP();                                                     \
                DISPATCH();                                                           \
            }                                                                         \
        }                                                                             \
        goto op_##first;                                                              \
    }
    VH_TOP_INT(TopAddInt, wrapAdd(a, b), Local, LoadLocal)
    VH_TOP_INT(TopSubInt, wrapSub(a, b), Local, LoadLocal)
    VH_TOP_INT(TopMulInt, wrapMul(a, b), Local, LoadLocal)
    VH_TOP_INT(TopAddIntConst, wrapAdd(a, b), Const, Const)
    VH_TOP_INT(TopSubIntConst, wrapSub(a, b), Const, Const)
    VH_TOP_INT(TopMulIntConst, wrapMul(a, b), Const, Const)
    VH_TOP_INT(TopDivIntConst, shiftingDiv(a, static_cast<std::uint64_t>(b)), Const, Const)
#undef VH_TOP_INT

// The stack top reduced by an Int constant where the operation cannot fail:
// an Int top, and a divisor or shift count the instruction takes. Anything
// else pushes the constant and leaves the operation to itself.
#define VH_TOP_INT_CONST(name, expr, takes)                                     \
    fused_##name : {                                                            \
        if constexpr (!kInstrumented) {                                         \
            const std::uint8_t* const at = pc - 1;                              \
            const std::int64_t b = intOf(constants[vh::core::LoadU32(at + 1)]); \
            if (VH_LIKELY(kindOf(sp[-1]) == kIntKind && (takes))) {             \
                const std::int64_t a = intOf(sp[-1]);                           \
                setInt(sp[-1], expr);                                           \
                pc = at + kTopFormLength;                                       \
                FUSE_STORE_TOP();                                               \
                DISPATCH();                                                     \
            }                                                                   \
        }                                                                       \
        goto op_Const;                                                          \
    }
#define VH_TOP_REDUCTION(name, expr, takes) VH_TOP_INT_CONST(Top##name, expr, takes)
    VH_INT_CONST_REDUCTIONS(VH_TOP_REDUCTION)
#undef VH_TOP_REDUCTION
#undef VH_TOP_INT_CONST
#undef VH_INT_CONST_REDUCTIONS

fused_TopAdd:
fused_TopSub:
fused_TopMul : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_TOP_SECOND_Local();
        VH_GENERIC_INTO(sp[-1], sp[-1], r, at + kTopFormOperationAt, false, true, at + kTopFormLength);
    }
    goto op_LoadLocal;
}

fused_TopAddFloatConst:
fused_TopSubFloatConst:
fused_TopMulFloatConst:
fused_TopDivFloatConst : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_TOP_SECOND_Const();
        if (VH_LIKELY(kindOf(sp[-1]) == kFloatKind)) {
            const std::uint8_t op = at[kTopFormOperationAt];
            const double a = floatOf(sp[-1]);
            const double b = floatOf(r);
            setFloat(sp[-1], op == static_cast<std::uint8_t>(Opcode::Div)
                                 ? a / b
                                 : addSubOrMul(op == static_cast<std::uint8_t>(Opcode::Add),
                                               op == static_cast<std::uint8_t>(Opcode::Sub), a, b));
            pc = at + kTopFormLength;
            FUSE_STORE_TOP();
            DISPATCH();
        }
    }
    goto op_Const;
}

// The stack top with an element of an array in a local: the array must be
// held directly and the index an Int in range; the generic operation takes
// two Ints or two Floats, the Int one two Ints (both wrap). A generic Add or
// Sub right after, of two Ints or two Floats, is run here too (the
// accumulation of a dot product), then a StoreLocal as after any stack-top
// operation. Anything else runs the first LoadLocal as itself.
fused_TopElementInt:
fused_TopElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& container = locals[vh::core::LoadU32(at + 1)];
        const Value& index = locals[vh::core::LoadU32(at + kTopElementIndexAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind)) {
            const Runtime::ArrayObject* array = arrayOf(container);
            const std::int64_t i = intOf(index);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                const std::uint8_t op = at[kTopElementOperationAt];
                const bool intOperation = *at == fusedByte(FusedForm::TopElementInt);
                const bool adds = op == static_cast<std::uint8_t>(intOperation ? Opcode::AddInt : Opcode::Add);
                const bool subtracts = op == static_cast<std::uint8_t>(intOperation ? Opcode::SubInt : Opcode::Sub);
                if (VH_LIKELY(intOperation ? kindOf(sp[-1]) == kIntKind && kindOf(element) == kIntKind &&
                                                 combinePlainNumbers(sp[-1], sp[-1], element, adds, subtracts)
                                           : combinePlainNumbers(sp[-1], sp[-1], element, adds, subtracts))) {
                    pc = at + kTopElementLength;
                    const std::uint8_t next = *pc;
                    const bool nextAdds = next == static_cast<std::uint8_t>(Opcode::Add);
                    if ((nextAdds || next == static_cast<std::uint8_t>(Opcode::Sub)) &&
                        combinePlainNumbers(sp[-2], sp[-2], sp[-1], nextAdds, !nextAdds)) {
                        --sp;
                        ++pc;
                    }
                    FUSE_STORE_TOP();
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// s = s + a[k], the sum, the array and the index in locals: two Ints (which
// wrap) or, by the generic Add, two Floats, written over the sum where it
// stands; nothing is pushed and no share of the array is taken. A Ref in any
// of the locals, an index out of range, a packed array or other kinds run the
// sequence instruction by instruction, which raises what it raises.
fused_AddElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        Value& sum = locals[vh::core::LoadU32(at + 1)];
        const Value& container = locals[vh::core::LoadU32(at + kAddElementArrayAt + 1)];
        const Value& index = locals[vh::core::LoadU32(at + kAddElementIndexAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind)) {
            const Runtime::ArrayObject* array = arrayOf(container);
            const std::int64_t i = intOf(index);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                if (VH_LIKELY(kindOf(sum) == kIntKind && kindOf(element) == kIntKind)) {
                    replaceInt(sum, wrapAdd(intOf(sum), intOf(element)));
                    pc = at + kAddElementLength;
                    DISPATCH();
                }
                if (at[kAddElementOperationAt] == static_cast<std::uint8_t>(Opcode::Add) && kindOf(sum) == kFloatKind &&
                    kindOf(element) == kFloatKind) {
                    setFloat(sum, sumInOrder(floatOf(sum), floatOf(element)));
                    pc = at + kAddElementLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}
#undef VH_TOP_SECOND_Local
#undef VH_TOP_SECOND_Const
#undef VH_FUSED_OPERANDS
#undef VH_FUSED_FIRST
#undef VH_SECOND_Local
#undef VH_SECOND_Const
#undef VH_SECOND_IS_INT_Local
#undef VH_SECOND_IS_INT_Const
#undef VH_INT_OPERATION

// -- elements

// An element written from locals (the value from a local or a constant):
// the array is written through the local that holds it, and nothing is left
// on the stack, as after the Pop. A Ref in any of the locals, a non-array, a
// non-Int or out-of-range index runs the sequence instruction by
// instruction, which raises what it raises.
fused_StoreElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& container = locals[vh::core::LoadU32(at + 1)];
        const Value& index = locals[vh::core::LoadU32(at + kStoreElementIndexAt + 1)];
        const Value& value =
            operandBase(at + kStoreElementValueAt, locals, constants)[vh::core::LoadU32(at + kStoreElementValueAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind && kindOf(value) != kRefKind)) {
            Runtime::ArrayObject* array = arrayOf(container);
            const std::int64_t i = intOf(index);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                pc = at + kStoreElementLength;
                if (VH_LIKELY(ownsNothing(element) && ownsNothing(value))) {
                    copyWords(element, value);
                } else {
                    assignCopy(element, value);
                }
                DISPATCH();
            }
            if (VH_UNLIKELY(array != nullptr && array->packed()) && kindOf(value) == kBoolKind) {
                if (std::uint8_t* packed = packedBoolAt(*array, i)) {
                    *packed = boolOf(value) ? 1 : 0;
                    pc = at + kStoreElementLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// `a[i] = b[j]` with every operand in a local: the element is copied from
// array to array in place, neither array's share touched, nothing left on
// the stack. Both arrays held directly, both indices Ints in range and no
// Ref read; anything else runs the sequence instruction by instruction. The
// element's new share is taken before its old one is dropped, and b's local
// keeps b alive whatever the old value held; a[i] = a[i] changes nothing.
fused_CopyElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& target = locals[vh::core::LoadU32(at + 1)];
        const Value& targetIndex = locals[vh::core::LoadU32(at + kCopyElementIndexAt + 1)];
        const Value& source = locals[vh::core::LoadU32(at + kCopyElementSourceAt + 1)];
        const Value& sourceIndex = locals[vh::core::LoadU32(at + kCopyElementSourceIndexAt + 1)];
        if (VH_LIKELY(kindOf(target) == kArrayKind && kindOf(targetIndex) == kIntKind && kindOf(source) == kArrayKind &&
                      kindOf(sourceIndex) == kIntKind)) {
            Runtime::ArrayObject* to = arrayOf(target);
            const Runtime::ArrayObject* from = arrayOf(source);
            const std::int64_t i = intOf(targetIndex);
            const std::int64_t j = intOf(sourceIndex);
            if (VH_LIKELY(to != nullptr && from != nullptr && i >= 0 &&
                          static_cast<std::uint64_t>(i) < to->storedValues().size() && j >= 0 &&
                          static_cast<std::uint64_t>(j) < from->storedValues().size())) {
                Value& element = to->storedValues()[static_cast<std::size_t>(i)];
                const Value& value = from->storedValues()[static_cast<std::size_t>(j)];
                if (VH_LIKELY(kindOf(value) != kRefKind)) {
                    pc = at + kCopyElementLength;
                    if (VH_LIKELY(ownsNothing(element) && ownsNothing(value))) {
                        copyWords(element, value);
                    } else if (&element != &value) {
                        assignCopy(element, value);
                    }
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// An element read from locals into a local that holds no Ref: the element
// (no Ref either) is assigned to the local as the store would assign its
// copy. A Ref in the array or index local, a non-array, a non-Int or
// out-of-range index runs the sequence instruction by instruction.
fused_LoadElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& container = locals[vh::core::LoadU32(at + 1)];
        const Value& index = locals[vh::core::LoadU32(at + kLoadElementIndexAt + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kLoadElementStoreAt + 1)];
        if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind && kindOf(dest) != kRefKind)) {
            Runtime::ArrayObject* array = arrayOf(container);
            const std::int64_t i = intOf(index);
            if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                if (VH_LIKELY(kindOf(element) != kRefKind)) {
                    pc = at + kLoadElementLength;
                    assignRead(dest, element);
                    DISPATCH();
                }
            }
            if (VH_UNLIKELY(array != nullptr && array->packed())) {
                if (const std::uint8_t* packed = packedBoolAt(*array, i)) {
                    // Read before dest (which may hold the array's last share) lets go.
                    const bool b = *packed != 0;
                    pc = at + kLoadElementLength;
                    clearSlot(dest);
                    setBool(dest, b);
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// The part (a row or a record) an array held by a local keeps at an Int
// index a local holds, read through without a share: nothing runs between
// finding the part and copying out its element or field, and the array's
// local keeps the part alive meanwhile. The element or field is pushed; a
// StoreLocal after it runs as itself (joined here, the run loop's handlers
// fell elsewhere against the cache lines: relax 0.48 -> 0.53 s with the
// same instructions). A Ref in any local, a part of another kind, an index
// out of range on either level or a field not at its remembered slot runs
// the sequence instruction by instruction, which raises what it raises
// where it did.
#define VH_PART_OF_LOCALS(partKind)                                                                                 \
    const Value& container = locals[vh::core::LoadU32(at + 1)];                                                     \
    const Value& index = locals[vh::core::LoadU32(at + kPartIndexAt + 1)];                                          \
    const Value* part = nullptr;                                                                                    \
    if (VH_LIKELY(kindOf(container) == kArrayKind && kindOf(index) == kIntKind)) {                                  \
        const Runtime::ArrayObject* array = arrayOf(container);                                                     \
        const std::int64_t i = intOf(index);                                                                        \
        if (VH_LIKELY(array != nullptr && i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size() && \
                      kindOf(array->storedValues()[static_cast<std::size_t>(i)]) == (partKind))) {                  \
            part = &array->storedValues()[static_cast<std::size_t>(i)];                                             \
        }                                                                                                           \
    }
fused_PartElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_PART_OF_LOCALS(kArrayKind)
        const Value& inner = locals[vh::core::LoadU32(at + kPartInnerIndexAt + 1)];
        if (VH_LIKELY(part != nullptr && kindOf(inner) == kIntKind)) {
            const Runtime::ArrayObject* row = arrayOf(*part);
            const std::int64_t j = intOf(inner);
            if (VH_LIKELY(row != nullptr && j >= 0 && static_cast<std::uint64_t>(j) < row->storedValues().size())) {
                const Value& element = row->storedValues()[static_cast<std::size_t>(j)];
                pc = at + kPartElementLength;
                copyInto(*sp, element);
                ++sp;
                DISPATCH();
            }
        }
    }
    goto op_LoadLocal;
}
fused_PartField : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        VH_PART_OF_LOCALS(kStructKind)
        if (VH_LIKELY(part != nullptr)) {
            Runtime::StructObject* const object = structOf(*part);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field =
                    CACHED_FIELD(object->fields, vh::core::LoadU32(at + kPartFieldGetAt + 1), at + kPartFieldLength);
                if (VH_LIKELY(field != nullptr)) {
                    pc = at + kPartFieldLength;
                    copyInto(*sp, field->second);
                    ++sp;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}
#undef VH_PART_OF_LOCALS

// An element of an array a record's field holds (`items.w[i]`), read where
// it stands: the record's local keeps the array alive while the element is
// copied out, so no share of the array is taken or dropped. The element is
// pushed, or assigned to the local a StoreLocal after the sequence names as
// that store would assign it. A Ref in the record's local, a field not at its
// remembered slot, a field other than an array (a Ref included), an index
// other than an Int or out of range runs as the plain instructions, which
// raise what they raise where they did. Not through the fused field read:
// a second way into that handler cost the field reads that take it (a
// register machine's operand fields) 2.6 % more instructions.
fused_FieldElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        const Value& index =
            factorBase(at + kFieldElementIndexAt, locals, constants)[vh::core::LoadU32(at + kFieldElementIndexAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind && kindOf(index) == kIntKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field = CACHED_FIELD(
                    object->fields, vh::core::LoadU32(at + kFieldElementGetAt + 1), at + kFieldElementIndexAt);
                if (VH_LIKELY(field != nullptr && kindOf(field->second) == kArrayKind)) {
                    const Runtime::ArrayObject* const array = arrayOf(field->second);
                    const std::int64_t i = intOf(index);
                    if (VH_LIKELY(array != nullptr && i >= 0 &&
                                  static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                        const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                        pc = at + kFieldElementLength;
                        // A plain element into a plain local (`w = items.w[i]`) copies its words in
                        // line; the general assignment is out of line.
                        if (*pc == static_cast<std::uint8_t>(Opcode::StoreLocal)) {
                            Value& dest = locals[vh::core::LoadU32(pc + 1)];
                            if (VH_LIKELY(kindOf(dest) < kStringKind && kindOf(element) < kStringKind)) {
                                copyWords(dest, element);
                                pc += 5;
                                DISPATCH();
                            }
                        }
                        STORE_READ_INTO_LOCAL(element, 0);
                        copyInto(*sp, element);
                        ++sp;
                        DISPATCH();
                    }
                }
            }
        }
    }
    goto op_LoadLocal;
}

// An element read at an index that is itself an element (`tokens[at[0]]`):
// both arrays are read where they stand, so no share of either is taken or
// dropped, through the Refs their locals may hold as the pushes would read
// them; the element is pushed, or assigned to the local a StoreLocal after
// the sequence names as that store would assign it. A non-array, a non-Int
// index on either level or one out of range runs the sequence instruction by
// instruction, which raises what it raises where it did.
fused_IndirectElement : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value* container = &locals[vh::core::LoadU32(at + 1)];
        const Value* cells = &locals[vh::core::LoadU32(at + kIndirectCellAt + 1)];
        if (VH_UNLIKELY(kindOf(*container) == kRefKind)) container = Runtime::derefValue(container);
        if (VH_UNLIKELY(kindOf(*cells) == kRefKind)) cells = Runtime::derefValue(cells);
        const Value& cellIndex =
            factorBase(at + kIndirectIndexAt, locals, constants)[vh::core::LoadU32(at + kIndirectIndexAt + 1)];
        if (VH_LIKELY(kindOf(*container) == kArrayKind && kindOf(*cells) == kArrayKind &&
                      kindOf(cellIndex) == kIntKind)) {
            const Runtime::ArrayObject* const array = arrayOf(*container);
            const Runtime::ArrayObject* const cellArray = arrayOf(*cells);
            const std::int64_t k = intOf(cellIndex);
            if (VH_LIKELY(array != nullptr && cellArray != nullptr && k >= 0 &&
                          static_cast<std::uint64_t>(k) < cellArray->storedValues().size())) {
                const Value& index = cellArray->storedValues()[static_cast<std::size_t>(k)];
                const std::int64_t i = kindOf(index) == kIntKind ? intOf(index) : -1;
                if (VH_LIKELY(i >= 0 && static_cast<std::uint64_t>(i) < array->storedValues().size())) {
                    const Value& element = array->storedValues()[static_cast<std::size_t>(i)];
                    pc = at + kIndirectElementLength;
                    STORE_READ_INTO_LOCAL(element, 0);
                    copyInto(*sp, element);
                    ++sp;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// An entry read into a local, the dictionary and an Int or text key in
// locals (`node = nodes[id]`): the value found (Nil for a missing key) is
// assigned to the local as the get and the store would assign it, nothing
// pushed and no share of the dictionary or key taken. A Ref in the key or
// target local, a Ref found, or any other container or key runs as the
// container lent to the get (fused_BorrowForContainerCall), the form the
// sequence has without this one, as does a library slot holding another
// function.
fused_LoadEntry : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value* container = &locals[vh::core::LoadU32(at + 1)];
        if (VH_UNLIKELY(kindOf(*container) == kRefKind)) container = Runtime::derefValue(container);
        const Value& key = locals[vh::core::LoadU32(at + kLoadEntryKeyAt + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kLoadEntryStoreAt + 1)];
        if (VH_LIKELY(kindOf(*container) == kDictKind && (kindOf(key) == kIntKind || kindOf(key) == kStringKind) &&
                      kindOf(dest) != kRefKind &&
                      ((cold.libraryCalls >> kLibraryBit[fusedByte(FusedForm::LoadEntry)]) & 1u) != 0 &&
                      objectOf<void>(*container) != nullptr)) {
            if (VH_LIKELY(readEntryInto(dest, *container, key))) {
                pc = at + kLoadEntryLength;
                DISPATCH();
            }
        }
    }
    goto fused_BorrowForContainerCall;
}

// -- local copies

// A local copied into a local, neither holding a Ref (through which
// LoadLocal reads and StoreLocal writes: those run as the two
// instructions). The copy takes its share before the destination drops what
// it held, as the push and the store do, so a local copied onto itself keeps
// its value. A Jump right after it is taken in the same dispatch unless back
// edges are counted.
fused_CopyLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& source = locals[vh::core::LoadU32(at + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kCopyLocalStoreAt + 1)];
        if (VH_LIKELY(kindOf(source) != kRefKind && kindOf(dest) != kRefKind)) {
            assignRead(dest, source);
            pc = at + kCopyLocalLength;
            if (*pc == static_cast<std::uint8_t>(Opcode::Jump) && VH_LIKELY(!countsBackEdges(cold.vm))) {
                pc = code + vh::core::LoadU32(pc + 1);
            }
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

// A local returned: a plain value is written where Return would find it,
// at the caller's top, and the frame left as Return's usual case leaves it.
// A share or a Ref, the entry frame and a frame that left other values on
// the stack run as the two instructions.
fused_ReturnLocal : {
    if constexpr (!kInstrumented) {
        const Value& source = locals[vh::core::LoadU32(pc)];
        if (VH_LIKELY(kindOf(source) < kStringKind && sp == stackBottom + frame->stackBase &&
                      frame != (*cold.frames).data())) {
            copyWords(*sp, source);
            ++sp;
            goto return_leave;
        }
    }
    goto op_LoadLocal;
}

// -- field reads

// A field pushed from the struct a local holds, where the instruction's
// remembered slot still holds it; anything else (a Ref, no struct, a miss)
// runs as the two instructions.
fused_LoadField : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind)) {
            const std::uint32_t k = vh::core::LoadU32(at + kLoadFieldGetAt + 1);
            Runtime::StructObject* object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* field = CACHED_FIELD(object->fields, k, at + kLoadFieldLength);
                if (VH_LIKELY(field != nullptr)) {
                    pc = at + kLoadFieldLength;
                    STORE_READ_INTO_LOCAL(field->second, 0);
                    copyInto(*sp, field->second);
                    ++sp;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// Two fields combined into a plain local: both structs straight from their
// locals (no Ref), both fields found at their remembered slots, two Floats
// or two Ints (which wrap, as the generic operations do). Anything else runs
// the sequence instruction by instruction; the lookups change nothing, so
// the fields are looked up again there as if for the first time.
fused_StoreFieldPair : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& first = locals[vh::core::LoadU32(at + 1)];
        const Value& second = locals[vh::core::LoadU32(at + kFieldPairSecondAt + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kFieldPairStoreAt + 1)];
        if (VH_LIKELY(kindOf(first) == kStructKind && kindOf(second) == kStructKind && kindOf(dest) < kStringKind)) {
            const std::uint32_t k = vh::core::LoadU32(at + kFieldPairFirstGetAt + 1);
            const std::uint32_t m = vh::core::LoadU32(at + kFieldPairSecondGetAt + 1);
            Runtime::StructObject* const s = structOf(first);
            Runtime::StructObject* const t = structOf(second);
            if (VH_LIKELY(s != nullptr && t != nullptr)) {
                const Runtime::StructField* const a = CACHED_FIELD(s->fields, k, at + kFieldPairSecondAt);
                const Runtime::StructField* const b = CACHED_FIELD(t->fields, m, at + kFieldPairOperationAt);
                if (VH_LIKELY(a != nullptr && b != nullptr)) {
                    VH_GENERIC_INTO(dest, a->second, b->second, at + kFieldPairOperationAt, false, false,
                                    at + kFieldPairLength);
                }
            }
        }
    }
    goto op_LoadLocal;
}

// A field combined with a local or constant into a plain local: the struct
// straight from its local (no Ref), the field at its remembered slot, two
// Floats or two Ints (which wrap, as the generic operations do). Anything
// else runs as the field read it starts with and the instructions after it.
fused_StoreFieldOperand : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        const Value& r =
            operandBase(at + kFieldOperandXAt, locals, constants)[vh::core::LoadU32(at + kFieldOperandXAt + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kFieldOperandStoreAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind && kindOf(dest) < kStringKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field =
                    CACHED_FIELD(object->fields, vh::core::LoadU32(at + kFieldOperandGetAt + 1), at + kFieldOperandXAt);
                if (VH_LIKELY(field != nullptr)) {
                    VH_GENERIC_INTO(dest, field->second, r, at + kFieldOperandOperationAt, false, false,
                                    at + kFieldOperandLength);
                }
            }
        }
    }
    goto fused_LoadField;
}
#undef VH_GENERIC_INTO

// A local combined with a field into a plain local, the local on the left:
// the struct straight from its local (no Ref), the field at its remembered
// slot, two Ints (which wrap, as both the generic and the Int operations
// do) or, for the generic operations only, two Floats. Anything else runs
// the sequence instruction by instruction, from the local's push.
fused_StoreLocalField:
fused_StoreLocalFieldInt : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& l = locals[vh::core::LoadU32(at + 1)];
        const Value& holder = locals[vh::core::LoadU32(at + kLocalFieldHolderAt + 1)];
        Value& dest = locals[vh::core::LoadU32(at + kLocalFieldStoreAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind && kindOf(dest) < kStringKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field = CACHED_FIELD(
                    object->fields, vh::core::LoadU32(at + kLocalFieldGetAt + 1), at + kLocalFieldOperationAt);
                if (VH_LIKELY(field != nullptr)) {
                    const Value& r = field->second;
                    const std::uint8_t op = at[kLocalFieldOperationAt];
                    const bool adds = addsBy(op);
                    const bool subtracts = subtractsBy(op);
                    if (VH_LIKELY(kindOf(l) == kIntKind && kindOf(r) == kIntKind)) {
                        setInt(dest, addSubOrMul(adds, subtracts, intOf(l), intOf(r)));
                        pc = at + kLocalFieldLength;
                        DISPATCH();
                    }
                    if (at[0] == fusedByte(FusedForm::StoreLocalField) && kindOf(l) == kFloatKind &&
                        kindOf(r) == kFloatKind) {
                        setFloat(dest, addSubOrMul(adds, subtracts, floatOf(l), floatOf(r)));
                        pc = at + kLocalFieldLength;
                        DISPATCH();
                    }
                }
            }
        }
    }
    goto op_LoadLocal;
}

// -- calls from locals

// A call whose arguments are all locals holding plain values, made straight
// from the locals (fused_code.h). Everything that could fail, count for the
// JIT or grow storage runs the original instructions from the first
// LoadLocal instead: an argument that is no plain value (a Ref, a shared
// value), the depth or locals limit near, no room in the locals' chunk, the
// stack or the frame vector (and while the JIT keeps counts, a callee whose
// fate is not to stay interpreted: see below). Then the frame is the one the
// Call would make, its return address and call site the Call's.
#define VH_CALL_LOCALS(form)                                                                                   \
    do {                                                                                                       \
        if constexpr (!kInstrumented) {                                                                        \
            constexpr std::size_t arguments = fusedForm(form).shape.count - 1;                                 \
            const CallLocalsSite site(pc);                                                                     \
            const std::uint8_t* const call = site.call(arguments);                                             \
            const std::uint32_t f = vh::core::LoadU32(call + 1);                                               \
            for (std::size_t i = 0; i < arguments; ++i) {                                                      \
                if (kindOf(locals[site.local(i)]) >= kStringKind) goto op_LoadLocal;                           \
            }                                                                                                  \
            const CallShape* const shape = &cold.callShapes[f];                                                \
            LocalsStore& store = *cold.localsStore;                                                            \
            if (VH_UNLIKELY(!VH_CALL_IS_ROOMY(store, shape, sp))) goto op_LoadLocal;                           \
            std::uint64_t localsBase;                                                                          \
            Value* const localsEnd = store.takeInChunkBytes(shape->localBytes, shape->localCount, localsBase); \
            Value* const calleeLocals =                                                                        \
                reinterpret_cast<Value*>(reinterpret_cast<char*>(localsEnd) - shape->localBytes);              \
            for (std::size_t i = 0; i < arguments; ++i) {                                                      \
                copyWords(calleeLocals[i], locals[site.local(i)]);                                             \
            }                                                                                                  \
            for (Value* slot = calleeLocals + arguments; slot != localsEnd; ++slot) setNil(*slot);             \
            frame->ip = static_cast<std::uint64_t>(call + kCallFormArgumentLength - code);                     \
            VH_PUSH_ROOMY_FRAME(shape, f, static_cast<std::uint64_t>(call - code), localsBase, calleeLocals);  \
        }                                                                                                      \
        goto op_LoadLocal;                                                                                     \
    } while (false)

fused_CallLocals1:
    VH_CALL_LOCALS(FusedForm::CallLocals1);
fused_CallLocals2:
    VH_CALL_LOCALS(FusedForm::CallLocals2);
fused_CallLocals3:
    VH_CALL_LOCALS(FusedForm::CallLocals3);
#undef VH_CALL_LOCALS

// The same calls while the JIT keeps counts (kJitDispatch): fused where the
// callee stays interpreted; else the arguments are pushed as the LoadLocals
// push them (a Ref's target, a share of a shared value) and the Call takes
// its JIT step.
#define VH_CALL_LOCALS_ASKING_JIT(form, fused)                                                            \
    do {                                                                                                  \
        if constexpr (!kInstrumented) {                                                                   \
            constexpr std::size_t arguments = fusedForm(form).shape.count - 1;                            \
            const CallLocalsSite site(pc);                                                                \
            const std::uint8_t* const call = site.call(arguments);                                        \
            const std::uint32_t f = vh::core::LoadU32(call + 1);                                          \
            if (cold.jitFates[f] == JitFate::Interpreted) goto fused;                                     \
            for (std::size_t i = 0; i < arguments; ++i) {                                                 \
                const Value* argument = &locals[site.local(i)];                                           \
                if (VH_UNLIKELY(kindOf(*argument) == kRefKind)) argument = Runtime::derefValue(argument); \
                copyInto(*sp, *argument);                                                                 \
                ++sp;                                                                                     \
            }                                                                                             \
            pc = call + kCallFormArgumentLength;                                                          \
            callee = &functions[f];                                                                       \
            callSite = static_cast<std::uint64_t>(call - code);                                           \
            calleeIndex = f;                                                                              \
            goto jit_call;                                                                                \
        }                                                                                                 \
        goto op_LoadLocal;                                                                                \
    } while (false)

call_locals1_asking_jit:
    __attribute__((unused));
    VH_CALL_LOCALS_ASKING_JIT(FusedForm::CallLocals1, fused_CallLocals1);
call_locals2_asking_jit:
    __attribute__((unused));
    VH_CALL_LOCALS_ASKING_JIT(FusedForm::CallLocals2, fused_CallLocals2);
call_locals3_asking_jit:
    __attribute__((unused));
    VH_CALL_LOCALS_ASKING_JIT(FusedForm::CallLocals3, fused_CallLocals3);
#undef VH_CALL_LOCALS_ASKING_JIT

// -- field writes

// A field written from a local through the local that holds the struct,
// both read where they stand (no Ref in either), the field found at the
// StructSetField's remembered slot: the field takes the value's share before
// dropping what it held, as the store does. Anything else, a miss included
// (which the instruction then remembers), runs as the four instructions.
fused_StoreFieldFromLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        const Value& value = locals[vh::core::LoadU32(at + kFieldFromLocalValueAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind && kindOf(value) != kRefKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                Runtime::StructField* const field = CACHED_FIELD(
                    object->fields, vh::core::LoadU32(at + kFieldFromLocalSetAt + 1), at + kFieldFromLocalSetAt + 5);
                if (VH_LIKELY(field != nullptr)) {
                    assignRead(field->second, value);
                    pc = at + kFieldFromLocalLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// A field written through the local that holds the struct: the struct is
// pushed borrowed from that local, which nothing before the sequence's
// StructSetField can change or read (fused_code.h), and FieldWriteEnd
// writes through it. A local holding anything but a struct (a Ref
// included) pushes as LoadLocal does, and the StructSetField then runs as
// itself.
fused_StoreField : {
    if constexpr (!kInstrumented) {
        Value& holder = locals[vh::core::LoadU32(pc)];
        if (VH_LIKELY(kindOf(holder) == kStructKind)) {
            setBorrowed(*sp, &holder);
            ++sp;
            pc += 4;
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

// A field updated from itself and a product: the struct straight from its
// local (no Ref), the field (and a field factor) found at its read's
// remembered slot, the field and both factors Floats. The write goes to the
// field the read found, as the StructSetField's own lookup would find it;
// only that instruction's remembered slot is left as it was, which nothing
// can see. The product is rounded before the sum, as its own instruction
// rounds it. Anything else runs as the field write the sequence also is,
// from its first instruction. findY finds the second factor (y) or
// leaves it null.
#define VH_FIELD_UPDATE(name, length, operationAt, findY)                                                         \
    fused_##name : {                                                                                              \
        if constexpr (!kInstrumented) {                                                                           \
            const std::uint8_t* const at = pc - 1;                                                                \
            const Value& holder = locals[vh::core::LoadU32(at + 1)];                                              \
            const Value& x =                                                                                      \
                factorBase(at + kFieldUpdateXAt, locals, constants)[vh::core::LoadU32(at + kFieldUpdateXAt + 1)]; \
            if (VH_LIKELY(kindOf(holder) == kStructKind && kindOf(x) == kFloatKind)) {                            \
                Runtime::StructObject* const object = structOf(holder);                                           \
                if (VH_LIKELY(object != nullptr)) {                                                               \
                    Runtime::StructField* const field = CACHED_FIELD(                                             \
                        object->fields, vh::core::LoadU32(at + kFieldUpdateGetAt + 1), at + kFieldUpdateXAt);     \
                    const Value* y = nullptr;                                                                     \
                    findY;                                                                                        \
                    if (VH_LIKELY(field != nullptr && y != nullptr && kindOf(field->second) == kFloatKind &&      \
                                  kindOf(*y) == kFloatKind)) {                                                    \
                        const double product = productInOrder(floatOf(x), floatOf(*y));                           \
                        const double v = floatOf(field->second);                                                  \
                        setFloat(field->second, at[operationAt] == static_cast<std::uint8_t>(Opcode::Add)         \
                                                    ? v + product                                                 \
                                                    : v - product);                                               \
                        pc = at + (length);                                                                       \
                        DISPATCH();                                                                               \
                    }                                                                                             \
                }                                                                                                 \
            }                                                                                                     \
        }                                                                                                         \
        goto fused_StoreField;                                                                                    \
    }
    VH_FIELD_UPDATE(
        FieldUpdate, kFieldUpdateLength, kFieldUpdateOperationAt,
        y = &factorBase(at + kFieldUpdateYAt, locals, constants)[vh::core::LoadU32(at + kFieldUpdateYAt + 1)])
    VH_FIELD_UPDATE(FieldUpdateByField, kFieldUpdateByFieldLength, kFieldUpdateByFieldOperationAt, {
        const Runtime::StructField* const factor = CACHED_FIELD(
            object->fields, vh::core::LoadU32(at + kFieldUpdateByFieldGetAt + 1), at + kFieldUpdateByFieldMulAt);
        if (factor != nullptr) y = &factor->second;
    })
#undef VH_FIELD_UPDATE

// A field stepped by a local or constant: the struct straight from its local
// (no Ref), the field found at its read's remembered slot, two Ints (which
// wrap, as every operation of the rows does) or, by the generic operations,
// two Floats. The new number is written in place of the old one, to the
// field the StructSetField's own lookup would find; as with the updates
// above, only that instruction's remembered slot is left as it was.
// Anything else runs as the field write the sequence also is.
fused_FieldStepInt:
fused_FieldStep : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        const Value& x = factorBase(at + kFieldStepXAt, locals, constants)[vh::core::LoadU32(at + kFieldStepXAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                Runtime::StructField* const field =
                    CACHED_FIELD(object->fields, vh::core::LoadU32(at + kFieldStepGetAt + 1), at + kFieldStepXAt);
                if (VH_LIKELY(field != nullptr)) {
                    const std::uint8_t op = at[kFieldStepOperationAt];
                    const bool adds = addsBy(op);
                    const bool subtracts = subtractsBy(op);
                    Value& v = field->second;
                    if (VH_LIKELY(kindOf(v) == kIntKind && kindOf(x) == kIntKind)) {
                        replaceInt(v, addSubOrMul(adds, subtracts, intOf(v), intOf(x)));
                        pc = at + kFieldStepLength;
                        DISPATCH();
                    }
                    if (at[0] == fusedByte(FusedForm::FieldStep) && kindOf(v) == kFloatKind &&
                        kindOf(x) == kFloatKind) {
                        setFloat(v, addSubOrMul(adds, subtracts, floatOf(v), floatOf(x)));
                        pc = at + kFieldStepLength;
                        DISPATCH();
                    }
                }
            }
        }
    }
    goto fused_StoreField;
}

    // pc stands on the StructSetField's operand. What the instruction would
    // refuse or must look up runs as the instruction, on the share the
    // original push would have made.
fused_FieldWriteEnd : {
    if constexpr (!kInstrumented) {
        Value* const holder = borrowedOf(sp[-2]);
        if (VH_LIKELY(holder != nullptr && kindOf(*holder) == kStructKind)) {
            const std::uint32_t k = vh::core::LoadU32(pc);
            Runtime::StructObject* object = structOf(*holder);
            if (VH_LIKELY(object != nullptr && kindOf(sp[-1]) != kRefKind)) {
                Runtime::StructField* field = CACHED_FIELD(object->fields, k, pc + 4);
                if (VH_LIKELY(field != nullptr)) {
                    assignValue(field->second, std::move(sp[-1]));
                    sp -= 2;
                    pc += 5;
                    DISPATCH();
                }
            }
            copyInto(sp[-2], *holder);
        }
    }
    goto op_StructSetField;
}

// -- borrowed containers

// The container a local holds (directly or at the end of its Refs), pushed
// borrowed for the instruction after the run that follows (fused_code.h),
// which reads or writes through it: op_ArrLoad, op_ArrStore and the
// container calls. Anything else is pushed as LoadLocal pushes it.
fused_BorrowForElementRead:
fused_BorrowForElementWrite:
fused_BorrowForContainerCall : {
    if constexpr (!kInstrumented) {
        const Value* holder = &locals[vh::core::LoadU32(pc)];
        if (VH_UNLIKELY(kindOf(*holder) == kRefKind)) holder = Runtime::derefValue(holder);
        if (VH_LIKELY(static_cast<std::uint8_t>(kindOf(*holder) - kArrayKind) <= kDictKind - kArrayKind)) {
            setBorrowed(*sp, holder);
            ++sp;
            pc += 4;
            // A text key a local holds, pushed right before a dictionary get
            // or a contains (nothing runs between the push and the call),
            // lent as well. Not before a set insert: one more byte tested
            // here reshaped the run loop, at up to 4 % more instructions on
            // programs with no set.
            if (pc[0] == static_cast<std::uint8_t>(Opcode::LoadLocal) && lendsKey(pc[5])) {
                const Value& key = locals[vh::core::LoadU32(pc + 1)];
                if (kindOf(key) == kStringKind) {
                    setBorrowed(*sp, &key);
                    ++sp;
                    pc += 5;
                    DISPATCH();
                }
            }
            // An element of an array a local holds, at an Int index a
            // local holds (`d[ids[i]]`, `a[order[i]]`), pushed as the three
            // instructions push it where it is a plain value in range; a text
            // element right before a get or contains is lent, as a local's
            // text is above (the array's local holds it through the call).
            if (pc[0] == static_cast<std::uint8_t>(Opcode::LoadLocal) &&
                pc[5] == static_cast<std::uint8_t>(Opcode::LoadLocal) &&
                pc[10] == static_cast<std::uint8_t>(Opcode::ArrLoad)) {
                const Value& array = locals[vh::core::LoadU32(pc + 1)];
                const Value& index = locals[vh::core::LoadU32(pc + 6)];
                if (kindOf(array) == kArrayKind && kindOf(index) == kIntKind) {
                    const Runtime::ArrayObject* elements = arrayOf(array);
                    const std::int64_t i = intOf(index);
                    if (elements != nullptr && i >= 0 &&
                        static_cast<std::uint64_t>(i) < elements->storedValues().size()) {
                        const Value& element = elements->storedValues()[static_cast<std::size_t>(i)];
                        if (ownsNothing(element)) {
                            copyWords(*sp, element);
                        } else if (kindOf(element) == kStringKind && lendsKey(pc[11])) {
                            setBorrowed(*sp, &element);
                        } else {
                            FUSE_NEXT_PUSH();
                            DISPATCH();
                        }
                        ++sp;
                        pc += 11;
                        DISPATCH();
                    }
                }
            }
            FUSE_NEXT_PUSH();
            DISPATCH();
        }
    }
    goto op_LoadLocal;
}

// The function field of a LentCallee that no get reached: the
// StructGetField as itself.
fused_LentCallee:
    goto op_StructGetField;

// -- library calls

// A library get of an element or entry, on the operand stack: the value
// found is copied into the first argument's slot, or, where a StructGetField
// follows and the value is a struct whose field that instruction remembers,
// that field (`d[k].f` reads the field where it stands, without a share of
// the struct). What the call does not take runs as the host call
// (container_calls.h).
fused_ArrayGet:
fused_DictGet:
fused_IndexGet : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value* found = (cold.libraryCalls >> kLibraryBit[*at]) & 1u
                                 ? ContainerCallDetail::find<true>(static_cast<ContainerCall>(*at), sp)
                                 : nullptr;
        if (VH_LIKELY(found != nullptr)) {
            pc = at + instructionLength(Opcode::CallHostModuleId);
            // The field read as itself or as the callee it lends.
            if ((*pc | kLentCalleeBit) == fusedByte(FusedForm::LentCallee) && kindOf(*found) == kStructKind) {
                if (Runtime::StructObject* object = structOf(*found); VH_LIKELY(object != nullptr)) {
                    const Runtime::StructField* field = CACHED_FIELD(object->fields, vh::core::LoadU32(pc + 1), pc + 5);
                    if (VH_LIKELY(field != nullptr)) {
                        found = &field->second;
                        pc += 5;
                        // `handlers[k].on(a, b)`: the function lent to the
                        // CallValue after the pushes (call_value_roomy),
                        // which neither can change; the lent container
                        // keeps the record alive.
                        if (pc[-5] != static_cast<std::uint8_t>(Opcode::StructGetField) &&
                            kindOf(*found) == kFunctionKind && ownsNothing(sp[-2]) && ownsNothing(sp[-1])) {
                            setBorrowed(sp[-2], found);
                            --sp;
                            DISPATCH();
                        }
                    }
                }
            }
            if (ownsNothing(sp[-2]) && ownsNothing(sp[-1])) STORE_READ_INTO_LOCAL(*found, 2);
            finishGet(sp, *found);
            --sp;
            DISPATCH();
        }
        giveBackShares(sp, 2);
    }
    goto op_CallHostModuleId;
}

// A contains the library function answers without failing, inline; every
// other case goes on to the handler below.
fused_DictContains:
fused_SetContains : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        if (VH_LIKELY(((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0 &&
                      containsInPlace(static_cast<ContainerCall>(*at), sp))) {
            pc = at + instructionLength(Opcode::CallHostModuleId);
            --sp;
            DISPATCH();
        }
    }
}
// The other library container functions likewise (a set insert makes a key
// only for a text or Int the set lacks).
fused_ArraySet:
fused_ArrayPush:
fused_DictSet:
fused_SetInsert:
fused_IndexSet : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const auto call = static_cast<ContainerCall>(*at);
        const std::uint32_t argCount = vh::core::LoadU32(at + 9);
        pc = at + instructionLength(Opcode::CallHostModuleId);
        // A set by an Int key, or of the key whose entry the last lookup
        // found in that dictionary (`d[k] = d[k] + x`), stores in place.
        if (call == ContainerCall::DictSet && ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0 &&
            storeRemembered(sp)) {
            sp -= 2;
            DISPATCH();
        }
        SYNC();
        if (runContainerCallInPlace(cold.vm->hostRegistry, call, vh::core::LoadU32(at + 1), vh::core::LoadU32(at + 5),
                                    sp, IP() - instructionLength(Opcode::CallHostModuleId))) {
            sp -= argCount - 1;
            DISPATCH();
        }
        giveBackShares(sp, argCount);
        pc = at + 1;
    }
    goto op_CallHostModuleId;
}

// An entry updated by a sum, the dictionary in a local and the key an Int or
// text in a local or constant (fused_code.h): the first row's two pushes
// lend both, without a share, to the End row that follows (the run between
// is plain, so neither local changes before it), which looks the key up
// once and stores the sum into the entry (lendForEntryUpdate,
// updateEntryInPlace); by an Int key with a Step row right after it, the
// first row makes the whole update (updateEntryByInt). With x computed after
// the get, no End row: the pair goes lent to the get, run, Add and set as
// they are. What they turn away runs as LoadLocal.
fused_DictUpdate : {
    if constexpr (!kInstrumented) {
        // A dictionary the local holds itself and a text or Int key lent in
        // line; a Ref and the rest out of line.
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        const Value& key =
            operandBase(at + kDictUpdateKeyAt, locals, constants)[vh::core::LoadU32(at + kDictUpdateKeyAt + 1)];
        if (VH_LIKELY(kindOf(holder) == kDictKind && (kindOf(key) == kStringKind || kindOf(key) == kIntKind) &&
                      (cold.libraryCalls & kDictUpdateCalls) == kDictUpdateCalls)) {
            if (kindOf(key) == kStringKind) {
                setBorrowed(sp[1], &key);
            } else {
                // `d[k] = d[k] + x` by an Int: the Step row follows at once.
                if (const std::uint8_t end = at[kDictUpdateLength];
                    end == fusedByte(FusedForm::DictStepEnd) || end == fusedByte(FusedForm::DictStepUnwrapEnd)) {
                    const NextStep whole = updateEntryByInt(at, holder, intOf(key), locals, constants, sp);
                    if (VH_LIKELY(whole.pc != nullptr)) GO_ON_FROM(whole);
                }
                copyWords(sp[1], key);
            }
            setBorrowed(sp[0], &holder);
            sp += 2;
            pc = at + kDictUpdateLength;
            DISPATCH();
        }
        GO_ON_FROM(lendForEntryUpdate(at, locals, constants, sp, cold.libraryCalls));
    }
    goto op_LoadLocal;
}
fused_DictAddEnd:
fused_DictStepEnd:
fused_DictStepUnwrapEnd : {
    if constexpr (!kInstrumented) {
        const std::uint64_t program = cold.programIdentity;
        const NextStep kept = updateEntryAtSite(pc - 1, locals, constants, sp, cold.libraryCalls, program);
        if (VH_LIKELY(kept.pc != nullptr)) GO_ON_FROM(kept);
        GO_ON_FROM(updateEntryInPlace(pc - 1, locals, constants, sp, cold.libraryCalls, program));
    }
    goto op_LoadLocal;
}

// A text constant lent to the get or contains after it, and a dictionary
// or set a local holds read by a text constant (key_reads.h).
fused_KeyConstant : {
    if constexpr (!kInstrumented) {
        const std::uint64_t program = cold.programIdentity;
        if (pc[-1] == fusedByte(FusedForm::KeyRead)) {
            const KeyReadStep kept = readKeyAtSite(pc - 1, locals, sp, program, cold.libraryCalls, code);
            if (VH_LIKELY(kept.pc != nullptr)) GO_ON_FROM((NextStep{kept.pc, kept.top}));
        }
        const KeyReadStep step = stepByKeyConstant(pc - 1, constants, sp, cold.libraryCalls, locals, code, program);
        GO_ON_FROM((NextStep{step.pc, step.top}));
    }
    goto op_Const;
}

// A dictionary or set a local holds read by a text element of an array a
// local holds, or given it (element_keys.h). What the step does not take
// runs as the container lent to the call (fused_BorrowForContainerCall), the
// form the sequence has without this one.
fused_ElementKey : {
    if constexpr (!kInstrumented) {
        const ElementKeyStep step = stepByElementKey(pc - 1, locals, sp, cold.libraryCalls, code);
        if (VH_LIKELY(step.pc != nullptr)) GO_ON_FROM((NextStep{step.pc, step.top}));
    }
    goto fused_BorrowForContainerCall;
}

// The library's square root of a finite Float that is not below zero (-0.0
// included, whose root is -0.0), as the library computes it; anything the
// function would refuse, and a slot that holds another function, makes the
// host call.
fused_MathSqrt : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const double x = floatOf(sp[-1]);
        if (VH_LIKELY(kindOf(sp[-1]) == kFloatKind && x >= 0.0 && x <= std::numeric_limits<double>::max() &&
                      ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0)) {
            setFloat(sp[-1], std::sqrt(x));
            pc = at + instructionLength(Opcode::CallHostModuleId);
            DISPATCH();
        }
    }
    goto op_CallHostModuleId;
}

// str.len of a text a local holds itself (no Ref): the length pushed with the
// text lent, so neither the push nor the call's result touches its share.
// Anything else (another kind, a Ref, a text a move emptied, another
// function in the slot) runs as the LoadLocal and then the call.
fused_LenOfLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& text = locals[vh::core::LoadU32(pc)];
        if (VH_LIKELY(kindOf(text) == kStringKind && ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0)) {
            if (const std::string* held = objectOf<std::string>(text); VH_LIKELY(held != nullptr)) {
                setInt(*sp, static_cast<std::int64_t>(held->size()));
                ++sp;
                pc = at + kLenOfLocalLength;
                DISPATCH();
            }
        }
    }
    goto op_LoadLocal;
}

// arrayCount and arrayPop of an array of Values a local holds, answered
// where it stands: the count, or the last element with its share, pushed.
// Packed Bools (which the library turns into Values first), an empty
// array's pop, anything else and a slot that holds another function run as
// the push and the call.
fused_CountOfLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& held = locals[vh::core::LoadU32(pc)];
        if (VH_LIKELY(kindOf(held) == kArrayKind && ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0)) {
            if (const Runtime::ArrayObject* array = arrayOf(held); VH_LIKELY(array != nullptr && !array->packed())) {
                setInt(*sp, static_cast<std::int64_t>(array->storedValues().size()));
                ++sp;
                pc = at + kArrayOfLocalLength;
                DISPATCH();
            }
        }
    }
    goto op_LoadLocal;
}
fused_PopOfLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& held = locals[vh::core::LoadU32(pc)];
        if (VH_LIKELY(kindOf(held) == kArrayKind && ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0)) {
            if (Runtime::ArrayObject* array = arrayOf(held); VH_LIKELY(array != nullptr && !array->packed())) {
                if (Runtime::ArrayElements& elements = array->storedValues(); VH_LIKELY(!elements.empty())) {
                    // The element's words move to the top, its share with
                    // them; the slot above the top owns nothing.
                    Value& last = elements.back();
                    std::memcpy(static_cast<void*>(sp), &last, sizeof(Value));
                    setNil(last);
                    elements.pop_back();
                    ++sp;
                    pc = at + kArrayOfLocalLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

// arrayPush of a scalar a local holds onto an array of Values with room a
// local holds, where the library's push could not fail or grow the array:
// the value's words written into the room, the Nil result dropped. A Bool
// onto an empty array (which the library packs) and everything else run as
// the array lent to the push (fused_BorrowForContainerCall).
fused_AppendLocal : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& held = locals[vh::core::LoadU32(pc)];
        const Value& value = locals[vh::core::LoadU32(at + kAppendValueAt + 1)];
        if (VH_LIKELY(kindOf(held) == kArrayKind && kindOf(value) < kStringKind &&
                      ((cold.libraryCalls >> kLibraryBit[*at]) & 1u) != 0)) {
            if (Runtime::ArrayObject* array = arrayOf(held); VH_LIKELY(array != nullptr && !array->packed())) {
                Runtime::ArrayElements& elements = array->storedValues();
                if (VH_LIKELY(elements.size() != elements.capacity() &&
                              (kindOf(value) != kBoolKind || !elements.empty()))) {
                    copyWords(elements.emplace_back(), value);
                    pc = at + kAppendLocalLength;
                    DISPATCH();
                }
            }
        }
    }
    goto op_LoadLocal;
}

    // ---- the plain body's call of a function value -----------------------------

call_value_roomy:
    __attribute__((unused));
    if constexpr (!kChecked) {
        const std::uint32_t argCount = vh::core::LoadU32(pc - 4);
        // The plain body's call of a script function's value (a handler read
        // from a record, `states[s].step(...)`) with the JIT off: where the
        // callee takes exactly these arguments and the call is roomy, they
        // move word by word as a Call's do, and the value's share is dropped
        // in line. With the JIT on, the same for a callee that stays
        // interpreted (a short handler, whose native entry would cost more
        // than its run). Anything else, each failure included, goes the
        // general way below with nothing changed. The proof has checked the
        // depth.
        Value* const args = sp - argCount;
        Value& target = args[-1];
        // A function a get lent (fused_DictGet) has no share to drop here;
        // the general way takes the share its push would have made.
        const Value* held = &target;
        if (VH_UNLIKELY(kindOf(target) != kFunctionKind)) {
            held = borrowedOf(target);
            if (held == nullptr) goto call_value_general;
        }
        const Runtime::FunctionObject* const function = objectOf<Runtime::FunctionObject>(*held);
        if (VH_LIKELY(function != nullptr && function->isVmFunction && function->functionIndex < functionCount &&
                      (cold.vm->jitCallCounts == nullptr ||
                       cold.jitFates[function->functionIndex] == JitFate::Interpreted))) {
            const std::uint32_t f = function->functionIndex;
            const CallShape* const shape = &cold.callShapes[f];
            LocalsStore& store = *cold.localsStore;
            if (VH_LIKELY(shape->arity == argCount && VH_CALL_IS_ROOMY(store, shape, args - 1) &&
                          (held != &target || dropShareInLine(target)))) {
                std::uint64_t localsBase;
                Value* calleeLocals;
                VH_FILL_ROOMY_LOCALS(store, shape, args, localsBase, calleeLocals);
                setNil(target);
                sp = args - 1;
                frame->ip = IP();
                VH_PUSH_ROOMY_FRAME(shape, f, IP() - 5, localsBase, calleeLocals);
            }
        }
        if (held != &target) copyInto(target, *held);
    }
    goto call_value_general;

// A field of a record a local holds tested against a constant and branched
// on, the field read where it stands. EqInt and NeqInt take two Ints; Eq
// and Neq also what plainEquality answers for. A Ref in the local, anything
// but a record there, a field not at its remembered slot or a pair of values
// neither answers for runs the sequence instruction by instruction, which
// raises what it raises where it did.
fused_FieldEqualsConst:
fused_FieldDiffersConst : {
    if constexpr (!kInstrumented) {
        const std::uint8_t* const at = pc - 1;
        const Value& holder = locals[vh::core::LoadU32(at + 1)];
        if (VH_LIKELY(kindOf(holder) == kStructKind)) {
            Runtime::StructObject* const object = structOf(holder);
            if (VH_LIKELY(object != nullptr)) {
                const Runtime::StructField* const field =
                    CACHED_FIELD(object->fields, vh::core::LoadU32(at + kFieldConstGetAt + 1), at + kFieldConstAt);
                if (VH_LIKELY(field != nullptr)) {
                    const Value& v = field->second;
                    const Value& k = constants[vh::core::LoadU32(at + kFieldConstAt + 1)];
                    const std::uint8_t op = at[kFieldConstCompareAt];
                    const bool negate =
                        op == static_cast<std::uint8_t>(Opcode::NeqInt) || op == static_cast<std::uint8_t>(Opcode::Neq);
                    int equal = -1;
                    if (VH_LIKELY(kindOf(v) == kIntKind && kindOf(k) == kIntKind)) {
                        equal = intOf(v) == intOf(k) ? 1 : 0;
                    } else if (op == static_cast<std::uint8_t>(Opcode::Eq) ||
                               op == static_cast<std::uint8_t>(Opcode::Neq)) {
                        equal = plainEquality(v, k);
                    }
                    if (VH_LIKELY(equal >= 0)) {
                        VH_FUSED_BRANCH_AT((equal != 0) != negate, kFieldConstJumpAt, kFieldConstLength);
                    }
                }
            }
        }
    }
    goto op_LoadLocal;
}

#undef VH_FUSED_BRANCH_AT

    // ---- host calls ---------------------------------------------------------

op_CallHostModule:
op_CallHostModuleId : {
    const std::uint64_t opcodeIp = IP() - 1;
    // A container call the run loop did not take in place arrives here with
    // its internal byte.
    const bool byId = pc[-1] != static_cast<std::uint8_t>(Opcode::CallHostModule);
    NEED_OPERANDS(3);
    const std::uint32_t first = READ_U32();
    const std::uint32_t second = READ_U32();
    const std::uint32_t argCount = READ_U32();
    SYNC();
    if constexpr (!kInstrumented) {
        // str.len, str.concat and str.fromInt on the operand stack; what
        // they do not take runs as the host call (string_calls.h).
        if (const std::optional<StringCall> call = byId ? stringCallOf(first, second, argCount) : std::nullopt;
            call && runStringCallInPlace(cold.vm->hostRegistry, *call, first, second, sp, opcodeIp)) {
            sp -= argCount - 1;
            DISPATCH();
        }
        // Stack pops, counts, min and max of Ints (host_call.h).
        if (byId && runLibraryCallInPlace(cold.vm->hostRegistry, first, second, argCount, cold.vm->valueStack)) {
            sp = cold.vm->valueStack.end();
            DISPATCH();
        }
    }
    if (byId ? callHostById(*cold.vm, first, second, argCount, opcodeIp, pendingThrow)
             : callHostByName(*cold.vm, *cold.program, first, second, argCount, opcodeIp, pendingThrow)) {
        pendingIp = opcodeIp;
        goto throw_pending;
    }
    RELOAD_STACK();
    DISPATCH();
}

    // ---- failure paths ------------------------------------------------------

op_invalid:
    FAIL("unknown opcode");

ip_out_of_bounds:
    FAIL("instruction pointer out of bounds");

operand_eof:
    // The offset of the first operand that does not fit.
    pc += (codeEnd - pc) / 4 * 4;
    FAIL("unexpected EOF reading u32");
}

}  // namespace BrackwenScript::Script::VM
