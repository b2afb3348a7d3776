#pragma once
// What the virtual machine and a JIT backend share: the backend interface, the
// call counts the machine keeps for it, and the dispatch table through which
// the machine and compiled code enter compiled functions.
//
// Calling contract of a compiled function's entry (the machine's Call fast
// path follows it; a backend may call between its own compiled functions in
// a convention of its own):
//   - every argument is an Int, a Bool in a position whose bit is set in
//     boolArgMask, a Float (its bits) in a position whose bit is set in
//     floatArgMask, a String in a position whose bit is set in stringArgMask,
//     or an Array in a position whose bit is set in arrayArgMask, whose
//     elements are all Floats where floatElementMask has the bit, all Bools
//     where boolElementMask has it, all Strings where stringElementMask has
//     it, all structs of the function's shape (structShapes) where
//     structElementMask has it (or nil, where floatElementMask has it too),
//     and all Ints where none has, or a struct of
//     the function's shape
//     in a position whose bit is set in structArgMask, or a dictionary in a
//     position whose bit is set in both (jitDictArgMask), whose values are
//     all Floats where floatElementMask has the bit, all Bools where
//     boolElementMask has it, and all Ints where neither has; otherwise the
//     function runs in the interpreter;
//   - the caller stores its globals into the table first;
//   - needsFrame: the caller passes frameSlots Values (0: the function's
//     localCount; at most kJitFrameSlots), all Nil except slot i = String,
//     Array or dictionary argument i, and struct argument i where the machine calls
//     (a compiled caller's own frame or array keeps its structs alive);
//     else frame null;
//   - eight argument words, those past the arity 0; a String or Array
//     argument is 0 (a dictionary too), a struct argument the address of its field block;
//   - the result is a Bool (nonzero = true) when returnsBool, the bits of a
//     Float when returnsFloat, nothing (the caller takes Nil) when
//     returnsNil, an array or a struct in the table's `result` (which the
//     caller takes, leaving it Nil) when returnsArray or returnsStruct, else
//     an Int.
//
// Failures. Compiled code must fail exactly where and how the interpreter
// would, but no C++ exception may cross generated code. So a failure is a
// record in the table (JitPendingFailure): whatever meets it (a runtime
// helper, or generated code itself) records the error text and the offset the
// interpreter would report, or the value the interpreter would throw, and
// returns at once with any result. Every compiled caller learns of a failure
// after each call that can fail (from the record, or from a sign its own
// convention gives) and returns at once, leaving the record in place, so the
// failure travels back to the machine's fast path untouched. The fast path
// takes the record, clears it and raises it at the Call as the interpreter
// would have: a VMError with the recorded text and offset, a script throw
// of the recorded value, or the C++ exception a helper caught where the
// interpreter lets that exception go (memory that ran out), thrown again.
// Compiled code pushes no handlers, so the nearest handler of such a throw
// is always one of the interpreter's.
// Compiled functions keep no interpreter frames, so a failure collects them
// as it travels: every compiled function it leaves appends its own frame
// (`frames`, innermost first) with the ip the interpreter's frame would hold,
// and the fast path puts them in front of the interpreter's frames in the
// reported call stack.
//
// Depth. Compiled calls are calls as the interpreter counts them: each takes
// a frame and the callee's locals slots against the machine's limits
// (VirtualMachine::kMaxCallDepth and kMaxLocalSlots, all nested executions
// together). The machine enters native code only where the function's own
// frame fits and the number of compiled calls that may nest below it
// (`callsLeft`) says exactly where the interpreter's Calls would fail: the
// frames left, where the locals below (`callsBelow`) cannot run out first,
// or the slots left over the one locals count of every function below.
// Elsewhere (a deep recursion of functions with different, large locals
// counts) the call runs interpreted. A compiled Call past callsLeft records
// the VMError "stack overflow" at that Call. A script throw that an
// interpreter's handler catches leaves the locals of the compiled frames it
// unwound in the store, as the interpreter's unwinding leaves its own, until
// the handler's frame returns.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script {
struct BytecodeProgram;
}

