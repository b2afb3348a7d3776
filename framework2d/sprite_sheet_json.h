#pragma once
// The animation editor's sheet JSON: frame lists over one image of a VHSP
// sprite document. The reader turns the text into animations and the image
// reference as written; finding the image and loading it is the loader's.

#include <optional>
#include <string>
#include <vector>

#include "framework2d/sprite_anim_def.h"

struct SpriteSheetJson {
    std::string spritePath;                 // "sheetSpritePath" as written
    std::string docName;                    // "sheetDocName" as written
    std::vector<SpriteAnimDef> animations;  // in file order, textureName left empty
};

// The sheet, or nothing after logging why (path names the file in the
// messages). A sheet without animations is a failure.
std::optional<SpriteSheetJson> ParseSpriteSheetJson(const std::string& path, const std::string& text);
