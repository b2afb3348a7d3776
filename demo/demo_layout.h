#pragma once
// Where things are in the demo's level, shared by the level writer and the
// program that plays the scripted route through it. Y is up; one unit is a
// metre. The hall spans x -8..8 and z -6..6 under the open sky; a balcony
// along its east wall is reached by a ladder; the goal is a lit pad in the
// west half; a sliding door in the east wall leads to a small store room.

namespace VantaHollow::Demo {

inline constexpr const char* kLevelPath = "assets/levels/demo.vhbsp";
// The particle effect of the first-person mode's preset 1, which the program
// fires when a crate comes to rest on the pad.
inline constexpr const char* kSparksEffectPath = "assets/particles/effects/pfx_sparks_burst.pfx.json";
inline constexpr int kSparksPreset = 1;

struct Point {
    double x, y, z;
};

inline constexpr Point kPlayerStart{0.0, 0.0, 0.0};

// The balcony: its top and the x where it starts.
inline constexpr double kBalconyTop = 3.0;
inline constexpr double kBalconyEdgeX = 4.0;
// The ladder volume against the balcony's edge, north of the straight walk
// from the start to the door (z = 0), so that walk never climbs.
inline constexpr Point kLadderCentre{3.55, 1.7, 3.5};
inline constexpr Point kLadderHalf{0.45, 1.7, 0.7};
// The upper part of the ladder's volume, out of reach from the floor: the
// trigger "ladder_top" there tells the program that the ladder was climbed,
// and leaving it downwards that it was climbed down.
inline constexpr Point kLadderTopCentre{kLadderCentre.x, 2.7, kLadderCentre.z};
inline constexpr Point kLadderTopHalf{0.45, 0.7, 0.7};

// The crates as authored (each lands on the first surface below) and their
// half size: one on the balcony, one on the store room's floor.
inline constexpr Point kCrateOnBalcony{6.0, 3.0, 2.0};
inline constexpr Point kCrateInStore{12.0, 0.0, 1.5};
inline constexpr double kCrateHalf = 0.25;

// The goal pad: a thin lit plate. A crate counts once it rests with its
// centre over the plate, on it or on a crate lying on it.
inline constexpr Point kPadMin{-6.5, 0.0, -1.5};
inline constexpr Point kPadMax{-3.5, 0.05, 1.5};

// Two trigger volumes beside the player start, one on each side of a player
// standing there facing +x (yaw 0), whose picture has +z on its right. The
// route strafes with D from the start and records which one it reaches.
inline constexpr double kStrafeMarkZ = 1.8;  // the right one's centre; the left one's is -kStrafeMarkZ
inline constexpr const char* kStrafeMarkRight = "route.mark_right";
inline constexpr const char* kStrafeMarkLeft = "route.mark_left";

}  // namespace VantaHollow::Demo
