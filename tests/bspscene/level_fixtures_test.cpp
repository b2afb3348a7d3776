// The shared level fixtures hold what later tests rely on: they parse, their
// faces lie inside their leaves' boxes, and the rays that the movement and
// snapping tests will cast find the surfaces the fixtures promise.

#include "tests/support/level_fixtures.h"

#include <cmath>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "bspscene/bsp_level_raycast.h"
#include "bspscene/bsp_meta.h"

namespace VantaHollow::Testing {
namespace {

// One expected raycast. Distance and normal keep their defaults for a ray that should miss,
// because CheckLevel stops at the hit flag for it.
struct Ray {
    Vec3 origin, direction;
    bool hit;
    float distance = 0;
    Vec3 normal{};
};

void CheckLevel(const LevelBuilder& builder, const std::vector<Ray>& rays) {
    const std::vector<std::uint8_t> bytes = builder.Bytes();
    std::ostringstream errors;
    const BspLevelView view = ParseBsp1(bytes, errors);
    // A failed ASSERT returns from CheckLevel alone, so the caller's loop still goes on to its
    // next level.
    ASSERT_TRUE(view.valid) << errors.str();
    // Every face inside the box of the leaf that lists it.
    for (std::uint32_t l = 0; l < view.leafCount; ++l) {
        const BspLeaf leaf = view.LeafAt(l);
        for (std::uint32_t f = leaf.firstFace; f < leaf.firstFace + leaf.faceCount; ++f) {
            const BspFace face = view.FaceAt(f);
            for (std::uint32_t k = 0; k < face.indexCount; ++k) {
                // Two steps lead to a corner: the face's run in the level's index list gives a
                // vertex number, and that number gives the position.
                const Vec3 p = view.VertexAt(view.IndexAt(face.firstIndex + k)).position;
                // Both ends count as inside and there is no tolerance: a corner lying exactly on
                // the box's side passes, one a rounding error outside fails.
                ASSERT_TRUE(p.x >= leaf.boundsMin.x && p.x <= leaf.boundsMax.x && p.y >= leaf.boundsMin.y &&
                            p.y <= leaf.boundsMax.y && p.z >= leaf.boundsMin.z && p.z <= leaf.boundsMax.z)
                    << "leaf " << l << " face " << f;
            }
        }
    }
    BspCollisionBvh tree;
    ASSERT_TRUE(BuildBspCollisionBvh(view, tree, {}));
    for (const Ray& r : rays) {
        BspRayHit hit;
        RaycastBspLevelMesh(hit, view, &tree, nullptr, nullptr, r.origin.x, r.origin.y, r.origin.z, r.direction.x,
                            r.direction.y, r.direction.z, 100);
        // Stops here on a wrong flag, since the distance and normal of a ray with the wrong
        // outcome say nothing. The origin is printed to tell the rays of one level apart.
        ASSERT_EQ(hit.hit, r.hit) << r.origin.x << " " << r.origin.y << " " << r.origin.z;
        if (!r.hit) continue;
        EXPECT_NEAR(hit.distance, r.distance, 1e-4f);
        EXPECT_NEAR(hit.normal.x, r.normal.x, 1e-4f);
        EXPECT_NEAR(hit.normal.y, r.normal.y, 1e-4f);
        EXPECT_NEAR(hit.normal.z, r.normal.z, 1e-4f);
    }
}

// A ground snap: down from 0.25 below the top of the world box.
Ray Snap(float x, float z, float groundY) {
    // With the room height of 4 the ray starts at 3.75, so ground at 0.4 is expected after 3.35
    // and ground at -8 after 11.75. The normal is straight up: sloped ground needs a Ray written
    // out in full.
    return {{x, kRoomHeight - 0.25f, z}, {0, -1, 0}, true, kRoomHeight - 0.25f - groundY, {0, 1, 0}};
}

TEST(LevelFixtures, SurfacesWhereTheyArePromised) {
    // The ramp rises toward +x at 50 degrees, so its normal leans back to (-sin50, cos50, 0). The
    // ray at x = -1 expects the surface at height tan50, about 1.19, which puts the ramp's foot at
    // x = -2.
    const float sin50 = std::sin(50 * 3.14159265f / 180), cos50 = std::cos(50 * 3.14159265f / 180);
    struct Case {
        std::string_view name;
        // A function rather than a finished level, so that each level is built only when its case
        // runs.
        std::function<LevelBuilder()> make;
        std::vector<Ray> rays;
    };
    // Positions follow from origin plus distance: the room's ceiling is at 1 + 3 = 4 and its wall
    // at x = 10, the low ceiling at 0.5 + 1 = 1.5, the corridor's end at 1 + 47 = 48. The steps'
    // third ray expects bare floor between the two raised tops.
    const Case cases[] = {
        {"room",
         [] { return RoomLevel(); },
         {Snap(0, 0, 0),
          Snap(9.9f, -9.9f, 0),
          {{0, 1, 0}, {0, 1, 0}, true, 3, {0, -1, 0}},
          {{0, 1, 0}, {1, 0, 0}, true, 10, {-1, 0, 0}}}},
        {"steps", [] { return StepsLevel(); }, {Snap(3, 0, 0.4f), Snap(6, 0, 0.6f), Snap(4.5f, 0, 0)}},
        {"ramps",
         [] { return RampsLevel(); },
         {{{-1, 3.75f, -6.5f}, {0, -1, 0}, true, 3.75f - std::tan(50 * 3.14159265f / 180), {-sin50, cos50, 0}},
          Snap(-3, -6.5f, 0)}},
        {"hole", [] { return HoleLevel(); }, {Snap(2, 2, 0), {{0, 3.75f, 0}, {0, -1, 0}, false}}},
        {"low ceiling",
         [] { return LowCeilingLevel(); },
         {{{4, 0.5f, 0}, {0, 1, 0}, true, 1, {0, -1, 0}}, Snap(2, 0, 0)}},
        {"ladder shaft", [] { return LadderShaftLevel(); }, {Snap(7, 7, -8), Snap(0, 0, 0)}},
        {"corridor", [] { return CorridorLevel(); }, {{{1, 1.5f, 0}, {1, 0, 0}, true, 47, {-1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckLevel(c.make(), c.rays);
    }
}

TEST(LevelFixtures, YAndZExchangedTwin) {
    LevelBuilder twin = StepsLevel();
    // Set before CheckLevel asks for the bytes. The Y-up snap from (3, 3.75, 0) becomes one from
    // (3, 0, 3.75), with the same distance 3.75 - 0.4 = 3.35.
    twin.exchangeYZ = true;
    // The same snap along -Z, with the normal still pointing up.
    CheckLevel(twin, {{{3, 0, 3.75f}, {0, 0, -1}, true, 3.35f, {0, 0, 1}},
                      {{0, 0, 3.75f}, {0, 0, -1}, true, 3.75f, {0, 0, 1}}});
}

TEST(LevelFixtures, NavigationAndMeta) {
    const std::vector<std::uint8_t> room = RoomLevel().Bytes();
    const std::uint32_t crc = NavSidecarCrc32(room.data(), room.size());
    std::string error;
    EXPECT_EQ(ParseNavSidecar(RoomNav(room, NavBinding::kAnyLevel).Build(), &error).levelCrc32, 0u);
    EXPECT_EQ(ParseNavSidecar(RoomNav(room, NavBinding::kMatching).Build(), &error).levelCrc32, crc);
    // A stale file is still well formed, so it must parse. Its checksum has to differ from 0 as
    // well as from the room's, because 0 is what a file bound to no particular level carries.
    const BspNavSidecar stale = ParseNavSidecar(RoomNav(room, NavBinding::kStale).Build(), &error);
    EXPECT_TRUE(stale.ok);
    EXPECT_NE(stale.levelCrc32, crc);
    EXPECT_NE(stale.levelCrc32, 0u);

    const std::string text = LadderShaftMeta().Vhbsp(R"(maps\x.vhbsp)").Text();
    const auto meta = ParseBspMeta(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &error);
    ASSERT_TRUE(meta) << error;
    // The ASSERTs on the count and on halfExtents guard the indexing and the dereference below
    // them.
    ASSERT_EQ(meta->entities.size(), 2u);
    EXPECT_EQ(meta->entities[0].type, 1u);
    EXPECT_EQ(meta->entities[1].kind, "ladder");
    ASSERT_TRUE(meta->entities[1].halfExtents);
    EXPECT_EQ(meta->entities[1].halfExtents->y, 4.5f);
}

}  // namespace
}  // namespace VantaHollow::Testing
