/*
 * Checks the readers of two file formats: ParseBsp1, which lays a view over the bytes of a VHBSP1
 * level, and ParseNavSidecar, which returns waypoints and edges in vectors. The table tests start
 * from a default Bsp1File or NavFile, which builds into a small valid file, change a field or two
 * and compare the outcome and the exact message. A count field set by hand changes what the header
 * claims without adding records, which is how truncated files are made. Two more tests pin the
 * table offsets, record fields and graph contents, and the last one pins the checksum.
 */
#include "bspscene/bsp_level_file.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_bytes.h"
#include "tools/level_writer.h"

namespace {

using namespace VantaHollow::Testing;

Bsp1File EmptyLevel() { return Bsp1File::Empty(); }

TEST(ParseBsp1, OutcomesAndMessages) {
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        bool isBsp1;
        bool valid;
        std::string messages;
    };
    // One plane, one node and two indices: a minimum of 40 + 16 + 36 + 8 = 100.
    Bsp1File hundred = EmptyLevel();
    hundred.planes.resize(1);
    hundred.nodes.resize(1);
    hundred.indices = {0, 0};
    std::vector<std::uint8_t> ninetyNine = hundred.Build();
    // Cuts into the second index, so the header asks for 100 bytes and 99 are there.
    ninetyNine.pop_back();
    const std::vector<Case> cases = {
        {"two rooms", Bsp1File{}.Build(), true, true, ""},
        {"the 40-byte file with every count 0", EmptyLevel().Build(), true, true, ""},
        {"bytes after the index table",
         [] {
             Bsp1File f;
             f.trailingBytes = 5;
             return f.Build();
         }(),
         true, true, ""},
        {"one byte short", ninetyNine, true, false, "ERROR: File is truncated (bytes=99 expectedMin=100)\n"},
        {"a vertex count past the end",
         [] {
             Bsp1File f;
             // Six vertices are still written, so the file keeps its 372 bytes while the claimed
             // seventh vertex raises the minimum by 24 to 396.
             f.vertexCount = 7;
             return f.Build();
         }(),
         true, false, "ERROR: File is truncated (bytes=372 expectedMin=396)\n"},
        {"every count 2^32 - 1",
         [] {
             Bsp1File f = EmptyLevel();
             // One record of each table takes 16 + 36 + 32 + 16 + 24 + 4 = 128 bytes, so the
             // minimum is 40 + 128 * (2^32 - 1) = 549755813800. A sum kept in 32 bits would wrap
             // and print another number.
             f.planeCount = f.nodeCount = f.leafCount = f.faceCount = f.vertexCount = f.indexCount = 0xFFFFFFFFu;
             return f.Build();
         }(),
         true, false, "ERROR: File is truncated (bytes=40 expectedMin=549755813800)\n"},
        {"version 2",
         [] {
             Bsp1File f;
             // The magic still matches, so IsBsp1Data answers true although ParseBsp1 refuses the
             // version.
             f.version = 2;
             return f.Build();
         }(),
         true, false, "ERROR: Not an VHBSP1 file (or unsupported version).\n"},
        {"39 bytes",
         [] {
             std::vector<std::uint8_t> b = EmptyLevel().Build();
             // The magic is intact here, but 39 bytes cannot hold the 40-byte header, so
             // IsBsp1Data already answers false.
             b.pop_back();
             return b;
         }(),
         false, false, "ERROR: Not an VHBSP1 file (or unsupported version).\n"},
        {"another magic",
         [] {
             Bsp1File f;
             f.magic = "VHBSP2";
             return f.Build();
         }(),
         false, false, "ERROR: Not an VHBSP1 file (or unsupported version).\n"},
        {"the two bytes after the magic are free",
         [] {
             Bsp1File f;
             f.magic = std::string("VHBSP1\xff\x01", 8);
             return f.Build();
         }(),
         true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.bytes);
        EXPECT_EQ(IsBsp1Data(bytes.Span()), c.isBsp1);
        std::ostringstream errors;
        // The stream arrives in hex mode, yet the sizes must be printed in decimal: 99 and 100,
        // not 63 and 64.
        errors << std::hex;
        const BspLevelView view = ParseBsp1(bytes.Span(), errors);
        EXPECT_EQ(view.valid, c.valid);
        EXPECT_EQ(errors.str(), c.messages);
    }
}

