// Script tables (rows of one to five lines) and layer lists (a visibility
// check, an id and a name per row): their cells, data sources and delegates,
// and the host functions that fill and read them.

#include "scriptui/script_ui_tables.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "ui/button.h"
#include "ui/label.h"
#include "ui/property_grid.h"
#include "ui/theme.h"

namespace Game::Scripting {

namespace ScriptUiHostInternal {
namespace {

// Shows script text in table views through reusable cells. A host function changes the rows in a
// storage object and reloads the table; the table then asks its data source for cells, which are
// dequeued or created, filled from that same storage and themed. Delegates turn selection and
// double clicks into flags kept by table handle, and a click on a layer's check comes back through
// the cell to toggleLayer, which changes the storage and reloads. The custom cells remember the
// selection state they were last themed for and restyle themselves on drawing when it differs.
VYR::UILabel* MakeLineLabel() {
    auto* label = new VYR::UILabel();
    label->SetAlignment(VYR::kTextAlignLeft);
    label->SetWordWrap(false);
    return label;
}

VYR_Font* FirstFont(VYR_Font* a, VYR_Font* b) { return a ? a : b; }

// A null label is one the cell no longer has. A null font keeps the label's present one, while the
// colour is set either way.
void StyleLabel(VYR::UILabel* label, VYR_Font* font, VYR_Color color) {
    if (!label) return;
    if (font) label->SetFont(font);
    label->SetTextColor(color);
}

}  // namespace

VYR_Color RowTextColor(bool selected) {
    const VYR::UITheme& t = *VYR::UITheme::Current();
    return VYR::TextColorOnFill(selected ? t.listItemSelected : t.listItem);
}

// ---------------------------------------------------------------- layer cell

ScriptLayerListTableCell::ScriptLayerListTableCell(VYR_Font* font) : UITableViewCell(kLayerCellId), font_(font) {
    // The base cell's own label shows the layer name, so only the toggle and the id need new
    // subviews.
    if (textLabel_) {
        textLabel_->SetAlignment(VYR::kTextAlignLeft);
        textLabel_->SetWordWrap(false);
    }
    toggleButton_ = new VYR::UIButton();
    toggleButton_->SetTitleAlignment(VYR::kTextAlignCenter);
    AddSubview(toggleButton_);
    idLabel_ = MakeLineLabel();
    AddSubview(idLabel_);
}

// Clears the cell's pointer to a child that is leaving, so SetData, ApplyTheme and LayoutSubviews
// skip it instead of using a view that may be gone.
void ScriptLayerListTableCell::WillRemoveSubview(UIView* child) {
    if (child == toggleButton_) toggleButton_ = nullptr;
    if (child == idLabel_) idLabel_ = nullptr;
    UITableViewCell::WillRemoveSubview(child);
}

// Fills the cell for one row, whether it is new or reused. The click handler reads onToggle and
// GetRow when clicked, not now, so it follows the callback and row the cell has by then.
void ScriptLayerListTableCell::SetData(int id, const std::string& name, bool visible) {
    visibleFlag_ = visible;
    if (idLabel_) idLabel_->SetText(std::to_string(id));
    if (textLabel_) textLabel_->SetText(name);
    if (!toggleButton_) return;
    toggleButton_->SetTitle(visible ? "[X]" : "[ ]");
    toggleButton_->onClick = [this](VYR::UIControl*) {
        if (!onToggle) return;
        // A copy: the toggle reloads the table, which may hand this cell a
        // new callback while the old one runs.
        const auto toggle = onToggle;
        toggle(GetRow());
    };
}

// Matches the text and the toggle's mark to the row's fill, and notes the selection state used so
// that Draw can tell when the colours are stale.
void ScriptLayerListTableCell::ApplyTheme() {
    UITableViewCell::ApplyTheme();
    const VYR::UITheme& t = *VYR::UITheme::Current();
    const VYR_Color color = RowTextColor(IsSelected());
    VYR_Font* font = FirstFont(font_, t.defaultFont);
    StyleLabel(textLabel_, font, color);
    StyleLabel(idLabel_, font, color);
    if (toggleButton_) {
        if (font) toggleButton_->SetFont(font);
        for (int state : {VYR::kControlStateNormal, VYR::kControlStateHovered, VYR::kControlStateSelected})
            toggleButton_->SetBackgroundColorForState({0, 0, 0, 0}, state);
        for (int state = 0; state < VYR::kControlStateCount; ++state)
            toggleButton_->SetTitleColorForState(color, state);
    }
    themedSelected_ = IsSelected();
}

void ScriptLayerListTableCell::Draw(GraphicsDevice* device) {
    // The selection may have changed since the last styling, and the text colour has to suit the
    // new fill before the row is drawn.
    if (themedSelected_ != IsSelected()) ApplyTheme();
    UITableViewCell::Draw(device);
}

void ScriptLayerListTableCell::LayoutSubviews() {
    UITableViewCell::LayoutSubviews();
    // Columns start at the inset: 44 for the toggle, 32 for the id, the rest for the name. With an
    // inset of 8 and a width of 200 the name starts at 84 and is 108 wide; a row too narrow gives
    // it 0, not a negative width.
    const float p = VYR::UITheme::Current()->tableCellInset;
    const float w = frame_.width, h = std::max(frame_.height, 0.0f);
    if (toggleButton_) toggleButton_->SetFrame({p, 0, 44, h});
    if (idLabel_) idLabel_->SetFrame({p + 44, 0, 32, h});
    if (textLabel_) textLabel_->SetFrame({p + 76, 0, std::max(w - (p + 76) - p, 0.0f), h});
}

// ---------------------------------------------------------------- multi-line cells

ScriptMultiLineTableCell::ScriptMultiLineTableCell(VYR_Font* font) : UITableViewCell(kTableCell4Id), font_(font) {
    for (VYR::UILabel*& line : lines_) {
        line = MakeLineLabel();
        AddSubview(line);
    }
}

void ScriptMultiLineTableCell::WillRemoveSubview(UIView* child) {
    for (VYR::UILabel*& line : lines_)
        if (child == line) line = nullptr;
    UITableViewCell::WillRemoveSubview(child);
}

// Index 0 is the base cell's label, 1 to 3 are lines_[0] to lines_[2]. Other indexes, and added
// labels since removed, give null, so callers must test the result.
VYR::UILabel* ScriptMultiLineTableCell::GetLine(int index) const {
    if (index == 0) return textLabel_;
    return index >= 1 && index <= 3 ? lines_[index - 1] : nullptr;
}

void ScriptMultiLineTableCell::ApplyTheme() {
    UITableViewCell::ApplyTheme();
    const VYR_Color color = RowTextColor(IsSelected());
    VYR_Font* font = FirstFont(font_, VYR::UITheme::Current()->defaultFont);
    for (int i = 0; i < 4; ++i) StyleLabel(GetLine(i), font, color);
    themedSelected_ = IsSelected();
}

void ScriptMultiLineTableCell::Draw(GraphicsDevice* device) {
    if (themedSelected_ != IsSelected()) ApplyTheme();
    UITableViewCell::Draw(device);
}

void ScriptMultiLineTableCell::LayoutSubviews() {
    UITableViewCell::LayoutSubviews();
    const float p = VYR::UITheme::Current()->tableCellInset;
    // Four equal bands fill the row whatever its height: at 80 they start at 0, 20, 40 and 60. A
    // row with fewer lines leaves the lower bands blank.
    const float l = frame_.height / 4;
    for (int i = 0; i < 4; ++i)
        if (VYR::UILabel* line = GetLine(i)) line->SetFrame({p, i * l, std::max(frame_.width - 2 * p, 0.0f), l});
}

ScriptParty5TableCell::ScriptParty5TableCell(VYR_Font* font, VYR_Font* titleFont)
    : UITableViewCell(kTableCell5Id), font_(font), titleFont_(titleFont) {
    for (VYR::UILabel*& line : lines_) {
        line = MakeLineLabel();
        AddSubview(line);
    }
}

void ScriptParty5TableCell::WillRemoveSubview(UIView* child) {
    for (VYR::UILabel*& line : lines_)
        if (child == line) line = nullptr;
    UITableViewCell::WillRemoveSubview(child);
}

VYR::UILabel* ScriptParty5TableCell::GetLine(int index) const {
    if (index == 0) return textLabel_;
    return index >= 1 && index <= 4 ? lines_[index - 1] : nullptr;
}

void ScriptParty5TableCell::ApplyTheme() {
    UITableViewCell::ApplyTheme();
    const VYR::UITheme& t = *VYR::UITheme::Current();
    const VYR_Color color = RowTextColor(IsSelected());
    // The first line is a heading: it takes the title font if there is one, then the theme's
    // header font, and only then the fonts the other lines use.
    StyleLabel(textLabel_, FirstFont(titleFont_, FirstFont(t.headerFont, FirstFont(font_, t.defaultFont))), color);
    for (int i = 1; i < 5; ++i) StyleLabel(GetLine(i), FirstFont(font_, t.defaultFont), color);
    themedSelected_ = IsSelected();
}

void ScriptParty5TableCell::Draw(GraphicsDevice* device) {
    if (themedSelected_ != IsSelected()) ApplyTheme();
    UITableViewCell::Draw(device);
}

void ScriptParty5TableCell::LayoutSubviews() {
    UITableViewCell::LayoutSubviews();
    const float p = VYR::UITheme::Current()->tableCellInset;
    const float l = frame_.height / 5;
    for (int i = 0; i < 5; ++i)
        if (VYR::UILabel* line = GetLine(i)) line->SetFrame({p, i * l, std::max(frame_.width - 2 * p, 0.0f), l});
}

}  // namespace ScriptUiHostInternal

using namespace ScriptUiHostInternal;

namespace {

// Takes a cell from the table's pool or makes a new one. The arguments reach only the constructor,
// so a reused cell keeps the fonts it was made with, and the caller has to refill and retheme it.
template <typename Cell, typename... Args>
Cell* Dequeue(VYR::UITableView* table, const char* id, Args... args) {
    VYR::UITableViewCell* pooled = table->DequeueReusableCell(id);
    if (auto* cell = dynamic_cast<Cell*>(pooled)) return cell;
    delete pooled;  // not ours under that identifier: never reused
    return new Cell(args...);
}

// 0 when the text holds no leading 32-bit number.
int32_t LeadingInt(std::string_view text) {
    int value = 0;
    return VYR::ParseLeadingInt(std::string(text), &value) ? value : 0;
}

}  // namespace

// ---------------------------------------------------------------- data sources and delegates

int ScriptUiHost::TableViewDataSource::NumberOfRowsInSection(VYR::UITableView*, int) {
    return storage_ ? static_cast<int>(storage_->rows.size()) : 0;
}

// Picks the cell by the row's stored shape: plain text, two to four lines, or five. Each shape has
// its own identifier, so a row that changes shape gets a matching cell at the next reload. A row
// out of range gets a plain cell with no text.
VYR::UITableViewCell* ScriptUiHost::TableViewDataSource::GetCell(VYR::UITableView* table, int, int row) {
    if (!storage_ || !table) return nullptr;
    const bool inRange = row >= 0 && static_cast<size_t>(row) < storage_->rows.size();
    if (inRange && storage_->rows[row].multiLine) {
        const TableRow& r = storage_->rows[row];
        if (r.lineCount < 5) {
            auto* cell = Dequeue<ScriptMultiLineTableCell>(table, kTableCell4Id, font_);
            // All four labels are written, even for a two-line row, because a reused cell may
            // still hold a longer row's text.
            for (int i = 0; i < 4; ++i)
                if (VYR::UILabel* line = cell->GetLine(i)) line->SetText(r.lines[i]);
            cell->ApplyTheme();
            return cell;
        }
        auto* cell = Dequeue<ScriptParty5TableCell>(table, kTableCell5Id, font_, titleFont_);
        for (int i = 0; i < 5; ++i)
            if (VYR::UILabel* line = cell->GetLine(i)) line->SetText(r.lines[i]);
        cell->ApplyTheme();
        return cell;
    }
    VYR::UITableViewCell* cell = table->DequeueReusableCell(kTableCellId);
    if (!cell) cell = new VYR::UITableViewCell(kTableCellId);
    if (VYR::UILabel* label = cell->GetTextLabel()) {
        label->SetText(inRange ? storage_->rows[row].text : std::string());
        if (font_) label->SetFont(font_);
    }
    cell->ApplyTheme();
    return cell;
}

void ScriptUiHost::TableViewDelegate::DidSelectRow(VYR::UITableView*, int, int) {
    if (host_) host_->setFlag(host_->selectionChangedFlags_, handle_);
}

void ScriptUiHost::TableViewDelegate::DidDoubleClickRow(VYR::UITableView*, int, int) {
    if (host_) host_->setFlag(host_->doubleClickedFlags_, handle_);
}

// The height is read from the storage on each call, so setTableRowHeight needs only a reload to
// take effect.
float ScriptUiHost::TableViewDelegate::HeightForRow(VYR::UITableView*, int, int) {
    return storage_ ? storage_->rowHeight : 28;
}

int ScriptUiHost::LayerListDataSource::NumberOfRowsInSection(VYR::UITableView*, int) {
    return storage_ ? static_cast<int>(storage_->rows.size()) : 0;
}

VYR::UITableViewCell* ScriptUiHost::LayerListDataSource::GetCell(VYR::UITableView* table, int, int row) {
    if (!table) return nullptr;
    if (!storage_) {
        VYR::UITableViewCell* cell = table->DequeueReusableCell(kLayerCellId);
        return cell ? cell : new VYR::UITableViewCell(kLayerCellId);
    }
    auto* cell = Dequeue<ScriptLayerListTableCell>(table, kLayerCellId, font_);
    if (row < 0 || static_cast<size_t>(row) >= storage_->rows.size()) {
        // A row outside the storage shows id 0, no name and a checked box. Clearing the callback
        // keeps a reused cell from toggling the layer it showed before.
        cell->onToggle = nullptr;
        cell->SetData(0, "", true);
    } else {
        ScriptUiHost* host = host_;
        const int64_t handle = handle_;
        // Holds the host and handle but no row, because the cell passes in its current row when
        // clicked.
        cell->onToggle = [host, handle](int r) {
            if (host) host->toggleLayer(handle, r);
        };
        const LayerRow& r = storage_->rows[row];
        cell->SetData(r.id, r.name, r.visible);
    }
    cell->ApplyTheme();
    return cell;
}

void ScriptUiHost::LayerListDelegate::DidSelectRow(VYR::UITableView*, int, int) {
    if (host_) host_->setFlag(host_->selectionChangedFlags_, handle_);
}

void ScriptUiHost::LayerListDelegate::DidDoubleClickRow(VYR::UITableView*, int, int) {
    if (host_) host_->setFlag(host_->doubleClickedFlags_, handle_);
}

float ScriptUiHost::LayerListDelegate::HeightForRow(VYR::UITableView*, int, int) {
    return storage_ ? storage_->rowHeight : 26;
}

// ---------------------------------------------------------------- host functions

ScriptUiHost::TableViewStorage* ScriptUiHost::tableStorage(int64_t handle) {
    const auto it = tableStorages_.find(handle);
    return it == tableStorages_.end() ? nullptr : it->second.get();
}

// Asks for both a table view and text-row storage. Layer lists keep their rows in layerStorages_
// and are refused, and callers may use tableStorage without a null test once this returns a view.
VYR::UITableView* ScriptUiHost::scriptTable(int64_t handle) {
    auto* table = dynamic_cast<VYR::UITableView*>(findView(handle));
    return table && tableStorage(handle) ? table : nullptr;
}

// Builds either kind of table and registers it under a new handle. The parent is checked first, so
// a failure returns -1 before a table or handle is made.
int64_t ScriptUiHost::createTable(int64_t parent, bool layerList) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* table = new VYR::UITableView();
    table->SetSelectionMode(VYR::kTableSelectionSingle);
    const int64_t handle = issueHandle();
    views_[handle] = table;
    selectionChangedFlags_[handle] = false;
    doubleClickedFlags_[handle] = false;
    if (layerList) {
        auto storage = std::make_shared<LayerListStorage>();
        layerStorages_[handle] = storage;
        pendingLayerToggles_[handle].clear();
        auto source = std::make_unique<LayerListDataSource>(this, handle, storage, defaultFont_);
        auto delegate = std::make_unique<LayerListDelegate>(this, handle, storage);
        // The table gets plain pointers while the host's maps own the objects. Moving a unique_ptr
        // into a map leaves the object at its address, so these pointers stay valid as long as the
        // map entries do.
        table->SetDataSource(source.get());
        table->SetDelegate(delegate.get());
        table->ReloadData();
        layerDataSources_[handle] = std::move(source);
        layerDelegates_[handle] = std::move(delegate);
    } else {
        auto storage = std::make_shared<TableViewStorage>();
        tableStorages_[handle] = storage;
        auto source = std::make_unique<TableViewDataSource>(storage, defaultFont_, boldFont_);
        auto delegate = std::make_unique<TableViewDelegate>(this, handle, storage);
        table->SetDataSource(source.get());
        table->SetDelegate(delegate.get());
        table->ReloadData();
        tableDataSources_[handle] = std::move(source);
        tableDelegates_[handle] = std::move(delegate);
    }
    container->AddSubview(table);
    table->ApplyTheme();
    return handle;
}

