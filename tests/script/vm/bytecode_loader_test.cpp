/*
 * Checks the bytecode loader against images written by the test assembler: what a good image loads
 * into, what a bad one is refused with, and what a load leaves in the program. Most tests build a
 * BytecodeImage, turn it into bytes for a chosen format version, sometimes damage or cut those
 * bytes, and pass them to load(), where nullopt means success and a string is the error. The
 * writer can also list the byte range of each field it wrote, and the damaging tests use that list
 * instead of fixed offsets. One fully populated image is shared by the round trip, version,
 * truncation and failed load tests, so a change to it reaches all four.
 */
#include "script/vm/bytecode_loader.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace BrackwenScript::Script;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using VantaHollow::Testing::BytecodeImage;
using VantaHollow::Testing::ImageConstant;
using VantaHollow::Testing::ImageField;
using VantaHollow::Testing::ProgramBuilder;
using VantaHollow::Testing::writeBytecodeImage;

using Bytes = std::vector<std::uint8_t>;

// Loads from a buffer of exactly the given bytes, so that the sanitizers see
// any read past the end.
std::optional<std::string> load(const Bytes& bytes, BytecodeProgram& program) {
    const Bytes exact(bytes.begin(), bytes.end());
    return loadBytecodeProgram(exact, program);
}

// For tests that look at the error alone: the program is a local and is gone on return. Use the
// other overload to see what a load filled in.
std::optional<std::string> load(const Bytes& bytes) {
    BytecodeProgram program;
    return load(bytes, program);
}

// Every section filled, every string non-empty and every optional field
// present somewhere, so that each field of the format occurs at least once.
BytecodeImage populatedImage() {
    // The counts made here are relied on elsewhere: seven constants, two globals, two functions
    // with main first, two debug entries. The truncation test also needs every kind of field to
    // occur here, so taking something out can make its set of messages come up short.
    ProgramBuilder b;
    b.function("main", 0, 2)
        .at("main.vh", 1, 1, 0)
        .pushNil()
        .pushBool(true)
        .pushInt(-5)
        .pushFloat(2.5)
        .pushString("hello")
        .pushEnum("Color", "Red")
        .at("main.vh", 2, 5, 17)
        .call("Point.len")
        .ret()
        .signature("Int");
    // The second function is what the failed load test cuts into, so it must stay after main. Its
    // two parameters give the inout byte both of its values.
    b.function("Point.len", 1, 3)
        .loadLocal(0)
        .getField("x")
        .ret()
        .signature("Float", {{.name = "self", .type = "Point", .inout = true}, {.name = "scale", .type = "Float"}});
    b.global("score");
    b.global("lives");
    // Shape has no base and Point has one, so the base flag is written both ways. A base name
    // follows the flag in Point's record.
    b.addStruct({.name = "Shape", .fields = {{.name = "id", .type = "Int"}}});
    b.addStruct({
        .name = "Point",
        .base = "Shape",
        .fields = {{.name = "x", .type = "Float", .isMutable = true, .hasDefault = true},
                   {.name = "y", .type = "Float", .isMutable = false, .hasDefault = true}},
        .methods = {{.name = "len",
                     .signature = {.returnType = "Float", .params = {{.name = "scale", .type = "Float"}}}}},
    });
    // Color has no raw type and Code has one, which covers both values of the raw type flag. Green
    // sets the raw flag with raw kind 0, a pair that carries no payload.
    b.addEnum({.name = "Color", .cases = {{.name = "Red"}, {.name = "Green", .hasRawValue = true, .rawKind = 0}}});
    // The cases pair flag and kind in unusual ways. Odd has no raw flag, yet its kind 1 still
    // brings the integer 3 along, and Other has kind 9, which loads without a payload, unlike an
    // unknown constant kind, which is refused. The value -200 needs its sign and more than one
    // byte to survive.
    b.addEnum({.name = "Code",
               .rawType = "Int",
               .cases = {{.name = "Ok", .hasRawValue = true, .rawKind = 1, .rawInt = -200},
                         {.name = "Odd", .hasRawValue = false, .rawKind = 1, .rawInt = 3},
                         {.name = "Text", .hasRawValue = true, .rawKind = 2, .rawString = "txt"},
                         {.name = "Other", .hasRawValue = true, .rawKind = 9}}});
    b.nativeModule("physics");
    b.nativeModule("net");
    b.nativeManifest("modules/physics.json");
    return b.assemble();
}

