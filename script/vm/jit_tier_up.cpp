// The JIT step of the Call instruction and of a host's entry into a function:
// call counting, the compile request on a function's first call or entry, and
// the fast path into native code.
//
// The run loop writes its state back before coming here and reloads the
// stack afterwards. Failures of compiled code arrive as the table's pending
// failure record (see jit_interface.h) and are raised here as the
// interpreter would have raised them, with the compiled functions' frames in
// the call stack where the interpreter would have had its own.

#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "core/byte_reader.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_call.h"
#include "script/vm/interp_refs.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/opcode.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// Takes the record out of the table, leaving it clear for the next call.
JitPendingFailure takeFailure(JitDispatchTable& table) noexcept {
    JitPendingFailure failure = std::move(table.failure);
    clearJitFailure(table);
    return failure;
}

// The call stack the interpreter would report: the compiled frames the
// failure collected, innermost first, above the interpreter's own. Every
// compiled frame but the outermost was entered by a compiled caller's Call,
// which ends where that caller's frame stands; the outermost was entered by
// the interpreter's Call at callSite, or by the host (no call site).
std::vector<CallStackEntry> callStackWithCompiledFrames(const BytecodeProgram& program,
                                                        const std::vector<JitFailureFrame>& compiled,
                                                        std::optional<std::uint64_t> callSite,
                                                        std::span<const CallFrame> frames) {
    constexpr std::uint64_t kCallLength = instructionLength(Opcode::Call);
    std::vector<CallStackEntry> stack = VirtualMachine::captureCallStack(program.functions, frames);
    std::vector<CallStackEntry> entries;
    entries.reserve(compiled.size() + stack.size());
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        CallStackEntry& entry = entries.emplace_back();
        entry.functionIndex = compiled[i].functionIndex;
        entry.functionName = compiled[i].functionIndex < program.functions.size()
                                 ? program.functions[compiled[i].functionIndex].name
                                 : "<unknown>";
        entry.ip = compiled[i].ip;
        entry.callSiteIp = i + 1 < compiled.size() ? std::optional(compiled[i + 1].ip - kCallLength) : callSite;
    }
    for (CallStackEntry& entry : stack) entries.push_back(std::move(entry));
    return entries;
}

// Whether the count values from `values` on are all of one kind. Their
// differences from it are gathered four at a time and tested once for each
// four: code that loops over an array is given it after this check of every
// element at every call, so one test and branch per element would cost the
// call more than many a callee's own work.
bool allOfKind(const Value* values, std::size_t count, std::uint8_t kind) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const unsigned differ =
            static_cast<unsigned>(kindOf(values[i]) ^ kind) | static_cast<unsigned>(kindOf(values[i + 1]) ^ kind) |
            static_cast<unsigned>(kindOf(values[i + 2]) ^ kind) | static_cast<unsigned>(kindOf(values[i + 3]) ^ kind);
        if (differ != 0) return false;
    }
    for (; i < count; ++i) {
        if (kindOf(values[i]) != kind) return false;
    }
    return true;
}

// Whether an argument is the array a parameter of compiled code takes: every
// element of the one kind its code reads, each String with its text.
bool arrayOfKind(const Value& v, std::uint8_t elementKind) noexcept {
    if (kindOf(v) != kArrayKind || v.hasNullReference()) return false;
    // Packed Bools are Bools, and stay packed for code that takes them so.
    if (elementKind == kBoolKind && arrayOf(v)->packed()) return true;
    const auto& values = arrayOf(v)->values();
    if (elementKind != kStringKind) return allOfKind(values.data(), values.size(), elementKind);
    for (const Value& element : values) {
        if (kindOf(element) != kStringKind || element.hasNullReference()) return false;
    }
    return true;
}

// Whether every value of a dictionary is of the one kind compiled code reads
// and writes in place.
bool dictOfKind(const Runtime::DictMap& map, std::uint8_t valueKind) noexcept {
    return std::all_of(map.begin(), map.end(), [&](const auto& entry) { return kindOf(entry.second) == valueKind; });
}

// Whether argument i is the dictionary its parameter takes, its values of
// the one kind the code reads and writes in place (any values where the
// code checks each as it reads it); they come out of the
// elements' budget. A scan of them at every call would make a function given
// a growing table (a memo) from an interpreted loop quadratic, so only a
// small one is scanned here; compiled callers prove the kind of theirs
// without one.
[[gnu::noinline]] bool dictArgumentFits(const JitEntry& entry, std::size_t i, const Value& arg,
                                        std::size_t& elementsLeft) noexcept {
    constexpr std::size_t kDictEntriesScanned = 64;
    if (!arg.is(Runtime::ValueKind::Dict) || arg.hasNullReference()) return false;
    // Both element bits: the code checks each value as it reads it.
    if ((entry.floatElementMask & entry.boolElementMask) >> i & 1u) return true;
    const Runtime::DictMap& map = arg.asDict()->map;
    if (map.size() > elementsLeft || map.size() > kDictEntriesScanned) return false;
    elementsLeft -= map.size();
    return dictOfKind(map, ((entry.floatElementMask >> i) & 1u)  ? kFloatKind
                           : ((entry.boolElementMask >> i) & 1u) ? kBoolKind
                                                                 : kIntKind);
}

// Elements checked at entry cost their scan on every call: code without a
// loop may be given only so many.
constexpr std::size_t kElementsWithoutLoop = 64;

// Times a call's check of elements from the first array of more than the
// few on (JitCallCount::scanRounds), and keeps such arrays out of code whose
// calls' checks have outweighed its runs (JitCallCount::scanBarred). Only
// code that loops is given more than the few; a call that passes none reads
// no clock and no count.
class ScanTimer {
public:
    ScanTimer(const JitCallCountMap& counts, std::uint64_t f) noexcept : counts_(counts), f_(f) {}
    // Whether an array of count elements may go to the code; the clock
    // starts before the first of more than the few.
    [[nodiscard]] bool admits(std::size_t count) noexcept {
        if (count <= kElementsWithoutLoop || start_ != 0) return true;
        if (counts_.scanBarred(f_)) return false;
        start_ = __rdtsc();
        return true;
    }
    // The ticks since the clock started, 0 where it did not.
    [[nodiscard]] std::uint64_t ticks() const noexcept { return start_ == 0 ? 0 : __rdtsc() - start_ + 1; }

private:
    const JitCallCountMap& counts_;
    std::uint64_t f_;
    std::uint64_t start_ = 0;
};

