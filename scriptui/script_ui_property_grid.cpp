// Script property grids: the "section|name|type|value" row text, the typed
// row storage behind the grid's getters and setters, and the change records
// ("section|name|value", "section|name|action") that scripts poll.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scriptui/script_ui_host.h"
#include "ui/property_grid.h"
#include "ui/table_view.h"
#include "ui/text_input.h"

namespace Game::Scripting {
namespace {

using Storage = ScriptUiHost::PropertyGridStorage;
using Row = ScriptUiHost::PropertyRow;

// A row line: section|name|type|value, where neither of the first two "|"
// ends the line and the value (after the third) may hold more "|".
bool ParseRowLine(std::string_view line, Row* row) {
    const size_t a = line.find('|');
    if (a == std::string_view::npos || a + 1 >= line.size()) return false;
    const size_t b = line.find('|', a + 1);
    if (b == std::string_view::npos || b + 1 >= line.size()) return false;
    const size_t c = line.find('|', b + 1);
    if (c == std::string_view::npos) return false;
    row->section = std::string(line.substr(0, a));
    row->name = std::string(line.substr(a + 1, b - a - 1));
    const std::string_view type = line.substr(b + 1, c - b - 1);
    const std::string value(line.substr(c + 1));
    if (type == "int") {
        row->kind = 1;
        int parsed = 0;
        row->intValue = VYR::ParseLeadingInt(value, &parsed) ? parsed : 0;
    } else if (type == "bool") {
        row->kind = 0;
        row->boolValue = value == "1" || value == "true" || value == "True" || value == "TRUE";
    } else if (type == "float") {
        row->kind = 2;
        float parsed = 0;
        row->floatValue = VYR::ParseLeadingFloat(value, &parsed) ? parsed : 0;
    } else if (type == "action") {
        row->kind = 4;
    } else {
        row->kind = 3;
        row->textValue = value;
    }
    return true;
}

std::string FormatFloat(float value) {
    // "%f" of the largest float is 46 characters; the buffer grows for it.
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%f", static_cast<double>(value));
    big.resize(static_cast<size_t>(n));
    return big;
}

// The row an editor was made for. The script may send its rows again while
// an editor lives on (the grid holds back its reload while one of its inputs
// has the focus): the editor then reaches the row of the same section, name
// and kind among the new ones (the n-th of that section and name, for
// repeated names), and none at all once the rows lack it.
struct RowRef {
    std::shared_ptr<Storage> storage;
    size_t index;
    uint64_t generation;
    std::string section;
    std::string name;
    size_t occurrence;
    int32_t kind;

    Row* Get() const {
        if (!storage) return nullptr;
        std::vector<Row>& rows = storage->rows;
        if (storage->generation == generation) return index < rows.size() ? &rows[index] : nullptr;
        size_t seen = 0;
        for (Row& r : rows) {
            if (r.section != section || r.name != name) continue;
            if (seen++ == occurrence) return r.kind == kind ? &r : nullptr;
        }
        return nullptr;
    }
};

// How many rows before rows[index] have its section and name.
size_t OccurrenceOf(const std::vector<Row>& rows, size_t index) {
    size_t seen = 0;
    for (size_t i = 0; i < index; ++i)
        if (rows[i].section == rows[index].section && rows[i].name == rows[index].name) ++seen;
    return seen;
}

// Where rows[index] stands in the grid: sections in order of first use, rows
// of one section in storage order.
std::pair<int, int> GridPositionOf(const std::vector<Row>& rows, size_t index) {
    std::vector<std::string_view> sections;
    int row = 0;
    for (size_t i = 0; i <= index; ++i) {
        if (std::find(sections.begin(), sections.end(), rows[i].section) == sections.end())
            sections.push_back(rows[i].section);
        if (i < index && rows[i].section == rows[index].section) ++row;
    }
    const auto section = std::find(sections.begin(), sections.end(), rows[index].section) - sections.begin();
    return {static_cast<int>(section), row};
}

// The storage row behind the focused text input when it edits a row of this
// grid, else npos. The grid shows sections in order of first use and, within
// one, the rows in storage order.
size_t FocusedRowIndex(VYR::UIPropertyGrid& grid, const std::vector<Row>& rows,
                       VYR::UITableViewCell** focusedCell = nullptr) {
    VYR::UITableViewCell* cell = nullptr;
    bool inGrid = false;
    for (VYR::UIView* v = VYR::UITextInput::GetFocused(); v; v = v->GetParent()) {
        if (!cell) cell = dynamic_cast<VYR::UITableViewCell*>(v);
        if (v == &grid) inGrid = true;
    }
    if (!inGrid || !cell || cell->GetRow() < 0) return std::string::npos;
    if (focusedCell) *focusedCell = cell;
    const std::string section = grid.TitleForHeaderInSection(nullptr, cell->GetSection());
    int seen = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].section == section && seen++ == cell->GetRow()) return i;
    return std::string::npos;
}

// Ends the edit of the focused input, writing it first: text rows take
// their value on Enter, the others have written every change already.
void EndFocusedEdit() {
    VYR::UITextInput* input = VYR::UITextInput::GetFocused();
    if (!input) return;
    if (input->onSubmit) {
        auto submit = input->onSubmit;
        submit(input);
    }
    VYR::UITextInput::ClearFocus();
}

}  // namespace

