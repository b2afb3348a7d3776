// The script notification queue against the real process-wide hub: what is
// recorded, in which order, what removal keeps, and the bound on records
// that wait for a tick.

#include "scripting/script_notifications.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/notification_hub.h"
#include "tests/scripting/script_runtime_fixture.h"

namespace VantaHollow::Testing {
namespace {

using Game::Scripting::scriptNotifAddObserver;
using Game::Scripting::scriptNotifDispatchPending;
using Game::Scripting::scriptNotifRemoveAllObservers;
using Game::Scripting::scriptNotifRemoveObserver;

// The hub and the queue outlive a test, so observers and waiting records are cleared on both sides
// of each one. Otherwise a leftover observer would add records to the next test.
class ScriptNotificationQueueTest : public ScriptRuntimeTest {
protected:
    void SetUp() override {
        ScriptRuntimeTest::SetUp();
        (void)scriptNotifRemoveAllObservers();
    }
    void TearDown() override {
        (void)scriptNotifRemoveAllObservers();
        ScriptRuntimeTest::TearDown();
    }

    // Posting only hands the notification to the hub. A record appears in the script queue once
    // Pump has delivered it to an observer.
    static void Post(std::string_view name, std::string_view payload = "p") {
        Hub().Post({.name = std::string(name), .sender = "s", .payload = std::string(payload)});
    }
    static void Pump() { (void)Hub().Pump(1 << 20); }
    static BrackwenFrameWork::NotificationHub& Hub() { return BrackwenFrameWork::NotificationHub::Instance(); }

    // "handler:name:payload" per delivered record, in delivery order.
    static std::vector<std::string> Dispatch() {
        // The records are taken during the call, so the list is complete when
        // scriptNotifDispatchPending returns. The fourth argument is ignored here.
        std::vector<std::string> got;
        scriptNotifDispatchPending([&](const std::string& handler, const std::string& name, const std::string& payload,
                                       const std::string&) { got.push_back(handler + ":" + name + ":" + payload); });
        return got;
    }
};

TEST_F(ScriptNotificationQueueTest, RecordsFollowRegistrationAndDeliveryOrder) {
    ASSERT_GT(scriptNotifAddObserver("door.open", "first"), 0);
    ASSERT_GT(scriptNotifAddObserver("door.open", "second"), 0);
    // An empty name observes everything. The three posts below therefore give five records:
    // door.open reaches all three observers, the two collision names only this one.
    ASSERT_GT(scriptNotifAddObserver("", "everything"), 0);
    Post("door.open", "1");
    Post("dynamic.collision.enter", "2");
    Post("dynamic.collision", "3");
    EXPECT_TRUE(Dispatch().empty()) << "nothing is recorded before the hub is pumped";
    Pump();
    EXPECT_EQ(Dispatch(),
              (std::vector<std::string>{"first:door.open:1", "second:door.open:1", "everything:door.open:1",
                                        "everything:dynamic.collision.enter:2", "everything:dynamic.collision:3"}));
    EXPECT_TRUE(Dispatch().empty()) << "a dispatch takes every record";
}

TEST_F(ScriptNotificationQueueTest, RemovingObservers) {
    struct Case {
        std::string_view name;
        std::int64_t token;
    };
    // Real tokens are greater than zero, so these two can name no observer and are refused.
    for (const Case& c : {Case{"token 0", 0}, Case{"a negative token", -3}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(scriptNotifRemoveObserver(c.token));
    }

    const std::int64_t token = scriptNotifAddObserver("ping", "onPing");
    ASSERT_GT(token, 0);
    Post("ping", "queued");
    Pump();
    EXPECT_TRUE(scriptNotifRemoveObserver(token));
    EXPECT_FALSE(scriptNotifRemoveObserver(token)) << "a removed token is unknown";
    // Posted after the removal, so it must leave no record; only "queued" is expected below.
    Post("ping", "after");
    Pump();
    EXPECT_EQ(Dispatch(), std::vector<std::string>{"onPing:ping:queued"})
        << "a record queued before the removal is still delivered";

    // Removing all drops every waiting record and counts what the hub still had.
    const std::int64_t a = scriptNotifAddObserver("ping", "a");
    const std::int64_t b = scriptNotifAddObserver("pong", "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    Post("ping");
    Post("pong");
    Pump();
    // The hub drops b directly, while the queue still remembers both tokens. Removing all then
    // finds only a in the hub and answers 1, not 2.
    ASSERT_TRUE(Hub().RemoveObserver(b));  // gone behind the queue's back
    EXPECT_EQ(scriptNotifRemoveAllObservers(), 1);
    EXPECT_TRUE(Dispatch().empty());
    EXPECT_EQ(scriptNotifRemoveAllObservers(), 0);
}

TEST_F(ScriptNotificationQueueTest, AFullQueueDropsItsOldestRecords) {
    constexpr std::size_t kExtra = 3;
    ASSERT_GT(scriptNotifAddObserver("tick.tock", "onTick"), 0);
    // With n as the bound, this posts 0 to n + 2. The three oldest fall out, leaving 3 to n + 2,
    // and the later "late" pushes out 3 as well, so the queue starts at 4.
    for (std::size_t i = 0; i < Game::Scripting::kMaxPendingScriptNotifications + kExtra; ++i)
        Post("tick.tock", std::to_string(i));
    Pump();
    // Once more over the bound: still one error line in the run.
    Post("tick.tock", "late");
    Pump();

    const std::vector<std::string> got = Dispatch();
    // Stops the test here on a wrong size, because front and back need a list that is not empty.
    ASSERT_EQ(got.size(), Game::Scripting::kMaxPendingScriptNotifications);
    EXPECT_EQ(got.front(), "onTick:tick.tock:" + std::to_string(kExtra + 1));
    // Runs to the last record but one; the last is "late" and carries no number.
    for (std::size_t i = 0; i + 1 < got.size(); ++i)
        ASSERT_EQ(got[i], "onTick:tick.tock:" + std::to_string(kExtra + 1 + i)) << "order kept at " << i;
    EXPECT_EQ(got.back(), "onTick:tick.tock:late");
    std::size_t errors = 0;
    // starts_with gives a bool, which adds 0 or 1. The queue overflowed in both pumps without a
    // dispatch between them, and one line is expected for the whole run.
    for (const std::string& line : logLines()) errors += line.starts_with("[ERROR] Script notification queue full");
    EXPECT_EQ(errors, 1u);
}

}  // namespace
}  // namespace VantaHollow::Testing
