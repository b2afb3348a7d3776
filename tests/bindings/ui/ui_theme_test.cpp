// ui.setTheme: the five presets, which fields each changes, what carries over
// from the previous theme, its log lines, and existing widgets drawn anew.

#include <cstdio>
#include <map>
#include <string>

#include "tests/bindings/ui/ui_bindings_fixture.h"

namespace vh::bindings::ui::test {
namespace {

using VYR::UITheme;

// Every colour and metric of a theme by field name.
std::map<std::string, VYR_Color> Colors(const UITheme& t) {
    std::map<std::string, VYR_Color> out;
// The field-list macro expands this helper once per listed field, so a field added to that list is
// compared by these tests without further edits. The ellipsis absorbs whatever else a list entry
// carries.
#define VH_TEST_COLOR(field, ...) out[#field] = t.field;
    VH_UI_THEME_COLORS(VH_TEST_COLOR)
#undef VH_TEST_COLOR
    return out;
}
std::map<std::string, float> Metrics(const UITheme& t) {
    std::map<std::string, float> out;
#define VH_TEST_METRIC(field, ...) out[#field] = t.field;
    VH_UI_THEME_METRICS(VH_TEST_METRIC)
#undef VH_TEST_METRIC
    return out;
}

// Walks the wanted names and reports each differing field, since the expectation does not end the
// test. A name absent from got makes at() throw, so both maps should come from Colors().
void ExpectColors(const std::map<std::string, VYR_Color>& got, const std::map<std::string, VYR_Color>& want) {
    for (const auto& [name, w] : want) {
        const VYR_Color g = got.at(name);
        // The limit of 1e-6 forgives float rounding but not a changed preset value, and a NaN
        // component fails because its comparison is false.
        EXPECT_TRUE(std::abs(g.r - w.r) < 1e-6f && std::abs(g.g - w.g) < 1e-6f && std::abs(g.b - w.b) < 1e-6f &&
                    std::abs(g.a - w.a) < 1e-6f)
            << name << ": got " << g.r << ", " << g.g << ", " << g.b << ", " << g.a << "; want " << w.r << ", " << w.g
            << ", " << w.b << ", " << w.a;
    }
}

void ExpectMetrics(const std::map<std::string, float>& got, const std::map<std::string, float>& want) {
    for (const auto& [name, w] : want) EXPECT_FLOAT_EQ(got.at(name), w) << name;
}

TEST_F(UiBindingTest, UnknownPresetsChangeNothingAndTheNamesAreExact) {
    host->ensureDefaultFonts();
    // Starts from JRPG rather than Dark, so that an unknown name which fell back to Dark would
    // show up as a change.
    ASSERT_TRUE(Run("setTheme", {S("jrpg")}).asBool());
    // A copy, not a reference: Current() points at the live theme, which would otherwise be
    // compared with itself.
    const UITheme before = *UITheme::Current();
    // Near misses as well as nonsense: display names instead of script names, a trailing space,
    // and an empty name.
    for (const char* name : {"Dark", "JRPG", "dark ", "", "neon"}) {
        SCOPED_TRACE(name);
        // A new capture for each name keeps the exact comparison of the log lines free of the
        // previous round's output.
        LogCapture log;
        EXPECT_FALSE(Run("setTheme", {S(name)}).asBool());
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Script: ui.setTheme('" + std::string(name) + "')",
                                                         "Script: ui.setTheme: unknown preset"}));
        const UITheme& now = *UITheme::Current();
        EXPECT_EQ(now.name, "JRPG");
        ExpectColors(Colors(now), Colors(before));
        ExpectMetrics(Metrics(now), Metrics(before));
        EXPECT_EQ(now.defaultFont, before.defaultFont);
        EXPECT_EQ(now.smallFont, before.smallFont);
    }

    LogCapture log;
    EXPECT_TRUE(Run("setTheme", {S("dark")}).asBool());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"Script: ui.setTheme('dark')", "Script: ui.setTheme: applied 'Dark'"}));
    // JRPG was active until now, so equality with Dark also shows that none of JRPG's colours were
    // left behind.
    ExpectColors(Colors(*UITheme::Current()), Colors(UITheme::Dark()));
    ExpectMetrics(Metrics(*UITheme::Current()), Metrics(UITheme::Dark()));
}

