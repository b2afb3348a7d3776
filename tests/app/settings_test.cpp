/*
 * Checks how Game::Settings turns a JSON file into typed fields and back, and how Json::Object
 * converts single values. Loading parses the text into a document and then fills the fields from
 * it, with a default for what is absent or of the wrong type; saving puts the fields back into
 * that same document, so keys without a field survive the round trip. A path whose text failed to
 * parse is refused by later saves until it loads successfully. Tests that touch the disk work in
 * their own temporary folder, but the last one also changes the process-wide working directory and
 * the global settings, so it has to put the directory back.
 */
#include "app/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services_test_util.h"

namespace {

using vh::test::LogCapture;
using vh::test::ReadFile;
using vh::test::TempDir;
using vh::test::WriteFile;

constexpr int kIntMax = std::numeric_limits<int>::max();
// Serves two cases below: the result when the low 32 bits of 2147483648 are kept, and the floor at
// which a large negative real saturates.
constexpr int kIntMin = std::numeric_limits<int>::min();

// Table test: each row's text is written to disk, loaded into a fresh Settings and handed to that
// row's check. A key the row leaves out therefore shows its read default, not a value from the row
// before.
TEST(Settings, ReadsTypedKeysFromFile) {
    struct Case {
        std::string_view name;
        std::string_view file;
        std::function<void(const Game::Settings&)> check;
    };
    const Case cases[] = {
        {"empty object gives every read default", "{}",
         [](const Game::Settings& s) {
             // 800 and 600 come from reading a document that lacks the keys. An object that was
             // never loaded holds 0 for both, so the two sets of defaults must not be confused.
             EXPECT_EQ(s.windowWidth, 800);
             EXPECT_EQ(s.windowHeight, 600);
             EXPECT_EQ(s.videoMode, 2);
             EXPECT_EQ(s.shadowMapSize, 1024);
             EXPECT_EQ(s.blobShadowRadius, 0.85f);
             EXPECT_EQ(s.shadowLightDirFwd, -0.35f);
             EXPECT_TRUE(s.vSync);
             EXPECT_FALSE(s.propAlphaTestEnabled);
             EXPECT_EQ(s.logFile, "VantaHollow_Log.txt");
             EXPECT_EQ(s.textureQuality, "high");
             EXPECT_TRUE(s.assetPacks.empty());
         }},
        {"values of the right type are taken",
         R"({"windowWidth": 1280, "masterVolume": 0.5, "vSync": false, "logFile": "run.txt",
           "assetPacks": ["a.vhads", "b.vhads"], "debugShadowTestScene": true})",
         [](const Game::Settings& s) {
             EXPECT_EQ(s.windowWidth, 1280);
             EXPECT_EQ(s.masterVolume, 0.5f);
             EXPECT_FALSE(s.vSync);
             EXPECT_EQ(s.logFile, "run.txt");
             EXPECT_EQ(s.assetPacks, (std::vector<std::string>{"a.vhads", "b.vhads"}));
             EXPECT_TRUE(s.debugShadowTestScene);
         }},
        {"booleans accept only JSON booleans", R"({"vSync": 0, "shadowMapEnabled": "false", "propMeshLodDebug": 1})",
         [](const Game::Settings& s) {
             // The default here is true and the file holds 0, so a conversion from number to
             // boolean would show up as false. The third key works the other way round: 1 against
             // a default of false.
             EXPECT_TRUE(s.vSync);
             EXPECT_TRUE(s.shadowMapEnabled);
             EXPECT_FALSE(s.propMeshLodDebug);
         }},
        {"wrong types give the default",
         R"({"windowWidth": "1024", "masterVolume": [1], "logFile": 5, "textureQuality": null, "msaaSamples": {}})",
         [](const Game::Settings& s) {
             // The text "1024" is not parsed as a number; a string in an int field counts as a
             // wrong type and gives 800.
             EXPECT_EQ(s.windowWidth, 800);
             EXPECT_EQ(s.masterVolume, 1.0f);
             EXPECT_EQ(s.logFile, "VantaHollow_Log.txt");
             EXPECT_EQ(s.textureQuality, "high");
             EXPECT_EQ(s.msaaSamples, 0);
         }},
        {"reals into ints truncate toward zero", R"({"targetFPS": 59.9, "msaaSamples": -3.7})",
         [](const Game::Settings& s) {
             EXPECT_EQ(s.targetFPS, 59);
             // Rounding down would give -4 here; dropping the fraction gives -3.
             EXPECT_EQ(s.msaaSamples, -3);
         }},
        {"a boolean into an int is 0 or 1", R"({"shadowMapSize": true, "msaaSamples": false})",
         [](const Game::Settings& s) {
             // A boolean is not a wrong type for an int: true becomes 1 instead of falling back to
             // the default of 1024.
             EXPECT_EQ(s.shadowMapSize, 1);
             EXPECT_EQ(s.msaaSamples, 0);
         }},
        {"integers into ints keep their low 32 bits",
         R"({"windowWidth": 4294967297, "windowHeight": -4294967295, "videoMode": 2147483648})",
         [](const Game::Settings& s) {
             // 4294967297 is 2^32 + 1 and -4294967295 is -2^32 + 1, so both leave 1 in the low 32
             // bits. 2147483648 is 2^31, which sets only the sign bit and reads as the smallest
             // int.
             EXPECT_EQ(s.windowWidth, 1);
             EXPECT_EQ(s.windowHeight, 1);
             EXPECT_EQ(s.videoMode, kIntMin);
         }},
        {"reals beyond the int range saturate",
         R"({"windowWidth": 1e300, "windowHeight": -1e300, "targetFPS": 3000000000.5})",
         [](const Game::Settings& s) {
             EXPECT_EQ(s.windowWidth, kIntMax);
             EXPECT_EQ(s.windowHeight, kIntMin);
             // 3000000000.5 is above 2147483647 and stops there. The same magnitude written as an
             // integer would wrap instead, because integers and reals take different conversions.
             EXPECT_EQ(s.targetFPS, kIntMax);
         }},
        {"numbers and booleans widen into floats",
         R"({"masterVolume": 2, "sfxVolume": true, "shadowDistance": 16777217, "shadowOrthoHalfSize": 1e300})",
         [](const Game::Settings& s) {
             EXPECT_EQ(s.masterVolume, 2.0f);  // volumes are not clamped here
             EXPECT_EQ(s.sfxVolume, 1.0f);
             // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it rounds to the
             // even neighbour 16777216. 1e300 exceeds the largest float and becomes infinity, with
             // no clamp.
             EXPECT_EQ(s.shadowDistance, 16777216.0f);
             EXPECT_EQ(s.shadowOrthoHalfSize, std::numeric_limits<float>::infinity());
         }},
        {"occlusion values are clamped",
         R"({"propOcclusionCullDepthBias": 0.5, "worldOcclusionCullDepthBias": -1,
           "propOcclusionCullMinScreenArea": 3, "worldOcclusionCullMinScreenArea": -0.5, "shadowStrength": 7})",
         [](const Game::Settings& s) {
             // The depth bias stops at 0.25 while the screen area may go up to 1, so 0.5 is cut
             // here and 3 is cut to 1 below. Negative input ends at 0.
             EXPECT_EQ(s.propOcclusionCullDepthBias, 0.25f);
             EXPECT_EQ(s.worldOcclusionCullDepthBias, 0.0f);
             EXPECT_EQ(s.propOcclusionCullMinScreenArea, 1.0f);
             EXPECT_EQ(s.worldOcclusionCullMinScreenArea, 0.0f);
             EXPECT_EQ(s.shadowStrength, 7.0f);  // only the four are clamped
         }},
        {"an asset pack list with a non-string reads as empty", R"({"assetPacks": ["a.vhads", 1]})",
         [](const Game::Settings& s) { EXPECT_TRUE(s.assetPacks.empty()); }},
        {"text after the first value is ignored", R"({"windowWidth": 1024} and then some)",
         [](const Game::Settings& s) { EXPECT_EQ(s.windowWidth, 1024); }},
        {"a top-level array loads and reads every default", "[1, 2, 3]",
         [](const Game::Settings& s) { EXPECT_EQ(s.windowWidth, 800); }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row reuses this one path; WriteFile truncates, so nothing of a longer earlier text
        // remains.
        const std::string path = dir.File("game_settings.json");
        WriteFile(path, std::string(c.file));
        Game::Settings s;
        // A failed ASSERT returns from the whole test, so the rows after it do not run.
        ASSERT_TRUE(s.load(path.c_str()));
        c.check(s);
    }
}

