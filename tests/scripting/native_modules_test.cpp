/*
 * Runs native modules end to end: built fixture libraries are copied into a temporary game folder,
 * a small bytecode program is loaded there, and its functions call into the modules. Modules are
 * found and initialised while the program loads, so install has to come before loadCallerProgram.
 * Results come back as script values, and the log tells which modules were loaded or refused, and
 * in which order. Two tests stop short of the program and use the search and the library loader
 * directly. A loaded library keeps its static data from one runtime to the next, which the reload
 * test relies on.
 */
#include "scripting/native_modules.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/scripting/script_runtime_fixture.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using Game::Scripting::BytecodeRuntime;
using Game::Scripting::HostApi;

class NativeModulesTest : public ScriptRuntimeTest {
protected:
    void SetUp() override {
        ScriptRuntimeTest::SetUp();
        // Must follow the base SetUp, which switches the check on. The caller program is written
        // without a sidecar and would be refused otherwise.
        Game::Scripting::setIntegrityCheckEnabled(false);
    }

    // Copies a built fixture library (by target name) to relative path to.
    void install(std::string_view fixture, const std::string& to) {
        // copy_file does not create missing folders, so the parent has to exist first.
        fs::create_directories((root_ / to).parent_path());
        fs::copy_file(fs::path(VH_NATIVE_MODULE_FIXTURE_DIR) / (std::string(fixture) + ".vhsmod.so"), root_ / to,
                      fs::copy_options::overwrite_existing);
    }

    // Script functions that call into the fixture module.
    std::optional<BytecodeRuntime> loadCallerProgram() {
        // Each function forwards to one host function and returns what it gets, so a test sees the
        // converted value with no script logic in between.
        ProgramBuilder b;
        b.function("main", 0, 0).pushNil().ret();
        b.function("add", 0, 0).pushInt(2).pushInt(40).callHost("fixture", "add", 2).ret();
        b.function("echo", 1, 1).loadLocal(0).callHost("fixture", "echo", 1).ret();
        // Pushes one value of each kind the module interface knows, then a function value, which
        // has no kind there. fnKinds writes one digit per argument, so the six arguments give
        // "012340".
        b.function("kinds", 0, 0)
            .pushNil()
            .pushBool(true)
            .pushInt(1)
            .pushFloat(1.5)
            .pushString("s")
            .makeFunction("main")
            .callHost("fixture", "kinds", 6)
            .ret();
        b.function("kindsOfNone", 0, 0).callHost("fixture", "kinds", 0).ret();
        b.function("untouched", 0, 0).callHost("fixture", "untouched", 0).ret();
        b.function("nullString", 0, 0).callHost("fixture", "nullString", 0).ret();
        // If fail throws, control jumps to the label with the thrown value on the stack, and that
        // value is returned. "no throw" comes back only if the call returns normally.
        b.function("caught", 0, 0)
            .pushHandler("handler")
            .callHost("fixture", "fail", 0)
            .popHandler()
            .pushString("no throw")
            .ret()
            .label("handler")
            .ret();
        b.function("uncaught", 0, 0).callHost("fixture", "fail", 0).ret();
        // The fixture also tries to register math.abs, so this call shows which of the two
        // functions the machine kept.
        b.function("abs", 0, 0).pushInt(-3).callHost("math", "abs", 1).ret();
        b.function("initCount", 0, 0).callHost("fixture", "initCount", 0).ret();
        writeProgram(b, "scripts/startup.vhbc", "scripts/startup.vhbc", false);
        return Game::Scripting::loadBytecodeRuntimeFromFile("scripts/startup.vhbc", HostApi{});
    }

    // Calls the machine directly to get the result as a Value. BytecodeRuntime::callFunction
    // instead reports success and an error text, which the test for uncaught throws needs.
    static Value call(BytecodeRuntime& runtime, std::string_view name, std::vector<Value> args = {}) {
        return runtime.vm->callFunction(runtime.program, name, args);
    }
};

