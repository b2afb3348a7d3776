#include "demo/demo_assets.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "demo/box_level.h"
#include "demo/demo_layout.h"
#include "tools/box_mesh_writer.h"
#include "tools/level_writer.h"
#include "tools/wav_file.h"

namespace VantaHollow::Demo {

namespace {

using Testing::BoxMesh;

namespace fs = std::filesystem;

// Face materials; the META document gives each its colour.
enum Material : std::uint32_t { kFloor = 1, kWall = 2, kBalcony = 3, kGoalPad = 4, kLadder = 5, kStore = 6 };

constexpr double kPi = 3.14159265358979;
constexpr int kRate = 22050;

// The door's lower edge: at its lowest, and how far it rises above that (the
// doorway is 2.6 m high). The player is 1.75 m tall.
constexpr double kDoorLowest = 2.0;
constexpr double kDoorRise = 0.55;

bool WriteBytes(const fs::path& file, const void* data, std::size_t size) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool WriteText(const fs::path& file, const std::string& text) { return WriteBytes(file, text.data(), text.size()); }

Vec3 V(float x, float y, float z) { return {x, y, z}; }

// ---- level -------------------------------------------------------------

// A wall along one axis as a thin box, with an opening cut out where asked.
void AddWallX(BoxLevel& b, float x0, float x1, float z, float height, std::uint32_t material) {
    b.AddBox(V(x0, 0, z - 0.25f), V(x1, height, z + 0.25f), material);
}

BoxLevel BuildLevel() {
    BoxLevel b;
    constexpr float kWall = 6.0f;
    // The hall: a floor slab and four walls, no roof, so the sky shows.
    b.AddBox(V(-8, -0.5f, -6), V(8, 0, 6), kFloor);
    AddWallX(b, -8.5f, 8.5f, -6.25f, kWall, kWall);
    AddWallX(b, -8.5f, 8.5f, 6.25f, kWall, kWall);
    b.AddBox(V(-8.5f, 0, -6), V(-8, kWall, 6), kWall);
    // The east wall has a doorway (z -1.2..1.2, up to 2.6) to the store room.
    b.AddBox(V(8, 0, -6), V(8.5f, kWall, -1.2f), kWall);
    b.AddBox(V(8, 0, 1.2f), V(8.5f, kWall, 6), kWall);
    b.AddBox(V(8, 2.6f, -1.2f), V(8.5f, kWall, 1.2f), kWall);
    // The balcony along the east wall; it stops short of the doorway's
    // column so the door stays reachable from the floor.
    b.AddBox(V(static_cast<float>(kBalconyEdgeX), static_cast<float>(kBalconyTop) - 0.4f, -6),
             V(8, static_cast<float>(kBalconyTop), -1.6f), kBalcony);
    b.AddBox(V(static_cast<float>(kBalconyEdgeX), static_cast<float>(kBalconyTop) - 0.4f, -1.6f),
             V(7.2f, static_cast<float>(kBalconyTop), 6), kBalcony);
    // The ladder's rails against the balcony's edge (the climb is the volume
    // of the META document).
    for (float z : {static_cast<float>(kLadderCentre.z) - 0.6f, static_cast<float>(kLadderCentre.z) + 0.6f})
        b.AddBox(V(static_cast<float>(kBalconyEdgeX) - 0.1f, 0, z - 0.05f),
                 V(static_cast<float>(kBalconyEdgeX), static_cast<float>(kBalconyTop) + 0.8f, z + 0.05f), kLadder);
    // The goal pad: a thin raised plate, lit by its own light.
    b.AddBox(V(static_cast<float>(kPadMin.x), static_cast<float>(kPadMin.y), static_cast<float>(kPadMin.z)),
             V(static_cast<float>(kPadMax.x), static_cast<float>(kPadMax.y), static_cast<float>(kPadMax.z)), kGoalPad);
    // The store room behind the door: floor, roof and three walls.
    b.AddBox(V(8.5f, -0.5f, -4), V(14, 0, 4), kStore);
    b.AddBox(V(8.5f, 3.5f, -4), V(14, 3.8f, 4), kStore);
    b.AddBox(V(14, 0, -4), V(14.5f, 3.8f, 4), kStore);
    b.AddBox(V(8.5f, 0, -4.5f), V(14.5f, 3.8f, -4), kStore);
    b.AddBox(V(8.5f, 0, 4), V(14.5f, 3.8f, 4.5f), kStore);
    return b;
}

// The level's surfaces are untextured: each face's vertices carry the colour
// of its material.
Testing::Bsp1File ColouredLevel(Testing::Bsp1File file) {
    auto colour = [](std::uint32_t material) -> std::array<std::uint8_t, 4> {
        switch (material) {
            case kFloor:
                return {112, 104, 92, 255};
            case kBalcony:
                return {82, 96, 126, 255};
            case kGoalPad:
                return {240, 190, 50, 255};
            case kLadder:
                return {130, 78, 38, 255};
            case kStore:
                return {96, 116, 96, 255};
            default:
                return {150, 144, 136, 255};
        }
    };
    for (const Testing::BspFaceRecord& face : file.faces)
        for (std::uint32_t i = face.firstIndex; i < face.firstIndex + face.indexCount && i < file.indices.size(); ++i)
            if (file.indices[i] < file.vertices.size()) file.vertices[file.indices[i]].color = colour(face.material);
    return file;
}

std::string Vec(double x, double y, double z) {
    char text[96];
    std::snprintf(text, sizeof text, "[%.3f,%.3f,%.3f]", x, y, z);
    return text;
}

std::string Material(int id, double r, double g, double b) {
    return "{\"id\":" + std::to_string(id) + ",\"colorDiffuse\":" + Vec(r, g, b) + "}";
}

std::string Meta() {
    std::string m = R"({"format":"VHBSP_META1",)";
    // The shadow map's pre-pass costs more than the rest of a frame on a
    // software renderer; the lights and fog carry the look.
    m += R"("shadows":{"enabled":false},)";
    m += R"("fog":{"enabled":true,"mode":"linear","color":[0.55,0.6,0.72],"start":12,"end":45},)";
    m += R"("skydome":{"enabled":true,"texturePath":"assets/textures/sky.png","slices":24,"rings":8},)";
    m += "\"materials\":[" + Material(kFloor, 0.45, 0.42, 0.38) + "," + Material(kWall, 0.6, 0.58, 0.55) + "," +
         Material(kBalcony, 0.35, 0.4, 0.5) + "," + Material(kGoalPad, 0.95, 0.75, 0.2) + "," +
         Material(kLadder, 0.5, 0.3, 0.15) + "," + Material(kStore, 0.4, 0.45, 0.4) + "],";
    m += "\"lights\":[";
    m += R"({"kind":"directional","dir":[-0.4,-1,-0.3],"color":[1,0.95,0.85],"intensity":0.6},)";
    m += R"({"kind":"point","pos":)" + Vec(-5, 3, 0) + R"(,"color":[1,0.8,0.3],"intensity":1.2,"range":8},)";
    m += R"({"kind":"point","pos":)" + Vec(11, 3, 0) + R"(,"color":[0.5,0.7,1],"intensity":1,"range":7})";
    m += "],";
    // The door slides up and down in its doorway on its own clock, easing in
    // and out: a Bezier path out and back, 3 t (1 - t) times the control
    // points' height above where it hangs (0.75 times at its top). Nothing
    // moves the player out of a mover's way, so it never comes down below
    // kDoorLowest, over the head of a player and the crate carried.
    m += R"("movementControllers":[{"id":1,"name":"store_door","mode":"bezier","startPos":[0,0,0],)"
         R"("controlA":)" +
         Vec(0, kDoorRise / 0.75, 0) + R"(,"controlB":)" + Vec(0, kDoorRise / 0.75, 0) +
         R"(,"endPos":[0,0,0],"duration":4,"loop":true}],)";
    m += "\"entities\":[";
    // Props whose kind says "dynamic" are the ones the player's sight and
    // steps see through to the body that moves.
    m += R"({"type":1,"kind":"player_start","pos":)" + Vec(kPlayerStart.x, kPlayerStart.y, kPlayerStart.z) + "},";
    // The ladder is a trigger volume too ("ladder.enter", and "ladder.exit"
    // on leaving it): the program lets Space and Ctrl climb while the player
    // is on it.
    m += R"({"kind":"ladder","triggerOnExit":true,"pos":)" + Vec(kLadderCentre.x, kLadderCentre.y, kLadderCentre.z) +
         R"(,"halfExtents":)" + Vec(kLadderHalf.x, kLadderHalf.y, kLadderHalf.z) + "},";
    m += R"({"kind":"trigger","triggerName":"ladder_top","triggerOnExit":true,"pos":)" +
         Vec(kLadderTopCentre.x, kLadderTopCentre.y, kLadderTopCentre.z) + R"(,"halfExtents":)" +
         Vec(kLadderTopHalf.x, kLadderTopHalf.y, kLadderTopHalf.z) + "},";
    m +=
        R"({"kind":"dynamic_crate","assetKind":"vhmesh","assetPath":"assets/props/crate.vhmesh2","albedoPath":"assets/textures/crate.png",)"
        R"("collidable":true,"pos":)" +
        Vec(kCrateOnBalcony.x, kCrateOnBalcony.y, kCrateOnBalcony.z) + "},";
    m +=
        R"({"kind":"dynamic_crate","assetKind":"vhmesh","assetPath":"assets/props/crate.vhmesh2","albedoPath":"assets/textures/crate.png",)"
        R"("collidable":true,"pos":)" +
        Vec(kCrateInStore.x, kCrateInStore.y, kCrateInStore.z) + "},";
    m +=
        R"({"kind":"prop","assetKind":"vhmesh","assetPath":"assets/props/door.vhmesh2","collidable":true,"movementControllerId":1,)"
        R"("pos":)" +
        Vec(8.25, kDoorLowest, 0) + "},";
    // Walking up to the door announces it; the chime rings on the goal pad.
    m += R"({"kind":"open_door","triggerName":"store_door","doorTag":1,"pos":)" + Vec(6.5, 1, 0) +
         R"(,"halfExtents":[1,1,1.2]},)";
    for (const auto& [name, z] : {std::pair{kStrafeMarkRight, kStrafeMarkZ}, std::pair{kStrafeMarkLeft, -kStrafeMarkZ}})
        m += R"({"kind":"trigger","triggerName":")" + std::string(name) + R"(","pos":)" + Vec(0, 1, z) +
             R"(,"halfExtents":[0.6,1.5,0.9]},)";
    m += R"({"kind":"play_sound","triggerName":"goal_chime","soundAsset":"assets/audio/chime.wav",)"
         R"("soundCooldownMs":1500,"pos":)" +
         Vec((kPadMin.x + kPadMax.x) / 2, 1, (kPadMin.z + kPadMax.z) / 2) + R"(,"halfExtents":[2,1,2]})";
    m += "]}";
    return m;
}

// The burst of sparks the program fires at the goal: the first of the
// first-person mode's particle presets reads this file. Additive gold sparks
// from the eye, forward and a little up, falling and fading; no texture, so
// the device's own soft dot draws them.
std::string SparksEffect() {
    return R"({"name":"goal_sparks","emitters":[{"id":"sparks",)"
           R"("spawn":{"mode":"burst","burstCount":240},"shape":{"type":"sphere","radius":0.1},)"
           R"("lifetime":{"seconds":{"min":0.6,"max":1.3}},"motion":{"gravity":-6,"drag":0.6},)"
           R"("params":{"speed":{"min":2.5,"max":6},"spreadDeg":40,)"
           R"("size":{"type":"lerp","a":0.09,"b":0.02},"alpha":{"type":"lerp","a":1,"b":0},)"
           R"("color":[{"t":0,"rgba":[1,0.92,0.55,1]},{"t":0.5,"rgba":[1,0.7,0.2,1]},{"t":1,"rgba":[0.9,0.35,0.1,1]}]},)"
           R"("render":{"texture":"","blend":"additive","billboard":"camera"}}]})";
}

// ---- pictures ----------------------------------------------------------

void PutU32Be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    PutU32Be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32Be(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An RGB picture as a PNG file, drawn by pixel(x, y) -> 0xRRGGBB.
bool WritePng(const fs::path& file, int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            raw.insert(raw.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                   static_cast<std::uint8_t>(c)});
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutU32Be(header, static_cast<std::uint32_t>(width));
    PutU32Be(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return WriteBytes(file, png.data(), png.size());
}

std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
    auto channel = [&](int s) {
        const double v = ((a >> s) & 255) * (1 - t) + ((b >> s) & 255) * t;
        return static_cast<std::uint32_t>(v + 0.5) << s;
    };
    return channel(16) | channel(8) | channel(0);
}

// ---- sounds ------------------------------------------------------------

std::vector<std::int16_t> Synth(double seconds, const std::function<double(double)>& wave) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = std::clamp(wave(static_cast<double>(i) / kRate), -1.0, 1.0);
        samples[i] = static_cast<std::int16_t>(v * 30000);
    }
    return samples;
}

