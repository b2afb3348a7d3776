#pragma once
// The interpreter's execution state: the operand stack, the locals storage,
// call frames and script handlers. Internal to the virtual machine; host code
// sees only ValueStack, through VirtualMachine::valueStack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "script/vm/interp_value_ops.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script {
struct BytecodeProgram;
struct BytecodeFunction;
}  // namespace BrackwenScript::Script

namespace BrackwenScript::Script::VM {

class VirtualMachine;

// Marks an execution's entry frame in CallFrame::callSiteIp.
inline constexpr std::uint64_t kNoCallSite = ~std::uint64_t{0};

// One active script call.
struct CallFrame {
    std::uint64_t functionIndex = 0;
    std::uint64_t ip = 0;                    // next byte to fetch; current only while the frame is not running
    std::uint64_t stackBase = 0;             // value stack size on entry, arguments already removed
    std::uint64_t callSiteIp = kNoCallSite;  // opcode offset of the call that made the frame
    std::uint64_t localsBase = 0;            // position of local 0 in the execution's locals storage
    std::uint64_t localCount = 0;
    // Local 0 itself. The slots never move while the frame lives, so Refs to
    // them stay valid however deep the calls go.
    Runtime::Value* locals = nullptr;
};

// One pushed script handler.
struct HandlerEntry {
    std::uint64_t ip = 0;          // where execution continues after a throw
    std::uint64_t stackSize = 0;   // value stack size when pushed
    std::uint64_t frameDepth = 0;  // number of frames when pushed, the pushing frame included
    std::uint32_t flagged = 0;     // 1 when pushed by PushFlaggedHandler
};

// The operand stack: a vector of Values whose slots the run loop addresses
// directly. Slots at and above the top own nothing (they hold scalars, Refs,
// emptied references, or the words of a share moved out under a Nil kind
// word), so the loop may write into them without releasing.
class ValueStack {
public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ValueStack(ValueStack&& other) noexcept { swap(other); }
    ValueStack& operator=(ValueStack&& other) noexcept {
        ValueStack taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~ValueStack();

    std::size_t size() const noexcept { return static_cast<std::size_t>(top_ - slots_); }
    bool empty() const noexcept { return top_ == slots_; }
    std::size_t capacity() const noexcept { return static_cast<std::size_t>(limit_ - slots_); }
    Runtime::Value& operator[](std::size_t i) noexcept { return slots_[i]; }
    const Runtime::Value& operator[](std::size_t i) const noexcept { return slots_[i]; }
    Runtime::Value& back() noexcept { return top_[-1]; }
    Runtime::Value* begin() noexcept { return slots_; }
    Runtime::Value* end() noexcept { return top_; }
    const Runtime::Value* begin() const noexcept { return slots_; }
    const Runtime::Value* end() const noexcept { return top_; }

    void push_back(Runtime::Value value);
    void pop_back() noexcept;
    // Shrinking releases the values above n; growing appends Nils.
    void resize(std::size_t n);
    void clear() noexcept { resize(0); }
    void reserve(std::size_t n);
    void swap(ValueStack& other) noexcept;

    // For the run loop, which keeps the top in a register and writes it back
    // before anything that can throw or re-enter.
    Runtime::Value* limit() noexcept { return limit_; }
    void setTop(Runtime::Value* top) noexcept { top_ = top; }
    // Room for at least `extra` more values; the storage may move.
    void grow(std::size_t extra);
    // Storage made from here on starts half a page past `code`'s offset
    // within a page (see kStackApartBytes in virtual_machine.cpp).
    void keepApartFrom(const void* code) noexcept;

private:
    // Destroys the slots and frees their storage.
    void release() noexcept;

    std::byte* storage_ = nullptr;  // the page-aligned allocation the slots lie in
    std::size_t lead_ = 0;          // bytes of the next storage before its first slot
    Runtime::Value* slots_ = nullptr;
    Runtime::Value* top_ = nullptr;
    Runtime::Value* limit_ = nullptr;
};

// The locals of every frame of one execution, back to back in fixed-size
// chunks. A frame's slots are contiguous and never split across chunks, and a
// chunk never moves or grows, so no live slot ever moves. Free slots own
// nothing but may hold what a released frame left (scalars, Refs, the words
// of a dropped share under a Nil kind word): a release drops only the
// shares, and slots are made Nil as they are handed out, so a call writes
// Nil only past the arguments it moves in.
class LocalsStore {
public:
    static constexpr std::size_t kChunkSlots = 1024;

