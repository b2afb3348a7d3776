// The dispatcher: the fixed answers of empty members and the mismatch error
// of every host index, then the conversions of bound members that a plain
// generic conversion would get wrong.

#include "scripting/host_api_dispatch.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "scripting/host_api_spec.h"
#include "tests/scripting/host_api_test_values.h"

namespace {

using namespace HostApiTesting;
using Game::Scripting::clampToByte;
using Game::Scripting::HostApi;
using Game::Scripting::HostApiSpec;
using Game::Scripting::kHostIndexCount;

// What an empty member answers, written out independently of the dispatcher's
// table: the zero value of the row's result kind (false, -1, 0.0, "", Nil)
// unless listed here.
Value expectedEmptyResult(const HostApiSpecRow& r) {
    // Built once, on the first call, and keyed by host index. Rows that are aliases of one
    // function share an index and therefore also an exception.
    static const std::map<std::uint64_t, Value> exceptions = [] {
        std::map<std::uint64_t, Value> m;
        // These answer true with nothing bound, where the zero value of their kind would be false.
        for (std::uint64_t i : {0, 1, 17, 301, 323}) {  // log, quit, setClearColor, is_finished, isFinished
            m[i] = Value::fromBool(true);
        }
        // These give a number for which the empty answer is 0 and not the usual -1. A function
        // added or renumbered in the spec has to be checked against this list too.
        for (std::uint64_t i : {2,   7,   8,   11,  12,  13,  14,  15,  98,  139, 193, 194,
                                209, 280, 295, 296, 321, 322, 326, 335, 364, 393, 401, 414}) {
            m[i] = Value::fromInt(0);
        }
        m[3] = Value::fromInt(5);               // platform
        m[117] = Value::fromInt(2);             // confirm3
        m[195] = Value::fromInt(1000000);       // getWindowFrameUsableU1
        m[196] = Value::fromInt(1000000);       // getWindowFrameUsableV1
        m[342] = Value::fromFloat(1.0);         // get_scale_x
        m[343] = Value::fromFloat(1.0);         // get_scale_y
        // Texts that a script takes apart keep a readable shape even when nothing is bound: an
        // empty JSON object or list, or the full number of fields between bars.
        m[204] = Value::fromString("{}");       // getGamepadJson
        m[345] = Value::fromString("s");        // get_facing
        m[372] = Value::fromString("[]");       // poll_events
        m[118] = Value::fromString("2|-1|-1");  // comboDialog
        m[119] = Value::fromString("0||");      // twoInputDialog
        return m;
    }();
    // The exceptions must be asked first, since the switch below would always find some answer for
    // the kind.
    if (const auto it = exceptions.find(r.hostIndex); it != exceptions.end()) {
        return it->second;
    }
    switch (r.resultKind) {
        case 0:
            return Value::fromBool(false);
        case 1:
            return Value::fromInt(-1);
        case 2:
            return Value::fromFloat(0.0);
        case 3:
            return Value::fromString("");
        default:
            return Value();
    }
}

// The error text built from the signature's argument list; kinds from 32 on
// say nothing after the function name.
std::string expectedMismatch(const HostApiSpecRow& r) {
    // All messages begin with module.function as named in the row itself, so an alias reports the
    // name under which the script called it.
    std::string text = std::string(r.module) + "." + r.function;
    // This also guards the table access below, which is reached only with kinds under 32.
    if (r.signatureKind >= 32) {
        return text;
    }
    const auto& signature = kHostSignatures[static_cast<std::size_t>(r.signatureKind)];
    text += " expected (";
    for (std::uint32_t i = 0; i < signature.count; ++i) {
        // The position in this array is the number of the argument kind, so its order must match
        // that numbering. Four Ints, for example, give "expected (Int, Int, Int, Int)".
        static constexpr std::array<const char*, 4> kNames = {"Int", "Float", "String", "Dict<String, String>"};
        text += (i ? ", " : "");
        text += kNames[static_cast<std::size_t>(signature.args[i])];
    }
    return text + ")";
}

// Goes through the spec rows and tests the first row found for each host index, with valid
// arguments for the empty answer and with wrong ones for the error text.
TEST(HostDispatchTableTest, EveryHostIndexAnswersItsEmptyResultAndItsMismatchText) {
    const HostApi empty;
    std::array<bool, kHostIndexCount> seen{};
    for (const HostApiSpecRow& r : kHostApiSpecRows) {
        // Alias rows repeat an index that has been tested already, so they are passed over here.
        if (seen[r.hostIndex]) {
            continue;
        }
        seen[r.hostIndex] = true;
        SCOPED_TRACE(std::string(r.module) + "." + r.function + " [" + std::to_string(r.hostIndex) + "]");
        EXPECT_TRUE(sameValue(HostApiSpec::dispatch(empty, r, validArgs(r)), expectedEmptyResult(r)));
        try {
            // No member is bound, yet this has to throw: the arguments are checked before the
            // dispatcher looks whether there is anything to call.
            HostApiSpec::dispatch(empty, r, wrongArgs(r));
            ADD_FAILURE() << "wrong arguments accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expectedMismatch(r));
        }
    }
    // Finds gaps in the table. Without it an index that no row mentions would go untested
    // unnoticed.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i]) << "host index " << i << " has no row";
    }
}

