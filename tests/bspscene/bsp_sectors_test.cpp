/*
 * Runs the sectors sidecar parser over a table of small JSON texts, each written to the same file
 * name and read into a fresh level. A failure leaves the level without sectors and without a path,
 * while a success sets both. Values of an unsuitable kind inside an otherwise readable document do
 * not fail the parse but leave defaults in place. An absent or empty file also returns false but
 * gives no error text, which sets it apart from a broken one.
 */
#include "bspscene/bsp_sectors.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "bspscene/bsp_level.h"
#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

using BspSectors = LevelFilesTest;

TEST_F(BspSectors, EdgeCases) {
    struct Case {
        std::string_view name;
        std::optional<std::string> file;  // none: no file at all
        bool ok;
        std::string error;  // exact, or a prefix when it ends in "..."
        std::function<void(const BspSectorsSidecar&)> check;
    };
    const Case cases[] = {
        {"only an empty sectors array", R"({"sectors":[]})", true, "",
         [](const BspSectorsSidecar& s) {
             EXPECT_TRUE(s.sectors.empty());
             EXPECT_TRUE(s.objectMappings.empty());
         }},
        {"another format fails", R"({"format":"VHS_SECTORS2"})", false, "unsupported sectors format: VHS_SECTORS2",
         nullptr},
        {"a format that is no string is accepted", R"({"format":1,"sectors":[{}]})", true, "",
         [](const BspSectorsSidecar& s) {
             // An empty object is still a sector, and these are the defaults it gets.
             const BspSectorDef& d = s.sectors.at(0);
             EXPECT_EQ(d.id, -1);
             EXPECT_EQ(d.floorHeight, 0.0f);
             EXPECT_EQ(d.ceilingHeight, 3.0f);
             EXPECT_EQ(d.lightLevel, 1.0f);
         }},
        {"integer heights are taken, floating ids are not",
         R"({"format":"VHS_SECTORS1","sectors":[{"ceilingHeight":4,"id":2.5,"tag":"t","sky":true,"name":"hall"}]})",
         true, "",
         [](const BspSectorsSidecar& s) {
             const BspSectorDef& d = s.sectors.at(0);
             EXPECT_EQ(d.ceilingHeight, 4.0f);
             // 2.5 is not truncated to 2. Like the string given for the tag, it leaves the
             // default.
             EXPECT_EQ(d.id, -1);
             EXPECT_EQ(d.tag, 0);
             EXPECT_TRUE(d.sky);
             EXPECT_EQ(d.name, "hall");
         }},
        {"negative face ranges and missing sector ids keep defaults",
         R"({"objectMappings":[{"firstFace":-3,"numFaces":5,"objectIndex":2}]})", true, "",
         [](const BspSectorsSidecar& s) {
             const BspSectorObjectMapping& m = s.objectMappings.at(0);
             // -3 is not wrapped into a huge unsigned number. Only this field falls back, and
             // numFaces keeps its 5.
             EXPECT_EQ(m.firstFace, 0u);
             EXPECT_EQ(m.numFaces, 5u);
             EXPECT_EQ(m.sectorId, -1);
             EXPECT_EQ(m.objectIndex, 2);
         }},
        {"elements that are no objects are skipped", R"({"sectors":["x",{"id":1},3,{"id":2}],"objectMappings":5})",
         true, "",
         [](const BspSectorsSidecar& s) {
             // Skipped elements leave no gap: the object with id 2 is fourth in the file and
             // second in the result.
             ASSERT_EQ(s.sectors.size(), 2u);
             EXPECT_EQ(s.sectors[1].id, 2);
         }},
        {"an empty file counts as missing", "", false, "", nullptr},
        {"no file", std::nullopt, false, "", nullptr},
        {"root not an object", "[]", false, "sectors sidecar root must be object", nullptr},
        {"not JSON", "{", false, "[json.exception.parse_error.101]...", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = root_ / "s.sectors.json";
        // The cases share one file name, so without this the case with no file would read the text
        // of the case before it.
        std::filesystem::remove(path);
        if (c.file) Write("s.sectors.json", *c.file);
        BspLevel level;
        std::string error;
        EXPECT_EQ(ParseSectorsSidecar(level, path, error), c.ok);
        if (c.error.ends_with("...")) {
            // Drops the three dots and checks that the error starts with the rest, so the JSON
            // library's further wording does not matter.
            EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << error;
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(level.sectors.has_value(), c.ok);
        EXPECT_EQ(level.sectorsPath.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*level.sectorsPath, path);
            c.check(*level.sectors);
        }
    }
    // Only the first case loads zero sectors and zero mappings, so this log line must come from
    // it.
    EXPECT_NE(LogText().find("VHBSP_SECTORS: loaded '" + (root_ / "s.sectors.json").string() + "' (defs=0 mappings=0)"),
              std::string::npos);
}

}  // namespace
}  // namespace VantaHollow::Testing
