// A call's entry reads its callee's record of counts and byte sizes (the
// proof's CallShape) rather than the function itself: for every width of
// arguments from none to six, made by Call, by the fused call from locals and
// by CallValue, the callee must find each argument in its own slot and every
// local past them Nil, texts, arrays and records held in those locals must
// be released on return, and a failing or runaway callee must stop with the
// message, offset and call stack the instrumented body gives, the JIT off or
// counting calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

namespace Runtime = BrackwenScript::Script::Runtime;

// Named apart: the tests of this folder build as one unit.
namespace CallShapesDetail {

enum class Way { Call, CallValue };
enum class Ending { Returns, Fails, Recurses };

// g(a0 .. a(n-1)), two locals past its arguments: it answers whether it
// finds both spare locals Nil, then the text of every argument in order (of
// the array argument, its second element), after storing a fresh text and a
// record holding its first argument into the spares. Failing, it divides by
// zero after the stores; recursing, it calls itself with its own arguments
// and never stops.
void addCallee(ProgramBuilder& b, std::uint16_t arity, bool shares, Ending ending) {
    const std::uint16_t spare = arity;
    FunctionBuilder& g = b.function("g", arity, static_cast<std::uint16_t>(arity + 2));
    g.loadLocal(spare).pushNil().eq().toString().pushString(",").add();
    g.loadLocal(spare + 1).pushNil().eq().toString().add();
    for (std::uint16_t i = 0; i < arity; ++i) {
        g.pushString("|").add().loadLocal(i);
        if (shares && i == 2) g.pushInt(1).arrLoad();
        g.toString().add();
    }
    g.pushString("t").pushString(std::to_string(arity)).add().storeLocal(spare);
    g.newStruct("Box").storeLocal(spare + 1);
    if (arity > 0) g.loadLocal(spare + 1).loadLocal(0).setField("v").pop();
    if (ending == Ending::Fails) g.pushInt(1).pushInt(0).div().add();
    if (ending == Ending::Recurses) {
        for (std::uint16_t i = 0; i < arity; ++i) g.loadLocal(i);
        g.call("g").pop();
    }
    g.ret();
}

// main(arr, text): locals 2 .. 7 hold the arguments (Ints, or with the
// host's text and array second and third), and g runs twice, so that the
// second call takes the slots the first one's frame left.
BytecodeProgram callProgram(std::uint16_t arity, bool shares, Way way, Ending ending) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 2, 9);
    for (std::uint16_t i = 0; i < 6; ++i) {
        if (shares && i == 1) {
            main.loadLocal(1);
        } else if (shares && i == 2) {
            main.loadLocal(0);
        } else {
            main.pushInt(10 * i + 1);
        }
        main.storeLocal(2 + i);
    }
    for (int round = 0; round < 2; ++round) {
        if (way == Way::CallValue) main.makeFunction("g");
        for (std::uint16_t i = 0; i < arity; ++i) main.loadLocal(2 + i);
        if (way == Way::CallValue) {
            main.callValue(arity);
        } else {
            main.call("g");
        }
        if (round == 0) {
            main.storeLocal(8);
        } else {
            main.loadLocal(8).add();
        }
    }
    main.ret();
    addCallee(b, arity, shares, ending);
    return b.load();
}

}  // namespace CallShapesDetail
using namespace CallShapesDetail;

TEST(CallShapes, ArgumentsLocalsAndSharesForEveryWidth) {
    const Value text = hostOnlyText("txt");
    for (const bool jit : {false, true}) {
        for (const Way way : {Way::Call, Way::CallValue}) {
            for (const bool shares : {false, true}) {
                for (std::uint16_t arity = 0; arity <= 6; ++arity) {
                    SCOPED_TRACE(std::string(way == Way::Call ? "Call" : "CallValue") + (shares ? " shares" : " ints") +
                                 " arity " + std::to_string(arity) + (jit ? " jit" : ""));
                    const BytecodeProgram program = callProgram(arity, shares, way, Ending::Returns);
                    std::string expected = "true,true";
                    for (std::uint16_t i = 0; i < arity; ++i) {
                        expected += "|" + (shares && i == 1   ? std::string("txt")
                                           : shares && i == 2 ? std::string("2")
                                                              : std::to_string(10 * i + 1));
                    }
                    const std::string outcome = outcomeWithSharesKept(
                        program,
                        [&] {
                            return std::vector<Value>{arrayOfValues({Value::fromInt(1), Value::fromInt(2)}), text};
                        },
                        text, jit);
                    EXPECT_EQ(outcome, "returned " + expected + expected + " stack 0");
                }
            }
        }
    }
}

TEST(CallShapes, FailingAndRunawayCalleesStopAsTheInstrumentedBodyDoes) {
    struct Case {
        std::string_view name;
        Ending ending;
        std::string_view message;
    };
    const Case cases[] = {
        {"a callee dividing by zero", Ending::Fails, "division by zero"},
        {"a callee recursing past the depth limit", Ending::Recurses, "stack overflow"},
    };
    const Value text = hostOnlyText("txt");
    for (const Case& c : cases) {
        for (const bool jit : {false, true}) {
            for (const Way way : {Way::Call, Way::CallValue}) {
                for (const std::uint16_t arity :
                     {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{3}, std::uint16_t{6}}) {
                    SCOPED_TRACE(std::string(c.name) + (way == Way::Call ? " Call" : " CallValue") + " arity " +
                                 std::to_string(arity) + (jit ? " jit" : ""));
                    const BytecodeProgram program = callProgram(arity, true, way, c.ending);
                    const std::string outcome = outcomeWithSharesKept(
                        program,
                        [&] {
                            return std::vector<Value>{arrayOfValues({Value::fromInt(1), Value::fromInt(2)}), text};
                        },
                        text, jit);
                    EXPECT_NE(outcome.find("error " + std::string(c.message) + " at "), std::string::npos) << outcome;
                    EXPECT_NE(outcome.find(" / g@"), std::string::npos) << outcome;
                    EXPECT_NE(outcome.find(" / main@"), std::string::npos) << outcome;
                }
            }
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing
