/*
 * Turns a level's meta document and the settings into the fog, light and shadow values the device
 * takes. ApplySceneFog builds the base fog first, because BuildFogVolumes starts each volume from
 * it, then sends both to the device. The light builders just return lists and leave the sending to
 * their caller. Shadows take two steps: MakeShadowSetup merges settings and level, then
 * ApplyShadowSetup sends the result and derives the light's matrix from the player's position and
 * axes. No state is kept between calls.
 */
#include "leveldraw/bsp_atmosphere.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "app/settings.h"
#include "core/vec3_math.h"
#include "leveldraw/level_device_calls.h"
#include "render3d/math3d.h"

using vh::core::Add;
using vh::core::Dot;
using vh::core::Scale;
using vh::core::Sub;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// BoxMin and BoxMax dereference halfExtents unchecked, so an entity must pass this test before it
// reaches them.
bool IsFogVolume(const BspMetaEntity& e) { return e.visible && e.kind == "fog_volume" && e.halfExtents; }

Vec3 BoxMin(const BspMetaEntity& e) { return Sub(e.pos, *e.halfExtents); }
Vec3 BoxMax(const BspMetaEntity& e) { return Add(e.pos, *e.halfExtents); }

// Squared distance from p to the box (0 inside).
float BoxDistanceSquared(Vec3 p, Vec3 min, Vec3 max) {
    auto axis = [](float v, float lo, float hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0f); };
    const float dx = axis(p.x, min.x, max.x), dy = axis(p.y, min.y, max.y), dz = axis(p.z, min.z, max.z);
    return dx * dx + dy * dy + dz * dz;
}

bool NeedsDensity(FogMode m) { return m == FogMode::Exp || m == FogMode::ExpHeight; }
bool NeedsEnd(FogMode m) { return m == FogMode::Distance || m == FogMode::DistanceHeight; }

// The values a fog section may give, as the volumes blend them.
struct FogValues {
    FogMode mode = FogMode::Distance;
    float r = 0, g = 0, b = 0;
    float start = 0, end = 0, density = 0, heightStart = 0, heightEnd = 0, heightFalloff = 1;
};

// Copies just the values the section holds, so the others keep what the base fog gave them. Mode
// and repairs are left to the caller.
void Overlay(FogValues& v, const BspMetaFog& fog) {
    if (fog.color) v.r = fog.color->x, v.g = fog.color->y, v.b = fog.color->z;
    if (fog.start) v.start = *fog.start;
    if (fog.end) v.end = *fog.end;
    if (fog.density) v.density = *fog.density;
    if (fog.heightStart) v.heightStart = *fog.heightStart;
    if (fog.heightEnd) v.heightEnd = *fog.heightEnd;
    if (fog.heightFalloff) v.heightFalloff = *fog.heightFalloff;
}

}  // namespace

FogMode ParseFogMode(std::string_view text) {
    if (text == "none") return FogMode::None;
    if (text == "distance") return FogMode::Distance;
    if (text == "exp" || text == "exponential") return FogMode::Exp;
    if (text == "height") return FogMode::Height;
    if (text == "distance_height") return FogMode::DistanceHeight;
    if (text == "exp_height" || text == "exponential_height") return FogMode::ExpHeight;
    return FogMode::Distance;
}

bool IsFogSectionOn(const BspMetaFog& fog) { return fog.enabled.value_or(true) && (!fog.mode || *fog.mode != "none"); }

void ApplyFogSection(VYR3D_FogDesc& desc, const BspMetaFog& fog, float farPlane, bool applyDefaults) {
    if (fog.color) desc.r = fog.color->x, desc.g = fog.color->y, desc.b = fog.color->z;
    if (fog.start) desc.start = *fog.start;
    if (fog.end) desc.end = *fog.end;
    if (fog.density) desc.density = *fog.density;
    if (fog.heightStart) desc.heightStart = *fog.heightStart;
    if (fog.heightEnd) desc.heightEnd = *fog.heightEnd;
    if (fog.heightFalloff) desc.heightFalloff = *fog.heightFalloff;
    if (fog.mode)
        desc.mode = static_cast<int32_t>(ParseFogMode(*fog.mode));
    else if (applyDefaults)
        desc.mode = static_cast<int32_t>(FogMode::Distance);
    // Read after the mode is settled, since the repairs depend on it. Without applyDefaults a
    // section that names no mode keeps the one desc came with.
    const FogMode mode = static_cast<FogMode>(desc.mode);
    if (NeedsDensity(mode) && desc.density <= 0) desc.density = 0.01f;
    if (!fog.end && applyDefaults && desc.end <= 0) desc.end = farPlane;
    // A start of 50 with an end of 30 becomes an end of 50.01, so the fog range keeps a positive
    // width.
    if (NeedsEnd(mode)) desc.end = std::max(desc.end, desc.start + 0.01f);
}

