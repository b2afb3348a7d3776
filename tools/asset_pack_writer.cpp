/*
 * Builds a pack archive in memory and can write bytes to disk. The Add calls collect payload bytes
 * and directory records in the writer, and Build joins them in the order header, payloads,
 * directory, footer. Header and footer carry the same location of the directory, so either can
 * lead a reader to it. Integers are written byte by byte, low byte first, so the output does not
 * depend on the host's byte order.
 */
#include "tools/asset_pack_writer.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "core/crc32.h"

namespace VantaHollow::Testing {
namespace {

constexpr std::size_t kHeaderSize = 40;
// Follows from EncodeFooter's order: 8 magic bytes, two 4-byte fields, 24 bytes of location and
// the 8-byte footerValue make 48.
constexpr std::size_t kFooterCrcOffset = 48;

// Low byte first: 0x1234 becomes 34 12.
void PutU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLocation(Bytes& out, const PackLocation& location) {
    PutU64(out, location.directoryOffset);
    PutU64(out, location.directorySize);
    PutU32(out, location.entryCount);
    PutU32(out, location.directoryCrc);
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes ZlibCompress(std::span<const std::uint8_t> data, int level) {
    // compressBound gives the worst-case size; compress2 then overwrites size with the length
    // really used, and the resize below trims the buffer to it.
    uLongf size = ::compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (::compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("zlib compress2 failed");
    out.resize(size);
    return out;
}

// Records follow each other without separators. Each takes 38 bytes plus its path, so a 5-byte
// path makes a 43-byte record.
Bytes EncodeDirectory(std::span<const PackDirectoryRecord> records) {
    Bytes out;
    for (const PackDirectoryRecord& r : records) {
        PutU16(out, static_cast<std::uint16_t>(r.path.size()));
        out.insert(out.end(), r.path.begin(), r.path.end());
        out.push_back(r.method);
        out.push_back(r.flags);
        PutU16(out, 0);
        PutU64(out, r.payloadOffset);
        PutU64(out, r.storedSize);
        PutU64(out, r.uncompressedSize);
        PutU32(out, r.crc32);
        PutU32(out, 0);
    }
    return out;
}

Bytes EncodeHeader(const PackLocation& location, std::uint32_t version) {
    Bytes out = {'V', 'H', 'A', 'D', 'S', '1', 0, 0};
    PutU32(out, version);
    PutU32(out, 0);
    PutLocation(out, location);
    return out;
}

Bytes EncodeFooter(const PackLocation& location, std::uint64_t footerValue, std::uint32_t version) {
    Bytes out = {'V', 'H', 'A', 'D', 'S', 'F', 'T', 'R'};
    PutU32(out, version);
    PutU32(out, 0);
    PutLocation(out, location);
    PutU64(out, footerValue);
    PutU32(out, 0);  // footerCrc, computed over the footer with these bytes zero
    PutU32(out, 0);
    // The CRC covers all 56 bytes, so it must come after the last push; a check has to zero the
    // same four bytes first.
    const std::uint32_t crc = vh::core::Crc32(out);
    for (int i = 0; i < 4; ++i) out[kFooterCrcOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return out;
}

PackLocation LocateDirectory(std::uint64_t offset, std::span<const std::uint8_t> directory, std::uint32_t entryCount) {
    return {.directoryOffset = offset,
            .directorySize = directory.size(),
            .entryCount = entryCount,
            .directoryCrc = vh::core::Crc32(directory)};
}

AssetPackWriter& AssetPackWriter::Add(std::string path, std::span<const std::uint8_t> data, PackMethod method) {
    const Bytes stored = method == PackMethod::kZlib ? ZlibCompress(data) : Bytes(data.begin(), data.end());
    // The CRC is taken over the original data, not the stored form, so it is the same for both
    // methods.
    PackDirectoryRecord record{.path = std::move(path),
                               .method = static_cast<std::uint8_t>(method),
                               .storedSize = stored.size(),
                               .uncompressedSize = data.size(),
                               .crc32 = vh::core::Crc32(data)};
    return AddRaw(std::move(record), stored);
}

AssetPackWriter& AssetPackWriter::Add(std::string path, std::string_view text, PackMethod method) {
    return Add(std::move(path), ToBytes(text), method);
}

AssetPackWriter& AssetPackWriter::AddTombstone(std::string path) {
    // An empty payload adds no bytes, so the next record added gets the same payloadOffset.
    return AddRaw({.path = std::move(path), .flags = 1}, {});
}

AssetPackWriter& AssetPackWriter::AddRaw(PackDirectoryRecord record, std::span<const std::uint8_t> payload,
                                         bool keepOffset) {
    // Must run before the insert, while the size is still the start of this payload. After a first
    // payload of 5 bytes at offset 40, the second lands at 45.
    if (!keepOffset) record.payloadOffset = kHeaderSize + payloads_.size();
    payloads_.insert(payloads_.end(), payload.begin(), payload.end());
    records_.push_back(std::move(record));
    return *this;
}

Bytes AssetPackWriter::Build(const PackBuildOptions& options) const {
    Bytes directory = EncodeDirectory(records_);
    const std::uint32_t realCount = static_cast<std::uint32_t>(records_.size());
    // Padding goes in before the directory is located, so its size and CRC include it, while the
    // entry count does not.
    directory.insert(directory.end(), options.directoryPadding.begin(), options.directoryPadding.end());

    PackLocation location = LocateDirectory(kHeaderSize + payloads_.size(), directory, realCount);
    // Overrides replace the computed values before encoding, so header and footer both show them.
    if (options.entryCount) location.entryCount = *options.entryCount;
    if (options.directoryCrc) location.directoryCrc = *options.directoryCrc;

    // The zero bytes keep the header's length, so payload and directory offsets hold without it.
    Bytes out = options.writeHeader ? EncodeHeader(location) : Bytes(kHeaderSize, 0);
    out.insert(out.end(), payloads_.begin(), payloads_.end());
    out.insert(out.end(), directory.begin(), directory.end());
    if (options.writeFooter) {
        const Bytes footer = EncodeFooter(location, options.footerValue);
        out.insert(out.end(), footer.begin(), footer.end());
    }
    return out;
}

void WriteFileBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    // A bare file name has an empty parent path and needs no folder.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since the stream stays in its failed state through the write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteFileBytes(const std::filesystem::path& file, std::string_view text) {
    WriteFileBytes(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace VantaHollow::Testing
