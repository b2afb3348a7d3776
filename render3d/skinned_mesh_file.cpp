/*
 * Turns the bytes of one file into a SkinnedMeshData whose vertices, indices and baked matrices
 * follow the header back to back. ParseSkinnedMesh1 measures the sections in that order, since
 * each starts where the one before ends, and fills the result only after the last check, so a
 * failed parse hands back a default value with ok false and null pointers. The accessors later
 * read single records through those pointers, so they need a result with ok set.
 */
#include "render3d/skinned_mesh_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/byte_reader.h"
#include "core/file_records.h"

using vh::core::LoadF32;
using vh::core::LoadRecord;
using vh::core::LoadU32;
using vh::core::LoadVec3;

// The room checks count matrices in steps of kSkinMatrixSize while SkinMatrixAt reads whole Mat4
// records, so the two sizes must agree.
static_assert(sizeof(vh::platform::Mat4) == kSkinMatrixSize);

namespace {

constexpr char kMagic[7] = {'V', 'H', 'S', 'K', 'M', '1', '\0'};

}  // namespace

// With V = 2, I = 3, J = 1, F = 2 and no clips, the vertices end at 72 + 128 = 200, the indices at
// 212 and the matrices at 340; a 350-byte file then parses with a warning of 10 trailing bytes.
SkinnedMeshData ParseSkinnedMesh1(std::span<const std::uint8_t> bytes, std::ostream& errors) {
    SkinnedMeshData mesh;
    const std::uint64_t size = bytes.size();
    if (size < kSkinnedMeshHeaderSize) {
        errors << "VHSKMESH1: truncated header\n";
        return mesh;
    }
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0) {
        errors << "VHSKMESH1: bad magic\n";
        return mesh;
    }
    const std::uint32_t version = LoadU32(p + 8);
    if (version != 1) {
        errors << "VHSKMESH1: unsupported version " << std::to_string(version) << "\n";
        return mesh;
    }
    const std::uint64_t v = LoadU32(p + 40);
    const std::uint64_t i = LoadU32(p + 44);
    const std::uint64_t j = LoadU32(p + 48);
    const std::uint64_t f = LoadU32(p + 52);
    const std::uint32_t c = LoadU32(p + 64);
    const std::uint32_t clipTable = LoadU32(p + 68);

    // The counts are 32-bit, so 64 x V and 4 x I cannot wrap in 64 bits;
    // 64 x J x F can, so the matrix checks divide the room instead.
    const std::uint64_t vertsEnd = kSkinnedMeshHeaderSize + 64 * v;
    if (size < vertsEnd) {
        errors << "VHSKMESH1: truncated verts\n";
        return mesh;
    }
    const std::uint64_t indicesEnd = vertsEnd + 4 * i;
    if (size < indicesEnd) {
        errors << "VHSKMESH1: truncated indices\n";
        return mesh;
    }
    const std::uint64_t matrixCount = j * f;
    // indicesEnd is at most size by now, so the subtraction cannot wrap. The division rounds down:
    // 130 bytes left hold 2 matrices, and a third is refused.
    if (matrixCount > (size - indicesEnd) / kSkinMatrixSize) {
        errors << "VHSKMESH1: truncated skin matrices\n";
        return mesh;
    }
    std::uint64_t end = indicesEnd + kSkinMatrixSize * matrixCount;

    std::uint32_t clipCount = 0;
    if (c != 0) {
        if (clipTable == 0) {
            errors << "VHSKMESH1: clip table declared but reserved3==0\n";
            return mesh;
        }
        // The offset is tested first so that size - clipTable cannot wrap; three clips need 144
        // bytes from there.
        if (clipTable > size || size - clipTable < std::uint64_t{sizeof(SkinnedMeshClip)} * c) {
            errors << "VHSKMESH1: truncated clip table\n";
            return mesh;
        }
        end = std::max(end, clipTable + std::uint64_t{sizeof(SkinnedMeshClip)} * c);
        for (std::uint32_t k = 0; k < c; ++k) {
            const std::uint8_t* clip = p + clipTable + std::uint64_t{k} * sizeof(SkinnedMeshClip);
            const std::uint64_t n = LoadU32(clip + 32);
            const std::uint64_t m = LoadU32(clip + 44);
            // A clip names its own matrices anywhere in the file, so each range is checked alone;
            // j * n is a product of two 32-bit values and fits in 64 bits.
            if (m > size || j * n > (size - m) / kSkinMatrixSize) {
                errors << "VHSKMESH1: clip[" << std::to_string(k) << "] matrices out of range\n";
                return mesh;
            }
            end = std::max(end, m + kSkinMatrixSize * j * n);
        }
        clipCount = c;
    }
    // end is the furthest byte a section reaches. Bytes past it do not fail the parse, so callers
    // must judge by ok and not by whether errors received text.
    if (end < size) errors << "VHSKMESH1: warning: trailing bytes=" << std::to_string(size - end) << "\n";

    std::memcpy(mesh.magic, p, sizeof mesh.magic);
    mesh.magicPad = p[7];
    mesh.version = version;
    mesh.unread = LoadU32(p + 12);
    mesh.boundsMin = LoadVec3(p + 16);
    mesh.boundsMax = LoadVec3(p + 28);
    mesh.vertexCount = static_cast<std::uint32_t>(v);
    mesh.indexCount = static_cast<std::uint32_t>(i);
    mesh.jointsPerFrame = static_cast<std::uint32_t>(j);
    mesh.frameCount = static_cast<std::uint32_t>(f);
    mesh.framesPerSecond = LoadF32(p + 56);
    mesh.duration = LoadF32(p + 60);
    mesh.declaredClipCount = c;
    mesh.clipTableOffset = clipTable;
    // An empty section gets a null pointer, not one to where it would have started.
    mesh.vertices = v != 0 ? p + kSkinnedMeshHeaderSize : nullptr;
    mesh.indices = i != 0 ? p + vertsEnd : nullptr;
    mesh.skinMatrices = matrixCount != 0 ? p + indicesEnd : nullptr;
    mesh.clipCount = clipCount;
    mesh.clips = clipCount != 0 ? p + clipTable : nullptr;
    mesh.ok = true;
    return mesh;
}

SkinnedMeshVertex SkinnedMeshData::VertexAt(std::size_t i) const { return LoadRecord<SkinnedMeshVertex>(vertices, i); }
std::uint32_t SkinnedMeshData::IndexAt(std::size_t i) const { return LoadU32(indices + 4 * i); }
vh::platform::Mat4 SkinnedMeshData::SkinMatrixAt(std::size_t i) const {
    return LoadRecord<vh::platform::Mat4>(skinMatrices, i);
}
SkinnedMeshClip SkinnedMeshData::ClipAt(std::size_t i) const { return LoadRecord<SkinnedMeshClip>(clips, i); }