// Whether the globals hold the kinds a compiled function was compiled to
// read; an array's elements come out of the same budget as the arguments'.
bool globalsAsAssumed(const JitGlobalAssumptions& assumed, const std::vector<Value>& globals, std::size_t& elementsLeft,
                      ScanTimer& timer) noexcept {
    for (std::uint32_t i = 0; i < assumed.count; ++i) {
        const JitGlobalAssumption& item = assumed.items[i];
        if (item.global >= globals.size()) return false;
        if ((item.kind & kJitArrayOfKind) != 0) {
            const Value& v = globals[item.global];
            if (kindOf(v) != kArrayKind || v.hasNullReference()) return false;
            const std::size_t count = v.asArray()->size();
            if (count > elementsLeft) return false;
            elementsLeft -= count;
            if (!timer.admits(count) || !arrayOfKind(v, static_cast<std::uint8_t>(item.kind & ~kJitArrayOfKind)))
                return false;
        } else if (kindOf(globals[item.global]) != item.kind) {
            return false;
        }
    }
    return true;
}

// Whether a value is a struct with the shape's fields, in its order, each
// holding its kind. A struct parameter's field may hold an array
// (kJitArrayOfKind with its elements' kind): checked as an array argument's
// elements, from the same allowance, where one is given (null: no array
// field passes).
bool structOfShape(const Value& v, const JitStructShape& shape, std::size_t* elementsLeft = nullptr,
                   ScanTimer* timer = nullptr) noexcept {
    if (kindOf(v) != kStructKind || v.hasNullReference() || shape.fields == nullptr) return false;
    const Runtime::StructFieldMap& fields = structOf(v)->fields;
    if (fields.size() != shape.count) return false;
    for (std::uint32_t i = 0; i < shape.count; ++i) {
        const Runtime::StructField& field = *(fields.begin() + i);
        if (field.first.record() != shape.fields[i].name) return false;
        const std::uint8_t wanted = shape.fields[i].kind;
        if ((wanted & kJitArrayOfKind) != 0 && elementsLeft != nullptr && timer != nullptr) [[unlikely]] {
            if (kindOf(field.second) != kArrayKind || field.second.hasNullReference()) return false;
            // Packed Bools keep no Values to check, and are no Ints or Floats.
            if (arrayOf(field.second)->packed()) return false;
            const std::size_t count = arrayOf(field.second)->size();
            if (count > *elementsLeft) return false;
            *elementsLeft -= count;
            if (!timer->admits(count) ||
                !arrayOfKind(field.second, static_cast<std::uint8_t>(wanted & ~kJitArrayOfKind)))
                return false;
        } else if (kindOf(field.second) != wanted) {
            return false;
        }
    }
    return true;
}

// Whether an argument is nil or a struct of a record shape, every struct its
// fields of nested records reach included, reading at most what is left of
// the function's allowance (a cycle, or a graph that large, runs
// interpreted). The allowance is a million structs and four for each call
// its native code made: a check of a whole tree before a walk of a few of
// its nodes (a lookup from an interpreted loop), or one that fails before
// the interpreter walks on and asks again for each subtree, soon runs out
// of it, and the function then runs interpreted. The structs are walked
// from a stack of their own, so a long list needs no deep recursion.
bool recordsOfShape(const Value& v, const JitStructShape& shape, JitRecordChecks& checks) noexcept {
    constexpr std::uint64_t kFirstAllowance = std::uint64_t{1} << 20;
    if (kindOf(v) == kNilKind) return true;
    if (kindOf(v) != kStructKind || structOf(v) == nullptr || shape.fields == nullptr) return false;
    const std::uint64_t allowance = kFirstAllowance + 4 * checks.calls;
    if (checks.checked >= allowance) return false;
    const std::uint64_t left = allowance - checks.checked;
    std::uint64_t checked = 0;
    struct Counted {
        JitRecordChecks& checks;
        std::uint64_t& checked;
        ~Counted() { checks.checked += checked; }
    } counted{checks, checked};
    // The structs still to read, on the machine's stack: a walk that would
    // hold more at once (a tree with a long spine of nodes whose other side
    // is a leaf) runs interpreted.
    constexpr std::size_t kPending = 1024;
    std::array<const Runtime::StructObject*, kPending> pending;
    std::size_t count = 0;
    pending[count++] = structOf(v);
    const JitShapeField* const wanted = shape.fields;
    const std::uint32_t fieldCount = shape.count;
    const bool blockInMap = fieldCount <= Runtime::StructFieldMap::kInlineFields;
    while (count != 0) {
        const Runtime::StructObject* object = pending[--count];
        if (++checked > left) return false;
        const Runtime::StructFieldMap& fields = object->fields;
        if (fields.size() != fieldCount) return false;
        const Runtime::StructField* field = fields.begin();
        // Compiled code finds the block where every struct of that many
        // fields keeps it: inside the map for a few, on the heap past that.
        const auto at = reinterpret_cast<std::uintptr_t>(field);
        const auto map = reinterpret_cast<std::uintptr_t>(&fields);
        if ((at >= map && at < map + sizeof fields) != blockInMap) return false;
        for (std::uint32_t i = 0; i < fieldCount; ++i, ++field) {
            if (field->first.record() != wanted[i].name) return false;
            const std::uint8_t kind = kindOf(field->second);
            if (kind == wanted[i].kind) continue;
            if (wanted[i].kind != kJitShapeNestedRecord) return false;
            if (kind == kNilKind) continue;
            const Runtime::StructObject* child = kind == kStructKind ? structOf(field->second) : nullptr;
            if (child == nullptr || count == kPending) return false;
            pending[count++] = child;
        }
    }
    return true;
}

// Whether argument `arg` of f is the record its parameter takes: nil or a
// struct of the shape, where compiled code checks every record it reads
// (JitRecordChecks::checkedAsRead), else every struct it reaches
// (recordsOfShape); its word then the field block, 0 for nil.
[[gnu::noinline]] bool recordArgumentFits(const JitDispatchTable& table, std::uint64_t f, const Value& arg,
                                          std::int64_t& word) noexcept {
    if (table.structShapes == nullptr || table.recordChecks == nullptr) return false;
    if (table.recordChecks[f].checkedAsRead) {
        if (kindOf(arg) != kNilKind && !jitRecordOfShape(arg, table.structShapes[f])) return false;
    } else if (!recordsOfShape(arg, table.structShapes[f], table.recordChecks[f])) {
        return false;
    }
    const Runtime::StructObject* object = kindOf(arg) == kStructKind ? structOf(arg) : nullptr;
    word = object != nullptr ? static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object->fields.begin())) : 0;
    return true;
}

