/*
 * Writes small level files and sidecars into a working folder, loads them through
 * BspLevel::LoadFromFile, and checks the returned flag, the error text, the log lines and the
 * state left in the level. A load starts from a path that may be a level file or a JSON document
 * naming one. It then looks for metadata, navigation and sector data beside the level, and a bad
 * sidecar does not fail the load. The collision tree is a separate step after loading. Relative
 * paths depend on the fixture's working folder, and At() expands "{root}" in expected text to that
 * folder.
 */
#include "bspscene/bsp_level.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_asset_paths.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

using BspLevelLoad = LevelFilesTest;

// Serialises a new RoomLevel on every call, so a test that needs exact sizes or damaged variants
// keeps one copy and derives them from it.
std::vector<std::uint8_t> RoomBytes() { return RoomLevel().Bytes(); }

// Takes one level object through good and bad paths. The document cases cover both outcomes of a
// JSON that names a level: its metadata is used directly, or it fails to parse and the loader
// falls back to probing for sidecars.
TEST_F(BspLevelLoad, RoutesAndTheirErrors) {
    const std::vector<std::uint8_t> room = RoomBytes();
    Write("maps/level.vhbsp", room);
    Write("maps/doc.json", MetaBuilder().Vhbsp("level.vhbsp").PlayerStart({1, 2, 3}).Text());
    Write("maps/broken_meta.json", MetaBuilder().Vhbsp("level.vhbsp").Light(R"({"intensity":"bright"})").Text());
    Write("maps/plain.json", R"({"format":"VHBSP_META1"})");
    // One changed byte per variant keeps the size valid, so the refusal can only come from the
    // header. The two are caught at different stages: the wrong magic is reported with the file's
    // path, while version 2 gets as far as the parser and returns the "VHBSP parse failed" text.
    std::vector<std::uint8_t> badMagic = room;
    badMagic[4] = 'Q';
    Write("bad_magic.vhbsp", badMagic);
    std::vector<std::uint8_t> version2 = room;
    version2[8] = 2;
    Write("version2.vhbsp", version2);
    std::vector<std::uint8_t> truncated = room;
    // The expected message quotes both sizes: bytes is room.size() - 10 and expectedMin is the
    // full room.size(). This also relies on the room having no spare bytes at its end, since
    // otherwise the minimum would be smaller than the file.
    truncated.resize(room.size() - 10);
    Write("truncated.vhbsp", truncated);

    struct Case {
        std::string_view name;
        std::string path;
        bool ok;
        std::string error;       // exact; "{root}" is the working folder
        std::string loadedPath;  // path after the load
        // True when the metadata comes from the selected JSON itself. As the folder holds no
        // sidecar that probing could find, it also decides whether the level ends up with any
        // metadata.
        bool explicitMeta = false;
        // True when the loader goes on to look for metadata files beside the level. A document
        // that already supplied its metadata skips this, and a refused file never gets that far.
        bool metaProbed = false;
    };
    // The path column shows how far resolution went. A file that was found gets the working folder
    // in front, even if its content is then refused, while "nowhere.vhbsp" keeps the text it was
    // given.
    const Case cases[] = {
        {"level file by path", "maps/level.vhbsp", true, "Missing", "{root}/maps/level.vhbsp", false, true},
        // Without a sidecar failure the caller's text is left as it was.
        {"level document names the level beside it", "maps/doc.json", true, "stale", "{root}/maps/level.vhbsp", true,
         false},
        {"level document whose META part fails still loads", "maps/broken_meta.json", true, "Missing",
         "{root}/maps/level.vhbsp", false, true},
        {"json without vhbsp is read as a level and refused", "maps/plain.json", false,
         "Not an VHBSP1 file: '{root}/maps/plain.json'", "{root}/maps/plain.json"},
        {"empty path", "", false, "VHBSP path is empty", ""},
        {"missing file", "nowhere.vhbsp", false, "Failed to read VHBSP file: 'nowhere.vhbsp'", "nowhere.vhbsp"},
        {"wrong magic", "bad_magic.vhbsp", false, "Not an VHBSP1 file: '{root}/bad_magic.vhbsp'",
         "{root}/bad_magic.vhbsp"},
        {"version 2", "version2.vhbsp", false,
         "VHBSP parse failed: ERROR: Not an VHBSP1 file (or unsupported version).\n", "{root}/version2.vhbsp"},
        {"truncated", "truncated.vhbsp", false,
         "VHBSP parse failed: ERROR: File is truncated (bytes=" + std::to_string(truncated.size()) +
             " expectedMin=" + std::to_string(room.size()) + ")\n",
         "{root}/truncated.vhbsp"},
    };
    // One level for every case: a failure after a success must leave it empty.
    BspLevel level;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refills the level before each case, so the empty fields expected after a failure prove
        // that the failed load cleared them. Without it, a failing case that follows another
        // failure would pass on an already empty level.
        ASSERT_TRUE(level.LoadFromFile(root_ / "maps/level.vhbsp"));
        // Counted after the preparing load, which logs lines of its own. The slice taken below
        // then holds only what the case's load wrote.
        const std::size_t logBefore = LoaderLines().size();
        // The seeded text separates an untouched error from a cleared one. The document with good
        // metadata must leave "stale" in place, while a level without metadata must replace it
        // with "Missing", although both loads return true.
        std::string error = "stale";
        EXPECT_EQ(level.LoadFromFile(c.path, &error), c.ok);
        EXPECT_EQ(error, At(c.error));
        EXPECT_EQ(level.path.string(), At(c.loadedPath));
        EXPECT_EQ(level.view.valid, c.ok);
        EXPECT_EQ(level.bvh.root, -1);
        const std::vector<std::string> lines = LoaderLines();
        const std::vector<std::string> mine(lines.begin() + static_cast<std::ptrdiff_t>(logBefore), lines.end());
        // rfind with position 0 can match only at the start of a line, so a prefix quoted in the
        // middle of another message does not count.
        auto logged = [&](std::string_view prefix) {
            for (const std::string& l : mine)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        };
        if (c.ok) {
            EXPECT_EQ(level.bytes, room);
            // Compares the count read through the parsed view with the builder's own face list,
            // which never went through the file format.
            EXPECT_EQ(level.view.faceCount, RoomLevel().Build().faces.size());
        } else {
            EXPECT_TRUE(level.bytes.empty());
            EXPECT_FALSE(level.meta);
            EXPECT_FALSE(level.nav);
            EXPECT_FALSE(level.sectors);
        }
        EXPECT_EQ(level.meta.has_value(), c.explicitMeta);
        EXPECT_EQ(level.metaPath.has_value(), c.explicitMeta);
        if (c.explicitMeta) {
            EXPECT_EQ(*level.metaPath, root_ / "maps/doc.json");
            // The document's own message has to be the first one of this load.
            EXPECT_EQ(mine.front(),
                      At("VHBSP_META: loaded explicit sidecar '{root}/maps/doc.json' (from selected JSON)"));
        }
        EXPECT_EQ(logged("VHBSP_META: probing sidecar"), c.metaProbed);
        // The text is 24 bytes long and was read whole before being refused. A single line also
        // shows that no sidecar was probed after the refusal.
        if (c.path == "maps/plain.json") {
            ASSERT_EQ(mine.size(), 1u);
            EXPECT_EQ(mine[0], At("VHBSP: loaded file '{root}/maps/plain.json' (24 bytes)"));
        }
    }
}

