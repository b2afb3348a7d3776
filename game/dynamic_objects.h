#pragma once
// The level's dynamic objects: while the first-person mode has a level, every
// mesh prop becomes a body of the game layer's physics world, and the world's
// contact events become "dynamic.collision" notifications. The operations on
// the layer's members are BrackwenGameLayer::syncDynamicObjects,
// clearDynamicObjects and postCollisionNotifications (dynamic_objects.cpp).

#include "bspscene/bsp_scene.h"

namespace VantaHollow {

// The prop's asset path is not empty and, lower-cased, contains ".vhmesh",
// ".vhmesh2" or ".vhskmesh".
bool isDynamicMeshExtension(const BspMetaEntity& prop);

}  // namespace VantaHollow
