// Occlusion queries on headless GL: id reuse, the one-running-query rule,
// non-blocking reads, and samples counted against a depth buffer. The camera
// looks straight down: clip depth is 0.5 - 0.1 y, so higher quads are nearer.
#include <chrono>
#include <thread>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "tests/render3d/device/device3d_fixture.h"

namespace vh::render3d::test {
namespace {

// Laid out for row vectors, with the translation in the last four floats: world x stays clip x,
// and world z becomes minus clip y. Quads at y = 0, 1 and 2 get depths 0.5, 0.4 and 0.3.
const float kDevice3dQueriesTopDown[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

class Device3DQueryTest : public Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        ClearTo({0, 0, 0, 1});
        VYR3D_SetViewProj(device, kDevice3dQueriesTopDown);
        VYR3D_SetWorldMode(device, 1);
    }

    int Create() {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed create is reported and the test goes on.
        int id = -1;
        EXPECT_TRUE(VYR3D_CreateOcclusionQuery(device, &id));
        return id;
    }

    // A quad over x, z in -extent..extent at height y.
    void Quad(float y, float extent = 0.5f) {
        const VYR3D_Vertex v[4] = {V(-extent, y, -extent), V(extent, y, -extent), V(extent, y, extent),
                                   V(-extent, y, extent)};
        const uint32_t i[6] = {0, 1, 2, 0, 2, 3};
        VYR3D_DrawIndexedTriangles(device, nullptr, v, 4, i, 6);
    }