void ScriptUiHost::pushPropertyChange(int64_t handle, std::string record) {
    propertyChangeRecords_[handle].push_back(std::move(record));
}

int64_t ScriptUiHost::createPropertyGrid(int64_t parent) {
    VYR::UIView* container = beginChild(parent);
    if (!container) return -1;
    auto* grid = new VYR::UIPropertyGrid();
    const int64_t handle = issueHandle();
    views_[handle] = grid;
    propertyGridStorages_[handle] = std::make_shared<Storage>();
    propertyChangeRecords_[handle].clear();
    container->AddSubview(grid);
    grid->ApplyTheme();
    return handle;
}

bool ScriptUiHost::propertyGridSetData(int64_t grid, std::string_view rows) {
    auto* target = dynamic_cast<VYR::UIPropertyGrid*>(findView(grid));
    const auto found = propertyGridStorages_.find(grid);
    if (!target || found == propertyGridStorages_.end() || !found->second) return false;
    const std::shared_ptr<Storage> storage = found->second;

    std::vector<Row> parsed;
    for (size_t start = 0; start < rows.size();) {
        size_t end = rows.find('\n', start);
        if (end == std::string_view::npos) end = rows.size();
        std::string_view line = rows.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Row row;
        if (!line.empty() && ParseRowLine(line, &row)) parsed.push_back(std::move(row));
    }

    // The field being typed in goes on with the new row of its section and
    // name; when the new rows lack it, the edit ends and what was typed is
    // written to the old row first.
    propertyChangeRecords_[grid].clear();
    VYR::UITableViewCell* focusedCell = nullptr;
    if (const size_t edited = FocusedRowIndex(*target, storage->rows, &focusedCell); edited != std::string::npos) {
        const Row& old = storage->rows[edited];
        const size_t occurrence = OccurrenceOf(storage->rows, edited);
        size_t seen = 0, kept = std::string::npos;
        for (size_t i = 0; i < parsed.size(); ++i) {
            const Row& r = parsed[i];
            if (r.section != old.section || r.name != old.name || seen++ != occurrence) continue;
            if (r.kind == old.kind) kept = i;
            break;
        }
        if (kept == std::string::npos) {
            EndFocusedEdit();
        } else {
            // The cell now stands for the new row, for the next refresh.
            const auto [section, row] = GridPositionOf(parsed, kept);
            focusedCell->SetPosition(section, row);
        }
    }

    storage->rows.clear();
    ++storage->generation;
    target->Clear();

    std::unordered_map<std::string, size_t> seenNames;  // by "section|name|", for repeated names
    for (Row& row : parsed) {
        storage->rows.push_back(row);
        const std::string prefix = row.section + "|" + row.name + "|";
        const RowRef ref{
            storage, storage->rows.size() - 1, storage->generation, row.section, row.name, seenNames[prefix]++,
            row.kind};
        ScriptUiHost* host = this;
        switch (row.kind) {
            case 0:
                target->AddBoolProperty(
                    row.section, row.name,
                    [ref] {
                        const Row* r = ref.Get();
                        return r && r->boolValue;
                    },
                    [ref, host, grid, prefix](bool value) {
                        Row* r = ref.Get();
                        if (!r) return;
                        r->boolValue = value;
                        host->pushPropertyChange(grid, prefix + (value ? "true" : "false"));
                    });
                break;
            case 1:
                target->AddIntProperty(
                    row.section, row.name,
                    [ref] {
                        const Row* r = ref.Get();
                        return r ? r->intValue : 0;
                    },
                    [ref, host, grid, prefix](int value) {
                        Row* r = ref.Get();
                        if (!r) return;
                        r->intValue = value;
                        host->pushPropertyChange(grid, prefix + std::to_string(value));
                    });
                break;
            case 2:
                target->AddFloatProperty(
                    row.section, row.name,
                    [ref] {
                        const Row* r = ref.Get();
                        return r ? r->floatValue : 0.0f;
                    },
                    [ref, host, grid, prefix](float value) {
                        Row* r = ref.Get();
                        if (!r) return;
                        r->floatValue = value;
                        host->pushPropertyChange(grid, prefix + FormatFloat(value));
                    });
                break;
            case 4:
                target->AddActionProperty(row.section, row.name, [ref, host, grid, prefix] {
                    if (ref.Get()) host->pushPropertyChange(grid, prefix + "action");
                });
                break;
            default:
                target->AddTextProperty(
                    row.section, row.name,
                    [ref] {
                        const Row* r = ref.Get();
                        return r ? r->textValue : std::string();
                    },
                    [ref, host, grid, prefix](const std::string& value) {
                        Row* r = ref.Get();
                        if (!r) return;
                        r->textValue = value;
                        host->pushPropertyChange(grid, prefix + value);
                    });
                break;
        }
    }
    target->ReloadData();
    return true;
}

bool ScriptUiHost::propertyGridClear(int64_t grid) {
    auto* target = dynamic_cast<VYR::UIPropertyGrid*>(findView(grid));
    if (!target) return false;
    propertyChangeRecords_[grid].clear();
    if (const auto found = propertyGridStorages_.find(grid); found != propertyGridStorages_.end() && found->second) {
        if (FocusedRowIndex(*target, found->second->rows) != std::string::npos) EndFocusedEdit();
        found->second->rows.clear();
        ++found->second->generation;
    }
    target->Clear();
    target->ReloadData();
    return true;
}

}  // namespace Game::Scripting
