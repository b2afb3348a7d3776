#pragma once
// Runtime helpers that generated code calls for everything beyond inline
// arithmetic: frames, globals, arrays, structs, strings, math and output.
//
// Every helper is noexcept, takes and returns fixed-width types (integer and
// truth results are int64_t, 1 for true) and is called only by generated
// code. A null string reference counts as the empty string unless a helper
// says otherwise. Helpers that make strings or structs keep them in a frame
// slot given by the caller, so a result lives exactly as long as that slot.
// Helpers that can fail as the interpreter would (division by zero, Mod by
// zero) take the dispatch table and the offset the interpreter would report,
// record the failure there and return 0 (see jit_interface.h for how the
// failure travels back). Helpers that allocate record an allocation that
// fails (jit_fail_exception below) and answer null, 0 or a stand-in;
// compiled code tests after the call, or for a stand-in before anything
// could see it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/vm/heap_objects.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

using JitArray = Runtime::ArrayElements;

// ---- pending failures -------------------------------------------------------

// Records a VMError unless a failure is already pending.
void jit_fail_error(JitDispatchTable* table, const char* message, std::uint64_t ip) noexcept;
// Records std::bad_variant_access (JitFailureKind::BadVariantAccess) unless
// a failure is already pending.
void jit_fail_bad_variant_access(JitDispatchTable* table) noexcept;

// Where a helper runs out of memory (or meets any other C++ exception) in
// the middle of what the interpreter does with no library call around it
// (a text sum, a record's field, a new container), the interpreter lets the
// exception leave the execution. The helper catches it and records it whole
// (JitFailureKind::Exception) unless a failure is already pending, answers
// null, 0 or a stand-in (below), and compiled code leaves by its failure
// exit, every value its frames held let go; the machine then throws the
// exception again. Call only inside a catch handler.
void jit_fail_exception(JitDispatchTable* table) noexcept;
// The same for helpers that take no table: recorded in the table of the
// native call running on this thread (JitRunningTable). Outside one, there is
// nowhere to record it and the program ends, as a noexcept function's
// exception ends it.
void jit_fail_exception_running() noexcept;

// The table of the native call running on this thread while it lives: the
// backend's way into native code holds one, the one before it given back
// after. A call that ends with a failure pending lets go of what the
// stand-in struct below took.
class JitRunningTable {
public:
    explicit JitRunningTable(JitDispatchTable* table) noexcept;
    ~JitRunningTable();
    JitRunningTable(const JitRunningTable&) = delete;
    JitRunningTable& operator=(const JitRunningTable&) = delete;

private:
    JitDispatchTable* table_;
    JitDispatchTable* before_;
};

// The stand-ins helpers answer with after recording such a failure, where
// compiled code tests the table later (JitEmitter::deferCheck) and the
// instructions before that test must run on as usual: an empty text that no
// slot holds and nothing writes, and a struct of this thread's that no Value
// holds, whose fields the sets before the test fill.
std::string* jit_failed_text() noexcept;
Runtime::StructObject* jit_failed_struct() noexcept;
// The deferred test reads a byte of the running thread's, nonzero from the
// exception a helper records to the end of the native call: this is its
// offset from the thread pointer (the fs base), the same on every thread,
// or nullopt where it does not fit a 32-bit displacement (the test then
// reads the table's record).
[[nodiscard]] std::optional<std::int32_t> jitExceptionFlagOffset() noexcept;

// ---- frames and globals ----------------------------------------------------

std::int64_t jit_frame_init(Runtime::Value* frame, std::int32_t count) noexcept;
void jit_frame_release(Runtime::Value* frame, std::int32_t count) noexcept;
// A callee's frame once its call is over: every share its slots hold is
// dropped, and the slots are left as they stand, since nothing reads them
// again (each call writes its frame afresh).
void jit_frame_drop(Runtime::Value* frame, std::int32_t count) noexcept;
void jit_frame_copy_slot(Runtime::Value* dst, std::int32_t dstSlot, const Runtime::Value* src,
                         std::int32_t srcSlot) noexcept;
