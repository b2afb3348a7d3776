#include "ui/theme.h"

#include "ui/draw_revision.h"

namespace VYR {
namespace {

UITheme Preset(bool dark) {
    UITheme t;
    t.name = dark ? "Dark" : "Light";
#define VH_UI_THEME_SET_COLOR(field, dr, dg, db, da, lr, lg, lb, la) \
    t.field = dark ? VYR_Color{dr, dg, db, da} : VYR_Color{lr, lg, lb, la};
    VH_UI_THEME_COLORS(VH_UI_THEME_SET_COLOR)
#undef VH_UI_THEME_SET_COLOR
#define VH_UI_THEME_SET_METRIC(field, d, l) t.field = dark ? float(d) : float(l);
    VH_UI_THEME_METRICS(VH_UI_THEME_SET_METRIC)
#undef VH_UI_THEME_SET_METRIC
    return t;
}

}  // namespace

UITheme UITheme::Dark() { return Preset(true); }

UITheme UITheme::Light() { return Preset(false); }

void UITheme::ApplyAsCurrent() const {
    UITheme* current = Current();
    if (this == current) return;
    *current = *this;
    // Every widget reads metrics, fonts and some colours straight from the
    // current theme when it draws.
    UIMarkDrawChanged();
}

}  // namespace VYR
