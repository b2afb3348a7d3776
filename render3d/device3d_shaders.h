#pragma once
// The GLSL texts of the 3D layer, by ShaderId (device3d_state.h).

#include "render3d/device3d_state.h"

namespace vh::render3d {

const char* ShaderSource(int id);
bool ShaderIsVertex(int id);

}  // namespace vh::render3d
