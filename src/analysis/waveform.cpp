// A track's waveform: reading a WAV file and reducing its samples to the drawn summary,
// and the summary drawn from a name and size for every other file. The threads that run
// these reads are in waveform_pool.cpp.
#include "analysis/waveform.h"

#include "analysis/waveform_console.h"

#include "core/paths.h"

#include <sndfile.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace dj {

// The path goes out as the bytes the file system holds, which is why the line is built as a
// QByteArray rather than a QString.
QByteArray console_text(const QString &path, const std::string &error) {
    return QByteArrayLiteral("[Waveform] ") + path_to_native(path) + QByteArrayLiteral(": ") +
           QByteArray::fromStdString(error) + '\n';
}

// The length is passed explicitly, so the bytes are never read as a format string. The flush
// brings the line out at once even when stdout is a buffered pipe.
void write_console(const QByteArray &line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

std::string seconds_text(std::chrono::milliseconds t) {
    return QByteArray::number(double(t.count()) / 1000.0, 'g', 4).toStdString() + " s";
}

namespace {

constexpr double WAVE_GAIN = 2.8;  // quiet masters still fill the drawing
// Cancellation is checked and progress marked once per block, so this also sets how finely a read
// can be stopped: at 44100 Hz a block is about 0.37 s of audio.
constexpr sf_count_t BLOCK_FRAMES = 16384;

// The division rounds down: 2 * SAMPLES + 5 samples give chunks of 2, and the last 5 samples lie
// beyond the final chunk. The minimum of 1 covers files with fewer samples than SAMPLES.
std::int64_t chunk_for(std::int64_t total) { return std::max<std::int64_t>(1, total / SAMPLES); }

void console_line(const QString &path, const std::string &error) { write_console(console_text(path, error)); }

// Stores raw steady_clock ticks, so a reader must compare them with the same clock. Relaxed order
// is enough for a lone number that publishes no other data.
void mark_progress(std::atomic<std::int64_t> *progress) {
    if (progress) progress->store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

// Closes the handle on every way out, including the exceptions thrown in the middle of a read.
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
    // The reducer's count is the read position: one value is added per frame, whatever the number
    // of channels.
    while (reducer.seen() < frames) {
        if (cancel && cancel->load(std::memory_order_relaxed)) throw std::runtime_error("cancelled");
        // Capped at what remains, so the reducer never gets more values than the total it was
        // built with.
        const sf_count_t want = std::min<sf_count_t>(BLOCK_FRAMES, frames - reducer.seen());
        const sf_count_t got = read(f, block.data(), want);
        mark_progress(progress);
        // A short file or a read error just ends the loop; analyse_open then sees that seen() is
        // below the frame count and throws.
        if (got <= 0) return;
        const T *p = block.data();
        if (channels == 1) {
            for (sf_count_t n = 0; n < got; ++n) reducer.add(double(p[n] >> shift));
        } else if (channels == 2) {
            // Halving is exact, so this is the sum divided by two.
            for (sf_count_t n = 0; n < got; ++n, p += 2)
                reducer.add(double(std::int64_t(p[0] >> shift) + std::int64_t(p[1] >> shift)) * 0.5);
        } else {
            // The sum is 64 bits wide because adding several 32-bit samples could overflow an int.
            for (sf_count_t n = 0; n < got; ++n, p += channels) {
                std::int64_t sum = 0;
                for (int c = 0; c < channels; ++c) sum += p[c] >> shift;
                reducer.add(double(sum) / channels);
            }
        }
    }
}

}  // namespace

// The initialiser of _chunk reads _total, so the class must declare _total before _chunk.
WaveformReducer::WaveformReducer(std::int64_t total_samples)
    : _total(std::max<std::int64_t>(total_samples, 0)), _chunk(chunk_for(_total)), _sums(SAMPLES, 0.0) {}

// Each value is a chunk's RMS relative to the peak, times the gain, capped at 1. With a peak of
// 100, an RMS of 25 gives 0.7, while 40 would give 1.12 and becomes 1. A silent track divides by 1
// instead of 0 and stays flat.
Waveform WaveformReducer::finish() const {
    Waveform out(SAMPLES, 0.0);
    if (_total == 0) return out;
    const double peak = _peak == 0.0 ? 1.0 : _peak;
    for (std::int64_t i = 0; i < SAMPLES; ++i) {
        const std::int64_t begin = i * _chunk;
        const std::int64_t end = std::min((i + 1) * _chunk, _total);
        // With fewer samples than SAMPLES the chunk is 1 and the chunks from index _total on are
        // empty; they keep 0 rather than divide by zero.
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

// Depends only on the base name and the size, so moving a file to another folder keeps its
// drawing. A hash remainder of 70000 and a size of 5040000 (remainder 40000) add up to 110000,
// which wraps to 10000 and gives r = 0.1.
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
        // 1.75 is the sum of the three weights (1 + 0.5 + 0.25), so the value cannot exceed 1. The
        // floor of 0.05 keeps a thin line where the envelope falls to 0, as at the start.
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
    // Bytes per stored sample, from which the shift follows: width 1 shifts by 8, so a stored byte
    // of 200 arrives as 18432 and becomes 72; width 2 shifts by 0.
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
    // A truncated file is an error, not a waveform with an empty tail.
    if (reducer.seen() < info.frames)
        throw std::runtime_error("file ends after " + std::to_string(reducer.seen()) + " of " +
                                 std::to_string(info.frames) + " frames");
    return reducer.finish();
}

// Borrows the bytes, which must outlive the open handle. pos may lie past the end after a seek;
// mem_read then returns 0.
struct MemoryFile {
    const QByteArray *bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void *user) { return static_cast<MemoryFile *>(user)->bytes->size(); }

// A refused seek returns -1 and leaves pos as it was. With 100 bytes, an offset of -10 from
// SEEK_END lands on 90.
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
    // There is no handle to ask after a failed open; a null argument fetches the error of that
    // open.
    if (!file.f) throw std::runtime_error(sf_strerror(nullptr));
    return analyse_open(file.f, info, cancel, progress);
}

Waveform _analyse_wav_bytes(const QByteArray &bytes, const std::atomic<bool> *cancel) {
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    // Declared before file, so that on leaving, the handle is closed while the callbacks' data
    // still exists.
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

// A WAV that cannot be read falls back to the synthetic drawing after a console line. A cancelled
// read also returns that drawing, but silently, so a caller must look at its own flag to tell the
// two apart.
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

}  // namespace dj
