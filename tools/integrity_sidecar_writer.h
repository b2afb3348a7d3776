#pragma once
// Test tooling: writes bytecode integrity sidecars ("VHCHK2" records), the
// way the script compiler writes them beside each .vhbc. The engine only reads
// sidecars; the record and its keystream are written here apart from the
// engine's reader on purpose, so a test that loads a program through the
// engine's check proves the two agree. The digest is core's SHA-256, which its
// own tests hold to the published vectors.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace VantaHollow::Testing {

// The engine's default mixing constant (setting scriptIntegrityMix).
inline constexpr std::uint32_t kSidecarMixConstant = 0x5648434Bu;

// The 71-byte record for bytecode whose key path is keyPath (the path from
// its "scripts/" folder on, or its file name): magic, blank, 64 hex digits.
std::string MakeIntegritySidecar(std::span<const std::uint8_t> bytecode, std::string_view keyPath,
                                 std::uint32_t mix = kSidecarMixConstant, bool upperCaseDigits = false);

}  // namespace VantaHollow::Testing
