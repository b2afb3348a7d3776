/*
 * Checks that AssetArchive opens a pack, finds its directory and returns entry contents, and that
 * damaged input gives a particular error text and no data. Packs are built in memory, either whole
 * by AssetPackWriter or piece by piece from encoded headers, footers and directories, then written
 * to one file and opened through OpenBytes. Opening checks the directory; an entry's payload is
 * checked when ReadEntry is called, so one pack can hold many broken entries beside good ones. The
 * expected sizes rest on a 40-byte header at the start and a 56-byte footer at the end.
 */
#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "platform/assets/asset_archive.h"
#include "tests/platform/assets/asset_test_fixture.h"
#include "tools/asset_pack_writer.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;

// Length of the stretch at the end of a pack that is searched when the file does not end in a
// valid footer.
constexpr std::uint64_t k16MiB = 0x1000000;

// Joins the parts in order into a new buffer. The spans do not own their bytes, but temporaries
// written in the braced list live until the full expression ends, which is long enough for the
// copy.
Bytes Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Makes a failed read distinguishable from an entry that holds no bytes, which gives an empty
// string.
std::string AsText(const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

class AssetArchiveTest : public AssetLayerTest {
protected:
    // Each call overwrites the same file. Reads go back to that path, so an archive from an
    // earlier call must not be read after a new one.
    std::optional<AssetArchive> OpenBytes(const Bytes& bytes, std::string* error,
                                          AssetArchive::OpenOptions options = {}) {
        WriteFileBytes("pack.vhads", bytes);
        return AssetArchive::Open("pack.vhads", error, options);
    }
};

TEST_F(AssetArchiveTest, ReadsStoredAndZlibEntries) {
    Bytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 / 13);
    AssetPackWriter writer;
    writer.Add("scripts/startup.vhbc", "stored bytes")
        .Add("textures/big.bin", big, PackMethod::kZlib)
        .Add("empty.txt", "")
        .Add("empty.z", "", PackMethod::kZlib);
    // A text left here shows whether a successful Open clears the error rather than leaving the
    // caller's old value.
    std::string error = "stale";
    auto archive = OpenBytes(writer.Build(), &error);
    ASSERT_TRUE(archive) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(archive->Path(), "pack.vhads");
    ASSERT_EQ(archive->Entries().size(), 4u);
    // Entries keep the order in which they were added, so the second one is at index 1.
    EXPECT_EQ(archive->Entries()[1].path, "textures/big.bin");

    EXPECT_EQ(AsText(archive->ReadEntry("scripts/startup.vhbc", &error)), "stored bytes");
    EXPECT_EQ(archive->ReadEntry("textures/big.bin", &error), big);
    EXPECT_EQ(AsText(archive->ReadEntry("empty.txt", &error)), "");
    EXPECT_EQ(AsText(archive->ReadEntry("empty.z", &error)), "");
    EXPECT_EQ(error, "");
}

TEST_F(AssetArchiveTest, NormalizePath) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view expected;
    };
    // The steps build on one another: the mixed request loses its trailing blank, becomes
    // ./textures//x.png with forward slashes, and then drops the ./ and folds the double slash.
    // Only whole ./ pairs at the front are dropped, which is why a lone dot survives, and .. is
    // kept as text and not resolved.
    const Case cases[] = {
        {"backslashes become slashes", "a\\b\\c.png", "a/b/c.png"},
        {"surrounding blanks trimmed", " \t\r\na/b.png \n", "a/b.png"},
        {"leading dot-slash pairs dropped", "././a.png", "a.png"},
        {"runs of slashes folded", "a//b///c", "a/b/c"},
        {"trailing slashes removed", "a/b//", "a/b"},
        {"case kept", "Tex/A.PNG", "Tex/A.PNG"},
        {"dot-dot and inner dot stay", "a/../b/./c", "a/../b/./c"},
        {"leading slash stays", "//abs/x", "/abs/x"},
        {"a lone dot stays", ".", "."},
        {"dot-slash alone becomes empty", "./", ""},
        {"only blanks become empty", " \t ", ""},
        {"mixed request", ".\\textures\\\\x.png ", "textures/x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetArchive::NormalizePath(c.input), c.expected);
    }
}