TEST_F(UiBindingTest, PresetsChangeExactlyTheirFields) {
    using Changes = std::map<std::string, VYR_Color>;
    // One setTheme call and its result: the name the script passes, the name the theme and the log
    // carry, and the fields that differ from base.
    struct Preset {
        const char* script;
        const char* name;
        Changes colors;
        std::map<std::string, float> metrics;
        // The theme that supplies each field not listed in colors or metrics.
        const UITheme base;
    };
    // Derived from Dark, so only the alpha differs and the expected red, green and blue follow
    // Dark if it is retuned.
    VYR_Color transparentBackground = UITheme::Dark().windowBackground;
    transparentBackground.a = 0;
    // A field left out of a row is a check too: JRPG lists no tabNormal, so its tabs must keep
    // Dark's colour. Light lists nothing because its base is already the whole expected theme.
    const Preset presets[] = {
        {"light", "Light", {}, {}, UITheme::Light()},
        {"transparent", "Transparent", {{"windowBackground", transparentBackground}}, {}, UITheme::Dark()},
        {"jrpg",
         "JRPG",
         {
             {"windowBackground", {0.02f, 0.04f, 0.12f, 1}},
             {"inputBackground", {0.07f, 0.14f, 0.34f, 1}},
             {"barBackground", {0.05f, 0.10f, 0.26f, 1}},
             {"buttonNormal", {0.82f, 0.84f, 0.92f, 1}},
             {"buttonHover", {0.90f, 0.92f, 1.00f, 1}},
             {"buttonSelected", {1, 1, 1, 1}},
             {"buttonDisabled", {0.55f, 0.58f, 0.65f, 1}},
             {"listItem", {0.06f, 0.12f, 0.28f, 1}},
             {"listItemHover", {0.08f, 0.16f, 0.36f, 1}},
             {"listItemSelected", {0.85f, 0.78f, 0.25f, 1}},
             {"listItemSelectedHover", {0.95f, 0.88f, 0.30f, 1}},
             {"listBackground", {0.03f, 0.06f, 0.16f, 1}},
             {"border", {1, 1, 1, 1}},
             {"accentBorder", {0.85f, 0.78f, 0.25f, 1}},
             {"accentFill", {0.85f, 0.78f, 0.25f, 1}},
             {"modalOverlay", {0, 0, 0, 0.45f}},
             {"dialogBackground", {0.08f, 0.16f, 0.40f, 1}},
             {"dialogBorder", {1, 1, 1, 1}},
         },
         {{"borderWidth", 3}, {"dialogBorderWidth", 3}},
         UITheme::Dark()},
        {"bright",
         "Bright",
         {
             {"windowBackground", {0.12f, 0.12f, 0.12f, 1}},
             {"inputBackground", {0.24f, 0.24f, 0.24f, 1}},
             {"barBackground", {0.18f, 0.18f, 0.18f, 1}},
             {"buttonNormal", {0.74f, 0.74f, 0.74f, 1}},
             {"buttonHover", {0.84f, 0.84f, 0.84f, 1}},
             {"buttonSelected", {0.90f, 0.90f, 0.90f, 1}},
             {"buttonDisabled", {0.50f, 0.50f, 0.50f, 1}},
             {"tabNormal", {0.40f, 0.40f, 0.40f, 1}},
             {"tabHover", {0.50f, 0.50f, 0.50f, 1}},
             {"tabSelected", {0.60f, 0.60f, 0.60f, 1}},
             {"listItem", {0.28f, 0.28f, 0.28f, 1}},
             {"listItemHover", {0.38f, 0.38f, 0.38f, 1}},
             {"listItemSelected", {0.28f, 0.50f, 0.90f, 1}},
             {"listItemSelectedHover", {0.32f, 0.56f, 0.96f, 1}},
             {"listBackground", {0, 0, 0, 0}},
             {"border", {0.92f, 0.92f, 0.92f, 1}},
             {"accentBorder", {0.35f, 0.55f, 0.95f, 1}},
             {"accentFill", {0.35f, 0.55f, 0.95f, 1}},
             {"modalOverlay", {0, 0, 0, 0.35f}},
             {"dialogBackground", {0.20f, 0.20f, 0.20f, 1}},
             {"dialogBorder", {0.92f, 0.92f, 0.92f, 1}},
         },
         {},
         UITheme::Dark()},
    };
    // Each preset is applied over the one before, which exposes leftovers: Bright follows JRPG and
    // must be back at Dark's borderWidth, not JRPG's 3.
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.script);
        LogCapture log;
        ASSERT_TRUE(Run("setTheme", {S(p.script)}).asBool());
        EXPECT_EQ(log.Lines().back(), std::string("Script: ui.setTheme: applied '") + p.name + "'");
        const UITheme& now = *UITheme::Current();
        EXPECT_EQ(now.name, p.name);
        // The expectation is the base with the listed fields overwritten; for JRPG, borderWidth
        // becomes 3 while the unlisted metrics stay Dark's.
        auto colors = Colors(p.base);
        for (const auto& [field, value] : p.colors) {
            // Without this check operator[] would quietly insert a misspelt field name, and the
            // comparison below would then throw in at() instead of naming the typo.
            ASSERT_TRUE(colors.count(field)) << field;
            colors[field] = value;
        }
        auto metrics = Metrics(p.base);
        for (const auto& [field, value] : p.metrics) {
            ASSERT_TRUE(metrics.count(field)) << field;
            metrics[field] = value;
        }
        ExpectColors(Colors(now), colors);
        ExpectMetrics(Metrics(now), metrics);
    }
}

