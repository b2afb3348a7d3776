/*
 * Builds the room from boxes and a ceiling quad, then writes it out as a game folder with its
 * sidecars, props and sound. Places are worked out in the Y-up frame. For the Z-up twin the
 * geometry is exchanged when the level is serialised, while waypoints, entity positions and half
 * extents pass through At(), so both routes must make the same y/z swap. The level's bytes come
 * first because the navigation graph is built from them. A failed write is recorded as a non-fatal
 * expectation, and the record is still returned.
 */
#include "tests/support/fps_scenario_level.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/level_fixtures.h"
#include "tools/box_mesh_writer.h"
#include "tools/wav_file.h"

namespace VantaHollow::Testing {

namespace {

constexpr float kScenarioW = kRoomHalfWidth;
constexpr float kScenarioH = kRoomHeight;
using Scenario = FpsScenarioLevel;
// The META strings spell "yOffset":1 and "yawDeg":90 by hand, so a change to either constant stops
// the build here until the text follows.
static_assert(Scenario::kDropLift == 1.0f && Scenario::kStartYawDeg == 90.0f, "the META text writes these as numbers");

// Nothing is escaped, so the text must hold no quote or backslash.
std::string ScenarioQuoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

LevelBuilder FpsScenarioGeometry() {
    LevelBuilder b;
    // The floor slab in four pieces around the hole.
    const float hx0 = Scenario::kHoleCentre.x - Scenario::kHoleHalf,
                hx1 = Scenario::kHoleCentre.x + Scenario::kHoleHalf;
    const float hz0 = Scenario::kHoleCentre.z - Scenario::kHoleHalf,
                hz1 = Scenario::kHoleCentre.z + Scenario::kHoleHalf;
    // With the hole at x 5 to 7 and z -5 to -3, the first two slabs run the room's full depth on
    // either side of it. The other two fill x 5 to 7 before and behind it, so the pieces meet edge
    // to edge without overlapping.
    b.AddBox({-kScenarioW, -0.5f, -kScenarioW}, {hx0, 0, kScenarioW});
    b.AddBox({hx1, -0.5f, -kScenarioW}, {kScenarioW, 0, kScenarioW});
    b.AddBox({hx0, -0.5f, -kScenarioW}, {hx1, 0, hz0});
    b.AddBox({hx0, -0.5f, hz1}, {hx1, 0, kScenarioW});
    // Walls.
    b.AddBox({-kScenarioW - 0.5f, -0.5f, -kScenarioW - 0.5f}, {-kScenarioW, kScenarioH, kScenarioW + 0.5f});
    b.AddBox({kScenarioW, -0.5f, -kScenarioW - 0.5f}, {kScenarioW + 0.5f, kScenarioH, kScenarioW + 0.5f});
    // These two walls stop at the room's width because the x walls already run 0.5 further along z
    // and fill the corners.
    b.AddBox({-kScenarioW, -0.5f, -kScenarioW - 0.5f}, {kScenarioW, kScenarioH, -kScenarioW});
    b.AddBox({-kScenarioW, -0.5f, kScenarioW}, {kScenarioW, kScenarioH, kScenarioW + 0.5f});
    // The ceiling, facing down with nothing above it: the top of the world
    // box, so a ground snap starting just below it meets the floor.
    b.AddFaces({FacingPolygon({{-kScenarioW, kScenarioH, -kScenarioW},
                               {kScenarioW, kScenarioH, -kScenarioW},
                               {kScenarioW, kScenarioH, kScenarioW},
                               {-kScenarioW, kScenarioH, kScenarioW}},
                              {0, -1, 0})});
    // The step across the start lane.
    b.AddBox({Scenario::kStepMinX, 0, Scenario::kStart.z - 1.5f},
             {Scenario::kStepMinX + 3, Scenario::kStepTop, Scenario::kStart.z + 1.5f});
    return b;
}

FpsScenarioLevel WriteFpsScenarioLevel(const std::filesystem::path& folder, bool zUp) {
    FpsScenarioLevel out;
    out.zUp = zUp;
    out.folder = folder;
    out.level = folder / "maps/scenario.vhbsp";
    out.soundAsset = "assets/sfx/chime.wav";
    const auto at = [&out](Vec3 v) { return JsonVec3(out.At(v)); };

    LevelBuilder geometry = FpsScenarioGeometry();
    // The exchange is applied when the file is built, not as boxes are added, so it can be set
    // once the geometry is complete but must be set before the bytes are taken.
    geometry.exchangeYZ = zUp;
    const std::vector<std::uint8_t> bytes = geometry.Bytes();
    EXPECT_TRUE(WriteFileForTest(out.level, bytes));
    // A navigation sidecar bound to this very level.
    std::filesystem::path nav = out.level;
    // This sidecar replaces the extension (scenario.vhnav), while the META document appends to it
    // (scenario.vhbsp.json).
    nav.replace_extension(".vhnav");
    NavFile graph = RoomNav(bytes, NavBinding::kMatching);
    for (Vec3& w : graph.waypoints) w = out.At(w);
    EXPECT_TRUE(WriteFileForTest(nav, graph.Build()));

    // Cubes centred on their origin, so they are the same in either frame.
    BoxMesh crate;
    crate.min = {-Scenario::kCrateHalf, -Scenario::kCrateHalf, -Scenario::kCrateHalf};
    crate.max = {Scenario::kCrateHalf, Scenario::kCrateHalf, Scenario::kCrateHalf};
    EXPECT_TRUE(WriteFileForTest(folder / "maps/props/crate.vhmesh2", crate.Mesh2().Build()));
    BoxMesh drop;
    drop.min = {-Scenario::kDropHalf, -Scenario::kDropHalf, -Scenario::kDropHalf};
    drop.max = {Scenario::kDropHalf, Scenario::kDropHalf, Scenario::kDropHalf};
    EXPECT_TRUE(WriteFileForTest(folder / "maps/props/drop.vhmesh2", drop.Mesh2().Build()));
    EXPECT_TRUE(WriteFileForTest(folder / "maps/props/drop.dynamic.json", R"({"dynamicEnabled":true})"));

    // 0.1 s of a quiet tone.
    std::filesystem::create_directories(folder / "assets/sfx");
    std::vector<std::int16_t> samples(2205);
    // A sawtooth climbing from -1000 to 960 in steps of 40 and starting over after 50 samples: 441
    // Hz at 22050 samples a second.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 50) * 40 - 1000);
    EXPECT_TRUE(WriteWav((folder / out.soundAsset).string(), 1, 22050, samples));

    MetaBuilder meta;
    // The crate is given at floor height, but the drop at its resting centre, 0.25, which yOffset
    // lifts to 1.25. The gate's beforeTrigger must stay equal to the script zone's triggerName.
    // Half extents can go through At() like positions because the swap changes no sign: the
    // ladder's (1, 2, 1) becomes (1, 1, 2).
    meta.Entity(R"({"type":1,"kind":"player_start","yawDeg":90,"pos":)" + at(Scenario::kStart) + "}")
        .Entity(R"({"kind":"prop","assetKind":"VHMesh","assetPath":"props/crate.vhmesh2","pos":)" +
                at({Scenario::kCrateCentre.x, 0, Scenario::kCrateCentre.z}) + "}")
        .Entity(R"({"kind":"dynamic_prop","assetKind":"VHMesh","assetPath":"props/drop.vhmesh2","yOffset":1,"pos":)" +
                at(Scenario::kDropRest) + "}")
        .Entity(R"({"kind":"trigger","triggerName":"gate","triggerOnExit":true,"beforeTrigger":"prelude",)"
                R"("triggerPayload":"door=main","pos":)" +
                at(Scenario::kGateCentre) + R"(,"halfExtents":)" + JsonVec3(out.At(Scenario::kVolumeHalf)) + "}")
        .Entity(R"({"kind":"script_zone","triggerName":"prelude","triggerPayload":"stage=1","pos":)" + at({-8, 1, 8}) +
                "}")
        .Entity(R"({"kind":"play_sound","triggerName":"chime","soundAsset":)" + ScenarioQuoted(out.soundAsset) +
                R"(,"triggerPayload":"loop=yes;volume=0.5","pos":)" + at(Scenario::kChimeCentre) +
                R"(,"halfExtents":)" + JsonVec3(out.At(Scenario::kVolumeHalf)) + "}")
        .Entity(R"({"kind":"ladder","pos":)" + at(Scenario::kLadderCentre) + R"(,"halfExtents":)" +
                JsonVec3(out.At(Scenario::kLadderHalf)) + "}");
    EXPECT_TRUE(WriteFileForTest(out.level.string() + ".json", meta.Text()));
    return out;
}

}  // namespace VantaHollow::Testing