namespace BrackwenScript::Script::VM {

struct JitDispatchTable;
class HostRegistry;

// Native entry of a compiled function: table, frame (or null), eight argument
// words.
using JitNativeEntry = std::int64_t (*)(JitDispatchTable* table, Runtime::Value* frame, std::int64_t a0,
                                        std::int64_t a1, std::int64_t a2, std::int64_t a3, std::int64_t a4,
                                        std::int64_t a5, std::int64_t a6, std::int64_t a7);

// Most slots of the frame the machine passes to code that needs one.
inline constexpr std::size_t kJitFrameSlots = 64;
// Native code takes at most this many parameters.
inline constexpr std::size_t kJitMaxArity = 8;
// What a compiled Call past the machine's depth or locals limit reports, the
// interpreter's text.
inline constexpr const char* kJitDepthExceededMessage = "stack overflow";

struct JitEntry {
    JitNativeEntry code = nullptr;  // null while not compiled
    std::uint8_t arity = 0;
    std::uint8_t needsFrame = 0;
    std::uint8_t returnsBool = 0;
    std::uint8_t stringArgMask = 0;
    std::uint16_t frameSlots = 0;  // 0: the function's localCount
    // Bit i: parameter i takes a Bool; every other non-String parameter takes
    // an Int. Compiled code knows the kind of each parameter, so a call whose
    // argument has the other kind runs in the interpreter.
    std::uint8_t boolArgMask = 0;
    // 1: boolArgMask is binding (the asmjit backend). 0: a Bool or an Int
    // goes to any non-String parameter.
    std::uint8_t exactArgKinds = 0;
    // The result word holds a Float's bits (every bit kept: -0.0 and NaN
    // payloads reach the caller as the interpreter would return them).
    std::uint8_t returnsFloat = 0;
    // The function's Returns give Nil; the result word means nothing.
    std::uint8_t returnsNil = 0;
    // Bit i: parameter i takes an Array (in the frame, like a String), of
    // Floats where floatElementMask has the bit, of Bools where
    // boolElementMask has it, of Strings where stringElementMask has it, of
    // structs of the function's shape where structElementMask has it, else
    // of Ints. Compiled code never
    // changes the length of an array it was given, so two parameters naming
    // one array can only disagree about an empty one.
    std::uint8_t arrayArgMask = 0;
    std::uint8_t floatElementMask = 0;
    // Bit i: parameter i takes a Float, whose bits are its word.
    std::uint8_t floatArgMask = 0;
    std::uint8_t structElementMask = 0;
    // 1: the code loops (a jump back, or a call of itself), so its work may
    // grow with the arrays it is given, and the machine checks their
    // elements at entry whatever their number (until those checks outweigh
    // its runs: JitCallCount::scanBarred); 0: only a few of them, and a
    // call with more runs interpreted, where it costs nothing extra.
    std::uint8_t loops = 0;
    // Bit i: parameter i takes a struct of the function's shape, whose
    // field block's address is its word. Compiled code adds no field to it
    // and changes no field's kind, so the block stays where it is.
    std::uint8_t structArgMask = 0;
    // The function's Returns give an array (the one a local's slot holds,
    // so the caller receives the very object), in the table's result; its
    // elements are Floats where returnsFloatElements, Bools where
    // returnsBoolElements, else Ints or structs (the backend keeps which, for
    // compiled callers).
    std::uint8_t returnsArray = 0;
    std::uint8_t returnsFloatElements = 0;
    // The function's Returns give a struct (one it built or a parameter's),
    // in the table's result.
    std::uint8_t returnsStruct = 0;
    std::uint8_t boolElementMask = 0;
    std::uint8_t returnsBoolElements = 0;
    std::uint8_t stringElementMask = 0;
    // The backend's own convention between compiled functions (the machine
    // reads neither): bit i of borrowedStringMask, String parameter i is read
    // from its argument word, where a compiled caller passes its text's
    // address and keeps the text alive for the call, never from the frame;
    // compiledFrame, compiled callers pass a frame (the machine's frame, which
    // still carries every String, may be needed by the machine entry alone).
    std::uint8_t borrowedStringMask = 0;
    std::uint8_t compiledFrame = 0;
};
static_assert(std::is_trivially_copyable_v<JitEntry> && sizeof(JitEntry) == 32);

// Bit i: parameter i takes a dictionary, in the frame like an array, its
// values of the kind the element masks name. A parameter takes no array and
// struct at once, so the two masks together mark it, and the entry keeps its
// 32 bytes.
constexpr std::uint8_t jitDictArgMask(const JitEntry& entry) noexcept {
    return static_cast<std::uint8_t>(entry.arrayArgMask & entry.structArgMask);
}

// Bit i: parameter i takes nil or a struct of the function's shape
// (structShapes) whose fields of kind kJitShapeNestedRecord hold nil or
// structs of that shape, all the way down (where the function checks the
// records it reads, JitRecordChecks::checkedAsRead: one level down, each
// such field a struct or nil); its word is the struct's field block (0 for
// nil), which the frame keeps alive. Marked by structArgMask with
// structElementMask, which otherwise goes with arrayArgMask only.
constexpr std::uint8_t jitRecordArgMask(const JitEntry& entry) noexcept {
    return static_cast<std::uint8_t>(entry.structArgMask & entry.structElementMask & ~entry.arrayArgMask);
}

enum class JitFailureKind : std::int64_t {
    None = 0,
    Error = 1,  // a VMError: message and ip
    Throw = 2,  // a script throw: thrown and ip
    // std::bad_variant_access, which a typed instruction raises for a value
    // of another kind (nil read from a dictionary for a missing key); it
    // carries no text, offset or call stack.
    BadVariantAccess = 3,
    // A record a walk reached (jitRecordArgMask, checked as read) is not of
    // the function's shape: nothing the walk did before can be seen, so the
    // machine runs the call again in the interpreter, from its start.
    RecordMismatch = 4,
    // A C++ exception a helper caught (memory that ran out while a text, a
    // record or a container grew), where the interpreter lets the same one
    // leave the execution: kept whole and thrown again as it is, with no
    // text, offset or call stack of its own.
    Exception = 5,
};

// A compiled function's frame as an interpreter frame would show it: for the
// failing function just past the failing instruction, for a caller just past
// its Call.
struct JitFailureFrame {
    std::uint64_t functionIndex = 0;
    std::uint64_t ip = 0;
};

struct JitPendingFailure {
    JitFailureKind kind = JitFailureKind::None;  // read by generated code
    std::uint64_t ip = 0;
    std::string message;
    Runtime::Value thrown;
    std::vector<JitFailureFrame> frames;  // innermost first
    std::exception_ptr exception;         // JitFailureKind::Exception
};

// The fields every struct in a compiled function's arrays of structs and
// every struct it takes as a parameter has,
// in the order the struct keeps them: the name's interned record and the
// Value kind code (Nil, Bool, Int or Float) of what it holds. Compiled code
// reads and writes them by position; it adds none and changes no kind.
struct JitShapeField {
    const void* name = nullptr;
    std::uint8_t kind = 0;
};

// The kind of a field of a record parameter's shape (jitRecordArgMask) that
// holds nil or a struct of the same shape, each of whose fields holds what
// the shape says in turn: a tree or list, which the machine checks whole at
// entry or compiled code checks record by record as it reaches them
// (JitRecordChecks::checkedAsRead).
inline constexpr std::uint8_t kJitShapeNestedRecord = 0x40;

struct JitStructShape {
    const JitShapeField* fields = nullptr;
    std::uint32_t count = 0;
};

// Whether v is a struct of a record shape one level deep: its fields in
// the shape's order, each of its kind, a field of records holding a struct
// (of whatever fields: it is checked where it is reached) or nil, and its
// field block where compiled code looks for a block of that many fields.
[[nodiscard]] bool jitRecordOfShape(const Runtime::Value& v, const JitStructShape& shape) noexcept;

// A global that a compiled function reads as it stood on entry, and the
// Value kind code (Nil, Bool, Int or Float) it must hold then; with
// kJitArrayOfKind added, an array every element of which holds that kind.
inline constexpr std::uint8_t kJitArrayOfKind = 0x80;
struct JitGlobalAssumption {
    std::uint32_t global = 0;
    std::uint8_t kind = 0;
};

struct JitGlobalAssumptions {
    const JitGlobalAssumption* items = nullptr;
    std::uint32_t count = 0;
};

// The locals slots that compiled calls below a function may take, by the
// functions those calls may enter (compiled callees, transitively, and the
// function itself where it calls itself): a chain of k such calls holds at
// most k * repeatedLocals + onceLocals slots.
inline constexpr std::int64_t kJitNoCallsBelow = -2;
inline constexpr std::int64_t kJitLocalsDiffer = -1;
inline constexpr std::uint64_t kJitChainUnbounded = ~std::uint64_t{0};
struct JitCallsBelow {
    // The most calls a chain of them holds, kJitChainUnbounded where one of
    // them calls itself.
    std::uint64_t longestChain = 0;
    // The most locals of one of them that calls itself (so may repeat), 0
    // for none.
    std::uint64_t repeatedLocals = 0;
    // The most locals a chain of distinct ones takes, each once.
    std::uint64_t onceLocals = 0;
    // The locals count they all have, kJitLocalsDiffer where they differ,
    // kJitNoCallsBelow where there are none.
    std::int64_t sameLocals = kJitNoCallsBelow;
};

// How a function's record parameter (jitRecordArgMask) is checked.
// checkedAsRead: the machine checks the record it passes (jitRecordOfShape)
// and compiled code each record it reads from a field before it uses it; a
// record of another shape deep down ends the call (RecordMismatch), which
// the machine then runs interpreted. Only code nothing of whose run can be
// seen outside it (it writes no global, array or field, calls nothing but
// itself and no host function) is checked so. Any other has the whole tree
// checked at entry: what those checks have cost it so far, against the
// calls its native code made (which it counts), bounds them, as a check
// walks every struct the parameter reaches and repays itself only where
// the code walks about as many.
struct JitRecordChecks {
    std::uint64_t checked = 0;  // structs the machine's checks read
    std::uint64_t calls = 0;    // entries of the native code, its calls of itself included
    bool checkedAsRead = false;
    std::uint32_t mismatches = 0;  // calls that ended on a record of another shape
};
// After this many calls that ended on a record of another shape, the
// function runs interpreted for good (each cost a walk done twice).
inline constexpr std::uint32_t kJitRecordMismatchesAllowed = 3;

struct JitDispatchTable {
    JitEntry* entries = nullptr;  // count entries, owned by the backend
    std::uint64_t count = 0;
    Runtime::Value* globals = nullptr;  // stored by the caller before every native call
    // Stored by the machine before every native call: how many compiled
    // calls may nest below the function it enters (whose own frame fits the
    // limits) before one fails as the interpreter's would.
    std::uint64_t callsLeft = 0;
    JitPendingFailure failure;
    // count records beside entries, owned by the backend, or null for none.
    // Compiled code reads globals with the kinds they held when it was
    // compiled, without testing them: the machine enters a function only
    // while its assumptions hold (else the call is interpreted), and a
    // compiled caller is compiled only where its callee's provably hold.
    const JitGlobalAssumptions* globalAssumptions = nullptr;
    // count shapes beside entries, owned by the backend, or null for none.
    const JitStructShape* structShapes = nullptr;
    // count records beside entries, owned by the backend, or null: then the
    // machine bounds the calls below by the frames alone.
    const JitCallsBelow* callsBelow = nullptr;
    // count records beside entries, owned by the backend, or null: then no
    // record parameter is checked, and its function runs interpreted.
    JitRecordChecks* recordChecks = nullptr;
    // The array or struct a returnsArray or returnsStruct function
    // returned, until its caller takes it.
    Runtime::Value result;
};
static_assert(std::is_standard_layout_v<JitDispatchTable>, "generated code addresses the table by offsetof");

// Clears the table's failure record and the result it may hold, ready for
// the next call.
inline void clearJitFailure(JitDispatchTable& table) noexcept {
    table.failure.kind = JitFailureKind::None;
    table.failure.ip = 0;
    table.failure.message.clear();
    table.failure.thrown = Runtime::Value();
    table.failure.frames.clear();
    table.failure.exception = nullptr;
    table.result = Runtime::Value();
}

// True when index names an entry of the table that has native code.
[[nodiscard]] inline bool compiledCodeAvailable(const JitDispatchTable& table, std::uint64_t index) noexcept {
    return index < table.count && table.entries[index].code != nullptr;
}

enum class JitCompileStatus : std::uint8_t {
    Compiled = 0,
    AlreadyCompiled = 2,
    NotCompilable = 3,
    InternalError = 4,
    // Not compilable while a callee whose fate is still open has no code:
    // that callee's own first Call may compile it, so a later call may ask
    // again.
    Deferred = 5,
};

struct JitCompileResult {
    JitCompileStatus status = JitCompileStatus::NotCompilable;
    std::shared_ptr<void> handle;  // unused by the machine
};

struct JitCallCount {
    std::uint32_t calls = 0;
    std::uint32_t backEdges = 0;
    bool compiled = false;
    // Requests answered Deferred so far; while the last one was, the next
    // Call asks again.
    std::uint8_t deferrals = 0;
    bool askAgain = false;
    // Calls from the interpreter into native code that loops check every
    // element of the arrays they pass, at every call. Of the calls that
    // checked more than a few, scanRounds counts those of this round and
    // scanBound those whose check took more than kJitScanBoundFactor times
    // as long as the native run. A round of kJitScanRoundCalls with
    // kJitScanBoundCalls such calls sets scanBarred: from then on such calls
    // stay interpreted, the check having cost more than the code saved.
    std::uint8_t scanRounds = 0;
    std::uint8_t scanBound = 0;
    bool scanBarred = false;
    // The function has native code, but is short, without a loop and without
    // a call other than the library's few the run loop answers in place
    // (kJitInterpretedLeafWeight): its fate is Interpreted, so the
    // interpreter's Calls run it interpreted, cheaper than their way into
    // native code; compiled callers and the host's entry still run its code.
    bool leafInterpreted = false;
};

// The most a function without a loop or a call may weigh, in halves of a
// plain instruction's interpreted cost (see interpretedWeight in
// jit_tier_up.cpp), for the interpreter's Calls to run it interpreted
// although it has native code. An interpreted Call into native code costs
// 240-330 machine instructions more than the interpreter's own Call, about
// 30 to 40 plain instructions' interpreted work less the code's own: 40 Int
// instructions, or 23 of Float work, 26 reading fields or 24 reading
// elements, break even.
inline constexpr std::uint32_t kJitInterpretedLeafWeight = 80;

// See JitCallCount::scanRounds. A call counts as bound by its check where the
// check took more than this many times as long as the native run: past it,
// the interpreter runs the callee in about the time the check alone takes.
inline constexpr std::uint64_t kJitScanBoundFactor = 8;
// Rounds are judged by most of their calls, not by their sums, so that a
// call a busy machine happens to stall decides nothing either way.
inline constexpr std::uint8_t kJitScanRoundCalls = 8;
inline constexpr std::uint8_t kJitScanBoundCalls = 6;

// A function's request is deferred at most this many times before it stays
// interpreted for good.
inline constexpr std::uint8_t kJitMaxDeferrals = 2;

// What the machine does with a function's calls. Undecided until its first
// Call (or the host's entry) asks for it to be compiled; then Native (the table has its code: the
// call takes the fast path when the arguments fit) or Interpreted for good.
enum class JitFate : std::uint8_t { Undecided = 0, Native = 1, Interpreted = 2 };

// Per-function counters, present once the JIT is enabled.
struct JitCallCountMap {
    std::vector<JitCallCount> counts;                         // by function index
    std::unordered_map<std::uint64_t, JitCallCount> byIndex;  // the backend's; the machine only clears it
    // By function index of the program the JIT compiles; past the end:
    // Undecided. Kept apart from counts so that the run loop's test of a
    // call reads one byte.
    std::vector<JitFate> fates;
    // Off for a backend that never reads backEdges (enableJit copies its
    // readsBackEdges): the run loop's back edges then cost one test.
    bool backEdgesRead = true;
    // The program whose Call instructions the counts watch (its identity,
    // 0 for none), the functions they name (by index), and how many of those
    // may still run native code (any fate but Interpreted; a program whose
    // Calls cannot all be read never gets to 0). At 0 no Call of that program
    // needs the JIT again.
    std::uint64_t watchedProgram = 0;
    std::vector<bool> calledByIndex;
    std::uint64_t calleesOpen = 0;
    // Functions whose last request was deferred for a callee still open, and
    // which ask again at their next Call. Once every function they call
    // stays interpreted without code, that reason is gone for good and they
    // stay interpreted too: otherwise one of them called only once (a
    // program's main) would keep every Call of the program asking.
    std::vector<std::uint64_t> waiting;
    // See kJitInterpretedLeafWeight; 0: the interpreter's Calls enter every
    // function's native code (the JIT's tests, which check that code
    // through such Calls, set it).
    std::uint32_t interpretedLeafWeight = kJitInterpretedLeafWeight;
    // Moves on whenever what the run loop takes from the counts may have
    // changed (a fate, the fates' storage, the watched program, calleesOpen,
    // backEdgesRead): a run loop that saw this version keeps its dispatch
    // table and fates pointer through host calls. Never 0, which a run loop
    // holds before it has seen any.
    std::uint64_t version = 1;

