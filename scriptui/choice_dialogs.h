#pragma once
// The two-input and combo dialogs: their content and dialog controllers and
// the list splitter of their button and item lists. The blocking calls that
// run them are declared in script_ui_dialogs.h. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scriptui/dialog_controllers.h"
#include "ui/modal_dialog.h"

struct VYR_Font;

namespace VYR {
class UIDropdown;
class UILabel;
class UITextInput;
}  // namespace VYR

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

// Splits at every ";", trims tabs, line ends and spaces, drops empty pieces.
// Nothing left gives the one label "OK" or the one item "(none)".
std::vector<std::string> ParseButtonLabels(std::string_view text);
std::vector<std::string> ParseComboItems(std::string_view text);

// A message over two labelled text fields (520 wide).
class TwoInputContentController : public VYR::UIViewController {
public:
    TwoInputContentController(std::string message, std::string firstLabel, std::string firstText,
                              std::string secondLabel, std::string secondText, VYR_Font* bodyFont);
    ~TwoInputContentController() override;
    void LoadView() override;
    void ViewDidLoad() override;
    // Places the five controls and makes the view 224 high. The dialog takes
    // the view over once shown: it passes that view in.
    void LayoutContent(VYR::UIView* view = nullptr);

    VYR::UILabel* MessageLabel() const { return messageLabel_; }
    VYR::UILabel* FirstLabelView() const { return firstLabelView_; }
    VYR::UITextInput* FirstInput() const { return firstInput_; }
    VYR::UILabel* SecondLabelView() const { return secondLabelView_; }
    VYR::UITextInput* SecondInput() const { return secondInput_; }

private:
    std::string message_, firstLabel_, firstText_, secondLabel_, secondText_;
    VYR_Font* bodyFont_ = nullptr;
    // Owned through the view.
    VYR::UILabel* messageLabel_ = nullptr;
    VYR::UILabel* firstLabelView_ = nullptr;
    VYR::UITextInput* firstInput_ = nullptr;
    VYR::UILabel* secondLabelView_ = nullptr;
    VYR::UITextInput* secondInput_ = nullptr;
};

class TwoInputDialogController
    : public ContentDialogController<
          std::function<void(int64_t index, const std::string& first, const std::string& second)>> {
public:
    TwoInputDialogController(const std::string& title, const std::string& message, const std::string& firstLabel,
                             const std::string& firstText, const std::string& secondLabel,
                             const std::string& secondText, VYR_Font* titleFont, VYR_Font* bodyFont, float width,
                             float height, Result onResult);

    // The two fields' texts; empty for a field that is missing.
    std::pair<std::string, std::string> ReadInputs() const;

protected:
    void PlaceContent() override;
};

// A message over two captioned dropdowns, "A" and "B" (520 wide).
class ComboContentController : public VYR::UIViewController {
public:
    ComboContentController(std::string message, std::vector<std::string> firstItems,
                           std::vector<std::string> secondItems, VYR_Font* bodyFont);
    ~ComboContentController() override;
    void LoadView() override;
    // Both dropdowns start at their first item.
    void ViewDidLoad() override;
    // Places the five controls side by side and makes the view 150 high (the
    // dialog passes in the view it took over).
    void LayoutContent(VYR::UIView* view = nullptr);

    VYR::UILabel* MessageLabel() const { return messageLabel_; }
    VYR::UILabel* FirstCaption() const { return firstCaption_; }
    VYR::UILabel* SecondCaption() const { return secondCaption_; }
    VYR::UIDropdown* FirstDropdown() const { return firstDropdown_; }
    VYR::UIDropdown* SecondDropdown() const { return secondDropdown_; }

private:
    std::string message_;
    std::vector<std::string> firstItems_;
    std::vector<std::string> secondItems_;
    VYR_Font* bodyFont_ = nullptr;
    // Owned through the view.
    VYR::UILabel* messageLabel_ = nullptr;
    VYR::UILabel* firstCaption_ = nullptr;
    VYR::UILabel* secondCaption_ = nullptr;
    VYR::UIDropdown* firstDropdown_ = nullptr;
    VYR::UIDropdown* secondDropdown_ = nullptr;
};

class ComboDialogController
    : public ContentDialogController<std::function<void(int64_t index, int64_t first, int64_t second)>> {
public:
    ComboDialogController(const std::string& title, const std::string& message, std::vector<std::string> firstItems,
                          std::vector<std::string> secondItems, VYR_Font* titleFont, VYR_Font* bodyFont, float width,
                          float height, Result onResult);

    // The two selected indices; 0 for a dropdown that is missing.
    std::pair<int64_t, int64_t> ReadSelections() const;

protected:
    void PlaceContent() override;
};

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal
