// GLSL 430 texts of the 3D layer. Each is compiled alone as a separable
// program; a vertex and a pixel program are paired per draw in a program
// pipeline. Varyings use fixed locations so any vertex program matches any
// pixel program. Uniform blocks are std140 at the bindings the upload uses.
#include "render3d/device3d_shaders.h"

namespace vh::render3d {
namespace {

// GLSL wants #version ahead of everything but comments and white space, so this literal comes
// first in each text. A variant's #defines follow it and must precede VH_GLSL_SURFACE, whose
// #ifdefs test them. The closing newline ends the directive; without it the next literal would
// join the same line.
#define VH_GLSL_HEADER "#version 430 core\n"

// Shared by the vertex texts and the surface texts, so a change here reaches both stages and the
// code that fills the buffer. Only mat4 and vec4 members are used, which std140 packs without
// padding: the three matrices take bytes 0 to 191, uShadowParams starts at 192, uCamPos at 240,
// uFogVolCount at 304 and the volume arrays at 320. Five arrays of four vec4 bring the block to
// 640 bytes. Adding a member anywhere but at the end moves the offsets of those after it.
#define VH_GLSL_CB0                                                                \
    "layout(std140, binding = 0) uniform CB0 {\n"                                  \
    "    mat4 uViewProj; mat4 uModel; mat4 uLightViewProj;\n"                      \
    "    vec4 uShadowParams; vec4 uLightDir; vec4 uShadeParams; vec4 uCamPos;\n"   \
    "    vec4 uFogColor; vec4 uFogParams0; vec4 uFogParams1; vec4 uFogVolCount;\n" \
    "    vec4 uFogVolCenter[4]; vec4 uFogVolHalf[4]; vec4 uFogVolColor[4];\n"      \
    "    vec4 uFogVolParams0[4]; vec4 uFogVolParams1[4];\n"                        \
    "};\n"

// The 2D device keeps this bound: +1 while the target stores its top row
// first, -1 while it is the window (bottom row first), so window-space
// derivatives and shadow-map rows keep one orientation on both.
#define VH_GLSL_TARGET_ROWS "layout(std140, binding = 6) uniform TargetRows { vec4 uRowSign; };\n"

// A separable program has to redeclare gl_PerVertex before it writes gl_Position. Output locations
// 0 to 3 must agree in number and type with the inputs of VH_GLSL_SURFACE, because the stages are
// linked apart and meet by location, not by name. Locations 4 and 5 are left for the normal and
// tangent of VH_GLSL_NT_VS_BODY. Inputs are numbered separately, so aPos at 0 does not clash with
// vUv at 0.
#define VH_GLSL_VS_IO                           \
    "out gl_PerVertex { vec4 gl_Position; };\n" \
    "layout(location = 0) in vec3 aPos;\n"      \
    "layout(location = 0) out vec2 vUv;\n"      \
    "layout(location = 1) out vec4 vCol;\n"     \
    "layout(location = 2) out vec4 vSh;\n"      \
    "layout(location = 3) out vec3 vWpos;\n"

// Skinning: a joint past the palette adds nothing, as a read past the end of
// a constant buffer gives zero.
#define VH_GLSL_SKIN                                                  \
    "layout(std140, binding = 1) uniform CB1 { mat4 uSkin[128]; };\n" \
    "layout(location = 5) in uvec4 aJoints;\n"                        \
    "layout(location = 6) in vec4 aWeights;\n"                        \
    "vec4 skin(vec4 v) {\n"                                           \
    "    vec4 r = vec4(0.0);\n"                                       \
    "    for (int k = 0; k < 4; ++k) {\n"                             \
    "        uint j = aJoints[k];\n"                                  \
    "        if (j < 128u) r += aWeights[k] * (uSkin[j] * v);\n"      \
    "    }\n"                                                         \
    "    return r;\n"                                                 \
    "}\n"

// Vertex stage for meshes without normals. The world position is computed once and used three
// ways: for the clip position, for the light-space position in vSh and as vWpos, from which the
// pixel stage takes light distances, fog and the face normal. vSh is passed on undivided, since
// the divide by w has to happen per pixel after interpolation. It writes no vN or vT, so it
// belongs with the pixel texts built without NT.
const char* const kWorldVSText = VH_GLSL_HEADER VH_GLSL_CB0 VH_GLSL_VS_IO
    "layout(location = 1) in vec2 aUv;\n"
    "layout(location = 2) in vec4 aCol;\n"
    "void main() {\n"
    "    vec4 wp = uModel * vec4(aPos, 1.0);\n"
    "    gl_Position = uViewProj * wp;\n"
    "    vUv = aUv; vCol = aCol; vSh = uLightViewProj * wp; vWpos = wp.xyz;\n"
    "}\n";

// The shadow programs pass uv on as well, so the alpha-tested caster reads
// the texture where the colour draw does.
// The map is drawn under the clip origin of the target bound around it; the
// row sign keeps its first row at the light's top, where the lookup reads it.
const char* const kShadowVSText = VH_GLSL_HEADER VH_GLSL_CB0 VH_GLSL_TARGET_ROWS
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aUv;\n"
    "layout(location = 0) out vec2 vUv;\n"
    "void main() {\n"
    "    gl_Position = uLightViewProj * (uModel * vec4(aPos, 1.0));\n"
    "    gl_Position.y *= uRowSign.x;\n"
    "    vUv = aUv;\n"
    "}\n";

// Skins in model space before uModel, in the same order as kSkinnedNTVSText, so the caster's
// outline matches the mesh drawn in colour. skin() sums up to four joint matrices by weight and
// does not rescale the weights: they should add up to 1, which keeps w at 1 when the joint
// matrices are affine. Two joints at 0.5 each give the midpoint of their two results. aJoints is
// an unsigned integer input, so its array must be set up with the integer attribute call.
const char* const kSkinnedShadowVSText = VH_GLSL_HEADER VH_GLSL_CB0 VH_GLSL_TARGET_ROWS VH_GLSL_SKIN
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aUv;\n"
    "layout(location = 0) out vec2 vUv;\n"
    "void main() {\n"
    "    gl_Position = uLightViewProj * (uModel * skin(vec4(aPos, 1.0)));\n"
    "    gl_Position.y *= uRowSign.x;\n"
    "    vUv = aUv;\n"
    "}\n";

// Must come after VH_GLSL_CB0 and VH_GLSL_VS_IO, whose uniforms and outputs emit() uses. emit()
// takes the position, normal and tangent in model space, already skinned where needed, so the
// plain and skinned programs share one path to the outputs. mat3(uModel) leaves the translation
// out of the directions. Their lengths are not restored here; the pixel stage normalizes after
// interpolation. aTangent.w is no part of the direction: it passes through untouched, as its sign
// picks the side of the bitangent.
#define VH_GLSL_NT_VS_BODY                                                     \
    "layout(location = 1) in vec2 aUv;\n"                                      \
    "layout(location = 2) in vec4 aCol;\n"                                     \
    "layout(location = 3) in vec3 aNormal;\n"                                  \
    "layout(location = 4) in vec4 aTangent;\n"                                 \
    "layout(location = 4) out vec3 vN;\n"                                      \
    "layout(location = 5) out vec4 vT;\n"                                      \
    "void emit(vec4 mp, vec3 n, vec3 t) {\n"                                   \
    "    vec4 wp = uModel * mp;\n"                                             \
    "    gl_Position = uViewProj * wp;\n"                                      \
    "    vUv = aUv; vCol = aCol; vSh = uLightViewProj * wp; vWpos = wp.xyz;\n" \
    "    vN = mat3(uModel) * n;\n"                                             \
    "    vT = vec4(mat3(uModel) * t, aTangent.w);\n"                           \
    "}\n"

// The unskinned case hands the attributes straight to emit(). The position gets w = 1 so that
// uModel's translation applies.
const char* const kWorldNTVSText = VH_GLSL_HEADER VH_GLSL_CB0 VH_GLSL_VS_IO VH_GLSL_NT_VS_BODY
    "void main() { emit(vec4(aPos, 1.0), aNormal, aTangent.xyz); }\n";

// The position is skinned with w = 1 and the two directions with w = 0, so a joint's translation
// moves the vertex but leaves its normal and tangent alone. For a joint that only shifts by (5, 0,
// 0), the position gains 5 in x while the normal stays as it was. VH_GLSL_SKIN takes inputs 5 and
// 6 and uniform binding 1, clear of the inputs 0 to 4 used by the other macros.
const char* const kSkinnedNTVSText = VH_GLSL_HEADER VH_GLSL_CB0 VH_GLSL_VS_IO VH_GLSL_SKIN VH_GLSL_NT_VS_BODY
    "void main() {\n"
    "    emit(skin(vec4(aPos, 1.0)), skin(vec4(aNormal, 0.0)).xyz, skin(vec4(aTangent.xyz, 0.0)).xyz);\n"
    "}\n";

// The surface program; the variant's #defines pick base colour, alpha test,
// normal source and fog volumes.
#define VH_GLSL_SURFACE                                                                                              \
    VH_GLSL_CB0                                                                                                      \
    VH_GLSL_TARGET_ROWS                                                                                              \
    "layout(std140, binding = 3) uniform CB2 {\n"                                                                    \
    "    vec4 uPointLightCount; vec4 uPointLightPosRange[8]; vec4 uPointLightColorIntensity[8];\n"                   \
    "};\n"                                                                                                           \
    "layout(std140, binding = 4) uniform CB3 {\n"                                                                    \
    "    vec4 uSpotLightCount; vec4 uSpotLightPosRange[8]; vec4 uSpotLightDirOuterCos[8];\n"                         \
    "    vec4 uSpotLightColorIntensity[8]; vec4 uSpotLightInnerCosPad[8];\n"                                         \
    "};\n"                                                                                                           \
    "layout(binding = 0) uniform sampler2D uTex;\n"                                                                  \
    "layout(binding = 1) uniform sampler2DShadow uShadow;\n"                                                         \
    "layout(binding = 2) uniform sampler2D uNorm;\n"                                                                 \
    "layout(location = 0) in vec2 vUv;\n"                                                                            \
    "layout(location = 1) in vec4 vCol;\n"                                                                           \
    "layout(location = 2) in vec4 vSh;\n"                                                                            \
    "layout(location = 3) in vec3 vWpos;\n"                                                                          \
    "#ifdef NT\n"                                                                                                    \
    "layout(location = 4) in vec3 vN;\n"                                                                             \
    "layout(location = 5) in vec4 vT;\n"                                                                             \
    "#endif\n"                                                                                                       \
    "layout(location = 0) out vec4 oColor;\n"                                                                        \
    "vec3 safeNormalize(vec3 v, vec3 f) { float d = dot(v, v); return d > 1e-10 ? v * inversesqrt(d) : f; }\n"       \
    "float fogFactor(float mode, float d, float start, float end, float density, vec4 hp) {\n"                       \
    "    float fdLin = clamp((d - start) / max(end - start, 1e-6), 0.0, 1.0);\n"                                     \
    "    float fdExp = 1.0 - exp(-max(0.0, d - start) * max(density, 0.0));\n"                                       \
    "    float h = hp.w > 0.5 ? vWpos.z : vWpos.y;\n"                                                                \
    "    float fh = pow(clamp((h - hp.x) / max(hp.y - hp.x, 1e-6), 0.0, 1.0), max(hp.z, 1e-6));\n"                   \
    "    float f;\n"                                                                                                 \
    "    if (mode < 1.5) f = fdLin;\n"                                                                               \
    "    else if (mode < 2.5) f = fdExp;\n"                                                                          \
    "    else if (mode < 3.5) f = fh;\n"                                                                             \
    "    else if (mode < 4.5) f = 1.0 - (1.0 - fdLin) * (1.0 - fh);\n"                                               \
    "    else f = 1.0 - (1.0 - fdExp) * (1.0 - fh);\n"                                                               \
    "    return clamp(f, 0.0, 1.0);\n"                                                                               \
    "}\n"                                                                                                            \
    "float shadowFactor() {\n"                                                                                       \
    "    if (uShadowParams.x <= 0.0001 || uShadowParams.z < 0.5) return 1.0;\n"                                      \
    "    if (vSh.w <= 1e-6) return 1.0;\n"                                                                           \
    "    vec3 p = vSh.xyz / vSh.w;\n"                                                                                \
    "    float u = p.x * 0.5 + 0.5, v = -p.y * 0.5 + 0.5;\n"                                                         \
    "    if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0) return 1.0;\n"                                                \
    "    float d = p.z;\n"                                                                                           \
    "    if (d < 0.0 || d > 1.0) d = d * 0.5 + 0.5;\n"                                                               \
    "    d = clamp(d - uShadowParams.y, 0.0, 1.0);\n"                                                                \
    "    return textureLod(uShadow, vec3(u, v, d), 0.0);\n"                                                          \
    "}\n"                                                                                                            \
    "vec3 lights(vec3 n) {\n"                                                                                        \
    "    vec3 sum = vec3(0.0);\n"                                                                                    \
    "    int pc = int(clamp(floor(uPointLightCount.x + 0.5), 0.0, 8.0));\n"                                          \
    "    for (int i = 0; i < pc; ++i) {\n"                                                                           \
    "        vec3 toL = uPointLightPosRange[i].xyz - vWpos; float dist = length(toL);\n"                             \
    "        float range = max(0.05, uPointLightPosRange[i].w);\n"                                                   \
    "        if (dist >= range) continue;\n"                                                                         \
    "        vec3 L = dist <= 1e-6 ? vec3(0.0, 1.0, 0.0) : toL / dist;\n"                                            \
    "        float k = clamp(dot(n, L), 0.0, 1.0) * clamp(1.0 - dist / range, 0.0, 1.0);\n"                          \
    "        sum += uPointLightColorIntensity[i].rgb * uPointLightColorIntensity[i].w * k;\n"                        \
    "    }\n"                                                                                                        \
    "    int sc = int(clamp(floor(uSpotLightCount.x + 0.5), 0.0, 8.0));\n"                                           \
    "    for (int i = 0; i < sc; ++i) {\n"                                                                           \
    "        vec3 toL = uSpotLightPosRange[i].xyz - vWpos; float dist = length(toL);\n"                              \
    "        float range = max(0.05, uSpotLightPosRange[i].w);\n"                                                    \
    "        if (dist >= range) continue;\n"                                                                         \
    "        vec3 L = dist <= 1e-6 ? vec3(0.0, 1.0, 0.0) : toL / dist;\n"                                            \
    "        vec3 sd = safeNormalize(uSpotLightDirOuterCos[i].xyz, vec3(0.0, -1.0, 0.0));\n"                         \
    "        float cd = dot(sd, -L); float outer = uSpotLightDirOuterCos[i].w;\n"                                    \
    "        float inner = max(outer, uSpotLightInnerCosPad[i].x);\n"                                                \
    "        if (cd <= outer) continue;\n"                                                                           \
    "        float cone = clamp((cd - outer) / max(inner - outer, 1e-4), 0.0, 1.0);\n"                               \
    "        float k = clamp(dot(n, L), 0.0, 1.0) * clamp(1.0 - dist / range, 0.0, 1.0) * cone;\n"                   \
    "        sum += uSpotLightColorIntensity[i].rgb * uSpotLightColorIntensity[i].w * k;\n"                          \
    "    }\n"                                                                                                        \
    "    return sum;\n"                                                                                              \
    "}\n"                                                                                                            \
    "vec3 fogVolumes(vec3 c) {\n"                                                                                    \
    "    float count = floor(uFogVolCount.x + 0.5);\n"                                                               \
    "    if (count <= 0.0) return c;\n"                                                                              \
    "    vec3 ro = uCamPos.xyz; vec3 delta = vWpos - ro; float segLen = length(delta);\n"                            \
    "    if (segLen <= 1e-6) return c;\n"                                                                            \
    "    vec3 rd = delta / segLen;\n"                                                                                \
    "    for (int i = 0; i < int(min(count, 4.0)); ++i) {\n"                                                         \
    "        if (uFogVolParams0[i].w <= 0.5) continue;\n"                                                            \
    "        vec3 lo = uFogVolCenter[i].xyz - uFogVolHalf[i].xyz, hi = uFogVolCenter[i].xyz + uFogVolHalf[i].xyz;\n" \
    "        float t0 = 0.0, t1 = segLen; bool outside = false;\n"                                                   \
    "        for (int a = 0; a < 3; ++a) {\n"                                                                        \
    "            if (abs(rd[a]) < 1e-6) { if (ro[a] < lo[a] || ro[a] > hi[a]) outside = true; }\n"                   \
    "            else {\n"                                                                                           \
    "                float tn = (lo[a] - ro[a]) / rd[a], tf = (hi[a] - ro[a]) / rd[a];\n"                            \
    "                if (tn > tf) { float tmp = tn; tn = tf; tf = tmp; }\n"                                          \
    "                t0 = max(t0, tn); t1 = min(t1, tf); if (t0 > t1) outside = true;\n"                             \
    "            }\n"                                                                                                \
    "        }\n"                                                                                                    \
    "        float len = outside ? 0.0 : max(0.0, t1 - t0);\n"                                                       \
    "        float e = max(0.0, uFogVolHalf[i].w);\n"                                                                \
    "        if (e > 1e-6) len = len >= 2.0 * e ? max(0.0, len - e) : len * len / max(4.0 * e, 1e-6);\n"             \
    "        if (len > 1e-4) {\n"                                                                                    \
    "            vec4 p0 = uFogVolParams0[i];\n"                                                                     \
    "            float f = fogFactor(p0.w, len, p0.x, p0.y, p0.z, uFogVolParams1[i]);\n"                             \
    "            c = mix(c, uFogVolColor[i].rgb, clamp(f, 0.0, 1.0));\n"                                             \
    "        }\n"                                                                                                    \
    "    }\n"                                                                                                        \
    "    return c;\n"                                                                                                \
    "}\n"                                                                                                            \
    "void main() {\n"                                                                                                \
    "#ifdef TEXTURED\n"                                                                                              \
    "    vec4 tex = texture(uTex, vUv);\n"                                                                           \
    "#ifdef ALPHA_TEST\n"                                                                                            \
    "    if (tex.a < 0.5) discard;\n"                                                                                \
    "#endif\n"                                                                                                       \
    "    vec4 c = tex * vCol;\n"                                                                                     \
    "#else\n"                                                                                                        \
    "    vec4 c = vCol;\n"                                                                                           \
    "#endif\n"                                                                                                       \
    "#ifdef NT\n"                                                                                                    \
    "    vec3 n = safeNormalize(vN, vec3(0.0, 1.0, 0.0));\n"                                                         \
    "    vec3 T = safeNormalize(vT.xyz - n * dot(n, vT.xyz), vec3(1.0, 0.0, 0.0));\n"                                \
    "    vec3 B = cross(n, T) * (vT.w < 0.0 ? -1.0 : 1.0);\n"                                                        \
    "    if (uShadeParams.w > 0.5) {\n"                                                                              \
    "        vec3 m = texture(uNorm, vUv).rgb * 2.0 - 1.0;\n"                                                        \
    "        n = safeNormalize(m.x * T + m.y * B + m.z * n, n);\n"                                                   \
    "    }\n"                                                                                                        \
    "#else\n"                                                                                                        \
    "    vec3 n = safeNormalize(cross(dFdy(vWpos), dFdx(vWpos)) * uRowSign.x, vec3(0.0, 1.0, 0.0));\n"               \
    "#endif\n"                                                                                                       \
    "    vec3 L = safeNormalize(-uLightDir.xyz, vec3(0.0, -1.0, 0.0));\n"                                            \
    "    float ndotl = clamp(abs(dot(n, L)), 0.0, 1.0);\n"                                                           \
    "    float s = shadowFactor();\n"                                                                                \
    "    float shadowMul = mix(1.0 - uShadowParams.x, 1.0, s);\n"                                                    \
    "    if (uShadeParams.z > 0.5 && uShadeParams.z < 1.5) { oColor = vec4(s, s, s, 1.0); return; }\n"               \
    "    if (uShadeParams.z > 1.5 && uShadeParams.z < 2.5) { oColor = vec4(vCol.rgb, 1.0); return; }\n"              \
    "    float ambient = clamp(uShadeParams.x, 0.0, 1.0);\n"                                                         \
    "    float diffuse = clamp(uShadeParams.y, 0.0, 1.0) * ndotl;\n"                                                 \
    "    vec3 lit = min(vec3(3.0), vec3(ambient + diffuse * shadowMul) + lights(n));\n"                              \
    "    c.rgb = sqrt(clamp(c.rgb * lit, 0.0, 1.0));\n"                                                              \
    "    if (uShadeParams.z < 0.5) {\n"                                                                              \
    "        float mode = uFogParams0.w;\n"                                                                          \
    "        if (mode > 0.5) {\n"                                                                                    \
    "            float d = length(vWpos - uCamPos.xyz);\n"                                                           \
    "            c.rgb = mix(c.rgb, uFogColor.rgb, fogFactor(mode, d, uFogParams0.x, uFogParams0.y,\n"               \
    "                                                       uFogParams0.z, uFogParams1));\n"                         \
    "        }\n"                                                                                                    \
    "#ifdef VOLUMES\n"                                                                                               \
    "        if (uFogVolCount.x > 0.5) c.rgb = fogVolumes(c.rgb);\n"                                                 \
    "#endif\n"                                                                                                       \
    "    }\n"                                                                                                        \
    "    oColor = c;\n"                                                                                              \
    "}\n"

// Base colour is texture times vertex colour. Shadow dims only the directional diffuse term;
// ambient, point and spot light are added unshadowed, and the sum is capped at 3. With ambient
// 0.2, diffuse 0.4, shadow strength 0.6 and a fully shadowed pixel, light is 0.2 + 0.4 * 0.4 =
// 0.36, and a white base gives sqrt(0.36) = 0.6. Fog is mixed in after that square root, so fog
// colours skip it. uShadeParams.z near 1 shows the shadow factor and near 2 the vertex colour,
// both returning before lighting and fog.
const char* const kWorldPSText = VH_GLSL_HEADER "#define TEXTURED\n#define VOLUMES\n" VH_GLSL_SURFACE;
// Without TEXTURED the base is the vertex colour alone. VOLUMES makes main() call fogVolumes(),
// which clips the line from camera to surface against each box, axis by axis, and fogs by the
// length left inside. An axis the ray hardly moves along is only tested for lying between the box
// faces, which avoids a division by almost zero. The edge width e softens short paths: with e = 1,
// a length of 4 counts as 3 and a length of 1 as 0.25; both formulas give 1 at length 2, so there
// is no jump.
const char* const kWorldNoTexPSText = VH_GLSL_HEADER "#define VOLUMES\n" VH_GLSL_SURFACE;
// Texels with alpha under 0.5 are discarded before vertex alpha is multiplied in, so vertex alpha
// cannot change the cut-out. shadowFactor() returns 1, fully lit, when shadows are off, behind the
// light's projection or outside the map. Its v is flipped: light-space y = 1 gives v = 0, the
// map's first row. uShadowParams.y is taken off the depth before the compare to keep a surface
// from shadowing itself. textureLod is needed because the early returns make control flow differ
// between pixels, where an implicit mip level would be undefined.
const char* const kWorldAlphaTestPSText =
    VH_GLSL_HEADER "#define TEXTURED\n#define ALPHA_TEST\n#define VOLUMES\n" VH_GLSL_SURFACE;
// NT takes the normal from vN and needs a vertex text that writes locations 4 and 5. The tangent
// has its part along n removed, because interpolation can leave the two no longer at right angles;
// the bitangent is their cross product, flipped when vT.w is negative. The normal map is sampled
// only when uShadeParams.w is above 0.5. A texel of (0.5, 0.5, 1) decodes to (0, 0, 1) and leaves
// n unchanged. safeNormalize falls back to a fixed vector, so a zero normal or tangent cannot
// produce NaN.
const char* const kWorldNTPSText = VH_GLSL_HEADER "#define TEXTURED\n#define NT\n#define VOLUMES\n" VH_GLSL_SURFACE;
// The directional term uses abs(dot(n, L)) and so lights both faces, while lights() clamps at 0
// and lights only the side facing the lamp. Counts are rounded and held to 0 to 8, the array size.
// Falloff is linear: at distance 2.5 with range 10 the factor is 0.75, and at the range it reaches
// 0, so skipping farther lights leaves no edge. Spot angles are cosines, so the inner value is the
// larger: outer 0.5, inner 0.9 and a pixel at 0.7 give a cone factor of 0.5.
const char* const kWorldNoTexNTPSText = VH_GLSL_HEADER "#define NT\n#define VOLUMES\n" VH_GLSL_SURFACE;
// VOLUMES is not defined here, so this variant gets the distance and height fog but never calls
// fogVolumes(). In fogFactor() modes 1 and 2 are linear and exponential in distance, 3 is height
// alone, and 4 and 5 join height with the linear or exponential part. Linear fog from 10 to 30
// gives 0.5 at distance 20; with a height factor of 0.5, mode 4 gives 1 - 0.5 * 0.5 = 0.75.
// Joining this way never passes 1. Mode 0 is filtered out by the callers.
const char* const kWorldAlphaTestNTPSText =
    VH_GLSL_HEADER "#define TEXTURED\n#define ALPHA_TEST\n#define NT\n" VH_GLSL_SURFACE;

// Only depth is written; the colour output exists for completeness.
const char* const kShadowPSText = VH_GLSL_HEADER
    "layout(location = 0) out vec4 oColor;\n"
    "void main() { oColor = vec4(0.0); }\n";

// The 0.5 cut-off and texture binding 0 repeat those of the ALPHA_TEST surface texts and must
// change together with them, or the shadow's holes would no longer match the drawn ones. A
// discarded pixel writes no depth, so light passes through it. The uv comes from location 0, which
// both shadow vertex texts write.
const char* const kShadowAlphaTestPSText = VH_GLSL_HEADER
    "layout(binding = 0) uniform sampler2D uTex;\n"
    "layout(location = 0) in vec2 vUv;\n"
    "layout(location = 0) out vec4 oColor;\n"
    "void main() { if (texture(uTex, vUv).a < 0.5) discard; oColor = vec4(0.0); }\n";

}  // namespace

const char* ShaderSource(int id) {
    // Indexed by shader id, so the order here has to follow the ids: entry 0 is kWorldVSText,
    // entry 4 kSkinnedNTVSText and entry 5 the first pixel text. Too many entries fail to compile,
    // but too few leave null pointers at the end. Swapping two entries compiles without complaint
    // and hands out the wrong text.
    static const char* const kSources[kShaderCount] = {
        kWorldVSText,          kShadowVSText,       kSkinnedShadowVSText,    kWorldNTVSText,
        kSkinnedNTVSText,      kWorldPSText,        kWorldNoTexPSText,       kWorldAlphaTestPSText,
        kWorldNTPSText,        kWorldNoTexNTPSText, kWorldAlphaTestNTPSText, kShadowPSText,
        kShadowAlphaTestPSText};
    // An id out of range gives null, which the caller has to check. The texts are string literals
    // that live for the whole program, so nobody frees them.
    return id >= 0 && id < kShaderCount ? kSources[id] : nullptr;
}

// Relies on the vertex ids coming first, with kSkinnedNTVS as the last of them; a vertex text
// added after it would be taken for a pixel one. False also comes back for ids out of range, so it
// does not by itself prove that a pixel text exists.
bool ShaderIsVertex(int id) { return id >= 0 && id <= ShaderId::kSkinnedNTVS; }

}  // namespace vh::render3d
