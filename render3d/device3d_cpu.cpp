// The CPU side of the 3D layer: constant-buffer packing, light and fog
// validation, and the C++ twin of the surface shading.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render3d/device3d_state.h"
#include "render3d/shader_twin_math.h"

namespace vh::render3d {
namespace {

// Both limits can be hit exactly: 1.7 gives 1, -0.2 gives 0, and values in between come back
// unchanged.
float Clamp01(float v) { return std::max(std::min(v, 1.0f), 0.0f); }
float ClampRange(float v, float lo, float hi) { return std::max(std::min(v, hi), lo); }

// Writes one four-float register, so row 12 covers floats 48 to 51. The row is not range-checked;
// callers must keep it inside the buffer.
void Row(std::array<float, kCb0Floats>& out, int row, float x, float y, float z, float w) {
    out[row * 4 + 0] = x;
    out[row * 4 + 1] = y;
    out[row * 4 + 2] = z;
    out[row * 4 + 3] = w;
}

// The state keeps matrices row-major. The flag swaps rows and columns on the way out for a
// consumer that reads the other order, and the stored matrix stays untouched.
void PutMatrix(float* out, const VYR3D_Matrix& stored, bool transpose) {
    if (transpose) {
        const VYR3D_Matrix t = Transposed(stored.data());
        std::memcpy(out, t.data(), sizeof t);
    } else {
        std::memcpy(out, stored.data(), sizeof stored);
    }
}

bool Finite(float v) { return std::isfinite(v); }

// --- reference helpers, written as the shaders are
V3 Load3(const float* p) { return {p[0], p[1], p[2]}; }

// Returns how far the colour moves towards the fog colour, 0 for none and 1 for full. d is the eye
// distance for the base fog but the length of ray inside the box for a volume. Mode 0 has no
// branch of its own and would run as linear, so callers must test for it first.
float FogFactor(float mode, float d, float start, float end, float density, float hs, float he, float hf, float axis,
                const float wpos[3]) {
    // With start 10 and end 50, a distance of 20 gives 0.25. The floor on the divisor turns equal
    // or reversed ends into a hard step at start instead of a division by zero.
    const float fdLinear = Saturate((d - start) / std::max(end - start, 1e-6f));
    const float fdExp = 1.0f - std::exp(-std::max(0.0f, d - start) * std::max(density, 0.0f));
    const float h = axis > 0.5f ? wpos[2] : wpos[1];
    // The factor rises from 0 at hs to 1 at he, bent by the falloff exponent. The exponent is kept
    // above zero because pow(0, 0) is 1, which would put full fog at and below hs.
    const float fh = std::pow(Saturate((h - hs) / std::max(he - hs, 1e-6f)), std::max(hf, 1e-6f));
    float f;
    // The mode travels as a float, so the tests sit halfway between the whole codes. The combined
    // modes multiply what each fog lets through: 0.5 and 0.5 give 1 - 0.5 x 0.5 = 0.75. Codes
    // above 5 run as 5.
    if (mode < 1.5f)
        f = fdLinear;
    else if (mode < 2.5f)
        f = fdExp;
    else if (mode < 3.5f)
        f = fh;
    else if (mode < 4.5f)
        f = 1.0f - (1.0f - fdLinear) * (1.0f - fh);
    else
        f = 1.0f - (1.0f - fdExp) * (1.0f - fh);
    return Saturate(f);
}

}  // namespace

// Element 12, the x translation of a row-major matrix, lands in element 3. The result is a new
// matrix, so the input may be the caller's stored one.
VYR3D_Matrix Transposed(const float m[16]) {
    VYR3D_Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r * 4 + c];
    return t;
}