// A String result's own slot hands it to a local: its text stays where it is.
void jit_frame_move_slot(Runtime::Value* frame, std::int32_t dstSlot, std::int32_t srcSlot) noexcept;
void jit_frame_set_string_raw(Runtime::Value* frame, std::int32_t slot, std::string* text) noexcept;
std::string* jit_frame_get_string(Runtime::Value* frame, std::int32_t slot) noexcept;
JitArray* jit_frame_get_array(Runtime::Value* frame, std::int32_t slot) noexcept;
void jit_frame_new_array(Runtime::Value* frame, std::int32_t slot) noexcept;
// A Return of the array or struct in frame slot `slot`: a share of it
// becomes the table's result.
void jit_frame_set_result(JitDispatchTable* table, const Runtime::Value* frame, std::int32_t slot) noexcept;
// The caller takes the result into its frame slot `slot` (the array there
// before is let go) and reads its elements.
JitArray* jit_frame_take_result(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot) noexcept;
// The caller takes a struct result into its frame slot `slot` likewise and
// reads its fields through the object.
Runtime::StructObject* jit_frame_take_struct(JitDispatchTable* table, Runtime::Value* frame,
                                             std::int32_t slot) noexcept;
// Frame slot `slot` takes a share of the array global g holds; its elements.
JitArray* jit_frame_load_global(Runtime::Value* frame, std::int32_t slot, const Runtime::Value* globals,
                                std::int32_t g) noexcept;
// Frame slot `slot` takes a share of the array a struct's field holds (by
// position in its field block); its elements.
JitArray* jit_frame_load_field_array(Runtime::Value* frame, std::int32_t slot, const Runtime::StructField* block,
                                     std::int32_t position) noexcept;
std::int64_t jit_global_get_int(const Runtime::Value* globals, std::int32_t g) noexcept;
double jit_global_get_float(const Runtime::Value* globals, std::int32_t g) noexcept;
void jit_global_set_int(Runtime::Value* globals, std::int32_t g, std::int64_t v) noexcept;
void jit_global_set_bool(Runtime::Value* globals, std::int32_t g, std::int64_t v) noexcept;
void jit_global_set_float(Runtime::Value* globals, std::int32_t g, double x) noexcept;

// ---- arrays and structs ----------------------------------------------------

std::int64_t jit_array_count(const JitArray* array) noexcept;

// Arrays of compiled code: held by a frame slot, every element an Int (or,
// for the Float forms, a Float), seen by no code but compiled code while it
// runs. These fail where the
// interpreter's ArrLoad and ArrStore and the registered core.arrayPush and
// core.arrayFill fail, with their texts, recording the failure at ip.
std::int64_t jit_array_load_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                    std::uint64_t ip) noexcept;
void jit_array_store_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, std::int64_t v,
                             std::uint64_t ip) noexcept;
double jit_array_load_float_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                    std::uint64_t ip) noexcept;
void jit_array_store_float_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, double v,
                                   std::uint64_t ip) noexcept;
// An array of structs: the field block of element i, or null with the
// failure recorded.
Runtime::StructField* jit_array_load_fields_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                                    std::uint64_t ip) noexcept;
void jit_array_push_checked(JitDispatchTable* table, JitArray* array, std::int64_t v, std::uint64_t ip) noexcept;
// An array of function values the function builds: a push makes the value
// of function f as MakeFunction makes it (a new one each time), and a read
// answers the index of the function element i is.
void jit_array_push_function_checked(JitDispatchTable* table, JitArray* array, std::int64_t f,
                                     std::uint64_t ip) noexcept;
std::int64_t jit_array_load_function_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                             std::uint64_t ip) noexcept;
void jit_array_fill_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, std::int64_t v,
                            std::uint64_t ip) noexcept;
// The empty slots of an array of records or nil the function builds.
void jit_array_push_nil_checked(JitDispatchTable* table, JitArray* array, std::uint64_t ip) noexcept;
void jit_array_fill_nil_checked(JitDispatchTable* table, JitArray* array, std::int64_t count,
                                std::uint64_t ip) noexcept;
// The same for arrays of Bools (v is 0 or 1) and of Floats.
void jit_array_store_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, std::int64_t v,
                                  std::uint64_t ip) noexcept;
