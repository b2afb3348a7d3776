#pragma once
// Test tooling: the first-person scenario's level, written as a game folder
// (the level with its META document and navigation sidecar, prop meshes, a
// dynamic-object sidecar and a sound) in the Y-up room or its Z-up twin.
//
// Every place below is given in the Y-up frame (y is up; the floor's top is
// at y = 0); At() turns it into the level's own frame. The player starts in
// lane z = -8 with a yaw of 90 degrees (+z); turned to yaw 0 it faces +x in
// both frames, and each feature sits in a lane of its own that the player
// crosses along +x:
//   z = -8: a 0.4 step from x = -2 to 1;
//   z = -4: a static crate (1 m cube, grounded) centred at x = 0, and a 2 x 2
//           hole in the floor at x 5 to 7 with nothing below it;
//   z =  0: the trigger volume "gate" (x -1 to 1, triggerOnExit) whose
//           before-chain names "prelude", an entity with no box of its own;
//   z =  4: the "play_sound" volume "chime" (x -1 to 1) with a 0.1 s WAV,
//           payload loop=yes;volume=0.5;
//   z =  8: a ladder (x 5 to 7, y 0 to 4) and, at x = -4, the mesh prop of
//           kind "dynamic_prop" (a 0.5 m cube with an enabling
//           ".dynamic.json" sidecar) whose yOffset of 1 puts its bottom 1 m
//           above the floor, which leaves it ungrounded.

#include <filesystem>
#include <string>

#include "core/vec3.h"
#include "tests/support/level_builder.h"

namespace VantaHollow::Testing {

struct FpsScenarioLevel {
    bool zUp = false;
    std::filesystem::path folder;  // the game folder everything below lives in
    std::filesystem::path level;   // folder/maps/scenario.vhbsp
    std::string soundAsset;        // as the level names it, relative to the game folder

    // A Y-up place (or direction) in the level's frame.
    [[nodiscard]] Vec3 At(Vec3 yUp) const { return zUp ? Vec3{yUp.x, yUp.z, yUp.y} : yUp; }
    // The up coordinate of a point of the level's frame.
    [[nodiscard]] float Up(Vec3 p) const { return zUp ? p.z : p.y; }

    static constexpr Vec3 kStart{-8, 0, -8};
    static constexpr float kStartYawDeg = 90.0f;
    static constexpr float kStepTop = 0.4f;
    static constexpr float kStepMinX = -2.0f;
    static constexpr Vec3 kCrateCentre{0, 0.5f, -4};
    static constexpr float kCrateHalf = 0.5f;
    static constexpr Vec3 kHoleCentre{6, 0, -4};
    static constexpr float kHoleHalf = 1.0f;
    static constexpr Vec3 kGateCentre{0, 1, 0};
    static constexpr Vec3 kChimeCentre{0, 1, 4};
    // Reaching below the floor: feet on the floor may stand a rounding error
    // under it.
    static constexpr Vec3 kVolumeHalf{1, 1.5f, 1};
    static constexpr Vec3 kLadderCentre{6, 2, 8};
    static constexpr Vec3 kLadderHalf{1, 2, 1};
    // The dynamic prop's resting centre (on the floor) and its half size; it
    // starts 1 above that.
    static constexpr Vec3 kDropRest{-4, 0.25f, 8};
    static constexpr float kDropHalf = 0.25f;
    static constexpr float kDropLift = 1.0f;
};

// The geometry alone: the room (floor slab top at y = 0, 0.5 walls around
// x and z -10 to 10, a ceiling quad at y = 4 facing down) with the hole and
// the step.
LevelBuilder FpsScenarioGeometry();

// Writes the scenario's game folder under folder; the returned record names
// what was written. Fails the calling test on a write error.
FpsScenarioLevel WriteFpsScenarioLevel(const std::filesystem::path& folder, bool zUp);

}  // namespace VantaHollow::Testing
