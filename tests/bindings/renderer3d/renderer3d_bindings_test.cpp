// The renderer3d module's matrices, triangle lists and screen quads, checked on
// the calls that reach the 3D layer and on pixels read back from it.

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "render3d/device3d_state.h"
#include "script/vm/virtual_machine.h"
#include "scripting/host_api_spec.h"
#include "tests/bindings/renderer3d/renderer3d_fixture.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace Renderer3DTesting;

// Drives the renderer3d members by name through R3 and judges them by what they hand on: the
// fixture's recorder appends 3D-layer calls to the shared calls list, from which the tests read
// kinds, matrices, vertices and indices. Where a table of cases counts calls, the list is cleared
// before a row runs, so the count belongs to that row alone. Matrices, vertices and indices travel
// as byte strings, packed by small helpers at four bytes a number. The last test instead runs a
// bytecode program in the virtual machine and judges it by pixels read from the target.
std::string Floats(std::initializer_list<float> values) {
    VantaHollow::Testing::ByteWriter w;
    for (float v : values) w.F32(v);
    return Text(w);
}

// A vertex takes 36 bytes, nine 32-bit floats, so Vertices(3) is 108 zero bytes. Zeros will do
// wherever only the length of the list matters.
std::string Vertices(int count) { return std::string(static_cast<size_t>(count) * 36, '\0'); }

// Four bytes per index, so a test can append stray characters to the result to get a length that
// is not a whole number of indices.
std::string Indices(std::initializer_list<std::uint32_t> values) {
    VantaHollow::Testing::ByteWriter w;
    for (std::uint32_t v : values) w.U32(v);
    return Text(w);
}

