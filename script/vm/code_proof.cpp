/*
 * Proves, before any code runs, how many operand stack values each function of a program needs, by
 * simulating stack depths without executing anything. proveCode sends the functions one by one
 * through a single FunctionProver, whose walk decodes an instruction into a Step, applies it to
 * the known depth and queues the successors. The walks share per-byte arrays for depths, visit
 * stamps and roles; the roles gathered over all functions then steer the building of the fused
 * code. One failed check in any function leaves the whole program without a proof. Code, constants
 * and functions must be final before proveCode runs, because codeProofHolds later compares their
 * sizes with those recorded here.
 */
#include "script/vm/code_proof.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "script/vm/fused_code.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

namespace {

// Stands for "visited by no function" in seenBy, so no function index may ever equal it; proveCode
// refuses programs large enough for that to happen.
constexpr std::uint32_t kUnseen = 0xFFFFFFFFu;
// Deeper frames than this are left to the checked loop (no real program
// comes near; it keeps the depth arithmetic far from overflow).
constexpr std::uint64_t kMaxDepth = std::uint64_t{1} << 24;

// What one instruction does to the frame's operand stack and where control
// goes next.
struct Step {
    // Values that must already be on the stack. 64 bits wide because CallValue adds one to a full
    // 32-bit operand.
    std::uint64_t takes = 0;
    std::uint64_t gives = 0;
    bool fallsThrough = true;
    std::optional<std::uint32_t> target;  // a jump, branch or handler target
    // Added on the jump route only; the fall-through depth never includes it.
    std::uint64_t targetDepthDelta = 0;   // a handler target receives the thrown value
    bool targetTakesOne = false;          // JumpIfNil drops the nil only when it jumps
    bool returnsHere = false;             // a call: a Return comes back to the next instruction
};

// Walks one function at a time with a worklist. An offset is queued once per function and must be
// reached with the same depth from everywhere, which both ends loops and rejects code whose stack
// grows per iteration: a loop head first reached at depth 1 and again at depth 2 fails the proof.
class FunctionProver {
public:
    // Keeps references only, so the program and the three arrays must outlive the prover, and each
    // array needs one element per code byte.
    FunctionProver(const BytecodeProgram& program, std::vector<std::uint32_t>& depthAt,
                   std::vector<std::uint32_t>& seenBy, std::vector<std::uint8_t>& roles)
        : program_(program), depthAt_(depthAt), seenBy_(seenBy), roles_(roles) {}

    // The most values a frame of function f holds, or nothing when a check
    // cannot be proved.
    std::optional<std::uint32_t> prove(std::uint32_t f) {
        const BytecodeFunction& function = program_.functions[f];
        if (function.localCount < function.arity) return std::nullopt;
        // A new stamp invalidates the marks of earlier functions at once, so the arrays need no
        // clearing between calls.
        stamp_ = f;
        localCount_ = function.localCount;
        work_.clear();
        std::uint32_t peak = 0;
        // Depth counts operand values only. Arguments and locals are not part of it, hence the
        // start at 0 whatever the arity.
        if (!reach(function.entry, 0)) return std::nullopt;
        roles_[function.entry] |= kRoleLanding;
        while (!work_.empty()) {
            const std::uint32_t ip = work_.back();
            work_.pop_back();
            const std::uint64_t depth = depthAt_[ip];
            const std::optional<Step> step = decode(ip);
            if (!step) return std::nullopt;
            // Taking more than the frame holds would reach below its own operands. Passing this
            // test also keeps the unsigned subtraction below from wrapping.
            if (depth < step->takes) return std::nullopt;
            const std::uint64_t after = depth - step->takes + step->gives;
            if (after > kMaxDepth) return std::nullopt;
            // For Const, Const, Add, Return the depths after each step are 1, 2, 1, 0, so the peak
            // is 2. Only the depth after an instruction counts, not what it might hold midway.
            if (after > peak) peak = static_cast<std::uint32_t>(after);
            const std::uint32_t length = static_cast<std::uint32_t>(lengthAt(ip));
            roles_[ip] |= kRoleStart;
            // In bounds because decode has already refused an instruction whose operands run past
            // the end of the code. Roles are or-ed together and kept across functions, so a byte
            // that is an operand on one route and a start on another carries both bits.
            for (std::uint32_t i = 1; i < length; ++i) roles_[ip + i] |= kRoleOperand;
            if (step->fallsThrough && !reach(ip + length, after)) return std::nullopt;
            // A call's return address is where its callee's Return resumes.
            if (step->returnsHere) roles_[ip + length] |= kRoleLanding;
            if (step->target) {
                // JumpIfNil at depth 3 falls through with 3 but lands with 2. A handler pushed at
                // depth 2 is entered with 3, the depth at the push plus the thrown value.
                const std::uint64_t targetDepth = step->targetTakesOne ? depth - 1 : after + step->targetDepthDelta;
                if (targetDepth > kMaxDepth) return std::nullopt;
                // A handler may be entered one value deeper than any ordinary step gets, so the
                // target depth has to count towards the peak as well.
                if (targetDepth > peak) peak = static_cast<std::uint32_t>(targetDepth);
                if (!reach(*step->target, static_cast<std::uint32_t>(targetDepth))) return std::nullopt;
                roles_[*step->target] |= kRoleLanding;
            }
        }
        return peak;
    }

private:
    std::size_t lengthAt(std::uint32_t ip) const {
        const OpcodeInfo* info = findOpcodeInfo(program_.code[ip]);
        // One opcode byte plus the operands. An unknown byte counts as length 1, which lets the
        // walk mark it as a start and stop there.
        return info == nullptr ? 1 : 1 + kOperandSize * info->operandCount;
    }