// Whether an argument is an array of structs that all have the shape (or
// are nil, where `holes`).
bool arrayOfShape(const Value& v, const JitStructShape& shape, bool holes) noexcept {
    if (kindOf(v) != kArrayKind || v.hasNullReference() || shape.fields == nullptr) return false;
    for (const Value& element : arrayOf(v)->values()) {
        if (holes && kindOf(element) == kNilKind) continue;
        if (!structOfShape(element, shape)) return false;
    }
    return true;
}

// How many compiled calls may nest below a function entered with framesLeft
// frames and slotsLeft locals slots left beyond its own, so that the one past
// them is where the interpreter's Call would fail; nothing where no count of
// calls says that (the locals of calls below may run out first and differ).
std::optional<std::uint64_t> callsAllowedBelow(const JitCallsBelow* below, std::uint64_t framesLeft,
                                               std::uint64_t slotsLeft) noexcept {
    // Nothing below can take more slots than are left: the frames decide.
    if (below == nullptr || framesLeft * below->repeatedLocals + below->onceLocals <= slotsLeft) return framesLeft;
    // Every call takes the same slots: whichever limit comes first decides.
    if (below->sameLocals <= 0) return std::nullopt;
    return std::min(framesLeft, slotsLeft / static_cast<std::uint64_t>(below->sameLocals));
}

// The locals slots of the compiled frames a caught throw unwound, left in the
// store as the interpreter's unwinding leaves its frames' slots, outermost
// first, until the handler's frame returns.
void keepUnwoundLocals(const BytecodeProgram& program, const std::vector<JitFailureFrame>& compiled,
                       LocalsStore& locals) {
    for (auto frame = compiled.rbegin(); frame != compiled.rend(); ++frame) {
        if (frame->functionIndex >= program.functions.size()) continue;
        std::uint64_t position = 0;
        (void)locals.allocate(program.functions[frame->functionIndex].localCount, position);
    }
}

// A VMError, or a throw no handler of the execution catches, leaving the
// execution with its whole call stack.
[[noreturn, gnu::cold, gnu::noinline]] void raiseFailure(const BytecodeProgram& program, JitPendingFailure& failure,
                                                         std::optional<std::uint64_t> callSite,
                                                         std::span<const CallFrame> frames) {
    if (failure.kind == JitFailureKind::BadVariantAccess) throw std::bad_variant_access();
    if (failure.kind == JitFailureKind::Exception) std::rethrow_exception(failure.exception);
    std::vector<CallStackEntry> stack = callStackWithCompiledFrames(program, failure.frames, callSite, frames);
    if (failure.kind == JitFailureKind::Throw) {
        throw UncaughtThrow{detachedValue(failure.thrown), failure.ip, std::move(stack)};
    }
    throw VMError{std::move(failure.message), failure.ip, std::move(stack)};
}

// Whether code without a loop takes a String that no signature declares:
// compiled for a compiled caller's Call, whose calls pass it cheaply.
// Entering it from the interpreter, with the frame its String travels in,
// costs more than the interpreter's whole call, so the interpreter runs it.
bool stringsForCompiledCallers(const BytecodeProgram& program, std::uint64_t f, const JitEntry& entry) noexcept {
    const BytecodeFunctionSignature* signature =
        f < program.functionSignatures.size() ? &program.functionSignatures[f] : nullptr;
    for (std::size_t i = 0; i < kJitMaxArity; ++i) {
        if (((entry.stringArgMask >> i) & 1u) == 0) continue;
        if (signature == nullptr || i >= signature->params.size() || signature->params[i].type != "String") return true;
    }
    return false;
}

// What the fast path hands the native entry of a function whose arguments
// and limits let it run there.
//
// planNativeCall writes every member before it answers true; nothing here
// is cleared up front, since a clear of the whole plan (a string store the
// compiler makes of it) holds up the entry's loads that follow it.
struct NativeCallPlan {
    // The table's own entry: native code never calls back into the machine,
    // so nothing compiles or publishes an entry before the call has ended.
    const JitEntry* entry;
    // Every word past the arity is 0: native code is called with all eight.
    std::array<std::int64_t, kJitMaxArity> words;
    std::uint64_t callsLeft;
    // The ticks the elements' check took, where it checked more than code
    // without a loop may be given; else 0.
    std::uint64_t scanTicks;
    // Every argument a number or Bool: none owns anything to let go of.
    bool scalarsOnly;
};

