#include "analysis/adts.h"

#include "core/paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace dj {

namespace {

constexpr int SAMPLING_RATES[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::size_t HEADER_BYTES = 7;
constexpr std::size_t BLOCK_BYTES = 64 * 1024;
// How far past a broken stretch we look for the stream to pick up again.
constexpr std::uint64_t RESYNC_WINDOW = 64 * 1024;
constexpr int MAX_ID3_TAGS = 8;

// Random access over a byte source, served from one block-sized window. The walk moves
// forward, so each byte of the file is read from disk about once.
class Window {
public:
    virtual ~Window() = default;
    std::uint64_t size() const { return size_; }

    // Pointer to n bytes at pos, or nullptr when they are not all in the source.
    const unsigned char *get(std::uint64_t pos, std::size_t n) {
        if (n > BLOCK_BYTES || pos > size_ || size_ - pos < n) return nullptr;
        if (pos < base_ || pos + n > base_ + len_) {
            len_ = fill(pos, buf_.data(), BLOCK_BYTES);
            base_ = pos;
            if (len_ < n) return nullptr;
        }
        return buf_.data() + (pos - base_);
    }

protected:
    std::uint64_t size_ = 0;
    // Reads up to n bytes at pos into out; returns how many it got.
    virtual std::size_t fill(std::uint64_t pos, unsigned char *out, std::size_t n) = 0;

private:
    std::vector<unsigned char> buf_ = std::vector<unsigned char>(BLOCK_BYTES);
    std::uint64_t base_ = 0;
    std::size_t len_ = 0;
};

class MemoryWindow : public Window {
public:
    explicit MemoryWindow(const QByteArray &data) : data_(data) { size_ = std::uint64_t(data.size()); }

protected:
    std::size_t fill(std::uint64_t pos, unsigned char *out, std::size_t n) override {
        if (pos >= size_) return 0;
        const std::size_t k = std::size_t(std::min<std::uint64_t>(n, size_ - pos));
        std::memcpy(out, data_.constData() + pos, k);
        return k;
    }

private:
    const QByteArray &data_;
};

class FileWindow : public Window {
public:
    ~FileWindow() override {
        if (fp_) std::fclose(fp_);
    }

    // Opens the exact name (QFile would turn bytes that are not UTF-8 into replacement
    // characters). Only regular files qualify: a folder, a pipe or a device does not.
    bool open(const QByteArray &local_path) {
#ifdef _WIN32
        fp_ = _wfopen(reinterpret_cast<const wchar_t *>(path_from_native(local_path).utf16()), L"rb");
#else
        fp_ = std::fopen(local_path.constData(), "rb");
#endif
        if (!fp_) return false;
#ifdef _WIN32
        struct _stat64 st {};
        if (_fstat64(_fileno(fp_), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
#else
        struct stat st {};
        if (fstat(fileno(fp_), &st) != 0 || (st.st_mode & S_IFMT) != S_IFREG) return false;
#endif
        size_ = std::uint64_t(st.st_size);
        return true;
    }

protected:
    std::size_t fill(std::uint64_t pos, unsigned char *out, std::size_t n) override {
#ifdef _WIN32
        if (_fseeki64(fp_, static_cast<__int64>(pos), SEEK_SET) != 0) return 0;
#else
        if (fseeko(fp_, static_cast<off_t>(pos), SEEK_SET) != 0) return 0;
#endif
        return std::fread(out, 1, n, fp_);
    }

private:
    std::FILE *fp_ = nullptr;
};

struct Header {
    std::uint32_t length = 0;    // whole frame, header included
    int rate_index = 0;
    int blocks = 1;              // raw data blocks in the frame
    unsigned char fixed_bits = 0;  // ID, profile: must stay the same along the stream
};

bool parse_header(const unsigned char *h, Header &out) {
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return false;  // 12-bit sync word
    if ((h[1] & 0x06) != 0) return false;                       // layer is always 0
    const bool crc_absent = h[1] & 0x01;
    const int rate_index = (h[2] >> 2) & 0x0F;
    if (rate_index >= 13) return false;
    const std::uint32_t length = (std::uint32_t(h[3] & 0x03) << 11) | (std::uint32_t(h[4]) << 3) |
                                 (std::uint32_t(h[5]) >> 5);
    if (length < (crc_absent ? 7u : 9u)) return false;
    out.length = length;
    out.rate_index = rate_index;
    out.blocks = (h[6] & 0x03) + 1;
    out.fixed_bits = static_cast<unsigned char>((h[1] & 0x08) | (h[2] & 0xC0));
    return true;
}

bool header_at(Window &w, std::uint64_t pos, Header &out) {
    const unsigned char *h = w.get(pos, HEADER_BYTES);
    return h && parse_header(h, out);
}

// A header that a second one of the same stream follows (or that ends the file
// exactly): a lone 0xFFF in noise passes the single-header test far too easily.
bool chained_at(Window &w, std::uint64_t pos) {
    Header a, b;
    if (!header_at(w, pos, a)) return false;
    const std::uint64_t next = pos + a.length;
    if (next == w.size()) return true;
    return header_at(w, next, b) && b.rate_index == a.rate_index && b.fixed_bits == a.fixed_bits;
}

std::optional<std::uint64_t> resync(Window &w, std::uint64_t from) {
    const std::uint64_t end = std::min<std::uint64_t>(w.size(), from + RESYNC_WINDOW);
    for (std::uint64_t p = from; p + HEADER_BYTES <= end; ++p) {
        const unsigned char *h = w.get(p, 2);
        if (h && h[0] == 0xFF && (h[1] & 0xF6) == 0xF0 && chained_at(w, p)) return p;
    }
    return std::nullopt;
}

std::uint64_t skip_id3v2(Window &w) {
    std::uint64_t pos = 0;
    for (int i = 0; i < MAX_ID3_TAGS; ++i) {
        const unsigned char *h = w.get(pos, 10);
        if (!h || std::memcmp(h, "ID3", 3) != 0) break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80) break;  // not a synch-safe size: not a tag
        const std::uint64_t body = (std::uint64_t(h[6]) << 21) | (std::uint64_t(h[7]) << 14) |
                                   (std::uint64_t(h[8]) << 7) | std::uint64_t(h[9]);
        const bool footer = h[5] & 0x10;
        pos += 10 + body + (footer ? 10 : 0);
    }
    return pos;
}

std::optional<AdtsScan> walk(Window &w) {
    AdtsScan scan;
    std::uint64_t pos = skip_id3v2(w);
    if (pos >= w.size()) return std::nullopt;
    Header h;
    if (!header_at(w, pos, h)) {
        const auto found = resync(w, pos);
        if (!found) return std::nullopt;
        pos = *found;
    }
    scan.audio_start = pos;
    while (pos < w.size()) {
        if (!header_at(w, pos, h)) {
            const auto found = resync(w, pos + 1);
            if (!found) break;
            pos = *found;
            continue;
        }
        if (w.size() - pos < h.length) break;  // cut short by the end of the file
        ++scan.frames;
        scan.seconds += 1024.0 * h.blocks / SAMPLING_RATES[h.rate_index];
        pos += h.length;
    }
    if (scan.frames == 0) return std::nullopt;
    return scan;
}

}  // namespace

std::optional<AdtsScan> scan_adts_bytes(const QByteArray &data) {
    MemoryWindow w(data);
    return walk(w);
}

std::optional<AdtsScan> scan_adts(const QByteArray &local_path) {
    FileWindow w;
    if (!w.open(local_path)) return std::nullopt;
    return walk(w);
}

}  // namespace dj
