// The 3D device layer on the platform's GL context: the per-device state
// registry, the shader pipeline, constant-buffer uploads, the pass bracket,
// setters, batched and immediate draws and the shadow map.
//
// This file and device3d_shaders.cpp are the render3d files that call GL
// (through libepoxy, on the context the graphics device made current); all
// other render3d code goes through the VYR3D_ interface.
#include "render3d/device3d.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <epoxy/gl.h>

#include "core/log.h"
#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "render3d/device3d_shaders.h"
#include "render3d/device3d_state.h"

using namespace vh::render3d;

namespace {

// Draws 3D geometry with OpenGL on a graphics device's context, keeping one state record per
// device in a locked registry. Setters store values in that record, and a draw packs them into
// uniform buffers, picks shaders and fixed state, and issues GL calls. Between VYR3D_Begin and
// VYR3D_End, plain 36-byte-vertex draws wait in per-texture batches, while normal-mapped and
// skinned draws flush those batches and go out at once. Because a batch is drawn with the state
// found at flush time, setters flush it before they change anything. VYR3D_End draws what is left
// and gives the GL state back to 2D drawing.
constexpr unsigned kCompileFailedCode = 0x80004005u;
// The identity reads the same in row and column order, so it goes into the state without the
// Transposed() step that callers' matrices pass through.
const VYR3D_Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---------------------------------------------------------------- registry

struct Registry {
    Registry() { states.max_load_factor(1.0f); }
    // Guards looking up, adding and erasing entries. The state behind an entry is used after the
    // lock is released, so the lock does not make two threads drawing on one device possible.
    std::mutex mutex;
    // Rehashing an unordered_map moves no element, so a pointer from GetDeviceState stays valid
    // while other devices are added, until DropDeviceState erases that device's entry.
    std::unordered_map<GraphicsDevice*, VYR3D_DeviceState> states;
};
Registry gRegistry;

// Empty unless a recorder is set. The draw and upload paths test it before they build a record,
// because a record copies whole constant blocks and index lists.
Device3DRecorder gRecorder;
std::function<bool(const char*)> gShaderFailHook;

// Process-wide diagnostic switches: -2 until the variable is read.
int gCb0LogCounter = -2;
// Once the variable is read, a positive value is the number of log lines left and -1 means off.
int gModelLogCounter = -2;
int gSkinnedLogCounter = -2;
int gTranspose = -1;  // -1 unresolved, else 0 or 1
bool gBadIndexLogged = false;

// Looks at the first character alone: "1" and "10" both turn the counter on, while an unset
// variable or any other start gives -1.
int ReadCounter(const char* name, int on) {
    const char* v = std::getenv(name);
    return v && v[0] == '1' ? on : -1;
}

// Matrices are transposed on upload unless the variable starts with '0'. The answer is kept after
// the first call, so changing the environment later has no effect until ResetDiagnosticsForTest.
bool TransposeDecision() {
    if (gTranspose < 0) {
        const char* v = std::getenv("VH_TRANSPOSE_CB_MATRICES");
        gTranspose = v && v[0] == '0' ? 0 : 1;
    }
    return gTranspose == 1;
}

// Ticks a diagnostic counter; true when this call logs.
bool TickCounter(int& counter, const char* name, int on) {
    // With on = 32 the first 32 calls return true. The last of them takes the counter from 1 to 0
    // and then to -1, not back to -2, so the variable is not read again and the logging does not
    // restart.
    if (counter == -2) counter = ReadCounter(name, on);
    if (counter <= 0) return false;
    if (--counter == 0) counter = -1;
    return true;
}

// Here shadowDepthView is a framebuffer name, not a texture view. Setting the names and the edge
// to 0 makes the next EnsureShadowMap build a new map.
void ReleaseShadowMap(VYR3D_DeviceState& s) {
    if (s.shadowDepthView) glDeleteFramebuffers(1, &s.shadowDepthView);
    if (s.shadowTexture) glDeleteTextures(1, &s.shadowTexture);
    s.shadowDepthView = s.shadowTexture = 0;
    s.shadowTextureEdge = 0;
}

// Everything but the shader programs, which a rebuild replaces one by one.
void ReleasePipelineObjects(VYR3D_DeviceState& s) {
    // GL ignores the name 0 in these delete calls, so this also works on a state that was never
    // built or was built halfway. Zeroing the names afterwards keeps a second call from deleting
    // names GL may have given out again.
    if (s.programPipeline) glDeleteProgramPipelines(1, &s.programPipeline);
    glDeleteVertexArrays(kLayoutCount, s.layouts);
    GLuint buffers[] = {s.cb0, s.pointLightBuffer, s.spotLightBuffer, s.skinBuffer};
    glDeleteBuffers(4, buffers);
    GLuint samplers[] = {s.samplerClamp, s.samplerWrap, s.samplerShadow};
    glDeleteSamplers(3, samplers);
    s.programPipeline = 0;
    std::fill(std::begin(s.layouts), std::end(s.layouts), 0u);
    s.cb0 = s.pointLightBuffer = s.spotLightBuffer = s.skinBuffer = 0;
    s.samplerClamp = s.samplerWrap = s.samplerShadow = 0;
}

// Needs the owning device's context to be current, since GL names mean nothing in another context.
// The shader programs are deleted here because ReleasePipelineObjects leaves them alone.
void ReleaseAll(VYR3D_DeviceState& s) {
    ReleasePipelineObjects(s);
    for (GLuint& p : s.shaders)
        if (p) glDeleteProgram(p), p = 0;
    GLuint dyn[] = {s.dynamicVertexBuffer, s.dynamicIndexBuffer};
    glDeleteBuffers(2, dyn);
    // The stored byte capacities stay as they are. GrowBuffer tests the buffer name as well as the
    // capacity, so a zero name is enough to force a new allocation.
    s.dynamicVertexBuffer = s.dynamicIndexBuffer = 0;
    ReleaseShadowMap(s);
    ReleaseQueryObjects(s);
    ReleaseParticles(s);
    for (auto& [id, mesh] : s.keptMeshes) {
        GLuint buffers[] = {mesh.vertexBuffer, mesh.indexBuffer};
        glDeleteBuffers(2, buffers);
    }
    s.keptMeshes.clear();
}

// A dying device takes its state and GL objects along (its context is current).
void DropDeviceState(GraphicsDevice* device) {
    std::lock_guard lock(gRegistry.mutex);
    auto it = gRegistry.states.find(device);
    // A device that was never used for 3D has no entry, and nothing needs releasing for it.
    if (it == gRegistry.states.end()) return;
    ReleaseAll(it->second);
    gRegistry.states.erase(it);
}

// ---------------------------------------------------------------- pipeline

const char* const kRefusedSource = "#version 430 core\nthis does not compile\n";

// Builds one separable program holding a single shader stage, so vertex and fragment shaders can
// be paired freely in a program pipeline. Returns 0 on failure, after deleting the program and
// logging its message as one line.
GLuint CompileShader(int id) {
    const char* label = ShaderLabel(id);
    const char* source = gShaderFailHook && gShaderFailHook(label) ? kRefusedSource : ShaderSource(id);
    const GLuint program =
        glCreateShaderProgramv(ShaderIsVertex(id) ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &source);
    GLint linked = GL_FALSE;
    // When GL could not even create the program, its name is 0 and linked keeps GL_FALSE. The
    // failure path then logs the short form without a message.
    if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    std::string text;
    if (program) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            text.resize(static_cast<size_t>(length));
            glGetProgramInfoLog(program, length, nullptr, text.data());
            // The length GL reports includes the terminating zero. Cutting at the first zero
            // removes it, so the trimming below sees the last real character.
            text.resize(std::strlen(text.c_str()));
        }
        glDeleteProgram(program);
    }
    // The compiler's message becomes one log line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    if (text.empty())
        VYR_Log("%s compile failed (hr=0x%08x)", label, kCompileFailedCode);
    else
        VYR_Log("%s compile failed (hr=0x%08x): %s", label, kCompileFailedCode, text.c_str());
    return 0;
}

// Allocates storage with undefined contents, which WriteBuffer fills later. The size given here is
// the upper limit for those writes, because mapping a range beyond the buffer's storage fails.
GLuint MakeBuffer(GLenum target, GLsizeiptr bytes) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(target, b);
    glBufferData(target, bytes, nullptr, GL_STREAM_DRAW);
    glBindBuffer(target, 0);
    return b;
}

