// The `sqlite` module on temporary databases: handles, statements, column
// conversion and the last-error text of each handle.

#include <filesystem>

#include <gtest/gtest.h>

#include "script/stdlib/sqlite_module.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/fs_temp_dir.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
namespace Sqlite = BrackwenScript::Script::Stdlib::Sqlite;
using BrackwenScript::Script::Runtime::DictKey;
using namespace std::string_literals;

// Opens a private in-memory database and closes it again at the end.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed open gives nil, so the kind is checked before asInt. A failed ASSERT here skips
        // the test body, but TearDown still runs.
        const Value h = Sqlite::open({S(":memory:")});
        ASSERT_TRUE(h.is(ValueKind::Int));
        db_ = h.asInt();
    }
    // The result is ignored: close answers false for a handle that is not open and raises no
    // error, so this call needs no check of its own.
    void TearDown() override { Sqlite::close({I(db_)}); }

    bool exec(std::string sql) { return Sqlite::exec({I(db_), S(std::move(sql))}).asBool(); }
    Value query(std::string sql) { return Sqlite::query({I(db_), S(std::move(sql))}); }
    // With no error recorded this returns the string "nil", because text() prints a nil value that
    // way. Tests that expect no error therefore call Sqlite::error themselves and check isNil.
    std::string lastError() { return text(Sqlite::error({I(db_)})); }
    // A column of the first row of the query.
    Value cell(const std::string& sql, const std::string& column) {
        // A query that fails or has no rows ends in a nil Value. The check is an EXPECT because
        // gtest's ASSERT macros cannot be used in a function that returns a value.
        const Value rows = query(sql);
        EXPECT_TRUE(rows.is(ValueKind::Array)) << lastError();
        if (!rows.is(ValueKind::Array) || rows.asArray()->size() == 0) {
            return Value();
        }
        const auto& row = rows.asArray()->values()[0].asDict()->map;
        const auto it = row.find(DictKey::fromString(column));
        // The "<absent>" marker keeps a column missing from the row apart from one holding NULL,
        // which is present and prints as "nil".
        return it == row.end() ? S("<absent>") : it->second;
    }

    std::int64_t db_ = 0;
};

TEST(SqliteHandleTest, HandlesCountUpAndAreNeverReused) {
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir / "game.db";
    // Numbers are compared relative to this first handle, since other tests in the same process
    // may have opened databases before.
    const std::int64_t first = Sqlite::open({S(file)}).asInt();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // The same file twice gives two handles.
    EXPECT_EQ(Sqlite::open({S(file)}).asInt(), first + 1);
    EXPECT_TRUE(Sqlite::close({I(first)}).asBool());
    EXPECT_FALSE(Sqlite::close({I(first)}).asBool());

    // A failed open uses up no number; neither does a path with a zero byte.
    EXPECT_TRUE(Sqlite::open({S(dir / "missing/dir/x.db")}).isNil());
    // The s suffix keeps the zero byte and the ".db" after it in the string. Cut at the zero, the
    // path would name the file "cut", so the next check shows that no such file was made.
    EXPECT_TRUE(Sqlite::open({S(dir / "cut" + "\0.db"s)}).isNil());
    EXPECT_FALSE(std::filesystem::exists(dir / "cut"));
    // Not const and kept in a variable, because a reference to it is passed to close further down.
    Value next = Sqlite::open({S(":memory:")});
    // The two successful opens took first and first + 1, and the two failures took nothing.
    // Closing first did not free its number either, so the next is first + 2.
    EXPECT_EQ(next.asInt(), first + 2);

    // A closed handle answers like one that never existed.
    EXPECT_FALSE(Sqlite::exec({I(first), S("SELECT 1")}).asBool());
    EXPECT_TRUE(Sqlite::query({I(first), S("SELECT 1")}).isNil());
    EXPECT_TRUE(Sqlite::error({I(first)}).isNil());
    EXPECT_FALSE(Sqlite::close({I(-5)}).asBool());

    // Handles are followed through references.
    EXPECT_TRUE(Sqlite::close({Value::fromRef(&next)}).asBool());
    EXPECT_TRUE(Sqlite::close({I(first + 1)}).asBool());
}

