#pragma once
// What the fill bodies share: payload reading with checked sizes, the pixel
// copy they paint, the painted bounding box and the job outcome writers.
// Private to the fills.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "app/job_system.h"
#include "core/byte_reader.h"

namespace Game::FillDetail {

inline std::uint32_t ReadU32(std::string_view payload, std::size_t offset) {
    return vh::core::LoadU32(reinterpret_cast<const std::uint8_t*>(payload.data()) + offset);
}

// header + width x height x 4 in 128 bits: two 32-bit sides times 4 can exceed
// 64 bits, and a header of 2^31 x 2^31 would wrap to 0 and pass a 64-bit test.
inline bool PayloadHolds(std::string_view payload, unsigned __int128 header, std::uint32_t width,
                         std::uint32_t height) {
    const unsigned __int128 need = header + static_cast<unsigned __int128>(width) * height * 4;
    return static_cast<unsigned __int128>(payload.size()) >= need;
}

inline void Reject(GameInternal::Job& job, const char* message) {
    std::lock_guard lock(job.mutex);
    job.ok = false;
    job.result = -1;
    job.error = message;
}

inline void NothingToPaint(GameInternal::Job& job) {
    std::lock_guard lock(job.mutex);
    job.ok = true;
    job.result = 0;
    job.progress = 100;
}

inline void SetProgress(GameInternal::Job& job, std::int64_t percent) {
    std::lock_guard lock(job.mutex);
    job.progress = percent;
}

// Inclusive bounding box of painted pixels; empty until the first Add.
struct PaintedBox {
    std::int64_t left = 0, top = 0, right = -1, bottom = -1;
    bool any = false;

    void Add(std::int64_t x0, std::int64_t x1, std::int64_t y) {
        if (!any) {
            left = x0, right = x1, top = bottom = y;
            any = true;
            return;
        }
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// The pixel block being painted. Pixels are compared and written as
// whole 32-bit words, so "equal" means equal in all four bytes.
struct Canvas {
    std::string pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Takes the payload's storage: a fresh copy of a large block costs more in
    // page faults than the fill itself. The block moves down over the header
    // at once, or, with rowByRow, one row at a time through ShiftRow (fused
    // with painting, in row order) and Trim afterwards.
    Canvas(std::string&& payload, std::size_t header, std::uint32_t w, std::uint32_t h, bool rowByRow = false)
        : pixels(std::move(payload)), width(w), height(h), header_(header) {
        if (!rowByRow) {
            pixels.erase(0, header_);
            header_ = 0;
            Trim();
        }
    }

    // Rows must be shifted in increasing order: each lands over bytes that
    // are already moved or belong to the header.
    void ShiftRow(std::uint32_t y) {
        if (header_ == 0) return;
        const std::size_t rowBytes = std::size_t(width) * 4;
        std::memmove(pixels.data() + y * rowBytes, pixels.data() + header_ + y * rowBytes, rowBytes);
    }
    void Trim() { pixels.resize(std::size_t(width) * height * 4); }

    std::uint32_t Get(std::size_t index) const {
        std::uint32_t v;
        std::memcpy(&v, pixels.data() + index * 4, 4);
        return v;
    }
    void Set(std::size_t index, std::uint32_t v) { std::memcpy(pixels.data() + index * 4, &v, 4); }
    // Paints x0..x1 of row y, all inside the buffer.
    void FillRow(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, std::uint32_t colour) {
        const std::size_t base = std::size_t(y) * width;
        for (std::size_t x = x0; x <= x1; ++x) Set(base + x, colour);
    }

private:
    std::size_t header_ = 0;  // bytes of header still before the block
};

// Colour words are kept in memory order, so they compare with pixels directly.
inline std::uint32_t ColourWord(std::string_view payload, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, payload.data() + offset, 4);
    return v;
}

// The painted outcome: ok, result, blob, rect and progress 100 in one write.
inline void Finish(GameInternal::Job& job, std::int64_t result, Canvas& canvas, bool hasRect,
                   std::array<std::int64_t, 4> rect) {
    std::lock_guard lock(job.mutex);
    job.ok = true;
    job.result = result;
    job.progress = 100;
    job.blob = std::move(canvas.pixels);
    job.hasRect = hasRect;
    if (hasRect) {
        for (std::size_t i = 0; i < 4; ++i) job.rect[i] = static_cast<std::int32_t>(rect[i]);
    }
}

inline void FinishPainted(GameInternal::Job& job, std::int64_t result, Canvas& canvas, const PaintedBox& box) {
    Finish(job, result, canvas, box.any, {box.left, box.top, box.right, box.bottom});
}

}  // namespace Game::FillDetail
