/*
 * Checks the order, timing and counts of NotificationHub's deliveries, mostly on a clock moved by
 * hand. Posting only queues; observers run inside Pump, which takes due notifications in posting
 * order up to its limit and returns how many it took. An observer registered under the empty name
 * gets every notification. The tests read the fixture's log of label and name to see who was
 * called and when.
 */
#include "core/notification_hub.h"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using BrackwenFrameWork::Notification;
using BrackwenFrameWork::NotificationHub;

// The clock counts nanoseconds and delays are given in milliseconds: a delay of 500 is due 500 *
// kMs later.
constexpr int64_t kMs = 1'000'000;

// A hub on a clock the test moves by hand, and a log of what observers saw.
struct HubFixture {
    int64_t nowNs = 1'000 * kMs;
    // The clock reads nowNs through this, so a fixture must stay where it was built: in a copy the
    // hub would still follow the first one's time.
    NotificationHub hub{[this] { return nowNs; }};
    std::vector<std::string> seen;  // "observer:name"

    int64_t Observe(std::string_view name, std::string label) {
        return hub.AddObserver(name, [this, label](const Notification& n) { seen.push_back(label + ":" + n.name); });
    }
    void Post(std::string name, int64_t delayMs = 0) { hub.PostDelayed({std::move(name), "test", "k=v"}, delayMs); }
};

TEST(NotificationHub, ObserverIdsAndRemoval) {
    HubFixture f;
    // A null callback is refused with id 0 and uses up no number: the next observer still gets 1.
    EXPECT_EQ(f.hub.AddObserver("a", nullptr), 0);
    EXPECT_EQ(f.Observe("a", "1"), 1);
    EXPECT_EQ(f.Observe("a", "2"), 2);
    EXPECT_TRUE(f.hub.RemoveObserver(1));
    EXPECT_FALSE(f.hub.RemoveObserver(1));
    EXPECT_FALSE(f.hub.RemoveObserver(0));
    EXPECT_FALSE(f.hub.RemoveObserver(99));
    EXPECT_EQ(f.Observe("a", "3"), 3);  // ids are never reused

    f.Post("a");
    // Pump counts notifications, not calls: one here, although two observers receive it.
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"2:a", "3:a"}));
}

TEST(NotificationHub, DeliversByNameInPostingAndRegistrationOrder) {
    HubFixture f;
    f.Observe("", "all");
    f.Observe("door.open", "door1");
    f.Observe("door.open", "door2");
    f.Observe("Door.Open", "caseSensitive");
    std::string payload;
    f.hub.AddObserver("audio.musicFinished", [&](const Notification& n) { payload = n.sender + "|" + n.payload; });

    f.Post("door.open");
    f.Post("audio.musicFinished");
    f.Post("");  // dropped: nobody ever sees it
    f.Post("nobody.listens");
    // Four were posted and the nameless one was dropped, which leaves three. "nobody.listens"
    // counts because the catch-all observer takes it.
    EXPECT_EQ(f.hub.Pump(4096), 3u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"all:door.open", "door1:door.open", "door2:door.open",
                                                "all:audio.musicFinished", "all:nobody.listens"}));
    EXPECT_EQ(payload, "test|k=v");
    EXPECT_EQ(f.hub.Pump(4096), 0u);
}

TEST(NotificationHub, PumpTakesAtMostMaxCountOldestFirst) {
    HubFixture f;
    f.Observe("", "o");
    for (const char* name : {"n1", "n2", "n3", "n4", "n5"}) f.Post(name);

    EXPECT_EQ(f.hub.Pump(0), 0u);
    EXPECT_TRUE(f.seen.empty());
    EXPECT_EQ(f.hub.Pump(2), 2u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"o:n1", "o:n2"}));
    EXPECT_EQ(f.hub.Pump(2), 2u);
    EXPECT_EQ(f.hub.Pump(2), 1u);
    EXPECT_EQ(f.seen.back(), "o:n5");
}