TEST(SqliteHandleTest, ShapeErrors) {
    using Fn = Value (*)(const Args&);
    struct Case {
        std::string_view name;
        Fn fn;
        Args args;
        std::string error;
    };
    // Kinds must match exactly: a Float such as 1.0 is refused as a handle, not converted to Int.
    const Case cases[] = {
        {"open of an Int", Sqlite::open, {I(1)}, "sqlite.open expected (String)"},
        {"close with a Float handle", Sqlite::close, {F(1.0)}, "sqlite.close expected (Int)"},
        {"error without argument", Sqlite::error, {}, "sqlite.error expected (Int)"},
        {"exec with a Float handle", Sqlite::exec, {F(1.0), S("SELECT 1")}, "sqlite.exec expected (Int, String)"},
        {"exec with one argument", Sqlite::exec, {I(1)}, "sqlite.exec expected (Int, String)"},
        {"query with Int SQL", Sqlite::query, {I(1), I(2)}, "sqlite.query expected (Int, String)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { c.fn(c.args); }), c.error);
    }
}

// Runs one three-statement script through exec on one database and through query on another, then
// counts the rows in each.
TEST(SqliteHandleTest, ExecRunsEveryStatementQueryOnlyTheFirst) {
    const std::string script = "CREATE TABLE t(x); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)";
    const std::int64_t a = Sqlite::open({S(":memory:")}).asInt();
    const std::int64_t b = Sqlite::open({S(":memory:")}).asInt();
    EXPECT_TRUE(Sqlite::exec({I(a), S(script)}).asBool());
    const Value rowsOfQuery = Sqlite::query({I(b), S(script)});
    // The first statement, CREATE TABLE, succeeds without producing rows, so the result is an
    // empty array and not nil.
    ASSERT_TRUE(rowsOfQuery.is(ValueKind::Array));
    EXPECT_TRUE(rowsOfQuery.asArray()->size() == 0);
    const std::string count = "SELECT count(*) AS n FROM t";
    EXPECT_EQ(text(Sqlite::query({I(a), S(count)})
                       .asArray()
                       ->values()[0]
                       .asDict()
                       ->map.find(DictKey::fromString("n"))
                       ->second),
              "2");
    // Getting a count at all proves that query created the table; the count of 0 proves that
    // neither INSERT after it ran.
    EXPECT_EQ(text(Sqlite::query({I(b), S(count)})
                       .asArray()
                       ->values()[0]
                       .asDict()
                       ->map.find(DictKey::fromString("n"))
                       ->second),
              "0");
    Sqlite::close({I(a)});
    Sqlite::close({I(b)});
}

TEST_F(SqliteTest, RowsConvertEveryStorageClass) {
    ASSERT_TRUE(
        exec("CREATE TABLE v(i INTEGER, r REAL, t TEXT, b BLOB, n);"
             "INSERT INTO v VALUES(9223372036854775807, 2.5, 'h' || char(233), X'00FF7F', NULL);"
             "INSERT INTO v VALUES(-1, -0.5, CAST(X'610062' AS TEXT), X'', NULL);"));
    // The sort order fixes the row indexes used in the table below: the largest 64-bit integer
    // comes first as row 0, and -1 is row 1.
    const Value rows = query("SELECT * FROM v ORDER BY i DESC");
    ASSERT_TRUE(rows.is(ValueKind::Array));
    ASSERT_EQ(rows.asArray()->size(), 2u);
    struct Case {
        std::string_view name;
        std::size_t row;
        std::string column;
        ValueKind kind;
        std::string shown;
    };
    const Case cases[] = {
        {"INTEGER keeps all 64 bits", 0, "i", ValueKind::Int, "9223372036854775807"},
        {"REAL", 0, "r", ValueKind::Float, "2.5"},
        {"TEXT bytes as stored", 0, "t", ValueKind::String, "h\xc3\xa9"},
        {"BLOB bytes 0..255", 0, "b", ValueKind::Array, "<array size=3>"},
        {"NULL is present as nil", 0, "n", ValueKind::Nil, "nil"},
        {"negative INTEGER", 1, "i", ValueKind::Int, "-1"},
        {"TEXT with a zero byte", 1, "t", ValueKind::String, "a\0b"s},
        {"empty BLOB", 1, "b", ValueKind::Array, "<array size=0>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& row = rows.asArray()->values()[c.row].asDict()->map;
        // All five columns must be keys of the dict, including n, whose value is NULL in both
        // rows.
        EXPECT_EQ(row.size(), 5u);
        const auto it = row.find(DictKey::fromString(c.column));
        ASSERT_NE(it, row.end());
        EXPECT_EQ(it->second.kind(), c.kind);
        EXPECT_EQ(text(it->second), c.shown);
    }
    // The table above only sees the array's size, so the bytes are compared here. X'00FF7F' must
    // give 0, 255, 127; reading bytes as signed would turn FF into -1.
    const Value blob = rows.asArray()->values()[0].asDict()->map.find(DictKey::fromString("b"))->second;
    EXPECT_EQ(elementsText(blob), "[0, 255, 127]");
}

TEST_F(SqliteTest, DuplicateColumnNamesKeepTheLeftmost) {
    EXPECT_EQ(text(cell("SELECT 1 AS a, 2 AS a, 3 AS b", "a")), "1");
    const Value rows = query("SELECT 1 AS a, 2 AS a");
    EXPECT_EQ(rows.asArray()->values()[0].asDict()->map.size(), 1u);
}

TEST_F(SqliteTest, NoMatchingRowIsAnEmptyArray) {
    ASSERT_TRUE(exec("CREATE TABLE t(x)"));
    const Value rows = query("SELECT x FROM t WHERE x = 1");
    ASSERT_TRUE(rows.is(ValueKind::Array));
    EXPECT_TRUE(rows.asArray()->size() == 0);
    // An insert through query has run, with no rows to show.
    EXPECT_EQ(elementsText(query("INSERT INTO t VALUES(4)")), "[]");
    // Reading back 4 shows that the insert took effect, although its result was empty.
    EXPECT_EQ(text(cell("SELECT x FROM t", "x")), "4");
}

// The steps share one handle and depend on their order, as each check reads the error state left
// by the statement before it.
TEST_F(SqliteTest, LastErrorLivesUntilTheNextStatement) {
    EXPECT_TRUE(Sqlite::error({I(db_)}).isNil());

    // Library texts are checked by their beginning only.
    EXPECT_FALSE(exec("CREATE TABLE t(x); INSERT INTO missing VALUES(1)"));
    EXPECT_TRUE(lastError().starts_with("no such table")) << lastError();
    // Statements before the failing one have run.
    EXPECT_TRUE(query("SELECT * FROM t").is(ValueKind::Array));
    // The successful SELECT just above has cleared the "no such table" text.
    EXPECT_TRUE(Sqlite::error({I(db_)}).isNil());

    EXPECT_TRUE(query("SELEC 1").isNil());
    EXPECT_TRUE(lastError().starts_with("near \"SELEC\"")) << lastError();
    EXPECT_TRUE(exec("SELECT 1"));
    EXPECT_TRUE(Sqlite::error({I(db_)}).isNil());

    // A failure while stepping drops the rows read so far.
    EXPECT_TRUE(query("SELECT abs(-9223372036854775807 - 1)").isNil());
    // The argument is the smallest 64-bit integer, -9223372036854775808. Its absolute value is one
    // more than the largest, so abs fails when the row is computed, not when the statement is
    // prepared.
    EXPECT_TRUE(lastError().starts_with("integer overflow")) << lastError();

    // Nothing to prepare: the library's text for no error stays.
    EXPECT_TRUE(query("").isNil());
    EXPECT_TRUE(lastError().starts_with("not an error")) << lastError();
    EXPECT_TRUE(query("-- only a comment").isNil());

    // open and close leave other handles' texts alone.
    const std::int64_t other = Sqlite::open({S(":memory:")}).asInt();
    Sqlite::close({I(other)});
    // This is the text left by the comment-only query, still there after another handle was opened
    // and closed.
    EXPECT_TRUE(lastError().starts_with("not an error"));
}

TEST_F(SqliteTest, SqlWithAZeroByteDoesNotRun) {
    // Cut at the zero, each text would be valid SQL that changes the database.
    ASSERT_TRUE(exec("CREATE TABLE t(x)"));
    EXPECT_FALSE(exec("INSERT INTO t VALUES(1)\0; DROP TABLE t"s));
    EXPECT_EQ(lastError(), "SQL text contains a zero byte");
    // A zero byte at the very end is refused too, even though nothing follows it.
    EXPECT_TRUE(query("INSERT INTO t VALUES(2)\0"s).isNil());
    EXPECT_EQ(lastError(), "SQL text contains a zero byte");
    // A count of 0 covers both attempts: no insert ran, and the table was not dropped.
    EXPECT_EQ(text(cell("SELECT count(*) AS n FROM t", "n")), "0");
}

TEST(SqliteProgramTest, ScriptsReachTheModuleByNameAndDenseId) {
    using BrackwenScript::Script::VM::VirtualMachine;
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_sqlite(vm));
    ProgramBuilder b;
    // Local 0 holds the database handle and local 1 the rows, which are kept there so that they
    // can be returned after the last host call.
    b.function("main", 0, 2)
        .pushString(":memory:")
        .callHost("sqlite", "open", 1)
        .storeLocal(0)
        .loadLocal(0)
        .pushString("CREATE TABLE t(x); INSERT INTO t VALUES(5)")
        .callHostId(14, 3, 2)
        .pop()  // exec
        .loadLocal(0)
        .pushString("SELECT x FROM t")
        .callHostId(14, 4, 2)
        .storeLocal(1)  // query
        .loadLocal(0)
        .callHostId(14, 2, 1)
        .pop()  // close
        .loadLocal(1)
        .ret();
    const auto program = b.load();
    const Value rows = vm.callFunction(program, "main", {});
    ASSERT_EQ(rows.asArray()->size(), 1u);
    EXPECT_EQ(text(rows.asArray()->values()[0].asDict()->map.find(DictKey::fromString("x"))->second), "5");

    // error is third in the fixed order: open and close come before it.
    VirtualMachine partial;
    // Taking the name sqlite.error beforehand makes the module's own registration collide partway
    // through.
    ASSERT_TRUE(partial.registerHostModuleFunction("sqlite", "error", 1, [](const Args&) { return Value(); }));
    EXPECT_FALSE(BrackwenScript::Script::Stdlib::registerStdlibVM_sqlite(partial));
    // Registration stops at the collision without undoing what it added: open and close stay,
    // while exec and query are never reached. The list comes back sorted by name, not in order of
    // registration.
    EXPECT_EQ(partial.listHostModuleFunctions(),
              (std::vector<std::string>{"sqlite.close", "sqlite.error", "sqlite.open"}));
}

}  // namespace
