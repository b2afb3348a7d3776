#pragma once

// Reads a .vhbc image that is already in memory into a BytecodeProgram.
//
// Image layout: "VHBC", a u16 version (1 to 14), then the sections in a fixed
// order, each present only from the version that introduced it. Integers are
// little-endian and unaligned; short strings carry a u16 length, string
// constants a u32 length; tables a u32 count.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "script/vm/bytecode_program.h"

namespace BrackwenScript::Script {

inline constexpr std::uint16_t kMinBytecodeVersion = 1;
inline constexpr std::uint16_t kMaxBytecodeVersion = 14;

// The first version that carries each optional section. Versions 3, 4, 6 and
// 9 to 12 changed nothing in the layout.
inline constexpr std::uint16_t kGlobalNamesSinceVersion = 2;
inline constexpr std::uint16_t kSignaturesSinceVersion = 5;
inline constexpr std::uint16_t kTypeMetadataSinceVersion = 7;  // structs, then enums
inline constexpr std::uint16_t kDebugEntriesSinceVersion = 8;
inline constexpr std::uint16_t kNativeModuleNamesSinceVersion = 13;
inline constexpr std::uint16_t kNativeManifestPathsSinceVersion = 14;

// Replaces program with the image's contents. Returns nothing on success and
// the error text of the first read that failed otherwise; malformed input
// never raises. After a failure program holds the entries completed before
// the failing read and is meant to be discarded.
[[nodiscard]] std::optional<std::string> loadBytecodeProgram(std::span<const std::uint8_t> bytes,
                                                             BytecodeProgram& program);

}  // namespace BrackwenScript::Script