// Records the format in the vertex array that is bound now, without naming a buffer. A draw can
// then attach whichever vertex buffer it needs to binding 0 with glBindVertexBuffer, which also
// supplies the stride.
void Attribute(GLuint index, GLint size, GLenum type, GLboolean normalized, GLuint offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribFormat(index, size, type, normalized, offset);
    glVertexAttribBinding(index, 0);
}

void IntAttribute(GLuint index, GLint size, GLenum type, GLuint offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribIFormat(index, size, type, offset);
    glVertexAttribBinding(index, 0);
}

// Attribute locations: 0 position, 1 uv, 2 colour, 3 normal, 4 tangent,
// 5 joints, 6 weights; one vertex stream at binding 0.
void BuildLayouts(VYR3D_DeviceState& s) {
    // Offsets follow the packed vertex records. A plain vertex is 12 bytes of position, 8 of uv
    // and 16 of colour, 36 in total. An NT vertex is 12 position, 12 normal, 16 tangent, 8 uv and
    // 16 colour, 64 in total. These sums must agree with the strides the draws pass.
    glGenVertexArrays(kLayoutCount, s.layouts);
    glBindVertexArray(s.layouts[kLayoutWorld]);
    Attribute(0, 3, GL_FLOAT, GL_FALSE, 0);
    Attribute(1, 2, GL_FLOAT, GL_FALSE, 12);
    Attribute(2, 4, GL_FLOAT, GL_FALSE, 20);
    for (int layout : {kLayoutNT, kLayoutSkinnedNT}) {
        glBindVertexArray(s.layouts[layout]);
        Attribute(0, 3, GL_FLOAT, GL_FALSE, 0);
        Attribute(3, 3, GL_FLOAT, GL_FALSE, 12);
        Attribute(4, 4, GL_FLOAT, GL_FALSE, 24);
        Attribute(1, 2, GL_FLOAT, GL_FALSE, 40);
        Attribute(2, 4, GL_FLOAT, GL_FALSE, 48);
    }
    // The shadow layouts read the same NT or skinned vertices but leave out normal and tangent, so
    // uv and colour keep their offsets 40 and 48 instead of moving up.
    for (int layout : {kLayoutNTShadow, kLayoutSkinnedShadow}) {
        glBindVertexArray(s.layouts[layout]);
        Attribute(0, 3, GL_FLOAT, GL_FALSE, 0);
        Attribute(1, 2, GL_FLOAT, GL_FALSE, 40);
        Attribute(2, 4, GL_FLOAT, GL_FALSE, 48);
    }
    // A skinned vertex is an NT vertex with 8 bytes of joints at 64 and 4 bytes of weights at 72,
    // giving the 76-byte stride. These attributes are added to layouts that already hold the
    // common ones.
    for (int layout : {kLayoutSkinnedNT, kLayoutSkinnedShadow}) {
        glBindVertexArray(s.layouts[layout]);
        IntAttribute(5, 4, GL_UNSIGNED_SHORT, 64);
        // Normalized bytes arrive in the shader as 0 to 1, so a weight of 255 reads as 1.0.
        Attribute(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, 72);
    }
    glBindVertexArray(0);
}

// While a sampler object is bound to a unit, its settings replace the texture's own filter, wrap
// and compare settings. The same texture can therefore be clamped in one draw and repeated in the
// next.
GLuint MakeSampler(GLint wrap, bool shadow) {
    GLuint sm = 0;
    glGenSamplers(1, &sm);
    glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, shadow ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, wrap);
    glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, 0.0f);
    glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(sm, GL_TEXTURE_MAX_LOD, 3.402823466e38f);
    const float border[4] = {0, 0, 0, 0};
    glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    if (shadow) {
        // With comparison on, a lookup returns whether the reference depth is less than or equal
        // to the stored depth, not the depth itself. Linear filtering then blends the results of
        // neighbouring comparisons.
        glSamplerParameteri(sm, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sm, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    return sm;
}

// Builds the shaders, layouts, buffers and samplers on first use. After a failure pipelineReady
// stays false, so a later call tries again from the first shader.
bool EnsurePipeline(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (s.pipelineReady) return true;
    if (!device || !device->context) return false;
    // Empties GL's queue of earlier errors, so the check at the end reports just those raised
    // while building.
    while (glGetError() != GL_NO_ERROR) {
    }
    for (int id = 0; id < kShaderCount; ++id) {
        const GLuint program = CompileShader(id);
        if (!program) return false;
        // A program left by an earlier failed attempt is replaced only once its successor has
        // compiled. Programs made before a later shader fails stay in the array, where the next
        // attempt or ReleaseAll deletes them.
        if (s.shaders[id]) glDeleteProgram(s.shaders[id]);
        s.shaders[id] = program;
    }
    // Objects left by an attempt that failed after this point are deleted here. Without this their
    // names would be overwritten and the objects lost.
    ReleasePipelineObjects(s);
    glGenProgramPipelines(1, &s.programPipeline);
    BuildLayouts(s);
    s.cb0 = MakeBuffer(GL_UNIFORM_BUFFER, kCb0Floats * 4);
    s.skinBuffer = MakeBuffer(GL_UNIFORM_BUFFER, kSkinFloats * 4);
    s.pointLightBuffer = MakeBuffer(GL_UNIFORM_BUFFER, kPointLightFloats * 4);
    s.spotLightBuffer = MakeBuffer(GL_UNIFORM_BUFFER, kSpotLightFloats * 4);
    s.skinPalette.clear();
    // VYR3D_SetSkinPalette stores at most this many joints, so filling the palette later does not
    // have to grow it.
    s.skinPalette.reserve(kMaxPaletteJoints);
    s.samplerClamp = MakeSampler(GL_CLAMP_TO_EDGE, false);
    s.samplerWrap = MakeSampler(GL_REPEAT, false);
    s.samplerShadow = MakeSampler(GL_CLAMP_TO_EDGE, true);
    // Fixed-function settings are applied per draw; GL can always express them.
    s.rasterDefault = s.rasterWorld = s.rasterShadow = true;
    s.blendAlpha = s.blendAdditive = s.blendPremultiplied = s.blendOpaque = true;
    s.depthOff = s.depthTestWrite = s.depthTestNoWrite = s.depthShadow = true;
    if (glGetError() != GL_NO_ERROR || !s.programPipeline || !s.cb0 || !s.skinBuffer || !s.pointLightBuffer ||
        !s.spotLightBuffer || !s.samplerClamp || !s.samplerWrap || !s.samplerShadow)
        return false;
    s.pipelineReady = true;
    return true;
}

// ---------------------------------------------------------------- uploads

bool WriteBuffer(VYR3D_DeviceState& s, GLenum target, GLuint buffer, const void* data, size_t bytes) {
    // Invalidating the whole buffer lets the driver supply fresh storage while earlier draws still
    // read the old contents. That is why one constant buffer can be rewritten between draws
    // without waiting. It also discards whatever lies past the written bytes.
    glBindBuffer(target, buffer);
    void* p =
        glMapBufferRange(target, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!p) return false;
    std::memcpy(p, data, bytes);
    // GL may report on unmapping that the written contents were lost. That counts as a failed
    // write, although bytesUploaded has already been increased.
    const bool ok = glUnmapBuffer(target) == GL_TRUE;
    s.bytesUploaded += static_cast<int64_t>(bytes);
    return ok;
}

void Record(Device3DRecord&& r) {
    if (gRecorder) gRecorder(r);
}

// Sends the current state as the main constant block, then both light blocks, which it also binds
// at 3 and 4. Binding cb0 at 0 is left to the draw. Values the block depends on, such as
// hasNormalMap, must be set before the call. If the main write fails, the lights are not sent.
void UploadCb0(VYR3D_DeviceState& s, GraphicsDevice* device) {
    const bool transpose = TransposeDecision();
    const auto cb = PackCb0(s, transpose);
    if (TickCounter(gCb0LogCounter, "VH_DEBUG_LOG_CB0", 256)) {
        const auto& m = s.modelMatrix;
        const auto& vp = s.viewProjMatrix;
        // The packed model matrix starts at float 16. The log prints the last column (3, 7, 11)
        // and last row (12 to 14) of the stored and the packed matrix, which shows where the
        // translation sits before and after the transpose.
        const float* out = &cb[16];
        VYR_Log(
            "VYR3D_uploadCB0: transpose=%d inModelColT=(%.3f %.3f %.3f) inModelRowT=(%.3f %.3f %.3f) "
            "inVpColT=(%.3f %.3f %.3f) inVpRowT=(%.3f %.3f %.3f) outModelColT=(%.3f %.3f %.3f) "
            "outModelRowT=(%.3f %.3f %.3f)",
            transpose ? 1 : 0, m[3], m[7], m[11], m[12], m[13], m[14], vp[3], vp[7], vp[11], vp[12], vp[13], vp[14],
            out[3], out[7], out[11], out[12], out[13], out[14]);
    }
    if (!WriteBuffer(s, GL_UNIFORM_BUFFER, s.cb0, cb.data(), sizeof cb)) return;
    if (gRecorder) {
        Device3DRecord r;
        r.kind = Device3DRecord::Kind::Cb0Upload;
        r.device = device;
        r.data.assign(cb.begin(), cb.end());
        Record(std::move(r));
    }
    if (s.pointLightBuffer) {
        const auto lights = PackPointLights(s);
        WriteBuffer(s, GL_UNIFORM_BUFFER, s.pointLightBuffer, lights.data(), sizeof lights);
        glBindBufferBase(GL_UNIFORM_BUFFER, 3, s.pointLightBuffer);
    }
    if (s.spotLightBuffer) {
        const auto lights = PackSpotLights(s);
        WriteBuffer(s, GL_UNIFORM_BUFFER, s.spotLightBuffer, lights.data(), sizeof lights);
        glBindBufferBase(GL_UNIFORM_BUFFER, 4, s.spotLightBuffer);
    }
}

// Fills the joint buffer but does not bind it. The shadow and colour draws bind it at 1 themselves
// when the draw is skinned.
void UploadSkin(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (!device || !s.skinBuffer) return;
    const auto palette = PackSkinPalette(s, TransposeDecision());
    if (!WriteBuffer(s, GL_UNIFORM_BUFFER, s.skinBuffer, palette.data(), palette.size() * 4)) return;
    if (gRecorder) {
        Device3DRecord r;
        r.kind = Device3DRecord::Kind::SkinUpload;
        r.device = device;
        r.data = palette;
        Record(std::move(r));
    }
}

// Grows a shared dynamic buffer to exactly what a draw needs.
bool GrowBuffer(GLuint& buffer, int64_t& capacity, int64_t need) {
    // The buffer never shrinks. With a capacity of 3600 bytes, a need of 1800 reuses it and a need
    // of 7200 replaces it with one of 7200. The old contents are not carried over, since callers
    // write everything they need straight afterwards.
    if (need <= capacity && buffer) return true;
    if (buffer) glDeleteBuffers(1, &buffer);
    buffer = 0;
    capacity = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(need), nullptr, GL_STREAM_DRAW);
    // A failed allocation leaves both name and capacity at 0, so the next draw tries again instead
    // of trusting a size that was never granted.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer);
        buffer = 0;
        return false;
    }
    capacity = need;
    return true;
}

