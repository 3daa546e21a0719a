/*
 * Measures queued tracks one at a time on a background thread, storing results in the shared cache
 * and reporting new ones to an observer. Callers replace, reorder or empty the queue under _mutex,
 * and reach the measurement in progress only through its atomic cancel flag. The worker drops the
 * lock while it measures, saves or calls the observer, so callers are not held up by a long file.
 */
#include "analysis/loudness_analyser.h"

#include "core/thread_priority.h"

#include <algorithm>
#include <chrono>

#if defined(__APPLE__)
#include <sys/resource.h>
#endif
#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace dj {

namespace {

// Saves at most this often while files are being measured.
constexpr auto SAVE_INTERVAL = std::chrono::seconds(5);

// Acts on the calling thread, so it has to run on the worker itself. Other platforms keep the
// default name and priority.
void name_and_lower_this_thread() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "Loudness");
    // The lowest: it yields to the interface, the audio and the tag worker.
    lower_this_thread(19);
#elif defined(__APPLE__)
    pthread_setname_np("Loudness");
    setpriority(PRIO_DARWIN_THREAD, 0, PRIO_DARWIN_BG);
#endif
}

}  // namespace

LoudnessAnalyser::LoudnessAnalyser(std::shared_ptr<LoudnessCache> cache, double cpu_limit_s)
    : _cache(std::move(cache)), _cpu_limit_s(cpu_limit_s) {
    // Started in the body, once the members are constructed, because _loop() uses them at once.
    _thread = std::thread([this] { _loop(); });
}

LoudnessAnalyser::~LoudnessAnalyser() {
    {
        // The flag is set under the lock so the worker cannot miss it between testing its wait
        // condition and going to sleep. Raising the cancel flag keeps the join short, and the last
        // save follows the join so that it includes everything the worker stored.
        std::lock_guard lk(_mutex);
        _stopping = true;
        _queue.clear();
        if (_cancel_in_hand) _cancel_in_hand->store(true);
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
    _cache->save();
}

void LoudnessAnalyser::schedule(const std::vector<QString> &paths) {
    {
        std::lock_guard lk(_mutex);
        // The new list replaces the old queue instead of adding to it.
        _queue.assign(paths.begin(), paths.end());
        if (_cancel_in_hand && std::find(paths.begin(), paths.end(), _in_hand) == paths.end())
            _cancel_in_hand->store(true);
        // The file in hand goes on; it need not wait in the queue too.
        if (!_in_hand.isEmpty()) std::erase(_queue, _in_hand);
    }
    _wake.notify_all();
}

void LoudnessAnalyser::prioritise(const std::vector<QString> &paths) {
    std::lock_guard lk(_mutex);
    // Going backwards while pushing to the front keeps the caller's order: with a, b, c, d queued,
    // asking for c, d gives c, d, a, b. Paths not in the queue are ignored.
    for (auto p = paths.rbegin(); p != paths.rend(); ++p) {
        const auto it = std::find(_queue.begin(), _queue.end(), *p);
        if (it == _queue.end()) continue;
        _queue.erase(it);
        _queue.push_front(*p);
    }
}

void LoudnessAnalyser::cancel() {
    std::lock_guard lk(_mutex);
    _queue.clear();
    // Only the worker clears _in_hand, so idle() stays false until the measurement has returned.
    if (_cancel_in_hand) _cancel_in_hand->store(true);
}

bool LoudnessAnalyser::idle() const {
    std::lock_guard lk(_mutex);
    return _queue.empty() && _in_hand.isEmpty();
}

bool LoudnessAnalyser::wait_idle(int ms) const {
    std::unique_lock lk(_mutex);
    return _idle.wait_for(lk, std::chrono::milliseconds(ms), [&] { return _queue.empty() && _in_hand.isEmpty(); });
}

void LoudnessAnalyser::set_observer(Observer observer) {
    std::lock_guard lk(_mutex);
    _observer = std::move(observer);
}

void LoudnessAnalyser::_loop() {
    name_and_lower_this_thread();
    auto last_save = std::chrono::steady_clock::now();
    std::unique_lock lk(_mutex);
    for (;;) {
        if (_queue.empty()) {
            lk.unlock();
            _cache->save();  // the queue ran dry: keep what was found
            lk.lock();
            // Tested again because schedule() may have filled the queue while the lock was
            // released for the save.
            if (_queue.empty()) _idle.notify_all();
            _wake.wait(lk, [&] { return _stopping || !_queue.empty(); });
        }
        if (_stopping) return;
        if (_queue.empty()) continue;
        const QString path = _queue.front();
        _queue.pop_front();
        _in_hand = path;
        _cancel_in_hand = std::make_shared<std::atomic<bool>>(false);
        // This copy lets the worker use the flag without the lock that guards the member.
        const auto cancel = _cancel_in_hand;
        lk.unlock();

        // The stamp is taken before measuring and compared afterwards, so figures from a file that
        // changed in between never enter the cache.
        const std::optional<FileStamp> stamp = file_stamp(path);
        std::optional<Loudness> found;
        if (stamp && !_cache->find(path, *stamp)) {
            found = measure_loudness(path, cancel.get(), _cpu_limit_s);
            // Measured whole and the file unchanged meanwhile: kept.
            if (found && file_stamp(path) == stamp) {
                _cache->put(path, *stamp, *found);
                ++_measured;
            }
        }
        if (std::chrono::steady_clock::now() - last_save > SAVE_INTERVAL && _cache->dirty()) {
            _cache->save();
            last_save = std::chrono::steady_clock::now();
        }

        lk.lock();
        _in_hand.clear();
        _cancel_in_hand.reset();
        if (found && _observer) {
            // Called on a copy without the lock, so the observer may itself call schedule() or
            // set_observer() without deadlock. A cache hit leaves found empty and is not reported.
            const Observer observer = _observer;
            lk.unlock();
            observer(path, *found);
            lk.lock();
        }
    }
}

}  // namespace dj
