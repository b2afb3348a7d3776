// Static and skinned mesh files: every reader the input's magic could select,
// and everything a reader accepts read back in full through its accessors, as
// a renderer uploading the mesh would.

#include <cstdint>
#include <span>
#include <sstream>

#include "render3d/mesh_files.h"
#include "render3d/skinned_mesh_file.h"

// Hands the same bytes to three parsers in turn, with no early return, so a rejection by one still
// lets the next run. The first result is checked by comparing its vector sizes with its counts;
// the other two are walked index by index up to the counts they report. The error stream is shared
// and its text is never examined.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::ostringstream errors;
    const MeshData mesh1 = ParseMesh1(bytes, errors);
    if (mesh1.ok && (mesh1.vertices.size() != mesh1.vertexCount || mesh1.indices.size() != mesh1.indexCount))
        __builtin_trap();

    // Unlike the other two parsers, this one runs only on input that passes its format test.
    if (IsMesh2Data(bytes)) {
        const Mesh2Data mesh2 = ParseMesh2(bytes, errors);
        if (mesh2.ok) {
            float sum = 0.0f;
            for (std::size_t i = 0; i < mesh2.chunkCount; ++i) sum += static_cast<float>(mesh2.ChunkAt(i).size);
            for (std::size_t i = 0; i < mesh2.vertexCount; ++i) sum += mesh2.VertexAt(i).position[0];
            for (std::size_t i = 0; i < mesh2.indexCount; ++i) sum += static_cast<float>(mesh2.IndexAt(i));
            for (std::size_t i = 0; i < mesh2.submeshCount; ++i)
                sum += static_cast<float>(mesh2.SubmeshAt(i).indexCount);
            for (std::size_t i = 0; i < mesh2.lodRangeCount; ++i)
                sum += static_cast<float>(mesh2.LodRangeAt(i).indexCount);
            for (std::size_t i = 0; i < mesh2.clusterRangeCount; ++i)
                sum += static_cast<float>(mesh2.ClusterRangeAt(i).indexCount);
            // The volatile write makes the sum observable, so the optimiser cannot drop the
            // accessor reads above.
            volatile float sink = sum;
            (void)sink;
        }
    }

    const SkinnedMeshData skinned = ParseSkinnedMesh1(bytes, errors);
    if (skinned.ok) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < skinned.vertexCount; ++i) sum += skinned.VertexAt(i).position[0];
        for (std::size_t i = 0; i < skinned.indexCount; ++i) sum += static_cast<float>(skinned.IndexAt(i));
        // Widening before the multiply keeps the product in 64 bits: 65536 joints by 65536 frames
        // would wrap to 0 in 32.
        const std::uint64_t matrices = std::uint64_t{skinned.jointsPerFrame} * skinned.frameCount;
        // The cap bounds the time per input; matrices from index 100000 on are not read.
        for (std::uint64_t i = 0; i < matrices && i < 100000; ++i) sum += skinned.SkinMatrixAt(i).m[0][0];
        for (std::size_t i = 0; i < skinned.clipCount; ++i) sum += static_cast<float>(skinned.ClipAt(i).frameCount);
        volatile float sink = sum;
        (void)sink;
    }
    return 0;
}
