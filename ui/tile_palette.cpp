/*
 * Cuts a tileset texture into equal cells and fills a grid view with one tile view per cell. A new
 * tileset or tile size replaces all the tile views, while a new list of used tiles only updates
 * flags on the existing ones. The grid holds the selection and reports clicks, which the palette
 * passes on to its own callback. Both classes forget their child when it is removed, so later
 * calls test the pointer first.
 */
#include "ui/tile_palette.h"

#include <algorithm>
#include <unordered_set>

#include "core/log.h"
#include "ui/grid_view.h"
#include "ui/image.h"
#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {

UITileView::UITileView() {
    imageView_ = new UIImage();
    AddSubview(imageView_);
}

void UITileView::WillRemoveSubview(UIView* child) {
    if (child == imageView_) imageView_ = nullptr;
}

void UITileView::LayoutSubviews() {
    if (imageView_) imageView_->SetFrame({0, 0, frame_.width, frame_.height});
}

void UITileView::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const UITheme& t = *UITheme::Current();
    const vh::ui::PlatformCalls& p = vh::ui::Platform();
    const VYR_Rect a = GetAbsoluteFrame();
    const int state = GetControlState();
    // The state fill goes under the image and shows only where the tile is transparent; the used
    // mark and the border are drawn after the subviews to stay on top.
    if (state == kControlStateSelected)
        p.fillRect(device, &a, &t.listItemSelected);
    else if (state == kControlStateHovered)
        p.fillRect(device, &a, &t.listItemHover);
    DrawBackground(device);
    DrawSubviews(device);
    if (used_) {
        // A copy, so raising the alpha leaves the shared theme unchanged.
        VYR_Color mark = t.accentFill;
        mark.a = std::min(mark.a + 0.15f, 1.0f);
        const VYR_Rect square{a.x + 2, a.y + 2, 6, 6};
        p.fillRect(device, &square, &mark);
    }
    if (state == kControlStateSelected) p.drawRect(device, &a, &t.accentBorder);
}

UITilePalette::UITilePalette() {
    gridView_ = new UIGridView();
    gridView_->onItemClicked = [this](int index) {
        if (onTileSelected) {
            // The copy keeps the running function alive if the handler assigns a new
            // onTileSelected.
            auto callback = onTileSelected;
            callback(index);
        }
    };
    AddSubview(gridView_);
}

void UITilePalette::WillRemoveSubview(UIView* child) {
    if (child == gridView_) gridView_ = nullptr;
}

void UITilePalette::LayoutSubviews() {
    if (gridView_) gridView_->SetFrame({0, 0, frame_.width, frame_.height});
}

void UITilePalette::SetTileset(VYR_Texture* tileset) {
    tileset_ = tileset;
    Rebuild();
}

void UITilePalette::SetTileSize(int width, int height) {
    // At least 1, because Rebuild divides by both sizes.
    tileWidth_ = std::max(width, 1);
    tileHeight_ = std::max(height, 1);
    Rebuild();
}

void UITilePalette::SetUsedTiles(const std::vector<int>& used) {
    // Kept so that the next Rebuild can mark the new tile views too.
    usedTiles_ = used;
    RefreshUsedFlags();
}

int UITilePalette::GetSelectedTileIndex() const { return gridView_ ? gridView_->GetSelectedIndex() : -1; }

void UITilePalette::SetSelectedTileIndex(int index) {
    if (gridView_) gridView_->SetSelectedIndex(index);
}

void UITilePalette::Rebuild() {
    if (!gridView_) return;
    // Each return after this call has to pass through EndUpdates.
    gridView_->BeginUpdates();
    gridView_->RemoveAllItems();
    if (!tileset_) {
        gridView_->EndUpdates();
        return;
    }
    int texW = 0, texH = 0;
    vh::ui::Platform().getTextureSize(tileset_, &texW, &texH);
    // A texture 100 wide with 32-pixel tiles gives 3 columns and leaves 4 pixels out. The 64-bit
    // type keeps the product from overflowing with tiny tiles.
    const int64_t columns = std::max(texW, 0) / tileWidth_, rows = std::max(texH, 0) / tileHeight_;
    const int64_t total = columns * rows;
    const int64_t count = std::min(total, kMaxTiles);
    if (total > kMaxTiles)
        VYR_Log("UITilePalette: %lld tiles of %dx%d pixels; offering the first %lld", static_cast<long long>(total),
                tileWidth_, tileHeight_, static_cast<long long>(kMaxTiles));
    const std::unordered_set<int> used(usedTiles_.begin(), usedTiles_.end());
    gridView_->SetItemSize(static_cast<float>(tileWidth_), static_cast<float>(tileHeight_));
    gridView_->SetSpacing(2);
    for (int64_t index = 0; index < count; ++index) {
        // The loop runs only when columns is above zero. With 8 columns, index 19 is row 2, column
        // 3, so 32-pixel tiles take their source from x 96, y 64.
        const int64_t r = index / columns, c = index % columns;
        auto* tile = new UITileView();
        UIImage* image = tile->GetImageView();
        image->SetTexture(tileset_);
        image->SetSourceRect({static_cast<float>(c * tileWidth_), static_cast<float>(r * tileHeight_),
                              static_cast<float>(tileWidth_), static_cast<float>(tileHeight_)});
        image->SetUseSourceRect(true);
        tile->SetTileIndex(static_cast<int>(index));
        tile->SetUsed(used.count(static_cast<int>(index)) > 0);
        gridView_->AddItem(tile);
    }
    gridView_->EndUpdates();
}

std::vector<UITileView*> UITilePalette::GetTiles() const {
    std::vector<UITileView*> tiles;
    if (!gridView_) return tiles;
    // Only the grid's own list is sure to hold live views.
    for (UIView* item : gridView_->GetItems())
        if (auto* tile = dynamic_cast<UITileView*>(item)) tiles.push_back(tile);
    return tiles;
}

void UITilePalette::RefreshUsedFlags() {
    const std::vector<UITileView*> tiles = GetTiles();
    if (tiles.empty()) return;
    const std::unordered_set<int> used(usedTiles_.begin(), usedTiles_.end());
    // Matched by stored tile index and set both ways, so a tile dropped from the list loses its
    // mark.
    for (UITileView* tile : tiles) tile->SetUsed(used.count(tile->GetTileIndex()) > 0);
}

}  // namespace VYR
