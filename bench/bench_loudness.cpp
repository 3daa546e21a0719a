// Loudness analysis: speed per format as a multiple of real time on one core, and what a
// running analysis of a 1,000-file folder does to the window's 100 ms tick and to the tag
// worker's throughput, each compared with no analysis.
// Run: bench_loudness [files] (default 1000) [--minutes M] (tick run, default 0.25).
#include "bench_support.h"

#include "analysis/loudness.h"
#include "analysis/loudness_analyser.h"
#include "analysis/tag_client.h"
#include "audio/audio_engine.h"
#include "support/run_command.h"
#include "support/scripted_dialogs.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

using namespace dj;

namespace {

using dj::test::run;

// 60 s of music-like sound: two tones and noise, stereo.
bool write_source(const QString &path, double seconds) {
    // The seed is fixed, so with the same standard library each call draws the same noise sequence
    // and figures from two runs can be compared. Nothing here reads a clock or another random
    // source.
    std::mt19937 gen(3);
    std::normal_distribution<double> d(0.0, 0.05);
    const int rate = 44100;
    // The frame count comes from the length asked for: 60 s gives 60 * 44100 = 2,646,000 frames,
    // and the 30 s source for the folder gives 1,323,000.
    return test::write_file_bytes(path, test::pcm16_wav(rate, 2, qint64(seconds * rate), [&](qint64 n) {
        const double t = double(n) / rate;
        // The tones add up to at most 0.5 and the noise has a standard deviation of 0.05, so a
        // sample beyond 1.0 would need noise ten deviations out.
        return 0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1330 * t) + d(gen);
    }));
}

bool encode(const QString &wav, const QString &out, const QStringList &codec) {
    // With no codec arguments the WAV itself is the result. QFile::copy does not overwrite, so an
    // existing target makes this return false, whereas ffmpeg is given -y and replaces it.
    if (codec.isEmpty()) return QFile::copy(wav, out);
    return run("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", wav} + codec + QStringList{out});
}

