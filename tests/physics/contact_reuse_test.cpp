// Sleepers that have not changed keep their contacts from step to step. The
// world must not notice: every scene runs once keeping them and once probing
// and searching every body in every step, and the two runs must agree bit for
// bit in every position, rotation, velocity and sleeping flag of every step
// and in every event, in order. Then the same after each thing that changes
// a sleeper's contacts, applied to a stack asleep on the floor.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/dynamic_physics.h"
#include "tests/physics/pen_hook.h"
#include "tests/physics/physics_test_access.h"
#include "tests/physics/scripted_world.h"

namespace {

using vh_physics_test::Pen;

constexpr float kReuseStep = 1.0f / 60.0f;

// The pen behind a hook that counts its casts; drop lowers its floor, as a
// level loaded in place of another would.
struct CountingPen {
    Pen pen;
    float drop = 0.0f;
    int casts = 0;

    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 o, Vec3 d, float maxDistance) {
        auto& self = *static_cast<CountingPen*>(context);
        ++self.casts;
        Pen::Cast(result, &self.pen, {o.x, o.y + self.drop, o.z}, d, maxDistance);
        result.point.y -= self.drop;
        return result;
    }
};

struct ReuseRun {
    CountingPen level;
    EntityRegistry registry;
    DynamicPhysics world{&registry};
    std::vector<EntityId> ids;
    std::string trace;
    int frames = 0;
    bool traceContacts = false;  // also each step's contact list, as generated

    explicit ReuseRun(bool reuse) {
        world.SetStaticRaycast(StaticRaycastHook{&CountingPen::Cast, &level, 0.06f});
        DynamicPhysicsTestAccess::SetContactReuse(world, reuse);
    }

    EntityId Add(ColliderKind kind, Vec3 position, Vec3 velocity = {}, float radius = 0.5f) {
        return vh_physics_test::AddSceneBody(registry, world, ids, kind, position, velocity, radius);
    }