int64_t ScriptUiHost::createTableView(int64_t parent) { return createTable(parent, false); }

int64_t ScriptUiHost::createLayerListView(int64_t parent) { return createTable(parent, true); }

bool ScriptUiHost::setTableRowHeight(int64_t table, int64_t height) {
    VYR::UITableView* view = scriptTable(table);
    if (!view) return false;
    // Clamped before the comparison, so asking for 5 twice gives 10 both times and the second call
    // counts as no change.
    const float rowHeight = static_cast<float>(std::clamp<int64_t>(height, 10, 500));
    // The same height again changes nothing on screen: no reload, so a
    // script that sets it every frame leaves the last drawing standing.
    if (tableStorage(table)->rowHeight == rowHeight) return true;
    tableStorage(table)->rowHeight = rowHeight;
    view->ReloadData();
    return true;
}

// Splits at line feeds and drops one carriage return at each line's end. "A\r\nB" gives A and B
// with a count of 2; "A\n" also counts 2, the second line being empty; empty text is one empty
// line and not multi-line.
ScriptUiHost::SplitLines ScriptUiHost::splitTableRowLines(std::string_view text) {
    SplitLines out;
    const auto trim = [](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(line);
    };
    size_t start = 0;
    for (int i = 0;; ++i) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            out.lines[i] = trim(text.substr(start));
            out.count = i + 1;
            return out;
        }
        out.multiLine = true;
        out.lines[i] = trim(text.substr(start, feed - start));
        out.count = i + 1;
        // Stops at the fifth line, the last slot that is filled; text after its line feed is
        // dropped.
        if (i + 1 == 5) return out;
        start = feed + 1;
    }
}

