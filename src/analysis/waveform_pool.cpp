// The waveform analyser's threads: a small pool of readers, the cache of finished
// waveforms, and the deadline watch that draws a stuck read from its name and size.
#include "analysis/waveform.h"

#include "analysis/waveform_console.h"
#include "core/paths.h"
#include "core/post_to_ui.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace dj {

namespace {

using Clock = std::chrono::steady_clock;

struct Waiter {
    QPointer<QObject> receiver;
    WaveformAnalyser::Callback callback;
};

// One read on a worker, shared with the deadline watch.
struct Read {
    QString path;
    Clock::time_point began;
    std::atomic<std::int64_t> progress{0};  // the steady clock's ticks at its last sign of life
    std::atomic<qint64> size{-1};           // known once asked; the synthetic curve's input
    std::atomic<bool> cancel{false};
    bool abandoned = false;  // under the state's lock
};

}  // namespace

// Everything the threads touch. Each thread holds it by shared_ptr, so a read stuck past the
// analyser's end (or the program's) still finds it, and never reaches into the analyser.
struct WaveformAnalyser::State {
    State(int workers, WaveformLimits limits) : workers(workers), limits(limits) {}

    const int workers;
    const WaveformLimits limits;
    std::mutex mutex;
    std::condition_variable wake;   // workers: a path queued, or the end
    std::condition_variable watch;  // the deadline watch: a read began, or the end
    bool stopping = false;
    std::map<QString, std::shared_ptr<const Waveform>> cache;
    std::map<QString, std::vector<Waiter>> pending;  // queued or being analysed
    std::deque<QString> queue;
    std::vector<std::shared_ptr<Read>> reads;  // running and not given up
    int live_workers = 0;                      // threads serving the queue
    int readers = 0;                           // worker threads alive, abandoned ones included
    bool watching = false;
    int started = 0, running = 0, most_running = 0, abandoned = 0, most_threads = 0;

    int threads() const { return readers + (watching ? 1 : 0); }
    bool may_add_reader() const { return readers < workers + limits.spare_readers; }
    void note_threads() { most_threads = std::max(most_threads, threads()); }

    // The waiters of `path` get `data` on the UI thread. Under the lock.
    void deliver(const QString &path, const std::shared_ptr<const Waveform> &data) {
        const auto it = pending.find(path);
        if (it == pending.end()) return;
        for (Waiter &w : it->second)
            post_to_ui(w.receiver, [cb = std::move(w.callback), path, data] { cb(path, *data); });
        pending.erase(it);
    }

    // The queued paths, when no worker is left to read them, are drawn from name and size
    // on the UI thread, as a file that needs no reading is. Under the lock.
    void answer_queue_without_reading() {
        for (const QString &path : queue) {
            const auto it = pending.find(path);
            if (it == pending.end()) continue;
            for (Waiter &w : it->second)
                post_to_ui(w.receiver, [cb = std::move(w.callback), path] { cb(path, synthetic_waveform(path)); });
            pending.erase(it);
        }
        queue.clear();
    }

    // Under the lock; false when the system gives no thread.
    static bool start_worker(const std::shared_ptr<State> &s) {
        try {
            std::thread([s] { worker_loop(s); }).detach();
        } catch (const std::system_error &) {
            return false;
        }
        ++s->readers;
        ++s->live_workers;
        s->note_threads();
        return true;
    }

    static void start_watch(const std::shared_ptr<State> &s) {
        if (s->watching) return;
        try {
            std::thread([s] { watch_loop(s); }).detach();
        } catch (const std::system_error &) {
            return;  // reads then run without a deadline, as they would with none stuck
        }
        s->watching = true;
        s->note_threads();
    }

    static void worker_loop(std::shared_ptr<State> s) {
        std::unique_lock lock(s->mutex);
        bool live = true;
        for (;;) {
            s->wake.wait(lock, [&] { return s->stopping || !s->queue.empty(); });
            if (s->stopping) break;
            auto r = std::make_shared<Read>();
            r->path = std::move(s->queue.front());
            s->queue.pop_front();
            r->began = Clock::now();
            r->progress = r->began.time_since_epoch().count();
            s->reads.push_back(r);
            ++s->started;
            s->most_running = std::max(s->most_running, ++s->running);
            start_watch(s);
            s->watch.notify_one();
            lock.unlock();

            r->size = path_file_size(r->path);
            r->progress = Clock::now().time_since_epoch().count();
            auto data = std::make_shared<const Waveform>(_analyse(r->path, &r->cancel, &r->progress));

            lock.lock();
            if (r->abandoned) {
                // Answered at its deadline and replaced; it serves again only if a place is free.
                live = false;
                if (s->stopping || s->live_workers >= s->workers) break;
                live = true;
                ++s->live_workers;
                continue;
            }
            std::erase(s->reads, r);
            --s->running;
            if (s->stopping) break;
            s->cache[r->path] = data;
            // Posted before the path shows as cached to anyone else, so whoever sees it
            // cached and then lets the UI thread's queue run has seen the answers delivered.
            s->deliver(r->path, data);
        }
        if (live) --s->live_workers;
        --s->readers;
    }

