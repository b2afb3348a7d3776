#pragma once
// A temporary folder as the working directory, a fresh asset layer and the log
// captured, for every test of the asset layer. Tests of one program run one
// after another, so changing the working directory here is safe; it is put
// back and the folder removed afterwards.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/assets/asset_layer_testing.h"
#include "tools/asset_pack_writer.h"

namespace VantaHollow::Testing {

class AssetLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            ("vh_assets_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        root_ = std::filesystem::canonical(dir);
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        Assets::ResetAssetLayerForTesting();
        logStream_ = std::tmpfile();
        ASSERT_NE(logStream_, nullptr);
        vh::platform::SetLogConsoleStreams(logStream_, logStream_);
    }

    void TearDown() override {
        Assets::ResetAssetLayerForTesting();
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        if (logStream_) std::fclose(logStream_);
        std::filesystem::current_path(savedCwd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // Everything logged since the test began.
    std::string LogText() const {
        std::fflush(logStream_);
        std::string text;
        std::rewind(logStream_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, logStream_)) > 0;) text.append(chunk, n);
        std::fseek(logStream_, 0, SEEK_END);
        return text;
    }

    static std::size_t CountOccurrences(const std::string& text, const std::string& needle) {
        std::size_t count = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
        return count;
    }

    std::filesystem::path root_;  // canonical; the working directory during the test

private:
    std::filesystem::path savedCwd_;
    std::FILE* logStream_ = nullptr;
};

}  // namespace VantaHollow::Testing