// Whether f's native code may run with these arguments (arity of them) from
// the frames and locals the execution holds now: its own frame fits the
// machine's limits, a count of compiled calls below it says where the
// interpreter's Calls would fail, every argument (elements and fields
// included) and every global it assumes has the kind its code reads. Nothing
// where f runs interpreted.
// The plan is filled in place: returned in an optional, its copy cost a call
// into a small function a tenth of the entry's work.
bool planNativeCall(const JitDispatchTable& table, const BytecodeProgram& program, std::uint64_t f,
                    const ExecutionContext& context, const Value* args, const std::vector<Value>& globals,
                    const JitCallCountMap& counts, NativeCallPlan& plan) noexcept {
    if (!compiledCodeAvailable(table, f)) return false;
    const JitEntry& entry = table.entries[f];
    plan.entry = &entry;
    plan.scanTicks = 0;
    plan.scalarsOnly = false;
    const BytecodeFunction& function = program.functions[f];
    const std::size_t arity = function.arity;
    const std::size_t slots = entry.frameSlots != 0 ? entry.frameSlots : function.localCount;
    if (entry.needsFrame && slots > kJitFrameSlots) return false;
    if (args == nullptr) return false;
    if (entry.loops == 0 && entry.stringArgMask != 0 && stringsForCompiledCallers(program, f, entry)) return false;
    // The function's own frame against the limits, as the interpreter's Call
    // tests it: where it does not fit, that Call reports the overflow.
    const std::uint64_t framesUsed = context.outerFrames + context.frames.size();
    const std::uint64_t slotsUsed = context.outerLocals + context.locals.size();
    if (framesUsed >= VirtualMachine::kMaxCallDepth || slotsUsed > VirtualMachine::kMaxLocalSlots ||
        function.localCount > VirtualMachine::kMaxLocalSlots - slotsUsed) {
        return false;
    }
    const std::optional<std::uint64_t> callsLeft = callsAllowedBelow(
        table.callsBelow != nullptr ? &table.callsBelow[f] : nullptr, VirtualMachine::kMaxCallDepth - framesUsed - 1,
        VirtualMachine::kMaxLocalSlots - slotsUsed - function.localCount);
    if (!callsLeft) return false;
    plan.callsLeft = *callsLeft;

    // Native code takes at most eight words; a wider function never gets an
    // entry, but the table is the backend's and is not trusted for that.
    if (arity > kJitMaxArity) return false;
    std::array<std::int64_t, kJitMaxArity>& words = plan.words;
    words.fill(0);
    if ((entry.stringArgMask | entry.arrayArgMask | entry.structArgMask) == 0) {
        // Numbers and Bools only, each in its word: the checks below come
        // down to each one's kind.
        for (std::size_t i = 0; i < arity; ++i) {
            const std::uint8_t kind = kindOf(args[i]);
            if ((entry.floatArgMask >> i) & 1u) {
                if (kind != kFloatKind) return false;
                words[i] = std::bit_cast<std::int64_t>(floatOf(args[i]));
            } else if (kind == kIntKind) {
                if (entry.exactArgKinds && ((entry.boolArgMask >> i) & 1u)) return false;
                words[i] = intOf(args[i]);
            } else if (kind == kBoolKind) {
                if (entry.exactArgKinds && ((entry.boolArgMask >> i) & 1u) == 0) return false;
                words[i] = boolOf(args[i]) ? 1 : 0;
            } else {
                return false;
            }
        }
        plan.scalarsOnly = true;
        if (table.globalAssumptions == nullptr || table.globalAssumptions[f].count == 0) return true;
    }
    // Code without a loop may be given only a few elements (above), code
    // that loops any number that ScanTimer admits.
    std::size_t elementsLeft = entry.loops ? std::numeric_limits<std::size_t>::max() : kElementsWithoutLoop;
    ScanTimer timer(counts, f);
    bool inFrame = false;
    // Dictionaries first: each must be one, so that below, where its
    // parameter's array bit takes it, only an argument checked here passes.
    if (const std::uint8_t dictMask = jitDictArgMask(entry); dictMask != 0) [[unlikely]] {
        for (std::size_t i = 0; i < arity && i < 8; ++i) {
            if (((dictMask >> i) & 1u) && !dictArgumentFits(entry, i, args[i], elementsLeft)) return false;
        }
        // One dictionary (an empty one) given to two parameters of other
        // value kinds would take values of both.
        const auto valueKind = [&](std::size_t i) {
            return ((entry.floatElementMask >> i) & 1u) | (((entry.boolElementMask >> i) & 1u) << 1);
        };
        for (std::size_t i = 0; i < arity && i < 8; ++i) {
            for (std::size_t j = i + 1; ((dictMask >> i) & 1u) && j < arity && j < 8; ++j) {
                if (((dictMask >> j) & 1u) && args[i].asDict() == args[j].asDict() && valueKind(i) != valueKind(j))
                    return false;
            }
        }
    }
    // All three element bits: any array, each element checked as read.
    const auto checkedArrays = static_cast<std::uint8_t>(entry.arrayArgMask & entry.structElementMask &
                                                         entry.floatElementMask & entry.boolElementMask);
    for (std::size_t i = 0; i < arity; ++i) {
        const std::uint8_t kind = kindOf(args[i]);
        const bool stringParam = (entry.stringArgMask >> i) & 1u;
        if (stringParam) {
            // The code reads this parameter from the frame only.
            if (kind != kStringKind || args[i].hasNullReference()) return false;
            inFrame = true;
        } else if ((checkedArrays >> i) & 1u) {
            // An array whose elements the code checks as it reads each:
            // any array of Values, with nothing to scan.
            if (kind != kArrayKind || arrayOf(args[i]) == nullptr || arrayOf(args[i])->packed()) return false;
            inFrame = true;
        } else if ((entry.arrayArgMask >> i) & 1u) {
            // So is an array, whose elements the code reads as one kind.
            if (kind == kArrayKind && !args[i].hasNullReference()) {
                const std::size_t count = args[i].asArray()->size();
                if (count > elementsLeft) return false;
                elementsLeft -= count;
                if (!timer.admits(count)) return false;
            }
            if ((entry.structElementMask >> i) & 1u) {
                // With the Float bit too, its elements may be nil.
                const bool holes = (entry.floatElementMask >> i) & 1u;
                if (table.structShapes == nullptr || !arrayOfShape(args[i], table.structShapes[f], holes)) return false;
            } else if (!arrayOfKind(args[i], ((entry.stringElementMask >> i) & 1u)  ? kStringKind
                                             : ((entry.floatElementMask >> i) & 1u) ? kFloatKind
                                             : ((entry.boolElementMask >> i) & 1u)  ? kBoolKind
                                                                                    : kIntKind)) {
                // Not an array: a dictionary its parameter takes, checked above.
                if (((jitDictArgMask(entry) >> i) & 1u) == 0) return false;
            }
            inFrame = true;
        } else if ((entry.structArgMask >> i) & 1u) {
            if ((entry.structElementMask >> i) & 1u) [[unlikely]] {
                // A record parameter (jitRecordArgMask): read through its
                // field block, the frame keeps it; nil is 0.
                if (!recordArgumentFits(table, f, args[i], words[i])) return false;
                inFrame = true;
                continue;
            }
            // Read and written through its field block; the frame keeps it.
            if (table.structShapes == nullptr || !structOfShape(args[i], table.structShapes[f], &elementsLeft, &timer))
                return false;
            words[i] = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(args[i].asStruct()->fields.begin()));
            inFrame = true;
        } else if ((entry.floatArgMask >> i) & 1u) {
            if (kind != kFloatKind) return false;
            words[i] = std::bit_cast<std::int64_t>(args[i].asFloat());
        } else if (entry.exactArgKinds && kind != (((entry.boolArgMask >> i) & 1u) ? kBoolKind : kIntKind)) {
            return false;
        } else if (kind == kIntKind) {
            words[i] = intOf(args[i]);
        } else if (kind == kBoolKind) {
            words[i] = boolOf(args[i]) ? 1 : 0;
        } else {
            return false;
        }
    }
    // Strings, arrays and structs travel in the frame; code without one
    // would never see them or keep them alive.
    if (inFrame && !entry.needsFrame) return false;
    if (table.globalAssumptions != nullptr) {
        const JitGlobalAssumptions& assumed = table.globalAssumptions[f];
        if (assumed.count != 0 && !globalsAsAssumed(assumed, globals, elementsLeft, timer)) return false;
    }
    plan.scanTicks = timer.ticks();
    return true;
}

