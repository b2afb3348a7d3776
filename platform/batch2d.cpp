// The 2D vertex batch: every 2D primitive appends vertices and the indices of
// its triangles (a quad shares its diagonal's two corners); the batch is drawn
// with one indexed draw call when its texture changes, when it would exceed
// kBatchVertexLimit triangle corners, and before any state change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <epoxy/gl.h>

#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "platform/vyr_platform.h"

using namespace vh::platform;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kCircleStep = 0.19634955f;  // pi / 16: 32 segments
constexpr int kCircleSegments = 32;

}  // namespace

void GraphicsDevice::BeginPrimitive(VYR_Texture* texture, size_t cornerCount) {
    // Texture check: a textured primitive needs its texture in the batch; an
    // untextured one needs the white texture, i.e. no batch texture.
    if (texture ? texture != batchTexture_ : batchTexture_ != nullptr) FlushBatch();
    batchTexture_ = texture;
    // Room check, once for the whole primitive.
    if (batchIndices_.size() - batchIndexBase_ + cornerCount > kBatchVertexLimit) FlushBatch();
}

void GraphicsDevice::PushVertex(float x, float y, const VYR_Color& c, float u, float v) {
    batch_.push_back({x, y, c.r, c.g, c.b, c.a, u, v});
}

// Every primitive has at least as many corners as vertices, so the indices of
// a batch within the corner limit fit in 16 bits.
static_assert(kBatchVertexLimit <= 65536);

void GraphicsDevice::PushQuadCorners() {
    const auto first = static_cast<uint16_t>(batch_.size() - batchVertexBase_ - 4);
    // One at a time: the storage holds a whole batch from start-up, so each is
    // a store and a bump, where a range insert is a call per quad.
    for (const uint16_t corner : {0, 1, 2, 2, 1, 3}) batchIndices_.push_back(static_cast<uint16_t>(first + corner));
}

namespace {

// Writes into a range no pending draw reads (the fences see to that), so the
// driver need not wait for the GPU.
bool WriteStream(GLenum target, size_t offset, const void* data, size_t bytes) {
    void* mapped = glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (!mapped) return false;
    std::memcpy(mapped, data, bytes);
    return glUnmapBuffer(target) == GL_TRUE;
}

}  // namespace

void GraphicsDevice::FlushBatch() {
    if (batchIndices_.size() == batchIndexBase_) return;
    const size_t vertexCount = batch_.size() - batchVertexBase_, indexCount = batchIndices_.size() - batchIndexBase_;
    if (!recording_) {
        // A failed write leaves the batch for the next flush, which writes again.
        if (!SubmitBatch(batchTexture_, batch_.data(), vertexCount, batchIndices_.data(), indexCount)) return;
        batch_.clear();  // the batch texture stays set
        batchIndices_.clear();
        return;
    }
    // Recording: the batch stays where it was written and the next one
    // starts after it.
    if (recordingSubmits_)
        SubmitBatch(batchTexture_, batch_.data() + batchVertexBase_, vertexCount,
                    batchIndices_.data() + batchIndexBase_, indexCount);
    recording_->segments_.push_back({batchTexture_, Current2DState(), static_cast<uint32_t>(batchVertexBase_),
                                     static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(batchIndexBase_),
                                     static_cast<uint32_t>(indexCount)});
    batchVertexBase_ = batch_.size();
    batchIndexBase_ = batchIndices_.size();
}