float ClipFarPlaneByFog(const BspSceneMeta& meta, Vec3 eye, float nearPlane, float farPlane) {
    bool fogOn = meta.fog && IsFogSectionOn(*meta.fog);
    float fogEnd = meta.fog && meta.fog->end ? *meta.fog->end : farPlane;

    const BspMetaEntity* winner = nullptr;
    float best = 0;
    for (const BspMetaEntity& e : meta.entities) {
        if (!IsFogVolume(e) || !e.fogOverride) continue;
        // The weight is 1 inside the box and falls to 0 at the feather distance: 4 units outside
        // with a feather of 10 gives 0.6. Without a positive feather the volume has no effect
        // outside its box.
        const float d = std::sqrt(BoxDistanceSquared(eye, BoxMin(e), BoxMax(e)));
        float w = 0;
        if (d <= 0.0001f)
            w = 1;
        else if (e.feather && *e.feather > 0 && d < *e.feather)
            w = 1 - d / *e.feather;
        // Strictly greater, so of equal weights the earlier entity wins, and a weight of 0 never
        // makes a winner.
        if (w > best) best = w, winner = &e;
    }
    if (winner) {
        const float l = std::clamp(best, 0.0f, 1.0f);
        const bool volumeOn = IsFogSectionOn(*winner->fogOverride);
        const float volumeEnd = winner->fogOverride->end ? *winner->fogOverride->end : farPlane;
        // On and off blend as 1 and 0. Level fog near a volume that is off still clips at weight
        // 0.6 (the blend is 0.4), but not inside the volume (0).
        fogOn = ((1 - l) * (fogOn ? 1.0f : 0.0f) + l * (volumeOn ? 1.0f : 0.0f)) > 0.01f;
        // A level end of 200, a volume end of 50 and weight 0.6 give 0.4 * 200 + 0.6 * 50 = 110,
        // and with the margin a far plane of 121.
        fogEnd = (1 - l) * fogEnd + l * volumeEnd;
    }
    // An end of 50 gets the 10 unit margin and clips at 60. The max with the near plane is applied
    // last, so it holds even for a tiny fog end.
    if (fogOn && fogEnd > 0)
        farPlane = std::max(nearPlane + 0.01f, std::min(fogEnd + std::max(fogEnd * 0.1f, 10.0f), farPlane));
    return farPlane;
}

VYR3D_FogDesc BuildBaseFog(const BspSceneMeta* meta, float farPlane, bool zUp) {
    VYR3D_FogDesc desc{};
    // These values matter even when the level has no fog: BuildFogVolumes copies them into a
    // volume whose own section leaves them out.
    desc.enabled = 0;
    desc.mode = static_cast<int32_t>(FogMode::Distance);
    desc.r = 0.07f, desc.g = 0.07f, desc.b = 0.09f;
    desc.start = 0;
    desc.end = farPlane;
    desc.density = 0;
    desc.heightStart = desc.heightEnd = 0;
    desc.heightFalloff = 1;
    desc.heightAxisZ = zUp ? 1 : 0;
    if (meta && meta->fog && IsFogSectionOn(*meta->fog)) {
        desc.enabled = 1;
        desc.mode = static_cast<int32_t>(ParseFogMode(meta->fog->mode.value_or("distance")));
        ApplyFogSection(desc, *meta->fog, farPlane, true);
    }
    return desc;
}

