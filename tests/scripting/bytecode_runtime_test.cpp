/*
 * Drives a script runtime from loading a bytecode file to shutting it down, and judges it by
 * return values, log lines and script globals. The tests with a fixture build small programs,
 * write them below a temporary root together with an integrity sidecar, load them by path and then
 * call their entry points. Globals are read back through getter functions inside the same program,
 * and main has to run first because it gives the counters their starting values. Observers, the
 * integrity check and the JIT switch are process-wide, so a setting must be made before the load
 * that it should affect.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notification_hub.h"
#include "scripting/script_notifications.h"
#include "tests/scripting/script_runtime_fixture.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using Game::Scripting::BytecodeRuntime;
using Game::Scripting::HostApi;
using Game::Scripting::loadBytecodeRuntimeFromFile;

// Adds to the base fixture a ready program with all entry points, a loader that also runs its
// main, and a way to read its globals.
class BytecodeRuntimeTest : public ScriptRuntimeTest {
protected:
    // Observers are registered with a process-wide hub and would outlive the runtime of a test, so
    // they are removed before the base class takes down the rest.
    void TearDown() override {
        (void)Game::Scripting::scriptNotifRemoveAllObservers();
        ScriptRuntimeTest::TearDown();
    }

    // Every entry point, each leaving a trace in a global that getter
    // functions read back; renderOverlay throws.
    static void addEntryPoints(ProgramBuilder& b) {
        // main sets renders to 0 and notes to the empty string. render adds to the first and the
        // notification handler appends to the second, so both need these values before they run.
        b.function("main", 0, 0).pushInt(0).storeGlobal("renders").pushString("").storeGlobal("notes").pushNil().ret();
        // Local 0 is the first parameter, here the frame time, kept so that a test can see what
        // was passed in.
        b.function("tick", 1, 1).loadLocal(0).storeGlobal("dt").pushNil().ret();
        b.function("render", 0, 0).loadGlobal("renders").pushInt(1).add().storeGlobal("renders").pushNil().ret();
        // The only entry point that fails, so a test can cause a crash by calling it and show that
        // it was skipped by getting no error.
        b.function("renderOverlay", 0, 0).pushString("boom").throwValue();
        b.function("handleEvent", 1, 1).loadLocal(0).storeGlobal("event").pushNil().ret();
        b.function("shutdown", 0, 0).pushNil().ret();
        // Makes get_dt, get_renders, get_event and get_notes. dt and event have no value until
        // tick or handleEvent has stored one.
        for (const char* global : {"dt", "renders", "event", "notes"}) {
            b.function(std::string("get_") + global, 0, 0).loadGlobal(global).ret();
        }
    }

    // With no api given every host member is unbound. A failed load is returned as an empty
    // optional, so callers check it before use.
    std::optional<BytecodeRuntime> loadEntryPointProgram(const HostApi& api = {}) {
        ProgramBuilder b;
        addEntryPoints(b);
        writeProgram(b, "scripts/startup.vhbc", "scripts/startup.vhbc");
        std::optional<BytecodeRuntime> runtime = loadBytecodeRuntimeFromFile("scripts/startup.vhbc", api);
        if (runtime) {
            // Loading does not run main, so the helper does it here. A failure is reported but the
            // runtime is still returned.
            std::string error;
            EXPECT_TRUE(runtime->callFunction("main", &error)) << error;
        }
        return runtime;
    }

    // Goes straight to the machine, since the record's own callFunction reports only success and
    // not the returned value. The name must be one of the four that addEntryPoints gives a getter.
    static Value global(BytecodeRuntime& runtime, std::string_view name) {
        return runtime.vm->callFunction(runtime.program, "get_" + std::string(name), {});
    }
};

// Each file below is damaged at a different stage of loading, and the log must then hold exactly
// the line for that stage and nothing else that is an error.
TEST_F(BytecodeRuntimeTest, LoadFailuresAreLoggedExactly) {
    ProgramBuilder mainWithParameter;
    mainWithParameter.function("main", 1, 1).pushNil().ret();
    ProgramBuilder noMain;
    noMain.function("start", 0, 0).pushNil().ret();
    ProgramBuilder good;
    good.function("main", 0, 0).pushNil().ret();

    writeProgram(mainWithParameter, "scripts/param.vhbc", "scripts/param.vhbc");
    writeProgram(noMain, "scripts/nomain.vhbc", "scripts/nomain.vhbc");
    // The last argument leaves out the sidecar, so the program itself is valid and only the
    // missing .chk can stop the load.
    writeProgram(good, "scripts/nochk.vhbc", "", false);
    // The sidecar written next matches these bytes. The file therefore passes the integrity check
    // and fails only when it is read as bytecode.
    WriteFileBytes(root_ / "scripts/junk.vhbc", "not a program");
    WriteFileBytes(root_ / "scripts/junk.chk", MakeIntegritySidecar(ToBytes("not a program"), "scripts/junk.vhbc"));
    // Written with a correct sidecar first; the file is then replaced by a version one byte
    // longer, which leaves the sidecar describing the old bytes.
    writeProgram(good, "scripts/tampered.vhbc", "scripts/tampered.vhbc");
    {
        Bytes bytes = good.build();
        bytes.push_back(0);
        WriteFileBytes(root_ / "scripts/tampered.vhbc", bytes);
    }
    writeProgram(good, "scripts/badchk.vhbc", "scripts/badchk.vhbc");
    {
        std::string sidecar = MakeIntegritySidecar(good.build(), "scripts/badchk.vhbc");
        // Swapping to '1' only when the character is '0', and to '0' otherwise, makes sure the
        // sidecar really changes whatever it held there.
        sidecar[10] = sidecar[10] == '0' ? '1' : '0';
        WriteFileBytes(root_ / "scripts/badchk.chk", sidecar);
    }

    struct Case {
        std::string_view name;
        std::string path;
        std::vector<std::string> lines;
        bool startsWith = false;  // the one line only begins as given
    };
    // An empty path fails without a log line, unlike a path that names no file. The two rows about
    // main get through the integrity check and the decoder before they fail.
    const Case cases[] = {
        {"empty path", "", {}},
        {"file missing", "scripts/none.vhbc", {"[ERROR] Script: failed to open bytecode file: scripts/none.vhbc"}},
        {"sidecar missing",
         "scripts/nochk.vhbc",
         {"[ERROR] Script: integrity check FAILED for scripts/nochk.vhbc: sidecar scripts/nochk.chk is missing"}},
        {"program tampered",
         "scripts/tampered.vhbc",
         {"[ERROR] Script: integrity check FAILED for scripts/tampered.vhbc: bytecode does not match its sidecar"}},
        {"sidecar tampered",
         "scripts/badchk.vhbc",
         {"[ERROR] Script: integrity check FAILED for scripts/badchk.vhbc: bytecode does not match its sidecar"}},
        {"not bytecode", "scripts/junk.vhbc", {"[ERROR] Script: invalid bytecode: "}, true},
        {"main takes a parameter",
         "scripts/param.vhbc",
         {"[ERROR] Script: missing required entrypoint main() in bytecode program"}},
        {"no main", "scripts/nomain.vhbc", {"[ERROR] Script: missing required entrypoint main() in bytecode program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing from row to row, so its length is noted here and the older lines
        // are cut off after the load.
        const std::size_t before = logLines().size();
        EXPECT_FALSE(loadBytecodeRuntimeFromFile(c.path, HostApi{}).has_value());
        std::vector<std::string> lines = logLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        // Lines before the failure that every load writes on its way.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("Script: integrity check passed"); });
        if (c.startsWith) {
            // This must be an ASSERT, because the next lines index the first element.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(c.lines[0])) << lines[0];
            // The decoder's own wording is not fixed here, only that some reason comes after the
            // prefix.
            EXPECT_GT(lines[0].size(), c.lines[0].size()) << "the loader's reason follows";
        } else {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// The same program is loaded once from an asset pack and once from disk, and both ways have to
// give the same runtime state and log line.
TEST_F(BytecodeRuntimeTest, LoadsFromLooseFilesAndFromAPackWithItsSidecar) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(41).pushInt(1).add().ret();
    const Bytes bytes = b.build();
    // The pack has to carry the sidecar next to the program, and the sidecar is made for the path
    // the program has inside the pack.
    const Bytes pack = AssetPackWriter()
                           .Add("scripts/packed.vhbc", bytes)
                           .Add("scripts/packed.chk", MakeIntegritySidecar(bytes, "scripts/packed.vhbc"))
                           .Build();
    WriteFileBytes(root_ / "game.vhads", pack);
    // No loose copy of packed.vhbc is written, so without the mount the first path could not be
    // found.
    ASSERT_TRUE(Assets::MountAssetPack("game.vhads", nullptr));
    writeProgram(b, "scripts/loose.vhbc", "scripts/loose.vhbc");

    for (const std::string path : {"scripts/packed.vhbc", "scripts/loose.vhbc"}) {
        SCOPED_TRACE(path);
        std::optional<BytecodeRuntime> runtime = loadBytecodeRuntimeFromFile(path, HostApi{});
        ASSERT_TRUE(runtime.has_value());
        EXPECT_TRUE(runtime->loaded);
        EXPECT_FALSE(runtime->crashed);
        EXPECT_EQ(runtime->path, path);
        // 41 + 1 gives 42, which shows that the bytecode was really decoded and can run, not just
        // accepted.
        EXPECT_EQ(runtime->vm->callFunction(runtime->program, "main", {}).asInt(), 42);
        // The path is part of the line, so each of the two loads is counted on its own although
        // they share a log.
        EXPECT_EQ(logCount("Script: integrity check passed for " + path), 1u);
    }
}

TEST_F(BytecodeRuntimeTest, WithTheCheckOffNoSidecarIsRead) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    writeProgram(b, "scripts/modded.vhbc", "", false);
    // Has to come before the load. With the check on, a program without a sidecar is refused, as
    // the nochk row of the failure table shows.
    Game::Scripting::setIntegrityCheckEnabled(false);
    EXPECT_TRUE(loadBytecodeRuntimeFromFile("scripts/modded.vhbc", HostApi{}).has_value());
    // Neither a pass nor a failure may be logged: a check that is off should not leave a line that
    // looks as if it had run.
    EXPECT_EQ(LogText().find("integrity"), std::string::npos);
}

TEST_F(BytecodeRuntimeTest, EntryPointFlagsAndFoundLines) {
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    EXPECT_TRUE(runtime->hasTick && runtime->hasRender && runtime->hasRenderOverlay && runtime->hasHandleEvent &&
                runtime->hasShutdown);
    // Lines are gathered in log order, so comparing the whole vector also checks the order in
    // which entry points are reported and that none is reported twice.
    std::vector<std::string> found;
    for (const std::string& line : logLines()) {
        if (line.starts_with("Script: found ")) found.push_back(line);
    }
    EXPECT_EQ(found, (std::vector<std::string>{
                         "Script: found tick(deltaTime) in bytecode - will call every frame",
                         "Script: found render() in bytecode - will call every frame",
                         "Script: found renderOverlay() in bytecode - will call every frame (after UI)",
                         "Script: found handleEvent(e) in bytecode - will call for events",
                         "Script: found shutdown() in bytecode - will call on layer shutdown",
                     }));
    EXPECT_EQ(logCount("Script: JIT disabled by settings (scriptJit=false); interpreter only"), 1u);
}

// An entry point counts only if both its name and its number of parameters fit. A function with
// the right name but the wrong count is treated as if the program had none.
TEST_F(BytecodeRuntimeTest, EntryPointsWithTheWrongParameterCountAreAbsent) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    // These bodies throw, so the calls further down can return true only if the functions are
    // never run.
    b.function("tick", 0, 0).pushString("must not run").throwValue();
    b.function("render", 1, 1).pushString("must not run").throwValue();
    b.function("handleEvent", 2, 2).pushString("must not run").throwValue();
    writeProgram(b, "scripts/wrong.vhbc", "scripts/wrong.vhbc");
    std::optional<BytecodeRuntime> runtime = loadBytecodeRuntimeFromFile("scripts/wrong.vhbc", HostApi{});
    ASSERT_TRUE(runtime.has_value());
    EXPECT_FALSE(runtime->hasTick || runtime->hasRender || runtime->hasHandleEvent);
    EXPECT_EQ(LogText().find("Script: found"), std::string::npos);
    // Calling an entry point that is absent counts as success and not as an error, which lets the
    // caller drive every script the same way each frame.
    EXPECT_TRUE(runtime->tick(0.5f, nullptr));
    EXPECT_TRUE(runtime->render(nullptr));
    EXPECT_TRUE(runtime->handleEvent(Value::nil(), nullptr));
}

TEST_F(BytecodeRuntimeTest, EntryPointsPassTheirArguments) {
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    std::string error;
    EXPECT_TRUE(runtime->tick(0.25f, &error)) << error;
    const Value dt = global(*runtime, "dt");
    ASSERT_EQ(dt.kind(), ValueKind::Float);
    // 0.25 is exact in binary, so it survives the step from float to double and can be compared
    // with ==.
    EXPECT_EQ(dt.asFloat(), 0.25);
    EXPECT_TRUE(runtime->render(&error));
    EXPECT_TRUE(runtime->render(&error));
    // main left the counter at 0, so two calls to render give 2.
    EXPECT_EQ(global(*runtime, "renders").asInt(), 2);
    EXPECT_TRUE(runtime->handleEvent(Value::fromString("key"), &error));
    EXPECT_EQ(global(*runtime, "event").asString(), "key");
    EXPECT_TRUE(runtime->shutdown(&error));
    // All calls above share this string, so one check at the end shows that none of them wrote an
    // error text.
    EXPECT_TRUE(error.empty());
}

TEST_F(BytecodeRuntimeTest, AFailedCallReturnsItsTextAndCrashesOnce) {
    int cursorShown = 0;
    HostApi api;
    api.window.setCursorVisible = [&cursorShown](bool visible) {
        // The weights tell the calls apart: a total of 1 means one request to show the cursor, 2
        // would be two of them, and any request to hide it adds 100.
        cursorShown += visible ? 1 : 100;
        return true;
    };
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram(api);
    ASSERT_TRUE(runtime.has_value());

    // Starts with text in it to show that a failure overwrites the caller's string and does not
    // append to it.
    std::string first = "replaced";
    EXPECT_FALSE(runtime->renderOverlay(&first));
    EXPECT_TRUE(first.starts_with("vm error: unhandled thrown error: boom")) << first;
    EXPECT_NE(first.find("\nstack:\n  at renderOverlay (ip="), std::string::npos) << first;
    // The stack part ends with a line break after its last frame, so the text is already complete
    // lines.
    EXPECT_TRUE(first.ends_with(")\n"));
    EXPECT_TRUE(runtime->crashed);
    EXPECT_TRUE(runtime->loaded) << "switching the program off is the caller's decision";
    // The record keeps the same text the caller received, which allows it to be shown later.
    EXPECT_EQ(runtime->lastError, first);
    EXPECT_EQ(cursorShown, 1);

    // A second failure (the caller has not cleared loaded yet).
    std::string second;
    // A different kind of failure, so its text differs from the first. The caller gets the new
    // text while lastError, the cursor and the crash line stay as the first crash left them.
    EXPECT_FALSE(runtime->callFunction("no_such_function", &second));
    EXPECT_TRUE(second.starts_with("vm error: ")) << second;
    EXPECT_NE(second, first);
    EXPECT_EQ(runtime->lastError, first);
    EXPECT_EQ(cursorShown, 1);
    EXPECT_FALSE(runtime->renderOverlay(nullptr)) << "no error text wanted";
    // Three calls have failed by now, but the crash handling is logged only for the first.
    EXPECT_EQ(logCount("[ERROR] Script: runtime crash -> disabling script + restoring engine cursor"), 1u);
}

// The HostApi has no setCursorVisible here, so restoreCursor stays empty. A crash must cope with
// that and still mark the record as crashed.
TEST_F(BytecodeRuntimeTest, WithoutCursorControlACrashRestoresNothing) {
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    EXPECT_FALSE(static_cast<bool>(runtime->restoreCursor));
    EXPECT_FALSE(runtime->renderOverlay(nullptr));
    EXPECT_TRUE(runtime->crashed);
}

TEST_F(BytecodeRuntimeTest, NotLoadedRunsNothingButShutdownStillRemovesObservers) {
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    const std::int64_t token = Game::Scripting::scriptNotifAddObserver("test.idle", "onNote");
    ASSERT_GT(token, 0);
    // Only the flag changes; the machine and program are still there. What follows therefore tests
    // the flag and not a missing machine.
    runtime->loaded = false;
    EXPECT_TRUE(runtime->renderOverlay(nullptr)) << "the throwing entry point is not called";
    // Not even the lookup of the name happens, or this unknown function would fail as it does in
    // the crash test.
    EXPECT_TRUE(runtime->callFunction("no_such_function", nullptr));
    EXPECT_TRUE(runtime->tick(1.0f, nullptr));
    EXPECT_TRUE(runtime->render(nullptr));
    EXPECT_TRUE(runtime->handleEvent(Value::nil(), nullptr));
    // The script's shutdown function is skipped, but the observers still have to go, or the hub
    // would keep calling for a program that no longer runs.
    EXPECT_TRUE(runtime->shutdown(nullptr));
    EXPECT_FALSE(runtime->crashed);
    // The hub answers false for a token it does not know, which proves that shutdown removed it.
    EXPECT_FALSE(BrackwenFrameWork::NotificationHub::Instance().RemoveObserver(token)) << "already removed";
    runtime->loaded = true;
    // Still the 0 from main, so the render call made while the flag was off changed nothing.
    EXPECT_EQ(global(*runtime, "renders").asInt(), 0);
}

// A notification travels in two steps: pumping the hub hands it to the script side, and the next
// tick runs the handlers. Only functions with three parameters (name, payload, sender) are run.
TEST_F(BytecodeRuntimeTest, NotificationsReachThreeParameterHandlersAtTick) {
    ProgramBuilder b;
    addEntryPoints(b);
    // Appends one record to notes, so a post of "one" becomes test.note|one|sender; and later
    // posts line up behind it.
    b.function("onNote", 3, 3)
        .loadGlobal("notes")
        .loadLocal(0)
        .add()
        .pushString("|")
        .add()
        .loadLocal(1)
        .add()
        .pushString("|")
        .add()
        .loadLocal(2)
        .add()
        .pushString(";")
        .add()
        .storeGlobal("notes")
        .pushNil()
        .ret();
    // If this were run by mistake it would replace notes, and the comparisons below would show it.
    b.function("twoParameters", 2, 2).pushString("must not run").storeGlobal("notes").pushNil().ret();
    b.function("broken", 3, 3).pushString("handler broke").throwValue();
    writeProgram(b, "scripts/notes.vhbc", "scripts/notes.vhbc");
    std::optional<BytecodeRuntime> runtime = loadBytecodeRuntimeFromFile("scripts/notes.vhbc", HostApi{});
    ASSERT_TRUE(runtime.has_value());
    // The handler appends to notes, so main must have set it to the empty string first.
    ASSERT_TRUE(runtime->callFunction("main", nullptr));

    // Registration accepts a handler name without looking it up, even an empty one, and returns a
    // positive token; unusable names are passed over later. The failing handler is registered
    // first, so the record written by onNote shows that one failure does not stop the others.
    for (const char* handler : {"broken", "onNote", "twoParameters", "missing", ""}) {
        ASSERT_GT(Game::Scripting::scriptNotifAddObserver("test.note", handler), 0);
    }
    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    // Posting only queues the notification; the pump is what delivers it to the observers. Both
    // are needed before a tick can have any effect.
    auto postAndPump = [&hub](std::string payload) {
        hub.Post({.name = "test.note", .sender = "sender", .payload = std::move(payload)});
        (void)hub.Pump(100);
    };

    postAndPump("one");
    EXPECT_EQ(global(*runtime, "notes").asString(), "") << "nothing runs before tick";
    std::string error;
    EXPECT_TRUE(runtime->tick(0.1f, &error)) << error;
    EXPECT_EQ(global(*runtime, "notes").asString(), "test.note|one|sender;");
    EXPECT_FALSE(runtime->crashed) << "a failing handler does not crash the program";

    postAndPump("two");
    EXPECT_TRUE(runtime->tick(0.1f, &error)) << error;
    // The first record appears once, so a notification that was handled in one tick is not handled
    // again in the next.
    EXPECT_EQ(global(*runtime, "notes").asString(), "test.note|one|sender;test.note|two|sender;");

    // The broken handler fails at both ticks, but repeated errors are held back for a second, so
    // one line is expected. This counts on the two ticks running within that second.
    std::size_t handlerErrors = 0;
    for (const std::string& line : logLines()) {
        if (line.starts_with("[ERROR] Script: notification handler broken(\"test.note\") failed: vm error: ")) {
            ++handlerErrors;
            EXPECT_NE(line.find("handler broke"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(handlerErrors, 1u) << "the second failure within a second is only counted";
    EXPECT_EQ(LogText().find("runtime crash"), std::string::npos);
}

TEST_F(BytecodeRuntimeTest, MovingTheRecordKeepsTheMachineInPlace) {
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    // Taken before the move, as the old record no longer holds the machine afterwards.
    const auto* machine = runtime->vm.get();
    BytecodeRuntime moved = std::move(*runtime);
    EXPECT_EQ(moved.vm.get(), machine);
    EXPECT_TRUE(moved.loaded);
    EXPECT_TRUE(moved.render(nullptr));
    // Code in the moved record still works on the same globals: main set 0 before the move and one
    // render makes it 1.
    EXPECT_EQ(global(moved, "renders").asInt(), 1);
    // An emptied record answers true just like one that is not loaded, so a caller that still
    // holds it does no harm by calling it.
    EXPECT_TRUE(runtime->render(nullptr)) << "the emptied record runs nothing";
    EXPECT_TRUE(runtime->tick(0.1f, nullptr));
}

TEST_F(BytecodeRuntimeTest, TheJitIsInstalledWhenEnabled) {
    // The setting is read when a runtime is loaded, so it has to be switched on before the helper
    // runs.
    Game::Scripting::setScriptJitEnabled(true);
    std::optional<BytecodeRuntime> runtime = loadEntryPointProgram();
    ASSERT_TRUE(runtime.has_value());
    EXPECT_NE(runtime->vm->jit, nullptr);
    EXPECT_EQ(logCount("Script: JIT enabled (AsmJit baseline; hot functions compile to native code)"), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(runtime->render(nullptr));
    // The count has to be the same as under the interpreter. Whether render was really compiled
    // after so few calls is not checked.
    EXPECT_EQ(global(*runtime, "renders").asInt(), 3);
}

// The text is put together from two optional parts, a source position before the message and a
// stack after it, and the four rows cover each combination.
TEST(FormatVmError, TextLayout) {
    ProgramBuilder withDebug;
    // at() attaches the source position 3:7 in game.vh to the code that follows, which is the only
    // difference between the two programs.
    withDebug.function("main", 0, 0).at("game.vh", 3, 7).pushNil().ret();
    ProgramBuilder withoutDebug;
    withoutDebug.function("main", 0, 0).pushNil().ret();
    const auto debugProgram = withDebug.load();
    const auto plainProgram = withoutDebug.load();
    // The frames are made up: the programs have no function called inner, so the names in the text
    // must come from the frames and not from a lookup in the program.
    const std::vector<BrackwenScript::Script::VM::CallStackEntry> frames = {
        {.functionIndex = 1, .functionName = "inner", .ip = 12, .callSiteIp = std::nullopt},
        {.functionIndex = 0, .functionName = "main", .ip = 30, .callSiteIp = std::nullopt},
    };

    struct Case {
        std::string_view name;
        const BrackwenScript::Script::BytecodeProgram* program;
        bool withFrames;
        std::string_view text;
    };
    const Case cases[] = {
        {"message only", &plainProgram, false, "vm error: bad thing"},
        {"position first", &debugProgram, false, "vm error: game.vh:3:7: bad thing"},
        {"stack lines innermost first", &plainProgram, true,
         "vm error: bad thing\nstack:\n  at inner (ip=12)\n  at main (ip=30)\n"},
        {"position and stack", &debugProgram, true,
         "vm error: game.vh:3:7: bad thing\nstack:\n  at inner (ip=12)\n  at main (ip=30)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BrackwenScript::Script::VM::VMError error{
            .message = "bad thing", .ip = 1, .callStack = c.withFrames ? frames : decltype(frames){}};
        EXPECT_EQ(Game::Scripting::formatVmError(*c.program, error), c.text);
    }
}

// One call applies all settings together, and each is then read back through its own getter.
TEST_F(BytecodeRuntimeTest, SettingsReachTheRuntime) {
    struct Case {
        std::string_view name;
        bool integrityDisabled;
        std::uint32_t mix;
        bool jit;
        bool jitLog;
        const char* jitDeny;
        std::vector<std::string> deny;
        std::string line;
    };
    // The second row flips every switch of the first, so a setting that was not passed on would
    // show. Its deny text " b, a ,," is split at the commas, trimmed and rid of empty parts, which
    // leaves a and b.
    const Case cases[] = {
        {"defaults",
         false,
         Game::Scripting::kDefaultIntegrityMixConstant,
         true,
         false,
         "",
         {},
         "Script: bytecode integrity check enabled (.chk sidecar required and verified)"},
        {"everything set",
         true,
         0xDEADBEEFu,
         false,
         true,
         " b, a ,,",
         {"a", "b"},
         "Script: bytecode integrity check DISABLED by settings (modded scripts allowed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game::Scripting::applyScriptRuntimeSettings({.integrityCheckDisabled = c.integrityDisabled,
                                                     .integrityMix = c.mix,
                                                     .jit = c.jit,
                                                     .jitLog = c.jitLog,
                                                     .jitDeny = c.jitDeny});
        EXPECT_EQ(Game::Scripting::integrityCheckEnabled(), !c.integrityDisabled);
        EXPECT_EQ(Game::Scripting::integrityMixConstant(), c.mix);
        EXPECT_EQ(Game::Scripting::scriptJitEnabled(), c.jit);
        EXPECT_EQ(Game::Scripting::scriptJitLogEnabled(), c.jitLog);
        const auto& deny = Game::Scripting::scriptJitDenySet();
        // The set is copied in its own order, so the expected names have to be listed sorted: a, b
        // and not b, a as in the setting.
        EXPECT_EQ(std::vector<std::string>(deny.begin(), deny.end()), c.deny);
        // The integrity line must be the last one written, so a new log line added after it would
        // break this check.
        EXPECT_EQ(logLines().back(), c.line);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
