#pragma once
// The demo's generated content: the level with its META document, the prop
// meshes with their sidecars and textures, and the sounds. Written into the
// game folder at build time, so nothing of it is kept in the repository.

#include <filesystem>
#include <string>

namespace VantaHollow::Demo {

// False, with a message, when a file cannot be written.
bool WriteDemoAssets(const std::filesystem::path& game, std::string* error);

}  // namespace VantaHollow::Demo
