#pragma once
// Small helpers the scene's parts share: whole-file reads, appending a line to
// a text file, the level-of-detail band pick, the box of a yawed prop, the
// scale rule of editor-placed entities, ASCII-only case folding, grid cell
// keys and a spherical blend of vectors.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bspscene/bsp_meta.h"
#include "core/ascii_text.h"
#include "core/vec3.h"
#include "render3d/mesh_files.h"

// The whole file, or empty when it cannot be opened, is empty or the read fails.
[[nodiscard]] std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Appends the line and "\r\n" as bytes (no newline translation), creating the
// file; does nothing, silently, when the file cannot be opened.
void AppendLineToTextFile(const std::filesystem::path& path, std::string_view line);

// The switch distance of a LOD range (the float in its last four bytes).
[[nodiscard]] float LodSwitchDistance(const Mesh2LodRange& range);

// The highest range whose switch distance (finite, >= 0) is at most distance,
// held at previous while the distance stays within hysteresis of the switch
// that would change it. previous -1 (or out of range) means none.
[[nodiscard]] uint32_t PickLodBand(std::span<const Mesh2LodRange> ranges, float distance, int32_t previous,
                                   float hysteresis);

// The half extents of a box scaled by scale (not finite or not above 0: 1)
// and turned by yawDeg about the vertical axis (Z when zUp, else Y).
[[nodiscard]] Vec3 YawRotatedHalfExtents(Vec3 halfExtents, float scale, float yawDeg, bool zUp);

// 1 for entities the editor placed (source "editor", any case); else the
// entity's scale when finite and above 0; else 1.
[[nodiscard]] float EffectiveEntityScale(const BspMetaEntity& entity);

// Lowering ASCII letters only, whatever the locale, and suffix tests on it.
using vh::core::EndsWithNoCase;
using vh::core::ToLowerAscii;

// "a:b" in decimal, for example "-3:12".
[[nodiscard]] std::string MakeGridKey(int32_t a, int32_t b);

// Spherical blend of directions with linearly blended length; the linear
// blend a + (b - a) t when either vector is (near) zero or the angle is tiny.
[[nodiscard]] Vec3 SlerpVec3(Vec3 a, Vec3 b, float t);