// Fixes the full log of a load for different sets of sidecars. Metadata, navigation and sectors
// are probed in that order, each with two candidate names: the level's full file name plus a
// suffix, then its stem plus the same suffix.
TEST_F(BspLevelLoad, SidecarProbes) {
    const std::vector<std::uint8_t> room = RoomBytes();
    const std::string meta = MetaBuilder().PlayerStart({0, 0, 0}).Text();
    const std::string sectors = R"({"format":"VHS_SECTORS1","sectors":[{"id":4}]})";
    // The navigation file can be tied to a level by checksum. The unbound one and the one with the
    // room's checksum both load, and the third carries a different checksum and is refused.
    const NavFile any = RoomNav(room, NavBinding::kAnyLevel);
    const NavFile matching = RoomNav(room, NavBinding::kMatching);
    const NavFile stale = RoomNav(room, NavBinding::kStale);
    // In the message, "expected" is the checksum stored in the sidecar and "got" is that of the
    // level actually loaded, which the matching file supplies here.
    const std::string crcs =
        "expected CRC32=" + std::to_string(stale.levelCrc32) + ", got " + std::to_string(matching.levelCrc32);

    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> files;  // name in maps/ -> content
        std::vector<std::string> lines;                          // after "VHBSP: loaded file"; {d} = maps folder
        std::string error;
        bool meta, nav, sectors;
    };
    // Carries the binary navigation file in the string table used for the JSON files. Building
    // from iterators keeps zero bytes, which a C string would cut off.
    auto bytesOf = [](const NavFile& n) {
        const std::vector<std::uint8_t> b = n.Build();
        return std::string(b.begin(), b.end());
    };
    // The error text follows the last sidecar that reported one. Absent metadata gives "Missing";
    // absent navigation and sectors are only logged and leave that text alone, but the stale
    // navigation file replaces it with its checksum message. The "probe read bytes" line covers
    // the first metadata candidate only, so it says 0 in the second-candidates case although
    // x.json exists. For the broken file it says 10, the length of its text, and the parser then
    // fails at column 11.
    const Case cases[] = {
        {"no sidecar at all",
         {},
         {"VHBSP_META: probing sidecar '{d}/x.vhbsp.json' then '{d}/x.json'", "VHBSP_META: probe read bytes=0",
          "VHBSP_META: not found / not loaded (Missing)",
          "VHBSP_NAV: probing sidecar '{d}/x.vhbsp.vhnav' then '{d}/x.vhnav'",
          "VHBSP_NAV: not found / not loaded (missing)",
          "VHBSP_SECTORS: probing sidecar '{d}/x.vhbsp.sectors.json' then '{d}/x.sectors.json'",
          "VHBSP_SECTORS: not found / not loaded (missing)"},
         "Missing",
         false,
         false,
         false},
        {"first candidates",
         {{"x.vhbsp.json", meta}, {"x.vhbsp.vhnav", bytesOf(any)}, {"x.vhbsp.sectors.json", sectors}},
         {"VHBSP_META: probing sidecar '{d}/x.vhbsp.json' then '{d}/x.json'",
          "VHBSP_META: probe read bytes=" + std::to_string(meta.size()),
          "VHBSP_META: loaded '{d}/x.vhbsp.json' (from bytes)",
          "VHBSP_NAV: probing sidecar '{d}/x.vhbsp.vhnav' then '{d}/x.vhnav'", "VHBSP_NAV: loaded '{d}/x.vhbsp.vhnav'",
          "VHBSP_SECTORS: probing sidecar '{d}/x.vhbsp.sectors.json' then '{d}/x.sectors.json'",
          "VHBSP_SECTORS: loaded '{d}/x.vhbsp.sectors.json' (defs=1 mappings=0)"},
         "",
         true,
         true,
         true},
        {"second candidates",
         {{"x.json", meta}, {"x.vhnav", bytesOf(matching)}, {"x.sectors.json", sectors}},
         {"VHBSP_META: probing sidecar '{d}/x.vhbsp.json' then '{d}/x.json'", "VHBSP_META: probe read bytes=0",
          "VHBSP_META: loaded '{d}/x.json'", "VHBSP_NAV: probing sidecar '{d}/x.vhbsp.vhnav' then '{d}/x.vhnav'",
          "VHBSP_NAV: loaded '{d}/x.vhnav'",
          "VHBSP_SECTORS: probing sidecar '{d}/x.vhbsp.sectors.json' then '{d}/x.sectors.json'",
          "VHBSP_SECTORS: loaded '{d}/x.sectors.json' (defs=1 mappings=0)"},
         "",
         true,
         true,
         true},
        {"a broken first META candidate hides a valid second",
         {{"x.vhbsp.json", "{\"lights\":"}, {"x.json", meta}},
         {"VHBSP_META: probing sidecar '{d}/x.vhbsp.json' then '{d}/x.json'", "VHBSP_META: probe read bytes=10",
          "VHBSP_META: failed to parse '{d}/x.vhbsp.json' (from bytes): Failed to parse meta JSON: "
          "[json.exception.parse_error.101] parse error at line 1, column 11: syntax error while parsing value - "
          "unexpected end of input; expected '[', '{', or a literal",
          "VHBSP_NAV: probing sidecar '{d}/x.vhbsp.vhnav' then '{d}/x.vhnav'",
          "VHBSP_NAV: not found / not loaded (missing)",
          "VHBSP_SECTORS: probing sidecar '{d}/x.vhbsp.sectors.json' then '{d}/x.sectors.json'",
          "VHBSP_SECTORS: not found / not loaded (missing)"},
         "Failed to parse meta JSON: [json.exception.parse_error.101] parse error at line 1, column 11: syntax error "
         "while parsing value - unexpected end of input; expected '[', '{', or a literal",
         false,
         false,
         false},
        {"a stale navigation sidecar is left out",
         {{"x.vhbsp.vhnav", bytesOf(stale)}},
         {"VHBSP_META: probing sidecar '{d}/x.vhbsp.json' then '{d}/x.json'", "VHBSP_META: probe read bytes=0",
          "VHBSP_META: not found / not loaded (Missing)",
          "VHBSP_NAV: probing sidecar '{d}/x.vhbsp.vhnav' then '{d}/x.vhnav'",
          "VHBSP_NAV: failed to parse '{d}/x.vhbsp.vhnav' (from bytes): Nav sidecar CRC mismatch (stale?): " + crcs,
          "VHBSP_SECTORS: probing sidecar '{d}/x.vhbsp.sectors.json' then '{d}/x.sectors.json'",
          "VHBSP_SECTORS: not found / not loaded (missing)"},
         "Nav sidecar CRC mismatch (stale?): " + crcs,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the sidecars of the previous case, which would otherwise be found by the next
        // probe. The level file goes too and is written again.
        std::filesystem::remove_all(root_ / "maps");
        Write("maps/x.vhbsp", room);
        for (const auto& [name, content] : c.files) Write("maps/" + name, content);
        const std::size_t before = LoaderLines().size();
        BspLevel level;
        std::string error;
        ASSERT_TRUE(level.LoadFromFile("maps/x.vhbsp", &error));
        EXPECT_EQ(error, c.error);
        std::vector<std::string> expected{
            At("VHBSP: loaded file '{root}/maps/x.vhbsp' (" + std::to_string(room.size()) + " bytes)")};
        for (std::string line : c.lines) {
            // Expands "{d}" to "{root}/maps", which At() then turns into the real folder. The
            // search restarts from the front each time and still ends, because the replacement
            // contains no "{d}".
            for (std::size_t at; (at = line.find("{d}")) != std::string::npos;) line.replace(at, 3, "{root}/maps");
            expected.push_back(At(line));
        }
        const std::vector<std::string> lines = LoaderLines();
        // Compares whole lists, so an extra, missing or reordered line fails as well as a changed
        // one.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), expected);
        EXPECT_EQ(level.meta.has_value(), c.meta);
        EXPECT_EQ(level.metaPath.has_value(), c.meta);
        EXPECT_EQ(level.nav.has_value(), c.nav);
        EXPECT_EQ(level.navPath.has_value(), c.nav);
        EXPECT_EQ(level.sectors.has_value(), c.sectors);
        if (c.nav) {
            EXPECT_EQ(level.nav->waypoints.size(), 4u);
        }
        if (c.sectors) {
            EXPECT_EQ(level.sectors->sectors.at(0).id, 4);
        }
    }
}