std::vector<FogVolumeCandidate> RankFogVolumes(const BspSceneMeta& meta, Vec3 eye, Vec3 forward, float nearPlane,
                                               float farPlane) {
    const Vec3 dir = SafeNormalize(forward, 0.000001f);
    const float tMax = std::max(farPlane, nearPlane + 0.01f);
    std::vector<FogVolumeCandidate> out;
    for (const BspMetaEntity& e : meta.entities) {
        if (!IsFogVolume(e)) continue;
        const Vec3 min = BoxMin(e), max = BoxMax(e);
        const float along = Dot(dir, Sub(e.pos, eye));
        float t = 0, score;
        // A hit scores near 1e9 and a miss at most 0, so hits come first. Floats of this size lie
        // 64 apart, so hits 10 and 20 units away both score 1e9, and the distance from the eye to
        // the box decides between them.
        if (IntersectRayAabb(Ray{eye, dir}, min, max, t, 0.0f, tMax, 1e-8f)) {
            score = 1e9f - t;
        } else {
            // The miss is measured at the point of the ray level with the box's centre, held
            // between the eye and tMax.
            const float tc = std::clamp(along, 0.0f, tMax);
            score = -BoxDistanceSquared(Add(eye, Scale(dir, tc)), min, max);
        }
        // The test uses the box's centre, so a large box around the eye can be hit and still count
        // as behind. It then scores about 9e8, below the near hits ahead but above the misses.
        if (along < 0) score -= 1e8f;
        if (!std::isfinite(score)) score = -INFINITY;  // NaN boxes rank last and keep the sort sound
        float d2 = BoxDistanceSquared(eye, min, max);
        // A NaN would compare false both ways and break the consistent order stable_sort requires.
        if (std::isnan(d2)) d2 = INFINITY;
        out.push_back({&e, score, d2});
    }
    std::stable_sort(out.begin(), out.end(), [](const FogVolumeCandidate& a, const FogVolumeCandidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.distanceSquared < b.distanceSquared;
    });
    return out;
}

std::vector<VYR3D_FogVolumeDesc> BuildFogVolumes(const BspSceneMeta& meta, const VYR3D_FogDesc& base, Vec3 eye,
                                                 Vec3 forward, float nearPlane, float farPlane, bool zUp) {
    std::vector<VYR3D_FogVolumeDesc> out;
    for (const FogVolumeCandidate& c : RankFogVolumes(meta, eye, forward, nearPlane, farPlane)) {
        // Counts the volumes accepted so far, not the candidates looked at, so a skipped one
        // leaves its slot to the next in the ranking.
        if (out.size() >= 4) break;
        const BspMetaEntity& e = *c.entity;
        FogValues v{static_cast<FogMode>(base.mode),
                    base.r,
                    base.g,
                    base.b,
                    base.start,
                    base.end,
                    base.density,
                    base.heightStart,
                    base.heightEnd,
                    base.heightFalloff};
        if (e.fogOverride) {
            if (!IsFogSectionOn(*e.fogOverride)) continue;
            // A section without a mode means distance fog here, not the base's mode; the other
            // values it leaves out do come from the base.
            v.mode = ParseFogMode(e.fogOverride->mode.value_or("distance"));
            Overlay(v, *e.fogOverride);
            if (NeedsDensity(v.mode) && v.density <= 0) v.density = 0.01f;
            if (NeedsEnd(v.mode)) v.end = std::max(v.end, v.start + 0.01f);
        } else if (!base.enabled) {
            // A volume without its own section repeats the base fog, so it has nothing to show
            // when the base is off.
            continue;
        }
        if (v.mode == FogMode::None) continue;
        VYR3D_FogVolumeDesc d{};
        d.centerX = e.pos.x, d.centerY = e.pos.y, d.centerZ = e.pos.z;
        d.halfX = e.halfExtents->x, d.halfY = e.halfExtents->y, d.halfZ = e.halfExtents->z;
        d.feather = e.feather.value_or(0.0f);
        d.enabled = 1;
        d.mode = static_cast<int32_t>(v.mode);
        d.r = v.r, d.g = v.g, d.b = v.b;
        d.start = v.start, d.end = v.end, d.density = v.density;
        d.heightStart = v.heightStart, d.heightEnd = v.heightEnd, d.heightFalloff = v.heightFalloff;
        d.heightAxisZ = zUp ? 1 : 0;
        out.push_back(d);
    }
    return out;
}

void ApplySceneFog(GraphicsDevice* device, const BspSceneMeta* meta, Vec3 eye, Vec3 forward, float nearPlane,
                   float farPlane, bool zUp) {
    if (!meta) return;
    LevelDeviceCalls& calls = LevelDevice3D();
    const VYR3D_FogDesc base = BuildBaseFog(meta, farPlane, zUp);
    // With the base off no call is made, so this function leaves the device's base fog as it was.
    // The volume call is made either way, with a count of 0 for an empty list.
    if (base.enabled) calls.SetFog(device, &base);
    const auto volumes = BuildFogVolumes(*meta, base, eye, forward, nearPlane, farPlane, zUp);
    if (volumes.empty())
        calls.SetFogVolumes(device, nullptr, 0);
    else
        calls.SetFogVolumes(device, volumes.data(), static_cast<int>(volumes.size()));
}