// Aliases may be skipped by the test above, so a few are tried by name to show that a second
// module name leads to the same answer.
TEST(HostDispatchTableTest, AliasRowsShareTheirFunctionsEmptyResults) {
    const HostApi empty;
    struct Case {
        std::string_view name;
        // Only a reference is kept, so row() has to return one that lasts, such as an element of
        // the spec table.
        const HostApiSpecRow& alias;
        Value expected;
    };
    const Case cases[] = {
        {"engine.platform answers 5 like game.platform", row("engine", "platform"), Value::fromInt(5)},
        {"engine.getWindowWidth answers 0 like window.getWidth", row("engine", "getWindowWidth"), Value::fromInt(0)},
        {"engine.log answers true like game.log", row("engine", "log"), Value::fromBool(true)},
        {"animation.loadSpriteSheetNamed answers -1", row("animation", "loadSpriteSheetNamed"), Value::fromInt(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameValue(HostApiSpec::dispatch(empty, c.alias, validArgs(c.alias)), c.expected));
    }
}

// There is no conversion between kinds when arguments are checked: an Int is not taken for a
// Float, nor Nil for a String, and the number of arguments must be exact.
TEST(HostDispatchCheckTest, ArgumentKindsMustMatchExactly) {
    const Value intOne = Value::fromInt(1);
    // One row passes a reference to this variable, so it must outlive the table. What it points to
    // is a valid Int, so the refusal is due to the reference itself.
    Value target = Value::fromInt(1);
    struct Case {
        std::string_view name;
        const HostApiSpecRow& r;
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {"Int refused for Float", row("entity2d", "update"), {Value::fromInt(1)}, "entity2d.update expected (Float)"},
        {"Float refused for Int", row("audio", "playSound"), {Value::fromFloat(1.0)}, "audio.playSound expected (Int)"},
        {"Nil refused for String", row("window", "setTitle"), {Value()}, "window.setTitle expected (String)"},
        {"kind 32 says nothing more", row("entity2d", "set_rotation"), {intOne, intOne}, "entity2d.set_rotation"},
        {"one argument too many",
         row("window", "setTitle"),
         {Value::fromString("a"), Value::fromString("b")},
         "window.setTitle expected (String)"},
        {"too few", row("renderer", "setClearColor"), {intOne}, "renderer.setClearColor expected (Int, Int, Int, Int)"},
        {"a Ref is refused outside kinds 29 and 30",
         row("audio", "playSound"),
         {Value::fromRef(&target)},
         "audio.playSound expected (Int)"},
        {"a Ref to nothing is refused under kind 29",
         row("notification", "addObservers"),
         {Value::fromRef(nullptr)},
         "notification.addObservers expected (Dict<String, String>)"},
    };
    // With no member bound, the only source of an error is the argument check.
    const HostApi empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked on its own as well as through dispatch, so that the plain question and the thrown
        // error cannot drift apart.
        EXPECT_FALSE(HostApiSpec::argumentsMatch(c.r, c.args));
        try {
            HostApiSpec::dispatch(empty, c.r, c.args);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(HostDispatchCheckTest, MismatchIsRaisedBeforeTheMemberRuns) {
    HostApi api;
    // Counts the runs of the bound member, because an exception alone would not show whether it
    // came before or after the call.
    int calls = 0;
    api.entity2d.update = [&](double) {
        ++calls;
        return true;
    };
    const auto& update = row("entity2d", "update");
    EXPECT_THROW(HostApiSpec::dispatch(api, update, {Value::fromInt(1)}), std::runtime_error);
    EXPECT_EQ(calls, 0);
    // The same member with the right kind does run, which proves that the refusal above was about
    // the argument and not the binding.
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, update, {Value::fromFloat(1.0)}), Value::fromBool(true)));
    EXPECT_EQ(calls, 1);
}

