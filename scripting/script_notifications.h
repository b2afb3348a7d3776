#pragma once
// The script notification queue: hub observers registered for scripts only
// record what the hub delivers; the bytecode runtime hands the records to the
// program at the start of its tick, the one point where script code may run.
//
// Process-wide and not tied to one program. The queue's lock is never held
// while the hub is called or while deliver runs, so delivered script code may
// post, observe and remove freely.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Game::Scripting {

// Records wait only for the next tick; a program that no longer ticks (one
// switched off after an error) would otherwise collect them until memory runs
// out. When full, the oldest record makes room, so the newest are delivered,
// still in order.
inline constexpr std::size_t kMaxPendingScriptNotifications = 65536;

using ScriptNotifDeliver = std::function<void(const std::string& handler, const std::string& name,
                                              const std::string& payload, const std::string& sender)>;

// Observes name on the process-wide hub (empty: every notification) on behalf
// of the script function handler. The hub's observer id, or -1 when refused.
std::int64_t scriptNotifAddObserver(const std::string& name, const std::string& handler);

// Takes every pending record and calls deliver for each, in order (an empty
// deliver discards them). Records arriving meanwhile wait for the next call.
// What deliver throws passes through; the rest of the taken records are lost.
void scriptNotifDispatchPending(const ScriptNotifDeliver& deliver);

// False for a token below 1 or one the hub does not know. Records already
// queued for the observer stay queued.
bool scriptNotifRemoveObserver(std::int64_t token);

// Removes every observer registered through the queue and drops the pending
// records; returns how many the hub actually removed.
std::int64_t scriptNotifRemoveAllObservers();

}  // namespace Game::Scripting
