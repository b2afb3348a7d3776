// The 2D vertex batch: every 2D primitive appends triangles; the batch is
// drawn with one draw call when its texture changes, when it would exceed
// kBatchVertexLimit vertices, and before any state change.
#include <cmath>
#include <cstring>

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

void GraphicsDevice::BeginPrimitive(VYR_Texture* texture, size_t vertexCount) {
    // Texture check: a textured primitive needs its texture in the batch; an
    // untextured one needs the white texture, i.e. no batch texture.
    if (texture ? texture != batchTexture_ : batchTexture_ != nullptr) FlushBatch();
    batchTexture_ = texture;
    // Room check, once for the whole primitive.
    if (batch_.size() + vertexCount > kBatchVertexLimit) FlushBatch();
}

void GraphicsDevice::PushVertex(float x, float y, const VYR_Color& c, float u, float v) {
    batch_.push_back({x, y, 0.0f, c.r, c.g, c.b, c.a, u, v});
}

void GraphicsDevice::FlushBatch() {
    if (batch_.empty()) return;
    Activate();
    const size_t bytes = batch_.size() * sizeof(Vertex2D);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    if (vertexBufferBytes_ < bytes) {
        // Grows to exactly what is needed, never shrinks.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        vertexBufferBytes_ = bytes;
    }
    void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!mapped) return;  // the batch keeps its vertices for the next flush
    std::memcpy(mapped, batch_.data(), bytes);
    if (glUnmapBuffer(GL_ARRAY_BUFFER) != GL_TRUE) return;  // contents lost: retry next flush
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batchTexture_ ? batchTexture_->texture : whiteTexture_);
    const int count = static_cast<int>(batch_.size());
    glDrawArrays(GL_TRIANGLES, 0, count);
    batch_.clear();  // the batch texture stays set
    if (drawCallHook_) drawCallHook_(count);
}

void GraphicsDevice::AppendQuad(VYR_Texture* texture, const VYR_Vec2 corners[4], float uL, float vT, float uR, float vB,
                                const VYR_Color& color) {
    BeginPrimitive(texture, 6);
    const VYR_Vec2 &tl = corners[0], &tr = corners[1], &bl = corners[2], &br = corners[3];
    PushVertex(tl.x, tl.y, color, uL, vT);
    PushVertex(tr.x, tr.y, color, uR, vT);
    PushVertex(bl.x, bl.y, color, uL, vB);
    PushVertex(bl.x, bl.y, color, uL, vB);
    PushVertex(tr.x, tr.y, color, uR, vT);
    PushVertex(br.x, br.y, color, uR, vB);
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
    const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
    float uL = src.x / tw, uR = (src.x + src.width) / tw;
    float vT = src.y / th, vB = (src.y + src.height) / th;
    if (flags & 1) std::swap(uL, uR);
    if (flags & 2) std::swap(vT, vB);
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
    PushVertex(from.x + nx, from.y + ny, color, 0, 0);
    PushVertex(to.x + nx, to.y + ny, color, 0, 0);
    PushVertex(to.x - nx, to.y - ny, color, 0, 0);
    PushVertex(to.x - nx, to.y - ny, color, 0, 0);
    PushVertex(from.x - nx, from.y - ny, color, 0, 0);
    PushVertex(from.x + nx, from.y + ny, color, 0, 0);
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
    for (int i = 0; i < kCircleSegments; ++i) {
        const VYR_Vec2 a = CirclePoint(centre, radius, i), b = CirclePoint(centre, radius, i + 1);
        PushVertex(centre.x, centre.y, color, 0.5f, 0.5f);
        PushVertex(a.x, a.y, color, 0.5f, 0.5f);
        PushVertex(b.x, b.y, color, 0.5f, 0.5f);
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