TEST_F(NativeModulesTest, FindsModulesInTheModulesFoldersSorted) {
    install("fixture", "modules/b.vhsmod.so");
    install("fixture", "modules/UPPER.VHSMOD.SO");
    install("fixture", "modules/nested/deep.vhsmod.so");
    install("fixture", "scripts/modules/a.vhsmod.so");
    install("fixture", "scripts/level/modules/c.vhsmod.so");
    install("fixture", "elsewhere/modules/x.vhsmod.so");
    // A folder may carry the module suffix too; it must not be listed. The upper-case suffix, the
    // nested folder and the text file above and below are likewise left out of every expected
    // list.
    fs::create_directories(root_ / "modules/folder.vhsmod.so");
    WriteFileBytes(root_ / "modules/readme.txt", "not a module");
    // The content does not matter. The file only has to exist, because an existing script path is
    // searched differently from one that names no file.
    WriteFileBytes(root_ / "scripts/startup.vhbc", "x");

    struct Case {
        std::string_view name;
        std::vector<std::string> scriptPaths;
        std::vector<std::string> expected;
    };
    // The game folder's module is reported with its absolute path, those beside a script with the
    // relative path they were asked for. An absolute path starts with "/", which sorts before "s",
    // so this entry comes first.
    const std::string cwdModule = (root_ / "modules/b.vhsmod.so").string();
    // In the second case scripts/level/none.vhbc does not exist, so it is tried as a folder and
    // then its parent scripts/level is searched, which finds c.vhsmod.so. The search climbs no
    // further: scripts/modules/a.vhsmod.so is not in that result.
    const Case cases[] = {
        {"existing script: its folder and the game folder",
         {"scripts/startup.vhbc"},
         {cwdModule, "scripts/modules/a.vhsmod.so"}},
        {"a path naming no file counts as a folder, and its parent too",
         {"scripts/level/none.vhbc"},
         {cwdModule, "scripts/level/modules/c.vhsmod.so"}},
        {"no script paths: the game folder only", {}, {cwdModule}},
        {"empty path skipped", {""}, {cwdModule}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Game::Scripting::findNativeModules(c.scriptPaths), c.expected);
    }
}

