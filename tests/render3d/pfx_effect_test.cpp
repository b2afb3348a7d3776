// Particle effect files: JSON snippets written to temporary files, read back
// as field values or error texts.
#include "render3d/pfx_effect.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Checks how LoadPfxEffect turns effect JSON into fields, defaults, clamped values and error
// texts. Each snippet goes into a new file in a folder that belongs to the running test, is loaded
// back by its path, and the result is compared with what the case expects. Tests about a single
// emitter pass only that emitter's JSON object, which a helper wraps into a whole effect; the
// others load complete texts. The cases sit in tables whose row names are traced, so a failure
// tells which snippet caused it. The folder has to exist before the first write, so it is made
// before each test body and removed after it.
class PfxEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name in the path keeps tests of this fixture apart when they run at the same
        // time in separate processes. Two runs of the same test with the same seed would share a
        // folder.
        dir_ =
            fs::temp_directory_path() / ("vh_pfx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failed delete through ec instead of throwing, so
        // a file that cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Returns the path of a new file holding exactly these bytes. The counter gives each call its
    // own name, so a later snippet never overwrites an earlier one within a test.
    std::string Write(std::string_view text) {
        const std::string path = (dir_ / ("e" + std::to_string(counter_++) + ".pfx.json")).string();
        // Binary mode keeps line ends as written on every platform. The stream is a temporary, so
        // it is flushed and closed at the end of this statement, before the loader opens the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    PfxEffect Load(std::string_view text, std::string* error) { return LoadPfxEffect(Write(text), error); }

    // The one emitter of an effect whose emitter object is `body`.
    PfxEmitter Emitter(std::string_view body) {
        std::string error;
        const PfxEffect e = Load(std::string(R"({"emitters":[)") + std::string(body) + "]}", &error);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed load
        // therefore carries on, and the return below must cope with an empty list by giving a
        // default emitter.
        EXPECT_TRUE(e.loaded) << error;
        EXPECT_EQ(e.emitters.size(), 1u);
        return e.emitters.empty() ? PfxEmitter{} : e.emitters[0];
    }

    fs::path dir_;
    // GoogleTest builds a new fixture object for each test, so the numbering starts again at 0 in
    // each test's own folder.
    int counter_ = 0;
};

TEST_F(PfxEffectTest, FailuresGiveTheirTexts) {
    struct Case {
        std::string_view name, text, errorPrefix;
    };
    // A prefix ending in a space is followed by text that varies, such as a path or the parser's
    // message; one without it is the whole error. The loop below relies on that, so keep the
    // trailing space when adding a row.
    const Case cases[] = {
        {"empty file", "", "Failed to read file: "},
        {"malformed", "{\"emitters\": [", "JSON parse error: "},
        {"comments are not allowed", "// x\n{\"emitters\": []}", "JSON parse error: "},
        {"a number too large for a double", "{\"emitters\": [1e400]}",
         "JSON parse error: [json.exception.out_of_range.406] "},
        {"root not an object", "[1, 2]", "PFX root is not an object"},
        {"no emitters", "{\"name\": \"x\"}", "PFX missing 'emitters' array"},
        {"emitters not an array", "{\"emitters\": {}}", "PFX missing 'emitters' array"},
        {"enabled written as 1", R"({"emitters":[{"enabled": 1}]})", "PFX type error: "},
        {"name written as an array", R"({"name": [], "emitters":[]})", "PFX type error: "},
        {"non-numeric t in a gradient", R"({"emitters":[{"params":{"color":[{"t":"a"}]}}]})", "PFX type error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so that a loader that fails without writing its error text is caught.
        std::string error = "stale";
        const PfxEffect e = Load(c.text, &error);
        EXPECT_FALSE(e.loaded);
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test that does not scan the whole message.
        EXPECT_EQ(error.rfind(c.errorPrefix, 0), 0u) << error;
        if (c.errorPrefix.back() != ' ') {
            EXPECT_EQ(error, c.errorPrefix);
        }
    }
    std::string error;
    const std::string missing = (dir_ / "missing.pfx.json").string();
    EXPECT_FALSE(LoadPfxEffect(missing, &error).loaded);
    EXPECT_EQ(error, "Failed to read file: " + missing);
    EXPECT_FALSE(LoadPfxEffect(dir_.string(), nullptr).loaded);  // a folder, and no error text wanted

    // error still holds the missing-file text from above, so the check that it is empty shows that
    // a successful load clears it.
    const PfxEffect ok = Load(R"({"name":"puff","emitters":[1, "x", {}]})", &error);
    EXPECT_TRUE(ok.loaded);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(ok.name, "puff");
    EXPECT_EQ(ok.emitters.size(), 1u);  // elements that are not objects are skipped
    // An empty array is a valid effect with nothing to emit, unlike a missing array, which is an
    // error in the table above.
    const PfxEffect none = Load(R"({"emitters":[]})", &error);
    EXPECT_TRUE(none.loaded);
    EXPECT_TRUE(none.emitters.empty());
}

TEST_F(PfxEffectTest, SoundModes) {
    struct Case {
        std::string_view name, sound, path, mode;
    };
    // Letter case is ignored, and repeat, repeating and loop all read as "loop". Any other mode,
    // or none, gives "once" when there is a path and an empty mode when there is not, so even an
    // explicit "once" is dropped without a path.
    const Case cases[] = {
        {"repeat with a path", R"({"path":"a.wav","mode":"Repeat"})", "a.wav", "loop"},
        {"repeating", R"({"path":"a.wav","mode":"repeating"})", "a.wav", "loop"},
        {"other text with a path", R"({"path":"a.wav","mode":"whenever"})", "a.wav", "once"},
        {"no mode with a path", R"({"path":"a.wav"})", "a.wav", "once"},
        {"loop without a path", R"({"mode":"LOOP"})", "", "loop"},
        {"other text without a path", R"({"mode":"once"})", "", ""},
        {"section of another type", R"("a.wav")", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The sound text is pasted in as raw JSON, so a row can give an object or, as the last one
        // does, a bare string.
        const PfxEffect e = Load(std::string(R"({"emitters":[],"sound":)") + std::string(c.sound) + "}", &error);
        ASSERT_TRUE(e.loaded) << error;
        EXPECT_EQ(e.soundPath, c.path);
        EXPECT_EQ(e.soundMode, c.mode);
    }
}

TEST_F(PfxEffectTest, EmitterFieldsFollowTheirReadings) {
    struct Case {
        std::string_view name, body;
        std::function<void(const PfxEmitter&)> check;
    };
    // Wrong types fall back to the default, while numbers out of range are clamped. For example,
    // extents [1,-2,"x",9] read as 1, 0, 0: the negative is raised, the text is passed over and
    // the fourth element is ignored. A normal of {"x":1,"z":2} keeps its default y of 1.
    const Case cases[] = {
        {"defaults", "{}",
         [](const PfxEmitter& e) {
             EXPECT_TRUE(e.enabled);
             EXPECT_TRUE(e.spawnMode.empty());
             EXPECT_EQ(e.shapeType, "point");
             EXPECT_FLOAT_EQ(e.gravity, -9.0f);
             EXPECT_EQ(e.texture, "assets/particles/textures/particle_soft.png");
             EXPECT_TRUE(e.subOnce);
             EXPECT_FLOAT_EQ(e.normal[1], 1.0f);
         }},
        {"a spawn section without mode is a rate", R"({"spawn":{"rate":5}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.spawnMode, "rate");
             EXPECT_FLOAT_EQ(e.rate, 5.0f);
         }},
        {"burstCount 3.0 is not an integer", R"({"spawn":{"mode":"burst","burstCount":3.0}})",
         [](const PfxEmitter& e) { EXPECT_EQ(e.burstCount, 0); }},
        {"huge burstCount stays an int", R"({"spawn":{"burstCount":99999999999999}})",
         [](const PfxEmitter& e) { EXPECT_EQ(e.burstCount, 2147483647); }},
        {"negative maxAlive", R"({"maxAlive":-4})", [](const PfxEmitter& e) { EXPECT_EQ(e.maxAlive, 0); }},
        {"huge maxAlive", R"({"maxAlive":1e30})", [](const PfxEmitter& e) { EXPECT_EQ(e.maxAlive, 2147483647); }},
        {"negative periods raised", R"({"spawn":{"warmupSeconds":-1,"burstPeriod":-2}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.warmupSeconds, 0.0f);
             EXPECT_EQ(e.burstPeriod, 0.0f);
         }},
        {"groundY wins over y", R"({"collision":{"groundY":2,"y":5,"type":"GROUND"}})",
         [](const PfxEmitter& e) {
             EXPECT_FLOAT_EQ(e.groundY, 2.0f);
             EXPECT_EQ(e.collisionType, "ground");
         }},
        {"bounce 3 and friction -1 clamped", R"({"collision":{"bounce":3,"friction":-1}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.bounce, 1.0f);
             EXPECT_EQ(e.friction, 0.0f);
         }},
        {"kill written as 1", R"({"collision":{"kill":1}})",
         [](const PfxEmitter& e) { EXPECT_FALSE(e.killOnCollision); }},
        {"size 2 is the constant 2", R"({"params":{"size":2}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.size.type, 0);
             EXPECT_FLOAT_EQ(e.size.a, 2.0f);
         }},
        {"Lerp with a capital keeps the curve", R"({"params":{"size":{"type":"Lerp","a":5,"b":6}}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.size.type, 0);
             EXPECT_EQ(e.size.a, 0.0f);
         }},
        {"a wins over value", R"({"params":{"alpha":{"value":3,"a":4}}})",
         [](const PfxEmitter& e) { EXPECT_FLOAT_EQ(e.alpha.a, 4.0f); }},
        {"value when a is absent, lerp and bezier",
         R"({"params":{"alpha":{"value":3},"size":{"type":"bezier","p0":1,"p3":4}}})",
         [](const PfxEmitter& e) {
             EXPECT_FLOAT_EQ(e.alpha.a, 3.0f);
             EXPECT_EQ(e.size.type, 2);
             EXPECT_FLOAT_EQ(e.size.p0, 1.0f);
             EXPECT_FLOAT_EQ(e.size.p3, 4.0f);
         }},
        {"ranges: number, object, other",
         R"({"params":{"speed":3,"rotationDeg":{"min":-5,"max":"x"},"rotationSpeedDeg":[1,2]}})",
         [](const PfxEmitter& e) {
             EXPECT_FLOAT_EQ(e.speedMin, 3.0f);
             EXPECT_FLOAT_EQ(e.speedMax, 3.0f);
             EXPECT_FLOAT_EQ(e.rotationDegMin, -5.0f);
             EXPECT_FLOAT_EQ(e.rotationDegMax, 0.0f);
             EXPECT_EQ(e.rotationSpeedDegMax, 0.0f);
         }},
        {"vectors: array, object, too short", R"({"shape":{"extents":[1,-2,"x",9],"normal":{"x":1,"z":2}}})",
         [](const PfxEmitter& e) {
             EXPECT_FLOAT_EQ(e.extents[0], 1.0f);
             EXPECT_EQ(e.extents[1], 0.0f);
             EXPECT_EQ(e.extents[2], 0.0f);
             EXPECT_FLOAT_EQ(e.normal[0], 1.0f);
             EXPECT_FLOAT_EQ(e.normal[1], 1.0f);
             EXPECT_FLOAT_EQ(e.normal[2], 2.0f);
         }},
        {"short vector keeps the default", R"({"shape":{"normal":[0,0]}})",
         [](const PfxEmitter& e) { EXPECT_FLOAT_EQ(e.normal[1], 1.0f); }},
        {"Velocity faces the camera, but aligns the sub-particles",
         R"({"render":{"billboard":"Velocity"},"subEmitter":{"render":{"billboard":"Velocity"},"mode":"OnDeath"}})",
         [](const PfxEmitter& e) {
             EXPECT_EQ(e.billboard, "Velocity");
             EXPECT_EQ(e.subBillboard, "Velocity");
             EXPECT_EQ(e.subMode, "ondeath");
         }},
        {"sub-emitter params", R"({"subEmitter":{"once":false,"params":{"sizeScale":-1,"speed":{"min":2,"max":4}},
            "motion":{"drag":-3,"noise":{"type":"curl","strength":-2}}}})",
         [](const PfxEmitter& e) {
             EXPECT_FALSE(e.subOnce);
             EXPECT_EQ(e.subSizeScale, 0.0f);
             EXPECT_FLOAT_EQ(e.subSpeedMax, 4.0f);
             EXPECT_EQ(e.subDrag, 0.0f);
             EXPECT_EQ(e.subNoiseType, "curl");
             EXPECT_EQ(e.subNoiseStrength, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Failures are reported at lines inside the row's lambda or the helper; the trace above
        // ties them to the row.
        c.check(Emitter(c.body));
    }
}