TEST(HostDispatchCheckTest, CountsAndTextsOutsideTheKinds) {
    // Kinds below or above the known range have no arguments and must not be used to index the
    // signature table.
    EXPECT_EQ(HostApiSpec::argumentCount(-1), 0u);
    EXPECT_EQ(HostApiSpec::argumentCount(37), 0u);
    EXPECT_EQ(HostApiSpec::argumentCount(19), 9u);
    // Signature kind 40 lies outside the known kinds, so the message is just the name with no
    // argument list.
    const HostApiSpecRow unknownKind{"m", "f", 40, 0, 0};
    EXPECT_EQ(HostApiSpec::signatureText(unknownKind), "m.f");
    // Although an unknown kind counts 0 arguments, an empty list does not match it. Unknown means
    // refused, not "takes nothing".
    EXPECT_FALSE(HostApiSpec::argumentsMatch(unknownKind, {}));
    // A host index beyond the entries answers false once the check passed.
    const HostApiSpecRow beyond{"m", "f", 0, 0, 440};
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(HostApi{}, beyond, {}), Value::fromBool(false)));
}

TEST(HostDispatchConvertTest, ClampToByte) {
    struct Case {
        std::string_view name;
        std::int64_t in;
        std::int64_t out;
    };
    // The ends of the 64-bit range are included because a value cut down to fewer bits before the
    // comparison could land anywhere. Cut to a byte, 300 would be 44 and -5 would be 251.
    const Case cases[] = {{"negative is 0", -5, 0}, {"lowest int", INT64_MIN, 0}, {"in range", 128, 128},
                          {"255 stays", 255, 255},  {"above is 255", 300, 255},   {"highest int", INT64_MAX, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clampToByte(c.in), c.out);
    }
}

// The channels reach the member as bytes, so clamping has to happen on the wide script integer,
// before it is narrowed.
TEST(HostDispatchConvertTest, ColourChannelsAreClampedNotWrapped) {
    HostApi api;
    std::array<int, 4> got{};
    api.renderer.setClearColor = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        got = {r, g, b, a};
    };
    // 300 becomes 255 and -5 becomes 0, while 128 and 255 pass unchanged. Wrapping would give 44
    // and 251 for the first two.
    const Args args = {Value::fromInt(300), Value::fromInt(-5), Value::fromInt(128), Value::fromInt(255)};
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, row("renderer", "setClearColor"), args), Value::fromBool(true)));
    EXPECT_EQ(got, (std::array<int, 4>{255, 0, 128, 255}));

    std::array<int, 4> quad{};
    api.renderer3d.drawTexturedQuad = [&](std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                          std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        quad = {r, g, b, a};
        return true;
    };
    // The first five arguments are plain integers that are not clamped; they only fill the places
    // before the four channels.
    Args quadArgs(5, Value::fromInt(7));
    // 256 would wrap to 0 and -1 to 255, so each would turn into nearly the opposite of the
    // clamped value. 511 is 255 either way, and 17 shows that a value in range is left alone.
    for (std::int64_t v : {256, -1, 511, 17}) {
        quadArgs.push_back(Value::fromInt(v));
    }
    HostApiSpec::dispatch(api, row("renderer3d", "drawTexturedQuad"), quadArgs);
    EXPECT_EQ(quad, (std::array<int, 4>{255, 0, 255, 17}));
}

