#pragma once
// The level's world vertices kept on the GPU across frames, so a world draw
// hands the 3D layer only the indices it draws. Main thread only.

#include <cstdint>

#include "render3d/device3d.h"

class BspScene;

// Draws indices into the scene's world vertices (the NT form when the scene
// has it) from the scene's kept copy on this device, uploading it first when
// there is none yet, when the world vertices were replaced (another list or
// count, a reload) or when the device lost it. False when nothing could be
// kept: the caller then draws from the CPU list.
bool DrawWorldFromKeptMesh(BspScene& scene, GraphicsDevice* device, VYR_Texture* albedo, VYR_Texture* normal,
                           const uint32_t* indices, int indexCount);
