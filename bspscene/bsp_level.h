#pragma once
// BspLevel: one loaded level file, as the `bsp` script module keeps it by
// handle. The level reader arrives with the scene; until then a level holds
// only the path it was asked for.

#include <string>

struct BspLevel {
    std::string path;
};