bool IsPointLightKind(const BspMetaLight& light) {
    const std::string kind = Lower(light.kind);
    if (kind.empty() || kind == "point") return true;
    if (kind == "directional" || kind == "dir" || kind == "sun" || kind == "spot") return false;
    // For names not listed above the number decides: a kind of "lamp" is a point light with type 0
    // but not with type 2.
    return light.type != 1 && light.type != 2;
}

namespace {

bool Usable(const BspMetaLight& l) {
    // The finite checks are needed for infinity, which would pass the comparison with 0.
    return std::isfinite(l.intensity) && l.intensity > 0 && std::isfinite(l.range) && l.range > 0;
}

float Channel(float diffuse, float emissive) { return std::clamp(diffuse + emissive, 0.0f, 1.0f); }

}  // namespace

std::vector<VYR3D_PointLight> BuildPointLights(const BspSceneMeta& meta) {
    std::vector<VYR3D_PointLight> out;
    for (const BspMetaLight& l : meta.lights) {
        if (!IsPointLightKind(l) || !Usable(l)) continue;
        out.push_back({l.pos.x, l.pos.y, l.pos.z, std::max(l.range, 0.05f),
                       Channel(l.colorDiffuse.x, l.colorEmissive.x), Channel(l.colorDiffuse.y, l.colorEmissive.y),
                       Channel(l.colorDiffuse.z, l.colorEmissive.z), std::max(l.intensity, 0.0f)});
    }
    return out;
}

std::vector<VYR3D_SpotLight> BuildSpotLights(const BspSceneMeta& meta, const Game::Settings& settings) {
    std::vector<VYR3D_SpotLight> out;
    for (const BspMetaLight& l : meta.lights) {
        const bool spot = Lower(l.kind) == "spot" || l.type == 2;
        if (!spot || !Usable(l)) continue;
        Vec3 dir = l.dir;
        if (!l.hasDir) {
            // The yaw gives the heading in the x/z plane and the shadow light's setting the
            // descent: yaw 90 with shadowLightDirUp -0.5 gives about (1, -0.5, 0). The lower clamp
            // of 0.1 keeps y negative even when the setting is positive.
            const float yaw = l.yawDeg * std::numbers::pi_v<float> / 180.0f;
            const float s = std::clamp(-settings.shadowLightDirUp, 0.1f, 1.0f);
            dir = {std::sin(yaw), -s, std::cos(yaw)};
        }
        const float outer = l.outerAngleDeg > 0 ? l.outerAngleDeg : 40.0f;
        const float inner = l.innerAngleDeg > 0 ? l.innerAngleDeg : outer * 0.75f;
        // Outer is limited first because it caps inner, so the inner cone never exceeds the outer.
        // An outer angle of 120 without an inner one gives 120 and 90, and both end at 89.
        const float outerClamped = std::max(std::min(outer, 89.0f), 1.0f);
        const float innerClamped = std::max(std::min(inner, outerClamped), 1.0f);
        VYR3D_SpotLight s{};
        s.x = l.pos.x, s.y = l.pos.y, s.z = l.pos.z;
        s.range = std::max(l.range, 0.05f);
        s.dirX = dir.x, s.dirY = dir.y, s.dirZ = dir.z;
        // The angles span the whole cone, so the cosine takes half: the default 40 and 30 degrees
        // give about 0.940 and 0.966.
        s.outerCos = std::cos(outerClamped * 0.5f * std::numbers::pi_v<float> / 180.0f);
        s.r = Channel(l.colorDiffuse.x, l.colorEmissive.x);
        s.g = Channel(l.colorDiffuse.y, l.colorEmissive.y);
        s.b = Channel(l.colorDiffuse.z, l.colorEmissive.z);
        s.intensity = std::max(l.intensity, 0.0f);
        s.innerCos = std::cos(innerClamped * 0.5f * std::numbers::pi_v<float> / 180.0f);
        out.push_back(s);
    }
    return out;
}

