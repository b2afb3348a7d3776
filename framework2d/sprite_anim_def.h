#pragma once
// One animation as a sheet source defines it, before the sheet is built: the
// readers of each source fill these, the loader turns them into a SpriteSheet.

#include <cstdint>
#include <string>
#include <vector>

#include "framework2d/sprite_sheet.h"

struct SpriteAnimDef {
    std::string name;
    int32_t loop = 0;
    std::vector<SpriteFrame> frames;
    std::string textureName;  // handed to SpriteSheet_GetTexture when the sheet is built
};
