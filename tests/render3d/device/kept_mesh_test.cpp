// Meshes the 3D layer keeps on the GPU across frames: their draws take their
// place among the copied draws of a pass, copy nothing but the indices they
// bring, look as the copied draws do, and go with their device.
#include <gtest/gtest.h>

#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

// Looking straight down on y = 0: clip = (x, -z, 0.5 - 0.1 y).
const float kLookingDown[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

// The floor over x, z in -1..1 in one colour.
struct FloorQuad {
    // Corners 0 and 2 are opposite ends of the diagonal, so the indices 0, 1, 2 and 0, 2, 3 split
    // the square into two triangles along it.
    explicit FloorQuad(float r, float g, float b)
        : v{V(-1, 0, -1, r, g, b), V(1, 0, -1, r, g, b), V(1, 0, 1, r, g, b), V(-1, 0, 1, r, g, b)} {}
    VYR3D_Vertex v[4];
    uint32_t i[6] = {0, 1, 2, 0, 2, 3};
};

// Adds a list of mesh ids to the device fixture, so a test can leave a mesh made through Make
// alive and have it destroyed at teardown.
class KeptMeshTest : public Device3DTest {
public:
    void TearDown() override {
        // The list may hold 0 from a failed creation, or an id the test has already destroyed.
        // Both are passed on as they are, which relies on VYR3D_DestroyMesh ignoring ids it does
        // not know.
        for (int64_t mesh : made_) VYR3D_DestroyMesh(mesh);
        Device3DTest::TearDown();
    }
    int64_t Make(const VYR3D_Vertex* v, int vertexCount, const uint32_t* i = nullptr, int indexCount = 0) {
        // With the default arguments the mesh gets vertices only, and a draw has to bring the
        // indices.
        const int64_t mesh = VYR3D_CreateMesh(device, v, vertexCount, i, indexCount);
        made_.push_back(mesh);
        return mesh;
    }

private:
    std::vector<int64_t> made_;
};

TEST_F(KeptMeshTest, KeptDrawsKeepTheirPlaceAmongTheCopiedDrawsOfATexture) {
    const FloorQuad floor(1, 1, 1);
    const uint32_t own[3] = {0, 1, 2};
    const int64_t shared = Make(floor.v, 4);
    // Takes only three of the four corners, so its vertex count of 3 differs from the 4 of the
    // other mesh and the 6 of the copied upload.
    const int64_t withIndices = Make(floor.v, 3, own, 3);
    ASSERT_NE(shared, 0);
    ASSERT_NE(withIndices, 0);
    Tri t;
    const uint32_t picked[3] = {1, 2, 3};
    VYR3D_Begin(device);
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    EXPECT_TRUE(VYR3D_DrawMeshIndexed(device, nullptr, shared, picked, 3));
    VYR3D_DrawIndexedTriangles(device, nullptr, t.v, 3, t.i, 3);
    EXPECT_TRUE(VYR3D_DrawMesh(device, nullptr, withIndices));
    EXPECT_EQ(Count(Kind::ColourDraw), 0u) << "all four wait for the end of the pass";
    VYR3D_End(device);

    struct Want {
        // Size of the vertex buffer the draw reads from, not the number of vertices it uses: both
        // copied triangles report 6, because 3 + 3 vertices went up together, and the second one's
        // indices are moved up by 3.
        int vertexCount;
        std::vector<uint32_t> indices;
    };
    // The copied triangles share one upload (rebased as before); each kept
    // mesh draws from its own vertices in between.
    const Want want[] = {{6, {0, 1, 2}}, {4, {1, 2, 3}}, {6, {3, 4, 5}}, {3, {0, 1, 2}}};
    const auto draws = Of(Kind::ColourDraw);
    // Has to stop the test on a mismatch, since the loop reads want[k] for every recorded draw.
    ASSERT_EQ(draws.size(), std::size(want));
    for (size_t k = 0; k < draws.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[k]->vertexCount, want[k].vertexCount);
        EXPECT_EQ(draws[k]->indices, want[k].indices);
    }
}

