// MD5 (RFC 1321) and Base64 (RFC 4648, standard alphabet) over byte strings.

#include "script/stdlib/hash_module.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/byte_reader.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"

namespace BrackwenScript::Script::Stdlib {

namespace Hash {

namespace {

// ---- MD5 ------------------------------------------------------------------------

// K[i] = floor(|sin(i + 1)| * 2^32), written out so no build depends on the
// platform's sin.
constexpr std::array<std::uint32_t, 64> kMd5Sines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts: four per round, each used for four steps in turn.
constexpr std::array<std::uint32_t, 16> kMd5Shifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// n has to stay within 1..31, because shifting a 32-bit value by 32 is undefined. The amounts in
// kMd5Shifts run from 4 to 23.
constexpr std::uint32_t rotateLeft(std::uint32_t x, std::uint32_t n) { return (x << n) | (x >> (32 - n)); }

// Mixes one block of exactly 64 readable bytes into state in place. Blocks have to be fed in
// message order, since each starts from the state the previous one left.
void md5Block(std::array<std::uint32_t, 4>& state, const unsigned char* block) {
    std::array<std::uint32_t, 16> m{};
    for (std::size_t i = 0; i < 16; ++i) {
        // MD5 defines its sixteen message words as little-endian, so this load has to give that
        // order on any host.
        m[i] = vh::core::LoadU32(block + i * 4);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        std::uint32_t g = 0;
        // The round number picks the mixing function f and the order g in which message words are
        // used. For i = 17, round 1 gives g = (5 * 17 + 1) % 16 = 6.
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Computed before the registers shift, because it needs the old a and b. Unsigned sums
        // wrap modulo 2^32, which MD5 relies on. For i = 17 the shift index is 1 * 4 + 1 = 5, a
        // rotation by 9.
        const std::uint32_t rotated = rotateLeft(a + f + kMd5Sines[i] + m[g], kMd5Shifts[(i / 16) * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        // b still holds its old value here, already handed on to c, so this adds the rotated sum
        // to the old b.
        b += rotated;
    }
    // The registers are added to the incoming state instead of replacing it, which chains the
    // blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- Base64 -----------------------------------------------------------------------

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet byte -> 0..63, every other byte -> -1.
const std::array<std::int8_t, 256>& base64ReverseTable() {
    // Built on the first call and then shared; the language makes this initialisation run once
    // even with several threads. '=' is not in the alphabet and stays -1, so the decoder has to
    // test for padding separately.
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
            // The cast keeps the index in 0..255 where char is signed. 'A' maps to 0 and '/' to
            // 63.
            t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
        }
        return t;
    }();
    return table;
}

std::string base64EncodeBytes(std::string_view data) {
    std::string out;
    // Exact output size, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    // Going through unsigned char prevents sign extension, which would turn byte 0xff into
    // 0xffffffff and spill into the neighbouring bytes of v.
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes become 24 bits, cut into four 6-bit digits. "Man" is 0x4d616e, the digits
        // 19, 22, 5, 46, hence "TWFu". The top digit needs no mask because v is below 2^24.
        const std::uint32_t v = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
        out.push_back(kBase64Alphabet[v >> 18]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
    }
    const std::size_t rest = data.size() - i;
    // One byte left fills one digit and the top two bits of the next: "M" (77) gives 19 and 16,
    // hence "TQ==".
    if (rest == 1) {
        const std::uint32_t b0 = byteAt(i);
        out.push_back(kBase64Alphabet[b0 >> 2]);
        out.push_back(kBase64Alphabet[(b0 & 3) << 4]);
        out.append("==");
    } else if (rest == 2) {
        // Two bytes left fill two digits and the top four bits of a third: "Ma" gives 19, 22 and
        // 4, hence "TWE=".
        const std::uint32_t b0 = byteAt(i);
        const std::uint32_t b1 = byteAt(i + 1);
        out.push_back(kBase64Alphabet[b0 >> 2]);
        out.push_back(kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out.push_back(kBase64Alphabet[(b1 & 15) << 2]);
        out.push_back('=');
    }
    return out;
}

// Strict: whole groups of four, no white space, padding only at the end of
// the last group ("xx==" or "xxx=").
std::optional<std::string> base64DecodeText(std::string_view text) {
    // Empty text passes this test and decodes to an empty string, which is a success and not
    // nullopt.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto& reverse = base64ReverseTable();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<std::int32_t, 4> six{};
        for (std::size_t k = 0; k < 4; ++k) {
            six[k] = reverse[static_cast<unsigned char>(text[i + k])];
        }
        const bool pad2 = text[i + 2] == '=';
        const bool pad3 = text[i + 3] == '=';
        // A '=' in either of the first two places is refused here, as its table entry is -1 and no
        // pad exception covers those places.
        if (six[0] < 0 || six[1] < 0 || (six[2] < 0 && !pad2) || (six[3] < 0 && !pad3)) {
            return std::nullopt;
        }
        // "xx=y" would drop y's bits without a trace: refused like any other
        // misplaced pad.
        if (pad2 && !pad3) {
            return std::nullopt;
        }
        const int pads = (pad2 ? 1 : 0) + (pad3 ? 1 : 0);
        // Padding in an earlier group means joined texts such as "TQ==TWFu" are refused.
        if (pads > 0 && i + 4 != text.size()) {
            return std::nullopt;
        }
        // A pad counts as 0 because its table value of -1 would set all the higher bits once cast.
        // "TQ==" gives 19 << 18 | 16 << 12 = 0x4d0000.
        const std::uint32_t v = static_cast<std::uint32_t>(six[0]) << 18 | static_cast<std::uint32_t>(six[1]) << 12 |
                                static_cast<std::uint32_t>(pad2 ? 0 : six[2]) << 6 |
                                static_cast<std::uint32_t>(pad3 ? 0 : six[3]);
        out.push_back(static_cast<char>(v >> 16));
        // Each pad removes one output byte: no pad gives three bytes, one gives two, two give one.
        if (pads <= 1) {
            out.push_back(static_cast<char>((v >> 8) & 255));
        }
        if (pads == 0) {
            out.push_back(static_cast<char>(v & 255));
        }
    }
    return out;
}

// Returns a reference, not a copy, so it is good only while the arguments live. The callers here
// use it up within the same expression.
const std::string& stringArg(const Args& args, std::string_view name) {
    const ArgReader reader(args, name, "(String)");
    reader.expectCount(1);
    return reader.string(0);
}

}  // namespace

// Works on the caller's bytes without copying them, except for the last partial block. Empty input
// has no whole blocks and still hashes one padding block.
std::string md5Hex(std::string_view bytes) {
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // rest as a remainder, so the compiler sees it stays below 64.
    const std::size_t rest = bytes.size() % 64;
    const std::size_t whole = bytes.size() - rest;
    for (std::size_t i = 0; i < whole; i += 64) {
        md5Block(state, reinterpret_cast<const unsigned char*>(bytes.data() + i));
    }
    // The tail, one 0x80 byte, zeros up to 56 modulo 64, then the length in
    // bits as a 64-bit little-endian number: one or two final blocks.
    std::array<unsigned char, 128> tail{};
    for (std::size_t i = 0; i < rest; ++i) {
        tail[i] = static_cast<unsigned char>(bytes[whole + i]);
    }
    tail[rest] = 0x80;
    // The 0x80 byte and the length take 9 bytes. With rest = 55 they just fit, 55 + 9 = 64; with
    // rest = 56 they need 65, so a second block follows.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    // Widened before multiplying, so a 32-bit size_t cannot overflow. MD5 keeps the bit length
    // modulo 2^64.
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        // The length always fills the last eight bytes used. A 3-byte message has 24 bits, so
        // tail[56] is 24 and the seven bytes after it are 0.
        tail[tailSize - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    for (std::size_t i = 0; i < tailSize; i += 64) {
        md5Block(state, tail.data() + i);
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint32_t word : state) {
        for (std::size_t i = 0; i < 4; ++i) {
            // The digest lists each word's lowest byte first, so a word 0x67452301 prints as
            // "01234567".
            const auto byte = static_cast<unsigned char>(word >> (8 * i));
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

Value md5(const Args& args) { return Value::fromString(md5Hex(stringArg(args, "hash.md5"))); }

Value base64Encode(const Args& args) { return Value::fromString(base64EncodeBytes(stringArg(args, "base64.encode"))); }

// Malformed text gives Nil. Success is judged by the optional and not by the length, so that
// decoding empty text still returns a String.
Value base64Decode(const Args& args) {
    std::optional<std::string> bytes = base64DecodeText(stringArg(args, "base64.decode"));
    return bytes ? Value::fromString(std::move(*bytes)) : Value();
}

}  // namespace Hash

namespace {

// The number beside each name matches the count its function passes to expectCount; change both
// together.
constexpr std::array<StdlibFunction, 1> kHashTable = {
    plainFn("md5", 1, Hash::md5),
};
constexpr std::array<StdlibFunction, 2> kBase64Table = {
    plainFn("encode", 1, Hash::base64Encode),
    plainFn("decode", 1, Hash::base64Decode),
};

// These checks run at compile time, so a table edit that breaks one stops the build instead of
// failing when a script runs.
static_assert(ModuleTableChecks::countVmAware(kHashTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("hash", kHashTable));
static_assert(ModuleTableChecks::countVmAware(kBase64Table) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("base64", kBase64Table));

}  // namespace

bool registerStdlibVM_hash(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "hash", kHashTable); }

bool registerStdlibVM_base64(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "base64", kBase64Table); }

}  // namespace BrackwenScript::Script::Stdlib