// The frame parameter i of a call goes into, when the code reads it there.
bool travelsInFrame(const JitEntry& entry, std::size_t i) noexcept {
    return ((entry.stringArgMask | entry.arrayArgMask | entry.structArgMask) >> i) & 1u;
}

// The frame a native call's code reads and writes: the slots its entry
// names (frameSlots, else the function's locals), and no more. Each is made
// Nil, the arguments the code reads there are put in, and every slot is let
// go after the call, since the code may leave texts, arrays and structs in
// any of them. The storage is left as it is (a std::optional or array of
// 64 Values would clear its 1.5 KB): making and letting go of all 64 slots
// cost a call into a function of a few instructions more than the function
// itself.
class NativeFrame {
public:
    // Slot i takes argument i where the entry reads it in the frame (moved
    // out of the operand stack where `move`, else a copy); every other slot
    // is Nil.
    NativeFrame(std::size_t slots, const JitEntry& entry, Value* args, std::size_t arity, bool move) noexcept
        : slots_(slots) {
        Value* slot = data();
        const std::size_t given = std::min(arity, slots_);
        for (std::size_t i = 0; i < given; ++i) {
            // Nil first: a move or copy of a value that owns nothing writes
            // only its first two words.
            setNil(slot[i]);
            if (!travelsInFrame(entry, i)) continue;
            if (move) {
                moveInto(slot[i], args[i]);
            } else {
                copyInto(slot[i], args[i]);
            }
        }
        for (std::size_t i = given; i < slots_; ++i) setNil(slot[i]);
    }
    NativeFrame(const NativeFrame&) = delete;
    NativeFrame& operator=(const NativeFrame&) = delete;
    ~NativeFrame() {
        Value* slot = data();
        for (std::size_t i = 0; i < slots_; ++i) releaseSlot(slot[i]);
    }
    Value* data() noexcept { return std::launder(reinterpret_cast<Value*>(storage_)); }

private:
    alignas(Value) std::byte storage_[kJitFrameSlots * sizeof(Value)];
    std::size_t slots_;
};

// The slots of f's frame a native call passes (planNativeCall has checked
// that they are at most kJitFrameSlots).
std::size_t nativeFrameSlots(const JitEntry& entry, const BytecodeProgram& program, std::uint64_t f) noexcept {
    return entry.frameSlots != 0 ? entry.frameSlots : program.functions[f].localCount;
}

// The value a native call answered, in the kind its entry says.
[[gnu::always_inline]] inline Value nativeResult(const JitEntry& entry, JitDispatchTable& table, std::int64_t result) {
    if (entry.returnsArray || entry.returnsStruct) return std::exchange(table.result, Value());
    if (entry.returnsNil) return Value();
    if (entry.returnsFloat) return Value::fromFloat(std::bit_cast<double>(result));
    return entry.returnsBool ? Value::fromBool(result != 0) : Value::fromInt(result);
}

// Whether step(op, address, pos) holds for each instruction of f in turn;
// false too where f's code does not decode.
template <class Step>
bool everyInstruction(const BytecodeProgram& program, std::uint64_t f, Step&& step) noexcept {
    const std::uint64_t end = program.functionEnd(f);
    const std::uint8_t* code = program.code.data();
    for (std::uint64_t pos = program.functions[f].entry; pos < end;) {
        const OpcodeInfo* info = findOpcodeInfo(code[pos]);
        if (info == nullptr) return false;
        const std::uint64_t length = 1 + kOperandSize * info->operandCount;
        if (end - pos < length || !step(static_cast<Opcode>(code[pos]), code + pos, pos)) return false;
        pos += length;
    }
    return true;
}

// Whether function g neither calls a script function other than itself,
// reads or writes a global, nor reads or writes a struct by its own
// instructions: what its code does then depends on its arguments alone,
// plain values or a dictionary or array the caller built, whose elements'
// kind the caller's Call shows (where it does not, the caller waits all the
// same). A call of itself passes on what it was given.
bool dependsOnArgumentsAlone(const BytecodeProgram& program, std::uint64_t g) noexcept {
    return everyInstruction(program, g, [&](Opcode op, const std::uint8_t* at, std::uint64_t) {
        switch (op) {
            case Opcode::Call:
                return vh::core::LoadU32(at + 1) == g;
            case Opcode::CallValue:
            case Opcode::CallStructMethod:
            case Opcode::LoadGlobal:
            case Opcode::StoreGlobal:
            case Opcode::RefGlobal:
            case Opcode::RefLocal:
            case Opcode::StructGetField:
            case Opcode::StructSetField:
            case Opcode::MakeFunction:
                return false;
            default:
                return true;
        }
    });
}

// What an instruction costs the interpreter, in halves of a plain one's
// (about 9 machine instructions, a local's load or an Int's add): the
// generic arithmetic and comparisons test their operands' kinds, a field's
// read finds its name, an element's read checks its index; native code does
// each in one to a few.
std::uint32_t interpretedWeight(Opcode op) noexcept {
    switch (op) {
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod:
        case Opcode::Eq:
        case Opcode::Neq:
        case Opcode::Lt:
        case Opcode::Le:
        case Opcode::Gt:
        case Opcode::Ge:
            return 5;
        case Opcode::StructGetField:
        case Opcode::StructSetField:
            return 6;
        case Opcode::ArrLoad:
        case Opcode::ArrStore:
            return 8;
        // Only a library call the run loop may answer on its operand stack
        // (libraryCallMayRunInPlace) is weighed: its slot's lookup, the
        // tests of its arguments and its answer. Native code makes the same
        // tests, so the call saves little there.
        case Opcode::CallHostModuleId:
            return 10;
        default:
            return 2;
    }
}

// The longest function interpretedLeaf weighs, in bytes of code.
inline constexpr std::size_t kLeafMaxBytes = 1024;

