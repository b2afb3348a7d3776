// Our physics world beside Bullet on the same scenes: a fixed step of 1/60 s
// for 600 steps, mass 1, friction 0.2, restitution 0. Each step is timed
// alone and counted as settling (some body awake when it began) or at rest
// (every body asleep). Our contacts change linear velocity only and our world
// probes the level with six rays per body; Bullet runs full rigid-body
// dynamics against the triangle mesh (see bench/compare-bullet.sh). The static world is the
// same triangles on both sides: ours a level file written by the test level
// writer, read back, with its collision tree seen through the raycast hook;
// Bullet's a btBvhTriangleMeshShape. Rounds alternate which side runs first;
// medians are printed, with each side's outcome checked against the other's
// (bodies that left the pen, spheres through the wall, resting error) and our
// side's against its own earlier rounds. Bullet runs twice: with its defaults,
// which update every body's bounds each step, asleep or not, and with
// setForceUpdateAllAabbs(false), its own setting for worlds that rest
// ("bullet-noforce"), which updates the bounds of awake bodies only; the two
// must end alike.
//
// Then rays against levels of about 1,000, 10,000 and 100,000 triangles: ours
// through RaycastBspLevelMesh on the level loaded by BspLevel with its
// collision tree, Bullet's through btCollisionWorld::rayTest on a
// btBvhTriangleMeshShape of the same triangles (and, beside it, the shape's
// own performRaycast, which skips the world's broadphase). Rays that hit and
// rays that miss are timed apart: a miss on our side costs the tree nodes it
// passes (every face of these levels lies inside its leaf's box). Each ray's
// hit flag and distance are compared between the sides.
//
//   vh_physics_bench [rounds] [scale] [scenes|rays]
//   (default 5 1, both parts; scale 0.1 runs a tenth of the bodies and of the rays)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/round_log.h"
#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level.h"
#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_level_raycast.h"
#include "core/log.h"
#include "core/vec3_math.h"
#include "physics/dynamic_physics.h"
#include "tools/level_writer.h"

#ifdef VH_HAVE_BULLET
#include <btBulletDynamicsCommon.h>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace {

using VantaHollow::Bench::LogRatio;
using VantaHollow::Bench::LogRound;

constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 600;

struct Triangle {
    Vec3 a, b, c;
};

using vh::core::Add;
using vh::core::Cross;
using vh::core::Dot;
using vh::core::Scale;
using vh::core::Sub;

// The static world: a level file written by the test level writer, one level
// leaf (and one face of two triangles) per tile of at most 2 x 2 m, and the
// level's collision tree over those leaves. The hook walks the tree, skips
// faces by their boxes and tests the triangles of the rest.
class Level {
public:
    // Adds the rectangle from corner o along edges e1 and e2, cut into tiles.
    void Quad(Vec3 o, Vec3 e1, Vec3 e2) {
        const int n1 = std::max(1, static_cast<int>(std::ceil(std::sqrt(Dot(e1, e1)) / kTile)));
        const int n2 = std::max(1, static_cast<int>(std::ceil(std::sqrt(Dot(e2, e2)) / kTile)));
        const Vec3 s1 = Scale(e1, 1.0f / n1), s2 = Scale(e2, 1.0f / n2);
        for (int i = 0; i < n1; ++i) {
            for (int j = 0; j < n2; ++j) {
                const Vec3 p0 = Add(o, Add(Scale(s1, static_cast<float>(i)), Scale(s2, static_cast<float>(j))));
                const Vec3 p1 = Add(p0, s1), p2 = Add(p1, s2), p3 = Add(p0, s2);
                tris_.push_back({p0, p1, p2});
                tris_.push_back({p0, p2, p3});
            }
        }
    }

    // Writes the level file, reads it back and builds the collision tree.
    void Build() {
        VantaHollow::Testing::Bsp1File file = VantaHollow::Testing::Bsp1File::Empty();
        file.planes = {{{0, 1, 0}, 0.0f}};
        const uint32_t tiles = static_cast<uint32_t>(tris_.size() / 2);
        for (uint32_t t = 0; t < tiles; ++t) {
            const Triangle& x = tris_[2 * t];
            const Triangle& y = tris_[2 * t + 1];
            const uint32_t base = static_cast<uint32_t>(file.vertices.size());
            for (const Vec3 p : {x.a, x.b, x.c, y.c}) file.vertices.push_back({.position = p});
            for (const uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) file.indices.push_back(base + k);
            file.faces.push_back({0, 6 * t, 6, 0});
            Vec3 lo = x.a, hi = x.a;
            for (const Vec3 p : {x.b, x.c, y.c}) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            file.leaves.push_back({lo, hi, t, 1});
            // A chain of split nodes, each with one leaf in front.
            if (t + 1 < tiles) {
                const int32_t back = t + 2 < tiles ? static_cast<int32_t>(t + 1) : ~static_cast<int32_t>(t + 1);
                file.nodes.push_back({.plane = 0, .front = ~static_cast<int32_t>(t), .back = back});
            }
        }
        bytes_ = file.Build();
        std::ostringstream errors;
        view_ = ParseBsp1(bytes_, errors);
        if (!view_.valid || !BuildBspCollisionBvh(view_, bvh_, {}) || bvh_.root < 0) {
            std::fprintf(stderr, "level build failed: %s\n", errors.str().c_str());
            std::exit(1);
        }
        // Per face its triangles with their normals, read back from the file.
        faceFirst_.assign(view_.faceCount + 1, 0);
        for (uint32_t f = 0; f < view_.faceCount; ++f) {
            const BspFace face = view_.FaceAt(f);
            faceFirst_[f] = static_cast<uint32_t>(faceTris_.size());
            for (uint32_t k = 0; k + 2 < face.indexCount; k += 3) {
                const Vec3 a = view_.VertexAt(view_.IndexAt(face.firstIndex + k)).position;
                const Vec3 b = view_.VertexAt(view_.IndexAt(face.firstIndex + k + 1)).position;
                const Vec3 c = view_.VertexAt(view_.IndexAt(face.firstIndex + k + 2)).position;
                faceTris_.push_back({a, Sub(b, a), Sub(c, a)});
            }
        }
        faceFirst_[view_.faceCount] = static_cast<uint32_t>(faceTris_.size());
        leafFaces_.resize(view_.leafCount);
        for (uint32_t l = 0; l < view_.leafCount; ++l) {
            const BspLeaf leaf = view_.LeafAt(l);
            leafFaces_[l] = {leaf.firstFace, leaf.faceCount};
        }
    }

