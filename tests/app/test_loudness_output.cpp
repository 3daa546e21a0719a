#include "support/test_env.h"

#include "support/app_support.h"

#include "analysis/loudness.h"
#include "analysis/loudness_analyser.h"
#include "audio/audio_engine.h"
#include "audio/audio_test_support.h"
#include "audio/fade_curves.h"

#include <SDL_mixer.h>
#include <ebur128.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

// What reaches the output with loudness matching: SDL's `disk` driver writes every mixed
// buffer to a file, which is measured with libebur128 as the audience would hear it.

using namespace dj;
using namespace dj::test;

namespace {

constexpr int RATE = 44100;
constexpr double LOUD = 0.9;            // the loud track's amplitude
constexpr double QUIET = LOUD / 3.981;  // 12 dB lower

// A tone of whole periods per 1024 frames, so that every block's RMS is exact.
bool write_tone_file(const QString &path, int channels, double amplitude, double seconds) {
    return write_file_bytes(path, pcm16_wav(RATE, channels, qint64(seconds * RATE), [&](qint64 n) {
        return amplitude * std::sin(2.0 * std::numbers::pi * TONE_HZ * double(n) / RATE);
    }));
}

std::vector<std::int16_t> read_samples(const QString &file) {
    QFile f(file);
    std::vector<std::int16_t> s;
    if (!f.open(QIODevice::ReadOnly)) return s;
    const QByteArray bytes = f.readAll();
    s.resize(size_t(bytes.size() / 2));
    std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

// The stretches of sound in stereo samples, as [first, last) frames, split by silence of
// at least 0.1 s.
std::vector<std::pair<qint64, qint64>> sounding(const std::vector<std::int16_t> &s) {
    std::vector<std::pair<qint64, qint64>> out;
    const qint64 frames = qint64(s.size() / 2);
    qint64 start = -1, last = -1;
    for (qint64 n = 0; n < frames; ++n) {
        const bool loud = s[size_t(2 * n)] != 0 || s[size_t(2 * n + 1)] != 0;
        if (loud) {
            if (start < 0) start = n;
            last = n;
        } else if (start >= 0 && n - last > RATE / 10) {
            out.emplace_back(start, last + 1);
            start = -1;
        }
    }
    if (start >= 0) out.emplace_back(start, last + 1);
    return out;
}

double lufs_of(const std::vector<std::int16_t> &s, qint64 from, qint64 to) {
    ebur128_state *st = ebur128_init(2, RATE, EBUR128_MODE_I);
    ebur128_add_frames_short(st, s.data() + 2 * from, size_t(to - from));
    double l = 0;
    ebur128_loudness_global(st, &l);
    ebur128_destroy(&st);
    return l;
}

}  // namespace

class TestLoudnessOutput : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int run_no = 0;

    QString out_file() { return dir.filePath(QStringLiteral("out%1.raw").arg(++run_no)); }

private slots:
    void initTestCase() {
        QVERIFY(write_tone_file(dir.filePath("loud.wav"), 2, LOUD, 3.0));
        // Mono: the mixer plays it on both channels, and its measure must say so.
        QVERIFY(write_tone_file(dir.filePath("quiet.wav"), 1, QUIET, 3.0));
    }

