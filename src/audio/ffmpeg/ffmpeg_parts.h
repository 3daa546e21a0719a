#pragma once
// What the decoder module's files share: the output format, the container opening and the
// FFmpeg source's class. Only the module (dj-tavrel-decoder) includes FFmpeg's headers.
#include "audio/decoder.h"
#include "audio/decoder_parts.h"

#include <QByteArray>

#include <SDL.h>
#include <SDL_mixer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dj::ffmpeg {

constexpr std::int64_t HEADER_BYTES = 44;
// Consecutive packets the decoder refuses before the stream counts as ended: garbage
// after a valid header must end in silence, not in a loop over the whole file.
constexpr int MAX_BAD_PACKETS = 200;

// FFmpeg's text for an error code. (probe.cpp)
std::string av_error(int code);

struct OutFormat {
    int rate = 44100;
    int channels = 2;
    AVSampleFormat sample_format = AV_SAMPLE_FMT_S16;
    int bits = 16;
    std::uint16_t wav_tag = 1;  // 1 integer PCM, 3 IEEE float
    int frame_bytes() const { return channels * bits / 8; }
};

struct FormatCloser {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

// How a probe reads its file instead of FFmpeg's own file protocol, or null for that
// protocol.
struct CustomInput {
    AVIOContext *pb = nullptr;
    AVIOInterruptCB interrupt{};
};

// Opens the container and picks its audio stream and decoder. Null with `error`. (probe.cpp)
FormatPtr open_container(const QByteArray &path, int &stream, const AVCodec *&codec, std::string &error,
                         const CustomInput *input = nullptr);

// The length the container states for the stream, in seconds; 0 when it says none. (probe.cpp)
double stream_seconds(const AVFormatContext *fmt, int stream);

// One decoded track behind a virtual WAV file. Every entry point takes the lock: the
// mixer calls it from its audio thread and from the thread that loads or positions it.
// (ffmpeg_source.cpp)
class Decoder {
public:
    ~Decoder();

    // The mixer's stream over this decoder, once it exists.
    void attach(const Mix_Music *music);

    // The virtual file's audio begins `seconds` into the track from now on.
    void set_origin(double seconds);

    static std::unique_ptr<Decoder> open(const QByteArray &path, const OutFormat &out, std::string &error);

    std::int64_t size() const { return HEADER_BYTES + _data_size; }
    int rate() const { return _out.rate; }
    int channels() const { return _out.channels; }

    std::int64_t seek(std::int64_t offset, int whence);
    size_t read(void *dst, size_t bytes);

private:
    Decoder(const QByteArray &path, const OutFormat &out);

    bool _open(std::string &error);
    void _close();
    void _make_header();
    size_t _available() const { return _pending.size() - _pending_off; }
    bool _reset_resampler();
    std::uint8_t *_make_room(int frames);
    void _keep(std::uint8_t *from, int frames);
    void _convert_frame();
    bool _decode_more();
    bool _container_seek(std::int64_t at);
    bool _arrive_at(std::int64_t at);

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

// Which music streams are decoded tracks, so that starting one can position the decoder.
extern std::mutex g_streams_mutex;
extern std::unordered_map<const Mix_Music *, Decoder *> g_streams;

// The decoder behind a handle made by the FFmpeg source.
Decoder *decoder_of(SDL_RWops *rw);

// The module's side of decoder.h's functions, with the same meaning.
// (ffmpeg_source.cpp)
SDL_RWops *open_decoded_wav(const QByteArray &native_path, std::string &error);
SDL_RWops *open_decoded_float(const QByteArray &native_path, int &rate, int &channels, std::string &error);
int open_decoded_tracks();
// (probe.cpp)
std::optional<double> decoder_duration(const QByteArray &native_path);
DecodeProbe probe_decode(const QByteArray &native_path, double seconds, const std::function<bool()> &give_up,
                         std::string &error);

}  // namespace dj::ffmpeg
