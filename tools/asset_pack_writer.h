#pragma once

// Test tooling: writes asset pack archives ("VHADS1"). The engine only reads
// them, so tests build their packs here. AssetPackWriter lays out a whole,
// valid archive (header, payloads, directory, footer); the encoders below it
// write single structures with any field values, so tests can assemble
// damaged or unusual files (two footers, a header naming another directory,
// lying sizes).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace VantaHollow::Testing {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text);
// One zlib-format stream (header, deflate data, Adler-32).
Bytes ZlibCompress(std::span<const std::uint8_t> data, int level = 6);

// One directory record exactly as written; nothing is checked.
struct PackDirectoryRecord {
    std::string path;
    std::uint8_t method = 0;  // 0 stored, 1 zlib
    std::uint8_t flags = 0;   // bit 0: tombstone
    std::uint64_t payloadOffset = 0;
    std::uint64_t storedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
};
Bytes EncodeDirectory(std::span<const PackDirectoryRecord> records);

// The four fields that header and footer share.
struct PackLocation {
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t directoryCrc = 0;
};
// 40 bytes: "VHADS1", two zero bytes, version, reserved, location.
Bytes EncodeHeader(const PackLocation& location, std::uint32_t version = 1);
// 56 bytes with a correct footerCrc over the given values.
Bytes EncodeFooter(const PackLocation& location, std::uint64_t footerValue = 0, std::uint32_t version = 1);
// The location of a directory written at offset.
PackLocation LocateDirectory(std::uint64_t offset, std::span<const std::uint8_t> directory, std::uint32_t entryCount);

enum class PackMethod : std::uint8_t { kStored = 0, kZlib = 1 };

struct PackBuildOptions {
    bool writeHeader = true;  // false: 40 zero bytes in its place
    bool writeFooter = true;
    std::optional<std::uint32_t> entryCount{};    // default: the records written
    std::optional<std::uint32_t> directoryCrc{};  // default: the correct CRC
    Bytes directoryPadding{};                     // inside directorySize, after the last record
    std::uint64_t footerValue = 0;
};

class AssetPackWriter {
public:
    // A record whose sizes and CRC match the data.
    AssetPackWriter& Add(std::string path, std::span<const std::uint8_t> data, PackMethod method = PackMethod::kStored);
    AssetPackWriter& Add(std::string path, std::string_view text, PackMethod method = PackMethod::kStored);
    AssetPackWriter& AddTombstone(std::string path);
    // The payload as given with a record of the caller's making; its
    // payloadOffset is set to where the payload lands unless keepOffset.
    AssetPackWriter& AddRaw(PackDirectoryRecord record, std::span<const std::uint8_t> payload, bool keepOffset = false);

    [[nodiscard]] Bytes Build() const { return Build(PackBuildOptions{}); }
    [[nodiscard]] Bytes Build(const PackBuildOptions& options) const;

    [[nodiscard]] const std::vector<PackDirectoryRecord>& Records() const { return records_; }

private:
    Bytes payloads_;  // written right after the header
    std::vector<PackDirectoryRecord> records_;
};

// Creates or truncates the file (and its folders); throws on failure.
void WriteFileBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
void WriteFileBytes(const std::filesystem::path& file, std::string_view text);

}  // namespace VantaHollow::Testing
