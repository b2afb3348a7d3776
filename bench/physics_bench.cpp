// Our physics world beside Bullet on the same scenes: a fixed step of 1/60 s
// for 600 steps, mass 1, friction 0.2, restitution 0, the static world the
// same triangles on both sides (ours through the raycast hook, Bullet's as a
// triangle-mesh shape). Rounds alternate the two sides; medians are printed.
//
//   vh_physics_bench [rounds] [scale]   (default 5 1; scale 0.1 runs a tenth of the bodies)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "physics/dynamic_physics.h"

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

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 CrossV(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float DotV(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Two triangles for an axis-aligned rectangle given by a corner and two edges.
void Quad(std::vector<Triangle>& out, Vec3 o, Vec3 e1, Vec3 e2) {
    const Vec3 p1{o.x + e1.x, o.y + e1.y, o.z + e1.z};
    const Vec3 p2{o.x + e1.x + e2.x, o.y + e1.y + e2.y, o.z + e1.z + e2.z};
    const Vec3 p3{o.x + e2.x, o.y + e2.y, o.z + e2.z};
    out.push_back({o, p1, p2});
    out.push_back({o, p2, p3});
}

// A floor of 40 x 40 m at height 0, walls of a pen of halfSize around the
// origin, and optionally a thin wall at x = wallX.
std::vector<Triangle> Room(float halfSize, float wallX) {
    std::vector<Triangle> tris;
    Quad(tris, {-20, 0, -20}, {0, 0, 40}, {40, 0, 0});
    const float h = halfSize, height = 30.0f;
    Quad(tris, {-h, 0, -h}, {2 * h, 0, 0}, {0, height, 0});
    Quad(tris, {-h, 0, h}, {0, height, 0}, {2 * h, 0, 0});
    Quad(tris, {-h, 0, -h}, {0, height, 0}, {0, 0, 2 * h});
    Quad(tris, {h, 0, -h}, {0, 0, 2 * h}, {0, height, 0});
    if (std::isfinite(wallX)) {
        Quad(tris, {wallX, 0, -h}, {0, height, 0}, {0, 0, 2 * h});
        Quad(tris, {wallX + 0.1f, 0, -h}, {0, 0, 2 * h}, {0, height, 0});
    }
    return tris;
}

StaticRaycastHit CastTriangles(StaticRaycastHit& result, void* context, Vec3 origin, Vec3 dir, float maxDistance) {
    const auto& tris = *static_cast<const std::vector<Triangle>*>(context);
    result = {};
    float best = maxDistance;
    for (const Triangle& t : tris) {
        const Vec3 e1 = Sub(t.b, t.a), e2 = Sub(t.c, t.a);
        const Vec3 p = CrossV(dir, e2);
        const float det = DotV(e1, p);
        if (std::fabs(det) < 1e-9f) continue;
        const float inv = 1.0f / det;
        const Vec3 s = Sub(origin, t.a);
        const float u = DotV(s, p) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        const Vec3 q = CrossV(s, e1);
        const float v = DotV(dir, q) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float d = DotV(e2, q) * inv;
        if (d < 0.0f || d > best) continue;
        best = d;
        Vec3 n = CrossV(e1, e2);
        if (DotV(n, dir) > 0.0f) n = {-n.x, -n.y, -n.z};
        const float len = std::sqrt(DotV(n, n));
        result = {true,
                  d,
                  {origin.x + dir.x * d, origin.y + dir.y * d, origin.z + dir.z * d},
                  {n.x / len, n.y / len, n.z / len}};
    }
    return result;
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
    std::vector<Triangle> tris;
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
    world.SetStaticRaycast(StaticRaycastHook{&CastTriangles, const_cast<std::vector<Triangle>*>(&s.tris), 0.06f});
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
    for (const Triangle& t : s.tris) {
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
                "bullet us/step first2s rest", "ratio  asleep(o/b) restErr(o/b) left(o/b) through(o/b)");
    for (const Scene& s : scenes) {
        std::vector<double> ow, orr, bw, br;
        Result o, b;
        for (int round = 0; round < rounds; ++round) {
            o = RunOurs(s);
            ow.push_back(o.warm);
            orr.push_back(o.rest);
#ifdef VH_HAVE_BULLET
            b = RunBullet(s);
            bw.push_back(b.warm);
            br.push_back(b.rest);
#endif
        }
        const double ours = (Median(ow) * kWarmSteps + Median(orr) * (kSteps - kWarmSteps)) / kSteps;
        const double theirs =
            bw.empty() ? 0.0 : (Median(bw) * kWarmSteps + Median(br) * (kSteps - kWarmSteps)) / kSteps;
        std::printf("%-10s %6zu | %12.1f %14.1f | %12.1f %14.1f | %5.2f  %4d/%-4d  %5.3f/%-5.3f  %3d/%-3d  %3d/%d\n",
                    s.name.c_str(), s.bodies.size(), Median(ow) * 1e6, Median(orr) * 1e6,
                    bw.empty() ? 0.0 : Median(bw) * 1e6, br.empty() ? 0.0 : Median(br) * 1e6,
                    theirs > 0.0 ? ours / theirs : 0.0, o.asleep, b.asleep, o.restError, b.restError, o.left, b.left,
                    o.through, b.through);
    }
    return 0;
}
