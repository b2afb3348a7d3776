// Every reader against damaged files: each valid fixture cut at every byte
// offset, and a fixed-seed stream of random mutations. The point is what the
// sanitizer build sees: no read outside the bytes, no crash, no runaway
// allocation. Whatever a reader accepts is read back in full through its
// accessors, so a view that claims more than the file holds is caught too.

#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/bsp_collision_bvh.h"
#include "render3d/bsp_level_file.h"
#include "render3d/mesh_files.h"
#include "render3d/skinned_mesh_file.h"
#include "tests/render3d/exact_bytes.h"
#include "tools/level_writer.h"
#include "tools/mesh_writer.h"

namespace {

using namespace VantaHollow::Testing;

// Keeps the reads from being optimised away.
volatile float gSink = 0.0f;

bool ReadMesh1(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const MeshData mesh = ParseMesh1(bytes, errors);
    if (!mesh.ok) return false;
    float sum = 0;
    for (const MeshVertex& v : mesh.vertices) sum += v.position[0] + v.tangent[3];
    for (std::uint32_t i : mesh.indices) sum += static_cast<float>(i);
    for (const MeshExtraRecord& e : mesh.extraRecords) sum += e[23];
    gSink = sum;
    return true;
}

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
    gSink = sum;
    return true;
}

bool ReadSkinned(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const SkinnedMeshData mesh = ParseSkinnedMesh1(bytes, errors);
    if (!mesh.ok) return false;
    float sum = 0;
    for (std::size_t i = 0; i < mesh.vertexCount; ++i) sum += mesh.VertexAt(i).weights[3];
    for (std::size_t i = 0; i < mesh.indexCount; ++i) sum += static_cast<float>(mesh.IndexAt(i));
    const std::uint64_t matrices = std::uint64_t{mesh.jointsPerFrame} * mesh.frameCount;
    for (std::uint64_t i = 0; i < matrices; ++i) sum += mesh.SkinMatrixAt(i).m[3][3];
    for (std::size_t i = 0; i < mesh.clipCount; ++i) {
        const SkinnedMeshClip clip = mesh.ClipAt(i);
        // The clip's matrices, read straight from the file where it says.
        const std::uint64_t end = clip.matrixOffset + std::uint64_t{64} * mesh.jointsPerFrame * clip.frameCount;
        if (end > clip.matrixOffset) sum += bytes[end - 1];
    }
    gSink = sum;
    return true;
}

bool ReadLevel(std::span<const std::uint8_t> bytes) {
    std::ostringstream errors;
    const BspLevelView view = ParseBsp1(bytes, errors);
    if (!view.valid) return false;
    float sum = 0;
    for (std::size_t i = 0; i < view.planeCount; ++i) sum += view.PlaneAt(i).distance;
    for (std::size_t i = 0; i < view.nodeCount; ++i) sum += view.NodeAt(i).boundsMax.z;
    for (std::size_t i = 0; i < view.leafCount; ++i) sum += static_cast<float>(view.LeafAt(i).faceCount);
    for (std::size_t i = 0; i < view.faceCount; ++i) sum += static_cast<float>(view.FaceAt(i).planeIndex);
    for (std::size_t i = 0; i < view.vertexCount; ++i) sum += view.VertexAt(i).color[3];
    for (std::size_t i = 0; i < view.indexCount; ++i) sum += static_cast<float>(view.IndexAt(i));
    // The tree builder trusts the view's counts and reads leaves, faces,
    // indices and vertices through it: it must cope with whatever they say.
    for (std::uint32_t maxLeafSize : {0u, 2u}) {
        BspCollisionBvh bvh;
        (void)BuildBspCollisionBvh(view, bvh, {maxLeafSize, maxLeafSize == 0});
        for (const BspFaceBounds& b : bvh.faceBounds) sum += b.max.x;
        for (const BspBvhNode& n : bvh.nodes) sum += static_cast<float>(n.count);
    }
    gSink = sum;
    return true;
}

bool ReadNav(std::span<const std::uint8_t> bytes) {
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(bytes, &error);
    if (!nav.ok) return false;
    gSink = static_cast<float>(nav.waypoints.size() + nav.edges.size());
    return true;
}

struct Format {
    std::string_view name;
    std::vector<std::vector<std::uint8_t>> fixtures;  // valid files
    std::function<bool(std::span<const std::uint8_t>)> read;
    std::vector<std::size_t> fieldOffsets;  // 32-bit header fields worth aiming at
};

