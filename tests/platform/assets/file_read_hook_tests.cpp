/*
 * Checks reading files through a callback that a host installs. FakeRead hands out a malloc'd
 * buffer with a claimed size, the platform copies the bytes into the caller's container, and the
 * buffer goes back through FakeFree. A FakeHook passed as user data both scripts the answer and
 * records what came back. The installed hook is global state, so the fixture clears it before and
 * after each test.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/file_read_hook.h"

namespace {

// What the fake hook hands out, and what the platform gave back.
struct FakeHook {
    int result = 1;
    bool handOutBuffer = true;
    std::string payload{};  // copied into a malloc'd buffer when handing one out
    // Kept apart from the payload so that a case can claim bytes without handing out a buffer.
    std::uint64_t claimedSize = 0;
    int frees = 0;
    void* lastUserData = nullptr;
};

int FakeRead(const char* /*path*/, void* userData, void** outData, std::uint64_t* outSize) {
    auto* fake = static_cast<FakeHook*>(userData);
    if (fake->handOutBuffer) {
        // One byte extra keeps the request above zero. malloc(0) may return null, which would turn
        // the case of an empty file with a buffer into the one without.
        void* buffer = std::malloc(fake->payload.size() + 1);
        std::memcpy(buffer, fake->payload.data(), fake->payload.size());
        *outData = buffer;
    }
    *outSize = fake->claimedSize;
    return fake->result;
}

void FakeFree(void* userData, void* data) {
    auto* fake = static_cast<FakeHook*>(userData);
    ++fake->frees;
    fake->lastUserData = userData;
    std::free(data);
}

// Clearing the hook afterwards also matters for lifetime: the user data points to a FakeHook on
// the test's stack, which is gone once the test returns.
class FileReadHookTest : public ::testing::Test {
protected:
    void SetUp() override { VYR_SetFileReadHook(nullptr, nullptr, nullptr); }
    void TearDown() override { VYR_SetFileReadHook(nullptr, nullptr, nullptr); }
};

TEST_F(FileReadHookTest, WithoutHookNothingIsDeliveredAndOutIsEmptied) {
    // Both containers start with old content, so the checks below fail if a refused read leaves it
    // there.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    std::string text = "stale";
    EXPECT_FALSE(VYR_ReadFileViaHook("assets/x.png", &bytes));
    EXPECT_FALSE(VYR_ReadTextFileViaHook("assets/x.png", &text));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(text.empty());
}

TEST_F(FileReadHookTest, DeliveriesAndTheirBuffers) {
    struct Case {
        std::string_view name;
        FakeHook hook;
        bool withFree;
        const char* path;
        bool expected;
        std::string_view expectedBytes;
    };
    // The explicit length keeps the zero byte inside; built from the literal alone, the string
    // would end after "a". Text reads must deliver all three bytes too.
    const std::string binary("a\0b", 3);
    const Case cases[] = {
        {"delivered bytes are copied and given back",
         {.payload = binary, .claimedSize = 3},
         true,
         "x.bin",
         true,
         binary},
        {"zero result is not delivered", {.result = 0, .handOutBuffer = false}, true, "x.bin", false, ""},
        {"empty file with a buffer is delivered", {.payload = "", .claimedSize = 0}, true, "x.bin", true, ""},
        {"empty file without a buffer is delivered",
         {.handOutBuffer = false, .claimedSize = 0},
         true,
         "x.bin",
         true,
         ""},
        {"size without a buffer is not a delivery",
         {.handOutBuffer = false, .claimedSize = 10},
         true,
         "x.bin",
         false,
         ""},
        {"no free callback releases with free", {.payload = "abc", .claimedSize = 3}, false, "x.bin", true, "abc"},
        {"empty path is refused", {.payload = "abc", .claimedSize = 3}, true, "", false, ""},
        {"null path is refused", {.payload = "abc", .claimedSize = 3}, true, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both read functions must treat a case alike. The byte result is turned into a string so
        // that the same checks serve for both.
        for (bool asText : {false, true}) {
            // A fresh copy for each pass, so the free count starts at zero.
            FakeHook fake = c.hook;
            VYR_SetFileReadHook(&FakeRead, c.withFree ? &FakeFree : nullptr, &fake);
            std::string got = "stale";
            bool ok;
            if (asText) {
                ok = VYR_ReadTextFileViaHook(c.path, &got);
            } else {
                std::vector<std::uint8_t> bytes{9};
                ok = VYR_ReadFileViaHook(c.path, &bytes);
                got.assign(bytes.begin(), bytes.end());
            }
            EXPECT_EQ(ok, c.expected);
            EXPECT_EQ(got, c.expectedBytes);
            // Whatever the hook handed out goes back to it exactly once.
            const bool called = c.path && *c.path;
            // A null or empty path must not reach the hook, so no buffer is handed out and none
            // may come back. Without a free callback FakeFree cannot be reached, and its count
            // stays 0 even for a delivery.
            const int handedOut = called && fake.handOutBuffer ? 1 : 0;
            EXPECT_EQ(fake.frees, c.withFree ? handedOut : 0);
            if (fake.frees > 0) {
                EXPECT_EQ(fake.lastUserData, &fake);
            }
        }
    }
}

TEST_F(FileReadHookTest, EmptyReadCallbackCountsAsNoHook) {
    FakeHook fake{.payload = "abc", .claimedSize = 3};
    VYR_SetFileReadHook(&FakeRead, &FakeFree, &fake);
    // The second call replaces the first one entirely: a free callback and user data without a
    // read callback do not make a hook.
    VYR_SetFileReadHook(nullptr, &FakeFree, &fake);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(VYR_ReadFileViaHook("x.bin", &bytes));
    EXPECT_EQ(fake.frees, 0);
}

}  // namespace
