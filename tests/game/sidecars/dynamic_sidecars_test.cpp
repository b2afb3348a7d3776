// Finding a mesh's ".dynamic.json" sidecar on disk: the candidate files, which
// one decides, what is logged, and the cache that keeps every decision until
// it is emptied.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "game/dynamic_objects.h"
#include "tests/app/services_test_util.h"

namespace {

namespace fs = std::filesystem;
using vh::test::LogCapture;
using vh::test::TempDir;
using namespace VantaHollow;

// Writes small mesh and sidecar files into a temporary tree, asks for a mesh's record and judges
// the answer by its mass, which differs between competing files and so names the one that decided.
// The search tests call loadDynamicSidecars and also compare the captured error log; the last two
// go through getDynamicSidecarInfo and change the disk between calls to show what the cache
// remembers. That cache outlives a single test, so it is emptied before and after each one.
class DynamicSidecars : public ::testing::Test {
protected:
    void SetUp() override { clearDynamicSidecarCache(); }
    void TearDown() override { clearDynamicSidecarCache(); }

    // An absolute path in the tree, written with "/".
    std::string At(std::string_view relative) const { return (dir_.path / relative).generic_string(); }
    void Put(std::string_view relative, std::string_view text) const {
        // The parent folders come first, so a test can name a file in a folder it has not made
        // yet.
        fs::create_directories(fs::path(At(relative)).parent_path());
        vh::test::WriteFile(At(relative), std::string(text));
    }
    // The parser's own message for text.
    static std::string ParseError(std::string_view text) {
        DynamicObjectProps props;
        std::string error;
        // Taking the wording from the parser keeps the log tests independent of it. A text that
        // parses after all is reported here, since its message would then mean nothing.
        EXPECT_FALSE(ParseDynamicObjectProps(text.data(), text.size(), &props, &error));
        return error;
    }
    // The complete log line with its newline, because the tests compare it with everything
    // captured, not with a part of it.
    static std::string Failure(const std::string& candidate, const std::string& message) {
        return "[ERROR] dynamic sidecar parse failed for '" + candidate + "': " + message + "\n";
    }

