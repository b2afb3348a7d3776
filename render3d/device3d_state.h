#pragma once
// The per-device state of the 3D layer, the constant-buffer packing, the C++
// reference of the surface shading, and the seams the tests watch it through.
// Free of GL: GL names are plain unsigned ints.

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "render3d/device3d.h"
#include "render3d/particle_spans.h"

using VYR3D_Matrix = std::array<float, 16>;

// A stretch of a batch drawn from one vertex source, in the order of the
// draws that made it: the batch's own copied vertices (mesh 0; consecutive
// draws merge), or a kept mesh's vertices with indices from the batch or, when
// meshIndices, the mesh's own.
struct VYR3D_BatchRun {
    int64_t mesh = 0;
    bool meshIndices = false;
    uint32_t first = 0;  // into the batch's indices (unless meshIndices)
    uint32_t count = 0;
};

struct VYR3D_Batch {
    std::vector<VYR3D_Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<VYR3D_BatchRun> runs;
};

// A vertex list, and optionally its index list, kept in GPU buffers across
// frames (VYR3D_CreateMesh).
struct VYR3D_KeptMesh {
    unsigned int vertexBuffer = 0, indexBuffer = 0;  // GL names, owned
    int32_t stride = 36;                             // 36 plain, 64 NT
    int32_t vertexCount = 0;
    int32_t indexCount = 0;  // its own indices (0: none; draws bring theirs)
};

namespace vh::render3d {

// Shader labels, in build order: five vertex programs, then eight pixel programs.
enum ShaderId : int {
    kWorldVS,
    kShadowVS,
    kSkinnedShadowVS,
    kWorldNTVS,
    kSkinnedNTVS,
    kWorldPS,
    kWorldNoTexPS,
    kWorldAlphaTestPS,
    kWorldNTPS,
    kWorldNoTexNTPS,
    kWorldAlphaTestNTPS,
    kShadowPS,
    kShadowAlphaTestPS,
    kShaderCount
};
const char* ShaderLabel(int id);

// Input layouts (vertex arrays).
enum LayoutId : int { kLayoutWorld, kLayoutNT, kLayoutSkinnedNT, kLayoutNTShadow, kLayoutSkinnedShadow, kLayoutCount };

// GL has no state objects: these name the fixed-function settings a draw applies.
enum class Blend { None, Alpha, Additive, Premultiplied, Opaque };
enum class Depth { None, Off, TestWrite, TestNoWrite, Shadow };
enum class Raster { None, Default, World, Shadow };
const char* BlendName(Blend b);
const char* DepthName(Depth d);
const char* RasterName(Raster r);

inline constexpr int kCb0Floats = 160;  // 40 rows of four
inline constexpr int kSkinFloats = 128 * 16;
inline constexpr int kPointLightFloats = 68;
inline constexpr int kSpotLightFloats = 132;
inline constexpr int kMaxPaletteJoints = 128;
inline constexpr int kMaxLights = 8;
inline constexpr int kMaxFogVolumes = 4;

}  // namespace vh::render3d

// One occlusion query slot; a slot never leaves the list, a freed one is reused.
struct VYR3D_QuerySlot {
    unsigned int query = 0;  // GL query name, owned
    bool valid = false;      // holds a live query
    bool pending = false;    // ended, result not read yet
    bool active = false;     // between begin and end
    uint64_t lastResult = 0;
};

struct VYR3D_DeviceState {
    bool pipelineReady = false;
    unsigned int shaders[vh::render3d::kShaderCount] = {};  // separable programs
    unsigned int programPipeline = 0;
    unsigned int layouts[vh::render3d::kLayoutCount] = {};
    unsigned int cb0 = 0, pointLightBuffer = 0, spotLightBuffer = 0, skinBuffer = 0;

    unsigned int dynamicVertexBuffer = 0, dynamicIndexBuffer = 0;
    int64_t vertexBufferBytes = 0, indexBufferBytes = 0;

    std::vector<VYR3D_Matrix> skinPalette;  // stored transposed

    unsigned int samplerClamp = 0, samplerWrap = 0, samplerShadow = 0;
    bool rasterDefault = false, rasterWorld = false, rasterShadow = false;
    bool blendAlpha = false, blendAdditive = false, blendPremultiplied = false, blendOpaque = false;
    bool depthOff = false, depthTestWrite = false, depthTestNoWrite = false, depthShadow = false;

    bool shadowEnabled = false;
    bool castShadows = true;
    bool shadowOnlyPass = false;
    int32_t shadowMapSize = 1024;
    float shadowStrength = 0.65f;
    float shadowDepthBias = 0.0025f;
    bool shadowMapCleared = false;

    VYR3D_Matrix lightViewProjMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The depth texture (sampled as the shader view) and the framebuffer that
    // draws into it (the depth view).
    unsigned int shadowTexture = 0, shadowDepthView = 0;
    int32_t shadowTextureEdge = 0;

    bool worldMode = false, worldAlphaBlend = false, alphaTest = false, depthTest = true;

    VYR3D_Matrix viewProjMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    VYR3D_Matrix modelMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float lightDir[3] = {0.25f, -1.0f, 0.35f};