// Where a draw's vertices and indices are on the GPU.
struct GpuGeometry {
    // These names are borrowed from the shared dynamic buffers or from a kept mesh. The struct
    // owns nothing and must not outlive the draw it describes.
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLintptr indexOffset = 0;  // bytes
    int vertexCount = 0;
    int indexCount = 0;
    // Points into a batch, a scratch list or the caller's array, so it is valid only until that
    // storage is cleared or reused. Null makes RecordedIndices read the GPU copy.
    const uint32_t* indices = nullptr;  // the same indices on the CPU when at hand (for the recorder)
};

// Copies vertices (none: only the indices) and indices into the shared
// dynamic buffers.
bool UploadClient(VYR3D_DeviceState& s, const void* vertices, int vertexCount, int stride, const uint32_t* indices,
                  int indexCount, GpuGeometry& g) {
    // Sizes are computed in 64 bits, since the product can pass the int range: 40,000,000 vertices
    // of 76 bytes are 3,040,000,000 bytes, above 2,147,483,647.
    const int64_t vertexBytes = static_cast<int64_t>(vertexCount) * stride;
    const int64_t indexBytes = static_cast<int64_t>(indexCount) * 4;
    if (vertexBytes > 0) {
        if (!GrowBuffer(s.dynamicVertexBuffer, s.vertexBufferBytes, vertexBytes)) return false;
        if (!WriteBuffer(s, GL_ARRAY_BUFFER, s.dynamicVertexBuffer, vertices, static_cast<size_t>(vertexBytes)))
            return false;
    }
    if (!GrowBuffer(s.dynamicIndexBuffer, s.indexBufferBytes, indexBytes)) return false;
    // Indices go through GL_ARRAY_BUFFER on purpose. The element array binding belongs to the
    // bound vertex array, so using that target here would change whichever layout happens to be
    // bound.
    if (!WriteBuffer(s, GL_ARRAY_BUFFER, s.dynamicIndexBuffer, indices, static_cast<size_t>(indexBytes))) return false;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // When no vertices were given, this name refers to whatever the shared buffer held before, or
    // is 0. Such callers replace it with the kept mesh's buffer before drawing.
    g.vertexBuffer = s.dynamicVertexBuffer;
    g.indexBuffer = s.dynamicIndexBuffer;
    g.indexOffset = 0;
    g.vertexCount = vertexCount;
    g.indexCount = indexCount;
    g.indices = indices;
    return true;
}

