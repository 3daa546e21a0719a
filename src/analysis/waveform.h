#pragma once
// The 300-point waveform drawn behind the progress bar. WAV files (8-, 16- and 32-bit
// integer PCM) are measured from their samples; every other file gets a synthetic curve
// from its name and size, so that no compressed file is ever decoded for the display.
//
// One analyser serves the whole program (WAVEFORM()). Its analyses run on a small pool of
// workers so that scrolling through a folder of WAV files cannot start a thread per row,
// and a path being analysed is analysed once however often it is asked for meanwhile.
// Results are cached by path for the rest of the run. A read that hangs is given up after
// a deadline rather than waited for, by the pool and by the program's end alike.
#include <QByteArray>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace dj {

inline constexpr int SAMPLES = 300;
using Waveform = std::vector<double>;

// Reduces a whole sequence of (channel-mixed) sample values to SAMPLES points.
Waveform _samples_to_waveform(const std::vector<double> &samples);

// The same reduction fed block by block: the number of samples must be known before the
// first one (a WAV header gives it), which fixes the chunk size, so only the per-point sums
// of squares and the running peak are kept. The points equal those of _samples_to_waveform
// over the same samples.
class WaveformReducer {
public:
    explicit WaveformReducer(std::int64_t total_samples);
    void add(double value) {
        if (_point < SAMPLES) {
            _sums[size_t(_point)] += value * value;
            if (++_in_point == _chunk) {
                _in_point = 0;
                ++_point;
            }
        }
        const double a = value < 0 ? -value : value;
        if (a > _peak) _peak = a;
        ++_seen;
    }
    std::int64_t seen() const { return _seen; }
    Waveform finish() const;

private:
    std::int64_t _total;
    std::int64_t _chunk;
    std::int64_t _seen = 0;
    int _point = 0;  // the point the next sample belongs to; counted, not divided, per sample
    std::int64_t _in_point = 0;
    double _peak = 0.0;
    std::vector<double> _sums;
};

// The synthetic curve of a file: its base name and size make the pattern.
Waveform synthetic_waveform(const QString &path);
// The same curve from a size already known (0 when it could not be read): no file access.
Waveform synthetic_waveform(const QString &path, qint64 size);

// Whether the waveform of `path` is measured from its samples (a ".wav" name); every other
// file is drawn from its name and size alone.
bool needs_reading(const QString &path);

// Waveform from the samples of a WAV file; throws std::runtime_error with the reason on a
// file it cannot read or decode (and stops early when `cancel` becomes true). `progress`,
// when given, receives the steady clock's time (in its ticks) after each block read.
Waveform _analyse_wav(const QString &path, const std::atomic<bool> *cancel = nullptr,
                      std::atomic<std::int64_t> *progress = nullptr);
// The same analysis of a WAV file held in memory (read through libsndfile's virtual I/O).
Waveform _analyse_wav_bytes(const QByteArray &bytes, const std::atomic<bool> *cancel = nullptr);

// Never fails: the WAV analysis for ".wav" paths, else (or when that fails, after the
// console line "[Waveform] {path}: {e}") the synthetic curve.
Waveform _analyse(const QString &path, const std::atomic<bool> *cancel = nullptr,
                  std::atomic<std::int64_t> *progress = nullptr);

// The pool's time limits on one read. A file whose read shows no progress for `stall`
// (an open or a block that does not return: a dead network share, a dying stick, a pipe
// nobody writes to), or is not done within `whole`, is drawn with the synthetic curve and
// its worker is replaced; the stuck thread is left to end by itself.
struct WaveformLimits {
    std::chrono::milliseconds stall{5000};
    std::chrono::milliseconds whole{60000};
    int spare_readers = 4;  // threads beyond the pool's size that stuck reads may hold
};

class WaveformAnalyser {
public:
    using Callback = std::function<void(const QString &path, const Waveform &data)>;

    explicit WaveformAnalyser(int workers = 2, WaveformLimits limits = {});
    // Waits for no thread: idle workers end on their own, stuck ones when their read returns.
    ~WaveformAnalyser();
    WaveformAnalyser(const WaveformAnalyser &) = delete;
    WaveformAnalyser &operator=(const WaveformAnalyser &) = delete;

    // A cached path, and a path that needs no reading, is answered on the calling thread
    // before this returns. Otherwise the path is analysed on the pool (or joins the
    // analysis already running or queued for it) and the callback runs on the UI thread,
    // unless `receiver` is gone by then. Waiting paths are taken newest request first.
    // While stuck reads hold every thread the pool may have, a WAV is answered at once
    // with its synthetic curve (not cached, so a later request measures it). Call on the
    // UI thread.
    void analyse_async(const QString &path, QPointer<QObject> receiver, Callback callback);

    // Ends the work: nothing more is analysed or delivered. Waits for no thread.
    void stop();

    bool is_cached(const QString &path) const;
    bool is_requested(const QString &path) const;  // cached, queued or being analysed

    // Counts, for tests and benchmarks.
    int workers() const { return _workers; }
    int analyses_started() const;
    int most_running_at_once() const;
    int reads_abandoned() const;  // reads given up for their deadline
    int threads_alive() const;    // workers, abandoned reads and the deadline watch
    int most_threads_at_once() const;
    int max_threads() const { return _workers + _limits.spare_readers + 1; }

private:
    struct State;  // shared with the threads, which outlive the analyser when stuck
    const int _workers;
    const WaveformLimits _limits;
    std::shared_ptr<State> _state;
};

// The program-wide analyser, created on first use.
WaveformAnalyser &WAVEFORM();

}  // namespace dj
