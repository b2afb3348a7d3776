#include "script/vm/fused_code.h"

#include <algorithm>
#include <optional>

#include "core/byte_reader.h"
#include "script/vm/container_calls.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/interp_operators.h"

namespace BrackwenScript::Script::VM {

namespace {

// ---- checks on the table --------------------------------------------------

constexpr std::uint8_t byteOf(Opcode op) { return static_cast<std::uint8_t>(op); }

constexpr bool isIntCompare(Opcode op) {
    return op == Opcode::LtInt || op == Opcode::LeInt || op == Opcode::GtInt || op == Opcode::GeInt ||
           op == Opcode::EqInt || op == Opcode::NeqInt;
}

// How many values the instruction that ends a Value run takes, its first
// one the value the run started above; 0 for an instruction that cannot end
// one. A call's count is its operand's (kArgumentsFromOperand).
inline constexpr std::size_t kArgumentsFromOperand = 0xFF;
constexpr std::size_t consumerTakes(Opcode op) {
    switch (op) {
        case Opcode::ArrLoad:
        case Opcode::StructSetField:
            return 2;
        case Opcode::ArrStore:
            return 3;
        case Opcode::CallHostModuleId:
            return kArgumentsFromOperand;
        default:
            return 0;
    }
}

// Where a Host row's call stands in its shape: the last step, or the one
// before a last StoreLocal or Pop.
constexpr std::size_t hostCallStep(const FusedShape& shape) noexcept {
    const ShapeStep& last = shape.steps[shape.count - 1];
    const bool takesResult = shape.count > 1 && (last.takes(static_cast<std::uint8_t>(Opcode::StoreLocal)) ||
                                                 last.takes(static_cast<std::uint8_t>(Opcode::Pop)));
    return shape.count - (takesResult ? 2 : 1);
}

constexpr bool bytesAreOwnAndNoOpcodes() {
    std::array<bool, 256> taken{};
    for (const FusedFormInfo& info : kFusedForms) {
        if (info.byte == 0 || findOpcodeInfo(info.byte) != nullptr || taken[info.byte]) return false;
        taken[info.byte] = true;
    }
    return true;
}
static_assert(bytesAreOwnAndNoOpcodes(), "each form has a byte of its own, which is no opcode of the file format");

// The guards' parameters name what exists, and each shape gives its guard
// what it looks at.
constexpr bool guardsFitTheirShapes() {
    for (const FusedFormInfo& info : kFusedForms) {
        const FusedShape& shape = info.shape;
        const ShapeStep& last = shape.steps[shape.count - 1];
        switch (info.guard.kind) {
            case GuardKind::Host: {
                const std::size_t call = hostCallStep(shape);
                if (call > 2 || !shape.steps[call].takes(static_cast<std::uint8_t>(Opcode::CallHostModuleId)) ||
                    !findHostFunctionId(info.guard.module, info.guard.function)) {
                    return false;
                }
                for (std::size_t i = 0; i < call; ++i) {
                    if (!shape.steps[i].takes(static_cast<std::uint8_t>(Opcode::LoadLocal))) return false;
                }
                break;
            }
            case GuardKind::CalleeTakesAll:
                if (!last.takes(static_cast<std::uint8_t>(Opcode::Call))) return false;
                for (std::size_t i = 0; i + 1 < shape.count; ++i) {
                    if (!shape.steps[i].takes(static_cast<std::uint8_t>(Opcode::LoadLocal))) return false;
                }
                break;
            case GuardKind::LoopHead:
                if (shape.count != 5 || !last.takes(static_cast<std::uint8_t>(Opcode::Jump)) ||
                    shape.steps[0].capture == 0 || shape.steps[0].capture != shape.steps[3].capture ||
                    (!info.guard.function.empty() &&
                     !isIntCompare(FusedShapeDetail::opcodeNamed(info.guard.function)))) {
                    return false;
                }
                break;
            case GuardKind::FieldWrite:
                if (shape.count < 3 ||
                    !shape.steps[shape.count - 2].takes(static_cast<std::uint8_t>(Opcode::StructSetField)) ||
                    !last.takes(static_cast<std::uint8_t>(Opcode::Pop))) {
                    return false;
                }
                break;
            case GuardKind::Borrow:
                if (shape.count != 3) return false;
                break;
            case GuardKind::KeyLend:
                if (shape.count != 2 || !last.takes(byteOf(Opcode::CallHostModuleId))) return false;
                break;
            case GuardKind::KeyRead:
                if (shape.count != 3 || !shape.steps[0].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[1].takes(byteOf(Opcode::Const)) || !last.takes(byteOf(Opcode::CallHostModuleId))) {
                    return false;
                }
                break;
            case GuardKind::ElementKey:
                if (shape.count != 5 || !shape.steps[0].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[1].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[2].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[3].takes(byteOf(Opcode::ArrLoad)) || !last.takes(byteOf(Opcode::CallHostModuleId))) {
                    return false;
                }
                break;
            case GuardKind::DictUpdate:
                if (shape.count != 2 || !shape.steps[0].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[1].takes(byteOf(Opcode::LoadLocal)) || !shape.steps[1].takes(byteOf(Opcode::Const))) {
                    return false;
                }
                break;
            case GuardKind::DictUpdateEnd:
                // The first row's two instructions, the get after them, the
                // set and the Pop last.
                if (shape.count < 6 || shape.steps[0].alternatives != 1 ||
                    !shape.steps[0].takes(byteOf(Opcode::LoadLocal)) ||
                    !shape.steps[1].takes(byteOf(Opcode::LoadLocal)) || !shape.steps[1].takes(byteOf(Opcode::Const)) ||
                    !shape.steps[2].takes(byteOf(Opcode::CallHostModuleId)) ||
                    !shape.steps[shape.count - 2].takes(byteOf(Opcode::CallHostModuleId)) ||
                    !last.takes(byteOf(Opcode::Pop))) {
                    return false;
                }
                break;
            case GuardKind::LentCallee:
                if (shape.count != 1 || !last.takes(byteOf(Opcode::StructGetField))) return false;
                break;
            case GuardKind::None:
            case GuardKind::Outside:
            case GuardKind::EndOfFieldWrite:
                break;
        }
        // Only a run of plain instructions varies in length, and only before
        // an instruction that takes what the first one pushed.
        const bool value = shape.count > 1 && shape.steps[1].isValue();
        if ((shape.length == 0) != value ||
            (value && ((info.guard.kind != GuardKind::FieldWrite && info.guard.kind != GuardKind::Borrow) ||
                       shape.steps[2].alternatives != 1 || consumerTakes(shape.steps[2].opcodes[0]) == 0))) {
            return false;
        }
        if (info.guard.kind == GuardKind::Borrow && !value) return false;
    }
    return true;
}
static_assert(guardsFitTheirShapes(), "a guard's shape must hold what it checks");

constexpr bool containerCallsFromTheirFirstByte() {
    for (const ContainerCall call :
         {ContainerCall::ArrayGet, ContainerCall::ArraySet, ContainerCall::ArrayPush, ContainerCall::DictGet,
          ContainerCall::DictSet, ContainerCall::DictContains, ContainerCall::SetContains, ContainerCall::SetInsert,
          ContainerCall::IndexGet, ContainerCall::IndexSet}) {
        if (static_cast<std::uint8_t>(call) < kFirstContainerCallByte) return false;
    }
    return true;
}
static_assert(containerCallsFromTheirFirstByte(), "kFirstContainerCallByte is the lowest container call byte");

// The dense ids of the Host rows' functions, by row.
constexpr std::array<HostFunctionId, kFusedForms.size()> kHostIds = [] {
    std::array<HostFunctionId, kFusedForms.size()> ids{};
    for (std::size_t i = 0; i < kFusedForms.size(); ++i) {
        const FusedGuard& guard = kFusedForms[i].guard;
        if (guard.kind == GuardKind::Host) ids[i] = *findHostFunctionId(guard.module, guard.function);
    }
    return ids;
}();

// The rows that may match where an instruction starts, by its opcode byte
// and the byte after it (the next instruction's opcode, or none at the end of
// the code), in the table's order. A row is listed under a pair where its
// first instruction takes the first byte and its second instruction, if it
// has one at a fixed place, takes the second: match refuses every other row
// there, so the search at an instruction tries only these, in the order it
// would try the whole table. Most rows start with LoadLocal.
namespace RowIndex {

// Bytes some row starts with, each given a class 1..
inline constexpr std::size_t kMaxFirstBytes = 8;
// The second-byte slots of a class: 256 bytes, then the end of the code.
inline constexpr std::size_t kSlots = 257;
inline constexpr std::size_t kEndOfCode = 256;

constexpr bool listedUnder(const FusedShape& shape, std::size_t first, std::size_t second) {
    if (!shape.steps[0].takes(static_cast<std::uint8_t>(first))) return false;
    if (shape.count < 2 || shape.steps[1].isValue()) return true;
    return second != kEndOfCode && shape.steps[1].takes(static_cast<std::uint8_t>(second));
}

constexpr std::array<std::uint8_t, 256> firstByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    std::size_t next = 1;
    for (std::size_t byte = 0; byte < 256; ++byte) {
        for (const FusedFormInfo& info : kFusedForms) {
            if (info.shape.steps[0].takes(static_cast<std::uint8_t>(byte))) {
                if (next > kMaxFirstBytes) throw "more first bytes than the index holds";
                classes[byte] = static_cast<std::uint8_t>(next++);
                break;
            }
        }
    }
    return classes;
}
inline constexpr std::array<std::uint8_t, 256> kClassOf = firstByteClasses();

// Visits every (class, slot, row) entry in index order.
template <class Visit>
constexpr void eachEntry(Visit visit) {
    for (std::size_t first = 0; first < 256; ++first) {
        if (kClassOf[first] == 0) continue;
        for (std::size_t second = 0; second < kSlots; ++second) {
            for (std::size_t row = 0; row < kFusedForms.size(); ++row) {
                if (listedUnder(kFusedForms[row].shape, first, second)) visit(kClassOf[first], second, row);
            }
        }
    }
}

constexpr std::size_t entryCount() {
    std::size_t n = 0;
    eachEntry([&](std::size_t, std::size_t, std::size_t) { ++n; });
    return n;
}

struct Index {
    // Entries of class c (1..) and slot s: rows[begin[(c - 1) * kSlots + s]]
    // up to rows[begin[(c - 1) * kSlots + s + 1]].
    std::array<std::uint16_t, kMaxFirstBytes * kSlots + 1> begin{};
    std::array<std::uint8_t, entryCount()> rows{};
};
static_assert(kFusedForms.size() <= 256, "a row index fits a byte");
static_assert(entryCount() < 65536, "an entry's position fits 16 bits");

inline constexpr Index kIndex = [] {
    Index index;
    std::size_t n = 0;
    std::size_t filled = 0;  // begin entries set so far
    eachEntry([&](std::size_t cls, std::size_t second, std::size_t row) {
        const std::size_t key = (cls - 1) * kSlots + second;
        while (filled <= key) index.begin[filled++] = static_cast<std::uint16_t>(n);
        index.rows[n++] = static_cast<std::uint8_t>(row);
    });
    while (filled < index.begin.size()) index.begin[filled++] = static_cast<std::uint16_t>(n);
    return index;
}();

// Every row is listed, in order, under every pair it may match at, and
// under no other; a byte of no class starts no row.
constexpr bool listsAreExact() {
    for (std::size_t first = 0; first < 256; ++first) {
        if (kClassOf[first] == 0) {
            for (const FusedFormInfo& info : kFusedForms) {
                if (info.shape.steps[0].takes(static_cast<std::uint8_t>(first))) return false;
            }
            continue;
        }
        for (std::size_t second = 0; second < kSlots; ++second) {
            const std::size_t key = (kClassOf[first] - 1) * kSlots + second;
            std::size_t k = kIndex.begin[key];
            const std::size_t end = kIndex.begin[key + 1];
            for (std::size_t row = 0; row < kFusedForms.size(); ++row) {
                if (!listedUnder(kFusedForms[row].shape, first, second)) continue;
                if (k == end || kIndex.rows[k] != row) return false;
                ++k;
            }
            if (k != end) return false;
        }
    }
    return true;
}
static_assert(listsAreExact());

}  // namespace RowIndex

// What an instruction of a field write's value takes from the stack and
// gives back; nothing for an instruction that may not stand in a value.
struct ValueStep {
    std::uint8_t takes;
    std::uint8_t gives;
};

std::optional<ValueStep> fieldValueStep(std::uint8_t byte) {
    switch (static_cast<Opcode>(byte)) {
        case Opcode::LoadLocal:
        case Opcode::Const:
        case Opcode::LoadGlobal:
            return ValueStep{0, 1};
        case Opcode::StructGetField:
        case Opcode::Not:
        case Opcode::BitNot:
        case Opcode::Unwrap:
        case Opcode::ToInt:
        case Opcode::ToFloat:
        case Opcode::ToBool:
        case Opcode::TryToInt:
        case Opcode::TryToFloat:
        case Opcode::TryToBool:
            return ValueStep{1, 1};
        case Opcode::Dup:
            return ValueStep{1, 2};
        case Opcode::ArrLoad:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod:
        case Opcode::AddInt:
        case Opcode::SubInt:
        case Opcode::MulInt:
        case Opcode::Eq:
        case Opcode::Neq:
        case Opcode::Lt:
        case Opcode::Le:
        case Opcode::Gt:
        case Opcode::Ge:
        case Opcode::LtInt:
        case Opcode::LeInt:
        case Opcode::GtInt:
        case Opcode::GeInt:
        case Opcode::EqInt:
        case Opcode::NeqInt:
        case Opcode::BitAnd:
        case Opcode::BitOr:
        case Opcode::BitXor:
        case Opcode::Shl:
        case Opcode::Shr:
            return ValueStep{2, 1};
        default:
            return std::nullopt;
    }
}

// The code as the proof's walk saw it, and the copy being built.
class Fuser {
public:
    Fuser(std::span<const std::uint8_t> code, std::span<const std::uint8_t> roles,
          std::span<const Runtime::Value> constants, std::span<const std::uint16_t> arities)
        : code_(code),
          roles_(roles),
          constants_(constants),
          arities_(arities),
          fused_(code.begin(), code.end()),
          keepOpcode_(code.size(), false) {}