    const std::vector<Triangle>& Triangles() const { return tris_; }

    static StaticRaycastHit Cast(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 dir, float maxDistance) {
        return static_cast<const Level*>(context)->Raycast(result, origin, dir, maxDistance);
    }

private:
    static constexpr float kTile = 2.0f;

    struct FaceTriangle {
        Vec3 a, e1, e2;
    };

    // The ray's entry into the box, or false when it misses it within best.
    static bool HitsBox(Vec3 lo, Vec3 hi, Vec3 origin, Vec3 inv, const bool flat[3], float best) {
        float t0 = 0.0f, t1 = best;
        const float o[3] = {origin.x, origin.y, origin.z};
        const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z}, d[3] = {inv.x, inv.y, inv.z};
        for (int a = 0; a < 3; ++a) {
            if (flat[a]) {
                if (o[a] < l[a] || o[a] > h[a]) return false;
                continue;
            }
            float near = (l[a] - o[a]) * d[a], far = (h[a] - o[a]) * d[a];
            if (near > far) std::swap(near, far);
            t0 = std::max(t0, near);
            t1 = std::min(t1, far);
            if (t0 > t1) return false;
        }
        return true;
    }

    StaticRaycastHit Raycast(StaticRaycastHit& result, Vec3 origin, Vec3 dir, float maxDistance) const {
        result = {};
        const bool flat[3] = {std::fabs(dir.x) < 1e-12f, std::fabs(dir.y) < 1e-12f, std::fabs(dir.z) < 1e-12f};
        const Vec3 inv{flat[0] ? 0.0f : 1.0f / dir.x, flat[1] ? 0.0f : 1.0f / dir.y, flat[2] ? 0.0f : 1.0f / dir.z};
        float best = maxDistance;
        int32_t stack[64];
        int depth = 0;
        stack[depth++] = bvh_.root;
        while (depth > 0) {
            const BspBvhNode& node = bvh_.nodes[static_cast<size_t>(stack[--depth])];
            if (!HitsBox(node.min, node.max, origin, inv, flat, best)) continue;
            if (node.left >= 0) {
                if (depth + 2 > 64) continue;
                stack[depth++] = node.right;
                stack[depth++] = node.left;
                continue;
            }
            for (uint32_t k = node.first; k < node.first + node.count; ++k) {
                const auto [firstFace, faceCount] = leafFaces_[bvh_.leafIndices[k]];
                for (uint32_t f = firstFace; f < firstFace + faceCount; ++f) {
                    const BspFaceBounds& box = bvh_.faceBounds[f];
                    if (!HitsBox(box.min, box.max, origin, inv, flat, best)) continue;
                    for (uint32_t i = faceFirst_[f]; i < faceFirst_[f + 1]; ++i)
                        TestTriangle(faceTris_[i], origin, dir, best, result);
                }
            }
        }
        return result;
    }

    static void TestTriangle(const FaceTriangle& t, Vec3 origin, Vec3 dir, float& best, StaticRaycastHit& result) {
        const Vec3 p = Cross(dir, t.e2);
        const float det = Dot(t.e1, p);
        if (std::fabs(det) < 1e-9f) return;
        const float inv = 1.0f / det;
        const Vec3 s = Sub(origin, t.a);
        const float u = Dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) return;
        const Vec3 q = Cross(s, t.e1);
        const float v = Dot(dir, q) * inv;
        if (v < 0.0f || u + v > 1.0f) return;
        const float d = Dot(t.e2, q) * inv;
        if (d < 0.0f || d > best) return;
        best = d;
        Vec3 n = Cross(t.e1, t.e2);
        if (Dot(n, dir) > 0.0f) n = Scale(n, -1.0f);
        result = {true, d, Add(origin, Scale(dir, d)), Scale(n, 1.0f / std::sqrt(Dot(n, n)))};
    }

    std::vector<Triangle> tris_;
    std::vector<uint8_t> bytes_;  // the level file; the view points into it
    BspLevelView view_;
    BspCollisionBvh bvh_;
    std::vector<FaceTriangle> faceTris_;
    std::vector<uint32_t> faceFirst_;
    std::vector<std::pair<uint32_t, uint32_t>> leafFaces_;  // first face, face count
};

