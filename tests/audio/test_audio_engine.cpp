#include "support/test_env.h"

#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "audio/level_meter.h"
#include "support/native_names.h"

#include <SDL_mixer.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <numbers>
#include <numeric>

using namespace dj;
using namespace dj::test;
using Clock = AudioEngine::Clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

QString home_file(const char *name) { return fresh_home().filePath(QString::fromUtf8(name)); }

int mixer_volume() { return Mix_VolumeMusic(-1); }

// Polls the engine for the end of its stream, keeping the first answer: the engine says it
// once, and QTRY_* evaluates its condition once more after it held.
bool latch_end(AudioEngine &eng, std::optional<double> &reached) {
    if (!reached) reached = eng.poll_end();
    return reached.has_value();
}

// The stretch of the test's clock during which an engine call ran. The engine takes its
// own time stamps inside the call, so whatever the machine's load, the engine clock read
// later lies between bounds computed from these stretches; no slack is needed but the
// rounding of a double.
struct Span {
    Clock::time_point from, to;
};
template <class F>
Span timed(F &&call) {
    Span s;
    s.from = Clock::now();
    call();
    s.to = Clock::now();
    return s;
}
double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Played time [lo, hi] in seconds, summed over stretches that began inside one call and
// ended inside another.
struct Played {
    double lo = 0.0, hi = 0.0;
    void add(const Span &began, const Span &ended) {
        lo += secs(ended.from - began.to);
        hi += secs(ended.to - began.from);
    }
};

// Empty when the engine clock, read now, equals `base` + `played` + the time since the
// call `running_since` started the current stretch; else what was read and expected.
QString clock_error(const AudioEngine &eng, double base, const Span &running_since, Played played = {}) {
    const Clock::time_point r0 = Clock::now();
    const double pos = eng.get_pos();
    const Clock::time_point r1 = Clock::now();
    const double lo = base + played.lo + secs(r0 - running_since.to) - 1e-6;
    const double hi = base + played.hi + secs(r1 - running_since.from) + 1e-6;
    if (pos >= lo && pos <= hi) return {};
    return QString("position %1 outside [%2, %3]").arg(pos, 0, 'f', 6).arg(lo, 0, 'f', 6).arg(hi, 0, 'f', 6);
}
#define QVERIFY_CLOCK(...)                                 \
    do {                                                   \
        const QString err_ = clock_error(__VA_ARGS__);     \
        QVERIFY2(err_.isEmpty(), qPrintable(err_));        \
    } while (false)

}  // namespace

class TestAudioEngine : public QObject {
    Q_OBJECT

    QString _tone;       // 40 s of tone
    QString _short;      // 1 s of tone
    QString _late_tone;  // 20 s of silence, then 10 s of tone

private slots:
    void initTestCase() {
        QVERIFY(audio_output_available());
        _tone = home_file("tone40.wav");
        _short = home_file("tone1.wav");
        _late_tone = home_file("late_tone.wav");
        QVERIFY(write_tone_wav(_tone, 40.0));
        QVERIFY(write_tone_wav(_short, 1.0));
        QVERIFY(write_tone_wav(_late_tone, 10.0, 20.0));
    }

    void opens_ready_with_record_volume() {
        AudioEngine eng(test_config(0.6));
        QVERIFY(eng.ready());
        QCOMPARE(eng.volume(), 0.6);
        QVERIFY(!eng.is_active());
        QVERIFY(!eng.is_paused());
        QCOMPARE(eng.get_pos(), 0.0);
        int freq = 0, channels = 0;
        Uint16 format = 0;
        QVERIFY(Mix_QuerySpec(&freq, &format, &channels) != 0);
        QCOMPARE(freq, 44100);
        QCOMPARE(format, Uint16(AUDIO_S16SYS));
        QCOMPARE(channels, 2);

        Config no_volume = test_config();
        no_volume.erase("volume");
        AudioEngine eng2(no_volume);
        QCOMPARE(eng2.volume(), 0.85);
    }

    void play_start_position_runs_on_engine_clock() {
        AudioEngine eng(test_config());
        bool ok = false;
        const Span started = timed([&] { ok = eng.play(_tone, 30.0); });
        QVERIFY(ok);
        QVERIFY(eng.get_pos() >= 30.0);
        QVERIFY_CLOCK(eng, 30.0, started);
        QVERIFY(eng.is_active());
        QVERIFY(!eng.is_paused());
        QCOMPARE(Mix_PlayingMusic(), 1);
        QCOMPARE(mixer_volume(), 109);  // 0.85 of full volume

        QTest::qWait(1000);
        QVERIFY(eng.get_pos() >= 31.0);
        QVERIFY_CLOCK(eng, 30.0, started);
    }

    void pause_cycles_accumulate_played_time() {
        AudioEngine eng(test_config());
        bool ok = false;
        Span running = timed([&] { ok = eng.play(_tone); });
        QVERIFY(ok);
        Played played;
        for (int cycle = 0; cycle < 2; ++cycle) {
            QTest::qWait(300);
            const Span paused = timed([&] { eng.pause(); });
            played.add(running, paused);
            QVERIFY(eng.is_paused());
            QVERIFY(eng.is_active());
            const double at_pause = eng.get_pos();
            QVERIFY2(at_pause >= played.lo - 1e-6 && at_pause <= played.hi + 1e-6, qPrintable(QString::number(at_pause)));
            QVERIFY(at_pause >= 0.3 * (cycle + 1));
            QTest::qWait(400);
            QCOMPARE(eng.get_pos(), at_pause);  // paused time is not counted
            running = timed([&] { eng.pause(); });
            QVERIFY(!eng.is_paused());
        }
        QTest::qWait(200);
        QVERIFY_CLOCK(eng, 0.0, running, played);
    }

