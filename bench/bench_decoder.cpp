// Tracks the mixer cannot open, played through FFmpeg:
// - from `play` to sound: the engine call itself, and the time from the call to the
//   first output buffer with sound on SDL's `disk` driver, for a 5-minute, a 60-minute
//   and a 3-hour .m4a (warm cache), and for a seek deep into the long ones;
// - the memory one decoded 5-minute track takes while all of it is decoded;
// - decoding speed as a multiple of real time, for .m4a, .aac and .wma, of the tone and
//   of pink noise under it (every band coded, as with music).
//
// The long files are the 5-minute one copied end to end without re-encoding.
#include "bench_support.h"

#include "audio/audio_test_support.h"
#include "audio/decoder.h"
#include "support/run_command.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <thread>

using namespace dj;
using namespace dj::test;
using Clock = AudioEngine::Clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(const char *what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    std::printf("  %-44s n=%zu  mean %6.1f ms  median %6.1f ms  max %6.1f ms\n", what, v.size(), mean,
                v[v.size() / 2], v.back());
}

// A figure of /proc/self/status in KiB, "VmRSS" (resident now) or "VmHWM" (its peak)
// (Linux; 0 elsewhere).
long status_kib(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':')) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}
long rss_kib() { return status_kib("VmRSS"); }
// Heap bytes in use (glibc; 0 elsewhere).
long long heap_bytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return (long long)mallinfo2().uordblks;
#else
    return 0;