// A floor of 40 x 40 m at height 0, walls of a pen of halfSize around the
// origin, and optionally a thin wall at x = wallX.
std::shared_ptr<Level> Room(float halfSize, float wallX) {
    auto level = std::make_shared<Level>();
    level->Quad({-20, 0, -20}, {0, 0, 40}, {40, 0, 0});
    const float h = halfSize, height = 30.0f;
    level->Quad({-h, 0, -h}, {2 * h, 0, 0}, {0, height, 0});
    level->Quad({-h, 0, h}, {0, height, 0}, {2 * h, 0, 0});
    level->Quad({-h, 0, -h}, {0, height, 0}, {0, 0, 2 * h});
    level->Quad({h, 0, -h}, {0, 0, 2 * h}, {0, height, 0});
    if (std::isfinite(wallX)) {
        level->Quad({wallX, 0, -h}, {0, height, 0}, {0, 0, 2 * h});
        level->Quad({wallX + 0.1f, 0, -h}, {0, 0, 2 * h}, {0, height, 0});
    }
    level->Build();
    return level;
}

enum class Kind { Box, Sphere, Cylinder };

struct Spawn {
    Kind kind;
    Vec3 position;
    Vec3 velocity;
    float radius;  // spheres
};

struct Scene {
    std::string name;
    std::shared_ptr<Level> level;
    std::vector<Spawn> bodies;
    float room;   // half size of the pen; a body beyond it left the room
    float wallX;  // spheres past it went through the wall
    bool stacked;
};

Scene Stacks(int count) {
    Scene s{"stacks", Room(19.0f, INFINITY), {}, 19.0f, INFINITY, true};
    for (int i = 0; i < count; ++i) {
        const int column = i / 10, level = i % 10;
        s.bodies.push_back(
            {Kind::Box, {-15.0f + 1.5f * (column % 20), 0.5f + level * 1.0f, -15.0f + 1.5f * (column / 20)}, {}, 0.5f});
    }
    return s;
}

Scene Pile(int count, const char* name = "pile") {
    Scene s{name, Room(10.0f, INFINITY), {}, 10.0f, INFINITY, false};
    for (int i = 0; i < count; ++i) {
        const int x = i % 12, z = (i / 12) % 12, y = i / 144;
        s.bodies.push_back(
            {static_cast<Kind>(i % 3), {-8.25f + 1.5f * x, 1.0f + 1.5f * y, -8.25f + 1.5f * z}, {}, 0.5f});
    }
    return s;
}

Scene Shots(int count, float speed) {
    Scene s{"shots " + std::to_string(static_cast<int>(speed)), Room(10.0f, 5.0f), {}, 10.0f, 5.0f, false};
    for (int i = 0; i < count; ++i) {
        s.bodies.push_back(
            {Kind::Sphere, {-5.0f, 0.5f + 0.3f * (i / 10), -4.5f + 1.0f * (i % 10)}, {speed, 0, 0}, 0.1f});
    }
    return s;
}

struct Result {
    // Seconds per step: settling, the steps begun while some body was awake;
    // at rest, the steps begun with every body asleep (-1 when none were).
    double settle = 0.0, rest = -1.0, mean = 0.0;
    int settleSteps = 0;
    int asleep = 0, left = 0, through = 0;
    float restError = 0.0f;
};

// Each step timed alone; whether every body sleeps is asked before it, off
// the clock.
template <typename StepFn, typename AsleepFn>
void Time(Result& r, StepFn step, AsleepFn allAsleep) {
    using Clock = std::chrono::steady_clock;
    double settle = 0.0, rest = 0.0;
    int restSteps = 0;
    for (int i = 0; i < kSteps; ++i) {
        const bool atRest = allAsleep();
        const auto t0 = Clock::now();
        step();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (atRest) {
            rest += seconds;
            ++restSteps;
        } else {
            settle += seconds;
            ++r.settleSteps;
        }
    }
    r.settle = r.settleSteps > 0 ? settle / r.settleSteps : 0.0;
    r.rest = restSteps > 0 ? rest / restSteps : -1.0;
    r.mean = (settle + rest) / kSteps;
}

void Judge(const Scene& s, Result& r, size_t i, Vec3 p) {
    if (!(std::fabs(p.x) <= s.room + 1.0f && std::fabs(p.z) <= s.room + 1.0f && p.y > -1.0f)) ++r.left;
    if (s.bodies[i].velocity.x > 0.0f && p.x > s.wallX) ++r.through;
    if (s.stacked) r.restError = std::max(r.restError, std::fabs(p.y - s.bodies[i].position.y));
}

Result RunOurs(const Scene& s) {
    EntityRegistry registry;
    DynamicPhysics world(&registry);
    world.SetStaticRaycast(StaticRaycastHook{&Level::Cast, s.level.get(), 0.06f});
    std::vector<EntityId> ids;
    for (const Spawn& b : s.bodies) {
        DynamicBodyDesc desc;
        desc.colliderKind = b.kind == Kind::Box      ? ColliderKind::Box
                            : b.kind == Kind::Sphere ? ColliderKind::Sphere
                                                     : ColliderKind::Cylinder;
        desc.radius = b.radius;
        const EntityId id = registry.CreateEntity();
        registry.SetPosition(id, b.position);
        world.AddBody(id, desc);
        world.SetLinearVelocity(id, b.velocity);
        ids.push_back(id);
    }
    Result r;
    Time(
        r,
        [&] {
            world.Step(kStep);
            world.TakeContactEvents();
        },
        [&] {
            return std::all_of(ids.begin(), ids.end(), [&](EntityId id) { return world.GetBodyDesc(id)->sleeping; });
        });
    for (size_t i = 0; i < ids.size(); ++i) {
        if (world.GetBodyDesc(ids[i])->sleeping) ++r.asleep;
        Judge(s, r, i, *registry.GetPosition(ids[i]));
    }
    return r;
}