TEST(NotificationHub, DelayedNotificationsWaitAndKeepTheirPlace) {
    HubFixture f;
    f.Observe("", "o");
    f.Post("late", 500);
    f.Post("now");
    // Due at 980 ms, before "now" at 1000, yet delivered after it: a due time in the past wins no
    // earlier place.
    f.Post("past", -20);
    f.Post("later", 600);

    EXPECT_EQ(f.hub.Pump(4096), 2u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"o:now", "o:past"}));

    // The clock stands at 1499 ms and "late" is due at 1500, so nothing may go yet.
    f.nowNs += 499 * kMs;
    EXPECT_EQ(f.hub.Pump(4096), 0u);
    f.Post("young");
    f.nowNs += 1 * kMs;  // exactly due: due time <= now
    // The older, delayed notification goes before the younger one, and a full
    // pump stops before "later", which is not due.
    EXPECT_EQ(f.hub.Pump(1), 1u);
    EXPECT_EQ(f.seen.back(), "o:late");
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen.back(), "o:young");
    f.nowNs += 100 * kMs;
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen.back(), "o:later");
}

TEST(NotificationHub, ExtremeDelaysSaturateInsteadOfWrapping) {
    HubFixture f;
    f.Observe("", "o");
    // Turned into nanoseconds this delay would overflow 64 bits; a wrapped result could land in
    // the past and be delivered at once.
    f.Post("never", std::numeric_limits<int64_t>::max());
    f.Post("long.ago", std::numeric_limits<int64_t>::min());
    f.Post("centuries", int64_t{1} << 40);  // about 35 years, still within range
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"o:long.ago"}));
    // One nanosecond below the clock's largest value, the latest moment at which a due time held
    // at the maximum is still ahead.
    f.nowNs = std::numeric_limits<int64_t>::max() - 1;
    EXPECT_EQ(f.hub.Pump(4096), 1u);  // "centuries" only; "never" stays pending
    EXPECT_EQ(f.seen.back(), "o:centuries");
}

TEST(NotificationHub, WithoutObserversAPumpDropsUpToMaxPendingDueOrNot) {
    HubFixture f;
    f.Post("a");
    f.Post("b", 10'000);
    f.Post("c");
    f.Post("d");
    EXPECT_EQ(f.hub.Pump(3), 3u);  // a, b (not due) and c go
    // Registered after the drop, so it sees only "d", which the limit of 3 left in the queue.
    f.Observe("", "o");
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"o:d"}));
}

TEST(NotificationHub, CallbacksMayPostAddAndRemoveDuringAPump) {
    HubFixture f;
    // Captured by reference because the first observer is registered before the second one's id
    // exists.
    int64_t second = 0;
    f.hub.AddObserver("", [&](const Notification& n) {
        f.seen.push_back("first:" + n.name);
        if (n.name == "one") {
            f.Post("posted.inside");       // waits for the next pump
            f.hub.RemoveObserver(second);  // still gets the rest of this pump
            f.Observe("", "added");        // gets nothing from this pump
        }
    });
    second = f.Observe("", "second");
    f.Post("one");
    f.Post("two");

    // "posted.inside" is not in this count although it was due at once: the pump works on the
    // notifications and observers it began with.
    EXPECT_EQ(f.hub.Pump(4096), 2u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"first:one", "second:one", "first:two", "second:two"}));
    f.seen.clear();
    EXPECT_EQ(f.hub.Pump(4096), 1u);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"first:posted.inside", "added:posted.inside"}));
}

TEST(NotificationHub, ThrowingCallbackLosesTheRestOfItsPump) {
    HubFixture f;
    f.hub.AddObserver("boom", [](const Notification&) { throw std::runtime_error("observer failed"); });
    f.Observe("", "o");
    f.Post("boom");
    f.Post("after");
    EXPECT_THROW(f.hub.Pump(4096), std::runtime_error);
    // "after" had already left the queue together with "boom", so it is lost and not merely late.
    // The hub itself can still be pumped.
    EXPECT_EQ(f.hub.Pump(4096), 0u);
    EXPECT_TRUE(f.seen.empty());
}

TEST(NotificationHub, InstanceIsOneHubOnTheSteadyClock) {
    NotificationHub& hub = NotificationHub::Instance();
    EXPECT_EQ(&hub, &NotificationHub::Instance());
    int got = 0;
    // This hub outlives the test, so the observer, which refers to the local counter, must be
    // removed before the test ends.
    int64_t id = hub.AddObserver("instance.test", [&](const Notification&) { ++got; });
    hub.Post({"instance.test", "engine", ""});
    EXPECT_EQ(hub.Pump(4096), 1u);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(hub.RemoveObserver(id));
}

}  // namespace
