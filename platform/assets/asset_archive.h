#pragma once
// Reader of asset pack archives ("VHADS1" header, "VHADSFTR" footer): many
// assets under relative paths in one file, each stored or zlib-compressed and
// guarded by a CRC-32, listed in a directory. Archives are untrusted input:
// every size and offset is checked against the file before it is used.
//
// Layout (little-endian): a 40-byte header at offset 0; payloads anywhere; a
// directory of entries (u16 pathLength, path, u8 method, u8 flags, u16, u64
// payloadOffset, u64 storedSize, u64 uncompressedSize, u32 crc32, u32) padded
// with zero bytes; normally a 56-byte footer at the very end. The directory is
// found from the footer, else from the last intact footer in a window before
// the end, else from the header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class AssetArchive {
public:
    static constexpr std::uint8_t kMethodStored = 0;
    static constexpr std::uint8_t kMethodZlib = 1;
    static constexpr std::uint8_t kFlagTombstone = 0x01;

    static constexpr std::size_t kHeaderSize = 40;
    static constexpr std::size_t kFooterSize = 56;
    static constexpr std::size_t kEntryFixedSize = 38;                 // an entry is this plus its path
    static constexpr std::uint64_t kMaxDirectorySize = 0x10000000;     // 256 MiB
    static constexpr std::uint64_t kMountFooterScanLimit = 0x1000000;  // 16 MiB

    struct Entry {
        std::string path;  // normalised
        std::uint8_t method = kMethodStored;
        std::uint8_t flags = 0;
        std::uint64_t payloadOffset = 0;
        std::uint64_t storedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint32_t crc32 = 0;
    };

    struct OpenOptions {
        bool verifyDirectoryCrc = true;
        std::uint64_t footerScanLimit = kMountFooterScanLimit;  // bytes before the end
    };

    // Reads and validates the directory; the archive keeps no file open. On
    // failure: nothing, with a "VHADS: " message in *error (when given).
    [[nodiscard]] static std::optional<AssetArchive> Open(std::string_view path, std::string* error,
                                                          OpenOptions options);
    // With the options the pack mounting uses.
    [[nodiscard]] static std::optional<AssetArchive> Open(std::string_view path, std::string* error);

    // The entry the normalised path names (the last one in the directory when
    // several normalise alike), or null.
    [[nodiscard]] const Entry* Find(std::string_view path) const;

    // The verified, uncompressed bytes of an entry; reopens the archive file by
    // its path for every read. On failure: nothing, with a "VHADS: " message.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadEntry(std::string_view path, std::string* error) const;

    // The one path normalisation of the asset layer: "\" to "/", surrounding
    // blanks, tabs and line ends trimmed, leading "./" pairs dropped, runs of
    // "/" folded, trailing "/" removed. Case, ".." and a leading "/" stay.
    [[nodiscard]] static std::string NormalizePath(std::string_view path);

    // The archive path exactly as passed to Open.
    [[nodiscard]] const std::string& Path() const { return path_; }
    // Directory order, tombstones included.
    [[nodiscard]] const std::vector<Entry>& Entries() const { return entries_; }

private:
    AssetArchive() = default;

    std::string path_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};