// Builds the surface constants from the state: three matrices in rows 0 to 11, shadow, light,
// shading and camera in 12 to 15, base fog in 16 to 18, and volumes from 19 on. ReferenceShade
// reads the same row numbers, so a moved row must move there too. Only the matrices depend on
// transpose.
std::array<float, kCb0Floats> PackCb0(const VYR3D_DeviceState& s, bool transpose) {
    std::array<float, kCb0Floats> out{};
    PutMatrix(&out[0], s.viewProjMatrix, transpose);
    PutMatrix(&out[16], s.modelMatrix, transpose);
    PutMatrix(&out[32], s.lightViewProjMatrix, transpose);
    // Disabled shadows are sent as strength 0, which makes the shadow multiplier 1 whatever the
    // sampled shadow says, so the shading needs no separate switch.
    Row(out, 12, s.shadowEnabled ? s.shadowStrength : 0.0f, s.shadowDepthBias, s.worldMode ? 1.0f : 0.0f, 0.0f);
    Row(out, 13, s.lightDir[0], s.lightDir[1], s.lightDir[2], 0.0f);
    // The diffuse setter allows 2; the buffer caps it at 1 again.
    Row(out, 14, Clamp01(s.shadeAmbient), Clamp01(s.shadeDiffuse), static_cast<float>(s.debugMode),
        s.hasNormalMap ? 1.0f : 0.0f);
    Row(out, 15, s.cameraPos[0], s.cameraPos[1], s.cameraPos[2], 1.0f);
    // Both the flag and a mode of at least 1 are needed. The off branch writes mode 0, the value
    // the shading tests, so old settings left in the state never reach the buffer.
    const bool fogOn = s.fogEnabled && s.fogMode >= 1;
    if (fogOn) {
        Row(out, 16, s.fogColor[0], s.fogColor[1], s.fogColor[2], 1.0f);
        Row(out, 17, s.fogStart, s.fogEnd, s.fogDensity, static_cast<float>(s.fogMode));
        Row(out, 18, s.fogHeightStart, s.fogHeightEnd, s.fogHeightFalloff, s.fogHeightAxis ? 1.0f : 0.0f);
    } else {
        Row(out, 16, 0, 0, 0, 1);
        Row(out, 17, 0, 0, 0, 0);
        Row(out, 18, 0, 0, 1, 0);
    }
    const int count = std::clamp(s.fogVolumeCount, 0, kMaxFogVolumes);
    Row(out, 19, static_cast<float>(count), 0, 0, 0);
    // Volumes are stored as five groups of four rows, not one block per volume: volume 1 uses rows
    // 21, 25, 29, 33 and 37. Unused slots get neutral rows with mode 0, which hides whatever an
    // earlier call left in the state.
    for (int i = 0; i < kMaxFogVolumes; ++i) {
        if (i < count) {
            const auto& v = s.fogVolumes[i];
            Row(out, 20 + i, v.center[0], v.center[1], v.center[2], 1.0f);
            Row(out, 24 + i, v.half[0], v.half[1], v.half[2], std::max(v.feather, 0.0f));
            Row(out, 28 + i, v.color[0], v.color[1], v.color[2], 1.0f);
            Row(out, 32 + i, v.start, v.end, v.density, static_cast<float>(v.mode));
            Row(out, 36 + i, v.heightStart, v.heightEnd, v.heightFalloff, static_cast<float>(v.heightAxis));
        } else {
            Row(out, 20 + i, 0, 0, 0, 1);
            Row(out, 24 + i, 0, 0, 0, 0);
            Row(out, 28 + i, 0, 0, 0, 1);
            Row(out, 32 + i, 0, 0, 0, 0);
            Row(out, 36 + i, 0, 0, 1, 0);
        }
    }
    return out;
}

// Layout: the count in float 0, positions with range from float 4, colours with intensity from
// float 36. The whole arrays are copied, unused slots included, so StorePointLights has to keep
// those slots neutral.
std::array<float, kPointLightFloats> PackPointLights(const VYR3D_DeviceState& s) {
    std::array<float, kPointLightFloats> out{};
    out[0] = static_cast<float>(s.pointLightCount);
    std::memcpy(&out[4], s.pointPosRange, sizeof s.pointPosRange);
    std::memcpy(&out[36], s.pointColorIntensity, sizeof s.pointColorIntensity);
    return out;
}

