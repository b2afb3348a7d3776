/*
 * Builds and runs two modal dialogs for scripts, one with two text fields and one with two
 * dropdowns, and returns the answer as text joined by "|". A content controller creates and places
 * the views, while a dialog controller wraps it with title and buttons and reads the values back.
 * The calls at the end open a session, connect the buttons and the dismissal to local result
 * variables, run the dialog, then restore the previous window and destroy the controller. The
 * variable done records that an answer exists, so a dismissal cannot replace a button's result.
 */
#include "scriptui/choice_dialogs.h"

#include <algorithm>
#include <memory>

#include "scriptui/dialog_controllers.h"
#include "scriptui/script_ui_dialogs.h"
#include "ui/dropdown.h"
#include "ui/label.h"
#include "ui/text_input.h"

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {
namespace {

// Splits at ";", trims blanks from both ends of a piece and drops pieces with nothing left: " Yes
// ; ;No" gives "Yes" and "No". Dropped pieces leave no gap, so "No" has index 1, not 2.
std::vector<std::string> SplitList(std::string_view text) {
    constexpr std::string_view kBlanks = "\t\n\r ";
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that the text after the last ";" is handled too. For "A;" the second pass
    // starts at 2, the text's size, finds an empty piece and moves start to 3, which ends the
    // loop.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        const size_t first = piece.find_first_not_of(kBlanks);
        if (first != std::string_view::npos) {
            const size_t last = piece.find_last_not_of(kBlanks);
            out.emplace_back(piece.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return out;
}

// Adds a left-aligned label to parent. A null font leaves the label's own font in place, and wrap
// is meant for the long message text, not the captions.
VYR::UILabel* AddLabel(VYR::UIView* parent, const std::string& text, VYR_Font* font, bool wrap = false) {
    auto* label = new VYR::UILabel();
    label->SetText(text);
    label->SetAlignment(VYR::kTextAlignLeft);
    if (wrap) label->SetWordWrap(true);
    if (font) label->SetFont(font);
    parent->AddSubview(label);
    label->ApplyTheme();
    return label;
}

VYR::UITextInput* AddInput(VYR::UIView* parent, const std::string& text, VYR_Font* font) {
    auto* input = new VYR::UITextInput();
    input->SetText(text);
    if (font) input->SetFont(font);
    parent->AddSubview(input);
    input->ApplyTheme();
    return input;
}

}  // namespace

// The result has at least one entry. The two-input dialog relies on this when it takes the size
// minus one as its cancel index.
std::vector<std::string> ParseButtonLabels(std::string_view text) {
    std::vector<std::string> labels = SplitList(text);
    if (labels.empty()) labels.emplace_back("OK");
    return labels;
}

// The placeholder keeps a dropdown from being empty, so index 0 exists to be selected.
std::vector<std::string> ParseComboItems(std::string_view text) {
    std::vector<std::string> items = SplitList(text);
    if (items.empty()) items.emplace_back("(none)");
    return items;
}

// ---------------------------------------------------------------- two inputs

TwoInputContentController::TwoInputContentController(std::string message, std::string firstLabel, std::string firstText,
                                                     std::string secondLabel, std::string secondText,
                                                     VYR_Font* bodyFont)
    : message_(std::move(message)),
      firstLabel_(std::move(firstLabel)),
      firstText_(std::move(firstText)),
      secondLabel_(std::move(secondLabel)),
      secondText_(std::move(secondText)),
      bodyFont_(bodyFont) {}

TwoInputContentController::~TwoInputContentController() = default;

// Creates the bare container; ViewDidLoad fills it. The height is provisional, as LayoutContent
// sets its own.
void TwoInputContentController::LoadView() {
    view_ = new VYR::UIView();
    view_->SetFrame({0, 0, 520, 210});
}

// The child views must all exist before LayoutContent is called at the end, since it places
// nothing while one of them is missing.
void TwoInputContentController::ViewDidLoad() {
    if (!view_) return;
    messageLabel_ = AddLabel(view_, message_, bodyFont_, true);
    firstLabelView_ = AddLabel(view_, firstLabel_, bodyFont_);
    firstInput_ = AddInput(view_, firstText_, bodyFont_);
    secondLabelView_ = AddLabel(view_, secondLabel_, bodyFont_);
    secondInput_ = AddInput(view_, secondText_, bodyFont_);
    LayoutContent();
}

// Places the children by the width of view, or of view_ when view is null. The dialog passes its
// own content view through PlaceContent, so the fields follow the width the dialog gives it.
void TwoInputContentController::LayoutContent(VYR::UIView* view) {
    if (!view) view = view_;
    if (!view || !messageLabel_ || !firstLabelView_ || !firstInput_ || !secondLabelView_ || !secondInput_) return;
    const VYR_Rect f = view->GetFrame();
    // Leaves 16 on both sides, so a width of 520 gives 488. A frame narrower than 32 gives 0, not
    // a negative width.
    const float w = std::max(f.width - 32, 0.0f);
    messageLabel_->SetFrame({16, 16, w, 44});
    firstLabelView_->SetFrame({16, 70, w, 22});
    firstInput_->SetFrame({16, 98, w, 36});
    secondLabelView_->SetFrame({16, 144, w, 22});
    secondInput_->SetFrame({16, 172, w, 36});
    // Position and width are kept and the height is fixed: the last field ends at 172 + 36 = 208,
    // and 16 more for the bottom margin makes 224. Changing a row above means changing this number
    // too.
    view->SetFrame({f.x, f.y, f.width, 224});
}

TwoInputDialogController::TwoInputDialogController(const std::string& title, const std::string& message,
                                                   const std::string& firstLabel, const std::string& firstText,
                                                   const std::string& secondLabel, const std::string& secondText,
                                                   VYR_Font* titleFont, VYR_Font* bodyFont, float width, float height,
                                                   Result onResult)
    : ContentDialogController(
          new TwoInputContentController(message, firstLabel, firstText, secondLabel, secondText, bodyFont), title,
          titleFont, bodyFont, width, height, std::move(onResult)) {}

// The base class holds the content under a more general type, hence the cast; content of another
// type is left unplaced.
void TwoInputDialogController::PlaceContent() {
    if (auto* content = dynamic_cast<TwoInputContentController*>(contentController_))
        content->LayoutContent(contentView_);
}

// Reads the fields' current text, so it has to run while the views still exist. Missing content or
// a missing field counts as empty text.
std::pair<std::string, std::string> TwoInputDialogController::ReadInputs() const {
    auto* content = dynamic_cast<TwoInputContentController*>(contentController_);
    if (!content) return {};
    return {content->FirstInput() ? content->FirstInput()->GetText() : std::string(),
            content->SecondInput() ? content->SecondInput()->GetText() : std::string()};
}

// ---------------------------------------------------------------- combo

ComboContentController::ComboContentController(std::string message, std::vector<std::string> firstItems,
                                               std::vector<std::string> secondItems, VYR_Font* bodyFont)
    : message_(std::move(message)),
      firstItems_(std::move(firstItems)),
      secondItems_(std::move(secondItems)),
      bodyFont_(bodyFont) {}

ComboContentController::~ComboContentController() = default;

void ComboContentController::LoadView() {
    view_ = new VYR::UIView();
    view_->SetFrame({0, 0, 520, 200});
}

// Fills both dropdowns and selects their first items before the layout, so an untouched dialog
// reports index 0 for both.
void ComboContentController::ViewDidLoad() {
    if (!view_) return;
    messageLabel_ = AddLabel(view_, message_, bodyFont_, true);
    firstCaption_ = AddLabel(view_, "A", bodyFont_);
    secondCaption_ = AddLabel(view_, "B", bodyFont_);
    firstDropdown_ = new VYR::UIDropdown();
    secondDropdown_ = new VYR::UIDropdown();
    if (bodyFont_) {
        firstDropdown_->SetFont(bodyFont_);
        secondDropdown_->SetFont(bodyFont_);
    }
    for (const std::string& item : firstItems_) firstDropdown_->AddItem(item);
    for (const std::string& item : secondItems_) secondDropdown_->AddItem(item);
    // Done after the items are added, because index 0 refers to an item only then.
    firstDropdown_->SetSelectedIndex(0);
    secondDropdown_->SetSelectedIndex(0);
    view_->AddSubview(firstDropdown_);
    view_->AddSubview(secondDropdown_);
    firstDropdown_->ApplyTheme();
    secondDropdown_->ApplyTheme();
    LayoutContent();
}

// Works like the two-input layout, but sets two equal columns side by side, with a caption above a
// dropdown in both.
void ComboContentController::LayoutContent(VYR::UIView* view) {
    if (!view) view = view_;
    if (!view || !messageLabel_ || !firstCaption_ || !secondCaption_ || !firstDropdown_ || !secondDropdown_) return;
    const VYR_Rect f = view->GetFrame();
    const float w = std::max(f.width - 32, 0.0f);
    // Takes off the two side margins and a gap of 10, then halves the rest: a width of 520 gives
    // (520 - 42) / 2 = 239.
    const float half = std::max((f.width - 32 - 10) * 0.5f, 0.0f);
    messageLabel_->SetFrame({16, 16, w, 44});
    firstCaption_->SetFrame({16, 70, half, 22});
    // The offset 26 is the left margin of 16 plus the gap of 10. At a half width of 239 the second
    // column starts at 265 and ends at 504, which leaves 16 on the right.
    secondCaption_->SetFrame({half + 26, 70, half, 22});
    firstDropdown_->SetFrame({16, 98, half, 36});
    secondDropdown_->SetFrame({half + 26, 98, half, 36});
    // The dropdowns end at 98 + 36 = 134; a bottom margin of 16 makes 150.
    view->SetFrame({f.x, f.y, f.width, 150});
}

ComboDialogController::ComboDialogController(const std::string& title, const std::string& message,
                                             std::vector<std::string> firstItems, std::vector<std::string> secondItems,
                                             VYR_Font* titleFont, VYR_Font* bodyFont, float width, float height,
                                             Result onResult)
    : ContentDialogController(
          new ComboContentController(message, std::move(firstItems), std::move(secondItems), bodyFont), title,
          titleFont, bodyFont, width, height, std::move(onResult)) {}

void ComboDialogController::PlaceContent() {
    if (auto* content = dynamic_cast<ComboContentController*>(contentController_)) content->LayoutContent(contentView_);
}

// Returns the positions in the two item lists, not the items' text. Without content or a dropdown
// the position is 0.
std::pair<int64_t, int64_t> ComboDialogController::ReadSelections() const {
    auto* content = dynamic_cast<ComboContentController*>(contentController_);
    if (!content) return {0, 0};
    return {content->FirstDropdown() ? content->FirstDropdown()->GetSelectedIndex() : 0,
            content->SecondDropdown() ? content->SecondDropdown()->GetSelectedIndex() : 0};
}

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal

// ---------------------------------------------------------------- the calls

namespace BrackwenFrameWork {

using ScriptUiModalDialogsInternal::ComboDialogController;
using ScriptUiModalDialogsInternal::DialogEnd;
using ScriptUiModalDialogsInternal::DialogSession;
using ScriptUiModalDialogsInternal::TwoInputDialogController;

std::string ScriptUiTwoInputDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                        std::string_view title, std::string_view message, std::string_view firstLabel,
                                        std::string_view firstText, std::string_view secondLabel,
                                        std::string_view secondText, std::string_view buttonList) {
    const std::vector<std::string> labels = ScriptUiModalDialogsInternal::ParseButtonLabels(buttonList);
    // The last button cancels: a closed window and the fallback answer it too.
    const auto cancelIndex = static_cast<int64_t>(labels.size()) - 1;
    DialogSession session(host);
    // No dialog can be shown, so the answer is cancel with two empty texts: for the buttons
    // "Save;Cancel" that is "1||".
    if (!session.Ready()) return std::to_string(cancelIndex) + "||";

    bool done = false;
    int64_t index = 0;
    std::string firstResult, secondResult;
    // The result callback writes to the locals above by reference, so the controller must not
    // outlive this call.
    auto controller = std::make_unique<TwoInputDialogController>(
        std::string(title), std::string(message), std::string(firstLabel), std::string(firstText),
        std::string(secondLabel), std::string(secondText), session.TitleFont(), session.BodyFont(),
        session.ScreenWidth(), session.ScreenHeight(),
        [&](int64_t i, const std::string& first, const std::string& second) {
            done = true;
            index = i;
            firstResult = first;
            secondResult = second;
        });
    TwoInputDialogController* dialog = controller.get();
    for (size_t i = 0; i < labels.size(); ++i) {
        // The inputs are read and reported before Dismiss. Reporting sets done, so the dismissal
        // handler keeps the pressed button's index instead of putting the cancel index in its
        // place.
        dialog->AddButton(labels[i], [dialog, i] {
            const auto [first, second] = dialog->ReadInputs();
            if (dialog->OnResult()) dialog->OnResult()(static_cast<int64_t>(i), first, second);
            dialog->Dismiss();
        });
    }
    // Covers a dialog dismissed without a button. The typed text is kept and only the index says
    // cancel: with "OK;Cancel" and the texts "a" and "b" the values become 1, "a" and "b".
    dialog->onDismiss = [&, dialog] {
        if (done) return;
        const auto [first, second] = dialog->ReadInputs();
        done = true;
        index = cancelIndex;
        firstResult = first;
        secondResult = second;
    };
    // Any other ending counts as cancel and also clears the texts, unlike a dismissal by the user,
    // which keeps them.
    if (ScriptUiModalDialogsInternal::RunController(session, layer, *dialog, done) != DialogEnd::Answered) {
        index = cancelIndex;
        firstResult.clear();
        secondResult.clear();
    }
    session.RestorePreviousWindow();
    // Destroyed explicitly while the session, whose fonts it was given, is still alive.
    controller.reset();
    return std::to_string(index) + "|" + firstResult + "|" + secondResult;
}

std::string ScriptUiComboDialogModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                                     std::string_view message, std::string_view firstItems,
                                     std::string_view secondItems, std::string_view label0, std::string_view label1,
                                     std::string_view label2) {
    DialogSession session(host);
    if (!session.Ready()) return "2|0|0";

    bool done = false;
    int64_t index = 2, firstSelection = 0, secondSelection = 0;
    // The last button present is the cancel button: "Yes", "No" and an empty third label give 1.
    // With no label, or just the first, it is 0.
    const int64_t cancelIndex = !label2.empty() ? 2 : !label1.empty() ? 1 : 0;
    auto controller = std::make_unique<ComboDialogController>(
        std::string(title), std::string(message), ScriptUiModalDialogsInternal::ParseComboItems(firstItems),
        ScriptUiModalDialogsInternal::ParseComboItems(secondItems), session.TitleFont(), session.BodyFont(),
        session.ScreenWidth(), session.ScreenHeight(), [&](int64_t i, int64_t first, int64_t second) {
            done = true;
            index = i;
            firstSelection = first;
            secondSelection = second;
        });
    ComboDialogController* dialog = controller.get();
    // The views refer to the caller's text; AddButton is given a std::string copy.
    const std::string_view labels[] = {label0, label1, label2};
    for (int64_t i = 0; i < 3; ++i) {
        // An empty label leaves its button out; the others keep their index.
        if (labels[i].empty()) continue;
        // The lambda holds i by value, so a button reports its label's fixed position: with an
        // empty label1 the third button still answers 2. As in the two-input dialog, the result is
        // reported before Dismiss.
        dialog->AddButton(std::string(labels[i]), [dialog, i] {
            const auto [first, second] = dialog->ReadSelections();
            if (dialog->OnResult()) dialog->OnResult()(i, first, second);
            dialog->Dismiss();
        });
    }
    // A dismissal without a button reports the cancel index together with the selections as they
    // stand at that moment.
    dialog->onDismiss = [&, dialog] {
        if (done) return;
        const auto [first, second] = dialog->ReadSelections();
        done = true;
        index = cancelIndex;
        firstSelection = first;
        secondSelection = second;
    };
    // When the dialog did not end with an answer, selections made so far are dropped and both
    // positions go back to 0.
    if (ScriptUiModalDialogsInternal::RunController(session, layer, *dialog, done) != DialogEnd::Answered) {
        index = cancelIndex;
        firstSelection = 0;
        secondSelection = 0;
    }
    session.RestorePreviousWindow();
    controller.reset();
    // The order is button, first position, second position: the first button with the third and
    // first items chosen gives "0|2|0".
    return std::to_string(index) + "|" + std::to_string(firstSelection) + "|" + std::to_string(secondSelection);
}

}  // namespace BrackwenFrameWork
