#include "platform/assets/asset_archive.h"

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "core/byte_reader.h"
#include "platform/assets/disk_files.h"
#include "platform/assets/pack_crc32.h"

namespace {

constexpr char kHeaderMagic[8] = {'V', 'H', 'A', 'D', 'S', '1', '\0', '\0'};
constexpr char kFooterMagic[8] = {'V', 'H', 'A', 'D', 'S', 'F', 'T', 'R'};
constexpr std::size_t kFooterCrcOffset = 48;

// Packs are read whole, so whole-buffer inflate applies; the checksum is the
// standard one core::Crc32 computes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return Assets::PackCrc32(0, bytes); }

// Stored payloads are checked piece by piece as they arrive, while each piece
// is still in cache, instead of in a second pass over the whole buffer. The
// pieces are large: a read call costs microseconds (more on a virtual
// machine), which for entries of a few hundred KB outweighs a checksum pass
// from L2 or L3 rather than L1; most entries take one call.
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// Reads exactly size bytes at offset straight into dest (no stdio buffer in
// between) and continues *crc over them when given; false on an error or a
// short file.
bool ReadPayload(std::FILE* file, std::uint64_t offset, std::uint8_t* dest, std::size_t size, std::uint32_t* crc) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    const int fd = fileno(file);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min(kReadPiece, size - done);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, dest + done + got, want - got, static_cast<off_t>(offset + done + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        if (crc) *crc = Assets::PackCrc32(*crc, {dest + done, want});
        done += want;
    }
    return true;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A decompressor is not safe to share between threads; each reading thread
// keeps its own (a few KB of tables).
libdeflate_decompressor* ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor{
        libdeflate_alloc_decompressor()};
    return decompressor.get();
}

// zlib cannot inflate more than about 1032 bytes out of one stored byte, so a
// claim above that is a lie; the cap keeps a crafted claim from reserving
// memory the stream could never fill.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kMaxInflatedSize = std::uint64_t{1} << 30;

using vh::core::LoadU16;
using vh::core::LoadU32;
using vh::core::LoadU64;

// Where the directory lies; header and footer carry the same four fields.
struct DirectoryLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t crc = 0;
};

DirectoryLocation LoadLocation(const std::uint8_t* record) {
    return {.offset = LoadU64(record + 16),
            .size = LoadU64(record + 24),
            .entryCount = LoadU32(record + 32),
            .crc = LoadU32(record + 36)};
}

bool IsValidFooter(const std::uint8_t* p) {
    if (std::memcmp(p, kFooterMagic, sizeof kFooterMagic) != 0) return false;
    if (LoadU32(p + 8) != 1) return false;
    std::uint8_t copy[AssetArchive::kFooterSize];
    std::memcpy(copy, p, sizeof copy);
    std::memset(copy + kFooterCrcOffset, 0, 4);
    return Crc32(copy) == LoadU32(p + kFooterCrcOffset);
}

// The last valid footer that starts inside the final `limit` bytes.
std::optional<DirectoryLocation> ScanForFooter(std::FILE* file, std::uint64_t fileSize, std::uint64_t limit) {
    const std::uint64_t windowSize = std::min(limit, fileSize);
    if (windowSize < AssetArchive::kFooterSize) return std::nullopt;
    std::vector<std::uint8_t> window;
    try {
        window.resize(windowSize);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!Assets::ReadAt(file, fileSize - windowSize, window.data(), windowSize)) return std::nullopt;
    for (std::size_t p = windowSize - AssetArchive::kFooterSize + 1; p-- > 0;) {
        if (window[p] == static_cast<std::uint8_t>(kFooterMagic[0]) && IsValidFooter(&window[p]))
            return LoadLocation(&window[p]);
    }
    return std::nullopt;
}

void SetError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::optional<Assets::OpenedFile> OpenArchiveFile(std::string_view path) {
    const std::filesystem::path diskPath = Assets::ContentPathToFsPath(path);
    if (auto opened = Assets::OpenRegularFile(diskPath)) return opened;
    if (Assets::ExistsOnDisk(diskPath)) return std::nullopt;
    if (auto match = Assets::FindIgnoringCase(diskPath)) return Assets::OpenRegularFile(*match);
    return std::nullopt;
}

}  // namespace

