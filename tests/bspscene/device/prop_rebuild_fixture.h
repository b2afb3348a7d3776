/*
 * Loads a level into a scene, lets a test write assets and add props, and offers the log text and
 * a check of the collider tables to judge the result. The settings and the log streams are shared
 * beyond the fixture, so SetUp saves or redirects them and TearDown puts them back, in an order
 * that keeps the device and the capture file usable until their last use.
 */
#pragma once
// A headless device, a temporary working folder, a fresh asset layer, texture
// log and settings, the engine log captured, and a scene over a floor level
// for the prop rebuild tests.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings.h"
#include "bspscene/bsp_prop_textures.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "core/file_io.h"
#include "core/log.h"
#include "tests/bspscene/device/scene_folder_fixture.h"
#include "tests/bspscene/prop_scene_support.h"
#include "tests/platform/image_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tools/box_mesh_writer.h"

namespace VantaHollow::Testing {

class PropRebuildTest : public SceneFolderDeviceTest {
protected:
    void SetUp() override {
        ResetMissingSkinnedMeshPathsForTesting();
        savedSettings_ = Game::GetSettings();
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        // Redirected before the base SetUp so that messages from the device start are captured
        // too; the level has to wait until after it, because root_ is set there.
        vh::platform::SetLogConsoleStreams(log_, log_);
        SceneFolderDeviceTest::SetUp();
        LevelBuilder floor;
        floor.AddBox({-60, -1, -60}, {60, 0, 60});  // top at y = 0
        LoadSceneLevel(scene_, root_ / "maps/room.vhbsp", floor);
    }
    void TearDown() override {
        // The scene gives its textures back before the base TearDown, while the device is still
        // there to release them.
        scene_.Unload(device);
        SceneFolderDeviceTest::TearDown();
        // The logger must let go of the stream before it is closed.
        vh::platform::SetLogConsoleStreams(nullptr, nullptr);
        std::fclose(log_);
        Game::GetSettings() = savedSettings_;
        ResetMissingSkinnedMeshPathsForTesting();
    }

    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories((root_ / relative).parent_path());
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(vh::core::WriteFileAtomic(root_ / relative, bytes));
    }
    void Write(const std::string& relative, std::string_view text) {
        std::filesystem::create_directories((root_ / relative).parent_path());
        ASSERT_TRUE(vh::core::WriteFileAtomic(root_ / relative, text));
    }
    void Png(const std::string& relative, int w = 4, int h = 2) {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        const auto px = vh::platform::test::MakePixels(w, h, [](int, int) {
            return std::array<uint8_t, 4>{9, 8, 7, 255};
        });
        ASSERT_TRUE(vh::platform::test::WritePng(path.string(), w, h, px));
    }
    std::string At(const std::string& relative) const { return (root_ / relative).generic_string(); }
    std::string TextureLog() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(root_ / kBspTextureLogFile);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string LogText() const {
        std::fflush(log_);
        std::string text;
        std::rewind(log_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, log_)) > 0;) text.append(chunk, n);
        // Reading moved the position that writing shares; back at the end, later messages append
        // instead of overwriting earlier ones.
        std::fseek(log_, 0, SEEK_END);
        return text;
    }
    static std::size_t Count(const std::string& text, const std::string& needle) {
        std::size_t count = 0;
        // Advances by one character, so overlapping matches count: "aa" occurs twice in "aaa".
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
        return count;
    }

    // A prop of the scene (its META entity index is its position).
    BspMetaEntity& AddProp(std::string kind, std::string assetPath, Vec3 pos) {
        BspMetaEntity e;
        e.kind = std::move(kind);
        e.assetPath = std::move(assetPath);
        e.pos = pos;
        // The size is taken before the append, so the first prop gets index 0.
        scene_.AppendProp(e, static_cast<int32_t>(scene_.props.size()));
        return scene_.props.back();
    }

    // Collider k belongs to prop propColliderOwner[k], whose propColliderIndex
    // is k; every other prop has -1.
    void ExpectColliderPairs() const {
        ASSERT_EQ(scene_.propColliderIndex.size(), scene_.props.size());
        ASSERT_EQ(scene_.propColliderOwner.size(), scene_.propColliders.size());
        // Rebuilds the index table from the owners: with three props and owners {2, 0} it becomes
        // {1, -1, 0}, which the scene's own table must equal.
        std::vector<int32_t> want(scene_.props.size(), -1);
        for (std::size_t k = 0; k < scene_.propColliderOwner.size(); ++k) {
            const int32_t owner = scene_.propColliderOwner[k];
            // Both bounds are asserted before owner is used as an index into want.
            ASSERT_GE(owner, 0);
            ASSERT_LT(static_cast<std::size_t>(owner), scene_.props.size());
            EXPECT_EQ(want[owner], -1) << "prop " << owner << " owns two colliders";
            want[owner] = static_cast<int32_t>(k);
        }
        EXPECT_EQ(scene_.propColliderIndex, want);
    }

    BspScene scene_;

private:
    Game::Settings savedSettings_;
    std::FILE* log_ = nullptr;
};

}  // namespace VantaHollow::Testing