TEST(ParseBsp1, EmptyTablesAreNull) {
    const ExactBytes bytes(EmptyLevel().Build());
    std::ostringstream errors;
    const BspLevelView view = ParseBsp1(bytes.Span(), errors);
    ASSERT_TRUE(view.valid);
    // The file ends right after its header, so a computed table address would point at the end of
    // the buffer; a count of 0 has to give null instead.
    for (const std::uint8_t* table : {view.planes, view.nodes, view.leaves, view.faces, view.vertices, view.indices})
        EXPECT_EQ(table, nullptr);
}

TEST(ParseBsp1, ViewReadsEveryTableAtOddAddresses) {
    Bsp1File f;
    f.magic = std::string("VHBSP1\x07\x09", 8);
    f.headerWord = 0xC0FFEEu;
    f.vertices[4].color = {1, 2, 3, 4};
    // The records start at unaligned addresses, so the accessors cannot rely on the alignment of a
    // float or a 32-bit integer.
    const ExactBytes bytes(f.Build(), 1);
    std::ostringstream errors;
    const BspLevelView view = ParseBsp1(bytes.Span(), errors);
    ASSERT_TRUE(view.valid) << errors.str();
    const std::uint8_t* base = bytes.Span().data();
    // The length is passed because the magic fills its 8 bytes, with no terminating zero among
    // them.
    EXPECT_EQ(std::string(view.magic, 8), std::string("VHBSP1\x07\x09", 8));
    EXPECT_EQ(view.version, 1u);
    EXPECT_EQ(view.headerWord, 0xC0FFEEu);
    EXPECT_EQ(view.planeCount, 2u);
    EXPECT_EQ(view.nodeCount, 1u);
    EXPECT_EQ(view.leafCount, 2u);
    EXPECT_EQ(view.faceCount, 2u);
    EXPECT_EQ(view.vertexCount, 6u);
    EXPECT_EQ(view.indexCount, 6u);
    // The tables follow the header back to back.
    EXPECT_EQ(view.planes, base + 40);
    // Each offset adds the table before it: two planes of 16 bytes, one node of 36, two leaves of
    // 32, two faces of 16 and six vertices of 24.
    EXPECT_EQ(view.nodes, base + 40 + 32);
    EXPECT_EQ(view.leaves, base + 40 + 32 + 36);
    EXPECT_EQ(view.faces, base + 40 + 32 + 36 + 64);
    EXPECT_EQ(view.vertices, base + 40 + 32 + 36 + 64 + 32);
    EXPECT_EQ(view.indices, base + 40 + 32 + 36 + 64 + 32 + 144);

    EXPECT_EQ(view.PlaneAt(0).normal.x, 1.0f);
    EXPECT_EQ(view.PlaneAt(0).distance, 1.0f);
    const BspNode node = view.NodeAt(0);
    EXPECT_EQ(node.front, -2);
    // A negative child stands for the complement of a leaf index: -2 gives leaf 1 and -1 gives
    // leaf 0, which a plain minus sign could not express.
    EXPECT_EQ(~node.front, 1);
    EXPECT_EQ(node.back, -1);
    EXPECT_EQ(node.boundsMax.x, 2.0f);
    const BspLeaf leaf = view.LeafAt(1);
    EXPECT_EQ(leaf.boundsMin.x, 1.0f);
    EXPECT_EQ(leaf.firstFace, 1u);
    EXPECT_EQ(leaf.faceCount, 1u);
    const BspFace face = view.FaceAt(1);
    EXPECT_EQ(face.materialIndex, 8u);
    EXPECT_EQ(face.firstIndex, 3u);
    EXPECT_EQ(face.indexCount, 3u);
    EXPECT_EQ(face.planeIndex, 1u);
    const BspVertex vertex = view.VertexAt(4);
    EXPECT_EQ(vertex.position.x, 2.0f);
    EXPECT_EQ(vertex.u, 1.0f);
    EXPECT_EQ(vertex.color[0], 1);
    EXPECT_EQ(vertex.color[3], 4);
    EXPECT_EQ(view.IndexAt(5), 5u);
}