std::vector<Format> Formats() {
    Mesh1File legacy;
    legacy.legacy = true;
    legacy.extraRecords = {{1}, {2}};
    Mesh2File rich;
    rich.chunks.push_back(SubmeshChunk({{0, 3}, {1, 2}}));
    rich.chunks.push_back(LodChunk({{0, 3}}));
    rich.chunks.push_back(ClusterChunk({{.firstIndex = 0, .indexCount = 3, .submeshIndex = 1}}));
    SkinnedMesh1File clips;
    clips.clips = {{.frameCount = 2}, {.frameCount = 1}};
    Bsp1File bigger;
    for (int i = 0; i < 20; ++i) bigger.leaves.push_back({{float(i), 0, 0}, {float(i) + 1, 1, 1}, 0, 1});
    return {
        {"VHMESH1", {Mesh1File{}.Build(), legacy.Build()}, ReadMesh1, {8, 12, 40, 44, 48}},
        {"VHMESH2", {Mesh2File{}.Build(), rich.Build()}, ReadMesh2, {8, 16, 20, 24, 52, 60, 64, 76, 84, 88}},
        {"VHSKM1", {SkinnedMesh1File{}.Build(), clips.Build()}, ReadSkinned, {8, 40, 44, 48, 52, 64, 68}},
        {"VHBSP1", {Bsp1File{}.Build(), bigger.Build()}, ReadLevel, {8, 16, 20, 24, 28, 32, 36}},
        {"VHBSP_NAV1", {NavFile{}.Build()}, ReadNav, {12, 20, 24, 52, 84}},
    };
}

TEST(HostileInput, EveryCutOfEveryFixture) {
    for (const Format& format : Formats()) {
        SCOPED_TRACE(format.name);
        for (const std::vector<std::uint8_t>& file : format.fixtures) {
            ASSERT_TRUE(format.read(ExactBytes(file).Span()));
            for (std::size_t cut = 0; cut < file.size(); ++cut) {
                // No fixture ends in slack, so a cut loses bytes the file
                // needs; only a full VHMESH1 cut down far enough may still
                // read as a legacy mesh with trailing bytes.
                const ExactBytes bytes{std::span<const std::uint8_t>(file).first(cut)};
                const bool accepted = format.read(bytes.Span());
                if (format.name != "VHMESH1") {
                    EXPECT_FALSE(accepted) << "cut at " << cut;
                }
            }
        }
    }
}

TEST(HostileInput, RandomMutationsWithAFixedSeed) {
    constexpr int kRounds = 4000;
    const std::uint32_t interesting[] = {0u,          1u,          2u,          3u,          24u,         52u,
                                         0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x0AAAAAABu, 1000001u};
    for (const Format& format : Formats()) {
        SCOPED_TRACE(format.name);
        std::mt19937 rng(0x5EED);
        int accepted = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::uint8_t> file = format.fixtures[rng() % format.fixtures.size()];
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 5) {
                    case 0:  // one random byte
                        file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:  // one bit
                        file[rng() % file.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                        break;
                    case 2:    // a header count or offset set to a value that tends to break sums
                    case 3: {  // or to the file size, a quarter of it, and near it
                        const std::size_t at = format.fieldOffsets[rng() % format.fieldOffsets.size()];
                        if (at + 4 > file.size()) break;
                        const auto size = static_cast<std::uint32_t>(file.size());
                        const std::uint32_t near[] = {size, size / 4, size - 1, size + 1, size / 52, size / 64};
                        const std::uint32_t v =
                            rng() % 2 ? interesting[rng() % std::size(interesting)] : near[rng() % std::size(near)];
                        for (int b = 0; b < 4; ++b) file[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
                        break;
                    }
                    case 4:  // cut or grow the end
                        if (rng() % 2) {
                            file.resize(rng() % (file.size() + 1));
                            if (file.empty()) file.push_back(0);
                        } else {
                            file.resize(file.size() + rng() % 64, static_cast<std::uint8_t>(rng()));
                        }
                        break;
                }
            }
            if (format.read(ExactBytes(file, rng() % 4).Span())) ++accepted;
        }
        // The figure for the record: how many mutants each reader still took.
        std::cout << format.name << ": " << kRounds << " mutated inputs, " << accepted << " accepted, no crash\n";
    }
}

}  // namespace
