/*
 * Builds the named theme presets and installs a chosen one as the current theme. The jrpg and
 * bright presets are lists of slot and value pairs, which DarkWith writes over a dark theme by way
 * of tables that turn a slot number into a pointer to a UITheme field. A static assertion checks
 * those lists at build time, so the run-time code can use the pointers untested.
 * ApplyScriptUiTheme then adds the fonts and window frame settings in use, which the presets leave
 * alone.
 */
#include "bindings/ui_theme_presets.h"

#include <cstddef>
#include <span>
#include <string>

#include "core/log.h"
#include "scriptui/script_ui_host.h"

namespace BrackwenFrameWork {
namespace {

using VYR::UITheme;

// Scripts and their presets number the theme's colours and metrics by slot,
// in an older and longer record; these rows say which field each slot means
// now. Slots that no preset writes have no row. Every slot keeps the order of
// the fields, with slots 25 to 31 three above theirs; slot 24 therefore lands
// on `border`, the field before `accentBorder`. That is the best reading we
// have: both presets give it the values of slot 31 (`dialogBorder`), and
// "jrpg" thickens both border widths alike.
struct ColorSlot {
    int slot;
    VYR_Color UITheme::*field;
};
// The search takes the first row that matches, so a second row for the same slot would never be
// reached.
constexpr ColorSlot kColorSlots[] = {
    {0, &UITheme::windowBackground},  {1, &UITheme::inputBackground},
    {2, &UITheme::barBackground},     {8, &UITheme::buttonNormal},
    {9, &UITheme::buttonHover},       {10, &UITheme::buttonSelected},
    {11, &UITheme::buttonDisabled},   {12, &UITheme::tabNormal},
    {13, &UITheme::tabHover},         {14, &UITheme::tabSelected},
    {15, &UITheme::listItem},         {16, &UITheme::listItemHover},
    {17, &UITheme::listItemSelected}, {18, &UITheme::listItemSelectedHover},
    {19, &UITheme::listBackground},   {24, &UITheme::border},
    {25, &UITheme::accentBorder},     {26, &UITheme::accentFill},
    {29, &UITheme::modalOverlay},     {30, &UITheme::dialogBackground},
    {31, &UITheme::dialogBorder},
};
// Metric slots are numbered apart from colour slots: 9 is `borderWidth` here but `buttonHover`
// among the colours.
struct MetricSlot {
    int slot;
    float UITheme::*field;
};
constexpr MetricSlot kMetricSlots[] = {
    {9, &UITheme::borderWidth},
    {50, &UITheme::dialogBorderWidth},
};

struct ColorChange {
    int slot;
    VYR_Color value;
};
struct MetricChange {
    int slot;
    float value;
};

// Slots 12 to 14 are absent, so tabs keep the dark theme's colours.
constexpr ColorChange kJrpgColors[] = {
    {0, {0.02f, 0.04f, 0.12f, 1}},
    {1, {0.07f, 0.14f, 0.34f, 1}},
    {2, {0.05f, 0.10f, 0.26f, 1}},
    {8, {0.82f, 0.84f, 0.92f, 1}},
    {9, {0.90f, 0.92f, 1.00f, 1}},
    {10, {1, 1, 1, 1}},
    {11, {0.55f, 0.58f, 0.65f, 1}},
    {15, {0.06f, 0.12f, 0.28f, 1}},
    {16, {0.08f, 0.16f, 0.36f, 1}},
    {17, {0.85f, 0.78f, 0.25f, 1}},
    {18, {0.95f, 0.88f, 0.30f, 1}},
    {19, {0.03f, 0.06f, 0.16f, 1}},
    {24, {1, 1, 1, 1}},
    {25, {0.85f, 0.78f, 0.25f, 1}},
    {26, {0.85f, 0.78f, 0.25f, 1}},
    {29, {0, 0, 0, 0.45f}},
    {30, {0.08f, 0.16f, 0.40f, 1}},
    {31, {1, 1, 1, 1}},
};
constexpr MetricChange kJrpgMetrics[] = {{9, 3.0f}, {50, 3.0f}};

// Writes every slot that has a colour row, tabs included. Slot 19 is zero in all four parts, so
// `listBackground` has no opacity. There is no metric list, so the border widths stay those of the
// dark theme.
constexpr ColorChange kBrightColors[] = {
    {0, {0.12f, 0.12f, 0.12f, 1}},  {1, {0.24f, 0.24f, 0.24f, 1}},  {2, {0.18f, 0.18f, 0.18f, 1}},
    {8, {0.74f, 0.74f, 0.74f, 1}},  {9, {0.84f, 0.84f, 0.84f, 1}},  {10, {0.90f, 0.90f, 0.90f, 1}},
    {11, {0.50f, 0.50f, 0.50f, 1}}, {12, {0.40f, 0.40f, 0.40f, 1}}, {13, {0.50f, 0.50f, 0.50f, 1}},
    {14, {0.60f, 0.60f, 0.60f, 1}}, {15, {0.28f, 0.28f, 0.28f, 1}}, {16, {0.38f, 0.38f, 0.38f, 1}},
    {17, {0.28f, 0.50f, 0.90f, 1}}, {18, {0.32f, 0.56f, 0.96f, 1}}, {19, {0, 0, 0, 0}},
    {24, {0.92f, 0.92f, 0.92f, 1}}, {25, {0.35f, 0.55f, 0.95f, 1}}, {26, {0.35f, 0.55f, 0.95f, 1}},
    {29, {0, 0, 0, 0.35f}},         {30, {0.20f, 0.20f, 0.20f, 1}}, {31, {0.92f, 0.92f, 0.92f, 1}},
};

// Null for a slot without a row. Being constexpr, the same lookup serves the build-time check and
// DarkWith.
constexpr VYR_Color UITheme::*ColorField(int slot) {
    for (const ColorSlot& row : kColorSlots)
        if (row.slot == slot) return row.field;
    return nullptr;
}
constexpr float UITheme::*MetricField(int slot) {
    for (const MetricSlot& row : kMetricSlots)
        if (row.slot == slot) return row.field;
    return nullptr;
}

// Every slot a preset writes has a row: a missing one stops the build.
template <std::size_t N>
constexpr bool AllColorsMapped(const ColorChange (&changes)[N]) {
    for (const ColorChange& c : changes)
        if (!ColorField(c.slot)) return false;
    return true;
}
template <std::size_t N>
constexpr bool AllMetricsMapped(const MetricChange (&changes)[N]) {
    for (const MetricChange& c : changes)
        if (!MetricField(c.slot)) return false;
    return true;
}
// Applying a null member pointer is undefined behaviour, and DarkWith does not test for one. A new
// preset list has to be added to this assertion to be covered.
static_assert(AllColorsMapped(kJrpgColors) && AllColorsMapped(kBrightColors) && AllMetricsMapped(kJrpgMetrics));

UITheme DarkWith(const char* name, std::span<const ColorChange> colors, std::span<const MetricChange> metrics = {}) {
    UITheme theme = UITheme::Dark();
    theme.name = name;
    // Slot 25, for example, finds the `accentBorder` row, and the value is written to that field
    // of this copy. Changes apply in list order, so a later one for the same slot would win.
    for (const ColorChange& c : colors) theme.*ColorField(c.slot) = c.value;
    for (const MetricChange& m : metrics) theme.*MetricField(m.slot) = m.value;
    return theme;
}

}  // namespace

std::optional<UITheme> ScriptUiThemePreset(std::string_view name) {
    if (name == "dark") return UITheme::Dark();
    if (name == "light") return UITheme::Light();
    if (name == "jrpg") return DarkWith("JRPG", kJrpgColors, kJrpgMetrics);
    if (name == "transparent") {
        // Only `windowBackground`, slot 0, loses its opacity; its other colour parts and the
        // remaining colours stay dark.
        UITheme theme = UITheme::Dark();
        theme.name = "Transparent";
        (theme.*ColorField(0)).a = 0;
        return theme;
    }
    if (name == "bright") return DarkWith("Bright", kBrightColors);
    return std::nullopt;
}

bool ApplyScriptUiTheme(Game::Scripting::ScriptUiHost* host, std::string_view name) {
    if (!host) return false;
    // A string_view need not end in a zero byte, so the length is passed along with it. An empty
    // one may hold a null pointer, which the literal replaces.
    VYR_Log("Script: ui.setTheme('%.*s')", static_cast<int>(name.size()), name.empty() ? "" : name.data());
    // Comes before the two font getters, so that the fonts they return have been set up.
    host->ensureDefaultFonts();
    const UITheme* current = UITheme::Current();
    VYR_Font* regular = host->getDefaultFont();
    VYR_Font* bold = host->getBoldFont();
    // The small font is taken from the theme in force, while the other two come from the host.
    VYR_Font* small = current->smallFont;

    std::optional<UITheme> next = ScriptUiThemePreset(name);
    if (!next) {
        VYR_Log("Script: ui.setTheme: unknown preset");
        return false;
    }
    // Path, texture and usable rectangle belong together and are copied as a set. This has to
    // happen before ApplyAsCurrent, after which `current` is not read again.
    next->windowFrameTexturePath = current->windowFrameTexturePath;
    next->windowFrameTexture = current->windowFrameTexture;
    for (int i = 0; i < 4; ++i) next->windowFrameUsableRect[i] = current->windowFrameUsableRect[i];
    next->defaultFont = regular;
    next->headerFont = bold;
    next->smallFont = small;

    next->ApplyAsCurrent();
    host->ensureDefaultFonts();
    // Views are re-themed last, when the new theme is current and the fonts have been ensured once
    // more.
    host->applyThemeToAllViews();
    VYR_Log("Script: ui.setTheme: applied '%s'", UITheme::Current()->name.c_str());
    return true;
}

}  // namespace BrackwenFrameWork
