#pragma once
// Shared by the harnesses: a private scratch folder for readers that take a
// path, and a quiet log (the readers log every refusal; at thousands of
// inputs a second that is only noise).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"

namespace vh::fuzz {

// One folder per process, made on first use and kept for its lifetime.
inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Writes the bytes to name inside the scratch folder and returns its path.
inline std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = ScratchDir() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();
    return path.string();
}

inline void QuietLog() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    vh::platform::SetLogConsoleStreams(sink, sink);
}

}  // namespace vh::fuzz