// Arrays of Bools a function builds and keeps to itself hold them packed:
// compiled code names the packed Bools. Should anything have turned them
// into Values meanwhile, the helpers read and write those.
using JitBools = Runtime::PackedBools;
void jit_frame_new_bools(Runtime::Value* frame, std::int32_t slot) noexcept;
JitBools* jit_frame_get_bools(Runtime::Value* frame, std::int32_t slot) noexcept;
// jit_frame_take_result for a local that keeps its Bools packed.
JitBools* jit_frame_take_bools(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot) noexcept;
std::int64_t jit_bools_count(JitBools* bools) noexcept;
std::int64_t jit_bools_load_checked(JitDispatchTable* table, JitBools* bools, std::int64_t i,
                                    std::uint64_t ip) noexcept;
void jit_bools_store_checked(JitDispatchTable* table, JitBools* bools, std::int64_t i, std::int64_t v,
                             std::uint64_t ip) noexcept;
void jit_bools_push_checked(JitDispatchTable* table, JitBools* bools, std::int64_t v, std::uint64_t ip) noexcept;
void jit_bools_fill_checked(JitDispatchTable* table, JitBools* bools, std::int64_t count, std::int64_t v,
                            std::uint64_t ip) noexcept;
void jit_array_push_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t v, std::uint64_t ip) noexcept;
void jit_array_fill_bool_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, std::int64_t v,
                                 std::uint64_t ip) noexcept;
void jit_array_push_float_checked(JitDispatchTable* table, JitArray* array, double v, std::uint64_t ip) noexcept;
void jit_array_fill_float_checked(JitDispatchTable* table, JitArray* array, std::int64_t count, double v,
                                  std::uint64_t ip) noexcept;
// Arrays of Strings. A text compiled code hands in is the String that frame
// slot `slot` holds (the element takes a share of it, as the interpreter's
// copy does) or, for slot -1, a program constant's text, which outlives every
// array compiled code builds. A read puts its share of the element into
// frame slot `slot` and gives its text, or null with the failure recorded.
// An element of an array of rows (arrays of Ints or Floats): frame slot
// `slot` takes a share of the row; its elements, or null with the failure
// recorded.
JitArray* jit_array_load_row_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                     Runtime::Value* frame, std::int32_t slot, std::uint64_t ip) noexcept;
std::string* jit_array_load_string_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                           Runtime::Value* frame, std::int32_t slot, std::uint64_t ip) noexcept;
void jit_array_store_string_checked(JitDispatchTable* table, JitArray* array, std::int64_t i,
                                    const Runtime::Value* frame, std::int32_t slot, std::string* text,
                                    std::uint64_t ip) noexcept;
void jit_array_push_string_checked(JitDispatchTable* table, JitArray* array, const Runtime::Value* frame,
                                   std::int32_t slot, std::string* text, std::uint64_t ip) noexcept;
void jit_array_fill_string_checked(JitDispatchTable* table, JitArray* array, std::int64_t count,
                                   const Runtime::Value* frame, std::int32_t slot, std::string* text,
                                   std::uint64_t ip) noexcept;
// Element i's own value, lent without a share to a lookup that reads it as
// its key at once (nothing between can change the array), or null with the
// failure recorded.
const Runtime::Value* jit_array_element_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                                std::uint64_t ip) noexcept;
// Arrays of records (structs of one shape) the function builds: a push takes
// a share of the struct frame slot `slot` holds; a read puts its share of
// the element into frame slot `slot` and gives the struct's field block (null
// for the nil of an array of records or nil), or null with the failure
// recorded.
void jit_array_push_slot_checked(JitDispatchTable* table, JitArray* array, const Runtime::Value* frame,
                                 std::int32_t slot, std::uint64_t ip) noexcept;
Runtime::StructField* jit_array_load_record_checked(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                                    Runtime::Value* frame, std::int32_t slot,
                                                    std::uint64_t ip) noexcept;
// An element of an array of records or nil takes a share of the struct frame
// slot `slot` holds, or nil where slot is negative; the old element's share
// is let go.
void jit_array_store_slot_checked(JitDispatchTable* table, JitArray* array, std::int64_t i, const Runtime::Value* frame,
                                  std::int32_t slot, std::uint64_t ip) noexcept;
