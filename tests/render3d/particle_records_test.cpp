// The particle records a burst builds on the CPU, byte for byte, and the C++
// step that the compute program is checked against.
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "render3d/device3d_state.h"

namespace vh::render3d {
namespace {

// The generator as the ring documents it, kept apart from the engine's.
struct Draws {
    // Starts from the same seed that the tests hand to the builder. A state of 0 would stay 0,
    // since shifts and xors cannot leave it.
    uint32_t x = kParticleSeed;
    float Next() {
        // Each step works on the result of the one before, so both the order and the shift widths
        // define the sequence.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low 24 bits fit a float exactly, and 0xFFFFFF = 16777215 gives 1, so the range
        // includes both 0 and 1.
        return static_cast<float>(x & 0xFFFFFFu) / 16777215.0f;
    }
    float Signed() { return 2.0f * Next() - 1.0f; }
};

// Many fields are out of range, and the notes beside them give the value the record must hold.
// Fields left at zero count as well: colour3 then takes over color0, and the size curve becomes
// constant.
VYR3D_GpuParticleBurst BaseBurst() {
    VYR3D_GpuParticleBurst b{};
    b.count = 1;
    b.posX = 1;
    b.posY = 2;
    b.posZ = 3;
    b.dirX = 0;
    b.dirY = 3;  // normalised to (0, 1, 0)
    b.dirZ = 0;
    b.spread = 0.25f;
    b.speed = 4;
    b.speedVariance = 1;
    b.lifetime = 2;
    b.lifetimeVariance = 0.5f;
    b.size = 1;
    b.sizeVariance = 0.25f;
    b.baseVelX = 0.5f;
    b.rotation = 90;
    b.rotationVariance = 10;
    b.rotationSpeed = 45;
    b.rotationSpeedVariance = 5;
    for (int k = 0; k < 4; ++k) {
        b.color0[k] = 0.1f * (k + 1);
        b.color1[k] = 0.2f;
        b.color2[k] = 0.3f;
    }
    b.gradientT1 = 1.5f;   // limited to 1
    b.gradientT2 = -0.5f;  // limited to 0
    b.alphaCurveType = 1;
    b.alphaCurve[0] = 1;
    b.gravity[1] = -3;
    b.drag = 0.5f;
    b.noiseType = 2;
    b.noiseStrength = -1;  // raised to 0
    b.noiseFrequency = 2;
    b.texIndex = 9;        // limited to 7
    b.blendMode = 5;       // limited to 2
    b.billboardMode = -1;  // raised to 0
    b.collisionMode = 2;   // only the ground plane: 1
    b.groundHeight = -1;
    b.bounce = 3;               // 1
    b.friction = -2;            // 0
    b.killOnCollision = 0.75f;  // 1
    b.subMode = 7;              // 3
    b.subOnce = 0.4f;           // 0
    b.subLife = -1;             // 0
    b.subSizeScale = 2;
    b.subAlphaScale = -3;  // 0
    b.subSpeed = 1.5f;
    b.velocityInheritance = -0.5f;
    b.subTexIndex = -1;  // the particle's own
    b.subBlendMode = -1;
    b.subBillboardMode = 4;  // 1
    b.subGravity[2] = 2;
    b.subDrag = -1;
    b.subNoiseType = 9;  // 2
    b.subNoiseStrength = 1;
    b.subNoiseFrequency = -1;  // 0
    return b;
}

float Unit(float x, float y, float z, int axis) {
    const float len2 = x * x + y * y + z * z;
    // Written as a negated comparison so that a NaN length also takes the fallback direction (0,
    // 0, 1).
    if (!(len2 > 1e-12f)) return axis == 2 ? 1.0f : 0.0f;
    // Dividing instead of multiplying by the reciprocal could change the last bits, and the
    // records are compared bit for bit.
    const float inv = 1.0f / std::sqrt(len2);
    return (axis == 0 ? x : axis == 1 ? y : z) * inv;
}

// The record the documented order of draws gives for the first particle of b
// (direction (0, 1, 0) after normalising), with the offset worked out by the
// case.
std::vector<float> Expected(const VYR3D_GpuParticleBurst& b, Draws& d, int shape) {
    // The draws run in this order: three for jitter, then speed, lifetime, size, the shape's
    // offset, rotation, rotation speed and two phases. Moving one changes the values that follow
    // it, next particle included.
    std::vector<float> p(kParticleFloats, 0.0f);
    // Declarators are initialised from left to right, which fixes the order of the three draws; as
    // arguments of one call their order would be open.
    const float jx = d.Signed(), jy = d.Signed(), jz = d.Signed();
    const float dx = 0 + b.spread * jx, dy = 1 + b.spread * jy, dz = 0 + b.spread * jz;
    const float ux = Unit(dx, dy, dz, 0), uy = Unit(dx, dy, dz, 1), uz = Unit(dx, dy, dz, 2);
    // The lower bound stops a variance larger than the base speed from reversing the motion.
    const float speed = std::max(b.speed + b.speedVariance * d.Signed(), 0.0f);
    const float life = std::max(b.lifetime + b.lifetimeVariance * d.Signed(), 0.0f);
    const float size = std::max(b.size + b.sizeVariance * d.Signed(), 0.0f);
    float off[3] = {0, 0, 0};
    if (shape == 1) {
        const float angle = d.Next() * 6.2831855f;
        const float y = d.Signed();
        // The cube root spreads points evenly over the volume: half the radius encloses an eighth
        // of it, and cbrt(1/8) = 1/2.
        const float r = std::cbrt(d.Next()) * b.radius;
        // The radius of the unit sphere's circle at height y, 0.8 for y = 0.6, so that the offset
        // has length r.
        const float ring = std::sqrt(std::max(1.0f - y * y, 0.0f));
        off[0] = std::cos(angle) * r * ring;
        off[1] = r * y;
        off[2] = std::sin(angle) * r * ring;
    } else if (shape == 2) {
        off[0] = d.Signed() * b.boxX;
        off[1] = d.Signed() * b.boxY;
        off[2] = d.Signed() * b.boxZ;
    } else if (shape == 3) {
        // Normal (0, 1, 0): reference axis x, T = normalise(x cross n) = (0, 0, 1), B = n cross T = (1, 0, 0).
        const float radius = std::sqrt(d.Next()) * b.radius;
        const float angle = d.Next() * 6.2831855f;
        // B, along x, takes the sine and T, along z, the cosine. The square root above spreads
        // points evenly over the disc's area.
        off[0] = radius * std::sin(angle);
        off[2] = radius * std::cos(angle);
    }
    // The variance is applied in degrees and the sum then turned into radians; 90 becomes about
    // 1.5708.
    const float rotation = (b.rotation + b.rotationVariance * d.Signed()) * 0.017453292f;
    const float rotationSpeed = (b.rotationSpeed + b.rotationSpeedVariance * d.Signed()) * 0.017453292f;
    const float phase = d.Next() * 6.2831855f;
    const float subPhase = d.Next() * 6.2831855f;
    // Row r, column c is float 4r + c of the record: life is float 3, gravity starts at 44 and the
    // sub-emitter's texture at 72. The literals are BaseBurst's values after limiting, so changing
    // those fields there means changing the rows here.
    const float rows[21][4] = {
        {b.posX + off[0], b.posY + off[1], b.posZ + off[2], life},
        {ux * speed + b.baseVelX, uy * speed, uz * speed, std::max(life, 1e-6f)},
        {size, 1, 7, 2},
        {rotation, rotationSpeed, 0, 0},
        {b.color0[0], b.color0[1], b.color0[2], b.color0[3]},
        {0.2f, 0.2f, 0.2f, 0.2f},
        {0.3f, 0.3f, 0.3f, 0.3f},
        {b.color0[0], b.color0[1], b.color0[2], b.color0[3]},  // colour3 of zeros
        {1, 0, 0, 0},
        {1, 0, 0, 0},  // the size curve says nothing: constant 1
        {1, 0, 0, 0},  // the alpha curve is used as given (type 1)
        {0, -3, 0, 0.5f},
        {0, 2, phase, 2},
        {0, 1, 0, 0},
        {1, -1, 1, 0},
        {1, 0, 0, 0},
        {3, 0, 0, 0},
        {2, 0, 1.5f, -0.5f},
        {7, 2, 1, 0},
        {0, 0, 2, -1},
        {1, 0, subPhase, 2},
    };
    // Copies 21 x 4 = 84 floats, so kParticleFloats must not be smaller.
    std::memcpy(p.data(), rows, sizeof rows);
    return p;
}

TEST(ParticleRecordsTest, EachShapeBuildsTheDocumentedBytes) {
    struct Case {
        std::string_view name;
        int shape;
        float radius, box[3];
    };
    const Case cases[] = {
        {"point", 0, 0, {0, 0, 0}},
        {"sphere", 1, 2, {0, 0, 0}},
        {"box", 2, 0, {1, 0.5f, 2}},
        {"disc", 3, 1.5f, {0, 0, 0}},
        {"sphere without radius is a point", 1, 0, {0, 0, 0}},
        {"box without extent is a point", 2, 0, {-1, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYR3D_GpuParticleBurst b = BaseBurst();
        b.count = 3;
        b.shape = static_cast<float>(c.shape);
        b.radius = c.radius;
        b.boxX = c.box[0];
        b.boxY = c.box[1];
        b.boxZ = c.box[2];
        // Normalises to (0, 1, 0), the normal that Expected assumes for the disc.
        b.discNormalY = 2;
        uint32_t rng = kParticleSeed;
        const std::vector<float> got = BuildParticleRecords(b, 3, rng);
        ASSERT_EQ(got.size(), 3u * kParticleFloats);
        // A sphere or disc without radius and a box without extent must not draw for an offset;
        // otherwise rotation and phases would come from later draws. Looking at box[0] is enough
        // for the boxes in this table.
        const bool drawsOffset =
            (c.shape == 1 && c.radius > 0) || (c.shape == 2 && c.box[0] > 0) || (c.shape == 3 && c.radius > 0);
        // One generator serves the three particles, since each continues where the previous one
        // stopped.
        Draws d;
        for (int i = 0; i < 3; ++i) {
            // Bits are compared rather than values, so -0 in place of 0 fails too.
            const std::vector<float> want = Expected(b, d, drawsOffset ? c.shape : 0);
            for (int k = 0; k < kParticleFloats; ++k)
                EXPECT_EQ(std::memcmp(&got[i * kParticleFloats + k], &want[k], 4), 0)
                    << "particle " << i << " float " << k << " got " << got[i * kParticleFloats + k] << " want "
                    << want[k];
        }
        EXPECT_EQ(rng, d.x) << "the builder drew a different number of values";
    }
}

TEST(ParticleRecordsTest, ZeroDirectionShootsAlongZWithJitter) {
    VYR3D_GpuParticleBurst b = BaseBurst();
    b.dirY = 0;
    // The widest jitter gives (0.2, 0.2, 0.8), whose z share is 0.8 / 0.849 = 0.94, still above
    // the 0.9 asked for below.
    b.spread = 0.2f;
    b.speedVariance = 0;
    // Without speed variance and base velocity, the length of the velocity is the speed, 4.
    b.baseVelX = 0;
    uint32_t rng = kParticleSeed;
    const std::vector<float> got = BuildParticleRecords(b, 50, rng);
    bool jittered = false;
    for (int i = 0; i < 50; ++i) {
        const float* v = &got[i * kParticleFloats + 4];
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_NEAR(len, 4.0f, 1e-4f);
        EXPECT_GT(v[2] / len, 0.9f);
        jittered |= std::fabs(v[0]) > 1e-3f;
    }
    EXPECT_TRUE(jittered);
}

TEST(ParticleRecordsTest, SubValuesClampedWhenGiven) {
    VYR3D_GpuParticleBurst b = BaseBurst();
    b.subTexIndex = 12;
    b.subBlendMode = 1;
    b.subBillboardMode = 0;
    b.color3[0] = 0.5f;  // a non-zero colour3 is kept
    uint32_t rng = kParticleSeed;
    const std::vector<float> p = BuildParticleRecords(b, 1, rng);
    // Given values are limited like the particle's own: 12 becomes 7, while blend mode 1 and
    // billboard mode 0 stay. The -1 in BaseBurst inherits instead.
    EXPECT_EQ(p[72], 7.0f);
    EXPECT_EQ(p[73], 1.0f);
    EXPECT_EQ(p[74], 0.0f);
    EXPECT_EQ(p[28], 0.5f);
    // One non-zero component keeps colour3 whole: green stays 0 and does not take color0's 0.2.
    EXPECT_EQ(p[29], 0.0f);
}

// ---------------------------------------------------------------- the C++ step

ParticleRecord Live() {
    // The floats not set below stay 0, among them own gravity and drag, so a case switches on just
    // what it tests.
    ParticleRecord p{};
    p[0] = 0;
    p[1] = 5;
    p[2] = 0;
    p[3] = 1;  // life
    p[4] = 1;
    p[5] = 0;
    p[6] = 0;
    p[7] = 2;  // maxLife
    p[8] = p[9] = 1;
    return p;
}

TEST(ParticleRecordsTest, ReferenceStepFollowsTheDocumentedMotion) {
    const float g[3] = {0, -10, 0};
    {
        SCOPED_TRACE("global gravity, no drag");
        // Velocity changes before position: vy = -10 x 0.1 = -1, then y = 5 - 1 x 0.1 = 4.9.
        // Moving first would leave y at 5.
        const ParticleRecord r = ReferenceParticleStep(Live(), 0.1f, g);
        EXPECT_FLOAT_EQ(r[3], 0.9f);
        EXPECT_FLOAT_EQ(r[5], -1.0f);
        EXPECT_FLOAT_EQ(r[1], 5.0f - 0.1f);
        EXPECT_FLOAT_EQ(r[0], 0.1f);
    }
    {
        SCOPED_TRACE("own gravity and drag");
        ParticleRecord p = Live();
        // Own gravity replaces the global one, so vy stays 0, and drag divides the new velocity:
        // (1 + 2 x 0.5) / (1 + 1 x 0.5) = 1.33.
        p[44] = 2;
        p[47] = 1;
        const ParticleRecord r = ReferenceParticleStep(p, 0.5f, g);
        EXPECT_FLOAT_EQ(r[4], (1.0f + 1.0f) / 1.5f);
        EXPECT_FLOAT_EQ(r[5], 0.0f);
    }
    {
        SCOPED_TRACE("a dead particle stays as it is");
        ParticleRecord p = Live();
        // A life of 0 marks the particle as dead, and the whole record is compared, so neither
        // gravity nor velocity may act on it.
        p[3] = 0;
        EXPECT_EQ(ReferenceParticleStep(p, 0.5f, g), p);
    }
    {
        SCOPED_TRACE("dying without a sub-emitter zeroes life, alpha and size");
        ParticleRecord p = Live();
        // 0.05 - 0.1 is below 0, so the particle dies in this step, and its life must become
        // exactly 0, not the negative remainder.
        p[3] = 0.05f;
        const ParticleRecord r = ReferenceParticleStep(p, 0.1f, g);
        EXPECT_EQ(r[3], 0.0f);
        EXPECT_EQ(r[8], 0.0f);
        EXPECT_EQ(r[9], 0.0f);
    }
}

}  // namespace
}  // namespace vh::render3d
