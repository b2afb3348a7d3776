// The `sqlite` module over the SQLite C interface. Every call finishes its
// library work before it returns: no statement stays open between calls, so
// closing a handle never meets one of ours.

#include "script/stdlib/sqlite_module.h"

#include <sqlite3.h>

#include <array>
#include <string_view>
#include <unordered_map>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/vm/dict_key.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

// Process-wide and shared by every virtual machine. Used from the script
// thread only: nothing guards it.
std::unordered_map<std::int64_t, SqliteHandleEntry> sqliteHandles;
// Handles are never reused within a process, also after a close. Script
// thread only, like the table.
std::int64_t nextSqliteHandle = 1;

// The library reads texts up to their first zero byte; running the part
// before it would run SQL the script never wrote.
constexpr std::string_view kZeroByteInSql = "SQL text contains a zero byte";

bool hasZeroByte(const std::string& text) noexcept { return text.find('\0') != std::string::npos; }

std::string errorTextOf(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message != nullptr ? std::string(message) : std::string();
}

// The entry with a connection that exec and query work on, its last error
// already cleared; null when the handle names none.
SqliteHandleEntry* entryForStatement(std::int64_t handle) {
    SqliteHandleEntry* entry = findSqliteHandle(handle);
    if (entry == nullptr || entry->db == nullptr) {
        return nullptr;
    }
    entry->lastError.clear();
    return entry;
}

}  // namespace

SqliteHandleEntry* findSqliteHandle(std::int64_t handle) {
    const auto it = sqliteHandles.find(handle);
    return it == sqliteHandles.end() ? nullptr : &it->second;
}

Runtime::Value sqliteColumnToValue(sqlite3_stmt* statement, int column) {
    using Runtime::Value;
    // The library wants the type first, then the text or blob pointer, then
    // the byte count: asking for the count first may convert the value.
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Value::fromInt(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return Value::fromFloat(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            const unsigned char* text = sqlite3_column_text(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            if (text == nullptr || size <= 0) {
                return Value::fromString(std::string());
            }
            return Value::fromString(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            std::vector<Value> bytes;
            if (blob != nullptr && size > 0) {
                bytes.reserve(static_cast<std::size_t>(size));
                for (int i = 0; i < size; ++i) {
                    bytes.push_back(Value::fromInt(blob[i]));
                }
            }
            return makeArrayValue(std::move(bytes));
        }
        default:
            return Value();
    }
}

namespace Sqlite {

Value open(const Args& args) {
    const ArgReader reader(args, "sqlite.open", "(String)");
    reader.expectCount(1);
    const std::string& path = reader.string(0);
    if (hasZeroByte(path)) {
        return Value();
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a connection that holds the
        // message; there is no handle to keep it under.
        if (db != nullptr) {
            sqlite3_close(db);
        }
        return Value();
    }
    if (db == nullptr) {
        return Value();
    }
    const std::int64_t handle = nextSqliteHandle++;
    sqliteHandles.emplace(handle, SqliteHandleEntry{db, std::string()});
    return Value::fromInt(handle);
}

Value close(const Args& args) {
    const ArgReader reader(args, "sqlite.close", "(Int)");
    reader.expectCount(1);
    const auto it = sqliteHandles.find(reader.integer(0));
    if (it == sqliteHandles.end()) {
        return Value::fromBool(false);
    }
    if (it->second.db != nullptr) {
        // The entry goes whatever the library answers: a handle that stayed
        // after close could never be closed again.
        sqlite3_close(it->second.db);
    }
    sqliteHandles.erase(it);
    return Value::fromBool(true);
}

Value error(const Args& args) {
    const ArgReader reader(args, "sqlite.error", "(Int)");
    reader.expectCount(1);
    const SqliteHandleEntry* entry = findSqliteHandle(reader.integer(0));
    if (entry == nullptr || entry->lastError.empty()) {
        return Value();
    }
    return Value::fromString(entry->lastError);
}

Value exec(const Args& args) {
    const ArgReader reader(args, "sqlite.exec", "(Int, String)");
    reader.expectCount(2);
    const std::int64_t handle = reader.integer(0);
    const std::string& sql = reader.string(1);
    SqliteHandleEntry* entry = entryForStatement(handle);
    if (entry == nullptr) {
        return Value::fromBool(false);
    }
    if (hasZeroByte(sql)) {
        entry->lastError = kZeroByteInSql;
        return Value::fromBool(false);
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(entry->db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        entry->lastError = message != nullptr ? std::string(message) : errorTextOf(entry->db);
        sqlite3_free(message);
        return Value::fromBool(false);
    }
    sqlite3_free(message);
    return Value::fromBool(true);
}

Value query(const Args& args) {
    const ArgReader reader(args, "sqlite.query", "(Int, String)");
    reader.expectCount(2);
    const std::int64_t handle = reader.integer(0);
    const std::string& sql = reader.string(1);
    SqliteHandleEntry* entry = entryForStatement(handle);
    if (entry == nullptr) {
        return Value();
    }
    if (hasZeroByte(sql)) {
        entry->lastError = kZeroByteInSql;
        return Value();
    }
    // Only the first statement of the text is prepared; the rest is ignored.
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(entry->db, sql.c_str(), -1, &statement, nullptr);
    if (prepared != SQLITE_OK || statement == nullptr) {
        entry->lastError = errorTextOf(entry->db);
        sqlite3_finalize(statement);
        return Value();
    }
    std::vector<Value> rows;
    const int columns = sqlite3_column_count(statement);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        auto row = Runtime::makeDictObject();
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            // Of several columns with one name the leftmost stays.
            auto [slot, inserted] =
                Runtime::dictFindOrInsert(row->map, Runtime::DictKey::fromString(name != nullptr ? name : ""));
            if (inserted) {
                slot->second = sqliteColumnToValue(statement, i);
            }
        }
        rows.push_back(Value::fromDict(std::move(row)));
    }
    if (step != SQLITE_DONE) {
        entry->lastError = errorTextOf(entry->db);
        sqlite3_finalize(statement);
        return Value();
    }
    sqlite3_finalize(statement);
    return makeArrayValue(std::move(rows));
}

}  // namespace Sqlite

namespace {

constexpr std::array<StdlibFunction, 5> kSqliteTable = {
    plainFn("open", 1, Sqlite::open), plainFn("close", 1, Sqlite::close), plainFn("error", 1, Sqlite::error),
    plainFn("exec", 2, Sqlite::exec), plainFn("query", 2, Sqlite::query),
};

static_assert(ModuleTableChecks::countVmAware(kSqliteTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("sqlite", kSqliteTable));

}  // namespace

bool registerStdlibVM_sqlite(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "sqlite", kSqliteTable); }

}  // namespace BrackwenScript::Script::Stdlib
