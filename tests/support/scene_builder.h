#pragma once
// Test tooling: level scenes made in memory, without files. A box room (a
// floor and four walls, each a leaf under a small tree), prop batches and
// items, a terrain chunk, a nested instance, and a meta document with fog,
// fog volumes, lights and a shadows section.

#include <cstdint>
#include <string>

#include "bspscene/bsp_scene.h"
#include "tools/level_writer.h"

namespace VantaHollow::Testing {

// Puts a level file into the scene: its bytes, view, index table and
// material batches. False when the bytes do not parse.
bool SetSceneLevel(BspScene& scene, const Bsp1File& file);

// The room spans x and z in -half..half and y in 0..height (Y up). Leaves:
// 0 the floor (material 1), 1 to 4 the walls at x = +half, x = -half,
// z = +half, z = -half (material 2). Nodes: 0 over {1, 2}; 1 over leaves 0
// and 1; 2 over leaf 2 and node 3; 3 over leaves 3 and 4.
Bsp1File BoxRoomFile(float half = 10.0f, float height = 4.0f);
void BuildBoxRoom(BspScene& scene, float half = 10.0f, float height = 4.0f);

// A batch of a box's 8 vertices per item; plain and/or normal-mapped vertices.
uint32_t AddPropBatch(BspScene& scene, VYR_Texture* texture, bool plainVertices = true, bool ntVertices = true);

// A prop of the given kind placed at the box's centre, drawn by one item of
// the batch (36 indices). withCollider: the box also becomes its collider
// (the item's bounds index); the item's own bounds are the box either way.
// Returns the prop index.
uint32_t AddBoxProp(BspScene& scene, uint32_t batch, Vec3 min, Vec3 max, const std::string& kind = "prop",
                    bool withCollider = true);

void AddTerrainChunk(BspScene& scene, Vec3 min, Vec3 max);
// A nested box room, placed by translation.
void AddNestedInstance(BspScene& scene, Vec3 offset);

// Fog (exponential, end 80), two fog volumes (one with its own fog), a point,
// a spot and a sun light, and a shadows section.
BspSceneMeta AtmosphereMeta();

}  // namespace VantaHollow::Testing
