#pragma once
// Particle effect files (".pfx.json"): a name, an optional sound and a list of
// emitters, each saying how particles are spawned, from which shape, with
// which life, motion, collision, sub-emitter and look, and how size, alpha and
// colour change over a particle's life. Read by LoadPfxEffect; run by
// pfx_runtime.h. The JSON library stays inside pfx_effect.cpp.

#include <cstdint>
#include <string>
#include <vector>

// A value over a particle's normalised age: constant (a), lerp (a to b) or a
// cubic Bezier over p0..p3.
struct PfxCurve {
    int32_t type = 0;  // 0 constant, 1 lerp, 2 bezier
    float a = 0, b = 0;
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
};

// A key of the colour gradient: age t and a colour, each in 0..1.
struct PfxColorKey {
    float t = 0;
    float r = 1, g = 1, b = 1, a = 1;
};

struct PfxEmitter {
    bool enabled = true;
    std::string id;
    int32_t maxAlive = 0;   // 0: no cap
    std::string spawnMode;  // "rate" or "burst", case-sensitive; empty spawns nothing
    float rate = 0;         // particles per second
    int32_t burstCount = 0;
    float warmupSeconds = 0;
    float burstPeriod = 0;
    std::string shapeType = "point";
    float radius = 0;
    float extents[3] = {0, 0, 0};
    float normal[3] = {0, 1, 0};
    float inheritVelocityScale = 0;
    float lifetimeMin = 0.5f, lifetimeMax = 1.0f;
    float gravity = -9.0f;  // along the caller's up axis
    float drag = 0;
    std::string noiseType = "none";
    float noiseStrength = 0, noiseFrequency = 0;
    float speedMin = 1.0f, speedMax = 2.0f;
    float spreadDeg = 45.0f;
    PfxCurve size;
    PfxCurve alpha;
    float rotationDegMin = 0, rotationDegMax = 0;
    float rotationSpeedDegMin = 0, rotationSpeedDegMax = 0;
    PfxColorKey colorStart, colorEnd, colorMid1, colorMid2;
    std::string texture = "assets/particles/textures/particle_soft.png";
    std::string blend = "alpha";
    std::string billboard = "camera";
    std::string collisionType = "none";  // lower case
    float groundY = 0;
    float bounce = 0, friction = 0;
    bool killOnCollision = false;
    std::string subMode = "none";  // lower case
    bool subOnce = true;
    float subLifetimeMin = 0.25f, subLifetimeMax = 0.5f;
    float subSizeScale = 1.0f, subAlphaScale = 1.0f;
    float subSpeedMin = 0, subSpeedMax = 0;
    float subInheritVelocityScale = 0;
    std::string subTexture, subBlend, subBillboard;  // empty: the emitter's own
    float subGravity = 0;
    float subDrag = 0;
    std::string subNoiseType = "none";
    float subNoiseStrength = 0, subNoiseFrequency = 0;
};

struct PfxEffect {
    std::string name;
    std::string soundPath;
    std::string soundMode;  // "loop", "once" or empty
    std::vector<PfxEmitter> emitters;
    bool loaded = false;
};

// Reads one effect file. On failure `loaded` is false and error (when given)
// holds the reason; on success error is left empty. Never logs or throws.
PfxEffect LoadPfxEffect(const std::string& path, std::string* error);
