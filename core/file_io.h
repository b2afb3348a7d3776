#pragma once
// Whole files in one call: reading every byte of a file, and replacing a file
// so that it is never seen half written. Nothing here logs or throws; callers
// word their own log lines (the write result carries the errno for them).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vh::core {

struct FileReadOptions {
    // Refuse devices, pipes and sockets too. Their size is unknown or endless
    // (a pipe may never end, a device like /dev/zero never does), so readers of
    // data files want only what lies on the disk; a pipe is refused without
    // waiting for a writer.
    bool regularFileOnly = false;
};

// The bytes exactly as stored, read to the end (a file that grows or shrinks
// meanwhile gives what the reads delivered). Nothing when the file cannot be
// opened or read: a missing file, a folder, a read error, a path holding a
// zero byte (the system would take the text before it, another file), or too
// little memory. An empty file gives an empty result.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path,
                                                                     FileReadOptions options = {});
// The same bytes in a string, unchanged (no line-end translation).
[[nodiscard]] std::optional<std::string> ReadFileText(const std::filesystem::path& path, FileReadOptions options = {});

enum class WriteFailure : std::uint8_t {
    kNone = 0,
    kTargetReadOnly = 1,    // the target exists and may not be written
    kCannotCreateTemp = 2,  // the temporary file could not be made; nothing was written
    kCannotComplete = 3,    // writing, flushing, closing or renaming the temporary file failed
};

struct FileWriteResult {
    WriteFailure failure = WriteFailure::kNone;
    int error = 0;  // errno of the step that failed; 0 on success

    [[nodiscard]] bool ok() const { return failure == WriteFailure::kNone; }
    explicit operator bool() const { return ok(); }
};

// Writes the bytes to a new temporary file beside the target ("<target>.tmp",
// or "<target>.tmpN" when a file of that name exists, which stays untouched),
// flushes it to the disk and renames it over the target, so a reader sees the
// old file or the new one, never a part, and a crash leaves the old one whole. Through a symbolic link
// the file it points to is replaced and the link stays. On any failure the
// target is untouched and no temporary file is left behind. A new file gets
// the default permissions (0666 less the umask), not the old file's.
[[nodiscard]] FileWriteResult WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] FileWriteResult WriteFileAtomic(const std::filesystem::path& path, std::string_view text);

// Test seam: a disk that fills up part way. While set, WriteFileAtomic's
// writes fail with EIO once that many bytes of the file are written; nullopt
// ends it.
void SetWriteFailureAfterBytesForTests(std::optional<std::size_t> bytes);

}  // namespace vh::core
