#pragma once
// Reports the time from construction to destruction under a profile scope
// name, also when the timed work did nothing or failed.

#include <chrono>

#include "app/profiler.h"

class BspScopeTimer {
public:
    explicit BspScopeTimer(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {}
    ~BspScopeTimer() {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        ProfileRecord(name_, std::chrono::duration<double, std::milli>(elapsed).count());
    }
    BspScopeTimer(const BspScopeTimer&) = delete;
    BspScopeTimer& operator=(const BspScopeTimer&) = delete;

private:
    const char* name_;
    std::chrono::steady_clock::time_point start_;
};
