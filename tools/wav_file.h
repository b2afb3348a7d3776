#pragma once
// Writes a canonical WAV file (44-byte header, 16-bit little-endian PCM): the
// smallest real audio file the decoders accept, for tests that need one.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace VantaHollow::Testing {

// samples are interleaved frames of `channels` values.
inline bool WriteWav(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return static_cast<bool>(out);
}

}  // namespace VantaHollow::Testing
