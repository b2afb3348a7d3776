#pragma once
// Profiling scopes: a region's duration is recorded under its name; once per
// second the eight names with the highest average go to the log as
//   [prof] scope=<name> avg=<ms>ms max=<ms>ms n=<count>
// and counting starts afresh. The settings key "profileEnabled" (a JSON
// boolean, default true) switches it off; it is re-read at most once a second.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

struct ProfileScopeStats {
    double totalMs = 0;
    uint64_t count = 0;
    double maxMs = 0;
};

struct ProfileReportEntry {
    std::string name;
    double avgMs = 0;
    double maxMs = 0;
    uint64_t count = 0;
};

class Profiler {
public:
    using Clock = std::function<int64_t()>;        // monotonic nanoseconds
    using EnabledSetting = std::function<bool()>;  // the current "profileEnabled"

    // The process's profiler: the steady clock and the global settings.
    static Profiler& Instance();

    Profiler(Clock clock, EnabledSetting enabledSetting);

    // Ignores a null or empty name and a negative, NaN or infinite duration
    // (without re-reading the setting).
    void Record(const char* name, double ms);

private:
    Clock clock_;
    EnabledSetting enabledSetting_;

    std::mutex profilerMutex_;
    bool profilingEnabled_ = true;
    int64_t nextEnabledCheckNs_ = 0;
    int64_t lastReportNs_ = 0;  // so the first measurement of a run is reported at once
    std::unordered_map<std::string, ProfileScopeStats> profileStats_;
};

// Adds one measurement to the process's profiler.
void ProfileRecord(const char* name, double ms);

// Test hook: while set, every ProfileRecord call (and so every closing
// ProfileScope) is shown to it, name and duration as given, before the
// profiler sees it; lets tests check which scopes ran and in what order.
// Null removes it. Main thread only.
using ProfileRecordObserver = std::function<void(const char* name, double ms)>;
void SetProfileRecordObserverForTesting(ProfileRecordObserver observer);

// Measures from construction to destruction. name must outlive the scope (a
// literal, in practice).
class ProfileScope {
public:
    explicit ProfileScope(const char* name);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    const char* name_;
    int64_t start_;
};
