// The settings file: read as the program entry reads "game_settings.json",
// every field taken from it, and the record written back out.

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string path = vh::fuzz::WriteScratchFile("game_settings.json", data, size);
    Game::Settings settings;
    if (settings.load(path.c_str())) {
        settings.writeToJson();
        (void)settings.save((vh::fuzz::ScratchDir() / "saved_settings.json").c_str());
    }
    return 0;
}
