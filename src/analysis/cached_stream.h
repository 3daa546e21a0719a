#pragma once
// A read-only TagLib stream over an open file that keeps what it has read. TagLib's own
// file stream reads in 4 KiB steps and seeks back and forth between the head and the
// tail of a file several times per open: over a whole collection that is dozens of
// system calls a file where a plain read takes three. This one fetches the head once,
// in one read as large as the tag reader usually needs, and every other region in
// aligned pieces, so a second look at bytes already read costs no system call.
//
// Not used on Windows, where the tag reader keeps its own stream.
#ifndef _WIN32
#include <QByteArray>

#include <taglib/tiostream.h>

#include <vector>

namespace dj {

class CachedFileStream : public TagLib::IOStream {
public:
    // The head fetched at once: what the tag reader reads of a usual MP3 or FLAC.
    static constexpr long HEAD_BYTES = 64 * 1024;
    static constexpr long PIECE_BYTES = 16 * 1024;

    // Takes the open descriptor (closed by the destructor); `length` from its fstat.
    CachedFileStream(int fd, const QByteArray &name, long length);
    ~CachedFileStream() override;
    CachedFileStream(const CachedFileStream &) = delete;
    CachedFileStream &operator=(const CachedFileStream &) = delete;

    TagLib::FileName name() const override { return name_.constData(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long = 0, unsigned long = 0) override {}
    void removeBlock(unsigned long = 0, unsigned long = 0) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return pos_; }
    long length() override { return length_; }
    void truncate(long) override {}

    // Reads made of the file so far.
    int reads() const { return reads_; }

private:
    struct Piece {
        long start;
        QByteArray bytes;  // shorter than asked only at the end of the file
    };
    const Piece *piece_at(long offset);

    int fd_;
    QByteArray name_;
    long length_;
    long pos_ = 0;
    std::vector<Piece> pieces_;
    int reads_ = 0;
};

}  // namespace dj
#endif
