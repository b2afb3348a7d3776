#pragma once
// Where things are in the demo's level, shared by the level writer and the
// program that plays the scripted route through it. Y is up; one unit is a
// metre. The hall spans x -8..8 and z -6..6 under the open sky; a balcony
// along its east wall is reached by a ladder; the goal is a lit pad in the
// west half; a sliding door in the east wall leads to a small store room.

namespace VantaHollow::Demo {

inline constexpr const char* kLevelPath = "assets/levels/demo.vhbsp";

struct Point {
    double x, y, z;
};

inline constexpr Point kPlayerStart{0.0, 0.0, 0.0};

// The balcony: its top and the x where it starts.
inline constexpr double kBalconyTop = 3.0;
inline constexpr double kBalconyEdgeX = 4.0;
// The ladder volume against the balcony's edge.
inline constexpr Point kLadderCentre{3.55, 1.7, 0.0};
inline constexpr Point kLadderHalf{0.45, 1.7, 0.7};
// The upper part of the ladder's volume, out of reach from the floor: the
// trigger "ladder_top" there tells the program that the ladder was climbed.
inline constexpr Point kLadderTopCentre{3.55, 2.7, 0.0};
inline constexpr Point kLadderTopHalf{0.45, 0.7, 0.7};

// The crate on the balcony and its half size.
inline constexpr Point kCrateOnBalcony{6.0, 3.0, 2.0};
inline constexpr double kCrateHalf = 0.25;

// The goal pad: a crate whose centre is inside this box counts.
inline constexpr Point kGoalMin{-7.0, -0.5, -2.0};
inline constexpr Point kGoalMax{-3.0, 1.5, 2.0};

// Two trigger volumes beside the player start, one on each side of a player
// standing there facing +x (yaw 0), whose picture has +z on its right. The
// route strafes with D from the start and records which one it reaches.
inline constexpr double kStrafeMarkZ = 1.8;  // the right one's centre; the left one's is -kStrafeMarkZ
inline constexpr const char* kStrafeMarkRight = "route.mark_right";
inline constexpr const char* kStrafeMarkLeft = "route.mark_left";

}  // namespace VantaHollow::Demo