    // Marks ip as reached with depth; false when it is not code or was
    // reached with another depth.
    bool reach(std::uint64_t ip, std::uint32_t depth) {
        if (ip >= program_.code.size()) return false;
        const auto at = static_cast<std::size_t>(ip);
        // The stored depth means something only under the current stamp; otherwise it is left over
        // from another function or from the initial fill.
        if (seenBy_[at] == stamp_) return depthAt_[at] == depth;
        seenBy_[at] = stamp_;
        depthAt_[at] = depth;
        work_.push_back(static_cast<std::uint32_t>(ip));
        return true;
    }

    // Struct instructions name their type or field by a String constant.
    bool namesString(std::uint32_t k) const noexcept {
        return k < program_.constants.size() && program_.constants[k].is(Runtime::ValueKind::String);
    }

    // Turns the instruction at ip into its stack effect, or returns nothing when an operand fails
    // a check that the proof covers. Expects ip to lie inside the code, as reach ensures.
    std::optional<Step> decode(std::uint32_t ip) const {
        const std::uint8_t* at = program_.code.data() + ip;
        const OpcodeInfo* info = findOpcodeInfo(*at);
        // A byte that is no instruction fails the same way in both bodies.
        if (info == nullptr) return Step{0, 0, false, std::nullopt};
        // Must come before readOperands, which gets a bare pointer and cannot tell where the code
        // ends.
        if (program_.code.size() - ip < 1 + kOperandSize * info->operandCount) return std::nullopt;
        const std::array<std::uint32_t, kMaxOperands> operand = readOperands(at);
        Step step;
        // There is no default case: an opcode without a case here would be taken to leave the
        // stack alone and fall through, so a new one needs its true effect added.
        switch (info->opcode) {
            case Opcode::Const:
                if (operand[0] >= program_.constants.size()) return std::nullopt;
                step.gives = 1;
                break;
            case Opcode::LoadLocal:
            case Opcode::RefLocal:
                if (operand[0] >= localCount_) return std::nullopt;
                step.gives = 1;
                break;
            case Opcode::StoreLocal:
                if (operand[0] >= localCount_) return std::nullopt;
                step.takes = 1;
                break;
            case Opcode::NewStruct:
                if (!namesString(operand[0])) return std::nullopt;
                step.gives = 1;
                break;
            // Only the stack effect is settled for these; their operands are not checked, so the
            // proof promises nothing about them.
            case Opcode::LoadGlobal:
            case Opcode::RefGlobal:
            case Opcode::MakeFunction:
                step.gives = 1;
                break;
            case Opcode::StoreGlobal:
            case Opcode::Pop:
                step.takes = 1;
                break;
            case Opcode::Dup:
                step.takes = 1;
                step.gives = 2;
                break;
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
            case Opcode::BitAnd:
            case Opcode::BitOr:
            case Opcode::BitXor:
            case Opcode::Shl:
            case Opcode::Shr:
            case Opcode::AddInt:
            case Opcode::SubInt:
            case Opcode::MulInt:
            case Opcode::LtInt:
            case Opcode::LeInt:
            case Opcode::GtInt:
            case Opcode::GeInt:
            case Opcode::EqInt:
            case Opcode::NeqInt:
            case Opcode::ArrLoad:
                step.takes = 2;
                step.gives = 1;
                break;
            case Opcode::StructSetField:
                if (!namesString(operand[0])) return std::nullopt;
                step.takes = 2;
                step.gives = 1;
                break;
            case Opcode::ArrStore:
                step.takes = 3;
                step.gives = 1;
                break;
            case Opcode::Not:
            case Opcode::BitNot:
            case Opcode::Unwrap:
            case Opcode::ToInt:
            case Opcode::ToFloat:
            case Opcode::ToBool:
            case Opcode::ToString:
            case Opcode::TryToInt:
            case Opcode::TryToFloat:
            case Opcode::TryToBool:
            case Opcode::TryToString:
                step.takes = 1;
                step.gives = 1;
                break;
            case Opcode::StructGetField:
                if (!namesString(operand[0])) return std::nullopt;
                step.takes = 1;
                step.gives = 1;
                break;
            // One value is required, but further values may lie beneath it: the path ends here, so
            // no later depth has to agree.
            case Opcode::Return:
            case Opcode::Throw:
            case Opcode::TryFail:
                step.takes = 1;
                step.fallsThrough = false;
                break;
            case Opcode::Jump:
                step.fallsThrough = false;
                step.target = operand[0];
                break;
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
                step.takes = 1;
                step.target = operand[0];
                break;
            case Opcode::JumpIfNil:
                step.takes = 1;
                step.gives = 1;
                step.target = operand[0];
                step.targetTakesOne = true;
                break;
            case Opcode::PushHandler:
            case Opcode::PushFlaggedHandler:
                step.target = operand[0];
                step.targetDepthDelta = 1;
                break;
            case Opcode::PopHandler:
                break;
            // The callee's arity is known here, so the effect is exact: at depth 3, calling a
            // function of arity 2 leaves 3 - 2 + 1 = 2. The callee's own stack use is left to its
            // separate proof.
            case Opcode::Call: {
                if (operand[0] >= program_.functions.size()) return std::nullopt;
                const BytecodeFunction& callee = program_.functions[operand[0]];
                if (callee.localCount < callee.arity) return std::nullopt;
                step.takes = callee.arity;
                step.gives = 1;
                step.returnsHere = true;
                break;
            }
            case Opcode::CallValue:
                // Widened before the addition, so an operand of 0xFFFFFFFF asks for 2^32 values
                // and fails the depth test instead of wrapping to 0.
                step.takes = std::uint64_t{operand[0]} + 1;
                step.gives = 1;
                step.returnsHere = true;
                break;
            case Opcode::CallStructMethod:
                if (operand[1] == 0) return std::nullopt;
                step.takes = operand[1];
                step.gives = 1;
                step.returnsHere = true;
                break;
            // returnsHere stays false, so the call itself does not make the next instruction a
            // landing.
            case Opcode::CallHostModule:
            case Opcode::CallHostModuleId:
                step.takes = operand[2];
                step.gives = 1;
                break;
        }
        return step;
    }