    // Two heats 12 dB apart: with the switch on they reach the output equally loud, at
    // the reference level times the user's volume; with it off, 12 dB apart.
    void heats_reach_the_output_matched_data() {
        QTest::addColumn<bool>("replay_gain");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void heats_reach_the_output_matched() {
        QFETCH(bool, replay_gain);
        const QString out = out_file();
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
        Playlist list{TrackEntry::make_file(dir.filePath("loud.wav"), "loud"),
                      TrackEntry::make_file(dir.filePath("quiet.wav"), "quiet")};
        Json cfg = Json::object();
        cfg["replay_gain"] = replay_gain;
        cfg["volume"] = 0.85;
        cfg["fade_in_duration"] = 0.0;
        AppFixture f(list, cfg);
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        if (replay_gain) {
            app._schedule_loudness();
            QVERIFY(app._loudness && app._loudness->wait_idle(30000));
        }
        for (int i : {0, 1}) {
            app.current_idx = i;
            app._play();
            QVERIFY(app.engine->is_active());
            QTest::qWait(1000);
            app._stop();
            QTest::qWait(300);
        }
        const QString tooltip = app.lbl_bpm_np->toolTip();  // the quiet track's: its gain
        f.app.reset();  // closes the device: the file is complete

        const std::vector<std::int16_t> s = read_samples(out);
        const auto parts = sounding(s);
        QCOMPARE(parts.size(), size_t(2));
        const double loud = lufs_of(s, parts[0].first, parts[0].second);
        const double quiet = lufs_of(s, parts[1].first, parts[1].second);
        qInfo("output: %.2f and %.2f LUFS", loud, quiet);
        if (replay_gain) {
            QVERIFY2(std::abs(loud - quiet) <= 1.0, qPrintable(QString::number(loud - quiet)));
            const double want = LOUDNESS_REFERENCE_LUFS + 20 * std::log10(0.85);
            QVERIFY2(std::abs(loud - want) <= 1.0, qPrintable(QString::number(loud)));
            QVERIFY(tooltip.startsWith(QStringLiteral("ReplayGain \u2212")));
        } else {
            QVERIFY2(std::abs(loud - quiet - 12.0) <= 0.5, qPrintable(QString::number(loud - quiet)));
            QCOMPARE(tooltip, QString());
        }
    }

    // A track started before its measure plays at the user's volume to its end; its gain
    // applies from its next play. Turning the switch off applies from the next play too.
    void gain_is_fixed_when_a_track_starts() {
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out_file()));
        // A cache of its own: nothing measured by the tests before.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("fixed_cache")));
        Playlist list{TrackEntry::make_file(dir.filePath("loud.wav"), "loud")};
        Json cfg = Json::object();
        cfg["replay_gain"] = true;
        AppFixture f(list, cfg);
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();  // nothing measured yet
        QCOMPARE(app.engine->gain(), 1.0);
        QCOMPARE(app.lbl_bpm_np->toolTip(), QString());
        app._schedule_loudness();
        QVERIFY(app._loudness->wait_idle(30000));
        QTest::qWait(300);  // ticks run meanwhile
        QCOMPARE(app.engine->gain(), 1.0);
        const double want = gain_factor(*app._track_gain_db(dir.filePath("loud.wav")));
        QVERIFY(want < 0.5);
        app._play();
        QCOMPARE(app.engine->gain(), want);
        QVERIFY(app.lbl_bpm_np->toolTip().startsWith(QStringLiteral("ReplayGain \u2212")));
        QCOMPARE(app.lbl_track->toolTip(), app.lbl_bpm_np->toolTip());
        // A seek reloads the file at the same gain.
        app.engine->seek(dir.filePath("loud.wav"), 1.0);
        QCOMPARE(app.engine->gain(), want);

