// The native stack's memory and the switch onto it. The switch is a few
// instructions of assembly: keep the caller's stack pointer in rbp (which the
// callee preserves), point rsp at the new top, call, and put rsp back.
// AddressSanitizer is told of each switch, so that its stack bookkeeping
// (throws caught inside a helper, for one) follows the code onto this stack.

#include "script/jit/jit_native_stack.h"

#include <unistd.h>

#include <algorithm>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define VH_JIT_STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_JIT_STACK_ASAN 1
#endif
#endif
#if defined(VH_JIT_STACK_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#error "the native stack switch is written for x86-64"
#endif

namespace BrackwenScript::Script::VM {

namespace {

// The pages below the stack that fault: more than a compiled frame, so that
// no frame steps over them.
constexpr std::size_t kGuardBytes = 64 * 1024;
// Room below the deepest compiled frame for the runtime helpers it calls
// (containers released nest at most 64 levels deep) and signal handlers.
#if defined(VH_JIT_STACK_ASAN)
constexpr std::size_t kHelperBytes = 8 * 1024 * 1024;
#else
constexpr std::size_t kHelperBytes = 1024 * 1024;
#endif
// Frames are reserved in steps of this, at least twice the last step, so a
// program's functions seldom make the stack move.
constexpr std::size_t kFrameStep = 256;

// fn(argument) with rsp at top (16-byte aligned); rbp keeps the caller's rsp.
[[gnu::naked]] void switchStack(void (*)(void*) noexcept, void*, void*) noexcept {
    asm("push %rbp\n\t"
        "mov %rsp, %rbp\n\t"
        "mov %rdx, %rsp\n\t"
        "mov %rdi, %rax\n\t"
        "mov %rsi, %rdi\n\t"
        "call *%rax\n\t"
        "mov %rbp, %rsp\n\t"
        "pop %rbp\n\t"
        "ret");
}

struct Switch {
    void (*fn)(void*) noexcept = nullptr;
    void* argument = nullptr;
    const void* outerBottom = nullptr;
    std::size_t outerBytes = 0;
};

void onNativeStack(void* p) noexcept {
    auto* s = static_cast<Switch*>(p);
#if defined(VH_JIT_STACK_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &s->outerBottom, &s->outerBytes);
#endif
    s->fn(s->argument);
#if defined(VH_JIT_STACK_ASAN)
    // Left for good: whatever ran here has returned.
    __sanitizer_start_switch_fiber(nullptr, s->outerBottom, s->outerBytes);
#endif
}

}  // namespace

JitNativeStack::~JitNativeStack() { release(); }

void JitNativeStack::release() noexcept {
    if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    mappingBytes_ = 0;
    frameBytes_ = 0;
}

bool JitNativeStack::reserveFor(std::size_t frameBytes) noexcept {
    if (fits(frameBytes)) return true;
    if (frameBytes > kMaxFrameBytes || running_) return false;
    const std::size_t step = std::min(kMaxFrameBytes, std::max(frameBytes_ * 2, kFrameStep));
    const std::size_t perFrame = std::max(frameBytes, step);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t stackBytes = (kFrames * perFrame + kHelperBytes + page - 1) / page * page;
    const std::size_t bytes = kGuardBytes + stackBytes;
    void* mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return false;
    if (mprotect(mapping, kGuardBytes, PROT_NONE) != 0) {
        munmap(mapping, bytes);
        return false;
    }
    release();
    mapping_ = static_cast<std::byte*>(mapping);
    mappingBytes_ = bytes;
    frameBytes_ = perFrame;
    return true;
}

void JitNativeStack::run(void (*fn)(void*) noexcept, void* argument) noexcept {
    running_ = true;
    Switch s{fn, argument};
    std::byte* const top = mapping_ + mappingBytes_;
#if defined(VH_JIT_STACK_ASAN)
    void* outerFakeStack = nullptr;
    __sanitizer_start_switch_fiber(&outerFakeStack, mapping_ + kGuardBytes, mappingBytes_ - kGuardBytes);
#endif
    switchStack(onNativeStack, &s, top);
#if defined(VH_JIT_STACK_ASAN)
    __sanitizer_finish_switch_fiber(outerFakeStack, nullptr, nullptr);
#endif
    running_ = false;
}

}  // namespace BrackwenScript::Script::VM
