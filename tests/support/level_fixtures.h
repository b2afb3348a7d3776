#pragma once
// Test tooling: the levels, navigation sidecars and META documents that the
// level, scene, physics and first-person tests share. Every level is Y-up and
// built by LevelBuilder; set exchangeYZ on a copy for its Z-up twin.
//
// The room: floor top at y = 0 (a 0.5 slab), walls 0.5 thick outside the
// 20 x 20 floor (x and z from -10 to 10), and a ceiling quad at y = 4 facing
// down with nothing above it, so the top of the world box is the ceiling and a
// ground snap that starts 0.25 below it meets the floor first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "tests/support/level_builder.h"
#include "tools/level_writer.h"

namespace VantaHollow::Testing {

inline constexpr float kRoomHalfWidth = 10.0f;
inline constexpr float kRoomHeight = 4.0f;

LevelBuilder RoomLevel();
// The room with a step of 0.4 (x 2 to 4) and one of 0.6 (x 5 to 7), both
// spanning z -2 to 2.
LevelBuilder StepsLevel();
// The room with a 50 degree ramp (z -8 to -5) and a 60 degree ramp (z 5 to
// 8), each rising along +x from x = -2 over a run of 2.
LevelBuilder RampsLevel();
// The room whose floor has a 2 x 2 hole around the origin (x and z -1 to 1)
// with nothing below it.
LevelBuilder HoleLevel();
// The room with a slab under the ceiling across the whole width at x 3 to 5,
// its underside at y = 1.5 (0.2 thick).
LevelBuilder LowCeilingLevel();
// The room with a 2 x 2 shaft (x and z 6 to 8) going down through an opening
// in the floor to a floor of its own at y = -8, walled on four sides (kept
// below the room so that the room's ceiling stays the top of the world);
// LadderShaftMeta places the ladder.
LevelBuilder LadderShaftLevel();
// Open ground with its top at y = 0 (x and z -20 to 20) and, well below the
// top of the world (a tower at x and z 15 to 16 stands 20 high): a roofed
// room over x 5 to 9, z -3 to 3 (roof slab from y 3.4 to 3.8, a back wall at
// x 5 to 5.2); a balcony with its top at y = 3 over x -9 to -5, z -3 to 3
// (0.4 thick); a shelf at y = 1.5 over x 10 to 14, z -2 to 2, one face wound
// the other way round, so its normal faces down.
LevelBuilder RoofAndBalconyLevel();
// Places of RoofAndBalconyLevel (y up) and the up coordinate of the first
// surface below each, which a snap from there must find: in and on the
// roofed room, on, in and under the balcony, on the shelf, over open ground.
struct FloorBelowPlace {
    std::string_view name;
    Vec3 place;
    float floorUp;
};
std::span<const FloorBelowPlace> RoofAndBalconyFloors();
// A corridor along +x from x = 0 to segments * 2, 2 wide (z -1 to 1), 3 high,
// closed at both ends: each 2-long segment (floor, ceiling, side walls) is a
// leaf of its own, so a ray down its length crosses every one of them.
LevelBuilder CorridorLevel(std::uint32_t segments = 24);

enum class NavBinding { kAnyLevel, kMatching, kStale };
// Waypoints on the room floor, a ring of edges, and a stored level CRC of 0,
// the CRC of level, or a different one.
NavFile RoomNav(std::span<const std::uint8_t> level, NavBinding binding);

// Builds META documents (and selected level documents) as JSON text. Values
// are JSON fragments written as they are, so a test can put a wrong kind
// anywhere; numbers are written in the C locale.
class MetaBuilder {
public:
    MetaBuilder& Set(std::string_view key, std::string_view json);  // a root key
    MetaBuilder& Vhbsp(std::string_view levelReference);            // "vhbsp": the text
    MetaBuilder& Entity(std::string_view jsonObject);
    MetaBuilder& Light(std::string_view jsonObject);
    MetaBuilder& Material(std::string_view jsonObject);
    MetaBuilder& Controller(std::string_view jsonObject);
    MetaBuilder& PlayerStart(Vec3 pos);
    // A "ladder" trigger volume centred at pos.
    MetaBuilder& Ladder(Vec3 pos, Vec3 halfExtents);

    [[nodiscard]] std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> keys_;
    std::vector<std::string> entities_, lights_, materials_, controllers_;
};

// A floor slab (top at y = 0, x and z from -10 to 10) and nothing else: room
// above it for terrain.
LevelBuilder FloorLevel();

// The sloped terrain: a manifest of one 16 x 16 chunk at grid cell 0, 0 with a
// heights sidecar of resolution 2 (samples 1, 1, 3, 3), written into folder as
// "slope.vhterrain.json" and its sidecar. The META entity SlopeTerrain(folder
// name, place) puts its corner at place; from (-8, 0, -8) the ground covers x
// and z from -8 to 8 and rises along z from 1 to 3: its height is
// SlopeTerrainHeight(z), 2 at z = 0 and 1.5 at z = -4. False on a write error.
[[nodiscard]] bool WriteSlopeTerrain(const std::filesystem::path& folder);
[[nodiscard]] std::string SlopeTerrainEntity(std::string_view folderName, Vec3 place);
inline float SlopeTerrainHeight(float z) { return 2.0f + z / 8.0f; }

// The ladder of LadderShaftLevel (from the shaft's floor to just above the
// room's floor) and a player start at the origin.
MetaBuilder LadderShaftMeta();

[[nodiscard]] std::string JsonVec3(Vec3 v);

// Writes bytes (or text) to path, making its folders; false on failure.
bool WriteFileForTest(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool WriteFileForTest(const std::filesystem::path& path, std::string_view text);

}  // namespace VantaHollow::Testing