    const BytecodeProgram& program_;
    std::vector<std::uint32_t>& depthAt_;
    std::vector<std::uint32_t>& seenBy_;
    std::vector<std::uint8_t>& roles_;
    std::vector<std::uint32_t> work_;
    std::uint32_t stamp_ = 0;
    std::uint64_t localCount_ = 0;
};

}  // namespace

// Replaces program.proof on every route. On failure the new proof has holds false and empty
// tables, so nothing of an earlier proof survives.
void proveCode(BytecodeProgram& program) {
    CodeProof proof;
    proof.codeSize = program.code.size();
    proof.constantCount = program.constants.size();
    proof.functionCount = program.functions.size();
    // Offsets are 32-bit, and the stamps tell functions apart.
    if (program.code.size() >= kUnseen || program.functions.size() >= kUnseen) {
        program.proof = std::move(proof);
        return;
    }
    std::vector<std::uint32_t> depthAt(program.code.size(), 0);
    std::vector<std::uint32_t> seenBy(program.code.size(), kUnseen);
    std::vector<std::uint8_t> roles(program.code.size(), 0);
    FunctionProver prover(program, depthAt, seenBy, roles);
    proof.stackRoom.reserve(program.functions.size());
    for (std::uint32_t f = 0; f < program.functions.size(); ++f) {
        const std::optional<std::uint32_t> room = prover.prove(f);
        if (!room) {
            proof.stackRoom.clear();
            program.proof = std::move(proof);
            return;
        }
        proof.stackRoom.push_back(*room);
    }
    proof.callShapes.reserve(program.functions.size());
    for (std::uint32_t f = 0; f < program.functions.size(); ++f) {
        const BytecodeFunction& function = program.functions[f];
        constexpr std::uint32_t kValueBytes = sizeof(Runtime::Value);
        // The counts come from 16-bit fields, so their byte sizes stay small, while stackRoom can
        // reach 2^24 and is widened before it is multiplied.
        proof.callShapes.push_back(CallShape{.entry = function.entry,
                                             .arity = function.arity,
                                             .localCount = function.localCount,
                                             .argumentBytes = function.arity * kValueBytes,
                                             .localBytes = function.localCount * kValueBytes,
                                             .stackRoom = proof.stackRoom[f],
                                             .roomBytes = std::uint64_t{proof.stackRoom[f]} * kValueBytes});
    }
    std::vector<std::uint16_t> arities;
    arities.reserve(program.functions.size());
    for (const BytecodeFunction& function : program.functions) arities.push_back(function.arity);
    // Needs the roles of all functions: a landing found while walking a later function may fall in
    // code that an earlier one shares.
    proof.runCode = buildFusedCode(program.code, roles, program.constants, arities);
    proof.holds = true;
    program.proof = std::move(proof);
}

// Compares sizes, not contents. Whoever edits code, constants or functions in place without
// changing their number must run proveCode again, since this would still answer true.
bool codeProofHolds(const BytecodeProgram& program) noexcept {
    const CodeProof& proof = program.proof;
    return proof.holds && proof.codeSize == program.code.size() && proof.constantCount == program.constants.size() &&
           proof.functionCount == program.functions.size() && proof.stackRoom.size() == program.functions.size() &&
           proof.callShapes.size() == program.functions.size() && proof.runCode.size() == program.code.size();
}

}  // namespace BrackwenScript::Script::VM
