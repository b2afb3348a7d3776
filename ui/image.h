#pragma once
// A view that draws a texture, whole or a sub-rectangle of it, tinted.

#include "ui/view.h"

namespace VYR {

class UIImage : public UIView {
public:
    UIImage();

    void Draw(GraphicsDevice* device) override;

    // Not owned.
    VYR_Texture* GetTexture() const { return texture_; }
    void SetTexture(VYR_Texture* texture) { SetDrawnValue(texture_, texture); }
    VYR_Color GetTint() const { return tint_; }
    void SetTint(VYR_Color tint) { SetDrawnValue(tint_, tint); }
    // In texture pixels; also turns drawing the region on.
    void SetSourceRect(VYR_Rect rect) {
        SetDrawnValue(sourceRect_, rect);
        SetDrawnValue(useSourceRect_, true);
    }
    VYR_Rect GetSourceRect() const { return sourceRect_; }
    void SetUseSourceRect(bool use) { SetDrawnValue(useSourceRect_, use); }
    bool GetUseSourceRect() const { return useSourceRect_; }

protected:
    VYR_Texture* texture_ = nullptr;
    VYR_Rect sourceRect_{0, 0, 0, 0};
    bool useSourceRect_ = false;
    VYR_Color tint_{1, 1, 1, 1};
};

}  // namespace VYR
