// Graphics device: creation and teardown, clear and present, blend modes,
// camera, clip, render targets, resize, and the GL state the 2D path owns.
// The 2D batch and its primitives live in batch2d.cpp.
#include "platform/graphics_device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "core/log.h"
#include "platform/gl_shaders.h"
#include "platform/texture.h"
#include "platform/vyr_platform.h"

namespace vh::platform {
namespace {

std::map<int, std::function<void(GraphicsDevice*)>>& TeardownHooks() {
    static std::map<int, std::function<void(GraphicsDevice*)>> hooks;
    return hooks;
}
int gNextTeardownId = 1;

std::map<int, std::function<void(GraphicsDevice*, VYR_Texture*)>>& TextureReleaseHooks() {
    static std::map<int, std::function<void(GraphicsDevice*, VYR_Texture*)>> hooks;
    return hooks;
}
int gNextTextureReleaseId = 1;

GraphicsDevice* gActiveDevice = nullptr;
uint64_t gNextDeviceSerial = 1;
std::atomic<bool> gFirstClearLogged{false};

// Whether the window's own framebuffer can stand in for ours: the same colour
// channels (alpha is blended with and read back), and depth and stencil for
// the 3D layer.
bool WindowFramebufferHoldsFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto bits = [](GLenum attachment, GLenum what) {
        GLint v = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &v);
        return v;
    };
    const bool holds = bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 &&
                       bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
                       bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 &&
                       bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == 8 &&
                       bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) >= 24 &&
                       bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) >= 8;
    while (glGetError() != GL_NO_ERROR) {
    }
    return holds;
}

// Feature level the log line reports; GL 4.3 offers what D3D 11_0 offers.
constexpr unsigned kFeatureLevel11_0 = 0xb000;
constexpr int kMaxTextureEdge11 = 16384;

}  // namespace

int AddDeviceTeardownHook(std::function<void()> hook) {
    if (!hook) return AddDeviceTeardownHook(std::function<void(GraphicsDevice*)>());
    return AddDeviceTeardownHook([hook = std::move(hook)](GraphicsDevice*) { hook(); });
}

int AddDeviceTeardownHook(std::function<void(GraphicsDevice*)> hook) {
    const int id = gNextTeardownId++;
    TeardownHooks().emplace(id, std::move(hook));
    return id;
}

void RemoveDeviceTeardownHook(int id) { TeardownHooks().erase(id); }

int AddTextureReleaseHook(std::function<void(GraphicsDevice*, VYR_Texture*)> hook) {
    const int id = gNextTextureReleaseId++;
    TextureReleaseHooks().emplace(id, std::move(hook));
    return id;
}

void RemoveTextureReleaseHook(int id) { TextureReleaseHooks().erase(id); }

std::vector<int> SampleCountTries(int requested) {
    if (requested == 1) return {1};
    if (requested == 2) return {2, 1};
    return {4, 2, 1};
}

int ChooseSampleCount(int requested, const std::function<bool(int)>& tryCount) {
    for (int n : SampleCountTries(requested))
        if (tryCount(n)) return n;
    return 0;
}

}  // namespace vh::platform

using namespace vh::platform;

// ---------------------------------------------------------------- lifecycle

GraphicsDevice::GraphicsDevice(SDL_Window* sdlWindow, int w, int h)
    : window(sdlWindow), width_(w), height_(h), serial_(gNextDeviceSerial++) {}

