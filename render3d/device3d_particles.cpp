// The GPU particles of the 3D device layer on GL: two std430 storage buffers
// of 65,536 records that a compute program ping-pongs between, spawns written
// into a ring of slots of both buffers, and an attribute-less billboard draw
// in three blend passes of the draw records the step writes. The records are
// built in device3d_particles_cpu.cpp.
//
// Sections: programs; initialisation; spawning; update and draw; textures,
// reset and release; test seams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <epoxy/gl.h>

#include "core/log.h"
#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "render3d/device3d.h"
#include "render3d/device3d_state.h"

using namespace vh::render3d;

namespace {

constexpr GLsizeiptr kRecordBytes = kParticleFloats * 4;
constexpr GLsizeiptr kBufferBytes = kRecordBytes * kParticleCount;
constexpr GLsizeiptr kDrawRecordBytes = 5 * 16;
// Uniform bindings: CB0 is 0 and the reference draw's billboard axes 2, as
// the programs expect; the compute constants take one of their own. The draw
// records are storage binding 2 of the step and of the draws.
constexpr GLuint kCs0Binding = 5;
constexpr GLuint kPfxBinding = 2;
constexpr GLuint kDrawStorageBinding = 2;

bool gParticlesLogged = false;
std::function<void(const ParticleUpload&)> gUploadRecorder;
std::vector<ParticleSpans::Run> gRunsOverride;
bool gEveryCorner = false;
bool gReferenceDraw = false;

// ---------------------------------------------------------------- programs

#define VH_PFX_HEADER "#version 430 core\n"

#define VH_PFX_CB0                                                                 \
    "layout(std140, binding = 0) uniform CB0 {\n"                                  \
    "    mat4 uViewProj; mat4 uModel; mat4 uLightViewProj;\n"                      \
    "    vec4 uShadowParams; vec4 uLightDir; vec4 uShadeParams; vec4 uCamPos;\n"   \
    "    vec4 uFogColor; vec4 uFogParams0; vec4 uFogParams1; vec4 uFogVolCount;\n" \
    "    vec4 uFogVolCenter[4]; vec4 uFogVolHalf[4]; vec4 uFogVolColor[4];\n"      \
    "    vec4 uFogVolParams0[4]; vec4 uFogVolParams1[4];\n"                        \
    "};\n"

// What a particle draws with, from its record: the size and alpha curves, the
// colour gradient, the base fog. The step evaluates them once per particle
// for the draw record, in the same expressions the reference vertex program
// evaluates at every corner, so that both give the same bits.
#define VH_PFX_DRAW_FUNCTIONS                                                                                     \
    "vec3 safeNormalize(vec3 v, vec3 f) { float d = dot(v, v); return d > 1e-10 ? v * inversesqrt(d) : f; }\n"    \
    "float curve(float type, vec4 c, float t) {\n"                                                                \
    "    if (type < 0.5) return c.x;\n"                                                                           \
    "    if (type < 1.5) return mix(c.x, c.y, t);\n"                                                              \
    "    float u = 1.0 - t;\n"                                                                                    \
    "    return u * u * u * c.x + 3.0 * u * u * t * c.y + 3.0 * u * t * t * c.z + t * t * t * c.w;\n"             \
    "}\n"                                                                                                         \
    "vec4 span(vec4 a, vec4 b, float s, float e, float t) { return mix(a, b, clamp((t - s) / max(e - s, 1e-6), "  \
    "0.0, 1.0)); }\n"                                                                                             \
    "vec4 gradient(vec4 c0, vec4 c1, vec4 c2, vec4 c3, vec4 keys, float age) {\n"                                 \
    "    float t1 = clamp(keys.x, 0.0, 1.0), t2 = clamp(keys.y, 0.0, 1.0);\n"                                     \
    "    if (t1 <= 0.0 || t1 >= 1.0) return mix(c0, c3, age);\n"                                                  \
    "    if (t2 <= t1 || t2 >= 1.0) return age < t1 ? span(c0, c1, 0.0, t1, age) : span(c1, c3, t1, 1.0, age);\n" \
    "    if (age < t1) return span(c0, c1, 0.0, t1, age);\n"                                                      \
    "    if (age < t2) return span(c1, c2, t1, t2, age);\n"                                                       \
    "    return span(c2, c3, t2, 1.0, age);\n"                                                                    \
    "}\n"                                                                                                         \
    "float baseFog(vec3 wpos) {\n"                                                                                \
    "    float mode = uFogParams0.w;\n"                                                                           \
    "    if (mode <= 0.5 || uShadeParams.z >= 0.5) return 0.0;\n"                                                 \
    "    float d = length(wpos - uCamPos.xyz);\n"                                                                 \
    "    float start = uFogParams0.x, end = uFogParams0.y, density = uFogParams0.z;\n"                            \
    "    vec4 hp = uFogParams1;\n"                                                                                \
    "    float fdLin = clamp((d - start) / max(end - start, 1e-6), 0.0, 1.0);\n"                                  \
    "    float fdExp = 1.0 - exp(-max(0.0, d - start) * max(density, 0.0));\n"                                    \
    "    float h = hp.w > 0.5 ? wpos.z : wpos.y;\n"                                                               \
    "    float fh = pow(clamp((h - hp.x) / max(hp.y - hp.x, 1e-6), 0.0, 1.0), max(hp.z, 1e-6));\n"                \
    "    float f;\n"                                                                                              \
    "    if (mode < 1.5) f = fdLin;\n"                                                                            \
    "    else if (mode < 2.5) f = fdExp;\n"                                                                       \
    "    else if (mode < 3.5) f = fh;\n"                                                                          \
    "    else if (mode < 4.5) f = 1.0 - (1.0 - fdLin) * (1.0 - fh);\n"                                            \
    "    else f = 1.0 - (1.0 - fdExp) * (1.0 - fh);\n"                                                            \
    "    return clamp(f, 0.0, 1.0);\n"                                                                            \
    "}\n"

// Row r of particle i is element i * 21 + r of the buffer; its draw record
// is elements i * 5 .. i * 5 + 4 of the draw buffer: centre and size; right
// axis and cos of the rotation; up axis and sin; colour and alpha; texture
// index, blend mode, fog factor and 1 if it draws at all (only that row is
// written for a particle that does not).
// FOG 0: no particle can have fog this frame; NOISE, ALIGNED and GROUND 0: no
// live particle can take that part of the step (ComputeText).
const char* const kComputeBody = VH_PFX_CB0
    "layout(local_size_x = 256) in;\n"
    // uCamRight and uCamUp: the billboard axes of this frame's draws.
    "layout(std140, binding = 5) uniform CS0 { vec4 uDtAndGravity; vec4 uDragAndPad; uvec4 uParams; vec4 uCamRight; "
    "vec4 uCamUp; };\n"
    "layout(std430, binding = 0) buffer Src { vec4 src[]; };\n"
    "layout(std430, binding = 1) writeonly buffer Dst { vec4 dst[]; };\n"
    "layout(std430, binding = 2) writeonly buffer Draws { vec4 draws[]; };\n"
    "layout(location = 0) uniform uvec2 uSlots;\n"  // the run of slots this dispatch steps
    "vec4 r[21];\n" VH_PFX_DRAW_FUNCTIONS
    // Rows 0, 1 and 3 go to the destination at every step. A kill, a death
    // or a sub-emission (changed) writes rows 0 to 3 to both buffers, as a
    // spawn does, and a sub-emission (emitted) the rows it sets too: so the
    // rows a step leaves alone stay the same in both buffers.
    "bool changed = false;\n"
    "void kill() { r[0].w = 0.0; r[2].x = 0.0; r[2].y = 0.0; changed = true; }\n"
    "uint base;\n"
    "bool emitted = false;\n"
    "void subEmit() {\n"
    "    if (r[16].x < 0.5 || (r[16].y > 0.5 && r[16].z > 0.5)) return;\n"
    "#if !GROUND\n"
    "    r[14] = src[base + 14u]; r[15] = src[base + 15u];\n"
    "#endif\n"
    "    for (uint k = 17u; k < 21u; ++k) r[k] = src[base + k];\n"
    "    float life = max(r[16].w, 1e-4);\n"
    "    r[0].w = life; r[1].w = life;\n"
    "    vec3 v = r[1].xyz;\n"
    "    r[1].xyz = safeNormalize(v, vec3(0.0, 1.0, 0.0)) * max(r[17].z, 0.0) + v * r[17].w;\n"
    "    r[2].x *= max(r[17].x, 0.0); r[2].y *= max(r[17].y, 0.0);\n"
    "    r[2].z = r[18].x; r[2].w = r[18].y; r[3].z = r[18].z;\n"
    "    r[11] = vec4(r[19].xyz, max(r[19].w, 0.0));\n"
    "    r[12] = r[20];\n"
    "    r[14].x = 0.0; r[15].x = 0.0;\n"
    "    r[16].z = 1.0;\n"
    "    changed = true; emitted = true;\n"
    "}\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.x + uSlots.x;\n"
    "    if (i >= min(uSlots.y, uParams.x)) return;\n"
    "    base = i * 21u;\n"
    // A dead record is the same in both buffers (spawns write both, and so
    // does the step in which it dies) and its draw record already says it
    // draws nothing: it is left alone.
    "    r[0] = src[base];\n"
    "    if (r[0].w <= 0.0) return;\n"
    // Rows 4..10, 13 and 17..20 never change in a step and are the same in
    // both buffers: only the others are read.
    "    for (uint k = 1u; k < 4u; ++k) r[k] = src[base + k];\n"
    // Rows 12, 14 and 15 only for the parts of the step that use them; a
    // sub-emission reads or sets the rest.
    "    r[11] = src[base + 11u]; r[16] = src[base + 16u];\n"
    "#if NOISE\n"
    "    r[12] = src[base + 12u];\n"
    "#endif\n"
    "#if GROUND\n"
    "    r[14] = src[base + 14u]; r[15] = src[base + 15u];\n"
    "#endif\n"
    "    float dt = uDtAndGravity.x;\n"
    "    vec3 g = r[11].xyz;\n"
    "    if (abs(g.x) + abs(g.y) + abs(g.z) < 1e-7) g = uDtAndGravity.yzw;\n"
    "    float drag = max(r[11].w, 0.0);\n"
    // One call site: the sub-emission is long, and llvmpipe runs both
    // branches' code for every particle whichever they take.
    "    bool emit = false;\n"
    "    {\n"
    "        r[0].w -= dt;\n"
    "        if (r[0].w > 0.0) {\n"
    "            vec3 vel = r[1].xyz + g * dt;\n"
    "            vec3 pos = r[0].xyz;\n"
    "#if NOISE\n"
    "            if (r[12].w > 0.5 && r[12].x > 0.0 && r[12].y > 0.0) {\n"
    "                float age = max(0.0, r[1].w - r[0].w);\n"
    "                float f = r[12].y;\n"
    "                vec3 q = pos * f + (age + r[12].z) * f;\n"
    "                vec3 nv = vec3(sin(dot(q, vec3(12.9898, 78.233, 37.719))),\n"
    "                               sin(dot(q, vec3(39.346, 11.135, 83.155))),\n"
    "                               sin(dot(q, vec3(73.156, 52.235, 9.151))));\n"
    "                if (r[12].w > 1.5) nv = vec3(nv.y - nv.z, nv.z - nv.x, nv.x - nv.y);\n"
    "                vel += nv * (r[12].x * dt);\n"
    "            }\n"
    "#endif\n"
    "            vel *= 1.0 / (1.0 + drag * dt);\n"
    "            pos += vel * dt;\n"
    "            r[3].x += r[3].y * dt;\n"
    "            r[0].xyz = pos; r[1].xyz = vel;\n"
    "#if GROUND\n"
    "            if (r[14].x > 0.5 && r[0].y < r[14].y) {\n"
    "                r[0].y = r[14].y;\n"
    "                if (r[16].x > 1.5) emit = true;\n"
    "                else if (r[15].x > 0.5) kill();\n"
    "                else {\n"
    "                    if (r[1].y < 0.0) r[1].y = -r[1].y * clamp(r[14].z, 0.0, 1.0);\n"
    "                    float keep = 1.0 - clamp(r[14].w, 0.0, 1.0);\n"
    "                    r[1].x *= keep; r[1].z *= keep;\n"
    "                }\n"
    "            }\n"
    "#endif\n"
    "        }\n"
    "        if (r[0].w <= 0.0) {\n"
    "            float mode = r[16].x;\n"
    "            if ((mode > 0.5 && mode < 1.5) || mode > 2.5) emit = true; else kill();\n"
    "        }\n"
    "    }\n"
    "    if (emit) subEmit();\n"
    "    if (r[0].w <= 0.0) changed = true;\n"
    "    dst[base] = r[0]; dst[base + 1u] = r[1]; dst[base + 3u] = r[3];\n"
    "    if (changed) {\n"
    "        dst[base + 2u] = r[2];\n"
    "        for (uint k = 0u; k < 4u; ++k) src[base + k] = r[k];\n"
    "    }\n"
    "    if (emitted) {\n"
    "        dst[base + 11u] = r[11]; dst[base + 12u] = r[12];\n"
    "        for (uint k = 14u; k < 17u; ++k) dst[base + k] = r[k];\n"
    "        src[base + 11u] = r[11]; src[base + 12u] = r[12];\n"
    "        for (uint k = 14u; k < 17u; ++k) src[base + k] = r[k];\n"
    "    }\n"
    // The draw record: what the four corners of the quad share, evaluated
    // here once instead of at each corner.
    "    uint d = i * 5u;\n"
    "    if (r[0].w <= 0.0 || r[2].x <= 0.0 || r[2].y <= 0.0) { draws[d + 4u] = vec4(r[2].zw, 0.0, 0.0); return; }\n"
    "    float age = clamp(1.0 - r[0].w / max(r[1].w, 1e-6), 0.0, 1.0);\n"
    "    vec4 types = src[base + 13u];\n"
    "    float size = max(0.0, curve(types.x, src[base + 9u], age)) * r[2].x;\n"
    // The middle keys' colours are read only where the keys make gradient()
    // use them: most particles fade from colour0 to colour3 alone.
    "    vec4 keys = src[base + 8u], c0 = src[base + 4u], c1 = c0, c2 = c0;\n"
    "    float t1 = clamp(keys.x, 0.0, 1.0), t2 = clamp(keys.y, 0.0, 1.0);\n"
    "    if (t1 > 0.0 && t1 < 1.0) {\n"
    "        c1 = src[base + 5u];\n"
    "        if (t2 > t1 && t2 < 1.0) c2 = src[base + 6u];\n"
    "    }\n"
    "    vec4 grad = gradient(c0, c1, c2, src[base + 7u], keys, age);\n"
    "    float alpha = clamp(curve(types.y, src[base + 10u], age), 0.0, 1.0) * r[2].y * clamp(grad.a, 0.0, 1.0);\n"
    "    vec3 right = uCamRight.xyz, up = uCamUp.xyz;\n"
    "#if ALIGNED\n"
    "    if (r[3].z > 0.5) {\n"
    "        vec3 view = safeNormalize(cross(right, up), vec3(0.0, 0.0, 1.0));\n"
    "        vec3 vd = safeNormalize(r[1].xyz, uCamUp.xyz);\n"
    "        up = safeNormalize(vd - view * dot(vd, view), uCamUp.xyz);\n"
    "        right = safeNormalize(cross(up, view), uCamRight.xyz);\n"
    "    }\n"
    "#endif\n"
    "    draws[d] = vec4(r[0].xyz, size);\n"
    "    draws[d + 1u] = vec4(right, cos(r[3].x));\n"
    "    draws[d + 2u] = vec4(up, sin(r[3].x));\n"
    "    draws[d + 3u] = vec4(grad.rgb, alpha);\n"
    "#if FOG\n"
    "    draws[d + 4u] = vec4(r[2].zw, baseFog(r[0].xyz), 1.0);\n"
    "#else\n"
    "    draws[d + 4u] = vec4(r[2].zw, 0.0, 1.0);\n"
    "#endif\n"
    "}\n";

// The step with the base fog, or without it for frames where no particle can
// have any: the factor is then 0 either way, and llvmpipe evaluates the
// fog's expressions for every particle even where its mode test skips them.
std::string ComputeText(bool fog, uint8_t stepParts) {
    const auto define = [](const char* name, bool on) {
        return std::string("#define ") + name + (on ? " 1\n" : " 0\n");
    };
    return std::string(VH_PFX_HEADER) + define("FOG", fog) + define("NOISE", stepParts & kStepNoise) +
           define("ALIGNED", stepParts & kStepVelocityAligned) + define("GROUND", stepParts & kStepGround) +
           kComputeBody;
}

// A corner of the quad of particle gl_VertexID / 6, from its draw record.
// The rotated corner and the world position are the reference program's
// expressions, so the quads rasterise to the same pixels.
const char* const kVertexText = VH_PFX_HEADER VH_PFX_CB0
    "layout(std430, binding = 2) readonly buffer Draws { vec4 draws[]; };\n"
    "layout(location = 0) uniform float uPass;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec2 vUv;\n"
    "layout(location = 1) out vec4 vCol;\n"
    "layout(location = 2) out vec2 vInfo;\n"  // texIndex, fog factor
    "const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),\n"
    "                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));\n"
    "void main() {\n"
    "    int b = gl_VertexID / 6 * 5;\n"
    "    vec2 c = kCorners[gl_VertexID % 6];\n"
    "    vec4 d4 = draws[b + 4];\n"
    // A particle of another pass's blend mode would have all its pixels
    // discarded: it is collapsed here instead, sparing the rasteriser.
    "    if (d4.w < 0.5 || abs(d4.y - uPass) > 0.5) {\n"
    "        gl_Position = vec4(0.0); vCol = vec4(0.0); vUv = vec2(0.0); vInfo = vec2(0.0); return;\n"
    "    }\n"
    "    vec4 d0 = draws[b], d1 = draws[b + 1], d2 = draws[b + 2];\n"
    "    float size = d0.w, cs = d1.w, sn = d2.w;\n"
    "    vec2 cr = vec2(c.x * cs - c.y * sn, c.x * sn + c.y * cs);\n"
    "    vUv = cr * 0.5 + 0.5;\n"
    "    vec3 wp = d0.xyz + d1.xyz * (cr.x * size) + d2.xyz * (cr.y * size);\n"
    "    gl_Position = uViewProj * vec4(wp, 1.0);\n"
    "    vCol = draws[b + 3];\n"
    "    vInfo = d4.xz;\n"
    "}\n";

// The draw as it was before the draw records: every corner evaluates its
// particle from the ring's records. Kept for the tests, which compare the
// two draws' pixels.
const char* const kReferenceVertexText = VH_PFX_HEADER VH_PFX_CB0
    "layout(std140, binding = 2) uniform PFX { vec4 uCamRight; vec4 uCamUp; };\n"
    "layout(std430, binding = 2) readonly buffer Particles { vec4 part[]; };\n"
    "layout(location = 0) uniform float uPass;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec2 vUv;\n"
    "layout(location = 1) out vec4 vCol;\n"
    "layout(location = 2) out vec3 vInfo;\n"  // texIndex, blendMode, fog factor
    "const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),\n"
    "                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));\n" VH_PFX_DRAW_FUNCTIONS
    "void main() {\n"
    "    int id = gl_VertexID / 6;\n"
    "    vec2 c = kCorners[gl_VertexID % 6];\n"
    "    int b = id * 21;\n"
    "    vec4 r0 = part[b], r2 = part[b + 2];\n"
    // A particle of another pass's blend mode would have all its pixels
    // discarded: it is collapsed here instead, sparing the rasteriser.
    "    if (r0.w <= 0.0 || r2.x <= 0.0 || r2.y <= 0.0 || abs(r2.w - uPass) > 0.5) {\n"
    "        gl_Position = vec4(0.0); vCol = vec4(0.0); vUv = vec2(0.0); vInfo = vec3(r2.zw, 0.0); return;\n"
    "    }\n"
    "    vec4 r1 = part[b + 1], r3 = part[b + 3];\n"
    "    vInfo = vec3(r2.z, r2.w, baseFog(r0.xyz));\n"
    "    float age = clamp(1.0 - r0.w / max(r1.w, 1e-6), 0.0, 1.0);\n"
    "    vec4 types = part[b + 13];\n"
    "    float size = max(0.0, curve(types.x, part[b + 9], age)) * r2.x;\n"
    "    vec4 c0 = part[b + 4], c1 = part[b + 5], c2 = part[b + 6], c3 = part[b + 7];\n"
    "    float t1 = clamp(part[b + 8].x, 0.0, 1.0), t2 = clamp(part[b + 8].y, 0.0, 1.0);\n"
    "    vec4 grad;\n"
    "    if (t1 <= 0.0 || t1 >= 1.0) grad = mix(c0, c3, age);\n"
    "    else if (t2 <= t1 || t2 >= 1.0) grad = age < t1 ? span(c0, c1, 0.0, t1, age) : span(c1, c3, t1, 1.0, age);\n"
    "    else if (age < t1) grad = span(c0, c1, 0.0, t1, age);\n"
    "    else if (age < t2) grad = span(c1, c2, t1, t2, age);\n"
    "    else grad = span(c2, c3, t2, 1.0, age);\n"
    "    float alpha = clamp(curve(types.y, part[b + 10], age), 0.0, 1.0) * r2.y * clamp(grad.a, 0.0, 1.0);\n"
    "    float cs = cos(r3.x), sn = sin(r3.x);\n"
    "    vec2 cr = vec2(c.x * cs - c.y * sn, c.x * sn + c.y * cs);\n"
    "    vUv = cr * 0.5 + 0.5;\n"
    "    vec3 right = uCamRight.xyz, up = uCamUp.xyz;\n"
    "    if (r3.z > 0.5) {\n"
    "        vec3 view = safeNormalize(cross(right, up), vec3(0.0, 0.0, 1.0));\n"
    "        vec3 vd = safeNormalize(r1.xyz, uCamUp.xyz);\n"
    "        up = safeNormalize(vd - view * dot(vd, view), uCamUp.xyz);\n"
    "        right = safeNormalize(cross(up, view), uCamRight.xyz);\n"
    "    }\n"
    "    vec3 wp = r0.xyz + right * (cr.x * size) + up * (cr.y * size);\n"
    "    gl_Position = uViewProj * vec4(wp, 1.0);\n"
    "    vCol = vec4(grad.rgb, alpha);\n"
    "}\n";

// The chain of texture samples into t for the slots in texSlots (bit k for
// slot k), the last one taken when k matches none before it.
std::string SampleChain(uint8_t texSlots) {
    std::string chain;
    int last = 7;
    while (last > 0 && !(texSlots & (1u << last))) --last;
    for (int k = 0; k <= last; ++k) {
        if (!(texSlots & (1u << k))) continue;
        const std::string sample = "t = textureGrad(uTex" + std::to_string(k) + ", vUv, dx, dy);\n";
        chain += k == last ? "    " + sample : "    if (k == " + std::to_string(k) + ") " + sample + "    else\n";
    }
    return chain;
}

#define VH_PFX_SAMPLERS                              \
    "layout(binding = 0) uniform sampler2D uTex0;\n" \
    "layout(binding = 1) uniform sampler2D uTex1;\n" \
    "layout(binding = 2) uniform sampler2D uTex2;\n" \
    "layout(binding = 3) uniform sampler2D uTex3;\n" \
    "layout(binding = 4) uniform sampler2D uTex4;\n" \
    "layout(binding = 5) uniform sampler2D uTex5;\n" \
    "layout(binding = 6) uniform sampler2D uTex6;\n" \
    "layout(binding = 7) uniform sampler2D uTex7;\n"

// GLSL 4.30 cannot index a sampler array by a per-particle value, so the
// texture is picked by a chain of branches; gradients are taken before it.
// llvmpipe runs every branch of the chain for every pixel, so what is the
// same for the whole frame is settled here instead: a frame whose live
// particles use fewer slots draws with a program whose chain holds only those
// (texSlots), and a frame without fog (fog off, or the debug view turning it
// off for particles) with a program that neither interpolates nor applies a
// fog factor, as one of 0 changes no colour. Other passes' particles are
// collapsed by the vertex program, so no pixel needs the pass test. All eight
// slots with fog is the program built at initialisation.
std::string PixelText(int pass, uint8_t texSlots, bool fog) {
    const bool choose = (texSlots & (texSlots - 1)) != 0;
    std::string text = std::string(VH_PFX_HEADER) + VH_PFX_CB0 + VH_PFX_SAMPLERS +
                       "layout(location = 0) in vec2 vUv;\n"
                       "layout(location = 1) in vec4 vCol;\n";
    if (choose || fog) text += "layout(location = 2) in vec2 vInfo;\n";  // texIndex, fog factor
    text +=
        "layout(location = 0) out vec4 oColor;\n"
        "void main() {\n"
        "    vec2 dx = dFdx(vUv), dy = dFdy(vUv);\n";
    if (choose) text += "    int k = clamp(int(floor(vInfo.x + 0.5)), 0, 7);\n";
    text += "    vec4 t;\n" + SampleChain(texSlots) + "    vec4 c = t * vCol;\n";
    if (fog) {
        text += "    float f = clamp(vInfo.y, 0.0, 1.0);\n";
        text += pass == 1 ? "    c.rgb *= 1.0 - f;\n" : "    c.rgb = mix(c.rgb, uFogColor.rgb, f);\n";
    }
    if (pass == 2) text += "    c.rgb *= c.a;\n";
    return text + "    oColor = c;\n}\n";
}

// The reference draw's pixel program, choosing among all eight slots.
std::string ReferencePixelText(int pass) {
    const std::string chain = SampleChain(kAllTexSlots);
    return std::string(VH_PFX_HEADER) + "#define PASS " + std::to_string(pass) + ".0\n" + VH_PFX_CB0 +
           VH_PFX_SAMPLERS
           "layout(location = 0) in vec2 vUv;\n"
           "layout(location = 1) in vec4 vCol;\n"
           "layout(location = 2) in vec3 vInfo;\n"
           "layout(location = 0) out vec4 oColor;\n"
           "void main() {\n"
           "    if (abs(vInfo.y - PASS) > 0.5) discard;\n"
           "    vec2 dx = dFdx(vUv), dy = dFdy(vUv);\n"
           "    int k = clamp(int(floor(vInfo.x + 0.5)), 0, 7);\n"
           "    vec4 t;\n" +
           chain +
           "    vec4 c = t * vCol;\n"
           "    float f = uShadeParams.z < 0.5 ? clamp(vInfo.z, 0.0, 1.0) : 0.0;\n"
           "    if (PASS < 0.5) c.rgb = mix(c.rgb, uFogColor.rgb, f);\n"
           "    else if (PASS < 1.5) c.rgb *= 1.0 - f;\n"
           "    else { c.rgb = mix(c.rgb, uFogColor.rgb, f); c.rgb *= c.a; }\n"
           "    oColor = c;\n"
           "}\n";
}

const char* const kPixelLabels[3] = {"GpuParticles PS(alpha)", "GpuParticles PS(add)", "GpuParticles PS(premul)"};

const char* const kRefusedText = "#version 430 core\nthis does not compile\n";

// A program, or 0 with the compiler's message logged under the label.
GLuint Compile(GLenum stage, const char* text, const char* label) {
    const char* source = ShaderMustFail(label) ? kRefusedText : text;
    const GLuint program = glCreateShaderProgramv(stage, 1, &source);
    GLint linked = GL_FALSE;
    if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    std::string message;
    if (program) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            message.resize(static_cast<size_t>(length));
            glGetProgramInfoLog(program, length, nullptr, message.data());
            message.resize(std::strlen(message.c_str()));
        }
        glDeleteProgram(program);
    }
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && (message.back() == ' ' || message.back() == '\r')) message.pop_back();
    if (!message.empty()) VYR_Log("GpuParticles %s compile failed: %s", label + 13, message.c_str());
    return 0;
}