bool GraphicsDevice::SubmitBatch(const VYR_Texture* texture, const Vertex2D* vertices, size_t vertexCount,
                                 const uint16_t* indices, size_t indexCount) {
    if (batchSubmitHook_) {
        batchSubmitHook_(texture, vertices, vertexCount, indices, indexCount);
        return true;
    }
    Activate();
    glBindVertexArray(vertexArray_);  // holds the streams' bindings
    if (streamVertexAt_ + vertexCount > kStreamVertices || streamIndexAt_ + indexCount > kStreamIndices) {
        // Fresh storage (orphaning) would cost a zero-filled allocation per
        // lap in software GL; the other pair is reused once its draws are done.
        streamFences_[stream_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        stream_ ^= 1;
        if (auto fence = static_cast<GLsync>(streamFences_[stream_])) {
            GLenum waited = GL_TIMEOUT_EXPIRED;
            while (waited == GL_TIMEOUT_EXPIRED)
                waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
            glDeleteSync(fence);
            streamFences_[stream_] = nullptr;
        }
        glBindVertexBuffer(0, vertexStreams_[stream_], 0, sizeof(Vertex2D));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexStreams_[stream_]);
        streamVertexAt_ = streamIndexAt_ = 0;
    }
    glBindBuffer(GL_ARRAY_BUFFER, vertexStreams_[stream_]);
    if (!WriteStream(GL_ARRAY_BUFFER, streamVertexAt_ * sizeof(Vertex2D), vertices, vertexCount * sizeof(Vertex2D)) ||
        !WriteStream(GL_ELEMENT_ARRAY_BUFFER, streamIndexAt_ * sizeof(uint16_t), indices,
                     indexCount * sizeof(uint16_t)))
        return false;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture ? texture->texture : whiteTexture_);
    const int count = static_cast<int>(indexCount);
    glDrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                             reinterpret_cast<void*>(streamIndexAt_ * sizeof(uint16_t)),
                             static_cast<GLint>(streamVertexAt_));
    streamVertexAt_ += vertexCount;
    streamIndexAt_ += indexCount;
    if (drawCallHook_) drawCallHook_(count);
    return true;
}

// ---------------------------------------------------------------- recording

namespace vh::platform {

bool SameState(const Batch2DState& a, const Batch2DState& b) {
    if (a.clipEnabled != b.clipEnabled || a.blendMode != b.blendMode ||
        std::memcmp(a.scissor, b.scissor, sizeof a.scissor) != 0)
        return false;
    return !a.clipEnabled || (a.clipRect.x == b.clipRect.x && a.clipRect.y == b.clipRect.y &&
                              a.clipRect.width == b.clipRect.width && a.clipRect.height == b.clipRect.height);
}

void BatchRecording::Clear() {
    vertices_.clear();
    indices_.clear();
    segments_.clear();
    complete_ = broken_ = false;
    endTexture_ = nullptr;
}

long BatchRecording::FirstDifference(const BatchRecording& a, const BatchRecording& b) {
    const size_t n = std::min(a.segments_.size(), b.segments_.size());
    for (size_t i = 0; i < n; ++i) {
        const Segment &x = a.segments_[i], &y = b.segments_[i];
        if (x.texture != y.texture || !SameState(x.state, y.state) || x.vertexCount != y.vertexCount ||
            x.indexCount != y.indexCount ||
            std::memcmp(a.vertices_.data() + x.vertexStart, b.vertices_.data() + y.vertexStart,
                        x.vertexCount * sizeof(Vertex2D)) != 0 ||
            std::memcmp(a.indices_.data() + x.indexStart, b.indices_.data() + y.indexStart,
                        x.indexCount * sizeof(uint16_t)) != 0)
            return static_cast<long>(i);
    }
    // The batch texture left at the end is not compared: the batch is empty
    // then, and a drawing of nothing keeps whatever was drawn before it.
    if (a.segments_.size() != b.segments_.size() || !SameState(a.end_, b.end_)) return static_cast<long>(n);
    return -1;
}

}  // namespace vh::platform

Batch2DState GraphicsDevice::Current2DState() const {
    Batch2DState s;
    s.clipEnabled = clipEnabled_;
    s.clipRect = clipRect_;
    std::memcpy(s.scissor, scissor_, sizeof scissor_);
    s.blendMode = blendMode_;
    return s;
}

