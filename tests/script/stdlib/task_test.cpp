// The `task` scheduler: ids, the queue, completion functions, forget,
// re-entrant steps, and waits through the `time` module, driven from programs
// built with the test assembler.

#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/task_module.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Stdlib::registerStdlibVM_core;
using BrackwenScript::Script::Stdlib::registerStdlibVM_task;
using BrackwenScript::Script::Stdlib::registerStdlibVM_time;
using BrackwenScript::Script::VM::VirtualMachine;
namespace Task = BrackwenScript::Script::Stdlib::Task;
namespace Runtime = BrackwenScript::Script::Runtime;

using VantaHollow::Testing::callRegistered;

// Each function that runs appends its tag to the global "log".
void appendToLog(FunctionBuilder& f, std::string tag) {
    // Reads the global, adds the tag and writes it back, so nothing stays on the operand stack and
    // a body can go on from here. The global must already hold a String, which is what `init` sees
    // to.
    f.loadGlobal("log").pushString(std::move(tag)).add().storeGlobal("log");
}

// Registers the modules on one machine and defines the shared script functions before each test. A
// test may still add functions to builder_, as long as it does so before useProgram() loads the
// program. Scheduler calls then go through task() and taskText(), while the global log shows which
// script functions ran and in what order.
class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerStdlibVM_core(vm_));
        ASSERT_TRUE(registerStdlibVM_time(vm_));
        ASSERT_TRUE(registerStdlibVM_task(vm_));
        // Tasks that log their tag and return it.
        for (const char* tag : {"a", "b", "c"}) {
            FunctionBuilder& f = builder_.function(tag, 0, 0);
            appendToLog(f, tag);
            f.pushString(tag).ret();
        }
        // Run again, this also empties the log between table cases. It leaves the task ids alone,
        // so those go on counting.
        builder_.function("init", 0, 0).pushString("").storeGlobal("log").pushNil().ret();
        builder_.function("readLog", 0, 0).loadGlobal("log").ret();
        builder_.function("add", 2, 2).loadLocal(0).loadLocal(1).add().ret();
        builder_.function("boom", 0, 0).pushString("boom").throwValue();
        // Completion functions log "done" and the id they were given.
        FunctionBuilder& done = builder_.function("done", 1, 1);
        appendToLog(done, "done");
        // The id is turned into text and joined to the tag, so the completion of task 2 adds
        // "done2" to the log.
        done.loadGlobal("log").loadLocal(0).toString().add().storeGlobal("log").pushNil().ret();
        // Takes one parameter although it ignores it, because a completion function is called with
        // the id of its task.
        builder_.function("doneThrows", 1, 1).pushString("boom").throwValue();
        // Posts "c" from inside a task.
        builder_.function("poster", 0, 0).pushString("c").callHost("task", "post", 1).ret();
        // Forget task 1 from inside a task function or completion function.
        builder_.function("forgetsFirst", 0, 0).pushInt(1).callHost("task", "forget", 1).pop().pushInt(99).ret();
        builder_.function("forgetsGiven", 1, 1).loadLocal(0).callHost("task", "forget", 1).ret();
        // Waits for task 1; and waits for the task given, then reads its result.
        builder_.function("waitsFirst", 0, 0).pushInt(1).callHost("time", "sleepUntilTaskComplete", 1).ret();
        // The wait's own result is popped, so what this task returns is the result of the task it
        // waited for.
        builder_.function("waitsGiven", 1, 1)
            .loadLocal(0)
            .callHost("time", "sleepUntilTaskComplete", 1)
            .pop()
            .loadLocal(0)
            .callHost("task", "result", 1)
            .ret();
        // Used as a completion function, so the id it waits for is that of the very task it
        // completes.
        builder_.function("waitsGivenInCompletion", 1, 1)
            .loadLocal(0)
            .callHost("time", "sleepUntilTaskComplete", 1)
            .ret();
    }
    // vm_ is declared before program_ and so outlives it. Clearing the pointer keeps the machine
    // from holding the address of a destroyed program.
    void TearDown() override { vm_.currentProgram = nullptr; }

    // Call this after the last function has been added to builder_. Tasks started by direct host
    // calls run against currentProgram; when it is null they fail with "no loaded program" instead
    // of running.
    void useProgram() {
        program_ = builder_.load();
        vm_.callFunction(program_, "init", {});
        vm_.currentProgram = &program_;
    }
    Value task(std::string_view function, const Args& args = {}) { return callRegistered(vm_, "task", function, args); }
    // Gives the result as text, or the error's text if the call throws, so one table column can
    // hold both kinds of outcome.
    std::string taskText(std::string_view function, const Args& args = {}) {
        return resultOrError([&] { return task(function, args); });
    }
    std::string log() { return text(vm_.callFunction(program_, "readLog", {})); }
    // Empty when the wait ended normally. The scheduler's C++ function is called directly, so its
    // messages lack the "CallHostModule ..." prefix that a wait made from a script gets.
    std::string wait(std::int64_t id, std::int64_t pollMs = 0) {
        return errorOf([&] { Task::waitForTaskCompletion(vm_, id, pollMs); });
    }

    VirtualMachine vm_;
    ProgramBuilder builder_;
    BytecodeProgram program_;
};

