#pragma once
// The bytecode integrity check: before a program loads, its bytes are compared
// with the SHA-256 digest stored, scrambled, in a ".chk" sidecar beside it.
//
// This is tamper evidence, not security: the scrambling keystream is derived
// from the file's path and a constant that ships with the engine, so anyone
// who can replace the bytecode can also write a matching sidecar. It catches
// damaged or casually edited files, nothing more.
//
// Sidecar record: "VHCHK2", one blank, 64 hex digits (the scrambled digest,
// high nibble first), anything after that ignored.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sha256.h"

namespace Game::Scripting {

using Sha256Digest = vh::core::Sha256Digest;

// The mixing constant XORed into the keystream seed; the settings key
// scriptIntegrityMix overrides it. Tools that write sidecars use the same.
inline constexpr std::uint32_t kDefaultIntegrityMixConstant = 0x5648434Bu;
inline constexpr std::string_view kIntegrityMixSettingKey = "scriptIntegrityMix";

// Process-wide; written by the application shell before the first load.
void setIntegrityCheckEnabled(bool enabled);
[[nodiscard]] bool integrityCheckEnabled();
void setIntegrityMixConstant(std::uint32_t mix);
[[nodiscard]] std::uint32_t integrityMixConstant();

// name.vhbc -> name.chk; any other name (also name.VHBC) -> name + ".chk".
[[nodiscard]] std::string integritySidecarPath(std::string_view bytecodePath);

// The text that seeds the keystream: from the last "/scripts/" on (so it
// begins "scripts/"), else the whole path when it begins "scripts/", else the
// file name. Backslashes count as "/".
[[nodiscard]] std::string scriptRelativePath(std::string path);

// XORs the keystream of keyPath into the 32 bytes; scrambling and
// descrambling are the same operation.
[[nodiscard]] Sha256Digest descrambleChkDigest(const Sha256Digest& stored, std::string_view keyPath, std::uint32_t mix);
[[nodiscard]] Sha256Digest descrambleChkDigest(const Sha256Digest& stored, std::string_view keyPath);

// True when the sidecar of path (read through the asset layer, so packs count)
// matches bytes. Logs exactly one line either way; throws nothing of its own.
[[nodiscard]] bool verifyBytecodeIntegrity(const std::string& path, const std::string& bytes);

}  // namespace Game::Scripting