    LocalsStore();
    LocalsStore(const LocalsStore&) = delete;
    LocalsStore& operator=(const LocalsStore&) = delete;

    // count Nil slots above every slot in use; position receives the
    // position of the first.
    Runtime::Value* allocate(std::size_t count, std::uint64_t& position) {
        if (Runtime::Value* slots = allocateInChunk(count, position)) return slots;
        return allocateInNextChunk(count, position);
    }
    // Whether count more slots keep the positions in use within limit.
    bool fits(std::size_t count, std::uint64_t limit) const noexcept { return topPosition_ + count <= limit; }
    // The limit on positions in use that fitsInChunk() keeps to (fits()'s
    // limit, which an execution sets once as it starts).
    void setLimit(std::uint64_t limit) noexcept {
        limit_ = limit;
        placeLimit();
    }
    // roomInChunk(count) && fits(count, the limit set), in one test.
    bool fitsInChunk(std::size_t count) const noexcept {
        return reinterpret_cast<const char*>(limitTop_) - reinterpret_cast<const char*>(top_) >=
               static_cast<std::ptrdiff_t>(count * sizeof(Runtime::Value));
    }
    // fitsInChunk() of the slots that take bytes (a count of them times
    // sizeof(Value)).
    bool fitsInChunkBytes(std::uint64_t bytes) const noexcept {
        return reinterpret_cast<const char*>(limitTop_) - reinterpret_cast<const char*>(top_) >=
               static_cast<std::ptrdiff_t>(bytes);
    }
    // Whether count more slots fit the current chunk.
    bool roomInChunk(std::size_t count) const noexcept {
        return reinterpret_cast<const char*>(end_) - reinterpret_cast<const char*>(top_) >=
               static_cast<std::ptrdiff_t>(count * sizeof(Runtime::Value));
    }
    // allocate() when roomInChunk(count), but the slots are left as they
    // are (owning nothing): the caller writes every one of them.
    Runtime::Value* takeInChunk(std::size_t count, std::uint64_t& position) noexcept {
        position = topPosition_;
        Runtime::Value* const slots = top_;
        top_ += count;
        topPosition_ += count;
        return slots;
    }
    // takeInChunk() of count slots that take bytes, answering the end of the
    // slots taken (the new top).
    Runtime::Value* takeInChunkBytes(std::uint64_t bytes, std::size_t count, std::uint64_t& position) noexcept {
        position = topPosition_;
        top_ = reinterpret_cast<Runtime::Value*>(reinterpret_cast<char*>(top_) + bytes);
        topPosition_ += count;
        return top_;
    }
    // allocate() when the slots fit the current chunk, else null and nothing
    // changes.
    Runtime::Value* allocateInChunk(std::size_t count, std::uint64_t& position) noexcept {
        if (!roomInChunk(count)) return nullptr;
        return nilled(takeInChunk(count, position), count);
    }
    // first .. first + count, made Nil (they own nothing).
    static Runtime::Value* nilled(Runtime::Value* first, std::size_t count) noexcept {
        for (std::size_t i = 0; i < count; ++i) InterpDetail::setNil(first[i]);
        return first;
    }
    // Releases every slot at or above position: each share held there is
    // dropped.
    void releaseFrom(std::uint64_t position) noexcept {
        if (position < start_) {
            releaseAcrossChunks(position);
            return;
        }
        if (position >= topPosition_) return;
        releaseInChunk(top_ - (topPosition_ - position), position);
    }
    // releaseFrom(position) for the locals of the innermost frame, first
    // being the slot at position: the return path knows both. A frame at a
    // chunk's start may be one without locals left at the end of the chunk
    // before, whose slot pointer lies outside the current chunk.
    void releaseFrame(Runtime::Value* first, std::uint64_t position) noexcept {
        if (__builtin_expect(position <= start_, 0)) {
            releaseFrom(position);
            return;
        }
        releaseInChunk(first, position);
    }
    // Number of positions in use, the skipped tails of full chunks included.
    std::uint64_t size() const noexcept { return topPosition_; }
    // The position of a slot in use, or nothing when p is not one.
    std::optional<std::uint64_t> positionOf(const Runtime::Value* p) const noexcept;
    // Frees every chunk but the first; the store must be empty.
    void trim() noexcept;

private:
    struct Chunk {
        std::unique_ptr<Runtime::Value[]> slots;
        std::size_t capacity = 0;
        std::uint64_t start = 0;  // position of slot 0
        std::size_t used = 0;     // of the current chunk, kept in top_ instead
    };
    // Slots that own nothing are passed by a loop that calls nothing and
    // writes nothing (every return runs it); from the first slot that owns a
    // share on, out of line. first lies in the current chunk at or below the
    // top.
    void releaseInChunk(Runtime::Value* first, std::uint64_t position) noexcept {
        Runtime::Value* p = first;
        Runtime::Value* const top = top_;
        while (p < top && InterpDetail::ownsNothing(*p)) ++p;
        if (p < top) clearSlots(p, top);
        top_ = first;
        topPosition_ = position;
    }
    void enterChunk(std::size_t index) noexcept;
    // limitTop_ for the current chunk and limit_.
    void placeLimit() noexcept {
        Runtime::Value* const first = top_ - (topPosition_ - start_);
        const std::uint64_t room = limit_ > start_ ? limit_ - start_ : 0;
        limitTop_ = room >= static_cast<std::uint64_t>(end_ - first) ? end_ : first + room;
    }
    Runtime::Value* allocateInNextChunk(std::size_t count, std::uint64_t& position);
    static void clearSlots(Runtime::Value* first, Runtime::Value* end) noexcept;
    [[gnu::noinline]] static void clearSlotsFrom(Runtime::Value* first, Runtime::Value* end) noexcept;
    void releaseAcrossChunks(std::uint64_t position) noexcept;

