// Our physics world beside Bullet on the same scenes: a fixed step of 1/60 s
// for 600 steps, mass 1, friction 0.2, restitution 0. The static world is the
// same triangles on both sides: ours a level file written by the test level
// writer, read back, with its collision tree seen through the raycast hook;
// Bullet's a btBvhTriangleMeshShape. Rounds alternate which side runs first;
// medians are printed, with each side's outcome checked against the other's
// (bodies that left the pen, spheres through the wall, resting error) and our
// side's against its own earlier rounds.
//
//   vh_physics_bench [rounds] [scale]   (default 5 1; scale 0.1 runs a tenth of the bodies)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "physics/dynamic_physics.h"
#include "render3d/bsp_collision_bvh.h"
#include "render3d/bsp_level_file.h"
#include "tools/level_writer.h"

#ifdef VH_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 600;
constexpr int kWarmSteps = 120;

struct Triangle {
    Vec3 a, b, c;
};

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 CrossV(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float DotV(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The static world: a level file written by the test level writer, one level
// leaf (and one face of two triangles) per tile of at most 2 x 2 m, and the
// level's collision tree over those leaves. The hook walks the tree, skips
// faces by their boxes and tests the triangles of the rest.
class Level {
public:
    // Adds the rectangle from corner o along edges e1 and e2, cut into tiles.
    void Quad(Vec3 o, Vec3 e1, Vec3 e2) {
        const int n1 = std::max(1, static_cast<int>(std::ceil(std::sqrt(DotV(e1, e1)) / kTile)));
        const int n2 = std::max(1, static_cast<int>(std::ceil(std::sqrt(DotV(e2, e2)) / kTile)));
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
        VantaHollow::Testing::Bsp1File file;
        file.planes = {{{0, 1, 0}, 0.0f}};
        file.nodes.clear();
        file.leaves.clear();
        file.faces.clear();
        file.vertices.clear();
        file.indices.clear();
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
        const Vec3 p = CrossV(dir, t.e2);
        const float det = DotV(t.e1, p);
        if (std::fabs(det) < 1e-9f) return;
        const float inv = 1.0f / det;
        const Vec3 s = Sub(origin, t.a);
        const float u = DotV(s, p) * inv;
        if (u < 0.0f || u > 1.0f) return;
        const Vec3 q = CrossV(s, t.e1);
        const float v = DotV(dir, q) * inv;
        if (v < 0.0f || u + v > 1.0f) return;
        const float d = DotV(t.e2, q) * inv;
        if (d < 0.0f || d > best) return;
        best = d;
        Vec3 n = CrossV(t.e1, t.e2);
        if (DotV(n, dir) > 0.0f) n = Scale(n, -1.0f);
        result = {true, d, Add(origin, Scale(dir, d)), Scale(n, 1.0f / std::sqrt(DotV(n, n)))};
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
    double warm = 0.0, rest = 0.0;  // seconds per step
    int asleep = 0, left = 0, through = 0;
    float restError = 0.0f;
};

template <typename StepFn>
void Time(Result& r, StepFn step) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < kWarmSteps; ++i) step();
    const auto t1 = Clock::now();
    for (int i = kWarmSteps; i < kSteps; ++i) step();
    const auto t2 = Clock::now();
    r.warm = std::chrono::duration<double>(t1 - t0).count() / kWarmSteps;
    r.rest = std::chrono::duration<double>(t2 - t1).count() / (kSteps - kWarmSteps);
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
    Time(r, [&] {
        world.Step(kStep);
        world.TakeContactEvents();
    });
    for (size_t i = 0; i < ids.size(); ++i) {
        if (world.GetBodyDesc(ids[i])->sleeping) ++r.asleep;
        Judge(s, r, i, *registry.GetPosition(ids[i]));
    }
    return r;
}

#ifdef VH_HAVE_BULLET
Result RunBullet(const Scene& s) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));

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
    Time(r, [&] { world.stepSimulation(kStep, 0, kStep); });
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    auto n = [&](int count) { return std::max(1, static_cast<int>(count * scale)); };
    const std::vector<Scene> scenes = {Stacks(n(1000)),     Pile(n(1000)),        Pile(96, "pile 96"),
                                       Pile(97, "pile 97"), Shots(n(100), 20.0f), Shots(n(100), 30.0f),
                                       Shots(n(100), 60.0f)};
    std::printf("%-10s %6s | %-28s | %-28s | %s\n", "scene", "bodies", "ours us/step first2s rest",
                "bullet us/step first2s rest", "ratio  asleep(o/b) restErr(o/b) left(o/b) through(o/b)  check");
    for (const Scene& s : scenes) {
        std::vector<double> ow, orr, bw, br;
        Result o, b;
        bool repeats = true;  // our side ends the same in every round
        auto runOurs = [&](int round) {
            const Result r = RunOurs(s);
            if (round > 0) {
                repeats = repeats && r.asleep == o.asleep && r.left == o.left && r.through == o.through &&
                          r.restError == o.restError;
            }
            o = r;
            ow.push_back(o.warm);
            orr.push_back(o.rest);
        };
        for (int round = 0; round < rounds; ++round) {
            // The side that runs first alternates from round to round.
            if (round % 2 == 0) runOurs(round);
#ifdef VH_HAVE_BULLET
            b = RunBullet(s);
            bw.push_back(b.warm);
            br.push_back(b.rest);
#endif
            if (round % 2 == 1) runOurs(round);
        }
        const double ours = (Median(ow) * kWarmSteps + Median(orr) * (kSteps - kWarmSteps)) / kSteps;
        const double theirs =
            bw.empty() ? 0.0 : (Median(bw) * kWarmSteps + Median(br) * (kSteps - kWarmSteps)) / kSteps;
        // The two sides' outcomes checked against each other.
        std::string check = repeats ? "" : " ours-varies";
        if (!bw.empty()) {
            if (o.left != b.left) check += " left-differs";
            if (o.through != b.through) check += " through-differs";
            if (std::fabs(o.restError - b.restError) > 0.1f) check += " rest-differs";
        }
        if (check.empty()) check = " agree";
        std::printf(
            "%-10s %6zu | %12.1f %14.1f | %12.1f %14.1f | %5.2f  %4d/%-4d  %5.3f/%-5.3f  %3d/%-3d  %3d/%-3d %s\n",
            s.name.c_str(), s.bodies.size(), Median(ow) * 1e6, Median(orr) * 1e6, bw.empty() ? 0.0 : Median(bw) * 1e6,
            br.empty() ? 0.0 : Median(br) * 1e6, theirs > 0.0 ? ours / theirs : 0.0, o.asleep, b.asleep, o.restError,
            b.restError, o.left, b.left, o.through, b.through, check.c_str());
    }
    return 0;
}