    // Polls with flushing until the answer arrives (bounded: about five seconds).
    uint64_t Samples(int id) {
        // Starts at the largest value, so a query that never answers cannot pass for one that
        // counted 0 samples.
        uint64_t samples = ~0ull;
        for (int tries = 0; tries < 5000; ++tries) {
            if (VYR3D_GetOcclusionQueryResult(device, id, &samples, true)) return samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "query " << id << " never answered";
        return samples;
    }
};

TEST_F(Device3DQueryTest, IdsAreSlotsPlusOneAndFreedSlotsComeBackLastInFirstOut) {
    ASSERT_TRUE(VYR3D_ProbeOcclusionQueries(device));
    EXPECT_TRUE(VYR3D_IsOcclusionQuerySupported(device));
    EXPECT_EQ(Create(), 1);
    EXPECT_EQ(Create(), 2);
    VYR3D_DestroyOcclusionQuery(device, 1);
    EXPECT_EQ(Create(), 1);

    // Slot 0 is freed first and slot 1 second, so id 2 comes back before id 1. The third create
    // finds no free slot and takes a new one, id 3.
    VYR3D_DestroyOcclusionQuery(device, 1);
    VYR3D_DestroyOcclusionQuery(device, 2);
    EXPECT_EQ(Create(), 2);
    EXPECT_EQ(Create(), 1);
    EXPECT_EQ(Create(), 3);

    EXPECT_FALSE(VYR3D_CreateOcclusionQuery(device, nullptr));
    int id = 7;
    // Even without a device the out value is written: 7 becomes 0, which is no valid id because
    // ids start at 1.
    EXPECT_FALSE(VYR3D_CreateOcclusionQuery(nullptr, &id));
    EXPECT_EQ(id, 0);
    // Ids that name no live slot do nothing.
    VYR3D_DestroyOcclusionQuery(device, 2);
    uint64_t samples = 5;
    // Ids 0 and -1 lie below the first slot, 2 was just freed, and 4 is one past the three slots
    // made so far.
    for (int bad : {0, -1, 2, 4, 1000}) {
        EXPECT_FALSE(VYR3D_GetOcclusionQueryResult(device, bad, &samples, true)) << bad;
        VYR3D_BeginOcclusionQuery(device, bad);
        EXPECT_EQ(State()->activeQueryIndex, -1) << bad;
        VYR3D_DestroyOcclusionQuery(device, bad);
    }
    EXPECT_EQ(samples, 5u);
    // Slot 1 is listed once although id 2 was destroyed repeatedly. A second entry would hand the
    // same slot to two later creates.
    EXPECT_EQ(State()->freeQueryIndices, std::vector<int32_t>{1});
}

TEST_F(Device3DQueryTest, OnlyOneQueryRunsAndDestroyingItEndsIt) {
    const int a = Create(), b = Create();
    VYR3D_BeginOcclusionQuery(device, a);
    // Ignored while a is running. GL allows one active query per target, so the first one keeps
    // its place.
    VYR3D_BeginOcclusionQuery(device, b);
    EXPECT_EQ(State()->activeQueryIndex, a - 1);
    EXPECT_FALSE(State()->querySlots[b - 1].active);
    // Ending a query that is not the running one must not stop a.
    VYR3D_EndOcclusionQuery(device, b);
    EXPECT_EQ(State()->activeQueryIndex, a - 1);
    VYR3D_EndOcclusionQuery(device, a);
    EXPECT_EQ(State()->activeQueryIndex, -1);
    EXPECT_TRUE(State()->querySlots[a - 1].pending);
    // Nothing was drawn between begin and end, so the count is 0.
    EXPECT_EQ(Samples(a), 0u);

    VYR3D_BeginOcclusionQuery(device, b);
    // Destroying the running query must also clear the active index, or the begin of a below would
    // be refused.
    VYR3D_DestroyOcclusionQuery(device, b);
    EXPECT_EQ(State()->activeQueryIndex, -1);
    VYR3D_BeginOcclusionQuery(device, a);
    EXPECT_EQ(State()->activeQueryIndex, a - 1);
    VYR3D_EndOcclusionQuery(device, a);
    // Catches a GL query left running by the destroy, since beginning a over it would raise an
    // error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Device3DQueryTest, ReadsDoNotBlockAndKeepTheAnswerOnceRead) {
    const int id = Create();
    uint64_t samples = 99;
    // Never run: nothing pending, the stored count answers.
    EXPECT_TRUE(VYR3D_GetOcclusionQueryResult(device, id, &samples, false));
    EXPECT_EQ(samples, 0u);

    VYR3D_BeginOcclusionQuery(device, id);
    Quad(0.0f);
    VYR3D_EndOcclusionQuery(device, id);
    // Without flushing the answer may not be there yet; a false read changes nothing.
    samples = 99;
    if (!VYR3D_GetOcclusionQueryResult(device, id, &samples, false)) {
        EXPECT_EQ(samples, 99u);
        EXPECT_TRUE(State()->querySlots[id - 1].pending);
    }
    const uint64_t first = Samples(id);
    // Only above zero is checked here; the exact count is compared with the second read below.
    EXPECT_GT(first, 0u);
    EXPECT_FALSE(State()->querySlots[id - 1].pending);
    EXPECT_TRUE(VYR3D_GetOcclusionQueryResult(device, id, &samples, false));
    EXPECT_EQ(samples, first);
    // The out pointer may be null: the call still reports that an answer exists.
    EXPECT_TRUE(VYR3D_GetOcclusionQueryResult(device, id, nullptr, false));
}

TEST_F(Device3DQueryTest, BatchedDrawsBeforeABeginAreDrawnFirstAndNotCounted) {
    const int id = Create();
    VYR3D_Begin(device);
    Quad(0.0f, 1.0f);  // batched: drawn only when something flushes
    EXPECT_EQ(Count(Kind::ColourDraw), 0u);
    // Begin has to flush the batch first. Otherwise the waiting quad would be drawn inside the
    // query and its samples counted, where the test wants 0.
    VYR3D_BeginOcclusionQuery(device, id);
    EXPECT_EQ(Count(Kind::ColourDraw), 1u);
    VYR3D_EndOcclusionQuery(device, id);
    VYR3D_End(device);
    EXPECT_EQ(Samples(id), 0u);
}

TEST_F(Device3DQueryTest, ABoxBehindAnOpaqueWallPassesNoSamples) {
    const int behind = Create(), inFront = Create();
    VYR3D_Begin(device);
    // The wall at depth 0.4 reaches 0.8 each way, so it fully hides the 0.5 quad at depth 0.5. The
    // later quad at depth 0.3 passes in front of it.
    Quad(1.0f, 0.8f);  // the wall
    VYR3D_BeginOcclusionQuery(device, behind);
    Quad(0.0f, 0.5f);
    VYR3D_EndOcclusionQuery(device, behind);
    VYR3D_BeginOcclusionQuery(device, inFront);
    Quad(2.0f, 0.5f);
    VYR3D_EndOcclusionQuery(device, inFront);
    VYR3D_End(device);
    EXPECT_EQ(Samples(behind), 0u);
    // A quarter of the screen: 64 x 48 pixels.
    EXPECT_GT(Samples(inFront), 1000u);
}

TEST_F(Device3DQueryTest, ADestroyedDeviceTakesItsQueriesAlong) {
    Create();
    const int running = Create();
    // Left running on purpose, so that the device is closed with a query still active.
    VYR3D_BeginOcclusionQuery(device, running);
    const size_t before = DeviceStateCount();
    Close();
    EXPECT_EQ(DeviceStateCount(), before - 1);
    Open(1);
    // Two ids were in use before the close. Getting 1 again shows that the reopened device starts
    // with an empty slot table.
    EXPECT_EQ(Create(), 1);
}

}  // namespace
}  // namespace vh::render3d::test
