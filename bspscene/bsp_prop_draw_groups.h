#pragma once
// The level-of-detail pieces of the prop draw groups that the per-frame LOD
// refresh shares with BspScene::RebuildPropDrawGroups (in
// bsp_prop_draw_groups.cpp).

#include <cstdint>
#include <span>
#include <string>

#include "bspscene/bsp_prop_types.h"

class BspScene;

// PickLodBand over a prop mesh's LOD ranges.
[[nodiscard]] uint32_t PickPropLodBand(std::span<const PropLodRange> ranges, float distance, int32_t previous,
                                       float hysteresis);

// With propMeshLodDebug on and next != prev, writes the LOD change line of
// prop propIndex unless one was written less than
// propMeshLodDebugMinIntervalSeconds ago; distance -1 when distance LOD is off.
void LogPropLodChange(BspScene& scene, uint32_t propIndex, int32_t prev, int32_t next, float distance,
                      const std::string& meshPath);
