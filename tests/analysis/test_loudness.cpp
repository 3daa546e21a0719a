#include "support/test_env.h"

#include "analysis/loudness.h"
#include "analysis/loudness_analyser.h"
#include "analysis/loudness_cache.h"
#include "core/config.h"
#include "core/paths.h"
#include "support/run_command.h"
#include "support/wav_fixture.h"

#include <ebur128.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace dj;
using namespace dj::test;

namespace {

constexpr int RATE = 44100;

// Interleaved samples in -1..1.
struct Pcm {
    int channels = 2;
    std::vector<float> samples;
};

// A sine tone at `amplitude` on every channel.
Pcm tone(int channels, double seconds, double hz, double amplitude) {
    Pcm p{channels, {}};
    const qint64 frames = qint64(seconds * RATE);
    for (qint64 n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            p.samples.push_back(float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(n) / RATE)));
    return p;
}

// Noise, each channel its own, through a low-pass (about 3 kHz) so that a lossy codec's
// cut of the top octave takes no measurable energy away.
Pcm noise(int channels, double seconds, double rms) {
    Pcm p{channels, {}};
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0.0, 1.0);
    const double a = std::exp(-2.0 * std::numbers::pi * 3000.0 / RATE);
    std::vector<double> y(size_t(channels), 0.0);
    const qint64 frames = qint64(seconds * RATE);
    // The one-pole filter keeps (1 - a) / (1 + a) of white noise's power.
    const double scale = rms / std::sqrt((1 - a) * (1 - a) / (1 - a * a));
    for (qint64 n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            y[size_t(c)] = (1 - a) * d(gen) + a * y[size_t(c)];
            p.samples.push_back(float(std::clamp(scale * y[size_t(c)], -1.0, 1.0)));
        }
    return p;
}

QByteArray wav_of(const Pcm &p) {
    const qint64 frames = qint64(p.samples.size()) / p.channels;
    QByteArray wav = pcm16_wav(RATE, p.channels, frames, [](qint64) { return 0.0; });
    auto *data = reinterpret_cast<unsigned char *>(wav.data() + 44);
    for (size_t i = 0; i < p.samples.size(); ++i) {
        const auto v = std::uint16_t(std::int16_t(std::lround(std::clamp(double(p.samples[i]), -1.0, 1.0) * 32767.0)));
        data[2 * i] = v & 0xff;
        data[2 * i + 1] = v >> 8;
    }
    return wav;
}

// libebur128's own figures for the samples, with the channel rule of how they are played.
Loudness reference(const Pcm &p, bool mono_on_both_channels, bool as_16_bit) {
    ebur128_state *st = ebur128_init(unsigned(p.channels), RATE, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (p.channels == 1) ebur128_set_channel(st, 0, mono_on_both_channels ? EBUR128_DUAL_MONO : EBUR128_LEFT);
    std::vector<float> q(p.samples);
    // A WAV or FLAC fixture holds the 16-bit samples: measure those.
    if (as_16_bit)
        for (size_t i = 0; i < q.size(); ++i) q[i] = float(std::lround(p.samples[i] * 32767.0) / 32768.0);
    ebur128_add_frames_float(st, q.data(), q.size() / size_t(p.channels));
    double lufs = 0, peak = 0, tp = 0;
    ebur128_loudness_global(st, &lufs);
    for (int c = 0; c < p.channels; ++c) {
        ebur128_true_peak(st, unsigned(c), &tp);
        peak = std::max(peak, tp);
    }
    ebur128_destroy(&st);
    return Loudness::measured(lufs, 20 * std::log10(peak));
}

// The file at `path` with extension `ext` made from `wav` by ffmpeg (or the WAV itself).
bool encode(const QString &wav, const QString &path, const QString &ext) {
    if (ext == QLatin1String("wav")) return QFile::copy(wav, path);
    QStringList codec;
    if (ext == QLatin1String("mp3")) codec = {"-c:a", "libmp3lame", "-b:a", "192k"};
    else if (ext == QLatin1String("ogg")) codec = {"-c:a", "libvorbis", "-q:a", "6"};
    else if (ext == QLatin1String("flac")) codec = {"-c:a", "flac"};
    else if (ext == QLatin1String("m4a")) codec = {"-c:a", "aac", "-b:a", "192k"};
    else if (ext == QLatin1String("aac")) codec = {"-c:a", "aac", "-b:a", "192k", "-f", "adts"};
    else if (ext == QLatin1String("wma")) codec = {"-c:a", "wmav2", "-b:a", "192k"};
    return run(QStringLiteral("ffmpeg"),
               QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", wav} + codec + QStringList{path});
}

// The samples of `path` as ffmpeg's own command decodes them, in its own channels.
bool decode_with_ffmpeg(const QString &path, const QString &raw, int channels, Pcm &out) {
    if (!run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-i", path, "-ac",
                                        QString::number(channels), "-ar", QString::number(RATE), "-f", "f32le", raw}))
        return false;
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    out.channels = channels;
    out.samples.resize(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.samples.data(), bytes.constData(), out.samples.size() * sizeof(float));
    return !out.samples.empty();
}