void GraphicsDevice::Apply2DState(const Batch2DState& s) {
    if (SameState(s, Current2DState())) return;
    clipEnabled_ = s.clipEnabled;
    clipRect_ = s.clipRect;
    if (std::memcmp(scissor_, s.scissor, sizeof scissor_) != 0) {
        std::memcpy(scissor_, s.scissor, sizeof scissor_);
        ApplyScissor();
    }
    if (blendMode_ != s.blendMode) {
        blendMode_ = s.blendMode;
        ApplyBlendState();
    }
}

// Called with the batch flushed: the batch's storage and the recording's
// swap, and the batch starts empty.
void GraphicsDevice::TradeBatchStorage(BatchRecording& rec) {
    batch_.swap(rec.vertices_);
    batchIndices_.swap(rec.indices_);
    batch_.clear();
    batchIndices_.clear();
    batchVertexBase_ = batchIndexBase_ = 0;
}

void GraphicsDevice::BeginBatchRecording(BatchRecording& rec, bool submit) {
    if (recording_) EndBatchRecording();
    Activate();
    FlushBatch();
    rec.Clear();
    rec.start_ = {serial_, textureGeneration_, activeView_,     projection_, renderTarget_, width_,
                  height_, scissorCulling_,    Current2DState()};
    // The batch is empty: its storage and the recording's trade places, so
    // the primitives write straight into the recording.
    TradeBatchStorage(rec);
    recording_ = &rec;
    recordingSubmits_ = submit;
    textureBeforeRecording_ = batchTexture_;
}

void GraphicsDevice::EndBatchRecording() {
    if (!recording_) return;
    FlushBatch();
    BatchRecording& rec = *recording_;
    recording_ = nullptr;
    TradeBatchStorage(rec);
    rec.end_ = Current2DState();
    rec.endTexture_ = batchTexture_;
    rec.complete_ = !rec.broken_ && rec.start_.generation == textureGeneration_;
    if (!recordingSubmits_) {
        // Nothing was drawn: the device goes back to where it was.
        Apply2DState(rec.start_.state);
        clipRect_ = rec.start_.state.clipRect;
        batchTexture_ = rec.start_.generation == textureGeneration_ ? textureBeforeRecording_ : nullptr;
    }
    recordingSubmits_ = true;
}

namespace {

// By value: a camera set back to where it was may hold -0 for 0.
bool SameMatrix(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(a.m[i][j] == b.m[i][j])) return false;
    return true;
}

}  // namespace

bool GraphicsDevice::CanReplay(const BatchRecording& rec) const {
    const BatchRecording::Start& s = rec.start_;
    return rec.complete_ && !recording_ && s.device == serial_ && s.generation == textureGeneration_ &&
           s.target == renderTarget_ && s.width == width_ && s.height == height_ && s.culling == scissorCulling_ &&
           SameMatrix(s.view, activeView_) && SameMatrix(s.projection, projection_) &&
           SameState(s.state, Current2DState());
}

bool GraphicsDevice::ReplayBatchRecording(const BatchRecording& rec) {
    if (!CanReplay(rec)) return false;
    Activate();
    FlushBatch();
    for (const BatchRecording::Segment& seg : rec.segments_) {
        Apply2DState(seg.state);
        SubmitBatch(seg.texture, rec.vertices_.data() + seg.vertexStart, seg.vertexCount,
                    rec.indices_.data() + seg.indexStart, seg.indexCount);
    }
    Apply2DState(rec.end_);
    clipRect_ = rec.end_.clipRect;  // also the last rectangle of a clip now off, as the drawing left it
    batchTexture_ = rec.endTexture_;
    return true;
}

