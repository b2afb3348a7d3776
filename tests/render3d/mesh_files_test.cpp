/*
 * Holds the two mesh parsers to their outcomes, their exact message text and the fields they hand
 * back. The writer types build the files in memory, with header fields that can be set apart from
 * the data, and the bytes go to ParseMesh1 or ParseMesh2 together with a string stream that
 * collects the messages. ParseMesh1 returns filled vectors and picks one of two vertex layouts by
 * file size. ParseMesh2 returns counts and pointers into the bytes, so the buffer has to stay
 * alive while the view is used.
 */
#include "render3d/mesh_files.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_bytes.h"
#include "tools/mesh_writer.h"

namespace {

using namespace VantaHollow::Testing;

// The sample has three vertices. With two, the full and legacy files differ by 2 x 28 = 56 bytes,
// which the trailing-byte cases build on.
std::vector<MeshVertexRecord> TwoVertices() {
    std::vector<MeshVertexRecord> v = SampleTriangle();
    v.pop_back();
    return v;
}

// V = 2, I = 3, E = 0: full 52 + 104 + 12 = 168 bytes, legacy 52 + 48 + 12 = 112.
Mesh1File TwoVertexMesh(bool legacy) {
    Mesh1File f;
    f.vertices = TwoVertices();
    f.indices = {0, 1, 1};
    f.legacy = legacy;
    return f;
}

// Size alone picks the layout: full if the file holds that many bytes, else legacy if it holds
// those, else refusal. Bytes beyond the chosen size bring a warning, not a refusal.
TEST(ParseMesh1, OutcomesAndMessages) {
    struct Case {
        std::string_view name;
        std::function<std::vector<std::uint8_t>()> build;
        bool ok;
        // The whole text of the stream, warnings included, so an accepted file can expect a
        // message too.
        std::string messages;
    };
    const Case cases[] = {
        {"full vertices", [] { return TwoVertexMesh(false).Build(); }, true, ""},
        {"legacy vertices", [] { return TwoVertexMesh(true).Build(); }, true, ""},
        {"legacy plus 4 trailing bytes warns and reads legacy",
         [] {
             // 112 + 4 = 116 bytes fall short of the full 168, so the legacy layout is taken with
             // 4 bytes left over.
             Mesh1File f = TwoVertexMesh(true);
             f.trailingBytes = 4;
             return f.Build();
         },
         true, "VHMESH1: warning: trailing bytes=4\n"},
        {"full plus trailing bytes warns",
         [] {
             Mesh1File f = TwoVertexMesh(false);
             f.trailingBytes = 9;
             return f.Build();
         },
         true, "VHMESH1: warning: trailing bytes=9\n"},
        {"legacy with enough trailing bytes for the full size reads as full",
         [] {
             // 112 + 56 = 168 is exactly the full size, which takes precedence, so the legacy data
             // is read as full vertices and nothing is left over to warn about.
             Mesh1File f = TwoVertexMesh(true);
             f.trailingBytes = 56;
             return f.Build();
         },
         true, ""},
        {"too short for both layouts writes three lines",
         [] {
             Mesh1File f = TwoVertexMesh(false);
             // Changes the header's count while the data keeps two vertices. The header now asks
             // for 52 + 10 x 52 + 12 = 584 bytes in the full layout or 52 + 10 x 24 + 12 = 304 in
             // the legacy one, and the file has 168.
             f.vertexCount = 10;
             return f.Build();
         },
         false,
         "VHMESH1: truncated payload (file=168)\nVHMESH1: expected full bytes=584\n"
         "VHMESH1: expected legacy bytes=304\n"},
        {"counts of 2^32 - 1 are sized without wrapping",
         [] {
             Mesh1File f;
             // One vertex, index and extra record together take 52 + 4 + 24 = 80 bytes in full and
             // 24 + 4 + 24 = 52 in legacy form. 52 + (2^32 - 1) x 80 = 343597383652 needs 64-bit
             // arithmetic.
             f.vertexCount = f.indexCount = f.extraRecordCount = 0xFFFFFFFFu;
             return f.Build();
         },
         false,
         "VHMESH1: truncated payload (file=220)\nVHMESH1: expected full bytes=343597383652\n"
         "VHMESH1: expected legacy bytes=223338299392\n"},
        {"51 bytes", [] { return std::vector<std::uint8_t>(51, 0); }, false, "VHMESH1: truncated header\n"},
        {"a VHMESH2 file",
         [] {
             Mesh1File f;
             // The explicit length keeps the final zero byte, which is part of the 8-byte magic.
             f.magic = std::string("VHMESH2\0", 8);
             return f.Build();
         },
         false, "VHMESH1: bad magic\n"},
        {"magic without its zero byte",
         [] {
             Mesh1File f;
             f.magic = "VHMESH1X";
             return f.Build();
         },
         false, "VHMESH1: bad magic\n"},
        {"version 2",
         [] {
             Mesh1File f;
             f.version = 2;
             return f.Build();
         },
         false, "VHMESH1: unsupported version 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.build());
        std::ostringstream errors;
        // If the hex flag were honoured, 584 would be written as 248.
        errors << std::hex;  // numbers still come out in decimal
        const MeshData mesh = ParseMesh1(bytes.Span(), errors);
        EXPECT_EQ(mesh.ok, c.ok);
        EXPECT_EQ(errors.str(), c.messages);
    }
}

// One fixture goes through both layouts: header, indices and extra records must come out alike,
// and of the checked vertex fields only the normal depends on the layout.
TEST(ParseMesh1, ReadsEveryFieldOfBothLayouts) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "full");
        Mesh1File f;
        f.legacy = legacy;
        // Sets the highest and the lowest bit, so flags cut short at either end would show.
        f.headerFlags = 0x80000001u;
        f.headerReserved[0] = 0xAB;
        f.extraRecords = {{1, 2, 3}, {4, 5, 6}};
        // Index 7 has no vertex behind it in a mesh of 3, yet it is accepted and returned as it
        // stands: ParseMesh1 does not compare index values with the vertex count.
        f.indices = {2, 1, 0, 7};
        std::ostringstream errors;
        const ExactBytes bytes(f.Build(), 1);  // at an odd address
        const MeshData mesh = ParseMesh1(bytes.Span(), errors);
        // Ends the test on a refusal, before the code below indexes vectors that may be empty.
        ASSERT_TRUE(mesh.ok) << errors.str();
        EXPECT_EQ(std::string(mesh.magic, 8), std::string("VHMESH1\0", 8));
        EXPECT_EQ(mesh.version, 1u);
        EXPECT_EQ(mesh.headerFlags, 0x80000001u);
        EXPECT_EQ(mesh.headerReserved[0], 0xAB);
        EXPECT_EQ(mesh.vertexCount, 3u);
        EXPECT_EQ(mesh.indexCount, 4u);
        EXPECT_EQ(mesh.extraRecordCount, 2u);
        EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{2, 1, 0, 7}));
        ASSERT_EQ(mesh.extraRecords.size(), 2u);
        // The third byte of the second record, which comes out right only if the records are read
        // 24 bytes apart.
        EXPECT_EQ(mesh.extraRecords[1][2], 6);
        ASSERT_EQ(mesh.vertices.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const MeshVertex& got = mesh.vertices[i];
            const MeshVertexRecord& want = f.vertices[i];
            EXPECT_EQ(got.position[0], want.position.x);
            EXPECT_EQ(got.position[1], want.position.y);
            EXPECT_EQ(got.uv[0], want.u);
            EXPECT_EQ(got.uv[1], want.v);
            EXPECT_EQ(got.color[2], want.color[2]);
            EXPECT_EQ(got.color[3], want.color[3]);
            // Legacy vertices carry no normal or tangent: they get (0, 1, 0)
            // and (1, 0, 0, 1); full ones keep the file's (0, 0, 1).
            EXPECT_EQ(got.normal[1], legacy ? 1.0f : 0.0f);
            EXPECT_EQ(got.normal[2], legacy ? 0.0f : 1.0f);
            // The sample's tangent has the same x and w as the legacy default, so one expectation
            // serves both layouts.
            EXPECT_EQ(got.tangent[0], 1.0f);
            EXPECT_EQ(got.tangent[3], 1.0f);
        }
    }
}