TEST_F(PfxEffectTest, GradientKeysAreSortedAndChosen) {
    // Builds one key with only red varying. std::to_string writes six decimals, so a t of 1/3
    // reaches the file as 0.333333.
    auto key = [](float t, float r) {
        return "{\"t\":" + std::to_string(t) + ",\"rgba\":[" + std::to_string(r) + ",0,0,1]}";
    };
    // Makes n keys evenly spaced from t 0 to 1, with red a tenth of the index, so a red of 0.3
    // means key 3 was picked. n must be at least 2, since n - 1 is the divisor.
    auto keys = [&](int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + key(i / float(n - 1), float(i) / 10);
        return s + "]";
    };
    // color is an owning string because the rows join temporaries; a string_view would dangle once
    // the table is built.
    struct Case {
        std::string_view name;
        std::string color;
        float start, mid1, mid2, end;  // red of each key; an unused middle key keeps the old start (1)
    };
    // With four or more keys the middle picks match n/3 and 2n/3 rounded down: five keys give 1
    // and 3, six give 2 and 4. With three, the middle key fills only mid1. The six-key row also
    // covers the form that wraps the array in an object under "keys".
    const Case cases[] = {
        {"listed t 1 then t 0", "[" + key(1, 0.9f) + "," + key(0, 0.1f) + "]", 0.1f, 1.0f, 1.0f, 0.9f},
        {"four keys use all", keys(4), 0.0f, 0.1f, 0.2f, 0.3f},
        {"five keys use 0, 1, 3, 4", keys(5), 0.0f, 0.1f, 0.3f, 0.4f},
        {"six keys use 0, 2, 4, 5", "{\"keys\":" + keys(6) + "}", 0.0f, 0.2f, 0.4f, 0.5f},
        {"three keys", keys(3), 0.0f, 0.1f, 1.0f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PfxEmitter e = Emitter(R"({"params":{"color":)" + c.color + "}}");
        EXPECT_NEAR(e.colorStart.r, c.start, 1e-6f);
        EXPECT_NEAR(e.colorMid1.r, c.mid1, 1e-6f);
        EXPECT_NEAR(e.colorMid2.r, c.mid2, 1e-6f);
        EXPECT_NEAR(e.colorEnd.r, c.end, 1e-6f);
        EXPECT_EQ(e.colorEnd.t, 1.0f);
    }
    {
        SCOPED_TRACE("rgba of three keeps the default; 2 and -1 are clamped");
        // The first key's rgba is too short and is dropped whole, leaving the start at 1. The
        // second has four elements, so only its text alpha falls back to 1, while red 2 becomes 1
        // and green -1 becomes 0.
        const PfxEmitter e =
            Emitter(R"({"params":{"colorOverLife":[{"t":0,"rgba":[0.5,0.5,0.5]},{"t":1,"rgba":[2,-1,0.5,"x"]}]}})");
        EXPECT_EQ(e.colorStart.r, 1.0f);
        EXPECT_EQ(e.colorStart.g, 1.0f);
        EXPECT_EQ(e.colorEnd.r, 1.0f);
        EXPECT_EQ(e.colorEnd.g, 0.0f);
        EXPECT_FLOAT_EQ(e.colorEnd.b, 0.5f);
        EXPECT_EQ(e.colorEnd.a, 1.0f);
    }
    {
        SCOPED_TRACE("one key holds for the whole life");
        // The key sits at t 0.4, yet start and end must land on 0 and 1 so that the gradient spans
        // the whole life.
        const PfxEmitter e = Emitter(R"({"params":{"color":[{"t":0.4,"rgba":[0.2,0.3,0.4,0.5]}]}})");
        EXPECT_FLOAT_EQ(e.colorEnd.r, 0.2f);
        EXPECT_EQ(e.colorEnd.t, 1.0f);
        EXPECT_EQ(e.colorStart.t, 0.0f);
    }
    {
        SCOPED_TRACE("color present but not a gradient: colorOverLife is not read");
        // The unread list holds red 0, so a start red still at its default of 1 proves that it was
        // not used as a fallback.
        const PfxEmitter e = Emitter(R"({"params":{"color":5,"colorOverLife":[{"rgba":[0,0,0,0]}]}})");
        EXPECT_EQ(e.colorStart.r, 1.0f);
    }
}

}  // namespace