// A String field takes a share of what frame slot `slot` holds, or for slot
// -1 a constant's text, as the array helpers above take it: by position in
// a record's field block. A read by position puts its share of the field
// into frame slot `slot` and gives its text.
void jit_field_block_set_string(Runtime::StructField* block, std::int32_t position, const Runtime::Value* frame,
                                std::int32_t slot, std::string* text) noexcept;
std::string* jit_field_block_get_string(Runtime::Value* frame, std::int32_t slot, const Runtime::StructField* block,
                                        std::int32_t position) noexcept;
// Struct fields named by the program's String constants, whatever bytes they
// hold, read only where compiled code knows the field is set with that kind.
std::int64_t jit_struct_field_get_int(const Runtime::StructObject* object, const std::string* field) noexcept;
// The index of the function a field the function set to a function value
// is; -1 where it holds no function value.
std::int64_t jit_struct_field_get_function(const Runtime::StructObject* object, const std::string* field) noexcept;
double jit_struct_field_get_float(const Runtime::StructObject* object, const std::string* field) noexcept;

// ---- dictionaries -----------------------------------------------------------
//
// Dictionaries compiled code builds: held by a frame slot, seen by no code but
// the function's own while it runs, every value of the one kind its stores
// put in. Each helper runs the machine's own table code (hashing, order,
// growth) on a key read in place: keyKind says what keyWord holds (the
// kJitDictKey codes below; a String key's word is its text, which compiled
// code never holds null: the machine enters with no String argument without
// text and no constant is one). A library failure (an allocation that fails while inserting)
// is recorded as the registry words the call by id (fnId of module 8) at ip.

inline constexpr std::int64_t kJitDictKeyNil = 0;
inline constexpr std::int64_t kJitDictKeyBool = 1;
inline constexpr std::int64_t kJitDictKeyInt = 2;
inline constexpr std::int64_t kJitDictKeyString = 3;
// A String key whose word is the Value that holds it (a frame slot, or one
// of the program's constants): its text and the hash the text keeps as a
// key (Value::textKeyHash), which a lookup then need not compute again.
inline constexpr std::int64_t kJitDictKeyStringValue = 4;

// The value of the entry whose key is the String `key` holds (read as for
// kJitDictKeyStringValue), found by the table's own lookup; null
// for a missing key, and kJitDictAskTable where only the helpers above can
// answer (a failure to report). Compiled code reads or writes the value in
// place, as it does an Int key's entry it finds in line.
Runtime::Value* jit_dict_find_text(Runtime::DictMap* map, const Runtime::Value* key) noexcept;
// The value of the entry of the Int key `key`, null where there is none, as
// the run loop's Int lookup finds it (the index, or the key's chain where a
// table has no index); kJitDictAskTable where the table's own code must
// answer.
Runtime::Value* jit_dict_find_int(Runtime::DictMap* map, std::int64_t key) noexcept;
inline constexpr std::uintptr_t kJitDictAskTable = 1;
// The value of the entry for that key, inserted (holding nil) where the key
// is new, for compiled code to write a number into in place; null after a
// failure, recorded as the other helpers record theirs.
Runtime::Value* jit_dict_place_text(JitDispatchTable* table, Runtime::DictMap* map, const Runtime::Value* key,
                                    std::uint32_t fnId, std::uint64_t ip) noexcept;

// The same for a key compiled code found missing with nothing since that
// could change the table: inserted without a search of its own first.
Runtime::Value* jit_dict_insert_text(JitDispatchTable* table, Runtime::DictMap* map, const Runtime::Value* key,
                                     std::uint32_t fnId, std::uint64_t ip) noexcept;

// The value of the entry for the Int key `key`, inserted (holding nil) where
// the key is new, for compiled code to write a number or Bool into in place
// (the store of a key its in-line lookup did not find); null after a
// failure, recorded as the other helpers record theirs.
Runtime::Value* jit_dict_place_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t key, std::uint32_t fnId,
                                   std::uint64_t ip) noexcept;
// jit_dict_place_int where the dictionary's Int index takes the key without
// a call (no growth, no new chunk; the table's tryEmplaceIntValueInLine): the
// entry's value, or null, with nothing changed, where only
// jit_dict_place_int can answer. Fails never.
Runtime::Value* jit_dict_place_int_in_line(Runtime::DictMap* map, std::int64_t key) noexcept;