#ifdef VH_HAVE_BULLET
// forceUpdateAllAabbs: Bullet's default (true) updates every body's bounds
// each step; false updates only the bodies that are awake.
Result RunBullet(const Scene& s, bool forceUpdateAllAabbs) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(forceUpdateAllAabbs);

    btTriangleMesh mesh;
    for (const Triangle& t : s.level->Triangles()) {
        mesh.addTriangle(btVector3(t.a.x, t.a.y, t.a.z), btVector3(t.b.x, t.b.y, t.b.z),
                         btVector3(t.c.x, t.c.y, t.c.z));
    }
    btBvhTriangleMeshShape level(&mesh, true);
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &level));
    ground.setFriction(0.2f);
    world.addRigidBody(&ground);

    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    btSphereShape ball(0.5f), small(0.1f);
    btCylinderShape cylinder(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (const Spawn& b : s.bodies) {
        btCollisionShape* shape = b.kind == Kind::Box ? static_cast<btCollisionShape*>(&box)
                                  : b.kind == Kind::Sphere
                                      ? static_cast<btCollisionShape*>(b.radius < 0.2f ? &small : &ball)
                                      : &cylinder;
        btVector3 inertia(0, 0, 0);
        shape->calculateLocalInertia(1.0f, inertia);
        btTransform start;
        start.setIdentity();
        start.setOrigin(btVector3(b.position.x, b.position.y, b.position.z));
        states.push_back(std::make_unique<btDefaultMotionState>(start));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, states.back().get(), shape, inertia);
        info.m_friction = 0.2f;
        info.m_restitution = 0.0f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setLinearVelocity(btVector3(b.velocity.x, b.velocity.y, b.velocity.z));
        world.addRigidBody(bodies.back().get());
    }
    Result r;
    Time(
        r, [&] { world.stepSimulation(kStep, 0, kStep); },
        [&] {
            return std::all_of(bodies.begin(), bodies.end(),
                               [](const auto& body) { return body->getActivationState() == ISLAND_SLEEPING; });
        });
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i]->getActivationState() == ISLAND_SLEEPING) ++r.asleep;
        const btVector3 p = bodies[i]->getWorldTransform().getOrigin();
        Judge(s, r, i, {p.x(), p.y(), p.z()});
    }
    for (auto& body : bodies) world.removeRigidBody(body.get());
    world.removeRigidBody(&ground);
    return r;
}
#endif

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------- rays

// A grid of cells 2 m apart, a box of 1 x h x 1 m at each cell's centre
// (h between 0.5 and 3 m), so 1 m corridors run between the rows. One level
// leaf (six faces of two triangles) per box; no floor, so a ray down a
// corridor finds nothing.
constexpr float kCell = 2.0f;
constexpr float kLowest = 0.5f, kHighest = 3.0f;

struct Ray {
    Vec3 origin, direction;  // unit direction
};

struct RayHit {
    bool hit = false;
    float distance = 0.0f;
};

// Uniform in [lo, hi) from the generator's bits alone, so every standard
// library draws the same rays.
float Uniform(std::mt19937& rng, float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f);
}

int Pick(std::mt19937& rng, int lo, int hi) {  // in [lo, hi]
    return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
}

Vec3 Unit(Vec3 v) { return Scale(v, 1.0f / std::sqrt(Dot(v, v))); }