// Deterministic noise, so the files are the same on every build.
double Noise(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
}

bool WriteSounds(const fs::path& game) {
    const fs::path audio = game / "assets/audio";
    std::error_code ec;
    fs::create_directories(audio / "tinkrel_revenge/sfx", ec);
    std::uint32_t seed = 7;
    // A soft thud: low sine with noise, fast decay.
    const auto step = Synth(
        0.12, [&](double t) { return (0.6 * std::sin(2 * kPi * 90 * t) + 0.25 * Noise(seed)) * std::exp(-t * 40); });
    // A whoosh: noise swelling and fading.
    const auto whoosh = Synth(0.3, [&](double t) { return 0.5 * Noise(seed) * std::sin(kPi * t / 0.3); });
    // A rising arpeggio for the goal.
    const auto goal = Synth(0.6, [](double t) {
        const double notes[] = {523.25, 659.25, 783.99, 1046.5};
        const int n = std::min(3, static_cast<int>(t / 0.15));
        return 0.5 * std::sin(2 * kPi * notes[n] * t) * std::exp(-(t - n * 0.15) * 6);
    });
    const auto chime = Synth(0.8, [](double t) {
        return 0.4 * (std::sin(2 * kPi * 880 * t) + 0.5 * std::sin(2 * kPi * 1320 * t)) * std::exp(-t * 4);
    });
    const auto spark = Synth(0.15, [&](double t) { return 0.4 * Noise(seed) * std::exp(-t * 30); });
    return Testing::WriteWav((audio / "step.wav").string(), 1, kRate, step) &&
           Testing::WriteWav((audio / "throw.wav").string(), 1, kRate, whoosh) &&
           Testing::WriteWav((audio / "goal.wav").string(), 1, kRate, goal) &&
           Testing::WriteWav((audio / "chime.wav").string(), 1, kRate, chime) &&
           // The particle burst's own sound, where the effects look for it.
           Testing::WriteWav((audio / "tinkrel_revenge/sfx/spark_burst.wav").string(), 1, kRate, spark);
}

}  // namespace

