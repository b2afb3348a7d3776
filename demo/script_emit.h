#pragma once
// Small helpers for putting the demo's program together instruction by
// instruction with the assembler of tools/: conditions and branches, host
// calls whose result is not needed, globals, notifications and the key codes
// the program reads.

#include <cstdint>
#include <string>

#include "tools/bytecode_assembler.h"

namespace VantaHollow::Demo {

using Testing::ProgramBuilder;
using F = Testing::FunctionBuilder;

// Virtual-key codes (the engine's key codes are the Windows numbers).
inline constexpr int kKeyTab = 0x09;
inline constexpr int kKeyEnter = 0x0D;
inline constexpr int kKeyShift = 0x10;
inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeySpace = 0x20;
inline constexpr int kKeyLeft = 0x25;
inline constexpr int kKeyUp = 0x26;
inline constexpr int kKeyRight = 0x27;
inline constexpr int kKeyDown = 0x28;
inline constexpr int kKeyControl = 0x11;
inline constexpr int kKeyD = 0x44;
inline constexpr int kKeyE = 0x45;
inline constexpr int kKeyW = 0x57;

// A label no other call returns; labels are local to a function, one counter
// keeps them apart everywhere.
inline std::string Fresh(const char* stem) {
    static int serial = 0;
    return std::string(stem) + "_" + std::to_string(++serial);
}

// A host call whose result is not needed.
inline F& Drop(F& f, const char* module, const char* function, std::uint32_t argc) {
    return f.callHost(module, function, argc).pop();
}

inline F& SetInt(F& f, const char* global, std::int64_t value) { return f.pushInt(value).storeGlobal(global); }

inline F& SetBool(F& f, const char* global, bool value) { return f.pushBool(value).storeGlobal(global); }

// global == value, left on the stack.
inline F& GlobalIs(F& f, const char* global, std::int64_t value) { return f.loadGlobal(global).pushInt(value).eq(); }

// global += 1.
inline F& Increment(F& f, const char* global) { return f.loadGlobal(global).pushInt(1).add().storeGlobal(global); }

// Emits body only while the condition the caller pushed holds.
template <typename Body>
void When(F& f, Body body) {
    const std::string skip = Fresh("skip");
    f.jumpIfFalse(skip);
    body();
    f.label(skip);
}

// Leaves a && b (either false) or a || b (either true) on the stack; b is
// not evaluated when a decides.
template <typename A, typename B>
void ShortCircuit(F& f, A a, B b, bool either) {
    const std::string decided = Fresh("decided"), done = Fresh("combined");
    a();
    if (either)
        f.jumpIfTrue(decided);
    else
        f.jumpIfFalse(decided);
    b();
    f.jump(done).label(decided).pushBool(either).label(done);
}

template <typename A, typename B>
void Both(F& f, A a, B b) {
    ShortCircuit(f, a, b, false);
}

template <typename A, typename B>
void Either(F& f, A a, B b) {
    ShortCircuit(f, a, b, true);
}

template <typename Then, typename Else>
void IfElse(F& f, Then then, Else otherwise) {
    const std::string other = Fresh("else"), done = Fresh("done");
    f.jumpIfFalse(other);
    then();
    f.jump(done).label(other);
    otherwise();
    f.label(done);
}

// Posts a notification from the demo; payload is a text.
inline void Post(F& f, const std::string& name, const std::string& payload) {
    f.pushString(name).pushString(payload).pushString("demo");
    Drop(f, "notification", "post", 3);
}

inline void Log(F& f, const std::string& text) {
    f.pushString(text);
    Drop(f, "game", "log", 1);
}

// notification.addObserver(name, handler); the handler takes (name, payload,
// sender).
inline void Observe(F& f, const std::string& name, const std::string& handler) {
    f.pushString(name).pushString(handler);
    Drop(f, "notification", "addObserver", 2);
}

}  // namespace VantaHollow::Demo
