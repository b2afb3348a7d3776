#pragma once
// The 3D device layer: lit, textured, shadowed and fogged triangle drawing into
// the framebuffer the 2D graphics device keeps bound. A flat interface of free
// functions, the device first; each call does nothing (false, -1 or 0) for a
// null device or while the shader pipeline cannot be built.
//
// Matrices are 16 floats, row-major, for row vectors (translation in elements
// 12, 13, 14); cameras are right-handed with depth 0 at the near plane. Every
// state change inside a pass (VYR3D_Begin ... VYR3D_End) draws the pending
// batches first. Main thread only.

#include <cstdint>

#include "platform/vyr_types.h"

struct VYR3D_Vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(VYR3D_Vertex) == 36);

struct VYR3D_VertexNT {
    float x, y, z;
    float nx, ny, nz;
    float tx, ty, tz, tw;  // tw: the bitangent's sign
    float u, v;
    float r, g, b, a;
};
static_assert(sizeof(VYR3D_VertexNT) == 64);

struct VYR3D_VertexSkinnedNT {
    VYR3D_VertexNT base;
    uint16_t joints[4];
    uint8_t weights[4];  // read as 0..1
};
static_assert(sizeof(VYR3D_VertexSkinnedNT) == 76);

struct VYR3D_PointLight {
    float x, y, z;
    float range;
    float r, g, b;
    float intensity;
};

struct VYR3D_SpotLight {
    float x, y, z;
    float range;
    float dirX, dirY, dirZ;  // the way the light shines
    float outerCos;
    float r, g, b;
    float intensity;
    float innerCos;
};

// Fog modes: 0 off, 1 linear, 2 exponential, 3 height, 4 linear with height,
// 5 exponential with height.
struct VYR3D_FogDesc {
    int32_t enabled;
    int32_t mode;
    float r, g, b;
    float start, end;
    float density;
    float heightStart, heightEnd;
    float heightFalloff;
    int32_t heightAxisZ;  // non-zero: z is the height, else y
};

struct VYR3D_FogVolumeDesc {
    float centerX, centerY, centerZ;
    float halfX, halfY, halfZ;
    float feather;
    int32_t enabled;
    int32_t mode;
    float r, g, b;
    float start, end;
    float density;
    float heightStart, heightEnd;
    float heightFalloff;
    int32_t heightAxisZ;
};

bool VYR3D_IsSupported(GraphicsDevice* device);
void VYR3D_Begin(GraphicsDevice* device);
void VYR3D_End(GraphicsDevice* device);

void VYR3D_SetWorldMode(GraphicsDevice* device, int on);
void VYR3D_SetWorldAlphaBlend(GraphicsDevice* device, int on);
void VYR3D_SetAlphaTest(GraphicsDevice* device, int on);
void VYR3D_SetDepthTest(GraphicsDevice* device, int on);
void VYR3D_SetShadowMapEnabled(GraphicsDevice* device, int on);
void VYR3D_SetCastShadows(GraphicsDevice* device, int on);
void VYR3D_SetShadowOnlyPass(GraphicsDevice* device, int on);

void VYR3D_SetDebugVisualizeMode(GraphicsDevice* device, int mode);
void VYR3D_SetShadeParams(GraphicsDevice* device, float ambient, float diffuse);
void VYR3D_SetShadowParams(GraphicsDevice* device, float strength, float depthBias);
void VYR3D_SetShadowMapSize(GraphicsDevice* device, int size);
void VYR3D_SetCameraPos(GraphicsDevice* device, float x, float y, float z);
void VYR3D_SetShadowLightDir(GraphicsDevice* device, float x, float y, float z);
void VYR3D_SetViewProj(GraphicsDevice* device, const float m[16]);
void VYR3D_SetModelMatrix(GraphicsDevice* device, const float m[16]);
void VYR3D_SetShadowLightViewProj(GraphicsDevice* device, const float m[16]);

void VYR3D_SetPointLights(GraphicsDevice* device, const VYR3D_PointLight* lights, int count);
void VYR3D_SetSpotLights(GraphicsDevice* device, const VYR3D_SpotLight* lights, int count);
void VYR3D_SetFog(GraphicsDevice* device, const VYR3D_FogDesc* fog);
void VYR3D_SetFogVolumes(GraphicsDevice* device, const VYR3D_FogVolumeDesc* volumes, int count);

void VYR3D_DrawIndexedTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices,
                                int vertexCount, const uint32_t* indices, int indexCount);
void VYR3D_DrawIndexedTrianglesNT(GraphicsDevice* device, VYR_Texture* texture, VYR_Texture* normalMap,
                                  const VYR3D_VertexNT* vertices, int vertexCount, const uint32_t* indices,
                                  int indexCount);
void VYR3D_DrawSkinnedNT(GraphicsDevice* device, const float model[16], VYR_Texture* texture, VYR_Texture* normalMap,
                         const VYR3D_VertexSkinnedNT* vertices, int vertexCount, const uint32_t* indices,
                         int indexCount);
void VYR3D_SetSkinPalette(GraphicsDevice* device, const float joints[][16], int count);

// ---------------------------------------------------------------- kept meshes
// A vertex list (plain meshes may add their own index list) uploaded once and
// drawn across frames without being copied again, where the draws above copy
// every vertex each time. Ids are unique in the process and never reused (0 is
// never one); a dying device takes its meshes along, after which their ids are
// unknown. The draws answer false for an id the device does not know (or of
// the other vertex form), so the caller can upload it again; otherwise they
// act as VYR3D_DrawIndexedTriangles and VYR3D_DrawIndexedTrianglesNT do, plain
// draws batching by texture inside a pass in the order they were made.