// Four arrays of eight four-float entries follow the count, starting at floats 4, 36, 68 and 100.
// ReferenceShade uses these offsets as plain numbers, so both must change together.
std::array<float, kSpotLightFloats> PackSpotLights(const VYR3D_DeviceState& s) {
    std::array<float, kSpotLightFloats> out{};
    out[0] = static_cast<float>(s.spotLightCount);
    std::memcpy(&out[4], s.spotPosRange, sizeof s.spotPosRange);
    std::memcpy(&out[36], s.spotDirOuter, sizeof s.spotDirOuter);
    std::memcpy(&out[68], s.spotColorIntensity, sizeof s.spotColorIntensity);
    std::memcpy(&out[100], s.spotInnerPad, sizeof s.spotInnerPad);
    return out;
}

// Returns a full-size palette however many joints are set; joints beyond the limit are dropped.
std::vector<float> PackSkinPalette(const VYR3D_DeviceState& s, bool transpose) {
    std::vector<float> out(kSkinFloats, 0.0f);
    const size_t used = std::min<size_t>(s.skinPalette.size(), kMaxPaletteJoints);
    for (int j = 0; j < kMaxPaletteJoints; ++j) {
        float* dst = &out[static_cast<size_t>(j) * 16];
        if (static_cast<size_t>(j) < used) {
            PutMatrix(dst, s.skinPalette[j], transpose);
        } else {
            // Unset joints become identity, so a vertex weighted to one keeps its place instead of
            // collapsing to the origin as a zero matrix would make it. Identity is its own
            // transpose, so the flag does not matter here.
            dst[0] = dst[5] = dst[10] = dst[15] = 1.0f;
        }
    }
    return out;
}

// Replaces the whole light list; a null list or a count of zero or less clears it. Lights that
// fail the check take no slot, and the search goes on until the slots are full: of ten lights with
// the second one invalid, the first and the third to ninth are kept.
void StorePointLights(VYR3D_DeviceState& s, const VYR3D_PointLight* lights, int count) {
    // Slots are reset before the early return, because packing copies them all and a shorter list
    // would otherwise leave old lights in the buffer.
    for (int i = 0; i < kMaxLights; ++i) {
        s.pointPosRange[i][0] = s.pointPosRange[i][1] = s.pointPosRange[i][2] = 0.0f;
        s.pointPosRange[i][3] = 1.0f;
        for (float& c : s.pointColorIntensity[i]) c = 0.0f;
    }
    s.pointLightCount = 0;
    if (!lights || count <= 0) return;
    int accepted = 0;
    for (int i = 0; i < count && accepted < kMaxLights; ++i) {
        const VYR3D_PointLight& l = lights[i];
        if (!Finite(l.x) || !Finite(l.y) || !Finite(l.z) || !Finite(l.range) || !Finite(l.intensity)) continue;
        float* pr = s.pointPosRange[accepted];
        pr[0] = l.x;
        pr[1] = l.y;
        pr[2] = l.z;
        // The shading divides distance by range, so the range must stay above zero. ReferenceShade
        // applies the same 0.05 floor.
        pr[3] = std::max(l.range, 0.05f);
        float* ci = s.pointColorIntensity[accepted];
        ci[0] = Clamp01(l.r);
        ci[1] = Clamp01(l.g);
        ci[2] = Clamp01(l.b);
        ci[3] = std::max(l.intensity, 0.0f);
        ++accepted;
    }
    s.pointLightCount = accepted;
}