// The indices a draw gave GL, for the recorder: read back when the CPU copy
// is not at hand (a kept mesh's own indices).
std::vector<uint32_t> RecordedIndices(const GpuGeometry& g) {
    if (g.indices) return {g.indices, g.indices + g.indexCount};
    std::vector<uint32_t> out(static_cast<size_t>(g.indexCount));
    // The copy-read target is not part of any vertex array, so reading back for the recorder does
    // not disturb the bindings of a draw.
    glBindBuffer(GL_COPY_READ_BUFFER, g.indexBuffer);
    glGetBufferSubData(GL_COPY_READ_BUFFER, g.indexOffset, static_cast<GLsizeiptr>(out.size() * 4), out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

// GL may read anywhere for an index past the vertex buffer, so a triangle
// naming one is left out (the rest is drawn), and the first such draw is
// logged. Returns the indices to draw: the caller's when all are in range.
const uint32_t* CheckIndices(const uint32_t* indices, int& indexCount, int vertexCount,
                             std::vector<uint32_t>& scratch) {
    // An incomplete triangle at the end is dropped: 8 indices become 6. The vertex count must be
    // positive, because it is cast to unsigned for the comparison and a negative one would let
    // almost any index pass.
    const int whole = indexCount - indexCount % 3;
    const uint32_t limit = static_cast<uint32_t>(vertexCount);
    int firstBad = -1;
    for (int i = 0; i < whole; ++i)
        if (indices[i] >= limit) {
            firstBad = i;
            break;
        }
    if (firstBad < 0) {
        indexCount = whole;
        return indices;
    }
    if (!gBadIndexLogged) {
        gBadIndexLogged = true;
        VYR_Log("VYR3D: triangle index %u at or above vertex count %d left out", indices[firstBad], vertexCount);
    }
    scratch.clear();
    // With 4 vertices, the list 0 1 2, 2 4 3 keeps its first triangle and loses the second, since
    // 4 is not below 4. The result lives in scratch, which must stay untouched until the draw has
    // used it. It can be empty, so callers test the count again.
    for (int t = 0; t < whole; t += 3)
        if (indices[t] < limit && indices[t + 1] < limit && indices[t + 2] < limit)
            scratch.insert(scratch.end(), indices + t, indices + t + 3);
    indexCount = static_cast<int>(scratch.size());
    return scratch.data();
}

// ---------------------------------------------------------------- state application

void ApplyBlend(Blend b) {
    if (b == Blend::Opaque) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The alpha channel is blended apart from colour so that coverage adds up: 0.5 drawn over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75. The last branch multiplies the source colour by one because it
    // expects colour already multiplied by its alpha.
    if (b == Blend::Alpha)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else if (b == Blend::Additive)
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
    else
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ApplyDepth(Depth d) {
    glDisable(GL_STENCIL_TEST);
    // GL writes no depth while the depth test is disabled, so the depth mask needs no change in
    // this case.
    if (d == Depth::Off) {
        glDisable(GL_DEPTH_TEST);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // TestNoWrite lets nearer solid geometry hide a surface without the surface hiding what is
    // drawn after it. The less-or-equal test above lets a second draw at the same depth show.
    glDepthMask(d == Depth::TestNoWrite ? GL_FALSE : GL_TRUE);
}

void ApplyRaster(Raster r) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Both sides of a triangle are drawn, so index winding does not decide whether it is visible.
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glDisable(GL_DEPTH_CLAMP);
    // Turns the scissor test on without setting a rectangle, so the one already in force clips the
    // 3D draw. ShadowPass has to switch it off again after calling this.
    glEnable(GL_SCISSOR_TEST);
    if (r == Raster::Shadow) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depths slightly away from the light, by an amount that grows with the
        // slope of the surface, so that a lit surface does not shadow itself through rounding.
        glPolygonOffset(1.0f, 100.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0.0f, 0.0f);
    }
}

Blend ChooseBlend(const VYR3D_DeviceState& s) {
    // The alpha test is asked first, here and before blending in ChooseDepth. With world mode,
    // depth test, alpha test and alpha blend all on, the draw is opaque and writes depth, because
    // its pixels are either dropped or solid.
    if (s.alphaTest) return Blend::Opaque;
    if (!s.worldMode || s.worldAlphaBlend) return Blend::Alpha;
    return Blend::Opaque;
}

Depth ChooseDepth(const VYR3D_DeviceState& s) {
    // Outside world mode the depth test flag is ignored and draws simply paint over each other in
    // order.
    if (!s.worldMode || !s.depthTest) return Depth::Off;
    if (s.alphaTest) return Depth::TestWrite;
    if (s.worldAlphaBlend) return Depth::TestNoWrite;
    return Depth::TestWrite;
}

void UsePrograms(const VYR3D_DeviceState& s, int vs, int ps) {
    // A program set with glUseProgram takes precedence over a bound pipeline. One left active by
    // other drawing would otherwise run in place of the stages chosen here.
    glUseProgram(0);
    glBindProgramPipeline(s.programPipeline);
    glUseProgramStages(s.programPipeline, GL_VERTEX_SHADER_BIT, s.shaders[vs]);
    glUseProgramStages(s.programPipeline, GL_FRAGMENT_SHADER_BIT, s.shaders[ps]);
}

// Sampler 0 hands control back to the texture's own settings. The unit stays active afterwards, so
// callers finish with glActiveTexture(GL_TEXTURE0).
void BindUnit(GLuint unit, GLuint texture, GLuint sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(unit, sampler);
}

// Gives 0 for a null texture and for one without a GL object. ColourDraw treats both as untextured
// and picks a shader that does not sample.
GLuint ViewOf(const VYR_Texture* t) { return t && t->texture ? t->texture : 0; }

// ---------------------------------------------------------------- shadow map

bool EnsureShadowMap(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (!device || !device->context) return false;
    // ShadowPass clamps the size in the same way for its viewport. The two must agree, or the pass
    // would cover part of the map or run past its edge.
    const int edge = std::clamp(s.shadowMapSize, 128, 4096);
    if (s.shadowTexture && s.shadowDepthView && s.shadowTextureEdge == edge) return true;
    ReleaseShadowMap(s);
    while (glGetError() != GL_NO_ERROR) {
    }
    // Building the map binds its own framebuffer, so the caller's draw and read targets are
    // remembered and put back, on failure as well.
    GLint drawFbo = 0, readFbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glActiveTexture(GL_TEXTURE1);
    glGenTextures(1, &s.shadowTexture);
    glBindTexture(GL_TEXTURE_2D, s.shadowTexture);
    // glTexStorage2D fixes the size for the texture's lifetime, so a different edge length needs a
    // new texture rather than a resize.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT32F, edge, edge);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glGenFramebuffers(1, &s.shadowDepthView);
    glBindFramebuffer(GL_FRAMEBUFFER, s.shadowDepthView);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s.shadowTexture, 0);
    // The framebuffer has a depth attachment and no colour, so both colour buffers are turned off
    // to match.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    if (!ok) {
        ReleaseShadowMap(s);
        return false;
    }
    s.shadowTextureEdge = edge;
    return true;
}

bool CastsShadows(const VYR3D_DeviceState& s) {
    // Alpha-blended surfaces cast no shadow, and neither does anything drawn without the depth
    // test or outside world mode.
    return s.shadowEnabled && s.castShadows && s.worldMode && !s.worldAlphaBlend && s.depthTest;
}

// GL clears honour the scissor test and the depth mask; the map is cleared whole.
void ClearShadowMapOnce(VYR3D_DeviceState& s, GraphicsDevice* device) {
    // Runs at the first casting draw after VYR3D_Begin. Clearing again for a later draw would wipe
    // the casters already in the map.
    if (s.shadowMapCleared || !s.shadowDepthView) return;
    device->Flush();
    GLint drawFbo = 0;
    GLboolean depthMask = GL_TRUE;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.shadowDepthView);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthMask(depthMask);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    s.shadowMapCleared = true;
    Device3DRecord r;
    r.kind = Device3DRecord::Kind::ShadowClear;
    r.device = device;
    Record(std::move(r));
}

void ShadowPass(VYR3D_DeviceState& s, GraphicsDevice* device, int stride, const GpuGeometry& g, VYR_Texture* texture) {
    // The stride identifies the vertex kind: 36 plain, 64 NT, 76 skinned. The shader, the layout
    // and the need for a joint palette follow from it.
    const bool skinned = stride == 76;
    const int vs = skinned ? kSkinnedShadowVS : kShadowVS;
    if (!s.shaders[vs] || !s.shaders[kShadowPS] || !s.shadowDepthView) return;
    if (skinned && (!s.layouts[kLayoutSkinnedShadow] || !s.skinBuffer)) return;

    // The pass changes the framebuffer and the viewport, and the colour draw that follows relies
    // on the caller's values, so both are saved here and restored at the end.
    GLint drawFbo = 0, readFbo = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int edge = std::clamp(s.shadowMapSize, 128, 4096);
    // The map must not be sampled while it is the depth target.
    BindUnit(1, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, s.shadowDepthView);
    glViewport(0, 0, edge, edge);

    // Cleared before the constants are packed, because the depth pass binds no normal map.
    // ColourDraw sets the flag again and uploads its own constants.
    s.hasNormalMap = false;
    UploadCb0(s, device);
    if (skinned) UploadSkin(s, device);

    const int layout = stride == 36 ? kLayoutWorld : (skinned ? kLayoutSkinnedShadow : kLayoutNTShadow);
    glBindVertexArray(s.layouts[layout]);
    glBindVertexBuffer(0, g.vertexBuffer, 0, stride);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.cb0);
    if (skinned) glBindBufferBase(GL_UNIFORM_BUFFER, 1, s.skinBuffer);
    ApplyDepth(Depth::Shadow);
    ApplyRaster(Raster::Shadow);
    // The map is drawn whole, whatever 2D clip is in force.
    glDisable(GL_SCISSOR_TEST);
    int ps = kShadowPS;
    const GLuint view = ViewOf(texture);
    // A cut-out texture has to be sampled here as well, or its holes would cast solid shadows.
    // Without a usable texture the plain depth shader is kept.
    if (s.alphaTest && texture && s.shaders[kShadowAlphaTestPS] && view) {
        ps = kShadowAlphaTestPS;
        BindUnit(0, view, s.samplerClamp);
    }
    UsePrograms(s, vs, ps);
    glDrawElements(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, reinterpret_cast<const void*>(g.indexOffset));
    ++s.drawCalls;

    BindUnit(0, 0, 0);
    BindUnit(1, 0, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    if (gRecorder) {
        Device3DRecord r;
        r.kind = Device3DRecord::Kind::ShadowDraw;
        r.device = device;
        r.vertexShader = vs;
        r.pixelShader = ps;
        r.depth = Depth::Shadow;
        r.raster = Raster::Shadow;
        r.texture = texture;
        r.vertexCount = g.vertexCount;
        r.indices = RecordedIndices(g);
        Record(std::move(r));
    }
}

// Shadow pass (when casting) for an NT or skinned draw, before its colour draw.
void ShadowForImmediate(VYR3D_DeviceState& s, GraphicsDevice* device, int stride, const GpuGeometry& g,
                        VYR_Texture* texture) {
    // Nothing happens if the draw does not cast or the map cannot be made, and the colour draw
    // still follows. The order is map, clear, depth pass, so the colour draw can already sample
    // this object's shadow.
    if (!CastsShadows(s) || !EnsureShadowMap(s, device)) return;
    ClearShadowMapOnce(s, device);
    ShadowPass(s, device, stride, g, texture);
}

