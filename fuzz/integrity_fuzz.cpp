// Integrity sidecars: the bytes as the ".chk" beside a bytecode file, read
// through the asset layer and checked against the file, as every program
// load does.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scripting/integrity_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string bytecodePath = [] {
        vh::fuzz::QuietLog();
        return (vh::fuzz::ScratchDir() / "scripts" / "startup.vhbc").string();
    }();
    vh::fuzz::WriteScratchFile("scripts/startup.chk", data, size);
    (void)Game::Scripting::verifyBytecodeIntegrity(bytecodePath, "VHBC program bytes");
    return 0;
}