    template <typename T>
    void Put(const T& value) {
        trace.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    // Frames of 1/60 s, every seventh of 2.5 steps, so some calls run two
    // steps and carry a remainder.
    void Run(int count) {
        for (int i = 0; i < count; ++i, ++frames) {
            world.Step(frames % 7 == 3 ? 2.5f * kReuseStep : kReuseStep);
            for (const EntityId id : ids) {
                Put(registry.GetPosition(id).value_or(Vec3{}));
                Put(world.GetRotation(id).value_or(Quat{}));
                Put(world.GetLinearVelocity(id).value_or(Vec3{-1, -1, -1}));
                Put(world.GetAngularVelocity(id).value_or(Vec3{-1, -1, -1}));
                const std::optional<DynamicBodyDesc> desc = world.GetBodyDesc(id);
                Put(static_cast<int>(desc ? desc->sleeping : -1));
            }
            if (traceContacts) {
                for (const DynamicContact& c : DynamicPhysicsTestAccess::StepContacts(world)) {
                    Put(EntityIdToU64(c.a));
                    Put(EntityIdToU64(c.b));
                    Put(c.normal);
                    Put(c.position);
                    Put(c.depth);
                    Put(c.relativeSpeed);
                    Put(c.trigger);
                }
            }
            for (const DynamicContactEvent& e : world.TakeContactEvents()) {
                Put(e.phase);
                Put(EntityIdToU64(e.self));
                Put(EntityIdToU64(e.other));
                Put(e.normal);
                Put(e.position);
                Put(e.relativeSpeed);
            }
        }
    }

    int Asleep() const {
        int asleep = 0;
        for (const EntityId id : ids) {
            if (const std::optional<DynamicBodyDesc> desc = world.GetBodyDesc(id)) asleep += desc->sleeping;
        }
        return asleep;
    }
};

// A scene built into a run, then run for its frames.
struct ReuseScene {
    const char* name;
    std::function<void(ReuseRun&)> build;
    int frames;
};

TEST(ContactReuse, BenchmarkScenesAtSmallSizesMatchTheFullSearchBitForBit) {
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    auto pile = [kinds](int count) {
        return [kinds, count](ReuseRun& r) {
            for (int i = 0; i < count; ++i) {
                const int x = i % 12, z = (i / 12) % 12, y = i / 144;
                r.Add(kinds[i % 3], {-8.25f + 1.5f * x, 1.0f + 1.5f * y, -8.25f + 1.5f * z});
            }
        };
    };
    auto shots = [](float speed) {
        return [speed](ReuseRun& r) {
            r.level.pen.wallX = 5.0f;
            for (int i = 0; i < 20; ++i)
                r.Add(ColliderKind::Sphere, {-5.0f, 0.5f + 0.3f * (i / 10), -4.5f + 1.0f * (i % 10)}, {speed, 0, 0},
                      0.1f);
        };
    };
    const ReuseScene scenes[] = {
        {"stacks",
         [](ReuseRun& r) {
             r.level.pen.half = 19.0f;
             for (int column = 0; column < 2; ++column)
                 for (int level = 0; level < 10; ++level)
                     r.Add(ColliderKind::Box, {-3.0f + 1.5f * column, 0.5f + level, 2.0f});
         },
         300},
        // Above the body-sweep limit, and below it (bodies also sweep
        // against each other).
        {"pile", pile(100), 300},
        {"small pile", pile(40), 240},
        {"shots 30", shots(30.0f), 120},
        {"shots 60", shots(60.0f), 120},
    };
    for (const ReuseScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        ReuseRun keeping(true), probing(false);
        scene.build(keeping);
        scene.build(probing);
        keeping.Run(scene.frames);
        probing.Run(scene.frames);
        ASSERT_EQ(keeping.trace.size(), probing.trace.size());
        EXPECT_TRUE(keeping.trace == probing.trace);
        // Sleepers were there to copy, and copying saved casts.
        EXPECT_GT(keeping.Asleep(), 0);
        EXPECT_LT(keeping.level.casts, probing.level.casts);
    }
}

TEST(ContactReuse, TheDeterminismScenarioMatchesTheFullSearchBitForBit) {
    const std::string keeping = RunScriptedWorld(true);
    ASSERT_GT(keeping.size(), 100000u);
    EXPECT_TRUE(keeping == RunScriptedWorld(false));
}

// A stack of three boxes and a lone box 0.1 m from a wall of the pen, all
// asleep on the floor, then one change.
struct Poke {
    const char* name;
    std::function<void(ReuseRun&)> apply;
    bool changesTheRun;  // the run after it differs from one without it
};

void BuildRestingStack(ReuseRun& r) {
    for (int level = 0; level < 3; ++level) r.Add(ColliderKind::Box, {0.0f, 0.5f + level, 0.0f});
    r.Add(ColliderKind::Box, {9.4f, 0.5f, 0.0f});
}

TEST(ContactReuse, EachChangeToASleeperMatchesTheFullSearchBitForBit) {
    // ids: 0 bottom, 1 middle, 2 top, 3 the lone box.
    const Poke pokes[] = {
        {"box dropped onto the stack",
         [](ReuseRun& r) {
             r.Add(ColliderKind::Box, {0.1f, 5.0f, 0.0f});
         },
         true},
        {"the lone sleeper thrown at the stack",
         [](ReuseRun& r) {
             EXPECT_TRUE(r.world.SetLinearVelocity(r.ids[3], {-12.0f, 4.0f, 0.0f}));
         },
         true},
        {"velocity set on a sleeper",
         [](ReuseRun& r) {
             EXPECT_TRUE(r.world.SetLinearVelocity(r.ids[1], {0.5f, 0.0f, 0.0f}));
         },
         true},
        {"angular velocity set on a sleeper",
         [](ReuseRun& r) {
             EXPECT_TRUE(r.world.SetAngularVelocity(r.ids[2], {0.0f, 2.0f, 0.0f}));
         },
         true},
        // Neither wakes the body; its contacts change all the same (turned,
        // the lone box reaches the wall; the velocity is the floor contact's
        // approach speed).
        {"rotation set on a sleeper",
         [](ReuseRun& r) {
             EXPECT_TRUE(r.world.SetRotation(r.ids[3], QuatFromAxisAngle({0, 1, 0}, 0.785f)));
         },
         true},
        {"sleeper's velocity changed in place",
         [](ReuseRun& r) {
             r.world.FindBodyState(r.ids[3])->linearVelocity = {0.0f, -0.5f, 0.0f};
         },
         true},
        {"sleeper moved through the registry",
         [](ReuseRun& r) {
             r.registry.SetPosition(r.ids[3], {9.4f, 0.8f, 0.0f});
         },
         true},
        {"sleeper's shape set smaller",
         [](ReuseRun& r) {
             DynamicBodyDesc desc = *r.world.GetBodyDesc(r.ids[3]);
             desc.halfExtents = {0.4f, 0.4f, 0.4f};
             EXPECT_TRUE(r.world.SetBodyDesc(r.ids[3], desc));
         },
         true},
        {"sleeper's mask changed in place", [](ReuseRun& r) { r.world.FindBodyDesc(r.ids[2])->collisionMask = 1; },
         true},
        {"supporting body removed", [](ReuseRun& r) { EXPECT_TRUE(r.world.RemoveBody(r.ids[0])); }, true},
        {"supporting body destroyed", [](ReuseRun& r) { EXPECT_TRUE(r.registry.DestroyEntity(r.ids[0])); }, true},
        {"body added beside the lone box",
         [](ReuseRun& r) {
             r.Add(ColliderKind::Sphere, {8.39f, 0.5f, 0.0f});
         },
         true},
        {"level reloaded",
         [](ReuseRun& r) {
             r.level.drop = 0.5f;
             r.world.SetStaticWorldRevision(1);
         },
         true},
        {"new hook",
         [](ReuseRun& r) {
             r.level.drop = 0.5f;
             r.world.SetStaticRaycast(StaticRaycastHook{&CountingPen::Cast, &r.level, 0.06f});
         },
         true},
        {"up axis changed", [](ReuseRun& r) { r.world.SetUpAxisZ(true); }, false},
    };
    ReuseRun untouched(true);
    BuildRestingStack(untouched);
    untouched.Run(180);
    ASSERT_EQ(untouched.Asleep(), 4);
    untouched.Run(150);

    for (const Poke& poke : pokes) {
        SCOPED_TRACE(poke.name);
        ReuseRun keeping(true), probing(false);
        for (ReuseRun* r : {&keeping, &probing}) {
            BuildRestingStack(*r);
            r->Run(180);
            poke.apply(*r);
            r->Run(150);
        }
        ASSERT_EQ(keeping.trace.size(), probing.trace.size());
        EXPECT_TRUE(keeping.trace == probing.trace);
        if (poke.changesTheRun) {
            EXPECT_FALSE(keeping.trace == untouched.trace);
        }
    }
}

TEST(ContactReuse, SleepersOnAnUnchangedLevelAreNotProbedAgainUntilItChanges) {
    ReuseRun r(true);
    BuildRestingStack(r);
    r.Run(180);
    ASSERT_EQ(r.Asleep(), 4);
    const int before = r.level.casts;
    r.Run(60);
    EXPECT_EQ(r.level.casts, before);
    // Stay events go on every step all the same.
    EXPECT_GT(r.trace.size(), 0u);

    r.world.SetStaticWorldRevision(1);
    r.world.SetStaticWorldRevision(1);  // the same number again changes nothing
    r.Run(1);
    const int afterReload = r.level.casts;
    EXPECT_EQ(afterReload - before, 4 * 6);  // six probes for each body, once
    r.Run(10);
    EXPECT_EQ(r.level.casts, afterReload);
}

}  // namespace

