#pragma once
// What the window benchmarks share: a fresh home folder and headless platform, a timer of
// one step repeated many times, and the intervals at which the window's tick really ran.
#include "app/dj_app.h"
#include "core/config.h"
#include "support/wav_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace dj::bench {

// Call before the QApplication exists: the benchmark never touches the user's own files.
inline void use_fresh_home(const QTemporaryDir &home) {
    qputenv("HOME", home.path().toUtf8());
    // No D-Bus: the benchmark neither inhibits the desktop's screensaver nor shows up in its media controls.
    const QByteArray no_bus = "unix:path=" + home.filePath(QStringLiteral("no-such-bus")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", no_bus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
}

// A steady sine tone, 16-bit stereo at 44.1 kHz: 441 Hz at about -12 dBFS unless asked.
inline bool write_bench_tone(const QString &path, double seconds, double hz = 441.0, double level = 8000.0 / 32767.0) {
    const int rate = 44100;
    return test::write_file_bytes(path, test::pcm16_wav(rate, 2, qint64(seconds * rate), [&](qint64 n) {
        return level * std::sin(2 * std::numbers::pi * hz * double(n) / rate);
    }));
}

// The record a window benchmark starts from: English, and a fade point no run reaches.
inline void save_window_bench_config() {
    Config cfg = DEFAULT_CFG;
    cfg["language"] = "en";
    cfg["fade_target"] = 24 * 3600.0;
    save_config(cfg);
}

// `--minutes M` from the command line (at least 0.05), else `fallback`.
inline double minutes_arg(int argc, char **argv, double fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--minutes") return std::max(0.05, QByteArray(argv[i + 1]).toDouble());
    return fallback;
}

// Runs `step` 50 times to warm up, then `n` times timed, and prints the figures in µs.
inline void measure(const char *what, int n, const std::function<void()> &step) {
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < 50; ++i) step();
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    double mean = 0.0;
    for (double u : us) mean += u;
    mean /= double(us.size());
    std::printf("%-46s mean %7.2f us   median %7.2f us   p99 %7.2f us   max %7.2f us\n", what, mean,
                us[us.size() / 2], us[size_t(double(us.size() - 1) * 0.99)], us.back());
}

// Appends to `gaps` the milliseconds between two runs of the window's running 100 ms tick,
// from now on. False when no such timer runs (the tick was not started).
inline bool record_tick_gaps(DJApp &app, std::vector<double> &gaps) {
    QTimer *tick = nullptr;
    for (QTimer *t : app.findChildren<QTimer *>())
        if (t->interval() == 100 && t->isActive()) tick = t;
    if (!tick) return false;
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    QObject::connect(tick, &QTimer::timeout, &app, [&gaps, last] {
        const auto now = std::chrono::steady_clock::now();
        if (*last != std::chrono::steady_clock::time_point{})
            gaps.push_back(std::chrono::duration<double, std::milli>(now - *last).count());
        *last = now;
    });
    return true;
}

}  // namespace dj::bench