// Works as StorePointLights does, with a direction and two cone cosines added. A light without a
// usable direction is skipped and takes no slot.
void StoreSpotLights(VYR3D_DeviceState& s, const VYR3D_SpotLight* lights, int count) {
    for (int i = 0; i < kMaxLights; ++i) {
        float* pr = s.spotPosRange[i];
        pr[0] = pr[1] = pr[2] = 0.0f;
        pr[3] = 1.0f;
        float* d = s.spotDirOuter[i];
        d[0] = 0.0f;
        d[1] = -1.0f;
        d[2] = 0.0f;
        d[3] = -1.0f;
        for (float& c : s.spotColorIntensity[i]) c = 0.0f;
        s.spotInnerPad[i][0] = -1.0f;
        s.spotInnerPad[i][1] = s.spotInnerPad[i][2] = s.spotInnerPad[i][3] = 0.0f;
    }
    s.spotLightCount = 0;
    if (!lights || count <= 0) return;
    int accepted = 0;
    for (int i = 0; i < count && accepted < kMaxLights; ++i) {
        const VYR3D_SpotLight& l = lights[i];
        if (!Finite(l.x) || !Finite(l.y) || !Finite(l.z) || !Finite(l.range) || !Finite(l.intensity)) continue;
        if (!Finite(l.dirX) || !Finite(l.dirY) || !Finite(l.dirZ)) continue;
        const float len2 = l.dirX * l.dirX + l.dirY * l.dirY + l.dirZ * l.dirZ;
        // A direction shorter than about 0.00001 cannot be normalised reliably, so the light is
        // dropped. Otherwise (0, -2, 0) has a squared length of 4, a factor of 0.5, and is stored
        // as (0, -1, 0).
        if (!(len2 > 1e-10f)) continue;
        const float inv = 1.0f / std::sqrt(len2);
        const float outer = ClampRange(l.outerCos, -1.0f, 1.0f);
        const float inner = ClampRange(l.innerCos, -1.0f, 1.0f);
        float* pr = s.spotPosRange[accepted];
        pr[0] = l.x;
        pr[1] = l.y;
        pr[2] = l.z;
        pr[3] = std::max(l.range, 0.05f);
        float* d = s.spotDirOuter[accepted];
        d[0] = l.dirX * inv;
        d[1] = l.dirY * inv;
        d[2] = l.dirZ * inv;
        d[3] = outer;
        float* ci = s.spotColorIntensity[accepted];
        ci[0] = Clamp01(l.r);
        ci[1] = Clamp01(l.g);
        ci[2] = Clamp01(l.b);
        ci[3] = std::max(l.intensity, 0.0f);
        // A larger cosine means a narrower angle, so the inner cone may not have a smaller cosine
        // than the outer one. Outer 0.8 with inner 0.5 is stored as inner 0.8, which gives a
        // hard-edged cone.
        s.spotInnerPad[accepted][0] = std::max(outer, inner);
        ++accepted;
    }
    s.spotLightCount = accepted;
}

// Turning fog off resets only the flag and the mode. The other fields keep their old values, which
// is harmless because PackCb0 ignores them while fog is off.
void StoreFog(VYR3D_DeviceState& s, const VYR3D_FogDesc* fog) {
    if (!fog || fog->enabled == 0 || fog->mode <= 0) {
        s.fogEnabled = false;
        s.fogMode = 0;
        return;
    }
    s.fogEnabled = true;
    s.fogMode = fog->mode;
    s.fogColor[0] = Clamp01(fog->r);
    s.fogColor[1] = Clamp01(fog->g);
    s.fogColor[2] = Clamp01(fog->b);
    s.fogStart = fog->start;
    s.fogEnd = fog->end;
    s.fogDensity = std::max(fog->density, 0.0f);
    s.fogHeightStart = fog->heightStart;
    s.fogHeightEnd = fog->heightEnd;
    s.fogHeightFalloff = std::max(fog->heightFalloff, 0.001f);
    s.fogHeightAxis = fog->heightAxisZ != 0 ? 1 : 0;
}

