// The waveform analyser: what a one-hour WAV costs to reduce (time and the growth of the
// process's peak memory), and what holding the arrow key in a list of WAV files does to
// the pool and to the 100 ms tick.
//
//   bench_waveform              both runs, files in a temporary folder (about 1 GB of disk)
//   bench_waveform --rows 400   the key-repeat run over another number of rows
#include "bench_support.h"
#include "../tests/support/scripted_dialogs.h"
#include "support/wav_fixture.h"

#include "analysis/waveform.h"
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/config.h"
#include "ui/track_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace dj;
using Clock = std::chrono::steady_clock;

namespace {

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 where there is none.
long status_kib(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':')) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ')[0].toLong();
    return -1;
}

// Starts the peak-memory count afresh from the current use (Linux 4.0 on).
bool reset_peak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A 16-bit stereo WAV of `frames` frames written in blocks, never whole in memory.
bool write_long_wav(const QString &path, qint64 frames, double hz = 441.0) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const quint32 data_bytes = quint32(frames * 4);
    QByteArray head = test::pcm16_wav(44100, 2, 0, [](qint64) { return 0.0; });
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) head[at + i] = char((v >> (8 * i)) & 0xff);
    };
    put32(4, 36 + data_bytes);
    put32(40, data_bytes);
    if (f.write(head) != head.size()) return false;
    QByteArray block;
    const qint64 per_block = 1 << 16;
    for (qint64 n0 = 0; n0 < frames; n0 += per_block) {
        block.resize(0);
        for (qint64 n = n0; n < std::min(frames, n0 + per_block); ++n) {
            const double swell = 0.3 + 0.7 * std::abs(std::sin(double(n) / 44100.0 / 60.0));
            const auto v = std::int16_t(std::lround(20000.0 * swell * std::sin(2 * std::numbers::pi * hz * double(n) / 44100.0)));
            for (int c = 0; c < 2; ++c) {
                block.append(char(std::uint16_t(v) & 0xff));
                block.append(char(std::uint16_t(v) >> 8));
            }
        }
        if (f.write(block) != block.size()) return false;
    }
    return true;
}

void read_through(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    QByteArray buf(1 << 20, 0);
    while (f.read(buf.data(), buf.size()) > 0) {
    }
}

int one_hour(const QString &folder) {
    const QString path = folder + QStringLiteral("/one_hour.wav");
    const qint64 frames = 44100LL * 3600;
    std::printf("writing a one-hour 44.1 kHz stereo 16-bit WAV (%.0f MB) ...\n", double(frames * 4) / 1e6);
    std::fflush(stdout);
    if (!write_long_wav(path, frames)) {
        std::printf("could not write %s\n", qPrintable(path));
        return 1;
    }
    read_through(path);  // warm in the page cache
    double best_ms = 1e9;
    long most_growth = 0;
    for (int run = 0; run < 3; ++run) {
        const bool peak_reset = reset_peak();
        const long before = status_kib(peak_reset ? "VmRSS" : "VmHWM");
        QElapsedTimer t;
        t.start();
        const Waveform w = _analyse_wav(path);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const long growth = status_kib("VmHWM") - before;
        best_ms = std::min(best_ms, ms);
        most_growth = std::max(most_growth, growth);
        std::printf("  run %d: %.1f ms, peak memory grew by %ld KiB (%zu points, max %.3f)\n", run + 1, ms, growth,
                    w.size(), *std::max_element(w.begin(), w.end()));
    }
    std::printf("one-hour WAV: best %.1f ms (target < 1000), most peak-memory growth %.1f MiB (target < 32)\n", best_ms,
                double(most_growth) / 1024.0);
    QFile::remove(path);
    return 0;
}

