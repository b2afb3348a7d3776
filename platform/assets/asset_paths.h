#pragma once
// Asset path resolution on disk: turns a game's asset name into the path of
// something that exists, trying the loaded level's folder, "maps" folders for
// level files, and the working directory, its parents and "bin" folders.
// Mounted packs take no part here (see asset_packs.h and extraction_cache.h).

#include <filesystem>
#include <string>
#include <string_view>

namespace Assets {

// The absolute, lexically normal path of the first candidate that exists; an
// existing absolute input comes back as passed ("\" turned into "/", nothing
// else touched); the input unchanged
// when nothing exists; empty for empty input. Every call asks the disk again.
// Candidates are first tried as spelled, then once more ignoring letter case.
[[nodiscard]] std::string ResolvePath(std::string_view path);

// Relative names resolve against this folder first while it is set. A
// relative folder is made absolute against the working directory of the
// moment; an empty folder clears it.
void SetBaseDirectory(const std::filesystem::path& folder);
void ClearBaseDirectory();

}  // namespace Assets
