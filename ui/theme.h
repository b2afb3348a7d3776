#pragma once
// The look of the whole toolkit: one process-wide current theme of named
// colours, metrics (pixels unless noted), three fonts and the bitmap window
// frame. Widgets copy the colours they own when built and in ApplyTheme; they
// read metrics, fonts and the other colours at each layout or draw.

#include <string>

#include "platform/vyr_types.h"

struct VYR_Font;

// X(field, dark r, g, b, a, light r, g, b, a), in the record's order.
#define VH_UI_THEME_COLORS(X)                                                \
    X(windowBackground, 0.12f, 0.12f, 0.12f, 1, 0.9f, 0.9f, 0.9f, 1)         \
    X(inputBackground, 0.22f, 0.22f, 0.22f, 1, 0.8f, 0.8f, 0.8f, 1)          \
    X(barBackground, 0.18f, 0.18f, 0.18f, 1, 0.85f, 0.85f, 0.85f, 1)         \
    X(text, 1, 1, 1, 1, 0.1f, 0.1f, 0.1f, 1)                                 \
    X(sectionHeaderText, 0.7f, 0.7f, 0.7f, 1, 0.3f, 0.3f, 0.3f, 1)           \
    X(disabledText, 0.4f, 0.4f, 0.4f, 1, 0.6f, 0.6f, 0.6f, 1)                \
    X(directoryText, 1, 0.8f, 0.2f, 1, 1, 0.8f, 0.2f, 1)                     \
    X(buttonNormal, 0.44f, 0.44f, 0.44f, 1, 0.7f, 0.7f, 0.7f, 1)             \
    X(buttonHover, 0.54f, 0.54f, 0.54f, 1, 0.6f, 0.6f, 0.6f, 1)              \
    X(buttonSelected, 0.64f, 0.64f, 0.64f, 1, 0.5f, 0.5f, 0.5f, 1)           \
    X(buttonDisabled, 0.2f, 0.2f, 0.2f, 1, 0.8f, 0.8f, 0.8f, 1)              \
    X(tabNormal, 0.3f, 0.3f, 0.3f, 1, 0.7f, 0.7f, 0.7f, 1)                   \
    X(tabHover, 0.4f, 0.4f, 0.4f, 1, 0.75f, 0.75f, 0.75f, 1)                 \
    X(tabSelected, 0.5f, 0.5f, 0.5f, 1, 0.8f, 0.8f, 0.8f, 1)                 \
    X(listItem, 0.2f, 0.2f, 0.2f, 1, 0.8f, 0.8f, 0.8f, 1)                    \
    X(listItemHover, 0.3f, 0.3f, 0.3f, 1, 0.7f, 0.7f, 0.7f, 1)               \
    X(listItemSelected, 0.2f, 0.55f, 0.35f, 1, 0.2f, 0.55f, 0.35f, 1)        \
    X(listItemSelectedHover, 0.25f, 0.65f, 0.42f, 1, 0.25f, 0.65f, 0.42f, 1) \
    X(listBackground, 0, 0, 0, 0, 0, 0, 0, 0)                                \
    X(statusBarBackground, 0.15f, 0.15f, 0.15f, 1, 0.85f, 0.85f, 0.85f, 1)   \
    X(statusBarText, 0.8f, 0.8f, 0.8f, 1, 0.2f, 0.2f, 0.2f, 1)               \
    X(border, 0.7f, 0.7f, 0.7f, 1, 0.4f, 0.4f, 0.4f, 1)                      \
    X(accentBorder, 0.2f, 0.4f, 0.8f, 1, 0.2f, 0.4f, 0.8f, 1)                \
    X(accentFill, 0.2f, 0.4f, 0.8f, 1, 0.2f, 0.4f, 0.8f, 1)                  \
    X(popupBackdrop, 0, 0, 0, 0, 0, 0, 0, 0)                                 \
    X(gridBackground, 0, 0, 0, 0, 0, 0, 0, 0)                                \
    X(modalOverlay, 0, 0, 0, 0.55f, 0, 0, 0, 0.3f)                           \
    X(dialogBackground, 0.18f, 0.18f, 0.18f, 1, 0.95f, 0.95f, 0.95f, 1)      \
    X(dialogBorder, 0.7f, 0.7f, 0.7f, 1, 0.6f, 0.6f, 0.6f, 1)