TEST(Settings, NeverLoadedKeepsConstructorValues) {
    Game::Settings s;
    EXPECT_EQ(s.windowWidth, 0);
    EXPECT_EQ(s.windowHeight, 0);
    EXPECT_EQ(s.videoMode, 2);
    // The document stays null until something is loaded, which differs from an empty object.
    EXPECT_TRUE(s.document().is_null());
}

TEST(Settings, MissingOrNullPathFailsQuietly) {
    TempDir dir;
    LogCapture log;
    Game::Settings s;
    EXPECT_FALSE(s.load(dir.File("absent.json").c_str()));
    EXPECT_FALSE(s.load(nullptr));
    EXPECT_FALSE(s.saveToFile(nullptr));
    EXPECT_EQ(s.windowWidth, 0);  // fields untouched by a failed load
    // Both streams are joined so that one comparison proves neither received a line.
    EXPECT_EQ(log.Out() + log.Err(), "");
}

// Full round trip: five keys without a typed field, plus one typed key out of range, go in; the
// saved text is then checked for content, order and number format.
TEST(Settings, SaveWritesEveryKeyInByteOrderAndKeepsUnknownKeys) {
    TempDir dir;
    const std::string path = dir.File("game_settings.json");
    WriteFile(path, R"({"zeta": [1, {"b": 2}], "Alpha": "x", "startupBytecode": "scripts/other.vhbc",
                      "_under": null, "\u00e9t\u00e9": true, "propOcclusionCullDepthBias": 0.5})");
    Game::Settings s;
    ASSERT_TRUE(s.load(path.c_str()));
    ASSERT_TRUE(s.save(path.c_str()));

    const std::string text = ReadFile(path);
    nlohmann::json saved = nlohmann::json::parse(text);
    EXPECT_EQ(saved["zeta"], nlohmann::json::parse(R"([1, {"b": 2}])"));
    EXPECT_EQ(saved["startupBytecode"], "scripts/other.vhbc");
    EXPECT_TRUE(saved["_under"].is_null());
    // The out-of-range depth bias is a typed key and so belongs to the 55. Adding or removing a
    // typed key changes that number.
    EXPECT_EQ(saved.size(), 55u + 5u);  // every typed key but the empty assetPacks, and the five unknown ones
    EXPECT_FALSE(saved.contains("assetPacks"));

    // Keys appear in the text in byte-wise order: upper case before "_", before
    // lower case, before the non-ASCII key.
    std::vector<size_t> positions;
    // items() walks the parsed object in its sorted key order, so the positions rise only if the
    // text has the same order. The newline and four spaces tie the match to top-level members; the
    // "b" nested inside "zeta" is indented further.
    for (const auto& [key, value] : saved.items()) positions.push_back(text.find("\n    \"" + key + "\": "));
    // This has to come before the order check: npos is the largest size_t, so a missing last key
    // would still look sorted.
    for (size_t i = 0; i < positions.size(); ++i) ASSERT_NE(positions[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_LT(text.find("\"Alpha\""), text.find("\"_under\""));
    EXPECT_LT(text.find("\"_under\""), text.find("\"blobShadowLift\""));
    EXPECT_LT(text.find("\"zeta\""), text.find("\"\xC3\xA9t\xC3\xA9\""));  // UTF-8, not escaped

    // Reals are the widened floats; whole values keep their ".0"; the clamped
    // value is what goes back.
    EXPECT_NE(text.find("\"blobShadowRadius\": 0.8500000238418579,"), std::string::npos);
    EXPECT_NE(text.find("\"masterVolume\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"shadowDistance\": 60.0,"), std::string::npos);
    EXPECT_NE(text.find("\"targetFPS\": 60,"), std::string::npos);
    EXPECT_NE(text.find("\"propOcclusionCullDepthBias\": 0.25,"), std::string::npos);
    EXPECT_EQ(text.back(), '}');  // no trailing newline

    Game::Settings again;
    ASSERT_TRUE(again.load(path.c_str()));
    // Writing 0.85f as 0.8500000238418579 keeps enough digits for the exact same float to come
    // back, hence the equality without a tolerance.
    EXPECT_EQ(again.blobShadowRadius, 0.85f);
    EXPECT_EQ(again.propOcclusionCullDepthBias, 0.25f);
}

TEST(Settings, AssetPacksAreWrittenOnlyWhenNotEmpty) {
    struct Case {
        std::string_view name;
        std::string_view file;
        // Assigned to the field after loading, in place of whatever was read.
        std::vector<std::string> packs;
        std::string_view savedMember;  // empty: no member in the saved file
    };
    const Case cases[] = {
        {"an empty list is not written", "{}", {}, ""},
        {"an unreadable member stays as it was", R"({"assetPacks": ["a.vhads", 1]})", {}, R"(["a.vhads", 1])"},
        {"a non-empty list replaces the member",
         R"({"assetPacks": 5})",
         {"x.vhads", "y.vhads"},
         R"(["x.vhads", "y.vhads"])"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("game_settings.json");
        WriteFile(path, std::string(c.file));
        Game::Settings s;
        ASSERT_TRUE(s.load(path.c_str()));
        // In the second row this assigns the empty list that loading already produced. Saving
        // skips an empty list, so the member in the document is left alone, mixed types included.
        s.assetPacks = c.packs;
        ASSERT_TRUE(s.save(path.c_str()));
        nlohmann::json saved = nlohmann::json::parse(ReadFile(path));
        if (c.savedMember.empty()) {
            EXPECT_FALSE(saved.contains("assetPacks"));
        } else {
            EXPECT_EQ(saved["assetPacks"], nlohmann::json::parse(c.savedMember));
        }
    }
}

TEST(Settings, FileThatFailsToParseIsNeverOverwritten) {
    TempDir dir;
    const std::string path = dir.File("game_settings.json");
    // Cut off inside the array: two members are complete and the third is not.
    const std::string broken = "{\"windowWidth\": 1024, \"videoMode\": 0, \"msaaSamples\": [1, 2,";
    WriteFile(path, broken);
    LogCapture log;

    Game::Settings s;
    EXPECT_FALSE(s.load(path.c_str()));
    EXPECT_EQ(s.windowWidth, 0);  // a failed load reads nothing...
    EXPECT_NE(log.Out().find("Failed to open " + path + " with error "), std::string::npos);

    s.readFromJson();  // ...but the keys parsed before the error are there to read
    EXPECT_EQ(s.windowWidth, 1024);
    EXPECT_EQ(s.videoMode, 0);
    // Absent from the broken text, so reading fills in 600 where the failed load had left the
    // constructor's 0.
    EXPECT_EQ(s.windowHeight, 600);
    EXPECT_EQ(s.msaaSamples, 0);

    EXPECT_FALSE(s.save(path.c_str()));
    Game::Settings global;
    // The refusal has to travel with the assignment; otherwise a copy could overwrite the user's
    // damaged file with mostly defaults.
    global = s;  // the copy the application core keeps refuses as well
    EXPECT_FALSE(global.save(path.c_str()));
    // The extra "." makes the string differ, so a plain text comparison of paths would miss the
    // match.
    EXPECT_FALSE(global.save((dir.path / "." / "game_settings.json").c_str()));  // same file, other spelling
    EXPECT_EQ(ReadFile(path), broken);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_NE(log.Err().find("[ERROR] Not writing " + path), std::string::npos);

    // Other files are still written.
    EXPECT_TRUE(global.save(dir.File("elsewhere.json").c_str()));

    // Once the user has mended the file and it loads, it is ours to save again.
    WriteFile(path, R"({"windowWidth": 640})");
    // A successful load of the path is what lifts the refusal.
    ASSERT_TRUE(global.load(path.c_str()));
    EXPECT_TRUE(global.save(path.c_str()));
    EXPECT_EQ(nlohmann::json::parse(ReadFile(path))["windowWidth"], 640);
}

TEST(Settings, SaveReplacesTheFileWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.File("game_settings.json");
    WriteFile(path, R"({"windowWidth": 1024, "keep": "me"})");
    Game::Settings s;
    ASSERT_TRUE(s.load(path.c_str()));
    const std::string before = ReadFile(path);
    LogCapture log;

    // A string that is not UTF-8 fails serialisation before the file is touched.
    s.logFile = "bad\xFF.txt";
    // The byte 0xFF never occurs in valid UTF-8, so the JSON library refuses to serialise the
    // string.
    EXPECT_FALSE(s.save(path.c_str()));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_NE(log.Out().find("Failed to write " + path + " with error "), std::string::npos);

    // A folder that does not exist: false, nothing created.
    s.logFile = "ok.txt";
    const std::string missing = dir.File("no/such/dir/game_settings.json");
    EXPECT_FALSE(s.save(missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A target that cannot be replaced (a non-empty folder): the old one stays,
    // no temporary file is left behind.
    const std::string folder = dir.File("taken");
    std::filesystem::create_directories(folder + "/inside");
    EXPECT_FALSE(s.save(folder.c_str()));
    // The inner folder still being there shows that the target was neither removed nor emptied
    // during the attempt.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));

    // The failed saves leave the object usable: the same document, still holding "keep", is now
    // written.
    ASSERT_TRUE(s.save(path.c_str()));
    nlohmann::json saved = nlohmann::json::parse(ReadFile(path));
    EXPECT_EQ(saved["keep"], "me");
    EXPECT_EQ(saved["logFile"], "ok.txt");
    std::vector<std::string> leftovers;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) leftovers.push_back(e.path().filename());
    // Directory iteration has no defined order. Comparing the full listing also catches a leftover
    // temporary file under a name other than ".tmp".
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{"game_settings.json", "taken"}));
}

TEST(Settings, SaveThroughASymbolicLinkUpdatesTheFileItPointsTo) {
    TempDir dir;
    const std::string real = dir.File("real.json");
    const std::string link = dir.File("game_settings.json");
    WriteFile(real, "{}");
    std::filesystem::create_symlink(real, link);
    Game::Settings s;
    ASSERT_TRUE(s.load(link.c_str()));
    s.windowWidth = 321;
    ASSERT_TRUE(s.save(link.c_str()));
    // Renaming a new file over the link itself would turn it into a regular file and leave
    // real.json at "{}"; the two checks together rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(nlohmann::json::parse(ReadFile(real))["windowWidth"], 321);
}

TEST(Settings, SavingADocumentThatIsNotAnObjectReplacesIt) {
    TempDir dir;
    const std::string path = dir.File("game_settings.json");
    WriteFile(path, "[1, 2, 3]");
    Game::Settings s;
    ASSERT_TRUE(s.load(path.c_str()));
    LogCapture log;
    ASSERT_TRUE(s.save(path.c_str()));
    // The capture starts after the load, so this message comes from the save, which names the type
    // it is replacing.
    EXPECT_NE(log.Err().find("array"), std::string::npos);
    nlohmann::json saved = nlohmann::json::parse(ReadFile(path));
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["windowWidth"], 800);
}

