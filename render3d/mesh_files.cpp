/*
 * Reads two binary mesh formats from a byte span and reports problems as text lines on the
 * caller's stream. The first format is copied into vectors, so its result stands apart from the
 * input. The second is only validated and described by pointers into the input, which must
 * therefore outlive the result; its records are copied out one at a time by the accessors at the
 * end. Both parsers check sizes and ranges before filling the result, and set ok as the last step,
 * so callers test ok before using anything else.
 */
#include "render3d/mesh_files.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/byte_reader.h"
#include "core/file_records.h"

using vh::core::LoadRecord;
using vh::core::LoadU32;
using vh::core::LoadU64;

// Record counts come from dividing chunk sizes by these constants, while records are loaded as
// whole structs. Padding or a new field in a struct would make the two disagree, so the build
// stops instead.
static_assert(sizeof(Mesh2ChunkEntry) == kMesh2ChunkEntrySize);
static_assert(sizeof(Mesh2Submesh) == kMesh2SubmeshSize);
static_assert(sizeof(Mesh2LodRange) == kMesh2LodRangeSize);
static_assert(sizeof(Mesh2ClusterRange) == kMesh2ClusterRangeSize);
static_assert(sizeof(MeshExtraRecord) == 24);

namespace {

// Both formats share this size and the magic, version and flags in the first 16 bytes. After that
// they differ: format 1 keeps its counts at bytes 40, 44 and 48, format 2 its table offset at 16
// and chunk count at 24.
constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kLegacyVertexSize = 24;  // position, uv, colour: the head of MeshVertex
// The closing zero is the eighth byte of the magic and is compared too.
constexpr char kMesh1Magic[8] = {'V', 'H', 'M', 'E', 'S', 'H', '1', '\0'};
constexpr char kMesh2Magic[8] = {'V', 'H', 'M', 'E', 'S', 'H', '2', '\0'};

// Numbers go through to_string: the caller's stream may be set to hex.
std::string Dec(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// The file holds no flag for its vertex layout, so the layout is deduced from the file size: the
// full record if that many bytes are there, otherwise the shorter legacy one. Vertices, indices
// and extra records follow the header in that order without gaps.
MeshData ParseMesh1(std::span<const std::uint8_t> bytes, std::ostream& errors) {
    MeshData mesh;
    const std::uint64_t size = bytes.size();
    if (size < kHeaderSize) {
        errors << "VHMESH1: truncated header\n";
        return mesh;
    }
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMesh1Magic, sizeof kMesh1Magic) != 0) {
        errors << "VHMESH1: bad magic\n";
        return mesh;
    }
    const std::uint32_t version = LoadU32(p + 8);
    if (version != 1) {
        errors << "VHMESH1: unsupported version " << Dec(version) << "\n";
        return mesh;
    }
    const std::uint64_t v = LoadU32(p + 40);
    const std::uint64_t i = LoadU32(p + 44);
    const std::uint64_t e = LoadU32(p + 48);
    // 32-bit counts times small record sizes stay far below 2^64, so both
    // sizes are always representable.
    const std::uint64_t tail = 4 * i + sizeof(MeshExtraRecord) * e;
    const std::uint64_t fullSize = kHeaderSize + sizeof(MeshVertex) * v + tail;
    // With 3 vertices, 3 indices and no extra records the tail is 12 bytes and the legacy size 52
    // + 72 + 12 = 136.
    const std::uint64_t legacySize = kHeaderSize + kLegacyVertexSize * v + tail;
    // The full layout wins whenever the file is long enough for it. A size between the two is read
    // as legacy, and the surplus is reported as trailing bytes.
    const bool fullFits = fullSize <= size;
    if (!fullFits && legacySize > size) {
        errors << "VHMESH1: truncated payload (file=" << Dec(size) << ")\n";
        errors << "VHMESH1: expected full bytes=" << Dec(fullSize) << "\n";
        errors << "VHMESH1: expected legacy bytes=" << Dec(legacySize) << "\n";
        return mesh;
    }
    const std::uint64_t used = fullFits ? fullSize : legacySize;
    // Surplus bytes only cause a warning; parsing goes on and ok still becomes true.
    if (used != size) errors << "VHMESH1: warning: trailing bytes=" << Dec(size - used) << "\n";

