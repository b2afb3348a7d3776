// The level's world vertices kept on the GPU across frames: a reloaded level
// draws its new world even when its vertex list comes back at the same
// address and size, and a device torn down under a scene leaves nothing the
// scene or the next device would touch.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "leveldraw/bsp_scene_passes.h"
#include "render3d/device3d_state.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/scene_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace VantaHollow::Testing;

// Looking straight down on the room: clip = (x, -z, 0.5 - 0.1 y).
const float kOverhead[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

class LevelWorldMeshTest : public vh::platform::test::DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        root_ = fs::temp_directory_path() / ("vh_world_mesh_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_);
        params_.viewProj = kOverhead;
        params_.useTextures = false;
        params_.drawBatches = false;
        params_.blobShadows = false;
    }
    void TearDown() override {
        DeviceTest::TearDown();
        fs::remove_all(root_);
    }

    // A box room level file of the given half width; every size has the same
    // vertex and index counts.
    fs::path Room(const std::string& name, float half) {
        const fs::path path = root_ / (name + ".vhbsp");
        const std::vector<uint8_t> bytes = BoxRoomFile(half).Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // One frame of the scene on a black screen.
    void Frame(BspScene& scene) {
        ClearTo({0, 0, 0, 1});
        VYR3D_Begin(device);
        VYR3D_SetViewProj(device, kOverhead);
        VYR3D_SetWorldMode(device, 1);
        VYR3D_SetShadeParams(device, 1.0f, 0.0f);
        RenderBspScene3D(device, &scene, params_);
        VYR3D_End(device);
    }
    // Whether the floor covers world x (z = 0).
    bool Lit(float x) { return Pixel(static_cast<int>((x + 1) * 0.5f * kWidth), kHeight / 2)[0] > 128; }
    size_t KeptMeshes() { return vh::render3d::GetDeviceState(device)->keptMeshes.size(); }

    fs::path root_;
    BspSceneDrawParams params_;
};

TEST_F(LevelWorldMeshTest, AReloadedLevelDrawsItsNewWorld) {
    BspScene scene;
    ASSERT_TRUE(scene.Load(device, Room("small", 0.4f)));
    Frame(scene);
    EXPECT_TRUE(Lit(0.0f));
    EXPECT_FALSE(Lit(0.7f));
    EXPECT_NE(scene.worldRenderCache, nullptr) << "the world is drawn from the kept copy";
    EXPECT_EQ(KeptMeshes(), 1u);
    Frame(scene);  // drawn again from the same copy
    EXPECT_EQ(KeptMeshes(), 1u);

    const void* before = scene.worldVerticesNT.data();
    ASSERT_TRUE(scene.Load(device, Room("large", 0.9f)));
    EXPECT_EQ(scene.worldVerticesNT.data(), before) << "the case that matters: the same list, other vertices";
    Frame(scene);
    EXPECT_TRUE(Lit(0.0f));
    EXPECT_TRUE(Lit(0.7f)) << "the new, larger floor";
    EXPECT_EQ(KeptMeshes(), 1u) << "the old copy went with the old level";

    // Vertices handed in by other code as another list are uploaded anew.
    BspScene small;
    ASSERT_TRUE(small.Load(device, Room("small again", 0.4f)));
    scene.worldVerticesNT = std::move(small.worldVerticesNT);
    Frame(scene);
    EXPECT_TRUE(Lit(0.0f));
    EXPECT_FALSE(Lit(0.7f));
    EXPECT_EQ(KeptMeshes(), 1u);
    scene.Unload(device);
    EXPECT_EQ(KeptMeshes(), 0u);
}

TEST_F(LevelWorldMeshTest, ATornDownDeviceLeavesNothingDangling) {
    BspScene scene;
    ASSERT_TRUE(scene.Load(device, Room("room", 0.9f)));
    Frame(scene);
    ASSERT_EQ(KeptMeshes(), 1u);
    const size_t states = vh::render3d::DeviceStateCount();
    Close();
    EXPECT_EQ(vh::render3d::DeviceStateCount(), states - 1) << "the device's meshes went with it";

    // A new device (perhaps at the old address) does not know the old copy:
    // the scene uploads a new one and draws it.
    Open(1);
    Frame(scene);
    EXPECT_TRUE(Lit(0.7f));
    EXPECT_EQ(KeptMeshes(), 1u);
    {
        BspScene other;
        ASSERT_TRUE(other.Load(device, Room("other", 0.4f)));
        Frame(other);
        EXPECT_EQ(KeptMeshes(), 2u);
    }
    EXPECT_EQ(KeptMeshes(), 1u) << "a scene's copy goes with the scene";
}

}  // namespace
