/*
 * Stateless helpers for file access, level-of-detail choice, prop boxes, entity scale, grid keys
 * and vector blending. Unusable input mostly falls back to a plain value instead of an error: an
 * unreadable file gives no bytes, a bad scale counts as 1 and a bad switch distance is passed
 * over. PickLodBand reads its distances through LodSwitchDistance; the other functions do not
 * depend on each other.
 */
#include "bspscene/bsp_scene_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/file_io.h"

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    // The qualified name reaches the core reader rather than this function itself. With
    // regularFileOnly a directory counts as unreadable and gives an empty result.
    auto bytes = vh::core::ReadFileBytes(path, {.regularFileOnly = true});
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

void AppendLineToTextFile(const std::filesystem::path& path, std::string_view line) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;
    if (!line.empty()) (void)std::fwrite(line.data(), 1, line.size(), file);
    (void)std::fwrite("\r\n", 1, 2, file);
    std::fclose(file);
}

float LodSwitchDistance(const Mesh2LodRange& range) {
    float distance = 0.0f;
    // Copied bytewise, since a float inside a byte array need not be aligned for a direct read.
    std::memcpy(&distance, range.passedOn + 4, sizeof distance);
    return distance;
}

// With switches at 0, 10 and 20 and hysteresis 2, a prop in band 0 stays there at distance 11 and
// moves to band 1 at 12. Coming back, band 1 holds at 9, because 9 >= 10 - 2, and drops to 0 below
// 8.
uint32_t PickLodBand(std::span<const Mesh2LodRange> ranges, float distance, int32_t previous, float hysteresis) {
    if (ranges.empty()) return 0;
    auto usable = [](float s) { return std::isfinite(s) && s >= 0.0f; };
    uint32_t raw = 0;
    if (std::isfinite(distance) && distance >= 0.0f) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const float s = LodSwitchDistance(ranges[i]);
            // The last match wins, not the largest distance, so ranges are expected in ascending
            // order of switch distance.
            if (usable(s) && s <= distance) raw = static_cast<uint32_t>(i);
        }
    }
    if (previous < 0 || static_cast<std::size_t>(previous) >= ranges.size()) return raw;
    const auto prev = static_cast<uint32_t>(previous);
    const float h = std::isfinite(hysteresis) && hysteresis > 0.0f ? hysteresis : 0.0f;
    if (prev < raw) {
        // A jump over several bands tests each switch crossed; one whose margin is not yet passed
        // keeps the previous band.
        for (uint32_t i = prev + 1; i <= raw; ++i) {
            const float s = LodSwitchDistance(ranges[i]);
            if (usable(s) && distance < s + h) return prev;
        }
    } else if (raw < prev) {
        const float s = LodSwitchDistance(ranges[prev]);
        if (usable(s) && distance >= s - h) return prev;
    }
    return raw;
}

// Gives the axis-aligned box around the turned one. Half extents (4, 1, 1) at 90 degrees with Y up
// become about (1, 1, 4); absolute sine and cosine keep the results from going negative.
Vec3 YawRotatedHalfExtents(Vec3 e, float scale, float yawDeg, bool zUp) {
    const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    // fmax drops a NaN product in favour of 0.
    const float hx = std::fmax(s * e.x, 0.0f), hy = std::fmax(s * e.y, 0.0f), hz = std::fmax(s * e.z, 0.0f);
    const float a = yawDeg * 0.017453292f;
    const float c = std::fabs(std::cos(a)), n = std::fabs(std::sin(a));
    if (zUp) return {hx * c + hy * n, hy * c + hx * n, hz};
    return {hx * c + hz * n, hy, hz * c + hx * n};
}

float EffectiveEntityScale(const BspMetaEntity& entity) {
    // Tested before the scale is read, so an editor entity with scale 3 still yields 1.
    if (ToLowerAscii(entity.source) == "editor") return 1.0f;
    if (std::isfinite(entity.scale) && entity.scale > 0.0f) return entity.scale;
    return 1.0f;
}

// The separator keeps pairs apart that would otherwise join to the same digits, such as 1, 23 and
// 12, 3.
std::string MakeGridKey(int32_t a, int32_t b) { return std::to_string(a) + ":" + std::to_string(b); }

Vec3 SlerpVec3(Vec3 a, Vec3 b, float t) {
    // Double precision with the angle from atan2: for nearly opposite inputs
    // the float dot product rounds to -1 and sin w to almost nothing of the
    // wrong size, which throws the result thousands of units away.
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double la = std::sqrt(ax * ax + ay * ay + az * az);
    const double lb = std::sqrt(bx * bx + by * by + bz * bz);
    // Guards the divisions by length below; a shorter vector has no dependable direction.
    if (la > 1e-6 && lb > 1e-6) {
        const double ux = ax / la, uy = ay / la, uz = az / la;
        const double vx = bx / lb, vy = by / lb, vz = bz / lb;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        const double w = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), ux * vx + uy * vy + uz * vz);
        if (w > 1e-4) {
            const double td = t;
            const double sw = std::sin(w);
            const double ka = std::sin((1.0 - td) * w) / sw;
            const double kb = std::sin(td * w) / sw;
            // Length is blended apart from direction: (2, 0, 0) and (0, 4, 0) at t 0.5 give length
            // 3 at 45 degrees, about (2.12, 2.12, 0).
            const double length = la + (lb - la) * td;
            return {static_cast<float>((ka * ux + kb * vx) * length), static_cast<float>((ka * uy + kb * vy) * length),
                    static_cast<float>((ka * uz + kb * vz) * length)};
        }
    }
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
