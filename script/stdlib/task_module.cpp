// Sections: the functions scripts call; scheduler steps; waiting for a task;
// registration (the state travels inside the registered functions).

#include "script/stdlib/task_module.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/host_registry.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::Stdlib::Task {

namespace {

using Args = std::vector<Value>;
using VM::VirtualMachine;

constexpr std::string_view kWaitName = "time.sleepUntilTaskComplete";

// ---- The functions scripts call ----

std::int64_t post(TaskSchedulerState& state, std::string function, std::vector<Value> args,
                  std::optional<std::string> completion) {
    const std::int64_t id = state.nextId++;
    TaskRecord record;
    record.id = id;
    record.function = std::move(function);
    record.args = std::move(args);
    record.completionFunction = std::move(completion);
    state.tasks.emplace(id, std::move(record));
    state.runQueue.push_back({TaskQueueEntryKind::Run, id});
    return id;
}

Value taskPost(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    ArgReader in(args, "task.post", "(String)");
    in.expectCount(1);
    return Value::fromInt(post(state, in.functionName(0), {}, std::nullopt));
}

Value taskPostThen(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    ArgReader in(args, "task.postThen", "(String, String)");
    in.expectCount(2);
    const std::string& function = in.functionName(0);
    const std::string& completion = in.functionName(1);
    return Value::fromInt(post(state, function, {}, completion));
}

Value taskPostArgs(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    ArgReader in(args, "task.postArgs", "(String, Array)");
    in.expectCount(2);
    const std::string& function = in.functionName(0);
    if (!args[1].is(ValueKind::Array)) {
        in.shapeError();
    }
    if (args[1].hasNullReference()) {
        throw std::runtime_error("task.postArgs expected non-null args array");
    }
    const Runtime::ArrayElements& elements = args[1].asArray()->values();
    return Value::fromInt(post(state, function, std::vector<Value>(elements.begin(), elements.end()), std::nullopt));
}

Value taskPending(VirtualMachine&, TaskSchedulerState& state, const Args&) {
    return Value::fromInt(static_cast<std::int64_t>(state.runQueue.size()));
}

Value taskRunOne(VirtualMachine& vm, TaskSchedulerState& state, const Args&) {
    return Value::fromBool(runTaskStep(vm, state));
}

Value taskRunAll(VirtualMachine& vm, TaskSchedulerState& state, const Args&) {
    std::int64_t steps = 0;
    while (runTaskStep(vm, state)) {
        ++steps;
    }
    return Value::fromInt(steps);
}

const TaskRecord* findTask(const TaskSchedulerState& state, std::int64_t id) {
    const auto found = state.tasks.find(id);
    return found == state.tasks.end() ? nullptr : &found->second;
}

std::int64_t idArg(const Args& args, std::string_view qualifiedName) {
    ArgReader in(args, qualifiedName, "(Int)");
    in.expectCount(1);
    return in.integer(0);
}

Value taskIsDone(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    const TaskRecord* record = findTask(state, idArg(args, "task.isDone"));
    return Value::fromBool(record != nullptr && record->isDone());
}

Value taskResult(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    const TaskRecord* record = findTask(state, idArg(args, "task.result"));
    return record != nullptr && record->status == TaskStatus::Succeeded ? record->result : Value();
}

Value taskError(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    const TaskRecord* record = findTask(state, idArg(args, "task.error"));
    if (record != nullptr && record->status == TaskStatus::Failed && record->error) {
        return Value::fromString(*record->error);
    }
    return Value();
}

Value taskForget(VirtualMachine&, TaskSchedulerState& state, const Args& args) {
    const std::int64_t id = idArg(args, "task.forget");
    state.tasks.erase(id);
    std::erase_if(state.runQueue, [id](const TaskQueueEntry& e) { return e.id == id; });
    return Value();
}

// ---- Scheduler steps ----

// Runs a script call and gives the error text of whatever it raised, or
// nothing when it returned (its result in `result`).
std::optional<std::string> runCall(VirtualMachine& vm, const BytecodeProgram& program, const std::string& function,
                                   const std::vector<Value>& args, Value& result, std::string_view otherFailure) {
    try {
        result = vm.callFunctionRaw(program, function, args);
        return std::nullopt;
    } catch (const VM::UncaughtThrow& thrown) {
        return Runtime::valueToString(thrown.value);
    } catch (const VM::VMError& error) {
        return error.message;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string(otherFailure);
    }
}

// Marks a task as running for the length of its call.
class ActiveTask {
public:
    ActiveTask(TaskSchedulerState& state, std::int64_t id) : state_(state) { state_.activeTasks.push_back(id); }
    ~ActiveTask() { state_.activeTasks.pop_back(); }
    ActiveTask(const ActiveTask&) = delete;
    ActiveTask& operator=(const ActiveTask&) = delete;

private:
    TaskSchedulerState& state_;
};

}  // namespace

