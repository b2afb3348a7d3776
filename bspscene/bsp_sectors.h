#pragma once
// The sectors sidecar of a level (x.vhbsp.sectors.json or x.sectors.json,
// "format" "VHS_SECTORS1"): sectors with floor and ceiling heights, a light
// level and flags, and the mapping of level objects to sectors by face range.
// Values of another kind keep their defaults; only an unreadable document, a
// root that is not an object or a foreign format fail the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct BspSectorDef {
    int32_t id = -1;
    std::string name;
    float floorHeight = 0.0f;
    float ceilingHeight = 3.0f;
    float lightLevel = 1.0f;
    int32_t tag = 0;
    bool damaging = false;
    bool secret = false;
    bool sky = false;
};

struct BspSectorObjectMapping {
    int32_t objectIndex = -1;
    int32_t sectorId = -1;
    uint32_t firstFace = 0;
    uint32_t numFaces = 0;
};

struct BspSectorsSidecar {
    std::vector<BspSectorDef> sectors;
    std::vector<BspSectorObjectMapping> objectMappings;
};

struct BspSectorsFile {
    BspSectorsSidecar sidecar;
    std::filesystem::path path;  // as found on disk
};

// Reads one candidate file. Nothing with error untouched when the file is
// missing or empty (the caller tries its next candidate); nothing with a
// message when it exists but is broken.
std::optional<BspSectorsFile> ReadSectorsSidecar(const std::filesystem::path& candidate, std::string& error);
