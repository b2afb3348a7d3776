#pragma once
// Sprite definition text: a line-oriented file naming a sheet's textures and
// defining its animations from hand-written frames, tiles of a tileset or
// evenly divided horizontal strips. Keywords (case-sensitive, first word of
// a line): TEXTURE, TEXTURE_PACK, TILESET, KEY_COLOR, TOLERANCE, SCALE,
// DEF_TILE, ANIM, ANIM_STRIP, COLLISION_RECT, FRAME, INDEX, END. A line whose
// first non-blank character is "#" is a comment. Unknown words and lines
// whose numbers do not scan are ignored without a message.
//
// DEF_TILE, ANIM_STRIP and INDEX load their texture while their line is
// parsed, with the key colour then in effect; every other texture loads when
// the sheet is built, with the final key colour.

#include "framework2d/sprite_sheet_loader.h"

// Applies one line (NUL-terminated, any length) to the load state.
void SpriteDef_ParseLine(SpriteSheetLoadState* state, const char* line);
