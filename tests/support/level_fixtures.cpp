/*
 * Assembles small test levels from boxes, ramps and quads, and writes the JSON documents and files
 * that go with them. Levels that start from RoomLevel append to it, so the room's leaves keep the
 * lowest indices: floor 0, walls 1 to 4, ceiling 5. Levels with an opening in the floor lay that
 * floor in pieces instead and share only the wall and ceiling helpers. MetaBuilder gathers JSON
 * fragments unparsed, and Text joins them.
 */
#include "tests/support/level_fixtures.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "core/crc32.h"

namespace VantaHollow::Testing {

namespace {

constexpr float W = kRoomHalfWidth;
constexpr float H = kRoomHeight;

// The two x walls run through the corners (z from -10.5 to 10.5) and the two z walls fit between
// them, so the boxes meet without overlapping. All start at y = -0.5, level with the floor slab's
// underside.
void AddWalls(LevelBuilder& b) {
    b.AddBox({-W - 0.5f, -0.5f, -W - 0.5f}, {-W, H, W + 0.5f});
    b.AddBox({W, -0.5f, -W - 0.5f}, {W + 0.5f, H, W + 0.5f});
    b.AddBox({-W, -0.5f, -W - 0.5f}, {W, H, -W});
    b.AddBox({-W, -0.5f, W}, {W, H, W + 0.5f});
}

// A horizontal quad at height y over [x0, x1] x [z0, z1], facing down.
void AddCeilingQuad(LevelBuilder& b, float x0, float x1, float z0, float z1, float y) {
    b.AddFaces({FacingPolygon({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0, -1, 0})});
}

std::string Number(float v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc{} ? std::string(text, end) : std::string("0");
}

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
}

}  // namespace

LevelBuilder RoomLevel() {
    LevelBuilder b;
    b.AddBox({-W, -0.5f, -W}, {W, 0.0f, W});
    AddWalls(b);
    AddCeilingQuad(b, -W, W, -W, W, H);
    return b;
}

LevelBuilder StepsLevel() {
    LevelBuilder b = RoomLevel();
    b.AddBox({2, 0, -2}, {4, 0.4f, 2});
    b.AddBox({5, 0, -2}, {7, 0.6f, 2});
    return b;
}

LevelBuilder RampsLevel() {
    LevelBuilder b = RoomLevel();
    // The height is run times the tangent of the angle: 2 x tan 50 is about 2.38 and 2 x tan 60
    // about 3.46, so both ramps stay under the ceiling at 4.
    b.AddRamp({-2, 0, -8}, 2, 3, 50);
    b.AddRamp({-2, 0, 5}, 2, 3, 60);
    return b;
}

LevelBuilder HoleLevel() {
    LevelBuilder b;
    // The hole is what four slabs leave free: two cover the full depth on either side of x = -1 to
    // 1, and two fill that strip outside z = -1 to 1.
    b.AddBox({-W, -0.5f, -W}, {-1, 0, W});
    b.AddBox({1, -0.5f, -W}, {W, 0, W});
    b.AddBox({-1, -0.5f, -W}, {1, 0, -1});
    b.AddBox({-1, -0.5f, 1}, {1, 0, W});
    AddWalls(b);
    AddCeilingQuad(b, -W, W, -W, W, H);
    return b;
}

LevelBuilder RoofAndBalconyLevel() {
    LevelBuilder b;
    b.AddBox({-20, -1, -20}, {20, 0, 20});
    b.AddBox({5, 3.4f, -3}, {9, 3.8f, 3});  // the roof
    b.AddBox({5, 0, -3}, {5.2f, 3.4f, 3});  // the room's back wall
    b.AddBox({-9, 2.6f, -3}, {-5, 3, 3});   // the balcony
    b.AddBox({15, 0, 15}, {16, 20, 16});    // the tower
    // Wound to face down: (b - a) x (c - a) is (4, 0, 0) x (4, 0, 4) = (0, -16, 0). Reversing the
    // corners would lose the shelf case in the table below.
    b.AddQuad({10, 1.5f, -2}, {14, 1.5f, -2}, {14, 1.5f, 2}, {10, 1.5f, 2});
    return b;
}