// ---------------------------------------------------------------- initialisation

void DeletePrograms(VYR3D_DeviceState& s) {
    for (auto& [key, program] : s.particlePixelVariants)
        if (program) glDeleteProgram(program);
    s.particlePixelVariants.clear();
    for (auto& [key, program] : s.particleComputeVariants)
        if (program) glDeleteProgram(program);
    s.particleComputeVariants.clear();
    for (GLuint* p : {&s.particleCompute, &s.particleVertex, &s.particlePixel[0], &s.particlePixel[1],
                      &s.particlePixel[2], &s.particleReferenceVertex, &s.particleReferencePixel[0],
                      &s.particleReferencePixel[1], &s.particleReferencePixel[2]}) {
        if (*p) glDeleteProgram(*p);
        *p = 0;
    }
}

void DeleteBuffers(VYR3D_DeviceState& s) {
    GLuint names[] = {s.particleBuffers[0], s.particleBuffers[1], s.particleDraws,
                      s.particleCs0,        s.particlePfx,        s.particleQuadIndices};
    glDeleteBuffers(6, names);
    s.particleBuffers[0] = s.particleBuffers[1] = s.particleDraws = 0;
    s.particleCs0 = s.particlePfx = s.particleQuadIndices = 0;
    if (s.particleVertexArray) glDeleteVertexArrays(1, &s.particleVertexArray);
    s.particleVertexArray = 0;
}

