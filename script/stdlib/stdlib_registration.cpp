/*
 * Fills a virtual machine with the standard library. One function walks a table of modules in
 * fixed order and calls each registrar; a registrar can in turn pass its own function table to the
 * shared row loop here, which adds the rows to the machine. A refusal at either level stops the
 * work and comes back as false, with no rollback.
 */
#include "script/stdlib/stdlib_registration.h"

#include <array>
#include <string>

#include "script/stdlib/arr_module.h"
#include "script/stdlib/dict_module.h"
#include "script/stdlib/fs_module.h"
#include "script/stdlib/hash_module.h"
#include "script/stdlib/json_module.h"
#include "script/stdlib/list_module.h"
#include "script/stdlib/math_module.h"
#include "script/stdlib/reflect_module.h"
#include "script/stdlib/sqlite_module.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/stdlib/str_module.h"
#include "script/stdlib/task_module.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib {

// The row's flag picks both the registration call and the pointer to wrap, since the other pointer
// in the row is null.
bool registerStdlibModule(VM::VirtualMachine& vm, std::string_view module, std::span<const StdlibFunction> table) {
    for (const StdlibFunction& f : table) {
        // Every registration gets its own function object; the core functions
        // are free functions and share no state.
        const bool added =
            f.vmAware ? vm.registerHostModuleFunctionWithVm(std::string(module), std::string(f.name), f.arity,
                                                            VM::HostFunction(f.withVm), VM::HostFunctionOrigin::Library)
                      : vm.registerHostModuleFunction(std::string(module), std::string(f.name), f.arity,
                                                      VM::PlainHostFunction(f.plain), VM::HostFunctionOrigin::Library);
        // Rows before the refused one have already been added and are not taken back, so false can
        // mean a partly registered module.
        if (!added) {
            return false;
        }
    }
    return true;
}

namespace {

using Registrar = bool (*)(VM::VirtualMachine&);

// The fixed module order.
constexpr std::array kRegistrars = {
    &registerStdlibVM_core,   &registerStdlibVM_math,   &registerStdlibVM_str,     &registerStdlibVM_arr,
    &registerStdlibVM_list,   &registerStdlibVM_dict,   &registerStdlibVM_fs,      &registerStdlibVM_hash,
    &registerStdlibVM_base64, &registerStdlibVM_sqlite, &registerStdlibVM_json,    &registerStdlibVM_debug,
    &registerStdlibVM_time,   &registerStdlibVM_task,   &registerStdlibVM_reflect,
};

}  // namespace

// If the third registrar, str, returns false, core and math have already run and arr and
// everything after it is never tried. A caller that gets false should not treat the machine as
// having the full library.
bool registerDefaultStdlibVM(VM::VirtualMachine& vm) {
    for (const Registrar registrar : kRegistrars) {
        if (!registrar(vm)) {
            return false;
        }
    }
    return true;
}

}  // namespace BrackwenScript::Script::Stdlib
