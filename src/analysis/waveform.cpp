#include "analysis/waveform.h"

#include "core/paths.h"
#include "core/post_to_ui.h"

#include <sndfile.h>

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace dj {

namespace {

constexpr double WAVE_GAIN = 2.8;  // quiet masters still fill the drawing
constexpr sf_count_t BLOCK_FRAMES = 16384;

std::int64_t chunk_for(std::int64_t total) { return std::max<std::int64_t>(1, total / SAMPLES); }

QByteArray console_text(const QString &path, const std::string &error) {
    return QByteArrayLiteral("[Waveform] ") + path_to_native(path) + QByteArrayLiteral(": ") +
           QByteArray::fromStdString(error) + '\n';
}

void write_console(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void console_line(const QString &path, const std::string &error) { write_console(console_text(path, error)); }

std::string seconds_text(std::chrono::milliseconds t) {
    return QByteArray::number(double(t.count()) / 1000.0, 'g', 4).toStdString() + " s";
}

void mark_progress(std::atomic<std::int64_t> *progress) {
    if (progress) progress->store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

struct SndFile {
    SNDFILE *f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

// Reads every frame in blocks, mixing each to one value for the reducer.
template <class T, class Read>
void read_blocks(SNDFILE *f, sf_count_t frames, int channels, int shift, Read read, WaveformReducer &reducer,
                 const std::atomic<bool> *cancel, std::atomic<std::int64_t> *progress) {
    std::vector<T> block(size_t(BLOCK_FRAMES) * size_t(channels));
    while (reducer.seen() < frames) {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw std::runtime_error("cancelled");
        const sf_count_t want = std::min<sf_count_t>(BLOCK_FRAMES, frames - reducer.seen());
        const sf_count_t got = read(f, block.data(), want);
        mark_progress(progress);
        if (got <= 0) return;
        const T *p = block.data();
        if (channels == 1) {
            for (sf_count_t n = 0; n < got; ++n) reducer.add(double(p[n] >> shift));
        } else if (channels == 2) {
            // Halving is exact, so this is the sum divided by two.
            for (sf_count_t n = 0; n < got; ++n, p += 2)
                reducer.add(double(std::int64_t(p[0] >> shift) + std::int64_t(p[1] >> shift)) * 0.5);
        } else {
            for (sf_count_t n = 0; n < got; ++n, p += channels) {
                std::int64_t sum = 0;
                for (int c = 0; c < channels; ++c) sum += p[c] >> shift;
                reducer.add(double(sum) / channels);
            }
        }
    }
}

}  // namespace

WaveformReducer::WaveformReducer(std::int64_t total_samples)
    : _total(std::max<std::int64_t>(total_samples, 0)), _chunk(chunk_for(_total)), _sums(SAMPLES, 0.0) {}

Waveform WaveformReducer::finish() const {
    Waveform out(SAMPLES, 0.0);
    if (_total == 0) return out;
    const double peak = _peak == 0.0 ? 1.0 : _peak;
    for (std::int64_t i = 0; i < SAMPLES; ++i) {
        const std::int64_t begin = i * _chunk;
        const std::int64_t end = std::min((i + 1) * _chunk, _total);
        if (end <= begin) continue;
        const double rms = std::sqrt(_sums[size_t(i)] / double(end - begin));
        out[size_t(i)] = std::min(rms / peak * WAVE_GAIN, 1.0);
    }
    return out;
}

Waveform _samples_to_waveform(const std::vector<double> &samples) {
    WaveformReducer r(std::int64_t(samples.size()));
    for (double v : samples) r.add(v);
    return r.finish();
}

Waveform synthetic_waveform(const QString &path) { return synthetic_waveform(path, path_file_size(path)); }

Waveform synthetic_waveform(const QString &path, qint64 size_bytes) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString base = slash < 0 ? path : path.mid(slash + 1);
    const std::uint64_t h = std::uint64_t(qHash(base, 0));
    const std::uint64_t size = std::uint64_t(std::max<qint64>(size_bytes, 0));
    const double r = double((h % 100000 + size % 100000) % 100000) / 100000.0;
    constexpr double pi = std::numbers::pi;
    Waveform out(SAMPLES);
    for (int i = 0; i < SAMPLES; ++i) {
        const double t = double(i) / SAMPLES;
        const double envelope = std::sqrt(std::max(0.0, std::sin(pi * t)));
        const double w1 = std::abs(std::sin(pi * t * (3 + 7 * r) + r));
        const double w2 = 0.5 * std::abs(std::sin(pi * t * (7 + 13 * r) + 2 * r));
        const double w3 = 0.25 * std::abs(std::sin(pi * t * (17 + 5 * r)));
        const double value = (w1 + w2 + w3) / 1.75 * envelope;
        out[size_t(i)] = std::clamp(value, 0.05, 1.0);
    }
    return out;
}

namespace {

// The reduction of an opened file, whether libsndfile reads it from disk or from memory.
Waveform analyse_open(SNDFILE *f, const SF_INFO &info, const std::atomic<bool> *cancel,
                      std::atomic<std::int64_t> *progress = nullptr) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) throw std::runtime_error("not a WAV file");
    int width = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: width = 1; break;
    case SF_FORMAT_PCM_16: width = 2; break;
    case SF_FORMAT_PCM_32: width = 4; break;
    default: throw std::runtime_error("unsupported sample format (integer PCM of 8, 16 or 32 bits only)");
    }
    const int channels = info.channels;
    if (channels < 1 || info.frames < 0) throw std::runtime_error("bad header");
    WaveformReducer reducer(info.frames);
    // libsndfile hands the samples as the top bits of a 16- or 32-bit value; shifting back
    // gives the stored value (unsigned 8-bit already centred on 128).
    if (width <= 2)
        read_blocks<short>(f, info.frames, channels, 16 - 8 * width, sf_readf_short, reducer, cancel, progress);
    else
        read_blocks<int>(f, info.frames, channels, 0, sf_readf_int, reducer, cancel, progress);
    if (reducer.seen() < info.frames)
        throw std::runtime_error("file ends after " + std::to_string(reducer.seen()) + " of " +
                                 std::to_string(info.frames) + " frames");
    return reducer.finish();
}

struct MemoryFile {
    const QByteArray *bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void *user) { return static_cast<MemoryFile *>(user)->bytes->size(); }

sf_count_t mem_seek(sf_count_t offset, int whence, void *user) {
    auto *m = static_cast<MemoryFile *>(user);
    const sf_count_t size = m->bytes->size();
    sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
    // A hostile header can ask for any offset; clamp rather than overflow.
    if (offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) return -1;
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    m->pos = to;
    return to;
}

sf_count_t mem_read(void *ptr, sf_count_t count, void *user) {
    auto *m = static_cast<MemoryFile *>(user);
    const sf_count_t size = m->bytes->size();
    if (count <= 0 || m->pos >= size) return 0;
    const sf_count_t n = std::min(count, size - m->pos);
    std::memcpy(ptr, m->bytes->constData() + m->pos, size_t(n));
    m->pos += n;
    return n;
}

sf_count_t mem_write(const void *, sf_count_t, void *) { return 0; }

sf_count_t mem_tell(void *user) { return static_cast<MemoryFile *>(user)->pos; }

}  // namespace

Waveform _analyse_wav(const QString &path, const std::atomic<bool> *cancel, std::atomic<std::int64_t> *progress) {
    SF_INFO info{};
    SndFile file;
    file.f = sf_open(path_to_native(path).constData(), SFM_READ, &info);
    mark_progress(progress);
    if (!file.f) throw std::runtime_error(sf_strerror(nullptr));
    return analyse_open(file.f, info, cancel, progress);
}

Waveform _analyse_wav_bytes(const QByteArray &bytes, const std::atomic<bool> *cancel) {
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    MemoryFile mem{&bytes};
    SF_INFO info{};
    SndFile file;
    file.f = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!file.f) throw std::runtime_error(sf_strerror(nullptr));
    return analyse_open(file.f, info, cancel);
}

bool needs_reading(const QString &path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && path.mid(dot + 1).toLower() == QLatin1String("wav");
}

Waveform _analyse(const QString &path, const std::atomic<bool> *cancel, std::atomic<std::int64_t> *progress) {
    if (needs_reading(path)) {
        try {
            return _analyse_wav(path, cancel, progress);
        } catch (const std::exception &e) {
            if (!(cancel && cancel->load())) console_line(path, e.what());
        }
    }
    return synthetic_waveform(path);
}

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