TEST(HostDispatchConvertTest, IntsBecomeFloatsAndBools) {
    HostApi api;
    std::array<float, 4> rect{};
    api.renderer.drawRect = [&](float x, float y, float w, float h) {
        rect = {x, y, w, h};
        // Returning false lets the check below tell the member's own answer from a fixed true.
        return false;
    };
    const Args four = {Value::fromInt(1), Value::fromInt(2), Value::fromInt(3), Value::fromInt(16777217)};
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, row("renderer", "drawRect"), four), Value::fromBool(false)));
    // 2^24 + 1 has no float: the nearest one is 2^24.
    EXPECT_EQ(rect, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 16777216.0f}));

    std::vector<bool> shown;
    // Scripts pass this switch as an Int. Zero is false and any other number is true, including -1
    // and 2, so a test for exactly 1 would fail here.
    api.window.setCursorVisible = [&](bool visible) {
        shown.push_back(visible);
        return true;
    };
    for (std::int64_t v : {0, 1, -1, 2}) {
        HostApiSpec::dispatch(api, row("window", "setCursorVisible"), {Value::fromInt(v)});
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true, true}));
}

TEST(HostDispatchConvertTest, CameraZoomArrivesInThousandths) {
    HostApi api;
    // Stays empty until the member has run, so the ASSERT below fails cleanly if dispatch never
    // called it.
    std::optional<std::array<double, 4>> got;
    api.renderer.setCameraTopLeftZoomXY = [&](std::int64_t x, std::int64_t y, double zx, double zy) {
        got = std::array<double, 4>{static_cast<double>(x), static_cast<double>(y), zx, zy};
        return true;
    };
    // Only the two zooms are divided by 1000, so 1500 arrives as 1.5 and 500 as 0.5. The position
    // 10, 20 is passed on as it is. All four results are exact doubles, which makes == suitable.
    const Args args = {Value::fromInt(10), Value::fromInt(20), Value::fromInt(1500), Value::fromInt(500)};
    EXPECT_TRUE(
        sameValue(HostApiSpec::dispatch(api, row("renderer", "setCameraTopLeftZoomXY"), args), Value::fromBool(true)));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::array<double, 4>{10.0, 20.0, 1.5, 0.5}));
}

// The two loaders return different numbers, so the result alone says which one ran: 11 for the
// named loader, 22 for the plain one, -1 for none.
TEST(HostDispatchConvertTest, NamedSpriteSheetFallsBackToThePlainLoader) {
    struct Case {
        std::string_view name;
        bool named;
        bool plain;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"named loader bound", true, true, 11},
        {"only the plain loader bound", false, true, 22},
        {"neither bound", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostApi api;
        std::string path;
        if (c.named) {
            api.renderer.loadSpriteSheetNamed = [&](std::string_view p) -> std::int64_t {
                path = p;
                return 11;
            };
        }
        if (c.plain) {
            api.renderer.loadSpriteSheet = [&](std::string_view p) -> std::int64_t {
                path = p;
                return 22;
            };
        }
        // The function is reachable through two modules, and both must follow the same order of
        // choice.
        for (const char* module : {"renderer", "animation"}) {
            // Emptied for each module, or the path recorded for the first would hide a call that
            // never happened for the second.
            path.clear();
            const Value got =
                HostApiSpec::dispatch(api, row(module, "loadSpriteSheetNamed"), {Value::fromString("hero.sp")});
            EXPECT_TRUE(sameValue(got, Value::fromInt(c.expected))) << module;
            // With neither loader bound nothing is called, so the path must still be empty.
            EXPECT_EQ(path, c.expected == -1 ? "" : "hero.sp");
        }
    }
}