// Replaces the volume list, closing the gaps: if the second of four records is disabled, the
// others fill slots 0, 1 and 2. Slots past the new count are not cleared here; PackCb0 writes
// neutral rows for them.
void StoreFogVolumes(VYR3D_DeviceState& s, const VYR3D_FogVolumeDesc* volumes, int count) {
    s.fogVolumeCount = 0;
    if (!volumes || count <= 0) return;
    // Only the first four records are looked at, even when some are skipped.
    const int n = std::min(count, kMaxFogVolumes);
    for (int i = 0; i < n; ++i) {
        const VYR3D_FogVolumeDesc& v = volumes[i];
        if (v.enabled == 0 || v.mode <= 0) continue;
        auto& dst = s.fogVolumes[s.fogVolumeCount++];
        dst.center[0] = v.centerX;
        dst.center[1] = v.centerY;
        dst.center[2] = v.centerZ;
        // A negative half extent would put the box's low side above its high side, so it becomes
        // zero.
        dst.half[0] = std::max(v.halfX, 0.0f);
        dst.half[1] = std::max(v.halfY, 0.0f);
        dst.half[2] = std::max(v.halfZ, 0.0f);
        dst.feather = std::max(v.feather, 0.0f);
        dst.color[0] = Clamp01(v.r);
        dst.color[1] = Clamp01(v.g);
        dst.color[2] = Clamp01(v.b);
        dst.start = v.start;
        dst.end = v.end;
        dst.density = std::max(v.density, 0.0f);
        dst.heightStart = v.heightStart;
        dst.heightEnd = v.heightEnd;
        dst.heightFalloff = std::max(v.heightFalloff, 0.001f);
        dst.mode = v.mode;
        dst.heightAxis = v.heightAxisZ != 0 ? 1 : 0;
    }
}

// Measures from the camera in row 15 to the surface point and feeds rows 17 and 18 to FogFactor.
// Call it only when the packed mode is non-zero: the neutral rows have start and end 0, which
// would give full fog at ordinary distances.
float ReferenceBaseFog(const std::array<float, kCb0Floats>& cb, const float wpos[3]) {
    const V3 cam = Load3(&cb[15 * 4]);
    const float d = Length(Load3(wpos) - cam);
    return FogFactor(cb[17 * 4 + 3], d, cb[17 * 4], cb[17 * 4 + 1], cb[17 * 4 + 2], cb[18 * 4], cb[18 * 4 + 1],
                     cb[18 * 4 + 2], cb[18 * 4 + 3], wpos);
}