// X(field, dark, light), in the record's order.
#define VH_UI_THEME_METRICS(X)         \
    X(padding, 10, 10)                 \
    X(spacing, 5, 5)                   \
    X(controlHeight, 30, 30)           \
    X(inputHeight, 30, 30)             \
    X(titleBarHeight, 40, 40)          \
    X(tabHeight, 30, 30)               \
    X(tabMinWidth, 80, 80)             \
    X(dropdownMaxListHeight, 200, 200) \
    X(borderWidth, 1, 1)               \
    X(fontSize, 16, 16)                \
    X(buttonIconSize, 24, 24)          \
    X(buttonIconSpacing, 4, 4)         \
    X(buttonMinWidth, 32, 32)          \
    X(checkBoxSize, 20, 20)            \
    X(checkBoxMarkInset, 4, 4)         \
    X(menuItemHeight, 24, 24)          \
    X(menuMinWidth, 200, 200)          \
    X(menuInset, 1, 1)                 \
    X(menuBarLeftInset, 8, 8)          \
    X(menuBarLineWidth, 1, 1)          \
    X(menuBarItemMinWidth, 72, 72)     \
    X(menuBarItemGap, 6, 6)            \
    X(menuBarHeight, 30, 30)           \
    X(toolbarSpacing, 4, 4)            \
    X(toolbarButtonPadding, 8, 8)      \
    X(toolbarButtonHeight, 32, 32)     \
    X(toolbarSeparatorWidth, 1, 1)     \
    X(toolbarSeparatorHeight, 20, 20)  \
    X(toolbarLineWidth, 1, 1)          \
    X(toolbarPadding, 4, 4)            \
    X(toolbarHeight, 40, 40)           \
    X(inactiveTitleDim, 0.5f, 0.5f)    \
    X(titlePadding, 10, 10)            \
    X(statusBarHeight, 32, 32)         \
    X(statusBarPadding, 5, 4)          \
    X(colorPickerRowHeight, 30, 30)    \
    X(colorPickerSpacing, 5, 5)        \
    X(colorPickerRightMargin, 15, 15)  \
    X(colorPickerSwatchHeight, 40, 40) \
    X(colorPickerLabelWidth, 20, 20)   \
    X(colorPickerValueWidth, 50, 50)   \
    X(tableRowHeight, 44, 44)          \
    X(tableCellInset, 10, 10)          \
    X(tableCellLabelWidth, 200, 200)   \
    X(dialogBorderWidth, 2, 2)         \
    X(dialogContentTop, 30, 30)        \
    X(dialogWidth, 400, 400)           \
    X(dialogHeight, 300, 300)          \
    X(dialogPadding, 20, 20)           \
    X(dialogMessageHeight, 40, 40)     \
    X(dialogButtonHeight, 40, 40)      \
    X(dialogButtonGap, 10, 10)         \
    X(dialogButtonMargin, 10, 10)      \
    X(propertyRowHeight, 40, 40)       \
    X(propertyNameWidth, 120, 120)     \
    X(propertyPadding, 10, 10)         \
    X(propertyEditorHeight, 30, 30)    \
    X(propertyColumnGap, 10, 10)       \
    X(propertyRightMargin, 20, 20)     \
    X(propertyEditorMinWidth, 50, 50)  \
    X(propertyHeaderHeight, 24, 24)    \
    X(propertyHeaderInset, 10, 10)     \
    X(filePickerListTop, 40, 40)       \
    X(filePickerFooterHeight, 50, 50)  \
    X(filePickerUpButtonWidth, 30, 30) \
    X(filePickerRowHeight, 30, 30)     \
    X(filePickerWidth, 600, 600)       \
    X(filePickerHeight, 400, 400)      \
    X(fallbackLineHeight, 20, 20)      \
    X(ascentRatio, 0.75f, 0.75f)       \
    X(textAscentRatio, 0.8f, 0.8f)     \
    X(overlayWidth, 1280, 1280)        \
    X(overlayHeight, 720, 720)

namespace VYR {

// A plain value: copyable, owns its two strings, never owns its font or
// texture handles. A default-constructed theme has zero colours and metrics.
class UITheme {
public:
    std::string name;

#define VH_UI_THEME_COLOR_FIELD(field, dr, dg, db, da, lr, lg, lb, la) VYR_Color field{0, 0, 0, 0};
    VH_UI_THEME_COLORS(VH_UI_THEME_COLOR_FIELD)
#undef VH_UI_THEME_COLOR_FIELD

#define VH_UI_THEME_METRIC_FIELD(field, dark, light) float field = 0;
    VH_UI_THEME_METRICS(VH_UI_THEME_METRIC_FIELD)
#undef VH_UI_THEME_METRIC_FIELD

    VYR_Font* defaultFont = nullptr;
    VYR_Font* headerFont = nullptr;
    VYR_Font* smallFont = nullptr;
    std::string windowFrameTexturePath;
    VYR_Texture* windowFrameTexture = nullptr;
    // u0, v0 (top-left) and u1, v1 (bottom-right) as fractions of the frame
    // texture's size.
    float windowFrameUsableRect[4] = {0, 0, 1, 1};

    static UITheme Dark();
    static UITheme Light();
    // The process-wide theme, Dark until something else is applied. Never null.
    // Built on first use, so it is the Dark preset before any widget of any
    // translation unit can read it, whatever the order of static initialisation.
    static UITheme* Current() {
        static UITheme current = Dark();
        return &current;
    }
    // Copies every field into the current theme (nothing happens when this is
    // the current theme) and marks the draw revision. Code that writes a field
    // of Current() directly marks it itself (UIMarkDrawChanged), or windows
    // replayed from their last drawing keep showing the old look.
    void ApplyAsCurrent() const;
};

inline constexpr int kUIThemeColorCount = 0
#define VH_UI_THEME_COUNT(...) +1
    VH_UI_THEME_COLORS(VH_UI_THEME_COUNT);
inline constexpr int kUIThemeMetricCount = 0 VH_UI_THEME_METRICS(VH_UI_THEME_COUNT);
#undef VH_UI_THEME_COUNT
static_assert(kUIThemeColorCount == 29);
static_assert(kUIThemeMetricCount == 73);

}  // namespace VYR
