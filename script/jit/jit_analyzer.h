#pragma once
// The analysis pass as the opcode rules (jit_opcode_rules.h) see it: the
// request, the function's analysis being filled, and what a rule does to the
// state before its instruction. The walk, its merges and the globals summary
// are in jit_block_analysis.cpp.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

using JitGlobalStates = std::map<std::uint32_t, JitGlobalState>;

// The rejection of a Return whose kind differs from the one expected.
extern const char* const kJitReturnKindRejection;
// The rejection of a push, fill or store that chooses the element kind of an
// array the function builds (JitFunctionAnalysis::elementsWanted).
extern const char* const kJitElementKindRejection;

// The rejection of a store of a key other than an Int into a dictionary
// whose keys the walk takes to be Ints (JitFunctionAnalysis::keysWanted).
extern const char* const kJitDictKeysRejection;

// The rejection of a struct stored into a local whose fields no record shape
// holds yet (JitFunctionAnalysis::shapeWanted).
extern const char* const kJitRecordShapeRejection;

// What earlier walks chose: by local, the element kinds of the arrays the
// function builds (and the value kinds of its dictionaries), and the locals
// whose dictionaries take keys other than Ints.
struct JitElementChoices {
    std::map<std::uint32_t, JitKind> elements;
    std::set<std::uint32_t> mixedKeys;
    // The record shapes chosen, which Record kinds in elements name.
    std::vector<std::vector<JitShapedField>> recordShapes;
    // Parameters that take records read in place (nestedRecordShape), by
    // the index of their shape in recordShapes.
    std::map<std::uint32_t, std::size_t> recordParams;
    // Array parameters whose elements are records of one shape or nil
    // (recordSlotsShape), by the index of that shape in recordShapes.
    std::map<std::uint32_t, std::size_t> recordSlots;
    // Struct parameters of that shape beside them: records whose share the
    // frame's slot holds, which a store may put into the slots.
    std::map<std::uint32_t, std::size_t> slotRecords;
    // Built arrays that take nil and records (JitFunctionAnalysis::
    // nilSlotLocals).
    std::set<std::uint32_t> nilSlots;
    // Locals whose choice is a guess read from the code before any walk
    // (guessRecordDictionaries): the first store of another kind, or of
    // records of another shape, replaces it.
    std::set<std::uint32_t> guessed;
    // The walk takes the instruction of the lowest offset among those whose
    // state changed, not the first changed: it goes through a loop's body
    // before the code after the loop, so a store that chooses what an array
    // holds comes before a read further on (as in the code's own order).
    bool inCodeOrder = false;
    // Locals whose passing stretches take kinds of their own from the start
    // (JitFunctionAnalysis::scratchWanted).
    std::set<std::uint32_t> scratch;
};

// The kind compiled code gives a value of the program (a constant, a global
// at compile time); Unknown for kinds it does not hold.
[[nodiscard]] JitKind jitKindOf(const Runtime::Value& v) noexcept;

// Whether the program's constant k is an Int other than 0: generic Div and
// Mod of an Int by it cannot fail (the least Int by -1 gives the least Int
// and 0).
[[nodiscard]] bool isNonZeroIntConstant(const BytecodeProgram& program, std::uint32_t k) noexcept;

// After a call of a function that may leave these: a global it may leave as
// it was keeps what it held before as one possibility.
void applyGlobalLeaves(JitGlobalStates& globals, const JitGlobalStates& leaves);

class JitAnalyzer {
public:
    // selfLeaves: what a call of the function itself is taken to leave in
    // the globals; elementChoices: the element kinds of the arrays it builds
    // that earlier walks chose.
    JitAnalyzer(const JitRequest& request, JitFunctionAnalysis& out, const JitGlobalStates& selfLeaves,
                const JitElementChoices& elementChoices)
        : request_(request), out_(out), selfLeaves_(selfLeaves), elementChoices_(elementChoices) {}

    bool run();
    [[nodiscard]] bool callsItself() const { return callsItself_; }
    // The kind the Returns must give, in place of the declared one.
    void expectReturn(JitKind k) { expectedReturn_ = k; }

    // ---- for the opcode rules

    [[nodiscard]] const JitRequest& request() const { return request_; }
    [[nodiscard]] JitFunctionAnalysis& analysis() { return out_; }
    [[nodiscard]] const JitGlobalStates& selfLeaves() const { return selfLeaves_; }