TEST_F(UiBindingTest, FrameSettingsAndFontsCarryOver) {
    ASSERT_NE(host->ensureDefaultFonts(), nullptr);
    // The test owns this texture; the theme only holds a raw pointer to it, which is why both are
    // dealt with at the end.
    VYR_Texture* frameTexture = VYR_CreateTexture(Renderer::GetGraphicsDevice(), 8, 8, VYR_TEXTURE_STATIC);
    ASSERT_NE(frameTexture, nullptr);
    UITheme& current = *UITheme::Current();
    current.windowFrameTexturePath = "frames/gold.png";
    current.windowFrameTexture = frameTexture;
    // Eighths and quarters are exact in binary, so the exact comparisons below and the conversion
    // to whole millionths cannot fail through rounding.
    const float rect[4] = {0.125f, 0.25f, 0.75f, 0.875f};
    for (int i = 0; i < 4; ++i) current.windowFrameUsableRect[i] = rect[i];

    // The settings are written once and must survive all five changes in a row, so each preset has
    // to take them from its predecessor.
    for (const char* preset : {"jrpg", "light", "transparent", "bright", "dark"}) {
        SCOPED_TRACE(preset);
        ASSERT_TRUE(Run("setTheme", {S(preset)}).asBool());
        const UITheme& now = *UITheme::Current();
        EXPECT_EQ(now.windowFrameTexturePath, "frames/gold.png");
        EXPECT_EQ(now.windowFrameTexture, frameTexture);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(now.windowFrameUsableRect[i], rect[i]) << i;
        EXPECT_EQ(now.defaultFont, host->getDefaultFont());
        EXPECT_EQ(now.headerFont, host->getBoldFont());
        EXPECT_EQ(now.smallFont, host->getSmallFont());
        // Rules out the case where the comparison above passes only because both pointers are
        // null.
        EXPECT_NE(now.smallFont, nullptr);
    }
    // Scripts read the rectangle as integers in millionths: the first entry, 0.125, gives 125000,
    // and the last, 0.875, gives 875000.
    EXPECT_EQ(Run("getWindowFrameUsableU0").asInt(), 125000);
    EXPECT_EQ(Run("getWindowFrameUsableV1").asInt(), 875000);

    // The theme outlives this test's texture, so its pointer is cleared before the texture is
    // destroyed.
    UITheme::Current()->windowFrameTexture = nullptr;
    VYR_DestroyTexture(frameTexture);
}

TEST_F(UiBindingTest, ExistingButtonsAreDrawnInTheNewColours) {
    const std::int64_t window = Run("createWindow", {S("Theme")}).asInt();
    // The empty label keeps glyphs away from the pixel that is sampled.
    const std::int64_t button = Run("createButton", {I(window), S("")}).asInt();
    ASSERT_GT(button, 0);
    ASSERT_TRUE(Run("setFrame", {I(button), I(100), I(100), I(200), I(80)}).asBool());
    host->update(0.016f);
    int x = 0, y = 0, w = 0, h = 0;
    // The answer is text in the form x|y|w|h; a result of 4 means that all the numbers were read.
    ASSERT_EQ(std::sscanf(Run("getAbsoluteFrame", {I(button)}).asString().c_str(), "%d|%d|%d|%d", &x, &y, &w, &h), 4);
    // Ten pixels in from the left edge at mid-height lies inside the button and beyond even JRPG's
    // border width of 3.
    const int px = x + 10, py = y + h / 2;

    // Channels are scaled to bytes: 0.44 * 255 = 112.2, read back as 112.
    UiBindingTest::ExpectNear(DrawAndRead(px, py), {112, 112, 112});  // Dark's buttonNormal, 0.44
    // The button is neither recreated nor touched after this call, so a new colour at the same
    // pixel must come from the new theme.
    ASSERT_TRUE(Run("setTheme", {S("jrpg")}).asBool());
    UiBindingTest::ExpectNear(DrawAndRead(px, py), {209, 214, 235});  // 0.82, 0.84, 0.92
    ASSERT_TRUE(Run("setTheme", {S("bright")}).asBool());
    UiBindingTest::ExpectNear(DrawAndRead(px, py), {189, 189, 189});  // 0.74
}

}  // namespace
}  // namespace vh::bindings::ui::test