// Each row breaks one rule and keeps its other arguments valid, so a refusal can be put down to
// that rule. The accepted rows sit right at the limits.
TEST_F(Renderer3DBindingTest, RefusedInputReachesNothingAndGoodInputArrivesExactly) {
    const std::int64_t tex = Texture(4, 4);
    const std::string identity = Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    struct Case {
        std::string_view name;
        // Held as a function so that it runs inside the loop, after calls is cleared, and not
        // while the table is being built.
        std::function<Value()> call;
        bool result;
        // Read only when result is true; in a refused row the value has no effect.
        Kind reaches;  // the one call a true result makes
    };
    const Case cases[] = {
        {"63-byte matrix", [&] { return R3("setViewProj", {S(identity.substr(1))}); }, false, Kind::SetViewProj},
        {"64-byte matrix", [&] { return R3("setViewProj", {S(identity)}); }, true, Kind::SetViewProj},
        {"65-byte matrix", [&] { return R3("setViewProj", {S(identity + "x")}); }, false, Kind::SetViewProj},
        {"37 vertex bytes",
         [&] {
             // One whole vertex plus one byte. Index 0 is valid for that vertex, so only the
             // length is wrong.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(1) + "x"), S(Indices({0}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"no vertex bytes",
         [&] {
             return R3("drawIndexedTriangles", {I(tex), S(""), S(Indices({0}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"2 index bytes",
         [&] {
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(3)), S("\1\0")});
         },
         false, Kind::DrawIndexedTriangles},
        {"6 index bytes",
         [&] {
             // One whole index and half of a second: 4 + 2 bytes.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(3)), S(Indices({0}) + "ab")});
         },
         false, Kind::DrawIndexedTriangles},
        {"1,048,577 vertices",
         [&] {
             // One more than 2^20 vertices. The three indices are in range, which leaves the
             // vertex count as the only reason to refuse.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(1'048'577)), S(Indices({0, 1, 2}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"4,194,305 indices",
         [&] {
             // One more than 2^22 indices. They are all 0 and therefore in range, so it is the
             // count that must be refused.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(3)), S(std::string(4'194'305u * 4, '\0'))});
         },
         false, Kind::DrawIndexedTriangles},
        {"an index equal to the vertex count",
         [&] {
             // Three vertices have indices 0 to 2, so 3 is the first value out of range and
             // catches a check written with <= in place of <.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(3)), S(Indices({0, 1, 3}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"an index of 2^32 - 1",
         [&] {
             // Read as a signed 32-bit number this would be -1 and would pass a plain "less than
             // the vertex count" check; the comparison has to be unsigned or wider.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(3)), S(Indices({0, 1, 0xFFFFFFFFu}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"unregistered texture",
         [&] {
             return R3("drawIndexedTriangles", {I(99), S(Vertices(3)), S(Indices({0, 1, 2}))});
         },
         false, Kind::DrawIndexedTriangles},
        {"the largest lists allowed",
         [&] {
             // Exactly 2^20 vertices and 2^22 indices, both accepted. The index count is not a
             // multiple of three (4,194,304 = 3 x 1,398,101 + 1), so the member is expected to
             // pass such a list on unchanged in length.
             return R3("drawIndexedTriangles", {I(tex), S(Vertices(1'048'576)), S(std::string(4'194'304u * 4, '\0'))});
         },
         true, Kind::DrawIndexedTriangles},
        {"textured quad with a negative id",
         [&] {
             // Unlike drawIndexedTriangles, where a negative id means no texture, the quad members
             // refuse it.
             return R3("drawTexturedQuad", {I(-1), I(0), I(0), I(8), I(8), I(255), I(255), I(255), I(255)});
         },
         false, Kind::DrawIndexedTriangles},
        {"textured quad 0 wide",
         [&] {
             return R3("drawTexturedQuad", {I(tex), I(0), I(0), I(0), I(8), I(255), I(255), I(255), I(255)});
         },
         false, Kind::DrawIndexedTriangles},
        {"textured quad of an unregistered texture",
         [&] {
             return R3("drawTexturedQuad", {I(99), I(0), I(0), I(8), I(8), I(255), I(255), I(255), I(255)});
         },
         false, Kind::DrawIndexedTriangles},
        {"region quad with dstW 0",
         [&] {
             // The arguments after the id are srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, so
             // the third zero from the left in the last four is the width on screen.
             return R3("drawTexturedQuadRegionScaled", {I(tex), I(0), I(0), I(4), I(4), I(0), I(0), I(0), I(8)});
         },
         false, Kind::DrawIndexedTriangles},
        {"region quad with srcH 0",
         [&] {
             // A source size of zero is refused, while a negative one is valid and mirrors the
             // region.
             return R3("drawTexturedQuadRegionScaled", {I(tex), I(0), I(0), I(4), I(0), I(0), I(0), I(8), I(8)});
         },
         false, Kind::DrawIndexedTriangles},
        {"region quad with a negative id",
         [&] {
             return R3("drawTexturedQuadRegionScaled", {I(-1), I(0), I(0), I(4), I(4), I(0), I(0), I(8), I(8)});
         },
         false, Kind::DrawIndexedTriangles},
        {"ortho 0 wide",
         [&] {
             return R3("setOrthoTopLeft", {I(0), I(600)});
         },
         false, Kind::SetViewProj},
        {"ortho of negative height",
         [&] {
             return R3("setOrthoTopLeft", {I(800), I(-1)});
         },
         false, Kind::SetViewProj},
        {"camera 0 high",
         [&] {
             // The order is width, height, eye x, y, z, angle, pitch; here the height is the zero
             // that matters, since the view's aspect depends on it.
             return R3("setPerspectiveDoomCamera", {I(640), I(0), I(0), I(0), I(0), I(0), I(0)});
         },
         false, Kind::SetViewProj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(c.call().asBool(), c.result);
        if (c.result) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].kind, c.reaches);
        } else {
            // A false answer is not enough: a member that switched world mode or set a matrix
            // before noticing the bad input would leave a record here and fail.
            EXPECT_TRUE(calls.empty()) << calls.size() << " calls reached the 3D layer";
        }
    }
}

TEST_F(Renderer3DBindingTest, TrianglesArriveAsGivenAndANegativeIdDrawsUntextured) {
    const std::int64_t tex = Texture(4, 4);
    VantaHollow::Testing::ByteWriter v;
    // Field k of vertex i holds 10 * i + k, giving 0 to 8, 10 to 18 and 20 to 28. No two values
    // are equal, so a swapped field or vertex shows up.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 9; ++k) v.F32(static_cast<float>(i * 10 + k));
    for (std::int64_t id : {tex, std::int64_t{-1}}) {
        SCOPED_TRACE(id);
        calls.clear();
        EXPECT_TRUE(R3("drawIndexedTriangles", {I(id), S(Text(v)), S(Indices({2, 1, 0}))}).asBool());
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        // The negative id has to arrive as a null texture, with the draw still made.
        EXPECT_EQ(draws[0].texture, id < 0 ? nullptr : TexturePointer(tex));
        // The order runs backwards, so sorting or renumbering the indices on the way would be
        // noticed.
        EXPECT_EQ(draws[0].indices, (std::vector<std::uint32_t>{2, 1, 0}));
        ASSERT_EQ(draws[0].vertices.size(), 3u);
        // Compares all 108 bytes at once. The size assertion just before keeps the read inside the
        // three recorded vertices.
        EXPECT_EQ(std::memcmp(draws[0].vertices.data(), v.Data().data(), v.Size()), 0);
    }
}

TEST_F(Renderer3DBindingTest, TexturedQuadCornersAndClampedColours) {
    const std::int64_t tex = Texture(4, 4);
    // The dispatcher clamps the colour bytes: 300 arrives as 255, -5 as 0.
    ASSERT_TRUE(R3("drawTexturedQuad", {I(tex), I(10), I(20), I(30), I(40), I(300), I(-5), I(51), I(255)}).asBool());
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, TexturePointer(tex));
    // Two triangles that share the edge between corners 1 and 2. This fits the corner order
    // top-left, top-right, bottom-left, bottom-right.
    EXPECT_EQ(draws[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    // Each row is x, y, u, v. The far edges are position plus size: 10 + 30 = 40 across and 20 +
    // 40 = 60 down, and the texture spans 0 to 1 both ways.
    const float corners[4][4] = {{10, 20, 0, 0}, {40, 20, 1, 0}, {10, 60, 0, 1}, {40, 60, 1, 1}};
    ASSERT_EQ(draws[0].vertices.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const VYR3D_Vertex& got = draws[0].vertices[static_cast<size_t>(k)];
        EXPECT_EQ(got.x, corners[k][0]);
        EXPECT_EQ(got.y, corners[k][1]);
        EXPECT_EQ(got.z, 0.0f);
        EXPECT_EQ(got.u, corners[k][2]);
        EXPECT_EQ(got.v, corners[k][3]);
        EXPECT_EQ(got.r, 1.0f);
        EXPECT_EQ(got.g, 0.0f);
        // 51 / 255 is 0.2, which a float cannot hold exactly, hence the tolerant comparison; 0 and
        // 1 are exact.
        EXPECT_FLOAT_EQ(got.b, 0.2f);
        EXPECT_EQ(got.a, 1.0f);
    }
}

TEST_F(Renderer3DBindingTest, RegionQuadMapsTexelsAndMirrorsOnANegativeSize) {
    const std::int64_t tex = Texture(64, 32);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string_view name;
        std::int64_t srcX, srcY, srcW, srcH;
        // Start is srcX or srcY over the texture's size, end is the start plus srcW or srcH over
        // the same size. In a mirrored region the end is the smaller number.
        float uStart, vStart, uEnd, vEnd;
    };
    // With the 64 x 32 texture the plain region starts at 16/64 and 8/32, both 0.25, and ends at
    // 48/64 and 24/32, both 0.75. A srcW of -32 from 32 ends at 0. In the last row kMax + kMax
    // does not fit 64 signed bits, so the edge must be summed in floating point: 2^64 / 64 = 2^58.
    const Case cases[] = {
        {"plain region", 16, 8, 32, 16, 0.25f, 0.25f, 0.75f, 0.75f},
        {"srcW -32 mirrors horizontally", 32, 0, -32, 32, 0.5f, 0, 0, 1},
        {"srcH negative mirrors vertically", 0, 32, 64, -32, 0, 1, 1, 0},
        {"far edge past 2^63 does not wrap", kMax, 0, kMax, 1, static_cast<float>(kMax) / 64.0f, 0,
         static_cast<float>(kMax) * 2.0f / 64.0f, 1.0f / 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ASSERT_TRUE(R3("drawTexturedQuadRegionScaled",
                       {I(tex), I(c.srcX), I(c.srcY), I(c.srcW), I(c.srcH), I(5), I(6), I(20), I(10)})
                        .asBool());
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        const auto& v = draws[0].vertices;
        ASSERT_EQ(v.size(), 4u);
        // Vertex 0 is the top-left corner and vertex 3 the bottom-right, so these two hold all
        // four texture edges.
        EXPECT_FLOAT_EQ(v[0].u, c.uStart);
        EXPECT_FLOAT_EQ(v[0].v, c.vStart);
        EXPECT_FLOAT_EQ(v[3].u, c.uEnd);
        EXPECT_FLOAT_EQ(v[3].v, c.vEnd);
        EXPECT_EQ(v[0].x, 5.0f);
        EXPECT_EQ(v[0].y, 6.0f);
        // 5 + 20 and 6 + 10. The place on screen is the same in every row, because mirroring
        // changes only the texture coordinates.
        EXPECT_EQ(v[3].x, 25.0f);
        EXPECT_EQ(v[3].y, 16.0f);
        // This member takes no colour arguments, so its vertices come out white.
        EXPECT_EQ(v[1].r, 1.0f);
    }
}

TEST_F(Renderer3DBindingTest, OrthoMapsPixelCornersToClipCornersWithWorldModeOff) {
    ASSERT_TRUE(R3("setOrthoTopLeft", {I(800), I(600)}).asBool());
    ASSERT_EQ(calls.size(), 2u);
    // World mode is set before the matrix, and both calls are recorded even if the mode was
    // already off.
    EXPECT_EQ(calls[0].kind, Kind::SetWorldMode);
    EXPECT_FALSE(calls[0].on);
    ASSERT_EQ(calls[1].kind, Kind::SetViewProj);
    // Screen y grows downwards and clip y upwards, so (0, 0) must give (-1, 1) and (800, 600) must
    // give (1, -1). The depth of 0.25 passes through unchanged.
    const auto topLeft = Transform(calls[1].matrix, 0, 0, 0.25f);
    const auto bottomRight = Transform(calls[1].matrix, 800, 600, 0.25f);
    EXPECT_FLOAT_EQ(topLeft[0], -1);
    EXPECT_FLOAT_EQ(topLeft[1], 1);
    EXPECT_FLOAT_EQ(topLeft[2], 0.25f);
    EXPECT_FLOAT_EQ(topLeft[3], 1);
    EXPECT_FLOAT_EQ(bottomRight[0], 1);
    EXPECT_FLOAT_EQ(bottomRight[1], -1);
    EXPECT_FLOAT_EQ(bottomRight[3], 1);
    EXPECT_FALSE(vh::render3d::GetDeviceState(device)->worldMode);

    // A refused size changes nothing in the 3D layer.
    const auto before = vh::render3d::GetDeviceState(device)->viewProjMatrix;
    // The camera turns world mode on and sets another matrix, so a refused ortho call that still
    // changed either would be visible below.
    EXPECT_TRUE(R3("setPerspectiveDoomCamera", {I(640), I(480), I(0), I(0), I(0), I(0), I(0)}).asBool());
    const auto camera = vh::render3d::GetDeviceState(device)->viewProjMatrix;
    // If the two matrices were equal, the later comparison with camera would prove nothing.
    EXPECT_NE(camera, before);
    calls.clear();
    EXPECT_FALSE(R3("setOrthoTopLeft", {I(0), I(600)}).asBool());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(vh::render3d::GetDeviceState(device)->viewProjMatrix, camera);
    EXPECT_TRUE(vh::render3d::GetDeviceState(device)->worldMode);
}

TEST_F(Renderer3DBindingTest, FirstPersonCameraLooksAlongYawAndPitch) {
    // 640 x 480: a 90 degree horizontal field of view gives a vertical one of
    // 2 atan(3/4).
    const float fovY = 2.0f * std::atan(0.75f);
    // Half of 90 degrees has a tangent of 1 across; times 480/640 that is 0.75 upwards. A point
    // 100 ahead and 75 up therefore lies on the top edge.
    const float up = std::tan(fovY / 2.0f);  // rise per unit ahead at the view's top edge
    struct Case {
        std::string_view name;
        // A full turn is 65536 angle units, so 16384 is a quarter turn. Pitch is given in screen
        // pixels, and 240 is half of the 480-pixel height.
        std::int64_t angle, pitchPixels;
        // Used as an offset: the eye's (10, 20, 30) is added to it before the transform, so the
        // cases also cover the camera's position.
        std::array<float, 3> point;  // a world point 100 units from the eye at (10, 20, 30)
        float ndcX, ndcY;            // where it must land
    };
    // The rows with a side offset fix the handedness: looking along +x the right edge is towards
    // -z, and looking along +z it is towards +x.
    const Case cases[] = {
        {"angle 0 looks along +x", 0, 0, {100, 0, 0}, 0, 0},
        {"angle 16384 looks along +z", 16384, 0, {0, 0, 100}, 0, 0},
        {"angle 16384 has +x on its right edge", 16384, 0, {100, 0, 100}, 1, 0},
        {"angle 32768 looks along -x", 32768, 0, {-100, 0, 0}, 0, 0},
        {"right edge is 45 degrees off", 0, 0, {100, 0, -100}, 1, 0},
        {"top edge is half the vertical field up", 0, 0, {100, 100 * up, 0}, 0, 1},
        {"pitch 240 looks up by half the field", 0, 240, {100, 100 * up, 0}, 0, 0},
        {"pitch 240 puts the horizon at the bottom edge", 0, 240, {100, 0, 0}, 0, -1},
        {"pitch -240 looks down", 0, -240, {100, -100 * up, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ASSERT_TRUE(R3("setPerspectiveDoomCamera", {I(640), I(480), I(10), I(20), I(30), I(c.angle), I(c.pitchPixels)})
                        .asBool());
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].kind, Kind::SetWorldMode);
        EXPECT_TRUE(calls[0].on);
        ASSERT_EQ(calls[1].kind, Kind::SetViewProj);
        const auto clip = Transform(calls[1].matrix, 10 + c.point[0], 20 + c.point[1], 30 + c.point[2]);
        // Checked before dividing: a point behind the eye has a negative w, and the division could
        // still give coordinates that look right.
        ASSERT_GT(clip[3], 0.0f) << "behind the camera";
        EXPECT_NEAR(clip[0] / clip[3], c.ndcX, 1e-4);
        EXPECT_NEAR(clip[1] / clip[3], c.ndcY, 1e-4);
        const float depth = clip[2] / clip[3];
        EXPECT_GT(depth, 0.0f);
        EXPECT_LT(depth, 1.0f);
    }
    EXPECT_TRUE(vh::render3d::GetDeviceState(device)->worldMode);

    // Near plane 8 at depth 0, far plane 16384 at depth 1.
    ASSERT_TRUE(R3("setPerspectiveDoomCamera", {I(640), I(480), I(0), I(0), I(0), I(0), I(0)}).asBool());
    // At angle 0 from the origin the distance ahead is simply x, so x = 8 and x = 16384 lie on the
    // two planes. The matrix is the last call the camera makes, hence calls.back().
    const auto near = Transform(calls.back().matrix, 8, 0, 0);
    const auto far = Transform(calls.back().matrix, 16384, 0, 0);
    EXPECT_NEAR(near[2] / near[3], 0.0f, 1e-6);
    EXPECT_NEAR(far[2] / far[3], 1.0f, 1e-6);

    // Straight up: a degenerate view, but finite values and no crash.
    ASSERT_TRUE(R3("setPerspectiveDoomCamera", {I(640), I(480), I(0), I(0), I(0), I(0), I(480)}).asBool());
    // isfinite is false for both infinity and NaN, so a division by zero anywhere in the matrix
    // would be caught.
    for (float f : calls.back().matrix) EXPECT_TRUE(std::isfinite(f));
}

// A packed text is a 4-byte count and then 36 bytes per record: the id and eight signed numbers.
// The length must match the count exactly.
TEST_F(Renderer3DBindingTest, PackedRegionQuadsAreFilteredSortedAndDrawnPerTexture) {
    constexpr std::uint32_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
    Textures(7);
    struct Case {
        std::string_view name;
        std::string text;
        // False does not imply that nothing was drawn: the row with a missing texture fails after
        // its earlier runs have gone out.
        bool result;
        std::vector<std::uint32_t> drawnTextures;  // in draw order
        std::vector<size_t> quadsPerDraw;
    };
    // The helpers below take this record by value and change the copy, so each case starts from
    // the same valid quad.
    const RegionRecord good{7, 0, 0, 4, 4, 0, 0, 8, 8};
    auto with = [](RegionRecord r, std::uint32_t id) {
        r.textureId = id;
        return r;
    };
    auto dst = [](RegionRecord r, std::int32_t w, std::int32_t h) {
        r.dstW = w;
        r.dstH = h;
        return r;
    };
    auto src = [](RegionRecord r, std::int32_t w, std::int32_t h) {
        r.srcW = w;
        r.srcH = h;
        return r;
    };
    // Records with an empty or negative destination, or a zero source size, are dropped without
    // failing the call. The rest are grouped by ascending id, one draw per texture. With ids 7, 5
    // and 40 the runs for 5 and 7 are drawn, then 40 is not registered and the answer is false.
    const Case cases[] = {
        {"4 bytes, N = 0", RegionText({}), true, {}, {}},
        {"39 bytes, N = 1", RegionText({}, 1) + std::string(35, '\0'), false, {}, {}},
        {"N = 2 with one record", RegionText({good}, 2), false, {}, {}},
        {"N = 0 with one record", RegionText({good}, 0), false, {}, {}},
        {"fewer than 4 bytes", "\0\0\0", false, {}, {}},
        {"every record skipped",
         RegionText({dst(good, 0, 8), dst(good, 8, -1), src(good, 0, 4), src(good, 4, 0)}),
         true,
         {},
         {}},
        {"skipped records between kept ones", RegionText({good, dst(good, 0, 8), with(good, 3)}), true, {3, 7}, {1, 1}},
        {"textures 7, 3, 7, 3 draw twice, 3 first",
         RegionText({good, with(good, 3), good, with(good, 3)}),
         true,
         {3, 7},
         {2, 2}},
        {"a missing texture stops at its run",
         RegionText({good, with(good, 5), with(good, 40)}),
         false,
         {5, 7},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        EXPECT_EQ(R3("drawTexturedQuadRegionScaledPacked", {S(c.text)}).asBool(), c.result);
        const auto draws = Draws();
        // An assertion rather than an expectation, because the loop below indexes the expected
        // lists by the number of draws.
        ASSERT_EQ(draws.size(), c.drawnTextures.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].texture, TexturePointer(c.drawnTextures[i]));
            EXPECT_EQ(draws[i].vertices.size(), 4 * c.quadsPerDraw[i]);
            ASSERT_EQ(draws[i].indices.size(), 6 * c.quadsPerDraw[i]);
            // Quads of one run share a vertex list, so quad q starts at vertex 4 * q: the second
            // quad's indices are 4, 5, 6, 6, 5, 7.
            for (size_t q = 0; q < c.quadsPerDraw[i]; ++q)
                for (size_t k = 0; k < 6; ++k) EXPECT_EQ(draws[i].indices[q * 6 + k], 4 * q + kQuadIndices[k]);
        }
    }
}

TEST_F(Renderer3DBindingTest, PackedRegionEdgesAreSummedWithoutWrapping) {
    const std::int64_t tex = Texture(64, 64);
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // All eight coordinates and sizes are 2^31 - 1, so each far edge is a sum that does not fit 32
    // signed bits.
    const RegionRecord far{static_cast<std::uint32_t>(tex), kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax};
    ASSERT_TRUE(R3("drawTexturedQuadRegionScaledPacked", {S(RegionText({far}))}).asBool());
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The multiplication by 2.0 happens in double, so the expected value cannot wrap: about 2^32 /
    // 64 = 2^26.
    const float edge = static_cast<float>(2.0 * kMax) / 64.0f;
    EXPECT_FLOAT_EQ(draws[0].vertices[3].u, edge);
    EXPECT_FLOAT_EQ(draws[0].vertices[3].v, edge);
    // A wrapped sum would put the right edge at -2, left of the quad's start.
    EXPECT_GT(draws[0].vertices[3].x, draws[0].vertices[0].x);
}

TEST_F(Renderer3DBindingTest, PassAndSupportReachTheLayerAndEveryMemberFailsWithoutADevice) {
    EXPECT_TRUE(R3("isSupported").asBool());
    EXPECT_TRUE(R3("begin").asBool());
    EXPECT_TRUE(R3("end").asBool());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::IsSupported);
    EXPECT_EQ(calls[1].kind, Kind::Begin);
    EXPECT_EQ(calls[2].kind, Kind::End);

    const std::int64_t tex = Texture(4, 4);
    const std::string world = WorldText({GroundQuad(static_cast<std::uint32_t>(tex), 0, 0)});
    // Built while the device is present, so that the id is valid and the later refusal to draw it
    // can only come from the missing device.
    const std::int64_t cached = R3("cacheTexturedWorldQuadsPacked", {S(world)}).asInt();
    ASSERT_GE(cached, 1);
    // Kept and put back at the end, before the fixture's TearDown destroys the graphics device.
    GraphicsDevice* const saved = Renderer::graphicsDevice;
    Renderer::graphicsDevice = nullptr;
    calls.clear();
    // All zeros and not a real identity matrix; only the length of 64 bytes matters here, so that
    // the size check is not what refuses it.
    const std::string identity(64, '\0');
    EXPECT_FALSE(R3("isSupported").asBool());
    EXPECT_FALSE(R3("begin").asBool());
    EXPECT_FALSE(R3("end").asBool());
    EXPECT_FALSE(R3("setViewProj", {S(identity)}).asBool());
    EXPECT_FALSE(R3("drawIndexedTriangles", {I(-1), S(Vertices(3)), S(Indices({0, 1, 2}))}).asBool());
    EXPECT_FALSE(R3("setOrthoTopLeft", {I(8), I(8)}).asBool());
    EXPECT_FALSE(R3("drawTexturedQuad", {I(tex), I(0), I(0), I(8), I(8), I(255), I(255), I(255), I(255)}).asBool());
    EXPECT_FALSE(R3("drawTexturedQuadRegionScaled", {I(tex), I(0), I(0), I(4), I(4), I(0), I(0), I(8), I(8)}).asBool());
    // An empty list succeeds when a device is present, so this false shows that the device is
    // checked even with nothing to draw.
    EXPECT_FALSE(R3("drawTexturedQuadRegionScaledPacked", {S(RegionText({}))}).asBool());
    EXPECT_FALSE(R3("setPerspectiveDoomCamera", {I(8), I(8), I(0), I(0), I(0), I(0), I(0)}).asBool());
    EXPECT_FALSE(R3("drawTexturedWorldQuadsPacked", {S(world)}).asBool());
    // This member answers an id and not a Bool, so its failure value is -1.
    EXPECT_EQ(R3("cacheTexturedWorldQuadsPacked", {S(world)}).asInt(), -1);
    EXPECT_FALSE(R3("drawCachedTexturedWorldQuads", {I(cached)}).asBool());
    EXPECT_TRUE(calls.empty());
    // Freeing needs no device.
    EXPECT_TRUE(R3("freeCachedTexturedWorldQuads", {I(cached)}).asBool());
    Renderer::graphicsDevice = saved;
}

TEST_F(Renderer3DBindingTest, UnboundMembersAnswerTheirDefaultsAndKindsAreStillChecked) {
    EXPECT_FALSE(R3("setFog", {S("anything")}).asBool());
    EXPECT_EQ(R3("gpuParticlesRegisterTexture", {I(1)}).asInt(), -1);
    EXPECT_EQ(R3("debugGetFogVolumes", {I(0)}).asString(), "");
    // Goes through the specification table itself, so rows added to it in this range are covered
    // without touching the test.
    for (const auto& row : Game::Scripting::kHostApiSpecRows) {
        if (std::string_view(row.module) != "renderer3d" || row.hostIndex < 224) continue;
        SCOPED_TRACE(row.function);
        // The arguments have the kinds the row asks for; with wrong ones the dispatcher would
        // throw before a default could be answered.
        const Value got = Game::Scripting::HostApiSpec::dispatch(api, row, HostApiTesting::validArgs(row));
        // The kind of the answer picks the expected default: -1 for Int, empty text for String,
        // and false for the rest.
        if (got.kind() == BrackwenScript::Script::Runtime::ValueKind::Int) {
            EXPECT_EQ(got.asInt(), -1);
        } else if (got.kind() == BrackwenScript::Script::Runtime::ValueKind::String) {
            EXPECT_EQ(got.asString(), "");
        } else {
            EXPECT_FALSE(got.asBool());
        }
    }
    EXPECT_TRUE(calls.empty());

    struct Case {
        std::string_view function;
        Args args;
        std::string_view message;
    };
    // The setFog row shows that kinds are checked for a member that only answers its default. In
    // the setOrthoTopLeft row one wrong argument of two is enough.
    const Case cases[] = {
        {"setFog", {I(1)}, "renderer3d.setFog expected (String)"},
        {"setOrthoTopLeft", {S("800"), I(600)}, "renderer3d.setOrthoTopLeft expected (Int, Int)"},
        {"setViewProj", {I(0)}, "renderer3d.setViewProj expected (String)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        try {
            R3(c.function, c.args);
            // Reached only if the call returns without throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "wrong kinds accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string_view(e.what()), c.message);
        }
    }
    EXPECT_TRUE(calls.empty());
}

// A script draws through the real 3D layer: a textured quad and a mirrored
// region in pixel space, read back from the target.
TEST_F(Renderer3DBindingTest, ScriptQuadsLandInPlaceAndTheRegionComesOutMirrored) {
    // 2 x 2: red, green on top; blue, white below.
    const std::int64_t tex = R("createTexture", {I(2), I(2), I(0)}).asInt();
    // The explicit length of 16 is needed because the bytes contain zeros, at which a plain C
    // string would end.
    ASSERT_TRUE(R("updateTextureRgba",
                  {I(tex), S(std::string("\xFF\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 16))})
                    .asBool());

    BrackwenScript::Script::VM::VirtualMachine vm;
    // Makes the host members callable from bytecode, so it has to come before the program runs.
    ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    VantaHollow::Testing::ProgramBuilder b;
    auto& f = b.function("main", 0, 0);
    // Answers how many of the five calls succeeded.
    f.pushInt(0).callHost("renderer3d", "begin", 0).toInt().addInt();
    // The stack holds the running total under the arguments. Each call leaves its answer on top,
    // toInt turns it into 0 or 1 and addInt adds it to the total.
    f.pushInt(kWidth).pushInt(kHeight).callHost("renderer3d", "setOrthoTopLeft", 2).toInt().addInt();
    // Pushed in parameter order: the id, position (8, 8), size 32 x 32 and a white colour, so the
    // quad covers 8 to 40 both ways.
    for (int v : {static_cast<int>(tex), 8, 8, 32, 32, 255, 255, 255, 255}) f.pushInt(v);
    f.callHost("renderer3d", "drawTexturedQuad", 9).toInt().addInt();
    // The whole texture, mirrored left to right, into 64..96 x 8..40.
    for (int v : {static_cast<int>(tex), 2, 0, -2, 2, 64, 8, 32, 32}) f.pushInt(v);
    // A srcX of 2 with a srcW of -2 runs from the texture's right edge to its left, which swaps
    // the two columns.
    f.callHost("renderer3d", "drawTexturedQuadRegionScaled", 9).toInt().addInt();
    f.callHost("renderer3d", "end", 0).toInt().addInt().ret();
    const auto program = b.load();
    // The five are begin, setOrthoTopLeft, the two quads and end; a smaller number means that one
    // of them answered false.
    ASSERT_EQ(vm.callFunction(program, "main", {}).asInt(), 5);

    // The 3D layer lights and filters what it samples, so a probe names the
    // texel by which channels stand out rather than by exact values.
    auto texel = [this](int x, int y) {
        const auto p = Pixel(x, y);
        const bool r = p[0] > 128, g = p[1] > 128, b = p[2] > 128;
        if (r && g && b) return std::string("white");
        // Black needs every channel below 16. A dim value between that and 128 falls through to
        // the mixed text, so a faint smear does not pass as background.
        if (!r && !g && !b && p[0] < 16 && p[1] < 16 && p[2] < 16) return std::string("black");
        if (r && !g && !b) return std::string("red");
        if (!r && g && !b) return std::string("green");
        if (!r && !g && b) return std::string("blue");
        // Puts the channel values into the text, so a failed comparison shows what was actually
        // read.
        return "mixed " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    struct Probe {
        std::string_view name;
        int x, y;
        std::string want;
    };
    // Each texel covers 16 x 16 pixels, so the probes sit at texel centres, where filtering mixes
    // in least of the neighbours: 16 and 32 in the first quad, 72 and 88 across the mirrored one.
    // The black probes lie outside both quads, for example x = 52 in the gap from 40 to 64.
    const Probe probes[] = {
        {"quad top-left", 16, 16, "red"},          {"quad top-right", 32, 16, "green"},
        {"quad bottom-left", 16, 32, "blue"},      {"quad bottom-right", 32, 32, "white"},
        {"left of the quad", 4, 16, "black"},      {"below the quad", 16, 44, "black"},
        {"mirrored top-left", 72, 16, "green"},    {"mirrored top-right", 88, 16, "red"},
        {"mirrored bottom-left", 72, 32, "white"}, {"mirrored bottom-right", 88, 32, "blue"},
        {"between the quads", 52, 16, "black"},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(texel(p.x, p.y), p.want);
    }
}

}  // namespace
