#include "analysis/cached_stream.h"

#ifndef _WIN32
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dj {

namespace {

// A file that keeps being read in new places (a long scan for a length) should not
// hold all of itself here: past this many pieces only the head is kept.
constexpr std::size_t MAX_PIECES = 32;

}  // namespace

CachedFileStream::CachedFileStream(int fd, const QByteArray &name, long length)
    : fd_(fd), name_(name), length_(std::max(0L, length)) {}

CachedFileStream::~CachedFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

void CachedFileStream::seek(long offset, Position p) {
    long to = offset;
    if (p == Current) to = pos_ + offset;
    else if (p == End) to = length_ + offset;
    pos_ = std::max(0L, to);
}

const CachedFileStream::Piece *CachedFileStream::piece_at(long offset) {
    for (const Piece &p : pieces_)
        if (offset >= p.start && offset < p.start + long(p.bytes.size())) return &p;
    return nullptr;
}

TagLib::ByteVector CachedFileStream::readBlock(unsigned long length) {
    if (fd_ < 0 || pos_ >= length_ || length == 0) return {};
    long want = long(std::min<unsigned long>(length, static_cast<unsigned long>(length_ - pos_)));
    TagLib::ByteVector out;
    out.resize(static_cast<unsigned int>(want));
    long got = 0;
    while (got < want) {
        const Piece *p = piece_at(pos_);
        if (!p) {
            // The head in one go; elsewhere an aligned piece, or the whole of a larger request.
            long start = pos_ < HEAD_BYTES ? 0 : pos_ - pos_ % PIECE_BYTES;
            long size = pos_ < HEAD_BYTES ? HEAD_BYTES : PIECE_BYTES;
            size = std::max(size, pos_ + (want - got) - start);
            size = std::min(size, length_ - start);
            if (pieces_.size() >= MAX_PIECES) pieces_.erase(pieces_.begin() + 1, pieces_.end());
            QByteArray bytes(qsizetype(size), Qt::Uninitialized);
            qsizetype filled = 0;
            while (filled < bytes.size()) {
                ++reads_;
                const ssize_t n = ::pread(fd_, bytes.data() + filled, size_t(bytes.size() - filled), off_t(start + filled));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the file got shorter, or cannot be read: what there is
                filled += n;
            }
            bytes.truncate(filled);
            if (start + filled <= pos_) break;
            pieces_.push_back({start, std::move(bytes)});
            p = &pieces_.back();
        }
        const long from = pos_ - p->start;
        const long n = std::min(want - got, long(p->bytes.size()) - from);
        std::copy_n(p->bytes.constData() + from, n, out.data() + got);
        got += n;
        pos_ += n;
    }
    out.resize(static_cast<unsigned int>(got));
    return out;
}

}  // namespace dj
#endif
