/*
 * Feeds JSON documents, as text and as files, to the scene metadata reader and compares the
 * resulting BspSceneMeta, or the error string, with what is expected. Most of the rules sit in one
 * table: a row holds a document, the error prefix it should give and a check to run on the parsed
 * result. The table loop goes through Parse, which hands the text to ParseBspMeta as bytes. The
 * file tests write under the fixture's root_ first, then read by relative path, so they also cover
 * name lookup and the difference between a missing file and an empty one.
 */
#include "bspscene/bsp_meta.h"

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/bspscene/level_test_support.h"

namespace VantaHollow::Testing {
namespace {

// The span views the characters of text without copying them, so the text must outlive the call.
// The error pointer is passed straight through and may be null, as the order test below does.
std::optional<BspSceneMeta> Parse(std::string_view text, std::string* error) {
    return ParseBspMeta(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

// Compares exactly, with no tolerance, so it suits components that a float holds exactly, such as
// 0.5 or small integers. The EXPECT macros let a wrong x be reported together with a wrong y or z.
void ExpectVec(Vec3 v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// Start of the message for documents rejected while parsing. Detail follows it, so the tests
// compare the prefix and leave the rest open. Valid JSON whose root is an array gets a different
// message.
constexpr std::string_view kFails = "Failed to parse meta JSON: ";

TEST(BspMetaDocument, EdgeCases) {
    // A row with an empty errorPrefix needs a check, because the loop calls it unconditionally and
    // an empty std::function throws. Rows that expect a failure can leave it null, as that branch
    // never calls it.
    struct Case {
        std::string_view name;
        std::string json;
        std::string_view errorPrefix;  // empty: the document is accepted
        std::function<void(const BspSceneMeta&)> check;
    };
    const Case cases[] = {
        {"render shadows that are no object hide the root's", R"({"render":{"shadows":5},"shadows":{"enabled":true}})",
         "", [](const BspSceneMeta& m) { EXPECT_FALSE(m.shadows); }},
        {"shadows under render, usable aliases",
         R"({"render":{"shadow":{"enabled":"yes","shadowMapEnabled":true,"mapSize":2048,"lightDirWorld":[1],"lightDir":[0,1,0]}}})",
         "",
         [](const BspSceneMeta& m) {
             // An ASSERT inside a lambda returns from the lambda alone. It keeps the empty
             // optional from being dereferenced while the table loop carries on with the next row.
             ASSERT_TRUE(m.shadows);
             // The string "yes" is no usable value for enabled, so the true comes from
             // shadowMapEnabled.
             EXPECT_EQ(m.shadows->enabled, true);
             EXPECT_EQ(m.shadows->mapSize, 2048);
             // lightDirWorld has one element and is passed over; the direction comes from
             // lightDir.
             ASSERT_TRUE(m.shadows->lightDir);
             ExpectVec(*m.shadows->lightDir, 0, 1, 0);
             // A key that is absent leaves the optional empty, so a reader can tell "not given"
             // from a given number.
             EXPECT_FALSE(m.shadows->strength);
         }},
        {"root sky fills the sky dome", R"({"sky":{"texture":"sky.png","segments":12}})", "",
         [](const BspSceneMeta& m) {
             // A root-level sky object lands in the same skydome member as a skydome object; its
             // texture key becomes texturePath and segments becomes slices.
             ASSERT_TRUE(m.skydome);
             EXPECT_EQ(m.skydome->texturePath, "sky.png");
             EXPECT_EQ(m.skydome->slices, 12);
         }},
        {"skydome wins over sky", R"({"skydome":{"rings":3},"sky":{"rings":9}})", "",
         [](const BspSceneMeta& m) { EXPECT_EQ(m.skydome->rings, 3); }},
        {"fog under render, else at the root", R"({"render":{},"fog":{"fogEnabled":true,"inScattering":0.5}})", "",
         [](const BspSceneMeta& m) {
             // The render object exists but has no fog key, so the lookup goes on to the root.
             // This differs from the first row, where a render.shadows of the wrong type stops the
             // search.
             ASSERT_TRUE(m.fog);
             EXPECT_EQ(m.fog->enabled, true);
             EXPECT_EQ(m.fog->inscatter, 0.5f);
         }},
        {"a light with a string intensity fails", R"({"lights":[{"intensity":"bright"}]})", kFails, nullptr},
        {"a light with a string color keeps white", R"({"lights":[{"color":"red","intensity":true}]})", "",
         [](const BspSceneMeta& m) {
             ExpectVec(m.lights.at(0).colorDiffuse, 1, 1, 1);
             // The boolean intensity is accepted and ends as 1, whereas the string intensity in
             // the row above rejects the whole document.
             EXPECT_EQ(m.lights[0].intensity, 1.0f);
         }},
        {"a light dir of two elements is no dir and hides direction",
         R"({"lights":[{"dir":[0,0],"direction":[1,0,0],"radius":3}]})", "",
         [](const BspSceneMeta& m) {
             // The key dir is present, so direction is not consulted even though dir is too short.
             // The light keeps the default downward vector, and hasDir stays false to tell that
             // default from an authored one.
             ExpectVec(m.lights.at(0).dir, 0, -1, 0);
             EXPECT_FALSE(m.lights[0].hasDir);
             EXPECT_EQ(m.lights[0].range, 3.0f);
         }},
        {"a material without id is skipped", R"({"materials":[{"name":"a"},{"id":4,"diffuse":[0.5,0.5,0.5]}]})", "",
         [](const BspSceneMeta& m) {
             // The size is asserted before indexing: the entry without an id is dropped, so index
             // 0 is the second element of the JSON array.
             ASSERT_EQ(m.materials.size(), 1u);
             EXPECT_EQ(m.materials[0].id, 4u);
             ExpectVec(m.materials[0].colorDiffuse, 0.5f, 0.5f, 0.5f);
         }},
        {"a material with a string id fails", R"({"materials":[{"id":"4"}]})", kFails, nullptr},
        {"movement controller ids sorted, unique, non-negative",
         R"({"entities":[{"movementControllerIds":[7,3,3,-1,"x"]}]})", "",
         [](const BspSceneMeta& m) {
             // From 7, 3, 3, -1, "x" the negative number and the string are dropped, the double 3
             // collapses to one, and the rest is sorted to 3, 7.
             EXPECT_EQ(m.entities.at(0).movementControllerIds, (std::vector<int32_t>{3, 7}));
             // With no single id in the document, the first entry of the sorted list fills it.
             EXPECT_EQ(m.entities[0].movementControllerId, 3);
         }},
        {"movementController read when movementControllerId is negative",
         R"({"entities":[{"movementControllerId":-4,"movementController":6,"movementControllerIds":[2]}]})", "",
         [](const BspSceneMeta& m) { EXPECT_EQ(m.entities.at(0).movementControllerId, 6); }},
        {"sound cooldown below 1 is 0, a floating value is ignored",
         R"({"entities":[{"soundCooldownMs":-50},{"soundCooldownMs":250.5},{"soundCooldownMs":250}]})", "",
         [](const BspSceneMeta& m) {
             EXPECT_EQ(m.entities.at(0).soundCooldownMs, 0);
             // 250.5 is not rounded or cut to 250; the field stays 0 as if the key were absent.
             EXPECT_EQ(m.entities.at(1).soundCooldownMs, 0);
             EXPECT_EQ(m.entities.at(2).soundCooldownMs, 250);
         }},
        {"castsShadow wins over castShadow", R"({"entities":[{"castShadow":false,"castsShadow":true}]})", "",
         [](const BspSceneMeta& m) { EXPECT_TRUE(m.entities.at(0).castShadow); }},
        {"duration replaces durationSeconds", R"({"movementControllers":[{"durationSeconds":2,"duration":5}]})", "",
         [](const BspSceneMeta& m) { EXPECT_EQ(m.movementControllers.at(0).durationSeconds, 5.0f); }},
        {"controllers without id are all 1", R"({"movementControllers":[{},{"name":"b"}]})", "",
         [](const BspSceneMeta& m) {
             ASSERT_EQ(m.movementControllers.size(), 2u);
             // Missing ids are not numbered by position, so two controllers can share id 1 and
             // both are kept.
             EXPECT_EQ(m.movementControllers[0].id, 1);
             EXPECT_EQ(m.movementControllers[1].id, 1);
             EXPECT_EQ(m.movementControllers[1].mode, "lerp");
         }},
        {"a pos of two elements keeps the origin", R"({"entities":[{"pos":[1,2]}]})", "",
         [](const BspSceneMeta& m) { ExpectVec(m.entities.at(0).pos, 0, 0, 0); }},
        {"a pos with a string element fails", R"({"entities":[{"pos":[1,"2",3]}]})", kFails, nullptr},
        {"a pos with a boolean element is read", R"({"entities":[{"pos":[1,true,3,9]}]})", "",
         [](const BspSceneMeta& m) { ExpectVec(m.entities.at(0).pos, 1, 1, 3); }},
        {"entity elements that are no objects are skipped", R"({"entities":[5,"x",{"kind":"prop"}]})", "",
         [](const BspSceneMeta& m) {
             ASSERT_EQ(m.entities.size(), 1u);
             EXPECT_EQ(m.entities[0].kind, "prop");
             // From here on the values are defaults, since the document gives the kind alone. A
             // controller id of -1 stands for no controller.
             EXPECT_TRUE(m.entities[0].visible);
             EXPECT_TRUE(m.entities[0].triggerOnExit);
             EXPECT_EQ(m.entities[0].movementControllerId, -1);
         }},
        {"strict uint cuts floats toward zero and saturates",
         R"({"entities":[{"type":2.9},{"type":1e20},{"type":-5.5},{"type":true},{"paramA":-1}]})", "",
         [](const BspSceneMeta& m) {
             // The conversions differ by JSON type: 2.9 is cut to 2, 1e20 stops at the largest
             // 32-bit value, -5.5 stops at 0 and true becomes 1.
             EXPECT_EQ(m.entities.at(0).type, 2u);
             EXPECT_EQ(m.entities.at(1).type, 4294967295u);
             EXPECT_EQ(m.entities.at(2).type, 0u);
             EXPECT_EQ(m.entities.at(3).type, 1u);
             // A negative integer wraps modulo 2^32, so -1 becomes 4294967295, unlike the negative
             // float above, which becomes 0.
             EXPECT_EQ(m.entities.at(4).paramA, 4294967295u);
         }},
        {"a null strict value fails", R"({"entities":[{"type":null}]})", kFails, nullptr},
        {"halfSize and fogOverride stand in when the first key gives nothing",
         R"({"entities":[{"halfExtents":[1],"halfSize":[1,2,3],"fog":7,"fogOverride":{"density":0.1},"feather":0.5}]})",
         "",
         [](const BspSceneMeta& m) {
             const BspMetaEntity& e = m.entities.at(0);
             // halfExtents has one element instead of three, so halfSize supplies the vector;
             // likewise the number under fog gives way to the fogOverride object.
             ASSERT_TRUE(e.halfExtents);
             ExpectVec(*e.halfExtents, 1, 2, 3);
             ASSERT_TRUE(e.fogOverride);
             EXPECT_EQ(e.fogOverride->density, 0.1f);
             EXPECT_EQ(e.feather, 0.5f);
         }},
        {"int fields take integers only", R"({"entities":[{"doorTag":2.5,"keyTag":7,"scale":"big","yOffset":1}]})", "",
         [](const BspSceneMeta& m) {
             // 2.5 is not cut to 2 here, unlike the strict unsigned fields; doorTag keeps its 0.
             // The float field yOffset does accept the integer 1.
             EXPECT_EQ(m.entities.at(0).doorTag, 0);
             EXPECT_EQ(m.entities[0].keyTag, 7);
             EXPECT_EQ(m.entities[0].scale, 1.0f);
             EXPECT_EQ(m.entities[0].yOffset, 1.0f);
         }},
        {"root not an object", "[1,2]", "Meta JSON is not an object", nullptr},
        {"empty document", "", kFails, nullptr},
        {"comments are not allowed", "{/* no */}", kFails, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value left over from before the call, so that a successful parse is shown to clear the
        // string.
        std::string error = "stale";
        const std::optional<BspSceneMeta> meta = Parse(c.json, &error);
        if (c.errorPrefix.empty()) {
            // An ASSERT here ends the whole test, so the rows after a wrongly rejected document do
            // not run.
            ASSERT_TRUE(meta) << error;
            EXPECT_EQ(error, "");
            c.check(*meta);
        } else {
            EXPECT_FALSE(meta);
            // rfind with position 0 can match at the start only, which makes it a starts-with
            // test.
            EXPECT_EQ(error.rfind(c.errorPrefix, 0), 0u) << error;
            // Parse failures must carry some detail after the prefix.
            if (c.errorPrefix == kFails) {
                EXPECT_GT(error.size(), kFails.size());
            }
        }
    }
}

TEST(BspMetaDocument, FormatAndOrderAreKept) {
    // The null error pointer is deliberate: a caller that does not want the message may leave it
    // out. The format string is arbitrary and is kept as it stands.
    const std::optional<BspSceneMeta> meta = Parse(
        R"({"format":"anything","lights":[{"kind":"a"},{"kind":"b"}],"entities":[{"source":"x"},{"source":"y"}]})",
        nullptr);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->format, "anything");
    EXPECT_EQ(meta->lights.at(1).kind, "b");
    EXPECT_EQ(meta->entities.at(1).source, "y");
}

using BspMetaFile = LevelFilesTest;

TEST_F(BspMetaFile, ReadWithStatus) {
    Write("meta/ok.json", std::string(R"({"format":"f"})"));
    Write("meta/empty.json", std::string());
    // A directory whose name looks like a metadata file must be reported as missing, not opened.
    std::filesystem::create_directories(root_ / "meta/folder.json");
    std::string error;
    ASSERT_TRUE(ReadBspMetaFile("meta/ok.json", &error));
    // Backslashes and a different letter case still find meta/ok.json, so lookup does not depend
    // on the spelling used in the path.
    const std::optional<BspSceneMeta> otherSpelling = ReadBspMetaFile(R"(META\OK.json)", &error);
    ASSERT_TRUE(otherSpelling) << error;
    EXPECT_EQ(otherSpelling->format, "f");
    EXPECT_FALSE(ReadBspMetaFile("meta/none.json", &error));
    EXPECT_EQ(error, "Missing");
    EXPECT_FALSE(ReadBspMetaFile("meta/folder.json", &error));
    EXPECT_EQ(error, "Missing");
    // The empty file exists, so reading it succeeds and the failure comes from parsing; hence the
    // parse prefix and not "Missing".
    EXPECT_FALSE(ReadBspMetaFile("meta/empty.json", &error));
    EXPECT_EQ(error.rfind(kFails, 0), 0u) << error;

    // Both outputs start filled, to show that reading an empty file clears the bytes and the
    // detail.
    std::vector<std::uint8_t> bytes{1, 2};
    std::string detail = "x";
    // Status 0 means the file was read, even with no content; 1 means it was not found, and detail
    // then names the reason.
    EXPECT_EQ(ReadFileWithStatus("meta/empty.json", bytes, &detail), 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(detail, "");
    EXPECT_EQ(ReadFileWithStatus("meta/none.json", bytes, &detail), 1);
    EXPECT_EQ(detail, "Missing");
}

}  // namespace
}  // namespace VantaHollow::Testing