class RayLevel {
public:
    explicit RayLevel(int cells) : cells_(cells) {
        std::mt19937 rng(1234u + static_cast<uint32_t>(cells));
        VantaHollow::Testing::Bsp1File file = VantaHollow::Testing::Bsp1File::Empty();
        file.planes = {{{0, 1, 0}, 0.0f}};
        for (int i = 0; i < cells; ++i) {
            for (int j = 0; j < cells; ++j) {
                const Vec3 lo{kCell * i + 0.5f, 0.0f, kCell * j + 0.5f};
                const Vec3 hi{lo.x + 1.0f, Uniform(rng, kLowest, kHighest), lo.z + 1.0f};
                heights_.push_back(hi.y);
                const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                   {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
                const int quads[6][4] = {{0, 3, 7, 4}, {1, 5, 6, 2}, {0, 4, 5, 1},
                                         {3, 2, 6, 7}, {0, 1, 2, 3}, {4, 7, 6, 5}};
                file.leaves.push_back({{lo.x - 0.01f, lo.y - 0.01f, lo.z - 0.01f},
                                       {hi.x + 0.01f, hi.y + 0.01f, hi.z + 0.01f},
                                       static_cast<uint32_t>(file.faces.size()),
                                       6});
                for (const auto& q : quads) {
                    const uint32_t base = static_cast<uint32_t>(file.vertices.size());
                    for (const int k : q) file.vertices.push_back({.position = c[k]});
                    file.faces.push_back({0, static_cast<uint32_t>(file.indices.size()), 6, 0});
                    for (const uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) file.indices.push_back(base + k);
                }
            }
        }
        // A balanced split tree over the leaves; the collision tree is built
        // from the leaves' boxes, so the split planes need not be exact.
        Split(file, 0, static_cast<uint32_t>(file.leaves.size()));
        const std::vector<uint8_t> bytes = file.Build();

        // Through a file, as a game loads a level.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("vh_physics_bench_" + std::to_string(stamp) + "_" + std::to_string(cells) + ".vhbsp");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::string error;
        const bool loaded = level_.LoadFromFile(path, &error);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (!loaded || !level_.RebuildCollisionBvh({}) || level_.bvh.root < 0) {
            std::fprintf(stderr, "ray level build failed: %s\n", error.c_str());
            std::exit(1);
        }
        const BspLevelView& view = level_.view;
        lo_ = hi_ = view.VertexAt(0).position;
        for (uint32_t v = 0; v < view.vertexCount; ++v) {
            const Vec3 p = view.VertexAt(v).position;
            lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y), std::min(lo_.z, p.z)};
            hi_ = {std::max(hi_.x, p.x), std::max(hi_.y, p.y), std::max(hi_.z, p.z)};
        }
        // The triangles as our side reads them, for Bullet's mesh.
        for (uint32_t f = 0; f < view.faceCount; ++f) {
            const BspFace face = view.FaceAt(f);
            for (uint32_t k = 0; k + 2 < face.indexCount; k += 3) {
                tris_.push_back({view.VertexAt(view.IndexAt(face.firstIndex + k)).position,
                                 view.VertexAt(view.IndexAt(face.firstIndex + k + 1)).position,
                                 view.VertexAt(view.IndexAt(face.firstIndex + k + 2)).position});
            }
        }
    }

    const std::vector<Triangle>& Triangles() const { return tris_; }
    float MaxDistance() const { return 2.0f * kCell * static_cast<float>(cells_) + 10.0f; }

    RayHit Cast(const Ray& r) const {
        BspRayHit hit;
        RaycastBspLevelMesh(hit, level_.view, &level_.bvh, &lo_, &hi_, r.origin.x, r.origin.y, r.origin.z,
                            r.direction.x, r.direction.y, r.direction.z, MaxDistance());
        return {hit.hit, hit.distance};
    }

    // Rays from outside every box towards a point inside one of a box's
    // faces: each hits that box or one in front of it. Half start above the
    // boxes, half low in a corridor; targets lie within a few cells.
    std::vector<Ray> Hits(int count, std::mt19937& rng) const {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            Vec3 origin;
            if (n % 2 == 0) {
                origin = {Uniform(rng, lo_.x, hi_.x), Uniform(rng, 4.0f, 6.0f), Uniform(rng, lo_.z, hi_.z)};
            } else {
                origin = Corridor(rng, Pick(rng, 0, 1) == 0, Uniform(rng, 0.1f, kHighest));
            }
            const int ci = std::clamp(static_cast<int>(origin.x / kCell) + Pick(rng, -3, 3), 0, cells_ - 1);
            const int cj = std::clamp(static_cast<int>(origin.z / kCell) + Pick(rng, -3, 3), 0, cells_ - 1);
            const float x0 = kCell * ci + 0.5f, z0 = kCell * cj + 0.5f;
            const float h = heights_[static_cast<size_t>(ci * cells_ + cj)];
            const float u = Uniform(rng, 0.05f, 0.95f), v = Uniform(rng, 0.05f, 0.95f);
            Vec3 target;
            switch (Pick(rng, n % 2 == 0 ? 0 : 1, 4)) {
                case 0:
                    target = {x0 + u, h, z0 + v};
                    break;
                case 1:
                    target = {x0, h * v, z0 + u};
                    break;
                case 2:
                    target = {x0 + 1.0f, h * v, z0 + u};
                    break;
                case 3:
                    target = {x0 + u, h * v, z0};
                    break;
                default:
                    target = {x0 + u, h * v, z0 + 1.0f};
                    break;
            }
            rays.push_back({origin, Unit(Sub(target, origin))});
        }
        return rays;
    }

    // Rays inside the level's box that stay in the middle plane of a
    // corridor, at least 0.1 m from every box: each misses.
    std::vector<Ray> Misses(int count, std::mt19937& rng) const {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            const bool alongZ = Pick(rng, 0, 1) == 0;
            const Vec3 origin = Corridor(rng, alongZ, Uniform(rng, 0.1f, kLowest));
            const float a = Uniform(rng, 0.0f, 6.2831853f);
            const float along = std::cos(a), up = std::sin(a) * 0.5f;
            rays.push_back({origin, Unit(alongZ ? Vec3{0.0f, up, along} : Vec3{along, up, 0.0f})});
        }
        return rays;
    }

private:
    static int32_t Split(VantaHollow::Testing::Bsp1File& file, uint32_t first, uint32_t end) {
        if (end - first == 1) return ~static_cast<int32_t>(first);
        const int32_t index = static_cast<int32_t>(file.nodes.size());
        file.nodes.push_back({.plane = 0});
        const uint32_t middle = first + (end - first) / 2;
        const int32_t front = Split(file, first, middle);
        const int32_t back = Split(file, middle, end);
        file.nodes[static_cast<size_t>(index)].front = front;
        file.nodes[static_cast<size_t>(index)].back = back;
        return index;
    }

    // A point in an inner corridor (never the border ones, which lie outside
    // the level's box), within 0.4 m of its middle.
    Vec3 Corridor(std::mt19937& rng, bool alongZ, float y) const {
        const float across = kCell * Pick(rng, 1, cells_ - 1) + Uniform(rng, -0.4f, 0.4f);
        const float along = Uniform(rng, 0.5f, kCell * cells_ - 0.5f);
        return alongZ ? Vec3{across, y, along} : Vec3{along, y, across};
    }

    int cells_;
    BspLevel level_;
    Vec3 lo_{}, hi_{};
    std::vector<float> heights_;
    std::vector<Triangle> tris_;
};