    std::vector<std::uint8_t> run() {
        if (roles_.size() != code_.size()) return std::move(fused_);
        // The end of the furthest sequence chosen so far, for Outside rows.
        std::size_t covered = 0;
        for (std::size_t at = 0; at < code_.size(); ++at) {
            if ((roles_[at] & kRoleStart) == 0) continue;
            if (isInternalByte(code_[at])) {
                // Such a byte fails as "unknown opcode" in both bodies.
                fused_[at] = 0;
                continue;
            }
            if (!startOnly(at)) continue;
            // The first byte of a sequence an earlier form placed, or an
            // operand an earlier form's handler tells apart by its opcode.
            if (fused_[at] != code_[at] || keepOpcode_[at]) continue;
            const std::size_t cls = RowIndex::kClassOf[code_[at]];
            if (cls == 0) continue;
            const std::size_t next = at + instructionLength(static_cast<Opcode>(code_[at]));
            const std::size_t key =
                (cls - 1) * RowIndex::kSlots + (next < code_.size() ? code_[next] : RowIndex::kEndOfCode);
            for (std::size_t k = RowIndex::kIndex.begin[key]; k < RowIndex::kIndex.begin[key + 1]; ++k) {
                const std::size_t row = RowIndex::kIndex.rows[k];
                const FusedFormInfo& form = kFusedForms[row];
                if (form.guard.kind == GuardKind::Outside && at < covered) continue;
                if (!opcodesFit(form.shape, at)) continue;
                if (const std::optional<std::size_t> end = match(row, at)) {
                    fused_[at] = form.byte;
                    if (form.guard.kind != GuardKind::Borrow) covered = std::max(covered, *end);
                    break;
                }
            }
        }
        return std::move(fused_);
    }

private:
    // Whether the opcodes of the shape's instructions up to a Value (after
    // which places vary) stand where the shape puts them: match refuses the
    // row where one does not, and rows that share their first two
    // instructions (the index's key) are many.
    bool opcodesFit(const FusedShape& shape, std::size_t at) const {
        for (std::size_t i = 1; i < shape.count && !shape.steps[i].isValue(); ++i) {
            const std::size_t pos = at + shape.steps[i].offset;
            if (pos >= code_.size() || !shape.steps[i].takes(code_[pos])) return false;
        }
        return true;
    }

