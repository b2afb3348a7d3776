// The CPU side of the GPU particles: building burst records, the C++ twin of
// the compute step, and the soft-dot texture. No GL here.
#include <algorithm>
#include <cmath>

#include "render3d/device3d_state.h"
#include "render3d/shader_twin_math.h"

namespace vh::render3d {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = 0.017453292f;

// Normalised, or (0, 0, 1) for a vector too short to have a direction.
V3 DirectionOr001(V3 v) {
    // Written as !(len2 > ...) so that a NaN length also takes the fixed direction instead of
    // reaching the division.
    const float len2 = Dot(v, v);
    if (!(len2 > 1e-12f)) return {0, 0, 1};
    return v * (1.0f / std::sqrt(len2));
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float Signed(float u) { return 2.0f * u - 1.0f; }

// A curve that says nothing (all zero, constant) draws as the constant 1.
void PutCurve(float* row, float* typeOut, float type, const float values[4]) {
    // The type counts as well as the values: four zeros with a non-zero type are copied as they
    // are. Only zeros with type 0 become the row 1, 0, 0, 0.
    const float sum = std::fabs(values[0]) + std::fabs(values[1]) + std::fabs(values[2]) + std::fabs(values[3]);
    if (sum >= 1e-9f || std::fabs(type) > 1e-6f) {
        std::copy(values, values + 4, row);
        *typeOut = type;
    } else {
        row[0] = 1.0f;
        row[1] = row[2] = row[3] = 0.0f;
        *typeOut = 0.0f;
    }
}

// Picks the spawn point relative to the burst position: a ball near shape 1, a box near 2, a disc
// above 2.5, otherwise the burst point itself. The ball and box take three random draws, the disc
// two, and a point or an empty extent none, so the shape shifts every later value taken from the
// same rng.
V3 EmissionOffset(const VYR3D_GpuParticleBurst& b, uint32_t& rng) {
    const float s = b.shape;
    if (s > 0.5f && s < 1.5f) {
        if (!(b.radius > 0.0f)) return {0, 0, 0};
        const float angle = NextParticleRandom(rng) * kTwoPi;
        const float y = Signed(NextParticleRandom(rng));
        // The cube root spreads points evenly through the volume; a plain draw would crowd the
        // centre. A draw of 0.125 lands at half the radius, which encloses an eighth of the ball.
        const float r = std::cbrt(std::max(NextParticleRandom(rng), 0.0f)) * b.radius;
        const float ring = std::sqrt(std::max(1.0f - y * y, 0.0f));
        return {std::cos(angle) * r * ring, r * y, std::sin(angle) * r * ring};
    }
    if (s > 1.5f && s < 2.5f) {
        const float hx = std::max(b.boxX, 0.0f), hy = std::max(b.boxY, 0.0f), hz = std::max(b.boxZ, 0.0f);
        if (!(hx > 0.0f || hy > 0.0f || hz > 0.0f)) return {0, 0, 0};
        const float ux = NextParticleRandom(rng);
        const float uy = NextParticleRandom(rng);
        const float uz = NextParticleRandom(rng);
        return {Signed(ux) * hx, Signed(uy) * hy, Signed(uz) * hz};
    }
    if (s > 2.5f) {
        if (!(b.radius > 0.0f)) return {0, 0, 0};
        const V3 n = DirectionOr001({b.discNormalX, b.discNormalY, b.discNormalZ});
        // A normal nearly along Y would make the cross product with Y vanish, so X is the
        // reference there.
        const V3 ref = std::fabs(n.y) >= 0.999f ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 t = DirectionOr001(Cross(ref, n));
        const V3 bt = Cross(n, t);
        // The square root does for area what the cube root does for the ball: a draw of 0.25 gives
        // half the radius.
        const float radius = std::sqrt(std::max(NextParticleRandom(rng), 0.0f)) * b.radius;
        const float angle = NextParticleRandom(rng) * kTwoPi;
        return t * (radius * std::cos(angle)) + bt * (radius * std::sin(angle));
    }
    return {0, 0, 0};
}

// Fills one record of kParticleFloats floats at p. The draws are taken in a fixed order into
// locals before anything is written; reordering them changes every particle a given seed produces.
void BuildOne(const VYR3D_GpuParticleBurst& b, V3 dir, float spread, uint32_t& rng, float* p) {
    const float jx = Signed(NextParticleRandom(rng));
    const float jy = Signed(NextParticleRandom(rng));
    const float jz = Signed(NextParticleRandom(rng));
    const V3 d = DirectionOr001({dir.x + spread * jx, dir.y + spread * jy, dir.z + spread * jz});
    // Variance is symmetric around the base and the result is floored at zero: speed 1 with
    // variance 3 and a draw of 0 gives -2, stored as 0.
    const float speed = std::max(b.speed + b.speedVariance * Signed(NextParticleRandom(rng)), 0.0f);
    const float life = std::max(b.lifetime + b.lifetimeVariance * Signed(NextParticleRandom(rng)), 0.0f);
    const float size = std::max(b.size + b.sizeVariance * Signed(NextParticleRandom(rng)), 0.0f);
    const V3 offset = EmissionOffset(b, rng);
    const float rotation = (b.rotation + b.rotationVariance * Signed(NextParticleRandom(rng))) * kDegToRad;
    const float rotationSpeed =
        (b.rotationSpeed + b.rotationSpeedVariance * Signed(NextParticleRandom(rng))) * kDegToRad;
    const float phase = NextParticleRandom(rng) * kTwoPi;
    const float subPhase = NextParticleRandom(rng) * kTwoPi;

    std::fill(p, p + kParticleFloats, 0.0f);
    p[0] = b.posX + offset.x;
    p[1] = b.posY + offset.y;
    p[2] = b.posZ + offset.z;
    p[3] = life;
    const V3 vel = d * speed + V3{b.baseVelX, b.baseVelY, b.baseVelZ};
    p[4] = vel.x;
    p[5] = vel.y;
    p[6] = vel.z;
    // Total lifetime, kept apart from the remaining life in p[3] so that the step can work out age
    // as p[7] - p[3]. It stays positive even when life is 0.
    p[7] = std::max(life, 1e-6f);
    p[8] = size;
    p[9] = 1.0f;
    p[10] = Clamp(b.texIndex, 0.0f, 7.0f);
    p[11] = Clamp(b.blendMode, 0.0f, 2.0f);
    p[12] = rotation;
    p[13] = rotationSpeed;
    p[14] = Clamp(b.billboardMode, 0.0f, 1.0f);
    std::copy(b.color0, b.color0 + 4, p + 16);
    std::copy(b.color1, b.color1 + 4, p + 20);
    std::copy(b.color2, b.color2 + 4, p + 24);
    // An all-zero last colour counts as unset and repeats color0.
    const float c3 = std::fabs(b.color3[0]) + std::fabs(b.color3[1]) + std::fabs(b.color3[2]) + std::fabs(b.color3[3]);
    std::copy(c3 < 1e-9f ? b.color0 : b.color3, (c3 < 1e-9f ? b.color0 : b.color3) + 4, p + 28);
    p[32] = Saturate(b.gradientT1);
    p[33] = Saturate(b.gradientT2);
    PutCurve(p + 36, p + 52, b.sizeCurveType, b.sizeCurve);
    PutCurve(p + 40, p + 53, b.alphaCurveType, b.alphaCurve);
    p[44] = b.gravity[0];
    p[45] = b.gravity[1];
    p[46] = b.gravity[2];
    p[47] = b.drag;
    p[48] = std::max(b.noiseStrength, 0.0f);
    p[49] = std::max(b.noiseFrequency, 0.0f);
    p[50] = phase;
    p[51] = b.noiseType;
    p[56] = Clamp(b.collisionMode, 0.0f, 1.0f);  // only the ground plane exists
    p[57] = b.groundHeight;
    p[58] = Saturate(b.bounce);
    p[59] = Saturate(b.friction);
    p[60] = b.killOnCollision > 0.5f ? 1.0f : 0.0f;
    p[64] = Clamp(b.subMode, 0.0f, 3.0f);
    p[65] = b.subOnce > 0.5f ? 1.0f : 0.0f;
    p[66] = 0.0f;  // done
    p[67] = std::max(b.subLife, 0.0f);
    p[68] = std::max(b.subSizeScale, 0.0f);
    p[69] = std::max(b.subAlphaScale, 0.0f);
    p[70] = std::max(b.subSpeed, 0.0f);
    p[71] = b.velocityInheritance;
    // A negative sub value means "same as the parent", taken from the slot already clamped above;
    // this and the next two lines therefore have to follow p[10], p[11] and p[14].
    p[72] = b.subTexIndex < 0.0f ? p[10] : std::min(b.subTexIndex, 7.0f);
    p[73] = b.subBlendMode < 0.0f ? p[11] : std::min(b.subBlendMode, 2.0f);
    p[74] = b.subBillboardMode < 0.0f ? p[14] : std::min(b.subBillboardMode, 1.0f);
    p[76] = b.subGravity[0];
    p[77] = b.subGravity[1];
    p[78] = b.subGravity[2];
    p[79] = b.subDrag;
    p[80] = std::max(b.subNoiseStrength, 0.0f);
    p[81] = std::max(b.subNoiseFrequency, 0.0f);
    p[82] = subPhase;
    p[83] = Clamp(b.subNoiseType, 0.0f, 2.0f);
}

// Turns the record into its own sub-particle in place, keeping its position, colours and curves.
// It does nothing in mode 0, or when p[65] allows one emission and p[66] says it has happened.
void SubEmit(float* p) {
    if (p[64] < 0.5f || (p[65] > 0.5f && p[66] > 0.5f)) return;
    // The floor keeps the new life above zero, so an emission at the ground is not taken for an
    // expiry later in the same step.
    p[3] = p[7] = std::max(p[67], 1e-4f);
    const V3 vel{p[4], p[5], p[6]};
    // Sub speed along the old direction plus a share of the old velocity: falling at 4 with sub
    // speed 2 and inheritance 0.5 gives 2 + 2, still falling at 4.
    const V3 nv = SafeNormalize(vel, {0, 1, 0}) * std::max(p[70], 0.0f) + vel * p[71];
    p[4] = nv.x;
    p[5] = nv.y;
    p[6] = nv.z;
    p[8] *= std::max(p[68], 0.0f);
    p[9] *= std::max(p[69], 0.0f);
    p[10] = p[72];
    p[11] = p[73];
    p[14] = p[74];
    p[44] = p[76];
    p[45] = p[77];
    p[46] = p[78];
    p[47] = std::max(p[79], 0.0f);
    // Moves strength, frequency, phase and type together; both blocks must keep the same order.
    std::copy(p + 80, p + 84, p + 48);
    // With collision off, the sub-particle neither bounces nor emits again at the ground.
    p[56] = 0.0f;
    p[60] = 0.0f;
    p[66] = 1.0f;
}

void Kill(float* p) { p[3] = p[9] = p[8] = 0.0f; }

}  // namespace

// A xorshift step that returns the low 24 bits scaled to 0..1, both ends included. State 1 becomes
// 270369 and returns about 0.016. A state of 0 stays 0 for ever, so the seed must be non-zero.
float NextParticleRandom(uint32_t& state) {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float>(x & 0xFFFFFFu) / 16777215.0f;
}

std::vector<float> BuildParticleRecords(const VYR3D_GpuParticleBurst& burst, int n, uint32_t& rng) {
    // A zero or negative count gives an empty vector and leaves rng untouched.
    std::vector<float> out(static_cast<size_t>(std::max(n, 0)) * kParticleFloats);
    const V3 dir = DirectionOr001({burst.dirX, burst.dirY, burst.dirZ});
    const float spread = Saturate(burst.spread);
    for (int i = 0; i < n; ++i)
        BuildOne(burst, dir, spread, rng, out.data() + static_cast<size_t>(i) * kParticleFloats);
    return out;
}

ParticleRecord ReferenceParticleStep(const ParticleRecord& in, float dt, const float gravity[3]) {
    ParticleRecord r = in;
    float* p = r.data();
    V3 g{p[44], p[45], p[46]};
    // A record without gravity of its own uses the caller's, so zero in the record cannot ask for
    // weightlessness while the caller's gravity is non-zero.
    if (std::fabs(g.x) + std::fabs(g.y) + std::fabs(g.z) < 1e-7f) g = {gravity[0], gravity[1], gravity[2]};
    const float drag = std::max(p[47], 0.0f);
    if (p[3] <= 0.0f) return r;
    p[3] -= dt;
    // Motion is skipped on the step in which life runs out, so an expiring particle dies or emits
    // at its last position.
    if (p[3] > 0.0f) {
        V3 vel = V3{p[4], p[5], p[6]} + g * dt;
        V3 pos{p[0], p[1], p[2]};
        if (p[51] > 0.5f && p[48] > 0.0f && p[49] > 0.0f) {
            const float age = std::max(0.0f, p[7] - p[3]);
            const float f = p[49];
            // Age scrolls the noise field over time, and the per-particle phase keeps neighbours
            // from moving in step.
            const float k = (age + p[50]) * f;
            const V3 q{pos.x * f + k, pos.y * f + k, pos.z * f + k};
            V3 nv{std::sin(Dot(q, {12.9898f, 78.233f, 37.719f})), std::sin(Dot(q, {39.346f, 11.135f, 83.155f})),
                  std::sin(Dot(q, {73.156f, 52.235f, 9.151f}))};
            // Differences of the three sines, which always sum to zero: (1, 0, -1) becomes (1, -2,
            // 1).
            if (p[51] > 1.5f) nv = {nv.y - nv.z, nv.z - nv.x, nv.x - nv.y};
            vel = vel + nv * (p[48] * dt);
        }
        // For non-negative dt this factor stays between 0 and 1, so a large step cannot reverse
        // the velocity as 1 - drag * dt could. Drag 2 with dt 0.5 halves it.
        vel = vel * (1.0f / (1.0f + drag * dt));
        // Uses the velocity just updated, so noise and drag already act on this step's move.
        pos = pos + vel * dt;
        p[12] += p[13] * dt;
        p[0] = pos.x;
        p[1] = pos.y;
        p[2] = pos.z;
        p[4] = vel.x;
        p[5] = vel.y;
        p[6] = vel.z;
        if (p[56] > 0.5f && p[1] < p[57]) {
            p[1] = p[57];
            // Modes 2 and 3 emit on contact, and this takes priority over killing and bouncing.
            if (p[64] > 1.5f) {
                SubEmit(p);
            } else if (p[60] > 0.5f) {
                Kill(p);
            } else {
                // Only downward motion is reflected: -4 with bounce 0.5 becomes 2.
                if (p[5] < 0.0f) p[5] = -p[5] * Saturate(p[58]);
                const float keep = 1.0f - Saturate(p[59]);
                p[4] *= keep;
                p[6] *= keep;
            }
        }
    }
    if (p[3] <= 0.0f) {
        const float mode = p[64];
        // Modes 1 and 3 emit at the end of life; 0 and 2 just die.
        if ((mode > 0.5f && mode < 1.5f) || mode > 2.5f)
            SubEmit(p);
        else
            Kill(p);
    }
    return r;
}

std::vector<uint8_t> BuildSoftDot() {
    std::vector<uint8_t> px(64 * 64 * 4);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            // Samples texel centres, so the range is symmetric: column 0 gives -0.984 and column
            // 63 gives 0.984.
            const float x = (j + 0.5f) / 64.0f * 2.0f - 1.0f;
            const float y = (i + 0.5f) / 64.0f * 2.0f - 1.0f;
            const float r2 = x * x + y * y;
            uint8_t* t = &px[static_cast<size_t>(i * 64 + j) * 4];
            t[0] = t[1] = t[2] = 255;
            // Alpha falls off as a Gaussian and is cut to 0 outside the unit circle, where it
            // would still be about 12 of 255. Colour stays white throughout.
            t[3] = r2 > 1.0f ? 0 : static_cast<uint8_t>(std::min(std::exp(-3.0f * r2), 1.0f) * 255.0f);
        }
    return px;
}

}  // namespace vh::render3d
