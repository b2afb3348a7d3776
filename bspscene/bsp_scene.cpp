#include "bspscene/bsp_scene.h"

WorldRaycastHit BspScene::RaycastWorld(Vec3, Vec3, float, bool) const { return WorldRaycastHit{}; }