TEST(JsonObject, TypedAccessorsOnDocumentOnlyKeys) {
    Json::Object doc;
    EXPECT_EQ(doc.get("scriptsEnabled", true), true);  // null document: defaults
    ASSERT_TRUE(doc.loadFromString(R"({"scriptsEnabled": 0, "startupBytecode": "s.vhbc", "scriptJitDeny": 3,
                                     "nan": 0, "list": ["a"]})"));
    EXPECT_TRUE(doc.get("scriptsEnabled", true));
    EXPECT_EQ(doc.get("startupBytecode", "scripts/startup.vhbc"), "s.vhbc");
    // The number 3 is not turned into the text "3"; a string accessor takes only strings.
    EXPECT_EQ(doc.get("scriptJitDeny", ""), "");
    EXPECT_EQ(doc.get("list", std::vector<std::string>{}), std::vector<std::string>{"a"});

    doc.document()["nan"] = std::nan("");  // no file can hold it, a program can
    // NaN counts as a number, so the fallback 7 is not used; the conversion to int yields 0, while
    // the float accessor passes NaN through.
    EXPECT_EQ(doc.get("nan", 7), 0);
    EXPECT_TRUE(std::isnan(doc.get("nan", 1.0f)));

    doc.set("startupBytecode", "b.vhbc");
    doc.set("volume", 0.85f);
    EXPECT_EQ(doc.document()["startupBytecode"], "b.vhbc");
    // The float is widened without rounding to a short decimal, so the stored double equals the
    // cast exactly and not the literal 0.85.
    EXPECT_EQ(doc.document()["volume"].get<double>(), static_cast<double>(0.85f));
}

