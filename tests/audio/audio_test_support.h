#pragma once
// Fixtures and the output recorder shared by the audio tests: tone files written by code,
// and a recording of what SDL's `disk` driver actually wrote while an engine played.
#include "audio/audio_engine.h"
#include "core/config.h"
#include "support/run_command.h"
#include "support/wav_fixture.h"

#include <SDL_mixer.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#define DJ_DUP _dup
#define DJ_DUP2 _dup2
#define DJ_CLOSE _close
#define DJ_FILENO _fileno
#else
#include <unistd.h>
#define DJ_DUP dup
#define DJ_DUP2 dup2
#define DJ_CLOSE close
#define DJ_FILENO fileno
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace dj::test {

// 25 whole periods in 1024 frames at 44.1 kHz (about 1.08 kHz): every window of a
// multiple of 1024 frames holds whole periods, so its RMS is exact whatever its phase.
inline constexpr double TONE_HZ = 44100.0 * 25.0 / 1024.0;
inline constexpr double TONE_AMPLITUDE = 0.5;  // -6 dBFS
// RMS of the tone at full volume, in sample units.
inline const double TONE_RMS = TONE_AMPLITUDE * 32767.0 / std::numbers::sqrt2;

// A 16-bit stereo PCM WAV at `rate`: `silence` seconds of silence, then `seconds` of the tone.
inline bool write_tone_wav(const QString &path, double seconds, double silence = 0.0, int rate = 44100) {
    const qint64 quiet = qint64(std::llround(silence * rate));
    const qint64 frames = quiet + qint64(std::llround(seconds * rate));
    return write_file_bytes(path, pcm16_wav(rate, 2, frames, [&](qint64 n) {
        return n < quiet ? 0.0 : TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * double(n) / rate);
    }));
}

// A file whose header states `stated` seconds while its data ends after `kept`, as a copy
// cut short leaves it. `format`: "wav" (written by code, its sizes stating the whole
// length), or "flac", "mp3", "m4a" (a tone of the whole length encoded by ffmpeg, the index
// of an .m4a at its front, then cut at the share of its bytes `kept` takes; the cut lands
// within about a second of `kept`).
inline bool write_cut_short(const QString &path, const QString &format, double stated, double kept) {
    constexpr int rate = 44100;
    if (format == QLatin1String("wav")) {
        QByteArray wav = pcm16_wav(rate, 2, qint64(std::llround(kept * rate)), [](qint64 n) {
            return TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * TONE_HZ * double(n) / rate);
        });
        const quint32 data = quint32(std::llround(stated * rate)) * 4;
        auto put = [&](int at, quint32 v) {
            for (int i = 0; i < 4; ++i) wav[at + i] = char((v >> (8 * i)) & 0xff);
        };
        put(4, 36 + data);
        put(40, data);
        return write_file_bytes(path, wav);
    }
    QStringList codec;
    if (format == QLatin1String("flac")) codec = {"-c:a", "flac"};
    else if (format == QLatin1String("mp3")) codec = {"-c:a", "libmp3lame", "-b:a", "128k"};
    else if (format == QLatin1String("m4a")) codec = {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"};
    else return false;
    const QString tone = QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(TONE_HZ).arg(rate).arg(stated);
    if (!run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                    tone, "-ac", "2"} + codec + QStringList{path}))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    // The audio of an .m4a starts after its index; elsewhere the headers are negligible.
    qint64 audio_from = 0;
    if (format == QLatin1String("m4a")) {
        for (qint64 at = 0; at + 8 <= f.size();) {
            f.seek(at);
            const QByteArray head = f.read(8);
            if (head.size() < 8) return false;
            const quint32 size = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                                 (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
            if (head.mid(4, 4) == "mdat") {
                audio_from = at + 8;
                break;
            }
            if (size < 8) return false;
            at += size;
        }
    }
    return f.resize(audio_from + qint64(double(f.size() - audio_from) * kept / stated));
}

inline Config test_config(double volume = 0.85, int buffer_size = 4096) {
    Config cfg = DEFAULT_CFG;
    cfg["volume"] = volume;
    cfg["buffer_size"] = buffer_size;
    return cfg;
}

// Sets an environment variable for the lifetime of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

