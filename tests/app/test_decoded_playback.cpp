#include "support/test_env.h"

#include "support/app_support.h"

#include "analysis/tags.h"
#include "audio/audio_test_support.h"
#include "audio/decoder.h"
#include "audio/fade_curves.h"
#include "support/run_command.h"

#include <SDL_mixer.h>

#include <QLabel>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <vector>

// .m4a, .aac and .wma, which the mixer cannot open, played through FFmpeg: what reaches
// SDL's `disk` driver, buffer by buffer, as each buffer leaves the mixer.

using namespace dj;
using namespace dj::test;
using Clock = std::chrono::steady_clock;

namespace {

QString g_out_file;  // SDL_DISKAUDIOFILE, set in main before anything starts

constexpr int RATE = 44100;
constexpr int BLOCK = 2048;  // the smallest buffer the disk driver writes one callback at a time
constexpr double AMPLITUDE = 0.5;
constexpr double LOW_HZ = 441.0;    // the first 10 s of the two-part fixtures
constexpr double HIGH_HZ = 1102.5;  // the last 10 s

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void run_for(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Every buffer the mixer hands to the driver, with the moment it was mixed. The mixer's
// post-mix hook runs on the audio thread under the audio lock, which the engine's own
// mixer calls wait for: a buffer noted after a call returned was mixed after it.
class MixTap {
public:
    struct Buffer {
        Clock::time_point when;
        std::vector<std::int16_t> samples;  // interleaved stereo
    };
    MixTap() { Mix_SetPostMix(&MixTap::hook, this); }
    ~MixTap() { stop(); }
    void stop() {
        if (_on) Mix_SetPostMix(nullptr, nullptr);  // waits for a running callback
        _on = false;
    }
    // The buffers mixed after `from` (and before `to`).
    std::vector<const Buffer *> between(Clock::time_point from, Clock::time_point to = Clock::time_point::max()) {
        std::vector<const Buffer *> out;
        std::lock_guard lk(_m);
        for (const Buffer &b : _buffers)
            if (b.when > from && b.when < to) out.push_back(&b);
        return out;
    }

private:
    static void hook(void *self, Uint8 *stream, int len) {
        auto *t = static_cast<MixTap *>(self);
        Buffer b{Clock::now(), std::vector<std::int16_t>(size_t(len) / 2)};
        std::memcpy(b.samples.data(), stream, b.samples.size() * 2);
        std::lock_guard lk(t->_m);
        t->_buffers.push_back(std::move(b));
    }
    std::mutex _m;
    std::vector<Buffer> _buffers;  // grows only; stable once the hook is off
    bool _on = true;
};

double rms(const std::vector<std::int16_t> &s) {
    double sum = 0;
    for (std::int16_t x : s) sum += double(x) * x;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}
bool silent(const std::vector<std::int16_t> &s) {
    return std::all_of(s.begin(), s.end(), [](std::int16_t x) { return x == 0; });
}
// Zero crossings of the left channel per second: twice the tone's frequency.
double crossing_rate(const std::vector<std::int16_t> &s, int rate) {
    int n = 0;
    for (size_t i = 2; i < s.size(); i += 2)
        if ((s[i] >= 0) != (s[i - 2] >= 0)) ++n;
    return double(n) * rate / double(s.size() / 2);
}

// The left channel of the buffers, joined.
std::vector<std::int16_t> left_of(const std::vector<const MixTap::Buffer *> &bufs) {
    std::vector<std::int16_t> out;
    for (const MixTap::Buffer *b : bufs)
        for (size_t i = 0; i < b->samples.size(); i += 2) out.push_back(b->samples[i]);
    return out;
}

// Where the low tone gives way to the high one, in frames from the start of `left`: the
// first of four half-periods in a row shorter than the midpoint of the two tones'.
// -1 when it never does.
qint64 low_to_high(const std::vector<std::int16_t> &left, int rate) {
    const double limit = 0.5 * (rate / (2 * LOW_HZ) + rate / (2 * HIGH_HZ));
    // Sign changes between non-zero samples: an uncompressed tone of whole periods hits
    // exact zeros, which must count once, not be skipped.
    std::vector<qint64> crossings;
    int last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] == 0) continue;
        const int sign = left[i] > 0 ? 1 : -1;
        if (last != 0 && sign != last) crossings.push_back(qint64(i));
        last = sign;
    }
    for (size_t k = 0; k + 4 < crossings.size(); ++k) {
        bool short_run = true;
        for (size_t j = k; j < k + 4; ++j) short_run = short_run && double(crossings[j + 1] - crossings[j]) < limit;
        if (short_run) return crossings[k];
    }
    return -1;
}