// Whether the interpreter's Calls should run f interpreted although it has
// native code (JitCallCount::leafInterpreted): no way through its
// instructions weighs more than limit (interpretedWeight), it has no jump
// back and calls no script function and no host function other than the
// library's few the run loop answers in place (math.max of two Ints, an
// array's count), so that no run of it takes longer than its heaviest way,
// and it is no walk that checks records as it reads them (whose entry goes
// its own way). A run takes one way: a handler that answers from one of
// several tests weighs what its longest answer does, not the sum of them
// all.
bool interpretedLeaf(const BytecodeProgram& program, std::uint64_t f, const JitDispatchTable& table,
                     const HostRegistry& registry, std::uint32_t limit) noexcept {
    if (limit == 0 || !compiledCodeAvailable(table, f) || table.entries[f].loops != 0) return false;
    if (table.recordChecks != nullptr && table.recordChecks[f].checkedAsRead) return false;
    const std::uint64_t entry = program.functions[f].entry;
    const std::uint64_t end = program.functionEnd(f);
    if (end <= entry || end - entry > kLeafMaxBytes) return false;
    // The heaviest way in to each byte of f (-1 where none leads): every
    // jump leads forward, so one pass in code order carries each
    // instruction's heaviest way on to what follows it and to where it jumps.
    std::array<std::int32_t, kLeafMaxBytes> heaviest;
    heaviest.fill(-1);
    heaviest[0] = 0;
    const auto reach = [&](std::uint64_t to, std::int32_t weight) {
        if (to >= entry && to < end) heaviest[to - entry] = std::max(heaviest[to - entry], weight);
    };
    return everyInstruction(program, f, [&](Opcode op, const std::uint8_t* at, std::uint64_t pos) {
        const std::int32_t in = heaviest[pos - entry];
        const std::int32_t weight = in + static_cast<std::int32_t>(interpretedWeight(op));
        if (in >= 0 && weight > static_cast<std::int32_t>(limit)) return false;
        const std::uint64_t next = pos + 1 + kOperandSize * findOpcodeInfo(*at)->operandCount;
        switch (op) {
            case Opcode::Jump:
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
            case Opcode::JumpIfNil: {
                const std::uint64_t target = vh::core::LoadU32(at + 1);
                if (target <= pos || target >= end) return false;
                if (in >= 0) reach(target, weight);
                if (in >= 0 && op != Opcode::Jump) reach(next, weight);
                return true;
            }
            case Opcode::Return:
            case Opcode::Throw:
                return true;
            case Opcode::CallHostModuleId:
                if (!libraryCallMayRunInPlace(registry, vh::core::LoadU32(at + 1), vh::core::LoadU32(at + 5),
                                              vh::core::LoadU32(at + 9)))
                    return false;
                if (in >= 0) reach(next, weight);
                return true;
            case Opcode::Call:
            case Opcode::CallValue:
            case Opcode::CallStructMethod:
            case Opcode::CallHostModule:
                return false;
            default:
                if (in >= 0) reach(next, weight);
                return true;
        }
    });
}

// What f's calls of functions that have neither code nor a decided fate
// (whose own first Call is still to come) let a compile of f do now.
enum class UndecidedCallees : std::uint8_t {
    None,
    // Each depends on its arguments alone, and f jumps back: f's compile
    // gives them code for the kinds f's Calls pass them. (Code without a
    // loop that an entry runs once would repay its compile in no call.)
    ArgumentsAlone,
    // Some other: compiled now, for the globals as they stand, it could take
    // kinds (a global f's run is about to set) that its later calls do not
    // hold, and run interpreted for good.
    Open,
};

UndecidedCallees undecidedCallees(const BytecodeProgram& program, std::uint64_t f, const JitCallCountMap& counts,
                                  const JitDispatchTable* table) noexcept {
    const std::uint64_t entry = program.functions[f].entry;
    const std::uint64_t end = program.functionEnd(f);
    const std::uint8_t* code = program.code.data();
    UndecidedCallees found = UndecidedCallees::None;
    bool loops = false;
    for (std::uint64_t pos = entry; pos < end;) {
        const OpcodeInfo* info = findOpcodeInfo(code[pos]);
        if (info == nullptr) return found;
        const std::uint64_t length = 1 + kOperandSize * info->operandCount;
        if (end - pos < length) return found;
        const auto op = static_cast<Opcode>(code[pos]);
        if ((op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::JumpIfNil) &&
            vh::core::LoadU32(code + pos + 1) <= pos) {
            loops = true;
        }
        if (code[pos] == static_cast<std::uint8_t>(Opcode::Call)) {
            const std::uint64_t callee = vh::core::LoadU32(code + pos + 1);
            if (callee != f && callee < program.functions.size() && counts.fate(callee) == JitFate::Undecided &&
                (table == nullptr || !compiledCodeAvailable(*table, callee))) {
                if (!dependsOnArgumentsAlone(program, callee)) return UndecidedCallees::Open;
                found = UndecidedCallees::ArgumentsAlone;
            }
        }
        pos += length;
    }
    return found == UndecidedCallees::ArgumentsAlone && !loops ? UndecidedCallees::Open : found;
}

// Makes the counts watch the functions the program's Call instructions name
// (see JitCallCountMap::calleesOpen). Where an instruction cannot be read,
// the watch never settles.
void watchCalls(const BytecodeProgram& program, JitCallCountMap& counts) {
    ++counts.version;
    counts.watchedProgram = program.identity.value();
    counts.calledByIndex.assign(program.functions.size(), false);
    counts.calleesOpen = 0;
    const std::uint8_t* code = program.code.data();
    for (std::uint64_t f = 0; f < program.functions.size(); ++f) {
        const std::uint64_t end = program.functionEnd(f);
        for (std::uint64_t pos = program.functions[f].entry; pos < end;) {
            const OpcodeInfo* info = findOpcodeInfo(code[pos]);
            const std::uint64_t length = info != nullptr ? 1 + kOperandSize * info->operandCount : 0;
            const std::uint64_t callee =
                length != 0 && end - pos >= length && code[pos] == static_cast<std::uint8_t>(Opcode::Call)
                    ? vh::core::LoadU32(code + pos + 1)
                    : 0;
            if (length == 0 || end - pos < length || callee >= program.functions.size()) {
                counts.calleesOpen = std::numeric_limits<std::uint64_t>::max();
                return;
            }
            if (code[pos] == static_cast<std::uint8_t>(Opcode::Call) && !counts.calledByIndex[callee]) {
                counts.calledByIndex[callee] = true;
                if (counts.fate(callee) != JitFate::Interpreted) ++counts.calleesOpen;
            }
            pos += length;
        }
    }
}

// Whether every function f's Calls name, or its MakeFunctions make for its
// calls through values, f itself aside, stays interpreted and has no code: a
// request of f deferred for one of them would now be refused (compiled code
// calls only callees with code). Where an instruction cannot be read, no.
bool calleesInterpretedForGood(const BytecodeProgram& program, std::uint64_t f, const JitCallCountMap& counts,
                               const JitDispatchTable* table) noexcept {
    return everyInstruction(program, f, [&](Opcode op, const std::uint8_t* at, std::uint64_t) {
        if (op != Opcode::Call && op != Opcode::MakeFunction) return true;
        const std::uint64_t callee = vh::core::LoadU32(at + 1);
        return callee == f ||
               (counts.staysInterpreted(callee) && (table == nullptr || !compiledCodeAvailable(*table, callee)));
    });
}