int key_repeat(const QString &folder, int rows) {
    bench::save_window_bench_config();
    // Three-minute tracks, as a folder holds them: each takes longer to reduce than the key
    // repeat gives it, so requests pile up. Rows are hard links to ten files, distinct
    // paths for the analyser at a tenth of the disk.
    std::printf("writing ten 3-minute WAV files, %d rows linked to them ...\n", rows);
    std::fflush(stdout);
    const QString tone = folder + QStringLiteral("/playing.wav");
    if (!test::write_file_bytes(tone, test::pcm16_wav(44100, 2, 44100 * 5, [](qint64 n) {
            return 0.25 * std::sin(2 * std::numbers::pi * 441.0 * double(n) / 44100.0);
        })))
        return 1;
    for (int b = 0; b < 10; ++b) {
        const double hz = 200.0 + 30 * b;
        if (!write_long_wav(folder + QStringLiteral("/base%1.wav").arg(b), 44100LL * 180, hz)) return 1;
    }
    DJApp app;
    app.show();
    QApplication::processEvents();
    app.playlist.push_back(TrackEntry::make_file(tone, QStringLiteral("playing")));
    for (int i = 0; i < rows; ++i) {
        const QString p = folder + QStringLiteral("/row%1.wav").arg(i);
        const QString base = folder + QStringLiteral("/base%1.wav").arg(i % 10);
        if (::link(QFile::encodeName(base).constData(), QFile::encodeName(p).constData()) != 0) return 1;
        app.playlist.push_back(TrackEntry::make_file(p, QStringLiteral("row%1").arg(i)));
    }
    for (int b = 0; b < 10; ++b) read_through(folder + QStringLiteral("/base%1.wav").arg(b));
    app.playlist.front()->set_duration(900.0);
    app._refresh_tree();
    app.current_idx = 0;
    app._play();
    if (!app.engine->is_active()) {
        std::printf("no audio: the engine did not start\n");
        return 1;
    }
    app._start_tick();
    std::vector<double> gaps;
    if (!bench::record_tick_gaps(app, gaps)) {
        std::printf("tick timer not found\n");
        return 1;
    }
    // Key repeat: the next row every 33 ms, through the list's own selection.
    int next_row = 1;
    QTimer key;
    key.setInterval(33);
    QElapsedTimer since;
    since.start();
    double all_cached_ms = -1;
    QObject::connect(&key, &QTimer::timeout, &app, [&] {
        if (next_row > rows) return;
        const QModelIndex ix = app.tree_model->index(app.tree_model->row_of(next_row), 0);
        app.tree->selectionModel()->select(ix, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ++next_row;
    });
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (next_row <= rows || all_cached_ms >= 0) return;
        for (int i = 1; i <= rows; ++i)
            if (!WAVEFORM().is_cached(app.playlist[size_t(i)]->path())) return;
        all_cached_ms = double(since.elapsed());
        QTimer::singleShot(1000, &app, [] { QCoreApplication::quit(); });  // a last second of ticks
    });
    QTimer::singleShot(120'000, &app, [] { QCoreApplication::quit(); });
    key.start();
    watch.start();
    qApp->exec();
    if (gaps.empty()) return 1;
    std::sort(gaps.begin(), gaps.end());
    const long late = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 120.0; });
    std::printf("key repeat over %d rows: all cached after %.0f ms; analyses %d, most at once %d (pool %d)\n", rows,
                all_cached_ms, WAVEFORM().analyses_started(), WAVEFORM().most_running_at_once(), WAVEFORM().workers());
    std::printf("ticks %zu: interval median %.2f ms, p99 %.2f ms, max %.2f ms; late by more than 20 ms: %ld\n",
                gaps.size() + 1, gaps[gaps.size() / 2], gaps[size_t(double(gaps.size() - 1) * 0.99)], gaps.back(), late);
    return all_cached_ms >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    int rows = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rows") rows = std::max(1, QByteArray(argv[i + 1]).toInt());
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());
    QTemporaryDir files;
    if (!home.isValid() || !files.isValid()) return 1;
    if (one_hour(files.path()) != 0) return 1;
    return key_repeat(files.path(), rows);
}
