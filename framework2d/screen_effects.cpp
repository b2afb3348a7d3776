#include "framework2d/screen_effects.h"

namespace BrackwenFrameWork::Effects {

void Update(float) {}

}  // namespace BrackwenFrameWork::Effects
