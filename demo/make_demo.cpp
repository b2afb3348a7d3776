// Writes the demo game into its folder at build time: the program in both
// forms (played, and the scripted route) with their integrity sidecars, and
// the generated level, props, pictures and sounds.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/demo_assets.h"
#include "demo/demo_program.h"
#include "tools/integrity_sidecar_writer.h"

namespace {

bool WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteProgram(const std::filesystem::path& game, const std::string& name, bool route) {
    const std::vector<uint8_t> program = VantaHollow::Demo::BuildDemoProgram(route);
    const std::string relative = "scripts/" + name;
    return WriteBytes(game / (relative + ".vhbc"), std::string(program.begin(), program.end())) &&
           WriteBytes(game / (relative + ".chk"),
                      VantaHollow::Testing::MakeIntegritySidecar(program, relative + ".vhbc"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <game folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path game = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(game / "scripts", ec);
    if (!WriteProgram(game, "startup", false) || !WriteProgram(game, "route", true)) {
        std::fprintf(stderr, "make_demo: cannot write into %s\n", (game / "scripts").c_str());
        return 1;
    }
    std::string error;
    if (!VantaHollow::Demo::WriteDemoAssets(game, &error)) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
