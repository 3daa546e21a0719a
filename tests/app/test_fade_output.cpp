#include "support/test_env.h"

#include "support/app_support.h"

#include "audio/fade_curves.h"

#include <SDL_mixer.h>

#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

// What the audience hears: the window's tick starts the fade and SDL's `disk` driver
// writes every mixed buffer to a file, which a watcher thread times to within 1 ms.

using namespace dj;
using namespace dj::test;
using Clock = std::chrono::steady_clock;

namespace {

QString g_out_file;  // SDL_DISKAUDIOFILE, set in main before anything starts

constexpr int RATE = 44100;
constexpr int BLOCK = 4096;  // the default buffer_size: one mixer callback, one write
constexpr double AMPLITUDE = 1.0 / 3.0;

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Notes when each block of the output file appeared, then reads the samples.
class OutputRecording {
public:
    OutputRecording() : thread_([this] { watch(); }) {}
    ~OutputRecording() { stop(); }

    // Call after the engine has closed the device, so the file is complete.
    void finish() {
        stop();
        QFile f(g_out_file);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = f.readAll();
        samples_.resize(size_t(bytes.size() / 2));
        memcpy(samples_.data(), bytes.constData(), samples_.size() * 2);
    }
    qint64 blocks() const { return qint64(samples_.size() / 2 / BLOCK); }
    // Midpoint between the last look that missed block k and the first that saw it.
    std::optional<Clock::time_point> written(qint64 k) const {
        const std::uintmax_t need = std::uintmax_t((k + 1) * BLOCK * 4);
        for (const Sighting &s : seen_)
            if (s.size >= need) return s.before + (s.when - s.before) / 2;
        return std::nullopt;
    }
    double block_rms(qint64 k) const {
        double sum = 0;
        for (qint64 i = k * BLOCK * 2; i < (k + 1) * BLOCK * 2; ++i) sum += double(samples_[size_t(i)]) * samples_[size_t(i)];
        return std::sqrt(sum / (BLOCK * 2));
    }
    bool block_silent(qint64 k) const {
        for (qint64 i = k * BLOCK * 2; i < (k + 1) * BLOCK * 2; ++i)
            if (samples_[size_t(i)] != 0) return false;
        return true;
    }
    qint64 first_sound_block() const {
        for (qint64 k = 0; k < blocks(); ++k)
            if (!block_silent(k)) return k;
        return -1;
    }
    // Blocks whose write time lies in [from, to).
    std::vector<qint64> blocks_between(Clock::time_point from, Clock::time_point to) const {
        std::vector<qint64> r;
        for (qint64 k = 0; k < blocks(); ++k)
            if (const auto w = written(k); w && *w >= from && *w < to) r.push_back(k);
        return r;
    }

private:
    struct Sighting {
        Clock::time_point before, when;
        std::uintmax_t size;
    };
    void stop() {
        if (stop_.exchange(true)) return;
        thread_.join();
    }
    void watch() {
        const std::filesystem::path path(QFile::encodeName(g_out_file).toStdString());
        std::uintmax_t last = 0;
        Clock::time_point before = Clock::now();
        while (!stop_) {
            std::error_code ec;
            const auto now = Clock::now();
            const std::uintmax_t size = std::filesystem::file_size(path, ec);
            if (!ec && size != last) {
                last = size;
                std::lock_guard lk(m_);
                seen_.push_back({before, now, size});
            }
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::mutex m_;
    std::vector<Sighting> seen_;
    std::vector<std::int16_t> samples_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the event loop until `done` holds or `seconds` pass; returns when it first held.
template <class F>
std::optional<Clock::time_point> run_until(F done, double seconds) {
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (done()) return Clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
}

void run_for(double seconds) { run_until([] { return false; }, seconds); }

struct Figures {
    std::vector<double> lateness, length_error, latency;
    void print() const {
        auto show = [](const char *what, const std::vector<double> &v) {
            if (v.empty()) return;
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            double sum = 0;
            for (double x : v) sum += x;
            qInfo("%s: n=%d min %.1f ms, mean %.1f ms, max %.1f ms", what, int(v.size()), *lo * 1e3,
                  sum / double(v.size()) * 1e3, *hi * 1e3);
        };
        show("fade start after the fade point (engine clock)", lateness);
        show("fade length minus its setting", length_error);
        show("latency engine clock -> output (first block with sound)", latency);
    }
};

}  // namespace

class TestFadeOutput : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Figures figures;

    Json base_config(const char *curve, double fade_len, bool auto_next) {
        return Json{{"fade_curve", curve}, {"fade_duration", fade_len}, {"auto_next", auto_next},
                    {"volume", 0.85},      {"buffer_size", BLOCK},      {"sample_rate", RATE}};
    }

    // The output level of a block relative to the steady tone before the fade.
    static double reference_rms(const OutputRecording &rec, Clock::time_point from, Clock::time_point to) {
        std::vector<double> levels;
        for (qint64 k : rec.blocks_between(from, to)) levels.push_back(rec.block_rms(k));
        if (levels.empty()) return 0;
        std::sort(levels.begin(), levels.end());
        return levels[levels.size() / 2];
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk"));
    }
    void cleanupTestCase() { figures.print(); }

    void automatic_fade_follows_the_curve_data() {
        QTest::addColumn<QString>("curve");
        for (const char *c : FADE_CURVE_NAMES) QTest::newRow(c) << QString::fromLatin1(c);
    }

    // A steady tone, the fade point at 1.0 s, a 2 s fade: the level of every output block
    // during the fade matches the curve at the time the block was mixed, then silence.
    void automatic_fade_follows_the_curve() {
        QFETCH(QString, curve);
        const double fade_len = 2.0, fade_point = 1.0;
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0),
                     base_config(curve.toLatin1().constData(), fade_len, false));
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        OutputRecording rec;
        app._set_dur(fade_point);
        app._start_tick();
        app._play();
        const Clock::time_point t0 = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(app.engine->get_pos()));
        const auto t_end = run_until([&] { return !app.engine->is_active(); }, 8.0);
        QVERIFY2(t_end, "the fade never completed");
        QCOMPARE(app._history.size(), size_t(1));
        const double fade_start_pos = app._history[0].played_dur;
        const Clock::time_point t_f = t0 + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(fade_start_pos));
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("✓  DONE"), 2000);
        run_for(0.7);  // silence after the fade reaches the file
        f.app.reset();  // closes the device: the file is complete
        rec.finish();

        figures.lateness.push_back(fade_start_pos - fade_point);
        figures.length_error.push_back(secs(*t_end - t_f) - fade_len);
        const qint64 first = rec.first_sound_block();
        QVERIFY(first >= 0);
        figures.latency.push_back(secs(*rec.written(first) - t0));

        // The steady level is the user's volume on the tone.
        const double ref = reference_rms(rec, t0 + std::chrono::milliseconds(200), t_f - std::chrono::milliseconds(20));
        const double tone = AMPLITUDE * 32767.0 / std::sqrt(2.0);
        QVERIFY2(std::abs(ref / tone - 0.85) < 0.02, qPrintable(QString::number(ref / tone)));

        // Tolerance. In level: the mixer's volume is a whole number out of 128 (0.009 of the
        // 0.85 start) and a block's RMS is exact to 0.2 %, so 0.012. In time: the block's
        // write is timed to 1 ms; each step sets the value of the end of its interval, so
        // the volume in force leads the ideal curve by up to one step (fade/100), and the
        // thread's sleeps may make it lag by up to 30 ms after 100 of them.
        const double eps = 0.012, step = fade_len / 100.0, late = 0.030, seen = 0.001;
        const std::vector<qint64> during = rec.blocks_between(t_f, *t_end);
        QVERIFY2(during.size() >= 15, qPrintable(QString::number(during.size())));
        double worst = 0;
        for (qint64 k : during) {
            const double u = secs(*rec.written(k) - t_f) / fade_len;
            const double u_early = std::clamp(u - (late + seen) / fade_len, 0.0, 1.0);
            const double u_late = std::clamp(u + (step + seen) / fade_len, 0.0, 1.0);
            const double g = rec.block_rms(k) / ref;
            const double g_hi = fade_gain(curve.toStdString(), u_early) + eps;
            const double g_lo = fade_gain(curve.toStdString(), u_late) - eps;
            worst = std::max(worst, std::abs(g - fade_gain(curve.toStdString(), u)));
            QVERIFY2(g >= g_lo && g <= g_hi,
                     qPrintable(QStringLiteral("block %1 at %2 of the fade: level %3, curve between %4 and %5")
                                    .arg(k).arg(u, 0, 'f', 3).arg(g, 0, 'f', 4).arg(g_lo, 0, 'f', 4).arg(g_hi, 0, 'f', 4)));
        }
        qInfo("%s: %d blocks during the fade, largest distance from the curve at the block's time %.3f",
              qPrintable(curve), int(during.size()), worst);

        // Silence from the halt to the end of the recording.
        const std::vector<qint64> after = rec.blocks_between(*t_end + std::chrono::milliseconds(2), Clock::now());
        QVERIFY2(after.size() >= 5, qPrintable(QString::number(after.size())));
        for (qint64 k : after) QVERIFY2(rec.block_silent(k), qPrintable(QString::number(k)));
    }

    // Stop in the middle of a fade: sound stops, the user's volume is back at once, and the
    // fade never reports: no "finished", no auto-next, a second history record.
    void stop_during_a_fade() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0), base_config("linear", 3.0, true));
        DJApp &app = *f;
        OutputRecording rec;
        app._set_dur(100.0);
        app._start_tick();
        app._play();
        run_for(0.4);
        app._force_fade();
        QVERIFY(app._fading);
        run_for(1.0);
        const Clock::time_point t_stop = Clock::now();
        app._stop();
        const double q = 1.0 / 128;
        QVERIFY(std::abs(app._mixer_volume().value_or(-1) - 0.85) <= q);
        QVERIFY(!app.engine->is_active());
        run_for(3.5);  // past the end the fade would have had, plus auto-next's delay
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏹  STOPPED"));
        QCOMPARE(app.current_idx, 0);
        QCOMPARE(app.loaded_path.value_or(QString()), app.playlist[0]->path());
        QCOMPARE(app._history.size(), size_t(2));
        QVERIFY(app._history[0].faded);
        QVERIFY(!app._history[1].faded);
        // Played again at once: full level from the first block on.
        const Clock::time_point t_replay = Clock::now();
        app._play();
        run_for(0.5);
        f.app.reset();
        rec.finish();

        const std::vector<qint64> stopped = rec.blocks_between(t_stop + std::chrono::milliseconds(2), t_replay);
        QVERIFY(stopped.size() >= 20);
        for (qint64 k : stopped) QVERIFY2(rec.block_silent(k), qPrintable(QString::number(k)));
        const std::vector<qint64> replay = rec.blocks_between(t_replay, Clock::now());
        const auto loud = std::find_if(replay.begin(), replay.end(), [&](qint64 k) { return !rec.block_silent(k); });
        QVERIFY(loud != replay.end());
        const double tone = AMPLITUDE * 32767.0 / std::sqrt(2.0);
        // The first sounding block may start partway in; the next one is whole.
        QVERIFY(loud + 1 != replay.end());
        QVERIFY2(std::abs(rec.block_rms(*(loud + 1)) / tone - 0.85) < 0.02,
                 qPrintable(QString::number(rec.block_rms(*(loud + 1)) / tone)));
    }

    // With the fade-in on, the stream starts silent: not one buffer at the user's volume
    // before the ramp. The disk driver mixes back to back here (no delay between buffers,
    // output thrown away), so any buffer mixed between the start of the stream and the
    // ramp's first step is caught by the mixer's post-mix hook. Without the fade-in the
    // same hook hears the tone, which shows it would hear a blip.
    void the_fade_in_starts_from_silence_data() {
        QTest::addColumn<bool>("fade_in");
        QTest::newRow("fade-in on: silent") << true;
        QTest::newRow("fade-in off: the tone at once") << false;
    }
    void the_fade_in_starts_from_silence() {
        QFETCH(bool, fade_in);
        qputenv("SDL_DISKAUDIODELAY", "0");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
        Json cfg = base_config("expo", 3.0, false);
        cfg["fade_in_duration"] = fade_in ? 2.0 : 0.0;
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0), cfg);
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(g_out_file));
        qunsetenv("SDL_DISKAUDIODELAY");
        DJApp &app = *f;
        QVERIFY(app.engine->ready());

        static std::atomic<int> mixed, loud;
        mixed = 0;
        loud = 0;
        Mix_SetPostMix(
            [](void *, Uint8 *stream, int len) {
                const auto *s = reinterpret_cast<const std::int16_t *>(stream);
                ++mixed;
                if (std::any_of(s, s + len / 2, [](std::int16_t v) { return v != 0; })) ++loud;
            },
            nullptr);
        // No event loop runs, so no tick raises the volume: whatever sounds came from the
        // start of the stream itself.
        for (int i = 0; i < 100; ++i) {
            app._play();
            QVERIFY(app.engine->is_active());
            sleep_ms(3);
        }
        Mix_SetPostMix(nullptr, nullptr);
        const int mixed_n = mixed, loud_n = loud;
        f.app.reset();
        qInfo("%d buffers mixed during 100 starts, %d with sound", mixed_n, loud_n);
        QVERIFY2(mixed_n >= 20, qPrintable(QString::number(mixed_n)));
        if (fade_in)
            QCOMPARE(loud_n, 0);
        else
            QVERIFY(loud_n > 0);
    }

    // With auto-next on, the next file is loaded 0.8 s after the fade and stays silent.
    void auto_next_loads_without_playing() {
        AppFixture f(make_list(QStringLiteral("DFDF"), dir.path(), 10.0), base_config("expo", 1.0, true));
        DJApp &app = *f;
        OutputRecording rec;
        app._set_dur(0.5);
        app._start_tick();
        app.current_idx = 1;
        app._play();
        const auto done = run_until([&] { return app.lbl_status->text() == QStringLiteral("✓  DONE"); }, 5.0);
        QVERIFY(done);
        const auto loaded = run_until([&] { return app.current_idx == 3; }, 3.0);
        QVERIFY2(loaded, "auto-next did not load the next file");
        qInfo("auto-next after the clean-up: %.0f ms", secs(*loaded - *done) * 1e3);
        QCOMPARE(app.loaded_path.value_or(QString()), app.playlist[3]->path());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⏏  LOADED"));
        QCOMPARE(app.lbl_track->text(), QStringLiteral("[⏏  LOADED]  t3"));
        QVERIFY(!app.engine->is_active());
        run_for(0.8);
        QVERIFY(!app.engine->is_active());
        f.app.reset();
        rec.finish();
        const std::vector<qint64> after = rec.blocks_between(*done, Clock::now());
        QVERIFY(after.size() >= 10);
        for (qint64 k : after) QVERIFY2(rec.block_silent(k), qPrintable(QString::number(k)));
    }
};

// SDL picks its driver and output file when its audio starts, so both are set here,
// before the application or any engine exists.
int main(int argc, char **argv) {
    dj::test::prepare_environment();
    g_out_file = dj::test::fresh_home().filePath(QStringLiteral("audio_out.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(g_out_file));
    QApplication app(argc, argv);
    TestFadeOutput tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_fade_output.moc"
