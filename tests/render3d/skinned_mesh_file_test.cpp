/*
 * Checks ParseSkinnedMesh1 against mesh files built in memory, comparing both the returned
 * SkinnedMeshData and the exact text written to the error stream. A SkinnedMesh1File starts as a
 * valid file of three vertices, three indices and 2 joints x 3 frames; a test edits the fields it
 * cares about, and Build turns them into bytes. Those bytes pass through ExactBytes into the
 * parser. The result is a view whose clip table pointer leads straight into the input, so the
 * bytes have to outlive reads through it.
 */
#include "render3d/skinned_mesh_file.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/exact_bytes.h"
#include "tools/mesh_writer.h"

namespace {

using namespace VantaHollow::Testing;

// The clips' 2 + 1 frames add up to the default frameCount of 3.
SkinnedMesh1File WithTwoClips() {
    SkinnedMesh1File f;
    f.clips = {{.frameCount = 2}, {.frameCount = 1}};
    return f;
}

// The default file with two clips, its second clip's matrices moved so that
// they end `past` bytes beyond the end of the file.
std::vector<std::uint8_t> SecondClipEndingPast(std::uint32_t past) {
    SkinnedMesh1File f = WithTwoClips();
    // The first build serves only to learn the file's size, which the offset below is counted back
    // from.
    const auto size = static_cast<std::uint32_t>(f.Build().size());
    // The second clip has 1 frame of 2 joints, so its matrices take 64 x 2 x 1 = 128 bytes.
    // Starting at size - 128 they end exactly at the end of the file; `past` shifts them beyond
    // it.
    f.clips[1].matrixOffset = size - 64 * f.jointsPerFrame * 1 + past;
    return f.Build();
}

TEST(ParseSkinnedMesh1, OutcomesAndMessages) {
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::string messages;
    };
    // Messages are compared whole, newline included. A warning does not fail the parse, so the
    // trailing bytes row expects ok together with a text.
    const std::vector<Case> cases = {
        {"vertices, indices and 2 joints x 3 frames", SkinnedMesh1File{}.Build(), true, ""},
        {"the 72-byte file with every count 0",
         [] {
             SkinnedMesh1File f;
             f.vertices.clear();
             f.indices.clear();
             f.jointsPerFrame = f.frameCount = 0;
             return f.Build();
         }(),
         true, ""},
        {"two clips", WithTwoClips().Build(), true, ""},
        {"clips declared with a clip table offset of 0",
         [] {
             SkinnedMesh1File f;
             f.clipCount = 2;
             return f.Build();
         }(),
         false, "VHSKMESH1: clip table declared but reserved3==0\n"},
        {"clip table past the end",
         [] {
             SkinnedMesh1File f;
             f.clipCount = 1;
             f.clipTableOffset = 100000;
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated clip table\n"},
        {"more clips than the table holds",
         [] {
             SkinnedMesh1File f = WithTwoClips();
             // The table starts inside the file but holds two entries, so the check has to cover
             // the table's whole length and not just its offset.
             f.clipCount = 1000;
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated clip table\n"},
        {"second clip's matrices one byte past the end", SecondClipEndingPast(1), false,
         "VHSKMESH1: clip[1] matrices out of range\n"},
        {"second clip's matrices ending at the end", SecondClipEndingPast(0), true, ""},
        {"clip matrix offset past the end",
         [] {
             SkinnedMesh1File f = WithTwoClips();
             // Clip 0 needs 2 x 2 x 64 = 256 bytes. Added in 32 bits, 0xFFFFFFFF + 256 would wrap
             // to 255, which lies inside the file, so the end has to be computed without wrapping.
             f.clips[0].matrixOffset = 0xFFFFFFFFu;
             return f.Build();
         }(),
         false, "VHSKMESH1: clip[0] matrices out of range\n"},
        {"16 bytes after the last matrix",
         [] {
             SkinnedMesh1File f = WithTwoClips();
             f.trailingBytes = 16;
             return f.Build();
         }(),
         true, "VHSKMESH1: warning: trailing bytes=16\n"},
        {"any eighth magic byte",
         [] {
             SkinnedMesh1File f;
             f.magicPad = 0xA5;
             return f.Build();
         }(),
         true, ""},
        {"VHSKM1 followed by a byte other than zero",
         [] {
             SkinnedMesh1File f;
             // The X stands where the seventh magic byte must be zero; only the eighth byte is
             // free.
             f.magic = "VHSKM1X";
             return f.Build();
         }(),
         false, "VHSKMESH1: bad magic\n"},
        {"71 bytes", std::vector<std::uint8_t>(71, 0), false, "VHSKMESH1: truncated header\n"},
        {"version 2",
         [] {
             SkinnedMesh1File f;
             f.version = 2;
             return f.Build();
         }(),
         false, "VHSKMESH1: unsupported version 2\n"},
        {"one vertex more than written",
         [] {
             SkinnedMesh1File f;
             f.vertexCount = 4;
             // With indices and matrices gone, nothing follows the vertices whose bytes could pass
             // for the fourth one.
             f.indices.clear();
             f.jointsPerFrame = f.frameCount = 0;
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated verts\n"},
        {"one index more than written",
         [] {
             SkinnedMesh1File f;
             f.indexCount = 4;
             // No matrices either, or their bytes would serve as the fourth index and the failure
             // would show up elsewhere.
             f.jointsPerFrame = f.frameCount = 0;
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated indices\n"},
        {"one matrix fewer than J x F",
         [] {
             SkinnedMesh1File f;
             // The default 2 x 3 frames need 6 matrices.
             f.matrices.assign(5, kIdentity16);
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated skin matrices\n"},
        {"J x F whose byte size wraps 64 bits",
         [] {
             SkinnedMesh1File f;
             // The product of the two counts still fits in 64 bits; multiplied by 64 bytes a
             // matrix it no longer does.
             f.jointsPerFrame = f.frameCount = 0xFFFFFFFFu;
             f.matrices = {kIdentity16};
             return f.Build();
         }(),
         false, "VHSKMESH1: truncated skin matrices\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.bytes);
        std::ostringstream errors;
        // The caller's stream flags must not leak into the messages: a size written in hex would
        // give "trailing bytes=10" instead of 16.
        errors << std::hex;
        const SkinnedMeshData mesh = ParseSkinnedMesh1(bytes.Span(), errors);
        EXPECT_EQ(mesh.ok, c.ok);
        EXPECT_EQ(errors.str(), c.messages);
    }
}

TEST(ParseSkinnedMesh1, ViewReadsEveryTable) {
    SkinnedMesh1File f = WithTwoClips();
    // Joints 3 and 65535 lie outside the 2 joints of the file. The parser hands them on as stored;
    // repairing them is not its job.
    f.vertices[1].joints = {3, 0, 65535, 1};
    f.vertices[1].weights = {100, 100, 55, 0};
    f.framesPerSecond = 24.0f;
    f.duration = 2.5f;
    f.boundsMin = {-1, -2, -3};
    // Matrix f x J + j carries (f, j) in its translation.
    for (std::uint32_t frame = 0; frame < f.frameCount; ++frame)
        for (std::uint32_t joint = 0; joint < f.jointsPerFrame; ++joint) {
            Matrix16 m = kIdentity16;
            m[12] = static_cast<float>(frame);
            m[13] = static_cast<float>(joint);
            f.matrices.push_back(m);
        }
    const ExactBytes bytes(f.Build(), 3);
    std::ostringstream errors;
    const SkinnedMeshData mesh = ParseSkinnedMesh1(bytes.Span(), errors);
    ASSERT_TRUE(mesh.ok) << errors.str();
    // The length is given on both sides because the seventh byte is a zero, where a plain C string
    // would end.
    EXPECT_EQ(std::string(mesh.magic, 7), std::string("VHSKM1\0", 7));
    EXPECT_EQ(mesh.boundsMin.z, -3.0f);
    EXPECT_EQ(mesh.boundsMax.x, 1.0f);
    EXPECT_EQ(mesh.framesPerSecond, 24.0f);
    EXPECT_EQ(mesh.duration, 2.5f);
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.jointsPerFrame, 2u);
    EXPECT_EQ(mesh.frameCount, 3u);

    const SkinnedMeshVertex v = mesh.VertexAt(1);
    EXPECT_EQ(v.position[0], 1.0f);
    EXPECT_EQ(v.color[1], 255);
    EXPECT_EQ(v.joints[2], 65535);
    EXPECT_EQ(v.weights[0], 100);
    EXPECT_EQ(v.weights[2], 55);
    EXPECT_EQ(mesh.IndexAt(2), 2u);
    // Frame 2, joint 1 is matrix 2 x 2 + 1 = 5, the last one. Its translation, written at flat
    // indices 12 and 13, reads back from row 3 of the Mat4.
    const vh::platform::Mat4 m = mesh.SkinMatrixAt(2 * 2 + 1);
    EXPECT_EQ(m.m[3][0], 2.0f);
    EXPECT_EQ(m.m[3][1], 1.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);

    EXPECT_EQ(mesh.declaredClipCount, 2u);
    ASSERT_EQ(mesh.clipCount, 2u);
    // The table is not copied: the pointer is the input's start plus the offset from the header.
    EXPECT_EQ(mesh.clips, bytes.Span().data() + mesh.clipTableOffset);
    EXPECT_EQ(mesh.ClipAt(0).frameCount, 2u);
    EXPECT_EQ(mesh.ClipAt(1).frameCount, 1u);
    EXPECT_EQ(mesh.ClipAt(1).matrixOffset, mesh.ClipAt(0).matrixOffset + 2 * 2 * 64);
}

TEST(ParseSkinnedMesh1, EmptyTablesAreNull) {
    SkinnedMesh1File f;
    f.vertices.clear();
    f.indices.clear();
    // One zero factor is enough to leave no matrices; frameCount keeps its default.
    f.jointsPerFrame = 0;
    const std::vector<std::uint8_t> raw = f.Build();
    ASSERT_EQ(raw.size(), 72u);
    std::ostringstream errors;
    // The ExactBytes temporary is gone after this statement, so the checks below may look at
    // pointers and counts but must not read through the view.
    const SkinnedMeshData mesh = ParseSkinnedMesh1(ExactBytes(raw).Span(), errors);
    ASSERT_TRUE(mesh.ok);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_EQ(mesh.indices, nullptr);
    EXPECT_EQ(mesh.skinMatrices, nullptr);
    EXPECT_EQ(mesh.clips, nullptr);
    EXPECT_EQ(mesh.clipCount, 0u);
}

}  // namespace