// The map is the one the 2D vertex shader applies (the matrix), followed by
// the viewport's from clip space to target pixels, top row first as the
// scissor box is kept.
void GraphicsDevice::UpdateCullBox() {
    const Mat4 m = activeView_ * projection_;
    const float hw = 0.5f * static_cast<float>(TargetWidth()), hh = 0.5f * static_cast<float>(TargetHeight());
    cullXx_ = m.m[0][0] * hw;
    cullXy_ = m.m[1][0] * hw;
    cullX0_ = (m.m[3][0] + 1.0f) * hw;
    cullYx_ = -m.m[0][1] * hh;
    cullYy_ = -m.m[1][1] * hh;
    cullY0_ = (1.0f - m.m[3][1]) * hh;
    cullScale_ = std::max((std::fabs(m.m[0][0]) + std::fabs(m.m[1][0])) * hw,
                          (std::fabs(m.m[0][1]) + std::fabs(m.m[1][1])) * hh);
    cullConst_ = std::max((std::fabs(m.m[3][0]) + 1.0f) * hw, (std::fabs(m.m[3][1]) + 1.0f) * hh);
    // A whole pixel beyond the box on every side: pixel centres, sample
    // positions and the rasteriser's snapping all stay inside it.
    cullLeft_ = static_cast<float>(scissor_[0]) - 1.0f;
    cullTop_ = static_cast<float>(scissor_[1]) - 1.0f;
    cullRight_ = static_cast<float>(scissor_[0] + scissor_[2]) + 1.0f;
    cullBottom_ = static_cast<float>(scissor_[1] + scissor_[3]) + 1.0f;
    // Only while w stays 1, so that clip space is the map's image as it is.
    const float terms[] = {cullXx_, cullXy_, cullX0_, cullYx_, cullYy_, cullY0_, cullScale_, cullConst_};
    cullUsable_ = m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[3][3] == 1.0f &&
                  std::all_of(std::begin(terms), std::end(terms), [](float t) { return std::isfinite(t); });
}

bool GraphicsDevice::OutsideScissor(float left, float top, float right, float bottom) const {
    // The sizes bound what the shader's rounding and ours can move a corner
    // by (a few units in the last place of the largest term); not finite
    // means no decision.
    const float size = std::fabs(left) + std::fabs(top) + std::fabs(right) + std::fabs(bottom);
    if (!(size <= 1e30f)) return false;
    const float slack = 4e-6f * (size * cullScale_ + cullConst_);
    // An affine map takes the rectangle's extremes to its corners, one axis
    // at a time.
    const float xl = cullXx_ * left, xr = cullXx_ * right, xt = cullXy_ * top, xb = cullXy_ * bottom;
    const float yl = cullYx_ * left, yr = cullYx_ * right, yt = cullYy_ * top, yb = cullYy_ * bottom;
    const float minX = cullX0_ + std::min(xl, xr) + std::min(xt, xb);
    const float maxX = cullX0_ + std::max(xl, xr) + std::max(xt, xb);
    const float minY = cullY0_ + std::min(yl, yr) + std::min(yt, yb);
    const float maxY = cullY0_ + std::max(yl, yr) + std::max(yt, yb);
    return maxX < cullLeft_ - slack || minX > cullRight_ + slack || maxY < cullTop_ - slack ||
           minY > cullBottom_ + slack;
}

bool GraphicsDevice::Culled(const VYR_Vec2 c[4]) const {
    if (!scissorCulling_ || !cullUsable_) return false;
    // Their bounding box, which holds the quad.
    float left = c[0].x, right = c[0].x, top = c[0].y, bottom = c[0].y;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, c[i].x);
        right = std::max(right, c[i].x);
        top = std::min(top, c[i].y);
        bottom = std::max(bottom, c[i].y);
    }
    // min and max pass a NaN over; the sum does not.
    const float all = c[0].x + c[0].y + c[1].x + c[1].y + c[2].x + c[2].y + c[3].x + c[3].y;
    return all == all && OutsideScissor(left, top, right, bottom);
}

void GraphicsDevice::AppendQuad(VYR_Texture* texture, const VYR_Vec2 corners[4], float uL, float vT, float uR, float vB,
                                const VYR_Color& color) {
    // Nothing of it could pass the scissor test: the pixels are the same
    // without it, and neither the batch nor the rasteriser sees it.
    if (Culled(corners)) return;
    PushQuad(texture, corners, uL, vT, uR, vB, color);
}

