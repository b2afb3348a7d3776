#pragma once
// A headless device with a fresh temporary working folder (root_), a fresh
// asset layer and texture log; the folder is removed and the previous working
// folder restored afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "bspscene/bsp_scene.h"
#include "platform/assets/asset_layer_testing.h"
#include "tests/support/gl_fixture.h"

namespace VantaHollow::Testing {

class SceneFolderDeviceTest : public vh::platform::test::DeviceTest {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = std::filesystem::temp_directory_path() /
                ("vh_scene_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        root_ = std::filesystem::canonical(root_);
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        Assets::ResetAssetLayerForTesting();
        ResetBspTextureLogForTesting();
        DeviceTest::SetUp();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        Assets::ResetAssetLayerForTesting();
        ResetBspTextureLogForTesting();
        std::filesystem::current_path(savedCwd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path root_;

private:
    std::filesystem::path savedCwd_;
};

}  // namespace VantaHollow::Testing
