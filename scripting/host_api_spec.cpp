/*
 * Connects the table of host functions to a virtual machine. Compile-time checks over
 * kHostApiSpecRows come first, so a malformed, duplicate or misnamed row stops the build.
 * registerForVM then gives the machine one closure per row, and a script call runs that closure
 * into dispatch, which calls argumentsMatch before converting anything and throws signatureText
 * when the check fails. The closures share a single HostApi.
 */
#include "scripting/host_api_spec.h"

#include <memory>
#include <string_view>
#include <utility>

#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"

namespace Game::Scripting {
namespace {

using BrackwenScript::Script::Runtime::ValueKind;

// The row invariants that registration and dispatch rely on. That rows sharing
// a host index agree in kinds is checked against the entries in
// host_index_map.h.
consteval bool rowsAreWellFormed() {
    std::array<bool, kHostIndexCount> reached{};
    for (const HostApiSpecRow& row : kHostApiSpecRows) {
        // StringOrNil is the upper bound for result kinds, so a row using a kind added after it
        // fails here until the bound is moved. The hostIndex test also keeps the write to reached
        // below in bounds.
        if (row.signatureKind < 0 || static_cast<std::size_t>(row.signatureKind) >= kHostSignatures.size() ||
            row.resultKind > static_cast<std::uint32_t>(HostResultKind::StringOrNil) ||
            row.hostIndex >= kHostIndexCount || std::string_view(row.module).empty() ||
            std::string_view(row.function).empty()) {
            return false;
        }
        reached[row.hostIndex] = true;
    }
    for (bool r : reached) {
        if (!r) {
            return false;
        }
    }
    return true;
}
static_assert(rowsAreWellFormed(), "every row is in range and every host index is reached");

// A repeated (module, function) pair would make registration fail on every
// fresh machine.
consteval bool rowNamesAreUnique() {
    for (std::size_t i = 0; i < kHostApiSpecRows.size(); ++i) {
        const std::string_view module(kHostApiSpecRows[i].module);
        const std::string_view function(kHostApiSpecRows[i].function);
        for (std::size_t j = i + 1; j < kHostApiSpecRows.size(); ++j) {
            if (function == kHostApiSpecRows[j].function && module == kHostApiSpecRows[j].module) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rowNamesAreUnique());

// As the standard library's tables are: a pair that compiled programs may
// call by id has those ids, and a pair marked by-name-only has none, so a
// misspelt name fails here unless it is marked as well.
consteval bool rowsMatchTheDenseIds() {
    for (const HostApiSpecRow& row : kHostApiSpecRows) {
        const bool hasIds = BrackwenScript::Script::VM::findHostFunctionId(row.module, row.function).has_value();
        // The two flags must be opposites. A misspelt name finds no ids, so with byNameOnly false
        // both are false and the build fails.
        if (hasIds == row.byNameOnly) {
            return false;
        }
    }
    return true;
}
static_assert(rowsMatchTheDenseIds(), "a row's names and its by-name-only mark disagree with the dense id table");

// Kinds must match exactly: an Int is refused where a Float is declared, and a Ref matches
// nothing, so links have to be resolved by the caller.
bool hasArgKind(const HostApiSpec::Value& v, HostArgKind kind) noexcept {
    switch (kind) {
        case HostArgKind::Int:
            return v.is(ValueKind::Int);
        case HostArgKind::Float:
            return v.is(ValueKind::Float);
        case HostArgKind::String:
            return v.is(ValueKind::String);
        case HostArgKind::Dict:
            return v.is(ValueKind::Dict);
    }
    return false;
}

}  // namespace

// Each closure holds its own copy of the row and a share of the HostApi, which therefore lives as
// long as any closure does. The first refused registration ends the loop with false, and rows
// registered before it are not withdrawn here.
bool HostApiSpec::registerForVM(VirtualMachine& vm, HostApi api) {
    const auto shared = std::make_shared<const HostApi>(std::move(api));
    for (const HostApiSpecRow& row : kHostApiSpecRows) {
        auto call = [shared, row](VirtualMachine&, const std::vector<Value>& args) {
            return dispatch(*shared, row, args);
        };
        if (!vm.registerHostModuleFunctionWithVm(std::string(row.module), std::string(row.function),
                                                 argumentCount(row.signatureKind), std::move(call))) {
            return false;
        }
    }
    return true;
}

bool HostApiSpec::argumentsMatch(const HostApiSpecRow& row, const std::vector<Value>& args) {
    if (args.size() != argumentCount(row.signatureKind)) {
        return false;
    }
    if (row.signatureKind < 0 || static_cast<std::size_t>(row.signatureKind) >= kHostSignatures.size()) {
        return false;
    }
    const HostSignature& signature = kHostSignatures[static_cast<std::size_t>(row.signatureKind)];
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Value* arg = &args[i];
        // Looks through one link only, as dispatch does when it resolves the arguments. A Ref to
        // an Int passes as Int, while a Ref to another Ref, or one without a target, is still a
        // Ref and is rejected.
        if (signature.followsReference && arg->is(ValueKind::Ref) && arg->asRef() != nullptr) {
            arg = arg->asRef();
        }
        if (!hasArgKind(*arg, signature.args[i])) {
            return false;
        }
    }
    return true;
}

// A signature kind outside the table leaves just "module.function".
std::string HostApiSpec::signatureText(const HostApiSpecRow& row) {
    std::string text = std::string(row.module) + "." + row.function;
    if (row.signatureKind >= 0 && static_cast<std::size_t>(row.signatureKind) < kHostSignatures.size()) {
        text += kHostSignatures[static_cast<std::size_t>(row.signatureKind)].text;
    }
    return text;
}

}  // namespace Game::Scripting
