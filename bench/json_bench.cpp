// One side of bench/compare-json.py: reads a JSON file as text and has a
// script parse it with json.parse `count` times in one process, each tree
// dropped before the next parse (the time to free it counts). Prints the CPU
// time (user + system, seconds) of the first parse and the mean of the
// others ("warm"), timed around the parse alone: the file read and start-up
// stay outside the clock, as the other side's read and decode do. With
// --check it prints instead how many values of each kind the last tree
// holds, for comparison with the other side.
// Usage: vh_json_bench <file> <count> [--check]

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "script/stdlib/json_module.h"
#include "script/vm/heap_objects.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace {

namespace Runtime = BrackwenScript::Script::Runtime;
using Runtime::Value;

struct Counts {
    long values[7] = {};
};

void count(const Value& v, Counts& counts) {
    const auto& fields = v.asStruct()->fields;
    const std::int64_t kind = fields.find("kind")->second.asInt();
    ++counts.values[kind];
    if (kind == 5) {
        for (const Value& element : fields.find("array")->second.asArray()->values()) count(element, counts);
    } else if (kind == 6) {
        for (const auto& [key, member] : fields.find("object")->second.asDict()->map) count(member, counts);
    }
}

// The process's CPU time in seconds, user and system together.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vh_json_bench <file> <count> [--check]\n");
        return 2;
    }
    const int runs = std::atoi(argv[2]);
    const bool check = argc > 3 && std::string_view(argv[3]) == "--check";
    auto text = vh::core::ReadFileText(argv[1]);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    BrackwenScript::Script::VM::VirtualMachine vm;
    if (!BrackwenScript::Script::Stdlib::registerStdlibVM_json(vm)) return 1;
    VantaHollow::Testing::ProgramBuilder b;
    b.function("parse", 1, 1).loadLocal(0).callHost("json", "parse", 1).ret();
    const auto program = b.load();
    const Value input = Value::fromString(std::move(*text));
    double first = 0;
    double warm = 0;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuSeconds();
        {
            const Value tree = vm.callFunction(program, "parse", {input});
            if (tree.isNil()) {
                std::fprintf(stderr, "parse failed\n");
                return 1;
            }
            if (check && i + 1 == runs) {
                Counts counts;
                count(tree, counts);
                for (long n : counts.values) std::printf("%ld ", n);
                std::printf("\n");
                return 0;
            }
        }
        (i == 0 ? first : warm) += cpuSeconds() - start;
    }
    std::printf("%.9f %.9f\n", first, runs > 1 ? warm / (runs - 1) : 0.0);
    return 0;
}