#ifdef VH_HAVE_BULLET
// Bullet's side of one level: the same triangles in a btBvhTriangleMeshShape,
// alone in a collision world.
class BulletRays {
public:
    explicit BulletRays(const RayLevel& level)
        : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &config_), maxDistance_(level.MaxDistance()) {
        for (const Triangle& t : level.Triangles()) {
            mesh_.addTriangle(btVector3(t.a.x, t.a.y, t.a.z), btVector3(t.b.x, t.b.y, t.b.z),
                              btVector3(t.c.x, t.c.y, t.c.z));
        }
        shape_ = std::make_unique<btBvhTriangleMeshShape>(&mesh_, true);
        object_.setCollisionShape(shape_.get());
        world_.addCollisionObject(&object_);
    }
    ~BulletRays() { world_.removeCollisionObject(&object_); }
    BulletRays(const BulletRays&) = delete;
    BulletRays& operator=(const BulletRays&) = delete;

    RayHit WorldCast(const Ray& r) {
        const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * maxDistance_;
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        world_.rayTest(from, to, closest);
        return {closest.hasHit(), closest.m_closestHitFraction * maxDistance_};
    }

    RayHit ShapeCast(const Ray& r) const {
        const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * maxDistance_;
        Closest closest(from, to);
        shape_->performRaycast(&closest, from, to);
        return {closest.hit, closest.m_hitFraction * maxDistance_};
    }

private:
    // Keeps the nearest triangle: the returned fraction bounds the rest.
    struct Closest : btTriangleRaycastCallback {
        Closest(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
        btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
            hit = true;
            return fraction;
        }
        bool hit = false;
    };

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btCollisionWorld world_;
    btTriangleMesh mesh_;
    std::unique_ptr<btBvhTriangleMeshShape> shape_;
    btCollisionObject object_;
    float maxDistance_;
};
#endif

// Seconds per ray over the whole set; results kept for the cross-check.
template <typename CastFn>
double TimeRays(const std::vector<Ray>& rays, std::vector<RayHit>& results, CastFn cast) {
    using Clock = std::chrono::steady_clock;
    results.resize(rays.size());
    const auto t0 = Clock::now();
    for (size_t i = 0; i < rays.size(); ++i) results[i] = cast(rays[i]);
    const auto t1 = Clock::now();
    return std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(rays.size());
}

bool Differ(const RayHit& a, const RayHit& b) {
    // 1 mm, plus a float's rounding at that distance.
    return a.hit != b.hit || (a.hit && std::fabs(a.distance - b.distance) > 1e-3f + 1e-5f * a.distance);
}

