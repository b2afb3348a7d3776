// The mesh and skinned-mesh readers against damaged files, through the shared
// checks of tests/support/hostile_input_checks.h: each valid fixture cut at
// every byte offset, and a fixed-seed stream of random mutations.

#include <cstdint>
#include <span>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/mesh_files.h"
#include "render3d/skinned_mesh_file.h"
#include "tests/support/hostile_input_checks.h"
#include "tools/mesh_writer.h"

namespace {

using namespace VantaHollow::Testing;

// Returns false for a refused file. For an accepted one it touches the parsed vertices, indices
// and extra records, so that a count which disagrees with the stored data shows up as a bad read.
bool ReadMesh1(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const MeshData mesh = ParseMesh1(bytes, errors);
    if (!mesh.ok) return false;
    float sum = 0;
    for (const MeshVertex& v : mesh.vertices) sum += v.position[0] + v.tangent[3];
    for (std::uint32_t i : mesh.indices) sum += static_cast<float>(i);
    // Index 23 is the last byte of a 24-byte extra record.
    for (const MeshExtraRecord& e : mesh.extraRecords) sum += e[23];
    // Storing the sum gives the loops a use outside the function; without one the compiler could
    // drop the reads as dead code.
    gHostileInputSink = sum;
    return true;
}

// Mesh2Data is a view into the bytes, so the records are read here, through the accessors: each
// table is walked up to its own count, and the payload byte by byte.
bool ReadMesh2(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const Mesh2Data mesh = ParseMesh2(bytes, errors);
    if (!mesh.ok) return false;
    float sum = 0;
    for (std::size_t i = 0; i < mesh.chunkTableCount; ++i) sum += static_cast<float>(mesh.ChunkAt(i).id);
    for (std::size_t i = 0; i < mesh.payloadSize; ++i) sum += mesh.payload[i];
    for (std::size_t i = 0; i < mesh.vertexCount; ++i) sum += mesh.VertexAt(i).tangent[3];
    for (std::size_t i = 0; i < mesh.indexCount; ++i) sum += static_cast<float>(mesh.IndexAt(i));
    for (std::size_t i = 0; i < mesh.submeshCount; ++i) sum += static_cast<float>(mesh.SubmeshAt(i).passedOnTail[3]);
    for (std::size_t i = 0; i < mesh.lodRangeCount; ++i) sum += mesh.LodRangeAt(i).passedOn[7];
    for (std::size_t i = 0; i < mesh.clusterRangeCount; ++i) sum += mesh.ClusterRangeAt(i).passedOn[27];
    gHostileInputSink = sum;
    return true;
}

bool ReadSkinned(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const SkinnedMeshData mesh = ParseSkinnedMesh1(bytes, errors);
    if (!mesh.ok) return false;
    float sum = 0;
    for (std::size_t i = 0; i < mesh.vertexCount; ++i) sum += mesh.VertexAt(i).weights[3];
    for (std::size_t i = 0; i < mesh.indexCount; ++i) sum += static_cast<float>(mesh.IndexAt(i));
    // Widened before multiplying: a 32-bit product of 65536 joints and 65536 frames would wrap to
    // 0 and skip the loop.
    const std::uint64_t matrices = std::uint64_t{mesh.jointsPerFrame} * mesh.frameCount;
    for (std::uint64_t i = 0; i < matrices; ++i) sum += mesh.SkinMatrixAt(i).m[3][3];
    for (std::size_t i = 0; i < mesh.clipCount; ++i) {
        // A matrix takes 64 bytes (4 x 4 floats), so a clip with 2 frames of 3 joints ends 384
        // bytes after its offset.
        const SkinnedMeshClip clip = mesh.ClipAt(i);
        // The clip's matrices, read straight from the file where it says.
        const std::uint64_t end = clip.matrixOffset + std::uint64_t{64} * mesh.jointsPerFrame * clip.frameCount;
        // A clip without matrices has its end at its offset and nothing to read; otherwise end - 1
        // is the last byte it claims.
        if (end > clip.matrixOffset) sum += bytes[end - 1];
    }
    gHostileInputSink = sum;
    return true;
}

std::vector<HostileInputFormat> Formats() {
    Mesh1File legacy;
    legacy.legacy = true;
    legacy.extraRecords = {{1}, {2}};
    Mesh2File rich;
    // Both submeshes end at index 3, and the cluster names submesh 1, the last of the two. With
    // the lod chunk, this brings the optional tables into the cuts and mutations.
    rich.chunks.push_back(SubmeshChunk({{0, 3}, {1, 2}}));
    rich.chunks.push_back(LodChunk({{0, 3}}));
    rich.chunks.push_back(ClusterChunk({{.firstIndex = 0, .indexCount = 3, .submeshIndex = 1}}));
    SkinnedMesh1File clips;
    clips.clips = {{.frameCount = 2}, {.frameCount = 1}};
    return {
        // A full VHMESH1 cut down far enough may still read as a legacy mesh
        // with trailing bytes.
        {"VHMESH1", {Mesh1File{}.Build(), legacy.Build()}, ReadMesh1, {8, 12, 40, 44, 48}, true},
        {"VHMESH2", {Mesh2File{}.Build(), rich.Build()}, ReadMesh2, {8, 16, 20, 24, 52, 60, 64, 76, 84, 88}},
        {"VHSKM1", {SkinnedMesh1File{}.Build(), clips.Build()}, ReadSkinned, {8, 40, 44, 48, 52, 64, 68}},
    };
}

TEST(HostileInput, EveryCutOfEveryFixture) { ExpectEveryCutRefused(Formats()); }

TEST(HostileInput, RandomMutationsWithAFixedSeed) { ReadRandomMutations(Formats()); }

}  // namespace