// Records the exception being handled as the failure of the dictionary
// call by id (fnId of module 8) at ip, as the helpers above record theirs;
// for helpers elsewhere, inside their handler.
void jit_fail_dict_call(JitDispatchTable* table, std::uint32_t fnId, std::uint64_t ip) noexcept;

// A new empty dictionary in frame slot `slot`; its table.
Runtime::DictMap* jit_frame_new_dict(Runtime::Value* frame, std::int32_t slot) noexcept;
// The table of the dictionary a parameter's frame slot holds (the entry's
// check and compiled callers make it one).
Runtime::DictMap* jit_frame_get_dict(Runtime::Value* frame, std::int32_t slot) noexcept;
std::int64_t jit_dict_count(const Runtime::DictMap* map) noexcept;
// Frame slot `slot` takes the array of the keys of the dictionary in frame
// slot `dictSlot` (the one it replaces, if the same, is read first), as the
// registered core.dictKeysSnapshot makes it; its elements.
JitArray* jit_frame_dict_keys(Runtime::Value* frame, std::int32_t slot, std::int32_t dictSlot) noexcept;
// 1 when the key is present.
std::int64_t jit_dict_contains(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                               std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept;
// The Int the key maps to; *isNil 1 (and 0 answered) for a missing key.
std::int64_t jit_dict_get_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                              std::int64_t keyWord, std::int64_t* isNil, std::uint32_t fnId, std::uint64_t ip) noexcept;
// The same where a typed Int instruction takes the read at once: a missing
// key records std::bad_variant_access, which that instruction would raise
// for the nil the interpreter reads.
std::int64_t jit_dict_get_int_present(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                      std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept;
// The Float the key maps to; *isNil 1 (and 0 answered) for a missing key.
double jit_dict_get_float(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                          std::int64_t* isNil, std::uint32_t fnId, std::uint64_t ip) noexcept;
// Inserts or overwrites the key's value.
void jit_dict_set_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                      std::int64_t v, std::uint32_t fnId, std::uint64_t ip) noexcept;
void jit_dict_set_bool(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                       std::int64_t v, std::uint32_t fnId, std::uint64_t ip) noexcept;
void jit_dict_set_float(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                        double v, std::uint32_t fnId, std::uint64_t ip) noexcept;
// Removes the key; the Int it mapped to, or *isNil 1 for a missing key.
std::int64_t jit_dict_remove_int(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                 std::int64_t keyWord, std::int64_t* isNil, std::uint32_t fnId,
                                 std::uint64_t ip) noexcept;
// Dictionaries of records (structs of one shape, or nil). The field block of
// the record the key maps to, null for a missing key or nil; the dictionary
// keeps it.
// The function value field `field` of the entry of the Int key `key`
// holds: its index; kJitFieldNoFunction where the field holds another value,
// kJitFieldNotStruct where the entry is missing or no struct,
// kJitFieldNullStruct for a struct without its object, and
// kJitFieldMissing where the struct lacks the field, kJitFieldHostFunction
// where it holds a host's function value: each where the interpreter's
// StructGetField fails on it, but the first and the last, which its
// CallValue fails on. A failure of the lookup itself is the library call's.
inline constexpr std::int64_t kJitFieldNoFunction = -1;
inline constexpr std::int64_t kJitFieldNotStruct = -2;
inline constexpr std::int64_t kJitFieldNullStruct = -3;
inline constexpr std::int64_t kJitFieldMissing = -4;
inline constexpr std::int64_t kJitFieldHostFunction = -5;
// One such read's field: its name and the slot where the last record read
// there held it, a guess checked by the name before use (as the
// interpreter's field sites are), so that records of one shape find the
// field without a search.
struct JitFieldSite {
    // Slots from this on are not remembered.
    static constexpr std::uint8_t kNoSlot = 255;
    const Runtime::InternedName* name = nullptr;
    std::atomic<std::uint8_t> slot{kNoSlot};
};
// A new site for the field `name`, kept for as long as the process may run
// the code that reads it.
JitFieldSite* jitNewFieldSite(const Runtime::InternedName* name);
std::int64_t jit_dict_field_function(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t key,
                                     JitFieldSite* field, std::uint32_t fnId, std::uint64_t ip) noexcept;