// The arbiter when the sides differ: every triangle tested in double
// precision, both sides counted, hits at 1e-4 or less refused as ours are.
RayHit Exact(const RayLevel& level, const Ray& r) {
    struct D {
        double x, y, z;
    };
    auto sub = [](D a, D b) { return D{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto cross = [](D a, D b) { return D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    auto dot = [](D a, D b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto wide = [](Vec3 v) { return D{v.x, v.y, v.z}; };
    const D origin = wide(r.origin), direction = wide(r.direction);
    double best = level.MaxDistance();
    bool hit = false;
    for (const Triangle& t : level.Triangles()) {
        const D a = wide(t.a), e1 = sub(wide(t.b), a), e2 = sub(wide(t.c), a);
        const D p = cross(direction, e2);
        const double det = dot(e1, p);
        if (std::fabs(det) < 1e-15) continue;
        const D s = sub(origin, a);
        const double u = dot(s, p) / det;
        if (u < 0.0 || u > 1.0) continue;
        const D q = cross(s, e1);
        const double v = dot(direction, q) / det;
        if (v < 0.0 || u + v > 1.0) continue;
        const double d = dot(e2, q) / det;
        if (d > 1e-4 && d <= best) {
            best = d;
            hit = true;
        }
    }
    return {hit, hit ? static_cast<float>(best) : 0.0f};
}

// The rays on which ours differs from either of Bullet's answers, and how
// many of them ours answers as the arbiter does.
struct Differences {
    int world = 0, shape = 0, rays = 0, oursExact = 0;
};

void Compare(const RayLevel& level, const std::vector<Ray>& rays, const std::vector<RayHit>& ours,
             const std::vector<RayHit>& world, const std::vector<RayHit>& shape, Differences& out) {
    for (size_t i = 0; i < ours.size() && i < world.size() && i < shape.size(); ++i) {
        const bool w = Differ(ours[i], world[i]), s = Differ(ours[i], shape[i]);
        out.world += w;
        out.shape += s;
        if (!w && !s) continue;
        ++out.rays;
        if (!Differ(ours[i], Exact(level, rays[i]))) ++out.oursExact;
    }
}

int Count(const std::vector<RayHit>& results, bool hit) {
    return static_cast<int>(
        std::count_if(results.begin(), results.end(), [&](const RayHit& r) { return r.hit == hit; }));
}

void RunRays(int rounds, double scale) {
    const int hitCount = std::max(16, static_cast<int>(4096 * scale));
    const int missCount = std::max(16, static_cast<int>(512 * scale));
    // The loads' log lines go to stderr, out of the table.
    vh::platform::SetLogConsoleStreams(stderr, stderr);
    std::vector<std::unique_ptr<RayLevel>> levels;
    for (const int cells : {9, 29, 91}) levels.push_back(std::make_unique<RayLevel>(cells));
    vh::platform::SetLogConsoleStreams(nullptr, nullptr);
    std::printf(
        "\nrays: ns per ray, medians of %d rounds; ratio = ours / bullet (bullet: btCollisionWorld::rayTest;\n"
        "shape: the mesh shape's own performRaycast); wrong = rays that hit and missed, or missed and hit;\n"
        "differ = rays whose hit flag or distance (beyond 1 mm) differs from ours (bullet/shape), and of\n"
        "the rays that differ, how many ours answers as an every-triangle test in double precision does\n",
        rounds);
    std::printf("%9s %5s %5s | %-39s | %-41s | %s\n", "triangles", "hits", "miss",
                "hits: ours  bullet  ratio  shape  ratio", "misses: ours  bullet  ratio  shape  ratio",
                "wrong(o/b/s)  differ(b/s)  ours-exact");
    for (const auto& levelPtr : levels) {
        const RayLevel& level = *levelPtr;
        std::mt19937 rng(77u);
        const std::vector<Ray> hits = level.Hits(hitCount, rng);
        const std::vector<Ray> misses = level.Misses(missCount, rng);
        std::vector<double> oh, om, bh, bm, sh, sm;
        std::vector<RayHit> ohr, omr, bhr, bmr, shr, smr;
        const std::string row = std::to_string(level.Triangles().size()) + " triangles, ";
        const std::string hitRow = row + "rays that hit (ns a ray)", missRow = row + "rays that miss (ns a ray)";
        for (const std::string& r : {hitRow, missRow}) {
            LogRatio(r, "ours", "bullet");
            LogRatio(r, "ours", "bullet shape");
        }
        // Times one set of rays on one side, in ns a ray for the summary.
        auto timeSide = [](std::vector<double>& times, const std::string& r, const char* side,
                           const std::vector<Ray>& rays, std::vector<RayHit>& results, auto cast) {
            times.push_back(TimeRays(rays, results, cast));
            LogRound(r, side, times.back() * 1e9);
        };
        auto ours = [&] {
            timeSide(oh, hitRow, "ours", hits, ohr, [&](const Ray& r) { return level.Cast(r); });
            timeSide(om, missRow, "ours", misses, omr, [&](const Ray& r) { return level.Cast(r); });
        };
#ifdef VH_HAVE_BULLET
        BulletRays bullet(level);
#endif
        for (int round = 0; round < rounds; ++round) {
            // The side that runs first alternates from round to round.
            if (round % 2 == 0) ours();
#ifdef VH_HAVE_BULLET
            timeSide(bh, hitRow, "bullet", hits, bhr, [&](const Ray& r) { return bullet.WorldCast(r); });
            timeSide(bm, missRow, "bullet", misses, bmr, [&](const Ray& r) { return bullet.WorldCast(r); });
            timeSide(sh, hitRow, "bullet shape", hits, shr, [&](const Ray& r) { return bullet.ShapeCast(r); });
            timeSide(sm, missRow, "bullet shape", misses, smr, [&](const Ray& r) { return bullet.ShapeCast(r); });
#endif
            if (round % 2 == 1) ours();
        }
        auto ns = [](const std::vector<double>& v) { return v.empty() ? 0.0 : Median(v) * 1e9; };
        auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
            return b.empty() ? 0.0 : Median(a) / Median(b);
        };
        auto wrong = [](const std::vector<RayHit>& h, const std::vector<RayHit>& m) {
            return h.empty() ? 0 : Count(h, false) + Count(m, true);
        };
        Differences d;
        Compare(level, hits, ohr, bhr, shr, d);
        Compare(level, misses, omr, bmr, smr, d);
        std::printf(
            "%9zu %5zu %5zu | %10.0f %7.0f %6.2f %6.0f %6.2f | %12.0f %7.0f %6.1f %6.0f %6.1f |"
            " %3d/%d/%-3d    %3d/%-3d     %d/%d\n",
            level.Triangles().size(), hits.size(), misses.size(), ns(oh), ns(bh), ratio(oh, bh), ns(sh), ratio(oh, sh),
            ns(om), ns(bm), ratio(om, bm), ns(sm), ratio(om, sm), wrong(ohr, omr), wrong(bhr, bmr), wrong(shr, smr),
            d.world, d.shape, d.oursExact, d.rays);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string only = argc > 3 ? argv[3] : "";
    if (only == "rays") {
        RunRays(rounds, scale);
        return 0;
    }
    auto n = [&](int count) { return std::max(1, static_cast<int>(count * scale)); };
    const std::vector<Scene> scenes = {Stacks(n(1000)),     Pile(n(1000)),        Pile(96, "pile 96"),
                                       Pile(97, "pile 97"), Shots(n(100), 20.0f), Shots(n(100), 30.0f),
                                       Shots(n(100), 60.0f)};
    std::printf(
        "us per step, medians of %d rounds; settle = steps begun while some body was awake (how many), rest =\n"
        "steps begun with every body asleep; ratios ours / bullet over all %d steps, settling, at rest; noforce =\n"
        "Bullet with setForceUpdateAllAabbs(false): its steps at rest and ours / its at rest\n",
        rounds, kSteps);
    std::printf("%-10s %6s | %-27s | %-27s | %-17s | %-15s | %s\n", "scene", "bodies", "ours: settle (steps) rest",
                "bullet: settle (steps) rest", "ratio all/set/rest", "noforce: rest r",
                "asleep(o/b) restErr(o/b) left(o/b) through(o/b)  check");
    // Seconds per step as microseconds, "-" for a side with no such step.
    auto us = [](const std::vector<double>& v) {
        std::vector<double> kept;
        for (const double x : v)
            if (x >= 0.0) kept.push_back(x);
        return kept.empty() ? -1.0 : Median(kept) * 1e6;
    };
    auto field = [](double value, const char* format) {
        char text[32];
        if (value < 0.0) return std::string("-");
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // Bullet's two settings, as the sides are named in the summary.
    constexpr const char* kBullet = "bullet";
    constexpr const char* kNoForce = "bullet-noforce";
    for (const Scene& s : scenes) {
        const std::string row = s.name + " (" + std::to_string(s.bodies.size()) + " bodies), ";
        const std::string settleRow = row + "settling (us a step)", restRow = row + "at rest (us a step)";
        for (const std::string& r : {settleRow, restRow}) {
            LogRatio(r, "ours", kBullet);
            LogRatio(r, "ours", kNoForce);
        }
        // A side's step times this round; no step at rest shows as NaN.
        auto log = [&](const char* side, const Result& r) {
            LogRound(settleRow, side, r.settleSteps > 0 ? r.settle * 1e6 : NAN);
            LogRound(restRow, side, r.rest >= 0.0 ? r.rest * 1e6 : NAN);
        };
        std::vector<double> os, orr, om, osteps, bs, br, bm, bsteps, nr;
        Result o, b, nf;
        bool repeats = true;  // our side ends the same in every round
        auto runOurs = [&](int round) {
            const Result r = RunOurs(s);
            if (round > 0) {
                repeats = repeats && r.asleep == o.asleep && r.left == o.left && r.through == o.through &&
                          r.restError == o.restError;
            }
            o = r;
            os.push_back(o.settle);
            orr.push_back(o.rest);
            om.push_back(o.mean);
            osteps.push_back(o.settleSteps);
            log("ours", o);
        };
        for (int round = 0; round < rounds; ++round) {
            // The sides take turns at going first, second and third.
            for (int turn = 0; turn < 3; ++turn) {
                switch ((round + turn) % 3) {
                    case 0:
                        runOurs(round);
                        break;
#ifdef VH_HAVE_BULLET
                    case 1:
                        b = RunBullet(s, true);
                        bs.push_back(b.settle);
                        br.push_back(b.rest);
                        bm.push_back(b.mean);
                        bsteps.push_back(b.settleSteps);
                        log(kBullet, b);
                        break;
                    case 2:
                        nf = RunBullet(s, false);
                        nr.push_back(nf.rest);
                        log(kNoForce, nf);
                        break;
#endif
                }
            }
        }
        // The sides' outcomes checked against each other, Bullet's two
        // settings against each other too.
        std::string check = repeats ? "" : " ours-varies";
        if (!bm.empty()) {
            if (o.left != b.left) check += " left-differs";
            if (o.through != b.through) check += " through-differs";
            if (std::fabs(o.restError - b.restError) > 0.1f) check += " rest-differs";
            if (nf.asleep != b.asleep || nf.left != b.left || nf.through != b.through ||
                std::fabs(nf.restError - b.restError) > 0.1f)
                check += " bullet-settings-differ";
        }
        if (check.empty()) check = " agree";
        auto ratio = [&](double a, double c) { return a >= 0.0 && c > 0.0 ? a / c : -1.0; };
        const double oSettle = us(os), oRest = us(orr), bSettle = us(bs), bRest = us(br), nRest = us(nr);
        const std::string ours =
            field(oSettle, "%.1f") + " (" + field(Median(osteps), "%.0f") + ") " + field(oRest, "%.1f");
        const std::string theirs =
            bm.empty() ? std::string("-")
                       : field(bSettle, "%.1f") + " (" + field(Median(bsteps), "%.0f") + ") " + field(bRest, "%.1f");
        const std::string ratios = field(ratio(us(om), us(bm)), "%.2f") + " " + field(ratio(oSettle, bSettle), "%.2f") +
                                   " " + field(ratio(oRest, bRest), "%.3f");
        const std::string noForce = field(nRest, "%.1f") + " " + field(ratio(oRest, nRest), "%.3f");
        std::printf("%-10s %6zu | %27s | %27s | %17s | %15s |  %4d/%-4d  %5.3f/%-5.3f  %3d/%-3d  %3d/%-3d %s\n",
                    s.name.c_str(), s.bodies.size(), ours.c_str(), theirs.c_str(), ratios.c_str(), noForce.c_str(),
                    o.asleep, b.asleep, o.restError, b.restError, o.left, b.left, o.through, b.through, check.c_str());
    }
    if (only != "scenes") RunRays(rounds, scale);
    return 0;
}
