#include "support/native_names.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include "analysis/waveform.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace dj;
using namespace dj::test;

namespace {

// Interleaved stored values of an integer-PCM WAV (8-bit given centred on 0).
struct Pcm {
    int channels = 1;
    int bits = 16;
    std::vector<std::int64_t> values;
    qint64 frames() const { return qint64(values.size()) / channels; }
};

// Pseudo-random values over the whole range of the width, with a slow swell so that the
// points differ from one another.
Pcm noise(int channels, int bits, qint64 frames, quint32 seed) {
    Pcm p{channels, bits, {}};
    const std::int64_t lo = bits == 8 ? -128 : -(std::int64_t(1) << (bits - 1));
    const std::int64_t hi = -lo - 1;
    quint64 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < frames * channels; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const double u = double(x >> 11) / double(1ull << 53) * 2.0 - 1.0;
        const double swell = 0.2 + 0.8 * std::abs(std::sin(double(i) / double(frames * channels + 1) * 9.0));
        p.values.push_back(std::clamp<std::int64_t>(std::int64_t(std::llround(u * swell * double(hi))), lo, hi));
    }
    return p;
}

// The bytes of the WAV; `format_tag`, `header_bits`, `header_channels` and `claimed_frames`
// let a header say something other than what the data holds.
QByteArray wav_bytes(const Pcm &p, int format_tag = 1, int header_bits = 0, int header_channels = 0,
                     qint64 claimed_frames = -1) {
    const int bits = header_bits ? header_bits : p.bits;
    const int channels = header_channels ? header_channels : p.channels;
    const int width = p.bits / 8;
    QByteArray data;
    for (std::int64_t v : p.values) {
        const std::uint32_t u = p.bits == 8 ? std::uint32_t(v + 128) : std::uint32_t(v);
        for (int b = 0; b < width; ++b) data.append(char((u >> (8 * b)) & 0xff));
    }
    const quint32 block = quint32(channels * bits / 8);
    const quint32 data_len = claimed_frames >= 0 ? quint32(claimed_frames) * block : quint32(data.size());
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](quint32 v) {
        wav.append(char(v & 0xff));
        wav.append(char((v >> 8) & 0xff));
    };
    wav.append("RIFF");
    u32(36 + data_len);
    wav.append("WAVEfmt ");
    u32(16);
    u16(quint32(format_tag));
    u16(quint32(channels));
    u32(44100);
    u32(44100 * block);
    u16(block);
    u16(quint32(bits));
    wav.append("data");
    u32(data_len);
    return wav + data;
}

// The rule over the whole file, written out plainly: mix, then reduce.
Waveform reference(const Pcm &p) {
    std::vector<double> s;
    for (qint64 f = 0; f < p.frames(); ++f) {
        double sum = 0;
        for (int c = 0; c < p.channels; ++c) sum += double(p.values[size_t(f * p.channels + c)]);
        s.push_back(p.channels == 1 ? sum : sum / p.channels);
    }
    Waveform out(300, 0.0);
    if (s.empty()) return out;
    double peak = 0;
    for (double v : s) peak = std::max(peak, std::abs(v));
    if (peak == 0) peak = 1;
    const size_t chunk = std::max<size_t>(1, s.size() / 300);
    for (size_t i = 0; i < 300; ++i) {
        const size_t b = i * chunk, e = std::min((i + 1) * chunk, s.size());
        if (b >= e) continue;
        double sq = 0;
        for (size_t k = b; k < e; ++k) sq += s[k] * s[k];
        out[i] = std::min(std::sqrt(sq / double(e - b)) / peak * 2.8, 1.0);
    }
    return out;
}

// Exact equality, point by point, with the first difference in the message.
bool same_points(const Waveform &a, const Waveform &b, QByteArray &why) {
    if (a.size() != b.size()) {
        why = "sizes " + QByteArray::number(qsizetype(a.size())) + " and " + QByteArray::number(qsizetype(b.size()));
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            why = "point " + QByteArray::number(qsizetype(i)) + ": " + QByteArray::number(a[i], 'g', 17) + " vs " +
                  QByteArray::number(b[i], 'g', 17);
            return false;
        }
    return true;
}
#define COMPARE_POINTS(a, b)                                  \
    do {                                                      \
        QByteArray why_;                                      \
        QVERIFY2(same_points((a), (b), why_), why_.constData()); \
    } while (0)