    TempDir dir_;
};

TEST_F(DynamicSidecars, EachCandidateRuleFindsItsFile) {
    struct Case {
        std::string_view name;
        std::string_view mesh;     // relative to the tree
        std::string_view sidecar;  // the only sidecar present
        bool found;
    };
    // The two rows that find nothing place the file where a careless rule would look. Cutting
    // props/crate.d/box at its last dot would leave props/crate, and stripping ".materials.json"
    // from a name that is nothing else would give props/.dynamic.json.
    const Case cases[] = {
        {"materials document", "props/crate.materials.json", "props/crate.dynamic.json", true},
        {"extension replaced", "props/crate.vhmesh", "props/crate.dynamic.json", true},
        {"suffix appended", "props/crate.vhmesh", "props/crate.vhmesh.dynamic.json", true},
        {"no extension: appended", "props/crate", "props/crate.dynamic.json", true},
        {"a dot in a folder is no extension", "props/crate.d/box", "props/crate.dynamic.json", false},
        {"short name is no materials document", "props/.materials.json", "props/.dynamic.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row has its own tree: a props/crate.dynamic.json left by the row before would let
        // the "suffix appended" row pass without its own file.
        TempDir tree;
        const auto at = [&](std::string_view r) { return (tree.path / r).generic_string(); };
        fs::create_directories(tree.path / "props");
        vh::test::WriteFile(at(c.sidecar), R"({"mass":7})");
        const std::optional<DynamicObjectProps> props = loadDynamicSidecars(at(c.mesh));
        ASSERT_EQ(props.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(props->mass, 7.0f);
        }
    }
}

TEST_F(DynamicSidecars, BackslashesSeparateFolders) {
    Put("props/crate.dynamic.json", R"({"mass":3})");
    // Only the part below the temporary folder uses backslashes. Where a backslash is an ordinary
    // file name character, the sidecar is found only if the loader turns them into separators.
    const std::string path = dir_.path.generic_string() + "\\props\\crate.vhmesh";
    const std::optional<DynamicObjectProps> props = loadDynamicSidecars(path);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->mass, 3.0f);
}

TEST_F(DynamicSidecars, TheFirstPresentCandidateWins) {
    Put("props/crate.dynamic.json", R"({"mass":2})");
    Put("props/crate.vhmesh.dynamic.json", R"({"mass":9})");
    const std::optional<DynamicObjectProps> props = loadDynamicSidecars(At("props/crate.vhmesh"));
    ASSERT_TRUE(props);
    // Mass 2 shows that the replaced extension is tried before the appended suffix, and that the
    // later file is not laid over the earlier one.
    EXPECT_EQ(props->mass, 2.0f);
}

TEST_F(DynamicSidecars, DisabledSidecarEndsTheSearchWithNoRecord) {
    Put("props/crate.dynamic.json", R"({"dynamicEnabled":false})");
    Put("props/crate.vhmesh.dynamic.json", R"({"mass":9})");
    // Being disabled is a decision, unlike being broken: the valid file with mass 9 is not used as
    // a fallback.
    EXPECT_FALSE(loadDynamicSidecars(At("props/crate.vhmesh")));
}

TEST_F(DynamicSidecars, UnparsableCandidateIsLoggedAndTheNextUsed) {
    // The text stops where the value should begin, so it cannot parse.
    constexpr std::string_view kBroken = "{\"mass\": ";
    Put("props/crate.dynamic.json", kBroken);
    Put("props/crate.vhmesh.dynamic.json", R"({"mass":9})");
    LogCapture log;
    const std::optional<DynamicObjectProps> props = loadDynamicSidecars(At("props/crate.vhmesh"));
    ASSERT_TRUE(props);
    EXPECT_EQ(props->mass, 9.0f);
    // The whole error output is compared, so the good second candidate must log nothing.
    EXPECT_EQ(log.Err(), Failure(At("props/crate.dynamic.json"), ParseError(kBroken)));
}

TEST_F(DynamicSidecars, FailureIsLoggedOncePerPassWhenThePathResolvesToItself) {
    // An existing absolute path resolves to itself: its candidates come twice.
    constexpr std::string_view kBroken = "[1, 2";
    Put("props/crate.vhmesh", "mesh");
    Put("props/crate.dynamic.json", kBroken);
    LogCapture log;
    EXPECT_FALSE(loadDynamicSidecars(At("props/crate.vhmesh")));
    const std::string line = Failure(At("props/crate.dynamic.json"), ParseError(kBroken));
    // The only candidate on disk is broken, so neither pass finds a record and both report the
    // same file: two identical lines.
    EXPECT_EQ(log.Err(), line + line);
}

TEST_F(DynamicSidecars, EmptyUnreadableAndFolderCandidatesAreSkippedSilently) {
    // Each folder pairs a first candidate that cannot be used with a valid second one: a is empty,
    // b is a directory, c is a file without read permission.
    Put("a/crate.dynamic.json", "");
    Put("a/crate.vhmesh.dynamic.json", R"({"mass":4})");
    fs::create_directories(At("b/crate.dynamic.json"));
    Put("b/crate.vhmesh.dynamic.json", R"({"mass":5})");
    Put("c/crate.dynamic.json", R"({"mass":1})");
    fs::permissions(At("c/crate.dynamic.json"), fs::perms::none);
    Put("c/crate.vhmesh.dynamic.json", R"({"mass":6})");
    // Root reads whatever the permissions say; then the file decides.
    const bool unreadable = !vh::core::ReadFileText(At("c/crate.dynamic.json")).has_value();
    LogCapture log;
    const std::optional<DynamicObjectProps> a = loadDynamicSidecars(At("a/crate.vhmesh"));
    const std::optional<DynamicObjectProps> b = loadDynamicSidecars(At("b/crate.vhmesh"));
    const std::optional<DynamicObjectProps> c = loadDynamicSidecars(At("c/crate.vhmesh"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->mass, 4.0f);
    EXPECT_EQ(b->mass, 5.0f);
    EXPECT_EQ(c->mass, unreadable ? 6.0f : 1.0f);
    EXPECT_EQ(log.Err(), "");
    // An empty mesh path gives no record. This comes after the log check, which therefore does not
    // cover it.
    EXPECT_FALSE(loadDynamicSidecars(""));
}

TEST_F(DynamicSidecars, PathsDifferingInCaseShareOneCacheEntry) {
    Put("props/crate.vhmesh", "mesh");
    Put("props/crate.dynamic.json", R"({"mass":8})");
    // Spelled with other letter cases, the mesh is found by the asset layer's
    // case-insensitive retry.
    const std::optional<DynamicObjectProps> first = getDynamicSidecarInfo(At("Props/Crate.VHMESH"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mass, 8.0f);
    // The decision stands without the disk, for either spelling.
    fs::remove(At("props/crate.dynamic.json"));
    const std::optional<DynamicObjectProps> second = getDynamicSidecarInfo(At("props/crate.vhmesh"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mass, 8.0f);
    // One entry for two spellings shows that the key ignores letter case; keys that kept it would
    // leave two.
    EXPECT_EQ(dynamicSidecarCacheSize(), 1u);
}

TEST_F(DynamicSidecars, MissingSidecarIsCachedUntilTheCacheIsEmptied) {
    EXPECT_FALSE(getDynamicSidecarInfo(At("props/barrel.vhmesh")));
    Put("props/barrel.dynamic.json", "{}");
    // The file exists by now, but the earlier miss was stored as a decision and still answers.
    EXPECT_FALSE(getDynamicSidecarInfo(At("props/barrel.vhmesh")));
    clearDynamicSidecarCache();
    EXPECT_EQ(dynamicSidecarCacheSize(), 0u);
    // An empty object sets no field and still counts as a record, so the presence of a valid file
    // is enough.
    EXPECT_TRUE(getDynamicSidecarInfo(At("props/barrel.vhmesh")));
}

}  // namespace