    // Keeps the function interpreted; the first reason given is the one
    // reported. Always false.
    bool reject(std::string why) {
        if (out_.rejection.empty()) out_.rejection = std::move(why);
        return false;
    }
    bool pop(JitAnalysisState& s, JitKind& k) {
        if (s.stack.empty()) return reject("operand stack underflow");
        k = s.stack.back();
        s.stack.pop_back();
        return true;
    }
    // The local whose array or struct the top entry is, else -1; read before
    // pop, which leaves the owners behind.
    static std::int32_t topOwner(const JitAnalysisState& s) {
        const std::size_t n = s.stack.size();
        return n != 0 && n <= s.stackOwners.size() && isContainerKind(s.stack[n - 1]) ? s.stackOwners[n - 1] : -1;
    }
    // Pushes a kind whose container, if it is one, is local owner's.
    static void pushOwned(JitAnalysisState& s, JitKind k, std::int32_t owner);
    // The interpreter fails here for every value of these kinds: compiled
    // code fails with message, and the path ends.
    void failAlways(std::uint64_t pos, const char* message) {
        JitInstrInfo& info = out_.info[pos];
        info.mode = JitInstrMode::FailAlways;
        info.failMessage = message;
        fallsThrough_ = false;
    }
    // The instruction does not fall through (it jumped, returned or failed).
    void endPath() { fallsThrough_ = false; }
    // The instruction falls through to target instead of the next one: a
    // construction compiled as one step.
    void continueAt(std::uint64_t target) { successor_ = target; }
    // The state s flows into target (a jump's).
    bool merge(std::uint64_t target, const JitAnalysisState& s);

    JitKind globalKind(const JitAnalysisState& s, std::uint32_t g) const;
    // A use of g's kind here relies on its entry value where that may still
    // be in it.
    void assumeEntry(const JitAnalysisState& s, std::uint32_t g);
    // The frame slot of the String result of the instruction at pos.
    std::int32_t stringTempSlot(std::uint64_t pos);
    // An array (of a global, a struct parameter's field or a row) the
    // instruction at pos pushes: a share of it goes into a frame slot of the
    // instruction's own, which keeps it while its elements are read whatever
    // replaces it where it came from meanwhile; its elements are of the kind
    // `held` (an array-of kind) names, its length never changes here. The
    // pushed entry is an Array owned by that slot, which is returned.
    std::int32_t pushArrayShare(const JitInstruction& in, JitAnalysisState& s, JitKind held);
    // How many StoreLocal instructions of the function name local p.
    std::uint32_t storesInto(std::uint32_t p) const;
    // Whether a value of kind v may go into the array that local owner
    // holds: v is its element kind, or the array is one the function builds
    // whose kind no walk has chosen, which v then chooses for the next walk
    // (elementsWanted). False after a rejection.
    bool elementFits(std::int32_t owner, JitKind v);
    // Whether the path from `next` reaches a typed Int instruction that takes
    // the value just pushed as an operand before anything else happens:
    // straight away, or after loads, constants and typed Int instructions
    // that work on what was pushed above it. For nil the interpreter
    // raises std::bad_variant_access there (whatever the other operand
    // holds), which carries no offset or call stack, so compiled code may
    // raise it where the value is pushed and push it as an Int. `locals` are
    // the kinds of the locals at `next`, which that code does not change.
    bool typedIntUseFollows(std::uint64_t next, std::span<const JitKind> locals) const;
    // Whether the dictionaries of local p hold Int keys only: until a store
    // of another key, which makes the walk run again with them mixed
    // (keysWanted).
    [[nodiscard]] bool intKeysOnly(std::uint32_t p) const { return !elementChoices_.mixedKeys.contains(p); }
    // A key of kind k stored into the dictionary of local p; false after a
    // rejection.
    bool keyStored(std::uint32_t p, JitKind k);
    // Whether local p may take the arrays local q holds: both hold arrays of
    // one kind of Int, Bool or Float elements for the whole function. A p
    // that held no array yet takes q's kind; where one of the two builds
    // arrays whose kind no walk has chosen (Int by default), the other's
    // kind is chosen for the next walk (elementsWanted). False after a
    // rejection.
    bool sameElements(std::uint32_t p, std::uint32_t q);
    // A local reused as scratch: local p, whose arrays are of one element
    // kind for the function, takes local q's array of another kind at the
    // StoreLocal `in`, and that array only passes through p: up to the next
    // store into p, in straight-line code no jump lands in, every load of p
    // goes straight into a store into another local, and where that code
    // ends no path reads p before a store into it. The stretch's loads then
    // push the array owned by a slot of the store's own whose elements are
    // q's kind (loadOwner); p keeps its kind, and its slot still holds the
    // array (and so lets go of what it held, as the interpreter's does).
    // False where the stretch is not such, with nothing changed.
    bool passingStretch(const JitInstruction& in, const JitAnalysisState& s, std::uint32_t p, std::uint32_t q);
    // Which owner the array a LoadLocal of p at pos pushes has: p, or the
    // slot of the passing stretch it is in.
    [[nodiscard]] std::int32_t loadOwner(std::uint64_t pos, std::uint32_t p) const {
        const auto found = stretchOwners_.find(pos);
        return found == stretchOwners_.end() ? static_cast<std::int32_t>(p) : found->second;
    }
    // The element kind a construction into local p gives its array; false
    // after a rejection.
    bool builtElements(std::uint32_t p, JitKind& kind);
    // Whether a record of this shape may go into the dictionary local owner
    // holds: its values are records of the shape, or no walk has chosen
    // their kind, which this store then chooses for the next walk
    // (recordsWanted). False after a rejection.
    bool recordFits(std::int32_t owner, const std::vector<JitShapedField>& shape);

private:
    // The effect of the instruction at pos on s (a copy of the state before
    // it, which the rule may change), merged into its successors.
    bool transfer(std::uint64_t pos, JitAnalysisState& s);
    // Whether an instruction starts at pos (inside the function).
    [[nodiscard]] bool isInstruction(std::uint64_t pos) const {
        return pos >= out_.start && pos < out_.end && instructionAt_[pos - out_.start] != 0;
    }
    [[nodiscard]] bool shapedOperandsAllowed(const JitInstruction& in, const JitAnalysisState& s) const;
    [[nodiscard]] bool recordOperandsAllowed(const JitInstruction& in, const JitAnalysisState& s) const;
    bool mergeContainers(JitAnalysisState& known, const JitAnalysisState& s, bool& changed);
    // Whether local p holds the Int arrays a first walk gives a builder,
    // whose kind a later walk may still choose (elementsWanted).
    [[nodiscard]] bool elementsByDefault(std::uint32_t p) const;
    // Refuses arrays of two kinds in local p for `why`; where a passing
    // stretch chose p's kind, asks for a walk that gives such stretches
    // kinds of their own instead (scratchWanted). Always false.
    bool refuseKinds(std::uint32_t p, std::string why);
    // Whether the StoreLocal into p at `in` starts a passing stretch; its
    // loads of p go into loads. readPast: it does not, as a path past its
    // straight-line code reads p first.
    [[nodiscard]] bool passesThrough(const JitInstruction& in, std::uint32_t p, std::vector<std::uint64_t>& loads,
                                     bool& readPast);
    // Whether some path from pos reads local p before storing into it.
    [[nodiscard]] bool readsBeforeStore(std::uint64_t pos, std::uint32_t p) const;
    JitKind entryKind(std::uint32_t g) const;
    // What the function leaves in the globals, and its calls of itself
    // checked against what it assumes.
    bool summarizeGlobals();
    // The fields of the struct the Returns give (out_.returnStruct).
    void returnedFields();
    // The parameter whose struct the Returns give; false after a rejection.
    bool returnedParameter();