// Writing past the end grows the table with blank rows up to the one named: row 3 in an empty
// table makes four. Negative rows, and new ones at or past kMaxTableRows, are refused.
bool ScriptUiHost::setTableRowText(int64_t table, int64_t row, std::string_view text) {
    VYR::UITableView* view = scriptTable(table);
    if (!view || row < 0) return false;
    std::vector<TableRow>& rows = tableStorage(table)->rows;
    const bool existed = static_cast<uint64_t>(row) < rows.size();
    if (!existed) {
        if (static_cast<uint64_t>(row) >= kMaxTableRows) return false;
        rows.resize(static_cast<size_t>(row) + 1);
    }
    // Taken after the resize, which may move the rows in memory.
    TableRow& r = rows[static_cast<size_t>(row)];
    const TableRow before = existed ? r : TableRow{};
    SplitLines split = splitTableRowLines(text);
    if (split.multiLine) {
        r.multiLine = true;
        r.lines = std::move(split.lines);
        r.lineCount = split.count;
        if (text.empty()) r.text = r.lines[0];
    } else {
        r.multiLine = false;
        r.text = std::move(split.lines[0]);
        r.lines = {};
        r.lineCount = 1;
    }
    // The same text again: the cells already show it.
    if (existed && r == before) return true;
    // A new row gets here even when its text is empty, since the row count has changed.
    view->ReloadData();
    return true;
}

