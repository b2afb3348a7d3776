#pragma once
// Every tile of a tileset texture as a clickable cell of a grid view, for a
// tile map editor to pick a tile by index. Tiles are cut by integer division
// (partial tiles at the right and bottom are not offered), numbered row by
// row, and marked when a caller declares them used.

#include <functional>
#include <vector>

#include "ui/view.h"

namespace VYR {

class UIGridView;
class UIImage;

// One tile: the image of its region with hover, selection and used markers.
class UITileView : public UIControl {
public:
    UITileView();

    void Draw(GraphicsDevice* device) override;
    void LayoutSubviews() override;

    UIImage* GetImageView() const { return imageView_; }
    int GetTileIndex() const { return tileIndex_; }
    void SetTileIndex(int index) { tileIndex_ = index; }
    bool IsUsed() const { return used_; }
    void SetUsed(bool used) { SetDrawnValue(used_, used); }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    UIImage* imageView_ = nullptr;
    int tileIndex_ = -1;
    bool used_ = false;
};

class UITilePalette : public UIView {
public:
    // A palette offers at most this many tiles, the first in index order: a
    // 4096-pixel tileset cut into 8-pixel tiles, where 1-pixel tiles would
    // make 16.7 million views.
    static constexpr int64_t kMaxTiles = 262144;

    // A click on a tile; not called when the selection is set by code.
    std::function<void(int index)> onTileSelected;

    UITilePalette();

    void LayoutSubviews() override;

    // Not owned; null offers no tiles.
    void SetTileset(VYR_Texture* tileset);
    VYR_Texture* GetTileset() const { return tileset_; }
    // Sizes below 1 are raised to 1.
    void SetTileSize(int width, int height);
    void SetUsedTiles(const std::vector<int>& used);
    int GetSelectedTileIndex() const;
    void SetSelectedTileIndex(int index);
    void Rebuild();
    void RefreshUsedFlags();

    UIGridView* GetGridView() const { return gridView_; }
    // The tile views in index order, read from the grid that owns them.
    std::vector<UITileView*> GetTiles() const;
    int GetTileWidth() const { return tileWidth_; }
    int GetTileHeight() const { return tileHeight_; }

protected:
    void WillRemoveSubview(UIView* child) override;

private:
    UIGridView* gridView_ = nullptr;
    VYR_Texture* tileset_ = nullptr;
    int tileWidth_ = 32;
    int tileHeight_ = 32;
    std::vector<int> usedTiles_;
};

}  // namespace VYR
