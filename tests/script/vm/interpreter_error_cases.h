/*
 * Builds a table of small bytecode programs that each stop with one known runtime error. A row
 * holds a callable that writes code through the two builders it is handed, so nothing runs here:
 * the caller has to build, load and run the program, then compare the message and offset. Through
 * the program builder a row can add the helper functions, struct types or constants its code
 * refers to, while the function builder receives the failing instruction. Small helpers ahead of
 * the table make argument values and constants that several rows need.
 */
#pragma once
// The interpreter's runtime errors, one case per error text and the offset it
// reports. Shared by the interpreter's own tests and the JIT's differential
// corpus, which runs each body inside a called function with the JIT off and
// on. Each case marks the failing instruction with the label "at"; the
// expected ip is that instruction's offset plus delta (1 after a bare opcode,
// 5 after one operand, 0 for the errors that report the opcode's own offset).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "script/vm/opcode.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing::InterpreterCases {

using Body = std::function<void(ProgramBuilder&, FunctionBuilder&)>;
using Op = BrackwenScript::Script::VM::Opcode;

// Rows fill this aggregate by position, so a new member belongs at the end with a default value;
// placed earlier, it would shift the meaning of every existing row.
struct ErrorCase {
    // Only a view, which is fine for the string literals used in the table. A name built at run
    // time would dangle once its string is gone.
    std::string_view name;
    // Writes the whole code of the function under test, usually without a final return. The caller
    // must append nothing: the case that runs past the end and the two with cut-off operands
    // depend on the code stopping where the body stops. Extra bytes would be executed or read as
    // the rest of an operand.
    Body body;
    // Not unique, since many rows expect "stack underflow"; the name is what tells them apart.
    // Some texts contain names from the body, such as "P.nope", so renaming a struct, method or
    // field there means changing the text too.
    std::string message;
    // Shows how far decoding had got when the error was raised, and can differ within one opcode.
    // Call reports 5 for an index beyond the table, with its operand already read, but 0 for too
    // few arguments. ArrLoad reports 1 for an empty stack and 0 for a bad index. A new row
    // therefore needs its own value, not one copied from a neighbour with the same opcode.
    std::uint32_t delta;
    // Reach the body as its first locals, so the rows that pass one read it with loadLocal(0).
    // Rows without arguments may still use local 0 as scratch space, so the frame needs that slot
    // even when this is empty.
    std::vector<Value> args = {};
};

// Makes a function value directly, without checking the index against any program. Bytecode can't
// do that, because MakeFunction rejects an index beyond the table. The table uses it twice: (0,
// false) fails for not being a VM function, and (99, true) passes that check and then fails on the
// index.
inline Value functionValue(std::uint32_t index, bool isVm) {
    auto object = std::make_shared<BrackwenScript::Script::Runtime::FunctionObject>();
    object->functionIndex = index;
    object->isVmFunction = isVm;
    return Value::fromFunction(std::move(object));
}

// The length is the number of items, so arrayOf({1, 2}) accepts indexes 0 and 1. That makes -1 and
// 2 the nearest indexes outside the range on either side, which the array rows use.
inline Value arrayOf(std::initializer_list<std::int64_t> items) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    for (std::int64_t i : items) array->values().push_back(Value::fromInt(i));
    return Value::fromArray(std::move(array));
}

// Adds an Int constant and returns its index. Rows use it where an instruction wants a String
// constant: the index is valid, so the bounds check passes and the type check is what fails. The
// number 5 doesn't matter. The Const row adds 1 to the index to get the constant count, which is
// right only while this constant is the last in the table.
inline std::uint32_t intConstant(ProgramBuilder& b) { return b.constant(ImageConstant::ofInt(5)); }

