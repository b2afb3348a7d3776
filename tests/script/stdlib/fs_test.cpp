// The `fs` module against real files in temporary directories.

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "script/stdlib/fs_module.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/fs_temp_dir.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
namespace Fs = BrackwenScript::Script::Stdlib::Fs;
namespace stdfs = std::filesystem;

// Calls the module's functions directly with argument lists and compares each outcome with what is
// really on disk, mostly seen through std::filesystem and the byte helpers rather than through the
// module itself. GoogleTest builds a new fixture for each test, so every fixture test starts in an
// empty directory and may reuse names such as "file" or "a". Larger tests run a table of cases in
// a loop, with SCOPED_TRACE naming the failing row. The parent-path test needs no directory, and
// the last test reaches the module through a virtual machine instead.
class FsTest : public ::testing::Test {
protected:
    // A failed fatal assertion here keeps the test body from running. Without it the path would be
    // empty and at("x") would become "/x", in the root of the real file system.
    void SetUp() override { ASSERT_TRUE(dir_.valid()); }

    // Joins text only: nothing is created or checked, and a name may hold further separators, as
    // in at("a/b/t.txt").
    std::string at(std::string_view name) const { return dir_ / name; }

    // Destroyed with the fixture, so the directory is removed after a failed test as well.
    TempDir dir_;
};

TEST_F(FsTest, TextAndBytesKeepEveryByte) {
    // CR LF stays two bytes in both directions; no translation anywhere.
    const std::string crlf = at("crlf.txt");
    EXPECT_TRUE(Fs::writeText({S(crlf), S("\r\n")}).asBool());
    // Read back with the helper, not with Fs::readText. If writing and reading both translated
    // line ends, the two changes would cancel out and go unnoticed.
    EXPECT_EQ(readFileBytes(crlf), "\r\n");
    EXPECT_EQ(Fs::readText({S(crlf)}).asString(), "\r\n");
    EXPECT_EQ(elementsText(Fs::readBytes({S(crlf)})), "[13, 10]");

    // High bytes read as unsigned; zero bytes inside the content are kept.
    const std::string high = at("high.bin");
    EXPECT_TRUE(Fs::writeBytes({S(high), Arr({I(200), I(0), I(255)})}).asBool());
    EXPECT_EQ(elementsText(Fs::readBytes({S(high)})), "[200, 0, 255]");
    // The length is given because a plain literal would end at its zero byte, leaving one byte
    // instead of three. The values match the array above: 0xc8 is 200 and 0xff is 255.
    EXPECT_EQ(Fs::readText({S(high)}).asString(), std::string("\xc8\0\xff", 3));

    // An empty file is the empty String / Array; a missing one is Nil.
    const std::string empty = at("empty");
    writeFileBytes(empty, "");
    EXPECT_EQ(text(Fs::readText({S(empty)})), "");
    // The kind is checked apart from the printed text, since being a String is what separates an
    // empty file from a missing one.
    EXPECT_TRUE(Fs::readText({S(empty)}).is(ValueKind::String));
    EXPECT_EQ(elementsText(Fs::readBytes({S(empty)})), "[]");
    EXPECT_TRUE(Fs::readText({S(at("missing"))}).isNil());
    EXPECT_TRUE(Fs::readBytes({S(at("missing"))}).isNil());
    // A directory opens but cannot be read: no text, not an empty one.
    EXPECT_TRUE(Fs::readText({S(dir_.path())}).isNil());
}

TEST_F(FsTest, WriteTruncatesAndAppendExtends) {
    const std::string path = at("log.txt");
    EXPECT_TRUE(Fs::appendText({S(path), S("one")}).asBool());  // created when missing
    EXPECT_TRUE(Fs::appendText({S(path), S("two")}).asBool());
    EXPECT_EQ(readFileBytes(path), "onetwo");
    // The new text is shorter than the old on purpose: without truncation the file would hold
    // "xnetwo".
    EXPECT_TRUE(Fs::writeText({S(path), S("x")}).asBool());
    EXPECT_EQ(readFileBytes(path), "x");
    // An empty array is a valid write that leaves a file of length zero, not a call with nothing
    // to do.
    EXPECT_TRUE(Fs::writeBytes({S(path), Arr({})}).asBool());
    EXPECT_EQ(readFileBytes(path), "");
}