TEST_F(NativeModulesTest, BrokenLibrariesAreRefusedWithTheirReason) {
    install("fixture_abi2", "modules/abi2.vhsmod.so");
    install("fixture_no_abi", "modules/no_abi.vhsmod.so");
    install("fixture_no_name", "modules/no_name.vhsmod.so");
    install("fixture_no_init", "modules/no_init.vhsmod.so");
    WriteFileBytes(root_ / "modules/junk.vhsmod.so", "not a shared library");

    struct Case {
        std::string_view name;
        std::string path;
        std::string error;
    };
    // Each variant lacks or changes one thing the loader asks for, and the message names it. The
    // first reports interface version 2 where the host expects 1.
    const Case cases[] = {
        {"wrong interface version", "modules/abi2.vhsmod.so",
         "ABI mismatch in modules/abi2.vhsmod.so (module=2, host=1)"},
        {"no version export", "modules/no_abi.vhsmod.so", "missing vhs_module_abi in modules/no_abi.vhsmod.so"},
        {"no name export", "modules/no_name.vhsmod.so", "missing vhs_module_name in modules/no_name.vhsmod.so"},
        {"no runtime initialisation", "modules/no_init.vhsmod.so",
         "missing init entry points in modules/no_init.vhsmod.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game::Scripting::NativeModuleLibrary library;
        std::string error;
        EXPECT_FALSE(Game::Scripting::loadNativeModuleDll(c.path, library, &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    BrackwenScript::Script::VM::VirtualMachine vm;
    // The number in this message comes from the system's loader, so only the text around it is
    // compared.
    EXPECT_FALSE(Game::Scripting::loadNativeModule("modules/junk.vhsmod.so", vm, &error));
    EXPECT_TRUE(error.starts_with("load failed (GetLastError=")) << error;
    EXPECT_TRUE(error.ends_with("): modules/junk.vhsmod.so")) << error;
}

TEST_F(NativeModulesTest, ModuleFunctionsAreCallableAndConvertValuesBothWays) {
    install("fixture", "modules/fixture.vhsmod.so");
    std::optional<BytecodeRuntime> runtime = loadCallerProgram();
    ASSERT_TRUE(runtime.has_value());
    // Exactly one line, with the absolute path, shows that the module was found through the game
    // folder and loaded once.
    EXPECT_EQ(logCount("ScriptBytecode: native module: " + (root_ / "modules/fixture.vhsmod.so").string()), 1u);

    EXPECT_EQ(call(*runtime, "add").asInt(), 42);
    EXPECT_EQ(call(*runtime, "kinds").asString(), "012340") << "a function value crosses as nil";
    EXPECT_EQ(call(*runtime, "kindsOfNone").asString(), "");
    // fnUntouched leaves its result alone and returns 7. The script must see nil, not the return
    // code.
    EXPECT_EQ(call(*runtime, "untouched").kind(), ValueKind::Nil);
    // The module sets the string kind with a null pointer. That has to arrive as an empty string,
    // so the kind is checked before the text.
    const Value nullString = call(*runtime, "nullString");
    ASSERT_EQ(nullString.kind(), ValueKind::String);
    EXPECT_EQ(nullString.asString(), "");

    struct Case {
        std::string_view name;
        Value value;
    };
    // The integer lies far outside the 32-bit range and would be cut if it crossed as an int32.
    // -2.5 has an exact binary form, so it can be compared for equality, and the string holds a
    // two-byte character.
    const Case cases[] = {
        {"nil", Value::nil()},
        {"true", Value::fromBool(true)},
        {"false", Value::fromBool(false)},
        {"negative int", Value::fromInt(-7'000'000'000)},
        {"float", Value::fromFloat(-2.5)},
        {"utf-8 string", Value::fromString("h\xC3\xA9llo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value back = call(*runtime, "echo", {c.value});
        ASSERT_EQ(back.kind(), c.value.kind());
        // Each accessor fits one kind, so the comparison follows the kind asserted above. For nil
        // the matching kind is the whole check.
        switch (back.kind()) {
            case ValueKind::Bool:
                EXPECT_EQ(back.asBool(), c.value.asBool());
                break;
            case ValueKind::Int:
                EXPECT_EQ(back.asInt(), c.value.asInt());
                break;
            case ValueKind::Float:
                EXPECT_EQ(back.asFloat(), c.value.asFloat());
                break;
            case ValueKind::String:
                EXPECT_EQ(back.asString(), c.value.asString());
                break;
            default:
                break;
        }
    }
}

TEST_F(NativeModulesTest, AModuleThrowIsAScriptThrow) {
    install("fixture", "modules/fixture.vhsmod.so");
    std::optional<BytecodeRuntime> runtime = loadCallerProgram();
    ASSERT_TRUE(runtime.has_value());
    // The text given to throw_error arrives in the script's handler as an ordinary string.
    const Value caught = call(*runtime, "caught");
    ASSERT_EQ(caught.kind(), ValueKind::String);
    EXPECT_EQ(caught.asString(), "fixture says no");

    std::string error;
    // Without a handler the throw ends the call: it returns false, fills in the error and marks
    // the runtime as crashed.
    EXPECT_FALSE(runtime->callFunction("uncaught", &error));
    EXPECT_NE(error.find("unhandled thrown error: fixture says no"), std::string::npos) << error;
    EXPECT_TRUE(runtime->crashed);
}

TEST_F(NativeModulesTest, ATakenNameKeepsItsFunctionAndIsLogged) {
    install("fixture", "modules/fixture.vhsmod.so");
    std::optional<BytecodeRuntime> runtime = loadCallerProgram();
    ASSERT_TRUE(runtime.has_value());
    // The module offered fnUntouched under this name, which would give nil. The 3 for an argument
    // of -3 shows that the library's own function stayed.
    EXPECT_EQ(call(*runtime, "abs").asInt(), 3);
    EXPECT_NE(LogText().find("[ERROR] ScriptBytecode: native module function math.abs not registered"),
              std::string::npos);
}

TEST_F(NativeModulesTest, LoadOrderFailuresAndReloads) {
    install("fixture_other", "modules/z_other.vhsmod.so");
    install("fixture", "scripts/modules/fixture.vhsmod.so");
    // This one sorts ahead of the two good modules, so their load lines also prove that a failure
    // does not stop the ones after it.
    install("fixture_abi2", "modules/broken.vhsmod.so");
    std::optional<BytecodeRuntime> runtime = loadCallerProgram();
    ASSERT_TRUE(runtime.has_value()) << "a failing module never fails the load";

    std::vector<std::string> moduleLines;
    for (const std::string& line : logLines()) {
        if (line.find("ScriptBytecode: native module:") != std::string::npos ||
            line.find("ScriptBytecode: native module load failed:") != std::string::npos) {
            moduleLines.push_back(line);
        }
    }
    const std::string broken = (root_ / "modules/broken.vhsmod.so").string();
    // Both absolute paths come before the relative one, and "broken" before "z_other".
    EXPECT_EQ(moduleLines, (std::vector<std::string>{
                               "[ERROR] ScriptBytecode: native module load failed: ABI mismatch in " + broken +
                                   " (module=2, host=1)",
                               "ScriptBytecode: native module: " + (root_ / "modules/z_other.vhsmod.so").string(),
                               "ScriptBytecode: native module: scripts/modules/fixture.vhsmod.so",
                           }))
        << "ascending path text, not folder order";

    // A second load reuses the loaded library and initialises it again
    // against its own machine, which the moved record keeps.
    const std::int64_t firstCount = call(*runtime, "initCount").asInt();
    // Both runtimes share the library's static initCount, so the first count has to be read before
    // this load raises it. The count is compared with that reading and not with 1, because earlier
    // tests in the same process may have raised it already.
    std::optional<BytecodeRuntime> second = loadCallerProgram();
    ASSERT_TRUE(second.has_value());
    // Calls after the move show that the functions registered at load still reach their machine,
    // including the path that throws.
    BytecodeRuntime moved = std::move(*second);
    EXPECT_EQ(call(moved, "initCount").asInt(), firstCount + 1);
    EXPECT_EQ(call(moved, "add").asInt(), 42);
    EXPECT_EQ(call(moved, "caught").asString(), "fixture says no");
}

}  // namespace
}  // namespace VantaHollow::Testing
