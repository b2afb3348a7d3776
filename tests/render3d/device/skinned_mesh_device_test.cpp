// Skinned meshes on a headless device: loading through the asset layer with
// its log lines, the play time, the palette a draw hands to the 3D layer, the
// pixels a posed mesh covers, and the environment diagnostics (in a child
// process, since they are read once per process).
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"
#include "render3d/skinned_mesh.h"
#include "tests/render3d/device/device3d_fixture.h"
#include "tests/support/fresh_process.h"
#include "tools/mesh_writer.h"

namespace vh::render3d::test {
namespace {

namespace fs = std::filesystem;
using VantaHollow::Testing::Matrix16;
using VantaHollow::Testing::SkinnedMesh1File;
using VantaHollow::Testing::SkinnedVertexRecord;

// The translation sits in the last row, elements 12 to 14, as row vectors need it.
constexpr Matrix16 Translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A flat quad over x -1..0, z -1..1 at y = 0, every vertex bound to joint 1
// alone; joint 0 sits far away, so a draw that used the wrong joint shows
// nothing. Frame 0 leaves the quad in place, frame 1 moves it right by 1.
SkinnedMesh1File TwoJointQuad() {
    SkinnedMesh1File f;
    // A default SkinnedMesh1File already has vertices, which must go before the quad's own are
    // added.
    f.vertices.clear();
    for (auto [x, z] :
         {std::pair{-1.0f, -1.0f}, std::pair{0.0f, -1.0f}, std::pair{0.0f, 1.0f}, std::pair{-1.0f, 1.0f}}) {
        SkinnedVertexRecord v;
        v.base.position = {x, 0.0f, z};
        v.base.normal = {0.0f, 1.0f, 0.0f};
        v.joints = {1, 0, 0, 0};
        // Weights are bytes in which 255 stands for 1, so joint 1 has full influence.
        v.weights = {255, 0, 0, 0};
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2, 0, 2, 3};
    f.jointsPerFrame = 2;
    f.frameCount = 2;
    f.framesPerSecond = 30.0f;
    // Two frames at 30 per second last 2/30 s, so the time wraps after the second frame.
    f.duration = 2.0f / 30.0f;
    // Matrices are stored frame by frame with the joints in order inside each: joint 0 and joint 1
    // of frame 0, then the same two of frame 1.
    f.matrices = {Translation(50, 0, 0), Translation(0, 0, 0), Translation(50, 0, 0), Translation(1, 0, 0)};
    return f;
}

// Row-vector matrix: clip = (x, -z, 0.5 - 0.1 y, 1), looking down on y = 0.
const float kSkinnedMeshDeviceTopDown[16] = {1, 0, 0, 0, 0, 0, -0.1f, 0, 0, -1, 0, 0, 0, 0, 0.5f, 1};

// Each test writes its meshes into a folder named after the process and the test, so that runs at
// the same time, the child process of the last test included, do not delete each other's files.
class SkinnedMeshDeviceTest : public Device3DTest {
public:
    void SetUp() override {
        Device3DTest::SetUp();
        dir_ = fs::temp_directory_path() / ("vh_skinned_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an earlier run may still be there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The base directory outlives the mesh and the device, so it is cleared here to keep it
        // from redirecting the paths of the next test.
        Assets::ClearBaseDirectory();
        Device3DTest::TearDown();
        fs::remove_all(dir_);
    }

    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path WriteMesh(const SkinnedMesh1File& f, const std::string& name = "mesh.vhskmesh") {
        return Write(name, f.Build());
    }

    fs::path dir_;
};

TEST_F(SkinnedMeshDeviceTest, LoadOutcomesAndTheirLogLines) {
    SkinnedMesh1File empty;
    empty.vertices.clear();
    std::vector<uint8_t> badMagic = SkinnedMesh1File{}.Build();
    badMagic[0] = 'X';
    // The braces stand for a default SkinnedMesh1File, a valid mesh of three vertices and two
    // joints.
    const fs::path good = WriteMesh({});
    const fs::path emptyMesh = WriteMesh(empty, "empty.vhskmesh");
    const fs::path damaged = Write("damaged.vhskmesh", badMagic);
    const fs::path zeroBytes = Write("zero.vhskmesh", {});
    const fs::path missingTexture = dir_ / "missing.png";

    struct Case {
        std::string_view name;
        fs::path mesh, base, normal;
        bool ok;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"a good mesh without textures", good, {}, {}, true, {}},
        {"a missing base texture is logged and the load succeeds",
         good,
         missingTexture,
         {},
         true,
         {"[ERROR] VHSKMESH: failed to load base texture: '" + missingTexture.string() + "'"}},
        {"a missing normal map is logged and the load succeeds",
         good,
         {},
         missingTexture,
         true,
         {"[ERROR] VHSKMESH: failed to load normal texture: '" + missingTexture.string() + "'"}},
        {"a damaged file logs the reader's messages",
         damaged,
         {},
         {},
         false,
         {"[ERROR] VHSKMESH: parse failed: VHSKMESH1: bad magic"}},
        {"a mesh without vertices fails without a line", emptyMesh, {}, {}, false, {}},
        {"an empty file fails without a line", zeroBytes, {}, {}, false, {}},
        {"a missing file fails without a line", dir_ / "none.vhskmesh", {}, {}, false, {}},
        {"no mesh path fails without a line", {}, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing over the cases, so each one compares just the lines added after
        // this count.
        const size_t before = LogLines().size();
        SkinnedMesh mesh;
        // A time other than 0 beforehand shows that Load rewinds the mesh, and that it does so
        // even when it fails.
        mesh.time = 3.0f;
        EXPECT_EQ(mesh.Load(device, c.mesh, c.base, c.normal), c.ok);
        const auto lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.log);
        Vec3 lo{}, hi{};
        EXPECT_EQ(mesh.GetBounds(&lo, &hi), c.ok);
        EXPECT_EQ(mesh.time, 0.0f);
        // A failed load leaves no vertices, and GetBounds reports failure to match.
        EXPECT_EQ(mesh.vertices.empty(), !c.ok);
        if (c.ok) {
            EXPECT_EQ(lo.x, -1.0f);
            EXPECT_EQ(hi.z, 1.0f);
            EXPECT_EQ(mesh.palette.size(), 2u);
            // Among the cases that load, one names a missing base texture and the others name
            // none, so the pointer is null in all of them.
            EXPECT_EQ(mesh.baseTexture, nullptr);
        }
    }
}

TEST_F(SkinnedMeshDeviceTest, LoadsThroughTheAssetLayerAndDrawsTheTexturesAsked) {
    const uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // Two pixels of four bytes make a row of 8 bytes.
    ASSERT_TRUE(vh::platform::WritePngFile((dir_ / "skin.png").string().c_str(), red, 2, 2, 8));
    WriteMesh({});
    Assets::SetBaseDirectory(dir_);

    SkinnedMesh mesh;
    ASSERT_TRUE(mesh.Load(device, "mesh.vhskmesh", "skin.png", "skin.png"));
    // The mesh keeps the path as resolved against the base directory, not the relative name it was
    // given.
    EXPECT_EQ(mesh.meshPath, dir_ / "mesh.vhskmesh");
    ASSERT_NE(mesh.baseTexture, nullptr);
    ASSERT_NE(mesh.normalTexture, nullptr);

    // Cleared so that the draws counted below are those of the two calls that follow.
    records.clear();
    mesh.Draw(device, kIdentity16, true, false);
    // The third argument decides whether the base texture is used: this draw goes out with a null
    // texture although the mesh still holds one.
    mesh.Draw(device, kIdentity16, false, true);
    const auto draws = Of(Kind::ColourDraw);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->texture, mesh.baseTexture);
    EXPECT_EQ(draws[0]->pixelShader, kWorldNTPS);
    EXPECT_EQ(draws[1]->texture, nullptr);
    EXPECT_EQ(draws[1]->vertexShader, kSkinnedNTVS);

