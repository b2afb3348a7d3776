// Script property grids: the "section|name|type|value" row text, the typed
// row storage behind the grid's getters and setters, and the change records
// ("section|name|value", "section|name|action") that scripts poll.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "scriptui/script_ui_host.h"
#include "ui/property_grid.h"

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

// A row of the storage as long as the storage still holds the rows an
// editor was made for.
struct RowRef {
    std::shared_ptr<Storage> storage;
    size_t index;
    uint64_t generation;

    Row* Get() const {
        if (!storage || storage->generation != generation || index >= storage->rows.size()) return nullptr;
        return &storage->rows[index];
    }
};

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
    storage->rows.clear();
    ++storage->generation;
    target->Clear();
    propertyChangeRecords_[grid].clear();

    size_t start = 0;
    while (start < rows.size()) {
        size_t end = rows.find('\n', start);
        if (end == std::string_view::npos) end = rows.size();
        std::string_view line = rows.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Row row;
        if (line.empty() || !ParseRowLine(line, &row)) continue;
        storage->rows.push_back(row);
        const RowRef ref{storage, storage->rows.size() - 1, storage->generation};
        const std::string prefix = row.section + "|" + row.name + "|";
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
    if (const auto found = propertyGridStorages_.find(grid); found != propertyGridStorages_.end() && found->second) {
        found->second->rows.clear();
        ++found->second->generation;
    }
    propertyChangeRecords_[grid].clear();
    target->Clear();
    target->ReloadData();
    return true;
}

}  // namespace Game::Scripting