// Computes one pixel's colour from the packed buffers in a fixed order: debug views, lighting,
// square root, base fog, then fog volumes. It takes the packed floats, not the state, so packing
// mistakes show up in its result as well.
std::array<float, 4> ReferenceShade(const std::array<float, kCb0Floats>& cb,
                                    const std::array<float, kPointLightFloats>& points,
                                    const std::array<float, kSpotLightFloats>& spots, const SurfaceInput& in) {
    const V3 n = Load3(in.normal);
    const V3 wpos = Load3(in.wpos);
    const float* shade = &cb[14 * 4];
    const float s = in.shadow;
    // Debug mode 1 shows the shadow value as grey and mode 2 the raw vertex colour; both leave
    // before any lighting. Modes from 3 up run the lighting and stop before fog.
    if (shade[2] > 0.5f && shade[2] < 1.5f) return {s, s, s, 1.0f};
    if (shade[2] > 1.5f && shade[2] < 2.5f) return {in.vertexColor[0], in.vertexColor[1], in.vertexColor[2], 1.0f};

    const V3 light = SafeNormalize(Load3(&cb[13 * 4]) * -1.0f, {0, -1, 0});
    // The absolute value lights a surface the same from both sides for the directional light. The
    // point and spot lights below use the signed product, so they light only the side the normal
    // faces.
    const float ndotl = Saturate(std::fabs(Dot(n, light)));
    // Blends from unshadowed to the sampled value by strength: strength 0.6 and shadow 0.25 give
    // 0.4 + 0.6 x 0.25 = 0.55.
    const float shadowMul = (1.0f - cb[12 * 4]) + (1.0f - (1.0f - cb[12 * 4])) * s;
    const float ambient = Saturate(shade[0]);
    const float diffuse = Saturate(shade[1]) * ndotl;

    float lit[3] = {0, 0, 0};
    // The count is a float in the buffer, so it is rounded and held to the eight slots the arrays
    // have.
    const int pointCount = static_cast<int>(std::clamp(std::floor(points[0] + 0.5f), 0.0f, 8.0f));
    for (int i = 0; i < pointCount; ++i) {
        const float* pr = &points[4 + i * 4];
        const float* ci = &points[36 + i * 4];
        const V3 toL = Load3(pr) - wpos;
        const float dist = Length(toL);
        const float range = std::max(0.05f, pr[3]);
        if (dist >= range) continue;
        // A surface point on the light itself has no direction to it, so straight up is used and a
        // division by zero avoided.
        const V3 L = dist <= 1e-6f ? V3{0, 1, 0} : toL * (1.0f / dist);
        // Brightness falls linearly to zero at the range: head-on at distance 5 of range 10 with
        // intensity 2, k is 0.5 x 2 = 1.
        const float k = Saturate(Dot(n, L)) * Saturate(1.0f - dist / range) * ci[3];
        for (int c = 0; c < 3; ++c) lit[c] += ci[c] * k;
    }
    const int spotCount = static_cast<int>(std::clamp(std::floor(spots[0] + 0.5f), 0.0f, 8.0f));
    for (int i = 0; i < spotCount; ++i) {
        const float* pr = &spots[4 + i * 4];
        const float* dOuter = &spots[36 + i * 4];
        const float* ci = &spots[68 + i * 4];
        const float* innerPad = &spots[100 + i * 4];
        const V3 toL = Load3(pr) - wpos;
        const float dist = Length(toL);
        const float range = std::max(0.05f, pr[3]);
        if (dist >= range) continue;
        const V3 L = dist <= 1e-6f ? V3{0, 1, 0} : toL * (1.0f / dist);
        const V3 sd = SafeNormalize(Load3(dOuter), {0, -1, 0});
        // L points from the surface to the light, so it is negated to compare with the way the
        // light shines; 1 means the point lies on the cone's axis.
        const float cd = Dot(sd, L * -1.0f);
        const float outer = dOuter[3];
        const float inner = std::max(outer, innerPad[0]);
        if (cd <= outer) continue;
        // Fades from the outer edge to the inner one: outer 0.8, inner 0.9 and cd 0.85 give 0.5.
        // The floor on the divisor covers equal cosines.
        const float cone = Saturate((cd - outer) / std::max(inner - outer, 1e-4f));
        const float k = Saturate(Dot(n, L)) * Saturate(1.0f - dist / range) * ci[3] * cone;
        for (int c = 0; c < 3; ++c) lit[c] += ci[c] * k;
    }

    std::array<float, 4> c{in.base[0], in.base[1], in.base[2], in.base[3]};
    for (int i = 0; i < 3; ++i) {
        // The shadow dims only the directional part; ambient, point and spot light are added
        // unshadowed. The sum is capped at 3 so that stacked lights cannot brighten a colour
        // without limit.
        const float l = std::min(3.0f, ambient + diffuse * shadowMul + lit[i]);
        // The square root stands in for gamma encoding, so a linear 0.25 becomes 0.5. Alpha is
        // left as it came in. Fog is blended after this step, so fog colours are used as given.
        c[i] = std::sqrt(Saturate(c[i] * l));
    }
    if (shade[2] >= 0.5f) return c;

    const float mode = cb[17 * 4 + 3];
    const float volCount = cb[19 * 4];
    if (mode > 0.5f) {
        const float f = ReferenceBaseFog(cb, in.wpos);
        for (int i = 0; i < 3; ++i) c[i] += (cb[16 * 4 + i] - c[i]) * f;
    }
    if (!in.volumes || volCount <= 0.5f) return c;

    const V3 ro = Load3(&cb[15 * 4]);
    const int count = static_cast<int>(std::floor(volCount + 0.5f));
    const V3 delta = wpos - ro;
    const float segLen = Length(delta);
    // With the surface at the camera there is no ray to follow, and the next line would divide by
    // zero.
    if (count <= 0 || segLen <= 1e-6f) return c;
    const V3 rd = delta * (1.0f / segLen);
    const float rdA[3] = {rd.x, rd.y, rd.z}, roA[3] = {ro.x, ro.y, ro.z};
    for (int i = 0; i < std::min(count, 4); ++i) {
        const float* p0 = &cb[(32 + i) * 4];
        if (p0[3] <= 0.5f) continue;
        const float* centre = &cb[(20 + i) * 4];
        const float* half = &cb[(24 + i) * 4];
        // Clips the stretch from camera (0) to surface (segLen) against the box, one axis at a
        // time. A box from 10 to 20 along the ray and a surface at 15 leave 10 to 15, a length of
        // 5. Starting at 0 also handles a camera inside the box.
        float t0 = 0.0f, t1 = segLen;
        bool outside = false;
        for (int a = 0; a < 3 && !outside; ++a) {
            const float lo = centre[a] - half[a], hi = centre[a] + half[a];
            // A ray parallel to this pair of sides never crosses them, so it either stays between
            // them or misses the box. Testing the origin decides that without dividing by nearly
            // zero.
            if (std::fabs(rdA[a]) < 1e-6f) {
                if (roA[a] < lo || roA[a] > hi) outside = true;
            } else {
                float tn = (lo - roA[a]) / rdA[a], tf = (hi - roA[a]) / rdA[a];
                if (tn > tf) std::swap(tn, tf);
                t0 = std::max(t0, tn);
                t1 = std::min(t1, tf);
                if (t0 > t1) outside = true;
            }
        }
        float length = outside ? 0.0f : std::max(0.0f, t1 - t0);
        // Feathering softens short passes through the box. With a feather of 1, a length of 1
        // counts as 0.25, 2 as 1 and 5 as 4. The two formulas meet at twice the feather with the
        // same value and slope, so no seam appears.
        const float e = std::max(0.0f, half[3]);
        if (e > 1e-6f)
            length = length >= 2.0f * e ? std::max(0.0f, length - e) : length * length / std::max(4.0f * e, 1e-6f);
        if (length > 1e-4f) {
            const float* p1 = &cb[(36 + i) * 4];
            // The length inside the box takes the place of distance, so start and end count from
            // where the ray enters. The height part still uses the surface point. Volumes blend
            // over one another in slot order, so reordering them can change the colour.
            const float f = FogFactor(p0[3], length, p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p1[3], in.wpos);
            const float* col = &cb[(28 + i) * 4];
            for (int k = 0; k < 3; ++k) c[k] += (col[k] - c[k]) * f;
        }
    }
    return c;
}