TEST_F(FsTest, WritesReportFailuresTheFlushOrCloseFinds) {
    // The device opens and takes buffered data, then fails at the flush.
    if (!stdfs::exists("/dev/full")) {
        // The device is specific to some platforms, so its absence skips the test instead of
        // failing it.
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_FALSE(Fs::writeText({S("/dev/full"), S("data")}).asBool());
    EXPECT_FALSE(Fs::appendText({S("/dev/full"), S("data")}).asBool());
    EXPECT_FALSE(Fs::writeBytes({S("/dev/full"), Arr({I(1)})}).asBool());
}

TEST_F(FsTest, OnlyWriteBytesCreatesParents) {
    EXPECT_FALSE(Fs::writeText({S(at("a/b/t.txt")), S("x")}).asBool());
    EXPECT_FALSE(Fs::appendText({S(at("a/b/t.txt")), S("x")}).asBool());
    // Checks the topmost parent, so a failed call that made only part of the chain would be
    // noticed too.
    EXPECT_FALSE(stdfs::exists(at("a")));

    // Both "a" and "a/b" are missing at this point, so the whole chain has to be made, not just
    // the last directory.
    EXPECT_TRUE(Fs::writeBytes({S(at("a/b/f.bin")), Arr({I(7)})}).asBool());
    EXPECT_TRUE(stdfs::is_directory(at("a/b")));
    EXPECT_EQ(readFileBytes(at("a/b/f.bin")), "\x07");
}

TEST(FsParentTest, BothSeparatorsEndTheParent) {
    struct Case {
        std::string_view name;
        std::string_view path;
        std::string_view parent;
    };
    // The cut is at the last separator of either kind, and separators left at the end of the
    // parent go as well: "a/b//\c.bin" is cut at the backslash to "a/b//", then trimmed to "a/b".
    // A bare name and a file directly in the root both give an empty parent.
    const Case cases[] = {
        {"slashes", "a/b/c.bin", "a/b"},
        {"backslashes", "a\\b\\c.bin", "a\\b"},
        {"mixed, backslash last", "a/b\\c.bin", "a/b"},
        {"repeated separators dropped", "a/b//\\c.bin", "a/b"},
        {"bare name", "c.bin", ""},
        {"file in the root", "/c.bin", ""},
        {"trailing separator names an empty last component", "a/b/", "a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fs::parentForCreate(c.path), c.parent);
    }
}

TEST_F(FsTest, WriteBytesTakesBackslashAsSeparatorForParents) {
    // The directory before the last separator is made, whichever separator
    // it is; the path itself goes to the platform unchanged.
    const std::string path = at("made\\f.bin");
    // Where a backslash is an ordinary character, as on POSIX systems, this makes an empty
    // directory "made" and, beside it, a file whose whole name is "made\f.bin". Reading works
    // because it uses the same unchanged path.
    EXPECT_TRUE(Fs::writeBytes({S(path), Arr({I(1), I(2)})}).asBool());
    EXPECT_TRUE(stdfs::is_directory(at("made")));
    EXPECT_EQ(elementsText(Fs::readBytes({S(path)})), "[1, 2]");
}

TEST_F(FsTest, BadBytesNeverTouchTheOldFile) {
    const std::string path = at("keep.bin");
    // The reference in the last write points at this local, so it has to live until then.
    // References are accepted for elements only; ShapeErrors shows them refused as whole
    // arguments.
    Value byteOne = I(1);
    struct Case {
        std::string_view name;
        Value bytes;
        std::string error;
    };
    // In the first row the 1 is valid and only the 256 fails, so code that wrote while checking
    // would already have destroyed the old content. Wrong kinds and wrong ranges have separate
    // messages: a Float is refused for its kind even though 1.0 lies within the range.
    const Case cases[] = {
        {"above 255 after a good byte", Arr({I(1), I(256)}), "fs.writeBytes expected bytes in range 0..255"},
        {"negative", Arr({I(-1)}), "fs.writeBytes expected bytes in range 0..255"},
        {"not an Int", Arr({I(1), S("2")}), "fs.writeBytes expected Array<Byte>"},
        {"Float", Arr({F(1.0)}), "fs.writeBytes expected Array<Byte>"},
        {"moved-from array", EmptyRefOf(Arr({I(1)})), "fs.writeBytes expected non-null Array bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, so damage done by one case cannot make the next one fail.
        writeFileBytes(path, "old content");
        EXPECT_EQ(errorOf([&] { Fs::writeBytes({S(path), c.bytes}); }), c.error);
        EXPECT_EQ(readFileBytes(path), "old content");
        // Nor are parents made for a call that fails its check.
        EXPECT_EQ(errorOf([&] { Fs::writeBytes({S(at("new/x.bin")), c.bytes}); }), c.error);
        // A valid writeBytes call would create "new", so its absence shows that the check comes
        // before the parents are made.
        EXPECT_FALSE(stdfs::exists(at("new")));
    }
    // Elements are followed through references.
    EXPECT_TRUE(Fs::writeBytes({S(path), Arr({Value::fromRef(&byteOne)})}).asBool());
    EXPECT_EQ(readFileBytes(path), "\x01");
}

TEST_F(FsTest, ShapeErrors) {
    using Fn = Value (*)(const Args&);
    // One valid path shared by the rows, so that only the intended argument is wrong. The rows
    // that pass a reference point at this variable, which must outlive the loop.
    Value name = S(at("x"));
    // The label field has the same name as the path above. Inside the table a bare name means the
    // path; in the loop c.name is the label.
    struct Case {
        std::string_view name;
        Fn fn;
        Args args;
        std::string error;
    };
    // The message gives the signature the function wants, not which argument was wrong. The two
    // writeBytes rows show this: a String and a reference in second place produce the same text.
    const Case cases[] = {
        {"reference to a String is no String", Fs::exists, {Value::fromRef(&name)}, "fs.exists expected (String)"},
        {"no argument", Fs::isFile, {}, "fs.isFile expected (String)"},
        {"Int path", Fs::isDir, {I(1)}, "fs.isDir expected (String)"},
        {"two arguments", Fs::createDir, {name, name}, "fs.createDir expected (String)"},
        {"nil path", Fs::remove, {Nil()}, "fs.remove expected (String)"},
        {"array path", Fs::listDir, {Arr({})}, "fs.listDir expected (String)"},
        {"bool path", Fs::fileSize, {B(true)}, "fs.fileSize expected (String)"},
        {"one argument", Fs::copy, {name}, "fs.copy expected (String, String)"},
        {"second not a String", Fs::move, {name, I(2)}, "fs.move expected (String, String)"},
        {"text by reference", Fs::writeText, {name, Value::fromRef(&name)}, "fs.writeText expected (String, String)"},
        {"Int text", Fs::appendText, {name, I(1)}, "fs.appendText expected (String, String)"},
        {"Float path", Fs::readText, {F(1)}, "fs.readText expected (String)"},
        {"String bytes", Fs::writeBytes, {name, S("ab")}, "fs.writeBytes expected (String, Array<Byte>)"},
        {"bytes by reference",
         Fs::writeBytes,
         {name, Value::fromRef(&name)},
         "fs.writeBytes expected (String, Array<Byte>)"},
        {"three arguments", Fs::readBytes, {name, name, name}, "fs.readBytes expected (String)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.fn(c.args); }), c.error);
    }
    // Several rows pass this path to functions that create files or directories, so it would exist
    // if one of them had acted before checking its arguments.
    EXPECT_FALSE(stdfs::exists(at("x")));
}

TEST_F(FsTest, PathsWithZeroBytesNameNothing) {
    // Cut at the zero, each path would name an existing entry or create one.
    writeFileBytes(at("a"), "abc");
    stdfs::create_directory(at("d"));
    // The explicit length keeps the leading zero; the usual conversion from a literal would append
    // nothing. Cut at the zero, the three paths would be "a", which exists as a file, "n", which
    // does not exist, and "d", an empty directory.
    const std::string file = at("a") + std::string("\0.txt", 5);
    const std::string newFile = at("n") + std::string("\0x", 2);
    const std::string directory = at("d") + std::string("\0", 1);
    // The calls are stored, not made, while the table is built; the loop makes them in order. They
    // capture the strings by reference, and they take different numbers of arguments, which is why
    // each is wrapped in a lambda.
    struct Case {
        std::string_view name;
        std::function<Value()> call;
        std::string result;
    };
    // Results are compared as text so that one table can hold both kinds of refusal: false from
    // the tests and the changing functions, nil from those that return content, a list or a size.
    const Case cases[] = {
        {"exists", [&] { return Fs::exists({S(file)}); }, "false"},
        {"isFile", [&] { return Fs::isFile({S(file)}); }, "false"},
        {"isDir", [&] { return Fs::isDir({S(directory)}); }, "false"},
        {"listDir", [&] { return Fs::listDir({S(directory)}); }, "nil"},
        {"fileSize", [&] { return Fs::fileSize({S(file)}); }, "nil"},
        {"readText", [&] { return Fs::readText({S(file)}); }, "nil"},
        {"readBytes", [&] { return Fs::readBytes({S(file)}); }, "nil"},
        {"writeText",
         [&] {
             return Fs::writeText({S(newFile), S("x")});
         },
         "false"},
        {"appendText",
         [&] {
             // Uses the existing file, unlike the other two writers: a cut path would turn "abc"
             // into "abcx", which the check after the loop would see.
             return Fs::appendText({S(file), S("x")});
         },
         "false"},
        {"writeBytes",
         [&] {
             return Fs::writeBytes({S(newFile), Arr({I(1)})});
         },
         "false"},
        {"createDir", [&] { return Fs::createDir({S(newFile)}); }, "false"},
        {"copy from",
         [&] {
             return Fs::copy({S(file), S(at("c"))});
         },
         "false"},
        {"copy to",
         [&] {
             // The source is valid here, so only the destination can be the reason for the
             // refusal.
             return Fs::copy({S(at("a")), S(newFile)});
         },
         "false"},
        {"move",
         [&] {
             return Fs::move({S(file), S(at("m"))});
         },
         "false"},
        {"remove", [&] { return Fs::remove({S(file)}); }, "false"},
        {"remove directory", [&] { return Fs::remove({S(directory)}); }, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.call()), c.result);
    }
    // A false result alone does not prove that nothing happened. These checks look at each entry a
    // cut path would have changed, removed or created.
    EXPECT_EQ(readFileBytes(at("a")), "abc");
    EXPECT_TRUE(stdfs::is_directory(at("d")));
    EXPECT_FALSE(stdfs::exists(at("n")));
    EXPECT_FALSE(stdfs::exists(at("c")));
    EXPECT_FALSE(stdfs::exists(at("m")));
}

TEST_F(FsTest, PathTests) {
    writeFileBytes(at("file"), "12345");
    stdfs::create_directory(at("dir"));
    stdfs::create_symlink(at("dir"), at("linkToDir"));
    // The target is never created, so the link itself is there but following it finds nothing.
    stdfs::create_symlink(at("nowhere"), at("dangling"));
    struct Case {
        std::string_view name;
        std::string path;
        bool exists;
        bool isFile;
        bool isDir;
        // The size as printed text. Empty means the row does not check it, which differs from
        // "nil", the result expected when there is nothing to measure.
        std::string size;
    };
    const Case cases[] = {
        {"regular file", at("file"), true, true, false, "5"},
        {"directory", at("dir"), true, false, true, ""},
        {"link counts as what it points at", at("linkToDir"), true, false, true, ""},
        {"dangling link does not exist", at("dangling"), false, false, false, "nil"},
        {"missing", at("missing"), false, false, false, "nil"},
        {"empty path", "", false, false, false, "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fs::exists({S(c.path)}).asBool(), c.exists);
        EXPECT_EQ(Fs::isFile({S(c.path)}).asBool(), c.isFile);
        EXPECT_EQ(Fs::isDir({S(c.path)}).asBool(), c.isDir);
        if (!c.size.empty()) {
            EXPECT_EQ(text(Fs::fileSize({S(c.path)})), c.size);
        }
    }
    // A directory has whatever size the platform gives it.
    struct stat info {};
    // Fatal, because after a failed call the zeros in info would be compared as if they were a
    // real size.
    ASSERT_EQ(::stat(at("dir").c_str(), &info), 0);
    EXPECT_EQ(Fs::fileSize({S(at("dir"))}).asInt(), info.st_size);
}

TEST_F(FsTest, CreateListAndRemove) {
    EXPECT_TRUE(Fs::createDir({S(at("p/q/r"))}).asBool());
    EXPECT_TRUE(stdfs::is_directory(at("p/q/r")));
    EXPECT_TRUE(Fs::createDir({S(at("p/q/r"))}).asBool());  // already there
    writeFileBytes(at("file"), "x");
    // The parent is a regular file, so no directory can be made beneath it.
    EXPECT_FALSE(Fs::createDir({S(at("file/sub"))}).asBool());

    // Bare names of files and directories alike, in no promised order.
    EXPECT_EQ(elementsText(Fs::listDir({S(at("p/q/r"))})), "[]");
    writeFileBytes(at("p/q/one.txt"), "1");
    // Kept in a named variable so that the array stays alive for the whole loop over its elements.
    Value listed = Fs::listDir({S(at("p/q"))});
    std::vector<std::string> names;
    for (const Value& v : listed.asArray()->values()) {
        names.push_back(v.asString());
    }
    std::sort(names.begin(), names.end());
    // Only direct children, without their path: "r" is a directory and "one.txt" a file, and
    // nothing marks the difference.
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "r"}));
    // Nil, not an empty array, so a script can tell a path that cannot be listed from an empty
    // directory like the one above.
    EXPECT_TRUE(Fs::listDir({S(at("file"))}).isNil());
    EXPECT_TRUE(Fs::listDir({S(at("missing"))}).isNil());

    // One entry at a time, nothing recursive.
    EXPECT_FALSE(Fs::remove({S(at("p/q"))}).asBool());
    // The refused removal of the full directory must not have deleted its content on the way.
    EXPECT_TRUE(stdfs::exists(at("p/q/one.txt")));
    EXPECT_TRUE(Fs::remove({S(at("p/q/one.txt"))}).asBool());
    EXPECT_TRUE(Fs::remove({S(at("p/q/r"))}).asBool());
    // Removing something already gone counts as failure, unlike createDir, which reports success
    // for a directory that is already there.
    EXPECT_FALSE(Fs::remove({S(at("p/q/r"))}).asBool());
    EXPECT_FALSE(Fs::remove({S(at("missing"))}).asBool());
}

TEST_F(FsTest, CopyOverwritesAndMoveReplaces) {
    writeFileBytes(at("src"), "new");
    // Longer than the source on purpose: a copy that did not truncate would leave "new and
    // longer".
    writeFileBytes(at("dst"), "old and longer");
    EXPECT_TRUE(Fs::copy({S(at("src")), S(at("dst"))}).asBool());
    EXPECT_EQ(readFileBytes(at("dst")), "new");
    EXPECT_EQ(readFileBytes(at("src")), "new");
    EXPECT_FALSE(Fs::copy({S(at("missing")), S(at("other"))}).asBool());
    // The failed copy must not leave an empty destination behind.
    EXPECT_FALSE(stdfs::exists(at("other")));
    EXPECT_FALSE(Fs::copy({S(dir_.path()), S(at("dircopy"))}).asBool());

    writeFileBytes(at("moved"), "moving");
    EXPECT_TRUE(Fs::move({S(at("moved")), S(at("dst"))}).asBool());
    EXPECT_FALSE(stdfs::exists(at("moved")));
    EXPECT_EQ(readFileBytes(at("dst")), "moving");
    stdfs::create_directories(at("tree/inner"));
    // A directory moves with its content in one call, although remove takes one entry at a time.
    EXPECT_TRUE(Fs::move({S(at("tree")), S(at("tree2"))}).asBool());
    EXPECT_TRUE(stdfs::is_directory(at("tree2/inner")));
    EXPECT_FALSE(Fs::move({S(at("missing")), S(at("x"))}).asBool());
}

TEST_F(FsTest, MoveAcrossFileSystemsCopiesThenDeletes) {
    // /dev/shm is a memory file system on most Linux systems; a rename from
    // there into the temporary directory cannot be done in place.
    struct stat shm {};
    struct stat tmp {};
    // Equal device numbers mean both directories are on one file system, where a plain rename
    // could succeed and the copying route would not be tried.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // A second scratch directory on the other file system. As a local object it is removed at the
    // end of the test, including when a check fails.
    TempDir other("/dev/shm");
    if (!other.valid()) {
        GTEST_SKIP() << "/dev/shm is not writable";
    }
    writeFileBytes(other / "file", "across");
    // The target exists beforehand, so replacing it is tested across file systems too.
    writeFileBytes(at("target"), "old");
    EXPECT_TRUE(Fs::move({S(other / "file"), S(at("target"))}).asBool());
    EXPECT_EQ(readFileBytes(at("target")), "across");
    EXPECT_FALSE(stdfs::exists(other / "file"));

    stdfs::create_directories(other / "tree/inner");
    writeFileBytes(other / "tree/inner/leaf", "leaf");
    // The link text is relative and is resolved from the directory holding the link, so it still
    // leads to the leaf after the tree has moved.
    stdfs::create_symlink("inner/leaf", other / "tree/link");
    EXPECT_TRUE(Fs::move({S(other / "tree"), S(at("tree"))}).asBool());
    EXPECT_EQ(readFileBytes(at("tree/inner/leaf")), "leaf");
    // is_symlink looks at the entry itself. Had the move followed the link, a regular file with
    // the same content would stand here.
    EXPECT_TRUE(stdfs::is_symlink(at("tree/link")));
    EXPECT_FALSE(stdfs::exists(other / "tree"));
}

TEST_F(FsTest, MoveByCopyKeepsTheSourceWhenItCannotFinish) {
    // Called directly, so every branch runs on one file system too.
    writeFileBytes(at("file"), "data");
    writeFileBytes(at("target"), "old");
    // Takes plain paths and returns a plain bool, without the script values the other functions
    // use.
    EXPECT_TRUE(Fs::moveByCopy(at("file"), at("target")));
    EXPECT_EQ(readFileBytes(at("target")), "data");
    EXPECT_FALSE(stdfs::exists(at("file")));

    // A directory does not merge into an existing one.
    stdfs::create_directories(at("src/sub"));
    writeFileBytes(at("src/sub/a"), "a");
    stdfs::create_directory(at("existing"));
    EXPECT_FALSE(Fs::moveByCopy(at("src"), at("existing")));
    EXPECT_EQ(readFileBytes(at("src/sub/a")), "a");
    // Both sides are checked: the source is still complete, and nothing was copied into the
    // destination before the refusal.
    EXPECT_TRUE(stdfs::is_empty(at("existing")));

    // A destination that cannot be written leaves everything as it was.
    EXPECT_FALSE(Fs::moveByCopy(at("src/sub/a"), at("nodir/a")));
    // The parent "nodir" does not exist and is not created for the move, so the source has to
    // survive.
    EXPECT_EQ(readFileBytes(at("src/sub/a")), "a");
    EXPECT_FALSE(Fs::moveByCopy(at("missing"), at("x")));

    // The same tree that was refused twice above, now with a free destination name.
    EXPECT_TRUE(Fs::moveByCopy(at("src"), at("fresh")));
    EXPECT_EQ(readFileBytes(at("fresh/sub/a")), "a");
    EXPECT_FALSE(stdfs::exists(at("src")));
    // No helper files are left beside the destination.
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(dir_.path())) {
        left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // This list is complete: "file" became "target" and "src" became "fresh", while "existing" was
    // there from the start. Any leftover from a refused or finished move would appear as an extra
    // name.
    EXPECT_EQ(left, (std::vector<std::string>{"existing", "fresh", "target"}));
}

TEST_F(FsTest, ScriptsReachTheModuleByNameAndDenseId) {
    using BrackwenScript::Script::VM::VirtualMachine;
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_fs(vm));
    ProgramBuilder b;
    // The program writes the file by function name, drops that result and reads the file back by
    // number. The returned text is right only if both ways of calling reach the module and act on
    // the same file.
    b.function("main", 0, 0)
        .pushString(at("s.txt"))
        .pushString("hi")
        .callHost("fs", "writeText", 2)
        .pop()
        .pushString(at("s.txt"))
        .callHostId(4, 2, 1)  // readText
        .ret();
    const auto program = b.load();
    EXPECT_EQ(text(vm.callFunction(program, "main", {})), "hi");

    // Registration follows the fixed order and stops at the first refusal:
    // listDir is sixth.
    VirtualMachine partial;
    // Takes the name first, so the module's own registration of listDir is refused.
    ASSERT_TRUE(partial.registerHostModuleFunction("fs", "listDir", 1, [](const Args&) { return Value(); }));
    EXPECT_FALSE(BrackwenScript::Script::Stdlib::registerStdlibVM_fs(partial));
    // The listing is in alphabetical order, not in order of registration. Five names come from the
    // module and listDir from the line above: what was registered before the refusal stays, and
    // later functions such as copy are absent.
    EXPECT_EQ(partial.listHostModuleFunctions(), (std::vector<std::string>{"fs.createDir", "fs.exists", "fs.isDir",
                                                                           "fs.isFile", "fs.listDir", "fs.remove"}));
}

}  // namespace
