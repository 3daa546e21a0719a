#pragma once
// 16-bit PCM WAV files written by code, for the fixtures of tests and benchmarks.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace dj::test {

// The bytes of a 16-bit PCM WAV of `frames` frames at `rate`: frame n carries sample(n),
// in -1..1 and scaled by 32767, on every channel.
inline QByteArray pcm16_wav(int rate, int channels, qint64 frames, const std::function<double(qint64)> &sample) {
    frames = std::max<qint64>(frames, 0);
    const quint32 block = quint32(channels) * 2;
    const quint32 data_bytes = quint32(frames) * block;
    QByteArray wav;
    wav.reserve(qsizetype(44 + data_bytes));
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + data_bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate) * block);
    u16(quint16(block));
    u16(16);
    wav.append("data");
    u32(data_bytes);
    for (qint64 n = 0; n < frames; ++n) {
        const double x = std::clamp(sample(n), -1.0, 1.0);
        const auto v = std::uint16_t(std::int16_t(std::lround(x * 32767.0)));
        for (int c = 0; c < channels; ++c) u16(v);
    }
    return wav;
}

// Writes `bytes` as the whole content of the file at `path`.
inline bool write_file_bytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace dj::test