std::span<const FloorBelowPlace> RoofAndBalconyFloors() {
    // Static, because the returned span only points at the array. Some heights probe slab edges:
    // 3.1 and 2.9 lie 0.3 and 0.5 under the roof's underside at 3.4, and 2.8 lies 0.2 inside the
    // balcony slab.
    static constexpr FloorBelowPlace kPlaces[] = {
        {"in the roofed room: on its floor", {7, 0, 0}, 0},
        {"in the room, in the air: on its floor", {7, 2, 0}, 0},
        {"on the roof: stays on the roof", {7, 3.8f, 0}, 3.8f},
        {"just under the roof: on the room's floor", {7, 3.1f, 0}, 0},
        {"right at the roof's underside: on the room's floor", {7, 2.9f, 0}, 0},
        {"on the balcony: stays on it", {-7, 3, 0}, 3},
        {"a little into the balcony's top: on it", {-7, 2.8f, 0}, 3},
        {"under the balcony: on the ground", {-7, 0, 0}, 0},
        {"on a shelf whose face looks down: on the shelf", {12, 1.5f, 0}, 1.5f},
        {"open ground", {0, 0, 10}, 0},
        {"over open ground, in the air: dropped", {0, 5, 10}, 0},
        {"a little below the ground: on it", {0, -0.2f, 10}, 0},
    };
    return kPlaces;
}

LevelBuilder LowCeilingLevel() {
    LevelBuilder b = RoomLevel();
    b.AddBox({3, 1.5f, -W}, {5, 1.7f, W});
    return b;
}

LevelBuilder LadderShaftLevel() {
    LevelBuilder b;
    // The floor around the 2 x 2 opening at x and z 6 to 8.
    b.AddBox({-W, -0.5f, -W}, {6, 0, W});
    b.AddBox({8, -0.5f, -W}, {W, 0, W});
    b.AddBox({6, -0.5f, -W}, {8, 0, 6});
    b.AddBox({6, -0.5f, 8}, {8, 0, W});
    AddWalls(b);
    AddCeilingQuad(b, -W, W, -W, W, H);
    // The shaft below the opening, down to a floor at y = -8.
    b.AddBox({5.8f, -8.5f, 5.8f}, {6, 0, 8.2f});
    // The shaft walls reach up to y = 0, so their top 0.5 lies inside the floor slabs and leaves
    // no gap at the joint.
    b.AddBox({8, -8.5f, 5.8f}, {8.2f, 0, 8.2f});
    b.AddBox({6, -8.5f, 5.8f}, {8, 0, 6});
    b.AddBox({6, -8.5f, 8}, {8, 0, 8.2f});
    b.AddBox({6, -8.5f, 6}, {8, -8, 8});
    return b;
}

LevelBuilder FloorLevel() {
    LevelBuilder b;
    b.AddBox({-W, -0.5f, -W}, {W, 0.0f, W});
    return b;
}

bool WriteSlopeTerrain(const std::filesystem::path& folder) {
    // The second file is written only if the first succeeds. The samples run along x first, then
    // z: 1, 1 at the low z edge and 3, 3 at the high one, which SlopeTerrainHeight has to match.
    return WriteFileForTest(folder / "slope.vhterrain.json",
                            R"({"format":"VHTERRAIN_META1","chunks":[{"id":{"x":0,"y":0},"worldSizeMeters":16}]})") &&
           WriteFileForTest(folder / "slope.vhterrain.vhterrain.heights.json",
                            R"({"chunks":[{"id":{"x":0,"y":0},"resolution":2,"samples":[1,1,3,3]}]})");
}

// folderName goes into the JSON string unescaped, so it must hold no quotes or backslashes.
std::string SlopeTerrainEntity(std::string_view folderName, Vec3 place) {
    return R"({"kind":"terrain","assetPath":")" + std::string(folderName) + R"(/slope.vhterrain.json","pos":)" +
           JsonVec3(place) + "}";
}

LevelBuilder CorridorLevel(std::uint32_t segments) {
    LevelBuilder b;
    const float length = 2.0f * static_cast<float>(segments);
    // Neighbouring segments have no wall between them; only the first and last get an end cap, and
    // with one segment both caps land in the same leaf. Zero segments give an empty builder.
    for (std::uint32_t s = 0; s < segments; ++s) {
        const float x0 = 2.0f * static_cast<float>(s), x1 = x0 + 2.0f;
        std::vector<LevelFace> group{
            FacingPolygon({{x0, 0, -1}, {x1, 0, -1}, {x1, 0, 1}, {x0, 0, 1}}, {0, 1, 0}),
            FacingPolygon({{x0, 3, -1}, {x1, 3, -1}, {x1, 3, 1}, {x0, 3, 1}}, {0, -1, 0}),
            FacingPolygon({{x0, 0, -1}, {x1, 0, -1}, {x1, 3, -1}, {x0, 3, -1}}, {0, 0, 1}),
            FacingPolygon({{x0, 0, 1}, {x1, 0, 1}, {x1, 3, 1}, {x0, 3, 1}}, {0, 0, -1}),
        };
        if (s == 0) group.push_back(FacingPolygon({{0, 0, -1}, {0, 3, -1}, {0, 3, 1}, {0, 0, 1}}, {1, 0, 0}));
        if (s + 1 == segments)
            group.push_back(
                FacingPolygon({{length, 0, -1}, {length, 3, -1}, {length, 3, 1}, {length, 0, 1}}, {-1, 0, 0}));
        b.AddFaces(std::move(group));
    }
    return b;
}

