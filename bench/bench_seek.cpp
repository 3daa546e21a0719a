// How long a seek takes on a five-minute MP3 and FLAC: the engine call itself (the file is
// reopened and positioned) and the time from the call to the first output buffer with the
// sound at the target on SDL's `disk` driver.
//
// The fixture is silent for its first 150 s and a tone after that, so the first loud
// buffer after a seek from the silent part into the tone is the target's sound.
#include "bench_support.h"

#include "audio/audio_test_support.h"
#include "support/run_command.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <random>
#include <thread>

using namespace dj;
using namespace dj::test;
using Clock = AudioEngine::Clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(const char *what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(v.size());
    std::printf("  %-40s n=%zu  mean %6.1f ms  median %6.1f ms  max %6.1f ms\n", what, v.size(), mean,
                v[v.size() / 2], v.back());
}

void bench_file(const QString &path, const QString &out_file, int rounds) {
    Config cfg = test_config(0.85, 4096);
    DiskRecording rec(out_file, cfg);
    AudioEngine &eng = rec.engine();
    if (!eng.ready() || !eng.play(path, 20.0)) {
        std::printf("  cannot play %s\n", qPrintable(path));
        return;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> quiet(5.0, 140.0), loud(160.0, 290.0);
    struct Seek {
        Clock::time_point called;
        double call_ms;
    };
    std::vector<Seek> seeks;
    for (int i = 0; i < rounds; ++i) {
        eng.seek(path, quiet(rng));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // silent buffers in between
        const Clock::time_point t0 = Clock::now();
        eng.seek(path, loud(rng));
        seeks.push_back({t0, ms(Clock::now() - t0)});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    rec.finish();
    std::vector<double> call, sound;
    for (const Seek &s : seeks) {
        call.push_back(s.call_ms);
        // The first buffer mixed after the call that carries the tone.
        for (qint64 k = rec.first_block_after(s.called); k >= 0 && k < rec.blocks(); ++k) {
            Clock::time_point when;
            if (!rec.block_mixed(k, when)) break;
            if (rec.block_rms(k) > 1000.0) {
                sound.push_back(ms(when - s.called));
                break;
            }
        }
    }
    std::printf("%s (%.1f MiB)%s\n", qPrintable(QFileInfo(path).fileName()), QFileInfo(path).size() / 1048576.0,
                rec.consistent() ? "" : "  [driver blocks not in step: figures unreliable]");
    print("seek call (reopen and position)", call);
    if (sound.size() == call.size())
        print("call to the target's sound in the output", sound);
    else
        std::printf("  only %zu of %zu seeks reached the output\n", sound.size(), call.size());
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication app(argc, argv);
    const QDir dir(home.path());
    const QString wav = dir.filePath("five.wav");
    if (!write_tone_wav(wav, 150.0, 150.0)) return 1;
    const QString mp3 = dir.filePath("five.mp3"), flac = dir.filePath("five.flac");
    if (!run("sox", {wav, "-C", "192", mp3}) || !run("sox", {wav, flac})) {
        std::printf("sox could not make the MP3 and FLAC fixtures\n");
        return 1;
    }
    std::printf("Seeks from the silent half into the tone of a 5:00 file, 4096-frame buffers (92.9 ms):\n");
    for (const QString &f : {mp3, flac}) bench_file(f, dir.filePath("out.raw"), 20);
    return 0;
}