    // Whether calls that pass arrays whose check outweighs the native run
    // stay out of f's native code (JitCallCount::scanBarred).
    [[nodiscard]] bool scanBarred(std::uint64_t functionIndex) const noexcept {
        return functionIndex < counts.size() && counts[functionIndex].scanBarred;
    }
    // One call into f's native code that checked more elements than code
    // without a loop may be given: the check's ticks and the run's.
    void noteScan(std::uint64_t functionIndex, std::uint64_t scanTicks, std::uint64_t runTicks) {
        JitCallCount& c = at(functionIndex);
        if (scanTicks > kJitScanBoundFactor * runTicks) ++c.scanBound;
        if (++c.scanRounds < kJitScanRoundCalls) return;
        if (c.scanBound >= kJitScanBoundCalls) {
            c.scanBarred = true;
            // The interpreter's Calls would plan every call only to find it
            // barred (eventheap's sift of a 4000-slot heap: 5 % of the run):
            // they run it interpreted from here, as a leaf's; compiled
            // callers, which check nothing, still run its code.
            c.leafInterpreted = true;
            decide(functionIndex, JitFate::Interpreted);
        }
        c.scanRounds = 0;
        c.scanBound = 0;
    }
    // The entry of a function, growing the counts to reach it.
    JitCallCount& at(std::uint64_t functionIndex) {
        if (functionIndex >= counts.size()) counts.resize(functionIndex + 1);
        return counts[functionIndex];
    }
    [[nodiscard]] JitFate fate(std::uint64_t functionIndex) const noexcept {
        return functionIndex < fates.size() ? fates[functionIndex] : JitFate::Undecided;
    }
    // A call of a function that stays interpreted skips the JIT step.
    [[nodiscard]] bool staysInterpreted(std::uint64_t functionIndex) const noexcept {
        return fate(functionIndex) == JitFate::Interpreted;
    }
    // Back edges are counted only while nothing is decided about the
    // function: afterwards nobody would read them.
    [[nodiscard]] bool countsBackEdges(std::uint64_t functionIndex) const noexcept {
        return backEdgesRead && fate(functionIndex) == JitFate::Undecided;
    }
    // The fates of functions [0, count), read without a bound (by the run
    // loop, at every call). Valid until the next decide or coverFunctions
    // for a function past them, or clear.
    [[nodiscard]] const JitFate* coverFunctions(std::uint64_t count) {
        if (fates.size() < count) {
            fates.resize(count, JitFate::Undecided);
            ++version;
        }
        return fates.data();
    }
    void decide(std::uint64_t functionIndex, JitFate decided) {
        ++version;
        if (functionIndex >= fates.size()) fates.resize(functionIndex + 1, JitFate::Undecided);
        if (decided == JitFate::Interpreted && fates[functionIndex] != JitFate::Interpreted &&
            functionIndex < calledByIndex.size() && calledByIndex[functionIndex] && calleesOpen > 0) {
            --calleesOpen;
        }
        fates[functionIndex] = decided;
    }
    // Whether every function the program's Calls name stays interpreted: its
    // Calls then run as the interpreter's, without a test of their callee.
    [[nodiscard]] bool callsSettled(std::uint64_t programIdentity) const noexcept {
        return calleesOpen == 0 && programIdentity == watchedProgram;
    }
    void clear() noexcept {
        counts.clear();
        byIndex.clear();
        fates.clear();
        watchedProgram = 0;
        calledByIndex.clear();
        calleesOpen = 0;
        waiting.clear();
        ++version;
    }
};

// A JIT backend. The machine writes globals, globalsCount and hostRegistry
// immediately before every compile request.
class JitCompiler {
public:
    JitCompiler() = default;
    JitCompiler(const JitCompiler&) = delete;
    JitCompiler& operator=(const JitCompiler&) = delete;
    virtual ~JitCompiler() = default;

