/*
 * Hashes the bytecode, masks the digest with a keystream seeded from the key path and mix, and
 * writes it as hex after the magic, so the record depends on the path as well as the bytes.
 */
#include "tools/integrity_sidecar_writer.h"

#include "core/sha256.h"

namespace VantaHollow::Testing {

std::string MakeIntegritySidecar(std::span<const std::uint8_t> bytecode, std::string_view keyPath, std::uint32_t mix,
                                 bool upperCaseDigits) {
    const vh::core::Sha256Digest digest = vh::core::Sha256(bytecode);
    std::uint32_t state = 2166136261u;  // FNV-1a 32
    // The cast keeps a char of 0x80 or above from sign-extending into the upper bits of the hash.
    for (const char c : keyPath) state = (state ^ static_cast<std::uint8_t>(c)) * 16777619u;
    state ^= mix;
    const char* digits = upperCaseDigits ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string record = "VHCHK2 ";
    for (const std::uint8_t byte : digest) {
        // The state steps before each byte, so the seed itself never masks one.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::uint8_t stored = byte ^ static_cast<std::uint8_t>(state);
        record += digits[stored >> 4];
        record += digits[stored & 0xF];
    }
    return record;
}

}  // namespace VantaHollow::Testing
