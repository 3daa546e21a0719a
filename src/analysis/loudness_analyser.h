#pragma once
// The background measuring of the playlist's loudness: one worker thread at the lowest
// priority the system gives a thread, working through a queue of paths and writing what
// it finds into the shared cache, which it saves now and then (not after every file) and
// when the queue runs dry. Paths already in the cache for their file as it is now are not
// measured again.
//
// It never touches the interface: the player looks a track's gain up in the cache when
// the track starts. Stopping (a new queue, cancel, destruction) interrupts the file in
// hand within one block of samples, so neither a new folder nor the program's exit waits
// for a long file.
#include "analysis/loudness_cache.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj {

class LoudnessAnalyser {
public:
    // Called on the worker after each file measured; for tests and benchmarks.
    using Observer = std::function<void(const QString &path, const Loudness &loudness)>;

    explicit LoudnessAnalyser(std::shared_ptr<LoudnessCache> cache, double cpu_limit_s = LOUDNESS_CPU_LIMIT_S);
    ~LoudnessAnalyser();  // cancels, waits for the worker, saves the cache
    LoudnessAnalyser(const LoudnessAnalyser &) = delete;
    LoudnessAnalyser &operator=(const LoudnessAnalyser &) = delete;

    // Replaces the queue with `paths`, measured in this order; the file being measured is
    // given up unless it is among them.
    void schedule(const std::vector<QString> &paths);
    // Moves these paths to the front of the queue, in this order (those waiting in it).
    void prioritise(const std::vector<QString> &paths);
    // Empties the queue and gives up the file in hand.
    void cancel();

    // Nothing queued and nothing being measured.
    bool idle() const;
    // Waits until idle, at most `ms`; true when idle.
    bool wait_idle(int ms) const;

    const std::shared_ptr<LoudnessCache> &cache() const { return _cache; }
    void set_observer(Observer observer);

    // Files measured by this analyser (cache hits not counted).
    int measured() const { return _measured.load(); }

private:
    void _loop();

    std::shared_ptr<LoudnessCache> _cache;
    const double _cpu_limit_s;
    mutable std::mutex _mutex;
    mutable std::condition_variable _wake;  // new work, or stop
    mutable std::condition_variable _idle;  // the queue ran dry
    std::deque<QString> _queue;
    QString _in_hand;                       // being measured, empty when none
    std::shared_ptr<std::atomic<bool>> _cancel_in_hand;
    bool _stopping = false;
    Observer _observer;
    std::atomic<int> _measured{0};
    std::thread _thread;
};

}  // namespace dj