TEST(HostDispatchConvertTest, AddObserversCountsRegistrationsAboveZero) {
    using BrackwenScript::Script::Runtime::DictKey;
    // Of the five entries, three have a String for both key and value. The Int value and the Int
    // key are left out without an error.
    Value dict = emptyDict();
    auto& map = dict.asDict()->map;
    map.tryEmplace(DictKey::fromString("a"), Value::fromString("onA"));
    map.tryEmplace(DictKey::fromString("refused"), Value::fromString("onRefused"));
    map.tryEmplace(DictKey::fromString("c"), Value::fromString("onC"));
    map.tryEmplace(DictKey::fromString("notText"), Value::fromInt(3));
    map.tryEmplace(DictKey::fromInt(4), Value::fromString("onInt"));

    HostApi api;
    std::map<std::string, std::string> calls;
    // The member is called for all three text entries but refuses one with -1. The dispatcher
    // counts the results above zero, so 7, 7 and -1 give 2, not a sum.
    api.notification.addObserver = [&](std::string_view name, std::string_view handler) -> std::int64_t {
        calls[std::string(name)] = handler;
        return name == "refused" ? -1 : 7;
    };
    const auto& addObservers = row("notification", "addObservers");
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, addObservers, {dict}), Value::fromInt(2)));
    // The recorded calls are sorted by name in the map, so this checks which pairs were passed on
    // but not in which order.
    EXPECT_EQ(calls, (std::map<std::string, std::string>{{"a", "onA"}, {"c", "onC"}, {"refused", "onRefused"}}));

    // A reference to the dictionary passes the check, so it is read too.
    calls.clear();
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, addObservers, {Value::fromRef(&dict)}), Value::fromInt(2)));
    // All three entries were offered again; calls was cleared above, so these cannot be left over
    // from the first dispatch.
    EXPECT_EQ(calls.size(), 3u);

    // A Dict without its object adds nothing.
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, addObservers, {Value::fromDict(nullptr)}), Value::fromInt(0)));

    // Without the member nothing is added, whatever the dictionary holds.
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(HostApi{}, addObservers, {dict}), Value::fromInt(0)));
}

// This signature lets references through the argument check, so the conversion has to follow them
// too. One that expected a plain String or Float would fail on an argument already accepted.
TEST(HostDispatchConvertTest, PostDelayedFollowsTheReferencesItAccepts) {
    HostApi api;
    std::vector<std::string> texts;
    double delay = 0.0;
    api.notification.postDelayed = [&](std::string_view a, std::string_view b, std::string_view c, double d) {
        // The views are copied into strings, since they need not stay valid once the member has
        // returned.
        texts = {std::string(a), std::string(b), std::string(c)};
        delay = d;
        return true;
    };
    // Both variables are passed by reference below and have to stay alive until the dispatch is
    // done. Together they cover a text and a number behind a reference.
    Value name = Value::fromString("saved");
    Value seconds = Value::fromFloat(0.25);
    const Args args = {Value::fromRef(&name), Value::fromString("payload"), Value::fromString("me"),
                       Value::fromRef(&seconds)};
    const auto& postDelayed = row("notification", "postDelayed");
    // Checked first so that a refusal by the argument check is reported here and not as an
    // exception from dispatch.
    ASSERT_TRUE(HostApiSpec::argumentsMatch(postDelayed, args));
    EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, postDelayed, args), Value::fromBool(true)));
    EXPECT_EQ(texts, (std::vector<std::string>{"saved", "payload", "me"}));
    EXPECT_EQ(delay, 0.25);
}

// These members return nothing, so the dispatcher has to make up the answer: true once a member is
// bound, and a fixed value for each function if not.
TEST(HostDispatchConvertTest, VoidMembersReportTrueOrFalse) {
    struct Case {
        std::string_view name;
        const HostApiSpecRow& r;
        // The lambdas in the table capture nothing, which is what allows them to be stored as
        // plain function pointers.
        void (*bind)(HostApi&);
        bool whenEmpty;
    };
    // log, quit and setClearColor answer true even when unbound; the drawing functions answer
    // false. The auto... in their lambdas takes the remaining arguments whatever their number and
    // type.
    const Case cases[] = {
        {"log", row("game", "log"), [](HostApi& a) { a.game.log = [](std::string_view) {}; }, true},
        {"quit", row("game", "quit"), [](HostApi& a) { a.game.quit = [] {}; }, true},
        {"setClearColor", row("renderer", "setClearColor"),
         [](HostApi& a) { a.renderer.setClearColor = [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}; },
         true},
        {"drawRectRGBA", row("renderer", "drawRectRGBA"),
         [](HostApi& a) { a.renderer.drawRectRGBA = [](float, float, float, float, auto...) {}; }, false},
        {"drawFilledRectRGBA", row("renderer", "drawFilledRectRGBA"),
         [](HostApi& a) { a.renderer.drawFilledRectRGBA = [](float, float, float, float, auto...) {}; }, false},
        {"drawFilledCircleRGBA", row("engine", "drawFilledCircleRGBA"),
         [](HostApi& a) { a.renderer.drawFilledCircleRGBA = [](float, float, float, auto...) {}; }, false},
        {"drawCircleRGBA", row("renderer", "drawCircleRGBA"),
         [](HostApi& a) { a.renderer.drawCircleRGBA = [](float, float, float, auto...) {}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new HostApi for each row, so that the first dispatch really meets an unbound member
        // and no earlier binding gets in the way.
        HostApi api;
        EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, c.r, validArgs(c.r)), Value::fromBool(c.whenEmpty)));
        c.bind(api);
        EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, c.r, validArgs(c.r)), Value::fromBool(true)));
    }
}