    // Compiles the function (and first the functions it calls) and fills its
    // entry of the dispatch table.
    virtual JitCompileResult compile(const BytecodeProgram& program, std::uint64_t functionIndex,
                                     JitCallCountMap* callCounts) = 0;
    // Reserved; nothing calls it. Wrappers forward it unchanged.
    virtual std::optional<std::uint64_t> emptyQuery(std::uintptr_t, std::uintptr_t, std::int32_t, std::uint64_t) {
        return std::nullopt;
    }
    // Null when the backend has no table; otherwise stays valid while the
    // backend lives.
    virtual JitDispatchTable* dispatchTable() = 0;
    // Runs the native entry of a function of the table with (table, frame,
    // the eight words) and answers its result; the machine's only way into
    // native code. This one calls it on the caller's stack; a backend whose
    // code nests calls deeper than that stack allows runs it on a stack of
    // its own.
    virtual std::int64_t callNative(JitDispatchTable* table, std::uint64_t function, Runtime::Value* frame,
                                    const std::int64_t* words) {
        return table->entries[function].code(table, frame, words[0], words[1], words[2], words[3], words[4], words[5],
                                             words[6], words[7]);
    }

    Runtime::Value* globals = nullptr;
    std::uint64_t globalsCount = 0;
    // The machine's host functions: compiled code may stand in for a host
    // call only where the machine would run the library's own function there.
    // Null: no host call is compiled.
    const HostRegistry* hostRegistry = nullptr;
    // The arguments of the Call that asked for the function, for the kinds
    // of parameters no signature names (arrays and their elements); null
    // when there are none to see. Functions compiled as its callees see none.
    const Runtime::Value* arguments = nullptr;
    std::uint64_t argumentCount = 0;
    // Whether the backend reads the counts' backEdges. A function whose fate
    // is still open (one waiting on its callees) counts its loops' back
    // edges; without this it would count them for nobody.
    bool readsBackEdges = true;
};

// The default x86-64 backend, defined by the JIT compiler library.
[[nodiscard]] std::unique_ptr<JitCompiler> makeJitBackendAsmJit();

}  // namespace BrackwenScript::Script::VM
