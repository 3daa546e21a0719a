// The probe: what opens a file before anything plays it. The container opening and length,
// and the trial decode that never blocks; apart because none of it decodes for playback.
#include "audio/ffmpeg/ffmpeg_parts.h"

#include <SDL.h>
#include <SDL_mixer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dj::ffmpeg {

namespace {

// Only containers that carry music; anything else found by probing is refused.
constexpr const char *FORMAT_WHITELIST = "mov,aac,asf,mp3,ogg,flac,wav,matroska,aiff,caf,loas,w64";

void quiet_ffmpeg() {
    static std::once_flag once;
    // FFmpeg's warnings about damaged files would fill the terminal; our own lines say
    // what matters.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// An ASF (.wma) header names its content encryption in an object of its own; such a
// track decodes to noise without its licence, so it is refused instead.
bool asf_is_protected(const QByteArray &path) {
    static const std::uint8_t CONTENT_ENCRYPTION[16] = {0xfb, 0xb3, 0x11, 0x22, 0x23, 0xbd, 0xd2, 0x11,
                                                        0xb4, 0xb7, 0x00, 0xa0, 0xc9, 0x55, 0xfc, 0x6e};
    static const std::uint8_t EXTENDED_CONTENT_ENCRYPTION[16] = {0x14, 0xe6, 0x8a, 0x29, 0x22, 0x26, 0x17, 0x4c,
                                                                 0xb9, 0x35, 0xda, 0xe0, 0x7e, 0xe9, 0x28, 0x9c};
    SDL_RWops *f = SDL_RWFromFile(path.constData(), "rb");
    if (!f) return false;
    std::uint8_t top[30];
    std::vector<std::uint8_t> header;
    if (SDL_RWread(f, top, 1, sizeof top) == sizeof top) {
        std::uint64_t size = 0;
        for (int i = 0; i < 8; ++i) size |= std::uint64_t(top[16 + i]) << (8 * i);
        // The header holds metadata and cover art at most; a bound keeps a lying size cheap.
        size = std::min<std::uint64_t>(size, 4u << 20);
        if (size > sizeof top) {
            header.resize(size_t(size - sizeof top));
            header.resize(SDL_RWread(f, header.data(), 1, header.size()));
        }
    }
    SDL_RWclose(f);
    auto holds = [&](const std::uint8_t *guid) {
        return std::search(header.begin(), header.end(), guid, guid + 16) != header.end();
    };
    return holds(CONTENT_ENCRYPTION) || holds(EXTENDED_CONTENT_ENCRYPTION);
}

}  // namespace

std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

FormatPtr open_container(const QByteArray &path, int &stream, const AVCodec *&codec, std::string &error,
                         const CustomInput *input) {
    quiet_ffmpeg();
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        error = "out of memory";
        return nullptr;
    }
    AVDictionary *opts = nullptr;
    // Local files only: a playlist or a reference inside a file never makes us open a
    // network address or a device.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", FORMAT_WHITELIST, 0);
    if (input) {
        raw->pb = input->pb;
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->interrupt_callback = input->interrupt;
    }
    // Through a custom input the content alone decides the format, never the file's name.
    int r = avformat_open_input(&raw, input ? "" : path.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {  // raw is freed by the failed call
        error = av_error(r);
        return nullptr;
    }
    FormatPtr fmt(raw);
    if (std::strncmp(fmt->iformat->name, "asf", 3) == 0 && (!input || input->pb->seekable) &&
        asf_is_protected(path)) {
        error = "the file is protected by DRM";
        return nullptr;
    }
    r = avformat_find_stream_info(fmt.get(), nullptr);
    if (r < 0) {
        error = av_error(r);
        return nullptr;
    }
    codec = nullptr;
    stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) {
        error = "no decoder for the file's audio codec";
        return nullptr;
    }
    if (stream < 0 || !codec) {
        error = "no audio stream in the file";
        return nullptr;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
    return fmt;
}

double stream_seconds(const AVFormatContext *fmt, int stream) {
    const AVStream *st = fmt->streams[stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return double(st->duration) * av_q2d(st->time_base);
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return double(fmt->duration) / AV_TIME_BASE;
    return 0.0;
}

std::optional<double> decoder_duration(const QByteArray &native_path) {
    int stream = -1;
    const AVCodec *codec = nullptr;
    std::string error;
    FormatPtr fmt = open_container(native_path, stream, codec, error);
    if (!fmt) return std::nullopt;
    const double seconds = stream_seconds(fmt.get(), stream);
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

namespace {

// The probe's own reading of the file: a handle that never blocks, so a read that would
// wait (a pipe whose writer stalls, a device) waits in short slices and gives up once
// asked to, and the decoder never sits in a system call it cannot leave.
struct ProbeFile {
    const std::function<bool()> *give_up = nullptr;
    bool regular = true;
#ifndef _WIN32
    int fd = -1;
#else
    SDL_RWops *rw = nullptr;
#endif
    bool stopped() const { return *give_up && (*give_up)(); }
};

int probe_read(void *opaque, std::uint8_t *buf, int size) {
    auto *f = static_cast<ProbeFile *>(opaque);
    for (;;) {
        if (f->stopped()) return AVERROR_EXIT;
#ifndef _WIN32
        const ssize_t n = ::read(f->fd, buf, size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AVERROR(errno);
        pollfd p{f->fd, POLLIN, 0};
        ::poll(&p, 1, 50);
#else
        const size_t n = SDL_RWread(f->rw, buf, 1, size_t(size));
        return n > 0 ? int(n) : AVERROR_EOF;
#endif
    }
}

std::int64_t probe_seek(void *opaque, std::int64_t offset, int whence) {
    auto *f = static_cast<ProbeFile *>(opaque);
#ifndef _WIN32
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return f->regular && ::fstat(f->fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
    }
    if (!f->regular) return -1;
    const off_t at = ::lseek(f->fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
#else
    if (whence == AVSEEK_SIZE) return SDL_RWsize(f->rw);
    return SDL_RWseek(f->rw, offset, whence & ~AVSEEK_FORCE);
#endif
}

int probe_interrupt(void *opaque) { return static_cast<ProbeFile *>(opaque)->stopped() ? 1 : 0; }

}  // namespace

DecodeProbe probe_decode(const QByteArray &native_path, double seconds, const std::function<bool()> &give_up,
                         std::string &error) {
    ProbeFile file;
    file.give_up = &give_up;
#ifndef _WIN32
    file.fd = ::open(native_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        error = std::strerror(errno);
        return DecodeProbe::failed;
    }
    struct stat st {};
    file.regular = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{file.fd};
#else
    file.rw = SDL_RWFromFile(native_path.constData(), "rb");
    if (!file.rw) {
        error = SDL_GetError();
        return DecodeProbe::failed;
    }
    struct RwCloser {
        SDL_RWops *rw;
        ~RwCloser() { SDL_RWclose(rw); }
    } closer{file.rw};
#endif
    constexpr int BUFFER = 32 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(BUFFER));
    AVIOContext *pb = buffer ? avio_alloc_context(buffer, BUFFER, 0, &file, probe_read, nullptr, probe_seek) : nullptr;
    if (!pb) {
        av_free(buffer);
        error = "out of memory";
        return DecodeProbe::failed;
    }
    pb->seekable = file.regular ? AVIO_SEEKABLE_NORMAL : 0;
    struct PbFreer {
        AVIOContext *pb;
        ~PbFreer() {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
    } pb_freer{pb};

    CustomInput input;
    input.pb = pb;
    input.interrupt = {probe_interrupt, &file};
    int stream = -1;
    const AVCodec *codec = nullptr;
    FormatPtr fmt = open_container(native_path, stream, codec, error, &input);
    if (file.stopped()) return DecodeProbe::given_up;
    if (!fmt) return DecodeProbe::failed;

    AVCodecContext *dec = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    struct CodecFreer {
        AVCodecContext *&dec;
        AVPacket *&pkt;
        AVFrame *&frame;
        ~CodecFreer() {
            av_frame_free(&frame);
            av_packet_free(&pkt);
            avcodec_free_context(&dec);
        }
    } codec_freer{dec, pkt, frame};
    if (!dec || !pkt || !frame) {
        error = "out of memory";
        return DecodeProbe::failed;
    }
    const AVStream *st_audio = fmt->streams[stream];
    int r = avcodec_parameters_to_context(dec, st_audio->codecpar);
    if (r >= 0) {
        dec->pkt_timebase = st_audio->time_base;
        r = avcodec_open2(dec, codec, nullptr);
    }
    if (r < 0) {
        error = av_error(r);
        return DecodeProbe::failed;
    }

    // Counted in the decoder's own samples: what matters is that sound comes out.
    double decoded = 0.0;
    bool input_done = false;
    int bad = 0;
    while (decoded < seconds) {
        if (file.stopped()) return DecodeProbe::given_up;
        r = avcodec_receive_frame(dec, frame);
        if (r == 0) {
            bad = 0;
            if (frame->sample_rate > 0) decoded += double(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame);
            continue;
        }
        if (r == AVERROR_EOF) break;
        if (r != AVERROR(EAGAIN) && ++bad > MAX_BAD_PACKETS) break;
        if (input_done) break;
        r = av_read_frame(fmt.get(), pkt);
        if (r < 0) {
            if (file.stopped()) return DecodeProbe::given_up;
            input_done = true;
            avcodec_send_packet(dec, nullptr);
            continue;
        }
        if (pkt->stream_index == stream) {
            r = avcodec_send_packet(dec, pkt);
            if (r < 0 && r != AVERROR(EAGAIN) && ++bad > MAX_BAD_PACKETS) {
                av_packet_unref(pkt);
                break;
            }
        }
        av_packet_unref(pkt);
    }
    if (decoded > 0.0) return DecodeProbe::decoded;
    error = "no audio could be decoded";
    return DecodeProbe::failed;
}

}  // namespace dj::ffmpeg
