#pragma once
// Disk access shared by the asset layer: content paths to file-system paths,
// the case-insensitive fallback for data written on case-insensitive systems,
// and raw reads of regular files.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace Assets {

// Content paths accept "\" as a separator as well as "/".
[[nodiscard]] std::filesystem::path ContentPathToFsPath(std::string_view path);

// True when the file system reports an object of any kind there; a failed
// query counts as nothing there.
[[nodiscard]] bool ExistsOnDisk(const std::filesystem::path& path);

// The fallback for a path that does not exist as spelled: each component that
// is missing exactly is matched against its folder's entries without regard to
// ASCII letter case (of several matches, the byte-wise smallest wins, so the
// choice does not depend on directory order). Root, "." and ".." components
// are taken as they are. Nothing when some component has no match.
[[nodiscard]] std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& path);

// The path itself when it exists, else its case-insensitive match, else nothing.
[[nodiscard]] std::optional<std::filesystem::path> FindOnDisk(const std::filesystem::path& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A regular file opened for raw reading with its size in bytes. Folders and
// other non-regular objects are refused: they cannot be read as assets.
struct OpenedFile {
    FileHandle file;
    std::uint64_t size = 0;
};
[[nodiscard]] std::optional<OpenedFile> OpenRegularFile(const std::filesystem::path& path);

// Reads exactly size bytes at offset into dest; false on a seek error or a
// short read.
[[nodiscard]] bool ReadAt(std::FILE* file, std::uint64_t offset, void* dest, std::uint64_t size);

}  // namespace Assets
