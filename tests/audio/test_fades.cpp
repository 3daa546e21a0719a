#include "support/test_env.h"

#include "audio/audio_engine.h"
#include "audio/audio_test_support.h"
#include "audio/fade_curves.h"

#include <SDL_mixer.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

using namespace dj;
using namespace dj::test;
using Clock = AudioEngine::Clock;

namespace {

QString home_file(const char *name) { return fresh_home().filePath(QString::fromUtf8(name)); }

int mixer_volume() { return Mix_VolumeMusic(-1); }
int mix_units(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }

// The mixer values of the 100 steps of a fade from `start` along `curve`.
std::vector<int> step_values(double start, const std::string &curve) {
    std::vector<int> v;
    for (int i = 0; i < AudioEngine::FADE_STEPS; ++i)
        v.push_back(mix_units(start * fade_gain(curve, double(i + 1) / AudioEngine::FADE_STEPS)));
    return v;
}

std::vector<int> without_repeats(const std::vector<int> &v) {
    std::vector<int> out;
    for (int x : v)
        if (out.empty() || out.back() != x) out.push_back(x);
    return out;
}

bool is_subsequence(const std::vector<int> &part, const std::vector<int> &whole) {
    size_t j = 0;
    for (int x : part) {
        while (j < whole.size() && whole[j] != x) ++j;
        if (j == whole.size()) return false;
        ++j;
    }
    return true;
}

QString join(const std::vector<int> &v) {
    QStringList s;
    for (int x : v) s << QString::number(x);
    return s.join(' ');
}

// Threads of this process named FadeThread (Linux only; -1 elsewhere).
int fade_threads_alive() {
#if defined(__linux__)
    int n = 0;
    const QDir tasks("/proc/self/task");
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "FadeThread") ++n;
    }
    return n;
#else
    return -1;
#endif
}

}  // namespace

class TestFades : public QObject {
    Q_OBJECT

    QString _tone;

private slots:
    void initTestCase() {
        QVERIFY(audio_output_available());
        _tone = home_file("tone30.wav");
        QVERIFY(write_tone_wav(_tone, 30.0));
    }

    // --- curves --------------------------------------------------------------------