    // The byte at `at` is read as an opcode by every function that reaches it.
    bool startOnly(std::size_t at) const {
        return at < code_.size() && (roles_[at] & (kRoleStart | kRoleOperand)) == kRoleStart;
    }
    // ... and control arrives there only by falling through.
    bool inside(std::size_t at) const { return startOnly(at) && (roles_[at] & kRoleLanding) == 0; }
    // Operand bytes that nothing decodes as an instruction or lands on.
    bool plainOperands(std::size_t at, std::size_t length) const {
        for (std::size_t i = at + 1; i < at + length; ++i) {
            if (roles_[i] != kRoleOperand) return false;
        }
        return true;
    }
    bool is(std::size_t at, Opcode op) const { return code_[at] == byteOf(op); }
    // Whether the instructions from `at` on push only locals and constants,
    // each entered only by falling through, and then call the value below
    // them with exactly those arguments (LentCallee).
    bool callsAfterPlainPushes(std::size_t at) const {
        constexpr std::size_t kLength = instructionLength(Opcode::LoadLocal);
        static_assert(instructionLength(Opcode::Const) == kLength && instructionLength(Opcode::CallValue) == kLength);
        const auto holds = [&](std::size_t pos) {
            return code_.size() - pos >= kLength && inside(pos) && plainOperands(pos, kLength);
        };
        std::uint32_t pushes = 0;
        while (at < code_.size() && (is(at, Opcode::LoadLocal) || is(at, Opcode::Const)) && holds(at)) {
            at += kLength;
            ++pushes;
        }
        return at < code_.size() && is(at, Opcode::CallValue) && holds(at) && operand(at) == pushes;
    }
    std::uint32_t operand(std::size_t at) const { return vh::core::LoadU32(code_.data() + at + 1); }

