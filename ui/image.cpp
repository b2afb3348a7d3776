/*
 * Draws the background, then the subviews, then a tinted texture or a region of it into the view's
 * absolute frame.
 */
#include "ui/image.h"

#include "ui/platform_calls.h"

namespace VYR {

UIImage::UIImage() { backgroundColor_ = {0, 0, 0, 0}; }

void UIImage::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    DrawBackground(device);
    DrawSubviews(device);
    // Without a texture the background and subviews still show.
    if (!texture_) return;
    const VYR_Rect dst = GetAbsoluteFrame();
    const auto& p = vh::ui::Platform();
    if (useSourceRect_)
        p.drawTextureRegion(device, texture_, &sourceRect_, &dst, 0, {0, 0}, 0, &tint_);
    else
        p.drawTexture(device, texture_, &dst, &tint_);
}

}  // namespace VYR
