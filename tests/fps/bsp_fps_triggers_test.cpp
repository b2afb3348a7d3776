// Trigger volumes and chains: walks through the volumes of a META document,
// checked by the exact notifications an observer of every name sees.

#include "fps/bsp_fps_triggers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/notification_hub.h"
#include "fps/bsp_fps_session.h"
#include "tests/fps/trigger_test_support.h"

namespace VantaHollow::Testing {
namespace {

using namespace BrackwenFrameWork;

// Adds nothing to the base; it gives these tests a suite name of their own.
class TriggerWalk : public TriggerSessionTest {};

// A box of half size 1 at x, on the floor.
std::string Box(float x, std::string fields) {
    // The fields are raw JSON members without a leading comma; it is added here when there are
    // some. std::to_string turns 10 into 10.000000, which is still a valid JSON number.
    return R"({"kind":"trigger","pos":[)" + std::to_string(x) + R"(,0,0],"halfExtents":[1,1,1])" +
           (fields.empty() ? "" : "," + fields) + "}";
}

TEST_F(TriggerWalk, EnteringFiresOnceLeavingPostsTheExitAndOneShotsWaitForALoad) {
    MetaBuilder meta;
    // Each entry posts two lines: one named after the trigger that carries its payload, and a
    // general "trigger.enter" that describes it. doorTag and movementControllerId appear there
    // when the entity has them, as the bell's line below shows, and a trigger without a sender
    // uses its name.
    meta.Entity(Box(0, R"("triggerName":"door1","triggerSender":"lobby","triggerPayload":"a=1","doorTag":3,)"
                       R"("movementControllerId":2)"))
        .Entity(Box(10, R"("triggerName":"bell","triggerOnce":true,"triggerOnExit":false)"));
    Use(meta);

    EXPECT_EQ(Walk({0, 0.5f, 0}),
              (Seen{"door1.enter|lobby|a=1",
                    "trigger.enter|lobby|triggerName=door1;triggerKind=trigger;sender=lobby;actor=player;doorTag=3;"
                    "movementControllerId=2;phase=enter"}));
    // y and z lie exactly on the faces of the box, which still count as inside, so there is
    // neither an exit nor a second entry.
    EXPECT_EQ(Walk({0.9f, 1.0f, -1.0f}), Seen{});  // still inside, bounds included
    EXPECT_EQ(Walk({1.2f, 0, 0}),
              (Seen{"door1.exit|lobby|a=1",
                    "trigger.exit|lobby|triggerName=door1;triggerKind=trigger;sender=lobby;actor=player;doorTag=3;"
                    "movementControllerId=2;phase=exit"}));
    EXPECT_EQ(Walk({0, 0, 0}).size(), 2u);  // re-entering fires again

    // No exit without triggerOnExit; the one-shot fires once per load.
    EXPECT_EQ(Walk({5, 0, 0}).size(), 2u);  // door1's exit
    EXPECT_EQ(Walk({10, 0, 0}),
              (Seen{"bell.enter|bell|",
                    "trigger.enter|bell|triggerName=bell;triggerKind=trigger;sender=bell;actor=player;phase=enter"}));
    EXPECT_EQ(Walk({20, 0, 0}), Seen{});
    EXPECT_EQ(Walk({10, 0, 0}), Seen{});
    // The states hold both the inside flag and the fired flag. Clearing them makes the same
    // position a fresh entry and arms the one-shot again.
    session_.triggerStates.clear();  // what Load and Unload do
    EXPECT_EQ(Walk({10, 0, 0}).size(), 2u);
}

TEST_F(TriggerWalk, WhichEntitiesAreVolumesAndWhatTheyAreCalled) {
    MetaBuilder meta;
    // Five entities share one place and two of them fire. Water is a volume by its kind and takes
    // the lowercased kind as its name. A crate needs both halfExtents and a triggerName:
    // collisionHalfExtents do not count, nor does a box without a name. The last entity has
    // neither a kind nor a name.
    meta.Entity(R"({"kind":"Water","pos":[0,0,0],"halfExtents":[1,1,1]})")
        .Entity(R"({"kind":"crate","pos":[0,0,0],"collisionHalfExtents":[1,1,1],"triggerName":"c"})")
        .Entity(R"({"kind":"crate","pos":[0,0,0],"halfExtents":[1,1,1]})")
        .Entity(R"({"kind":"Crate","pos":[0,0,0],"halfExtents":[1,1,1],"triggerName":"named"})")
        .Entity(R"({"kind":"","pos":[0,0,0],"halfExtents":[1,1,1],"triggerName":"","triggerSender":"s"})");
    Use(meta);
    EXPECT_EQ(Walk({0, 0, 0}),
              (Seen{"water.enter|water|",
                    "trigger.enter|water|triggerName=water;triggerKind=water;sender=water;actor=player;phase=enter",
                    "named.enter|named|",
                    "trigger.enter|named|triggerName=named;triggerKind=crate;sender=named;actor=player;phase=enter"}));
}

TEST_F(TriggerWalk, TheBoxCentreTakesOffsetAndTheVerticalOffsetOnTheUpAxis) {
    MetaBuilder meta;
    // The centre is pos + offset, with yOffset added on the up axis. With Y up this is (1+1, 2+5,
    // 3) = (2, 7, 3), and with Z up it is (2, 2, 3+5) = (2, 2, 8). Exits are switched off so that
    // moving the box away from the player leaves no lines.
    meta.Entity(R"({"kind":"trigger","pos":[1,2,3],"offset":[1,0,0],"yOffset":5,"halfExtents":[0.5,0.5,0.5],)"
                R"("triggerOnExit":false})");
    Use(meta);
    EXPECT_EQ(Walk({2, 7, 3}).size(), 2u);
    // Changed on the live session without a reload, so the pass has to work out the centre anew
    // instead of using a stored one.
    session_.zUp = true;
    EXPECT_EQ(Walk({2, 7, 3}).size(), 0u);  // left: the offset is now on Z
    EXPECT_EQ(Walk({2, 2, 8}).size(), 2u);
}

TEST_F(TriggerWalk, ChainsFollowLinksWithTheirGuards) {
    struct Case {
        const char* what;
        std::vector<std::string> entities;  // the first one is walked into
        Seen expected;
    };
    const std::string chain = "currentTrigger=a;linkedTrigger=";
    // A trigger runs its before link, then its own entry, then its after link. A link that is
    // found gets a started and a completed line, even if its target is skipped by a guard; a
    // missing one gets started and skipped but no completed. A guard's skip line names the skipped
    // trigger as both current and linked and gives the phase as before, while a missing link keeps
    // the names and the phase of the link.
    const Case cases[] = {
        {"self-linked after chain",
         {Box(0, R"("triggerName":"a","afterTrigger":"a")")},
         {"a.enter|a|", "trigger.enter|a|triggerName=a;triggerKind=trigger;sender=a;actor=player;phase=enter",
          "trigger.chain.after.started|a|" + chain + "a;chainPhase=after",
          "trigger.chain.skipped|a|currentTrigger=a;linkedTrigger=a;chainPhase=before;reason=loop_guard",
          "trigger.chain.after.completed|a|" + chain + "a;chainPhase=after"}},
        {"missing link",
         {Box(0, R"("triggerName":"a","beforeTrigger":"ghost")")},
         {"trigger.chain.before.started|a|" + chain + "ghost;chainPhase=before",
          "trigger.chain.skipped|a|" + chain + "ghost;chainPhase=before;reason=missing", "a.enter|a|",
          "trigger.enter|a|triggerName=a;triggerKind=trigger;sender=a;actor=player;phase=enter"}},
        {"spaces and capitals reach the name; none in any case is no link",
         {Box(0, R"("triggerName":"a","beforeTrigger":"  GATE ","afterTrigger":"NoNe")"),
          Box(50, R"("triggerName":"Gate","triggerSender":"g")")},
         {"trigger.chain.before.started|a|" + chain + "  GATE ;chainPhase=before", "Gate.enter|g|",
          "trigger.enter|g|triggerName=Gate;triggerKind=trigger;sender=g;actor=player;phase=enter",
          "trigger.chain.before.completed|a|" + chain + "  GATE ;chainPhase=before", "a.enter|a|",
          "trigger.enter|a|triggerName=a;triggerKind=trigger;sender=a;actor=player;phase=enter"}},
        {"a fired one-shot link is skipped",
         {Box(0, R"("triggerName":"a","afterTrigger":"b","beforeTrigger":"b")"),
          Box(50, R"("triggerName":"b","triggerOnce":true,"triggerPayload":"p")")},
         {"trigger.chain.before.started|a|" + chain + "b;chainPhase=before", "b.enter|b|p",
          "trigger.enter|b|triggerName=b;triggerKind=trigger;sender=b;actor=player;phase=enter",
          "trigger.chain.before.completed|a|" + chain + "b;chainPhase=before", "a.enter|a|",
          "trigger.enter|a|triggerName=a;triggerKind=trigger;sender=a;actor=player;phase=enter",
          "trigger.chain.after.started|a|" + chain + "b;chainPhase=after",
          "trigger.chain.skipped|b|currentTrigger=b;linkedTrigger=b;chainPhase=before;reason=once_fired",
          "trigger.chain.after.completed|a|" + chain + "b;chainPhase=after"}},
    };
    for (const Case& c : cases) {
        // Links are looked up trimmed and without regard to case, so "  GATE " finds Gate. The
        // chain lines repeat the link as written, whereas the entry uses the target's own
        // spelling. In the last case the before link spends the one-shot b, so the after link to
        // the same b finds it already fired.
        SCOPED_TRACE(c.what);
        MetaBuilder meta;
        for (const std::string& e : c.entities) meta.Entity(e);
        Use(meta);
        EXPECT_EQ(Walk({0, 0, 0}), c.expected);
    }
}

TEST_F(TriggerWalk, TenChainedTriggersStopAtDepthEight) {
    MetaBuilder meta;
    // The boxes stand 10 apart, so the walk touches t0 alone and the others can fire through the
    // chain alone. Each links to the next; t9 names a t10 that does not exist.
    for (int i = 0; i < 10; ++i)
        meta.Entity(Box(i * 10.0f, R"("triggerName":"t)" + std::to_string(i) + R"(","afterTrigger":"t)" +
                                       std::to_string(i + 1) + "\""));
    Use(meta);
    const Seen seen = Walk({0, 0, 0});
    std::vector<std::string> entered, skipped;
    for (const std::string& line : seen) {
        // Picks the lines named after a trigger and leaves out the general "trigger.enter" ones.
        // The text before the first dot is then the trigger's name.
        if (line.find(".enter|") != std::string::npos && line.rfind("trigger.", 0) != 0)
            entered.push_back(line.substr(0, line.find('.')));
        if (line.rfind("trigger.chain.skipped", 0) == 0) skipped.push_back(line);
    }
    // t0 is at depth 0 and t8 at depth 8, so nine triggers fire and the guard stops t9 at depth 9.
    EXPECT_EQ(entered, (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"}));
    EXPECT_EQ(skipped,
              std::vector<std::string>{
                  "trigger.chain.skipped|t9|currentTrigger=t9;linkedTrigger=t9;chainPhase=before;reason=depth_guard"});
    // The link from t9 to the missing t10 is never reached.
    EXPECT_EQ(seen.back(), "trigger.chain.after.completed|t0|currentTrigger=t0;linkedTrigger=t1;chainPhase=after");
}

TEST_F(TriggerWalk, AChainedTriggerFiresWithoutTouchingItsInsideFlag) {
    MetaBuilder meta;
    meta.Entity(Box(0, R"("triggerName":"a","afterTrigger":"b")")).Entity(Box(10, R"("triggerName":"b")"));
    Use(meta);
    // Two lines for a, the chain's started line, two for b and the chain's completed line.
    EXPECT_EQ(Walk({0, 0, 0}).size(), 6u);
    EXPECT_TRUE(session_.triggerStates[0].inside);
    // The inside flag follows the player's position and not the firing. If the chain had set it,
    // the walk into b below would not count as an entry.
    EXPECT_FALSE(session_.triggerStates[1].inside);
    // Walking into b itself still fires it, and leaving a posts a's exit.
    EXPECT_EQ(
        Walk({10, 0, 0}),
        (Seen{"a.exit|a|", "trigger.exit|a|triggerName=a;triggerKind=trigger;sender=a;actor=player;phase=exit",
              "b.enter|b|", "trigger.enter|b|triggerName=b;triggerKind=trigger;sender=b;actor=player;phase=enter"}));
}

// The lookup ignores case and outer spaces, so " DUP" and "dup" are equal names and the earlier
// entity is taken.
TEST_F(TriggerWalk, TheFirstOfTwoEqualNamesWinsAndAChangedEntityCountKeepsFlags) {
    MetaBuilder meta;
    meta.Entity(Box(0, R"("triggerName":"a","afterTrigger":"dup")"))
        .Entity(Box(10, R"("triggerName":" DUP","triggerSender":"first")"))
        .Entity(Box(20, R"("triggerName":"dup","triggerSender":"second")"));
    Use(meta);
    const Seen seen = Walk({0, 0, 0});
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[3], " DUP.enter|first|");

    // Copies an element of the vector into the same vector, which push_back has to handle even
    // when it reallocates.
    session_.GetScene().meta->entities.push_back(session_.GetScene().meta->entities[2]);
    // The new entity brings the states from three to four. Had they been rebuilt from nothing, a
    // would fire again here, as the player has not moved.
    EXPECT_EQ(Walk({0, 0, 0}), Seen{});  // a is still counted as inside
    EXPECT_EQ(session_.triggerStates.size(), 4u);
}

}  // namespace
}  // namespace VantaHollow::Testing