bool CompileAll(VYR3D_DeviceState& s) {
    GLint vertexBlocks = 0;
    glGetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &vertexBlocks);
    if (vertexBlocks < 1) {
        VYR_Log("GpuParticles VS compile failed: %s", "vertex programs cannot read storage buffers");
        return false;
    }
    s.particleCompute = Compile(GL_COMPUTE_SHADER, ComputeText(true, kAllStepParts).c_str(), "GpuParticles CS");
    if (!s.particleCompute) return false;
    s.particleVertex = Compile(GL_VERTEX_SHADER, kVertexText, "GpuParticles VS");
    if (!s.particleVertex) return false;
    for (int i = 0; i < 3; ++i) {
        s.particlePixel[i] = Compile(GL_FRAGMENT_SHADER, PixelText(i, kAllTexSlots, true).c_str(), kPixelLabels[i]);
        if (!s.particlePixel[i]) return false;
    }
    return true;
}

GLuint MakeStorage(GLsizeiptr bytes, GLenum usage) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b);
    glBufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, usage);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return b;
}

// The vertex program makes corner v mod 6 of quad v / 6, and corners 3 and 4
// repeat corners 0 and 2: indexed, each quad's two triangles share those, and
// llvmpipe runs the program four times per quad instead of six.
void MakeQuadIndices(VYR3D_DeviceState& s) {
    glGenBuffers(1, &s.particleQuadIndices);
    if (!s.particleVertexArray || !s.particleQuadIndices) return;
    std::vector<uint32_t> indices(static_cast<size_t>(kParticleCount) * 6);
    const uint32_t corners[6] = {0, 1, 2, 0, 2, 5};
    for (size_t i = 0; i < static_cast<size_t>(kParticleCount); ++i)
        for (size_t k = 0; k < 6; ++k) indices[i * 6 + k] = static_cast<uint32_t>(i * 6 + corners[k]);
    glBindVertexArray(s.particleVertexArray);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.particleQuadIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
}

