// The JIT policy: settings, deny list, the logging compiler and installing it.

#include "script/jit/jit_policy.h"

#include <utility>

#include "script/vm/bytecode_program.h"
#include "script/vm/virtual_machine.h"

namespace Game::Scripting {

namespace VM = BrackwenScript::Script::VM;

namespace {

// One instance serves the whole process. installScriptJit tests enabled once, as it sets up a
// machine, while LoggingJitCompiler::compile reads log and deny at each request, so changes to
// those two also reach compilers already installed.
struct JitSettings {
    bool enabled = true;
    bool log = false;
    std::set<std::string, std::less<>> deny;
};

JitSettings& settings() {
    static JitSettings instance;
    return instance;
}

// The result is a view into the caller's text, so it must not outlive that text; a piece of blanks
// alone gives an empty view.
std::string_view withoutBlanks(std::string_view piece) {
    constexpr std::string_view kBlanks = " \t";
    const std::size_t first = piece.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // For " ab " first is 1 and the last non-blank is at 2, so the length is 2 - 1 + 1 = 2.
    return piece.substr(first, piece.find_last_not_of(kBlanks) - first + 1);
}

void write(const std::function<void(std::string_view)>& sink, const std::string& line) {
    if (sink) sink(line);
}

}  // namespace

void setScriptJitEnabled(bool enabled) { settings().enabled = enabled; }
void setScriptJitLogEnabled(bool enabled) { settings().log = enabled; }
bool scriptJitEnabled() { return settings().enabled; }
bool scriptJitLogEnabled() { return settings().log; }
const std::set<std::string, std::less<>>& scriptJitDenySet() { return settings().deny; }

void setScriptJitDenyList(const std::string& list) {
    std::set<std::string, std::less<>>& deny = settings().deny;
    deny.clear();
    std::string_view rest = list;
    while (true) {
        const std::size_t comma = rest.find(',');
        // Without a comma left, the count is npos and substr takes all the rest. "a, b,,c" gives
        // the pieces "a", " b", "" and "c", so the set holds a, b and c.
        const std::string_view name = withoutBlanks(rest.substr(0, comma));
        if (!name.empty()) deny.emplace(name);
        if (comma == std::string_view::npos) break;
        // A comma at the very end leaves rest empty; the next round finds no comma, drops the
        // empty piece and ends the loop.
        rest.remove_prefix(comma + 1);
    }
}

VmDebugBridgeState& vmDebugBridgeState() {
    static VmDebugBridgeState state;
    return state;
}

bool isVmDebugBridgeEnabled() {
    VmDebugBridgeState& state = vmDebugBridgeState();
    const std::lock_guard lock(state.mutex);
    return state.enabled;
}

LoggingJitCompiler::LoggingJitCompiler(std::unique_ptr<VM::JitCompiler> inner, JitLogSink log)
    : inner_(std::move(inner)), log_(std::move(log)) {
    if (inner_) readsBackEdges = inner_->readsBackEdges;
}

VM::JitCompileResult LoggingJitCompiler::compile(const BrackwenScript::Script::BytecodeProgram& program,
                                                 std::uint64_t functionIndex, VM::JitCallCountMap* callCounts) {
    const std::size_t functionCount = program.functions.size();
    // An index past the program's functions must not be used to read a name; the request still
    // goes on under "?".
    const std::string name = functionIndex < functionCount ? program.functions[functionIndex].name : "?";
    const bool logOn = scriptJitLogEnabled();

    if (scriptJitDenySet().contains(name)) {
        // The name is recorded only while logging is on, so a denial made with logging off doesn't
        // use up its one line. Functions that share a name share that line.
        if (logOn && loggedDenied_.insert(name).second) {
            write(log_.info, "Script: JIT denied '" + name + "' (#" + std::to_string(functionIndex) + ") by settings");
        }
        return {VM::JitCompileStatus::NotCompilable, {}};
    }

    // The machine writes the globals and the Call's arguments only into the
    // compiler it holds.
    inner_->globals = globals;
    inner_->globalsCount = globalsCount;
    inner_->hostRegistry = hostRegistry;
    inner_->arguments = arguments;
    inner_->argumentCount = argumentCount;
    VM::JitCompileResult result = inner_->compile(program, functionIndex, callCounts);
    // The arguments belong to this one request, so the backend must not keep a pointer to them
    // afterwards.
    inner_->arguments = nullptr;
    inner_->argumentCount = 0;
    // Unlike the info lines, this one doesn't depend on the log setting.
    if (result.status == VM::JitCompileStatus::InternalError) {
        write(log_.error, "Script: JIT internal error compiling '" + name + "' (#" + std::to_string(functionIndex) +
                              "); interpreter fallback");
    }

    const VM::JitDispatchTable* table = inner_->dispatchTable();
    if (logOn && table != nullptr) {
        // Callees compiled within this request come out in index order beside it.
        if (loggedCompiled_.size() < functionCount) loggedCompiled_.resize(functionCount, 0);
        for (std::size_t i = 0; i < functionCount; ++i) {
            // The table is scanned because one request can yield code for several functions: if a
            // request for 5 also compiles 2, #2 is logged first with the tag, then #5 without it.
            if (loggedCompiled_[i] != 0 || !VM::compiledCodeAvailable(*table, i)) continue;
            loggedCompiled_[i] = 1;
            write(log_.info, "Script: JIT compiled '" + program.functions[i].name + "' (#" + std::to_string(i) + ")" +
                                 (i == functionIndex ? "" : " [eager callee]"));
        }
    }
    return result;
}

void installScriptJit(VM::VirtualMachine& vm, const JitLogSink& log, const JitBackendFactory& makeInner) {
    if (!scriptJitEnabled()) {
        write(log.info, "Script: JIT disabled by settings (scriptJit=false); interpreter only");
        return;
    }
    // Tested after the setting, so when both forbid the JIT only the settings line is written.
    if (isVmDebugBridgeEnabled()) {
        write(log.info, "Script: JIT disabled while the VM debug bridge is enabled; interpreter only");
        return;
    }
    std::unique_ptr<VM::JitCompiler> inner = makeInner ? makeInner() : VM::makeJitBackendAsmJit();
    vm.enableJit(std::make_unique<LoggingJitCompiler>(std::move(inner), log));
    write(log.info, "Script: JIT enabled (AsmJit baseline; hot functions compile to native code)");
}

}  // namespace Game::Scripting