// Times in milliseconds. An empty set of gaps leaves all fields at zero, with n telling that apart
// from a real measurement.
struct Gaps {
    double mean = 0, p99 = 0, max = 0;
    size_t n = 0;
};
// Takes its vector by value because it sorts it; the caller's gaps stay in the order they were
// recorded.
Gaps summary(std::vector<double> g) {
    Gaps s;
    if (g.empty()) return s;
    std::sort(g.begin(), g.end());
    for (double x : g) s.mean += x;
    s.mean /= double(g.size());
    // The index is rounded down: 150 gaps give 149 * 0.99 = 147.51, so entry 147, the third
    // largest.
    s.p99 = g[size_t(double(g.size() - 1) * 0.99)];
    s.max = g.back();
    s.n = g.size();
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());
    // A first argument starting with a dash is an option and leaves the count at 1000. Otherwise
    // atoi gives 0 for text that is no number, and the lower bound turns that, or a small count
    // such as 3, into 10.
    const int count = argc > 1 && argv[1][0] != '-' ? std::max(10, atoi(argv[1])) : 1000;
    const double minutes = bench::minutes_arg(argc, argv, 0.25);

    // ---- speed per format, one thread, best of three ----
    const double seconds = 60.0;
    const QString src = home.filePath("src.wav");
    if (!write_source(src, seconds)) return 1;
    const std::vector<std::pair<const char *, QStringList>> formats = {
        {"wav", {}},
        {"flac", {"-c:a", "flac"}},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
        {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
        {"aac", {"-c:a", "aac", "-b:a", "192k", "-f", "adts"}},
        {"wma", {"-c:a", "wmav2", "-b:a", "192k"}},
    };
    std::printf("analysis speed (%.0f s stereo 44.1 kHz track, one thread, best of 3)\n", seconds);
    for (const auto &[ext, codec] : formats) {
        const QString f = home.filePath(QStringLiteral("speed.") + ext);
        // A format that cannot be encoded costs only its own row; the others are still measured.
        if (!encode(src, f, codec)) {
            std::printf("  %-5s could not be made\n", ext);
            continue;
        }
        // Starts far above any real time, so the first pass always replaces it. Keeping the
        // minimum drops passes slowed by a cold file cache or by other programs.
        double best = 1e9;
        std::optional<Loudness> l;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            l = measure_loudness(f);
            best = std::min(best, t.nsecsElapsed() / 1e9);
        }
        // A best time of 0.5 s for the 60 s track prints as 120x. The loudness figures come from
        // the last pass, not the fastest, and print as 0.00 when that pass gave no result.
        std::printf("  %-5s %7.0fx real time  (%.1f ms; %.2f LUFS, %.2f dBTP)\n", ext, seconds / best, best * 1e3,
                    l ? l->lufs : 0.0, l ? l->true_peak_db : 0.0);
    }

    // ---- a 1,000-file folder: 30 s MP3s ----
    const QString lib = home.filePath("lib");
    // QFile::copy does not create folders, so this one has to exist before the loop below fills
    // it.
    QDir().mkpath(lib);
    const QString one = home.filePath("one.mp3");
    const QString short_src = home.filePath("short.wav");
    // Unlike a row of the speed table, this MP3 is needed by everything below, so a failure here
    // ends the program.
    if (!write_source(short_src, 30.0) || !encode(short_src, one, {"-c:a", "libmp3lame", "-b:a", "192k"})) return 1;
    QStringList files;
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
        // The number is padded to five digits, as in "00007 heat.mp3", so each copy has a path of
        // its own while the audio, and so the work per file, is the same.
        const QString p = lib + QStringLiteral("/%1 heat.mp3").arg(i, 5, 10, QChar('0'));
        QFile::copy(one, p);
        files.append(p);
        paths.push_back(p);
    }
    std::printf("\nfolder: %d MP3 files of 30 s\n", count);

    // Tag worker throughput, with and without the analysis running beside it.
    const auto tag_rate = [&](bool with_analysis) {
        std::unique_ptr<LoudnessAnalyser> an;
        if (with_analysis) {
            // The cache file is new in this run's temporary home, so no earlier result can stand
            // in for a measurement.
            an = std::make_unique<LoudnessAnalyser>(
                std::make_shared<LoudnessCache>(home.filePath(QStringLiteral("tags_%1.json").arg(rand()))));
            an->schedule(paths);
        }
        TagClient client;
        QElapsedTimer t;
        // Started after the client is built and the analysis scheduled, so neither call is part of
        // the timed stretch.
        t.start();
        int ok = 0;
        for (const TrackTags &tags : client.read_many(files)) ok += tags.duration ? 1 : 0;
        const double s = t.nsecsElapsed() / 1e9;
        // Read straight after the clock stops, so it counts about what the analysis finished while
        // the tags were being read. The analyser is destroyed when the lambda returns and does not
        // outlive its run.
        const int measured = an ? an->measured() : 0;
        return std::tuple(files.size() / s, ok, measured);
    };
    tag_rate(false);  // warm the page cache and the helper
    const auto [tags_off, ok_off, m0] = tag_rate(false);
    const auto [tags_on, ok_on, m1] = tag_rate(true);
    std::printf("tag worker (TagClient::read_many): %7.0f files/s alone, %7.0f files/s with analysis running "
                "(%d files measured meanwhile; %d/%d lengths)\n",
                tags_off, tags_on, m1, ok_off, ok_on);
    (void)m0;

    // The window's tick while a track plays, with and without the analysis of the folder.
    bench::save_window_bench_config();
    const QString track = home.filePath("tone.wav");
    if (!bench::write_bench_tone(track, 5.0)) return 1;
    DJApp app;
    app.show();
    QApplication::processEvents();
    app.playlist.push_back(TrackEntry::make_file(track, "tone"));
    // The entry's length is set by hand to 900 s, far beyond the two tick runs, which take 15 s
    // each by default.
    app.playlist.back()->set_duration(900.0);
    app.current_idx = 0;
    app._play();
    // The figures are meant for a window that is playing, so without a running engine there is
    // nothing to compare.
    if (!app.engine->is_active()) {
        std::printf("no audio: the engine did not start\n");
        return 1;
    }
    std::vector<double> gaps;  // every gap from now on; each run takes its own stretch
    bench::record_tick_gaps(app, gaps);
    const auto tick_run = [&](bool with_analysis) {
        std::unique_ptr<LoudnessAnalyser> an;
        if (with_analysis) {
            an = std::make_unique<LoudnessAnalyser>(
                std::make_shared<LoudnessCache>(home.filePath(QStringLiteral("tick_%1.json").arg(rand()))));
            an->schedule(paths);
        }
        // Marks where this run's stretch begins in the shared vector, which keeps growing across
        // both runs.
        const size_t from = gaps.size();
        QElapsedTimer t;
        // The default of 0.25 minutes is 15,000 ms, which at one tick per 100 ms gives about 150
        // gaps.
        t.start();
        while (t.elapsed() < qint64(minutes * 60000)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const int measured = an ? an->measured() : 0;
        // Skips the first gap of the stretch, because it began before the run did and also spans
        // the setup of the analyser. With 40 gaps recorded earlier, the summary starts at index
        // 41.
        return std::pair(summary(std::vector<double>(gaps.begin() + std::ptrdiff_t(from) + 1, gaps.end())), measured);
    };
    // Both runs use the same window and the same playing track, one after the other, so the
    // analysis is the intended difference between them.
    const auto [off, m2] = tick_run(false);
    const auto [on, m3] = tick_run(true);
    (void)m2;
    std::printf("tick gaps, no analysis:   mean %6.1f ms  p99 %6.1f ms  max %6.1f ms  (%zu ticks)\n", off.mean,
                off.p99, off.max, off.n);
    std::printf("tick gaps, analysis on:   mean %6.1f ms  p99 %6.1f ms  max %6.1f ms  (%zu ticks, %d files measured)\n",
                on.mean, on.p99, on.max, on.n, m3);
    return 0;
}