// ---------------------------------------------------------------- colour draw

enum class DrawKind { Plain, NT, Skinned };

// Draws prepared geometry into the current target: uploads constants, binds layout and buffers,
// picks shaders from the texture and alpha-test state, applies fixed state, and unbinds the
// texture units afterwards. It returns without drawing if the shader or layout for the kind is
// missing.
void ColourDraw(VYR3D_DeviceState& s, GraphicsDevice* device, DrawKind kind, const GpuGeometry& g, VYR_Texture* texture,
                VYR_Texture* normalMap) {
    const int stride = kind == DrawKind::Plain ? 36 : (kind == DrawKind::NT ? 64 : 76);
    const int vs = kind == DrawKind::Plain ? kWorldVS : (kind == DrawKind::NT ? kWorldNTVS : kSkinnedNTVS);
    const int layout = kind == DrawKind::Plain ? kLayoutWorld : (kind == DrawKind::NT ? kLayoutNT : kLayoutSkinnedNT);
    if (!s.shaders[vs] || !s.layouts[layout]) return;

    const GLuint view = ViewOf(texture);
    const GLuint normalView = kind == DrawKind::Plain ? 0 : ViewOf(normalMap);
    // Must come before UploadCb0, so that the constants of this draw carry the flag for this
    // draw's normal map and not for the previous one's.
    s.hasNormalMap = normalView != 0;

    if (kind == DrawKind::Skinned && TickCounter(gSkinnedLogCounter, "VH_DEBUG_LOG_SKINNED_DRAW", 64)) {
        const auto& m = s.modelMatrix;
        const auto& vp = s.viewProjMatrix;
        VYR_Log(
            "VYR3D_drawSkinnedNT: modelColT=(%.3f %.3f %.3f) modelRowT=(%.3f %.3f %.3f) vpColT=(%.3f %.3f %.3f) "
            "vpRowT=(%.3f %.3f %.3f) worldMode=%d depthTest=%d worldAlpha=%d alphaTest=%d",
            m[3], m[7], m[11], m[12], m[13], m[14], vp[3], vp[7], vp[11], vp[12], vp[13], vp[14], s.worldMode ? 1 : 0,
            s.depthTest ? 1 : 0, s.worldAlphaBlend ? 1 : 0, s.alphaTest ? 1 : 0);
    }
    UploadCb0(s, device);
    if (kind == DrawKind::Skinned) UploadSkin(s, device);

    glBindVertexArray(s.layouts[layout]);
    glBindVertexBuffer(0, g.vertexBuffer, 0, stride);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer);

    // A missing texture outweighs the alpha test: with the test on and no texture, the untextured
    // shader is used, as there is no texture alpha to test.
    int ps;
    if (kind == DrawKind::Plain)
        ps = !view ? kWorldNoTexPS : (s.alphaTest ? kWorldAlphaTestPS : kWorldPS);
    else
        ps = !view ? kWorldNoTexNTPS : (s.alphaTest ? kWorldAlphaTestNTPS : kWorldNTPS);
    UsePrograms(s, vs, ps);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, s.cb0);
    if (kind == DrawKind::Skinned) glBindBufferBase(GL_UNIFORM_BUFFER, 1, s.skinBuffer);

    // Sampler slot 0 also serves the normal map on unit 2.
    const GLuint sampler0 = s.worldMode ? s.samplerWrap : s.samplerClamp;
    const bool receive = s.shadowEnabled && s.shadowTexture && s.samplerShadow;
    // Unit 1 gets the shadow map while shadows are enabled and a map exists, whether or not this
    // draw casts. Otherwise it is emptied, so no texture from an earlier draw stays there.
    BindUnit(1, receive ? s.shadowTexture : 0, receive ? s.samplerShadow : 0);
    if (kind != DrawKind::Plain) BindUnit(2, normalView, sampler0);
    const Blend blend = ChooseBlend(s);
    const Depth depth = ChooseDepth(s);
    const Raster raster = s.worldMode ? Raster::World : Raster::Default;
    ApplyBlend(blend);
    ApplyDepth(depth);
    ApplyRaster(raster);
    BindUnit(0, view, sampler0);
    if (kind != DrawKind::Plain)
        for (GLuint unit = 3; unit <= 8; ++unit) BindUnit(unit, 0, 0);
    glActiveTexture(GL_TEXTURE0);

    glDrawElements(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, reinterpret_cast<const void*>(g.indexOffset));
    ++s.drawCalls;

    // Leaving the shadow map bound would let it be sampled while a later shadow pass renders into
    // it, and a leftover sampler object would override the settings of textures that other drawing
    // binds.
    for (GLuint unit = 0; unit <= (kind == DrawKind::Plain ? 2u : 8u); ++unit) BindUnit(unit, 0, 0);
    glActiveTexture(GL_TEXTURE0);

    if (gRecorder) {
        Device3DRecord r;
        r.kind = Device3DRecord::Kind::ColourDraw;
        r.device = device;
        r.vertexShader = vs;
        r.pixelShader = ps;
        r.blend = blend;
        r.depth = depth;
        r.raster = raster;
        r.sampler0 = sampler0;
        r.shadowBound = receive;
        r.texture = texture;
        r.vertexCount = g.vertexCount;
        r.indices = RecordedIndices(g);
        Record(std::move(r));
    }
}

// A run's vertices and indices on the GPU; false for a kept mesh that is gone.
bool RunGeometry(const VYR3D_DeviceState& s, const VYR3D_Batch& batch, const VYR3D_BatchRun& run,
                 const GpuGeometry& client, GpuGeometry& g) {
    // Starts from the batch's uploaded buffers and replaces what differs. A copied run uses both,
    // a kept mesh with batch indices swaps the vertex buffer, and a kept mesh with its own indices
    // swaps both.
    g = client;
    g.indexCount = static_cast<int>(run.count);
    // GL wants the offset in bytes: a run starting at index 300 begins at byte 1200.
    g.indexOffset = static_cast<GLintptr>(run.first) * 4;
    g.indices = batch.indices.data() + run.first;
    if (run.mesh == 0) return true;
    const auto it = s.keptMeshes.find(run.mesh);
    if (it == s.keptMeshes.end()) return false;
    g.vertexBuffer = it->second.vertexBuffer;
    g.vertexCount = it->second.vertexCount;
    if (run.meshIndices) {
        g.indexBuffer = it->second.indexBuffer;
        g.indexOffset = 0;
        g.indices = nullptr;
    }
    return true;
}

void FlushBatches(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (s.textureBatches.empty()) return;
    for (auto& [texture, batch] : s.textureBatches) {
        // A batch that has indices but no runs is treated as one run of copied vertices, so its
        // contents are still drawn.
        if (batch.runs.empty() && !batch.indices.empty())
            batch.runs.push_back({0, false, 0, static_cast<uint32_t>(batch.indices.size())});
        const bool onlyCopied = batch.runs.size() <= 1 && (batch.runs.empty() || batch.runs[0].mesh == 0);
        // A batch with a kept-mesh run must not be skipped here, because it can hold no vertices,
        // and even no indices, of its own.
        if (onlyCopied && (batch.vertices.empty() || batch.indices.empty())) {
            batch.runs.clear();
            continue;
        }
        // One upload for the copied vertices and every index the batch holds;
        // kept meshes draw from their own buffers.
        GpuGeometry client;
        const int vertexCount = static_cast<int>(batch.vertices.size());
        const int indexCount = static_cast<int>(batch.indices.size());
        // If all runs draw kept meshes with their own indices, there is nothing to upload and the
        // empty client geometry goes unused.
        if (indexCount > 0 &&
            !UploadClient(s, batch.vertices.data(), vertexCount, 36, batch.indices.data(), indexCount, client)) {
            // When the upload fails, this texture's waiting draws are given up and the batch is
            // emptied, and the other textures are still drawn.
            batch.vertices.clear();
            batch.indices.clear();
            batch.runs.clear();
            continue;
        }
        // Resolving the runs first lets the shadow and colour loops share one list. The list is
        // kept between calls to save allocations.
        thread_local std::vector<GpuGeometry> runs;
        runs.clear();
        for (const VYR3D_BatchRun& run : batch.runs) {
            GpuGeometry g;
            if (run.count > 0 && RunGeometry(s, batch, run, client, g)) runs.push_back(g);
        }
        // The texture's runs all enter the shadow map before the first of them is coloured, so
        // they can shadow one another in either order.
        if (CastsShadows(s) && EnsureShadowMap(s, device)) {
            ClearShadowMapOnce(s, device);
            for (const GpuGeometry& g : runs) ShadowPass(s, device, 36, g, texture);
        }
        if (!s.shadowOnlyPass)
            for (const GpuGeometry& g : runs) ColourDraw(s, device, DrawKind::Plain, g, texture, nullptr);
        batch.vertices.clear();
        batch.indices.clear();
        batch.runs.clear();
    }
}