    const JitRequest& request_;
    JitFunctionAnalysis& out_;
    // By offset from the function's start: whether an instruction starts
    // there, and whether it waits in work_.
    std::vector<std::uint8_t> instructionAt_;
    std::vector<std::uint8_t> queued_;
    // Instructions whose state changed, first in first out from workHead_;
    // in code order (JitElementChoices::inCodeOrder), the lowest offset
    // first, as a heap.
    std::vector<std::uint64_t> work_;
    std::size_t workHead_ = 0;
    // The state an instruction's rule works on, its buffers kept from one
    // instruction to the next.
    JitAnalysisState scratch_;
    std::map<std::uint64_t, std::int32_t> tempSlots_;
    // By the offset of a LoadLocal in a passing stretch, its owner.
    std::map<std::uint64_t, std::int32_t> stretchOwners_;
    // Offsets a jump lands on, found when a passing stretch is first sought.
    std::set<std::uint64_t> jumpTargets_;
    bool jumpTargetsFound_ = false;
    // Locals whose kind a passing stretch chose in this walk.
    std::set<std::uint32_t> passingFixed_;
    const JitGlobalStates& selfLeaves_;
    const JitElementChoices& elementChoices_;
    bool callsItself_ = false;
    std::optional<JitKind> expectedReturn_;
    // Of the instruction being transferred.
    bool fallsThrough_ = true;
    std::uint64_t successor_ = 0;
};

// A struct built on the operand stack (held by frame slot builtSlot) pushed
// into the array that local owner holds: the array holds records of its
// shape, chosen as a dictionary's are (JitAnalyzer::recordFits). False after
// a rejection.
bool pushedRecordFits(JitAnalyzer& a, JitAnalysisState& s, std::int32_t owner, std::int32_t builtSlot);

// The shape of the struct built on the operand stack in frame slot
// builtSlot (each field where its field map puts it, of the kind last set),
// or none where its fields are not known.
std::optional<std::vector<JitShapedField>> freshShape(const JitAnalysisState& s, std::int32_t builtSlot);

}  // namespace BrackwenScript::Script::VM
