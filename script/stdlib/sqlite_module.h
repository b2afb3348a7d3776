#pragma once
// The `sqlite` module: scripts open SQLite databases as Int handles, run SQL
// and read query rows as dictionaries from column name to value. Database
// failures are results (Nil or false) plus the handle's last error text;
// only wrong argument shapes throw.

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

bool registerStdlibVM_sqlite(VM::VirtualMachine& vm);

// One open database of the process-wide handle table.
struct SqliteHandleEntry {
    sqlite3* db = nullptr;  // owned from a successful open until sqlite.close
    std::string lastError;  // empty after a call that succeeded
};

// The table's entry for the handle, or null. Only looks; changes nothing.
SqliteHandleEntry* findSqliteHandle(std::int64_t handle);

// The value of one column of the row the statement stands on, by the storage
// class the library reports: Int, Float, String (all bytes, zeros included),
// Array of Int 0..255 for a blob, Nil for NULL.
Runtime::Value sqliteColumnToValue(sqlite3_stmt* statement, int column);

namespace Sqlite {

using Runtime::Value;
using Args = std::vector<Value>;

Value open(const Args& args);
Value close(const Args& args);
Value error(const Args& args);
Value exec(const Args& args);
Value query(const Args& args);

}  // namespace Sqlite

}  // namespace BrackwenScript::Script::Stdlib
