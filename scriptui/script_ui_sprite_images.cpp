// Images of sprite documents as widget textures: a tab view's close icon, a
// tile palette's tileset and a toolbar button's icon. Every texture made here
// is recorded in ownedTextures and destroyed by clear or the host's end. A
// tileset replaced by another goes as soon as nothing shows it, since scripts
// may set one every frame; a replaced close icon stays until clear.

#include <algorithm>
#include <string>
#include <vector>

#include "app/engine_window.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"
#include "scriptui/script_ui_host.h"
#include "scriptui/sprite_document_image.h"
#include "ui/bars.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/platform_calls.h"
#include "ui/tab_view.h"
#include "ui/theme.h"
#include "ui/tile_palette.h"
#include "ui/window.h"

namespace Game::Scripting {
namespace {

// Loads named images out of sprite documents into textures and gives them to tab views, tile
// palettes and toolbar buttons. The three host functions take the same path: find the widget, load
// the texture, hand it over, then call recordTexture so that the host owns it. A failed lookup or
// load returns before the widget is changed. Creation and upload go through the replaceable calls
// in gTextureCalls, destruction through the UI platform.
ScriptUiHost::TextureCalls gTextureCalls{&VYR_CreateTexture, &VYR_UpdateTexture};

}  // namespace

// Starts again from the platform calls, so null restores both, and a table with only create set
// leaves update at its default, not at an earlier replacement.
void ScriptUiHost::SetTextureCalls(const TextureCalls* calls) {
    gTextureCalls = {&VYR_CreateTexture, &VYR_UpdateTexture};
    if (!calls) return;
    if (calls->create) gTextureCalls.create = calls->create;
    if (calls->update) gTextureCalls.update = calls->update;
}

VYR_Texture* ScriptUiHost::loadSpriteTexture(std::string_view path, std::string_view name) {
    GraphicsDevice* device = Renderer::GetGraphicsDevice();
    if (!device) return nullptr;
    const std::string resolved = Assets::ResolvePath(std::string(path));
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!loadSpDocRgba(resolved, name, &width, &height, &rgba)) return nullptr;
    const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    // Sizes past the int32 range have turned negative and are refused with the empty ones. The
    // buffer must hold exactly four bytes a pixel: 16 by 8 needs 512 bytes, uploaded with a pitch
    // of 64.
    if (w < 1 || h < 1 || rgba.size() != static_cast<size_t>(width) * height * 4) return nullptr;
    VYR_Texture* texture = gTextureCalls.create(device, w, h, VYR_TEXTURE_STATIC);
    if (!texture) return nullptr;
    gTextureCalls.update(device, texture, rgba.data(), w * 4);
    return texture;
}

// Call it once the widget holds the texture and sits in its tree: the window found here is stored
// with the texture, and the layout starts from it.
void ScriptUiHost::recordTexture(VYR_Texture* texture, VYR::UIView* user) {
    VYR::UIWindow* window = user->GetWindow();
    ownedTextures_.push_back({texture, window});
    if (window)
        window->LayoutSubviews();
    else
        user->LayoutSubviews();
}

// Destroys a texture only if the host recorded it and no image or palette found in the user's view
// tree still shows it; null is ignored.
void ScriptUiHost::releaseIfUnused(VYR_Texture* texture, VYR::UIView* user) {
    const auto owned = std::find_if(ownedTextures_.begin(), ownedTextures_.end(),
                                    [texture](const OwnedTexture& o) { return o.texture == texture; });
    if (!texture || owned == ownedTextures_.end()) return;
    VYR::UIView* root = user;
    while (root->GetParent()) root = root->GetParent();
    std::vector<VYR::UIView*> views;
    collectSubviewsRecursive(root, views);
    for (VYR::UIView* view : views) {
        if (auto* image = dynamic_cast<VYR::UIImage*>(view); image && image->GetTexture() == texture) return;
        if (auto* palette = dynamic_cast<VYR::UITilePalette*>(view); palette && palette->GetTileset() == texture)
            return;
    }
    // The record goes first, so a later clear can't destroy the same texture twice.
    ownedTextures_.erase(owned);
    vh::ui::Platform().destroyTexture(texture);
}

bool ScriptUiHost::tabViewSetCloseIcon(int64_t tabView, std::string_view path, std::string_view name) {
    ensureDefaultFonts();
    auto* tabs = dynamic_cast<VYR::UITabView*>(findView(tabView));
    if (!tabs) return false;
    VYR_Texture* texture = loadSpriteTexture(path, name);
    if (!texture) return false;
    tabs->SetCloseIcon(texture);
    tabs->SetShowCloseButtons(true);
    recordTexture(texture, tabs);
    return true;
}

bool ScriptUiHost::tilePaletteSetTilesetSpDoc(int64_t palette, std::string_view path, std::string_view name) {
    auto* target = dynamic_cast<VYR::UITilePalette*>(findView(palette));
    if (!target) return false;
    VYR_Texture* texture = loadSpriteTexture(path, name);
    if (!texture) return false;
    // Read before SetTileset replaces it. The release has to come after, or the palette itself
    // would still count as showing the old one.
    VYR_Texture* previous = target->GetTileset();
    target->SetTileset(texture);
    recordTexture(texture, target);
    if (previous != texture) releaseIfUnused(previous, target);
    return true;
}

int64_t ScriptUiHost::toolbarAddSpriteButton(int64_t toolbar, std::string_view path, std::string_view name) {
    ensureDefaultFonts();
    auto* bar = dynamic_cast<VYR::UIToolbar*>(findView(toolbar));
    if (!bar) return -1;
    VYR_Texture* texture = loadSpriteTexture(path, name);
    if (!texture) return -1;
    const VYR::UITheme& theme = *VYR::UITheme::Current();
    auto* button = new VYR::UIButton();
    button->SetTitle("");
    button->SetImage(texture);
    button->SetPadding(theme.toolbarButtonPadding);
    button->SetBackgroundColorForState(theme.buttonNormal, VYR::kControlStateNormal);
    button->SetFrame({0, 0, 0, theme.toolbarButtonHeight});
    button->SizeToFit();
    const int64_t handle = addView(button, WidgetRecords::Clicked);
    // The callback needs the handle, which exists only after addView.
    button->onClick = [this, handle](VYR::UIControl*) { setFlag(clickedFlags_, handle); };
    bar->AddItem(button);
    button->ApplyTheme();
    recordTexture(texture, bar);
    return handle;
}

}  // namespace Game::Scripting