bool WriteDemoAssets(const fs::path& game, std::string* error) {
    auto fail = [&](const std::string& what) {
        *error = "cannot write " + what;
        return false;
    };
    const fs::path level = game / kLevelPath;
    const std::vector<std::uint8_t> levelBytes = ColouredLevel(BuildLevel().Build()).Build();
    if (!WriteBytes(level, levelBytes.data(), levelBytes.size())) return fail(level.string());
    if (!WriteText(fs::path(level.string() + ".json"), Meta())) return fail("the level's META document");

    if (!WriteText(game / kSparksEffectPath, SparksEffect())) return fail("the goal's particle effect");

    const fs::path props = game / "assets/props";
    BoxMesh crate;
    crate.min = V(-static_cast<float>(kCrateHalf), -static_cast<float>(kCrateHalf), -static_cast<float>(kCrateHalf));
    crate.max = V(static_cast<float>(kCrateHalf), static_cast<float>(kCrateHalf), static_cast<float>(kCrateHalf));
    const auto crateBytes = crate.Mesh2().Build();
    if (!WriteBytes(props / "crate.vhmesh2", crateBytes.data(), crateBytes.size())) return fail("the crate mesh");
    if (!WriteText(props / "crate.vhmesh2.dynamic.json",
                   R"({"dynamicEnabled":true,"pickupEnabled":true,"objectWeight":1,"mass":4,)"
                   R"("friction":0.7,"restitution":0.15,"colliderType":"box"})"))
        return fail("the crate's dynamic sidecar");
    BoxMesh door;
    door.min = V(-0.1f, 0, -1.2f);
    door.max = V(0.1f, 2.6f, 1.2f);
    const auto doorBytes = door.Mesh2().Build();
    if (!WriteBytes(props / "door.vhmesh2", doorBytes.data(), doorBytes.size())) return fail("the door mesh");

    const fs::path textures = game / "assets/textures";
    if (!WritePng(textures / "sky.png", 64, 32, [](int, int y) { return Mix(0x3A6FC4, 0xE8D8B0, y / 31.0); }))
        return fail("the sky");
    if (!WritePng(textures / "crate.png", 16, 16, [](int x, int y) {
            const bool edge = x < 2 || y < 2 || x > 13 || y > 13 || x == y || x == 15 - y;
            return edge ? 0x6B4423u : 0xB0803Cu;
        }))
        return fail("the crate texture");
    if (!WriteSounds(game)) return fail("the sounds");
    return true;
}

}  // namespace VantaHollow::Demo