    void curve_gains_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("gain");
        const struct {
            const char *curve;
            double g25, g50, g75;
        } table[] = {{"expo", 0.4257, 0.2421, 0.1087},
                     {"sine", 0.9239, 0.7071, 0.3827},
                     {"log", 0.4881, 0.2596, 0.1107},
                     {"linear", 0.7500, 0.5000, 0.2500},
                     {"no such curve", 0.7500, 0.5000, 0.2500},
                     {"", 0.7500, 0.5000, 0.2500}};
        for (const auto &row : table) {
            QTest::addRow("%s 0.25", row.curve) << row.curve << 0.25 << row.g25;
            QTest::addRow("%s 0.50", row.curve) << row.curve << 0.50 << row.g50;
            QTest::addRow("%s 0.75", row.curve) << row.curve << 0.75 << row.g75;
            QTest::addRow("%s end", row.curve) << row.curve << 1.0 << 0.0;
            QTest::addRow("%s start", row.curve) << row.curve << 0.0 << 1.0;
            QTest::addRow("%s past the end", row.curve) << row.curve << 1.5 << 0.0;
            QTest::addRow("%s before the start", row.curve) << row.curve << -0.5 << 1.0;
        }
        QTest::newRow("expo first step") << "expo" << 0.01 << 0.8415;
        QTest::newRow("sine first step") << "sine" << 0.01 << 0.9999;
        QTest::newRow("log first step") << "log" << 0.01 << 0.9626;
        QTest::newRow("linear first step") << "linear" << 0.01 << 0.99;
        QTest::newRow("expo case matters") << "EXPO" << 0.5 << 0.5;
    }
    void curve_gains() {
        QFETCH(QString, curve);
        QFETCH(double, t);
        QFETCH(double, gain);
        const double g = fade_gain(curve.toStdString(), t);
        QVERIFY2(std::abs(g - gain) < 5e-5, qPrintable(QString::number(g, 'f', 6)));
        QVERIFY(g >= 0.0);
    }

    void curves_fall_monotonically() {
        for (const char *curve : FADE_CURVE_NAMES) {
            double last = 1.0;
            for (int i = 1; i <= AudioEngine::FADE_STEPS; ++i) {
                const double g = fade_gain(curve, i / 100.0);
                QVERIFY2(g <= last && g >= 0.0, curve);
                last = g;
            }
            QCOMPARE(last, 0.0);
        }
    }

    // --- the engine's fade, seen through the mixer's volume --------------------------

    void steps_follow_the_curve_data() {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<double>("start");
        for (const char *c : FADE_CURVE_NAMES) QTest::newRow(c) << c << 0.85;
        QTest::newRow("unknown name fades linearly") << "wobble" << 1.0;
    }
    void steps_follow_the_curve() {
        QFETCH(QString, curve);
        QFETCH(double, start);
        AudioEngine eng(test_config(start));
        QVERIFY(eng.play(_tone));
        std::atomic<int> calls{0};
        const double duration = 2.0;
        std::vector<int> seen{mixer_volume()};
        const auto t0 = Clock::now();
        eng.fade_out(duration, curve.toStdString(), [&] { ++calls; });
        QVERIFY(eng._is_fading());
        // Sampling the mixer every 0.2 ms sees each 20 ms step many times over.
        while (calls == 0 && Clock::now() - t0 < std::chrono::seconds(10)) {
            const int v = mixer_volume();
            if (v != seen.back()) seen.push_back(v);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (mixer_volume() != seen.back()) seen.push_back(mixer_volume());
        QCOMPARE(calls.load(), 1);

        const std::string name = curve.toStdString();
        const std::vector<int> steps = step_values(start, name);
        std::vector<int> expected{mix_units(start)};
        expected.insert(expected.end(), steps.begin(), steps.end());
        expected.push_back(mix_units(start));  // the user's volume comes back after the halt
        expected = without_repeats(expected);
        QVERIFY2(is_subsequence(seen, expected),
                 qPrintable("seen: " + join(seen) + "\nexpected: " + join(expected)));
        // A starved test thread may miss steps on a busy machine, never the curve: what it
        // saw is in order, and it saw enough of it to tell the curves apart.
        QVERIFY2(seen.size() * 2 >= expected.size(), qPrintable("seen: " + join(seen)));
        QCOMPARE(seen.back(), mix_units(start));
        if (name == "expo") QCOMPARE(steps.front(), 92);  // 0.715 of full volume at once
        QCOMPARE(steps.back(), 0);
        QCOMPARE(int(steps.size()), AudioEngine::FADE_STEPS);
    }

    void completed_fade_halts_and_calls_back_once() {
        AudioEngine eng(test_config(0.7));
        QVERIFY(eng.play(_tone, 4.0));
        std::atomic<int> calls{0};
        std::atomic<bool> on_main{true};
        QByteArray thread_name;
        const auto main_id = std::this_thread::get_id();
        eng.fade_out(0.5, "sine", [&] {
            on_main = std::this_thread::get_id() == main_id;
#if defined(__linux__)
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            thread_name = buf;
#endif
            // By the time the callback runs, the engine is already idle.
            ++calls;
        });
        QVERIFY(eng._is_fading());
        QVERIFY(eng.is_active());
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 5000);
        QVERIFY(!on_main);
#if defined(__linux__)
        QCOMPARE(thread_name, QByteArray("FadeThread"));
#endif
        QVERIFY(!eng._is_fading());
        QVERIFY(!eng.is_active());
        QVERIFY(!eng.is_paused());
        QCOMPARE(eng.get_pos(), 0.0);
        QCOMPARE(Mix_PlayingMusic(), 0);
        QCOMPARE(mixer_volume(), mix_units(0.7));
        QTest::qWait(300);
        QCOMPARE(calls.load(), 1);
        // Moving the volume now goes straight to the mixer again.
        eng.set_volume(0.2);
        QCOMPARE(mixer_volume(), mix_units(0.2));
    }

    void fade_of_a_paused_track_ends_it() {
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone));
        eng.pause();
        std::atomic<int> calls{0};
        eng.fade_out(0.3, "expo", [&] { ++calls; });
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 5000);
        QVERIFY(!eng.is_active());
        QCOMPARE(eng.get_pos(), 0.0);
    }

    void volume_change_waits_for_the_fade_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("fade completes") << false;
        QTest::newRow("fade cancelled") << true;
    }
    void volume_change_waits_for_the_fade() {
        QFETCH(bool, cancel);
        AudioEngine eng(test_config(0.8));
        QVERIFY(eng.play(_tone));
        std::atomic<int> calls{0};
        // 4 s: the mixer stays above 60 for 1.6 s, which no busy machine spends on the
        // wait below, so a stored volume that wrongly reached the mixer (38) shows.
        eng.fade_out(4.0, "linear", [&] { ++calls; });
        QTRY_VERIFY(mixer_volume() < mix_units(0.8));  // the fade has begun
        eng.set_volume(0.3);
        QCOMPARE(eng.volume(), 0.3);
        QVERIFY(mixer_volume() > 60);  // still on the fade's early steps, not at 38
        if (cancel) {
            eng._cancel_fade();
            QCOMPARE(mixer_volume(), mix_units(0.3));
            QVERIFY(eng.is_active());  // a cancelled fade leaves the stream playing
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);
            QCOMPARE(mixer_volume(), mix_units(0.3));
        }
        QVERIFY(eng.play(_tone));
        QCOMPARE(mixer_volume(), mix_units(0.3));  // the next play uses the new volume
        QTest::qWait(100);
        QCOMPARE(calls.load(), cancel ? 0 : 1);
    }

    void cancelled_fade_never_touches_the_mixer_again_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("stop") << "stop";
        QTest::newRow("play") << "play";
        QTest::newRow("load_only") << "load_only";
        QTest::newRow("seek") << "seek";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("new fade") << "fade_out";
    }
    void cancelled_fade_never_touches_the_mixer_again() {
        QFETCH(QString, op);
        AudioEngine eng(test_config(0.8));
        QVERIFY(eng.play(_tone));
        std::atomic<int> old_calls{0}, new_calls{0};
        // 10 s: one step every 100 ms, so a stray step would show within the waits below.
        eng.fade_out(10.0, "expo", [&] { ++old_calls; });
        QTRY_VERIFY(mixer_volume() < mix_units(0.8));
        QTest::qWait(250);

        if (op == "stop") eng.stop();
        if (op == "play") QVERIFY(eng.play(_tone, 2.0));
        if (op == "load_only") QVERIFY(eng.load_only(_tone));
        if (op == "seek") eng.seek(_tone, 6.0);
        if (op == "cancel") eng._cancel_fade();
        if (op == "fade_out") {
            // The old fade is at its third step or lower: at most 77 of 128.
            const int old_top = mix_units(0.8 * fade_gain("expo", 0.03));
            QTRY_VERIFY(mixer_volume() <= old_top);
            // A linear fade from the user's volume stays above that for its first 0.75 s;
            // one that started from where the old fade was could never rise above it.
            eng.fade_out(3.0, "linear", [&] { ++new_calls; });
            int highest = 0;
            for (auto t = Clock::now(); Clock::now() - t < std::chrono::milliseconds(300);)
                highest = std::max(highest, mixer_volume());
            QVERIFY2(highest > old_top, qPrintable(QString::number(highest)));
            QVERIFY(highest <= mix_units(0.8 * 0.99));
            QTRY_COMPARE_WITH_TIMEOUT(new_calls.load(), 1, 10000);
        }
        QCOMPARE(mixer_volume(), mix_units(0.8));  // the user's volume is back at once
        QVERIFY(!eng._is_fading());
        QCOMPARE(eng.is_active(), op == "play" || op == "seek" || op == "cancel");

        eng.set_volume(0.3);
        QCOMPARE(mixer_volume(), mix_units(0.3));
        QTest::qWait(400);
        QCOMPARE(mixer_volume(), mix_units(0.3));
        QCOMPARE(old_calls.load(), 0);
        QCOMPARE(new_calls.load(), op == "fade_out" ? 1 : 0);
    }

    void at_most_one_fade_thread_runs() {
        if (fade_threads_alive() < 0) QSKIP("thread names are read from /proc");
        AudioEngine eng(test_config());
        QVERIFY(eng.play(_tone));
        std::atomic<int> calls{0};
        for (int i = 0; i < 20; ++i) eng.fade_out(40.0, "expo", [&] { ++calls; });
        // The replaced threads wind down on their own; on a loaded 2-core machine that has
        // taken more than 7 s, while the 40 s fade left running keeps the count at 1 for all
        // that time.
        QTRY_COMPARE_WITH_TIMEOUT(fade_threads_alive(), 1, 30000);
        eng.stop();
        QTRY_COMPARE_WITH_TIMEOUT(fade_threads_alive(), 0, 10000);
        QCOMPARE(calls.load(), 0);
    }

    void engine_destroyed_during_a_fade() {
        auto calls = std::make_shared<std::atomic<int>>(0);
        {
            auto eng = std::make_unique<AudioEngine>(test_config());
            QVERIFY(eng->play(_tone));
            eng->fade_out(5.0, "log", [calls] { ++*calls; });
            QTest::qWait(120);
            eng.reset();  // the fade thread sleeps on, with only its shared state
        }
        AudioEngine next(test_config(0.5));
        QVERIFY(next.play(_tone));
        QCOMPARE(mixer_volume(), mix_units(0.5));
        QTest::qWait(400);  // several of the orphan's 50 ms intervals
        QCOMPARE(mixer_volume(), mix_units(0.5));
        QCOMPARE(calls->load(), 0);
        if (fade_threads_alive() >= 0) QCOMPARE(fade_threads_alive(), 0);
        QVERIFY(next.is_active());
    }

    // --- what reaches the output (SDL disk driver) ---------------------------------

    void fade_curve_reaches_output_data() {
        QTest::addColumn<QString>("curve");
        for (const char *c : FADE_CURVE_NAMES) QTest::newRow(c) << c;
    }
    void fade_curve_reaches_output() {
        QFETCH(QString, curve);
        const std::string name = curve.toStdString();
        const double start = 0.8, duration = 3.0;
        // 2048 frames (46 ms) is the smallest buffer the disk driver writes one mixer
        // callback at a time; below it SDL mixes two callbacks per write, the first one a
        // callback early, which would blur when each buffer was mixed.
        DiskRecording rec(home_file(qPrintable("out_fade_" + curve + ".raw")), test_config(start, 2048));
        AudioEngine &eng = rec.engine();
        QVERIFY(eng.ready());
        QTest::qWait(150);
        QVERIFY(eng.play(_tone));
        const auto t_play = Clock::now();
        QTest::qWait(300);
        std::atomic<int> calls{0};
        const auto t_fade = Clock::now();
        eng.fade_out(duration, name, [&] { ++calls; });
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);
        QTest::qWait(300);
        rec.finish();
        QVERIFY(rec.consistent());

        // The volume in force at time t, in mixer units: the user's volume before the
        // fade, step i from t_fade + i intervals on, silence once all steps have run.
        const double interval = duration / AudioEngine::FADE_STEPS;
        const std::vector<int> steps = step_values(start, name);
        auto volume_at = [&](Clock::time_point t) {
            if (t < t_fade) return mix_units(start);
            const auto i = qint64(std::floor(std::chrono::duration<double>(t - t_fade).count() / interval));
            return i >= AudioEngine::FADE_STEPS - 1 ? 0 : steps[size_t(i)];
        };

        // Tolerance: the mixer reads the volume once per buffer, in its callback, and the
        // recording knows when each callback ran. The fade thread never steps early but
        // wakes up late on a busy machine; it keeps to absolute deadlines, so it catches
        // up at the next step. So a buffer mixed at t may carry any volume in force during
        // [t - 100 ms, t]; its level must lie within that range, give or take half a mixer
        // unit for the RMS of 16-bit samples. A wrong curve misses by far more: the four
        // curves differ by 0.2 to 0.5 of full volume at mid-fade, and 100 ms is a thirtieth
        // of the fade.
        const auto late = std::chrono::milliseconds(100);
        int checked = 0, in_fade = 0;
        double worst = 0.0;
        for (qint64 k = 0; k < rec.blocks(); ++k) {
            Clock::time_point at;
            if (!rec.block_mixed(k, at) || at <= t_play) continue;
            int vmin = MIX_MAX_VOLUME, vmax = 0;
            for (auto t = at - late; t <= at; t += std::chrono::microseconds(500)) {
                vmin = std::min(vmin, volume_at(t));
                vmax = std::max(vmax, volume_at(t));
            }
            vmin = std::min(vmin, volume_at(at));
            vmax = std::max(vmax, volume_at(at));
            const double level = rec.block_rms(k) / TONE_RMS * MIX_MAX_VOLUME;
            ++checked;
            if (at > t_fade && at < t_fade + std::chrono::duration<double>(duration)) ++in_fade;
            worst = std::max({worst, vmin - level, level - vmax});
            QVERIFY2(level >= vmin - 0.5 && level <= vmax + 0.5,
                     qPrintable(QString("block %1: level %2, allowed %3..%4").arg(k).arg(level).arg(vmin).arg(vmax)));
        }
        // About 64 buffers fit in the fade; a busy machine may run the audio thread late.
        QVERIFY2(in_fade >= 30, qPrintable(QString::number(in_fade)));
        QVERIFY(checked > in_fade + 8);  // steady level before, silence after
        qInfo("%s: %d buffers compared, %d inside the fade, worst excess %.2f mixer units",
              qPrintable(curve), checked, in_fade, std::max(0.0, worst));
    }
};

DJ_TEST_MAIN(TestFades)
#include "test_fades.moc"