bool runTaskStep(VirtualMachine& vm, TaskSchedulerState& state) {
    if (state.runQueue.empty()) {
        return false;
    }
    const TaskQueueEntry entry = state.runQueue.front();
    state.runQueue.pop_front();
    const auto found = state.tasks.find(entry.id);
    if (found == state.tasks.end()) {
        return true;  // forgotten
    }
    const BytecodeProgram* program = currentProgramOf(vm);
    if (program == nullptr) {
        found->second.status = TaskStatus::Failed;
        found->second.result = Value();
        found->second.error = "task scheduler unavailable (no loaded program)";
        return true;
    }

    // The call may post, run, wait for or forget tasks, this one included, so
    // no reference into the task table is held across it: what the call needs
    // is copied out, and the record is looked up again afterwards. A task
    // forgotten meanwhile keeps nothing of its outcome.
    if (entry.kind == TaskQueueEntryKind::Completion) {
        if (found->second.completionFunction) {
            const std::string completion = *found->second.completionFunction;
            Value ignored;
            std::optional<std::string> failure;
            {
                ActiveTask active(state, entry.id);
                failure = runCall(vm, *program, completion, {Value::fromInt(entry.id)}, ignored, "task failed");
            }
            const auto after = state.tasks.find(entry.id);
            if (after == state.tasks.end()) {
                return true;
            }
            if (failure) {
                after->second.status = TaskStatus::Failed;
                after->second.error = "completion: " + *failure;
            }
            after->second.completionRan = true;
            return true;
        }
        found->second.completionRan = true;
        return true;
    }

    found->second.status = TaskStatus::Running;
    const std::string function = found->second.function;
    const std::vector<Value> args = found->second.args;
    Value result;
    std::optional<std::string> failure;
    {
        ActiveTask active(state, entry.id);
        failure = runCall(vm, *program, function, args, result, "task failed");
    }
    const auto after = state.tasks.find(entry.id);
    if (after == state.tasks.end()) {
        return true;
    }
    TaskRecord& record = after->second;
    if (failure) {
        record.status = TaskStatus::Failed;
        record.result = Value();
        record.error = std::move(failure);
    } else {
        record.status = TaskStatus::Succeeded;
        record.result = std::move(result);
        record.error.reset();
    }
    if (record.completionFunction && !record.completionQueued) {
        state.runQueue.push_back({TaskQueueEntryKind::Completion, entry.id});
        record.completionQueued = true;
    }
    return true;
}

// ---- Waiting for a task ----

void waitForTaskCompletion(VirtualMachine& vm, std::int64_t id, std::int64_t pollMs) {
    if (pollMs < 0) {
        throwDomainError(kWaitName, "expected non-negative pollMs");
    }
    TaskSchedulerState* state = taskStateFor(vm);
    if (state == nullptr || !state->tasks.contains(id)) {
        throwDomainError(kWaitName, "unknown task id");
    }
    // Only steps on this thread change a task, so once the queue is empty a
    // task that is not complete can never complete: its record was forgotten,
    // the wait runs inside the task's own function or completion function, or
    // the task failed for want of a program and its completion never ran.
    // Such a wait ends with an error instead of blocking the thread for ever;
    // for the same reason the poll interval never has to be slept.
    for (;;) {
        const auto found = state->tasks.find(id);
        if (found == state->tasks.end()) {
            throwDomainError(kWaitName, "task was forgotten while waiting");
        }
        const TaskRecord& record = found->second;
        if (record.isDone() && (!record.completionFunction || record.completionRan)) {
            return;
        }
        if (std::find(state->activeTasks.begin(), state->activeTasks.end(), id) != state->activeTasks.end()) {
            throwDomainError(kWaitName, "cannot wait for a task from inside that task");
        }
        if (!runTaskStep(vm, *state)) {
            throwDomainError(kWaitName, "task can never complete (its completion function cannot run)");
        }
    }
}

// ---- Registration ----

namespace {

using TaskFunction = Value (*)(VirtualMachine&, TaskSchedulerState&, const Args&);

// What the registry holds for each `task` function: the function and the
// machine's scheduler state, shared by all ten.
struct TaskHostFunction {
    std::shared_ptr<TaskSchedulerState> state;
    TaskFunction function;

    Value operator()(VirtualMachine& vm, const Args& args) const {
        // A copy keeps the state alive for the call whatever the call does.
        const std::shared_ptr<TaskSchedulerState> held = state;
        return function(vm, *held, args);
    }
};

struct TaskRow {
    std::string_view name;
    std::uint64_t arity;
    TaskFunction function;
};

constexpr std::array<TaskRow, 10> kTaskTable = {{
    {"post", 1, taskPost},
    {"postThen", 2, taskPostThen},
    {"postArgs", 2, taskPostArgs},
    {"pending", 0, taskPending},
    {"runOne", 0, taskRunOne},
    {"runAll", 0, taskRunAll},
    {"isDone", 1, taskIsDone},
    {"result", 1, taskResult},
    {"error", 1, taskError},
    {"forget", 1, taskForget},
}};

constexpr bool taskNamesCoverDenseIds() {
    for (std::size_t i = 0; i < kTaskTable.size(); ++i) {
        const auto id = VM::findHostFunctionId("task", kTaskTable[i].name);
        if (!id) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (VM::findHostFunctionId("task", kTaskTable[j].name) == id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(taskNamesCoverDenseIds());

}  // namespace

TaskSchedulerState* taskStateFor(VirtualMachine& vm) {
    const VM::HostRegistry::FunctionMap* functions = vm.hostRegistry.findModule("task");
    if (functions == nullptr) {
        return nullptr;
    }
    for (const auto& [name, entry] : *functions) {
        if (const auto* held = entry.function.target<TaskHostFunction>()) {
            return held->state.get();
        }
    }
    return nullptr;
}

}  // namespace BrackwenScript::Script::Stdlib::Task

namespace BrackwenScript::Script::Stdlib {

bool registerStdlibVM_task(VM::VirtualMachine& vm) {
    const auto state = std::make_shared<Task::TaskSchedulerState>();
    for (const Task::TaskRow& row : Task::kTaskTable) {
        if (!vm.registerHostModuleFunctionWithVm("task", std::string(row.name), row.arity,
                                                 VM::HostFunction(Task::TaskHostFunction{state, row.function}))) {
            return false;
        }
    }
    return true;
}

}  // namespace BrackwenScript::Script::Stdlib