std::string AssetArchive::NormalizePath(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');

    constexpr std::string_view kBlanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);

    std::size_t start = 0;
    while (text.size() - start >= 2 && text[start] == '.' && text[start + 1] == '/') start += 2;

    std::string result;
    result.reserve(text.size() - start);
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '/' && !result.empty() && result.back() == '/') continue;
        result.push_back(text[i]);
    }
    while (!result.empty() && result.back() == '/') result.pop_back();
    return result;
}

std::optional<AssetArchive> AssetArchive::Open(std::string_view path, std::string* error, OpenOptions options) {
    if (error) error->clear();
    std::optional<Assets::OpenedFile> opened = OpenArchiveFile(path);
    if (!opened) {
        SetError(error, "VHADS: failed to open file: " + std::string(path));
        return std::nullopt;
    }
    std::FILE* file = opened->file.get();
    const std::uint64_t fileSize = opened->size;

    std::optional<DirectoryLocation> location;
    if (fileSize >= kFooterSize) {
        std::uint8_t footer[kFooterSize];
        if (Assets::ReadAt(file, fileSize - kFooterSize, footer, kFooterSize) && IsValidFooter(footer))
            location = LoadLocation(footer);
        else
            location = ScanForFooter(file, fileSize, options.footerScanLimit);
    }
    if (!location) {
        std::uint8_t header[kHeaderSize];
        if (fileSize < kHeaderSize || !Assets::ReadAt(file, 0, header, kHeaderSize)) {
            SetError(error, "VHADS: failed to read header");
            return std::nullopt;
        }
        if (std::memcmp(header, kHeaderMagic, sizeof kHeaderMagic) != 0) {
            SetError(error, "VHADS: bad magic");
            return std::nullopt;
        }
        if (LoadU32(header + 8) != 1) {
            SetError(error, "VHADS: unsupported version");
            return std::nullopt;
        }
        location = LoadLocation(header);
    }

    if (location->size > kMaxDirectorySize) {
        SetError(error, "VHADS: directory too large");
        return std::nullopt;
    }
    if (location->offset > fileSize || location->size > fileSize - location->offset) {
        SetError(error, "VHADS: directory out of bounds");
        return std::nullopt;
    }
    std::vector<std::uint8_t> directory(location->size);
    if (!Assets::ReadAt(file, location->offset, directory.data(), directory.size())) {
        SetError(error, "VHADS: failed to read directory");
        return std::nullopt;
    }
    opened.reset();

    if (options.verifyDirectoryCrc && Crc32(directory) != location->crc) {
        SetError(error, "VHADS: directory CRC mismatch");
        return std::nullopt;
    }

    AssetArchive archive;
    archive.path_ = std::string(path);
    // The count comes from the file: reserve no more than the directory can hold.
    archive.entries_.reserve(std::min<std::uint64_t>(location->entryCount, directory.size() / kEntryFixedSize));
    std::size_t pos = 0;
    for (std::uint32_t i = 0; i < location->entryCount; ++i) {
        const std::size_t left = directory.size() - pos;
        if (left < 2) {
            SetError(error, "VHADS: directory truncated (pathLen)");
            return std::nullopt;
        }
        const std::uint8_t* record = directory.data() + pos;
        const std::size_t pathLength = LoadU16(record);
        if (left < pathLength + kEntryFixedSize) {
            SetError(error, "VHADS: directory truncated (entry)");
            return std::nullopt;
        }
        const std::uint8_t* fields = record + 2 + pathLength;
        Entry entry{
            .path = NormalizePath(std::string_view(reinterpret_cast<const char*>(record + 2), pathLength)),
            .method = fields[0],
            .flags = fields[1],
            .payloadOffset = LoadU64(fields + 4),
            .storedSize = LoadU64(fields + 12),
            .uncompressedSize = LoadU64(fields + 20),
            .crc32 = LoadU32(fields + 28),
        };
        archive.index_[entry.path] = archive.entries_.size();
        archive.entries_.push_back(std::move(entry));
        pos += pathLength + kEntryFixedSize;
    }
    if (std::any_of(directory.begin() + static_cast<std::ptrdiff_t>(pos), directory.end(),
                    [](std::uint8_t b) { return b != 0; })) {
        SetError(error, "VHADS: directory has extra bytes");
        return std::nullopt;
    }
    return archive;
}

