// The FFmpeg source: a track the mixer cannot open itself, decoded and resampled on demand
// behind a virtual WAV file. Apart because it is the only part that decodes for playback;
// the container opening it shares with the probe lives in probe.cpp.
#include "audio/ffmpeg/ffmpeg_parts.h"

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

namespace dj::ffmpeg {

namespace {

// Both RIFF sizes are 32-bit: the declared data ends where they overflow.
constexpr std::int64_t MAX_RIFF_SIZE = 0xFFFFFFFFLL;
// A forward jump up to this many seconds is decoded through instead of seeking: the
// mixer's own reads after a header, and small steps, stay sample-exact and cheap.
constexpr double DECODE_THROUGH_SECONDS = 2.0;
// A container that cannot seek is re-read from the start instead, but only this far:
// decoding hours under the mixer's audio lock would freeze the sound and the window.
constexpr double REOPEN_LIMIT_SECONDS = 60.0;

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

std::atomic<int> g_open_tracks{0};

}  // namespace

std::mutex g_streams_mutex;
std::unordered_map<const Mix_Music *, Decoder *> g_streams;

Decoder::~Decoder() {
    {
        std::lock_guard lk(g_streams_mutex);
        if (_music) g_streams.erase(_music);
    }
    _close();
    --g_open_tracks;
}

void Decoder::attach(const Mix_Music *music) {
    std::lock_guard lk(g_streams_mutex);
    _music = music;
    g_streams[music] = this;
}

void Decoder::set_origin(double seconds) {
    std::lock_guard lk(_m);
    const double frames = std::floor(std::max(seconds, 0.0) * _out.rate + 0.5);
    _origin = std::int64_t(std::min(frames, double(_data_size / _out.frame_bytes()))) * _out.frame_bytes();
}

std::unique_ptr<Decoder> Decoder::open(const QByteArray &path, const OutFormat &out, std::string &error) {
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

std::int64_t Decoder::seek(std::int64_t offset, int whence) {
    std::lock_guard lk(_m);
    std::int64_t base = 0;
    if (whence == RW_SEEK_CUR) base = _pos;
    else if (whence == RW_SEEK_END) base = size();
    const std::int64_t to = base + offset;
    if (to < 0) return SDL_SetError("seek before the start"), -1;
    _pos = to;  // positioned lazily, on the next read
    return _pos;
}

size_t Decoder::read(void *dst, size_t bytes) {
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

Decoder::Decoder(const QByteArray &path, const OutFormat &out) : _path(path), _out(out) { ++g_open_tracks; }

bool Decoder::_open(std::string &error) {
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

void Decoder::_close() {
    swr_free(&_swr);
    av_frame_free(&_frame);
    av_packet_free(&_pkt);
    avcodec_free_context(&_dec);
    _fmt.reset();
}

void Decoder::_make_header() {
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

bool Decoder::_reset_resampler() {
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
std::uint8_t *Decoder::_make_room(int frames) {
    if (_pending_off > 0) {
        _pending.erase(_pending.begin(), _pending.begin() + std::ptrdiff_t(_pending_off));
        _pending_off = 0;
    }
    const size_t old = _pending.size();
    _pending.resize(old + size_t(frames) * size_t(_out.frame_bytes()));
    return _pending.data() + old;
}

void Decoder::_keep(std::uint8_t *from, int frames) {
    const size_t bytes = size_t(std::max(frames, 0)) * size_t(_out.frame_bytes());
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    const int width = _out.bits / 8;
    for (size_t i = 0; i + size_t(width) <= bytes; i += size_t(width)) std::reverse(from + i, from + i + width);
#endif
    _pending.resize(size_t(from - _pending.data()) + bytes);
}

// Converts the frame in _frame to output PCM at the end of _pending.
void Decoder::_convert_frame() {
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
bool Decoder::_decode_more() {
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
bool Decoder::_container_seek(std::int64_t at) {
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
bool Decoder::_arrive_at(std::int64_t at) {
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

Decoder *decoder_of(SDL_RWops *rw) { return static_cast<Decoder *>(rw->hidden.unknown.data1); }

namespace {

Sint64 SDLCALL rw_size(SDL_RWops *rw) { return decoder_of(rw)->size(); }
Sint64 SDLCALL rw_seek(SDL_RWops *rw, Sint64 offset, int whence) { return decoder_of(rw)->seek(offset, whence); }
size_t SDLCALL rw_read(SDL_RWops *rw, void *ptr, size_t size, size_t maxnum) {
    if (size == 0 || maxnum == 0) return 0;
    return decoder_of(rw)->read(ptr, size * maxnum) / size;
}
int SDLCALL rw_close(SDL_RWops *rw) {
    delete decoder_of(rw);
    SDL_FreeRW(rw);
    return 0;
}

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

int open_decoded_tracks() { return g_open_tracks; }

}  // namespace dj::ffmpeg