// Layout helpers for the location cases: header at 0 names directory A; a
// second directory B follows, which footers may name.
struct TwoDirectories {
    Bytes file;
    PackLocation a;
    PackLocation b;
};

// Lays out the header, both payloads and then both directories. The offsets in the records have to
// match that order: payload A starts at 40 and payload B at 46, since each text is 6 bytes, so
// directory A begins at 52 and directory B straight after it.
TwoDirectories BuildTwoDirectories() {
    const Bytes payloadA = ToBytes("from A");
    const Bytes payloadB = ToBytes("from B");
    const PackDirectoryRecord recordA{.path = "a.txt",
                                      .payloadOffset = 40,
                                      .storedSize = payloadA.size(),
                                      .uncompressedSize = payloadA.size(),
                                      .crc32 = vh::core::Crc32(payloadA)};
    const PackDirectoryRecord recordB{.path = "b.txt",
                                      .payloadOffset = 40 + payloadA.size(),
                                      .storedSize = payloadB.size(),
                                      .uncompressedSize = payloadB.size(),
                                      .crc32 = vh::core::Crc32(payloadB)};
    const Bytes dirA = EncodeDirectory(std::span(&recordA, 1));
    const Bytes dirB = EncodeDirectory(std::span(&recordB, 1));
    TwoDirectories out;
    out.a = LocateDirectory(40 + payloadA.size() + payloadB.size(), dirA, 1);
    out.b = LocateDirectory(out.a.directoryOffset + dirA.size(), dirB, 1);
    out.file = Concat({EncodeHeader(out.a), payloadA, payloadB, dirA, dirB});
    return out;
}