    std::memcpy(mesh.magic, p, 8);
    mesh.version = version;
    mesh.headerFlags = LoadU32(p + 12);
    std::memcpy(mesh.headerReserved, p + 16, sizeof mesh.headerReserved);
    mesh.vertexCount = static_cast<std::uint32_t>(v);
    mesh.indexCount = static_cast<std::uint32_t>(i);
    mesh.extraRecordCount = static_cast<std::uint32_t>(e);

    const std::uint8_t* at = p + kHeaderSize;
    // The size check above bounds the counts by the file's length, so a corrupt count is rejected
    // before it can cause a huge allocation.
    mesh.vertices.resize(v);
    if (fullFits) {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes; the same guard protects the two copies below.
        if (v != 0) std::memcpy(mesh.vertices.data(), at, sizeof(MeshVertex) * v);
        at += sizeof(MeshVertex) * v;
    } else {
        // The legacy record is the first three fields of MeshVertex; normal
        // and tangent keep the defaults (0, 1, 0) and (1, 0, 0, 1).
        for (MeshVertex& vertex : mesh.vertices) {
            std::memcpy(vertex.position, at, sizeof vertex.position);
            std::memcpy(vertex.uv, at + 12, sizeof vertex.uv);
            std::memcpy(vertex.color, at + 20, sizeof vertex.color);
            at += kLegacyVertexSize;
        }
    }
    mesh.indices.resize(i);
    if (i != 0) std::memcpy(mesh.indices.data(), at, 4 * i);
    at += 4 * i;
    mesh.extraRecords.resize(e);
    if (e != 0) std::memcpy(mesh.extraRecords.data(), at, sizeof(MeshExtraRecord) * e);
    mesh.ok = true;
    return mesh;
}

// Looks at the magic alone, with the length tested first so that a short span is never read past
// its end. A true result does not promise that ParseMesh2 accepts the data, since that also needs
// a full header, version 2 and valid chunks.
bool IsMesh2Data(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kMesh2Magic && std::memcmp(bytes.data(), kMesh2Magic, sizeof kMesh2Magic) == 0;
}

