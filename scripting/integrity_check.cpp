// Sections: process-wide settings; sidecar path and key path; keystream;
// SHA-256; verification.

#include "scripting/integrity_check.h"

#include "platform/assets/asset_packs.h"
#include "core/log.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Game::Scripting {

namespace {

bool gIntegrityCheckEnabled = true;
std::uint32_t gIntegrityMix = kDefaultIntegrityMixConstant;

constexpr std::string_view kSidecarMagic = "VHCHK2";
constexpr std::size_t kSidecarRecordSize = 71;  // magic, blank, 64 digits

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Sha256Digest> parseSidecar(const std::string& record) {
    if (record.size() < kSidecarRecordSize) return std::nullopt;
    if (record.compare(0, kSidecarMagic.size(), kSidecarMagic) != 0 || record[kSidecarMagic.size()] != ' ') {
        return std::nullopt;
    }
    Sha256Digest stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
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

std::string integritySidecarPath(std::string_view bytecodePath) {
    constexpr std::string_view kExtension = ".vhbc";
    std::string sidecar(bytecodePath);
    if (bytecodePath.size() >= kExtension.size() && bytecodePath.ends_with(kExtension)) {
        sidecar.resize(sidecar.size() - kExtension.size());
    }
    return sidecar + ".chk";
}

std::string scriptRelativePath(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (const std::size_t at = path.rfind("/scripts/"); at != std::string::npos) return path.substr(at + 1);
    if (path.starts_with("scripts/")) return path;
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) return path.substr(slash + 1);
    return path;
}

Sha256Digest descrambleChkDigest(const Sha256Digest& stored, std::string_view keyPath, std::uint32_t mix) {
    // FNV-1a 32 over the key path seeds an xorshift32 stream, one byte per step.
    std::uint32_t state = 2166136261u;
    for (const char c : keyPath) {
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

// ---- SHA-256 ---------------------------------------------------------------

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void sha256Init(Sha256Context& context) {
    context.totalBytes = 0;
    context.blockUsed = 0;
    context.state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}

void sha256Transform(Sha256Context& context, const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = context.state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                 kRoundConstants[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i) context.state[i] += add[i];
}

void sha256Update(Sha256Context& context, const std::uint8_t* data, std::size_t count) {
    context.totalBytes += count;
    if (context.blockUsed > 0) {
        const std::size_t take = std::min(count, context.block.size() - context.blockUsed);
        std::memcpy(context.block.data() + context.blockUsed, data, take);
        context.blockUsed += take;
        data += take;
        count -= take;
        if (context.blockUsed < context.block.size()) return;
        sha256Transform(context, context.block.data());
        context.blockUsed = 0;
    }
    // Whole blocks straight from the caller's bytes, no copy.
    for (; count >= 64; data += 64, count -= 64) sha256Transform(context, data);
    if (count > 0) {
        std::memcpy(context.block.data(), data, count);
        context.blockUsed = count;
    }
}

Sha256Digest sha256Final(Sha256Context& context) {
    const std::uint64_t bitCount = context.totalBytes * 8;
    std::array<std::uint8_t, 72> padding{};
    padding[0] = 0x80;
    // Pad to 56 mod 64, then the message length in bits, big-endian.
    const std::size_t padLength = context.blockUsed < 56 ? 56 - context.blockUsed : 120 - context.blockUsed;
    std::array<std::uint8_t, 8> length{};
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
    const std::uint64_t total = context.totalBytes;
    sha256Update(context, padding.data(), padLength);
    sha256Update(context, length.data(), length.size());
    context.totalBytes = total;
    Sha256Digest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(context.state[i] >> (24 - 8 * j));
    }
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Context context;
    sha256Init(context);
    sha256Update(context, data.data(), data.size());
    return sha256Final(context);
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
    const Sha256Digest expected = descrambleChkDigest(*stored, scriptRelativePath(path));
    const Sha256Digest actual =
        sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (expected != actual) {
        VYR_LogError("Script: integrity check FAILED for %s: bytecode does not match its sidecar", path.c_str());
        return false;
    }
    VYR_Log("Script: integrity check passed for %s", path.c_str());
    return true;
}

}  // namespace Game::Scripting