    // The current chunk is read on every call and return, so its state is
    // kept here flat rather than reached through chunks_[current_]: the next
    // free slot and its position, the chunk's end and the position of its
    // slot 0 (and the top the limit allows). On a cache line of their own, apart from the frame vector's
    // end that every call and return also writes (beside it, spectral-norm
    // ran up to a tenth slower in some alternating runs).
    alignas(64) Runtime::Value* top_ = nullptr;
    Runtime::Value* end_ = nullptr;
    std::uint64_t topPosition_ = 0;
    std::uint64_t start_ = 0;
    // The highest top_ the current chunk takes within limit_.
    Runtime::Value* limitTop_ = nullptr;
    std::uint64_t limit_ = ~std::uint64_t{0};
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;
};

// What one execution owns while its loop runs. Kept in a pool per nesting
// depth, so repeated callbacks from host functions reuse the capacity.
struct ExecutionContext {
    std::vector<CallFrame> frames;
    LocalsStore locals;
    std::vector<HandlerEntry> handlers;
    // The outer execution's value stack while this one runs; this execution's
    // own stack storage while it is idle.
    ValueStack parkedStack;
    const BytecodeProgram* program = nullptr;
    // Frames and locals slots held by the executions this one runs inside:
    // the call depth limit counts the whole chain, not one execution.
    std::uint64_t outerFrames = 0;
    std::uint64_t outerLocals = 0;
};

// What throwValue needs of the running execution.
struct ThrowContext {
    std::vector<HandlerEntry>& handlers;
    const std::vector<BytecodeFunction>& functions;
    std::vector<CallFrame>& frames;
    LocalsStore& locals;
    VirtualMachine& vm;
};

}  // namespace BrackwenScript::Script::VM