void GraphicsDevice::Init(int msaaSamples) {
    const int w = width_, h = height_;
    if (!window) throw std::runtime_error("Failed to create D3D11 device and swap chain");
    if (w <= 0 || h <= 0) throw std::runtime_error("Failed to create D3D11 device and swap chain");
    context = SDL_GL_CreateContext(window);
    if (!context) throw std::runtime_error("Failed to create D3D11 device and swap chain");
    gActiveDevice = nullptr;
    Activate();
    if (epoxy_gl_version() < 43 || (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")))
        throw std::runtime_error("Failed to create D3D11 device and swap chain");
    SDL_GL_SetSwapInterval(verticalSync_ ? 1 : 0);

    GLint glMaxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &glMaxSamples);
    samples_ = ChooseSampleCount(msaaSamples, [&](int n) {
        if (n > std::max(1, glMaxSamples)) return false;
        DestroyBackBuffer();
        samples_ = n;
        try {
            CreateBackBuffer(w, h);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    if (samples_ == 0) throw std::runtime_error("Failed to create D3D11 device and swap chain");
    windowCanHoldFrame_ = WindowFramebufferHoldsFrame();
    VYR_Log("D3D11: swapchain MSAA requested=%d chosen=%u", msaaSamples, static_cast<unsigned>(samples_));

    GLint glMaxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMaxTexture);
    maxTextureSize_ = std::min(glMaxTexture, kMaxTextureEdge11);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    VYR_Log("D3D11: adapter='%s' featureLevel=0x%x maxTexture2D=%d VRAM=%.2f GiB", renderer ? renderer : "<unknown>",
            kFeatureLevel11_0, maxTextureSize_, 0.0);

    CreatePipeline();
    ChooseBackBuffer();
    projection_ = PixelProjection(width_, height_);
    ResetCamera();
    clipEnabled_ = false;
    FlushBatch();
    scissor_[0] = scissor_[1] = 0;
    scissor_[2] = width_;
    scissor_[3] = height_;
    blendMode_ = VYR_BLEND_ALPHA;
    Bind2DPipeline();
}

GraphicsDevice::~GraphicsDevice() {
    if (context) {
        Activate();
        for (VYR_Texture* tex : textures_) {
            // Textures outliving the device keep only their record; the caller
            // still frees it with VYR_DestroyTexture.
            if (tex->framebuffer) glDeleteFramebuffers(1, &tex->framebuffer);
            if (tex->texture) glDeleteTextures(1, &tex->texture);
            tex->framebuffer = tex->texture = 0;
            tex->device = nullptr;
        }
        textures_.clear();
        DestroyBackBuffer();
        GLuint buffers[] = {matrixBuffer_,     blendParamsBuffer_, indexBuffer_,     rowsTopFirst_,   rowsBottomFirst_,
                            vertexStreams_[0], vertexStreams_[1],  indexStreams_[0], indexStreams_[1]};
        glDeleteBuffers(9, buffers);
        for (void* fence : streamFences_)
            if (fence) glDeleteSync(static_cast<GLsync>(fence));
        if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
        if (program2D_) glDeleteProgram(program2D_);
        if (programBlend4_) glDeleteProgram(programBlend4_);
        if (sampler_) glDeleteSamplers(1, &sampler_);
        if (whiteTexture_) glDeleteTextures(1, &whiteTexture_);
        glFinish();
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }
    if (gActiveDevice == this) gActiveDevice = nullptr;
}

void GraphicsDevice::Activate() {
    if (gActiveDevice == this) return;
    SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context));
    gActiveDevice = this;
}

void GraphicsDevice::CreateBackBuffer(int w, int h) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenFramebuffers(1, &backFbo_);
    glGenRenderbuffers(1, &backColor_);
    glGenRenderbuffers(1, &backDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, backColor_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_ > 1 ? samples_ : 0, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, backDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_ > 1 ? samples_ : 0, GL_DEPTH24_STENCIL8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR)
        throw std::runtime_error("Failed to create render target view");
    if (samples_ > 1) {
        glGenFramebuffers(1, &resolveFbo_);
        glGenRenderbuffers(1, &resolveColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("Failed to create render target view");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
}

void GraphicsDevice::DestroyBackBuffer() {
    if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
    if (resolveColor_) glDeleteRenderbuffers(1, &resolveColor_);
    if (backFbo_) glDeleteFramebuffers(1, &backFbo_);
    if (backColor_) glDeleteRenderbuffers(1, &backColor_);
    if (backDepth_) glDeleteRenderbuffers(1, &backDepth_);
    backFbo_ = backColor_ = backDepth_ = resolveFbo_ = resolveColor_ = 0;
}

// Presenting our own framebuffer costs a full-screen copy into the window
// every frame (a shader pass in software GL), so it is kept only where the
// window cannot take the frame as drawn.
bool GraphicsDevice::NeedsOwnBackBuffer(int w, int h) const {
    if (samples_ > 1 || !windowCanHoldFrame_) return true;
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
    return drawableW != w || drawableH != h;
}

void GraphicsDevice::ChooseBackBuffer() {
    const bool own = NeedsOwnBackBuffer(width_, height_);
    if (own == (backFbo_ != 0)) return;
    DestroyBackBuffer();
    if (!own) return;
    try {
        CreateBackBuffer(width_, height_);
    } catch (const std::exception&) {
        DestroyBackBuffer();  // the window stays the target
    }
}

void GraphicsDevice::CreatePipeline() {
    program2D_ = BuildProgram(kVertexShader2D, "Failed to compile Vertex Shader", kPixelShader2D,
                              "Failed to compile Pixel Shader");
    programBlend4_ = BuildProgram(kVertexShader2D, "Failed to compile Vertex Shader", kPixelShaderBlend4,
                                  "Failed to compile Blend4 Pixel Shader");

    auto makeBuffer = [](GLenum target, size_t bytes) {
        GLuint b = 0;
        glGenBuffers(1, &b);
        glBindBuffer(target, b);
        glBufferData(target, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        return b;
    };
    matrixBuffer_ = makeBuffer(GL_UNIFORM_BUFFER, 64);
    blendParamsBuffer_ = makeBuffer(GL_UNIFORM_BUFFER, 32);
    const float topFirst[4] = {1.0f, 0.0f, 0.0f, 0.0f}, bottomFirst[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
    rowsTopFirst_ = makeBuffer(GL_UNIFORM_BUFFER, sizeof topFirst);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof topFirst, topFirst);
    rowsBottomFirst_ = makeBuffer(GL_UNIFORM_BUFFER, sizeof bottomFirst);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof bottomFirst, bottomFirst);

    // The vertex array holds the input layout and the current streams.
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    for (int i = 0; i < 2; ++i) {
        vertexStreams_[i] = makeBuffer(GL_ARRAY_BUFFER, kStreamVertices * sizeof(Vertex2D));
        indexStreams_[i] = makeBuffer(GL_ELEMENT_ARRAY_BUFFER, kStreamIndices * sizeof(uint16_t));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexStreams_[0]);
    glBindVertexBuffer(0, vertexStreams_[0], 0, sizeof(Vertex2D));
    const struct {
        GLint size;
        GLuint offset;
    } attributes[3] = {{2, offsetof(Vertex2D, x)}, {4, offsetof(Vertex2D, r)}, {2, offsetof(Vertex2D, u)}};
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribFormat(i, attributes[i].size, GL_FLOAT, GL_FALSE, attributes[i].offset);
        glVertexAttribBinding(i, 0);
    }
    glBindVertexArray(0);
    indexBuffer_ = makeBuffer(GL_COPY_WRITE_BUFFER, kIndexBufferBytes);
    batch_.reserve(kBatchVertexLimit);
    batchIndices_.reserve(kBatchVertexLimit);

    const uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &whiteTexture_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &white);

    // Point sampling, wrap addressing, only the top mip level ever read.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glSamplerParameterf(sampler_, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(sampler_, GL_TEXTURE_MAX_LOD, 0.0f);
    glSamplerParameterf(sampler_, GL_TEXTURE_LOD_BIAS, 0.0f);

    if (glGetError() != GL_NO_ERROR) throw std::runtime_error("Failed to create 2D pipeline");
}