bool ScriptUiHost::layerListSetData(int64_t list, std::string_view text) {
    auto* table = dynamic_cast<VYR::UITableView*>(findView(list));
    const auto it = layerStorages_.find(list);
    if (!table || it == layerStorages_.end() || !it->second) return false;
    std::vector<LayerRow>& rows = it->second->rows;
    // The old rows are kept for the comparison below. A moved-from vector has no promised content,
    // hence the clear.
    const std::vector<LayerRow> before = std::move(rows);
    rows.clear();
    size_t start = 0;
    // After the last line start is one past the size, which ends the loop. Empty text passes once
    // and adds nothing, so it empties the list.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t first = line.find('|');
        if (first == std::string_view::npos || first + 1 >= line.size()) continue;
        const size_t second = line.find('|', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view state = line.substr(second + 1);
        // "3|Ground|0" gives id 3, name Ground, hidden. Only 0, false and False hide a layer;
        // other text after the second bar, even none, shows it.
        rows.push_back({.id = LeadingInt(line.substr(0, first)),
                        .name = std::string(line.substr(first + 1, second - first - 1)),
                        .visible = !(state == "0" || state == "false" || state == "False")});
    }
    // The selection is dropped even when the rows turn out to be the same.
    table->ClearSelection();
    // The same rows again: the cells already show them.
    if (rows != before) table->ReloadData();
    return true;
}

// Flips one layer and leaves a record of row and new state: hiding row 2 stores "2|0". The record
// is assigned, not appended, so a handle holds only its latest toggle. An unknown handle or row
// changes nothing.
void ScriptUiHost::toggleLayer(int64_t handle, int row) {
    const auto it = layerStorages_.find(handle);
    if (it == layerStorages_.end() || !it->second) return;
    std::vector<LayerRow>& rows = it->second->rows;
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
    LayerRow& r = rows[static_cast<size_t>(row)];
    r.visible = !r.visible;
    pendingLayerToggles_[handle] = std::to_string(row) + (r.visible ? "|1" : "|0");
    if (auto* table = dynamic_cast<VYR::UITableView*>(findView(handle))) table->ReloadData();
}

// Call it only once the tables are gone, because they hold plain pointers to the sources and
// delegates freed here.
void ScriptUiHost::dropTableRecords() {
    // The tables went with their windows; nothing points at these any more.
    tableDataSources_.clear();
    tableDelegates_.clear();
    tableStorages_.clear();
    layerDataSources_.clear();
    layerDelegates_.clear();
    layerStorages_.clear();
}

}  // namespace Game::Scripting