// Adds count indices at first of the batch's indices (or of the mesh's own)
// as the batch's next run.
void AppendRun(VYR3D_Batch& batch, int64_t mesh, bool meshIndices, uint32_t first, uint32_t count) {
    if (!batch.runs.empty()) {
        // Neighbouring copied runs merge into one draw: first 0, count 6 followed by first 6,
        // count 3 becomes first 0, count 9. This works because copied indices are already shifted
        // to the batch's vertices. Kept-mesh runs stay separate.
        VYR3D_BatchRun& last = batch.runs.back();
        if (mesh == 0 && last.mesh == 0 && last.first + last.count == first) {
            last.count += count;
            return;
        }
    }
    batch.runs.push_back({mesh, meshIndices, first, count});
}

// Setters call this before storing a new value, so queued draws keep the state they were issued
// under. Outside a pass it does nothing.
void FlushIfBatching(VYR3D_DeviceState& s, GraphicsDevice* device) {
    if (s.batchingActive) FlushBatches(s, device);
}

// The state of a usable device, its context current; null when the device is
// null or its pipeline cannot be built.
VYR3D_DeviceState* Ready(GraphicsDevice* device) {
    if (!device) return nullptr;
    // The context is made current before the pipeline is touched, since building it and any flush
    // a caller does next issue GL calls on whichever context is current.
    device->Activate();
    VYR3D_DeviceState* s = GetDeviceState(device);
    return EnsurePipeline(*s, device) ? s : nullptr;
}

void SetFlag(GraphicsDevice* device, int on, bool VYR3D_DeviceState::*member) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    const bool value = on != 0;
    // Setting a flag to the value it already has does not flush, so repeated calls do not break a
    // batch into smaller draws.
    if (s->*member == value) return;
    FlushIfBatching(*s, device);
    s->*member = value;
}

bool Finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// A texture released in the middle of a pass takes its GL object with it,
// while the pass's batch for it would be drawn only at VYR3D_End: the pending
// batches are drawn now, while it still exists, as they would have been had
// the pass ended here. Then 2D drawing, which the release may be part of,
// gets its state back.
void DrawBatchesSampling(GraphicsDevice* device, VYR_Texture* texture) {
    VYR3D_DeviceState* s = nullptr;
    {
        // Looks the device up directly instead of through GetDeviceState, which would create an
        // entry for a device that was never used for 3D.
        std::lock_guard lock(gRegistry.mutex);
        auto it = gRegistry.states.find(device);
        if (it == gRegistry.states.end()) return;
        s = &it->second;
    }
    if (!s->batchingActive || !s->pipelineReady) return;
    auto batch = s->textureBatches.find(texture);
    if (batch == s->textureBatches.end()) return;
    if (!batch->second.runs.empty()) {
        // Flushes the batches of every texture, not just the one being released.
        FlushBatches(*s, device);
        device->Restore2DState();
    }
    // Batches are keyed by texture address, and a texture made later could get the same address,
    // so the entry must not stay behind.
    s->textureBatches.erase(texture);
}

}  // namespace

// ---------------------------------------------------------------- seams

namespace vh::render3d {

void SetDevice3DRecorder(Device3DRecorder recorder) { gRecorder = std::move(recorder); }
// Affects shaders compiled after this call. A pipeline that is already built is not compiled
// again.
void SetShaderFailHook(std::function<bool(const char*)> hook) { gShaderFailHook = std::move(hook); }

void ResetDiagnosticsForTest() {
    gCb0LogCounter = gModelLogCounter = gSkinnedLogCounter = -2;
    gTranspose = -1;
    gBadIndexLogged = false;
}

VYR3D_DeviceState* GetDeviceState(GraphicsDevice* device) {
    if (!device) return nullptr;
    static std::once_flag hookOnce;
    // The hooks are registered before the first state is created, so a device's state is released
    // with it and no released texture is missed. Later calls skip this step.
    std::call_once(hookOnce, [] {
        vh::platform::AddDeviceTeardownHook([](GraphicsDevice* dying) { DropDeviceState(dying); });
        vh::platform::AddTextureReleaseHook(DrawBatchesSampling);
    });
    std::lock_guard lock(gRegistry.mutex);
    // The first request for a device creates its state with default values. The pointer is used
    // after the lock ends and stays good until the device is torn down.
    return &gRegistry.states[device];
}

VYR3D_DeviceState* ReadyDeviceState(GraphicsDevice* device) { return Ready(device); }
void FlushPendingBatches(VYR3D_DeviceState& s, GraphicsDevice* device) { FlushIfBatching(s, device); }

size_t DeviceStateCount() {
    std::lock_guard lock(gRegistry.mutex);
    return gRegistry.states.size();
}

// Shared with the particle code.
void UploadFrameConstants(VYR3D_DeviceState& s, GraphicsDevice* device) { UploadCb0(s, device); }
void ApplyFixedState(Blend blend, Depth depth, Raster raster) {
    ApplyBlend(blend);
    ApplyDepth(depth);
    ApplyRaster(raster);
}
bool ShaderMustFail(const char* label) { return gShaderFailHook && gShaderFailHook(label); }

}  // namespace vh::render3d

// ---------------------------------------------------------------- pass

bool VYR3D_IsSupported(GraphicsDevice* device) { return Ready(device) != nullptr; }

void VYR3D_Begin(GraphicsDevice* device) {
    if (!device) return;
    device->Activate();
    device->Flush();
    VYR3D_DeviceState* s = GetDeviceState(device);
    // The result is not checked here. If the pipeline cannot be built, the setters and draws in
    // the pass find no usable state and do nothing, and VYR3D_End still restores 2D drawing.
    EnsurePipeline(*s, device);
    s->batchingActive = true;
    s->textureBatches.clear();  // batches of a pass that never ended are dropped
    // Makes the first casting draw of this pass clear the shadow map, which still holds the
    // previous pass's depths.
    s->shadowMapCleared = false;
    // Of the drawing settings, just the model matrix starts afresh. The flags, camera, lights and
    // fog keep the values of earlier passes.
    s->modelMatrix = kIdentity;
}

void VYR3D_End(GraphicsDevice* device) {
    if (!device) return;
    device->Activate();
    VYR3D_DeviceState* s = GetDeviceState(device);
    if (s->pipelineReady) {
        // Drawn while the state is still as the pass left it, and before the batches are cleared,
        // which would lose them.
        FlushBatches(*s, device);
        s->batchingActive = false;
        s->textureBatches.clear();
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 3, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 4, 0);
    device->Restore2DState();
    Device3DRecord r;
    r.kind = Device3DRecord::Kind::Restore2D;
    r.device = device;
    Record(std::move(r));
}

// ---------------------------------------------------------------- setters

void VYR3D_SetWorldMode(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::worldMode); }
void VYR3D_SetWorldAlphaBlend(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::worldAlphaBlend); }
void VYR3D_SetAlphaTest(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::alphaTest); }
void VYR3D_SetDepthTest(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::depthTest); }
void VYR3D_SetShadowMapEnabled(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::shadowEnabled); }
void VYR3D_SetCastShadows(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::castShadows); }
void VYR3D_SetShadowOnlyPass(GraphicsDevice* d, int on) { SetFlag(d, on, &VYR3D_DeviceState::shadowOnlyPass); }

void VYR3D_SetDebugVisualizeMode(GraphicsDevice* device, int mode) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    // Modes are limited to 0 to 2: -3 becomes 0 and 5 becomes 2.
    mode = mode < 1 ? 0 : std::min(mode, 2);
    if (s->debugMode == mode) return;
    FlushIfBatching(*s, device);
    s->debugMode = mode;
}