    // A second load releases the first one's textures.
    EXPECT_FALSE(mesh.Load(device, "none.vhskmesh", "", ""));
    EXPECT_EQ(mesh.baseTexture, nullptr);
}

TEST_F(SkinnedMeshDeviceTest, JointsPastThePaletteAreClampedAndLogged) {
    SkinnedMesh1File f;
    f.jointsPerFrame = 200;
    f.frameCount = 1;
    // Joint 5 fits into the palette of 128 and joint 150 does not. The lost influence becomes
    // joint 0 with weight 0, and the remaining 128 is scaled up to 255 so that the weights still
    // add up to 1.
    f.vertices[0].joints = {5, 150, 0, 0};
    f.vertices[0].weights = {128, 127, 0, 0};
    f.vertices[2].joints = {199, 0, 0, 0};
    SkinnedMesh mesh;
    ASSERT_TRUE(mesh.Load(device, WriteMesh(f), {}, {}));
    // Vertices 0 and 2 name a joint past the palette and vertex 1 does not, hence 2 of 3.
    EXPECT_EQ(LogCount("VHSKMESH: clamped 2/3 vertices to paletteJoints=128 (srcJoints=200)"), 1u);
    EXPECT_EQ(mesh.vertices[0].joints[1], 0);
    EXPECT_EQ(mesh.vertices[0].weights[0], 255);
    EXPECT_EQ(mesh.vertices[0].weights[1], 0);
    EXPECT_EQ(mesh.vertices[2].weights[0], 255);  // all influence lost: joint 0 takes it

    // The draw hands over 128 matrices, not the 200 of the file, which fits the joint numbers
    // clamped at load.
    mesh.Draw(device, kIdentity16, true, false);
    EXPECT_EQ(mesh.palette.size(), 128u);
    EXPECT_EQ(State()->skinPalette.size(), 128u);
}

TEST_F(SkinnedMeshDeviceTest, AdvanceTimeWrapsAtTheDuration) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string_view name;
        float duration;
        std::vector<float> steps;
        float want;
    };
    // In the first case 0.8 is two whole durations. Taking off just one would leave 0.4, which is
    // already outside the range from 0 up to but not including the duration. An infinite or NaN
    // step has to be refused before it is added, since the time could never recover from it.
    const Case cases[] = {
        {"0.3 + 0.5 with a duration of 0.4 lands on 0", 0.4f, {0.3f, 0.5f}, 0.0f},
        {"a negative step changes nothing", 0.4f, {0.3f, -0.2f}, 0.3f},
        {"an endless step changes nothing", 0.4f, {0.3f, inf}, 0.3f},
        {"a step that is not a number changes nothing", 0.4f, {0.3f, std::nanf("")}, 0.3f},
        {"a zero duration lets the time run on", 0.0f, {2.0f, 3.0f}, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedMesh1File f;
        f.duration = c.duration;
        SkinnedMesh mesh;
        ASSERT_TRUE(mesh.Load(device, WriteMesh(f), {}, {}));
        // The steps build on each other, so 0.3 is in place before the step under test arrives.
        for (float dt : c.steps) mesh.AdvanceTime(dt);
        EXPECT_FLOAT_EQ(mesh.time, c.want);
    }

    // A duration too small to move a large time still ends, inside [0, D).
    SkinnedMesh1File tiny;
    tiny.duration = 1e-7f;
    SkinnedMesh mesh;
    ASSERT_TRUE(mesh.Load(device, WriteMesh(tiny), {}, {}));
    // Near 1e6 neighbouring floats are 0.0625 apart, so subtracting 1e-7 changes nothing and a
    // loop that takes off one duration at a time would never end.
    mesh.AdvanceTime(1e6f);
    EXPECT_GE(mesh.time, 0.0f);
    EXPECT_LT(mesh.time, 1e-7f);
    mesh.playing = false;
    mesh.time = 0.0f;
    // The step is shorter than the duration, so a paused mesh that moved after all could not hide
    // it by wrapping back to 0.
    mesh.AdvanceTime(1e-8f);
    EXPECT_EQ(mesh.time, 0.0f);
}