void expectConstant(const Value& loaded, const ImageConstant& written) {
    // The kind must match before the switch, since the accessors below are picked by the loaded
    // kind and compared with the written field for that kind. A failed ASSERT returns from this
    // helper alone; the caller goes on to its next constant.
    ASSERT_EQ(static_cast<int>(loaded.kind()), written.kind);
    switch (loaded.kind()) {
        case ValueKind::Bool:
            EXPECT_EQ(loaded.asBool(), written.boolValue);
            break;
        case ValueKind::Int:
            EXPECT_EQ(loaded.asInt(), written.intValue);
            break;
        case ValueKind::Float:
            // Exact equality is meant here: a float is stored and read back without arithmetic, so
            // no rounding can creep in.
            EXPECT_EQ(loaded.asFloat(), written.floatValue);
            break;
        case ValueKind::String:
            EXPECT_EQ(loaded.asString(), written.text);
            break;
        case ValueKind::Enum:
            EXPECT_EQ(loaded.asEnum()->typeName, written.text);
            EXPECT_EQ(loaded.asEnum()->caseName, written.caseName);
            // A constant stores just the type name and the case name of an enum, so a loaded one
            // has no raw value, even where the enum's own table gives that case one.
            EXPECT_FALSE(loaded.asEnum()->hasRawValue);
            break;
        // What is left, such as nil, has no payload, and the kind check above has already covered
        // it.
        default:
            break;
    }
}

void expectSameTables(const BytecodeProgram& program, const BytecodeImage& image) {
    // The sizes must agree before the loop indexes both lists. Constants are compared one by one
    // because the program holds runtime values and the image holds plain descriptions; the other
    // tables compare directly.
    ASSERT_EQ(program.constants.size(), image.constants.size());
    for (std::size_t i = 0; i < image.constants.size(); ++i) {
        SCOPED_TRACE("constant " + std::to_string(i));
        expectConstant(program.constants[i], image.constants[i]);
    }
    EXPECT_EQ(program.globalNames, image.globalNames);
    EXPECT_EQ(program.functions, image.functions);
    EXPECT_EQ(program.functionSignatures, image.functionSignatures);
    EXPECT_EQ(program.structs, image.structs);
    EXPECT_EQ(program.enums, image.enums);
    EXPECT_EQ(program.debugEntries, image.debugEntries);
    EXPECT_EQ(program.nativeModuleNames, image.nativeModuleNames);
    EXPECT_EQ(program.nativeManifestPaths, image.nativeManifestPaths);
    EXPECT_EQ(program.code, image.code);
}

// Returns the first field of that name, as a reference into the caller's list, which has to
// outlive it. A name that repeats, such as one inside a record, needs its own search for a later
// occurrence.
const ImageField& fieldNamed(const std::vector<ImageField>& fields, std::string_view name) {
    for (const ImageField& f : fields) {
        if (f.name == name) return f;
    }
    // Throwing makes a misspelt or renamed field fail the test, where a default offset would
    // quietly damage some other byte.
    throw std::invalid_argument("image has no field " + std::string(name));
}

// Writes the low byte first, as the format does: 0x01020304 becomes 04 03 02 01. It overwrites in
// place, so the image keeps its length, and the four bytes from `at` on must already exist.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(BytecodeLoaderTest, PopulatedImageRoundTrips) {
    const BytecodeImage image = populatedImage();
    BytecodeProgram program;
    ASSERT_EQ(load(writeBytecodeImage(image, 14), program), std::nullopt);
    expectSameTables(program, image);

    // The fixture is only worth something if it holds every section.
    EXPECT_EQ(program.constants.size(), 7u);
    EXPECT_EQ(program.debugEntries.size(), 2u);
    EXPECT_EQ(program.functionSignatures.size(), 2u);
    // The second source position was given offset 17 and the first 0, so this also shows that the
    // entries keep their order.
    EXPECT_EQ(program.debugEntries[1].location.offset, 17u);
}