// Two vertices (104 bytes) and three indices (12 bytes) unless a case says
// otherwise; X = 3 for the range checks.
Mesh2File SmallMesh2() {
    Mesh2File f;
    // The index chunk comes last. With two 24-byte table entries the file is 52 + 48 + 104 + 12 =
    // 216 bytes long, and the range cases below are measured against that.
    f.chunks = {VertexChunk(TwoVertices()), IndexChunk({0, 1, 1})};
    return f;
}

Mesh2File WithChunk(Mesh2Chunk chunk) {
    Mesh2File f = SmallMesh2();
    // The added chunk gets table index 2, behind the vertex and index chunks.
    f.chunks.push_back(std::move(chunk));
    return f;
}

// A refusal writes a single line, so a case that damages one thing in a valid file shows which
// check caught it.
TEST(ParseMesh2, OutcomesAndMessages) {
    const std::vector<IndexRangeRecord> threeSubmeshes{{0, 1}, {1, 1}, {2, 1}};
    // The cluster's index range is valid, so its submesh number alone decides the case.
    auto clusterTo = [](std::uint32_t submesh) {
        return ClusterChunk({{.firstIndex = 0, .indexCount = 3, .submeshIndex = submesh}});
    };
    struct Case {
        std::string_view name;
        Mesh2File file;
        bool ok;
        std::string messages;
    };
    // Index ranges must satisfy first + count <= 3: {3, 0} passes, {4, 0} fails although it is
    // empty, and {1, 0xFFFFFFFF} must not pass by wrapping to 0.
    std::vector<Case> cases = {
        {"vertex and index chunks", SmallMesh2(), true, ""},
        {"empty chunk table",
         [] {
             Mesh2File f;
             f.chunks.clear();
             return f;
         }(),
         false, "VHMESH2: chunk table is empty\n"},
        {"chunk table past the end",
         [] {
             Mesh2File f = SmallMesh2();
             f.chunkTableOffset = 1000;
             return f;
         }(),
         false, "VHMESH2: truncated chunk table\n"},
        {"chunk table cut by the end",
         [] {
             Mesh2File f = SmallMesh2();
             // Two table entries need 48 bytes, so in a file of 216 the last possible start is
             // 168, and this one is 169.
             f.chunkTableOffset = 52 + 116 + 1;
             return f;
         }(),
         false, "VHMESH2: truncated chunk table\n"},
        {"chunk table offset of 2^64 - 1",
         [] {
             Mesh2File f = SmallMesh2();
             // In 64 bits this offset plus the 48 table bytes wraps to 47, which would look in
             // range.
             f.chunkTableOffset = ~std::uint64_t{0};
             return f;
         }(),
         false, "VHMESH2: truncated chunk table\n"},
        {"a count whose 24 x N wraps 32 bits",
         [] {
             Mesh2File f = SmallMesh2();
             // 0x0AAAAAAB x 24 = 2^32 + 8, so a 32-bit product would be 8 and the table would seem
             // to fit.
             f.chunkCount = 0x0AAAAAABu;
             return f;
         }(),
         false, "VHMESH2: truncated chunk table\n"},
        {"chunk size one past the end at index 1",
         [] {
             Mesh2File f = SmallMesh2();
             // The index chunk's 12 bytes end the file, so a thirteenth lies outside.
             f.chunks[1].size = 13;
             return f;
         }(),
         false, "VHMESH2: chunk out of range at index 1\n"},
        {"chunk offset past the end at index 2",
         [] {
             Mesh2File f = WithChunk(RawChunk(0x42, 0));
             // The range check also covers chunks of size 0 and ids the reader does not use.
             f.chunks[2].offset = 1u << 20;
             return f;
         }(),
         false, "VHMESH2: chunk out of range at index 2\n"},
        {"chunk whose offset plus size wraps 64 bits",
         [] {
             Mesh2File f = SmallMesh2();
             f.chunks[0].offset = 60;
             // 60 + (2^64 - 11) wraps to 49, which would pass a check on the plain sum.
             f.chunks[0].size = ~std::uint64_t{0} - 10;
             return f;
         }(),
         false, "VHMESH2: chunk out of range at index 0\n"},
        {"no vertex chunk",
         [] {
             Mesh2File f = SmallMesh2();
             f.chunks.erase(f.chunks.begin());
             return f;
         }(),
         false, "VHMESH2: missing VERTEX_STREAMS chunk\n"},
        {"no index chunk",
         [] {
             Mesh2File f = SmallMesh2();
             f.chunks.pop_back();
             return f;
         }(),
         false, "VHMESH2: missing INDEX_STREAMS chunk\n"},
        {"neither: the vertex chunk is reported",
         [] {
             Mesh2File f;
             f.chunks = {RawChunk(0x42, 8)};
             return f;
         }(),
         false, "VHMESH2: missing VERTEX_STREAMS chunk\n"},
        {"a 100-byte vertex chunk",
         [] {
             Mesh2File f = SmallMesh2();
             // 100 lies between one vertex (52) and two (104).
             f.chunks[0] = RawChunk(kMesh2VertexChunkId, 100);
             return f;
         }(),
         false, "VHMESH2: vertex chunk size is not aligned to MeshVertex\n"},
        {"a 13-byte index chunk",
         [] {
             Mesh2File f = SmallMesh2();
             // Three whole indices and one byte over; the data itself has 13 bytes too, so the
             // chunk is still in range.
             f.chunks[1] = RawChunk(kMesh2IndexChunkId, 13);
             return f;
         }(),
         false, "VHMESH2: index chunk size is not aligned to uint32\n"},
        {"a 17-byte submesh chunk", WithChunk(RawChunk(kMesh2SubmeshChunkId, 17)), false,
         "VHMESH2: submesh chunk size is not aligned to Mesh2Submesh\n"},
        {"a 15-byte lod chunk", WithChunk(RawChunk(kMesh2LodChunkId, 15)), false,
         "VHMESH2: lod chunk size is not aligned to Mesh2LodRange\n"},
        {"a 41-byte cluster chunk", WithChunk(RawChunk(kMesh2ClusterChunkId, 41)), false,
         "VHMESH2: cluster chunk size is not aligned to Mesh2ClusterRange\n"},
        {"submeshes reaching the last index", WithChunk(SubmeshChunk({{0, 3}, {3, 0}, {1, 2}})), true, ""},
        {"submesh 1 one index too long", WithChunk(SubmeshChunk({{0, 3}, {1, 3}})), false,
         "VHMESH2: submesh index range out of bounds at index 1\n"},
        {"submesh starting past the indices", WithChunk(SubmeshChunk({{4, 0}})), false,
         "VHMESH2: submesh index range out of bounds at index 0\n"},
        {"submesh whose first plus count wraps 32 bits", WithChunk(SubmeshChunk({{1, 0xFFFFFFFFu}})), false,
         "VHMESH2: submesh index range out of bounds at index 0\n"},
        {"lod ranges inside", WithChunk(LodChunk({{0, 3}, {0, 1}})), true, ""},
        {"lod 1 out of range", WithChunk(LodChunk({{0, 3}, {2, 2}})), false,
         "VHMESH2: lod index range out of bounds at index 1\n"},
        {"cluster out of range", WithChunk(ClusterChunk({{3, 1}})), false,
         "VHMESH2: cluster index range out of bounds at index 0\n"},
        {"cluster naming no submesh",
         [&] {
             Mesh2File f = WithChunk(SubmeshChunk(threeSubmeshes));
             // 0xFFFFFFFF stands for no submesh and is exempt from the bounds check.
             f.chunks.push_back(clusterTo(0xFFFFFFFFu));
             return f;
         }(),
         true, ""},
        {"cluster naming submesh 2 of 3",
         [&] {
             Mesh2File f = WithChunk(SubmeshChunk(threeSubmeshes));
             f.chunks.push_back(clusterTo(2));
             return f;
         }(),
         true, ""},
        {"cluster naming submesh 3 of 3",
         [&] {
             Mesh2File f = WithChunk(SubmeshChunk(threeSubmeshes));
             // Equal to the submesh count, so it is the first refused number. The same number
             // passes in the next case, where no submesh chunk gives a count to compare with.
             f.chunks.push_back(clusterTo(3));
             return f;
         }(),
         false, "VHMESH2: cluster submesh index out of bounds at index 0\n"},
        {"cluster naming submesh 3 without a submesh chunk", WithChunk(clusterTo(3)), true, ""},
        {"the first chunk of an id is used, later ones ignored",
         [] {
             Mesh2File f = SmallMesh2();
             // Three bytes are no whole vertex, so the file would be refused if this second chunk
             // were used or its size checked.
             f.chunks.push_back(RawChunk(kMesh2VertexChunkId, 3));
             return f;
         }(),
         true, ""},
        {"unknown ids are ignored", WithChunk(RawChunk(0x10004, 5)), true, ""},
        {"bytes outside the chunks are allowed",
         [] {
             Mesh2File f = SmallMesh2();
             // Spare bytes pass without a message here, while VHMESH1 warns about them.
             f.trailingBytes = 7;
             return f;
         }(),
         true, ""},
        {"a VHMESH1 file",
         [] {
             Mesh2File f = SmallMesh2();
             f.magic = std::string("VHMESH1\0", 8);
             return f;
         }(),
         false, "VHMESH2: bad magic\n"},
        {"version 3",
         [] {
             Mesh2File f = SmallMesh2();
             f.version = 3;
             return f;
         }(),
         false, "VHMESH2: unsupported version 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.file.Build());
        std::ostringstream errors;
        errors << std::hex;
        const Mesh2Data mesh = ParseMesh2(bytes.Span(), errors);
        EXPECT_EQ(mesh.ok, c.ok);
        EXPECT_EQ(errors.str(), c.messages);
        // The counts are chunk size over record size: 104 / 52 = 2 and 12 / 4 = 3.
        if (c.name == "vertex and index chunks") {
            EXPECT_EQ(mesh.vertexCount, 2u);
            EXPECT_EQ(mesh.indexCount, 3u);
        }
    }
}

// The accessors have to assemble records from unaligned bytes; reading through a struct pointer
// laid over the file would break alignment rules here.
TEST(ParseMesh2, ViewReadsRecordsAtOddAddresses) {
    Mesh2File f;
    f.headerFlags = 1;
    f.headerReserved[23] = 0x5C;
    // A 3-byte chunk first puts every later table at an odd offset.
    f.chunks = {RawChunk(0x99, 3),
                VertexChunk(SampleTriangle()),
                IndexChunk({2, 0, 1, 1, 2, 0}),
                SubmeshChunk({{.firstIndex = 0, .indexCount = 3, .material = 77}, {3, 3}}),
                LodChunk({{.firstIndex = 3, .indexCount = 3, .switchDistance = 12.5f}}),
                ClusterChunk({{.firstIndex = 0, .indexCount = 6, .submeshIndex = 1}})};
    const std::vector<std::uint8_t> raw = f.Build();
    const ExactBytes bytes(raw, 1);
    std::ostringstream errors;
    const Mesh2Data mesh = ParseMesh2(bytes.Span(), errors);
    ASSERT_TRUE(mesh.ok) << errors.str();
    // The view's pointers are compared with addresses in this buffer. The tables are not copied,
    // so bytes must outlive mesh.
    const std::uint8_t* base = bytes.Span().data();

    EXPECT_EQ(mesh.headerFlags, 1u);
    EXPECT_EQ(mesh.headerReserved[23], 0x5C);
    EXPECT_EQ(mesh.chunkTableOffset, 52u);
    EXPECT_EQ(mesh.chunkCount, 6u);
    EXPECT_EQ(mesh.chunkTableCount, 6u);
    EXPECT_EQ(mesh.chunkTable, base + 52);
    // The payload is whatever follows the 52-byte header up to the end of the file, so here it
    // includes the chunk table.
    EXPECT_EQ(mesh.payload, base + 52);
    EXPECT_EQ(mesh.payloadSize, raw.size() - 52);
    EXPECT_EQ(mesh.ChunkAt(0).id, 0x99u);
    EXPECT_EQ(mesh.ChunkAt(1).size, 156u);

    ASSERT_EQ(mesh.vertexCount, 3u);
    // Chunk offsets count from the start of the file, not from the payload.
    EXPECT_EQ(mesh.vertices, base + mesh.ChunkAt(1).offset);
    const MeshVertex v2 = mesh.VertexAt(2);
    EXPECT_EQ(v2.position[1], 1.0f);
    EXPECT_EQ(v2.uv[1], 1.0f);
    EXPECT_EQ(v2.color[3], 128);
    EXPECT_EQ(v2.normal[2], 1.0f);
    ASSERT_EQ(mesh.indexCount, 6u);
    EXPECT_EQ(mesh.IndexAt(0), 2u);
    EXPECT_EQ(mesh.IndexAt(5), 0u);
    ASSERT_EQ(mesh.submeshCount, 2u);
    // The material is not interpreted: it stays in the bytes passed on, where 77 fits into the
    // first one.
    EXPECT_EQ(mesh.SubmeshAt(0).passedOnHead[0], 77);
    EXPECT_EQ(mesh.SubmeshAt(1).firstIndex, 3u);
    EXPECT_EQ(mesh.SubmeshAt(1).indexCount, 3u);
    ASSERT_EQ(mesh.lodRangeCount, 1u);
    const Mesh2LodRange lod = mesh.LodRangeAt(0);
    EXPECT_EQ(lod.firstIndex, 3u);
    float distance = 0;
    // The distance lies as raw bytes at offset 4 of passedOn; memcpy turns them into a float
    // without needing alignment.
    std::memcpy(&distance, lod.passedOn + 4, 4);
    EXPECT_EQ(distance, 12.5f);
    ASSERT_EQ(mesh.clusterRangeCount, 1u);
    EXPECT_EQ(mesh.ClusterRangeAt(0).indexCount, 6u);
    EXPECT_EQ(mesh.ClusterRangeAt(0).submeshIndex, 1u);
}

TEST(ParseMesh2, ShorterThanTheHeader) {
    std::vector<std::uint8_t> raw = SmallMesh2().Build();
    // One byte short of the header, with magic and version intact, so the length alone causes the
    // refusal.
    raw.resize(51);
    std::ostringstream errors;
    // The temporary buffer lives until the end of the full expression, which is enough because ok
    // is read within it. A view kept beyond that would point at freed bytes.
    EXPECT_FALSE(ParseMesh2(ExactBytes(raw).Span(), errors).ok);
    EXPECT_EQ(errors.str(), "VHMESH2: truncated header\n");
}

// An accepted mesh may lack the optional tables. Their count is then 0, so a loop up to it does
// not touch the null pointer.
TEST(ParseMesh2, AbsentChunksAreNullAndEmpty) {
    std::ostringstream errors;
    const ExactBytes bytes(SmallMesh2().Build());
    const Mesh2Data mesh = ParseMesh2(bytes.Span(), errors);
    ASSERT_TRUE(mesh.ok);
    EXPECT_EQ(mesh.submeshes, nullptr);
    EXPECT_EQ(mesh.submeshCount, 0u);
    EXPECT_EQ(mesh.lodRanges, nullptr);
    EXPECT_EQ(mesh.clusterRanges, nullptr);
    EXPECT_EQ(mesh.clusterRangeCount, 0u);
}

// The magic alone decides: eight bytes are enough, so a true result says nothing about the rest of
// the file.
TEST(IsMesh2Data, NeedsTheWholeMagic) {
    const std::vector<std::uint8_t> file = SmallMesh2().Build();
    const std::vector<std::uint8_t> mesh1 = Mesh1File{}.Build();
    EXPECT_TRUE(IsMesh2Data(ExactBytes(file).Span()));
    EXPECT_TRUE(IsMesh2Data(ExactBytes(std::span(file).first(8)).Span()));
    // Seven bytes hold the letters but lack the closing zero byte.
    EXPECT_FALSE(IsMesh2Data(ExactBytes(std::span(file).first(7)).Span()));
    EXPECT_FALSE(IsMesh2Data(ExactBytes(mesh1).Span()));
    EXPECT_FALSE(IsMesh2Data({}));
}

}  // namespace