// Runs ffmpeg on `input` into `output` with the given codec options.
bool encode(const QString &input, const QString &output, const QStringList &codec) {
    return run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", input} + codec +
                                             QStringList{output});
}

struct Format {
    const char *ext;
    QStringList codec;
};
const Format FORMATS[] = {
    {"m4a", {"-c:a", "aac", "-b:a", "256k"}},
    {"aac", {"-c:a", "aac", "-b:a", "256k", "-f", "adts"}},
    {"wma", {"-c:a", "wmav2", "-b:a", "192k"}},
};

}  // namespace

class TestDecodedPlayback : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString &name) const { return dir.filePath(name); }

    Json base_config(const char *curve = "expo", double fade_len = 2.0) {
        return Json{{"fade_curve", curve}, {"fade_duration", fade_len}, {"auto_next", false},
                    {"volume", 0.85},      {"buffer_size", BLOCK},      {"sample_rate", RATE},
                    {"fade_in_duration", 0.0}};
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("disk"));
        // A steady tone of whole periods per block, and a low half followed by a high half.
        QVERIFY(write_tone_wav(file("tone.wav"), 20.0));
        const qint64 half = 10 * RATE;
        QVERIFY(write_file_bytes(file("two.wav"), pcm16_wav(RATE, 2, 2 * half, [&](qint64 n) {
            const double hz = n < half ? LOW_HZ : HIGH_HZ;
            return AMPLITUDE * std::sin(2.0 * std::numbers::pi * hz * double(n) / RATE);
        })));
        for (const Format &f : FORMATS) {
            QVERIFY(encode(file("tone.wav"), file(QStringLiteral("tone.%1").arg(f.ext)), f.codec));
            QVERIFY(encode(file("two.wav"), file(QStringLiteral("two.%1").arg(f.ext)), f.codec));
        }
        // The bad inputs.
        {
            // An ID3v2 tag (a title) before the ADTS frames, as some taggers write.
            QFile adts(file("tone.aac"));
            QVERIFY(adts.open(QIODevice::ReadOnly));
            const QByteArray frame = QByteArray("TIT2\0\0\0\x06\0\0\x03Tango", 16);
            const QByteArray tag = QByteArray("ID3\x04\0\0\0\0\0", 9) + char(frame.size()) + frame;
            QVERIFY(write_file_bytes(file("tagged.aac"), tag + adts.readAll()));
        }
        QVERIFY(write_file_bytes(file("empty.m4a"), QByteArray()));
        std::mt19937 rng(11);
        QByteArray garbage(256 * 1024, '\0');
        for (char &c : garbage) c = char(rng() & 0xff);
        QVERIFY(write_file_bytes(file("garbage.aac"), garbage));
        {
            // ffmpeg writes the index (moov) after the audio: the first 60 % lack it.
            QFile full(file("two.m4a"));
            QVERIFY(full.open(QIODevice::ReadOnly));
            const QByteArray bytes = full.readAll();
            QVERIFY(bytes.indexOf("moov") > bytes.size() * 6 / 10);
            QVERIFY(write_file_bytes(file("no_index.m4a"), bytes.left(bytes.size() * 6 / 10)));
        }
        {
            // The WMA's codec tag (0x0161, then 2 channels, 44100 Hz) made one no decoder knows.
            QFile wma(file("tone.wma"));
            QVERIFY(wma.open(QIODevice::ReadOnly));
            QByteArray bytes = wma.readAll();
            const QByteArray tag("\x61\x01\x02\x00\x44\xac\x00\x00", 8);
            const qsizetype at = bytes.indexOf(tag);
            QVERIFY(at > 0);
            bytes[at] = char(0xef), bytes[at + 1] = char(0xbe);
            QVERIFY(write_file_bytes(file("unknown_codec.wma"), bytes));
        }
        {
            // A content encryption object (all four of its fields empty) added to the
            // WMA's header, as a shop's protected download carries.
            QFile wma(file("tone.wma"));
            QVERIFY(wma.open(QIODevice::ReadOnly));
            QByteArray bytes = wma.readAll();
            const QByteArray guid("\xfb\xb3\x11\x22\x23\xbd\xd2\x11\xb4\xb7\x00\xa0\xc9\x55\xfc\x6e", 16);
            QByteArray object = guid + QByteArray(8 + 16, '\0');
            object[16] = char(object.size());
            auto add_le = [&](qsizetype at, int width, quint64 delta) {
                quint64 v = 0;
                for (int i = 0; i < width; ++i) v |= quint64(quint8(bytes[at + i])) << (8 * i);
                v += delta;
                for (int i = 0; i < width; ++i) bytes[at + i] = char(v >> (8 * i));
            };
            add_le(16, 8, quint64(object.size()));  // the header's size
            add_le(24, 4, 1);                       // and its count of objects
            bytes.insert(30, object);
            QVERIFY(write_file_bytes(file("protected.wma"), bytes));
        }
        QVERIFY(encode(file("two.wav"), file("mp3_inside.m4a"), {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"}));
        QVERIFY(encode(file("two.wav"), file("matroska_inside.wma"), {"-c:a", "aac", "-b:a", "192k", "-f", "matroska"}));
    }

    void tone_reaches_the_output_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        for (const Format &f : FORMATS) QTest::newRow(f.ext) << QStringLiteral("tone.%1").arg(f.ext) << RATE;
        // A device opened at another rate gets the track at its own rate.
        QTest::newRow("m4a at 48 kHz") << "tone.m4a" << 48000;
        // The tag makes the file look like an MP3 to the mixer's content sniffing.
        QTest::newRow("aac after an ID3 tag") << "tagged.aac" << RATE;
    }
    // The mixer refuses the file, yet its tone plays at the user's volume and pitch.
    void tone_reaches_the_output() {
        QFETCH(QString, name);
        QFETCH(int, rate);
        const QString path = file(name);
        Config cfg = test_config(0.6, BLOCK);
        cfg["sample_rate"] = rate;
        AudioEngine eng(cfg);
        QVERIFY(eng.ready());
        if (!name.startsWith("tagged")) {
            Mix_Music *own = Mix_LoadMUS(QFile::encodeName(path).constData());
            Mix_FreeMusic(own);
            QVERIFY2(!own, "the mixer opens this format itself: the test would not reach the decoder");
        }

        MixTap tap;
        const auto t0 = Clock::now();
        QVERIFY(eng.play(path));
        run_for(1.5);
        const auto t1 = Clock::now();
        eng.stop();
        tap.stop();
        std::vector<const MixTap::Buffer *> bufs = tap.between(t0, t1);
        // From the first buffer with sound, skipping the codec's first one.
        while (!bufs.empty() && silent(bufs.front()->samples)) bufs.erase(bufs.begin());
        QVERIFY2(bufs.size() > 20, qPrintable(QString::number(bufs.size())));
        bufs.erase(bufs.begin());
        bufs.pop_back();
        for (const MixTap::Buffer *b : bufs) {
            const double level = rms(b->samples) / (0.6 * TONE_RMS);
            QVERIFY2(std::abs(level - 1.0) < 0.02, qPrintable(QString("level %1 of the expected").arg(level)));
            const double hz = crossing_rate(b->samples, rate) / 2;
            QVERIFY2(std::abs(hz / TONE_HZ - 1.0) < 0.03, qPrintable(QString("%1 Hz").arg(hz)));
        }
    }

    void seek_lands_at_the_target_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("paused");
        for (const Format &f : FORMATS) {
            QTest::newRow(qPrintable(QString("%1 playing").arg(f.ext))) << QString::fromLatin1(f.ext) << false;
            QTest::newRow(qPrintable(QString("%1 paused").arg(f.ext))) << QString::fromLatin1(f.ext) << true;
        }
        // The mixer plays WAV itself; its own positioning stops at whole seconds.
        QTest::newRow("wav playing") << QStringLiteral("wav") << false;
        QTest::newRow("wav paused") << QStringLiteral("wav") << true;
    }
    // Seeking to 9.5 s: the output from the target on is half a second of the low tone,
    // then the high one. Then a seek back to 3 s gives the low tone again.
    void seek_lands_at_the_target() {
        QFETCH(QString, ext);
        QFETCH(bool, paused);
        const QString path = file("two." + ext);
        AudioEngine eng(test_config(0.85, BLOCK));
        QVERIFY(eng.ready());
        MixTap tap;
        QVERIFY(eng.play(path, 15.0));
        run_for(0.4);
        if (paused) eng.pause();
        QVERIFY(eng.seek(path, 9.5));
        QCOMPARE(eng.is_paused(), paused);
        QVERIFY2(std::abs(eng.get_pos() - 9.5) < 0.05, qPrintable(QString::number(eng.get_pos())));
        Clock::time_point from = Clock::now();
        if (paused) {
            run_for(0.4);
            for (const MixTap::Buffer *b : tap.between(from)) QVERIFY(silent(b->samples));
            from = Clock::now();
            eng.pause();  // resumes, starting the stream at the target
        }
        run_for(1.2);
        const Clock::time_point back = Clock::now();
        QVERIFY(eng.seek(path, 3.0));
        run_for(0.6);
        const Clock::time_point end = Clock::now();
        eng.stop();
        tap.stop();

        std::vector<const MixTap::Buffer *> after = tap.between(from, back);
        while (!after.empty() && silent(after.front()->samples)) after.erase(after.begin());
        QVERIFY(after.size() > 15);
        const qint64 boundary = low_to_high(left_of(after), RATE);
        const double landed = 10.0 - double(boundary) / RATE;  // where the output began, in the file
        qInfo("%s: the output began at %.4f s for a target of 9.5 s", qPrintable(ext), landed);
        QVERIFY2(boundary > 0 && std::abs(landed - 9.5) < 0.040, qPrintable(QString::number(landed, 'f', 4)));

        std::vector<const MixTap::Buffer *> low = tap.between(back, end);
        QVERIFY(low.size() > 6);
        for (size_t k = 1; k < low.size(); ++k) {
            const double hz = crossing_rate(low[k]->samples, RATE) / 2;
            QVERIFY2(std::abs(hz / LOW_HZ - 1.0) < 0.05, qPrintable(QString("%1 Hz").arg(hz)));
        }
    }

    void pause_is_silent_data() {
        QTest::addColumn<QString>("ext");
        for (const Format &f : FORMATS) QTest::newRow(f.ext) << QString::fromLatin1(f.ext);
    }
    void pause_is_silent() {
        QFETCH(QString, ext);
        AudioEngine eng(test_config(0.85, BLOCK));
        QVERIFY(eng.ready());
        MixTap tap;
        QVERIFY(eng.play(file("tone." + ext)));
        run_for(0.5);
        eng.pause();
        const Clock::time_point paused = Clock::now();
        run_for(0.6);
        const Clock::time_point resumed = Clock::now();
        eng.pause();
        run_for(0.5);
        const Clock::time_point end = Clock::now();
        eng.stop();
        tap.stop();
        const auto during = tap.between(paused, resumed);
        QVERIFY2(during.size() >= 5, qPrintable(QString::number(during.size())));
        for (const MixTap::Buffer *b : during) QVERIFY(silent(b->samples));
        const auto after = tap.between(resumed + std::chrono::milliseconds(100), end);
        QVERIFY(after.size() >= 3);
        for (const MixTap::Buffer *b : after) QVERIFY2(rms(b->samples) > 0.8 * 0.85 * TONE_RMS, qPrintable(QString::number(rms(b->samples))));
    }

    void automatic_fade_follows_the_curve_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("curve");
        for (const Format &f : FORMATS) {
            QTest::newRow(qPrintable(QString("%1 expo").arg(f.ext))) << QString::fromLatin1(f.ext) << "expo";
            QTest::newRow(qPrintable(QString("%1 sine").arg(f.ext))) << QString::fromLatin1(f.ext) << "sine";
        }
    }
    // The fade point at 1.0 s, a 2 s fade: every buffer mixed during the fade has the
    // curve's level at its time, then silence.
    void automatic_fade_follows_the_curve() {
        QFETCH(QString, ext);
        QFETCH(QString, curve);
        const double fade_len = 2.0, fade_point = 1.0;
        Playlist list;
        list.push_back(TrackEntry::make_file(file("tone." + ext), "tone"));
        AppFixture f(std::move(list), base_config(curve.toLatin1().constData(), fade_len));
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        MixTap tap;
        app._set_dur(fade_point);
        app._start_tick();
        app.current_idx = 0;
        app._play();
        QVERIFY(app.engine->is_active());
        const Clock::time_point t0 = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(app.engine->get_pos()));
        std::optional<Clock::time_point> t_end;
        for (auto limit = Clock::now() + std::chrono::seconds(8); Clock::now() < limit && !t_end;) {
            run_for(0.002);
            if (!app.engine->is_active()) t_end = Clock::now();
        }
        QVERIFY2(t_end, "the fade never completed");
        QCOMPARE(app._history.size(), size_t(1));
        const Clock::time_point t_f = t0 + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(app._history[0].played_dur));
        run_for(0.4);
        tap.stop();

        // The steady level is the median before the fade; the user's volume on the tone.
        std::vector<double> steady;
        for (const MixTap::Buffer *b : tap.between(t0 + std::chrono::milliseconds(200), t_f - std::chrono::milliseconds(20)))
            steady.push_back(rms(b->samples));
        QVERIFY(steady.size() >= 8);
        std::sort(steady.begin(), steady.end());
        const double ref = steady[steady.size() / 2];
        QVERIFY2(std::abs(ref / TONE_RMS - 0.85) < 0.02, qPrintable(QString::number(ref / TONE_RMS)));

        // The same tolerance as for a WAV: the mixer's whole-number volume and the block's
        // RMS give 0.012 in level; in time, the volume in force leads the curve by up to a
        // step and may lag it by up to 30 ms. The buffer's time is known to well under 1 ms.
        const double eps = 0.012, step = fade_len / 100.0, late = 0.030, seen = 0.001;
        const std::string name = curve.toStdString();
        const auto during = tap.between(t_f, *t_end);
        QVERIFY2(during.size() >= 15, qPrintable(QString::number(during.size())));
        for (const MixTap::Buffer *b : during) {
            const double u = secs(b->when - t_f) / fade_len;
            const double g = rms(b->samples) / ref;
            const double g_hi = fade_gain(name, std::clamp(u - (late + seen) / fade_len, 0.0, 1.0)) + eps;
            const double g_lo = fade_gain(name, std::clamp(u + (step + seen) / fade_len, 0.0, 1.0)) - eps;
            QVERIFY2(g >= g_lo && g <= g_hi, qPrintable(QString("at %1 of the fade: level %2, curve between %3 and %4")
                                                            .arg(u, 0, 'f', 3).arg(g, 0, 'f', 4).arg(g_lo, 0, 'f', 4).arg(g_hi, 0, 'f', 4)));
        }
        const auto after = tap.between(*t_end + std::chrono::milliseconds(2));
        QVERIFY(after.size() >= 4);
        for (const MixTap::Buffer *b : after) QVERIFY(silent(b->samples));
    }

    void bad_input_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plays");
        QTest::newRow("zero bytes") << "empty.m4a" << false;
        QTest::newRow("garbage bytes") << "garbage.aac" << false;
        QTest::newRow("index missing") << "no_index.m4a" << false;
        QTest::newRow("unknown codec") << "unknown_codec.wma" << false;
        QTest::newRow("DRM") << "protected.wma" << false;
        QTest::newRow("no such file") << "gone.m4a" << false;
        QTest::newRow("an MP3 named .m4a") << "mp3_inside.m4a" << true;
        QTest::newRow("Matroska named .wma") << "matroska_inside.wma" << true;
    }
    // A file nothing can decode gets the usual lines and message and leaves the engine
    // able to play the next track; a file in another container plays all the same.
    void bad_input() {
        QFETCH(QString, name);
        QFETCH(bool, plays);
        const QString path = file(name);
        Playlist list;
        list.push_back(TrackEntry::make_file(path, "bad"));
        list.push_back(TrackEntry::make_file(file("tone.m4a"), "good"));
        AppFixture f(std::move(list), base_config());
        DJApp &app = *f;
        QVERIFY(app.engine->ready());
        AudioEngine &eng = *app.engine;

        StdoutCapture out(dir.filePath("stdout_" + name + ".txt"));
        const bool played = eng.play(path);
        const bool loaded = eng.load_only(path);
        const bool sought = eng.seek(path, 2.0);
        const QString lines = out.text();
        QCOMPARE(played, plays);
        QCOMPARE(loaded, plays);
        QCOMPARE(sought, plays);
        for (const char *prefix : {"[Audio] play:", "[Audio] load:", "[Audio] seek:"})
            QCOMPARE(lines.contains(QLatin1String(prefix)), !plays);

        eng.stop();
        MixTap tap;
        const Clock::time_point t0 = Clock::now();
        app.current_idx = 0;
        app._play();
        run_for(0.6);
        const auto first = tap.between(t0);
        const bool sound =
            std::any_of(first.begin(), first.end(), [](const MixTap::Buffer *b) { return rms(b->samples) > 1000; });
        QCOMPARE(sound, plays);
        if (!plays) {
            QVERIFY(!f.dialogs->calls.isEmpty());
            const DialogCall &c = f.dialogs->calls.last();
            QCOMPARE(c.kind, QStringLiteral("error"));
            // A file that is gone is caught before the engine; everything else is unreadable.
            const QString expected = name == "gone.m4a" ? T("file_not_found") + ":\n" + path : T("cannot_read") + path;
            QCOMPARE(c.text, expected);
        }
        // The next track plays.
        app.current_idx = 1;
        app._play();
        QVERIFY(app.engine->is_active());
        const Clock::time_point t1 = Clock::now();
        run_for(0.6);
        tap.stop();
        const auto next = tap.between(t1);
        QVERIFY(std::any_of(next.begin(), next.end(), [](const MixTap::Buffer *b) { return rms(b->samples) > 1000; }));
    }

    void file_vanishes_while_playing_data() {
        QTest::addColumn<bool>("truncated");
        QTest::newRow("deleted") << false;
        QTest::newRow("cut to zero bytes") << true;
    }
    // The file goes away under the playing track: no crash, no hang; a seek, which reopens
    // the file, reports, and stop still works.
    void file_vanishes_while_playing() {
        QFETCH(bool, truncated);
        const QString path = file(truncated ? "cut.m4a" : "deleted.m4a");
        QFile::remove(path);
        QVERIFY(QFile::copy(file("two.m4a"), path));
        AudioEngine eng(test_config(0.85, BLOCK));
        QVERIFY(eng.ready());
        QVERIFY(eng.play(path, 5.0));
        run_for(0.3);
        if (truncated) {
            QFile f(path);
            QVERIFY(f.resize(0));
        } else {
            QVERIFY(QFile::remove(path));
        }
        run_for(0.5);
        QVERIFY(eng.is_active());
        StdoutCapture out(dir.filePath(truncated ? "stdout_cut.txt" : "stdout_deleted.txt"));
        QVERIFY(!eng.seek(path, 1.0));
        QVERIFY(out.text().contains("[Audio] seek:"));
        QVERIFY(eng.is_active());  // a failed seek leaves the track as it was
        eng.stop();
        QVERIFY(!eng.is_active());
        QCOMPARE(open_decoded_tracks(), 0);
    }

    // The playing track and the one loaded next at most; each released when replaced.
    void decoded_tracks_are_released() {
        AudioEngine eng(test_config(0.85, BLOCK));
        QVERIFY(eng.ready());
        QCOMPARE(open_decoded_tracks(), 0);
        for (const Format &f : FORMATS) {
            QVERIFY(eng.play(file(QStringLiteral("two.%1").arg(f.ext)), 4.0));
            QCOMPARE(open_decoded_tracks(), 1);
            QVERIFY(eng.seek(file(QStringLiteral("two.%1").arg(f.ext)), 8.0));
            QCOMPARE(open_decoded_tracks(), 1);
            QVERIFY(eng.load_only(file(QStringLiteral("tone.%1").arg(f.ext))));
            QCOMPARE(open_decoded_tracks(), 1);
        }
        QVERIFY(eng.play(file("tone.wav")));  // the mixer's own decoder: nothing of ours held
        QCOMPARE(open_decoded_tracks(), 0);
        QVERIFY(eng.play(file("tone.wma")));
        eng.stop();
        QCOMPARE(open_decoded_tracks(), 0);
    }

    void length_comes_from_the_tag_reader_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::newRow("m4a") << "two.m4a" << 20.0;
        QTest::newRow("aac") << "two.aac" << 20.0;
        QTest::newRow("wma") << "two.wma" << 20.0;
        // TagLib knows no Matroska: the container's own length fills in.
        QTest::newRow("Matroska named .wma") << "matroska_inside.wma" << 20.0;
        QTest::newRow("zero bytes") << "empty.m4a" << -1.0;
        QTest::newRow("garbage") << "garbage.aac" << -1.0;
    }
    void length_comes_from_the_tag_reader() {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        const TrackTags tags = get_all_tags(file(name));
        if (seconds < 0) {
            QVERIFY(!tags.duration);
            return;
        }
        QVERIFY(tags.duration);
        QVERIFY2(std::abs(*tags.duration - seconds) < 0.1, qPrintable(QString::number(*tags.duration)));
    }
};

int main(int argc, char **argv) {
    dj::test::prepare_environment();
    g_out_file = dj::test::fresh_home().filePath(QStringLiteral("audio_out.raw"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(g_out_file));
    QApplication app(argc, argv);
    TestDecodedPlayback tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_decoded_playback.moc"