TEST(BytecodeLoaderTest, SmallestImagesLoadEmpty) {
    // Eighteen bytes: 4 of magic, 2 of version, and three 4-byte counts that are all zero.
    const Bytes v1 = writeBytecodeImage({}, 1);
    const Bytes expectedV1 = {'V', 'H', 'B', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(v1, expectedV1) << "magic, version, no constants, no functions, no code";
    // Version 14 has ten 4-byte counts in place of three, so 4 + 2 + 10 * 4 = 46. A new section in
    // the format changes this number.
    EXPECT_EQ(writeBytecodeImage({}, 14).size(), 46u);

    for (std::uint16_t version : {1, 14}) {
        SCOPED_TRACE("version " + std::to_string(version));
        BytecodeProgram program;
        ASSERT_EQ(load(writeBytecodeImage({}, version), program), std::nullopt);
        expectSameTables(program, BytecodeImage{});
    }
}

TEST(BytecodeLoaderTest, SectionsFollowTheVersion) {
    const BytecodeImage image = populatedImage();
    for (std::uint16_t version = 1; version <= 14; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        BytecodeProgram program;
        ASSERT_EQ(load(writeBytecodeImage(image, version), program), std::nullopt);
        EXPECT_EQ(program.functions, image.functions);
        EXPECT_EQ(program.code, image.code);
        EXPECT_EQ(program.constants.size(), image.constants.size());
        // Comparing two bools checks both directions: at version 1 the names must be missing
        // although the image has them, and from version 2 on they must be there. The lines below
        // do the same for the other sections, each with its own first version.
        EXPECT_EQ(!program.globalNames.empty(), version >= 2);
        EXPECT_EQ(!program.functionSignatures.empty(), version >= 5);
        EXPECT_EQ(!program.structs.empty(), version >= 7);
        EXPECT_EQ(!program.enums.empty(), version >= 7);
        EXPECT_EQ(!program.debugEntries.empty(), version >= 8);
        EXPECT_EQ(!program.nativeModuleNames.empty(), version >= 13);
        EXPECT_EQ(!program.nativeManifestPaths.empty(), version >= 14);
    }

    // Versions that changed nothing share the layout of the one below.
    auto body = [&](std::uint16_t version) {
        Bytes bytes = writeBytecodeImage(image, version);
        // Byte 4, right after the magic, is the low byte of the version. With it cleared, two
        // images compare equal exactly when everything after the version is the same, since the
        // high byte is zero for all versions used here.
        bytes[4] = 0;
        return bytes;
    };
    for (std::uint16_t version : {3, 4}) EXPECT_EQ(body(version), body(2)) << version;
    EXPECT_EQ(body(6), body(5));
    for (std::uint16_t version : {9, 10, 11, 12}) EXPECT_EQ(body(version), body(8)) << version;
}

TEST(BytecodeLoaderTest, RefusesMalformedImages) {
    // The code is two bytes long, so 2 is the last position accepted, as the test of the format's
    // edges shows, and 3 is the first one refused.
    auto withFunctionEntry = [](std::uint32_t entry, std::uint32_t debugIp) {
        BytecodeImage image;
        image.code = {6, 6};
        image.functions = {{.name = "f", .entry = entry}};
        image.debugEntries = {{.ip = debugIp, .location = {.fileName = "f.vh"}}};
        return writeBytecodeImage(image, 14);
    };
    Bytes badMagic = writeBytecodeImage({}, 14);
    badMagic[3] = 'D';
    // The 18 bytes of an empty version 1 image, relabelled as version 2. The loader now expects a
    // global count between the constants and the functions, so its three counts take all 12 bytes
    // after the version and nothing is left for the code size.
    Bytes v1ReadAsV2 = writeBytecodeImage({}, 1);
    v1ReadAsV2[4] = 2;
    BytecodeImage unknownKind;
    // A good constant comes first, so the bad kind is met in the middle of the table and not on
    // its first entry.
    unknownKind.constants = {ImageConstant::ofInt(1), ImageConstant{.kind = 6}};

    struct Case {
        std::string_view name;
        Bytes bytes;
        std::string message;
    };
    const Case cases[] = {
        {"empty input", {}, "unexpected EOF while reading magic"},
        {"three bytes", {'V', 'H', 'B'}, "unexpected EOF while reading magic"},
        {"fourth magic byte differs", badMagic, "bad bytecode magic"},
        {"version 0", writeBytecodeImage({}, 0), "unsupported bytecode version"},
        {"version 15", writeBytecodeImage({}, 15), "unsupported bytecode version"},
        {"version 1 layout read as version 2", v1ReadAsV2, "unexpected EOF while reading code size"},
        {"constant kind above 5", writeBytecodeImage(unknownKind, 14), "unknown constant kind"},
        {"function entry one past the code", withFunctionEntry(3, 0), "function entry out of bounds"},
        {"debug ip one past the code", withFunctionEntry(0, 3), "debug entry ip out of bounds"},
        {"bad entry reported before bad debug ip", withFunctionEntry(3, 3), "function entry out of bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A load that succeeds returns nullopt, which does not equal any message, so wrongly
        // accepting an image fails here too.
        EXPECT_EQ(load(c.bytes), c.message);
    }
}

TEST(BytecodeLoaderTest, AcceptsTheFormatsEdges) {
    struct Case {
        std::string_view name;
        std::function<Bytes()> image;
        std::function<void(const BytecodeProgram&)> check;
    };
    // 70000 does not fit in 16 bits, where it would wrap to 4464. The constant therefore shows
    // that string constants have a wider length than the 2-byte one used for names. The cases hold
    // this string by reference, so it must be declared before them.
    const std::string longText(70000, 'x');
    const Case cases[] = {
        {"function entry and debug ip equal to the code size",
         [] {
             BytecodeImage image;
             image.code = {6, 6};
             image.functions = {{.name = "f", .entry = 2}};
             image.debugEntries = {{.ip = 2, .location = {.fileName = "f.vh"}}};
             return writeBytecodeImage(image, 14);
         },
         [](const BytecodeProgram& p) { EXPECT_EQ(p.functions.at(0).entry, 2u); }},
        {"string constant longer than a short string",
         [&] {
             BytecodeImage image;
             image.constants = {ImageConstant::ofString(longText)};
             return writeBytecodeImage(image, 1);
         },
         [&](const BytecodeProgram& p) { EXPECT_EQ(p.constants.at(0).asString(), longText); }},
        {"any nonzero bool byte is true",
         [] {
             BytecodeImage image;
             image.constants = {ImageConstant::ofBool(true)};
             std::vector<ImageField> fields;
             Bytes bytes = writeBytecodeImage(image, 1, &fields);
             // The writer produces its own byte for true, so the 7 has to be patched in
             // afterwards, at the offset the writer recorded.
             bytes[fieldNamed(fields, "bool constant").begin] = 7;
             return bytes;
         },
         [](const BytecodeProgram& p) { EXPECT_TRUE(p.constants.at(0).asBool()); }},
        {"bytes after the code are ignored",
         [] {
             BytecodeImage image;
             image.code = {6};
             Bytes bytes = writeBytecodeImage(image, 14);
             // The loader takes as many code bytes as the code size says, here one, so the two
             // added bytes must not turn up in the program's code.
             bytes.insert(bytes.end(), {0xDE, 0xAD});
             return bytes;
         },
         [](const BytecodeProgram& p) { EXPECT_EQ(p.code, Bytes{6}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BytecodeProgram program;
        // Must pass before the check runs, since the checks read table entries that a failed load
        // may not have filled.
        ASSERT_EQ(load(c.image(), program), std::nullopt);
        c.check(program);
    }
}

// The raw kind alone decides the payload of an enum case; the raw flag does
// not. A round trip cannot show this, since writer and loader would agree on
// a wrong rule, so the test measures the records instead.
TEST(BytecodeLoaderTest, EnumCasePayloadFollowsTheRawKind) {
    auto caseSize = [](std::uint8_t rawKind, bool rawFlag) {
        BytecodeImage image;
        image.enums = {
            {.name = "E", .cases = {{.name = "c", .hasRawValue = rawFlag, .rawKind = rawKind, .rawString = "ab"}}}};
        // Subtracting an empty version 7 image removes the header and all the counts, leaving one
        // enum record. The further 11 bytes are its fixed part, so what remains is the case's
        // flag, its kind and any payload. The text "ab" is set for every kind but should take up
        // space for kind 2 alone.
        return writeBytecodeImage(image, 7).size() - writeBytecodeImage({}, 7).size() -
               (2 + 1 + 1 + 4 + 2 + 1);  // enum name, raw type flag, case count, case name
    };
    EXPECT_EQ(caseSize(0, true), 2u) << "flag and kind only";
    EXPECT_EQ(caseSize(1, false), 2u + 8) << "an i64 follows kind 1 even without the flag";
    EXPECT_EQ(caseSize(2, true), 2u + 2 + 2) << "a short string follows kind 2";
    EXPECT_EQ(caseSize(3, true), 2u);
}

// Every cut of a complete image ends with the message of the field that was
// cut, and together the cuts produce every end-of-data message of the format.
TEST(BytecodeLoaderTest, TruncationReportsTheFieldThatWasCut) {
    std::vector<ImageField> fields;
    const Bytes image = writeBytecodeImage(populatedImage(), 14, &fields);
    // The fields must reach the very end of the image; otherwise the search in the loop below
    // could run past the last field.
    ASSERT_EQ(fields.back().end, image.size());

    std::set<std::string> messages;
    std::size_t field = 0;
    // `size` is also the index of the first missing byte, so the field containing that byte is the
    // one reported. Cut to 5 bytes, the magic ends at 4 and the version at 6, so the message names
    // the version. Sizes only grow, so `field` moves forward and does not restart.
    for (std::size_t size = 0; size < image.size(); ++size) {
        while (fields[field].end <= size) ++field;
        const std::string expected = "unexpected EOF while reading " + fields[field].name;
        std::optional<std::string> error;
        ASSERT_NO_THROW(error = load(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size))));
        ASSERT_EQ(error, expected) << "image cut to " << size << " bytes";
        messages.insert(*error);
    }

    // Some labels serve more than one place: a struct method's signature reports under the
    // function signature labels, and an enum's name in the metadata under the same label as in a
    // constant. The sets are compared for equality, so a new field in the format needs both a
    // label here and a value in the populated image.
    const std::set<std::string> everyLabel = {"magic",
                                              "version",
                                              "constant count",
                                              "constant kind",
                                              "bool constant",
                                              "int constant",
                                              "float constant",
                                              "string length",
                                              "string data",
                                              "enum name length",
                                              "enum name",
                                              "enum case length",
                                              "enum case",
                                              "global count",
                                              "global name length",
                                              "global name",
                                              "function count",
                                              "function name length",
                                              "function name",
                                              "function entry",
                                              "function arity",
                                              "function locals",
                                              "function signature metadata count",
                                              "function return type length",
                                              "function return type",
                                              "function param metadata count",
                                              "param name length",
                                              "param name",
                                              "param type length",
                                              "param type",
                                              "param inout",
                                              "struct metadata count",
                                              "struct name length",
                                              "struct name",
                                              "struct base flag",
                                              "struct base length",
                                              "struct base",
                                              "struct field metadata count",
                                              "struct field name length",
                                              "struct field name",
                                              "struct field type length",
                                              "struct field type",
                                              "struct field mutable",
                                              "struct field hasDefault",
                                              "struct method metadata count",
                                              "struct method name length",
                                              "struct method name",
                                              "enum metadata count",
                                              "enum raw type flag",
                                              "enum raw type length",
                                              "enum raw type",
                                              "enum case metadata count",
                                              "enum case name length",
                                              "enum case name",
                                              "enum case raw flag",
                                              "enum case raw kind",
                                              "enum case raw int",
                                              "enum case raw string length",
                                              "enum case raw string",
                                              "debug entry count",
                                              "debug ip",
                                              "debug filename length",
                                              "debug filename",
                                              "debug line",
                                              "debug column",
                                              "debug offset",
                                              "native module name count",
                                              "native module name length",
                                              "native module name",
                                              "native manifest path count",
                                              "native manifest path length",
                                              "native manifest path",
                                              "code size",
                                              "code"};
    std::set<std::string> everyMessage;
    for (const std::string& label : everyLabel) everyMessage.insert("unexpected EOF while reading " + label);
    EXPECT_EQ(messages, everyMessage);
}

TEST(BytecodeLoaderTest, FailedLoadKeepsOnlyCompletedEntries) {
    std::vector<ImageField> fields;
    const Bytes image = writeBytecodeImage(populatedImage(), 14, &fields);
    // The second function's name is the second field of that name.
    std::size_t cut = 0;
    int seen = 0;
    for (const ImageField& f : fields) {
        // One byte past the start leaves the name begun but incomplete, so the whole record must
        // be dropped even though its length was read.
        if (f.name == "function name" && ++seen == 2) cut = f.begin + 1;
    }
    ASSERT_GT(cut, 0u);
    BytecodeProgram program;
    EXPECT_EQ(load(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut)), program),
              "unexpected EOF while reading function name");
    // Constants and globals come before the functions in the image and were read in full, so they
    // stay. A caller has to check the returned error, because a failed load does not leave the
    // program empty.
    EXPECT_EQ(program.constants.size(), 7u);
    EXPECT_EQ(program.globalNames.size(), 2u);
    ASSERT_EQ(program.functions.size(), 1u);
    EXPECT_EQ(program.functions[0].name, "main");
}

// A count that claims more entries than the image could hold must not be
// trusted for allocation; the load ends at the first missing entry.
TEST(BytecodeLoaderTest, HugeCountsEndAtTheFirstMissingEntry) {
    struct Case {
        std::string_view countField;
        std::string message;  // what the zeros after the count read as, until they run out
    };
    // The empty image is all zeros after its version, so each message follows from the record's
    // layout. For enums, 16 zero bytes follow the count, and a zero record takes 2 + 1 + 4 = 7 of
    // them. Two records use 14, the third reads its name length from the last 2, and the raw type
    // flag is the first thing missing.
    const Case cases[] = {
        {"constant count", "unexpected EOF while reading constant kind"},
        {"global count", "unexpected EOF while reading global name length"},
        {"function count", "unexpected EOF while reading function locals"},
        {"function signature metadata count", "unexpected EOF while reading function return type length"},
        {"struct metadata count", "unexpected EOF while reading struct method metadata count"},
        {"enum metadata count", "unexpected EOF while reading enum raw type flag"},
        {"debug entry count", "unexpected EOF while reading debug column"},
        {"native module name count", "unexpected EOF while reading native module name length"},
        {"native manifest path count", "unexpected EOF while reading native manifest path length"},
        {"code size", "unexpected EOF while reading code"},
    };
    std::vector<ImageField> fields;
    const Bytes empty = writeBytecodeImage({}, 14, &fields);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countField);
        Bytes bytes = empty;
        putU32(bytes, fieldNamed(fields, c.countField).begin, 0xFFFFFFFFu);
        std::optional<std::string> error;
        // Reserving room for 4294967295 entries up front would be likely to throw, so the absence
        // of an exception matters here as much as the message.
        ASSERT_NO_THROW(error = load(bytes));
        EXPECT_EQ(error, c.message);
    }

    // Counts inside records are bounded the same way.
    BytecodeImage nested;
    // One record of each type is enough to give the image an inner count that can be overwritten.
    nested.functionSignatures = {{.returnType = "Int"}};
    nested.structs = {{.name = "S"}};
    nested.enums = {{.name = "E"}};
    std::vector<ImageField> nestedFields;
    const Bytes nestedBytes = writeBytecodeImage(nested, 14, &nestedFields);
    for (std::string_view countField :
         {"function param metadata count", "struct field metadata count", "enum case metadata count"}) {
        SCOPED_TRACE(countField);
        Bytes bytes = nestedBytes;
        putU32(bytes, fieldNamed(nestedFields, countField).begin, 0xFFFFFFFFu);
        std::optional<std::string> error;
        ASSERT_NO_THROW(error = load(bytes));
        ASSERT_TRUE(error.has_value());
        // Only the start of the message is compared. Here the bytes after the count are not all
        // zeros, so the field at which the data runs out depends on how later sections happen to
        // be read as entries.
        EXPECT_EQ(error->rfind("unexpected EOF while reading ", 0), 0u) << *error;
    }
}

