#include "ui/view_controller.h"

namespace VYR {

UIViewController::~UIViewController() {
    if (!view_) return;
    view_->heldBy_ = nullptr;
    delete view_;
}

void UIViewController::LoadView() { view_ = new UIView(); }

void UIViewController::Update(float dt) {
    if (view_) view_->Update(dt);
}

void UIViewController::Draw(GraphicsDevice* device) {
    if (view_) view_->Draw(device);
}

bool UIViewController::HandleEvent(const VYR_Event& e) { return view_ ? view_->HandleEvent(e) : false; }

UIView* UIViewController::GetView() {
    if (!view_) {
        LoadView();
        ViewDidLoad();
        // A view deleted with the tree it was presented in leaves the
        // controller unloaded instead of holding a dead pointer.
        if (view_) view_->heldBy_ = &view_;
    }
    return view_;
}

UIView* UIViewController::TakeView() {
    UIView* v = view_;
    view_ = nullptr;
    if (v) v->heldBy_ = nullptr;
    return v;
}

}  // namespace VYR