#endif
}
// Starts the peak afresh from what is resident now.
void reset_peak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Notes when the first buffer with sound leaves the mixer after `armed`.
struct SoundWatch {
    std::mutex m;
    bool armed = false;
    std::optional<Clock::time_point> first;
    static void hook(void *self, Uint8 *stream, int len) {
        auto *w = static_cast<SoundWatch *>(self);
        std::lock_guard lk(w->m);
        if (!w->armed || w->first) return;
        const auto *s = reinterpret_cast<const std::int16_t *>(stream);
        for (int i = 0; i < len / 2; ++i)
            if (s[i] > 300 || s[i] < -300) {
                w->first = Clock::now();
                return;
            }
    }
    void arm() {
        std::lock_guard lk(m);
        armed = true;
        first.reset();
    }
    std::optional<Clock::time_point> wait(double seconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (Clock::now() < end) {
            {
                std::lock_guard lk(m);
                if (first) return first;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
};

void bench_time_to_sound(const QString &path, const char *label, double seek_to, const QString &out_file,
                         int rounds) {
    DiskRecording rec(out_file, test_config(0.85, 4096));
    AudioEngine &eng = rec.engine();
    if (!eng.ready()) return;
    SoundWatch watch;
    Mix_SetPostMix(&SoundWatch::hook, &watch);
    eng.play(path);  // warms the cache
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> call, sound, seek_open, seek_call, seek_sound;
    for (int i = 0; i < rounds; ++i) {
        eng.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        watch.arm();
        const Clock::time_point t0 = Clock::now();
        if (!eng.play(path)) {
            std::printf("  cannot play %s\n", qPrintable(path));
            break;
        }
        call.push_back(ms(Clock::now() - t0));
        if (auto t = watch.wait(3.0)) sound.push_back(ms(*t - t0));
        if (seek_to > 0) {
            // Paused, positioned at `seek_to` (the file is reopened), then resumed: the
            // resume starts decoding there.
            eng.pause();
            const Clock::time_point ts = Clock::now();
            eng.seek(path, seek_to + i);
            seek_open.push_back(ms(Clock::now() - ts));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            watch.arm();
            const Clock::time_point t1 = Clock::now();
            eng.pause();
            seek_call.push_back(ms(Clock::now() - t1));
            if (auto t = watch.wait(3.0)) seek_sound.push_back(ms(*t - t1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Mix_SetPostMix(nullptr, nullptr);
    std::printf("%s\n", label);
    print("play() call", call);
    print("play() to the first buffer with sound", sound);
    if (seek_to > 0) {
        print(qPrintable(QStringLiteral("seek() while paused, to %1 min").arg(seek_to / 60)), seek_open);
        print(qPrintable(QStringLiteral("resume at %1 min: call").arg(seek_to / 60)), seek_call);
        print(qPrintable(QStringLiteral("resume at %1 min: to sound").arg(seek_to / 60)), seek_sound);
    }
}

// Decodes the whole track through the virtual WAV file the mixer reads.
void bench_decode(const QString &path, const char *label) {
    SDL_RWops *rw = nullptr;
    std::string error;
    reset_peak();
    const long before = rss_kib();
    long peak = before;
    const long long heap_before = heap_bytes();
    long long heap_peak = heap_before;
    const Clock::time_point t0 = Clock::now();
    rw = open_decoded_wav(QFile::encodeName(path), error);
    if (!rw) {
        std::printf("  %s: %s\n", label, error.c_str());
        return;
    }
    std::vector<char> buf(16384);  // the mixer's own read size for 4096 stereo frames
    SDL_RWseek(rw, 44, RW_SEEK_SET);
    qint64 bytes = 0;
    for (size_t n; (n = SDL_RWread(rw, buf.data(), 1, buf.size())) > 0;) {
        bytes += qint64(n);
        if ((bytes / qint64(buf.size())) % 16 == 0) {
            peak = std::max(peak, rss_kib());
            heap_peak = std::max(heap_peak, heap_bytes());
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    peak = std::max({peak, rss_kib(), status_kib("VmHWM")});
    SDL_RWclose(rw);
    int freq = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    const double audio = double(bytes) / (double(freq) * channels * 2);
    std::printf("  %-8s %.1f s of audio decoded in %.2f s: %.0f x real time; heap +%lld KiB at most, "
                "resident +%ld KiB at most\n",
                label, audio, seconds, audio / seconds, (heap_peak - heap_before) / 1024, peak - before);
}

bool concat(const QString &part, int copies, const QString &out, const QDir &dir) {
    QFile list(dir.filePath(QStringLiteral("list.txt")));
    if (!list.open(QIODevice::WriteOnly)) return false;
    QTextStream ts(&list);
    for (int i = 0; i < copies; ++i) ts << "file '" << part << "'\n";
    ts.flush();
    list.close();
    return run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
                                          "-i", list.fileName(), "-c", "copy", out});
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication app(argc, argv);
    const QDir dir(home.path());
    const QString wav = dir.filePath("five.wav");
    std::printf("making the fixtures (5-minute tone; 60 minutes and 3 hours by copying)...\n");
    std::fflush(stdout);
    if (!write_tone_wav(wav, 300.0)) return 1;
    const QString m4a = dir.filePath("five.m4a"), aac = dir.filePath("five.aac"), wma = dir.filePath("five.wma");
    const QStringList base{"-hide_banner", "-loglevel", "error", "-y", "-i", wav};
    if (!run("ffmpeg", base + QStringList{"-c:a", "aac", "-b:a", "192k", m4a}) ||
        !run("ffmpeg", base + QStringList{"-c:a", "aac", "-b:a", "192k", "-f", "adts", aac}) ||
        !run("ffmpeg", base + QStringList{"-c:a", "wmav2", "-b:a", "192k", wma}))
        return 1;
    // Noise under the tone: the decoders work on every band, as with music.
    const QString noisy = dir.filePath("noisy.wav");
    if (!run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "anoisesrc=color=pink:duration=300:amplitude=0.3", "-i", wav, "-filter_complex",
                        "[0:a]aformat=channel_layouts=stereo:sample_rates=44100[n];[n][1:a]amix=inputs=2", noisy}))
        return 1;
    const QString nm4a = dir.filePath("noisy.m4a"), naac = dir.filePath("noisy.aac"), nwma = dir.filePath("noisy.wma");
    const QStringList nbase{"-hide_banner", "-loglevel", "error", "-y", "-i", noisy};
    if (!run("ffmpeg", nbase + QStringList{"-c:a", "aac", "-b:a", "192k", nm4a}) ||
        !run("ffmpeg", nbase + QStringList{"-c:a", "aac", "-b:a", "192k", "-f", "adts", naac}) ||
        !run("ffmpeg", nbase + QStringList{"-c:a", "wmav2", "-b:a", "192k", nwma}))
        return 1;
    const QString hour = dir.filePath("hour.m4a"), three = dir.filePath("three.m4a");
    if (!concat(m4a, 12, hour, dir) || !concat(m4a, 36, three, dir)) return 1;

    std::printf("\nfrom play to sound (disk driver, 4096-frame buffer = 93 ms, warm cache)\n");
    bench_time_to_sound(m4a, "5-minute .m4a", 0, dir.filePath("out1.raw"), 10);
    bench_time_to_sound(hour, "60-minute .m4a", 45 * 60.0, dir.filePath("out2.raw"), 10);
    bench_time_to_sound(three, "3-hour .m4a", 150 * 60.0, dir.filePath("out3.raw"), 5);
    bench_time_to_sound(aac, "5-minute .aac", 4 * 60.0, dir.filePath("out4.raw"), 5);
    bench_time_to_sound(wma, "5-minute .wma", 4 * 60.0, dir.filePath("out5.raw"), 5);

    std::printf("\ndecoding a whole 5-minute track (44.1 kHz stereo 16-bit device)\n");
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
        AudioEngine eng(test_config(0.85, 4096));
        if (!eng.ready()) return 1;
        bench_decode(m4a, ".m4a");
        bench_decode(aac, ".aac");
        bench_decode(wma, ".wma");
        std::printf("  pink noise under the tone, so that every band is coded:\n");
        bench_decode(nm4a, ".m4a");
        bench_decode(naac, ".aac");
        bench_decode(nwma, ".wma");
        std::printf("  (the same 5 minutes decoded whole into memory would take %.1f MiB)\n",
                    300.0 * 44100 * 4 / 1048576.0);
    }
    return 0;
}
