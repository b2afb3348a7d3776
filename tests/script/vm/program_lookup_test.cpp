/*
 * Checks the lookups a loaded program answers: a function by name, a source location by code
 * offset, and a method by struct name through its bases. The programs are assembled with just the
 * functions, struct records or debug entries a lookup needs, and none of them is run. Expected
 * function indices are positions in the list given to programWith. Method lookups store their
 * answers in the program, so in those tests the order of calls matters: a second identical call
 * takes a different path from the first.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/bytecode_program.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::BytecodeDebugEntry;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::BytecodeStructInfo;
using VantaHollow::Testing::ProgramBuilder;

// A program whose functions have the given names, in order, and the given
// struct records; lookups care about nothing else.
BytecodeProgram programWith(const std::vector<std::string>& functionNames,
                            const std::vector<BytecodeStructInfo>& structs = {}) {
    ProgramBuilder b;
    // Functions get their indices in list order, and the same name may occur twice, which the
    // tests use. Each body is a single return, as the code does not matter here.
    for (const std::string& name : functionNames) b.function(name, 0, 0).ret();
    for (const BytecodeStructInfo& info : structs) b.addStruct(info);
    return b.load();
}

TEST(FindFunctionTest, FindsTheLowestIndexOfAnExactName) {
    // helper stands at 3 and again at 7, and the lookup must give 3. Main at 4, helper.x and main2
    // are near misses for matching that ignores case or compares only part of a name.
    const BytecodeProgram program =
        programWith({"main", "tick", "render", "helper", "Main", "helper.x", "x", "helper", "main2"});
    struct Case {
        std::string_view name;
        std::string_view lookFor;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {"first function", "main", 0},
        {"of two functions with one name the earlier wins", "helper", 3},
        {"case matters", "MAIN", std::nullopt},
        {"other case is another function", "Main", 4},
        {"prefix is not a match", "mai", std::nullopt},
        {"longer name is not a match", "main22", std::nullopt},
        {"empty name", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(program.findFunction(c.lookFor), c.index);
    }
    // A program without functions must answer with no index as well.
    EXPECT_EQ(programWith({}).findFunction("main"), std::nullopt);
}

TEST(FindDebugEntryTest, ReturnsTheLastEntryAtOrBelowTheOffset) {
    ProgramBuilder b;
    auto& f = b.function("main", 0, 0);
    // Thirty one-byte instructions, so that the entries at 0, 10 and 20 lie inside the code.
    for (int i = 0; i < 30; ++i) f.pop();
    for (auto [ip, line] : {std::pair{0u, 1u}, {10u, 2u}, {10u, 3u}, {20u, 4u}}) {
        b.addDebugEntry({.ip = ip, .location = {.fileName = "main.vh", .line = line}});
    }
    const BytecodeProgram program = b.load();

    struct Case {
        std::string_view name;
        std::uint32_t ip;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"exactly at the first entry", 0, 1},
        {"between two entries takes the earlier", 5, 1},
        {"of two entries at one offset the later wins", 10, 3},
        {"just past a repeated offset", 15, 3},
        {"exactly at the last entry", 20, 4},
        {"past every entry takes the last", 100, 4},
        {"largest offset", 0xFFFFFFFFu, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* location = program.findDebugEntry(c.ip);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->line, c.line);
    }
}

TEST(FindDebugEntryTest, EdgesOfTheTable) {
    // Null is the answer only for a table without entries; below, a single entry is enough to get
    // a location for any offset.
    EXPECT_EQ(programWith({"main"}).findDebugEntry(0), nullptr) << "no debug entries";

    ProgramBuilder b;
    // Eight one-byte pops fill offsets 0 to 7, so the location set before ret belongs to offset 8
    // and offset 3 lies below it.
    b.function("main", 0, 0).pop().pop().pop().pop().pop().pop().pop().pop().at("late.vh", 8).ret();
    const BytecodeProgram program = b.load();
    const auto* location = program.findDebugEntry(3);
    ASSERT_NE(location, nullptr) << "an offset below every entry still gets a location";
    EXPECT_EQ(location->fileName, "late.vh");
    // Compares addresses, not contents. Such a pointer is valid no longer than the program, which
    // is why the program is a named variable here.
    EXPECT_EQ(location, program.findDebugEntry(8)) << "the pointer is into the program's own table";
}

// Without a base the optional stays empty and the walk ends at this struct.
BytecodeStructInfo structNamed(std::string name, std::optional<std::string> base = std::nullopt) {
    return {.name = std::move(name), .base = std::move(base)};
}

TEST(ResolveStructMethodTest, WalksTheBaseChain) {
    // Methods are functions named "Struct.method". For Ring and name the walk tries Ring.name,
    // Circle.name and then Shape.name, found at 1; the second Shape.name at 4 loses to the lower
    // index. Orphan has no record, yet its own name is tried before a record is needed.
    const BytecodeProgram program = programWith({"Shape.area", "Shape.name", "Circle.area", "Orphan.run", "Shape.name"},
                                                {structNamed("Circle", "Shape"), structNamed("Shape"),
                                                 structNamed("Ring", "Circle"), structNamed("Lost", "Missing")});
    struct Case {
        std::string_view name;
        std::string_view structName;
        std::string_view method;
        std::optional<std::size_t> index;
    };
    const Case cases[] = {
        {"own method", "Shape", "area", 0},
        {"own method overrides the base's", "Circle", "area", 2},
        {"method only on the base", "Circle", "name", 1},
        {"method two bases up", "Ring", "name", 1},
        {"override found before the base further up", "Ring", "area", 2},
        {"struct outside the table still finds its own functions", "Orphan", "run", 3},
        {"base outside the table ends the walk", "Lost", "area", std::nullopt},
        {"method nowhere", "Circle", "volume", std::nullopt},
        {"struct and method unknown", "Nobody", "area", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(program.resolveStructMethod(c.structName, c.method), c.index);
        // Asks the same question again, since the first answer is now cached. That applies to
        // misses too, which must stay misses.
        EXPECT_EQ(program.resolveStructMethod(c.structName, c.method), c.index) << "again, from the cache";
    }
}

// S0 has base S1, which has base S2, and so on: S63 is the 63rd base of S0 and
// the 64th name tried, S64 the first name past the limit.
TEST(ResolveStructMethodTest, TriesAtMostSixtyFourNames) {
    std::vector<BytecodeStructInfo> chain;
    // 71 records, S0 to S70, so the chain runs on past both targets and a miss on S64 comes from
    // the limit, not from a missing record.
    for (int i = 0; i <= 70; ++i) chain.push_back(structNamed("S" + std::to_string(i), "S" + std::to_string(i + 1)));
    const BytecodeProgram program = programWith({"S63.reach", "S64.beyond", "S1.near"}, chain);

    EXPECT_EQ(program.resolveStructMethod("S0", "reach"), 0u) << "the 63rd base is still tried";
    EXPECT_EQ(program.resolveStructMethod("S0", "beyond"), std::nullopt) << "the 64th base is not";
    // From S1 the struct S64 is the 63rd base and so within reach. The miss just recorded for S0
    // must not affect this answer.
    EXPECT_EQ(program.resolveStructMethod("S1", "beyond"), 1u) << "the limit counts from the struct asked about";
    EXPECT_EQ(program.resolveStructMethod("S0", "near"), 2u);
}

// A and B are each other's base and Self is its own, so following bases alone would never finish.
// A miss has to end the walk all the same.
TEST(ResolveStructMethodTest, CyclicBasesEndWithoutAMatch) {
    const BytecodeProgram program =
        programWith({"B.shared"}, {structNamed("A", "B"), structNamed("B", "A"), structNamed("Self", "Self")});
    EXPECT_EQ(program.resolveStructMethod("A", "missing"), std::nullopt);
    EXPECT_EQ(program.resolveStructMethod("Self", "missing"), std::nullopt);
    EXPECT_EQ(program.resolveStructMethod("A", "shared"), 0u) << "a cycle still finds what lies on it";
}

TEST(ResolveStructMethodTest, CachesUnderTheNameAskedAbout) {
    // Not const, unlike the programs in the other tests, because a struct record is changed
    // further down.
    BytecodeProgram program = programWith({"Base.run"}, {structNamed("Derived", "Base"), structNamed("Base")});
    // The miss and the hit are both resolved before the base changes; the checks at the end depend
    // on these two answers being stored.
    ASSERT_EQ(program.resolveStructMethod("Derived", "stop"), std::nullopt);
    ASSERT_EQ(program.resolveStructMethod("Derived", "run"), 0u);
    EXPECT_TRUE(program.structMethodCache.contains("Derived.run"));
    // The function was found under Base, but no entry is made for that name. Only the pair that
    // was asked about is stored.
    EXPECT_FALSE(program.structMethodCache.contains("Base.run"));

    // Once resolved, a pair is answered from the cache and the chain is not
    // walked again: even a changed base does not alter the answers.
    program.structs[0].base = "Elsewhere";
    EXPECT_EQ(program.resolveStructMethod("Derived", "run"), 0u);
    EXPECT_EQ(program.resolveStructMethod("Derived", "stop"), std::nullopt);
    // This pair was not asked before, so it does walk, now from Derived to Elsewhere, and neither
    // has such a method.
    EXPECT_EQ(program.resolveStructMethod("Derived", "other"), std::nullopt);
}

}  // namespace