// Follows one level from empty through load, tree build, move and reset. The empty level comes
// first because both calls must cope with having nothing loaded: no start is found and no tree is
// built.
TEST_F(BspLevelLoad, PlayerStartAndCollisionTree) {
    BspLevel level;
    EXPECT_FALSE(level.FindPlayerStart());
    EXPECT_FALSE(level.RebuildCollisionBvh({}));
    EXPECT_EQ(level.bvh.root, -1);
    EXPECT_TRUE(level.bvh.nodes.empty());

    Write("maps/level.vhbsp", RoomBytes());
    // The type 2 entity comes first and must be passed over. Of the two player starts the earlier
    // one wins, giving (1, 2, 3).
    Write("maps/level.json",
          MetaBuilder().Entity(R"({"type":2,"pos":[9,9,9]})").PlayerStart({1, 2, 3}).PlayerStart({4, 5, 6}).Text());
    ASSERT_TRUE(level.LoadFromFile("maps/level.vhbsp"));
    const std::optional<Vec3> start = level.FindPlayerStart();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->x, 1);
    EXPECT_EQ(start->y, 2);
    EXPECT_EQ(start->z, 3);
    EXPECT_EQ(level.bvh.root, -1);  // the load builds no tree
    EXPECT_TRUE(level.RebuildCollisionBvh({}));
    EXPECT_EQ(level.bvh.root, 0);
    // Bounds are kept per face of the level, so the two counts must stay equal.
    EXPECT_EQ(level.bvh.faceBounds.size(), level.view.faceCount);

    // Moving keeps the view over the moved bytes.
    BspLevel moved = std::move(level);
    EXPECT_TRUE(moved.view.valid);
    EXPECT_EQ(moved.view.faces, moved.bytes.data() + (moved.view.faces - moved.bytes.data()));
    // view.faces points into the level's byte buffer. Moving the vector hands over the same
    // buffer, so the pointer must still lie inside moved.bytes; a copy of the bytes would leave it
    // aimed at the old storage.
    EXPECT_GE(moved.view.faces, moved.bytes.data());
    EXPECT_LT(moved.view.faces, moved.bytes.data() + moved.bytes.size());

    moved.Reset();
    EXPECT_TRUE(moved.path.empty());
    EXPECT_FALSE(moved.view.valid);
    EXPECT_FALSE(moved.meta);
    EXPECT_EQ(moved.bvh.root, -1);
    EXPECT_TRUE(moved.bvh.faceBounds.empty());
}