void VYR3D_SetShadeParams(GraphicsDevice* device, float ambient, float diffuse) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    // Ambient is held to 0 to 1 and diffuse to 0 to 2. The comparison below uses the limited
    // values, so asking for 1.5 ambient when 1 is stored changes nothing and does not flush.
    ambient = std::max(std::min(ambient, 1.0f), 0.0f);
    diffuse = std::max(std::min(diffuse, 2.0f), 0.0f);
    if (s->shadeAmbient == ambient && s->shadeDiffuse == diffuse) return;
    FlushIfBatching(*s, device);
    s->shadeAmbient = ambient;
    s->shadeDiffuse = diffuse;
}

void VYR3D_SetShadowParams(GraphicsDevice* device, float strength, float depthBias) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    strength = std::max(std::min(strength, 1.0f), 0.0f);
    depthBias = std::max(depthBias, 0.0f);
    if (s->shadowStrength == strength && s->shadowDepthBias == depthBias) return;
    FlushIfBatching(*s, device);
    s->shadowStrength = strength;
    s->shadowDepthBias = depthBias;
}

void VYR3D_SetShadowMapSize(GraphicsDevice* device, int size) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    // Sizes end up between 128 and 4096: 100 becomes 128 and 5000 becomes 4096. Values in between
    // are used as given, without rounding to a power of two.
    size = std::min(size, 4096);
    if (size <= 128) size = 128;
    if (s->shadowMapSize == size) return;
    FlushIfBatching(*s, device);
    s->shadowMapSize = size;
    // Comes after the flush, whose draws may still use the old map. The new map is made when
    // something next casts a shadow.
    ReleaseShadowMap(*s);
}

void VYR3D_SetCameraPos(GraphicsDevice* device, float x, float y, float z) {
    VYR3D_DeviceState* s = Ready(device);
    // A position with an infinite or NaN part is ignored and the previous one stays.
    if (!s || !Finite3(x, y, z)) return;
    FlushIfBatching(*s, device);
    s->cameraPos[0] = x;
    s->cameraPos[1] = y;
    s->cameraPos[2] = z;
}

void VYR3D_SetShadowLightDir(GraphicsDevice* device, float x, float y, float z) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    if (!Finite3(x, y, z)) return;
    const float len2 = x * x + y * y + z * z;
    // Too short a vector has no usable direction, and dividing by its length would give huge or
    // infinite values, so the earlier direction is kept. A vector such as (0, 0, 2) is stored as
    // (0, 0, 1).
    if (len2 <= 1e-10f) return;
    const float inv = 1.0f / std::sqrt(len2);
    s->lightDir[0] = x * inv;
    s->lightDir[1] = y * inv;
    s->lightDir[2] = z * inv;
}

void VYR3D_SetViewProj(GraphicsDevice* device, const float m[16]) {
    if (!m) return;
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    // Matrices are stored transposed from the order callers pass, here and in the other matrix
    // setters. The packing step works from that stored order, so a new matrix setter has to do the
    // same.
    s->viewProjMatrix = Transposed(m);
}

void VYR3D_SetModelMatrix(GraphicsDevice* device, const float m[16]) {
    if (!m) return;
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    s->modelMatrix = Transposed(m);
    if (TickCounter(gModelLogCounter, "VH_DEBUG_LOG_MODEL_MATRIX", 32))
        VYR_Log("VYR3D_SetModelMatrix: T=(%.3f %.3f %.3f)", m[12], m[13], m[14]);
}

void VYR3D_SetShadowLightViewProj(GraphicsDevice* device, const float m[16]) {
    if (!m) return;
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    s->lightViewProjMatrix = Transposed(m);
}

void VYR3D_SetPointLights(GraphicsDevice* device, const VYR3D_PointLight* lights, int count) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    StorePointLights(*s, lights, count);
}

void VYR3D_SetSpotLights(GraphicsDevice* device, const VYR3D_SpotLight* lights, int count) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    StoreSpotLights(*s, lights, count);
}

void VYR3D_SetFog(GraphicsDevice* device, const VYR3D_FogDesc* fog) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    StoreFog(*s, fog);
}

void VYR3D_SetFogVolumes(GraphicsDevice* device, const VYR3D_FogVolumeDesc* volumes, int count) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    StoreFogVolumes(*s, volumes, count);
}

void VYR3D_SetSkinPalette(GraphicsDevice* device, const float joints[][16], int count) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    // Cleared before the arguments are checked, so null joints or a count of 0 empties the
    // palette. Joints beyond kMaxPaletteJoints are left out.
    s->skinPalette.clear();
    if (!joints || count <= 0) return;
    const int n = std::min(count, kMaxPaletteJoints);
    for (int i = 0; i < n; ++i) s->skinPalette.push_back(Transposed(joints[i]));
}

// ---------------------------------------------------------------- draws

void VYR3D_DrawIndexedTriangles(GraphicsDevice* device, VYR_Texture* texture, const VYR3D_Vertex* vertices,
                                int vertexCount, const uint32_t* indices, int indexCount) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s || !vertices || !indices || vertexCount <= 0 || indexCount <= 0) return;
    thread_local std::vector<uint32_t> scratch;
    const uint32_t* checked = CheckIndices(indices, indexCount, vertexCount, scratch);
    if (indexCount <= 0) return;
    // Vertices and indices are copied into the batch, so the caller may change or free its arrays
    // as soon as this returns.
    if (s->batchingActive) {
        VYR3D_Batch& batch = s->textureBatches[texture];
        // Indices are shifted past the vertices already in the batch: with 4 vertices present, an
        // incoming index 2 is stored as 6.
        const uint32_t base = static_cast<uint32_t>(batch.vertices.size());
        const uint32_t first = static_cast<uint32_t>(batch.indices.size());
        batch.vertices.insert(batch.vertices.end(), vertices, vertices + vertexCount);
        batch.indices.reserve(batch.indices.size() + static_cast<size_t>(indexCount));
        for (int i = 0; i < indexCount; ++i) batch.indices.push_back(checked[i] + base);
        AppendRun(batch, 0, false, first, static_cast<uint32_t>(indexCount));
        return;
    }
    // Outside a pass the triangles are drawn at once, in colour alone, without a shadow pass.
    GpuGeometry g;
    if (UploadClient(*s, vertices, vertexCount, 36, checked, indexCount, g))
        ColourDraw(*s, device, DrawKind::Plain, g, texture, nullptr);
}

void VYR3D_DrawIndexedTrianglesNT(GraphicsDevice* device, VYR_Texture* texture, VYR_Texture* normalMap,
                                  const VYR3D_VertexNT* vertices, int vertexCount, const uint32_t* indices,
                                  int indexCount) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    // Batched draws issued earlier go out first, which keeps the drawing order. This happens even
    // when the arguments below turn out to hold nothing to draw.
    FlushIfBatching(*s, device);
    if (!vertices || !indices || vertexCount <= 0 || indexCount <= 0) return;
    thread_local std::vector<uint32_t> scratch;
    const uint32_t* checked = CheckIndices(indices, indexCount, vertexCount, scratch);
    if (indexCount <= 0) return;
    GpuGeometry g;
    if (!UploadClient(*s, vertices, vertexCount, 64, checked, indexCount, g)) return;
    ShadowForImmediate(*s, device, 64, g, texture);
    ColourDraw(*s, device, DrawKind::NT, g, texture, normalMap);
}

void VYR3D_DrawSkinnedNT(GraphicsDevice* device, const float model[16], VYR_Texture* texture, VYR_Texture* normalMap,
                         const VYR3D_VertexSkinnedNT* vertices, int vertexCount, const uint32_t* indices,
                         int indexCount) {
    if (!model) return;
    VYR3D_DeviceState* s = Ready(device);
    if (!s) return;
    FlushIfBatching(*s, device);
    // Set after the flush, so waiting batches still use the matrix they were issued under.
    s->modelMatrix = Transposed(model);
    if (vertices && indices && vertexCount > 0 && indexCount > 0 && s->shaders[kSkinnedNTVS] &&
        s->layouts[kLayoutSkinnedNT] && s->skinBuffer) {
        thread_local std::vector<uint32_t> scratch;
        const uint32_t* checked = CheckIndices(indices, indexCount, vertexCount, scratch);
        GpuGeometry g;
        if (indexCount > 0 && UploadClient(*s, vertices, vertexCount, 76, checked, indexCount, g)) {
            ShadowForImmediate(*s, device, 76, g, texture);
            ColourDraw(*s, device, DrawKind::Skinned, g, texture, normalMap);
        }
    }
    // Reset whether or not anything was drawn. A matrix set earlier with VYR3D_SetModelMatrix is
    // therefore gone after a skinned draw and must be set again.
    s->modelMatrix = kIdentity;
}

