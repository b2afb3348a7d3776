#pragma once
// The sky around the first-person view: a spherical cap of unit directions
// (y up, ring 0 at the pole) carrying an equirectangular panorama and a
// vertical colour gradient, scaled and moved to the camera at every draw.
// The geometry is rebuilt only when a setter changes a value; a frame only
// rewrites the positions and submits one indexed draw.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "render3d/device3d.h"

// The panorama a level gets when its sky section names none, or when the
// one it names cannot be loaded.
inline constexpr const char* kDefaultSkyDomeTexture = "assets/materials/citrus_orchard_road_puresky.png";

class BspSkyDomeMesh {
public:
    // Each clamps (segments 8..2048, rings 2..2048, phiMaxDeg 30..179, vMax
    // 0.05..1) and marks the mesh dirty only when a stored value changes.
    void SetResolution(int32_t segments, int32_t rings);
    void SetPhiMaxDeg(float degrees);
    void SetVMax(float vMax);
    // Rebuilds directions, texture coordinates, colours and indices when dirty.
    void Rebuild();
    // Nothing without a device; rebuilds when dirty, places every vertex at
    // centre + radius (p.x xAxis + p.y up + p.z zAxis) with the radius at
    // least 1, and draws.
    void Draw(GraphicsDevice* device, VYR_Texture* texture, const Vec3& centre, const Vec3& up, const Vec3& xAxis,
              const Vec3& zAxis, float radius);

    int32_t segments = 256;
    int32_t rings = 128;
    float phiMaxDeg = 135.0f;
    float vMax = 0.5f;
    bool dirty = true;
    std::vector<Vec3> unitPositions;     // (segments + 1) x (rings + 1)
    std::vector<VYR3D_Vertex> vertices;  // positions rewritten at each draw
    std::vector<uint32_t> indices;       // 12 per cell: both windings
};

class BspSkyDome {
public:
    BspSkyDome() = default;
    BspSkyDome(const BspSkyDome&) = delete;
    BspSkyDome& operator=(const BspSkyDome&) = delete;
    ~BspSkyDome();

    // Nothing without a device or while disabled. Draws with the sky texture,
    // else with a 2 x 2 white one made on first need (the gradient alone).
    void Draw(GraphicsDevice* device, const Vec3& camera, const Vec3& up, const Vec3& xAxis, const Vec3& zAxis,
              float radius);
    // Disabled, both textures released, the mesh back to its defaults.
    void Reset();

    bool enabled = false;
    float centerOffsetUp = 0.0f;  // along the up axis given to Draw
    std::string texturePath;      // the name last set up; empty while disabled
    // The level's last texture request; while a level repeats it, what it
    // gave is kept, nothing included.
    struct TextureRequest {
        std::string name;
        std::filesystem::path metaPath;
        GraphicsDevice* device = nullptr;
        bool valid = false;
        bool operator==(const TextureRequest&) const = default;
    };
    TextureRequest lastRequest;
    VYR_Texture* texture = nullptr;
    VYR_Texture* whiteTexture = nullptr;
    BspSkyDomeMesh mesh;
};

struct SkyDomeTextureContext {
    std::filesystem::path metaPath;  // the level's meta file; empty for none
    GraphicsDevice* device = nullptr;
};

// Tries the name, then for a ".vhtex" name (any case) the same stem with
// ".png", ".jpg", ".jpeg" and ".bmp"; each is looked up beside the level
// first, then through the asset layer. The first that loads is returned;
// resolved holds the last path tried. Null, after resolving the first
// candidate, without a device.
VYR_Texture* LoadSkyDomeTexture(const SkyDomeTextureContext& context, const std::string& name, std::string* resolved);

// How many texture loads LoadSkyDomeTexture has asked for in this process.
[[nodiscard]] uint64_t SkyDomeTextureLoadCountForTesting();
