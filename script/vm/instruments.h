#pragma once
// The interpreter's optional instruments: an instruction trace, profiling
// counters, and a pause hook whose pause captures the whole execution into a
// PausedSnapshot that can later be resumed.
//
// Each combination of instruments has its own instantiation of the run loop,
// chosen once per execution, so an execution without instruments pays
// nothing for them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/bytecode_program.h"
#include "script/vm/value.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

// Receives one line per instruction.
using TraceSink = std::function<void(std::string_view)>;

// What the pause hook sees before each instruction. Views and pointers are
// valid only during the call.
struct PauseInfo {
    const BytecodeProgram* program = nullptr;
    std::uint64_t ip = 0;  // the opcode byte about to execute
    std::uint64_t frameCount = 0;
    std::uint64_t stackSize = 0;
    std::string_view functionName;  // "<unknown>" for an index past the functions
    std::uint8_t opcode = 0;        // not yet validated
    const BytecodeDebugLocation* location = nullptr;
};

// Returns true to pause before the instruction.
using PauseHook = std::function<bool(const PauseInfo&)>;

// Counters 0-255: fetches per opcode byte; 256-511: time-stamp-counter ticks
// per opcode byte, from its fetch to the next fetch; 512: largest value stack
// seen at a fetch; 513: largest locals storage seen at a fetch.
inline constexpr std::size_t kProfileTicksBase = 256;
inline constexpr std::size_t kProfileMaxStack = 512;
inline constexpr std::size_t kProfileMaxLocals = 513;
using ProfileCounters = std::array<std::uint64_t, 514>;

struct SnapshotFrame {
    std::uint64_t functionIndex = 0;
    std::uint64_t ip = 0;
    std::uint64_t stackBase = 0;
    std::optional<std::uint64_t> callSiteIp;  // absent for the entry frame
    std::vector<Runtime::Value> locals;       // not dereferenced
};

struct SnapshotHandler {
    std::uint64_t ip = 0;
    std::uint64_t stackSize = 0;
    std::uint64_t frameDepth = 0;
    bool flagged = false;
};

// A Ref held by the execution points into a slot that the snapshot does not
// keep alive, so it is not stored as a pointer: the snapshot holds Nil in its
// place and one of these, and a resume binds it again to the restored slot.
enum class SnapshotPlace : std::uint8_t {
    ValueStack,  // index: position in valueStack
    FrameLocal,  // frame, index: local of frames[frame]
    Global,      // index: global
    Lost,        // (target only) a slot no live frame owns; the resume is refused
};

struct SnapshotRef {
    SnapshotPlace holder = SnapshotPlace::ValueStack;
    std::uint64_t holderFrame = 0;
    std::uint64_t holderIndex = 0;
    SnapshotPlace target = SnapshotPlace::Lost;
    std::uint64_t targetFrame = 0;
    std::uint64_t targetIndex = 0;
};

struct PausedSnapshot {
    std::string reason;  // "paused"
    std::uint64_t ip = 0;
    std::optional<BytecodeDebugLocation> location;
    std::vector<CallStackEntry> callStack;
    // The current frame's locals, named after the signature's parameters or
    // "local_<i>", dereferenced.
    std::vector<std::string> localNames;
    std::vector<Runtime::Value> localValues;
    std::vector<std::string> globalNames;
    std::vector<Runtime::Value> globalValues;  // dereferenced
    bool resumable = false;
    std::vector<SnapshotFrame> frames;      // entry frame first
    std::vector<SnapshotHandler> handlers;  // bottom first
    std::vector<Runtime::Value> valueStack;
    std::vector<Runtime::Value> globals;  // not dereferenced
    // Refs of frames, valueStack and globals, bound again on resume.
    std::vector<SnapshotRef> refs;
};

// Thrown by the run loop when the pause hook asks to stop.
struct VMPaused {
    PausedSnapshot snapshot;
};

}  // namespace BrackwenScript::Script::VM