TEST_F(KeptMeshTest, ADrawFromAKeptMeshUploadsOnlyTheIndicesItBrings) {
    const FloorQuad floor(1, 1, 1);
    const int64_t bare = Make(floor.v, 4);
    const int64_t whole = Make(floor.v, 4, floor.i, 6);
    // Outside a pass each draw goes at once; every colour draw also writes the
    // constant buffers.
    constexpr int64_t kConstants = (kCb0Floats + kPointLightFloats + kSpotLightFloats) * 4;
    // Measures the difference in the device's running byte count around one draw, so what the
    // meshes uploaded when they were made stays out of the figure.
    auto uploaded = [&](auto draw) {
        const int64_t before = State()->bytesUploaded;
        draw();
        return State()->bytesUploaded - before;
    };
    // Four vertices of 36 bytes and six indices of 4 bytes: 144 + 24 = 168 bytes on top of the
    // constants. Bringing only indices leaves the 24, and a mesh with its own indices leaves
    // nothing but the constants.
    EXPECT_EQ(uploaded([&] { VYR3D_DrawIndexedTriangles(device, nullptr, floor.v, 4, floor.i, 6); }),
              kConstants + 4 * 36 + 6 * 4);
    EXPECT_EQ(uploaded([&] { VYR3D_DrawMeshIndexed(device, nullptr, bare, floor.i, 6); }), kConstants + 6 * 4);
    EXPECT_EQ(uploaded([&] { VYR3D_DrawMesh(device, nullptr, whole); }), kConstants);
    EXPECT_EQ(Count(Kind::ColourDraw), 3u);
}

TEST_F(KeptMeshTest, KeptPixelsEqualCopiedPixelsAndANewMeshShowsItsOwn) {
    VYR3D_SetViewProj(device, kLookingDown);
    VYR3D_SetWorldMode(device, 1);
    const FloorQuad blue(0.2f, 0.4f, 0.9f);
    auto frame = [&](auto draw) {
        ClearTo({0, 0, 0, 1});
        VYR3D_Begin(device);
        VYR3D_SetViewProj(device, kLookingDown);
        VYR3D_SetWorldMode(device, 1);
        draw();
        VYR3D_End(device);
        // The floor fills clip space from -1 to 1 in x and y, so the centre pixel lies on it. It
        // shows the clear colour only if nothing was drawn.
        return Pixel(kWidth / 2, kHeight / 2);
    };
    const auto copied = frame([&] { VYR3D_DrawIndexedTriangles(device, nullptr, blue.v, 4, blue.i, 6); });
    // Proves that the reference pixel is really blue; otherwise the comparisons below would also
    // hold between two empty black frames.
    EXPECT_GT(copied[2], copied[0] + 40);
    const int64_t mesh = Make(blue.v, 4, blue.i, 6);
    EXPECT_EQ(frame([&] { VYR3D_DrawMesh(device, nullptr, mesh); }), copied);
    EXPECT_EQ(frame([&] { VYR3D_DrawMeshIndexed(device, nullptr, mesh, blue.i, 6); }), copied);

    // Replaced by another floor: the new vertices are drawn, the old id no more.
    VYR3D_DestroyMesh(mesh);
    const FloorQuad red(0.9f, 0.2f, 0.1f);
    const int64_t next = Make(red.v, 4, red.i, 6);
    EXPECT_NE(next, mesh) << "ids are never reused";
    const auto redPixel = frame([&] {
        // The refused draw comes before the valid one in the same pass, so the red pixel also
        // shows that a stale id does not disturb the draw after it.
        EXPECT_FALSE(VYR3D_DrawMesh(device, nullptr, mesh));
        EXPECT_TRUE(VYR3D_DrawMesh(device, nullptr, next));
    });
    EXPECT_GT(redPixel[0], redPixel[2] + 40);
}

TEST_F(KeptMeshTest, UnknownIdsAndTheOtherVertexFormDrawNothing) {
    const FloorQuad floor(1, 1, 1);
    Tri t;
    const int64_t plain = Make(floor.v, 4, floor.i, 6);
    // Made without the helper, so the test destroys it itself at the end.
    const int64_t nt = VYR3D_CreateMeshNT(device, t.nt, 3);
    ASSERT_NE(nt, 0);
    EXPECT_EQ(VYR3D_CreateMesh(device, nullptr, 4, nullptr, 0), 0);
    EXPECT_EQ(VYR3D_CreateMesh(device, floor.v, 0, nullptr, 0), 0);
    EXPECT_EQ(VYR3D_CreateMesh(device, floor.v, 4, nullptr, 6), 0) << "a count without its indices";
    EXPECT_EQ(VYR3D_CreateMesh(nullptr, floor.v, 4, nullptr, 0), 0);
    for (const int64_t unknown : {int64_t{0}, int64_t{-1}, nt + 1000}) {
        EXPECT_FALSE(VYR3D_DrawMesh(device, nullptr, unknown));
        EXPECT_FALSE(VYR3D_DrawMeshIndexed(device, nullptr, unknown, floor.i, 6));
        VYR3D_DestroyMesh(unknown);  // ignored
    }
    // A mesh is drawn only through the calls for its own vertex form: the NT mesh is refused by
    // the plain calls, and the plain mesh by the NT call.
    EXPECT_FALSE(VYR3D_DrawMesh(device, nullptr, nt));
    EXPECT_FALSE(VYR3D_DrawMeshIndexed(device, nullptr, nt, t.i, 3));
    EXPECT_FALSE(VYR3D_DrawMeshIndexedNT(device, nullptr, nullptr, plain, floor.i, 6));
    EXPECT_FALSE(VYR3D_DrawMesh(nullptr, nullptr, plain));
    // No pass is open, so an accepted draw would already have been counted here and could not
    // still be waiting.
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
    // The same mesh and indices succeed through the matching call, so the refusals above came from
    // the vertex form and not from a bad mesh.
    EXPECT_TRUE(VYR3D_DrawMeshIndexedNT(device, nullptr, nullptr, nt, t.i, 3));
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
    VYR3D_DestroyMesh(nt);
}

