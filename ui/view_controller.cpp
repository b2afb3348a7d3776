#include "ui/view_controller.h"

namespace VYR {

UIViewController::~UIViewController() { delete view_; }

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
    }
    return view_;
}

UIView* UIViewController::TakeView() {
    UIView* v = view_;
    view_ = nullptr;
    return v;
}

}  // namespace VYR
