#pragma once
// A fixture whose two halves are different tones, and a reader of what SDL's `disk` driver
// wrote that tells, block by block, which half of the file the audience heard.
#include "support/wav_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace dj::test {

constexpr int TWO_TONES_RATE = 44100;
constexpr double TWO_TONES_AMPLITUDE = 0.5;
constexpr double LOW_HZ = 441.0;    // the first 10 s of the fixture
constexpr double HIGH_HZ = 1102.5;  // the last 10 s

// Low tone for 10 s, then the high tone for 10 s, 16-bit stereo.
inline bool write_two_tones(const QString &path) {
    const qint64 half = 10 * TWO_TONES_RATE;
    return write_file_bytes(path, pcm16_wav(TWO_TONES_RATE, 2, 2 * half, [&](qint64 n) {
        const double hz = n < half ? LOW_HZ : HIGH_HZ;
        return TWO_TONES_AMPLITUDE * std::sin(2.0 * std::numbers::pi * hz * double(n) / TWO_TONES_RATE);
    }));
}

struct Block {
    char part;  // 'L' low tone, 'H' high tone, '-' silence, '?' a mix of both or anything else
    double rms;
};

// One entry per whole block of `block` stereo frames in the driver's file.
inline std::vector<Block> classify_output(const QString &raw_file, int block) {
    QFile f(raw_file);
    std::vector<Block> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = f.readAll();
    std::vector<std::int16_t> s(size_t(bytes.size() / 2));
    std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    const size_t n = size_t(block) * 2;
    for (size_t b = 0; b + n <= s.size(); b += n) {
        double sum = 0;
        int crossings = 0;
        for (size_t i = b; i < b + n; i += 2) {
            sum += double(s[i]) * s[i];
            if (i > b && (s[i] >= 0) != (s[i - 2] >= 0)) ++crossings;
        }
        const double rms = std::sqrt(sum / block);
        // Two crossings per period: about 82 for the low tone, 205 for the high one in 4096 frames.
        const double low = 2.0 * LOW_HZ * block / TWO_TONES_RATE, high = 2.0 * HIGH_HZ * block / TWO_TONES_RATE;
        char part = '?';
        if (rms < 1.0) part = '-';
        else if (std::abs(crossings - low) <= 3) part = 'L';
        else if (std::abs(crossings - high) <= 3) part = 'H';
        out.push_back({part, rms});
    }
    return out;
}

}  // namespace dj::test
