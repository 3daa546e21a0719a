#pragma once
// The configuration file's one writer. A slider drag changes the record dozens of times a
// second and each write of the file waits for the disk (tens of milliseconds on a busy
// one), so the records handed over from the user-interface thread are written on a thread
// of its own, one at a time and at most every `interval`: a record handed over while an
// older one waits replaces it, so the newest always wins and an older record never lands
// after a newer one. Each write's outcome comes back to the user-interface thread.
// It owns no record of its own and knows nothing of the window that shows the outcome.
#include "core/config.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace dj {

class ConfigWriter final : public QObject {
public:
    static constexpr std::chrono::milliseconds DEFAULT_INTERVAL{250};
    // Writes one record; the failure's reason, or nothing when the file was written.
    using WriteFn = std::function<std::optional<QString>(const Config &)>;
    // The outcome of the newest write so far, on the user-interface thread: nothing when
    // it was written, else the reason. An outcome older than one already given is dropped.
    using ReportFn = std::function<void(const std::optional<QString> &failure)>;

    // Create and use on the user-interface thread.
    explicit ConfigWriter(ReportFn report, WriteFn write = save_config,
                          std::chrono::milliseconds interval = DEFAULT_INTERVAL);
    // Writes a record that still waits, at once, then ends the thread; reports nothing.
    ~ConfigWriter() override;
    ConfigWriter(const ConfigWriter &) = delete;
    ConfigWriter &operator=(const ConfigWriter &) = delete;

    // Hands over the record as it stands and returns at once: written now when the last
    // write began `interval` ago or more, else then, unless a newer one replaced it.
    void submit(Config cfg);
    // Writes `cfg` on the calling thread, after a write under way and in place of a record
    // that waits, and reports it. For the writes whose outcome the caller needs at once.
    std::optional<QString> write_now(const Config &cfg);
    // Writes a record that waits at once, waits until no write is under way, and reports
    // the newest outcome. For the close and the end of the program.
    void flush();

    // Writes done so far, failed ones included (tests, benchmarks).
    quint64 writes() const;
    // A record waits or is being written.
    bool busy() const;

private:
    void run();
    // On the user-interface thread: gives `failure` unless a newer outcome was given.
    void deliver(quint64 ticket, const std::optional<QString> &failure);

    const ReportFn report_;
    const WriteFn write_;
    const std::chrono::milliseconds interval_;

    mutable std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::optional<Config> pending_;
    quint64 pending_ticket_ = 0;  // of the record that waits; every record handed over gets the next
    quint64 next_ticket_ = 0;
    bool busy_ = false;
    bool hurry_ = false;  // a flush waits: no pause before the next write
    bool stop_ = false;
    quint64 writes_ = 0;
    quint64 done_ticket_ = 0;  // the newest record written and its outcome
    std::optional<QString> done_failure_;
    std::chrono::steady_clock::time_point next_allowed_{};
    std::mutex io_;  // held for every write, so one on the calling thread waits for the worker's

    quint64 reported_ = 0;  // user-interface thread only
    const QPointer<QObject> self_;  // taken on the user-interface thread, for the worker's posts
    std::thread thread_;
};

}  // namespace dj
