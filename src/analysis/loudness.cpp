/*
 * Decodes a track block by block, feeds the samples to libebur128, and turns the resulting
 * loudness and true peak into a gain that only ever lowers the volume. measure_loudness() does the
 * reading and ends in a status; replay_gain_db() reduces that to dB, which gain_factor() converts
 * to a multiplier and replay_gain_text() to a label. Nothing is shared between calls except the
 * caller's cancel flag.
 */
#include "analysis/loudness.h"

#include "audio/decoder.h"
#include "core/paths.h"

#include <SDL.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace dj {

namespace {

// Counts processor time, so waiting for the disk or for a turn on the CPU is not charged to the
// file. The fallback, std::clock(), covers the whole process where POSIX semantics hold, other
// threads included.
double thread_cpu_seconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
#endif
    return double(std::clock()) / CLOCKS_PER_SEC;
}

struct RwCloser {
    void operator()(SDL_RWops *rw) const { SDL_RWclose(rw); }
};
struct StateFree {
    void operator()(ebur128_state *st) const { ebur128_destroy(&st); }
};

std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

// The stricter of two limits wins: -17.5 LUFS alone asks for -0.5 dB, but a true peak of +0.3 dBTP
// needs -1.3 dB, so the result is -1.3. A track at -23 LUFS would need +5 dB and gets 0.
double replay_gain_db(double lufs, double true_peak_db) {
    if (!std::isfinite(lufs)) return 0.0;
    double g = LOUDNESS_REFERENCE_LUFS - lufs;
    if (std::isfinite(true_peak_db)) g = std::min(g, TRUE_PEAK_CEILING_DBTP - true_peak_db);
    if (!std::isfinite(g) || g > 0.0) return 0.0;
    return g;
}

// The status has to be tested first: silent and undecodable results carry 0.0 LUFS, which would
// otherwise come out as -18 dB.
double replay_gain_db(const Loudness &l) {
    return l.status == Loudness::Status::measured ? replay_gain_db(l.lufs, l.true_peak_db) : 0.0;
}

double gain_factor(double db) { return std::isfinite(db) ? std::pow(10.0, db / 20.0) : 1.0; }

std::optional<Loudness> measure_loudness(const QString &path, const std::atomic<bool> *cancel, double cpu_limit_s,
                                         double min_speed) {
    const double cpu0 = thread_cpu_seconds();
    const QByteArray native = path_to_native(path);
    int rate = 0, channels = 0;
    std::string error;
    std::unique_ptr<SDL_RWops, RwCloser> rw(open_decoded_float(native, rate, channels, error));
    if (!rw) return Loudness::undecodable();
    // The header says which sample format the decoder settled on: float, or 16-bit for a
    // track too long for a float WAV's sizes.
    std::uint8_t header[44];
    // Reading the header also moves the stream on to the first sample, where the block loop
    // starts.
    if (SDL_RWread(rw.get(), header, 1, sizeof header) != sizeof header) return Loudness::undecodable();
    // Bytes 20 and 21 of a WAV header are the format tag, and 3 means IEEE float. Any other tag is
    // read as 16-bit samples.
    const bool is_float = le16(header + 20) == 3;
    const int width = is_float ? 4 : 2;
    if (rate <= 0 || channels < 1 || channels > 2) return Loudness::undecodable();

    std::unique_ptr<ebur128_state, StateFree> st(
        ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    if (!st) return Loudness::undecodable();
    // A mono track the mixer opens itself sounds on both channels at full level; one that
    // FFmpeg plays is mixed up at -3 dB per channel, as loud as the mono channel alone.
    if (channels == 1)
        ebur128_set_channel(st.get(), 0, mixer_may_open(native) ? EBUR128_DUAL_MONO : EBUR128_LEFT);

    constexpr size_t BLOCK_FRAMES = 16384;
    const size_t frame_bytes = size_t(channels) * size_t(width);
    std::vector<std::uint8_t> bytes(BLOCK_FRAMES * frame_bytes);
    std::vector<float> frames;
    std::int64_t total = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        // Decoded audio buys extra CPU time: at a speed of 20, an hour of it adds 180 s to the
        // limit. A min_speed of zero or less adds nothing.
        const double earned = min_speed > 0 ? double(total) / rate / min_speed : 0.0;
        if (thread_cpu_seconds() - cpu0 > cpu_limit_s + earned) return Loudness::undecodable();
        // The division drops an incomplete last frame, and less than one whole frame ends the
        // loop.
        const size_t got = SDL_RWread(rw.get(), bytes.data(), 1, bytes.size()) / frame_bytes;
        if (got == 0) break;
        int err = EBUR128_SUCCESS;
        if (is_float) {
            frames.resize(got * size_t(channels));
            std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
            err = ebur128_add_frames_float(st.get(), frames.data(), got);
        } else {
            std::vector<short> s16(got * size_t(channels));
            std::memcpy(s16.data(), bytes.data(), s16.size() * sizeof(short));
            err = ebur128_add_frames_short(st.get(), s16.data(), got);
        }
        if (err != EBUR128_SUCCESS) return Loudness::undecodable();
        total += std::int64_t(got);
    }
    if (total == 0) return Loudness::undecodable();  // opened, but not one sample came out

    double lufs = 0.0;
    if (ebur128_loudness_global(st.get(), &lufs) != EBUR128_SUCCESS) return Loudness::undecodable();
    if (!std::isfinite(lufs)) return Loudness::silent();
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double p = 0.0;
        if (ebur128_true_peak(st.get(), unsigned(c), &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    // The peak is linear, so 0.5 gives about -6 dBTP. Zero has no logarithm; the infinity used
    // instead makes replay_gain_db() ignore the peak.
    const double peak_db = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    return Loudness::measured(lufs, peak_db);
}

QString replay_gain_text(double db) {
    // Formats the magnitude alone, so that a true minus sign can go in front: -7.36 becomes 7.4
    // with the sign added.
    QString number = QString::number(std::abs(db), 'f', 1);
    // A gain that rounds to zero is shown without a sign.
    const QString sign = (db < 0 && number != QStringLiteral("0.0")) ? QStringLiteral("\u2212") : QString();
    return QStringLiteral("ReplayGain ") + sign + number + QStringLiteral(" dB");
}

}  // namespace dj