    float shadeAmbient = 0.55f;
    float shadeDiffuse = 1.0f;
    int32_t debugMode = 0;
    bool hasNormalMap = false;

    bool batchingActive = false;
    std::unordered_map<VYR_Texture*, VYR3D_Batch> textureBatches;
    std::unordered_map<int64_t, VYR3D_KeptMesh> keptMeshes;  // by id
    float cameraPos[3] = {0, 0, 0};

    int32_t pointLightCount = 0;
    float pointPosRange[8][4] = {};
    float pointColorIntensity[8][4] = {};
    int32_t spotLightCount = 0;
    float spotPosRange[8][4] = {};
    float spotDirOuter[8][4] = {};
    float spotColorIntensity[8][4] = {};
    float spotInnerPad[8][4] = {};

    bool fogEnabled = false;
    int32_t fogMode = 0;
    float fogColor[3] = {0, 0, 0};
    float fogStart = 0, fogEnd = 0, fogDensity = 0, fogHeightStart = 0, fogHeightEnd = 0, fogHeightFalloff = 1.0f;
    int32_t fogHeightAxis = 0;

    struct FogVolume {
        float center[3];
        float half[3];
        float color[3];
        float start, end, density, heightStart, heightEnd, heightFalloff, feather;
        int32_t mode;
        int32_t heightAxis;
    };
    int32_t fogVolumeCount = 0;
    FogVolume fogVolumes[4] = {};

    // Occlusion queries (device3d_queries.cpp).
    std::vector<VYR3D_QuerySlot> querySlots;
    std::vector<int32_t> freeQueryIndices;  // last in, first out
    int32_t activeQueryIndex = -1;
    bool queriesProbed = false;
    bool queriesSupported = false;

    // Counters the benchmark reads: GL draw calls and bytes given to GL buffers.
    int64_t drawCalls = 0;
    int64_t bytesUploaded = 0;

    // GPU particles (device3d_particles.cpp): buffers A and B are std430
    // storage buffers of 336-byte records; pingPong 0 means the current
    // particles are in A. A shader that does not compile leaves the device
    // without particles for good (particlesFailed).
    bool particlesReady = false, particlesSpawned = false, particlesFailed = false;
    unsigned int particleCompute = 0, particleVertex = 0, particlePixel[3] = {};
    // Steps without fog or without parts no live particle takes: (fog << 8 |
    // step parts) to program, 0 when it failed to build (the full one serves).
    std::unordered_map<uint32_t, unsigned int> particleComputeVariants;
    // Pixel programs for fewer texture slots or no fog: (fog << 10 | pass << 8
    // | slots) to program.
    std::unordered_map<uint32_t, unsigned int> particlePixelVariants;
    // The reference draw's vertex program and pixel programs, built when a
    // test asks for that draw.
    unsigned int particleReferenceVertex = 0, particleReferencePixel[3] = {};
    unsigned int particleBuffers[2] = {};
    unsigned int particleDraws = 0;  // the step's draw record of each slot, five rows of four
    unsigned int particleCs0 = 0, particlePfx = 0, particleVertexArray = 0;
    unsigned int particleQuadIndices = 0;       // six per quad, held by the vertex array
    unsigned int particleTextureSlots[8] = {};  // slots 2..7 are registered textures
    unsigned int softDotView = 0, secondDefaultView = 0;
    int32_t pingPong = 0;
    int32_t ringHead = 0;  // the next slot to write
    uint32_t rngState = 0x12345678u;
    // The slots that may still hold a live particle: the step and the draws
    // cover only these, and are skipped while there are none.
    vh::render3d::ParticleSpans particleSpans;
};

