// How soon the audience hears the track again (a) after the engine re-opens its device on
// Save in the settings and the DJ plays the track again, and (b) after the output device
// is removed in the middle of a track: from SDL's removal event, picked up by a 100 ms
// tick loop at whatever moment it arrives, to the first output buffer that carries the
// track's sound. The buffers are seen as SDL's disk driver writes them, each right after
// it was mixed, at the pace of a real device.
// Run: bench_device [--runs N]
#include "bench_support.h"

#include "audio/audio_engine.h"
#include "core/config.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace dj;
using Clock = AudioEngine::Clock;

namespace {

long long now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Watches the file SDL's disk driver writes, one buffer right after mixing it. Every open
// of the device starts the file afresh; once armed, the watcher waits for that restart
// (so nothing the old device still wrote counts) and notes when the first buffer with
// sound arrives after it.
class OutputWatch {
public:
    explicit OutputWatch(std::string path) : _path(std::move(path)), _thread([this] { run(); }) {}
    ~OutputWatch() {
        _quit = true;
        _thread.join();
    }
    void arm() {
        _first_sound = 0;
        _restarted = false;
        _armed = true;
    }
    // The first sound's delay after `t0` in ms, or -1 after 5 s.
    double sound_after(long long t0) {
        const long long end = now_ns() + 5'000'000'000LL;
        while (_first_sound == 0 && now_ns() < end) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const long long t = _first_sound;
        _armed = false;
        return t ? double(t - t0) / 1e6 : -1.0;
    }

private:
    void run() {
        long long offset = 0;
        std::vector<char> buf;
        while (!_quit) {
            std::error_code ec;
            const auto size = (long long)std::filesystem::file_size(_path, ec);
            if (!ec && size < offset) {
                offset = 0;
                if (_armed) _restarted = true;
            }
            if (!ec && size > offset) {
                std::FILE *f = std::fopen(_path.c_str(), "rb");
                if (f) {
                    buf.resize(size_t(size - offset));
                    std::fseek(f, long(offset), SEEK_SET);
                    const size_t got = std::fread(buf.data(), 1, buf.size(), f);
                    std::fclose(f);
                    if (_armed && _restarted && _first_sound == 0) {
                        const auto *s = reinterpret_cast<const std::int16_t *>(buf.data());
                        for (size_t k = 0; k < got / 2; ++k)
                            if (std::abs(int(s[k])) > 200) {
                                _first_sound = now_ns();
                                break;
                            }
                    }
                    offset += (long long)got;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    std::string _path;
    std::atomic<bool> _quit{false}, _armed{false}, _restarted{false};
    std::atomic<long long> _first_sound{0};
    std::thread _thread;
};

void stats(const char *what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-52s no figures\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    const double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::printf("%-52s n=%2zu  mean %7.1f  median %7.1f  max %7.1f ms\n", what, v.size(), mean, v[v.size() / 2],
                v.back());
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir out_dir;
    const std::string out_file = QFile::encodeName(out_dir.filePath("out.raw")).toStdString();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(out_file));
    QCoreApplication app(argc, argv);
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    if (!bench::write_bench_tone(tone, 120.0)) return 1;

    for (int buffer : {1024, 4096}) {
        Config cfg = DEFAULT_CFG;
        cfg["buffer_size"] = buffer;
        AudioEngine eng(cfg);
        if (!eng.ready()) {
            std::printf("audio engine not ready\n");
            return 1;
        }
        OutputWatch watch(out_file);
        std::vector<double> reinit_ms, removal_ms, tick_wait_ms;
        int failures = 0;
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> phase_us(0, 99'999);
        for (int r = 0; r < runs; ++r) {
            // (a) Save re-opens the device, then the DJ plays the track again.
            eng.play(tone, 10.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            watch.arm();
            const long long t0 = now_ns();
            if (!eng.reinit(cfg)) return 1;
            eng.play(tone, 10.0);
            const double a = watch.sound_after(t0);
            if (a >= 0) reinit_ms.push_back(a); else ++failures;

            // (b) The device goes away at a random moment between two ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const long long removed_at = now_ns() + 20'000'000LL + phase_us(rng) * 1000LL;
            std::thread remover([&] {
                while (now_ns() < removed_at) std::this_thread::sleep_for(std::chrono::microseconds(100));
                watch.arm();
                SDL_Event e;
                SDL_zero(e);
                e.type = SDL_AUDIODEVICEREMOVED;
                e.adevice.which = eng.device_id();
                SDL_PushEvent(&e);
            });
            // The window's tick: every 100 ms.
            long long handled_at = 0;
            for (int tick = 0; tick < 5 && !handled_at; ++tick) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (eng.poll_device() == AudioEngine::DeviceChange::recovered) handled_at = now_ns();
            }
            remover.join();
            if (!handled_at) {
                ++failures;
                continue;
            }
            tick_wait_ms.push_back(0.0);  // filled below
            const double b = watch.sound_after(removed_at);
            if (b >= 0) removal_ms.push_back(b); else ++failures;
            tick_wait_ms.back() = double(handled_at - removed_at) / 1e6;
        }
        std::printf("buffer %d frames (%.1f ms)\n", buffer, 1000.0 * buffer / 44100.0);
        eng.play(tone, 10.0);
        bench::measure("  poll_device on a tick with nothing to report", 2000, [&] { eng.poll_device(); });
        stats("  reinit + play -> first sounding buffer", reinit_ms);
        stats("  removal -> tick has re-opened and resumed", tick_wait_ms);
        stats("  removal -> first sounding buffer", removal_ms);
        if (failures) std::printf("  %d runs without sound within 5 s\n", failures);
    }
    return 0;
}