    // Gives up the reads that passed their deadline: their waiters get the synthetic
    // curve (from the size the worker learnt, 0 if that too hung), and a new worker takes
    // the queue. Touches no file, so nothing here can hang.
    static void watch_loop(std::shared_ptr<State> s) {
        std::unique_lock lock(s->mutex);
        while (!s->stopping) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            std::vector<QByteArray> lines;
            for (size_t i = 0; i < s->reads.size();) {
                const std::shared_ptr<Read> r = s->reads[i];
                const Clock::time_point last{Clock::duration(r->progress.load())};
                const bool silent_first = last + s->limits.stall <= r->began + s->limits.whole;
                const Clock::time_point due = silent_first ? last + s->limits.stall : r->began + s->limits.whole;
                if (due > now) {
                    next = std::min(next, due);
                    ++i;
                    continue;
                }
                s->reads.erase(s->reads.begin() + std::ptrdiff_t(i));
                r->abandoned = true;
                r->cancel = true;
                --s->live_workers;
                --s->running;
                ++s->abandoned;
                auto data = std::make_shared<const Waveform>(synthetic_waveform(r->path, std::max<qint64>(r->size, 0)));
                s->cache[r->path] = data;
                s->deliver(r->path, data);
                const auto limit = silent_first ? s->limits.stall : s->limits.whole;
                lines.push_back(console_text(r->path, std::string(silent_first ? "no answer from the read for " : "read not done in ") +
                                                          seconds_text(limit) + "; drawn from its name and size"));
            }
            if (!lines.empty()) {
                while (!s->queue.empty() && s->live_workers < s->workers && s->may_add_reader())
                    if (!start_worker(s)) break;
                if (s->live_workers == 0) s->answer_queue_without_reading();
                s->wake.notify_all();
                lock.unlock();
                for (const QByteArray &line : lines) write_console(line);
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                s->watch.wait(lock, [&] { return s->stopping || !s->reads.empty(); });
            else
                s->watch.wait_until(lock, next);
        }
        s->watching = false;
    }
};

WaveformAnalyser::WaveformAnalyser(int workers, WaveformLimits limits)
    : _workers(std::max(1, workers)), _limits{limits.stall, limits.whole, std::max(0, limits.spare_readers)},
      _state(std::make_shared<State>(_workers, _limits)) {}

WaveformAnalyser::~WaveformAnalyser() { stop(); }

void WaveformAnalyser::stop() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
        _state->queue.clear();
        _state->pending.clear();
        for (const auto &r : _state->reads) r->cancel = true;  // a long file stops at its next block
    }
    _state->wake.notify_all();
    _state->watch.notify_all();
}

bool WaveformAnalyser::is_cached(const QString &path) const {
    std::lock_guard lock(_state->mutex);
    return _state->cache.count(path) != 0;
}

bool WaveformAnalyser::is_requested(const QString &path) const {
    std::lock_guard lock(_state->mutex);
    return _state->cache.count(path) != 0 || _state->pending.count(path) != 0;
}

int WaveformAnalyser::analyses_started() const {
    std::lock_guard lock(_state->mutex);
    return _state->started;
}

int WaveformAnalyser::most_running_at_once() const {
    std::lock_guard lock(_state->mutex);
    return _state->most_running;
}

int WaveformAnalyser::reads_abandoned() const {
    std::lock_guard lock(_state->mutex);
    return _state->abandoned;
}

int WaveformAnalyser::threads_alive() const {
    std::lock_guard lock(_state->mutex);
    return _state->threads();
}

int WaveformAnalyser::most_threads_at_once() const {
    std::lock_guard lock(_state->mutex);
    return _state->most_threads;
}

void WaveformAnalyser::analyse_async(const QString &path, QPointer<QObject> receiver, Callback callback) {
    State &s = *_state;
    std::unique_lock lock(s.mutex);
    if (auto it = s.cache.find(path); it != s.cache.end()) {
        const std::shared_ptr<const Waveform> data = it->second;
        lock.unlock();
        callback(path, *data);
        return;
    }
    if (!needs_reading(path)) {
        // One size query: cheaper than a trip through the queue, and never behind a read.
        lock.unlock();
        const auto data = std::make_shared<const Waveform>(synthetic_waveform(path));
        lock.lock();
        if (!s.stopping) s.cache.try_emplace(path, data);
        lock.unlock();
        callback(path, *data);
        return;
    }
    auto [it, fresh] = s.pending.try_emplace(path);
    if (!fresh) {
        it->second.push_back({std::move(receiver), std::move(callback)});
        // Answered by the analysis already on its way; still queued, it moves up (newest
        // first: the track just played or selected is the one on screen, and must not wait
        // behind the rows the arrow key passed over).
        const auto queued = std::find(s.queue.begin(), s.queue.end(), path);
        if (queued == s.queue.end() || queued == s.queue.begin()) return;
        s.queue.erase(queued);
        s.queue.push_front(path);
        return;
    }
    // Workers start on first use, up to the pool's size, and replace the ones given up.
    bool served = s.live_workers > 0;
    if (!s.stopping && s.live_workers < s.workers && s.may_add_reader()) served = State::start_worker(_state) || served;
    if (s.stopping || !served) {
        // Every thread the pool may have is held by a stuck read: drawn from name and size,
        // and left uncached so that a later request measures it.
        s.pending.erase(it);
        lock.unlock();
        callback(path, synthetic_waveform(path));
        return;
    }
    it->second.push_back({std::move(receiver), std::move(callback)});
    s.queue.push_front(path);
    lock.unlock();
    s.wake.notify_one();
}

WaveformAnalyser &WAVEFORM() {
    static WaveformAnalyser analyser(2);
    // Nothing is posted to an application being torn down; and its end waits for no read.
    static const bool stops_with_the_application = [] {
        qAddPostRoutine([] { analyser.stop(); });
        return true;
    }();
    (void)stops_with_the_application;
    return analyser;
}

}  // namespace dj