TEST_F(AssetArchiveTest, FindsTheDirectoryFromFooterScanOrHeader) {
    const TwoDirectories base = BuildTwoDirectories();
    const Bytes footerA = EncodeFooter(base.a);
    const Bytes footerB = EncodeFooter(base.b);
    // Puts the last footer away from the end of the file, so that it has to be found by searching.
    const Bytes junk(100, 0xEE);

    struct Case {
        std::string_view name;
        std::function<Bytes()> build;
        std::string_view expectedEntry;  // the entry of the directory that was used
    };
    const Case cases[] = {
        {"footer at the end wins over the header",
         [&] {
             return Concat({base.file, footerB});
         },
         "b.txt"},
        {"no footer: header", [&] { return base.file; }, "a.txt"},
        {"damaged end: last footer in the window",
         [&] {
             return Concat({base.file, footerB, junk});
         },
         "b.txt"},
        {"two footers in the window: the later one",
         [&] {
             return Concat({base.file, footerB, footerA, junk});
         },
         "a.txt"},
        {"two footers in the window: the later one (reversed)",
         [&] {
             return Concat({base.file, footerA, footerB, junk});
         },
         "b.txt"},
        {"footer starting exactly at the window's start is found",
         [&] {
             // 56 bytes of footer and 16 MiB - 56 of zeros make exactly 16 MiB, so the footer
             // starts on the first byte searched. One more zero, as in the next case, puts that
             // first byte out of reach and the header's directory is used.
             return Concat({base.file, footerB, Bytes(k16MiB - 56, 0)});
         },
         "b.txt"},
        {"footer starting one byte before the window is not",
         [&] {
             return Concat({base.file, footerB, Bytes(k16MiB - 55, 0)});
         },
         "a.txt"},
        {"changed footerValue invalidates the footer",
         [&] {
             Bytes footer = footerB;
             // One flipped bit must reject the footer. The header still names directory A, so
             // a.txt shows that the reader fell back to it.
             footer[40] ^= 1;
             return Concat({base.file, footer});
         },
         "a.txt"},
        {"changed reserved bytes invalidate the footer",
         [&] {
             Bytes footer = footerB;
             footer[52] ^= 1;
             return Concat({base.file, footer});
         },
         "a.txt"},
        {"footer version 2 is not valid",
         [&] {
             return Concat({base.file, EncodeFooter(base.b, 0, 2)});
         },
         "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto archive = OpenBytes(c.build(), &error);
        ASSERT_TRUE(archive) << error;
        // Each directory has a single record, so the name of the one entry tells which directory
        // was read.
        ASSERT_EQ(archive->Entries().size(), 1u);
        EXPECT_EQ(archive->Entries()[0].path, c.expectedEntry);
        EXPECT_EQ(AsText(archive->ReadEntry(c.expectedEntry, &error)),
                  c.expectedEntry == "a.txt" ? "from A" : "from B");
    }
}

TEST_F(AssetArchiveTest, OpenFailures) {
    AssetPackWriter writer;
    writer.Add("a.txt", "alpha").Add("b.txt", "beta");
    const Bytes good = writer.Build();
    const Bytes headerOnlyPack = writer.Build({.writeFooter = false});
    const Bytes directory = EncodeDirectory(writer.Records());
    // The directory sits directly before the 56-byte footer, so its offset follows from the file
    // size.
    const std::uint64_t dirOffset = good.size() - 56 - directory.size();
    const PackLocation location = LocateDirectory(dirOffset, directory, 2);
    // Swaps the good footer for one that is well formed but carries another location. Open then
    // has to report that location; it may not fall back to the header as it does for an invalid
    // footer.
    auto withFooter = [&](PackLocation l) {
        Bytes out(good.begin(), good.end() - 56);
        const Bytes footer = EncodeFooter(l);
        out.insert(out.end(), footer.begin(), footer.end());
        return out;
    };
    auto headerOnly = [](PackLocation l, std::uint32_t version = 1) { return EncodeHeader(l, version); };

    struct Case {
        std::string_view name;
        Bytes file;
        std::string_view expected;
    };
    PackLocation tooLarge = location;
    // One byte over 256 MiB. The next location is exactly at the limit and gets past this test,
    // then fails because the file is far smaller, so the two pin the limit as inclusive.
    tooLarge.directorySize = 0x10000001;
    PackLocation largestAllowed = location;
    largestAllowed.directorySize = 0x10000000;
    PackLocation pastEnd = location;
    // Makes the directory end one byte after the end of the file.
    pastEnd.directoryOffset = good.size() - directory.size() + 1;
    PackLocation wrapping = location;
    // 2^64 - 5 plus a size of 16 wraps round to 11, which a plain test of offset + size against
    // the file size would accept.
    wrapping.directoryOffset = std::numeric_limits<std::uint64_t>::max() - 4;
    wrapping.directorySize = 16;
    PackLocation countTooHigh = location;
    countTooHigh.entryCount = 3;
    Bytes badMagic = headerOnly({});
    badMagic[6] = '2';

    Bytes truncatedEntry;
    {
        // One record whose path length claims more than the directory holds.
        Bytes dir = EncodeDirectory(writer.Records());
        // Changed before LocateDirectory runs, so the directory CRC covers the altered byte and
        // the failure comes from parsing, not from the CRC check.
        dir[0] = 0xFF;
        truncatedEntry = Concat({headerOnly(LocateDirectory(40, dir, 2)), dir});
    }
    // The near misses matter: 39 bytes is one short of a header, offset 41 is refused in a 40-byte
    // file even with a directory size of 0, and a count of 0xFFFFFFFF has to end at the first
    // missing entry. Padding after the entries fails on its one non-zero byte.
    const Case cases[] = {
        {"empty file", {}, "VHADS: failed to read header"},
        {"shorter than a header", Bytes(39, 0), "VHADS: failed to read header"},
        {"bad magic", badMagic, "VHADS: bad magic"},
        {"header version 2", headerOnly({}, 2), "VHADS: unsupported version"},
        {"directory above 256 MiB", withFooter(tooLarge), "VHADS: directory too large"},
        {"directory of exactly 256 MiB passes the size test", withFooter(largestAllowed),
         "VHADS: directory out of bounds"},
        {"directory past the end", withFooter(pastEnd), "VHADS: directory out of bounds"},
        {"directory offset that wraps", withFooter(wrapping), "VHADS: directory out of bounds"},
        {"header directory offset one past a 40-byte file", headerOnly({.directoryOffset = 41, .directorySize = 0}),
         "VHADS: directory out of bounds"},
        {"directory CRC mismatch", writer.Build({.directoryCrc = 1234}), "VHADS: directory CRC mismatch"},
        {"one entry more than the directory holds", withFooter(countTooHigh), "VHADS: directory truncated (pathLen)"},
        {"path longer than the directory", truncatedEntry, "VHADS: directory truncated (entry)"},
        {"non-zero byte after the last entry", writer.Build({.directoryPadding = {0, 0, 1, 0}}),
         "VHADS: directory has extra bytes"},
        {"huge entry count in a small directory", writer.Build({.entryCount = 0xFFFFFFFF}),
         "VHADS: directory truncated (pathLen)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = "stale";
        EXPECT_FALSE(OpenBytes(c.file, &error));
        EXPECT_EQ(error, c.expected);
    }

    std::string error;
    EXPECT_FALSE(AssetArchive::Open("missing/none.vhads", &error));
    EXPECT_EQ(error, "VHADS: failed to open file: missing/none.vhads");
    fs::create_directory("folder.vhads");
    // The error pointer may be null, on failure here and on success below.
    EXPECT_FALSE(AssetArchive::Open("folder.vhads", nullptr));
    EXPECT_TRUE(OpenBytes(headerOnlyPack, nullptr)) << "a valid header alone is enough";
}

TEST_F(AssetArchiveTest, AcceptedOddities) {
    std::string error;
    // 40 bytes: just a header with an empty directory anywhere up to the end.
    auto empty = OpenBytes(EncodeHeader({.directoryOffset = 40}), &error);
    ASSERT_TRUE(empty) << error;
    EXPECT_TRUE(empty->Entries().empty());

    AssetPackWriter writer;
    writer.Add("a.txt", "alpha");
    // Zero bytes after the last entry are accepted, unlike the padding with a 1 in it in
    // OpenFailures.
    EXPECT_TRUE(OpenBytes(writer.Build({.directoryPadding = Bytes(7, 0)}), &error)) << error;
    // The wrong CRC passes only because the check is switched off for this call.
    EXPECT_TRUE(OpenBytes(writer.Build({.directoryCrc = 99}), &error, {.verifyDirectoryCrc = false})) << error;
}

TEST_F(AssetArchiveTest, ReadEntryCases) {
    const Bytes text = ToBytes("hello hello hello hello");
    const Bytes deflated = ZlibCompress(text);
    Bytes deflatedTrailing = deflated;
    deflatedTrailing.insert(deflatedTrailing.end(), {'j', 'u', 'n', 'k'});
    Bytes badAdler = deflated;
    // The last byte belongs to the Adler-32 trailer of a zlib stream, so the compressed data stays
    // whole and just its checksum is wrong.
    badAdler.back() ^= 1;
    // Long enough for the checksum's vector path, with every byte value.
    std::string longText;
    for (int i = 0; i < 70000; ++i) longText.push_back(static_cast<char>((i * 7919) >> 3));
    // payloadOffset is left out because AddRaw places the payload itself; the records that need an
    // offset of their own set it and pass true as the last argument.
    auto record = [&](std::string path, std::uint8_t method, std::uint64_t stored, std::uint64_t size,
                      std::uint32_t crc) {
        return PackDirectoryRecord{
            .path = std::move(path), .method = method, .storedSize = stored, .uncompressedSize = size, .crc32 = crc};
    };
    AssetPackWriter writer;
    // Order matters for repeated names: the last record for a path decides, so second replaces
    // first, the tombstone hides alive, and the empty entry gets a record with CRC 5. Among the
    // zlib records, the claimed sizes are 24 and 22 for 23 real bytes, the past-ratio size is one
    // more than 1032 times the input, the most deflate can reach, and the cut stream loses its
    // 4-byte trailer and one byte before it. The wrapping offset plus 8 comes to 5.
    writer.Add("dup.txt", "first")
        .Add("dup.txt", "second")
        .Add("tomb.txt", "alive")
        .AddTombstone("tomb.txt")
        .Add("Case.txt", "upper")
        .Add("case.txt", "lower")
        .Add("textures/x.png", "png")
        .Add("empty-bad-crc", "")
        .AddRaw(record("empty-bad-crc", 0, 0, 0, 5), {})
        .AddRaw(record("method2", 2, text.size(), text.size(), vh::core::Crc32(text)), text)
        .AddRaw(record("store-mismatch", 0, text.size(), text.size() + 1, vh::core::Crc32(text)), text)
        .AddRaw(record("stored-bad-crc", 0, text.size(), text.size(), vh::core::Crc32(text) ^ 1), text)
        .AddRaw(record("zlib-short", 1, deflated.size(), text.size() + 1, vh::core::Crc32(text)), deflated)
        .AddRaw(record("zlib-long", 1, deflated.size(), text.size() - 1, vh::core::Crc32(text)), deflated)
        .AddRaw(record("zlib-2^40", 1, deflated.size(), std::uint64_t{1} << 40, vh::core::Crc32(text)), deflated)
        .AddRaw(record("zlib-past-ratio", 1, deflated.size(), deflated.size() * 1032 + 1, vh::core::Crc32(text)),
                deflated)
        .AddRaw(record("zlib-garbage", 1, text.size(), text.size(), vh::core::Crc32(text)), text)
        .AddRaw(record("zlib-bad-crc", 1, deflated.size(), text.size(), vh::core::Crc32(text) ^ 1), deflated)
        .AddRaw({.path = "offset-past-end", .payloadOffset = 1 << 20, .storedSize = 4, .uncompressedSize = 4}, {}, true)
        .AddRaw({.path = "offset-wraps",
                 .payloadOffset = std::numeric_limits<std::uint64_t>::max() - 2,
                 .storedSize = 8,
                 .uncompressedSize = 8},
                {}, true)
        .AddRaw({.path = "size-past-end",
                 .payloadOffset = 40,
                 .storedSize = std::uint64_t{1} << 62,
                 .uncompressedSize = std::uint64_t{1} << 62},
                {}, true)
        .AddRaw(record("zlib-trailing", 1, deflatedTrailing.size(), text.size(), vh::core::Crc32(text)),
                deflatedTrailing)
        .AddRaw(record("zlib-bad-adler", 1, badAdler.size(), text.size(), vh::core::Crc32(text)), badAdler)
        .AddRaw(record("zlib-cut", 1, deflated.size() - 5, text.size(), vh::core::Crc32(text)),
                Bytes(deflated.begin(), deflated.end() - 5))
        .Add("zlib-empty", "", PackMethod::kZlib)
        .Add("stored-long", longText)
        .Add("zlib-long-ok", longText, PackMethod::kZlib)
        .Add("zlib-ok", text, PackMethod::kZlib);

    std::string error;
    auto archive = OpenBytes(writer.Build(), &error);
    ASSERT_TRUE(archive) << error;

    struct Case {
        std::string_view name;
        std::string_view request;
        // Points into a string that has to outlive the table; longText does, as it is declared
        // earlier in the same test.
        std::string_view expectedBytes;  // "<none>" when the read fails
        std::string_view expectedError;
    };
    const Case cases[] = {
        {"later duplicate wins", "dup.txt", "second", ""},
        {"tombstone hides the earlier entry", "tomb.txt", "<none>", "VHADS: tombstoned"},
        {"case is exact (upper)", "Case.txt", "upper", ""},
        {"case is exact (lower)", "case.txt", "lower", ""},
        {"lookup is normalised", ".\\textures\\\\x.png ", "png", ""},
        {"unknown path", "nope.txt", "<none>", "VHADS: not found"},
        {"empty entry with a wrong CRC", "empty-bad-crc", "<none>", "VHADS: CRC mismatch"},
        {"method 2", "method2", "<none>", "VHADS: unsupported compression"},
        {"stored sizes differ", "store-mismatch", "<none>", "VHADS: store entry size mismatch"},
        {"stored data with a wrong CRC", "stored-bad-crc", "<none>", "VHADS: CRC mismatch"},
        {"zlib inflates to fewer bytes than claimed", "zlib-short", "<none>", "VHADS: zlib decompress failed"},
        {"zlib inflates to more bytes than claimed", "zlib-long", "<none>", "VHADS: zlib decompress failed"},
        {"zlib claims 2^40 bytes", "zlib-2^40", "<none>", "VHADS: zlib decompress failed"},
        {"zlib claim past the deflate ratio", "zlib-past-ratio", "<none>", "VHADS: zlib decompress failed"},
        {"zlib stream that is not zlib", "zlib-garbage", "<none>", "VHADS: zlib decompress failed"},
        {"zlib data with a wrong CRC", "zlib-bad-crc", "<none>", "VHADS: CRC mismatch"},
        {"payload offset past the end", "offset-past-end", "<none>", "VHADS: failed to read payload"},
        {"payload offset that wraps", "offset-wraps", "<none>", "VHADS: failed to read payload"},
        {"stored size past the end", "size-past-end", "<none>", "VHADS: failed to read payload"},
        {"bytes after the zlib stream are ignored", "zlib-trailing", "hello hello hello hello", ""},
        {"zlib stream with a wrong checksum trailer", "zlib-bad-adler", "<none>", "VHADS: zlib decompress failed"},
        {"zlib stream cut short", "zlib-cut", "<none>", "VHADS: zlib decompress failed"},
        {"empty zlib entry", "zlib-empty", "", ""},
        {"long stored entry", "stored-long", longText, ""},
        {"long zlib entry", "zlib-long-ok", longText, ""},
        {"zlib entry", "zlib-ok", "hello hello hello hello", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each read, so a success has to clear it and a failure has to replace it.
        error = "stale";
        EXPECT_EQ(AsText(archive->ReadEntry(c.request, &error)), c.expectedBytes);
        EXPECT_EQ(error, c.expectedError);
    }

    // The directory stays in memory, but a read opens the file again by path and so fails once it
    // is gone.
    fs::remove("pack.vhads");
    EXPECT_FALSE(archive->ReadEntry("dup.txt", &error));
    EXPECT_EQ(error, "VHADS: failed to open archive");
}

// Stored entries are read and checked in pieces of a few MB: a damaged byte
// fails the read wherever it lies (first piece, a later one, the very end),
// and an undamaged entry of the same size reads back whole.
TEST_F(AssetArchiveTest, LargeStoredEntriesAreCheckedEverywhere) {
    Bytes data(9 * 1024 * 1024 + 333);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const std::uint32_t crc = vh::core::Crc32(data);
    // With 4 MiB pieces these fall in the first, the second and the last: the entry is 9 MiB + 333
    // bytes, so its third piece is a short one.
    const std::size_t damagedAt[] = {0, 5 * 1024 * 1024 + 17, data.size() - 1};
    AssetPackWriter writer;
    writer.Add("whole", data);
    for (std::size_t at : damagedAt) {
        Bytes damaged = data;
        damaged[at] ^= 0x20;
        // The record carries the CRC of the undamaged data, so the single flipped bit makes the
        // check fail.
        writer.AddRaw({.path = "damaged-" + std::to_string(at),
                       .method = 0,
                       .storedSize = damaged.size(),
                       .uncompressedSize = damaged.size(),
                       .crc32 = crc},
                      damaged);
    }
    std::string error;
    auto archive = OpenBytes(writer.Build(), &error);
    ASSERT_TRUE(archive) << error;

    const auto whole = archive->ReadEntry("whole", &error);
    ASSERT_TRUE(whole) << error;
    EXPECT_TRUE(*whole == data);
    for (std::size_t at : damagedAt) {
        SCOPED_TRACE(at);
        error.clear();
        EXPECT_FALSE(archive->ReadEntry("damaged-" + std::to_string(at), &error));
        EXPECT_EQ(error, "VHADS: CRC mismatch");
    }
}

// Sizes either side of a page and of the 4 MB read piece, at the unaligned
// offsets the writer gives them, read back exactly.
TEST_F(AssetArchiveTest, StoredEntriesReadBackAtPageAndPieceBoundaries) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    // One below, at and one above each boundary, where an off-by-one in splitting or copying would
    // show; 0 and 1 cover the smallest entries.
    const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, kPiece - 1, kPiece, kPiece + 1};
    std::vector<Bytes> data;
    AssetPackWriter writer;
    for (std::size_t size : sizes) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 40503u + size) >> 5);
        writer.Add("size-" + std::to_string(size), bytes);
        data.push_back(std::move(bytes));
    }
    std::string error;
    auto archive = OpenBytes(writer.Build(), &error);
    ASSERT_TRUE(archive) << error;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const auto read = archive->ReadEntry("size-" + std::to_string(sizes[i]), &error);
        ASSERT_TRUE(read) << error;
        EXPECT_TRUE(*read == data[i]);
    }
}