// Captures what the process writes to its standard output while the object lives.
class StdoutCapture {
public:
    explicit StdoutCapture(const QString &file) : _file(file) {
        std::fflush(stdout);
        _saved = DJ_DUP(DJ_FILENO(stdout));
        std::FILE *f = std::fopen(QFile::encodeName(file).constData(), "wb");
        if (f) {
            DJ_DUP2(DJ_FILENO(f), DJ_FILENO(stdout));
            std::fclose(f);
        }
    }
    ~StdoutCapture() { text(); }
    // Ends the capture (once) and returns everything written meanwhile.
    QString text() {
        if (_saved >= 0) {
            std::fflush(stdout);
            DJ_DUP2(_saved, DJ_FILENO(stdout));
            DJ_CLOSE(_saved);
            _saved = -1;
            QFile f(_file);
            if (f.open(QIODevice::ReadOnly)) _text = QString::fromUtf8(f.readAll());
        }
        return _text;
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

private:
    QString _file;
    int _saved = -1;
    QString _text;
};

// An engine that plays into SDL's `disk` driver, plus a note of when the mixer produced
// each buffer. The note comes from the mixer's post-mix hook, which runs on the audio
// thread under the audio lock right after a buffer is mixed, and which the engine's own
// mixer calls (start, pause, halt, volume) must wait for. So a buffer noted before an
// engine call began was mixed before it, and one noted after the call returned was mixed
// after it, however late the threads ran on a loaded machine. The hook also notes the
// file's size at that moment: the driver writes each buffer right after its callback,
// so that size says which block of the file the buffer became.
class DiskRecording {
public:
    using Clock = AudioEngine::Clock;

    DiskRecording(const QString &file, const Config &cfg)
        : _file(file), _path(QFile::encodeName(file).toStdString()) {
        {
            // SDL reads the driver choice when its audio subsystem starts, which the
            // engine does on every open; afterwards the old values can come back.
            ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            ScopedEnv out("SDL_DISKAUDIOFILE", QFile::encodeName(file));
            _engine = std::make_unique<AudioEngine>(cfg);
        }
        _block = cfg_int(cfg, "buffer_size");
        if (_engine->ready()) Mix_SetPostMix(&DiskRecording::on_mixed, this);
    }
    ~DiskRecording() { finish(); }
    DiskRecording(const DiskRecording &) = delete;
    DiskRecording &operator=(const DiskRecording &) = delete;

    AudioEngine &engine() { return *_engine; }

    // Closes the engine (the driver's file is complete then) and reads the recording.
    void finish() {
        if (!_engine) return;
        if (_engine->ready()) Mix_SetPostMix(nullptr, nullptr);  // waits for a running callback
        _engine->close();
        _engine.reset();
        QFile f(_file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            _samples.resize(size_t(bytes.size() / 2));
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
            for (size_t i = 0; i < _samples.size(); ++i)
                _samples[i] = std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        }
    }

    int block() const { return _block; }
    qint64 frames() const { return qint64(_samples.size() / 2); }
    qint64 blocks() const { return frames() / _block; }

    // Every noted buffer became the next whole block of the file, one block per callback.
    bool consistent() const {
        if (_mixes.size() < 2) return false;
        for (size_t i = 1; i < _mixes.size(); ++i)
            if (_mixes[i].file_size != _mixes[i - 1].file_size + std::uintmax_t(_block) * 4) return false;
        return true;
    }
    // When block k was mixed; false for blocks mixed before the recording began.
    bool block_mixed(qint64 k, Clock::time_point &when) const {
        const std::uintmax_t offset = std::uintmax_t(k) * std::uintmax_t(_block) * 4;
        for (const Mix &m : _mixes)
            if (m.file_size == offset) {
                when = m.when;
                return true;
            }
        return false;
    }
    // First block mixed at or after `t` (-1 if none).
    qint64 first_block_after(Clock::time_point t) const {
        for (qint64 k = 0; k < blocks(); ++k) {
            Clock::time_point when;
            if (block_mixed(k, when) && when >= t) return k;
        }
        return -1;
    }

    // RMS over both channels of frames [from, to).
    double rms(qint64 from, qint64 to) const {
        from = std::max<qint64>(from, 0);
        to = std::min(to, frames());
        if (to <= from) return 0.0;
        double sum = 0.0;
        for (qint64 i = from * 2; i < to * 2; ++i) sum += double(_samples[size_t(i)]) * _samples[size_t(i)];
        return std::sqrt(sum / double((to - from) * 2));
    }
    double block_rms(qint64 k) const { return rms(k * _block, (k + 1) * _block); }
    // Index of the first frame whose samples are not silent, from frame `from` on (-1 if none).
    qint64 first_sound(qint64 from = 0) const {
        for (qint64 n = std::max<qint64>(from, 0); n < frames(); ++n)
            if (_samples[size_t(2 * n)] != 0 || _samples[size_t(2 * n + 1)] != 0) return n;
        return -1;
    }

private:
    static void on_mixed(void *self, Uint8 *, int) {
        auto *r = static_cast<DiskRecording *>(self);
        const Clock::time_point now = Clock::now();
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(r->_path, ec);
        // Only the audio thread writes, and only while the hook is set; finish() reads
        // after taking the hook away, which waits for the audio lock.
        r->_mixes.push_back({now, ec ? std::uintmax_t(-1) : size});
    }

    QString _file;
    std::filesystem::path _path;
    int _block = 4096;
    std::unique_ptr<AudioEngine> _engine;
    struct Mix {
        Clock::time_point when;  // the buffer was mixed just before this
        std::uintmax_t file_size;  // bytes in the file then: where the buffer goes
    };
    std::vector<Mix> _mixes;
    std::vector<std::int16_t> _samples;
};

}  // namespace dj::test
