// The stack compiled code runs on: what it agrees to hold, and code on it
// nesting far deeper than a thread's stack would let it.

#include "script/jit/jit_native_stack.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

namespace VantaHollow::Testing::JitNativeStackTests {
namespace {

using BrackwenScript::Script::VM::JitNativeStack;

TEST(JitNativeStack, ReservesForFramesUpToTheLargestAllowed) {
    struct Case {
        std::string_view name;
        std::size_t frameBytes;
        bool reserved;
    };
    const Case cases[] = {
        {"a small frame", 96, true},
        {"the largest", JitNativeStack::kMaxFrameBytes, true},
        {"one byte more", JitNativeStack::kMaxFrameBytes + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitNativeStack stack;
        EXPECT_EQ(stack.reserveFor(c.frameBytes), c.reserved);
        EXPECT_EQ(stack.fits(c.frameBytes), c.reserved);
    }
    // Growing keeps every smaller frame size.
    JitNativeStack stack;
    ASSERT_TRUE(stack.reserveFor(100));
    ASSERT_TRUE(stack.reserveFor(3000));
    EXPECT_TRUE(stack.fits(100));
    EXPECT_TRUE(stack.fits(3000));
}

// Each level holds a buffer of kLevelBytes that the next level reads, so no
// level can be folded away.
constexpr std::size_t kLevelBytes = 512;

std::uint64_t nest(std::uint64_t levels, const volatile unsigned char* outer) {
    volatile unsigned char here[kLevelBytes];
    here[0] = static_cast<unsigned char>(outer == nullptr ? 1 : outer[0] + 1);
    if (levels == 0) return here[0];
    return nest(levels - 1, here) + here[0];
}

struct Nesting {
    JitNativeStack* stack = nullptr;
    std::uint64_t levels = 0;
    std::uint64_t sum = 0;
    bool running = false;
};

void runNesting(void* p) noexcept {
    auto* n = static_cast<Nesting*>(p);
    n->running = n->stack->running();
    n->sum = nest(n->levels, nullptr);
}

TEST(JitNativeStack, RunsCodeNestedPastAThreadsStack) {
    // 60,000 levels of half a kilobyte and more: about 30 MB, beyond the
    // 8 MB of a main thread's stack.
    JitNativeStack stack;
    ASSERT_TRUE(stack.reserveFor(2 * kLevelBytes));
    Nesting nesting{&stack, 60000};
    stack.run(runNesting, &nesting);
    EXPECT_TRUE(nesting.running);
    EXPECT_FALSE(stack.running());
    // Level k holds (k + 1) mod 256.
    std::uint64_t expected = 0;
    for (std::uint64_t k = 0; k <= nesting.levels; ++k) expected += (k + 1) % 256;
    EXPECT_EQ(nesting.sum, expected);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitNativeStackTests
