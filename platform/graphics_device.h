#pragma once
// The graphics device of the game window: one OpenGL context, the back
// buffer, the fixed 2D pipeline, the camera, clip, blend mode, render target
// and the 2D vertex batch. The frame goes straight into the window's own
// framebuffer when that can hold it (one sample, depth and stencil, alpha,
// the back buffer's size); otherwise into a framebuffer object of ours
// (multisampling, a window of another size), resolved and scaled at present.
//
// Sections: Vertex2D and constants; batch recordings; GraphicsDevice
// (lifecycle, frame, state, batch, recording, 3D hand-over); teardown hooks;
// test seams.
//
// GL names are plain unsigned ints here so this header needs no GL header.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/mat4.h"
#include "platform/vyr_types.h"

struct SDL_Window;

namespace vh::platform {

// 32 bytes, matches the vertex layout of the 2D shaders.
struct Vertex2D {
    float x, y;
    float r, g, b, a;  // colour of the call
    float u, v;        // texture coordinates
};
static_assert(sizeof(Vertex2D) == 32);

// Per draw call, counted in triangle corners (indices): a quad is 4 vertices
// and 6 corners.
inline constexpr size_t kBatchVertexLimit = 10000;
inline constexpr size_t kIndexBufferBytes = 8192;
// The batch is drawn from two pairs of vertex and index streams per device:
// each draw appends its range to the current pair; when that is full the other
// pair takes over once the draws last made from it are done (a fence, long
// passed as a rule). Writes never wait on the GPU and no storage is reallocated.
inline constexpr size_t kStreamVertices = 65536;
inline constexpr size_t kStreamIndices = 131072;

// Uniform block binding of `TargetRows { vec4 rowSign; }`, kept bound by the
// device: rowSign.x is +1 while the bound target stores its top row first
// (our framebuffer objects, render targets) and -1 while it is the window
// (bottom row first). Window-space derivatives (dFdy) and anything drawn
// into a texture that is later sampled by clip-space position depend on it.
inline constexpr unsigned kTargetRowsBinding = 6;

// Observes every 2D draw call (tests count them).
using DrawCallHook = std::function<void(int vertexCount)>;
// Takes a flushed batch in place of the GPU: its texture (null for the white
// one), vertices and triangle corners.
using BatchSubmitHook = std::function<void(const VYR_Texture* texture, const Vertex2D* vertices, size_t vertexCount,
                                           const uint16_t* indices, size_t indexCount)>;

// The 2D state a flushed batch is drawn with, beside the matrix and target.
struct Batch2DState {
    bool clipEnabled = false;
    VYR_IntRect clipRect{0, 0, 0, 0};  // meaningful only while clipEnabled
    int scissor[4] = {0, 0, 0, 0};
    int blendMode = VYR_BLEND_ALPHA;
};
// Equal when drawing with either gives the same pixels (a disabled clip's
// last rectangle is ignored).
bool SameState(const Batch2DState& a, const Batch2DState& b);

// The batches one stretch of drawing flushed, in order, each with its texture
// and state, so that the device can draw them again without the code that
// made them (GraphicsDevice::BeginBatchRecording). A recording is replayable
// only on the device that made it, from the state it started in, while no
// texture has been released there since.
class BatchRecording {
public:
    struct Segment {
        VYR_Texture* texture = nullptr;  // null: the white texture
        Batch2DState state;
        uint32_t vertexStart = 0, vertexCount = 0;
        uint32_t indexStart = 0, indexCount = 0;  // relative to vertexStart
    };

    // Whether the recording ended whole: nothing in it cleared, presented,
    // moved the camera, changed the target or drew outside the batch.
    bool Complete() const { return complete_; }
    const std::vector<Segment>& Segments() const { return segments_; }
    const Vertex2D* Vertices() const { return vertices_.data(); }
    const uint16_t* Indices() const { return indices_.data(); }
    size_t VertexCount() const { return vertices_.size(); }
    // Forgets the drawing (the storage stays for the next one).
    void Clear();

    // The first segment in which two recordings differ (texture, state,
    // vertices bit for bit, indices); the segment count of the longer when
    // one is a prefix of the other or only the final state differs; -1 when
    // they are the same drawing.
    static long FirstDifference(const BatchRecording& a, const BatchRecording& b);

private:
    friend class ::GraphicsDevice;
    struct Start {
        uint64_t device = 0;      // GraphicsDevice serial
        uint64_t generation = 0;  // the device's texture generation
        Mat4 view = Mat4::Identity(), projection = Mat4::Identity();
        VYR_Texture* target = nullptr;
        int width = 0, height = 0;
        bool culling = true;
        Batch2DState state;
    };
    std::vector<Vertex2D> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<Segment> segments_;
    Start start_;
    Batch2DState end_;
    VYR_Texture* endTexture_ = nullptr;
    bool complete_ = false;
    bool broken_ = false;  // something outside the batch happened while recording
};

}  // namespace vh::platform

class GraphicsDevice {
public:
    using Vertex2D = vh::platform::Vertex2D;
    using Mat4 = vh::platform::Mat4;

    GraphicsDevice(SDL_Window* window, int width, int height);
    // Builds everything; throws std::runtime_error with the failing step's text.
    // The destructor frees whatever a failed Init left.
    void Init(int msaaSamples);
    ~GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    // Makes this device's context current (several devices may exist in tests).
    void Activate();

    // Frame
    void Clear(const VYR_Color& color);
    void Present();
    void Resize(int width, int height);
    // The back buffer's size in pixels.
    int BackBufferWidth() const { return width_; }
    int BackBufferHeight() const { return height_; }

    // State; each change first draws the pending batch with the old state.
    void SetBlendMode(int mode);
    int BlendMode() const { return blendMode_; }
    void SetCamera(VYR_Vec2 topLeft, float zoom, float rotationDegrees);
    void ResetCamera();
    void SetClipRect(const VYR_IntRect* rect);
    bool GetClipRect(VYR_IntRect* out) const;
    void SetRenderTarget(VYR_Texture* target);
    int MaxTextureSize() const { return maxTextureSize_; }

    // Batch
    void FillRect(const VYR_Rect& rect, const VYR_Color& color);
    void DrawRect(const VYR_Rect& rect, const VYR_Color& color);
    void DrawLine(VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color& color);
    void DrawCircle(VYR_Vec2 centre, float radius, const VYR_Color& color);
    void FillCircle(VYR_Vec2 centre, float radius, const VYR_Color& color);
    void DrawTexture(VYR_Texture* texture, const VYR_Rect& dst, const VYR_Color& tint);
    void DrawTextureRegion(VYR_Texture* texture, const VYR_Rect& src, const VYR_Rect& dst, float rotationDegrees,
                           VYR_Vec2 pivot, int flags, const VYR_Color& tint);
    // For text glyphs and other textured quads: corners top-left, top-right,
    // bottom-left, bottom-right with their texture coordinates.
    void AppendQuad(VYR_Texture* texture, const VYR_Vec2 corners[4], float uL, float vT, float uR, float vB,
                    const VYR_Color& color);

    // The 3D layer draws between Flush() and Restore2DState().
    void Flush() { FlushBatch(); }
    void FlushBatch();
    void Restore2DState();

    // Recording: from Begin to End every flushed batch is also kept in `rec`
    // (its earlier contents dropped), the vertices written straight into its
    // storage. Begin draws whatever the batch held first; End draws the rest.
    // `submit` false records without drawing anything and End puts the clip
    // and blend state back as Begin found them (for comparing a drawing
    // with a kept one). One recording at a time; Begin while one is open
    // ends it first.
    void BeginBatchRecording(vh::platform::BatchRecording& rec, bool submit = true);
    void EndBatchRecording();
    bool Recording() const { return recording_ != nullptr; }
    // Whether ReplayBatchRecording would draw `rec` now: made here, complete,
    // no texture released since, and the device in the state it started in.
    bool CanReplay(const vh::platform::BatchRecording& rec) const;
    // Draws the recording's batches again with their states, from its own
    // storage, and leaves the clip, blend and batch texture as the drawing
    // left them. False, drawing nothing, when CanReplay is false.
    bool ReplayBatchRecording(const vh::platform::BatchRecording& rec);

    // Called when a texture is released, so nothing keeps using it.
    void ForgetTexture(VYR_Texture* texture);
    void AdoptTexture(VYR_Texture* texture) { textures_.push_back(texture); }

    // Test seams.
    void SetDrawCallHook(vh::platform::DrawCallHook hook) { drawCallHook_ = std::move(hook); }
    // Set: every flush hands the batch to the hook instead of drawing it, so a
    // benchmark can time the CPU side of a frame up to the submission.
    void SetBatchSubmitHook(vh::platform::BatchSubmitHook hook) { batchSubmitHook_ = std::move(hook); }
    // Off: every quad is batched, wherever it lies (tests compare the two).
    void SetScissorCulling(bool on) { scissorCulling_ = on; }
    size_t BatchVertexCount() const { return batchIndices_.size() - batchIndexBase_; }
    int SampleCount() const { return samples_; }
    // RGBA rows top to bottom of the current target (after drawing the batch).
    std::vector<uint8_t> ReadPixels(int x, int y, int width, int height);
    // True while frames are drawn into the window's own framebuffer.
    bool DrawsIntoWindow() const { return backFbo_ == 0; }

    // Native objects, read by the 3D layer.
    SDL_Window* window = nullptr;
    void* context = nullptr;  // SDL_GLContext

private:
    void CreateBackBuffer(int w, int h);  // throws
    void DestroyBackBuffer();
    bool NeedsOwnBackBuffer(int w, int h) const;
    void ChooseBackBuffer();
    void CreatePipeline();  // throws
    void Bind2DPipeline();  // binds only: never draws the batch
    void ApplyBlendState();
    void UploadMatrix();
    void ApplyScissor();
    void UpdateCullBox();
    // True when nothing of the rectangle (batch coordinates) can pass the
    // scissor test; false when in doubt.
    bool OutsideScissor(float left, float top, float right, float bottom) const;
    bool Culled(const VYR_Vec2 corners[4]) const;  // with culling on and usable
    void PushQuad(VYR_Texture* texture, const VYR_Vec2 corners[4], float uL, float vT, float uR, float vB,
                  const VYR_Color& color);  // AppendQuad without the cull
    void ResetClip();
    void BindTargetFramebuffer();
    int TargetWidth() const;
    int TargetHeight() const;
    void BeginPrimitive(VYR_Texture* texture, size_t cornerCount);
    void PushVertex(float x, float y, const VYR_Color& c, float u, float v);
    void PushQuadCorners();  // the last four vertices: top-left, top-right, bottom-left, bottom-right
    unsigned int CurrentFramebuffer() const;
    // The batch's texture, vertices and corners to the GPU or the submit hook;
    // false when the GPU's buffers could not be written.
    bool SubmitBatch(const VYR_Texture* texture, const Vertex2D* vertices, size_t vertexCount, const uint16_t* indices,
                     size_t indexCount);
    vh::platform::Batch2DState Current2DState() const;
    void Apply2DState(const vh::platform::Batch2DState& state);  // only what differs
    void TradeBatchStorage(vh::platform::BatchRecording& rec);
    void BreakRecording() {
        if (recording_) recording_->broken_ = true;
    }

    // Back buffer: a framebuffer of `samples` samples, resolved for present;
    // 0 while the window's own framebuffer is drawn into.
    unsigned int backFbo_ = 0, backColor_ = 0, backDepth_ = 0;
    unsigned int resolveFbo_ = 0, resolveColor_ = 0;  // only when samples > 1
    int samples_ = 1;
    bool windowCanHoldFrame_ = false;                      // the window's framebuffer has alpha, depth and stencil
    unsigned int rowsTopFirst_ = 0, rowsBottomFirst_ = 0;  // TargetRows blocks

    // 2D pipeline.
    unsigned int program2D_ = 0, programBlend4_ = 0, vertexArray_ = 0;
    unsigned int matrixBuffer_ = 0, blendParamsBuffer_ = 0, indexBuffer_ = 0;
    unsigned int vertexStreams_[2] = {0, 0}, indexStreams_[2] = {0, 0};
    void* streamFences_[2] = {nullptr, nullptr};     // GLsync: the draws made from each pair
    int stream_ = 0;                                 // the pair being filled
    size_t streamVertexAt_ = 0, streamIndexAt_ = 0;  // where the next draw's range starts
    unsigned int sampler_ = 0, whiteTexture_ = 0;
    int blendMode_ = VYR_BLEND_ALPHA;

    Mat4 projection_ = Mat4::Identity();
    Mat4 activeView_ = Mat4::Identity();
    Mat4 cameraView_ = Mat4::Identity();

    VYR_Texture* renderTarget_ = nullptr;
    int width_ = 0, height_ = 0;  // back-buffer size
    VYR_IntRect clipRect_{0, 0, 0, 0};
    bool clipEnabled_ = false;
    int scissor_[4] = {0, 0, 0, 0};  // x, y, w, h in target pixels, top-left origin
    // Quads that lie wholly outside the scissor box are dropped before they
    // reach the batch: the view and projection as one affine map from batch
    // coordinates to target pixels (x = xx * x + xy * y + x0, likewise y),
    // the box in those pixels, and the sizes that bound the map's rounding.
    // Rebuilt whenever the matrix or the scissor changes; cullUsable_ is false
    // while the map is not affine.
    bool cullUsable_ = false;
    float cullXx_ = 0, cullXy_ = 0, cullX0_ = 0, cullYx_ = 0, cullYy_ = 0, cullY0_ = 0;
    float cullLeft_ = 0, cullTop_ = 0, cullRight_ = 0, cullBottom_ = 0;
    float cullScale_ = 0, cullConst_ = 0;

    std::vector<Vertex2D> batch_;
    std::vector<uint16_t> batchIndices_;  // three per triangle, into batch_
    VYR_Texture* batchTexture_ = nullptr;
    // While recording, batch_ and batchIndices_ are the recording's storage
    // and the pending batch starts at these; otherwise both are 0.
    size_t batchVertexBase_ = 0, batchIndexBase_ = 0;
    vh::platform::BatchRecording* recording_ = nullptr;
    bool recordingSubmits_ = true;
    VYR_Texture* textureBeforeRecording_ = nullptr;
    uint64_t serial_ = 0;  // tells devices apart, even one made where another was
    // Bumped whenever a texture made here is released (a recording that
    // names it can no longer be replayed).
    uint64_t textureGeneration_ = 0;

    int maxTextureSize_ = 0;
    bool verticalSync_ = true;
    std::vector<VYR_Texture*> textures_;  // live textures made on this device
    vh::platform::DrawCallHook drawCallHook_;
    vh::platform::BatchSubmitHook batchSubmitHook_;
    bool scissorCulling_ = true;
};

namespace vh::platform {

// Device teardown releases the texture, font, sound and music caches; each
// cache registers its release here. Run in registration order while the
// device's context is still current. Returns an id for removal. The second
// form is told which device is going (per-device caches drop only its part).
int AddDeviceTeardownHook(std::function<void()> hook);
int AddDeviceTeardownHook(std::function<void(GraphicsDevice*)> hook);
void RemoveDeviceTeardownHook(int id);

// Runs while a texture made on a device is released, the device's context
// current and the texture's GL objects still alive: a layer that has queued
// draws sampling it draws them now. Returns an id for removal.
int AddTextureReleaseHook(std::function<void(GraphicsDevice*, VYR_Texture*)> hook);
void RemoveTextureReleaseHook(int id);

// The sample counts tried for a request, in order: 1 -> {1}; 2 -> {2, 1};
// anything else -> {4, 2, 1}.
std::vector<int> SampleCountTries(int requested);
// The first count of SampleCountTries that `tryCount` accepts, 0 when none.
int ChooseSampleCount(int requested, const std::function<bool(int)>& tryCount);

}  // namespace vh::platform
