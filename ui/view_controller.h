#pragma once
// Owns one view subtree, made lazily on the first GetView, and passes the
// frame's update, draw and event calls on to it. A controller never attaches
// its view anywhere: whoever presents it adds GetView's result to a parent.

#include "ui/view.h"

namespace VYR {

class UIViewController {
public:
    UIViewController() = default;
    // Deletes the held view (which leaves its parent); a taken view lives on.
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // Makes a plain view.
    virtual void LoadView();
    // Subclasses build their subviews here, calling the base first.
    virtual void ViewDidLoad() {}
    // Each does nothing (false for events) while no view is held, and never
    // loads one.
    virtual void Update(float dt);
    virtual void Draw(GraphicsDevice* device);
    virtual bool HandleEvent(const VYR_Event& e);

    // Loads the view when none is held (LoadView, then ViewDidLoad); may be
    // null when LoadView made none. A loaded view that dies in the tree it was
    // presented in leaves the controller unloaded.
    UIView* GetView();
    // Hands the view to the caller without loading anything.
    UIView* TakeView();
    bool IsViewLoaded() const { return view_ != nullptr; }

protected:
    UIView* view_ = nullptr;
};

}  // namespace VYR