void GraphicsDevice::PushQuad(VYR_Texture* texture, const VYR_Vec2 corners[4], float uL, float vT, float uR, float vB,
                              const VYR_Color& color) {
    BeginPrimitive(texture, 6);
    const VYR_Vec2 &tl = corners[0], &tr = corners[1], &bl = corners[2], &br = corners[3];
    PushVertex(tl.x, tl.y, color, uL, vT);
    PushVertex(tr.x, tr.y, color, uR, vT);
    PushVertex(bl.x, bl.y, color, uL, vB);
    PushVertex(br.x, br.y, color, uR, vB);
    PushQuadCorners();
}

void GraphicsDevice::FillRect(const VYR_Rect& r, const VYR_Color& color) {
    const VYR_Vec2 c[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
    AppendQuad(nullptr, c, 0, 0, 1, 1, color);
}

void GraphicsDevice::DrawTexture(VYR_Texture* texture, const VYR_Rect& r, const VYR_Color& tint) {
    const VYR_Vec2 c[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
    AppendQuad(texture, c, 0, 0, 1, 1, tint);
}

void GraphicsDevice::DrawTextureRegion(VYR_Texture* texture, const VYR_Rect& src, const VYR_Rect& dst,
                                       float rotationDegrees, VYR_Vec2 pivot, int flags, const VYR_Color& tint) {
    const bool turned = rotationDegrees != 0.0f;
    const float x0 = dst.x, y0 = dst.y, x1 = dst.x + dst.width, y1 = dst.y + dst.height;
    // The common unturned sprite is culled before anything else is worked out.
    if (!turned && scissorCulling_ && cullUsable_ && OutsideScissor(x0, y0, x1, y1)) return;
    const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
    float uL = src.x / tw, uR = (src.x + src.width) / tw;
    float vT = src.y / th, vB = (src.y + src.height) / th;
    if (flags & 1) std::swap(uL, uR);
    if (flags & 2) std::swap(vT, vB);
    if (!turned) {
        // The same corners without the trigonometry.
        const VYR_Vec2 c[4] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        PushQuad(texture, c, uL, vT, uR, vB, tint);
        return;
    }
    const float theta = rotationDegrees * kDegToRad;
    const float cs = std::cos(theta), sn = std::sin(theta);
    const float cx = dst.x + pivot.x, cy = dst.y + pivot.y;
    const float offsets[4][2] = {{-pivot.x, -pivot.y},
                                 {dst.width - pivot.x, -pivot.y},
                                 {-pivot.x, dst.height - pivot.y},
                                 {dst.width - pivot.x, dst.height - pivot.y}};
    VYR_Vec2 c[4];
    for (int i = 0; i < 4; ++i) {
        const float ox = offsets[i][0], oy = offsets[i][1];
        c[i] = {ox * cs - oy * sn + cx, ox * sn + oy * cs + cy};
    }
    AppendQuad(texture, c, uL, vT, uR, vB, tint);
}

void GraphicsDevice::DrawLine(VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color& color) {
    BeginPrimitive(nullptr, 6);
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0001f) return;
    // Centred on the segment, square ends flush with the end points.
    const float half = thickness * 0.5f;
    const float nx = -dy / length * half, ny = dx / length * half;
    // As a quad: the two triangles (from+, to+, to-) and (to-, from-, from+).
    PushVertex(from.x + nx, from.y + ny, color, 0, 0);
    PushVertex(to.x + nx, to.y + ny, color, 0, 0);
    PushVertex(to.x - nx, to.y - ny, color, 0, 0);
    PushVertex(from.x - nx, from.y - ny, color, 0, 0);
    const auto first = static_cast<uint16_t>(batch_.size() - batchVertexBase_ - 4);
    const uint16_t corners[6] = {first,
                                 static_cast<uint16_t>(first + 1),
                                 static_cast<uint16_t>(first + 2),
                                 static_cast<uint16_t>(first + 2),
                                 static_cast<uint16_t>(first + 3),
                                 first};
    batchIndices_.insert(batchIndices_.end(), corners, corners + 6);
}

void GraphicsDevice::DrawRect(const VYR_Rect& r, const VYR_Color& color) {
    const float x1 = r.x + r.width, y1 = r.y + r.height;
    DrawLine({r.x, r.y}, {x1, r.y}, 1.0f, color);
    DrawLine({x1, r.y}, {x1, y1}, 1.0f, color);
    DrawLine({x1, y1}, {r.x, y1}, 1.0f, color);
    DrawLine({r.x, y1}, {r.x, r.y}, 1.0f, color);
}

namespace {

VYR_Vec2 CirclePoint(VYR_Vec2 c, float r, int k) {
    const float a = static_cast<float>(k) * kCircleStep;
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

}  // namespace

void GraphicsDevice::DrawCircle(VYR_Vec2 centre, float radius, const VYR_Color& color) {
    for (int i = 0; i < kCircleSegments; ++i)
        DrawLine(CirclePoint(centre, radius, i), CirclePoint(centre, radius, i + 1), 1.0f, color);
}

void GraphicsDevice::FillCircle(VYR_Vec2 centre, float radius, const VYR_Color& color) {
    BeginPrimitive(nullptr, kCircleSegments * 3);
    // The centre, then the rim points 0 to 32 (the last one computed, not
    // copied from the first, as each segment's end always was).
    const auto centreIndex = static_cast<uint16_t>(batch_.size() - batchVertexBase_);
    PushVertex(centre.x, centre.y, color, 0.5f, 0.5f);
    for (int i = 0; i <= kCircleSegments; ++i) {
        const VYR_Vec2 p = CirclePoint(centre, radius, i);
        PushVertex(p.x, p.y, color, 0.5f, 0.5f);
    }
    for (int i = 0; i < kCircleSegments; ++i) {
        const auto a = static_cast<uint16_t>(centreIndex + 1 + i);
        const uint16_t corners[3] = {centreIndex, a, static_cast<uint16_t>(a + 1)};
        batchIndices_.insert(batchIndices_.end(), corners, corners + 3);
    }
}

// ---------------------------------------------------------------- flat interface

namespace {

// A texture belongs to the device (context) that made it.
bool Usable(GraphicsDevice* device, VYR_Texture* texture) {
    return texture && texture->device == device && texture->texture != 0;
}

}  // namespace

void VYR_FillRect(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color) {
    if (device && rect && color) device->FillRect(*rect, *color);
}

void VYR_DrawRect(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color) {
    if (device && rect && color) device->DrawRect(*rect, *color);
}

void VYR_DrawLine(GraphicsDevice* device, VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color* color) {
    if (device && color) device->DrawLine(from, to, thickness, *color);
}

void VYR_DrawCircle(GraphicsDevice* device, VYR_Vec2 centre, float radius, const VYR_Color* color) {
    if (device && color) device->DrawCircle(centre, radius, *color);
}

void VYR_FillCircle(GraphicsDevice* device, VYR_Vec2 centre, float radius, const VYR_Color* color) {
    if (device && color) device->FillCircle(centre, radius, *color);
}

void VYR_DrawTexture(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* dst, const VYR_Color* tint) {
    if (device && Usable(device, texture) && dst && tint) device->DrawTexture(texture, *dst, *tint);
}

void VYR_DrawTextureRegion(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* src, const VYR_Rect* dst,
                           float rotationDegrees, VYR_Vec2 pivot, int flags, const VYR_Color* tint) {
    if (device && Usable(device, texture) && src && dst && tint)
        device->DrawTextureRegion(texture, *src, *dst, rotationDegrees, pivot, flags, *tint);
}