    // The instruction at `at` as step: its opcode, operands and constant.
    bool fits(const ShapeStep& step, std::size_t at) const {
        if (code_.size() - at < step.length || !step.takes(code_[at]) || !plainOperands(at, step.length)) return false;
        if (step.constant == ConstantClass::Any || !is(at, Opcode::Const)) return true;
        // The constant's index is in range where the proof holds; the kind
        // is the constant's for good.
        const std::uint32_t k = operand(at);
        if (k >= constants_.size()) return false;
        const Runtime::Value& constant = constants_[k];
        switch (step.constant) {
            case ConstantClass::Any:
                return true;
            case ConstantClass::Int:
                return constant.kind() == Runtime::ValueKind::Int;
            case ConstantClass::Float:
                return constant.kind() == Runtime::ValueKind::Float;
            case ConstantClass::One:
                return constant.kind() == Runtime::ValueKind::Int && constant.asInt() == 1;
            case ConstantClass::PowerOfTwo:
                return constant.kind() == Runtime::ValueKind::Int &&
                       InterpDetail::isPositivePowerOfTwo(constant.asInt());
            case ConstantClass::NonZeroFloat:
                return constant.kind() == Runtime::ValueKind::Float && constant.asFloat() != 0.0;
        }
        return false;
    }

    // Where the instruction of consumer that takes the value the LoadLocal
    // at `at` pushes stands, after a run of plain instructions that never
    // reach down to that value's slot (see Value in fused_code.h), all entered
    // only from `at`.
    std::optional<std::size_t> valueRunEnd(std::size_t at, const ShapeStep& consumer) const {
        const std::size_t size = code_.size();
        if (size - at < instructionLength(Opcode::LoadLocal) || !plainOperands(at, 5)) return std::nullopt;
        std::size_t depth = 1;  // the LoadLocal's slot
        std::size_t pos = at + instructionLength(Opcode::LoadLocal);
        for (std::size_t steps = 0; steps <= kFieldValueMaxInstructions; ++steps) {
            if (pos >= size || !inside(pos)) return std::nullopt;
            const auto op = static_cast<Opcode>(code_[pos]);
            if (consumer.takes(code_[pos])) {
                const std::size_t takes = consumerTakes(op);
                const std::size_t length = instructionLength(op);
                if (size - pos < length || !plainOperands(pos, length)) return std::nullopt;
                if (depth == (takes == kArgumentsFromOperand ? vh::core::LoadU32(code_.data() + pos + 9) : takes)) {
                    return pos;
                }
            }
            const std::optional<ValueStep> step = fieldValueStep(code_[pos]);
            if (!step || depth < std::size_t{1} + step->takes) return std::nullopt;
            const std::size_t length = instructionLength(op);
            if (size - pos < length || !plainOperands(pos, length)) return std::nullopt;
            depth = depth - step->takes + step->gives;
            pos += length;
        }
        return std::nullopt;
    }

