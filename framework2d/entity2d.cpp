#include "framework2d/entity2d.h"

namespace BrackwenFrameWork::Entity2D {

void Step(double) {}

void Render() {}

bool IsAutoRenderEnabled() { return true; }

}  // namespace BrackwenFrameWork::Entity2D
