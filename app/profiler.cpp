/*
 * Adds up durations by scope name and logs the slowest averages. A ProfileScope notes the time
 * when built and, when destroyed, hands the elapsed milliseconds to ProfileRecord, which passes
 * them to the test observer, if one is set, and then to the process's Profiler. No timer is
 * involved: the setting is read and the report written inside Record, so neither happens while no
 * measurements arrive.
 */
#include "app/profiler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "core/log.h"

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr size_t kReportedScopes = 8;

int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Profiler& Profiler::Instance() {
    static Profiler profiler(SteadyNowNs, [] { return Game::GetSettings().get("profileEnabled", true); });
    return profiler;
}

Profiler::Profiler(Clock clock, EnabledSetting enabledSetting)
    : clock_(std::move(clock)), enabledSetting_(std::move(enabledSetting)) {}

void Profiler::Record(const char* name, double ms) {
    if (!name || !*name || !std::isfinite(ms) || ms < 0) return;
    const int64_t now = clock_();
    std::lock_guard lock(profilerMutex_);

    // Between checks the cached answer holds: after a check at 5.0 s the next is due at 6.0 s.
    if (now >= nextEnabledCheckNs_) {
        profilingEnabled_ = enabledSetting_();
        nextEnabledCheckNs_ = now + kNsPerSecond;
        if (!profilingEnabled_) {
            profileStats_.clear();
            lastReportNs_ = now;
            return;
        }
    } else if (!profilingEnabled_) {
        return;
    }

    ProfileScopeStats& stats = profileStats_[name];
    // Durations of 2, 3 and 7 ms give totalMs 12, count 3 and maxMs 7, reported as an average of
    // 4.
    stats.totalMs += ms;
    stats.count += 1;
    if (ms > stats.maxMs) stats.maxMs = ms;

    // now was read before the lock, so a thread that waited may bring a time before lastReportNs_;
    // the signed difference is then negative and no report is written.
    if (static_cast<double>(now - lastReportNs_) / 1e9 < 1.0) return;

    std::vector<ProfileReportEntry> report;
    report.reserve(profileStats_.size());
    for (const auto& [scope, s] : profileStats_) {
        if (s.count > 0) report.push_back({scope, s.totalMs / static_cast<double>(s.count), s.maxMs, s.count});
    }
    const size_t shown = std::min(kReportedScopes, report.size());
    // Only the first shown places are put in order: of 20 scopes, the 8 highest averages come
    // first and the other 12 stay unsorted.
    std::partial_sort(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(shown), report.end(),
                      [](const ProfileReportEntry& a, const ProfileReportEntry& b) { return a.avgMs > b.avgMs; });
    for (size_t i = 0; i < shown; ++i) {
        const ProfileReportEntry& e = report[i];
        VYR_Log("[prof] scope=%s avg=%.3fms max=%.3fms n=%llu", e.name.c_str(), e.avgMs, e.maxMs,
                static_cast<unsigned long long>(e.count));
    }
    profileStats_.clear();
    lastReportNs_ = now;
}

namespace {
ProfileRecordObserver gRecordObserver;
}  // namespace

void SetProfileRecordObserverForTesting(ProfileRecordObserver observer) { gRecordObserver = std::move(observer); }

void ProfileRecord(const char* name, double ms) {
    if (gRecordObserver) gRecordObserver(name, ms);
    Profiler::Instance().Record(name, ms);
}

ProfileScope::ProfileScope(const char* name) : name_(name), start_(SteadyNowNs()) {}

// Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
ProfileScope::~ProfileScope() { ProfileRecord(name_, static_cast<double>(SteadyNowNs() - start_) / 1'000'000.0); }