TEST_F(TaskTest, IdsBelongToTheirMachine) {
    useProgram();
    EXPECT_EQ(task("post", {S("a")}).asInt(), 1);
    EXPECT_EQ(task("postThen", {S("a"), S("done")}).asInt(), 2);
    EXPECT_EQ(task("postArgs", {S("add"), Arr({I(1), I(2)})}).asInt(), 3);

    // Another machine counts from 1, and so does a new machine built where a
    // destroyed one stood.
    std::optional<VirtualMachine> other;
    // The optional builds its machine in its own storage, so reset() followed by emplace() puts a
    // new machine at the old address.
    other.emplace();
    ASSERT_TRUE(registerStdlibVM_task(*other));
    EXPECT_EQ(other->callHostModuleFunction("task", "post", {S("a")}).asInt(), 1);
    EXPECT_EQ(other->callHostModuleFunction("task", "post", {S("a")}).asInt(), 2);
    // Kept only to compare addresses after the rebuild; it is not dereferenced.
    const VirtualMachine* address = &*other;
    other.reset();
    other.emplace();
    ASSERT_EQ(&*other, address);
    // Checked before registering: state that was found by address and had outlived the old machine
    // would turn up here.
    EXPECT_EQ(Task::taskStateFor(*other), nullptr);
    ASSERT_TRUE(registerStdlibVM_task(*other));
    EXPECT_EQ(other->callHostModuleFunction("task", "pending", {}).asInt(), 0);
    EXPECT_EQ(other->callHostModuleFunction("task", "post", {S("a")}).asInt(), 1);

    // A second registration on one machine is refused and keeps the state.
    EXPECT_FALSE(registerStdlibVM_task(vm_));
    // Three posts came before, so 4 shows that the refused registration did not replace the state;
    // a new one would start again at 1.
    EXPECT_EQ(task("post", {S("a")}).asInt(), 4);
}

TEST_F(TaskTest, QueueOrderAndCompletions) {
    useProgram();
    // With an empty queue runOne reports false and runAll counts zero steps; neither is an error.
    EXPECT_FALSE(task("runOne").asBool());
    EXPECT_EQ(task("runAll").asInt(), 0);

    // The completion joins the queue only when its task has run.
    task("post", {S("a")});
    const std::int64_t b = task("postThen", {S("b"), S("done")}).asInt();
    task("post", {S("c")});
    // Three tasks, one of them with a completion: the completion is not counted until its task has
    // run.
    EXPECT_EQ(task("pending").asInt(), 3);
    EXPECT_TRUE(task("runOne").asBool());
    EXPECT_TRUE(task("runOne").asBool());
    EXPECT_TRUE(task("isDone", {I(b)}).asBool());  // done before its completion ran
    EXPECT_EQ(task("pending").asInt(), 2);         // c and the completion
    // Runs c first and then the completion, which was queued behind it, hence "abc" followed by
    // "done2".
    EXPECT_EQ(task("runAll").asInt(), 2);
    EXPECT_EQ(log(), "abcdone2");
    EXPECT_EQ(text(task("result", {I(b)})), "b");

    // Tasks that tasks post run in the same runAll.
    task("post", {S("poster")});
    // Counts the poster and the task it posted while running, so 2 although only one was queued at
    // the start.
    EXPECT_EQ(task("runAll").asInt(), 2);
    EXPECT_EQ(log(), "abcdone2c");

    // Arguments are copied when posting.
    Value args = Arr({I(2), I(3)});
    const std::int64_t sum = task("postArgs", {S("add"), args}).asInt();
    // Changed between posting and running. The sum stays 2 + 3 = 5; an array shared with the
    // caller would give 103.
    args.asArray()->values()[0] = I(100);
    task("runAll");
    EXPECT_EQ(text(task("result", {I(sum)})), "5");
}