// The archive keeps no file open: a pack cut short after it was opened fails
// the reads that reach past the new end, and what is still there reads on.
TEST_F(AssetArchiveTest, APackCutShortAfterOpeningFailsOnlyTheReadsPastItsEnd) {
    Bytes head(5000, 0x11);
    Bytes tail(3 * 4096 + 7);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i * 13);
    AssetPackWriter writer;
    writer.Add("head", head).Add("tail", tail).Add("tail.z", tail, PackMethod::kZlib);
    std::string error;
    auto archive = OpenBytes(writer.Build(), &error);
    ASSERT_TRUE(archive) << error;
    const AssetArchive::Entry* cut = archive->Find("tail");
    ASSERT_TRUE(cut);
    // Cuts through the middle of tail: 12295 stored bytes leave 6147. The packed copy was added
    // after it and lies wholly beyond the cut, while head lies before it. The directory is cut off
    // as well, but Open has already loaded it.
    fs::resize_file("pack.vhads", cut->payloadOffset + cut->storedSize / 2);

    for (const char* path : {"tail", "tail.z"}) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_FALSE(archive->ReadEntry(path, &error));
        EXPECT_EQ(error, "VHADS: failed to read payload");
    }
    // error still holds the last failure here, so the empty text below comes from this read
    // clearing it.
    EXPECT_EQ(archive->ReadEntry("head", &error), head);
    EXPECT_EQ(error, "");
}

// Every read opens its own handle and inflates with its own state, so one
// archive serves several threads at once.
TEST_F(AssetArchiveTest, ThreadsReadOneArchiveAtOnce) {
    Bytes stored(300000);
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i * 31 + (i >> 11));
    const Bytes deflatable(200000, 'a');
    AssetPackWriter writer;
    writer.Add("stored", stored).Add("deflated", deflatable, PackMethod::kZlib);
    std::string openError;
    auto archive = OpenBytes(writer.Build(), &openError);
    ASSERT_TRUE(archive) << openError;

    std::atomic<int> wrong{0};
    auto reader = [&] {
        for (int round = 0; round < 20; ++round) {
            // Each thread writes to its own error, and stored and deflatable are only read, which
            // leaves the archive as the object under test.
            std::string error;
            // An empty result also compares unequal to the expected bytes, so a failed read counts
            // as wrong.
            if (archive->ReadEntry("stored", &error) != stored || !error.empty()) ++wrong;
            if (archive->ReadEntry("deflated", &error) != deflatable || !error.empty()) ++wrong;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    // Both threads use the archive and the locals by reference, so they must end before the test
    // returns.
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace VantaHollow::Testing