// One bad index drops its whole triangle, while the rest is still drawn and the call still returns
// true. With four vertices the valid indices are 0 to 3, so 0, 1, 4 goes and 0, 2, 3 stays; the
// same holds for indices brought by the draw.
TEST_F(KeptMeshTest, OutOfRangeIndicesLeaveTheirTrianglesOut) {
    const FloorQuad floor(1, 1, 1);
    const uint32_t own[6] = {0, 1, 4, 0, 2, 3};  // 4 is past the vertices
    const int64_t mesh = Make(floor.v, 4, own, 6);
    ASSERT_TRUE(VYR3D_DrawMesh(device, nullptr, mesh));
    const uint32_t brought[6] = {0, 9, 2, 1, 2, 3};
    ASSERT_TRUE(VYR3D_DrawMeshIndexed(device, nullptr, mesh, brought, 6));
    const auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->indices, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(draws[1]->indices, (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(KeptMeshTest, DestroyingAMeshDrawsItsPendingDrawFirst) {
    const FloorQuad floor(1, 1, 1);
    const int64_t mesh = VYR3D_CreateMesh(device, floor.v, 4, floor.i, 6);
    VYR3D_Begin(device);
    ASSERT_TRUE(VYR3D_DrawMesh(device, nullptr, mesh));
    VYR3D_DestroyMesh(mesh);
    // The pass is still open, so this draw can only have been issued by the destroy call.
    ASSERT_EQ(Count(Kind::ColourDraw), 1u) << "drawn while its buffers still exist";
    EXPECT_EQ(Of(Kind::ColourDraw)[0]->indices, (std::vector<uint32_t>(floor.i, floor.i + 6)));
    VYR3D_End(device);
    // Still one: the end of the pass must not issue the same draw again.
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
}

TEST_F(KeptMeshTest, ADyingDeviceTakesItsMeshesAlong) {
    VYR_Window* window2 = VYR_CreateWindow("second", 64, 64);
    ASSERT_NE(window2, nullptr);
    GraphicsDevice* device2 = VYR_CreateGraphicsDevice(VYR_GetWindowHandle(window2), 64, 64, 1);
    ASSERT_NE(device2, nullptr);
    const FloorQuad floor(1, 1, 1);
    const int64_t mine = Make(floor.v, 4, floor.i, 6);
    const int64_t theirs = VYR3D_CreateMesh(device2, floor.v, 4, floor.i, 6);
    ASSERT_NE(theirs, 0);
    EXPECT_FALSE(VYR3D_DrawMesh(device, nullptr, theirs)) << "a mesh belongs to its own device";
    // Only the mesh made on the second device is listed there; the one made on the first device is
    // not.
    EXPECT_EQ(GetDeviceState(device2)->keptMeshes.size(), 1u);
    // Taken while both devices are alive, so destroying the second must lower it by exactly one.
    const size_t before = DeviceStateCount();

    VYR_DestroyGraphicsDevice(device2);
    VYR_DestroyWindow(window2);
    EXPECT_EQ(DeviceStateCount(), before - 1);
    VYR3D_DestroyMesh(theirs);  // its device is gone: nothing to do, nothing touched
    // The first device and its mesh must outlive the other device's end, and the late destroy of a
    // foreign id must not have removed anything here.
    EXPECT_TRUE(VYR3D_DrawMesh(device, nullptr, mine));
    EXPECT_EQ(GetDeviceState(device)->keptMeshes.size(), 1u);
    EXPECT_EQ(Of(Kind::ColourDraw).back()->device, device);
}

}  // namespace
}  // namespace vh::render3d::test
