#pragma once
// Length of a raw AAC stream in ADTS framing (the usual ".aac" file). TagLib finds the
// tags of such a file but cannot tell its length, so we walk the frame headers: each
// frame says how long it is and how many 1024-sample blocks it carries.
#include <QByteArray>

#include <cstdint>
#include <optional>

namespace dj {

struct AdtsScan {
    std::uint64_t frames = 0;   // complete frames counted
    double seconds = 0.0;       // sum over frames of 1024 * blocks / sampling rate
    std::uint64_t audio_start = 0;  // offset of the first frame (after any ID3v2 tags)
};

// Walks the file named by its local 8-bit bytes. A leading ID3v2 tag (or several) is
// skipped. The walk stops at the first header that does not chain and at a frame cut
// short by the end of the file; after a broken stretch it resynchronises on a pair of
// chained headers. Reads the file once, front to back, in fixed-size blocks, so the
// cost is bounded by the file's size whatever the bytes are. nullopt when no frame is
// found or the file cannot be read.
std::optional<AdtsScan> scan_adts(const QByteArray &local_path);

// Same walk over bytes in memory; for callers that already hold the data.
std::optional<AdtsScan> scan_adts_bytes(const QByteArray &data);

}  // namespace dj