// Decides the functions waiting on callees (JitCallCountMap::waiting) whose
// callees all stay interpreted without code: they stay interpreted as well,
// and each such decision may settle another.
void settleWaiting(const BytecodeProgram& program, JitCallCountMap& counts, const JitDispatchTable* table) {
    for (bool settled = true; settled;) {
        settled = false;
        for (std::size_t i = 0; i < counts.waiting.size(); ++i) {
            const std::uint64_t f = counts.waiting[i];
            // One given code since, as another function's callee, takes it
            // at its next Call.
            if (counts.fate(f) != JitFate::Undecided || f >= program.functions.size() ||
                ((table == nullptr || !compiledCodeAvailable(*table, f)) &&
                 calleesInterpretedForGood(program, f, counts, table))) {
                counts.waiting[i] = counts.waiting.back();
                counts.waiting.pop_back();
                --i;
                if (counts.fate(f) != JitFate::Undecided || f >= program.functions.size()) continue;
                counts.at(f).askAgain = false;
                counts.decide(f, JitFate::Interpreted);
                settled = true;
            }
        }
    }
}

// After a Call's native code returned: true where it threw to a handler of
// the execution, whose value and ip it leaves in thrown and thrownIp. A
// handler unwinds the compiled frames away, and only the run loop unwinds;
// without one a throw, like any other failure, leaves the execution here
// (raiseFailure), as throwValue would let it, but with the compiled frames.
[[gnu::always_inline]] inline bool threwFromNativeCall(JitDispatchTable& table, ExecutionContext& context,
                                                       std::uint64_t callSite, Value& thrown, std::uint64_t& thrownIp) {
    if (table.failure.kind == JitFailureKind::None) return false;
    const BytecodeProgram& program = *context.program;
    JitPendingFailure failure = takeFailure(table);
    if (failure.kind == JitFailureKind::Throw && !context.handlers.empty()) {
        keepUnwoundLocals(program, failure.frames, context.locals);
        thrown = std::move(failure.thrown);
        thrownIp = failure.ip;
        return true;
    }
    raiseFailure(program, failure, callSite, context.frames);
}

}  // namespace

void VirtualMachine::jitDecide(const BytecodeProgram& program, std::uint64_t f, const Value* args, bool entered) {
    // Counting stops once the function's fate is decided: a function that
    // stays interpreted no longer comes here at all, and a compiled one pays
    // only for its fast path.
    if (jitCallCounts->fate(f) != JitFate::Undecided) return;
    // Before the first fate is decided after enableJit.
    if (jitCallCounts->watchedProgram != program.identity.value()) watchCalls(program, *jitCallCounts);
    JitCallCount& count = jitCallCounts->at(f);
    const std::uint32_t previous = count.calls;
    // Saturating: a wrap back to 0 would ask for compilation again.
    if (previous != std::numeric_limits<std::uint32_t>::max()) count.calls = previous + 1;
    if (!jit || (previous != 0 && !count.askAgain)) return;
    // The host enters a program's functions before they have run: its main
    // is entered before it sets the globals its callees read. An entered
    // function whose callees have not been called yet runs interpreted this
    // time, so that its callees' own first Calls compile them for what they
    // are given, and asks again at its next entry, as after a deferral.
    // Callees whose code depends on their arguments alone are compiled
    // with f for what f passes them; should f then stay without code, it
    // defers all the same.
    const UndecidedCallees undecided = entered && count.deferrals < kJitMaxDeferrals
                                           ? undecidedCallees(program, f, *jitCallCounts, jit->dispatchTable())
                                           : UndecidedCallees::None;
    if (undecided == UndecidedCallees::Open) {
        ++count.deferrals;
        if (!count.askAgain) jitCallCounts->waiting.push_back(f);
        count.askAgain = true;
        return;
    }
    const std::size_t arity = program.functions[f].arity;
    jit->globals = globals.data();
    jit->globalsCount = globals.size();
    jit->hostRegistry = &hostRegistry;
    jit->arguments = args;
    jit->argumentCount = args != nullptr ? arity : 0;
    const JitCompileResult result = jit->compile(program, f, jitCallCounts.get());
    jit->arguments = nullptr;
    jit->argumentCount = 0;
    // The request may have grown the counts: take the entry afresh.
    if (result.status == JitCompileStatus::Compiled) jitCallCounts->at(f).compiled = true;
    // Compiled now, or earlier as another function's callee.
    const JitDispatchTable* decidedTable = jit->dispatchTable();
    const bool native = decidedTable != nullptr && compiledCodeAvailable(*decidedTable, f);
    JitCallCount& asked = jitCallCounts->at(f);
    const bool wasWaiting = std::exchange(asked.askAgain, false);
    if (!native && (result.status == JitCompileStatus::Deferred || undecided == UndecidedCallees::ArgumentsAlone) &&
        asked.deferrals < kJitMaxDeferrals) {
        // The fate stays open: this call runs interpreted, and
        // its callees' first Calls may give them code.
        ++asked.deferrals;
        asked.askAgain = true;
        if (!wasWaiting) jitCallCounts->waiting.push_back(f);
    } else if (native &&
               interpretedLeaf(program, f, *decidedTable, hostRegistry, jitCallCounts->interpretedLeafWeight)) {
        asked.leafInterpreted = true;
        jitCallCounts->decide(f, JitFate::Interpreted);
    } else {
        jitCallCounts->decide(f, native ? JitFate::Native : JitFate::Interpreted);
    }
    if (jitCallCounts->staysInterpreted(f) && !jitCallCounts->waiting.empty())
        settleWaiting(program, *jitCallCounts, decidedTable);
}

bool VirtualMachine::jitRunsProgram(const BytecodeProgram& program) noexcept {
    // The backend's code and the counts belong to the first program the
    // machine runs with them. Another program's functions share those
    // indices, so they run interpreted.
    if (program.identity.value() == jitProgram_) return true;
    if (jitProgram_ != 0) return false;
    jitProgram_ = program.identity.value();
    return true;
}

