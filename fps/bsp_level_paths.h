#pragma once
// Turning a level path from a script or the settings into the file the
// session loads. Scripts write Windows paths with single backslashes inside
// string literals, so "\t" arrives as a tab; the path may also name a level
// document (".json") whose "vhbsp" key names the level file, or a META
// document named after its level, and it may be relative to the asset roots.
//
// Paths are UTF-8 throughout; nothing here logs or fails: a candidate that
// cannot be read is skipped.

#include <filesystem>
#include <string>
#include <string_view>

namespace BrackwenFrameWork {

// Backslash -> "/"; backspace, tab, line feed, form feed and carriage return
// -> "/b", "/t", "/n", "/f", "/r" (the letter the script compiler ate); any
// other control byte -> "/"; everything else as it is.
std::string RepairPathEscapes(std::string_view text);

// The asset roots' answer for the path when that names something that exists
// (a dangling link counts); else empty.
std::filesystem::path ResolveAssetPathIfExists(const std::filesystem::path& path);

// The level file named by the string "vhbsp" of a level document: as written,
// through the asset roots, then beside the document. Empty when the document
// is missing, unreadable, not a JSON object, or has no usable "vhbsp".
std::filesystem::path ReadLevelPathFromJson(const std::filesystem::path& documentPath);

// The path the loader should open; empty only for an empty path. A ".json"
// path (any letter case) goes through its document, then the path without
// ".json", then its stem with ".vhbsp" beside it; a path that resolves to
// nothing comes back unchanged so the loader reports it.
std::filesystem::path ResolveLevelPath(const std::filesystem::path& path);

}  // namespace BrackwenFrameWork