TEST(BytecodeLoaderTest, LoadingAgainReplacesTablesAndLookups) {
    ProgramBuilder first;
    first.function("Old.run", 0, 0).ret();
    first.function("main", 0, 0).ret();
    first.addStruct({.name = "Old"});
    first.global("g");
    ProgramBuilder second;
    // This program has no globals, no structs and no main, so anything left over from the first
    // one shows up below.
    second.function("New.run", 0, 0).ret();

    BytecodeProgram program;
    ASSERT_EQ(load(first.build(), program), std::nullopt);
    ASSERT_EQ(program.findFunction("main"), 1u);
    // Asked before the second load on purpose: this lookup must fail once for the last line to
    // show that the failure is not remembered.
    ASSERT_EQ(program.resolveStructMethod("New", "run"), std::nullopt);

    ASSERT_EQ(load(second.build(), program), std::nullopt);
    EXPECT_TRUE(program.globalNames.empty());
    EXPECT_TRUE(program.structs.empty());
    EXPECT_EQ(program.findFunction("main"), std::nullopt);
    // Index 0 shows that the function table was replaced. Had the second load appended to it,
    // New.run would come after Old.run and main, at index 2.
    EXPECT_EQ(program.findFunction("New.run"), 0u);
    EXPECT_EQ(program.resolveStructMethod("New", "run"), 0u) << "the old negative result is gone";
}

}  // namespace