// ---------------------------------------------------------------- GL state

// The complete GL state the 2D path relies on, bound by every Clear and by
// Restore2DState (the 3D layer calls it after drawing with its own state):
//   - draw framebuffer of the current target, its viewport, the scissor box
//     of the current clip, scissor test on
//   - clip control: depth 0..1 (D3D conventions), the origin at the target's
//     first row (upper left in ours, lower left in the window), and the
//     TargetRows block at kTargetRowsBinding to match
//   - program: 2D vertex + pixel shader; vertex array: layout + vertex buffer
//   - uniform block binding 0: the matrix buffer
//   - texture unit 0 (active): white texture with the 2D sampler
//   - blend: the current blend mode; colour write mask all channels
//   - depth test off, depth writes on, depth function less; stencil test off
//   - rasterizer: fill, no culling, clockwise front faces, multisampling on
// and what the 3D layer leaves set beyond that list:
//   - polygon offset off (0, 0); no program pipeline
//   - uniform blocks 1 to 5 and storage buffers 0 to 7 unbound
//   - texture units 1 to 8 without texture or sampler
// The 3D layer may change any of these; nothing else is assumed by 2D code.
void GraphicsDevice::Bind2DPipeline() {
    BindTargetFramebuffer();
    glViewport(0, 0, TargetWidth(), TargetHeight());
    glEnable(GL_SCISSOR_TEST);
    ApplyScissor();
    glUseProgram(program2D_);
    glBindVertexArray(vertexArray_);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, matrixBuffer_);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, sampler_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    ApplyBlendState();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_MULTISAMPLE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, 0.0f);
    glBindProgramPipeline(0);
    for (GLuint block = 1; block <= 5; ++block) glBindBufferBase(GL_UNIFORM_BUFFER, block, 0);
    for (GLuint slot = 0; slot < 8; ++slot) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
    for (GLuint unit = 1; unit <= 8; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(unit, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void GraphicsDevice::Restore2DState() {
    BreakRecording();  // something was drawn outside the batch
    Activate();
    Bind2DPipeline();
}

unsigned int GraphicsDevice::CurrentFramebuffer() const {
    return renderTarget_ && renderTarget_->framebuffer ? renderTarget_->framebuffer : backFbo_;
}

// Our framebuffers store the image's top row first, the window its bottom row
// first; the clip origin follows, so +y in clip space is up on the screen in
// both and every transform stays the same.
void GraphicsDevice::BindTargetFramebuffer() {
    const GLuint fbo = CurrentFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClipControl(fbo == 0 ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glBindBufferBase(GL_UNIFORM_BUFFER, kTargetRowsBinding, fbo == 0 ? rowsBottomFirst_ : rowsTopFirst_);
}

int GraphicsDevice::TargetWidth() const { return renderTarget_ ? renderTarget_->width : width_; }
int GraphicsDevice::TargetHeight() const { return renderTarget_ ? renderTarget_->height : height_; }

void GraphicsDevice::UploadMatrix() {
    const Mat4 m = activeView_ * projection_;
    glBindBuffer(GL_UNIFORM_BUFFER, matrixBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof m.m, m.m, GL_STREAM_DRAW);
    UpdateCullBox();
}

// GL's scissor origin is the framebuffer's first row: the image's top row in
// ours, its bottom row in the window.
void GraphicsDevice::ApplyScissor() {
    const int y = CurrentFramebuffer() == 0 ? TargetHeight() - scissor_[1] - scissor_[3] : scissor_[1];
    glScissor(scissor_[0], y, scissor_[2], scissor_[3]);
    UpdateCullBox();
}

// ---------------------------------------------------------------- frame

void GraphicsDevice::Clear(const VYR_Color& color) {
    BreakRecording();
    Activate();
    FlushBatch();
    const bool toTexture = renderTarget_ && renderTarget_->framebuffer;
    if (!gFirstClearLogged.exchange(true))
        VYR_Log("GraphicsDevice::Clear first call (backbuffer=%d depth=%d)", toTexture ? 0 : 1, 1);
    // The window may have changed size or screen since the last frame.
    if (!toTexture) ChooseBackBuffer();
    BindTargetFramebuffer();
    // A clear covers the whole target: GL would honour scissor and write masks.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(color.r, color.g, color.b, color.a);
    if (toTexture) {
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    Bind2DPipeline();
}

void GraphicsDevice::Present() {
    BreakRecording();
    Activate();
    FlushBatch();
    if (backFbo_) {
        glDisable(GL_SCISSOR_TEST);  // blits honour the scissor
        GLuint source = backFbo_;
        if (samples_ > 1) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
            glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            source = resolveFbo_;
        }
        int drawableW = width_, drawableH = height_;
        SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Our image is stored top row first; the window shows GL's first row
        // at the bottom, so the present flips it.
        const bool sameSize = drawableW == width_ && drawableH == height_;
        glBlitFramebuffer(0, 0, width_, height_, 0, drawableH, drawableW, 0, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
    }
    SDL_GL_SwapWindow(window);
    BindTargetFramebuffer();
    glEnable(GL_SCISSOR_TEST);
}

void GraphicsDevice::Resize(int w, int h) {
    if (w <= 0 || h <= 0) return;
    BreakRecording();
    Activate();
    FlushBatch();
    DestroyBackBuffer();
    if (NeedsOwnBackBuffer(w, h)) {
        try {
            CreateBackBuffer(w, h);
        } catch (const std::exception&) {
            DestroyBackBuffer();  // no back buffer until the next successful resize
            return;
        }
    }
    width_ = w;
    height_ = h;
    // A render target still current keeps its own size and view.
    if (!renderTarget_) {
        projection_ = PixelProjection(width_, height_);
        activeView_ = cameraView_;
    }
    BindTargetFramebuffer();
    glViewport(0, 0, TargetWidth(), TargetHeight());
    ResetClip();
    UploadMatrix();
}

// ---------------------------------------------------------------- state

void GraphicsDevice::SetBlendMode(int mode) {
    Activate();
    FlushBatch();
    if (mode != VYR_BLEND_OPAQUE && mode != VYR_BLEND_ADDITIVE && mode != VYR_BLEND_MULTIPLY) mode = VYR_BLEND_ALPHA;
    blendMode_ = mode;
    ApplyBlendState();
}

void GraphicsDevice::ApplyBlendState() {
    switch (blendMode_) {
        case VYR_BLEND_OPAQUE:
            glDisable(GL_BLEND);
            break;
        case VYR_BLEND_ADDITIVE:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
            break;
        case VYR_BLEND_MULTIPLY:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
            break;
        default:
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
            break;
    }
}

void GraphicsDevice::SetCamera(VYR_Vec2 topLeft, float zoom, float rotationDegrees) {
    BreakRecording();
    Activate();
    FlushBatch();
    cameraView_ = CameraView(topLeft.x, topLeft.y, zoom, rotationDegrees);
    activeView_ = cameraView_;  // also while a render target is current
    UploadMatrix();
}

void GraphicsDevice::ResetCamera() {
    BreakRecording();
    Activate();
    FlushBatch();
    cameraView_ = Mat4::Identity();
    activeView_ = Mat4::Identity();
    UploadMatrix();
}

void GraphicsDevice::ResetClip() {
    clipEnabled_ = false;
    FlushBatch();
    scissor_[0] = scissor_[1] = 0;
    scissor_[2] = TargetWidth();
    scissor_[3] = TargetHeight();
    ApplyScissor();
}

void GraphicsDevice::SetClipRect(const VYR_IntRect* rect) {
    Activate();
    if (!rect) {
        ResetClip();
        return;
    }
    clipRect_ = *rect;
    clipEnabled_ = true;
    FlushBatch();
    // The clip follows the current view: its corners go through view and
    // projection, and the scissor is their bounding box in target pixels.
    const Mat4 m = activeView_ * projection_;
    const float tw = static_cast<float>(TargetWidth()), th = static_cast<float>(TargetHeight());
    const float x0 = static_cast<float>(rect->x), y0 = static_cast<float>(rect->y);
    const float x1 = x0 + static_cast<float>(rect->width), y1 = y0 + static_cast<float>(rect->height);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        float p[4];
        TransformPoint(m, corners[i][0], corners[i][1], p);
        const float px = (p[0] / p[3] + 1.0f) * 0.5f * tw;
        const float py = (1.0f - p[1] / p[3]) * 0.5f * th;
        if (i == 0 || px < minX) minX = px;
        if (i == 0 || px > maxX) maxX = px;
        if (i == 0 || py < minY) minY = py;
        if (i == 0 || py > maxY) maxY = py;
    }
    const int left = std::max(0, static_cast<int>(minX));
    const int top = std::max(0, static_cast<int>(minY));
    const int right = std::max(left, std::min(TargetWidth(), static_cast<int>(maxX)));
    const int bottom = std::max(top, std::min(TargetHeight(), static_cast<int>(maxY)));
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right - left;
    scissor_[3] = bottom - top;
    ApplyScissor();
}

bool GraphicsDevice::GetClipRect(VYR_IntRect* out) const {
    if (!out) return false;
    *out = clipRect_;
    return clipEnabled_;
}

void GraphicsDevice::SetRenderTarget(VYR_Texture* target) {
    BreakRecording();
    Activate();
    FlushBatch();
    if (target && !target->framebuffer) {
        // Only render-target textures can be drawn into; anything else means the
        // back buffer, so size and clip stay consistent with what is bound.
        VYR_LogError("VYR_SetRenderTarget: texture is not a render target");
        target = nullptr;
    }
    renderTarget_ = target;
    if (target) {
        projection_ = PixelProjection(target->width, target->height);
        activeView_ = Mat4::Identity();  // the camera does not apply
    } else {
        projection_ = PixelProjection(width_, height_);
        activeView_ = cameraView_;
    }
    BindTargetFramebuffer();
    glViewport(0, 0, TargetWidth(), TargetHeight());
    UploadMatrix();
    ResetClip();
}

void GraphicsDevice::ForgetTexture(VYR_Texture* texture) {
    if (!texture) return;
    // Kept drawings may name it, and its address may come back as another.
    ++textureGeneration_;
    if (texture == batchTexture_) {
        FlushBatch();  // sprites already queued with it are drawn first
        batchTexture_ = nullptr;
    }
    if (texture == renderTarget_) SetRenderTarget(nullptr);
    if (std::find(textures_.begin(), textures_.end(), texture) != textures_.end())
        for (const auto& [id, hook] : vh::platform::TextureReleaseHooks())
            if (hook) hook(this, texture);
    std::erase(textures_, texture);
}

std::vector<uint8_t> GraphicsDevice::ReadPixels(int x, int y, int w, int h) {
    Activate();
    FlushBatch();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    glDisable(GL_SCISSOR_TEST);
    GLuint source = CurrentFramebuffer();
    if (source == backFbo_ && samples_ > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = resolveFbo_;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (source == 0) {
        // The window keeps its bottom row first: read the same rectangle
        // counted from the bottom and turn the rows over.
        glReadPixels(x, height_ - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const size_t row = static_cast<size_t>(w) * 4;
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row * top),
                             pixels.begin() + static_cast<std::ptrdiff_t>(row * (top + 1)),
                             pixels.begin() + static_cast<std::ptrdiff_t>(row * bottom));
    } else {
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    BindTargetFramebuffer();
    glEnable(GL_SCISSOR_TEST);
    return pixels;
}

// ---------------------------------------------------------------- flat interface

GraphicsDevice* VYR_CreateGraphicsDevice(void* windowHandle, int width, int height, int msaaSamples) {
    if (!windowHandle) return nullptr;
    // A failed step leaves a partial device; its destructor frees what exists.
    auto device = std::make_unique<GraphicsDevice>(static_cast<SDL_Window*>(windowHandle), width, height);
    try {
        device->Init(msaaSamples);
        return device.release();
    } catch (const std::exception& e) {
        // The log carries only a successful creation's lines; the reason goes to
        // the developer's console.
        std::fprintf(stderr, "VYR_CreateGraphicsDevice: %s\n", e.what());
        return nullptr;
    }
}

void VYR_DestroyGraphicsDevice(GraphicsDevice* device) {
    if (!device) return;
    VYR_Log("VH: VYR_DestroyGraphicsDevice begin");
    device->Activate();
    device->Flush();
    glFinish();
    // The caches give back their textures, fonts, sounds and music first.
    auto hooks = TeardownHooks();  // a hook may remove itself
    for (auto& [id, hook] : hooks)
        if (hook) hook(device);
    delete device;
}

void VYR_ResizeGraphicsDevice(GraphicsDevice* device, int width, int height) {
    if (device) device->Resize(width, height);
}

void VYR_Clear(GraphicsDevice* device, const VYR_Color* color) {
    if (device && color) device->Clear(*color);
}

void VYR_Present(GraphicsDevice* device) {
    if (device) device->Present();
}

void VYR_SetBlendMode(GraphicsDevice* device, int mode) {
    if (device) device->SetBlendMode(mode);
}

void VYR_SetCamera(GraphicsDevice* device, VYR_Vec2 topLeft, float zoom, float rotationDegrees) {
    if (device) device->SetCamera(topLeft, zoom, rotationDegrees);
}

void VYR_ResetCamera(GraphicsDevice* device) {
    if (device) device->ResetCamera();
}

void VYR_SetClipRect(GraphicsDevice* device, const VYR_IntRect* rect) {
    if (device) device->SetClipRect(rect);
}

bool VYR_GetClipRect(GraphicsDevice* device, VYR_IntRect* out) {
    return device && out ? device->GetClipRect(out) : false;
}

void VYR_SetRenderTarget(GraphicsDevice* device, VYR_Texture* target) {
    if (device) device->SetRenderTarget(target);
}

int VYR_GetMaxTextureSize(GraphicsDevice* device) { return device ? device->MaxTextureSize() : 0; }