TEST_F(TaskTest, FailuresAreRecorded) {
    useProgram();
    struct Case {
        std::string_view name;
        std::string_view function;
        std::optional<std::string> completion;
        std::string status;  // isDone / result / error after runAll
        std::string log;
    };
    // In the rows with a failing completion, the log shows that "a" ran, yet its result reads nil:
    // the completion's failure replaces the success.
    const Case cases[] = {
        {"unknown function", "missing", std::nullopt, "true nil unknown function", ""},
        {"thrown string", "boom", std::nullopt, "true nil boom", ""},
        {"completion runs after a failed task, with the id", "boom", "done", "true nil boom", "done"},
        {"failing completion fails a task that succeeded", "a", "doneThrows", "true nil completion: boom", "a"},
        {"completion that is missing", "a", "nope", "true nil completion: unknown function", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm_.callFunction(program_, "init", {});
        const Value id = c.completion ? task("postThen", {S(std::string(c.function)), S(*c.completion)})
                                      : task("post", {S(std::string(c.function))});
        // A failing task still counts as a step that ran, and its error is recorded instead of
        // thrown to the caller.
        EXPECT_TRUE(task("runOne").asBool());
        task("runAll");
        EXPECT_EQ(taskText("isDone", {id}) + " " + taskText("result", {id}) + " " + taskText("error", {id}), c.status);
        // "done" in the table stands for the tag plus the id. Ids keep counting across cases, so
        // the third case expects "done3".
        EXPECT_EQ(log(), c.log == "done" ? "done" + text(id) : c.log);
    }
    // A task that succeeded has no error.
    const Value ok = task("post", {S("a")});
    task("runAll");
    EXPECT_EQ(taskText("error", {ok}), "nil");
}

TEST_F(TaskTest, ForgetRemovesRecordAndQueueEntries) {
    useProgram();
    const Value first = task("post", {S("a")});
    task("post", {S("b")});
    task("forget", {first});
    EXPECT_EQ(task("pending").asInt(), 1);
    // Forgetting an id twice, or one that was never given out, does nothing and raises no error.
    task("forget", {first});
    task("forget", {I(12345)});
    EXPECT_EQ(task("runAll").asInt(), 1);
    EXPECT_EQ(log(), "b");
    // A forgotten id reads as not done, with nil for result and error; these queries do not fail
    // on it.
    EXPECT_FALSE(task("isDone", {first}).asBool());
    EXPECT_EQ(taskText("result", {first}), "nil");
    EXPECT_EQ(taskText("error", {first}), "nil");

    // A queued completion entry goes too.
    const Value then = task("postThen", {S("c"), S("done")});
    // Runs "c" itself, which leaves its completion as the only queue entry for the forget below to
    // remove.
    task("runOne");
    EXPECT_EQ(task("pending").asInt(), 1);
    task("forget", {then});
    EXPECT_EQ(task("pending").asInt(), 0);
    EXPECT_EQ(log(), "bc");
}

TEST_F(TaskTest, TasksThatForgetThemselves) {
    struct Case {
        std::string_view name;
        std::string_view function;
        std::optional<std::string> completion;
    };
    const Case cases[] = {
        {"from its own function", "forgetsFirst", std::nullopt},
        {"from its own function, with a completion", "forgetsFirst", "done"},
        {"from its completion function", "a", "forgetsGiven"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, because `forgetsFirst` names id 1 and the task under test
        // must therefore be the first one posted.
        VirtualMachine fresh;
        ASSERT_TRUE(registerStdlibVM_task(fresh));
        ASSERT_TRUE(registerStdlibVM_time(fresh));
        program_ = builder_.load();
        fresh.callFunction(program_, "init", {});
        fresh.currentProgram = &program_;
        const std::string function(c.function);
        const Value id = c.completion
                             ? fresh.callHostModuleFunction("task", "postThen", {S(function), S(*c.completion)})
                             : fresh.callHostModuleFunction("task", "post", {S(function)});
        ASSERT_EQ(id.asInt(), 1);
        fresh.callHostModuleFunction("task", "runAll", {});
        EXPECT_EQ(fresh.callHostModuleFunction("task", "pending", {}).asInt(), 0);
        EXPECT_FALSE(fresh.callHostModuleFunction("task", "isDone", {id}).asBool());
        // `forgetsFirst` returns 99 after removing its own record. Reading nil shows that the late
        // return value did not bring the record back.
        EXPECT_EQ(text(fresh.callHostModuleFunction("task", "result", {id})), "nil");
        fresh.currentProgram = nullptr;
    }
}

TEST_F(TaskTest, WaitsRunStepsUntilTheCompletionRan) {
    useProgram();
    const Value first = task("post", {S("a")});
    const Value then = task("postThen", {S("b"), S("done")});
    task("post", {S("c")});
    // The completion sits behind c in the queue, so this wait takes four steps: a, b, c and then
    // `done`.
    EXPECT_EQ(wait(then.asInt()), "");
    EXPECT_EQ(log(), "abcdone2");           // c was queued before the completion
    EXPECT_EQ(wait(first.asInt(), 5), "");  // already complete: returns at once

    // A wait inside a task runs the steps it needs.
    const Value later = task("post", {S("a")});
    const Value waiter = task("postArgs", {S("waitsGiven"), Arr({later})});
    // Removes the awaited task before the waiter starts, so the waiter meets an unknown id.
    task("forget", {later});
    task("post", {S("b")});
    const Value target = task("post", {S("c")});
    // Queued after its target, which has therefore already run when this one starts; the kept
    // record still supplies "c".
    const Value waiter2 = task("postArgs", {S("waitsGiven"), Arr({target})});
    task("runAll");
    EXPECT_EQ(taskText("error", {waiter}),
              "CallHostModule 'time.sleepUntilTaskComplete': time.sleepUntilTaskComplete unknown task id");
    EXPECT_EQ(taskText("result", {waiter2}), "c");

    EXPECT_EQ(wait(12345), "time.sleepUntilTaskComplete unknown task id");
    // The task is already complete, yet the negative interval is refused: the argument is checked
    // before an early return.
    EXPECT_EQ(wait(first.asInt(), -5), "time.sleepUntilTaskComplete expected non-negative pollMs");
}

TEST_F(TaskTest, WaitsThatCouldNeverEndFail) {
    useProgram();
    // The awaited task forgets itself while the wait runs it.
    const Value forgets = task("post", {S("forgetsFirst")});
    ASSERT_EQ(forgets.asInt(), 1);
    // The id was known when the wait began, so the message differs from the one for an unknown id.
    EXPECT_EQ(wait(1), "time.sleepUntilTaskComplete task was forgotten while waiting");

    // The wait runs inside the awaited task's function, or its completion.
    const std::string inside =
        "CallHostModule 'time.sleepUntilTaskComplete': time.sleepUntilTaskComplete cannot "
        "wait for a task from inside that task";
    // Its own id has to be passed before post returns it. Id 1 is taken, so this task gets 2,
    // which the assertion below confirms.
    const Value self = task("postArgs", {S("waitsGiven"), Arr({I(2)})});
    ASSERT_EQ(self.asInt(), 2);
    // The outer wait ends normally. The refusal hits the inner wait, and is recorded as the task's
    // own error.
    EXPECT_EQ(wait(2), "");
    EXPECT_EQ(taskText("error", {self}), inside);
    const Value selfThen = task("postThen", {S("a"), S("waitsGivenInCompletion")});
    EXPECT_EQ(wait(selfThen.asInt()), "");
    EXPECT_EQ(taskText("error", {selfThen}), "completion: " + inside);

    // A task that failed for want of a program never gets its completion.
    const Value orphan = task("postThen", {S("a"), S("done")});
    // With no program the step is still used up and the task fails, but its completion is not
    // queued. A wait for that completion would poll without end, so it has to fail instead.
    // Compare `boom` with `done`, where the task fails but the completion can still run.
    vm_.currentProgram = nullptr;
    EXPECT_TRUE(task("runOne").asBool());
    EXPECT_EQ(taskText("error", {orphan}), "task scheduler unavailable (no loaded program)");
    EXPECT_EQ(task("pending").asInt(), 0);
    EXPECT_EQ(wait(orphan.asInt(), 1),
              "time.sleepUntilTaskComplete task can never complete (its completion function cannot run)");
}

TEST_F(TaskTest, ArgumentChecksChangeNothing) {
    useProgram();
    Value name = S("a");
    Value id = I(1);
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // The Ref rows point at the locals `name` and `id`, which must outlive this table. A Ref is
    // refused where a String is expected but accepted for an Int id.
    const Case cases[] = {
        {"post with an Int", "post", {I(1)}, "task.post expected (String)"},
        {"post with a Ref to a String", "post", {Value::fromRef(&name)}, "task.post expected (String)"},
        {"post with two names", "post", {S("a"), S("b")}, "task.post expected (String)"},
        {"postThen without completion", "postThen", {S("a")}, "task.postThen expected (String, String)"},
        {"postThen with an Int", "postThen", {S("a"), I(1)}, "task.postThen expected (String, String)"},
        {"postArgs with a Dict",
         "postArgs",
         {S("a"), Value::fromDict(Runtime::makeDictObject())},
         "task.postArgs expected (String, Array)"},
        {"postArgs with an empty Array reference",
         "postArgs",
         {S("a"), EmptyRefOf(Arr({}))},
         "task.postArgs expected non-null args array"},
        {"isDone with a String", "isDone", {S("1")}, "task.isDone expected (Int)"},
        {"result without an id", "result", {}, "task.result expected (Int)"},
        {"error with a Float", "error", {F(1)}, "task.error expected (Int)"},
        {"forget with nil", "forget", {Nil()}, "task.forget expected (Int)"},
        {"a Ref to an Int is an Int", "isDone", {Value::fromRef(&id)}, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(taskText(c.function, c.args), c.expected);
    }
    // The refused posts left no queue entry and used up no id, so the first valid post still gets
    // 1.
    EXPECT_EQ(task("pending").asInt(), 0);
    EXPECT_EQ(task("post", {S("a")}).asInt(), 1);
}

TEST_F(TaskTest, ScriptsDriveTheScheduler) {
    // One script posts, runs and reads back, by name and by dense id.
    builder_.function("main", 0, 1)
        .pushString("add")
        .pushInt(4)
        .pushInt(5)
        .callHost("core", "newArray", 2)
        .callHostId(15, 6, 2)
        .storeLocal(0)  // postArgs
        .callHostId(15, 10, 0)
        .pop()  // runOne
        .loadLocal(0)
        .callHost("task", "result", 1)
        .ret();
    useProgram();
    // Clears what useProgram() set, so the scheduler depends on callFunction to supply the program
    // while `main` runs.
    vm_.currentProgram = nullptr;
    // The stack holds "add" under the array [4, 5], which become postArgs' two arguments. runOne
    // then runs `add` from inside `main`, and 4 + 5 gives 9.
    EXPECT_EQ(text(vm_.callFunction(program_, "main", {})), "9");
}

}  // namespace