// Level content is authored on Windows: "\" separates folders and names
// ignore letter case.
TEST_F(BspLevelLoad, LevelDocumentWithBackslashesAndOtherCase) {
    const std::vector<std::uint8_t> room = RoomBytes();
    Write("Maps/Sub/Level.vhbsp", room);
    Write("Maps/Sub/Level.vhnav", RoomNav(room, NavBinding::kMatching).Build());
    // The reference differs from the file on disk in both letter case and separator. The second
    // case leaves out "Maps", so it resolves only against the document's own folder.
    struct Case {
        std::string_view name;
        std::string document;
        std::string reference;
    };
    const Case cases[] = {
        {"from the working folder", "doc.json", R"(maps\SUB\level.VHBSP)"},
        {"beside the document", "Maps/other.json", R"(sub\LEVEL.vhbsp)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.document, MetaBuilder().Vhbsp(c.reference).Text());
        BspLevel level;
        std::string error;
        ASSERT_TRUE(level.LoadFromFile(c.document, &error)) << error;
        // Compares the files themselves, as the folder part of the path may be spelled
        // differently. The file name check that follows is stricter and wants the spelling on
        // disk, not that of the reference.
        EXPECT_TRUE(std::filesystem::equivalent(level.path, root_ / "Maps/Sub/Level.vhbsp")) << level.path;
        EXPECT_EQ(level.path.filename(), "Level.vhbsp");
        EXPECT_EQ(level.bytes, room);
        EXPECT_TRUE(level.meta);
        // The navigation file is found beside the resolved level, under its second candidate name.
        EXPECT_TRUE(level.nav);
    }
}

TEST_F(BspLevelLoad, ResolveAndReadHelpers) {
    Write("a/file.bin", std::string("abc"));
    Write("a/empty.bin", std::string());
    EXPECT_TRUE(ResolveExistingPath("").empty());
    EXPECT_EQ(ResolveExistingPath("a/file.bin"), "a/file.bin");
    // The result takes the spelling on disk with forward slashes, and a relative request stays
    // relative.
    EXPECT_EQ(ResolveExistingPath(R"(A\FILE.bin)"), "a/file.bin");
    EXPECT_TRUE(ResolveExistingPath("a/none.bin").empty());
    EXPECT_EQ(ReadFileBytesIfExists("a/file.bin"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    // An empty file, a folder and an empty path all give an empty vector, so the result alone
    // cannot tell them apart.
    EXPECT_TRUE(ReadFileBytesIfExists("a/empty.bin").empty());
    EXPECT_TRUE(ReadFileBytesIfExists("a").empty());  // a folder
    EXPECT_TRUE(ReadFileBytesIfExists("").empty());
}

}  // namespace
}  // namespace VantaHollow::Testing
