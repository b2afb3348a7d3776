#pragma once
// The `task` module: a cooperative queue of script calls on the machine's own
// thread. A script posts a call of a script function by name and gets an id;
// the call runs later, one per scheduler step, re-entrantly inside whatever
// script asked for the step (runOne, runAll, or a wait of the `time` module).
// Whatever a task raises is caught into its record. A task may name a
// completion function, which runs as a later step of its own and receives the
// task id.
//
// The scheduler state of a machine is owned by the machine: the registered
// `task` functions hold it, so it is made when the module is registered and
// dies with the machine's host registry. A new machine, even one at the
// address of a destroyed one, starts with no tasks and with id 1.
//
// One thread per machine; nothing here is locked.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

// Registers the ten `task` functions in their fixed order, sharing one new
// scheduler state; false at the first one the registry refuses.
bool registerStdlibVM_task(VM::VirtualMachine& vm);

namespace Task {

enum class TaskQueueEntryKind : std::int32_t {
    Run = 0,
    Completion = 1,
};

struct TaskQueueEntry {
    TaskQueueEntryKind kind = TaskQueueEntryKind::Run;
    std::int64_t id = 0;
};

enum class TaskStatus : std::int32_t {
    Pending = 0,
    Running = 1,
    Succeeded = 2,
    Failed = 3,
};

struct TaskRecord {
    std::int64_t id = 0;
    std::string function;
    std::vector<Runtime::Value> args;
    std::optional<std::string> completionFunction;
    bool completionQueued = false;
    bool completionRan = false;
    TaskStatus status = TaskStatus::Pending;
    Runtime::Value result;
    std::optional<std::string> error;

    bool isDone() const noexcept { return status == TaskStatus::Succeeded || status == TaskStatus::Failed; }
};

struct TaskSchedulerState {
    std::int64_t nextId = 1;  // ids are never reused
    std::deque<TaskQueueEntry> runQueue;
    std::unordered_map<std::int64_t, TaskRecord> tasks;
    // Ids whose function or completion function is running now, innermost
    // last: a wait for one of them from inside it could never end.
    std::vector<std::int64_t> activeTasks;
};

// The machine's scheduler state; null when the `task` module is not
// registered on it.
TaskSchedulerState* taskStateFor(VM::VirtualMachine& vm);

// Takes one entry off the queue and runs it; false when the queue was empty.
// Never raises what the task raises: that goes into the task's record.
bool runTaskStep(VM::VirtualMachine& vm, TaskSchedulerState& state);

// Runs steps until the task and its completion function have run. Raises
// (with "time.sleepUntilTaskComplete ..." messages) for a negative poll
// interval, an unknown id, and a wait that could never end.
void waitForTaskCompletion(VM::VirtualMachine& vm, std::int64_t id, std::int64_t pollMs);

}  // namespace Task

}  // namespace BrackwenScript::Script::Stdlib