namespace {

// Checks a table of index ranges against the index count; the record's first
// index and count sit at firstOffset and firstOffset + 4.
bool RangesInBounds(const std::uint8_t* table, std::uint64_t count, std::size_t recordSize, std::size_t firstOffset,
                    std::uint32_t indexCount, const char* what, std::ostream& errors) {
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint8_t* record = table + k * recordSize;
        const std::uint32_t first = LoadU32(record + firstOffset);
        const std::uint32_t n = LoadU32(record + firstOffset + 4);
        // Subtracting after the first test avoids the wrap that first + n could have in 32 bits.
        // With 12 indices, first 6 and count 6 pass, count 7 fails, and an empty range at 12
        // passes.
        if (first > indexCount || indexCount - first < n) {
            errors << "VHMESH2: " << what << " index range out of bounds at index " << Dec(k) << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace

// Works in stages, each relying on the one before: header, chunk table, the bounds of each chunk,
// record sizes, then the index ranges inside the optional chunks. Vertex and index chunks are
// required; submesh, lod and cluster chunks may be absent and then count as zero records.
Mesh2Data ParseMesh2(std::span<const std::uint8_t> bytes, std::ostream& errors) {
    Mesh2Data mesh;
    const std::uint64_t size = bytes.size();
    if (size < kHeaderSize) {
        errors << "VHMESH2: truncated header\n";
        return mesh;
    }
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMesh2Magic, sizeof kMesh2Magic) != 0) {
        errors << "VHMESH2: bad magic\n";
        return mesh;
    }
    const std::uint32_t version = LoadU32(p + 8);
    if (version != 2) {
        errors << "VHMESH2: unsupported version " << Dec(version) << "\n";
        return mesh;
    }
    const std::uint64_t tableOffset = LoadU64(p + 16);
    const std::uint32_t chunkCount = LoadU32(p + 24);
    if (chunkCount == 0) {
        errors << "VHMESH2: chunk table is empty\n";
        return mesh;
    }
    // 24 * a 32-bit count cannot wrap in 64 bits.
    if (tableOffset > size || size - tableOffset < kMesh2ChunkEntrySize * std::uint64_t{chunkCount}) {
        errors << "VHMESH2: truncated chunk table\n";
        return mesh;
    }
    const std::uint8_t* table = p + tableOffset;
    std::optional<Mesh2ChunkEntry> vertexChunk, indexChunk, submeshChunk, lodChunk, clusterChunk;
    for (std::uint32_t k = 0; k < chunkCount; ++k) {
        const Mesh2ChunkEntry entry = LoadRecord<Mesh2ChunkEntry>(table, k);
        // Offsets count from the start of the file. The test covers each entry, including those
        // with unknown ids or repeated ones, so one bad entry rejects the file even if its chunk
        // would be ignored.
        if (entry.offset > size || size - entry.offset < entry.size) {
            errors << "VHMESH2: chunk out of range at index " << Dec(k) << "\n";
            return mesh;
        }
        std::optional<Mesh2ChunkEntry>* slot = nullptr;
        switch (entry.id) {
            case kMesh2VertexChunk:
                slot = &vertexChunk;
                break;
            case kMesh2IndexChunk:
                slot = &indexChunk;
                break;
            case kMesh2SubmeshChunk:
                slot = &submeshChunk;
                break;
            case kMesh2LodChunk:
                slot = &lodChunk;
                break;
            case kMesh2ClusterChunk:
                slot = &clusterChunk;
                break;
            default:
                break;
        }
        // The first chunk of an id is kept and later duplicates are ignored. Unknown ids leave
        // slot null and are skipped.
        if (slot != nullptr && !slot->has_value()) *slot = entry;
    }
    if (!vertexChunk) {
        errors << "VHMESH2: missing VERTEX_STREAMS chunk\n";
        return mesh;
    }
    if (!indexChunk) {
        errors << "VHMESH2: missing INDEX_STREAMS chunk\n";
        return mesh;
    }
    if (vertexChunk->size % sizeof(MeshVertex) != 0) {
        errors << "VHMESH2: vertex chunk size is not aligned to MeshVertex\n";
        return mesh;
    }
    if (indexChunk->size % 4 != 0) {
        errors << "VHMESH2: index chunk size is not aligned to uint32\n";
        return mesh;
    }
    const std::uint64_t vertexCount = vertexChunk->size / sizeof(MeshVertex);
    const auto indexCount = static_cast<std::uint32_t>(indexChunk->size / 4);

    std::uint64_t submeshCount = 0;
    if (submeshChunk) {
        if (submeshChunk->size % kMesh2SubmeshSize != 0) {
            errors << "VHMESH2: submesh chunk size is not aligned to Mesh2Submesh\n";
            return mesh;
        }
        submeshCount = submeshChunk->size / kMesh2SubmeshSize;
        // The first index sits at byte 4 of a submesh record and its count at byte 8; lod and
        // cluster records start with the pair, hence offset 0 for them.
        if (!RangesInBounds(p + submeshChunk->offset, submeshCount, kMesh2SubmeshSize, 4, indexCount, "submesh",
                            errors))
            return mesh;
    }
    std::uint64_t lodCount = 0;
    if (lodChunk) {
        if (lodChunk->size % kMesh2LodRangeSize != 0) {
            errors << "VHMESH2: lod chunk size is not aligned to Mesh2LodRange\n";
            return mesh;
        }
        lodCount = lodChunk->size / kMesh2LodRangeSize;
        if (!RangesInBounds(p + lodChunk->offset, lodCount, kMesh2LodRangeSize, 0, indexCount, "lod", errors))
            return mesh;
    }
    std::uint64_t clusterCount = 0;
    if (clusterChunk) {
        if (clusterChunk->size % kMesh2ClusterRangeSize != 0) {
            errors << "VHMESH2: cluster chunk size is not aligned to Mesh2ClusterRange\n";
            return mesh;
        }
        clusterCount = clusterChunk->size / kMesh2ClusterRangeSize;
        const std::uint8_t* clusters = p + clusterChunk->offset;
        if (!RangesInBounds(clusters, clusterCount, kMesh2ClusterRangeSize, 0, indexCount, "cluster", errors))
            return mesh;
        // Without a submesh chunk there is nothing to refer to, so the
        // submesh index is not checked.
        if (submeshChunk) {
            for (std::uint64_t k = 0; k < clusterCount; ++k) {
                const std::uint32_t submesh = LoadU32(clusters + k * kMesh2ClusterRangeSize + 8);
                // The marker kMesh2NoSubmesh is exempt from the bound. With 3 submeshes, 0 to 2
                // are accepted; with a present but empty submesh chunk, only the marker is.
                if (submesh != kMesh2NoSubmesh && submesh >= submeshCount) {
                    errors << "VHMESH2: cluster submesh index out of bounds at index " << Dec(k) << "\n";
                    return mesh;
                }
            }
        }
    }

    std::memcpy(mesh.magic, p, 8);
    mesh.version = version;
    mesh.headerFlags = LoadU32(p + 12);
    mesh.chunkTableOffset = tableOffset;
    mesh.chunkCount = chunkCount;
    std::memcpy(mesh.headerReserved, p + 28, sizeof mesh.headerReserved);
    // This and the pointers below borrow from bytes; nothing is copied or owned.
    mesh.chunkTable = table;
    mesh.chunkTableCount = chunkCount;
    // The payload is everything after the header, including the chunk table where it lies there.
    // Chunk offsets are relative to the file start, not to this pointer.
    mesh.payload = p + kHeaderSize;
    mesh.payloadSize = size - kHeaderSize;
    // An absent chunk and an empty one both give null, so a null pointer always goes with a count
    // of zero.
    auto place = [p](const std::optional<Mesh2ChunkEntry>& chunk) {
        return chunk && chunk->size != 0 ? p + chunk->offset : nullptr;
    };
    mesh.vertices = place(vertexChunk);
    mesh.vertexCount = vertexCount;
    mesh.indices = place(indexChunk);
    mesh.indexCount = indexCount;
    mesh.submeshes = place(submeshChunk);
    mesh.submeshCount = submeshCount;
    mesh.lodRanges = place(lodChunk);
    mesh.lodRangeCount = lodCount;
    mesh.clusterRanges = place(clusterChunk);
    mesh.clusterRangeCount = clusterCount;
    mesh.ok = true;
    return mesh;
}

// The accessors return copies and receive no count to check against, so i must be below the
// matching count. They need ok to be true and the parsed bytes still alive.
Mesh2ChunkEntry Mesh2Data::ChunkAt(std::size_t i) const { return LoadRecord<Mesh2ChunkEntry>(chunkTable, i); }
MeshVertex Mesh2Data::VertexAt(std::size_t i) const { return LoadRecord<MeshVertex>(vertices, i); }
std::uint32_t Mesh2Data::IndexAt(std::size_t i) const { return LoadU32(indices + 4 * i); }
Mesh2Submesh Mesh2Data::SubmeshAt(std::size_t i) const { return LoadRecord<Mesh2Submesh>(submeshes, i); }
Mesh2LodRange Mesh2Data::LodRangeAt(std::size_t i) const { return LoadRecord<Mesh2LodRange>(lodRanges, i); }
Mesh2ClusterRange Mesh2Data::ClusterRangeAt(std::size_t i) const {
    return LoadRecord<Mesh2ClusterRange>(clusterRanges, i);
}
