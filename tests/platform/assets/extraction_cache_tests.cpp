/*
 * Takes assets from a mounted pack to plain files on disk and checks the result. A test builds a
 * pack in memory, writes and mounts it inside the temporary working directory, asks for entries by
 * name, and inspects the copies under the extraction cache folder. FindAndExtractPackedAsset
 * reports failure as an empty result with an error text, while ResolvePathOrExtract falls back to
 * the name it was given. The layer keeps a record of its copies apart from the files themselves,
 * so tests overwrite a copy with a marker text to see whether it was reused or written afresh.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/file_io.h"
#include "platform/assets/asset_packs.h"
#include "platform/assets/extraction_cache.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tools/asset_pack_writer.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// An unreadable file gives the same empty text as an empty one, so callers compare against
// payloads that are not empty.
std::string FileText(const fs::path& file) { return vh::core::ReadFileText(file).value_or(""); }

class ExtractionCacheTest : public AssetLayerTest {
protected:
    // Mounts the pack and returns its id.
    std::string Mount(const std::string& archivePath, const AssetPackWriter& writer) {
        // The archive has to be on disk before it can be mounted. The mount is checked with EXPECT
        // because ASSERT macros cannot be used in a function that returns a value; after a failed
        // mount the test is marked failed but runs on.
        WriteFileBytes(archivePath, writer.Build());
        std::string error;
        EXPECT_TRUE(Assets::MountAssetPack(archivePath, &error)) << error;
        return Assets::MakePackId(archivePath);
    }

    // Folds the path by text alone, without touching the disk. The result stays relative to the
    // working directory, which is how extracted copies are handed back.
    static std::string CachePath(const std::string& packId, const std::string& entry) {
        return (fs::path(Assets::kExtractionCacheFolder) / packId / entry).lexically_normal().string();
    }
};

TEST_F(ExtractionCacheTest, LooseFilesFirstThenOneCopyPerAsset) {
    AssetPackWriter pack;
    pack.Add("sounds/boom.wav", "packed boom").Add("sounds/hit.wav", "packed hit");
    const std::string id = Mount("packs/sfx.vhads", pack);
    WriteFileBytes("sounds/boom.wav", "loose boom");

    // The pack holds an entry of the same name, yet the loose file wins. Its path comes back
    // absolute, unlike that of an extracted copy.
    EXPECT_EQ(Assets::ResolvePathOrExtract("sounds/boom.wav"), (root_ / "sounds/boom.wav").string());

    // A backslash request must find the entry stored with a forward slash. The later requests use
    // the forward slash and must reach the same copy.
    const std::string extracted = Assets::ResolvePathOrExtract("sounds\\hit.wav");
    EXPECT_EQ(extracted, CachePath(id, "sounds/hit.wav"));
    EXPECT_EQ(FileText(extracted), "packed hit");

    // A recorded copy is handed out again without being written again.
    WriteFileBytes(extracted, "touched");
    EXPECT_EQ(Assets::ResolvePathOrExtract("sounds/hit.wav"), extracted);
    // The marker survives only if nothing was written over it; a fresh extraction would bring back
    // "packed hit".
    EXPECT_EQ(FileText(extracted), "touched");

    // A recorded copy that was deleted is written again.
    fs::remove(extracted);
    EXPECT_EQ(Assets::ResolvePathOrExtract("sounds/hit.wav"), extracted);
    EXPECT_EQ(FileText(extracted), "packed hit");

    // When neither a loose nor a packed file exists, the request itself is returned, so the result
    // alone does not tell a caller that the asset is missing.
    EXPECT_EQ(Assets::ResolvePathOrExtract("sounds/none.wav"), "sounds/none.wav");
    std::string error;
    EXPECT_FALSE(Assets::FindAndExtractPackedAsset("sounds/none.wav", &error));
    EXPECT_EQ(error, "asset not found in mounted packs");
    // This request names no file once the blanks and the dot are gone. It fails with an empty
    // error text, which also shows that the message left by the previous call is cleared.
    EXPECT_FALSE(Assets::FindAndExtractPackedAsset(" ./ ", &error));
    EXPECT_EQ(error, "");
}

TEST_F(ExtractionCacheTest, LevelSidecarsComeAlongInAnyLetterCase) {
    for (const std::string extension : {".vhbsp", ".VHBSP", ".VhBsp"}) {
        SCOPED_TRACE(extension);
        const std::string level = "maps/level1" + extension;
        AssetPackWriter pack;
        // Sidecars follow two naming schemes: appended to the full level name
        // (maps/level1.vhbsp.json) or put in place of its extension (maps/level1.json). If both
        // exist, both are extracted. maps/other.json shares only the folder and the extension, so
        // it must stay in the pack.
        pack.Add(level, "level")
            .Add(level + ".json", "meta beside")
            .Add("maps/level1.json", "meta stem")
            .Add(level + ".vhnav", "nav beside")
            .Add("maps/level1.vhnav", "nav stem")
            .Add("maps/other.json", "not a sidecar");
        const std::string id = Mount("levels" + extension + ".vhads", pack);

        const auto extracted = Assets::FindAndExtractPackedAsset(level, nullptr);
        ASSERT_TRUE(extracted);
        EXPECT_EQ(*extracted, CachePath(id, level));
        EXPECT_EQ(FileText(CachePath(id, level + ".json")), "meta beside");
        EXPECT_EQ(FileText(CachePath(id, "maps/level1.json")), "meta stem");
        EXPECT_EQ(FileText(CachePath(id, level + ".vhnav")), "nav beside");
        EXPECT_EQ(FileText(CachePath(id, "maps/level1.vhnav")), "nav stem");
        EXPECT_FALSE(fs::exists(CachePath(id, "maps/other.json")));
        // The stem sidecars have the same names in every round's pack, so the old pack must be
        // gone before the next one is mounted.
        Assets::UnmountAllAssetPacks();
    }
}

TEST_F(ExtractionCacheTest, EntryNamesNeverWriteOutsideTheCache) {
    // A sibling of the working directory: if the absolute entry were written to the place it
    // names, this folder would appear.
    const fs::path outsideFolder = root_.string() + "_outside";
    struct Case {
        std::string_view name;
        std::string entry;
        bool extracted;
    };
    // Paths count from the pack folder. "a/../../outside.txt" folds to "../outside.txt" and leaves
    // it by one level, while "a/.." folds to the folder itself and names no file.
    // "a/../inside.txt" folds to "inside.txt" and "a/./b/../c.txt" to "a/c.txt", so both stay
    // within and are extracted despite their dots.
    const std::vector<Case> cases = {
        {"climbing two folders", "../../outside.txt", false},
        {"climbing after a folder", "a/../../outside.txt", false},
        {"climbing past the pack folder only", "../x.txt", false},
        {"absolute", (outsideFolder / "abs.txt").string(), false},
        {"only dot-dot", "..", false},
        {"folds to the pack folder", "a/..", false},
        {"folds inside the pack folder", "a/../inside.txt", true},
        {"dot components inside", "a/./b/../c.txt", true},
    };
    AssetPackWriter pack;
    for (const Case& c : cases) pack.Add(c.entry, "payload of " + c.entry);
    const std::string id = Mount("sub/pack.vhads", pack);
    const fs::path packFolder = root_ / Assets::kExtractionCacheFolder / id;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto extracted = Assets::FindAndExtractPackedAsset(c.entry, &error);
        EXPECT_EQ(extracted.has_value(), c.extracted) << error;
        if (extracted) {
            const fs::path where = fs::weakly_canonical(*extracted);
            // The added slash makes the prefix end at a whole folder name, so a neighbour whose
            // name merely starts with the id does not match. The comparison works because root_ is
            // canonical too.
            EXPECT_EQ(where.string().rfind(packFolder.string() + "/", 0), 0u) << where;
            EXPECT_EQ(FileText(where), "payload of " + c.entry);
        } else {
            EXPECT_EQ(error, "entry path leaves the extraction folder");
        }
    }
    // An error text would not reveal a file written before the refusal, so places the climbing and
    // absolute names point to are looked at as well.
    EXPECT_FALSE(fs::exists(outsideFolder));
    EXPECT_FALSE(fs::exists(root_ / "outside.txt"));
    EXPECT_FALSE(fs::exists(root_.parent_path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(fs::path(Assets::kExtractionCacheFolder) / "x.txt"));
}

TEST_F(ExtractionCacheTest, WriteFailuresAreReported) {
    AssetPackWriter pack;
    pack.Add("music/theme.ogg", "theme");
    const std::string id = Mount("pack.vhads", pack);
    struct Case {
        std::string_view name;
        fs::path blocker;  // a file or folder in the way
        bool blockerIsFolder;
        std::string_view expected;
    };
    // The two blockers stop different steps. A file named like the cache folder prevents the
    // directories from being made; a folder at the target path leaves its parents in place, so
    // only opening the file for writing fails.
    const Case cases[] = {
        {"cache folder is a file", Assets::kExtractionCacheFolder, false, "failed to create extraction directory"},
        {"target is a folder", CachePath(id, "music/theme.ogg"), true, "failed to open extracted file for write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blockerIsFolder)
            fs::create_directories(c.blocker);
        else
            WriteFileBytes(c.blocker, "in the way");
        std::string error;
        EXPECT_FALSE(Assets::FindAndExtractPackedAsset("music/theme.ogg", &error));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(Assets::ResolvePathOrExtract("music/theme.ogg"), "music/theme.ogg");
        // Removes the blocker in both rounds: first it is the cache path itself, then a folder
        // beneath it.
        fs::remove_all(Assets::kExtractionCacheFolder);
    }
    // A failed attempt must leave nothing behind that blocks a later one: with the way clear, the
    // same request succeeds.
    EXPECT_EQ(Assets::ResolvePathOrExtract("music/theme.ogg"), CachePath(id, "music/theme.ogg"));
}

TEST_F(ExtractionCacheTest, RemoveExtractionCache) {
    // With no cache folder yet there is nothing to remove, and nothing is logged either.
    Assets::RemoveExtractionCache();
    EXPECT_EQ(LogText(), "");

    AssetPackWriter pack;
    pack.Add("a/one.wav", "1").Add("a/two.wav", "2");
    const std::string id = Mount("pack.vhads", pack);
    const std::string one = Assets::ResolvePathOrExtract("a/one.wav");
    ASSERT_EQ(one, CachePath(id, "a/one.wav"));
    ASSERT_EQ(Assets::ResolvePathOrExtract("a/two.wav"), CachePath(id, "a/two.wav"));

    Assets::RemoveExtractionCache();
    EXPECT_FALSE(fs::exists(Assets::kExtractionCacheFolder));
    // _vhads_cache, the pack folder, a/ and two files.
    EXPECT_NE(LogText().find("Assets: extraction cache removed (5 entries)\n"), std::string::npos) << LogText();

    // The pack is still mounted after the removal, so the asset is extracted again to the same
    // path.
    EXPECT_EQ(Assets::ResolvePathOrExtract("a/one.wav"), one);
    EXPECT_EQ(FileText(one), "1");

    // Without packs nothing is extracted; copies already made stay until removal.
    Assets::UnmountAllAssetPacks();
    EXPECT_EQ(Assets::ResolvePathOrExtract("a/one.wav"), "a/one.wav");
    EXPECT_TRUE(fs::exists(one));
}

// Sets or clears the immutable attribute, which stops even root from removing
// the file; false where the file system or the process cannot.
bool SetImmutable(const fs::path& file, bool on) {
    // Read-only access is enough, because the ioctls change the attributes and not the content,
    // and a folder could not be opened for writing at all.
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // FS_IOC_SETFLAGS replaces the whole set of flags, so the ones read before are carried
        // over and just this bit changes.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

TEST_F(ExtractionCacheTest, FailedCleanupIsLoggedAndForgetsTheRecord) {
    AssetPackWriter pack;
    pack.Add("a.wav", "a");
    const std::string id = Mount("pack.vhads", pack);
    const std::string extracted = Assets::ResolvePathOrExtract("a.wav");
    ASSERT_EQ(extracted, CachePath(id, "a.wav"));
    // Nothing inside an immutable folder can be removed.
    const fs::path packFolder = fs::path(Assets::kExtractionCacheFolder) / id;
    if (!SetImmutable(packFolder, true)) GTEST_SKIP() << "no immutable folders here";

    Assets::RemoveExtractionCache();
    const std::string log = LogText();
    // The attribute is cleared before the checks on the log, since otherwise TearDown could not
    // delete the temporary folder.
    EXPECT_TRUE(SetImmutable(packFolder, false));
    EXPECT_NE(log.find("Assets: extraction cache cleanup incomplete ("), std::string::npos) << log;
    EXPECT_EQ(log.find("Assets: extraction cache removed"), std::string::npos) << log;

    // The record is empty all the same: the surviving copy is written again.
    ASSERT_TRUE(fs::exists(extracted));
    // With the record still in place this marker would be kept, as in the first test. Getting "a"
    // back shows that the record was dropped although the file was not.
    WriteFileBytes(extracted, "touched");
    EXPECT_EQ(Assets::ResolvePathOrExtract("a.wav"), extracted);
    EXPECT_EQ(FileText(extracted), "a");
}

}  // namespace
}  // namespace VantaHollow::Testing
