// Sprite sheets: the loader chooses between sheet JSON, sprite documents and
// definition text by the file's name and bytes; the first input byte picks
// the name, the rest is the file. Loaded on a headless device, with the
// images the seeds name written beside the sheet, so a sheet goes on past
// its first image to its frames, strips and tilesets.

#include <cstdint>

#include "framework2d/sprite_sheet.h"
#include "framework2d/sprite_sheet_loader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/headless_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vh::fuzz::QuietLog();
    GraphicsDevice* device =
        vh::fuzz::HeadlessDevice({"sprites/hero.png", "sprites/tiles.png", "sprites/strip.png", "sprites/walk.png"});
    static const char* const kNames[] = {"sprites/hero.json", "sprites/hero.vhsprite", "sprites/hero.txt",
                                         "sprites/hero.vyr"};
    const std::string path = vh::fuzz::WriteScratchFile(kNames[data[0] % 4], data + 1, size - 1);
    if (SpriteSheet* sheet = SpriteSheet_Load(device, path.c_str())) SpriteSheet_Free(sheet);
    return 0;
}