void ClearParticleBuffer(GLuint buffer) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glClearBufferData(GL_COPY_WRITE_BUFFER, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// The step leaves a record that is dead when it starts alone, draw record
// included: a slot written afresh must not keep its former occupant's.
void ClearDrawRecords(const VYR3D_DeviceState& s, int firstSlot, int count) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, s.particleDraws);
    glClearBufferSubData(GL_COPY_WRITE_BUFFER, GL_R8, static_cast<GLintptr>(firstSlot) * kDrawRecordBytes,
                         static_cast<GLsizeiptr>(count) * kDrawRecordBytes, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void MakeSoftDot(VYR3D_DeviceState& s) {
    const auto pixels = BuildSoftDot();
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 64, 64);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t);
        return;  // not fatal: slots 0 and 1 then sample nothing
    }
    s.softDotView = t;
}

bool InitGpuParticles(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (s.particlesReady) return true;
    if (s.particlesFailed || !device || !device->context) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!CompileAll(s)) {
        DeletePrograms(s);
        s.particlesFailed = true;
        return false;
    }
    DeleteBuffers(s);
    s.particleBuffers[0] = MakeStorage(kBufferBytes, GL_DYNAMIC_DRAW);
    s.particleBuffers[1] = MakeStorage(kBufferBytes, GL_DYNAMIC_DRAW);
    s.particleDraws = MakeStorage(kDrawRecordBytes * kParticleCount, GL_DYNAMIC_DRAW);
    s.particleCs0 = MakeStorage(80, GL_STREAM_DRAW);
    s.particlePfx = MakeStorage(32, GL_STREAM_DRAW);
    glGenVertexArrays(1, &s.particleVertexArray);
    MakeQuadIndices(s);
    if (glGetError() != GL_NO_ERROR || !s.particleBuffers[0] || !s.particleBuffers[1] || !s.particleDraws ||
        !s.particleCs0 || !s.particlePfx || !s.particleVertexArray || !s.particleQuadIndices) {
        DeleteBuffers(s);
        return false;  // tried again at the next call
    }
    ClearParticleBuffer(s.particleBuffers[0]);
    ClearParticleBuffer(s.particleBuffers[1]);
    ClearParticleBuffer(s.particleDraws);
    s.pingPong = 0;
    s.ringHead = 0;
    s.particlesReady = true;
    if (!s.softDotView) MakeSoftDot(s);
    if (!s.secondDefaultView) s.secondDefaultView = s.softDotView;
    if (!gParticlesLogged) {
        gParticlesLogged = true;
        VYR_Log("GpuParticles: initialized OK");
    }
    return true;
}