// ---------------------------------------------------------------- kept meshes

namespace {

// Ids are shared by all devices and not reused, so an id alone identifies a mesh and a stale one
// finds nothing. Counting starts at 1 because 0 means failure, and in a batch run it means copied
// vertices.
std::atomic<int64_t> gNextMeshId{1};

int64_t CreateKeptMesh(GraphicsDevice* device, const void* vertices, int vertexCount, int stride,
                       const uint32_t* indices, int indexCount) {
    VYR3D_DeviceState* s = Ready(device);
    if (!s || !vertices || vertexCount <= 0 || indexCount < 0 || (indexCount > 0 && !indices)) return 0;
    thread_local std::vector<uint32_t> scratch;
    // Bad triangles are removed when the mesh is made, so VYR3D_DrawMesh can draw the stored
    // indices without checking them again.
    const uint32_t* checked = indexCount > 0 ? CheckIndices(indices, indexCount, vertexCount, scratch) : nullptr;
    VYR3D_KeptMesh mesh;
    mesh.stride = stride;
    mesh.vertexCount = vertexCount;
    mesh.indexCount = checked ? indexCount : 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    auto make = [](GLuint& buffer, const void* data, int64_t bytes) {
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    };
    const int64_t vertexBytes = static_cast<int64_t>(vertexCount) * stride;
    make(mesh.vertexBuffer, vertices, vertexBytes);
    s->bytesUploaded += vertexBytes;
    if (mesh.indexCount > 0) {
        make(mesh.indexBuffer, checked, static_cast<int64_t>(mesh.indexCount) * 4);
        s->bytesUploaded += static_cast<int64_t>(mesh.indexCount) * 4;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // If GL refused either buffer, both are deleted and no id is used up. An index buffer that was
    // never made has the name 0, which GL ignores.
    if (glGetError() != GL_NO_ERROR) {
        GLuint buffers[] = {mesh.vertexBuffer, mesh.indexBuffer};
        glDeleteBuffers(2, buffers);
        return 0;
    }
    const int64_t id = gNextMeshId.fetch_add(1);
    s->keptMeshes.emplace(id, mesh);
    return id;
}

const VYR3D_KeptMesh* FindKeptMesh(const VYR3D_DeviceState& s, int64_t id, int stride) {
    const auto it = s.keptMeshes.find(id);
    // The stride also tells the vertex type: a mesh made with 64-byte vertices is reported as
    // missing to a draw that expects 36, instead of being read with the wrong layout.
    return it != s.keptMeshes.end() && it->second.stride == stride ? &it->second : nullptr;
}

}  // namespace

int64_t VYR3D_CreateMesh(GraphicsDevice* device, const VYR3D_Vertex* vertices, int vertexCount, const uint32_t* indices,
                         int indexCount) {
    return CreateKeptMesh(device, vertices, vertexCount, 36, indices, indexCount);
}

int64_t VYR3D_CreateMeshNT(GraphicsDevice* device, const VYR3D_VertexNT* vertices, int vertexCount) {
    // An NT mesh keeps vertices without indices, so VYR3D_DrawMeshIndexedNT has to be given
    // indices with each call.
    return CreateKeptMesh(device, vertices, vertexCount, 64, nullptr, 0);
}

void VYR3D_DestroyMesh(int64_t id) {
    if (id <= 0) return;
    GraphicsDevice* device = nullptr;
    VYR3D_DeviceState* s = nullptr;
    {
        std::lock_guard lock(gRegistry.mutex);
        // The id does not say which device owns the mesh, so every state is searched. The lock
        // covers the search and is released before any drawing.
        for (auto& [owner, state] : gRegistry.states)
            if (state.keptMeshes.count(id)) {
                device = owner;
                s = &state;
                break;
            }
    }
    if (!s) return;  // never made, destroyed before, or its device is gone
    device->Activate();
    // A draw of it still waiting in the pass is drawn now, while the buffers
    // exist, as it would have been had the pass ended here; 2D drawing, which
    // the release may be part of, then gets its state back.
    bool pending = false;
    if (s->batchingActive)
        for (const auto& [texture, batch] : s->textureBatches)
            for (const VYR3D_BatchRun& run : batch.runs) pending = pending || run.mesh == id;
    if (pending && s->pipelineReady) {
        FlushBatches(*s, device);
        device->Restore2DState();
    }
    const auto it = s->keptMeshes.find(id);
    GLuint buffers[] = {it->second.vertexBuffer, it->second.indexBuffer};
    glDeleteBuffers(2, buffers);
    s->keptMeshes.erase(it);
}

bool VYR3D_DrawMeshIndexed(GraphicsDevice* device, VYR_Texture* texture, int64_t mesh, const uint32_t* indices,
                           int indexCount) {
    VYR3D_DeviceState* s = Ready(device);
    const VYR3D_KeptMesh* kept = s ? FindKeptMesh(*s, mesh, 36) : nullptr;
    // False tells the caller that the mesh or a usable device is missing. Having nothing to draw,
    // or failing to upload, still returns true.
    if (!kept) return false;
    if (!indices || indexCount <= 0) return true;
    thread_local std::vector<uint32_t> scratch;
    const uint32_t* checked = CheckIndices(indices, indexCount, kept->vertexCount, scratch);
    if (indexCount <= 0) return true;
    if (s->batchingActive) {
        VYR3D_Batch& batch = s->textureBatches[texture];
        const uint32_t first = static_cast<uint32_t>(batch.indices.size());
        // Unlike copied vertices, these indices are not shifted, because they count from the start
        // of the mesh's own vertex buffer.
        batch.indices.insert(batch.indices.end(), checked, checked + indexCount);
        AppendRun(batch, mesh, false, first, static_cast<uint32_t>(indexCount));
        return true;
    }
    GpuGeometry g;
    // Uploads the indices alone. The vertex buffer and count are then taken from the kept mesh.
    if (!UploadClient(*s, nullptr, 0, 36, checked, indexCount, g)) return true;
    g.vertexBuffer = kept->vertexBuffer;
    g.vertexCount = kept->vertexCount;
    ColourDraw(*s, device, DrawKind::Plain, g, texture, nullptr);
    return true;
}

bool VYR3D_DrawMeshIndexedNT(GraphicsDevice* device, VYR_Texture* texture, VYR_Texture* normalMap, int64_t mesh,
                             const uint32_t* indices, int indexCount) {
    VYR3D_DeviceState* s = Ready(device);
    // The mesh is checked before the flush, so a call with an unknown id leaves the waiting
    // batches as they are.
    if (!s || !FindKeptMesh(*s, mesh, 64)) return false;
    FlushIfBatching(*s, device);
    const VYR3D_KeptMesh* kept = FindKeptMesh(*s, mesh, 64);
    if (!indices || indexCount <= 0) return true;
    thread_local std::vector<uint32_t> scratch;
    const uint32_t* checked = CheckIndices(indices, indexCount, kept->vertexCount, scratch);
    if (indexCount <= 0) return true;
    GpuGeometry g;
    if (!UploadClient(*s, nullptr, 0, 64, checked, indexCount, g)) return true;
    g.vertexBuffer = kept->vertexBuffer;
    g.vertexCount = kept->vertexCount;
    ShadowForImmediate(*s, device, 64, g, texture);
    ColourDraw(*s, device, DrawKind::NT, g, texture, normalMap);
    return true;
}

bool VYR3D_DrawMesh(GraphicsDevice* device, VYR_Texture* texture, int64_t mesh) {
    VYR3D_DeviceState* s = Ready(device);
    const VYR3D_KeptMesh* kept = s ? FindKeptMesh(*s, mesh, 36) : nullptr;
    if (!kept) return false;
    if (kept->indexCount <= 0) return true;
    if (s->batchingActive) {
        // Queues just the mesh id and its index count. Nothing is copied, and the flush draws
        // straight from the mesh's buffers.
        AppendRun(s->textureBatches[texture], mesh, true, 0, static_cast<uint32_t>(kept->indexCount));
        return true;
    }
    // The CPU index pointer stays null here, so a recorder gets the indices by reading them back
    // from the mesh's buffer.
    GpuGeometry g;
    g.vertexBuffer = kept->vertexBuffer;
    g.indexBuffer = kept->indexBuffer;
    g.vertexCount = kept->vertexCount;
    g.indexCount = kept->indexCount;
    ColourDraw(*s, device, DrawKind::Plain, g, texture, nullptr);
    return true;
}