NavFile RoomNav(std::span<const std::uint8_t> level, NavBinding binding) {
    NavFile nav;
    nav.waypoints = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}};
    nav.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    const std::uint32_t crc = vh::core::Crc32(level);
    switch (binding) {
        case NavBinding::kAnyLevel:
            nav.levelCrc32 = 0;
            break;
        case NavBinding::kMatching:
            nav.levelCrc32 = crc;
            break;
        case NavBinding::kStale:
            // Zero is skipped because it stands for any level: a CRC of 0xFFFFFFFF plus 1 wraps to
            // 0, so 2 is stored instead.
            nav.levelCrc32 = crc + 1 == 0 ? 2 : crc + 1;
            break;
    }
    return nav;
}

std::string JsonVec3(Vec3 v) { return "[" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "]"; }

// Keys are not checked for duplicates: setting one twice writes it twice, in call order.
MetaBuilder& MetaBuilder::Set(std::string_view key, std::string_view json) {
    keys_.emplace_back(std::string(key), std::string(json));
    return *this;
}

MetaBuilder& MetaBuilder::Vhbsp(std::string_view levelReference) {
    std::string quoted = "\"";
    for (char c : levelReference) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return Set("vhbsp", quoted + "\"");
}

MetaBuilder& MetaBuilder::Entity(std::string_view o) {
    entities_.emplace_back(o);
    return *this;
}
MetaBuilder& MetaBuilder::Light(std::string_view o) {
    lights_.emplace_back(o);
    return *this;
}
MetaBuilder& MetaBuilder::Material(std::string_view o) {
    materials_.emplace_back(o);
    return *this;
}
MetaBuilder& MetaBuilder::Controller(std::string_view o) {
    controllers_.emplace_back(o);
    return *this;
}

MetaBuilder& MetaBuilder::PlayerStart(Vec3 pos) {
    return Entity(R"({"type":1,"kind":"player_start","pos":)" + JsonVec3(pos) + "}");
}

MetaBuilder& MetaBuilder::Ladder(Vec3 pos, Vec3 halfExtents) {
    return Entity(R"({"kind":"ladder","pos":)" + JsonVec3(pos) + R"(,"halfExtents":)" + JsonVec3(halfExtents) + "}");
}

std::string MetaBuilder::Text() const {
    std::string out = R"({"format":"VHBSP_META1")";
    for (const auto& [key, value] : keys_) out += ",\"" + key + "\":" + value;
    // A section with no items is left out altogether, so a test can Set "lights" to a value of the
    // wrong kind without a second key of that name appearing.
    if (!lights_.empty()) out += ",\"lights\":" + JsonArray(lights_);
    if (!materials_.empty()) out += ",\"materials\":" + JsonArray(materials_);
    if (!controllers_.empty()) out += ",\"movementControllers\":" + JsonArray(controllers_);
    if (!entities_.empty()) out += ",\"entities\":" + JsonArray(entities_);
    return out + "}";
}

MetaBuilder LadderShaftMeta() {
    MetaBuilder meta;
    // Centre -4 and half height 4.5 span y from -8.5 to 0.5, from the underside of the shaft's
    // floor slab to 0.5 above the room floor; half extents of 1 fill the 2 x 2 opening.
    meta.PlayerStart({0, 0, 0}).Ladder({7, -4, 7}, {1, 4.5f, 1});
    return meta;
}

bool WriteFileForTest(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, since buffered bytes may be written only now and a failed flush
    // shows up in the stream state. A folder that could not be made is caught here too, because
    // the open fails.
    out.close();
    return static_cast<bool>(out);
}

bool WriteFileForTest(const std::filesystem::path& path, std::string_view text) {
    return WriteFileForTest(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace VantaHollow::Testing