// The same of element i of an array whose elements are checked as read
// (JitKind::CheckedStruct), where the array holds it; an index outside the
// elements fails as the interpreter's ArrLoad does.
std::int64_t jit_array_field_function(JitDispatchTable* table, const JitArray* array, std::int64_t i,
                                      JitFieldSite* field, std::uint64_t ip) noexcept;
Runtime::StructField* jit_dict_get_fields(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                          std::int64_t keyWord, std::uint32_t fnId, std::uint64_t ip) noexcept;
// The same, frame slot `slot` taking a share of the record (nil for a
// missing key), which keeps it whatever the dictionary does.
Runtime::StructField* jit_dict_get_record(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind,
                                          std::int64_t keyWord, Runtime::Value* frame, std::int32_t slot,
                                          std::uint32_t fnId, std::uint64_t ip) noexcept;
// The field block of the record a dictionary entry's value holds, null for
// nil: for a read whose lookup compiled code made itself.
Runtime::StructField* jit_value_fields(const Runtime::Value* value) noexcept;
// Inserts or overwrites the key's value with what frame slot `slot` holds:
// that very share where take is 1 (the slot is left nil), else a copy.
void jit_dict_set_slot(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                       Runtime::Value* frame, std::int32_t slot, std::int32_t take, std::uint32_t fnId,
                       std::uint64_t ip) noexcept;
// Removes the key, whatever it mapped to.
void jit_dict_remove(JitDispatchTable* table, Runtime::DictMap* map, std::int64_t keyKind, std::int64_t keyWord,
                     std::uint32_t fnId, std::uint64_t ip) noexcept;

// Sets compiled code builds (core.setNew), held and seen as its dictionaries
// are; keys as for the dictionary helpers. A new empty set in frame slot
// `slot`, as the library makes it; its table.
Runtime::KeySet* jit_frame_new_set(Runtime::Value* frame, std::int32_t slot) noexcept;
std::int64_t jit_set_count(const Runtime::KeySet* set) noexcept;
// 1 where the key was inserted (new), 0 where it was there.
std::int64_t jit_set_insert(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                            std::uint32_t fnId, std::uint64_t ip) noexcept;
// jit_set_insert's Int insert where the set's Int index takes the key
// without a call (no growth, no new chunk; the table's
// tryEmplaceIntInLine): 1 inserted, 0 there already, or kJitSetAskTable,
// with nothing changed, where only jit_set_insert can answer. Fails never.
std::int64_t jit_set_insert_int_in_line(Runtime::KeySet* set, std::int64_t key) noexcept;
// 1 when the key is present.
std::int64_t jit_set_contains(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                              std::uint32_t fnId, std::uint64_t ip) noexcept;
// 1 when the set holds the String `key` holds (read as for
// kJitDictKeyStringValue), found by the table's own lookup; 0 when it does
// not, and kJitSetAskTable where only jit_set_contains can answer.
std::int64_t jit_set_find_text(Runtime::KeySet* set, const Runtime::Value* key) noexcept;
inline constexpr std::int64_t kJitSetAskTable = -1;
// jit_set_insert for that String key: a key the set holds is found as the
// finder above finds it, so only a new key takes the insert's own search.
std::int64_t jit_set_insert_text(JitDispatchTable* table, Runtime::KeySet* set, const Runtime::Value* key,
                                 std::uint32_t fnId, std::uint64_t ip) noexcept;
// jit_set_insert_text for a key compiled code's in-line probe found absent
// at `hash` (the hash its text keeps), with nothing since that could
// change the set: inserted without a search of its own. 1, or 0 after a
// failure, recorded as the other helpers record theirs.
std::int64_t jit_set_insert_absent_text(JitDispatchTable* table, Runtime::KeySet* set, const Runtime::Value* key,
                                        std::uint64_t hash, std::uint32_t fnId, std::uint64_t ip) noexcept;
// 1 where the key was there and is removed.
std::int64_t jit_set_remove(JitDispatchTable* table, Runtime::KeySet* set, std::int64_t keyKind, std::int64_t keyWord,
                            std::uint32_t fnId, std::uint64_t ip) noexcept;

