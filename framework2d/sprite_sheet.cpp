#include "framework2d/sprite_sheet.h"

// No sheet can exist before the loader does, so there is nothing to free yet.
void SpriteSheet_Free(SpriteSheet*) {}