// Returns a static string that the caller must not free; values without a case give "none", as in
// DepthName and RasterName.
const char* BlendName(Blend b) {
    switch (b) {
        case Blend::Alpha:
            return "blendAlpha";
        case Blend::Additive:
            return "blendAdditive";
        case Blend::Premultiplied:
            return "blendPremultiplied";
        case Blend::Opaque:
            return "blendOpaque";
        default:
            return "none";
    }
}

const char* DepthName(Depth d) {
    switch (d) {
        case Depth::Off:
            return "depthOff";
        case Depth::TestWrite:
            return "depthTestWrite";
        case Depth::TestNoWrite:
            return "depthTestNoWrite";
        case Depth::Shadow:
            return "depthShadow";
        default:
            return "none";
    }
}

const char* RasterName(Raster r) {
    switch (r) {
        case Raster::Default:
            return "rasterDefault";
        case Raster::World:
            return "rasterWorld";
        case Raster::Shadow:
            return "rasterShadow";
        default:
            return "none";
    }
}

const char* ShaderLabel(int id) {
    // The shader id indexes this table directly, so its order must follow the ids. Adding a shader
    // needs a label at the same position, as a missing entry would be a null pointer.
    static const char* const kLabels[kShaderCount] = {
        "World VS",           "Shadow VS",         "Skinned Shadow VS",     "World NT VS",
        "Skinned NT VS",      "World PS",          "World NoTex PS",        "World AlphaTest PS",
        "World NT PS",        "World NoTex NT PS", "World AlphaTest NT PS", "Shadow PS",
        "Shadow AlphaTest PS"};
    // Ids outside the table give "?", so the result can be printed without a check.
    return id >= 0 && id < kShaderCount ? kLabels[id] : "?";
}

}  // namespace vh::render3d
