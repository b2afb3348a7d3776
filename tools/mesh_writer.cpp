/*
 * Turns mesh records into the bytes of three file formats. Each Build method appends fields in
 * file order to one ByteWriter, and all three formats share the same vertex routine. The chunk
 * functions pair a finished payload with its id, and Mesh2File::Build then lays the chunks out and
 * derives their table entries. An optional override replaces only the header or table value it
 * stands for, while the bodies still follow the records held.
 */
#include "tools/mesh_writer.h"

#include <utility>

#include "tools/byte_writer.h"

namespace VantaHollow::Testing {

namespace {

// A legacy vertex ends after the colour at 24 bytes; a full one adds normal and tangent to reach
// 52.
void Vertex(ByteWriter& w, const MeshVertexRecord& v, bool legacy) {
    w.Vec(v.position);
    w.F32(v.u);
    w.F32(v.v);
    for (std::uint8_t c : v.color) w.U8(c);
    if (legacy) return;
    w.Vec(v.normal);
    for (float t : v.tangent) w.F32(t);
}

// A non-empty list is written as it stands and identities is ignored, so its length may disagree
// with the joint and frame counts in the file.
void Matrices(ByteWriter& w, const std::vector<Matrix16>& matrices, std::uint64_t identities) {
    if (matrices.empty()) {
        for (std::uint64_t k = 0; k < identities; ++k)
            for (float f : kIdentity16) w.F32(f);
        return;
    }
    for (const Matrix16& m : matrices)
        for (float f : m) w.F32(f);
}

Mesh2Chunk Chunk(std::uint32_t id, std::vector<std::uint8_t> data) {
    Mesh2Chunk chunk;
    chunk.id = id;
    chunk.data = std::move(data);
    return chunk;
}

}  // namespace

std::vector<MeshVertexRecord> SampleTriangle() {
    return {
        {.position = {0, 0, 0}, .u = 0, .v = 0, .color = {255, 0, 0, 255}},
        {.position = {1, 0, 0}, .u = 1, .v = 0, .color = {0, 255, 0, 255}},
        {.position = {0, 1, 0}, .u = 0, .v = 1, .color = {0, 0, 255, 128}},
    };
}

std::vector<std::uint8_t> Mesh1File::Build() const {
    ByteWriter w;
    w.FixedText(magic, 8);
    w.U32(version);
    w.U32(headerFlags);
    w.Bytes(headerReserved);
    w.U32(CountOr(vertexCount, vertices.size()));
    w.U32(CountOr(indexCount, indices.size()));
    w.U32(CountOr(extraRecordCount, extraRecords.size()));
    // No header field is derived from legacy; headerFlags goes out as given.
    for (const MeshVertexRecord& v : vertices) Vertex(w, v, legacy);
    for (std::uint32_t i : indices) w.U32(i);
    for (const auto& record : extraRecords) w.Bytes(record);
    w.Zeros(trailingBytes);
    return w.Take();
}

Mesh2Chunk VertexChunk(const std::vector<MeshVertexRecord>& vertices) {
    ByteWriter w;
    for (const MeshVertexRecord& v : vertices) Vertex(w, v, false);
    return Chunk(kMesh2VertexChunkId, w.Take());
}

Mesh2Chunk IndexChunk(const std::vector<std::uint32_t>& indices) {
    ByteWriter w;
    for (std::uint32_t i : indices) w.U32(i);
    return Chunk(kMesh2IndexChunkId, w.Take());
}

Mesh2Chunk SubmeshChunk(const std::vector<IndexRangeRecord>& ranges) {
    ByteWriter w;
    for (const IndexRangeRecord& r : ranges) {
        w.U32(r.material);
        w.U32(r.firstIndex);
        w.U32(r.indexCount);
        w.U32(0);
    }
    return Chunk(kMesh2SubmeshChunkId, w.Take());
}

Mesh2Chunk LodChunk(const std::vector<IndexRangeRecord>& ranges) {
    ByteWriter w;
    for (const IndexRangeRecord& r : ranges) {
        w.U32(r.firstIndex);
        w.U32(r.indexCount);
        w.U32(0);
        w.F32(r.switchDistance);
    }
    return Chunk(kMesh2LodChunkId, w.Take());
}

Mesh2Chunk ClusterChunk(const std::vector<IndexRangeRecord>& ranges) {
    ByteWriter w;
    for (const IndexRangeRecord& r : ranges) {
        w.U32(r.firstIndex);
        w.U32(r.indexCount);
        w.U32(r.submeshIndex);
        w.Zeros(28);
    }
    return Chunk(kMesh2ClusterChunkId, w.Take());
}

Mesh2Chunk RawChunk(std::uint32_t id, std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // The pattern runs 1, 8, 15 and so on, wrapping at 256, so neighbouring bytes differ and data
    // read from a slightly wrong offset shows.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return Chunk(id, std::move(data));
}

std::vector<std::uint8_t> Mesh2File::Build() const {
    constexpr std::uint64_t kHeader = 52;
    ByteWriter w;
    w.FixedText(magic, 8);
    w.U32(version);
    w.U32(headerFlags);
    w.U64(chunkTableOffset ? *chunkTableOffset : kHeader);
    w.U32(CountOr(chunkCount, chunks.size()));
    w.Bytes(headerReserved);
    // Data starts right after the 24-byte table entries: the two default chunks begin at 52 + 48 =
    // 100 and, after 156 bytes of vertices, at 256.
    std::uint64_t dataAt = kHeader + 24 * chunks.size();
    for (const Mesh2Chunk& c : chunks) {
        w.U32(c.id);
        w.U32(0);
        w.U64(c.offset ? *c.offset : dataAt);
        w.U64(c.size ? *c.size : c.data.size());
        // Advances by the real data size, so an overridden offset or size in one entry does not
        // shift the later ones.
        dataAt += c.data.size();
    }
    for (const Mesh2Chunk& c : chunks) w.Bytes(c.data);
    w.Zeros(trailingBytes);
    return w.Take();
}

std::vector<std::uint8_t> SkinnedMesh1File::Build() const {
    ByteWriter w;
    w.FixedText(magic, 7);
    w.U8(magicPad);
    w.U32(version);
    w.U32(0);
    w.Vec(boundsMin);
    w.Vec(boundsMax);
    w.U32(CountOr(vertexCount, vertices.size()));
    w.U32(CountOr(indexCount, indices.size()));
    w.U32(jointsPerFrame);
    w.U32(frameCount);
    w.F32(framesPerSecond);
    w.F32(duration);
    w.U32(CountOr(clipCount, clips.size()));
    const std::size_t clipTableField = w.Size();
    w.U32(0);
    for (const SkinnedVertexRecord& v : vertices) {
        Vertex(w, v.base, false);
        for (std::uint16_t j : v.joints) w.U16(j);
        for (std::uint8_t weight : v.weights) w.U8(weight);
    }
    for (std::uint32_t i : indices) w.U32(i);
    Matrices(w, matrices, std::uint64_t{jointsPerFrame} * frameCount);

    const auto tableAt = static_cast<std::uint32_t>(w.Size());
    // The table's position is known only once the matrices are written, so the placeholder is
    // patched here; without clips or an override it stays 0.
    w.PatchU32(clipTableField, clipTableOffset ? *clipTableOffset : clips.empty() ? 0 : tableAt);
    // Each entry takes 32 + 4 + 8 + 4 = 48 bytes, and the first clip's matrices follow the whole
    // table.
    std::uint64_t matricesAt = tableAt + 48 * clips.size();
    for (const SkinnedClipRecord& clip : clips) {
        w.Zeros(32);
        w.U32(clip.frameCount);
        w.Zeros(8);
        w.U32(clip.matrixOffset ? *clip.matrixOffset : static_cast<std::uint32_t>(matricesAt));
        // Must match what Matrices writes for this clip below, at 64 bytes per matrix: an empty
        // list with two joints and one frame advances by 128.
        matricesAt += clip.matrices.empty() ? 64ull * jointsPerFrame * clip.frameCount : 64 * clip.matrices.size();
    }
    for (const SkinnedClipRecord& clip : clips)
        Matrices(w, clip.matrices, std::uint64_t{jointsPerFrame} * clip.frameCount);
    w.Zeros(trailingBytes);
    return w.Take();
}

}  // namespace VantaHollow::Testing
