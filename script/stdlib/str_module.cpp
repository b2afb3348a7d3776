// The `str` module's registration table: every function in its fixed
// registration order, all plain, checked at compile time against the dense id
// table. The functions keep no state.

#include "script/stdlib/str_module.h"

#include <array>

#include "script/stdlib/stdlib_module_table.h"
#include "script/stdlib/str_functions.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

// The number in each entry equals the count of kinds that the function itself passes to
// expectArgs, so a change of parameters has to be made in both places. The array size is written
// out: an extra entry does not compile until it is raised, and it must match the real number of
// entries.
constexpr std::array<StdlibFunction, 39> kStrTable = {
    plainFn("concat", 2, Str::concat),
    plainFn("len", 1, Str::len),
    plainFn("fromInt", 1, Str::fromInt),
    plainFn("contains", 2, Str::contains),
    plainFn("isEmpty", 1, Str::isEmpty),
    plainFn("hasPrefix", 2, Str::hasPrefix),
    plainFn("hasSuffix", 2, Str::hasSuffix),
    plainFn("indexOf", 2, Str::indexOf),
    plainFn("find", 2, Str::find),
    plainFn("lastIndexOf", 2, Str::lastIndexOf),
    plainFn("replaceAll", 3, Str::replaceAll),
    plainFn("replaceFirst", 3, Str::replaceFirst),
    plainFn("countOf", 2, Str::countOf),
    plainFn("startsWithAny", 2, Str::startsWithAny),
    plainFn("endsWithAny", 2, Str::endsWithAny),
    plainFn("lines", 1, Str::lines),
    plainFn("codeAt", 2, Str::codeAt),
    plainFn("fromCode", 1, Str::fromCode),
    plainFn("bytes", 1, Str::bytes),
    plainFn("fromBytes", 1, Str::fromBytes),
    plainFn("parseInt", 1, Str::parseInt),
    plainFn("parseFloat", 1, Str::parseFloat),
    plainFn("hex", 1, Str::hex),
    plainFn("unhex", 1, Str::unhex),
    plainFn("split", 2, Str::split),
    plainFn("join", 2, Str::join),
    plainFn("sub", 3, Str::sub),
    plainFn("substring", 3, Str::substring),
    plainFn("padLeft", 3, Str::padLeft),
    plainFn("padRight", 3, Str::padRight),
    plainFn("take", 2, Str::take),
    plainFn("drop", 2, Str::drop),
    plainFn("takeLast", 2, Str::takeLast),
    plainFn("dropLast", 2, Str::dropLast),
    plainFn("repeat", 2, Str::repeat),
    plainFn("trim", 1, Str::trim),
    plainFn("upper", 1, Str::upper),
    plainFn("lower", 1, Str::lower),
    plainFn("fmt", 2, Str::fmt),
};

// The functions here take only their argument list and never see the virtual machine, so the count
// of entries that need it has to be zero.
static_assert(ModuleTableChecks::countVmAware(kStrTable) == 0);
// A name that disagrees with the id table stops the build instead of showing up when a machine is
// set up.
static_assert(ModuleTableChecks::namesCoverDenseIds("str", kStrTable));

}  // namespace

// The module name must be the same "str" that the assertion above checked, or the check would
// cover a different module than the one registered.
bool registerStdlibVM_str(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "str", kStrTable); }

}  // namespace BrackwenScript::Script::Stdlib
