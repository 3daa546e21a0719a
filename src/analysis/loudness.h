#pragma once
// Loudness matching: the integrated loudness (EBU R128, LUFS) and true peak of a whole
// track, measured by libebur128 on the samples the player decodes, and the playback gain
// they give. Widget-free and safe on any thread.
#include <QString>

#include <atomic>
#include <optional>

namespace dj {

// The ReplayGain 2.0 reference loudness, and the true-peak ceiling after the gain.
inline constexpr double LOUDNESS_REFERENCE_LUFS = -18.0;
inline constexpr double TRUE_PEAK_CEILING_DBTP = -1.0;
// A decoder that has used this much CPU time on one file, beyond what the audio it has
// decoded so far accounts for, is taken to hang on it. Every decoder the player uses runs
// at well over LOUDNESS_MIN_SPEED times real time, so a long track (three hours) is
// measured whole while one stuck on a broken file is cut off after about ten seconds.
inline constexpr double LOUDNESS_CPU_LIMIT_S = 10.0;
inline constexpr double LOUDNESS_MIN_SPEED = 20.0;

struct Loudness {
    enum class Status {
        measured,     // lufs and true_peak_db hold the figures
        silent,       // decoded, but nothing above the gate: loudness minus infinity
        undecodable,  // could not be opened or decoded, or the decoder hung on it
    };
    Status status = Status::undecodable;
    double lufs = 0.0;
    double true_peak_db = 0.0;  // dBTP

    static Loudness measured(double lufs, double true_peak_db) { return {Status::measured, lufs, true_peak_db}; }
    static Loudness silent() { return {Status::silent, 0.0, 0.0}; }
    static Loudness undecodable() { return {Status::undecodable, 0.0, 0.0}; }
};

// The gain in dB a track plays at: the reference minus its loudness, lowered so that its
// true peak stays at or below the ceiling, never above 0 dB (the mixer can only lower).
// Minus infinity, NaN or an unknown figure give 0 dB.
double replay_gain_db(double lufs, double true_peak_db);
double replay_gain_db(const Loudness &l);
// The volume factor of a gain in dB.
double gain_factor(double db);

// Measures `path` whole (from the first sample to the decoder's end). None when
// `cancel` was raised meanwhile: nothing is known then. The file counts as undecodable
// once this thread has spent more than `cpu_limit_s` of CPU time on it beyond the
// decoded audio's length divided by `min_speed`.
std::optional<Loudness> measure_loudness(const QString &path, const std::atomic<bool> *cancel = nullptr,
                                         double cpu_limit_s = LOUDNESS_CPU_LIMIT_S,
                                         double min_speed = LOUDNESS_MIN_SPEED);

// The gain's text for the now-playing card: "ReplayGain −7.4 dB".
QString replay_gain_text(double db);

}  // namespace dj
