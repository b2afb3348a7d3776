#pragma once
// The fixture of the level tests: a temporary working folder, a fresh asset
// layer and the log captured (from the asset layer's tests), with helpers to
// write level files into it and pick the loader's log lines.

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform/assets/asset_test_fixture.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow::Testing {

class LevelFilesTest : public AssetLayerTest {
protected:
    // Writes bytes or text under the working folder; returns the absolute path.
    std::filesystem::path Write(const std::string& relative, std::span<const std::uint8_t> bytes) {
        const std::filesystem::path path = root_ / relative;
        EXPECT_TRUE(WriteFileForTest(path, bytes)) << relative;
        return path;
    }
    std::filesystem::path Write(const std::string& relative, std::string_view text) {
        const std::filesystem::path path = root_ / relative;
        EXPECT_TRUE(WriteFileForTest(path, text)) << relative;
        return path;
    }

    // The log lines of the level loader ("VHBSP..."), in order.
    std::vector<std::string> LoaderLines() const {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VHBSP", 0) == 0) lines.push_back(line);
        return lines;
    }

    // text with every "{root}" replaced by the working folder.
    std::string At(std::string text) const {
        const std::string root = root_.string();
        for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
        return text;
    }
};

}  // namespace VantaHollow::Testing