// The state of a device whose particle system is built; null otherwise.
VYR3D_DeviceState* ParticlesOf(GraphicsDevice* device) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    return s && InitGpuParticles(*s, device) ? s : nullptr;
}

// ---------------------------------------------------------------- spawning

void Upload(VYR3D_DeviceState& s, GraphicsDevice* device, int firstSlot, const float* records, int count) {
    if (count <= 0) return;
    const GLintptr offset = static_cast<GLintptr>(firstSlot) * kRecordBytes;
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(count) * kRecordBytes;
    for (GLuint buffer : s.particleBuffers) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, offset, bytes, records);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    ClearDrawRecords(s, firstSlot, count);
    s.bytesUploaded += 2 * static_cast<int64_t>(bytes);
    if (gUploadRecorder) gUploadRecorder(ParticleUpload{device, firstSlot, count});
}

void WriteUniform(VYR3D_DeviceState& s, GLuint buffer, const void* data, GLsizeiptr bytes) {
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    glBufferData(GL_UNIFORM_BUFFER, bytes, data, GL_STREAM_DRAW);  // orphans the old contents
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    s.bytesUploaded += bytes;
}

// The pass's pixel program for the texture slots in use and the fog, built
// on first use; the full one when building fails.
GLuint PixelProgram(VYR3D_DeviceState& s, int pass, uint8_t texSlots, bool fog) {
    if (texSlots == 0) texSlots = kAllTexSlots;
    if (texSlots == kAllTexSlots && fog) return s.particlePixel[pass];
    const uint32_t key = (fog ? 1u << 10 : 0u) | static_cast<uint32_t>(pass) << 8 | texSlots;
    auto it = s.particlePixelVariants.find(key);
    if (it == s.particlePixelVariants.end())
        it = s.particlePixelVariants
                 .emplace(key, Compile(GL_FRAGMENT_SHADER, PixelText(pass, texSlots, fog).c_str(), kPixelLabels[pass]))
                 .first;
    return it->second ? it->second : s.particlePixel[pass];
}

