// A level's terrain files: the first byte picks which one the rest is. Even:
// the manifest, read with no heights sidecar beside it; odd: the heights
// sidecar, read beside a fixed manifest of chunks at the ids the seeds use.
// Every chunk read is then built into its mesh on both up axes, its
// collision box and its ground made, and rays cast at the ground: a manifest
// must fail with a message or succeed without one, every mesh index must name
// a vertex, and a ground hit lies within the ray's reach.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bspscene/bsp_terrain.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kFixedManifest =
    R"({"format":"VHTERRAIN_META1","chunks":[{"id":{"x":0,"y":0}},{"id":{"x":1,"y":-1},"heightScale":0.5},)"
    R"({"id":{"x":-2,"y":3},"worldSizeMeters":2}]})";

void BuildAll(const std::vector<TerrainChunk>& chunks) {
    for (const TerrainChunk& chunk : chunks) {
        for (const bool zUp : {false, true}) {
            TerrainRenderChunk mesh;
            if (!BuildTerrainChunkMesh(chunk, zUp, {1.0f, 2.0f, 3.0f}, mesh)) __builtin_trap();
            if (mesh.indices.size() % 3 != 0) __builtin_trap();
            for (const uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size()) __builtin_trap();
            const BspMetaEntity prop = MakeTerrainCollisionProp(chunk, zUp, {1.0f, 2.0f, 3.0f});
            if (!prop.collisionHalfExtents) __builtin_trap();
            const TerrainSurface ground = MakeTerrainSurface(chunk, zUp, {1.0f, 2.0f, 3.0f});
            const Vec3 down = zUp ? Vec3{0, 0, -1} : Vec3{0, -1, 0};
            const Vec3 slant = zUp ? Vec3{0.6f, 0.48f, -0.64f} : Vec3{0.6f, -0.64f, 0.48f};
            for (const Vec3 direction : {down, slant}) {
                const Vec3 origin = zUp ? Vec3{2.5f, 2.5f, 50.0f} : Vec3{2.5f, 50.0f, 2.5f};
                const TerrainRayHit hit = RaycastTerrainSurface(ground, origin, direction, 1000.0f);
                if (hit.hit && !(hit.distance > 0.0f && hit.distance <= 1000.0f)) __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vh::fuzz::QuietLog();
    const std::string manifest = (vh::fuzz::ScratchDir() / "m.vhterrain.json").string();
    const std::string heights = (vh::fuzz::ScratchDir() / "m.vhterrain.vhterrain.heights.json").string();
    std::error_code ignored;
    std::vector<TerrainChunk> chunks;
    std::string error;
    if (data[0] % 2 == 0) {
        std::filesystem::remove(heights, ignored);
        vh::fuzz::WriteScratchFile("m.vhterrain.json", data + 1, size - 1);
        const bool ok = LoadTerrainManifest(manifest, 1.0f, chunks, &error);
        if (ok == !error.empty()) __builtin_trap();
    } else {
        vh::fuzz::WriteScratchFile("m.vhterrain.json", reinterpret_cast<const std::uint8_t*>(kFixedManifest),
                                   std::char_traits<char>::length(kFixedManifest));
        vh::fuzz::WriteScratchFile("m.vhterrain.vhterrain.heights.json", data + 1, size - 1);
        TerrainHeightsMap map;
        const bool heightsOk = LoadTerrainHeights(manifest, map, &error);
        if (heightsOk == !error.empty() || (!heightsOk && !map.empty())) __builtin_trap();
        // The manifest never fails for its heights.
        if (!LoadTerrainManifest(manifest, 2.0f, chunks, &error) || chunks.size() != 3) __builtin_trap();
    }
    BuildAll(chunks);
    return 0;
}
