#include "framework2d/screen_effects.h"

namespace BrackwenFrameWork::Effects {

void Update(float) {}

void Render() {}

}  // namespace BrackwenFrameWork::Effects
