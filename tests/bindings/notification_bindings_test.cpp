// The "notification" module called as scripts call it, with the real hub and
// the real script notification queue.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bindings/host_api_binder.h"
#include "core/notification_hub.h"
#include "scripting/script_notifications.h"
#include "tests/bindings/binding_test_util.h"

namespace {

using namespace BindingTesting;
using BrackwenFrameWork::Notification;
using BrackwenFrameWork::NotificationHub;
using BrackwenScript::Script::Runtime::DictKey;
using HostApiTesting::sameValue;

// Calls the notification functions through the host API table and records what the hub delivers in
// seen_, by way of an observer of its own. Posting only queues a notification, so a test has to
// post, then pump the hub, and only then read seen_. The hub and the script observers outlive a
// single test, so TearDown removes both kinds of observer and pumps the hub, which keeps one
// test's leftovers out of the next.
class NotificationModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        BrackwenFrameWork::AttachHostApiNotification(api_);
        observer_ = NotificationHub::Instance().AddObserver("", [this](const Notification& n) { seen_.push_back(n); });
    }
    void TearDown() override {
        // The observer's lambda holds this, so it has to go before the fixture is destroyed.
        // Removing it first also keeps the pump below from filling seen_.
        NotificationHub::Instance().RemoveObserver(observer_);
        (void)Game::Scripting::scriptNotifRemoveAllObservers();
        (void)NotificationHub::Instance().Pump(1 << 20);
    }

    Value N(std::string_view function, const Args& args = {}) { return Call(api_, "notification", function, args); }

    Game::Scripting::HostApi api_;
    std::int64_t observer_ = 0;
    std::vector<Notification> seen_;
};

TEST_F(NotificationModuleTest, PostsKeepPayloadAndSenderApart) {
    EXPECT_FALSE(N("post", {S(""), S("payload"), S("sender")}).asBool());
    EXPECT_FALSE(N("postDelayed", {S(""), S("payload"), S("sender"), Value::fromFloat(0.0)}).asBool());
    EXPECT_TRUE(N("post", {S("door.open"), S("P"), S("S")}).asBool());
    // A negative delay counts as none, so this one is due at the first pump.
    EXPECT_TRUE(N("postDelayed", {S("door.shut"), S("P2"), S(""), Value::fromFloat(-5.0)}).asBool());
    // The delay is cut to the upper limit instead of overflowing, so the post is accepted but
    // stays pending.
    EXPECT_TRUE(N("postDelayed", {S("far.future"), S(""), S(""), Value::fromFloat(1e300)}).asBool());
    EXPECT_TRUE(seen_.empty()) << "posting never delivers during the call";
    (void)NotificationHub::Instance().Pump(100);
    // Of the five calls two were refused and one is not due, so two arrive, in the order they were
    // posted.
    ASSERT_EQ(seen_.size(), 2u) << "the far-future notification waits";
    EXPECT_EQ(seen_[0].name, "door.open");
    EXPECT_EQ(seen_[0].payload, "P");
    EXPECT_EQ(seen_[0].sender, "S");
    EXPECT_EQ(seen_[1].name, "door.shut");
    EXPECT_EQ(seen_[1].payload, "P2");
}

TEST(NotificationDelayTest, SecondsBecomeWholeMilliseconds) {
    struct Case {
        std::string_view name;
        double seconds;
        std::int64_t ms;
    };
    const std::int64_t bound = BrackwenFrameWork::kMaxNotificationDelayMs;
    // Seconds x 1000, cut to whole milliseconds and limited to 0..bound: 0.0019 gives 1.9, so 1.
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so those inputs
    // need an answer before the conversion.
    const std::vector<Case> cases = {
        {"truncated toward zero", 0.0019, 1},
        {"below one millisecond", 0.0009, 0},
        {"one and a half seconds", 1.5, 1500},
        {"negative", -5.0, 0},
        {"NaN", std::nan(""), 0},
        {"negative infinity", -std::numeric_limits<double>::infinity(), 0},
        {"far beyond the int64 range", 1e300, bound},
        {"infinity", std::numeric_limits<double>::infinity(), bound},
        {"just below the bound", (static_cast<double>(bound) - 1.0) / 1000.0, bound - 1},
    };
    // 2^40 ms is about 34.8 years. A double holds whole numbers exactly up to 2^53, so bound - 1
    // and bound stay distinct.
    EXPECT_EQ(bound, std::int64_t{1} << 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BrackwenFrameWork::NotificationDelayMs(c.seconds), c.ms);
    }
}

TEST_F(NotificationModuleTest, ObserversRegisterAndRemoveThroughTheQueue) {
    Value dict = HostApiTesting::emptyDict();
    auto& map = dict.asDict()->map;
    map.tryEmplace(DictKey::fromString("a"), Value::fromString("onA"));
    map.tryEmplace(DictKey::fromString("b"), Value::fromString("onB"));
    map.tryEmplace(DictKey::fromString("c"), Value::fromString("onC"));
    // The value is a number and not a handler name, so this entry is skipped: four entries give 3
    // observers, and the other three still register.
    map.tryEmplace(DictKey::fromString("d"), Value::fromInt(4));
    EXPECT_TRUE(sameValue(N("addObservers", {dict}), I(3)));
    EXPECT_TRUE(sameValue(N("removeAllObservers"), I(3)));

    const std::int64_t first = N("addObserver", {S("x"), S("onX")}).asInt();
    const std::int64_t second = N("addObserver", {S("y"), S("onY")}).asInt();
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_TRUE(N("removeObserver", {I(first)}).asBool());
    EXPECT_FALSE(N("removeObserver", {I(first)}).asBool());
    EXPECT_FALSE(N("removeObserver", {I(0)}).asBool());
    // first is already gone, so only second is counted.
    EXPECT_TRUE(sameValue(N("removeAllObservers"), I(1)));
    const std::int64_t third = N("addObserver", {S("z"), S("onZ")}).asInt();
    // Same notification name, other handler: it is added beside third and does not replace it,
    // hence the count of 2 below.
    const std::int64_t fourth = N("addObserver", {S("z"), S("onZ2")}).asInt();
    EXPECT_GT(third, 0);
    EXPECT_GT(fourth, 0);
    EXPECT_TRUE(sameValue(N("removeAllObservers"), I(2)));
}

}  // namespace
