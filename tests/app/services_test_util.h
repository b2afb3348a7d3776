#pragma once
// Small fixtures shared by the application-service tests: a temporary folder
// removed afterwards, a capture of the log's console output, file helpers.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "core/log.h"

namespace vh::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vh_app_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        if (!made) ADD_FAILURE() << "mkdtemp failed";
        path = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Empty for a file that cannot be read.
inline std::string ReadFile(const std::string& path) { return vh::core::ReadFileText(path).value_or(""); }

// Lines logged while it lives (no log file is open in these tests, so the log
// writes to its console streams).
class LogCapture {
public:
    LogCapture() : out_(std::tmpfile()), err_(std::tmpfile()) { vh::platform::SetLogConsoleStreams(out_, err_); }
    ~LogCapture() {
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(out_);
        std::fclose(err_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }
    std::vector<std::string> OutLines() const { return Split(Out()); }

private:
    static std::string Read(std::FILE* f) {
        std::fflush(f);
        long end = std::ftell(f);
        std::string text(static_cast<size_t>(end > 0 ? end : 0), '\0');
        std::rewind(f);
        size_t n = std::fread(text.data(), 1, text.size(), f);
        text.resize(n);
        std::fseek(f, 0, SEEK_END);
        return text;
    }
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace vh::test
