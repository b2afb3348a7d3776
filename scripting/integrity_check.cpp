// Sections: process-wide settings; sidecar path and key path; keystream;
// verification.

#include "scripting/integrity_check.h"

#include <optional>

#include "core/log.h"
#include "core/sha256.h"
#include "platform/assets/asset_packs.h"

namespace Game::Scripting {

namespace {

// verifyBytecodeIntegrity does not consult this flag and runs the full check whatever its value,
// so a caller that wants the switch honoured must ask integrityCheckEnabled() first.
bool gIntegrityCheckEnabled = true;
// Feeds the two-argument descrambleChkDigest, so a change alters the expected digest of every
// later verification.
std::uint32_t gIntegrityMix = kDefaultIntegrityMixConstant;

constexpr std::string_view kSidecarMagic = "VHCHK2";
constexpr std::size_t kSidecarRecordSize = 71;  // magic, blank, 64 digits

// Returns -1 for a non-hex character, which lets the caller detect bad input with a sign test.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Rejects a short record, a wrong magic or a non-hex digit with nullopt. Bytes past the 71st are
// ignored, so a trailing newline does no harm.
std::optional<Sha256Digest> parseSidecar(const std::string& record) {
    if (record.size() < kSidecarRecordSize) return std::nullopt;
    if (record.compare(0, kSidecarMagic.size(), kSidecarMagic) != 0 || record[kSidecarMagic.size()] != ' ') {
        return std::nullopt;
    }
    Sha256Digest stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Digits start at index 7, after the magic and blank. The last pass, i = 31, reads indexes
        // 69 and 70, just inside the size checked above. The pair "a3" gives 10 << 4 | 3 = 163.
        const int high = hexDigitValue(record[7 + 2 * i]);
        const int low = hexDigitValue(record[8 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        stored[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return stored;
}

}  // namespace

void setIntegrityCheckEnabled(bool enabled) { gIntegrityCheckEnabled = enabled; }
bool integrityCheckEnabled() { return gIntegrityCheckEnabled; }
void setIntegrityMixConstant(std::uint32_t mix) { gIntegrityMix = mix; }
std::uint32_t integrityMixConstant() { return gIntegrityMix; }

// "scripts/ai/boss.vhbc" becomes "scripts/ai/boss.chk", while a path without that extension keeps
// its whole name: "boss.bin" becomes "boss.bin.chk".
std::string integritySidecarPath(std::string_view bytecodePath) {
    constexpr std::string_view kExtension = ".vhbc";
    std::string sidecar(bytecodePath);
    if (bytecodePath.size() >= kExtension.size() && bytecodePath.ends_with(kExtension)) {
        sidecar.resize(sidecar.size() - kExtension.size());
    }
    return sidecar + ".chk";
}

// Gives one script the same key path under different roots and separators:
// "C:\game\scripts\ai\boss.vhbc" yields "scripts/ai/boss.vhbc". Without a scripts directory, only
// the file name remains.
std::string scriptRelativePath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // The last match wins, and at + 1 drops the leading slash.
    if (const std::size_t at = path.rfind("/scripts/"); at != std::string::npos) return path.substr(at + 1);
    if (path.starts_with("scripts/")) return path;
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) return path.substr(slash + 1);
    return path;
}

// XOR with the keystream is its own inverse, so the same call with the same key path and mix also
// scrambles a plain digest.
Sha256Digest descrambleChkDigest(const Sha256Digest& stored, std::string_view keyPath, std::uint32_t mix) {
    // FNV-1a 32 over the key path seeds an xorshift32 stream, one byte per step.
    std::uint32_t state = 2166136261u;
    for (const char c : keyPath) {
        // The cast stops bytes of 0x80 and above from sign-extending into the upper bits where
        // char is signed.
        state ^= static_cast<std::uint8_t>(c);
        state *= 16777619u;
    }
    state ^= mix;
    Sha256Digest out{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = static_cast<std::uint8_t>(stored[i] ^ (state & 0xFFu));
    }
    return out;
}

Sha256Digest descrambleChkDigest(const Sha256Digest& stored, std::string_view keyPath) {
    return descrambleChkDigest(stored, keyPath, gIntegrityMix);
}

// ---- Verification ----------------------------------------------------------

bool verifyBytecodeIntegrity(const std::string& path, const std::string& bytes) {
    const std::string sidecarPath = integritySidecarPath(path);
    const std::optional<std::string> record = Assets::ReadAssetBytes(sidecarPath, nullptr);
    if (!record) {
        VYR_LogError("Script: integrity check FAILED for %s: sidecar %s is missing", path.c_str(), sidecarPath.c_str());
        return false;
    }
    const std::optional<Sha256Digest> stored = parseSidecar(*record);
    if (!stored) {
        VYR_LogError("Script: integrity check FAILED for %s: sidecar is not a valid VHCHK2 record", path.c_str());
        return false;
    }
    // The sidecar is looked up by the path as given, but the key uses the normalised form.
    const Sha256Digest expected = descrambleChkDigest(*stored, scriptRelativePath(path));
    const Sha256Digest actual = vh::core::Sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (expected != actual) {
        VYR_LogError("Script: integrity check FAILED for %s: bytecode does not match its sidecar", path.c_str());
        return false;
    }
    VYR_Log("Script: integrity check passed for %s", path.c_str());
    return true;
}

}  // namespace Game::Scripting
