// The step (movement, contacts, push-out, contact events, animation time),
// the event queue and its JSON text, and the queries.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "script/stdlib/json_module.h"
#include "tests/framework2d/entity2d_recording_renderer.h"

namespace {

using namespace Entity2DTesting;
using Calls = std::vector<std::string>;
using Events = std::vector<std::string>;

// Designated initialisers must follow the order of declaration, so moving a field here breaks
// calls such as Make({.x = 28, .solid = true, .h = 100}). The defaults give an active 32 x 32 box
// at the origin that takes part in no contact, since neither flag is set.
struct Spec {
    double x = 0;
    double y = 0;
    bool solid = false;
    bool trigger = false;
    bool active = true;
    double w = 32;
    double h = 32;
};

class Entity2DStepTest : public Entity2DTest {
public:
    // Fields are written straight into the entity, so no contact or event arises until a Step
    // runs. While no slot has been freed, slots fill in call order, and that decides which entity
    // is the lower slot of a pair.
    E2::EntityHandle Make(const Spec& s) {
        const E2::EntityHandle h = E2::Create("t");
        E2::Entity& e = At(h);
        e.x = s.x;
        e.y = s.y;
        e.solid = s.solid;
        e.trigger = s.trigger;
        e.active = s.active;
        e.width = s.w;
        e.height = s.h;
        return h;
    }
    // The entity's queue as "name source target data", emptied.
    Events Take(E2::EntityHandle h) {
        Events out;
        for (const E2::EntityEvent& ev : At(h).events)
            out.push_back(ev.name + " " + N(ev.source) + " " + N(ev.target) + " " + ev.data);
        At(h).events.clear();
        return out;
    }
    // A contact event names the partner as source and again, as text, in data. Its target stays
    // -1, unlike a sent event, where target is the receiver. Being static, this can be called from
    // the captureless lambdas of the case table.
    static std::string Ev(const std::string& name, E2::EntityHandle other) {
        return name + " " + N(other) + " -1 " + N(other);
    }
};

TEST_F(Entity2DStepTest, ContactsPushesAndEvents) {
    struct Case {
        const char* name;
        std::function<void(Entity2DStepTest&)> run;
    };
    const std::vector<Case> cases = {
        {"solid pair pushed apart along the smaller overlap, then only touching",
         [](Entity2DStepTest& t) {
             // Centres 28 and 10 apart make 32 x 32 boxes overlap by 4 in x and 22 in y. The x
             // overlap is smaller, so each box gives way by half of it: 0 goes to -2 and 28 to 30.
             const auto a = t.Make({.x = 0, .y = 0, .solid = true});
             const auto b = t.Make({.x = 28, .y = 10, .solid = true});
             E2::Step(0.0);
             EXPECT_EQ(t.At(a).x, -2.0);
             EXPECT_EQ(t.At(b).x, 30.0);
             EXPECT_EQ(t.At(a).y, 0.0);
             EXPECT_EQ(t.At(b).y, 10.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("collision_enter", b)}));
             EXPECT_EQ(t.Take(b), (Events{Ev("collision_enter", a)}));
             // Touching boxes do not overlap: the contact ends, no stay.
             E2::Step(0.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("collision_exit", b)}));
             EXPECT_EQ(t.Take(b), (Events{Ev("collision_exit", a)}));
             EXPECT_TRUE(E2::State().contactPairs.empty());
         }},
        {"equal overlaps resolve along y, the lower slot upward",
         [](Entity2DStepTest& t) {
             // Both boxes sit at the origin, so the overlap is 32 on each axis. The tie goes to y,
             // and each box takes half: -16 for the lower slot, +16 for the other.
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.solid = true});
             E2::Step(0.0);
             EXPECT_EQ(t.At(a).y, -16.0);
             EXPECT_EQ(t.At(b).y, 16.0);
             EXPECT_EQ(t.At(a).x, 0.0);
         }},
        {"pushes apply at once: a later pair sees the corrected position",
         [](Entity2DStepTest& t) {
             // b and c overlap by just 1 at the start; the push from a brings them to 32 - 29 = 3,
             // shared as 1.5 each. The pairs are not gone over again within the step: b ends at
             // 28.5, which is once more 1.5 into a at -2.
             const auto a = t.Make({.x = 0, .solid = true});
             const auto b = t.Make({.x = 28, .solid = true, .h = 100});
             const auto c = t.Make({.x = 59, .solid = true, .h = 100});
             E2::Step(0.0);
             // a-b pushes b to 30, which then overlaps c by 3: b 28.5, c 60.5.
             EXPECT_EQ(t.At(a).x, -2.0);
             EXPECT_EQ(t.At(b).x, 28.5);
             EXPECT_EQ(t.At(c).x, 60.5);
             EXPECT_EQ(t.Take(b), (Events{Ev("collision_enter", a), Ev("collision_enter", c)}));
         }},
        {"solid with trigger is a trigger pair: no push, enter then stay",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.x = 10, .trigger = true});
             E2::Step(0.0);
             E2::Step(0.0);
             EXPECT_EQ(t.At(a).x, 0.0);
             EXPECT_EQ(t.At(b).x, 10.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("trigger_enter", b), Ev("trigger_stay", b)}));
             EXPECT_EQ(t.Take(b), (Events{Ev("trigger_enter", a), Ev("trigger_stay", a)}));
         }},
        {"two solids of which one is also a trigger: trigger pair, no push",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.x = 10, .solid = true, .trigger = true});
             E2::Step(0.0);
             EXPECT_EQ(t.At(b).x, 10.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("trigger_enter", b)}));
         }},
        {"an entity with neither flag overlaps nothing",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({});
             // Both boxes are at the origin, a full overlap, so the empty queues come from b's
             // missing flags and not from distance.
             E2::Step(0.0);
             EXPECT_TRUE(t.Take(a).empty());
             EXPECT_TRUE(t.Take(b).empty());
             EXPECT_EQ(t.At(b).y, 0.0);
         }},
        {"an inactive entity neither moves nor overlaps, but its animation advances",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.solid = true, .active = false});
             // At 100 per second for 0.1 seconds b would reach x = 10, and it lies right on top of
             // a, so the unchanged x and a's empty queue both depend on the active flag.
             t.At(b).velocityX = 100;
             t.At(b).spriteId = 7;
             E2::Step(0.1);
             EXPECT_EQ(t.At(b).x, 0.0);
             EXPECT_TRUE(t.Take(a).empty());
             EXPECT_EQ(t.log->Take(), (Calls{"update(7,100)"}));
         }},
        {"a cleared solid ends the pair as a trigger end for both",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.x = 10, .solid = true, .h = 100});
             E2::Step(0.0);
             t.Take(a);
             t.Take(b);
             // The kind of an ending follows the flags at the time it ends, not those at its
             // start: the pair began as a collision, but with b no longer solid it closes as
             // trigger_exit.
             t.At(b).solid = false;
             E2::Step(0.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("trigger_exit", b)}));
             EXPECT_EQ(t.Take(b), (Events{Ev("trigger_exit", a)}));
         }},
        {"a destroyed partner: the survivor gets a trigger end after the new slot's enter",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.solid = true});
             const auto b = t.Make({.x = 10, .solid = true, .h = 100});
             E2::Step(0.0);
             t.Take(a);
             ASSERT_TRUE(E2::Destroy(b));
             const auto c = t.Make({.x = 5, .trigger = true});  // takes b's slot
             ASSERT_NE(b, c);
             // c has b's slot but a higher generation. Pairs are kept by handle, so c counts as a
             // new contact and gets an enter, while the old pair with b ends separately.
             E2::Step(0.0);
             EXPECT_EQ(t.Take(a), (Events{Ev("trigger_enter", c), Ev("trigger_exit", b)}));
             EXPECT_EQ(t.Take(c), (Events{Ev("trigger_enter", a)}));
         }},
        {"movement is dt times velocity, velocity kept",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.x = 1, .y = 2});
             t.At(a).velocityX = 10;
             t.At(a).velocityY = -20;
             E2::Step(0.5);
             EXPECT_EQ(t.At(a).x, 6.0);
             EXPECT_EQ(t.At(a).y, -8.0);
             EXPECT_EQ(t.At(a).velocityX, 10.0);
         }},
        {"paused: nothing moves, no event, pairs and animations kept; stay after resuming",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.trigger = true});
             const auto b = t.Make({.trigger = true});
             E2::Step(0.0);
             t.Take(a);
             t.At(a).velocityX = 5;
             t.At(a).spriteId = 3;
             // One pair is already on record when the pause begins. Had the paused step cleared
             // it, the step after resuming would report trigger_enter a second time instead of
             // trigger_stay.
             E2::State().paused = true;
             E2::Step(1.0);
             EXPECT_EQ(t.At(a).x, 0.0);
             EXPECT_TRUE(t.Take(a).empty());
             EXPECT_TRUE(t.log->Take().empty());
             EXPECT_EQ(E2::State().contactPairs.size(), 1u);
             E2::State().paused = false;
             E2::Step(0.0);
             EXPECT_EQ(t.Take(b), (Events{Ev("trigger_enter", a), Ev("trigger_stay", a)}));
         }},
        {"dt 0: no movement, no animation, overlaps still reported",
         [](Entity2DStepTest& t) {
             const auto a = t.Make({.trigger = true});
             t.Make({.trigger = true});
             t.At(a).velocityX = 5;
             t.At(a).spriteId = 0;
             // Contacts are worked out even when no time passes, which lets the other cases use
             // Step(0.0) to test overlaps without any movement from velocity.
             E2::Step(0.0);
             EXPECT_EQ(t.At(a).x, 0.0);
             EXPECT_EQ(t.Take(a).size(), 1u);
             EXPECT_TRUE(t.log->Take().empty());
         }},
        {"animation time is whole milliseconds times the speed",
         [](Entity2DStepTest& t) {
             const auto half = t.Make({});
             const auto negative = t.Make({});
             const auto none = t.Make({});
             const auto hidden = t.Make({});
             t.At(half).spriteId = 1;
             t.At(half).animationSpeed = 0.5;
             t.At(negative).spriteId = 2;
             t.At(negative).animationSpeed = -1;
             t.At(none).animationSpeed = 3;
             t.At(hidden).spriteId = 4;
             t.At(hidden).visible = false;
             // 16 ms at speed 0.5 is 8 and at speed 1 is 16, hidden or not. The entity with a
             // negative speed and the one without a sprite get no update call.
             E2::Step(0.016);
             EXPECT_EQ(t.log->Take(), (Calls{"update(1,8)", "update(4,16)"}));
             E2::Step(0.0009);  // under a millisecond
             EXPECT_TRUE(t.log->Take().empty());
             t.At(half).animationSpeed = std::nan("");
             t.At(hidden).animationSpeed = 1e300;
             E2::Step(1e300);
             EXPECT_EQ(t.log->Take(), (Calls{"update(4,9223372036854775807)"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new state also resets what ClearAll would keep, such as paused and the
        // camera. The renderer goes with it, so the group has to be attached again before the case
        // runs.
        E2::State() = E2::ModuleState{};
        E2::AttachRenderer(RecordingGroup(log));
        log->Take();
        // A failed ASSERT inside a case returns from its lambda only, so the loop still runs the
        // later cases.
        c.run(*this);
    }
}

TEST_F(Entity2DStepTest, NoAnimationWithoutARenderer) {
    const auto a = Make({});
    At(a).spriteId = 0;
    E2::State().rendererFunctions.reset();
    E2::Step(1.0);
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Entity2DStepTest, PollingWritesCompactJsonOnce) {
    const auto a = Make({.solid = true});
    const auto b = Make({.x = 28, .y = 10, .solid = true});
    E2::Step(0.0);
    // Contact and sent events share one queue and come out in order of arrival. Ids are JSON
    // numbers in source and target, but data is a string even when it holds an id.
    EXPECT_TRUE(E2::SendEvent(a, "hit", "7"));
    EXPECT_EQ(E2::PollEventsJson(a),
              "[{\"name\":\"collision_enter\",\"source\":4294967298,\"target\":-1,\"data\":\"4294967298\"},"
              "{\"name\":\"hit\",\"source\":-1,\"target\":4294967297,\"data\":\"7\"}]");
    EXPECT_EQ(E2::PollEventsJson(a), "[]");
    EXPECT_EQ(E2::PollEventsJson(b),
              "[{\"name\":\"collision_enter\",\"source\":4294967297,\"target\":-1,\"data\":\"4294967297\"}]");
    EXPECT_EQ(E2::PollEventsJson(0), "[]");
    EXPECT_FALSE(E2::SendEvent(0, "x", "y"));
}

TEST_F(Entity2DStepTest, EscapedTextIsJsonTheJsonModuleReads) {
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
    };
    // Among the control bytes, line feed alone gets a short escape; the others become a four-digit
    // escape in lower-case hex. The string of control bytes is built with its length, 4, because
    // the zero byte would otherwise end it.
    const std::vector<Case> cases = {
        {"plain", "hello", "hello"},
        {"double quote", "say \"hi\"", "say \\\"hi\\\""},
        {"backslash", "a\\b", "a\\\\b"},
        {"line feed", "a\nb", "a\\nb"},
        {"tab", "a\tb", "a\\u0009b"},
        {"carriage return", "a\rb", "a\\u000db"},
        {"other control bytes", std::string("\x01\x1f\0z", 4), "\\u0001\\u001f\\u0000z"},
        {"delete and UTF-8 pass unchanged", "\x7f\xc3\xa9", "\x7f\xc3\xa9"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E2::EscapeJson(c.text), c.escaped);
        const auto h = E2::Create("t");
        ASSERT_TRUE(E2::SendEvent(h, c.text, c.text));
        const std::string polled = E2::PollEventsJson(h);
        using BrackwenScript::Script::Stdlib::Json::parse;
        EXPECT_FALSE(parse({BrackwenScript::Script::Runtime::Value::fromString(polled)}).isNil()) << polled;
        const nlohmann::json back = nlohmann::json::parse(polled);
        EXPECT_EQ(back[0]["name"], c.text);
        EXPECT_EQ(back[0]["data"], c.text);
    }
}

TEST_F(Entity2DStepTest, InvalidUtf8ReachesJsonAsReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        // A hex escape in a literal takes in every hex digit after it, so plain text that follows
        // one in this table uses letters such as z and y.
        std::string text;
        std::string shown;
    };
    // One replacement character stands for the longest run of bytes that could still begin a valid
    // character. E2 82 could, so those two become one. E0 80, ED A0 and F4 90 can begin none, so
    // there each byte is replaced alone and E0 80 AF gives three.
    const std::vector<Case> cases = {
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"continuation bytes in a row", "\xBF\x80", r + r},
        {"truncated two-byte sequence at the end", "a\xC3", "a" + r},
        {"truncated three-byte sequence before ASCII", "\xE2\x82z", r + "z"},
        {"truncated four-byte sequence before a valid one", "\xF0\x9F\x98\xC3\xA9", r + "\xC3\xA9"},
        {"overlong two-byte slash", "\xC0\xAF", r + r},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", r + r + r + r},
        {"high surrogate", "\xED\xA0\x80", r + r + r},
        {"low surrogate", "\xED\xBF\xBF", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"bytes FE and FF", "x\xFE\xFFy", "x" + r + r + "y"},
        {"a quote after a lead byte stays escaped", "\xC3\"", r + "\""},
        {"valid multi-byte characters pass unchanged",
         "\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
         "\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto h = E2::Create("t");
        ASSERT_TRUE(E2::SendEvent(h, c.text, "data:" + c.text));
        const std::string polled = E2::PollEventsJson(h);
        using BrackwenScript::Script::Stdlib::Json::parse;
        EXPECT_FALSE(parse({BrackwenScript::Script::Runtime::Value::fromString(polled)}).isNil()) << polled;
        // Exceptions are off in this call, so malformed text gives a discarded value and the
        // ASSERT can print it.
        const nlohmann::json back = nlohmann::json::parse(polled, nullptr, false);
        ASSERT_FALSE(back.is_discarded()) << polled;
        EXPECT_EQ(back[0]["name"], c.shown);
        EXPECT_EQ(back[0]["data"], "data:" + c.shown);
    }
}

TEST_F(Entity2DStepTest, BroadcastReachesEveryEntityInUse) {
    const auto a = Make({});
    const auto gone = Make({});
    const auto idle = Make({.active = false});
    ASSERT_TRUE(E2::Destroy(gone));
    E2::BroadcastEvent("wave", "1");
    EXPECT_EQ(Take(a), (Events{"wave -1 " + N(a) + " 1"}));
    EXPECT_EQ(Take(idle), (Events{"wave -1 " + N(idle) + " 1"}));
    // The destroyed entity was the second one made, hence slot 1. Its handle no longer finds it,
    // so the queue is read by index.
    EXPECT_TRUE(E2::State().slots[1].events.empty());
}

TEST_F(Entity2DStepTest, Queries) {
    const auto a = Make({.x = 10, .y = 10});
    const auto b = Make({.x = 13, .y = 14});
    // Sits exactly on top of a, so the searches around (10, 10) also show that the near and
    // rectangle queries skip inactive entities, while those by type and tag do not.
    const auto idle = Make({.x = 10, .y = 10, .active = false});
    const auto far = Make({.x = 100, .y = 100});
    At(b).type = "enemy";
    At(idle).type = "enemy";
    E2::AddTag(At(idle), "boss");
    E2::AddTag(At(far), "boss");
    const std::string A = N(a), B = N(b), I = N(idle), F = N(far);
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    };
    // The queries all run while this array is built, before the loop, and list ids in slot order.
    // b lies at (3, 4) from a, distance 5, so radius 5 and a 3 x 4 rectangle both hold it right on
    // the edge. A rectangle from x = 200 with width -300 is not turned round; if it were, it would
    // cover a, b and far.
    const Case cases[] = {
        {"radius 0 finds the exact centre only", E2::FindNear(10, 10, 0), A},
        {"radius 5 reaches the 3-4-5 point", E2::FindNear(10, 10, 5), A + "," + B},
        {"a negative radius acts like its size", E2::FindNear(10, 10, -5), A + "," + B},
        {"NaN radius finds nothing", E2::FindNear(10, 10, std::nan("")), ""},
        {"near by type", E2::FindNearType(10, 10, 500, "enemy"), B},
        {"by type includes inactive", E2::FindByType("enemy"), B + "," + I},
        {"by type is exact", E2::FindByType("Enemy"), ""},
        {"by tag includes inactive", E2::FindByTag("boss"), I + "," + F},
        {"rect edges are inclusive", E2::FindInRect(10, 10, 3, 4), A + "," + B},
        {"rect with a negative width is empty", E2::FindInRect(200, 0, -300, 300), ""},
        {"rect with a negative height is empty", E2::FindInRect(0, 200, 300, -300), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(E2::JoinIds({}), "");
    // -1 is written like any other id; the join filters nothing.
    EXPECT_EQ(E2::JoinIds({-1, 5}), "-1,5");
}

}  // namespace