    // Whether the CallHostModuleId at `at` is one of the container calls'
    // forms, whose in-place run reads a lent container where its local holds
    // it. The library's arrayCount and arrayPop of an array a local holds
    // are forms of their own (CountOfLocal, PopOfLocal), which read it there
    // themselves.
    bool containerCallAt(std::size_t at) const {
        for (std::size_t row = 0; row < kFusedForms.size(); ++row) {
            const FusedGuard& guard = kFusedForms[row].guard;
            if (guard.kind == GuardKind::Host && guard.module == "core" && hostCallMatches(row, at)) return true;
        }
        return false;
    }
    bool hostCallMatches(std::size_t row, std::size_t call) const {
        return kHostIds[row].moduleId == operand(call) &&
               kHostIds[row].fnId == vh::core::LoadU32(code_.data() + call + 5) &&
               vh::core::LoadU32(code_.data() + call + 9) == kFusedForms[row].guard.argCount;
    }

    // Whether the call at `call` is one of the library's calls that look a
    // key up in a dictionary or set: dictGet, dictContains, setContains and,
    // withInsert, setInsert.
    bool keyCallMatches(std::size_t call, bool withInsert) const {
        return hostCallMatches(static_cast<std::size_t>(FusedForm::DictGet), call) ||
               hostCallMatches(static_cast<std::size_t>(FusedForm::DictContains), call) ||
               hostCallMatches(static_cast<std::size_t>(FusedForm::SetContains), call) ||
               (withInsert && hostCallMatches(static_cast<std::size_t>(FusedForm::SetInsert), call));
    }

