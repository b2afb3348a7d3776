/*
 * Runs whole-file reads and atomic writes against the real file system. A read has to tell an
 * empty file, which gives an empty string, from a path it cannot read, which gives no value. The
 * write tests compare the folder's listing as well as the content, since a temporary left behind
 * shows up only there.
 */
#include "core/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/app/services_test_util.h"

namespace {

namespace fs = std::filesystem;
using vh::core::FileReadOptions;
using vh::core::ReadFileBytes;
using vh::core::ReadFileText;
using vh::core::WriteFailure;
using vh::core::WriteFileAtomic;

// The shared temporary folder, with files written into it and its listing.
struct TempFolder : vh::test::TempDir {
    fs::path File(std::string_view name, std::string_view bytes) const {
        const fs::path file = path / name;
        // Truncates a file that is already there. The stream is a temporary object, so it is
        // flushed and closed at the end of this statement, before a test can read the file.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
        // The directory iterator promises no order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The length is given because a string made from the literal alone would end at its first zero
// byte and be empty. It counts 6 escaped bytes, 4 of " end" and the final zero: 11.
const std::string kBinary("\0\x01\r\n\xFF\x80 end\0", 11);

TEST(FileRead, WholeFilesExactlyAndNothingForWhatIsNoFile) {
    TempFolder dir;
    // With an empty folder path the files below would land in the working directory.
    ASSERT_FALSE(dir.path.empty());
    ::mkfifo((dir.path / "pipe").c_str(), 0600);
    struct Case {
        std::string_view name;
        fs::path path;
        FileReadOptions options;
        std::optional<std::string> bytes;
    };
    // The path with a zero byte begins with the name of an existing file: cut off as a C string it
    // would open "binary" and succeed. Opening a pipe for reading normally blocks until a writer
    // comes, so a wrong order of checks would hang there.
    const Case cases[] = {
        {"binary bytes with zeros and line ends", dir.File("binary", kBinary), {}, kBinary},
        {"empty file is there, empty", dir.File("empty", ""), {}, ""},
        {"larger than one read", dir.File("big", std::string(300000, 'x')), {}, std::string(300000, 'x')},
        {"missing file", dir.path / "missing", {}, std::nullopt},
        {"folder", dir.path, {}, std::nullopt},
        {"zero byte in the path names no file",
         fs::path(dir.File("binary", kBinary).string() + std::string("\0x", 2)),
         {},
         std::nullopt},
        {"device read to its end", "/dev/null", {}, ""},
        {"device refused for regular files only", "/dev/null", {.regularFileOnly = true}, std::nullopt},
        {"pipe refused for regular files only, without waiting for a writer",
         dir.path / "pipe",
         {.regularFileOnly = true},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFileText(c.path, c.options), c.bytes);
        const auto bytes = ReadFileBytes(c.path, c.options);
        // Presence is compared first, so the dereference of c.bytes below has a value to read.
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes);
        }
    }
}

TEST(FileRead, FileWhoseStatedSizeIsZeroIsReadToItsEnd) {
    // Kernel files report size 0 and still hold text.
    const auto status = ReadFileText("/proc/self/status", {.regularFileOnly = true});
    // A reader that trusted the stated size would return an empty string, which passes this check
    // and fails the next.
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(FileWriteAtomic, ReplacesTheWholeFileAndLeavesNoTemporary) {
    TempFolder dir;
    // The old content has 27 bytes and the new one 11, so writing over it without truncating would
    // leave a visible tail.
    const fs::path target = dir.File("data.bin", "an older and longer content");
    const auto result = WriteFileAtomic(target, kBinary);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(ReadFileText(target), kBinary);

    ASSERT_TRUE(WriteFileAtomic(dir.path / "new.bin", std::span<const std::uint8_t>{}));
    EXPECT_EQ(ReadFileText(dir.path / "new.bin"), "");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "new.bin"}));
}

TEST(FileWriteAtomic, FilesThatBearTheTemporaryNameAreLeftAlone) {
    TempFolder dir;
    const fs::path target = dir.File("save.png", "old");
    dir.File("save.png.tmp", "the user's own");
    dir.File("save.png.tmp1", "and another");
    ASSERT_TRUE(WriteFileAtomic(target, "new"));
    EXPECT_EQ(ReadFileText(target), "new");
    EXPECT_EQ(ReadFileText(dir.path / "save.png.tmp"), "the user's own");
    EXPECT_EQ(ReadFileText(dir.path / "save.png.tmp1"), "and another");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"save.png", "save.png.tmp", "save.png.tmp1"}));
}

TEST(FileWriteAtomic, ThroughASymbolicLinkTheFileItPointsToIsReplaced) {
    TempFolder dir;
    const fs::path real = dir.File("real.txt", "old");
    fs::create_symlink(real, dir.path / "link.txt");
    ASSERT_TRUE(WriteFileAtomic(dir.path / "link.txt", "new"));
    // A rename onto the link's own path would turn the link into a plain file and leave real.txt
    // old.
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.txt"));
    EXPECT_EQ(ReadFileText(real), "new");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST(FileWriteAtomic, FailuresLeaveTheTargetAndNoTemporary) {
    TempFolder dir;
    fs::create_directories(dir.path / "taken/inside");
    // Mode 0444 does not stop a rename, which needs write permission on the folder and not on the
    // file. The refusal has to come from a look at the target itself.
    const fs::path readOnly = dir.File("read-only.txt", "kept");
    ::chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string_view name;
        fs::path target;
        WriteFailure failure;
        int error;
    };
    // The two cases fail at different stages: without a parent folder no temporary can be created,
    // while the folder in the way is met only at the rename, when a temporary exists and must be
    // removed.
    std::vector<Case> cases = {
        {"folder that does not exist", dir.path / "no/such/folder/file.txt", WriteFailure::kCannotCreateTemp, ENOENT},
        {"a non-empty folder in the way of the rename", dir.path / "taken", WriteFailure::kCannotComplete, EISDIR},
    };
    // Root may write anything, so the check cannot refuse there.
    if (::geteuid() != 0)
        cases.push_back({"target that may not be written", readOnly, WriteFailure::kTargetReadOnly, EACCES});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = WriteFileAtomic(c.target, "replacement");
        EXPECT_FALSE(result);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.error, c.error);
    }
    // The missing parent folders must not have been created on the way to the failure.
    EXPECT_FALSE(fs::exists(dir.path / "no"));
    EXPECT_TRUE(fs::is_directory(dir.path / "taken/inside"));
    EXPECT_EQ(ReadFileText(readOnly), "kept");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"read-only.txt", "taken"}));
}

}  // namespace