// 0 when nothing could be made. Indices at or above vertexCount drop their
// triangle, as in the draws.
int64_t VYR3D_CreateMesh(GraphicsDevice* device, const VYR3D_Vertex* vertices, int vertexCount, const uint32_t* indices,
                         int indexCount);
int64_t VYR3D_CreateMeshNT(GraphicsDevice* device, const VYR3D_VertexNT* vertices, int vertexCount);
// Any device's mesh; unknown ids are ignored. A pending draw of it in the
// current pass is drawn first.
void VYR3D_DestroyMesh(int64_t id);
// indices (copied for this draw) into the mesh's vertices.
bool VYR3D_DrawMeshIndexed(GraphicsDevice* device, VYR_Texture* texture, int64_t mesh, const uint32_t* indices,
                           int indexCount);
bool VYR3D_DrawMeshIndexedNT(GraphicsDevice* device, VYR_Texture* texture, VYR_Texture* normalMap, int64_t mesh,
                             const uint32_t* indices, int indexCount);
// The mesh with its own indices: nothing is copied.
bool VYR3D_DrawMesh(GraphicsDevice* device, VYR_Texture* texture, int64_t mesh);

// ---------------------------------------------------------------- occlusion queries
// Samples-passed queries addressed by ids the layer issues per device (slot
// index + 1; 0 is never an id). Freed ids are reused, the most recently freed
// first. One query runs at a time: a second begin and an end for another id
// are ignored. Results are read without waiting; allowFlush submits the
// pending GL work first so a later read can succeed.
bool VYR3D_ProbeOcclusionQueries(GraphicsDevice* device);
bool VYR3D_IsOcclusionQuerySupported(GraphicsDevice* device);
bool VYR3D_CreateOcclusionQuery(GraphicsDevice* device, int* outId);
void VYR3D_BeginOcclusionQuery(GraphicsDevice* device, int id);
void VYR3D_EndOcclusionQuery(GraphicsDevice* device, int id);
bool VYR3D_GetOcclusionQueryResult(GraphicsDevice* device, int id, uint64_t* outSamples, bool allowFlush);
void VYR3D_DestroyOcclusionQuery(GraphicsDevice* device, int id);
// ---------------------------------------------------------------- GPU particles
// Each device has one ring of 65,536 particles, simulated on the GPU and drawn
// in three blend passes (alpha, additive, premultiplied). Bursts are built on
// the CPU and written over the ring's oldest slots, alive or not.

// A spawn request; every field but the count is a float, codes included.
// A variance v turns a value m into m + v x (2u - 1) for a uniform u in 0..1.
struct VYR3D_GpuParticleBurst {
    int32_t count;
    float posX, posY, posZ;
    float dirX, dirY, dirZ;  // a zero direction shoots along (0, 0, 1)
    float spread;            // 0..1, jitter added to the direction
    float shape;             // 0 point, 1 sphere, 2 box, 3 disc
    float radius;            // sphere and disc
    float boxX, boxY, boxZ;  // box half extents
    float discNormalX, discNormalY, discNormalZ;
    float unused0;
    float baseVelX, baseVelY, baseVelZ;  // added to every particle's velocity
    float unused1;
    float speed, speedVariance;
    float lifetime, lifetimeVariance;
    float size, sizeVariance;
    float color0[4];  // at age 0
    float sizeCurveType;
    float sizeCurve[4];
    float alphaCurveType;
    float alphaCurve[4];
    float color3[4];  // at age 1; all zero: color0
    float gradientT1;
    float color1[4];
    float gradientT2;
    float color2[4];
    float gravity[3];  // all zero: the update's global gravity
    float drag;
    float noiseType;  // 0 off, 1 simplex, 2 curl
    float noiseStrength, noiseFrequency;
    float unused2;
    float texIndex;                              // 0..7
    float blendMode;                             // 0 alpha, 1 additive, 2 premultiplied
    float billboardMode;                         // 0 camera-facing, 1 velocity-aligned
    float rotation, rotationVariance;            // degrees
    float rotationSpeed, rotationSpeedVariance;  // degrees per second
    float collisionMode;                         // 0 none, 1 ground plane
    float groundHeight, bounce, friction, killOnCollision;
    float unused3[3];
    float subMode;  // 0 none, 1 on death, 2 on impact, 3 both
    float subOnce, subLife, subSizeScale, subAlphaScale, subSpeed, velocityInheritance;
    float unused4;
    float subTexIndex, subBlendMode, subBillboardMode;  // negative: the particle's own
    float unused5;
    float subGravity[3];
    float subDrag;
    float subNoiseType, subNoiseStrength, subNoiseFrequency;
    float unused6;
};
static_assert(sizeof(VYR3D_GpuParticleBurst) == 392);

void VYR3D_GpuParticlesSpawnBurst(GraphicsDevice* device, const VYR3D_GpuParticleBurst* burst);
// A texture slot 2..7 (the same slot for a texture registered before); -1 for
// a null texture or when all six slots are taken. Slots are never freed.
int VYR3D_GpuParticlesRegisterTexture(GraphicsDevice* device, VYR_Texture* texture);
// Advances every particle by dt and draws them. Null textures take the soft
// dot; texture1 null takes texture0. right and up span the billboards; gravity
// serves particles without their own; reserved is not read.
void VYR3D_GpuParticlesUpdateAndDraw(GraphicsDevice* device, VYR_Texture* texture0, VYR_Texture* texture1, float dt,
                                     float rightX, float rightY, float rightZ, float upX, float upY, float upZ,
                                     float gravityX, float gravityY, float gravityZ, float reserved);
// Kills every particle and restarts the ring and its random numbers; the
// registered textures stay.
void VYR3D_GpuParticlesReset(GraphicsDevice* device);