    void seek_keeps_playing_or_pauses_at_target_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("plays_on");
        QTest::newRow("while playing") << "play" << true;
        QTest::newRow("while paused") << "pause" << false;
        QTest::newRow("after load_only") << "load_only" << false;
        QTest::newRow("after stop") << "stop" << false;
        QTest::newRow("fresh engine") << "none" << false;
    }
    void seek_keeps_playing_or_pauses_at_target() {
        QFETCH(QString, before);
        QFETCH(bool, plays_on);
        AudioEngine eng(test_config());
        if (before != "none" && before != "load_only") QVERIFY(eng.play(_tone, 3.0));
        if (before == "pause") eng.pause();
        if (before == "stop") eng.stop();
        if (before == "load_only") QVERIFY(eng.load_only(_tone));
        QTest::qWait(100);

        const Span sought = timed([&] { eng.seek(_tone, 12.5); });
        QVERIFY(eng.is_active());
        QCOMPARE(eng.is_paused(), !plays_on);
        if (plays_on) {
            QVERIFY_CLOCK(eng, 12.5, sought);
            QCOMPARE(Mix_PlayingMusic(), 1);
            QTest::qWait(300);
            QVERIFY(eng.get_pos() >= 12.8);
            QVERIFY_CLOCK(eng, 12.5, sought);
            return;
        }
        QCOMPARE(eng.get_pos(), 12.5);
        QCOMPARE(Mix_PlayingMusic(), 0);  // loaded, not started
        QTest::qWait(200);
        QCOMPARE(eng.get_pos(), 12.5);

        const Span resumed = timed([&] { eng.pause(); });  // resume starts the stream at the target
        QVERIFY(!eng.is_paused());
        QCOMPARE(Mix_PlayingMusic(), 1);
        QTest::qWait(300);
        QVERIFY_CLOCK(eng, 12.5, resumed);
    }

    void stop_resets_the_clock() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone, 5.0));
        QTest::qWait(100);
        eng.stop();
        QCOMPARE(eng.get_pos(), 0.0);
        QVERIFY(!eng.is_active());
        QVERIFY(!eng.is_paused());
        QCOMPARE(Mix_PlayingMusic(), 0);
        eng.pause();  // nothing to pause
        QVERIFY(!eng.is_paused());
        QVERIFY(!eng.is_active());
    }

    void load_only_leaves_engine_idle() {
        AudioEngine eng(test_config(0.5));
        QVERIFY(eng.play(_tone, 2.0));
        QVERIFY(eng.load_only(_short));
        QVERIFY(!eng.is_active());
        QVERIFY(!eng.is_paused());
        QCOMPARE(eng.get_pos(), 0.0);
        QCOMPARE(Mix_PlayingMusic(), 0);
    }

    // A stream that runs out by itself is noticed by the first poll after it, once; the
    // engine is then idle and says where the track got to. Files cut short end at their
    // data, whatever their header states; the mixer's own decoders and FFmpeg's (.m4a)
    // alike.
    void stream_that_runs_out_is_noticed_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("stated");  // the length the file states
        QTest::addColumn<double>("kept");    // where its data ends
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("slack");   // how far from `kept` the cut may land
        QTest::newRow("whole wav") << "wav" << 3.0 << 3.0 << 1.5 << 0.0;
        QTest::newRow("wav cut short") << "wav" << 180.0 << 54.0 << 52.5 << 0.0;
        QTest::newRow("flac cut short") << "flac" << 180.0 << 54.0 << 52.0 << 1.0;
        QTest::newRow("mp3 cut short") << "mp3" << 180.0 << 54.0 << 52.0 << 1.0;
        QTest::newRow("m4a cut short") << "m4a" << 180.0 << 54.0 << 52.0 << 1.0;
    }
    void stream_that_runs_out_is_noticed() {
        QFETCH(QString, format);
        QFETCH(double, stated);
        QFETCH(double, kept);
        QFETCH(double, start);
        QFETCH(double, slack);
        const QString path = home_file("cut.") + format;
        QVERIFY(write_cut_short(path, format, stated, kept));
        AudioEngine eng(test_config());
        QVERIFY(eng.play(path, start));
        QVERIFY(!eng.poll_end());
        double level = 0.0;
        for (int i = 0; i < 5; ++i) level = eng.get_vu();
        QVERIFY(level > 0.3);
        std::optional<double> reached;
        QTRY_VERIFY_WITH_TIMEOUT(latch_end(eng, reached), 20000);
        QVERIFY(!eng.is_active());
        QCOMPARE(eng.get_pos(), 0.0);
        QCOMPARE(eng.get_vu(), 0.0);  // silent at once, not falling from the music's level
        // The mixer runs out a buffer (0.09 s) before the listener hears the end; a
        // loaded machine only makes it later.
        QVERIFY2(*reached > kept - slack - 0.5 && *reached < kept + slack + 1.0, qPrintable(QString::number(*reached)));
        QVERIFY(!eng.poll_end());  // said once
        QCOMPARE(Mix_PlayingMusic(), 0);
        QVERIFY(eng.play(path, start));  // and the file plays again as any other
        QVERIFY(eng.is_active());
        eng.stop();
        QVERIFY(!eng.poll_end());
    }

    // Only the file's own end counts: not a pause held over it, not a halt of the
    // engine's (a stop, a completed fade), not a mixer closed behind the engine's back.
    void halts_are_not_ends_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("paused over the end") << "pause";
        QTest::newRow("stopped") << "stop";
        QTest::newRow("faded out") << "fade";
        QTest::newRow("mixer closed") << "close";
    }
    void halts_are_not_ends() {
        QFETCH(QString, how);
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_short, 0.5));
        if (how == "pause") eng.pause();
        if (how == "stop") eng.stop();
        if (how == "fade") eng.fade_out(0.2);
        if (how == "close") Mix_CloseAudio();
        QTest::qWait(1200);  // past the end the file would have reached
        QVERIFY(!eng.poll_end());
        if (how == "pause") {
            QVERIFY(eng.is_active() && eng.is_paused());
            eng.pause();  // goes on, and its end then counts
            std::optional<double> reached;
            QTRY_VERIFY_WITH_TIMEOUT(latch_end(eng, reached), 5000);
            QVERIFY2(*reached > 0.5 && *reached < 2.0, qPrintable(QString::number(*reached)));
        }
        if (how == "close") {
            QVERIFY(eng.is_active());  // the watchdog's business
            QVERIFY(eng.emergency_reinit(test_config()));
        }
        eng.stop();
    }

    // A file that runs out during its fade: the fade is over with it, without its
    // callback (the caller ends the track), and the user's volume is back on the mixer.
    void stream_that_runs_out_while_fading() {
        const QString path = home_file("cut_fading.wav");
        QVERIFY(write_cut_short(path, "wav", 30.0, 3.0));
        AudioEngine eng(test_config(0.6));
        QVERIFY(eng.play(path, 2.0));
        std::atomic<int> done{0};
        eng.fade_out(10.0, "linear", [&] { ++done; });
        QVERIFY(eng._is_fading());
        std::optional<double> reached;
        QTRY_VERIFY_WITH_TIMEOUT(latch_end(eng, reached), 10000);
        QVERIFY(!eng._is_fading());
        QVERIFY(!eng.is_active());
        QCOMPARE(mixer_volume(), int(std::lround(0.6 * MIX_MAX_VOLUME)));
        QTest::qWait(300);
        QCOMPARE(done.load(), 0);
    }

    // The mixer opens the file by the name's own bytes, whatever they are.
    void plays_names_that_are_not_text_data() {
        QTest::addColumn<QByteArray>("bytes");
        for (const auto &c : awkward_names()) QTest::newRow(c.tag) << c.bytes;
    }
    void plays_names_that_are_not_text() {
        QFETCH(QByteArray, bytes);
        ByteNamedDir dir;
        QVERIFY(dir.valid());
        DJ_NEED_BYTE_NAMES(dir);
        const QByteArray raw = dir.native(bytes + ".wav");
        const auto tone = [](qint64 n) { return 0.3 * std::sin(0.06 * double(n)); };
        QVERIFY(write_native_file(raw, pcm16_wav(44100, 2, 2 * 44100, tone)));
        const QString path = path_from_native(raw);
        AudioEngine eng(test_config());
        QVERIFY(eng.play(path));
        QVERIFY(eng.is_active());
        QCOMPARE(Mix_PlayingMusic(), 1);
        eng.seek(path, 1.0);
        QVERIFY(eng.get_pos() >= 1.0);
        QCOMPARE(Mix_PlayingMusic(), 1);
        QVERIFY(eng.load_only(path));
        eng.stop();
    }

    void set_volume_clamps_data() {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("mixer");
        QTest::newRow("above one") << 1.7 << 1.0 << 128;
        QTest::newRow("below zero") << -0.2 << 0.0 << 0;
        QTest::newRow("half") << 0.5 << 0.5 << 64;
        QTest::newRow("default level") << 0.85 << 0.85 << 109;
        QTest::newRow("not a number") << std::nan("") << 0.0 << 0;
    }
    void set_volume_clamps() {
        QFETCH(double, given);
        QFETCH(double, stored);
        QFETCH(int, mixer);
        AudioEngine eng(test_config(0.3));
        eng.set_volume(given);
        QCOMPARE(eng.volume(), stored);
        QCOMPARE(mixer_volume(), mixer);
        QVERIFY(eng.play(_tone));  // play applies the stored volume, too
        QCOMPARE(mixer_volume(), mixer);
    }

    void unreadable_files_are_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: do not create the file
        QTest::newRow("missing") << "missing.wav" << QByteArray();
        QTest::newRow("garbage wav") << "garbage.wav" << QByteArray(5000, '\x5a');
        QTest::newRow("empty file") << "empty.wav" << QByteArray("\0", 0);
        QTest::newRow("text as ogg") << "notes.ogg" << QByteArray("just some text\n");
        QTest::newRow("text as flac") << "notes.flac" << QByteArray("fLaC but not really");
        QTest::newRow("truncated RIFF") << "short.wav" << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16);
        QTest::newRow("empty path") << "" << QByteArray();
    }
    void unreadable_files_are_refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = name.isEmpty() ? QString() : home_file(qPrintable(name));
        if (!name.isEmpty() && (content.size() || name == "empty.wav")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone, 4.0));
        QTest::qWait(50);
        const double before = eng.get_pos();

        StdoutCapture out(home_file("stdout.txt"));
        QVERIFY(!eng.play(path));
        QVERIFY(!eng.load_only(path));
        eng.seek(path, 9.0);
        const QStringList lines = out.text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("[Audio] play: ") && lines[0].size() > 14, qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("[Audio] load: ") && lines[1].size() > 14, qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith("[Audio] seek: ") && lines[2].size() > 14, qPrintable(lines[2]));

        // The old stream is gone, but the flags and the clock keep their earlier values.
        QCOMPARE(Mix_PlayingMusic(), 0);
        QVERIFY(eng.is_active());
        QVERIFY(!eng.is_paused());
        QVERIFY(eng.get_pos() > before);
        // And the engine still plays a good file afterwards.
        QVERIFY(eng.play(_tone));
        QCOMPARE(Mix_PlayingMusic(), 1);
    }

    // A seek that cannot reopen the file (it vanished, or no longer reads) leaves the
    // track sounding where it was, playing or paused, and its fade running.
    void failed_seek_keeps_the_stream_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("playing") << "playing";
        QTest::newRow("paused") << "paused";
        QTest::newRow("fading") << "fading";
    }
    void failed_seek_keeps_the_stream() {
        QFETCH(QString, state);
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone, 2.0));
        if (state == "paused") eng.pause();
        if (state == "fading") eng.fade_out(5.0, "linear");
        const double before = eng.get_pos();
        StdoutCapture out(home_file("stdout.txt"));
        QVERIFY(!eng.seek(home_file("gone.wav"), 9.0));
        const QString said = out.text();
        QVERIFY2(said.startsWith("[Audio] seek: ") && said.size() > 15, qPrintable(said));
        QCOMPARE(Mix_PlayingMusic(), 1);
        QVERIFY(eng.is_active());
        QCOMPARE(eng.is_paused(), state == "paused");
        QCOMPARE(Mix_PausedMusic() == 1, state == "paused");
        QCOMPARE(eng._is_fading(), state == "fading");
        QVERIFY(eng.get_pos() >= before && eng.get_pos() < 8.0);
        eng.stop();
    }

    // A seek whose new stream opens but will not start at the target (the file was
    // replaced by a shorter one) has halted the old one already: the engine is idle,
    // not "playing" over silence, and a running fade is gone without its callback.
    void failed_seek_start_leaves_the_engine_idle_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("playing") << "playing";
        QTest::newRow("fading") << "fading";
    }
    void failed_seek_start_leaves_the_engine_idle() {
        QFETCH(QString, state);
        const QString path = home_file("shrinks.wav");
        QVERIFY(write_tone_wav(path, 30.0));
        AudioEngine eng(test_config());
        QVERIFY(eng.play(path, 2.0));
        std::atomic<bool> called{false};
        if (state == "fading") eng.fade_out(5.0, "linear", [&called] { called = true; });
        QVERIFY(write_tone_wav(path, 2.0));
        StdoutCapture out(home_file("stdout.txt"));
        QVERIFY(!eng.seek(path, 20.0));
        const QString said = out.text();
        QVERIFY2(said.startsWith("[Audio] seek: ") && said.size() > 15, qPrintable(said));
        QCOMPARE(Mix_PlayingMusic(), 0);
        QVERIFY(!eng.is_active());
        QVERIFY(!eng._is_fading());
        QCOMPARE(eng.get_pos(), 0.0);
        QTest::qWait(300);
        QVERIFY(!called);
        // And it plays again afterwards.
        QVERIFY(eng.play(_tone));
        QCOMPARE(Mix_PlayingMusic(), 1);
        eng.stop();
    }

    void engine_that_cannot_open_does_nothing() {
        std::unique_ptr<AudioEngine> eng;
        QString said;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(home_file("stdout_closed.txt"));
            eng = std::make_unique<AudioEngine>(test_config());
            said = out.text();
        }
        QVERIFY2(said.startsWith("[Audio] ") && said.trimmed().size() > 8, qPrintable(said));
        QVERIFY(!eng->ready());
        QVERIFY(!eng->play(_tone, 3.0));
        QVERIFY(!eng->load_only(_tone));
        eng->seek(_tone, 3.0);
        eng->pause();
        eng->stop();
        QVERIFY(!eng->is_active());
        QVERIFY(!eng->is_paused());
        QCOMPARE(eng->get_pos(), 0.0);
        eng->set_volume(0.4);
        QCOMPARE(eng->volume(), 0.4);

        // A fade on a closed mixer ends without a word and without its callback.
        std::atomic<int> calls{0};
        eng->fade_out(0.2, "linear", [&] { ++calls; });
        QTRY_VERIFY_WITH_TIMEOUT(!eng->_is_fading(), 2000);
        QTest::qWait(300);
        QCOMPARE(calls.load(), 0);

        // Once the driver is back, a re-open makes it usable.
        QVERIFY(eng->reinit(test_config()));
        QVERIFY(eng->ready());
        QVERIFY(eng->play(_tone));
        QVERIFY(eng->is_active());
    }

    void failed_reinit_leaves_engine_closed() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone, 1.0));
        Config other = test_config();
        other["sample_rate"] = 22050;
        bool ok = true;
        QString said;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(home_file("stdout_reinit.txt"));
            ok = eng.reinit(other);
            said = out.text();
        }
        QVERIFY(!ok);
        QVERIFY2(said.startsWith("[Audio] reinit: ") && said.trimmed().size() > 16, qPrintable(said));
        QVERIFY(!eng.ready());
        QVERIFY(!eng.is_active());
        QCOMPARE(eng.get_pos(), 0.0);
        QVERIFY(!eng.play(_tone));
        QCOMPARE(eng.config()["sample_rate"], 22050);  // the new record is kept all the same
    }

    void reinit_reopens_with_new_settings() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone, 1.0));
        Config other = test_config();
        other["sample_rate"] = 48000.0;  // stored as a fractional number, used as an integer
        other["buffer_size"] = 1024;
        QVERIFY(eng.reinit(other));
        QVERIFY(eng.ready());
        QVERIFY(!eng.is_active());  // playback was stopped
        int freq = 0;
        QVERIFY(Mix_QuerySpec(&freq, nullptr, nullptr) != 0);
        QCOMPARE(freq, 48000);
        QCOMPARE(eng.config()["buffer_size"], 1024);
        bool ok = false;
        const Span started = timed([&] { ok = eng.play(_tone, 2.0); });
        QVERIFY(ok);
        QVERIFY_CLOCK(eng, 2.0, started);
    }

    void close_is_final_and_repeatable() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone));
        eng.close();
        QVERIFY(!eng.ready());
        QVERIFY(!eng.is_active());
        QCOMPARE(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);  // the mixer is closed
        eng.close();
        QVERIFY(!eng.play(_tone));
    }

    // --- level meter and watchdog --------------------------------------------------

    // The simulated level call by call. A negative volume is a call while stopped or
    // paused. Expected values worked out by hand from the rule; at t = 0 the beat is
    // v × (0.65 + 0.35 sin 0.3) = v × 0.753432; at t = 52.8342 both sines are within
    // 2e-5 of 1, so the beat is 1.2 v.
    void level_rule_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QList<double>>("volumes");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("z");
        QTest::addColumn<QList<double>>("levels");
        const QList<double> idle10(10, -1.0);
        QTest::newRow("stopped: 1.0 to 0 in 9 calls, stays 0")
            << 1.0 << idle10 << 0.0 << 0.0
            << QList<double>{0.88, 0.76, 0.64, 0.52, 0.40, 0.28, 0.16, 0.04, 0.0, 0.0};
        QTest::newRow("paused from 0.5") << 0.5 << QList<double>(6, -1.0) << 0.0 << 0.0
                                         << QList<double>{0.38, 0.26, 0.14, 0.02, 0.0, 0.0};
        QTest::newRow("volume 0: target 0 whatever the noise, a quarter less per call")
            << 0.8 << QList<double>{0.0, 0.0, 0.0} << 0.0 << 3.0 << QList<double>{0.6, 0.45, 0.3375};
        QTest::newRow("beat 1.02 at volume 0.85 clamped to 1")
            << 0.0 << QList<double>{0.85, 0.85, 0.85} << 52.8342 << 0.0 << QList<double>{0.75, 0.9375, 0.984375};
        QTest::newRow("noise clamped at 1") << 0.0 << QList<double>{1.0} << 0.0 << 10.0 << QList<double>{0.75};
        QTest::newRow("noise clamped at 0") << 0.4 << QList<double>{0.5} << 0.0 << -1000.0 << QList<double>{0.3};
        QTest::newRow("noise is z x 0.06 x volume")
            << 0.0 << QList<double>{0.5} << 0.0 << 1.0 << QList<double>{0.305037027};
        QTest::newRow("attack three quarters, release one quarter")
            << 0.2 << QList<double>{1.0, 0.2, 0.2} << 0.0 << 0.0
            << QList<double>{0.615074054, 0.498977144, 0.411904462};
        QTest::newRow("fade-out down to 0, then idle")
            << 0.6 << QList<double>{0.8, 0.6, 0.4, 0.2, 0.0, -1.0, -1.0, -1.0} << 0.0 << 0.0
            << QList<double>{0.602059243, 0.564559243, 0.49876264, 0.411743583, 0.308807688, 0.188807688,
                             0.068807688, 0.0};
    }
    void level_rule() {
        QFETCH(double, start);
        QFETCH(QList<double>, volumes);
        QFETCH(double, t);
        QFETCH(double, z);
        QFETCH(QList<double>, levels);
        QCOMPARE(volumes.size(), levels.size());
        double level = start;
        for (qsizetype i = 0; i < volumes.size(); ++i) {
            level = volumes[i] < 0 ? vu_idle_step(level) : vu_follow(level, vu_target(volumes[i], t, z));
            QVERIFY2(std::abs(level - levels[i]) < 1e-8,
                     qPrintable(QString("call %1: %2, expected %3").arg(i + 1).arg(level, 0, 'f', 9).arg(levels[i], 0, 'f', 9)));
        }
    }

    // get_vu reads the mixer's volume, not the user's, and falls while paused or stopped.
    void level_follows_the_mixer() {
        AudioEngine eng(test_config(0.85));
        QVERIFY(eng.ready());
        QCOMPARE(eng.get_vu(), 0.0);  // idle from the start
        QVERIFY(eng.play(_tone));
        double level = 0.0;
        for (int i = 0; i < 5; ++i) level = eng.get_vu();
        // Beat at least 0.65 v; six standard deviations of noise below that still leaves it lit.
        QVERIFY2(level > 0.85 * (0.65 - 6 * 0.06) && level <= 1.0, qPrintable(QString::number(level)));
        Mix_VolumeMusic(0);  // as a fade-out's last step leaves it
        for (int i = 0; i < 3; ++i) {
            const double next = eng.get_vu();
            QVERIFY2(std::abs(next - level * 0.75) < 1e-12, qPrintable(QString("%1 after %2").arg(next).arg(level)));
            level = next;
        }
        eng.pause();
        for (int i = 0; i < 2; ++i) {
            const double next = eng.get_vu();
            QVERIFY(std::abs(next - std::max(0.0, level - 0.12)) < 1e-12);
            level = next;
        }
        eng.pause();
        eng.set_volume(1.0);
        const double resumed = eng.get_vu();
        QVERIFY2(resumed > level, qPrintable(QString("%1 after %2").arg(resumed).arg(level)));
        eng.stop();
        for (int i = 0; i < 8; ++i) QVERIFY(eng.get_vu() > 0.0 || resumed <= 0.12 * (i + 1));
        QCOMPARE(eng.get_vu(), 0.0);  // at most 9 calls from any level
    }

    // The noise differs from call to call and its spread is 0.06 × volume.
    void level_noise_is_normal() {
        constexpr int N = 20000;
        double sum = 0.0, sq = 0.0;
        for (int i = 0; i < N; ++i) {
            const double z = vu_noise_draw();
            sum += z;
            sq += z * z;
        }
        const double mean = sum / N, sd = std::sqrt(sq / N - mean * mean);
        // Five standard errors: the mean's is 1/sqrt(N) = 0.007, the spread's 0.005.
        QVERIFY2(std::abs(mean) < 0.035, qPrintable(QString::number(mean)));
        QVERIFY2(std::abs(sd - 1.0) < 0.025, qPrintable(QString::number(sd)));
    }

    void health_check_and_emergency_reopen() {
        AudioEngine eng(test_config(0.7));
        QVERIFY(eng.health_check());
        QVERIFY(eng.play(_tone, 1.0));
        QVERIFY(eng.health_check());
        Mix_CloseAudio();  // the mixer goes away behind the engine's back
        QVERIFY(eng.ready());
        QVERIFY(!eng.health_check());

        Config other = test_config(0.7);
        other["sample_rate"] = 22050;
        other["buffer_size"] = 1024;
        const Clock::time_point t0 = Clock::now();
        QVERIFY(eng.emergency_reinit(other));
        QVERIFY(seconds_since(t0) >= 0.2);
        QVERIFY(eng.ready());
        QVERIFY(eng.health_check());
        int freq = 0;
        QVERIFY(Mix_QuerySpec(&freq, nullptr, nullptr) != 0);
        QCOMPARE(freq, 22050);
        // The track goes on where the clock stands, at the user's volume.
        QVERIFY(eng.is_active());
        QVERIFY(eng.get_pos() > 1.2);
        QCOMPARE(Mix_PlayingMusic(), 1);
        QCOMPARE(mixer_volume(), int(std::lround(0.7 * MIX_MAX_VOLUME)));
        QVERIFY(!eng.poll_end());
        // And playing again works on the new mixer.
        QVERIFY(eng.play(_tone));
        QCOMPARE(Mix_PlayingMusic(), 1);
        eng.stop();
        QVERIFY(eng.health_check());
    }

    // A fade running when the mixer goes away goes on after the re-open from the step
    // its start time says is due, or, when its time is up by then, completes at once; a
    // re-open that fails completes it too. Each way its callback runs once.
    void emergency_reopen_carries_a_fade_on_data() {
        QTest::addColumn<double>("fade");     // fade length, s
        QTest::addColumn<int>("wait_ms");     // with the mixer closed, before the re-open
        QTest::addColumn<bool>("reopens");
        QTest::addColumn<bool>("goes_on");    // still fading right after the re-open
        QTest::newRow("fade under way") << 3.0 << 0 << true << true;
        QTest::newRow("fade time up") << 0.5 << 900 << true << false;
        QTest::newRow("re-open fails") << 3.0 << 0 << false << false;
    }
    void emergency_reopen_carries_a_fade_on() {
        QFETCH(double, fade);
        QFETCH(int, wait_ms);
        QFETCH(bool, reopens);
        QFETCH(bool, goes_on);
        AudioEngine eng(test_config(0.8));
        QVERIFY(eng.play(_tone, 5.0));
        std::atomic<int> done{0};
        eng.fade_out(fade, "linear", [&] { ++done; });
        QTest::qWait(200);
        Mix_CloseAudio();  // the fade finds the mixer gone at its next step
        QTest::qWait(wait_ms + 100);
        QCOMPARE(done.load(), 0);
        bool ok = false;
        {
            std::optional<ScopedEnv> driver;
            if (!reopens) driver.emplace("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(home_file("stdout_fade_reopen.txt"));
            ok = eng.emergency_reinit(test_config(0.8));
        }
        QCOMPARE(ok, reopens);
        if (goes_on) {
            QVERIFY(eng._is_fading());
            QCOMPARE(Mix_PlayingMusic(), 1);
            const int v = mixer_volume();  // where the curve stands, not back at full
            QVERIFY2(v > 0 && v < int(std::lround(0.8 * MIX_MAX_VOLUME)), qPrintable(QString::number(v)));
            QCOMPARE(done.load(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 1, 6000);
        QVERIFY(!eng.is_active());
        QVERIFY(!eng._is_fading());
        if (reopens) QCOMPARE(Mix_PlayingMusic(), 0);
        QTest::qWait(200);
        QCOMPARE(done.load(), 1);
        if (!reopens) QVERIFY(eng.reinit(test_config()));
    }

    void failed_emergency_reopen_leaves_engine_not_ready() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone));
        bool ok = true;
        QString said;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(home_file("stdout_emergency.txt"));
            ok = eng.emergency_reinit(test_config());
            said = out.text();
        }
        QVERIFY(!ok);
        QVERIFY2(said.startsWith("[Audio] reinit d'urgence échoué: ") && said.trimmed().size() > 34, qPrintable(said));
        QVERIFY(!eng.ready());
        QVERIFY(!eng.health_check());
        QVERIFY(!eng.play(_tone));
        QCOMPARE(eng.get_vu(), 0.0);
        QVERIFY(eng.reinit(test_config()));  // the settings' re-open brings it back
        QVERIFY(eng.health_check());
    }

    // --- device list ---------------------------------------------------------------

    void aplay_lines_are_parsed_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("two cards") << QString(
            "**** List of PLAYBACK Hardware Devices ****\n"
            "card 0: PCH [HDA Intel PCH], device 0: ALC3246 Analog [ALC3246 Analog]\n"
            "  Subdevices: 1/1\n"
            "  Subdevice #0: subdevice #0\n"
            "card 1: USB [Scarlett 2i2 USB], device 0: USB Audio [USB Audio]\n")
                                   << QStringList{"PCH [HDA Intel PCH]", "USB [Scarlett 2i2 USB]"};
        QTest::newRow("duplicates once") << QString("card 0: PCH [HDA], device 0: a\ncard 0: PCH [HDA], device 3: b\n")
                                         << QStringList{"PCH [HDA]"};
        QTest::newRow("any case of card") << QString("CARD 2: Loud: extra\nCaRd 3:  Spaced  \n")
                                          << QStringList{"Loud", "Spaced"};
        QTest::newRow("no second colon") << QString("card 4: Solo [Solo Card]\n") << QStringList{"Solo [Solo Card]"};
        QTest::newRow("empty names skipped") << QString("card 5: , device 0: x\ncard 6:   :\n") << QStringList{};
        QTest::newRow("no colon") << QString("card without colon\n") << QStringList{};
        QTest::newRow("fixed name not repeated") << QString("card 7: HDMI Audio, device 3: HDMI 0\n") << QStringList{};
    }
    void aplay_lines_are_parsed() {
        QFETCH(QString, output);
        QFETCH(QStringList, added);
        QStringList names = fixed_sound_devices();
        add_aplay_cards(names, output);
        QCOMPARE(names, fixed_sound_devices() + added);
    }

    void sound_devices_without_aplay_are_the_nine_names() {
        QTemporaryDir empty_bin;
        ScopedEnv path("PATH", QFile::encodeName(empty_bin.path()));
        // Nor any device of SDL's own: no driver starts.
        ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
        const QStringList expected{"Default / Système",  "Casque / Écouteurs", "Haut-parleurs",
                                   "Interface audio USB", "Sortie DJ (Master)", "Moniteurs de studio",
                                   "Retour scène",        "HDMI Audio",         "Carte son interne"};
        QCOMPARE(fixed_sound_devices(), expected);
        QCOMPARE(get_sound_devices(), expected);
    }

    void sound_devices_from_aplay_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("success") << "printf 'card 0: Fake [Fake Card], device 0: X\\ncard 1: Other [O], device 1: Y\\n'"
                                 << QStringList{"Fake [Fake Card]", "Other [O]"};
        QTest::newRow("arguments checked") << "[ \"$1\" = \"-l\" ] && echo 'card 0: Listed, device 0: Z'"
                                           << QStringList{"Listed"};
        QTest::newRow("failure status") << "echo 'card 0: Broken, device 0: Z'; exit 1" << QStringList{};
        QTest::newRow("time-out") << "echo 'card 0: Slow, device 0: Z'; exec /bin/sleep 6" << QStringList{};
        QTest::newRow("garbage") << "printf '\\377\\376\\000\\001 ::: ,,,\\n\\033[31mcard\\n'; /usr/bin/head -c 65536 /dev/zero"
                                 << QStringList{};
    }
    void sound_devices_from_aplay() {
#ifdef Q_OS_WIN
        QSKIP("shell scripts stand in for aplay");
#endif
        QFETCH(QString, script);
        QFETCH(QStringList, added);
        QTemporaryDir bin;
        const QString aplay = bin.filePath("aplay");
        {
            QFile f(aplay);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        }
        QFile::setPermissions(aplay, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ScopedEnv path("PATH", QFile::encodeName(bin.path()));
        ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");  // only the cards aplay names
        const auto started = Clock::now();
        QCOMPARE(get_sound_devices(), fixed_sound_devices() + added);
        QVERIFY(seconds_since(started) < 5.5);  // the 2 s time-out cut the 6 s sleeper short
    }

    // --- what reaches the output (SDL disk driver) --------------------------------

    void tone_reaches_output_until_stop_and_pause() {
        DiskRecording rec(home_file("out_stop.raw"), test_config(0.85));
        AudioEngine &eng = rec.engine();
        QVERIFY(eng.ready());
        QTest::qWait(200);
        bool ok = false;
        const Span play = timed([&] { ok = eng.play(_tone); });
        QVERIFY(ok);
        QTest::qWait(600);
        const Span pause = timed([&] { eng.pause(); });
        QTest::qWait(500);
        const Span resume = timed([&] { eng.pause(); });
        QTest::qWait(500);
        const Span stop = timed([&] { eng.stop(); });
        QTest::qWait(500);
        rec.finish();
        QVERIFY(rec.consistent());

        // Blocks mixed while an engine call ran may hold either state: only those mixed
        // wholly between two calls count.
        const double loud = TONE_RMS * 109.0 / 128.0;
        int tone_blocks = 0, quiet_blocks = 0;
        for (qint64 k = 0; k < rec.blocks(); ++k) {
            Clock::time_point t;
            if (!rec.block_mixed(k, t)) continue;
            const double r = rec.block_rms(k);
            const bool playing = (t > play.to && t < pause.from) || (t > resume.to && t < stop.from);
            const bool silent = t < play.from || (t > pause.to && t < resume.from) || t > stop.to;
            if (playing) {
                ++tone_blocks;
                QVERIFY2(std::abs(r - loud) < loud * 0.01, qPrintable(QString("block %1: %2").arg(k).arg(r)));
            } else if (silent) {
                ++quiet_blocks;
                QVERIFY2(r == 0.0, qPrintable(QString("block %1: %2").arg(k).arg(r)));
            }
        }
        QVERIFY2(tone_blocks >= 8, qPrintable(QString::number(tone_blocks)));
        QVERIFY2(quiet_blocks >= 10, qPrintable(QString::number(quiet_blocks)));
    }

    void start_and_seek_positions_reach_output() {
        // 20 s of silence then tone: sound right after an action proves the mixer was
        // positioned where the engine says, silence proves it was not at the tone.
        DiskRecording rec(home_file("out_seek.raw"), test_config(1.0));
        AudioEngine &eng = rec.engine();
        QVERIFY(eng.ready());
        struct Stretch {
            Clock::time_point from, to;
            bool tone;
        };
        std::vector<Stretch> stretches;
        auto step = [&](bool tone, int ms) {
            const auto from = Clock::now();
            QTest::qWait(ms);
            stretches.push_back({from, Clock::now(), tone});
        };
        QVERIFY(eng.play(_late_tone, 20.0));
        step(true, 400);
        QVERIFY(eng.play(_late_tone, 0.0));
        step(false, 400);
        eng.seek(_late_tone, 20.0);  // while playing
        step(true, 400);
        eng.pause();
        eng.seek(_late_tone, 19.0);  // while paused: stays silent...
        step(false, 400);
        QCOMPARE(eng.get_pos(), 19.0);
        eng.pause();  // ...and resumes at 19 s, still one second of silence
        step(false, 400);
        QTest::qWait(900);  // the tone starts at 20 s
        step(true, 400);
        rec.finish();
        QVERIFY(rec.consistent());

        for (size_t s = 0; s < stretches.size(); ++s) {
            int seen = 0;
            for (qint64 k = 0; k < rec.blocks(); ++k) {
                Clock::time_point t;
                if (!rec.block_mixed(k, t) || t <= stretches[s].from || t >= stretches[s].to) continue;
                ++seen;
                const double r = rec.block_rms(k);
                if (stretches[s].tone)
                    QVERIFY2(std::abs(r - TONE_RMS) < TONE_RMS * 0.01, qPrintable(QString("stretch %1: %2").arg(s).arg(r)));
                else
                    QVERIFY2(r == 0.0, qPrintable(QString("stretch %1: %2").arg(s).arg(r)));
            }
            QVERIFY2(seen >= 2, qPrintable(QString("stretch %1 saw %2 blocks").arg(s).arg(seen)));
        }
    }

    void output_latency_of_default_buffer() {
        // How long after play() the first sound is mixed for the output, with the default
        // 4096-frame buffer. The disk driver writes each buffer as soon as the mixer has
        // filled it, so this is the wait for the next mixer callback: between 0 and one
        // buffer (92.9 ms at 44.1 kHz). A real device adds its own queue on top.
        DiskRecording rec(home_file("out_latency.raw"), test_config(1.0));
        AudioEngine &eng = rec.engine();
        QVERIFY(eng.ready());
        std::vector<Clock::time_point> plays;
        for (int trial = 0; trial < 10; ++trial) {
            QTest::qWait(150 + 37 * trial % 90);  // land at different points of the buffer cycle
            plays.push_back(Clock::now());
            QVERIFY(eng.play(_tone));
            QTest::qWait(250);
            eng.stop();
        }
        QTest::qWait(200);
        rec.finish();
        QVERIFY(rec.consistent());

        std::vector<double> latency;
        for (size_t i = 0; i < plays.size(); ++i) {
            const qint64 k0 = rec.first_block_after(plays[i] - std::chrono::milliseconds(100));
            QVERIFY(k0 >= 0);
            const qint64 first = rec.first_sound(k0 * rec.block());
            QVERIFY(first >= 0);
            const qint64 k = first / rec.block();
            // The mixer starts music at a buffer's start; the tone's first sample is a zero.
            QVERIFY(first % rec.block() <= 1);
            Clock::time_point t;
            QVERIFY(rec.block_mixed(k, t));
            QVERIFY2(t >= plays[i], "sound was mixed before play() was called");
            latency.push_back(ms_between(plays[i], t));
        }
        const double mean = std::accumulate(latency.begin(), latency.end(), 0.0) / double(latency.size());
        qInfo("Output latency, disk driver, buffer 4096 at 44.1 kHz, %d plays: first sound mixed "
              "%.1f ms after play on average, min %.1f ms, max %.1f ms; one buffer is %.1f ms",
              int(plays.size()), mean, *std::min_element(latency.begin(), latency.end()),
              *std::max_element(latency.begin(), latency.end()), 4096 * 1000.0 / 44100);
    }
};

DJ_TEST_MAIN(TestAudioEngine)
#include "test_audio_engine.moc"