// ---- arithmetic -------------------------------------------------------------

// The interpreter's results: -2^63 / -1 is -2^63, anything mod -1 is 0.
std::int64_t jit_int_div(JitDispatchTable* table, std::int64_t a, std::int64_t b, std::uint64_t ip) noexcept;
std::int64_t jit_int_mod(JitDispatchTable* table, std::int64_t a, std::int64_t b, std::uint64_t ip) noexcept;
// The C library's remainder; a zero divisor (either sign) throws as the
// interpreter does, a NaN one gives NaN.
double jit_float_mod(JitDispatchTable* table, double a, double b, std::uint64_t ip) noexcept;
double jit_math_absf(double x) noexcept;
double jit_math_sqrt(double x) noexcept;
double jit_math_floor(double x) noexcept;
double jit_math_ceil(double x) noexcept;
double jit_math_round(double x) noexcept;
double jit_math_sin(double x) noexcept;
double jit_math_cos(double x) noexcept;
double jit_math_tan(double x) noexcept;
double jit_math_atan(double x) noexcept;
double jit_math_asin(double x) noexcept;
double jit_math_acos(double x) noexcept;
double jit_math_sinh(double x) noexcept;
double jit_math_cosh(double x) noexcept;
double jit_math_tanh(double x) noexcept;
double jit_math_atanh(double x) noexcept;
double jit_math_exp(double x) noexcept;
double jit_math_expm1(double x) noexcept;
double jit_math_log(double x) noexcept;
double jit_math_log10(double x) noexcept;
double jit_math_ln1p(double x) noexcept;
double jit_math_deg2rad(double x) noexcept;
double jit_math_rad2deg(double x) noexcept;
double jit_math_atan2(double y, double x) noexcept;
double jit_math_pow(double a, double b) noexcept;
double jit_math_length(double a, double b) noexcept;
double jit_math_clampf(double v, double lo, double hi) noexcept;
double jit_math_dot(double a, double b, double c, double d) noexcept;
double jit_math_cross(double a, double b, double c, double d) noexcept;

// ---- output and conversion --------------------------------------------------

// debug.print as registered: the value's display text and a line feed,
// converted first and written through Stdlib::writePrintedLine, as the
// registered function writes, so lines from both keep their order. A null String is
// nil. A failure (memory for the text that runs out) is recorded as the
// registry words a failed call of it by id, at ip.
void jit_debug_print_nil(JitDispatchTable* table, std::uint64_t ip) noexcept;
void jit_debug_print_bool(JitDispatchTable* table, std::int64_t v, std::uint64_t ip) noexcept;
void jit_debug_print_int(JitDispatchTable* table, std::int64_t v, std::uint64_t ip) noexcept;
void jit_debug_print_float(JitDispatchTable* table, double x, std::uint64_t ip) noexcept;
void jit_debug_print_string(JitDispatchTable* table, const std::string* s, std::uint64_t ip) noexcept;
// ToString of an Int, a Float or a Bool: the interpreter's own conversion
// (Runtime::tryConvertToString), its text stored into the frame slot.
std::string* jit_int_to_string(Runtime::Value* frame, std::int32_t slot, std::int64_t v) noexcept;
std::string* jit_float_to_string(Runtime::Value* frame, std::int32_t slot, double x) noexcept;
std::string* jit_bool_to_string(Runtime::Value* frame, std::int32_t slot, std::int64_t v) noexcept;

// Add of two Strings: a followed by b, as joinedString makes it, into the
// frame slot. aFrom, bFrom: a slot that holds a or b and that nothing else
// reads (a library result's, or the local a StoreLocal right after writes),
// else -1; where only that slot holds the text, the sum takes it (see
// jit_lib_str_concat).
std::string* jit_string_add(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                            const std::string* b, std::int32_t bFrom) noexcept;

// A String followed by an Int's text made for it (ToString or str.fromInt
// taken at once by Add or str.concat): the sum those two steps make, into
// the frame slot of the sum, without the number's text of its own. aFrom as
// for jit_string_add; the concat form fails as str.concat's helper does.
std::string* jit_string_add_int(Runtime::Value* frame, std::int32_t slot, const std::string* a, std::int32_t aFrom,
                                std::int64_t v) noexcept;
