#include "audio/decoder.h"

#include <SDL.h>
#include <SDL_mixer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dj {

namespace {

constexpr std::int64_t HEADER_BYTES = 44;
// Both RIFF sizes are 32-bit: the declared data ends where they overflow.
constexpr std::int64_t MAX_RIFF_SIZE = 0xFFFFFFFFLL;
// A forward jump up to this many seconds is decoded through instead of seeking: the
// mixer's own reads after a header, and small steps, stay sample-exact and cheap.
constexpr double DECODE_THROUGH_SECONDS = 2.0;
// A container that cannot seek is re-read from the start instead, but only this far:
// decoding hours under the mixer's audio lock would freeze the sound and the window.
constexpr double REOPEN_LIMIT_SECONDS = 60.0;
// Consecutive packets the decoder refuses before the stream counts as ended: garbage
// after a valid header must end in silence, not in a loop over the whole file.
constexpr int MAX_BAD_PACKETS = 200;
// Only containers that carry music; anything else found by probing is refused.
constexpr const char *FORMAT_WHITELIST = "mov,aac,asf,mp3,ogg,flac,wav,matroska,aiff,caf,loas,w64";

void quiet_ffmpeg() {
    static std::once_flag once;
    // FFmpeg's warnings about damaged files would fill the terminal; our own lines say
    // what matters.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string av_error(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

struct OutFormat {
    int rate = 44100;
    int channels = 2;
    AVSampleFormat sample_format = AV_SAMPLE_FMT_S16;
    int bits = 16;
    std::uint16_t wav_tag = 1;  // 1 integer PCM, 3 IEEE float
    int frame_bytes() const { return channels * bits / 8; }
};

void set_sample_format(OutFormat &out, Uint16 sdl_format) {
    switch (sdl_format) {
    case AUDIO_S32SYS:
        out.sample_format = AV_SAMPLE_FMT_S32, out.bits = 32, out.wav_tag = 1;
        break;
    case AUDIO_F32SYS:
        out.sample_format = AV_SAMPLE_FMT_FLT, out.bits = 32, out.wav_tag = 3;
        break;
    default:  // 16-bit, or a format WAV cannot state: the mixer converts from 16-bit
        out.sample_format = AV_SAMPLE_FMT_S16, out.bits = 16, out.wav_tag = 1;
        break;
    }
}

void put_le16(std::uint8_t *p, std::uint32_t v) {
    p[0] = std::uint8_t(v), p[1] = std::uint8_t(v >> 8);
}
void put_le32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

struct FormatCloser {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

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

// How a probe reads its file instead of FFmpeg's own file protocol, or null for that
// protocol.
struct CustomInput {
    AVIOContext *pb = nullptr;
    AVIOInterruptCB interrupt{};
};

// Opens the container and picks its audio stream and decoder. Null with `error`.
FormatPtr open_container(const QByteArray &path, int &stream, const AVCodec *&codec, std::string &error,
                         const CustomInput *input = nullptr) {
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

std::atomic<int> g_open_tracks{0};

class Decoder;
// Which music streams are decoded tracks, so that starting one can position the decoder.
std::mutex g_streams_mutex;
std::unordered_map<const Mix_Music *, Decoder *> g_streams;

// One decoded track behind a virtual WAV file. Every entry point takes the lock: the
// mixer calls it from its audio thread and from the thread that loads or positions it.
class Decoder {
public:
    ~Decoder() {
        {
            std::lock_guard lk(g_streams_mutex);
            if (_music) g_streams.erase(_music);
        }
        _close();
        --g_open_tracks;
    }

    // The mixer's stream over this decoder, once it exists.
    void attach(const Mix_Music *music) {
        std::lock_guard lk(g_streams_mutex);
        _music = music;
        g_streams[music] = this;
    }

    // The virtual file's audio begins `seconds` into the track from now on.
    void set_origin(double seconds) {
        std::lock_guard lk(_m);
        const double frames = std::floor(std::max(seconds, 0.0) * _out.rate + 0.5);
        _origin = std::int64_t(std::min(frames, double(_data_size / _out.frame_bytes()))) * _out.frame_bytes();
    }

    static std::unique_ptr<Decoder> open(const QByteArray &path, const OutFormat &out, std::string &error) {
        std::unique_ptr<Decoder> d(new Decoder(path, out));
        if (!d->_open(error)) return nullptr;
        // For analysis: the file's own rate, and its own channels up to two.
        if (d->_out.rate <= 0) d->_out.rate = d->_dec->sample_rate > 0 ? d->_dec->sample_rate : 44100;
        if (d->_out.channels <= 0) d->_out.channels = std::clamp(d->_dec->ch_layout.nb_channels, 1, 2);
        const double seconds = stream_seconds(d->_fmt.get(), d->_stream);
        // A 32-bit device format halves what the RIFF sizes can hold; a track too long
        // for it is presented in 16-bit, which the mixer converts.
        if (d->_out.bits == 32 && seconds * d->_out.rate * d->_out.frame_bytes() > double(MAX_RIFF_SIZE - 64))
            set_sample_format(d->_out, AUDIO_S16SYS);
        d->_make_header();
        return d;
    }

    std::int64_t size() const { return HEADER_BYTES + _data_size; }
    int rate() const { return _out.rate; }
    int channels() const { return _out.channels; }

    std::int64_t seek(std::int64_t offset, int whence) {
        std::lock_guard lk(_m);
        std::int64_t base = 0;
        if (whence == RW_SEEK_CUR) base = _pos;
        else if (whence == RW_SEEK_END) base = size();
        const std::int64_t to = base + offset;
        if (to < 0) return SDL_SetError("seek before the start"), -1;
        _pos = to;  // positioned lazily, on the next read
        return _pos;
    }

    size_t read(void *dst, size_t bytes) {
        std::lock_guard lk(_m);
        auto *out = static_cast<std::uint8_t *>(dst);
        size_t done = 0;
        while (done < bytes) {
            if (_pos < HEADER_BYTES) {
                const size_t k = std::min(bytes - done, size_t(HEADER_BYTES - _pos));
                std::memcpy(out + done, _header + _pos, k);
                done += k, _pos += std::int64_t(k);
                continue;
            }
            const std::int64_t in_file = _pos - HEADER_BYTES;
            const std::int64_t at = in_file + _origin;
            if (in_file >= _data_size || !_arrive_at(at)) break;
            if (_available() == 0 && !_decode_more()) break;
            const size_t k = std::min({bytes - done, _available(), size_t(_data_size - in_file)});
            std::memcpy(out + done, _pending.data() + _pending_off, k);
            done += k, _pending_off += k, _cursor += std::int64_t(k), _pos += std::int64_t(k);
        }
        return done;
    }

private:
    Decoder(const QByteArray &path, const OutFormat &out) : _path(path), _out(out) { ++g_open_tracks; }

    bool _open(std::string &error) {
        const AVCodec *codec = nullptr;
        _fmt = open_container(_path, _stream, codec, error);
        if (!_fmt) return false;
        _dec = avcodec_alloc_context3(codec);
        _pkt = av_packet_alloc();
        _frame = av_frame_alloc();
        if (!_dec || !_pkt || !_frame) {
            error = "out of memory";
            return false;
        }
        const AVStream *st = _fmt->streams[_stream];
        int r = avcodec_parameters_to_context(_dec, st->codecpar);
        if (r >= 0) {
            _dec->pkt_timebase = st->time_base;
            r = avcodec_open2(_dec, codec, nullptr);
        }
        if (r < 0) {
            error = av_error(r);
            return false;
        }
        return true;
    }

    void _close() {
        swr_free(&_swr);
        av_frame_free(&_frame);
        av_packet_free(&_pkt);
        avcodec_free_context(&_dec);
        _fmt.reset();
    }

    void _make_header() {
        const std::int64_t fb = _out.frame_bytes();
        // The stream's real end is where decoding ends, so the header declares the most
        // a RIFF file can hold: a wrong length in the container never cuts a track short.
        _data_size = (MAX_RIFF_SIZE - 36) / fb * fb;
        std::uint8_t *h = _header;
        std::memcpy(h, "RIFF", 4);
        put_le32(h + 4, std::uint32_t(36 + _data_size));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put_le32(h + 16, 16);
        put_le16(h + 20, _out.wav_tag);
        put_le16(h + 22, std::uint32_t(_out.channels));
        put_le32(h + 24, std::uint32_t(_out.rate));
        put_le32(h + 28, std::uint32_t(_out.rate * fb));
        put_le16(h + 32, std::uint32_t(fb));
        put_le16(h + 34, std::uint32_t(_out.bits));
        std::memcpy(h + 36, "data", 4);
        put_le32(h + 40, std::uint32_t(_data_size));
    }

    size_t _available() const { return _pending.size() - _pending_off; }

    bool _reset_resampler() {
        swr_free(&_swr);
        AVChannelLayout in_layout{};
        if (_frame && _frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&in_layout, &_frame->ch_layout);
        else
            av_channel_layout_copy(&in_layout, &_dec->ch_layout);
        if (in_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = in_layout.nb_channels;
            av_channel_layout_uninit(&in_layout);
            av_channel_layout_default(&in_layout, n);
        }
        AVChannelLayout out_layout{};
        av_channel_layout_default(&out_layout, _out.channels);
        const int in_rate = _frame && _frame->sample_rate > 0 ? _frame->sample_rate : _dec->sample_rate;
        const AVSampleFormat in_fmt =
            _frame && _frame->format >= 0 ? AVSampleFormat(_frame->format) : _dec->sample_fmt;
        int r = swr_alloc_set_opts2(&_swr, &out_layout, _out.sample_format, _out.rate, &in_layout, in_fmt,
                                    in_rate, 0, nullptr);
        if (r >= 0) r = swr_init(_swr);
        _in_rate = in_rate, _in_fmt = in_fmt, _in_channels = in_layout.nb_channels;
        av_channel_layout_uninit(&in_layout);
        av_channel_layout_uninit(&out_layout);
        if (r < 0) swr_free(&_swr);
        return _swr != nullptr;
    }

    // Room for `frames` more output frames at the end of _pending, dropping what was
    // handed out already.
    std::uint8_t *_make_room(int frames) {
        if (_pending_off > 0) {
            _pending.erase(_pending.begin(), _pending.begin() + std::ptrdiff_t(_pending_off));
            _pending_off = 0;
        }
        const size_t old = _pending.size();
        _pending.resize(old + size_t(frames) * size_t(_out.frame_bytes()));
        return _pending.data() + old;
    }

    void _keep(std::uint8_t *from, int frames) {
        const size_t bytes = size_t(std::max(frames, 0)) * size_t(_out.frame_bytes());
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        const int width = _out.bits / 8;
        for (size_t i = 0; i + size_t(width) <= bytes; i += size_t(width)) std::reverse(from + i, from + i + width);
#endif
        _pending.resize(size_t(from - _pending.data()) + bytes);
    }

    // Converts the frame in _frame to output PCM at the end of _pending.
    void _convert_frame() {
        if (!_swr || _frame->sample_rate != _in_rate || _frame->format != _in_fmt ||
            _frame->ch_layout.nb_channels != _in_channels) {
            if (!_reset_resampler()) {
                _ended = true;  // nothing of it can be converted: silence, not a decode to the end
                return;
            }
        }
        if (!_cursor_known) {
            // The first frame after a container seek says where decoding landed.
            const AVStream *st = _fmt->streams[_stream];
            std::int64_t pts = _frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                if (st->start_time != AV_NOPTS_VALUE) pts -= st->start_time;
                const double seconds = std::max(0.0, double(pts) * av_q2d(st->time_base));
                _cursor = std::int64_t(std::llround(seconds * _out.rate)) * _out.frame_bytes();
            } else {
                _cursor = _target;
            }
            _cursor_known = true;
        }
        const int room = swr_get_out_samples(_swr, _frame->nb_samples);
        if (room <= 0) return;
        std::uint8_t *dst = _make_room(room);
        const int got = swr_convert(_swr, &dst, room, const_cast<const std::uint8_t **>(_frame->extended_data),
                                    _frame->nb_samples);
        _keep(dst, got);
    }

    // Appends the next decoded PCM to _pending. False when nothing more comes.
    bool _decode_more() {
        const size_t before = _available();
        int bad = 0;
        while (!_ended && _available() == before) {
            int r = avcodec_receive_frame(_dec, _frame);
            if (r == 0) {
                bad = 0;
                _convert_frame();
                av_frame_unref(_frame);
                continue;
            }
            if (r == AVERROR_EOF) {
                // Drain the resampler's last frames, then the stream is over.
                if (_swr && _cursor_known) {
                    const int room = std::max(swr_get_out_samples(_swr, 0), 0) + 256;
                    std::uint8_t *dst = _make_room(room);
                    _keep(dst, swr_convert(_swr, &dst, room, nullptr, 0));
                }
                _ended = true;
                break;
            }
            if (r != AVERROR(EAGAIN) && ++bad > MAX_BAD_PACKETS) {
                _ended = true;
                break;
            }
            if (_input_done) {  // flushed, and the decoder wants more: nothing more to give
                _ended = true;
                break;
            }
            r = av_read_frame(_fmt.get(), _pkt);
            if (r < 0) {
                // The end, a truncated file or one that vanished: decode what is left.
                _input_done = true;
                avcodec_send_packet(_dec, nullptr);
                continue;
            }
            if (_pkt->stream_index == _stream) {
                r = avcodec_send_packet(_dec, _pkt);
                if (r < 0 && r != AVERROR(EAGAIN) && ++bad > MAX_BAD_PACKETS) _ended = true;
            }
            av_packet_unref(_pkt);
        }
        return _available() > before;
    }

    // Moves the container to the output byte `at` (a whole frame), or re-reads from the
    // start when it cannot seek and the target is near. False when neither works.
    bool _container_seek(std::int64_t at) {
        const double seconds = double(at / _out.frame_bytes()) / _out.rate;
        const AVStream *st = _fmt->streams[_stream];
        std::int64_t ts = av_rescale_q(std::int64_t(std::llround(seconds * AV_TIME_BASE)), AV_TIME_BASE_Q, st->time_base);
        if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
        if (av_seek_frame(_fmt.get(), _stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            if (seconds > REOPEN_LIMIT_SECONDS) return false;
            std::string ignored;
            _close();
            if (!_open(ignored)) return false;
            _cursor = 0;
            _cursor_known = true;
        } else {
            avcodec_flush_buffers(_dec);
            _cursor_known = false;
        }
        _reset_resampler();
        _pending.clear();
        _pending_off = 0;
        _target = at;
        _input_done = _ended = false;
        return true;
    }

    // Makes the next PCM handed out the one at output byte `at`: decoded through when it
    // lies a little ahead, else after a container seek, then decoded and discarded up
    // to the exact frame.
    bool _arrive_at(std::int64_t at) {
        if (_cursor_known && _cursor == at) return true;
        const std::int64_t near = std::int64_t(DECODE_THROUGH_SECONDS * _out.rate) * _out.frame_bytes();
        const bool ahead = _cursor_known && at > _cursor && at - _cursor <= near;
        if (!ahead && !_container_seek(at)) {
            _ended = true;
            return false;
        }
        for (;;) {
            if (_cursor_known && _cursor >= at) {
                // Landed past the target (a stream without exact timestamps): go on from here.
                _cursor = at;
                return true;
            }
            if (_cursor_known && _available() > 0) {
                const size_t drop = std::min(_available(), size_t(at - _cursor));
                _pending_off += drop;
                _cursor += std::int64_t(drop);
                continue;
            }
            if (!_decode_more()) return false;
        }
    }

    std::mutex _m;
    QByteArray _path;
    OutFormat _out;
    FormatPtr _fmt;
    int _stream = -1;
    AVCodecContext *_dec = nullptr;
    AVPacket *_pkt = nullptr;
    AVFrame *_frame = nullptr;
    SwrContext *_swr = nullptr;
    int _in_rate = 0;
    int _in_fmt = -1;
    int _in_channels = 0;

    std::uint8_t _header[HEADER_BYTES] = {};
    std::int64_t _data_size = 0;
    std::int64_t _pos = 0;     // the virtual file's read position, in bytes
    std::int64_t _origin = 0;  // output byte of the track at the start of the virtual data
    const Mix_Music *_music = nullptr;

    std::vector<std::uint8_t> _pending;  // decoded PCM not yet handed out
    size_t _pending_off = 0;
    std::int64_t _cursor = 0;    // output byte of _pending[_pending_off]
    bool _cursor_known = true;   // false after a seek until the first frame says where it landed
    std::int64_t _target = 0;    // where that seek was meant to land
    bool _input_done = false;    // the container has no more packets; the decoder is draining
    bool _ended = false;         // nothing more will be decoded until the next seek
};

Decoder *decoder_of(SDL_RWops *rw) { return static_cast<Decoder *>(rw->hidden.unknown.data1); }

Sint64 SDLCALL rw_size(SDL_RWops *rw) { return decoder_of(rw)->size(); }
Sint64 SDLCALL rw_seek(SDL_RWops *rw, Sint64 offset, int whence) { return decoder_of(rw)->seek(offset, whence); }
size_t SDLCALL rw_read(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum) {
    if (size == 0 || maxnum == 0) return 0;
    return decoder_of(rw)->read(ptr, size * maxnum) / size;
}
size_t SDLCALL rw_write(SDL_RWops *, const void *, size_t, size_t) {
    SDL_SetError("the decoded track is read-only");
    return 0;
}
int SDLCALL rw_close(SDL_RWops *rw) {
    delete decoder_of(rw);
    SDL_FreeRW(rw);
    return 0;
}

// A read-only handle whose reads, seeks and close go to `data` through the given calls.
SDL_RWops *alloc_rwops(void *data, Sint64(SDLCALL *size)(SDL_RWops *), Sint64(SDLCALL *seek)(SDL_RWops *, Sint64, int),
                       size_t(SDLCALL *read)(SDL_RWops *, void *, size_t, size_t), int(SDLCALL *close)(SDL_RWops *)) {
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = size;
    rw->seek = seek;
    rw->read = read;
    rw->write = rw_write;
    rw->close = close;
    rw->hidden.unknown.data1 = data;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

bool ends_with_ci(const QByteArray &path, const char *ext) {
    return path.toLower().endsWith(QByteArray(ext));
}

// Whether a file starts as a stream one of the mixer's own decoders reads: MPEG audio
// (after an ID3v2 tag, if any), RIFF WAVE, FLAC or Ogg.
bool mixer_knows_content(SDL_RWops *f) {
    std::uint8_t head[12] = {};
    if (SDL_RWread(f, head, 1, sizeof head) != sizeof head) return false;
    auto starts = [&](const char *magic) { return std::memcmp(head, magic, std::strlen(magic)) == 0; };
    if (starts("RIFF") && std::memcmp(head + 8, "WAVE", 4) == 0) return true;
    if (starts("fLaC") || starts("OggS")) return true;
    std::uint8_t sync[2] = {head[0], head[1]};
    if (starts("ID3")) {
        auto b = [&](int i) { return Sint64(head[i] & 0x7f); };
        const Sint64 tag = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((head[5] & 0x10) ? 10 : 0);
        if (SDL_RWseek(f, tag, RW_SEEK_SET) != tag || SDL_RWread(f, sync, 1, 2) != 2) return false;
    }
    // An MPEG audio frame sync with a layer; layer 0 is the sync of ADTS, which is AAC.
    return sync[0] == 0xff && (sync[1] & 0xe0) == 0xe0 && ((sync[1] >> 1) & 3) != 0;
}

}  // namespace

// The mixer is asked first, except for a file named as one of the formats it cannot
// read whose content is not one it can either: for those its last resort is its module
// loaders, which read the whole file into memory (seconds and gigabytes for a long
// track) only to refuse it.
bool mixer_may_open(const QByteArray &path) {
    if (!ends_with_ci(path, ".m4a") && !ends_with_ci(path, ".aac") && !ends_with_ci(path, ".wma")) return true;
    SDL_RWops *f = SDL_RWFromFile(path.constData(), "rb");
    if (!f) return true;  // the mixer says why it cannot open it
    const bool known = mixer_knows_content(f);
    SDL_RWclose(f);
    return known;
}

namespace {

// A file that claims a huge frame or stream must not take the player down with it.
std::unique_ptr<Decoder> open_decoder(const QByteArray &native_path, const OutFormat &out, std::string &error) {
    try {
        return Decoder::open(native_path, out, error);
    } catch (const std::bad_alloc &) {
        error = "out of memory";
        return nullptr;
    }
}

SDL_RWops *wrap_decoder(std::unique_ptr<Decoder> decoder, std::string &error) {
    SDL_RWops *rw = alloc_rwops(decoder.get(), rw_size, rw_seek, rw_read, rw_close);
    if (!rw) {
        error = SDL_GetError();
        return nullptr;
    }
    decoder.release();  // the handle owns it now
    return rw;
}

}  // namespace

SDL_RWops *open_decoded_float(const QByteArray &native_path, int &rate, int &channels, std::string &error) {
    OutFormat out;
    out.rate = 0;
    out.channels = 0;
    set_sample_format(out, AUDIO_F32SYS);
    std::unique_ptr<Decoder> decoder = open_decoder(native_path, out, error);
    if (!decoder) return nullptr;
    rate = decoder->rate();
    channels = decoder->channels();
    return wrap_decoder(std::move(decoder), error);
}

SDL_RWops *open_decoded_wav(const QByteArray &native_path, std::string &error) {
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&freq, &format, &channels) || freq <= 0 || channels <= 0) {
        error = "the audio device is not open";
        return nullptr;
    }
    OutFormat out;
    out.rate = freq;
    out.channels = channels;
    set_sample_format(out, format);
    std::unique_ptr<Decoder> decoder = open_decoder(native_path, out, error);
    if (!decoder) return nullptr;
    return wrap_decoder(std::move(decoder), error);
}

namespace {

// A WAV file the mixer plays itself, read through this handle so that a start inside the
// file lands on the exact frame: SDL_mixer 2.6's WAV positioning drops the part of the
// target below a whole second, so the handle moves every absolute seek made before the
// next read on by that part.
struct WavFile {
    SDL_RWops *file = nullptr;
    const Mix_Music *music = nullptr;
    int rate = 0;
    int block = 0;       // bytes per frame; 0 when the encoding has no fixed frame (ADPCM)
    Sint64 shift = 0;    // added to absolute seeks until the next read
};

std::mutex g_wav_mutex;
std::unordered_map<const Mix_Music *, WavFile *> g_wav_files;

WavFile *wav_of(SDL_RWops *rw) { return static_cast<WavFile *>(rw->hidden.unknown.data1); }

Sint64 SDLCALL wav_size(SDL_RWops *rw) { return SDL_RWsize(wav_of(rw)->file); }

Sint64 SDLCALL wav_seek(SDL_RWops *rw, Sint64 offset, int whence) {
    WavFile *w = wav_of(rw);
    if (whence == RW_SEEK_SET) {
        std::lock_guard lk(g_wav_mutex);
        offset += w->shift;
    }
    return SDL_RWseek(w->file, offset, whence);
}

size_t SDLCALL wav_read(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum) {
    WavFile *w = wav_of(rw);
    {
        std::lock_guard lk(g_wav_mutex);
        w->shift = 0;
    }
    return SDL_RWread(w->file, ptr, size, maxnum);
}

int SDLCALL wav_close(SDL_RWops *rw) {
    WavFile *w = wav_of(rw);
    {
        std::lock_guard lk(g_wav_mutex);
        if (w->music) g_wav_files.erase(w->music);
    }
    const int r = SDL_RWclose(w->file);
    delete w;
    SDL_FreeRW(rw);
    return r;
}

// Whether the file is a RIFF WAVE; for a PCM or float one, also its rate and frame size
// from the "fmt " chunk (other encodings then play through the handle unchanged).
bool read_wav_format(SDL_RWops *f, WavFile &w) {
    std::uint8_t head[12];
    if (SDL_RWread(f, head, 1, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    for (int chunks = 0; chunks < 64; ++chunks) {
        std::uint8_t ch[8];
        if (SDL_RWread(f, ch, 1, 8) != 8) return true;
        const std::uint32_t len = std::uint32_t(ch[4]) | std::uint32_t(ch[5]) << 8 | std::uint32_t(ch[6]) << 16 |
                                  std::uint32_t(ch[7]) << 24;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            std::uint8_t fmt[16];
            if (len < 16 || SDL_RWread(f, fmt, 1, 16) != 16) return true;
            const int tag = fmt[0] | fmt[1] << 8;
            const int rate = int(std::uint32_t(fmt[4]) | std::uint32_t(fmt[5]) << 8 | std::uint32_t(fmt[6]) << 16 |
                                 std::uint32_t(fmt[7]) << 24);
            const int block = fmt[12] | fmt[13] << 8;
            // PCM, IEEE float, A-law, mu-law and the extensible form carry whole frames.
            if ((tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 0xFFFE) && rate > 0 && block > 0) {
                w.rate = rate;
                w.block = block;
            }
            return true;
        }
        if (SDL_RWseek(f, Sint64(len) + (len & 1), RW_SEEK_CUR) < 0) return true;
    }
    return true;
}

// The mixer's own loaders, with WAV content read through a WavFile handle.
Mix_Music *mixer_load(const QByteArray &path) {
    SDL_RWops *f = SDL_RWFromFile(path.constData(), "rb");
    if (!f) return Mix_LoadMUS(path.constData());  // the mixer says why it cannot open it
    auto w = std::make_unique<WavFile>();
    w->file = f;
    if (!read_wav_format(f, *w) || SDL_RWseek(f, 0, RW_SEEK_SET) < 0) {
        SDL_RWclose(f);
        return Mix_LoadMUS(path.constData());
    }
    SDL_RWops *rw = alloc_rwops(w.get(), wav_size, wav_seek, wav_read, wav_close);
    if (!rw) {
        SDL_RWclose(f);
        return nullptr;
    }
    WavFile *held = w.release();  // the handle owns it now
    Mix_Music *m = Mix_LoadMUS_RW(rw, 1);  // closes the handle on failure
    if (m && Mix_GetMusicType(m) == MUS_WAV) {
        std::lock_guard lk(g_wav_mutex);
        held->music = m;
        g_wav_files[m] = held;
    }
    return m;
}

}  // namespace

_Mix_Music *open_music_stream(const QByteArray &native_path, std::string &error) {
    std::string mixer_error;  // empty when the mixer was not asked
    if (mixer_may_open(native_path)) {
        if (Mix_Music *m = mixer_load(native_path)) return m;
        const char *e = Mix_GetError();
        mixer_error = (e && *e) ? e : "unknown error";
    }
    auto fail = [&](const std::string &decoder_error) {
        error = "FFmpeg: " + decoder_error;
        if (!mixer_error.empty()) error += " (mixer: " + mixer_error + ")";
        return nullptr;
    };
    std::string decoder_error;
    SDL_RWops *rw = open_decoded_wav(native_path, decoder_error);
    if (!rw) return fail(decoder_error);
    Decoder *decoder = decoder_of(rw);
    if (Mix_Music *m = Mix_LoadMUS_RW(rw, 1)) {  // the RWops is closed on failure
        decoder->attach(m);
        return m;
    }
    const char *e = Mix_GetError();
    return fail((e && *e) ? e : "unknown error");
}

bool start_music_stream(Mix_Music *music, double pos, std::string &error) {
    if (!(pos > 0.0)) pos = 0.0;  // also NaN
    {
        std::lock_guard lk(g_streams_mutex);
        const auto it = g_streams.find(music);
        if (it != g_streams.end()) {
            it->second->set_origin(pos);
            pos = 0.0;
        }
    }
    if (pos > 0.0) {
        std::lock_guard lk(g_wav_mutex);
        const auto it = g_wav_files.find(music);
        if (it != g_wav_files.end() && it->second->block > 0) {
            // What the mixer's positioning leaves out, in whole frames.
            const double frac = pos - std::floor(pos);
            it->second->shift = Sint64(std::llround(frac * it->second->rate)) * it->second->block;
        }
    }
    if (Mix_FadeInMusicPos(music, 1, 0, pos) != 0) {
        const char *e = Mix_GetError();
        error = (e && *e) ? e : "unknown error";
        return false;
    }
    return true;
}

int open_decoded_tracks() { return g_open_tracks; }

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

}  // namespace dj