// What fn writes to the standard output.
template <class Fn> QByteArray capture_stdout(Fn fn) {
    std::fflush(stdout);
    FILE *tmp = std::tmpfile();
    const int saved = ::dup(1);
    ::dup2(::fileno(tmp), 1);
    fn();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    QByteArray out;
    std::rewind(tmp);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, qsizetype(n));
    std::fclose(tmp);
    return out;
}

bool write_native(const QString &path, const QByteArray &bytes) { return write_native_file(path_to_native(path), bytes); }

// A named pipe with a WAV name: opening it for reading hangs until someone opens it for
// writing, as a read from a dead share or a dying stick hangs.
bool make_stuck_wav(const QString &path) { return ::mkfifo(path_to_native(path).constData(), 0644) == 0; }

// Lets every read hanging on the pipe go on: it meets the end of the file at once.
void release(const QString &fifo) {
    const int fd = ::open(path_to_native(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

}  // namespace

class TestWaveform : public QObject {
    Q_OBJECT
    ByteNamedDir dir;  // one name in it is not UTF-8
    int n_files = 0;

    QString file_path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    QString write_wav(const QByteArray &bytes, const QString &name = {}) {
        const QString path = file_path(name.isEmpty() ? QStringLiteral("w%1.wav").arg(n_files++) : name);
        return write_native(path, bytes) ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(dir.valid()); }

    // Block-wise reading gives exactly the points of the whole-file rule.
    void measured_matches_the_whole_file_rule_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<bool>("loud_tail");  // the loudest sample lies past the last point
        QTest::newRow("mono 16-bit, odd length") << 1 << 16 << qint64(2399) << false;
        QTest::newRow("stereo 16-bit, one second and a frame") << 2 << 16 << qint64(44101) << false;
        QTest::newRow("stereo 16-bit, one block and one frame") << 2 << 16 << qint64(16385) << false;
        QTest::newRow("stereo 16-bit, several blocks, odd") << 2 << 16 << qint64(5 * 44100 + 7) << false;
        QTest::newRow("mono 8-bit, fewer frames than points") << 1 << 8 << qint64(100) << false;
        QTest::newRow("stereo 8-bit, odd length") << 2 << 8 << qint64(12345) << false;
        QTest::newRow("mono 32-bit") << 1 << 32 << qint64(3001) << false;
        QTest::newRow("stereo 32-bit, fewer frames than points") << 2 << 32 << qint64(7) << false;
        QTest::newRow("three channels 16-bit") << 3 << 16 << qint64(1000) << false;
        QTest::newRow("exactly the points") << 1 << 16 << qint64(300) << false;
        QTest::newRow("mono 16-bit, loudest sample past the last point") << 1 << 16 << qint64(3005) << true;
        QTest::newRow("stereo 8-bit, loudest frame past the last point") << 2 << 8 << qint64(611) << true;
    }
    void measured_matches_the_whole_file_rule() {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(qint64, frames);
        QFETCH(bool, loud_tail);
        Pcm p = noise(channels, bits, frames, quint32(frames + bits));
        if (loud_tail)
            for (int c = 0; c < channels; ++c) p.values[p.values.size() - 1 - size_t(c)] = bits == 8 ? 127 : (std::int64_t(1) << (bits - 1)) - 1;
        const QString path = write_wav(wav_bytes(p));
        const Waveform expected = reference(p);
        QVERIFY(*std::max_element(expected.begin(), expected.end()) > 0.0);
        COMPARE_POINTS(_analyse_wav(path), expected);
        COMPARE_POINTS(_analyse(path), expected);
        std::vector<double> mixed;
        for (qint64 f = 0; f < frames; ++f) {
            double sum = 0;
            for (int c = 0; c < channels; ++c) sum += double(p.values[size_t(f * channels + c)]);
            mixed.push_back(sum / channels);
        }
        COMPARE_POINTS(_samples_to_waveform(mixed), expected);
    }

    // The cases of the rule that have a known answer.
    void edge_cases_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expect");  // zeros, ones or per-sample
        QTest::newRow("no frames") << "empty" << "zeros";
        QTest::newRow("silence") << "silence" << "zeros";
        QTest::newRow("100 mono samples, one point each") << "hundred" << "per-sample";
        QTest::newRow("full-scale square wave") << "square" << "ones";
        QTest::newRow("opposite stereo channels") << "opposite" << "zeros";
        QTest::newRow("8-bit silence") << "silence8" << "zeros";
    }
    void edge_cases() {
        QFETCH(QString, fixture);
        QFETCH(QString, expect);
        Pcm p;
        if (fixture == "silence") p = {1, 16, std::vector<std::int64_t>(4000, 0)};
        if (fixture == "silence8") p = {1, 8, std::vector<std::int64_t>(4000, 0)};
        if (fixture == "hundred")
            for (int i = 0; i < 100; ++i) p.values.push_back((i % 2 ? -1 : 1) * (i * 97 % 3001));
        if (fixture == "square")
            for (int i = 0; i < 44100; ++i) p.values.push_back((i / 50) % 2 ? 32767 : -32768);
        if (fixture == "opposite") {
            p.channels = 2;
            for (int i = 0; i < 9000; ++i) {
                const std::int64_t v = (i * 7919 % 60001) - 30000;
                p.values.push_back(v);
                p.values.push_back(-v);
            }
        }
        double peak = 0;
        for (std::int64_t v : p.values) peak = std::max(peak, std::abs(double(v)));
        const QString path = write_wav(wav_bytes(p));
        const Waveform w = _analyse(path);
        QCOMPARE(w.size(), size_t(300));
        for (int i = 0; i < 300; ++i) {
            double want = expect == "ones" ? 1.0 : 0.0;
            if (expect == "per-sample" && i < 100) want = std::min(std::abs(double(p.values[size_t(i)])) / peak * 2.8, 1.0);
            QVERIFY2(std::abs(w[size_t(i)] - want) < 1e-12, qPrintable(QStringLiteral("point %1: %2, want %3").arg(i).arg(w[size_t(i)]).arg(want)));
        }
    }

    // Files the WAV reader cannot take get the synthetic curve and one console line; odd
    // names that are still good files are measured.
    void bad_input_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("measured");
        QTest::newRow("24-bit") << "24bit" << false;
        QTest::newRow("floating point") << "float" << false;
        QTest::newRow("header claims more frames than the file holds") << "truncated" << true;
        QTest::newRow("header claims no channels") << "channels0" << false;
        QTest::newRow("header claims 24-bit over 16-bit data") << "width-lie" << false;
        QTest::newRow("header claims 7 channels over stereo data") << "channels-lie" << true;
        QTest::newRow("zero-byte file") << "zero" << false;
        QTest::newRow("a directory named x.wav") << "dir" << false;
        QTest::newRow("a file that has vanished") << "vanished" << false;
        QTest::newRow("not a WAV inside") << "garbage" << false;
        QTest::newRow("non-ASCII name") << "utf8-name" << true;
        QTest::newRow("name that is not UTF-8") << "latin1-name" << true;
    }
    void bad_input() {
        QFETCH(QString, fixture);
        QFETCH(bool, measured);
        const Pcm p = noise(2, 16, 3000, 7);
        QString path;
        Pcm expected_pcm = p;
        if (fixture == "24bit") {
            Pcm p24 = noise(1, 24, 3000, 3);
            path = write_wav(wav_bytes(p24));
        }
        if (fixture == "float") path = write_wav(wav_bytes(noise(1, 32, 3000, 5), 3));
        if (fixture == "truncated") {
            path = write_wav(wav_bytes(p, 1, 0, 0, p.frames() * 2));
        }
        if (fixture == "channels0") path = write_wav(wav_bytes(p, 1, 0, 0xffff + 1));
        if (fixture == "width-lie") path = write_wav(wav_bytes(p, 1, 24));
        if (fixture == "channels-lie") {
            path = write_wav(wav_bytes(p, 1, 0, 7));
            // Read as 7 channels: whole frames of 7 values, the odd remainder dropped.
            expected_pcm = {7, 16, std::vector<std::int64_t>(p.values.begin(), p.values.begin() + (p.values.size() / 7) * 7)};
        }
        if (fixture == "zero") path = write_wav({});
        if (fixture == "dir") {
            path = file_path("x.wav");
            QVERIFY(QDir().mkpath(path));
        }
        if (fixture == "vanished") {
            path = write_wav(wav_bytes(p));
            QVERIFY(QFile::remove(path));
        }
        if (fixture == "garbage") path = write_wav(QByteArray(5000, 'z'));
        if (fixture == "utf8-name") path = write_wav(wav_bytes(p), QString::fromUtf8("déjà vu – 舞.wav"));
        if (fixture == "latin1-name" && !dir.takes_non_utf8_names()) QSKIP("this file system refuses such names");
        if (fixture == "latin1-name") path = write_wav(wav_bytes(p), path_from_native("caf\xe9 tango.wav"));
        QVERIFY(!path.isEmpty());

        Waveform w;
        const QByteArray console = capture_stdout([&] { w = _analyse(path); });
        if (measured) {
            QVERIFY2(console.isEmpty(), console.constData());
            COMPARE_POINTS(w, reference(expected_pcm));
        } else {
            COMPARE_POINTS(w, synthetic_waveform(path));
            QVERIFY2(console.startsWith("[Waveform] " + path_to_native(path) + ": ") && console.count('\n') == 1,
                     console.constData());
        }
    }

    void synthetic_curve() {
        QTemporaryDir other;
        QVERIFY(other.isValid());
        const QByteArray body(123457, 'm');
        const QString a = file_path("Cha Cha.mp3"), b = other.filePath("Cha Cha.mp3"), c = other.filePath("Rumba.mp3");
        QVERIFY(write_native(a, body) && write_native(b, body) && write_native(c, body + "x"));
        Waveform wa;
        const QByteArray console = capture_stdout([&] { wa = _analyse(a); });
        QVERIFY(console.isEmpty());
        QCOMPARE(wa.size(), size_t(300));
        QCOMPARE(wa[0], 0.05);
        for (double v : wa) QVERIFY(v >= 0.05 && v <= 1.0);
        QVERIFY(*std::max_element(wa.begin(), wa.end()) > 0.5);  // a curve, not a floor
        COMPARE_POINTS(_analyse(b), wa);  // same name, same size
        QVERIFY(_analyse(c) != wa);
        // A vanished file counts with size 0.
        QVERIFY(QFile::remove(b));
        QVERIFY(_analyse(b) != wa);
    }

    // A cached path is answered before the call returns and starts no analysis; requests
    // for a path on its way join that analysis; answers come on the UI thread.
    void cache_and_shared_analyses() {
        WaveformAnalyser an(2);
        QObject receiver;
        const Pcm p = noise(2, 16, 44100, 11);
        const QString path = write_wav(wav_bytes(p));
        int answers = 0;
        bool on_ui_thread = true;
        for (int i = 0; i < 5; ++i)
            an.analyse_async(path, &receiver, [&](const QString &got, const Waveform &w) {
                on_ui_thread = on_ui_thread && QThread::currentThread() == qApp->thread();
                QByteArray why;
                if (got == path && same_points(w, reference(p), why)) ++answers;
            });
        QCOMPARE(answers, 0);  // not before the analysis is done
        QTRY_COMPARE_WITH_TIMEOUT(answers, 5, 20000);
        QVERIFY(on_ui_thread);
        QCOMPARE(an.analyses_started(), 1);
        QVERIFY(an.is_cached(path));

        bool answered = false;
        an.analyse_async(path, &receiver, [&](const QString &, const Waveform &w) { answered = w == reference(p); });
        QVERIFY(answered);
        QTest::qWait(50);
        QCOMPARE(an.analyses_started(), 1);
    }

    // However many paths are asked for, no more run at once than the pool holds, and
    // every request is answered; a receiver that is gone gets nothing.
    void the_pool_bounds_the_work() {
        WaveformAnalyser an(2);
        QObject receiver;
        auto gone = std::make_unique<QObject>();
        QStringList paths;
        for (int i = 0; i < 16; ++i) paths << write_wav(wav_bytes(noise(2, 16, 44100, quint32(100 + i))));
        int answers = 0, to_gone = 0;
        bool gone_destroyed = false;
        for (const QString &p : paths) {
            an.analyse_async(p, &receiver, [&](const QString &, const Waveform &) { ++answers; });
            // An analysis that finished meanwhile answers a cached path at once, to a
            // receiver still alive; only an answer after its end is a fault.
            an.analyse_async(p, gone.get(), [&](const QString &, const Waveform &) { to_gone += gone_destroyed; });
        }
        gone.reset();
        gone_destroyed = true;
        QTRY_COMPARE_WITH_TIMEOUT(answers, 16, 30000);
        QCOMPARE(an.analyses_started(), 16);
        QVERIFY2(an.most_running_at_once() >= 1 && an.most_running_at_once() <= 2,
                 qPrintable(QString::number(an.most_running_at_once())));
        QCOMPARE(to_gone, 0);
    }

    // The newest request goes first, so the track just played is not held back by the
    // rows passed over before it; one asked for again moves up.
    void the_newest_request_goes_first() {
        WaveformAnalyser an(1);
        QObject receiver;
        // The first is a pipe: opening it holds the one worker until the test writes to it.
        QStringList paths{file_path("held.wav")};
        QCOMPARE(::mkfifo(path_to_native(paths[0]).constData(), 0644), 0);
        for (int i = 1; i < 6; ++i) paths << write_wav(wav_bytes(noise(2, 16, 44100, quint32(300 + i))));
        QStringList order;
        const auto ask = [&](const QString &p) {
            an.analyse_async(p, &receiver, [&](const QString &got, const Waveform &) { order << got; });
        };
        for (int i = 0; i < 4; ++i) ask(paths[i]);
        ask(paths[1]);  // queued behind 2 and 3: moves ahead of them
        ask(paths[5]);
        {
            const int fd = ::open(path_to_native(paths[0]).constData(), O_WRONLY);  // waits for the worker
            QVERIFY(fd >= 0);
            const QByteArray held = wav_bytes(noise(1, 16, 1000, 1));
            QVERIFY(::write(fd, held.constData(), size_t(held.size())) == ssize_t(held.size()));
            ::close(fd);
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 6, 30000);  // paths[1] answers two waiters
        // The pipe may have been taken before the others came; after it, newest first.
        QStringList expected{paths[5], paths[1], paths[3], paths[2]};
        order.removeAll(paths[0]);
        order.removeDuplicates();
        QCOMPARE(order, expected);
    }
    // Reads that hang hold no later request beyond the pool: a file that needs no reading
    // is answered at once, a WAV waits at most for the read deadline, and the hanging
    // files themselves get their synthetic curve then.
    void hanging_reads_hold_back_nothing_data() {
        QTest::addColumn<int>("stuck");    // hanging WAVs asked for first, one per worker
        QTest::addColumn<bool>("again");  // each asked for again while it hangs
        QTest::newRow("both workers hang") << 2 << false;
        QTest::newRow("both workers hang, asked again") << 2 << true;
        QTest::newRow("more hanging files than workers") << 4 << false;
    }
    void hanging_reads_hold_back_nothing() {
        QFETCH(int, stuck);
        QFETCH(bool, again);
        QObject receiver;
        QStringList fifos;
        auto an = std::make_unique<WaveformAnalyser>(2);
        // Declared after the analyser, so a failure lets the reads go before it ends.
        const auto release_all = qScopeGuard([&] {
            for (const QString &f : fifos) release(f);
        });
        for (int i = 0; i < stuck; ++i) {
            fifos << file_path(QStringLiteral("hang%1-%2.wav").arg(n_files++).arg(i));
            QVERIFY(make_stuck_wav(fifos.last()));
        }
        const QString mp3 = file_path(QStringLiteral("cheap%1.mp3").arg(n_files++));
        QVERIFY(write_native(mp3, QByteArray(54321, 'm')));
        const Pcm p = noise(2, 16, 44100, 77);
        const QString good = write_wav(wav_bytes(p));

        QMap<QString, int> answers;
        QMap<QString, Waveform> got;
        const auto ask = [&](const QString &path) {
            an->analyse_async(path, &receiver, [&](const QString &at, const Waveform &w) {
                ++answers[at];
                got[at] = w;
            });
        };
        for (const QString &f : fifos) ask(f);
        QTRY_COMPARE_WITH_TIMEOUT(an->analyses_started(), 2, 20000);  // both workers hang
        if (again)
            for (const QString &f : fifos) ask(f);
        ask(mp3);
        QCOMPARE(answers.value(mp3), 1);  // before the call returned
        COMPARE_POINTS(got.value(mp3), synthetic_waveform(mp3));
        ask(good);
        QTRY_COMPARE_WITH_TIMEOUT(answers.value(good), 1, 30000);
        COMPARE_POINTS(got.value(good), reference(p));
        for (const QString &f : fifos) {
            QTRY_COMPARE_WITH_TIMEOUT(answers.value(f), again ? 2 : 1, 30000);
            COMPARE_POINTS(got.value(f), synthetic_waveform(f));
        }

        // Its end waits for none of the reads still hanging.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread([an = std::move(an), ended]() mutable {
            an.reset();
            *ended = true;
        }).detach();
        QTRY_VERIFY_WITH_TIMEOUT(ended->load(), 20000);
    }

    // However many reads hang, the threads stay within a fixed number; once all of them are
    // held, a WAV is drawn from name and size at once, and measured again when a read is back.
    void hanging_reads_keep_the_threads_bounded() {
        QObject receiver;
        QStringList fifos;
        WaveformAnalyser an(1, WaveformLimits{std::chrono::milliseconds(1500), std::chrono::seconds(60), 1});
        QCOMPARE(an.max_threads(), 3);  // one worker, one spare for a hanging read, the watch
        const auto release_all = qScopeGuard([&] {
            for (const QString &f : fifos) release(f);
        });
        QMap<QString, int> answers;
        QMap<QString, Waveform> got;
        const auto ask = [&](const QString &path) {
            an.analyse_async(path, &receiver, [&](const QString &at, const Waveform &w) {
                ++answers[at];
                got[at] = w;
            });
        };
        for (int i = 0; i < 6; ++i) {
            fifos << file_path(QStringLiteral("held%1-%2.wav").arg(n_files++).arg(i));
            QVERIFY(make_stuck_wav(fifos.last()));
            ask(fifos.last());
        }
        // Two hang and are given up in turn; the other four find no thread left to read them.
        for (const QString &f : fifos) QTRY_COMPARE_WITH_TIMEOUT(answers.value(f), 1, 30000);
        QCOMPARE(an.reads_abandoned(), 2);
        QCOMPARE(an.analyses_started(), 2);
        QVERIFY2(an.most_threads_at_once() <= an.max_threads(), qPrintable(QString::number(an.most_threads_at_once())));
        for (const QString &f : fifos) COMPARE_POINTS(got.value(f), synthetic_waveform(f));

        const Pcm p = noise(1, 16, 20000, 91);
        const QString good = write_wav(wav_bytes(p));
        ask(good);
        QCOMPARE(answers.value(good), 1);  // at once: every thread is held
        COMPARE_POINTS(got.value(good), synthetic_waveform(good));
        QVERIFY(!an.is_cached(good));

        // The reads come back: one thread serves again, the other ends.
        for (const QString &f : fifos) release(f);
        QTRY_COMPARE_WITH_TIMEOUT(an.threads_alive(), 2, 30000);
        ask(good);
        QTRY_COMPARE_WITH_TIMEOUT(answers.value(good), 2, 30000);
        COMPARE_POINTS(got.value(good), reference(p));
        QVERIFY(an.most_threads_at_once() <= an.max_threads());
    }
    // A read that goes on, but too slowly to finish, is given up at the whole-read limit.
    void a_read_too_slow_to_finish_is_given_up() {
        QObject receiver;
        const QString slow = file_path(QStringLiteral("slow%1.wav").arg(n_files++));
        QVERIFY(make_stuck_wav(slow));
        // The pipe's reader leaves at the deadline; the writer then sees an error, not a signal.
        const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const QByteArray native = path_to_native(slow);
        // Ten minutes of stereo claimed, one block of it every 300 ms: alive, never done.
        std::thread writer([native, stop] {
            const int fd = ::open(native.constData(), O_WRONLY);
            if (fd < 0) return;
            const Pcm head{2, 16, {}};
            QByteArray bytes = wav_bytes(head, 1, 0, 0, qint64(600) * 44100);
            const QByteArray block(16384 * 4, '\x11');
            while (!stop->load()) {
                bytes += block;
                if (::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size())) break;
                bytes.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            ::close(fd);
        });
        const auto finish = qScopeGuard([&] {
            *stop = true;
            // A writer still waiting for a reader to open the pipe is let through too.
            const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            writer.join();
            std::signal(SIGPIPE, old_pipe);
        });
        WaveformAnalyser an(1, WaveformLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), 1});
        int answers = 0;
        Waveform got;
        an.analyse_async(slow, &receiver, [&](const QString &, const Waveform &w) {
            ++answers;
            got = w;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
        QCOMPARE(an.reads_abandoned(), 1);
        COMPARE_POINTS(got, synthetic_waveform(slow));
    }
};

DJ_TEST_MAIN(TestWaveform)
#include "test_waveform.moc"