// Whether a particle's fog factor can be other than 0 this frame: the base
// fog's mode and the debug view as CB0 gives them to the step.
bool ParticleFogOn(const VYR3D_DeviceState& s) {
    return s.fogEnabled && s.fogMode >= 1 && static_cast<float>(s.debugMode) < 0.5f;
}

// The step for this frame's fog and the parts of the step the live particles
// can take, built on first use; the full one when building fails.
GLuint ComputeProgram(VYR3D_DeviceState& s, bool fog, uint8_t stepParts) {
    if (fog && stepParts == kAllStepParts) return s.particleCompute;
    const uint32_t key = (fog ? 1u << 8 : 0u) | stepParts;
    auto it = s.particleComputeVariants.find(key);
    if (it == s.particleComputeVariants.end())
        it = s.particleComputeVariants
                 .emplace(key, Compile(GL_COMPUTE_SHADER, ComputeText(fog, stepParts).c_str(), "GpuParticles CS"))
                 .first;
    return it->second ? it->second : s.particleCompute;
}

// The reference draw's programs, built on first use; false if one fails.
bool ReferencePrograms(VYR3D_DeviceState& s) {
    if (!s.particleReferenceVertex)
        s.particleReferenceVertex = Compile(GL_VERTEX_SHADER, kReferenceVertexText, "GpuParticles VS");
    for (int pass = 0; pass < 3; ++pass)
        if (!s.particleReferencePixel[pass])
            s.particleReferencePixel[pass] =
                Compile(GL_FRAGMENT_SHADER, ReferencePixelText(pass).c_str(), kPixelLabels[pass]);
    return s.particleReferenceVertex && s.particleReferencePixel[0] && s.particleReferencePixel[1] &&
           s.particleReferencePixel[2];
}