// The pair search's cell keys repeat near the origin: the block around cell
// (0, 0, 0) lists the key of cell (1, 1, 0) twice, at offsets (-1, -1, 0) and
// (1, 1, 0). A box falling in that cell onto a sleeper in cell (0, 0, 0) is
// met once, in the sleeper's visit, at the first of the two. A second meeting
// would be solved as a no-op, so the contact lists themselves are compared.
TEST(ContactReuse, ABodyMetUnderARepeatedCellKeyMatchesTheFullSearch) {
    ReuseRun keeping(true), probing(false);
    for (ReuseRun* r : {&keeping, &probing}) {
        r->traceContacts = true;
        r->level.drop = 0.2f;  // floor at -0.2: the stack's top box stands in cell y 0
        for (int level = 0; level < 3; ++level) r->Add(ColliderKind::Box, {2.0f, 0.3f + level, 1.0f});
        r->Run(180);
        ASSERT_EQ(r->Asleep(), 3);
        r->Add(ColliderKind::Box, {2.6f, 5.0f, 1.0f});
        r->Run(120);
        EXPECT_GT(r->registry.GetPosition(r->ids[3])->y, 2.5f);  // it landed on the stack
    }
    ASSERT_EQ(keeping.trace.size(), probing.trace.size());
    EXPECT_TRUE(keeping.trace == probing.trace);
}