std::string* jit_lib_str_concat_int(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                    const std::string* a, std::int32_t aFrom, std::int64_t v,
                                    std::uint64_t ip) noexcept;

// ---- string lengths and tests (bytes) ---------------------------------------

std::int64_t jit_str_len(const std::string* s) noexcept;
std::int64_t jit_str_is_empty(const std::string* s) noexcept;
std::int64_t jit_str_contains(const std::string* s, const std::string* t) noexcept;
std::int64_t jit_str_has_prefix(const std::string* s, const std::string* t) noexcept;
std::int64_t jit_str_has_suffix(const std::string* s, const std::string* t) noexcept;

// ---- the registered `str` functions themselves ----------------------------
//
// Every other `str` function compiled code calls runs through these, so
// that its answers, nil answers and failures are the library's own. Each
// passes its arguments to the registered function as they are (Strings
// are read in place, not copied). A String answer is stored in the frame slot
// and returned; a nil answer empties the slot and returns null. An Int answer
// is returned, and where the function may answer nil, *isNil says which it
// was. A failure is recorded in the table worded as the registry words a
// failed call by id (module 2 and the function's id) at ip; the result is
// then null or 0.

std::int64_t jit_lib_str_code_at(JitDispatchTable* table, const std::string* s, std::int64_t i, std::int64_t* isNil,
                                 std::uint64_t ip) noexcept;
std::int64_t jit_lib_str_count_of(JitDispatchTable* table, const std::string* s, const std::string* t,
                                  std::uint64_t ip) noexcept;
std::int64_t jit_lib_str_find(JitDispatchTable* table, const std::string* s, const std::string* t,
                              std::uint64_t ip) noexcept;
// aFrom, bFrom: the slot of a library result nothing else reads that holds
// a or b, else -1; where only that slot holds the text, the answer takes it.
std::string* jit_lib_str_concat(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* a,
                                std::int32_t aFrom, const std::string* b, std::int32_t bFrom,
                                std::uint64_t ip) noexcept;
std::string* jit_lib_str_trim(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                              std::uint64_t ip) noexcept;
std::string* jit_lib_str_upper(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                               std::uint64_t ip) noexcept;
std::string* jit_lib_str_lower(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                               std::uint64_t ip) noexcept;
std::string* jit_lib_str_from_int(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, std::int64_t v,
                                  std::uint64_t ip) noexcept;
std::string* jit_lib_str_from_code(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, std::int64_t c,
                                   std::uint64_t ip) noexcept;
std::string* jit_lib_str_take(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                              std::int64_t k, std::uint64_t ip) noexcept;
std::string* jit_lib_str_drop(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                              std::int64_t k, std::uint64_t ip) noexcept;
std::string* jit_lib_str_take_last(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                   const std::string* s, std::int64_t k, std::uint64_t ip) noexcept;
std::string* jit_lib_str_drop_last(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                   const std::string* s, std::int64_t k, std::uint64_t ip) noexcept;
std::string* jit_lib_str_repeat(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                                std::int64_t k, std::uint64_t ip) noexcept;
std::string* jit_lib_str_substring(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                   const std::string* s, std::int64_t start, std::int64_t end,
                                   std::uint64_t ip) noexcept;
std::string* jit_lib_str_sub(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot, const std::string* s,
                             std::int64_t start, std::int64_t length, std::uint64_t ip) noexcept;
std::string* jit_lib_str_replace_all(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                     const std::string* s, const std::string* from, const std::string* to,
                                     std::uint64_t ip) noexcept;
std::string* jit_lib_str_replace_first(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                       const std::string* s, const std::string* from, const std::string* to,
                                       std::uint64_t ip) noexcept;
std::string* jit_lib_str_pad_left(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                  const std::string* s, std::int64_t width, const std::string* pad,
                                  std::uint64_t ip) noexcept;
std::string* jit_lib_str_pad_right(JitDispatchTable* table, Runtime::Value* frame, std::int32_t slot,
                                   const std::string* s, std::int64_t width, const std::string* pad,
                                   std::uint64_t ip) noexcept;

}  // namespace BrackwenScript::Script::VM