void BindParticleUnit(GLuint unit, GLuint texture, GLuint sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(unit, sampler);
}

GLuint ParticleTextureView(const VYR_Texture* t) { return t ? t->texture : 0; }

}  // namespace

void VYR3D_GpuParticlesSpawnBurst(GraphicsDevice* device, const VYR3D_GpuParticleBurst* burst) {
    if (!burst) return;
    VYR3D_DeviceState* s = ParticlesOf(device);
    if (!s || burst->count < 1) return;
    s->particlesSpawned = true;
    const int n = std::min(burst->count, kParticleCount);
    const int first = std::min(kParticleCount - s->ringHead, n);
    const std::vector<float> records = BuildParticleRecords(*burst, n, s->rngState);
    s->particleSpans.Write(s->ringHead, n, SpanInfoOf(records.data(), n));
    Upload(*s, device, s->ringHead, records.data(), first);
    Upload(*s, device, 0, records.data() + static_cast<size_t>(first) * kParticleFloats, n - first);
    // The remainder first, so a count near 2^31 cannot overflow the sum.
    s->ringHead = (s->ringHead + burst->count % kParticleCount) % kParticleCount;
}

// ---------------------------------------------------------------- update and draw

void VYR3D_GpuParticlesUpdateAndDraw(GraphicsDevice* device, VYR_Texture* texture0, VYR_Texture* texture1, float dt,
                                     float rightX, float rightY, float rightZ, float upX, float upY, float upZ,
                                     float gravityX, float gravityY, float gravityZ, float reserved) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    if (!s || !(s->particlesReady || s->particlesSpawned)) return;
    if (!InitGpuParticles(*s, device)) return;
    // Dead records neither move nor draw: only the slots that may hold a live
    // particle are stepped and drawn, and nothing while there are none.
    if (!s->particleSpans.AnyLive()) return;
    const std::vector<ParticleSpans::Run> runs = gRunsOverride.empty() ? s->particleSpans.LiveRuns() : gRunsOverride;
    // A pass whose blend mode no live particle has would only collapse every
    // quad it draws.
    const uint8_t passes = gRunsOverride.empty() ? s->particleSpans.LiveBlendModes() : kAllBlendModes;
    const uint8_t texSlots = gRunsOverride.empty() ? s->particleSpans.LiveTexSlots() : kAllTexSlots;
    const uint8_t stepParts = gRunsOverride.empty() ? s->particleSpans.LiveStepParts() : kAllStepParts;
    FlushPendingBatches(*s, device);

    const bool reference = gReferenceDraw && ReferencePrograms(*s);
    float cs0[20] = {dt, gravityX, gravityY, gravityZ, reserved};
    const uint32_t count = kParticleCount;
    std::memcpy(&cs0[8], &count, 4);
    const float axes[8] = {rightX, rightY, rightZ, 0, upX, upY, upZ, 0};
    std::memcpy(&cs0[12], axes, sizeof axes);
    WriteUniform(*s, s->particleCs0, cs0, sizeof cs0);
    // The step's draw records take the fog and the debug view from CB0.
    UploadFrameConstants(*s, device);

    const GLuint source = s->particleBuffers[s->pingPong];
    const GLuint destination = s->particleBuffers[1 - s->pingPong];
    const bool fog = ParticleFogOn(*s);
    const GLuint compute = ComputeProgram(*s, fog, stepParts);
    glUseProgram(compute);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s->cb0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kCs0Binding, s->particleCs0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, source);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, destination);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDrawStorageBinding, s->particleDraws);
    for (const ParticleSpans::Run& run : runs) {
        glProgramUniform2ui(compute, 0, static_cast<GLuint>(run.first), static_cast<GLuint>(run.first + run.count));
        glDispatchCompute(static_cast<GLuint>((run.count + 255) / 256), 1, 1);
    }
    // GL does not order the draw's reads (nor later buffer updates) after the
    // dispatch's writes by itself.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDrawStorageBinding, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kCs0Binding, 0);
    glUseProgram(0);
    s->pingPong = 1 - s->pingPong;
    // Slots whose particles all died in this step leave the step from now on:
    // the source still holds them alive, and would be the current buffer for
    // them every other frame.
    const std::vector<ParticleSpans::Run> died = s->particleSpans.Step(dt);
    if (!died.empty()) {
        glBindBuffer(GL_COPY_READ_BUFFER, destination);
        glBindBuffer(GL_COPY_WRITE_BUFFER, source);
        for (const ParticleSpans::Run& run : died) {
            const GLintptr offset = static_cast<GLintptr>(run.first) * kRecordBytes;
            glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, offset, offset,
                                static_cast<GLsizeiptr>(run.count) * kRecordBytes);
        }
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }

    // Core GL draws nothing without a vertex array, even an empty one.
    glBindVertexArray(s->particleVertexArray);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s->cb0);
    if (reference) {
        WriteUniform(*s, s->particlePfx, axes, sizeof axes);
        glBindBufferBase(GL_UNIFORM_BUFFER, kPfxBinding, s->particlePfx);
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDrawStorageBinding, reference ? destination : s->particleDraws);
    const GLuint vertex = reference ? s->particleReferenceVertex : s->particleVertex;
    glBindProgramPipeline(s->programPipeline);
    glUseProgramStages(s->programPipeline, GL_VERTEX_SHADER_BIT, vertex);

    GLuint views[8] = {};
    views[0] = ParticleTextureView(texture0) ? ParticleTextureView(texture0) : s->softDotView;
    const GLuint second = ParticleTextureView(texture1 ? texture1 : texture0);
    views[1] = second ? second : s->secondDefaultView;
    for (int k = 2; k < 8; ++k) views[k] = s->particleTextureSlots[k];
    for (GLuint unit = 0; unit < 8; ++unit) BindParticleUnit(unit, views[unit], s->samplerClamp);
    glActiveTexture(GL_TEXTURE0);

    const Depth depth = s->depthTest ? Depth::TestNoWrite : Depth::Off;
    const Blend blends[3] = {Blend::Alpha, Blend::Additive, Blend::Premultiplied};
    for (int pass = 0; pass < 3; ++pass) {
        if (!(passes & (1u << pass))) continue;
        glProgramUniform1f(vertex, 0, static_cast<float>(pass));
        glUseProgramStages(s->programPipeline, GL_FRAGMENT_SHADER_BIT,
                           reference ? s->particleReferencePixel[pass] : PixelProgram(*s, pass, texSlots, fog));
        ApplyFixedState(blends[pass], depth, Raster::World);
        for (const ParticleSpans::Run& run : runs) {
            if (gEveryCorner)
                glDrawArrays(GL_TRIANGLES, run.first * 6, run.count * 6);
            else
                glDrawElements(GL_TRIANGLES, run.count * 6, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(run.first) * 6 * 4));
            ++s->drawCalls;
        }
    }

    for (GLuint unit = 0; unit < 8; ++unit) BindParticleUnit(unit, 0, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kDrawStorageBinding, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kPfxBinding, 0);
    glBindVertexArray(0);
}