ShadowSetup MakeShadowSetup(const Game::Settings& settings, const BspSceneMeta* meta) {
    ShadowSetup s;
    s.enabled = settings.shadowMapEnabled;
    s.mapSize = settings.shadowMapSize;
    s.strength = settings.shadowStrength;
    s.depthBias = settings.shadowDepthBias;
    s.shadeAmbient = settings.shadeAmbient;
    s.shadeDiffuse = settings.shadeDiffuse;
    s.distance = settings.shadowDistance;
    s.orthoHalfSize = settings.shadowOrthoHalfSize;
    s.focusAhead = settings.shadowFocusAhead;
    s.centerOffsetRight = settings.shadowCenterOffsetRight;
    s.centerOffsetUp = settings.shadowCenterOffsetUp;
    s.lightDirIsWorld = false;
    if (meta && meta->shadows) {
        const BspMetaShadows& m = *meta->shadows;
        s.enabled = m.enabled.value_or(s.enabled);
        s.mapSize = m.mapSize.value_or(s.mapSize);
        s.strength = m.strength.value_or(s.strength);
        s.depthBias = m.depthBias.value_or(s.depthBias);
        s.shadeAmbient = m.shadeAmbient.value_or(s.shadeAmbient);
        s.shadeDiffuse = m.shadeDiffuse.value_or(s.shadeDiffuse);
        s.distance = m.distance.value_or(s.distance);
        s.orthoHalfSize = m.orthoHalfSize.value_or(s.orthoHalfSize);
        s.focusAhead = m.focusAhead.value_or(s.focusAhead);
        s.centerOffsetRight = m.centerOffsetRight.value_or(s.centerOffsetRight);
        s.centerOffsetUp = m.centerOffsetUp.value_or(s.centerOffsetUp);
        // Without a direction from the level the flag stays false, which makes ApplyShadowSetup
        // build one from the settings and ignore lightDir.
        if (m.lightDir) {
            s.lightDir = *m.lightDir;
            s.lightDirIsWorld = true;
        }
    }
    return s;
}

ShadowSetupResult ApplyShadowSetup(GraphicsDevice* device, const Game::Settings& settings, const ShadowSetup& setup,
                                   Vec3 feetPosition, Vec3 up, Vec3 forward, Vec3 right, float eyeHeight) {
    LevelDeviceCalls& calls = LevelDevice3D();
    ShadowSetupResult result;
    // Sent before the enabled check, so a level without shadows still gets its ambient and diffuse
    // shading.
    calls.SetShadeParams(device, setup.shadeAmbient, setup.shadeDiffuse);
    calls.SetShadowMapEnabled(device, setup.enabled ? 1 : 0);
    if (!setup.enabled) return result;
    calls.SetShadowMapSize(device, setup.mapSize);
    calls.SetShadowParams(device, setup.strength, setup.depthBias);

    // a is the level axis the forward setting acts on: z when y is up, y when z is up. With y up,
    // settings of up -1, forward 0.5 and right 0.2 give (0.2, -1, 0.5) before normalising.
    const Vec3 a = std::fabs(up.y) > 0.5f ? Vec3{0, 0, 1} : (std::fabs(up.z) > 0.5f ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
    const Vec3 b{1, 0, 0};
    Vec3 centre = Add(feetPosition, Scale(up, eyeHeight));
    centre = Add(centre, Scale(forward, setup.focusAhead));
    centre = Add(centre, Scale(right, setup.centerOffsetRight));
    centre = Add(centre, Scale(up, setup.centerOffsetUp));

    Vec3 dir = setup.lightDirIsWorld
                   ? setup.lightDir
                   : Add(Add(Scale(up, settings.shadowLightDirUp), Scale(a, settings.shadowLightDirFwd)),
                         Scale(b, settings.shadowLightDirRight));
    dir = SafeNormalize(dir, 0.000001f);
    const float halfSize = std::max(setup.orthoHalfSize, 5.0f);
    const float dist = std::max(setup.distance, 5.0f);
    // dir is the way the light travels, so its eye is set back against dir and looks at the
    // centre.
    const Vec3 lightEye = Sub(centre, Scale(dir, dist));
    // The centre lies dist in front of the light, so a distance of 60 gives a far plane of 240 and
    // leaves depth behind the centre. At the minimum of 5 the floor of 50 applies.
    const float farPlane = std::max(dist * 4.0f, 50.0f);
    const vh::platform::Mat4 m = BuildLookAtOrtho(lightEye, centre, up, halfSize, halfSize, 0.1f, farPlane);
    // Flattened row by row: m[1][2] lands at index 6.
    for (int i = 0; i < 16; ++i) result.lightViewProj[static_cast<size_t>(i)] = m.m[i / 4][i % 4];
    calls.SetShadowLightViewProj(device, result.lightViewProj.data());
    calls.SetShadowLightDir(device, dir.x, dir.y, dir.z);
    result.shadowEnabled = true;
    result.lightMatrixValid = true;
    result.lightDir = dir;
    return result;
}
