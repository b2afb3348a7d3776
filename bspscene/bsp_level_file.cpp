/*
 * Checks raw bytes of the two binary formats and turns them into a level view or a navigation
 * record. Both parsers check length, magic and version, then compare the size their counts ask for
 * with the size given before touching the tables. The level parser hands out pointers into the
 * caller's bytes, while the navigation parser copies its data and also checks each edge.
 */
#include "bspscene/bsp_level_file.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/crc32.h"
#include "core/file_records.h"

using vh::core::LoadU32;
using vh::core::LoadVec3;

// These sizes are the file's record strides: ParseBsp1 uses sizeof to place the tables, so an
// added field or padding would shift every table after it.
static_assert(sizeof(BspPlane) == 16);
static_assert(sizeof(BspNode) == 36);
static_assert(sizeof(BspLeaf) == 32);
static_assert(sizeof(BspFace) == 16);
static_assert(sizeof(BspVertex) == 24);
static_assert(sizeof(std::pair<std::uint32_t, std::uint32_t>) == 8);

namespace {

// Character arrays without a closing zero, so sizeof gives exactly the number of bytes to compare.
constexpr char kBspMagic[6] = {'V', 'H', 'B', 'S', 'P', '1'};
constexpr char kNavMagic[10] = {'V', 'H', 'B', 'S', 'P', '_', 'N', 'A', 'V', '1'};
constexpr std::size_t kNavHeaderSize = 52;

}  // namespace

bool IsBsp1Data(std::span<const std::uint8_t> bytes) {
    // The length test comes first, which keeps the comparison inside the bytes and lets ParseBsp1
    // read its header words without further checks.
    return bytes.size() >= kBspHeaderSize && std::memcmp(bytes.data(), kBspMagic, sizeof kBspMagic) == 0;
}

BspLevelView ParseBsp1(std::span<const std::uint8_t> bytes, std::ostream& errors) {
    BspLevelView view;
    if (!IsBsp1Data(bytes) || LoadU32(bytes.data() + 8) != 1) {
        errors << "ERROR: Not an VHBSP1 file (or unsupported version).\n";
        return view;
    }
    const std::uint8_t* p = bytes.data();
    const std::uint64_t size = bytes.size();
    // In the order the tables lie in the file; kRecordSizes and tables below must keep the same
    // order.
    const std::uint32_t counts[6] = {LoadU32(p + 16), LoadU32(p + 20), LoadU32(p + 24),
                                     LoadU32(p + 28), LoadU32(p + 32), LoadU32(p + 36)};
    constexpr std::uint64_t kRecordSizes[6] = {sizeof(BspPlane), sizeof(BspNode),   sizeof(BspLeaf),
                                               sizeof(BspFace),  sizeof(BspVertex), 4};
    // The tables follow the header back to back, so covering the minimum size
    // puts every one of them inside the bytes. Six 32-bit counts times at most
    // 36 cannot wrap in 64 bits.
    std::uint64_t offsets[6];
    std::uint64_t minimum = kBspHeaderSize;
    for (int t = 0; t < 6; ++t) {
        // With 2 planes and 1 node, planes start at 40, nodes at 40 + 32 = 72 and leaves at 72 +
        // 36 = 108.
        offsets[t] = minimum;
        minimum += kRecordSizes[t] * counts[t];
    }
    // Only a shortage is an error; extra bytes after the last table are accepted.
    if (size < minimum) {
        errors << "ERROR: File is truncated (bytes=" << std::to_string(size)
               << " expectedMin=" << std::to_string(minimum) << ")\n";
        return view;
    }
    std::memcpy(view.magic, p, sizeof view.magic);
    view.version = 1;
    view.headerWord = LoadU32(p + 12);
    view.planeCount = counts[0];
    view.nodeCount = counts[1];
    view.leafCount = counts[2];
    view.faceCount = counts[3];
    view.vertexCount = counts[4];
    view.indexCount = counts[5];
    const std::uint8_t** tables[6] = {&view.planes, &view.nodes,    &view.leaves,
                                      &view.faces,  &view.vertices, &view.indices};
    for (int t = 0; t < 6; ++t) *tables[t] = counts[t] != 0 ? p + offsets[t] : nullptr;
    view.valid = true;
    return view;
}

BspNavSidecar ParseNavSidecar(std::span<const std::uint8_t> bytes, std::string* error) {
    BspNavSidecar nav;
    if (error != nullptr) error->clear();
    // Returns a new empty record, so a failure halfway through the edges does not hand out the
    // waypoints already read.
    auto fail = [&](const char* message) {
        if (error != nullptr) *error = message;
        return BspNavSidecar{};
    };
    const std::uint64_t size = bytes.size();
    if (size < kNavHeaderSize) return fail("Nav sidecar too small");
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kNavMagic, sizeof kNavMagic) != 0) return fail("Nav sidecar magic mismatch");
    if (LoadU32(p + 12) != 1) return fail("Nav sidecar version mismatch");
    const std::uint32_t w = LoadU32(p + 20);
    const std::uint32_t e = LoadU32(p + 24);
    // Checked before the reserves below, so the header cannot ask for more than these limits.
    if (w > kNavMaxWaypoints || e > kNavMaxEdges) return fail("Nav sidecar counts are too large");
    // For 2 waypoints and 1 edge, 52 + 24 + 8 = 84 bytes are needed; the sum is done in 64 bits so
    // it cannot wrap.
    if (size < kNavHeaderSize + 12 * std::uint64_t{w} + 8 * std::uint64_t{e}) return fail("Nav sidecar truncated");

    const std::uint8_t* at = p + kNavHeaderSize;
    nav.waypoints.reserve(w);
    for (std::uint32_t k = 0; k < w; ++k, at += 12) nav.waypoints.push_back(LoadVec3(at));
    nav.edges.reserve(e);
    for (std::uint32_t k = 0; k < e; ++k, at += 8) {
        const std::uint32_t from = LoadU32(at);
        const std::uint32_t to = LoadU32(at + 4);
        // With no waypoints, any edge at all fails here.
        if (from >= w || to >= w) return fail("Nav sidecar edge index out of range");
        nav.edges.emplace_back(from, to);
    }
    nav.magic.assign(kNavMagic, sizeof kNavMagic);
    nav.levelCrc32 = LoadU32(p + 16);
    nav.headerValue1 = LoadU32(p + 28);
    nav.headerValue2 = LoadU32(p + 32);
    nav.ok = true;
    return nav;
}

std::uint32_t NavSidecarCrc32(const std::uint8_t* bytes, std::size_t length) {
    // Avoids forming a span from a null pointer with a nonzero length.
    if (bytes == nullptr) return vh::core::Crc32({});
    return vh::core::Crc32({bytes, length});
}