TEST(JsonObject, LoadFromStringIsStrictAndKeepsTheDocumentOnError) {
    Json::Object doc;
    ASSERT_TRUE(doc.loadFromString(R"({"a": 1})"));
    // Loading a file ignores text after the first value, but this call throws on it. The complete
    // {"a": 2} in front is discarded too, so "a" is still 1 afterwards.
    EXPECT_THROW(doc.loadFromString(R"({"a": 2} and more)"), nlohmann::json::parse_error);
    EXPECT_EQ(doc.get("a", 0), 1);
    EXPECT_FALSE(doc.loadFromString(nullptr));
    // The false result does not mean failure: the document is replaced as a whole, and the output
    // below holds "b" without "a".
    EXPECT_FALSE(doc.assign(nlohmann::json{{"b", 2}}));  // assign reports false by contract
    EXPECT_EQ(doc.get("b", 0), 2);

    std::ostringstream out;
    EXPECT_TRUE(doc.saveToStream(out));
    EXPECT_EQ(out.str(), "{\n    \"b\": 2\n}");
}

TEST(Settings, PersistSettingsWritesBesideTheWorkingDirectory) {
    TempDir dir;
    // PersistSettings takes no path and writes to the current directory, so the test moves there.
    // Its checks are EXPECTs, so a failed one still reaches the line that moves back.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    LogCapture log;

    Game::GetSettings().windowWidth = 1234;
    Game::PersistSettings();
    EXPECT_EQ(nlohmann::json::parse(ReadFile(dir.File("game_settings.json")))["windowWidth"], 1234);

    // The file has to go first, since a folder cannot be created under a name a file already
    // holds. The non-empty folder then blocks the replacement, and with no return value the error
    // line is what shows the failure.
    std::filesystem::remove(dir.File("game_settings.json"));
    std::filesystem::create_directories(dir.File("game_settings.json/blocked"));
    Game::PersistSettings();
    EXPECT_NE(log.Err().find("[ERROR] Failed to persist game settings to game_settings.json"), std::string::npos);

    // Runs before the temporary folder is deleted at the end of the scope, so the process is not
    // left standing in a removed directory.
    std::filesystem::current_path(previous);
}

}  // namespace
