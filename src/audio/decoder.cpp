// The decoder's front: which loader opens a file (the mixer's own, or the FFmpeg source),
// how a stream starts at a position, and the read-only SDL handle both are read through;
// it holds only what ties the FFmpeg source, the WAV handle and the probe together.
#include "audio/decoder.h"
#include "audio/decoder_parts.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <mutex>

namespace dj {

namespace {

size_t SDLCALL rw_write(SDL_RWops *, const void *, size_t, size_t) {
    SDL_SetError("the decoded track is read-only");
    return 0;
}

}  // namespace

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

}  // namespace dj