// The table is built on the first call and lives until the program ends. As the function is
// inline, all translation units that include this header share one table.
inline const std::vector<ErrorCase>& errorCases() {
    // The out-of-range operands set limits on the program around a body. Local 0 must exist and
    // local 2 must not, so the frame has one or two locals. Global 3 must not exist, the function
    // table must stay below 100 entries, the constants below 1000, and the code below 1u << 20
    // (1048576) bytes. The unknown opcode row also needs byte 60 to stay unassigned. Each body
    // should satisfy the checks that come before the intended one, or another error is reported
    // first.
    static const std::vector<ErrorCase> cases = {
        // Stack, locals, globals.
        {"Return with an empty stack", [](auto&, auto& f) { f.label("at").ret(); }, "stack underflow", 1},
        {"Pop with an empty stack", [](auto&, auto& f) { f.label("at").pop(); }, "stack underflow", 1},
        {"Dup with an empty stack", [](auto&, auto& f) { f.label("at").dup(); }, "stack underflow", 1},
        {"LoadLocal past the frame's locals", [](auto&, auto& f) { f.label("at").loadLocal(2); },
         "local index out of bounds", 5},
        {"StoreLocal checks its index before popping", [](auto&, auto& f) { f.label("at").storeLocal(2); },
         "local index out of bounds", 5},
        {"StoreLocal with an empty stack", [](auto&, auto& f) { f.label("at").storeLocal(0); }, "stack underflow", 5},
        {"RefLocal past the frame's locals", [](auto&, auto& f) { f.label("at").refLocal(2); },
         "local index out of bounds", 5},
        {"LoadGlobal past the globals", [](auto&, auto& f) { f.label("at").emit(Op::LoadGlobal, {3}); },
         "global index out of bounds", 5},
        {"StoreGlobal past the globals", [](auto&, auto& f) { f.pushInt(1).label("at").emit(Op::StoreGlobal, {3}); },
         "global index out of bounds", 5},
        {"RefGlobal past the globals", [](auto&, auto& f) { f.label("at").emit(Op::RefGlobal, {3}); },
         "global index out of bounds", 5},
        // Jumps and the end of code.
        {"Jump beyond the code", [](auto&, auto& f) { f.label("at").emit(Op::Jump, {1u << 20}); },
         "jump target out of bounds", 5},
        {"JumpIfFalse taken to beyond the code",
         [](auto&, auto& f) { f.pushBool(false).label("at").emit(Op::JumpIfFalse, {1u << 20}); },
         "jump target out of bounds", 5},
        {"JumpIfNil taken to beyond the code",
         [](auto&, auto& f) { f.pushNil().label("at").emit(Op::JumpIfNil, {1u << 20}); }, "jump target out of bounds",
         5},
        {"JumpIfFalse on Int 0", [](auto&, auto& f) { f.pushInt(0).label("at").jumpIfFalse("at"); },
         "JumpIfFalse requires Bool condition", 5},
        {"JumpIfFalse on a Ref to a Bool",
         [](auto&, auto& f) { f.pushBool(true).storeLocal(0).refLocal(0).label("at").jumpIfFalse("at"); },
         "JumpIfFalse requires Bool condition", 5},
        {"JumpIfTrue on nil", [](auto&, auto& f) { f.pushNil().label("at").jumpIfTrue("at"); },
         "JumpIfTrue requires Bool condition", 5},
        {"running past the end of the code", [](auto&, auto& f) { f.pushInt(1).label("at"); },
         "instruction pointer out of bounds", 0},
        {"unknown opcode byte", [](auto&, auto& f) { f.label("at").raw({60}); }, "unknown opcode", 1},
        {"operand cut off by the end of the code",
         [](auto&, auto& f) {
             // An operand takes four bytes and only two follow the opcode. The offset stays at 1,
             // where the operand starts, not where the bytes run out.
             f.label("at").raw({11, 0, 0});
         },
         "unexpected EOF reading u32", 1},
        {"second operand cut off",
         [](auto&, auto& f) {
             // The first operand is complete and the second has two of its four bytes, so the
             // error is reported at 1 + 4 = 5, the start of the second operand.
             f.label("at").raw({100, 0, 0, 0, 0, 1, 0});
         },
         "unexpected EOF reading u32", 5},
        // Calls.
        {"Call of a function index beyond the table", [](auto&, auto& f) { f.label("at").emit(Op::Call, {99}); },
         "callee function index out of bounds", 5},
        {"Call of a function with fewer locals than parameters",
         [](auto& b, auto& f) {
             // Two parameters but room for one local. The call below pushes both arguments, so a
             // shortage of arguments can't be the cause of the error.
             b.function("bad", 2, 1).pushNil().ret();
             f.pushInt(1).pushInt(2).label("at").call("bad");
         },
         "function localCount < arity", 0},
        {"Call with one argument too few",
         [](auto& b, auto& f) {
             // The local count covers the arity here, so the only thing wrong is that one value is
             // on the stack where two are needed.
             b.function("two", 2, 2).pushNil().ret();
             f.pushInt(1).label("at").call("two");
         },
         "call stack underflow (not enough args)", 0},
        {"CallValue without the callee below the arguments",
         [](auto&, auto& f) { f.pushInt(1).pushInt(2).label("at").callValue(2); },
         "call stack underflow (not enough args for indirect call)", 0},
        {"CallValue of an Int", [](auto&, auto& f) { f.pushInt(1).label("at").callValue(0); },
         "indirect call requires function value", 0},
        {"CallValue of a host function value",
         [](auto&, auto& f) { f.loadLocal(0).label("at").callValue(0); },
         "indirect call requires VM function value",
         0,
         {functionValue(0, false)}},
        {"CallValue of a function index beyond the table",
         [](auto&, auto& f) { f.loadLocal(0).label("at").callValue(0); },
         "callee function index out of bounds",
         0,
         {functionValue(99, true)}},
        {"CallValue with an argument count that differs from the arity",
         [](auto& b, auto& f) {
             // The arity of 3 differs from the count of 2 given to callValue. The function value
             // lies below exactly two arguments, so the callee is found and the arity check is
             // reached.
             b.function("three", 3, 3).pushNil().ret();
             f.makeFunction("three").pushInt(1).pushInt(2).label("at").callValue(2);
         },
         "indirect call arity mismatch", 0},
        {"CallStructMethod with a constant index beyond the table",
         [](auto&, auto& f) {
             // The operands are the name's constant index and the argument count. The struct on
             // the stack satisfies the count of 1, leaving index 999 as the fault.
             f.newStruct("P").label("at").emit(Op::CallStructMethod, {999, 1});
         },
         "struct method call constant index out of bounds", 0},
        {"CallStructMethod naming the method by an Int",
         [](auto& b, auto& f) {
             f.newStruct("P").label("at").emit(Op::CallStructMethod, {intConstant(b), 1});
         },
         "struct method call expects string method name constant", 0},
        {"CallStructMethod without a receiver", [](auto&, auto& f) { f.label("at").callMethod("m", 0); },
         "struct method call requires argCount >= 1", 0},
        {"CallStructMethod with too few stack values",
         [](auto&, auto& f) { f.newStruct("P").label("at").callMethod("m", 2); },
         "call stack underflow (not enough args)", 0},
        {"CallStructMethod on an Int", [](auto&, auto& f) { f.pushInt(1).label("at").callMethod("m", 1); },
         "struct method call requires Struct receiver", 0},
        {"CallStructMethod of a method neither the struct nor a base has",
         [](auto& b, auto& f) {
             // Neither struct defines a method, so the lookup fails for P and for its base. The
             // message names the receiver's own type, P, not Base, where the search ends.
             b.addStruct({.name = "Base"});
             b.addStruct({.name = "P", .base = "Base"});
             f.newStruct("P").label("at").callMethod("nope", 1);
         },
         "unknown struct method: P.nope", 0},
        {"CallStructMethod with a count that differs from the method's arity",
         [](auto& b, auto& f) {
             // A method is an ordinary function named "Struct.method", and its arity includes the
             // receiver. With only the receiver passed, the count is 1 against an arity of 2.
             b.function("P.m", 2, 2).pushNil().ret();
             f.newStruct("P").label("at").callMethod("m", 1);
         },
         "struct method call argument count mismatch calling 'P.m' (expected 2, got 1)", 0},
        {"MakeFunction beyond the function table", [](auto&, auto& f) { f.label("at").emit(Op::MakeFunction, {99}); },
         "function index out of bounds", 0},
        // Handlers and throws.
        {"PushHandler beyond the code", [](auto&, auto& f) { f.label("at").emit(Op::PushHandler, {1u << 20}); },
         "handler target out of bounds", 5},
        {"PopHandler with no handler", [](auto&, auto& f) { f.label("at").popHandler(); }, "handler stack underflow",
         1},
        {"Throw with an empty stack", [](auto&, auto& f) { f.label("at").throwValue(); }, "stack underflow", 1},
        {"TryFail with an empty stack", [](auto&, auto& f) { f.label("at").tryFail(); }, "stack underflow", 1},
        {"TryFail of a String", [](auto&, auto& f) { f.pushString("boom").label("at").tryFail(); }, "try! failed: boom",
         1},
        {"throw to a handler whose stack height is gone",
         [](auto&, auto& f) {
             // The handler is pushed at stack height 1, and the pop after it brings the height to
             // 0. The nil and pop pair changes nothing, the last nil raises it to 1, and the throw
             // takes that nil, leaving 0. A height of 1 can't be restored from there.
             f.pushInt(1).pushHandler("h").pop().pushNil().pop().pushNil().label("at").throwValue();
             // Gives the handler a valid target, so PushHandler succeeds. This code isn't reached,
             // because the throw fails while restoring the stack.
             f.label("h").ret();
         },
         "handler stack restore underflow", 1},
        // Operators.
        {"Add with one operand", [](auto&, auto& f) { f.pushInt(1).label("at").add(); }, "stack underflow", 1},
        {"Add of a String and an Int", [](auto&, auto& f) { f.pushString("a").pushInt(1).label("at").add(); },
         "Add requires (String, String) or numeric operands", 1},
        {"Add of an Int and a String", [](auto&, auto& f) { f.pushInt(1).pushString("a").label("at").add(); },
         "Add requires (String, String) or numeric operands", 1},
        {"Sub of two Strings", [](auto&, auto& f) { f.pushString("a").pushString("b").label("at").sub(); },
         "arithmetic requires numeric operands", 1},
        {"Add of a Bool and an Int", [](auto&, auto& f) { f.pushBool(true).pushInt(1).label("at").add(); },
         "arithmetic requires numeric operands", 1},
        {"Div of Ints by zero", [](auto&, auto& f) { f.pushInt(1).pushInt(0).label("at").div(); }, "division by zero",
         1},
        {"Div of a Float by -0.0", [](auto&, auto& f) { f.pushFloat(1.0).pushFloat(-0.0).label("at").div(); },
         "division by zero", 1},
        {"Div of a Float by Int 0", [](auto&, auto& f) { f.pushFloat(1.0).pushInt(0).label("at").div(); },
         "division by zero", 1},
        {"Lt of a String and an Int", [](auto&, auto& f) { f.pushString("a").pushInt(1).label("at").lt(); },
         "Lt requires numeric operands or (String, String)", 1},
        {"Lt of nil and an Int", [](auto&, auto& f) { f.pushNil().pushInt(1).label("at").lt(); },
         "Lt requires numeric operands", 1},
        {"Ge of an Int and a String", [](auto&, auto& f) { f.pushInt(1).pushString("a").label("at").ge(); },
         "relational comparison requires numeric operands or (String, String)", 1},
        {"Le of two Bools", [](auto&, auto& f) { f.pushBool(true).pushBool(false).label("at").le(); },
         "relational comparison requires numeric operands", 1},
        {"Not of Int 0", [](auto&, auto& f) { f.pushInt(0).label("at").logicalNot(); }, "Not requires Bool operand", 1},
        {"Not of a Ref to true",
         [](auto&, auto& f) { f.pushBool(true).storeLocal(0).refLocal(0).label("at").logicalNot(); },
         "Not requires Bool operand", 1},
        {"BitAnd with a Ref to an Int",
         [](auto&, auto& f) { f.pushInt(3).storeLocal(0).refLocal(0).pushInt(1).label("at").bitAnd(); },
         "bitwise requires Int operands", 1},
        {"BitNot of a Float", [](auto&, auto& f) { f.pushFloat(1.0).label("at").bitNot(); },
         "BitNot requires Int operand", 1},
        {"Shl of a Float", [](auto&, auto& f) { f.pushFloat(1.0).pushInt(1).label("at").shl(); },
         "shift requires Int operands", 1},
        {"Shl by 64", [](auto&, auto& f) { f.pushInt(1).pushInt(64).label("at").shl(); }, "shift count out of range",
         1},
        {"Shr by -1", [](auto&, auto& f) { f.pushInt(1).pushInt(-1).label("at").shr(); }, "shift count out of range",
         1},
        {"AddInt with one operand", [](auto&, auto& f) { f.pushInt(1).label("at").addInt(); }, "stack underflow", 1},
        {"LtInt with an empty stack", [](auto&, auto& f) { f.label("at").ltInt(); }, "stack underflow", 1},
        // Constants, conversions, structs, arrays.
        {"Const with the index equal to the constant count",
         [](auto& b, auto& f) { f.label("at").emit(Op::Const, {intConstant(b) + 1}); }, "constant index out of bounds",
         5},
        {"ToInt of 5x", [](auto&, auto& f) { f.pushString("5x").label("at").toInt(); }, "type conversion failed", 1},
        {"ToInt of a Ref to an Int", [](auto&, auto& f) { f.pushInt(3).storeLocal(0).refLocal(0).label("at").toInt(); },
         "type conversion failed", 1},
        {"ToString of a struct", [](auto&, auto& f) { f.newStruct("P").label("at").toString(); },
         "type conversion failed", 1},
        {"ToBool with an empty stack", [](auto&, auto& f) { f.label("at").toBool(); }, "stack underflow", 1},
        {"Unwrap of nil", [](auto&, auto& f) { f.pushNil().label("at").unwrap(); }, "forced unwrap of nil", 1},
        {"Unwrap with an empty stack", [](auto&, auto& f) { f.label("at").unwrap(); }, "stack underflow", 1},
        {"NewStruct with an index beyond the constants",
         [](auto&, auto& f) { f.label("at").emit(Op::NewStruct, {999}); }, "constant index out of bounds", 5},
        {"NewStruct named by an Int", [](auto& b, auto& f) { f.label("at").emit(Op::NewStruct, {intConstant(b)}); },
         "NewStruct expects String constant", 5},
        {"StructGetField named by an Int",
         [](auto& b, auto& f) { f.newStruct("P").label("at").emit(Op::StructGetField, {intConstant(b)}); },
         "StructGetField expects String constant", 5},
        {"StructGetField on nil", [](auto&, auto& f) { f.pushNil().label("at").getField("hp"); },
         "StructGetField requires Struct base", 5},
        {"StructGetField of a field never set",
         [](auto&, auto& f) { f.newStruct("Player").label("at").getField("hp"); }, "unknown struct field: hp", 5},
        {"StructGetField with an empty stack", [](auto&, auto& f) { f.label("at").getField("hp"); }, "stack underflow",
         5},
        {"StructSetField named by an Int",
         [](auto& b, auto& f) { f.newStruct("P").pushInt(1).label("at").emit(Op::StructSetField, {intConstant(b)}); },
         "StructSetField expects String constant", 5},
        {"StructSetField on an Int", [](auto&, auto& f) { f.pushInt(1).pushInt(2).label("at").setField("hp"); },
         "StructSetField requires Struct base", 5},
        {"StructSetField with only the value", [](auto&, auto& f) { f.pushInt(2).label("at").setField("hp"); },
         "stack underflow", 5},
        {"ArrLoad on a struct", [](auto&, auto& f) { f.newStruct("P").pushInt(0).label("at").arrLoad(); },
         "ArrLoad: expected Array on stack", 0},
        {"ArrLoad at -1",
         [](auto&, auto& f) { f.loadLocal(0).pushInt(-1).label("at").arrLoad(); },
         "ArrLoad: index out of range",
         0,
         {arrayOf({1, 2})}},
        {"ArrLoad at the length",
         [](auto&, auto& f) { f.loadLocal(0).pushInt(2).label("at").arrLoad(); },
         "ArrLoad: index out of range",
         0,
         {arrayOf({1, 2})}},
        {"ArrLoad with only the index", [](auto&, auto& f) { f.pushInt(0).label("at").arrLoad(); }, "stack underflow",
         1},
        {"ArrStore on nil", [](auto&, auto& f) { f.pushNil().pushInt(0).pushInt(5).label("at").arrStore(); },
         "ArrStore: expected Array on stack", 0},
        {"ArrStore at the length",
         [](auto&, auto& f) { f.loadLocal(0).pushInt(2).pushInt(5).label("at").arrStore(); },
         "ArrStore: index out of range",
         0,
         {arrayOf({1, 2})}},
        {"ArrStore with two stack values", [](auto&, auto& f) { f.pushInt(0).pushInt(5).label("at").arrStore(); },
         "stack underflow", 1},
    };
    // Callers share these rows and the arrays in their arguments. The present rows fail before
    // storing into an array; one that stored first would change what later runs see.
    return cases;
}

}  // namespace VantaHollow::Testing::InterpreterCases