namespace vh::render3d {

// ---------------------------------------------------------------- CPU parts

// The 640 bytes of CB0 from the state; transpose: upload the caller's element
// order (the default) rather than the stored one.
std::array<float, kCb0Floats> PackCb0(const VYR3D_DeviceState& s, bool transpose);
std::array<float, kPointLightFloats> PackPointLights(const VYR3D_DeviceState& s);
std::array<float, kSpotLightFloats> PackSpotLights(const VYR3D_DeviceState& s);
// 128 joints: the palette's first ones, identity after them.
std::vector<float> PackSkinPalette(const VYR3D_DeviceState& s, bool transpose);

// Validate and store; each replaces the whole previous set.
void StorePointLights(VYR3D_DeviceState& s, const VYR3D_PointLight* lights, int count);
void StoreSpotLights(VYR3D_DeviceState& s, const VYR3D_SpotLight* lights, int count);
void StoreFog(VYR3D_DeviceState& s, const VYR3D_FogDesc* fog);
void StoreFogVolumes(VYR3D_DeviceState& s, const VYR3D_FogVolumeDesc* volumes, int count);

VYR3D_Matrix Transposed(const float m[16]);

// The surface shading the world pixel programs compute, in C++: the pixel
// tests compare the GPU's pixels with it.
struct SurfaceInput {
    float base[4];  // texture colour x vertex colour
    float vertexColor[4];
    float normal[3];  // final surface normal
    float wpos[3];
    float shadow;         // shadow factor, 1 lit
    bool volumes = true;  // "World AlphaTest NT PS" applies the base fog alone
};
std::array<float, 4> ReferenceShade(const std::array<float, kCb0Floats>& cb0,
                                    const std::array<float, kPointLightFloats>& points,
                                    const std::array<float, kSpotLightFloats>& spots, const SurfaceInput& in);
float ReferenceBaseFog(const std::array<float, kCb0Floats>& cb0, const float wpos[3]);

// ---------------------------------------------------------------- seams

// One event of the 3D layer as the tests see it.
struct Device3DRecord {
    enum class Kind { ColourDraw, ShadowDraw, ShadowClear, Cb0Upload, SkinUpload, Restore2D };
    Kind kind = Kind::ColourDraw;
    GraphicsDevice* device = nullptr;
    int vertexShader = -1, pixelShader = -1;
    Blend blend = Blend::None;
    Depth depth = Depth::None;
    Raster raster = Raster::None;
    unsigned int sampler0 = 0;
    bool shadowBound = false;
    VYR_Texture* texture = nullptr;
    int vertexCount = 0;
    std::vector<uint32_t> indices;  // draws: the indices given to GL
    std::vector<float> data;        // uploads: the floats given to GL
};
using Device3DRecorder = std::function<void(const Device3DRecord&)>;
void SetDevice3DRecorder(Device3DRecorder recorder);

// Returns true for a shader label that must fail to compile (its text is
// replaced by one the compiler refuses).
void SetShaderFailHook(std::function<bool(const char* label)> hook);

// Forgets the one-time environment reads and the once-per-process log, so a
// test can set the variables again.
void ResetDiagnosticsForTest();

// Shared by the device-layer files: the state of a usable device with its
// context current (null for a null device or an unbuildable pipeline); the
// pending batches drawn when a pass is batching; the query objects deleted
// (the device's context current).
VYR3D_DeviceState* ReadyDeviceState(GraphicsDevice* device);
void FlushPendingBatches(VYR3D_DeviceState& s, GraphicsDevice* device);
void ReleaseQueryObjects(VYR3D_DeviceState& s);

// The state of a device (created on first use); null for a null device.
VYR3D_DeviceState* GetDeviceState(GraphicsDevice* device);
// Number of states in the registry.
size_t DeviceStateCount();

}  // namespace vh::render3d

// ---------------------------------------------------------------- GPU particles

namespace vh::render3d {

inline constexpr int kParticleCount = 65536;
inline constexpr int kParticleFloats = 84;  // 21 rows of four: 336 bytes
inline constexpr uint32_t kParticleSeed = 0x12345678u;
using ParticleRecord = std::array<float, kParticleFloats>;

// One xorshift32 step; the drawn value (x & 0xFFFFFF) / 16777215 in 0..1.
float NextParticleRandom(uint32_t& state);
// The records of n particles of a burst, drawing from rng in the fixed order
// the ring relies on for repeatable bursts.
std::vector<float> BuildParticleRecords(const VYR3D_GpuParticleBurst& burst, int n, uint32_t& rng);
// The compute program's step of one particle, in C++ (the tests compare the
// GPU's output with it).
ParticleRecord ReferenceParticleStep(const ParticleRecord& p, float dt, const float gravity[3]);
// The 64 x 64 RGBA8 soft dot, rows top to bottom.
std::vector<uint8_t> BuildSoftDot();

// Frees the particle GL objects of a state (its device's context current).
void ReleaseParticles(VYR3D_DeviceState& s);

// Seams: every slot range a spawn writes (into both buffers), and direct
// access to a particle buffer (0 A, 1 B) for the tests.
struct ParticleUpload {
    GraphicsDevice* device = nullptr;
    int firstSlot = 0;
    int count = 0;
};
void SetParticleUploadRecorder(std::function<void(const ParticleUpload&)> recorder);
std::vector<float> ReadParticleBuffer(GraphicsDevice* device, int buffer, int firstSlot, int count);
// Writing puts the records into both buffers, as a spawn does.
void WriteParticleBuffer(GraphicsDevice* device, int buffer, int firstSlot, const std::vector<float>& records);
// While not empty, every step and draw that runs covers these slots, live or
// dead, as a reference for leaving dead slots out.
void SetParticleRunsOverride(std::vector<ParticleSpans::Run> runs);
// While set, the draws run the vertex program for all six corners of every
// quad instead of sharing the two that repeat.
void SetParticleEveryCorner(bool everyCorner);
// While set, the draws take the reference path: every corner evaluates its
// particle's curves, gradient, rotation and fog from the ring's records, as
// the draws did before the step wrote draw records, and every pixel chooses
// among all eight textures, applies the fog and tests the pass.
void SetParticleReferenceDraw(bool reference);

// Further device-layer internals the particle code shares with device3d.cpp.
void UploadFrameConstants(VYR3D_DeviceState& s, GraphicsDevice* device);  // CB0 and the lights
void ApplyFixedState(Blend blend, Depth depth, Raster raster);
bool ShaderMustFail(const char* label);

}  // namespace vh::render3d
