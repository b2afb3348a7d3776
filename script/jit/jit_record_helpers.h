#pragma once
// The helpers compiled code calls to make a struct and set its fields by
// name, with the names interned when the code is made: a call finds a field
// by its name's record alone and takes no lock, where a name's text would
// be hashed, compared and interned again on every call.

#include <cstdint>
#include <string>

#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"
#include "script/vm/struct_fields.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// A new struct of the type, held by frame slot `slot`; its address.
Runtime::StructObject* jit_record_new(Runtime::Value* frame, std::int32_t slot,
                                      const Runtime::InternedName* typeName) noexcept;

// Field `name` of the struct set to the value, added where the struct lacks
// it, as the interpreter's StructSetField does.
void jit_record_set_int(Runtime::StructObject* object, const Runtime::InternedName* name, std::int64_t v) noexcept;
void jit_record_set_bool(Runtime::StructObject* object, const Runtime::InternedName* name, std::int64_t v) noexcept;
void jit_record_set_float(Runtime::StructObject* object, const Runtime::InternedName* name, double x) noexcept;
void jit_record_set_nil(Runtime::StructObject* object, const Runtime::InternedName* name) noexcept;
// A new value of function f, made as MakeFunction makes it; a failure to
// make it is recorded in the table, the struct left as it was.
void jit_record_set_function(JitDispatchTable* table, Runtime::StructObject* object, const Runtime::InternedName* name,
                             std::int64_t f) noexcept;
// A share of what frame slot `slot` holds (a text or a record); for slot -1
// the program's constant text, which stays where the program keeps it.
void jit_record_set_held(Runtime::StructObject* object, const Runtime::InternedName* name, const Runtime::Value* frame,
                         std::int32_t slot, const std::string* text) noexcept;

// As jit_record_set_int, jit_record_set_nil and jit_record_take_held, for a
// field whose place the code that builds the struct knows: `at`, after the
// `at` fields set before it. Each place has helpers of its own, so the call
// passes no more than the set helpers': null for a place past the first
// kRecordAppendPlaces, the places a map has before its buckets double (more
// copies of the helpers left the unit they are built in too little room to
// inline a set's Int insert, which every program then ran out of line).
inline constexpr std::int32_t kRecordAppendPlaces = 8;
using RecordAppendInt = void (*)(Runtime::StructObject*, const Runtime::InternedName*, std::int64_t) noexcept;
using RecordAppendNil = void (*)(Runtime::StructObject*, const Runtime::InternedName*) noexcept;
using RecordAppendTaken = void (*)(Runtime::StructObject*, const Runtime::InternedName*, Runtime::Value*,
                                   std::int32_t) noexcept;
RecordAppendInt jit_record_append_int(std::int32_t at) noexcept;
RecordAppendNil jit_record_append_nil(std::int32_t at) noexcept;
RecordAppendTaken jit_record_append_taken(std::int32_t at) noexcept;
// As jit_record_append_int, for a field whose place is among the `at`
// fields set before it (a field of an earlier bucket than theirs).
RecordAppendInt jit_record_insert_int(std::int32_t at) noexcept;
// Field `name` of the struct takes the share frame slot `slot` holds, which
// nothing reads after.
void jit_record_take_held(Runtime::StructObject* object, const Runtime::InternedName* name, Runtime::Value* frame,
                          std::int32_t slot) noexcept;
// A struct built on the operand stack returned: the share frame slot `slot`
// holds moves to the table's result.
void jit_record_return(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot) noexcept;
// The record a compiled call of a function returned (the table's result),
// moved into frame slot `slot`: its field block, null for anything but a
// struct.
Runtime::StructField* jit_frame_take_record(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot) noexcept;

}  // namespace BrackwenScript::Script::VM
