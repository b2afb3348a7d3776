/*
 * Builds small archives, mounts them and checks which bytes a requested asset name yields. Packs
 * come out of AssetPackWriter in memory, go to disk, are mounted, and are read back through
 * ReadAsset or through the file read hook that mounting installs. The pack mounted last is asked
 * first, and loose files on disk fill in what packs lack. Mounted packs, the hook and the log
 * outlive a single call, so the order of mounts and unmounts within a test decides its result.
 * MakeVirtualRoot and MakePackId are checked directly, without a mount.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/file_read_hook.h"
#include "platform/assets/asset_packs.h"
#include "platform/assets/extraction_cache.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tools/asset_pack_writer.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

std::string AssetPacksAsText(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

class AssetPacksTest : public AssetLayerTest {
protected:
    // Writes the pack and mounts it; fails the test when the mount fails.
    void Mount(const std::string& archivePath, const AssetPackWriter& writer) {
        WriteFileBytes(archivePath, writer.Build());
        std::string error;
        // ASSERT_TRUE needs a void function and leaves only this helper, so the calling test runs
        // on after a failed mount.
        ASSERT_TRUE(Assets::MountAssetPack(archivePath, &error)) << error;
    }

    std::string Read(std::string_view path) { return AssetPacksAsText(Assets::ReadAsset(path, nullptr)); }
};

TEST_F(AssetPacksTest, NewestPackLooseFilesAndFallbacksInOrder) {
    AssetPackWriter older;
    older.Add("both.txt", "older")
        .Add("tomb.txt", "older tomb")
        .Add("beside.txt", "older beside")
        .Add("only-old.txt", "old only")
        .Add("loose.txt", "pack beats cwd");
    AssetPackWriter newer;
    // The tombstone marks tomb.txt in the newer pack only. A read of that name goes on to the
    // older pack and yields "older tomb".
    newer.Add("both.txt", "newer").AddTombstone("tomb.txt").Add("dir/deep.txt", "deep");
    Mount("old/older.vhads", older);
    Mount("new/newer.vhads", newer);
    // Sits next to newer.vhads, not below the working directory under its plain name. A request
    // for beside.txt is answered here before the older pack is asked.
    WriteFileBytes("new/beside.txt", "loose beside newest");
    WriteFileBytes("loose.txt", "cwd loose");
    WriteFileBytes("cwd-only.txt", "cwd only");

    struct Case {
        std::string_view name;
        std::string_view request;
        std::string_view expected;
    };
    // The rows together fix the search order: newest pack, loose files by its archive, older pack,
    // then the working directory. Requests are cleaned first: " .\both.txt" with its trailing tab
    // loses the blanks, the backslash turns into a slash and the leading "./" goes, leaving
    // "both.txt".
    const Case cases[] = {
        {"newest pack shadows older", "both.txt", "newer"},
        {"tombstone does not hide older packs", "tomb.txt", "older tomb"},
        {"loose file beside the newest archive beats older packs", "beside.txt", "loose beside newest"},
        {"older pack answers what newer lacks", "only-old.txt", "old only"},
        {"pack entry beats a loose file below the working directory", "loose.txt", "pack beats cwd"},
        {"loose file below the working directory last", "cwd-only.txt", "cwd only"},
        {"backslashes, dot-slash, doubled slashes, blanks", " .\\both.txt\t", "newer"},
        {"doubled slashes reach the same entry", "./dir//deep.txt", "deep"},
        {"backslash separators for loose files", "new\\beside.txt", "loose beside newest"},
        {"missing everywhere", "nothing.txt", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.request), c.expected);
    }

    std::string error;
    // The two failures carry different texts, so a caller can tell an empty request from a name
    // found nowhere.
    EXPECT_FALSE(Assets::ReadAsset("nothing.txt", &error));
    EXPECT_EQ(error, "asset not found");
    EXPECT_FALSE(Assets::ReadAsset("", &error));
    EXPECT_EQ(error, "empty path");
    EXPECT_EQ(Assets::ReadAssetBytes("both.txt", nullptr), std::optional<std::string>("newer"));
}

TEST_F(AssetPacksTest, LetterCaseIsExactInPacksAndForgivingOnDisk) {
    AssetPackWriter pack;
    pack.Add("Tex/Hero.png", "packed hero");
    Mount("packs/main.vhads", pack);
    WriteFileBytes("Sounds/Boom.WAV", "loose boom");

    EXPECT_EQ(Read("Tex/Hero.png"), "packed hero");
    // Pack entries are matched letter for letter, and no loose Tex/Hero.png exists that the
    // forgiving disk lookup could find instead.
    EXPECT_EQ(Read("tex/hero.png"), "<none>");
    EXPECT_EQ(Read("sounds/boom.wav"), "loose boom");
    EXPECT_EQ(Read("SOUNDS\\BOOM.wav"), "loose boom");
}

TEST_F(AssetPacksTest, LooseFilesAboveTheArchiveFolder) {
    AssetPackWriter pack;
    pack.Add("x.txt", "packed");
    // Mounted by absolute path, three folders below the root. Neither request names a file
    // directly below the working directory, so the answers must come from climbing out of
    // game/dlc/deep: one step to game/dlc, two to game.
    Mount((root_ / "game/dlc/deep/pack.vhads").string(), pack);
    WriteFileBytes("game/only-above.txt", "two folders up");
    WriteFileBytes("game/dlc/Mixed.TXT", "case-insensitive beside");
    EXPECT_EQ(Read("only-above.txt"), "two folders up");
    EXPECT_EQ(Read("mixed.txt"), "case-insensitive beside");
}

TEST_F(AssetPacksTest, VirtualRootPrefixesOnlyItsOwnPack) {
    AssetPackWriter base;
    base.Add("dlc/textures/b.png", "not for prefixes");
    AssetPackWriter dlc;
    dlc.Add("dlc/textures/a.png", "prefixed");
    Mount("base.vhads", base);
    Mount("dlc/extra.vhads", dlc);
    EXPECT_EQ(Read("textures/a.png"), "prefixed");
    EXPECT_EQ(Read("textures/b.png"), "<none>");
    EXPECT_EQ(Read("dlc/textures/b.png"), "not for prefixes");
    EXPECT_NE(LogText().find("Assets: mount base virtual root 'dlc'\n"), std::string::npos);
}

TEST_F(AssetPacksTest, MakeVirtualRoot) {
    fs::create_directories("dlc");
    struct Case {
        std::string_view name;
        std::string archivePath;
        std::string_view expected;
    };
    // An absolute path directly in the working directory gives ".", while a bare file name gives
    // "". The last row appends "_sibling" to the root's own text, so the two paths share a string
    // prefix without one containing the other; comparing characters instead of whole folder names
    // would wrongly accept it.
    const Case cases[] = {
        {"relative folder", "dlc/extra.vhads", "dlc"},
        {"absolute path inside the working directory", (root_ / "dlc/extra.vhads").string(), "dlc"},
        {"absolute path directly in the working directory", (root_ / "extra.vhads").string(), "."},
        {"no folder", "extra.vhads", ""},
        {"backslashes", "dlc\\sub\\x.vhads", "dlc/sub"},
        {"dot-slash and doubled slashes", "./dlc//x.vhads", "dlc"},
        {"relative sibling folder", "../sibling/x.vhads", ""},
        {"absolute sibling folder", root_.string() + "_sibling/x.vhads", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Assets::MakeVirtualRoot(c.archivePath), c.expected);
    }
}

TEST_F(AssetPacksTest, MakePackId) {
    WriteFileBytes("core.vhads", std::string(4096, 'x'));
    const std::string first = Assets::MakePackId("core.vhads");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The id is file name, size in bytes and a third number that varies with the file, hence no
    // full comparison.
    EXPECT_EQ(first.rfind("core.vhads_4096_", 0), 0u) << first;
    EXPECT_NE(first, "core.vhads_4096_0");
    WriteFileBytes("core.vhads", std::string(10, 'y'));
    EXPECT_EQ(Assets::MakePackId("core.vhads").rfind("core.vhads_10_", 0), 0u);
    // No such file exists, so both numbers are 0. The blank becomes one underscore; the plus sign
    // and the two bytes of the accented letter become three more, because replacement works per
    // byte, not per character.
    EXPECT_EQ(Assets::MakePackId("my pack+\xC3\xA9.vhads"), "my_pack___.vhads_0_0");
    EXPECT_EQ(Assets::MakePackId(""), "pack_0_0");
}

TEST_F(AssetPacksTest, MountingTwiceAndFailedMounts) {
    AssetPackWriter pack;
    pack.Add("a.txt", "alpha");
    WriteFileBytes("packs/a.vhads", pack.Build());
    // The overridden checksum does not match the directory, so the file opens but the mount is
    // refused.
    WriteFileBytes("packs/bad.vhads", pack.Build({.directoryCrc = 1}));

    // Starts filled to show that a failed mount replaces old text in the error string.
    std::string error = "stale";
    EXPECT_FALSE(Assets::MountAssetPack("packs/bad.vhads", &error));
    EXPECT_EQ(error, "VHADS: directory CRC mismatch");
    EXPECT_FALSE(Assets::MountAssetPack("", &error));
    EXPECT_EQ(error, "empty archive path");
    EXPECT_FALSE(Assets::MountAssetPack("packs/missing.vhads", &error));
    EXPECT_EQ(error, "VHADS: failed to open file: packs/missing.vhads");
    // Failed mounts install nothing.
    std::vector<std::uint8_t> bytes;
    WriteFileBytes("loose.txt", "x");
    // An installed hook would deliver this loose file, so a refusal shows that none is in place
    // yet.
    EXPECT_FALSE(VYR_ReadFileViaHook("loose.txt", &bytes));
    EXPECT_EQ(LogText(), "");

    EXPECT_TRUE(Assets::MountAssetPack("packs/a.vhads", &error));
    EXPECT_TRUE(Assets::MountAssetPack("packs/a.vhads", &error));
    // Repeats are recognised by the path as spelled. The second identical call succeeds without a
    // new log line, whereas the backslash spelling counts as another mount. That gives one line
    // per spelling but two for the shared virtual root 'packs'.
    EXPECT_TRUE(Assets::MountAssetPack("packs\\a.vhads", &error));
    const std::string log = LogText();
    EXPECT_EQ(CountOccurrences(log, "Assets: mounted VHADS 'packs/a.vhads'\n"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Assets: mounted VHADS 'packs\\a.vhads'\n"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Assets: pack read hook installed\n"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Assets: mount base virtual root 'packs'\n"), 2u) << log;
}

TEST_F(AssetPacksTest, LeftoverCacheIsRemovedAtTheFirstMountOnly) {
    AssetPackWriter pack;
    pack.Add("a.txt", "alpha");
    WriteFileBytes("one.vhads", pack.Build());
    WriteFileBytes("two.vhads", pack.Build());
    // Stands for an extracted copy that an earlier run left in the cache folder.
    const fs::path leftover = fs::path(Assets::kExtractionCacheFolder) / "old_1_2" / "a.txt";
    WriteFileBytes(leftover, "stale copy");

    ASSERT_TRUE(Assets::MountAssetPack("one.vhads", nullptr));
    EXPECT_FALSE(fs::exists(Assets::kExtractionCacheFolder));

    // Files extracted during the run must survive later mounts. Unmounting everything does not
    // make the next mount count as the first again, so the copy is still there at the end.
    WriteFileBytes(leftover, "made during the run");
    ASSERT_TRUE(Assets::MountAssetPack("two.vhads", nullptr));
    EXPECT_TRUE(fs::exists(leftover));
    Assets::UnmountAllAssetPacks();
    ASSERT_TRUE(Assets::MountAssetPack("one.vhads", nullptr));
    EXPECT_TRUE(fs::exists(leftover));
}

TEST_F(AssetPacksTest, FileReadHook) {
    AssetPackWriter pack;
    pack.Add("assets/ui/x.png", "packed ui").Add("assets/empty.bin", "");
    Mount("game.vhads", pack);

    struct Case {
        std::string_view name;
        const char* path;
        std::string_view expected;  // "<none>": not delivered
    };
    // When a path fails as given, the hook retries from its "assets" folder:
    // C:/game/assets/ui/x.png becomes assets/ui/x.png. A path that already starts there has
    // nothing to cut off.
    const Case cases[] = {
        {"direct hit", "assets/ui/x.png", "packed ui"},
        {"absolute path retried from its assets folder", "C:/game/assets/ui/x.png", "packed ui"},
        {"backslashed path retried from its assets folder", "C:\\game\\assets\\ui\\x.png", "packed ui"},
        {"missing asset at the start is not retried", "assets/x.png", "<none>"},
        {"empty asset", "assets/empty.bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes;
        // The flag is kept apart from the bytes because an empty asset is a success with no
        // content.
        const bool ok = VYR_ReadFileViaHook(c.path, &bytes);
        EXPECT_EQ(ok ? std::string(bytes.begin(), bytes.end()) : "<none>", c.expected);
    }

    void* buffer = nullptr;
    // A value other than zero, so the later check proves that the hook wrote the size itself.
    std::size_t size = 99;
    ASSERT_EQ(Assets::PackReadHook("assets/empty.bin", nullptr, &buffer, &size), 1);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    // A buffer handed out by PackReadHook goes back through its matching free function, even when
    // the asset is empty.
    Assets::PackReadHookFree(nullptr, buffer);
    EXPECT_EQ(Assets::PackReadHook("assets/empty.bin", nullptr, nullptr, &size), 0);
    EXPECT_EQ(Assets::PackReadHook(nullptr, nullptr, &buffer, &size), 0);

    // After unmounting, the hook keeps answering from loose files.
    Assets::UnmountAllAssetPacks();
    WriteFileBytes("assets/ui/loose.png", "loose ui");
    std::string text;
    // The packed copy is gone with its pack, and no loose x.png exists to replace it.
    EXPECT_FALSE(VYR_ReadTextFileViaHook("assets/ui/x.png", &text));
    EXPECT_TRUE(VYR_ReadTextFileViaHook("/elsewhere/assets/ui/loose.png", &text));
    EXPECT_EQ(text, "loose ui");
    Mount("game.vhads", pack);
    // Unmounting left the hook installed, so mounting again adds no second installation line.
    EXPECT_EQ(CountOccurrences(LogText(), "Assets: pack read hook installed"), 1u);
}

}  // namespace
}  // namespace VantaHollow::Testing