    // Whether the Jump at `jump` goes back to the head of the counting loop
    // whose step starts at `at`, as guard asks.
    bool loopHeadHolds(const FusedGuard& guard, std::size_t at, std::size_t jump) const {
        const std::uint32_t head = operand(jump);
        if (head + kFusedLength > at) return false;
        // The head was fused as a compare of two Ints and its branch: a row
        // of the Branch shape with an Int compare.
        const FusedFormInfo* headForm = nullptr;
        for (const FusedFormInfo& info : kFusedForms) {
            if (info.byte == fused_[head]) headForm = &info;
        }
        if (headForm == nullptr || headForm->guard.kind != GuardKind::None || headForm->shape.count != 4) return false;
        const ShapeStep& limit = headForm->shape.steps[1];
        const ShapeStep& compare = headForm->shape.steps[2];
        const bool constantLimit = limit.takes(byteOf(Opcode::Const));
        if (constantLimit != (guard.limit == LimitForm::Const) || limit.alternatives != 1 ||
            (constantLimit && limit.constant != ConstantClass::Int) || compare.alternatives != 1 ||
            !isIntCompare(compare.opcodes[0]) || operand(head) != operand(at)) {
            return false;
        }
        if (guard.function.empty()) return true;
        return code_[head + kFusedOperationAt] == byteOf(FusedShapeDetail::opcodeNamed(guard.function)) &&
               is(head + kFusedLastAt, Opcode::JumpIfFalse);
    }

    // Whether the End row `end` of an entry update whose first two
    // instructions stand at `at` holds at `pos`: its shape, the same
    // dictionary local and key instruction, the library's get and set. The
    // end of its sequence when it does.
    std::optional<std::size_t> dictUpdateEndAt(FusedForm end, std::size_t at, std::size_t pos) const {
        const FusedShape& shape = fusedForm(end).shape;
        std::array<std::size_t, FusedShape::kMaxSteps> where{};
        std::size_t p = pos;
        for (std::size_t i = 0; i < shape.count; ++i) {
            if (p >= code_.size() || !inside(p) || !fits(shape.steps[i], p)) return std::nullopt;
            where[i] = p;
            p += shape.steps[i].length;
        }
        if (operand(pos) != operand(at) || code_[pos + kDictUpdateKeyAt] != code_[at + kDictUpdateKeyAt] ||
            operand(pos + kDictUpdateKeyAt) != operand(at + kDictUpdateKeyAt) ||
            !hostCallMatches(static_cast<std::size_t>(FusedForm::DictGet), where[2]) ||
            !hostCallMatches(static_cast<std::size_t>(FusedForm::DictSet), where[shape.count - 2])) {
            return std::nullopt;
        }
        return p;
    }

    // The End row `end` placed at `pos`, the keys (and a Step row's x) of
    // both rows kept as they are.
    void placeDictUpdateEnd(FusedForm end, std::size_t at, std::size_t pos) {
        fused_[pos] = fusedByte(end);
        keepOpcode_[at + kDictUpdateKeyAt] = true;
        keepOpcode_[pos + kDictUpdateKeyAt] = true;
        if (end == FusedForm::DictStepEnd) keepOpcode_[pos + kDictStepXAt] = true;
        if (end == FusedForm::DictStepUnwrapEnd) keepOpcode_[pos + kDictStepUnwrapXAt] = true;
    }