std::optional<AssetArchive> AssetArchive::Open(std::string_view path, std::string* error) {
    return Open(path, error, OpenOptions{});
}

const AssetArchive::Entry* AssetArchive::Find(std::string_view path) const {
    const auto it = index_.find(NormalizePath(path));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::vector<std::uint8_t>> AssetArchive::ReadEntry(std::string_view lookupPath,
                                                                 std::string* error) const {
    if (error) error->clear();
    const Entry* entry = Find(lookupPath);
    if (!entry) {
        SetError(error, "VHADS: not found");
        return std::nullopt;
    }
    if (entry->flags & kFlagTombstone) {
        SetError(error, "VHADS: tombstoned");
        return std::nullopt;
    }
    std::optional<Assets::OpenedFile> opened = OpenArchiveFile(path_);
    if (!opened) {
        SetError(error, "VHADS: failed to open archive");
        return std::nullopt;
    }

    // The stored bytes must lie inside the file before a buffer of their claimed
    // size is made; the file may also have shrunk since it was opened.
    std::vector<std::uint8_t> stored;
    std::uint32_t storedCrc = 0;
    if (entry->storedSize == 0) {
        if (entry->payloadOffset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            SetError(error, "VHADS: failed to seek to payload");
            return std::nullopt;
        }
    } else {
        const std::uint64_t fileSize = opened->size;
        bool ok = entry->payloadOffset <= fileSize && entry->storedSize <= fileSize - entry->payloadOffset;
        if (ok) {
            try {
                stored.resize(entry->storedSize);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok || !ReadPayload(opened->file.get(), entry->payloadOffset, stored.data(), stored.size(),
                                entry->method == kMethodStored ? &storedCrc : nullptr)) {
            SetError(error, "VHADS: failed to read payload");
            return std::nullopt;
        }
    }
    opened.reset();

    std::vector<std::uint8_t> data;
    std::uint32_t dataCrc = 0;
    switch (entry->method) {
        case kMethodStored:
            if (entry->storedSize != entry->uncompressedSize) {
                SetError(error, "VHADS: store entry size mismatch");
                return std::nullopt;
            }
            data = std::move(stored);
            dataCrc = storedCrc;
            break;
        case kMethodZlib: {
            const std::uint64_t claimed = entry->uncompressedSize;
            bool ok =
                claimed <= kMaxInflatedSize && (claimed + kMaxInflateRatio - 1) / kMaxInflateRatio <= entry->storedSize;
            if (ok) {
                try {
                    data.resize(claimed);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
            if (ok) {
                // Like zlib's one-shot inflate: the stream must fill exactly
                // the claimed size, and bytes after its end are ignored.
                libdeflate_decompressor* decompressor = ThreadDecompressor();
                std::size_t consumed = 0;
                ok = decompressor != nullptr &&
                     libdeflate_zlib_decompress_ex(decompressor, stored.data(), stored.size(), data.data(), data.size(),
                                                   &consumed, nullptr) == LIBDEFLATE_SUCCESS;
            }
            if (!ok) {
                SetError(error, "VHADS: zlib decompress failed");
                return std::nullopt;
            }
            dataCrc = Crc32(data);
            break;
        }
        default:
            SetError(error, "VHADS: unsupported compression");
            return std::nullopt;
    }

    if (dataCrc != entry->crc32) {
        SetError(error, "VHADS: CRC mismatch");
        return std::nullopt;
    }
    return data;
}