TEST(HostDispatchConvertTest, ResultsAndTextsCrossIntact) {
    HostApi api;
    // Separates a missing file from an empty one. No text becomes Nil and an empty text stays a
    // String, so a script can tell the two apart.
    api.game.readTextFile = [](std::string_view path) -> std::optional<std::string> {
        if (path == "missing") {
            return std::nullopt;
        }
        return std::string("");
    };
    // Takes its text as a string reference, not as a view like its neighbours, so the dispatcher
    // must provide a real string that lives for the whole call.
    api.entity2d.get_value = [](std::int64_t id, const std::string& key) { return std::to_string(id) + ":" + key; };
    api.entity2d.get_pos_x = [](std::int64_t) { return 2.5; };
    // The table passes 1.5, 2.5, 3.0 and 10. The floats add up to 7 and the integer brings it to
    // 17, so a lost or misplaced argument changes the result.
    api.bsp.navFindNearestWaypointXYZ = [](double x, double y, double z, std::int64_t maxDist) -> std::int64_t {
        return static_cast<std::int64_t>(x + y + z) + maxDist;
    };
    // The length is given because the constructor without it would stop at the zero byte and keep
    // only "a".
    const std::string bytes("a\0b", 3);
    // Compares all three bytes, so text cut at the zero byte on its way through would answer
    // false.
    api.renderer.updateTextureRgba = [&](std::int64_t, std::string_view pixels) { return pixels == bytes; };

    struct Case {
        std::string_view name;
        const HostApiSpecRow& r;
        Args args;
        Value expected;
    };
    const Case cases[] = {
        {"absent optional text is Nil", row("game", "readTextFile"), {Value::fromString("missing")}, Value()},
        {"present empty text is a String",
         row("game", "readTextFile"),
         {Value::fromString("f")},
         Value::fromString("")},
        {"string reference parameters",
         row("entity2d", "get_value"),
         {Value::fromInt(9), Value::fromString("hp")},
         Value::fromString("9:hp")},
        {"double result", row("entity2d", "get_pos_x"), {Value::fromInt(1)}, Value::fromFloat(2.5)},
        {"floats and an int in",
         row("bsp", "navFindNearestWaypointXYZ"),
         {Value::fromFloat(1.5), Value::fromFloat(2.5), Value::fromFloat(3.0), Value::fromInt(10)},
         Value::fromInt(17)},
        {"bytes past a zero byte",
         row("renderer", "updateTextureRgba"),
         {Value::fromInt(1), Value::fromString(bytes)},
         Value::fromBool(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameValue(HostApiSpec::dispatch(api, c.r, c.args), c.expected));
    }
}

// std::system_error is itself a std::runtime_error, the type used for mismatches. Asking for the
// derived type shows that a member's exception arrives unchanged and is not turned into an
// argument error.
TEST(HostDispatchConvertTest, MemberExceptionsPassThrough) {
    HostApi api;
    api.threading.preloadTexture = [](std::string_view) -> std::int64_t {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no worker");
    };
    EXPECT_THROW(HostApiSpec::dispatch(api, row("thread", "preloadTexture"), {Value::fromString("t.png")}),
                 std::system_error);
}

}  // namespace