    // The End row that follows an entry update's first two instructions at
    // `at`, its first byte placed: right after them (`d[k] = d[k] + x`), or
    // after a run of plain instructions that leaves one value above them and
    // never reaches below it (`d[k] = x + d[k]`). The end of its sequence.
    std::optional<std::size_t> placeDictUpdateEnd(std::size_t at) {
        const std::size_t from = at + kDictUpdateLength;
        for (const FusedForm end : {FusedForm::DictStepEnd, FusedForm::DictStepUnwrapEnd}) {
            if (const std::optional<std::size_t> done = dictUpdateEndAt(end, at, from)) {
                placeDictUpdateEnd(end, at, from);
                return done;
            }
        }
        const std::size_t size = code_.size();
        std::size_t depth = 0;  // values the run holds above the key
        std::size_t pos = from;
        for (std::size_t steps = 0; steps <= kFieldValueMaxInstructions; ++steps) {
            if (pos >= size || !inside(pos)) return std::nullopt;
            if (depth == 1) {
                if (const std::optional<std::size_t> done = dictUpdateEndAt(FusedForm::DictAddEnd, at, pos)) {
                    placeDictUpdateEnd(FusedForm::DictAddEnd, at, pos);
                    return done;
                }
            }
            const std::optional<ValueStep> step = fieldValueStep(code_[pos]);
            if (!step || depth < step->takes) return std::nullopt;
            const std::size_t length = instructionLength(static_cast<Opcode>(code_[pos]));
            if (size - pos < length || !plainOperands(pos, length)) return std::nullopt;
            depth = depth - step->takes + step->gives;
            pos += length;
        }
        return std::nullopt;
    }

    // Whether the get of an entry update's dictionary and key follows its
    // first two instructions at `at` at once, then a run of plain
    // instructions and the library's dictGet that leaves one value and never
    // reaches below the get's, then the library's dictSet and the Pop
    // (`d[k] = d[k] + i % 5`, `d[a] = (d[a] + d[b]) % m`): the first row then
    // lends the pair, which only that set takes, and the instructions between
    // run as they are. A get between changes no local and calls no script
    // code, so the locals the pair borrows stay where they are. Nothing is
    // placed; the end of the first row's two instructions, so that the get
    // and the run take their own forms.
    std::optional<std::size_t> lendToPlainUpdate(std::size_t at) {
        const std::size_t from = at + kDictUpdateLength;
        const std::size_t size = code_.size();
        const std::size_t get = from + kDictUpdateLength;
        if (get >= size || size - get < instructionLength(Opcode::CallHostModuleId) || !inside(from) ||
            !is(from, Opcode::LoadLocal) || operand(from) != operand(at) || !inside(from + kDictUpdateKeyAt) ||
            code_[from + kDictUpdateKeyAt] != code_[at + kDictUpdateKeyAt] ||
            operand(from + kDictUpdateKeyAt) != operand(at + kDictUpdateKeyAt) || !inside(get) ||
            !is(get, Opcode::CallHostModuleId) || !plainOperands(get, instructionLength(Opcode::CallHostModuleId)) ||
            !hostCallMatches(static_cast<std::size_t>(FusedForm::DictGet), get)) {
            return std::nullopt;
        }
        constexpr std::size_t kCallLength = instructionLength(Opcode::CallHostModuleId);
        const auto libraryCall = [&](std::size_t call, FusedForm form) {
            return is(call, Opcode::CallHostModuleId) && size - call >= kCallLength &&
                   plainOperands(call, kCallLength) && hostCallMatches(static_cast<std::size_t>(form), call);
        };
        std::size_t depth = 1;  // the get's value
        std::size_t pos = get + kCallLength;
        for (std::size_t steps = 0; steps <= kFieldValueMaxInstructions; ++steps) {
            if (pos >= size || !inside(pos)) return std::nullopt;
            if (depth == 1 && libraryCall(pos, FusedForm::DictSet)) {
                const std::size_t pop = pos + kCallLength;
                if (pop >= size || !inside(pop) || !is(pop, Opcode::Pop)) return std::nullopt;
                keepOpcode_[at + kDictUpdateKeyAt] = true;
                return from;
            }
            const std::optional<ValueStep> step = libraryCall(pos, FusedForm::DictGet)
                                                      ? std::optional<ValueStep>{ValueStep{2, 1}}
                                                      : fieldValueStep(code_[pos]);
            if (!step || depth < step->takes) return std::nullopt;
            const std::size_t length = instructionLength(static_cast<Opcode>(code_[pos]));
            if (size - pos < length || !plainOperands(pos, length)) return std::nullopt;
            depth = depth - step->takes + step->gives;
            pos += length;
        }
        return std::nullopt;
    }