// ---------------------------------------------------------------- textures, reset and release

// A GL texture is its own view, so only a null handle or a full table fails.
int VYR3D_GpuParticlesRegisterTexture(GraphicsDevice* device, VYR_Texture* texture) {
    VYR3D_DeviceState* s = ReadyDeviceState(device);
    const GLuint view = ParticleTextureView(texture);
    if (!s || !view) return -1;
    for (int k = 2; k < 8; ++k)
        if (s->particleTextureSlots[k] == view) return k;
    for (int k = 2; k < 8; ++k)
        if (!s->particleTextureSlots[k]) {
            s->particleTextureSlots[k] = view;
            return k;
        }
    return -1;
}

void VYR3D_GpuParticlesReset(GraphicsDevice* device) {
    VYR3D_DeviceState* s = ParticlesOf(device);
    if (!s) return;
    FlushPendingBatches(*s, device);
    ClearParticleBuffer(s->particleBuffers[0]);
    ClearParticleBuffer(s->particleBuffers[1]);
    ClearParticleBuffer(s->particleDraws);
    s->pingPong = 0;
    s->ringHead = 0;
    s->rngState = kParticleSeed;
    s->particleSpans.Clear();
}

namespace vh::render3d {

void ReleaseParticles(VYR3D_DeviceState& s) {
    DeletePrograms(s);
    DeleteBuffers(s);
    if (s.softDotView) glDeleteTextures(1, &s.softDotView);
    s.softDotView = s.secondDefaultView = 0;
    std::fill(std::begin(s.particleTextureSlots), std::end(s.particleTextureSlots), 0u);
    s.particlesReady = s.particlesSpawned = false;
    s.particleSpans.Clear();
}

// ---------------------------------------------------------------- test seams

void SetParticleUploadRecorder(std::function<void(const ParticleUpload&)> recorder) {
    gUploadRecorder = std::move(recorder);
}

void SetParticleRunsOverride(std::vector<ParticleSpans::Run> runs) { gRunsOverride = std::move(runs); }

void SetParticleEveryCorner(bool everyCorner) { gEveryCorner = everyCorner; }

void SetParticleReferenceDraw(bool reference) { gReferenceDraw = reference; }

std::vector<float> ReadParticleBuffer(GraphicsDevice* device, int buffer, int firstSlot, int count) {
    VYR3D_DeviceState* s = ParticlesOf(device);
    if (!s || buffer < 0 || buffer > 1 || firstSlot < 0 || count <= 0 || firstSlot + count > kParticleCount) return {};
    std::vector<float> out(static_cast<size_t>(count) * kParticleFloats);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBuffer(GL_COPY_READ_BUFFER, s->particleBuffers[buffer]);
    glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(firstSlot) * kRecordBytes,
                       static_cast<GLsizeiptr>(count) * kRecordBytes, out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

void WriteParticleBuffer(GraphicsDevice* device, int buffer, int firstSlot, const std::vector<float>& records) {
    VYR3D_DeviceState* s = ParticlesOf(device);
    const int count = static_cast<int>(records.size() / kParticleFloats);
    if (!s || buffer < 0 || buffer > 1 || firstSlot < 0 || count <= 0 || firstSlot + count > kParticleCount) return;
    // The other buffer too, as a spawn writes both: the step leaves the rows
    // it never changes as the destination holds them.
    for (const int b : {buffer, 1 - buffer}) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, s->particleBuffers[b]);
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(firstSlot) * kRecordBytes,
                        static_cast<GLsizeiptr>(count) * kRecordBytes, records.data());
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    ClearDrawRecords(*s, firstSlot, count);
    // Records of any life at all.
    ParticleSpanInfo any;
    any.forever = true;
    any.texSlots = kAllTexSlots;
    any.blendModes = kAllBlendModes;
    any.stepParts = kAllStepParts;
    s->particleSpans.Write(firstSlot, count, any);
}

}  // namespace vh::render3d
