// The same scripted world, run twice in this process and once more in a
// fresh process of this test program, ends bit for bit the same: positions,
// velocities and every contact event in order. A fresh process lays out its
// memory differently, so an order that hangs on addresses would show here.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"
#include "tests/physics/physics_test_access.h"
#include "tests/physics/scripted_world.h"
#include "tests/support/fresh_process.h"

namespace {

constexpr float kDeterminismStep = 1.0f / 60.0f;

StaticRaycastHit Floor(StaticRaycastHit& result, void*, Vec3 origin, Vec3 direction, float maxDistance) {
    result = {};
    if (direction.y < -1e-6f && origin.y >= 0.0f && origin.y / -direction.y <= maxDistance) {
        const float t = origin.y / -direction.y;
        result = {true, t, {origin.x + direction.x * t, 0.0f, origin.z + direction.z * t}, {0, 1, 0}};
    }
    return result;
}

}  // namespace

// Every float of the run as its bits, and every event, in one byte string.
std::string RunScriptedWorld(bool reuseContacts) {
    EntityRegistry registry;
    DynamicPhysics world(&registry);
    DynamicPhysicsTestAccess::SetContactReuse(world, reuseContacts);
    world.SetStaticRaycast(StaticRaycastHook{&Floor, nullptr, 0.06f});
    std::vector<EntityId> ids;
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    for (int i = 0; i < 60; ++i) {
        DynamicBodyDesc desc;
        desc.colliderKind = kinds[i % 3];
        desc.initialRotation = QuatFromAxisAngle({1, 0.3f * (i % 4), 0.5f}, 0.2f * (i % 7));
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, {0.9f * (i % 4), 0.8f + 1.1f * (i / 4), 0.7f * (i % 3)});
        world.AddBody(id, desc);
        ids.push_back(id);
    }
    std::string trace;
    auto put = [&trace](const void* bytes, size_t size) { trace.append(static_cast<const char*>(bytes), size); };
    for (int step = 0; step < 300; ++step) {
        if (step == 90) {
            // A throw into the pile and a body taken out mid-run.
            world.SetLinearVelocity(ids[5], {25, 3, -4});
            world.RemoveBody(ids[20]);
        }
        world.Step(step % 7 == 3 ? 2.5f * kDeterminismStep : kDeterminismStep);
        for (const EntityId id : ids) {
            const Vec3 p = registry.GetPosition(id).value_or(Vec3{});
            const Vec3 v = world.GetLinearVelocity(id).value_or(Vec3{});
            put(&p, sizeof p);
            put(&v, sizeof v);
        }
        for (const DynamicContactEvent& e : world.TakeContactEvents()) {
            const uint64_t self = EntityIdToU64(e.self), other = EntityIdToU64(e.other);
            put(&e.phase, sizeof e.phase);
            put(&self, sizeof self);
            put(&other, sizeof other);
            put(&e.normal, sizeof e.normal);
            put(&e.position, sizeof e.position);
            put(&e.relativeSpeed, sizeof e.relativeSpeed);
        }
    }
    return trace;
}

namespace {

// Run as a child: writes the trace to the file named by the variable.
TEST(Determinism, WriteTraceForAnotherProcess) {
    const char* out = std::getenv("VH_TEST_DETERMINISM_OUT");
    if (!out) GTEST_SKIP() << "run by Determinism.SameRunInOneAndInTwoProcesses";
    std::ofstream(out, std::ios::binary) << RunScriptedWorld();
}

TEST(Determinism, SameRunInOneAndInTwoProcesses) {
    const std::string first = RunScriptedWorld();
    ASSERT_GT(first.size(), 100000u);
    EXPECT_TRUE(first == RunScriptedWorld());

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vh_physics_trace_" + std::to_string(getpid()));
    ASSERT_TRUE(VantaHollow::Testing::RunOwnCaseInFreshProcess("Determinism.WriteTraceForAnotherProcess",
                                                               {"VH_TEST_DETERMINISM_OUT=" + file.string()}));
    const std::string second = VantaHollow::Testing::ReadWholeFile(file);
    std::filesystem::remove(file);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_TRUE(second == first);
}

}  // namespace