VirtualMachine::JitCallOutcome VirtualMachine::jitCall(ExecutionContext& context, std::uint64_t f,
                                                       std::uint64_t callSite, Value& thrown, std::uint64_t& thrownIp) {
    const BytecodeProgram& program = *context.program;
    if (!jitRunsProgram(program)) return JitCallOutcome::Interpret;
    // The calling frame's own operands: with fewer than the arity the
    // interpreter's Call reports the underflow.
    const std::size_t arity = program.functions[f].arity;
    const std::uint64_t base = context.frames.empty() ? 0 : context.frames.back().stackBase;
    const bool argsGiven = valueStack.size() >= base && valueStack.size() - base >= arity;
    Value* args = argsGiven ? valueStack.end() - arity : nullptr;
    if (jitCallCounts->fate(f) == JitFate::Undecided) {
        jitDecide(program, f, args, false);
        // Decided now to stay interpreted from here, code or not.
        if (jitCallCounts->staysInterpreted(f)) return JitCallOutcome::Interpret;
    }
    if (!jit) return JitCallOutcome::Interpret;
    JitDispatchTable* table = jit->dispatchTable();
    if (table == nullptr) return JitCallOutcome::Interpret;
    // A walk that checks records as it reads them may end on one of
    // another shape (apart, so that the common path stays as it is).
    if (table->recordChecks != nullptr && f < table->count && table->recordChecks[f].checkedAsRead) [[unlikely]]
        return jitCallWalk(context, f, callSite, thrown, thrownIp);
    NativeCallPlan plan;
    if (!planNativeCall(*table, program, f, context, args, globals, *jitCallCounts, plan))
        return JitCallOutcome::Interpret;

    // Slots made only for code that needs them.
    NativeFrame frame(plan.entry->needsFrame ? nativeFrameSlots(*plan.entry, program, f) : 0, *plan.entry, args, arity,
                      true);
    // The arguments leave the operand stack: the frame holds those the code
    // reads there, the others are numbers or Bools the words carry.
    if (!plan.scalarsOnly) {
        for (std::size_t i = 0; i < arity; ++i) releaseSlot(args[i]);
    }
    valueStack.setTop(args);

    table->globals = globals.data();
    table->callsLeft = plan.callsLeft;
    const std::uint64_t runStart = plan.scanTicks != 0 ? __rdtsc() : 0;
    const std::int64_t result =
        jit->callNative(table, f, plan.entry->needsFrame ? frame.data() : nullptr, plan.words.data());
    if (plan.scanTicks != 0) [[unlikely]]
        jitCallCounts->noteScan(f, plan.scanTicks, __rdtsc() - runStart);

    if (threwFromNativeCall(*table, context, callSite, thrown, thrownIp)) return JitCallOutcome::Threw;
    // A number, Bool or Nil goes in the first argument's slot, which the
    // arguments left owning nothing; anything else, or a call without
    // arguments, is pushed.
    const JitEntry& entry = *plan.entry;
    if (arity != 0 && !entry.returnsArray && !entry.returnsStruct) {
        if (entry.returnsNil) {
            setNil(*args);
        } else if (entry.returnsFloat) {
            setFloat(*args, std::bit_cast<double>(result));
        } else if (entry.returnsBool) {
            setBool(*args, result != 0);
        } else {
            setInt(*args, result);
        }
        valueStack.setTop(args + 1);
        return JitCallOutcome::Completed;
    }
    valueStack.push_back(nativeResult(entry, *table, result));
    return JitCallOutcome::Completed;
}

// jitCall's native call of a walk that checks records as it reads them.
[[gnu::cold, gnu::noinline]] VirtualMachine::JitCallOutcome VirtualMachine::jitCallWalk(
    ExecutionContext& context, std::uint64_t f, std::uint64_t callSite, Value& thrown, std::uint64_t& thrownIp) {
    const BytecodeProgram& program = *context.program;
    const std::size_t arity = program.functions[f].arity;
    const std::uint64_t base = context.frames.empty() ? 0 : context.frames.back().stackBase;
    const bool argsGiven = valueStack.size() >= base && valueStack.size() - base >= arity;
    Value* args = argsGiven ? valueStack.end() - arity : nullptr;
    JitDispatchTable* table = jit->dispatchTable();
    NativeCallPlan plan;
    if (!planNativeCall(*table, program, f, context, args, globals, *jitCallCounts, plan))
        return JitCallOutcome::Interpret;
    const std::optional<std::int64_t> result = jitRunWalk(context, f, *plan.entry, plan.words.data(), plan.callsLeft);
    if (!result) return JitCallOutcome::Interpret;
    if (threwFromNativeCall(*table, context, callSite, thrown, thrownIp)) return JitCallOutcome::Threw;
    valueStack.push_back(nativeResult(*plan.entry, *table, *result));
    return JitCallOutcome::Completed;
}

std::optional<Value> VirtualMachine::jitEnter(ExecutionContext& context, std::uint64_t f, std::span<const Value> args) {
    const BytecodeProgram& program = *context.program;
    // A leaf the interpreter's Calls run interpreted still runs its code
    // here, where no interpreted caller's frame is to be saved.
    if ((jitCallCounts->staysInterpreted(f) && !jitCallCounts->at(f).leafInterpreted) || !jitRunsProgram(program))
        return std::nullopt;
    jitDecide(program, f, args.data(), true);
    // An instrumented execution sees every instruction of the function it
    // enters (a pause hook may be a debugger's breakpoints or a budget of
    // steps), so it runs it interpreted; its fate is decided all the same.
    if (pauseHook || traceSink || profileCounters != nullptr) return std::nullopt;
    JitDispatchTable* table = jit->dispatchTable();
    if (table == nullptr) return std::nullopt;
    NativeCallPlan plan;
    if (!planNativeCall(*table, program, f, context, args.data(), globals, *jitCallCounts, plan)) return std::nullopt;

    Value* given = const_cast<Value*>(args.data());
    NativeFrame frame(plan.entry->needsFrame ? nativeFrameSlots(*plan.entry, program, f) : 0, *plan.entry, given,
                      args.size(), false);
    table->globals = globals.data();
    table->callsLeft = plan.callsLeft;
    const std::int64_t result =
        jit->callNative(table, f, plan.entry->needsFrame ? frame.data() : nullptr, plan.words.data());
    if (table->failure.kind == JitFailureKind::RecordMismatch) [[unlikely]] {
        jitWalkMismatched(f);
        return std::nullopt;
    }
    // The execution has no handler yet, so a throw leaves it as an uncaught
    // one, and the compiled frames are its whole call stack.
    if (table->failure.kind != JitFailureKind::None) {
        JitPendingFailure failure = takeFailure(*table);
        raiseFailure(program, failure, std::nullopt, context.frames);
    }
    return nativeResult(*plan.entry, *table, result);
}

}  // namespace BrackwenScript::Script::VM