    // Whether the row's shape and guard hold at `at`; the end of its
    // sequence when they do.
    std::optional<std::size_t> match(std::size_t row, std::size_t at) {
        const FusedFormInfo& form = kFusedForms[row];
        const std::span<const ShapeStep> steps = form.shape.view();
        if (form.guard.kind == GuardKind::EndOfFieldWrite || form.guard.kind == GuardKind::DictUpdateEnd) {
            return std::nullopt;
        }
        // Where each instruction of the shape stands.
        std::array<std::size_t, FusedShape::kMaxSteps> where{};
        std::size_t pos = at;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const ShapeStep& step = steps[i];
            if (step.isValue()) {
                const std::optional<std::size_t> end = valueRunEnd(at, steps[i + 1]);
                if (!end) return std::nullopt;
                pos = *end;
                continue;
            }
            if (pos >= code_.size() || (i > 0 && !inside(pos)) || !fits(step, pos)) return std::nullopt;
            for (std::size_t j = 0; j < i; ++j) {
                if (step.capture != 0 && steps[j].capture == step.capture && operand(where[j]) != operand(pos)) {
                    return std::nullopt;
                }
            }
            where[i] = pos;
            pos += step.length;
        }
        switch (form.guard.kind) {
            case GuardKind::None:
            case GuardKind::Outside:
            case GuardKind::EndOfFieldWrite:
            case GuardKind::DictUpdateEnd:
                break;
            case GuardKind::KeyLend:
                if (!keyCallMatches(where[1], true)) return std::nullopt;
                break;
            case GuardKind::KeyRead: {
                const std::uint32_t k = operand(where[1]);
                if (k >= constants_.size() || constants_[k].kind() != Runtime::ValueKind::String ||
                    !keyCallMatches(where[2], false)) {
                    return std::nullopt;
                }
                break;
            }
            case GuardKind::ElementKey:
                if (!keyCallMatches(where[4], true)) return std::nullopt;
                break;
            case GuardKind::LentCallee:
                if (!callsAfterPlainPushes(pos)) return std::nullopt;
                break;
            case GuardKind::DictUpdate: {
                std::optional<std::size_t> end = placeDictUpdateEnd(at);
                if (!end) end = lendToPlainUpdate(at);
                if (!end) return std::nullopt;
                pos = *end;
                break;
            }
            case GuardKind::CalleeTakesAll: {
                const std::uint32_t callee = operand(where[steps.size() - 1]);
                if (callee >= arities_.size() || arities_[callee] != steps.size() - 1) return std::nullopt;
                break;
            }
            case GuardKind::Host:
                if (!hostCallMatches(row, where[hostCallStep(form.shape)])) return std::nullopt;
                break;
            case GuardKind::Borrow: {
                const std::size_t use = where[steps.size() - 1];
                if (is(use, Opcode::CallHostModuleId) && !containerCallAt(use)) return std::nullopt;
                if (is(use, Opcode::ArrLoad) && use == at + 10 && is(at + 5, Opcode::LoadLocal)) return std::nullopt;
                break;
            }
            case GuardKind::LoopHead:
                if (!loopHeadHolds(form.guard, at, where[steps.size() - 1])) return std::nullopt;
                break;
            case GuardKind::FieldWrite: {
                const std::size_t set = where[steps.size() - 2];
                if (valueRunEnd(at, steps[steps.size() - 2]) != set) return std::nullopt;
                fused_[set] = fusedByte(FusedForm::FieldWriteEnd);
                break;
            }
        }
        return pos;
    }

    std::span<const std::uint8_t> code_;
    std::span<const std::uint8_t> roles_;
    std::span<const Runtime::Value> constants_;
    std::span<const std::uint16_t> arities_;
    std::vector<std::uint8_t> fused_;
    // Instructions whose opcode a chosen form's handler reads to tell a
    // local from a constant: no form starts there.
    std::vector<bool> keepOpcode_;
};

}  // namespace

std::vector<std::uint8_t> buildFusedCode(std::span<const std::uint8_t> code, std::span<const std::uint8_t> roles,
                                         std::span<const Runtime::Value> constants,
                                         std::span<const std::uint16_t> arities) {
    return Fuser(code, roles, constants, arities).run();
}

}  // namespace BrackwenScript::Script::VM
