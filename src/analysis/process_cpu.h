#pragma once
// How much another process is using the CPU, for telling a helper that is busy (a parser
// stuck in a loop) from one that waits for a slow medium, which uses next to none.
#include <QtGlobal>

#include <optional>

namespace dj {

struct ProcessUsage {
    qint64 cpu_ms = 0;              // user plus system time used so far
    std::optional<bool> runnable;   // on a CPU or queued for one right now, where the platform tells
};

// Nullopt where the platform offers no way to read it (then the caller can only go by
// the wall clock) or the process has gone.
std::optional<ProcessUsage> process_usage(qint64 pid);

}  // namespace dj