// The expected messages also fix the order of the checks. The 51 zero bytes are reported as too
// small, not as a wrong magic, and 4,000,001 claimed edges as too large, not as truncated.
TEST(ParseNavSidecar, OutcomesAndMessages) {
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        std::string error;  // empty: parses
    };
    NavFile tooMany;
    // All these waypoints are really written, so the limit on the count is the one thing left to
    // reject the file.
    tooMany.waypoints.assign(1000001, Vec3{});
    tooMany.edges.clear();
    NavFile mostAllowed;
    mostAllowed.waypoints.assign(1000000, Vec3{});
    const std::vector<Case> cases = {
        {"three waypoints and edges", NavFile{}.Build(), ""},
        {"bytes after the edges",
         [] {
             NavFile f;
             f.trailingBytes = 3;
             return f.Build();
         }(),
         ""},
        {"1,000,000 waypoints", mostAllowed.Build(), ""},
        {"1,000,001 waypoints in a file large enough", tooMany.Build(), "Nav sidecar counts are too large"},
        {"4,000,001 edges",
         [] {
             NavFile f;
             f.edgeCount = 4000001;
             return f.Build();
         }(),
         "Nav sidecar counts are too large"},
        {"edge (1, 3) with 3 waypoints",
         [] {
             NavFile f;
             // The bad edge comes second and has its bad index second, so checking the first edge
             // or the first end alone would miss it. With 3 waypoints the highest valid index is
             // 2.
             f.edges = {{2, 0}, {1, 3}};
             return f.Build();
         }(),
         "Nav sidecar edge index out of range"},
        {"edge (3, 1) with 3 waypoints",
         [] {
             NavFile f;
             f.edges = {{3, 1}};
             return f.Build();
         }(),
         "Nav sidecar edge index out of range"},
        {"edge (2, 0) with 3 waypoints",
         [] {
             NavFile f;
             f.edges = {{2, 0}};
             return f.Build();
         }(),
         ""},
        {"one waypoint more than written",
         [] {
             NavFile f;
             f.waypointCount = 4;
             // Without edges, nothing follows the waypoints that could be read as the fourth one.
             f.edges.clear();
             return f.Build();
         }(),
         "Nav sidecar truncated"},
        {"one edge more than written",
         [] {
             NavFile f;
             f.edgeCount = 4;
             return f.Build();
         }(),
         "Nav sidecar truncated"},
        {"51 bytes", std::vector<std::uint8_t>(51, 0), "Nav sidecar too small"},
        {"another magic",
         [] {
             NavFile f;
             f.magic = "VHBSP_NAV2";
             return f.Build();
         }(),
         "Nav sidecar magic mismatch"},
        {"version 2",
         [] {
             NavFile f;
             f.version = 2;
             return f.Build();
         }(),
         "Nav sidecar version mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.bytes);
        // A successful parse must clear this text, since the cases that parse expect an empty
        // string.
        std::string error = "left over from before";
        const BspNavSidecar nav = ParseNavSidecar(bytes.Span(), &error);
        EXPECT_EQ(nav.ok, c.error.empty());
        EXPECT_EQ(error, c.error);
        // The error pointer is optional; the outcome must be the same without it.
        EXPECT_EQ(ParseNavSidecar(bytes.Span(), nullptr).ok, c.error.empty());
    }
}

TEST(ParseNavSidecar, KeepsTheHeaderAndTheGraph) {
    NavFile f;
    // An arbitrary value: the parser gets no level bytes to compare it with, so it hands the
    // number on unchanged.
    f.levelCrc32 = 0xDEADBEEFu;
    f.headerValue1 = 11;
    f.headerValue2 = 22;
    f.waypoints = {{1, 2, 3}, {-4, 5.5f, 6}};
    // Opposite directions and an edge from a waypoint to itself are kept, in file order.
    f.edges = {{1, 0}, {0, 1}, {1, 1}};
    const ExactBytes bytes(f.Build(), 1);
    std::string error;
    const BspNavSidecar nav = ParseNavSidecar(bytes.Span(), &error);
    ASSERT_TRUE(nav.ok) << error;
    EXPECT_EQ(nav.magic, "VHBSP_NAV1");
    EXPECT_EQ(nav.levelCrc32, 0xDEADBEEFu);
    EXPECT_EQ(nav.headerValue1, 11u);
    EXPECT_EQ(nav.headerValue2, 22u);
    ASSERT_EQ(nav.waypoints.size(), 2u);
    EXPECT_EQ(nav.waypoints[1].x, -4.0f);
    EXPECT_EQ(nav.waypoints[1].y, 5.5f);
    EXPECT_EQ(nav.waypoints[0].z, 3.0f);
    EXPECT_EQ(nav.edges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 0}, {0, 1}, {1, 1}}));
}

TEST(NavSidecarCrc32, IsTheStandardCrc) {
    const std::string check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits.
    EXPECT_EQ(NavSidecarCrc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(NavSidecarCrc32(nullptr, 0), 0u);
    // A null pointer gives 0 whatever the length, so the pointer has to be tested before a byte is
    // read.
    EXPECT_EQ(NavSidecarCrc32(nullptr, 10), 0u);
}

}  // namespace