        Config off = app.cfg;
        off["replay_gain"] = false;
        app._apply_settings(off);
        QCOMPARE(app.engine->gain(), want);  // the track in hand keeps its level
        app._play();
        QCOMPARE(app.engine->gain(), 1.0);
        QCOMPARE(app.lbl_bpm_np->toolTip(), QString());
    }

    // The current track and the next file are measured first, then the rest in order.
    void current_and_next_first() {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath("order_cache")));
        Playlist list;
        for (int i = 0; i < 5; ++i) {
            const QString p = dir.filePath(QStringLiteral("o%1.wav").arg(i));
            QVERIFY(write_tone_file(p, 2, 0.5, 0.5));
            list.push_back(TrackEntry::make_file(p, QStringLiteral("o%1").arg(i)));
        }
        list.insert(list.begin() + 3, TrackEntry::make_folder(dir.filePath("sub"), "sub"));  // skipped over
        Json cfg = Json::object();
        cfg["replay_gain"] = true;
        AppFixture f(list, cfg);
        DJApp &app = *f;
        app.current_idx = 2;
        std::mutex m;
        QStringList order;
        app._loudness_analyser().set_observer([&](const QString &path, const Loudness &) {
            std::lock_guard lk(m);
            order << QFileInfo(path).baseName();
        });
        app._schedule_loudness();
        QVERIFY(app._loudness->wait_idle(30000));
        std::lock_guard lk(m);
        QCOMPARE(order, QStringList({"o2", "o3", "o0", "o1", "o4"}));
    }

    // The fade-out of a matched track runs its curve down from the matched level: each
    // buffer mixed during the fade sounds at the matched level times the curve at the
    // moment it was mixed. A loaded machine can hold the fade thread up, so a run is
    // tried again from fresh before it counts as failed.
    void fade_runs_from_the_matched_level() {
        const QString path = dir.filePath("loud.wav");
        const std::optional<Loudness> measured = measure_loudness(path);
        QVERIFY(measured && measured->status == Loudness::Status::measured);
        const double gain = gain_factor(replay_gain_db(*measured));
        QVERIFY(gain < 0.3);  // a real cut, far from the unmatched level
        const double volume = 0.85, duration = 1.5;
        const double matched = LOUD * 32767.0 / std::numbers::sqrt2 * volume * gain;
        QString why;
        for (int attempt = 0; attempt < 3; ++attempt) {
            DiskRecording rec(out_file(), test_config(volume));
            QVERIFY(rec.engine().ready());
            QVERIFY(rec.engine().play(path, 0.0, false, gain));
            QTest::qWait(500);
            const auto t0 = AudioEngine::Clock::now();
            rec.engine().fade_out(duration, "linear");
            QTest::qWait(int(duration * 1000) + 400);
            rec.finish();
            why.clear();
            const qint64 first = rec.first_block_after(t0);
            if (first < 2 || !rec.consistent()) {
                why = QStringLiteral("recording incomplete");
                continue;
            }
            // Before the fade: the matched level. The mixer rounds every level to one of
            // its 128 volume steps, a step being `q` of the matched level.
            const double q = 1.0 / (MIX_MAX_VOLUME * volume * gain);
            const double before = rec.block_rms(first - 2) / matched;
            if (std::abs(before - 1.0) > 0.6 * q + 0.01) why = QStringLiteral("before the fade: %1 of matched").arg(before);
            int checked = 0;
            for (qint64 k = first; k < rec.blocks() && why.isEmpty(); ++k) {
                AudioEngine::Clock::time_point when;
                if (!rec.block_mixed(k, when)) continue;
                const double t = std::chrono::duration<double>(when - t0).count() / duration;
                if (t >= 0.97) break;
                const double got = rec.block_rms(k) / matched;
                // The step due when the buffer was mixed, allowing the thread 60 ms late.
                const double hi = fade_gain("linear", std::max(0.0, t - 0.03)) + 0.6 * q + 0.01;
                const double lo = fade_gain("linear", std::min(1.0, t + 0.01)) - 0.6 * q - 0.01;
                if (got > hi || got < lo)
                    why = QStringLiteral("at %1 of the fade: %2 of matched, curve %3").arg(t).arg(got).arg(1 - t);
                ++checked;
            }
            if (why.isEmpty() && checked < 10) why = QStringLiteral("only %1 buffers in the fade").arg(checked);
            if (why.isEmpty()) return;
            qInfo("attempt %d: %s", attempt + 1, qPrintable(why));
        }
        QFAIL(qPrintable(why));
    }
};

// SDL picks its driver when its audio starts, so the driver is chosen before anything.
int main(int argc, char **argv) {
    qputenv("SDL_AUDIODRIVER", "disk");
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestLoudnessOutput tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_loudness_output.moc"