void touch_later(const QString &path) {
    const auto p = std::filesystem::path(path.toStdString());
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
}

}  // namespace

Q_DECLARE_METATYPE(dj::Loudness)

class TestLoudness : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString fixture(const QString &name, const Pcm &pcm) {
        const QString path = dir.filePath(name);
        write_file_bytes(path, wav_of(pcm));
        return path;
    }

private slots:
    void measures_as_libebur128_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("mono_tone");  // a mono tone, else stereo noise
        QTest::addColumn<double>("tolerance_lu");
        QTest::addColumn<double>("tolerance_tp");
        // Lossless formats hold the very samples written. A lossy codec changes them (the
        // AAC encoder takes most of a dB off loud noise), so those are compared with the
        // samples ffmpeg's own command decodes from the same file; what is left between
        // the two is rounding and where each decoder starts and ends.
        for (const char *ext : {"wav", "flac", "mp3", "ogg", "m4a", "aac", "wma"}) {
            const bool lossless = QByteArray(ext) == "wav" || QByteArray(ext) == "flac";
            for (bool mono : {true, false})
                QTest::newRow(QByteArray(ext).append(mono ? " mono tone" : " stereo noise").constData())
                    << QString::fromLatin1(ext) << mono << (lossless ? 0.02 : 0.05) << (lossless ? 0.05 : 0.2);
        }
    }
    void measures_as_libebur128() {
        QFETCH(QString, ext);
        QFETCH(bool, mono_tone);
        QFETCH(double, tolerance_lu);
        QFETCH(double, tolerance_tp);
        const Pcm pcm = mono_tone ? tone(1, 3.0, 997.0, 0.3) : noise(2, 3.0, 0.12);
        const QString stem = QStringLiteral("m_%1_%2").arg(ext, mono_tone ? "mono" : "stereo");
        const QString wav = fixture(stem + ".src.wav", pcm);
        const QString path = dir.filePath(stem + "." + ext);
        QVERIFY(encode(wav, path, ext));

        const std::optional<Loudness> got = measure_loudness(path);
        QVERIFY(got);
        QCOMPARE(got->status, Loudness::Status::measured);
        // The mixer plays a mono WAV, FLAC, MP3 or Ogg on both channels at full level;
        // FFmpeg's mix-up of a mono M4A, AAC or WMA puts -3 dB on each.
        const bool mixer = ext == "wav" || ext == "flac" || ext == "mp3" || ext == "ogg";
        const bool lossless = ext == "wav" || ext == "flac";
        Pcm decoded;
        if (!lossless) QVERIFY(decode_with_ffmpeg(path, dir.filePath(stem + ".raw"), pcm.channels, decoded));
        const Loudness want = reference(lossless ? pcm : decoded, mixer, lossless);
        QVERIFY2(std::abs(got->lufs - want.lufs) <= tolerance_lu,
                 qPrintable(QStringLiteral("%1 LUFS, libebur128 says %2").arg(got->lufs).arg(want.lufs)));
        QVERIFY2(std::abs(got->true_peak_db - want.true_peak_db) <= tolerance_tp,
                 qPrintable(QStringLiteral("%1 dBTP, libebur128 says %2").arg(got->true_peak_db).arg(want.true_peak_db)));
    }

    void files_without_a_measure_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("silence") << pcm16_wav(RATE, 2, RATE * 2, [](qint64) { return 0.0; })
                                 << int(Loudness::Status::silent);
        QTest::newRow("not audio") << QByteArray(4096, 'x') << int(Loudness::Status::undecodable);
        QTest::newRow("empty") << QByteArray() << int(Loudness::Status::undecodable);
        QTest::newRow("header only") << pcm16_wav(RATE, 2, 0, [](qint64) { return 0.0; })
                                     << int(Loudness::Status::undecodable);
    }
    void files_without_a_measure() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".mp3");
        QVERIFY(write_file_bytes(path, bytes));
        const std::optional<Loudness> got = measure_loudness(path);
        QVERIFY(got);
        QCOMPARE(int(got->status), status);
        QCOMPARE(replay_gain_db(*got), 0.0);
    }

    // A decoder stuck on a file is cut off by its CPU time: no gain for it. A decoder
    // that keeps up its speed is not, however long the file (a tight first allowance
    // here stands for the ten seconds a three-hour track would outgrow).
    void cpu_time_cut_off_data() {
        QTest::addColumn<double>("min_speed");
        QTest::addColumn<int>("status");
        QTest::newRow("slower than any decoder") << 1e7 << int(Loudness::Status::undecodable);
        QTest::newRow("at decoding speed") << 5.0 << int(Loudness::Status::measured);
    }
    void cpu_time_cut_off() {
        QFETCH(double, min_speed);
        QFETCH(int, status);
        const QString path = dir.filePath("long.wav");
        if (!QFile::exists(path)) QVERIFY(write_file_bytes(path, wav_of(tone(2, 30.0, 440.0, 0.5))));
        const std::optional<Loudness> got = measure_loudness(path, nullptr, 0.05, min_speed);
        QVERIFY(got);
        QCOMPARE(int(got->status), status);
    }

    void cancel_gives_no_figure() {
        const QString path = fixture("cancelled.wav", tone(2, 5.0, 440.0, 0.5));
        std::atomic<bool> cancel{true};
        QVERIFY(!measure_loudness(path, &cancel));
    }

    void gain_rule_data() {
        QTest::addColumn<Loudness>("loudness");
        QTest::addColumn<double>("gain_db");
        QTest::newRow("loud") << Loudness::measured(-8.0, -3.0) << -10.0;
        QTest::newRow("quiet: not raised") << Loudness::measured(-23.0, -10.0) << 0.0;
        QTest::newRow("at the reference") << Loudness::measured(-18.0, -2.0) << 0.0;
        QTest::newRow("peak-limited") << Loudness::measured(-16.0, 2.0) << -3.0;
        QTest::newRow("quiet but peaking") << Loudness::measured(-20.0, 0.5) << -1.5;
        QTest::newRow("minus infinity") << Loudness::measured(-HUGE_VAL, -HUGE_VAL) << 0.0;
        QTest::newRow("NaN") << Loudness::measured(std::nan(""), 0.0) << 0.0;
        QTest::newRow("silent") << Loudness::silent() << 0.0;
        QTest::newRow("undecodable") << Loudness::undecodable() << 0.0;
    }
    void gain_rule() {
        QFETCH(Loudness, loudness);
        QFETCH(double, gain_db);
        QCOMPARE(replay_gain_db(loudness), gain_db);
    }

    void gain_text_data() {
        QTest::addColumn<double>("db");
        QTest::addColumn<QString>("text");
        QTest::newRow("gain") << -7.42 << QStringLiteral("ReplayGain \u22127.4 dB");
        QTest::newRow("none") << 0.0 << QStringLiteral("ReplayGain 0.0 dB");
        QTest::newRow("rounds to none") << -0.04 << QStringLiteral("ReplayGain 0.0 dB");
    }
    void gain_text() {
        QFETCH(double, db);
        QFETCH(QString, text);
        QCOMPARE(replay_gain_text(db), text);
        QCOMPARE(gain_factor(-6.0), std::pow(10.0, -0.3));
    }

    // Measured once; measured again only when the file changed.
    void cache_hit_and_change() {
        const QString a = fixture("c_a.wav", tone(2, 2.0, 440.0, 0.5));
        const QString b = fixture("c_b.wav", tone(2, 2.0, 440.0, 0.1));
        const QString file = dir.filePath("cache1/loudness.json");
        {
            LoudnessAnalyser an(std::make_shared<LoudnessCache>(file));
            an.schedule({a, b});
            QVERIFY(an.wait_idle(30000));
            QCOMPARE(an.measured(), 2);
        }
        QVERIFY(QFile::exists(file));
        {
            // The time is kept on the Unix epoch, readable and the same whatever library wrote it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const Json doc = Json::parse(f.readAll().toStdString());
            const std::int64_t ns = doc["tracks"][path_to_json(a)]["mtime_ns"].get<std::int64_t>();
            const qint64 ms = QFileInfo(a).lastModified().toMSecsSinceEpoch();
            QVERIFY2(std::llabs(ns / 1000000 - ms) <= 1, qPrintable(QString::number(ns)));
        }
        auto cache = std::make_shared<LoudnessCache>(file);
        QVERIFY(cache->load());
        QCOMPARE(cache->size(), size_t(2));
        const double before = cache->find_current(a)->lufs;
        {
            LoudnessAnalyser an(cache);
            an.schedule({a, b});
            QVERIFY(an.wait_idle(30000));
            QCOMPARE(an.measured(), 0);  // both from the cache

            // Same size, later time: measured again, and the new figure is kept.
            QVERIFY(write_file_bytes(a, wav_of(tone(2, 2.0, 440.0, 0.25))));
            touch_later(a);
            QVERIFY(!cache->find_current(a));
            an.schedule({a, b});
            QVERIFY(an.wait_idle(30000));
            QCOMPARE(an.measured(), 1);
        }
        QVERIFY(std::abs(cache->find_current(a)->lufs - (before - 6.02)) < 0.05);
    }

    void damaged_cache_is_rebuilt_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"tracks\": {");
        QTest::newRow("another version") << QByteArray(R"({"version": 99, "tracks": {}})");
        QTest::newRow("wrong types") << QByteArray(R"({"version": "1", "tracks": []})");
        QTest::newRow("a list") << QByteArray("[1, 2, 3]");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01", 4);
    }
    void damaged_cache_is_rebuilt() {
        QFETCH(QByteArray, content);
        const QString a = fixture("d_a.wav", tone(2, 1.0, 440.0, 0.5));
        const QString file = dir.filePath(QStringLiteral("d_%1/loudness.json").arg(QTest::currentDataTag()));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QVERIFY(write_file_bytes(file, content));
        auto cache = std::make_shared<LoudnessCache>(file);
        QVERIFY(!cache->load());
        QCOMPARE(cache->size(), size_t(0));
        {
            LoudnessAnalyser an(cache);
            an.schedule({a});
            QVERIFY(an.wait_idle(30000));
            QCOMPARE(an.measured(), 1);
        }
        LoudnessCache again(file);
        QVERIFY(again.load());
        QVERIFY(again.find_current(a));
    }

    // Entries of the right shape survive beside ones that are not.
    void cache_keeps_good_entries() {
        const QString a = fixture("k_a.wav", tone(2, 1.0, 440.0, 0.5));
        const std::optional<FileStamp> st = file_stamp(a);
        QVERIFY(st);
        const QString file = dir.filePath("keep/loudness.json");
        QDir().mkpath(QFileInfo(file).absolutePath());
        const QString text =
            QStringLiteral(R"({"version": 1, "tracks": {"%1": {"size": %2, "mtime_ns": %3, "status": "measured", "lufs": -9.5, "true_peak": -1.2},
                "/x.mp3": {"size": "big"}, "/y.mp3": {"size": 1, "mtime_ns": 2, "status": "odd"}}})")
                .arg(a)
                .arg(st->size)
                .arg(st->mtime_ns);
        QVERIFY(write_file_bytes(file, text.toUtf8()));
        LoudnessCache cache(file);
        QVERIFY(cache.load());
        QCOMPARE(cache.size(), size_t(1));
        QCOMPARE(cache.find_current(a)->lufs, -9.5);
        QVERIFY(cache.dirty());  // rewritten without the bad entries at the next save
    }

    // A new queue gives up a long file in hand at once.
    void new_queue_stops_the_file_in_hand() {
        const QString longer = fixture("s_long.wav", tone(2, 120.0, 440.0, 0.5));
        const QString shorter = fixture("s_short.wav", tone(2, 1.0, 440.0, 0.5));
        LoudnessAnalyser an(std::make_shared<LoudnessCache>(dir.filePath("stop/loudness.json")));
        an.schedule({longer});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        an.schedule({shorter});
        QVERIFY(an.wait_idle(30000));
        QVERIFY(an.cache()->find_current(shorter));
        QVERIFY(!an.cache()->find_current(longer));
    }
};


DJ_TEST_MAIN(TestLoudness)
#include "test_loudness.moc"
