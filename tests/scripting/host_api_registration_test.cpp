// Registration of the host API rows into a virtual machine, and
// programs built with the bytecode writer that call the host API by name.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "scripting/host_api_spec.h"
#include "tests/scripting/host_api_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace HostApiTesting;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
using Game::Scripting::HostApi;
using Game::Scripting::HostApiSpec;
using VantaHollow::Testing::ProgramBuilder;

// The record passed in has no members filled, so the calls in the loop show that an empty member
// still answers without throwing. The count check needs each row to add a name of its own, because
// a name the machine already holds stops registration.
TEST(HostApiRegistrationTest, FreshMachineGetsEveryRowWithItsArity) {
    VirtualMachine vm;
    ASSERT_TRUE(HostApiSpec::registerForVM(vm, HostApi{}));
    EXPECT_EQ(vm.listHostModuleFunctions().size(), kHostApiSpecRows.size());
    for (const HostApiSpecRow& r : kHostApiSpecRows) {
        SCOPED_TRACE(std::string(r.module) + "." + r.function);
        EXPECT_EQ(vm.hostFunctionArity(r.module, r.function), HostApiSpec::argumentCount(r.signatureKind));
        EXPECT_NO_THROW(vm.callHostModuleFunction(r.module, r.function, validArgs(r)));
    }
    struct Case {
        std::string_view module;
        std::string_view function;
        std::uint64_t arity;
    };
    // The loop above compares the machine with argumentCount, so a wrong count in that function
    // could pass unnoticed. These literals check a few rows independently, from no arguments up to
    // nine.
    const Case cases[] = {{"notification", "addObservers", 1},
                          {"ui", "comboDialog", 7},
                          {"renderer", "drawTextureRegionScaled", 9},
                          {"renderer3d", "drawTexturedQuad", 9},
                          {"game", "getSteamId", 0},
                          {"renderer3d", "setPerspectiveDoomCamera", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(vm.hostFunctionArity(c.module, c.function), c.arity);
    }
}

TEST(HostApiRegistrationTest, SecondRegistrationFailsAtTheFirstRow) {
    VirtualMachine vm;
    ASSERT_TRUE(HostApiSpec::registerForVM(vm, HostApi{}));
    // Taken between the two registrations, so the last check shows that the failed one neither
    // added nor removed a name.
    const auto names = vm.listHostModuleFunctions();
    EXPECT_FALSE(HostApiSpec::registerForVM(vm, HostApi{}));
    EXPECT_EQ(vm.listHostModuleFunctions(), names);
}

// Registration goes through the rows in order and does not undo the ones before a clash. With
// "game.log" taken beforehand, 74 rows go in and the machine ends with 75 names.
TEST(HostApiRegistrationTest, StopsAtTheFirstNameTheMachineHolds) {
    VirtualMachine vm;
    ASSERT_TRUE(vm.registerHostModuleFunction("game", "log", 1, [](const Args&) { return Value::fromInt(99); }));
    EXPECT_FALSE(HostApiSpec::registerForVM(vm, HostApi{}));
    // Rows 0 to 73 stand; "game.log" is row 74 and kept its own function.
    EXPECT_EQ(vm.listHostModuleFunctions().size(), 74u + 1u);
    EXPECT_TRUE(vm.hostFunctionArity("window", "applyVideoMode"));
    EXPECT_FALSE(vm.hostFunctionArity("game", "quit"));
    // The 99 marks the function registered by hand, so getting it back shows that the failed row
    // did not replace it.
    EXPECT_TRUE(sameValue(vm.callHostModuleFunction("game", "log", {Value::fromString("x")}), Value::fromInt(99)));
}

// The inner block destroys the record before any call is made, so the functions in the machine
// must own what they use. The lambda holds its own shared_ptr copy, and changing the number to
// 1024 after registration shows that the member runs on each call.
TEST(HostApiRegistrationTest, RegisteredFunctionsOwnTheirRecord) {
    VirtualMachine vm;
    auto width = std::make_shared<std::int64_t>(800);
    {
        HostApi api;
        api.window.getWidth = [width] { return *width; };
        ASSERT_TRUE(HostApiSpec::registerForVM(vm, std::move(api)));
        EXPECT_FALSE(api.window.getWidth);
    }
    *width = 1024;
    EXPECT_TRUE(sameValue(vm.callHostModuleFunction("window", "getWidth", {}), Value::fromInt(1024)));
    // Three script names lead to the one getWidth member, so all of them must see the new number.
    EXPECT_TRUE(sameValue(vm.callHostModuleFunction("engine", "getWidth", {}), Value::fromInt(1024)));
    EXPECT_TRUE(sameValue(vm.callHostModuleFunction("engine", "getWindowWidth", {}), Value::fromInt(1024)));
}

// GoogleTest builds a new fixture for each test, so each starts with an empty machine and record.
// Fill api_ before calling registerForVM: it is handed over as a copy, and members set later would
// not reach the machine.
class HostApiProgramTest : public ::testing::Test {
protected:
    // Loads what the builder holds and calls its "main" without arguments. A VMError from the call
    // passes through to the test.
    Value run(ProgramBuilder& b) {
        const auto program = b.load();
        return vm_.callFunction(program, "main", {});
    }

    VirtualMachine vm_;
    HostApi api_;
};

TEST_F(HostApiProgramTest, ScriptCallsReachFilledMembers) {
    std::array<int, 4> colour{};
    api_.renderer.setClearColor = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        colour = {r, g, b, a};
    };
    api_.window.getWidth = [] { return std::int64_t{640}; };
    api_.entity2d.get_scale_x = [](std::int64_t id) { return static_cast<double>(id) / 4.0; };
    api_.game.readTextFile = [](std::string_view) { return std::optional<std::string>(); };
    ASSERT_TRUE(HostApiSpec::registerForVM(vm_, api_));

    struct Case {
        std::string_view name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; expected
        // values belong in their own field.
        void (*body)(ProgramBuilder&);
        Value expected;
    };
    const Case cases[] = {
        {"void member answers true",
         [](ProgramBuilder& b) {
             // 300 and -5 lie outside a byte and must arrive as 255 and 0. Plain narrowing would
             // give 44 and 251 instead.
             b.function("main", 0, 0)
                 .pushInt(300)
                 .pushInt(-5)
                 .pushInt(128)
                 .pushInt(255)
                 .callHost("renderer", "setClearColor", 4)
                 .ret();
         },
         Value::fromBool(true)},
        {"alias and original agree",
         [](ProgramBuilder& b) {
             // Adds both answers, 640 + 640 = 1280, so a name that reached another member would
             // change the sum.
             b.function("main", 0, 0)
                 .callHost("window", "getWidth", 0)
                 .callHost("engine", "getWindowWidth", 0)
                 .addInt()
                 .ret();
         },
         Value::fromInt(1280)},
        {"double result",
         [](ProgramBuilder& b) { b.function("main", 0, 0).pushInt(6).callHost("entity2d", "get_scale_x", 1).ret(); },
         Value::fromFloat(1.5)},
        {"absent text is nil",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("nope.txt").callHost("game", "readTextFile", 1).ret();
         },
         Value()},
        {"empty member answers its fixed result",
         [](ProgramBuilder& b) { b.function("main", 0, 0).callHost("game", "platform", 0).ret(); }, Value::fromInt(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case keeps one "main" per program, while the machine and its
        // registered functions are shared by all cases.
        ProgramBuilder b;
        c.body(b);
        EXPECT_TRUE(sameValue(run(b), c.expected));
    }
    // Checked after the loop because the first case's program is what fills the array.
    EXPECT_EQ(colour, (std::array<int, 4>{255, 0, 128, 255}));
}

// An Int is not widened to Float: the call fails, and the member must not run before the argument
// check.
TEST_F(HostApiProgramTest, WrongKindFailsTheCallWithTheSignatureText) {
    bool reached = false;
    api_.entity2d.update = [&](double) { return reached = true; };
    ASSERT_TRUE(HostApiSpec::registerForVM(vm_, api_));
    ProgramBuilder b;
    b.function("main", 0, 0).pushInt(1).callHost("entity2d", "update", 1).ret();
    try {
        run(b);
        // Without this line, a call that neither threw nor reached the member would let the test
        // pass.
        ADD_FAILURE() << "the call passed";
    } catch (const VMError& e) {
        EXPECT_THAT(e.message, ::testing::HasSubstr("entity2d.update expected (Float)"));
    }
    EXPECT_FALSE(reached);
}

}  // namespace