TEST_F(SkinnedMeshDeviceTest, APosedQuadMovesAsItsPaletteSays) {
    ClearTo({0, 0, 0, 1});
    VYR3D_SetViewProj(device, kSkinnedMeshDeviceTopDown);
    VYR3D_SetWorldMode(device, 1);
    VYR3D_SetCameraPos(device, 0, 1, 0);
    SkinnedMesh mesh;
    // The quad covers the left half of the view in frame 0 and the right half in frame 1; the two
    // pixels read below lie one in each half.
    ASSERT_TRUE(mesh.Load(device, WriteMesh(TwoJointQuad()), {}, {}));

    mesh.Draw(device, kIdentity16, false, false);
    EXPECT_GT(Pixel(32, 48)[0], 60);  // frame 0: joint 1 leaves the quad on the left
    EXPECT_EQ(Pixel(96, 48)[0], 0);

    // Without this clear the quad of the first draw would still be lit on the left and the check
    // for black would fail.
    ClearTo({0, 0, 0, 1});
    // The middle of the second frame is well away from both frame borders, so rounding cannot pick
    // the other frame or wrap the time.
    mesh.AdvanceTime(1.5f / 30.0f);  // frame 1: joint 1 moves it right by 1
    mesh.Draw(device, kIdentity16, false, false);
    EXPECT_EQ(Pixel(32, 48)[0], 0);
    EXPECT_GT(Pixel(96, 48)[0], 60);

    // The model matrix applies after the pose: moved back left by 1.
    ClearTo({0, 0, 0, 1});
    // The time is still in frame 1, where the pose puts the quad at x 0..1; this matrix takes it
    // back to -1..0.
    const float left[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
    mesh.Draw(device, left, false, false);
    EXPECT_GT(Pixel(32, 48)[0], 60);
    EXPECT_EQ(Pixel(96, 48)[0], 0);
}

// Run only as the child of the test below, with the diagnostics set.
TEST_F(SkinnedMeshDeviceTest, DiagnosticsChild) {
    const char* logPath = std::getenv("VH_TEST_SKIN_CHILD_LOG");
    // In an ordinary run the variable is not set and the test skips itself; the parent sets it and
    // reads the log from that path.
    if (!logPath) GTEST_SKIP() << "runs as a child process of DiagnosticsAreReadOncePerProcess";
    VYR_SetLogFile(logPath);
    SkinnedMesh first, second;
    ASSERT_TRUE(first.Load(device, WriteMesh(TwoJointQuad()), {}, {}));
    ASSERT_TRUE(second.Load(device, WriteMesh(TwoJointQuad(), "second.vhskmesh"), {}, {}));
    first.Draw(device, kIdentity16, false, false);
    // Changed after the first draw: the process keeps what it read.
    setenv("VH_DEBUG_SKINNED_MODEL_OFFSET", "9 9 9", 1);
    setenv("VH_DEBUG_SKIN_VERTEX0", "0", 1);
    // Drawing the first mesh again and then the second one must add no line: the parent expects
    // one offset line and one vertex line for all three draws.
    first.Draw(device, kIdentity16, false, false);
    second.Draw(device, kIdentity16, false, false);
    VYR_SetLogFile(nullptr);
}

TEST_F(SkinnedMeshDeviceTest, DiagnosticsAreReadOncePerProcess) {
    struct Case {
        std::string_view name;
        std::vector<std::string> env;
        std::vector<std::string> want;
    };
    // Vertex 0 lies at (-1, 0, -1), and joint 1 is the identity in frame 0, so mp equals pos. The
    // offset 1 2 3 then gives wp = (0, 2, 2). In the second case the value yes does not switch the
    // vertex line on.
    const Case cases[] = {
        {"both diagnostics",
         {"VH_DEBUG_SKINNED_MODEL_OFFSET=1 2 3", "VH_DEBUG_SKIN_VERTEX0=1"},
         {"VHSKMESH: debug model offset enabled: (1.000 2.000 3.000)",
          "VHSKMESH: v0 pos=(-1.000 0.000 -1.000) j=(1 0 0 0) w=(1.000 0.000 0.000 0.000) "
          "mp=(-1.000 0.000 -1.000 1.000) wp=(0.000 2.000 2.000 1.000)"}},
        {"an offset of two numbers is ignored", {"VH_DEBUG_SKINNED_MODEL_OFFSET=1 2", "VH_DEBUG_SKIN_VERTEX0=yes"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same path, so the second, which wants no lines, also needs the child
        // to start its log anew.
        const fs::path log = dir_ / "child.log";
        std::vector<std::string> assignments = c.env;
        assignments.push_back("VH_TEST_SKIN_CHILD_LOG=" + log.string());
        ASSERT_TRUE(VantaHollow::Testing::RunOwnCaseInFreshProcess("SkinnedMeshDeviceTest.DiagnosticsChild",
                                                                   assignments, "VH_DEBUG_SKIN"));
        std::ifstream in(log);
        std::vector<std::string> lines;
        // Other log lines are passed over. Those that match are kept whole, so their number, order
        // and full text all count.
        for (std::string line; std::getline(in, line);)
            if (line.find("VHSKMESH: ") != std::string::npos) lines.push_back(line);
        EXPECT_EQ(lines, c.want);
    }
}

}  // namespace
}  // namespace vh::render3d::test
