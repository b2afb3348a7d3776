#pragma once
// The extraction cache: real files on disk for consumers that need a path
// (sound, music and video decoders). A loose file found by ResolvePath wins;
// otherwise the asset is copied out of the mounted packs into
// "_vhads_cache/<pack id>/<entry path>" below the working directory, once per
// run. Entry paths come from pack files and never write outside that folder.

#include <optional>
#include <string>
#include <string_view>

namespace Assets {

inline constexpr char kExtractionCacheFolder[] = "_vhads_cache";

// A path to an existing file, or the input unchanged.
[[nodiscard]] std::string ResolvePathOrExtract(std::string_view path);

// The path of the extracted copy, or nothing with a message in *error.
[[nodiscard]] std::optional<std::string> FindAndExtractPackedAsset(std::string_view path, std::string* error);

// Caller holds the mount mutex; normalisedPath comes from
// AssetArchive::NormalizePath. A level file (".vhbsp", any case) brings its
// ".json" and ".vhnav" sidecars along when the packs hold them.
[[nodiscard]] std::optional<std::string> ExtractPackedAsset(std::string_view normalisedPath, std::string* error);

// Forgets every extraction and removes the cache folder, logging the outcome.
void RemoveExtractionCache();

}  // namespace Assets
