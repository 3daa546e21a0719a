#pragma once
// What the decoder's own files share on the mixer's side: the read-only SDL handle and the
// WAV handle's registry. Private to the decoder's files: callers include decoder.h. The
// FFmpeg side has its own (ffmpeg/ffmpeg_parts.h), in the decoder module.
#include <QByteArray>

#include <SDL.h>
#include <SDL_mixer.h>

#include <mutex>
#include <unordered_map>

namespace dj {

// A read-only handle whose reads, seeks and close go to `data` through the given calls.
// Inline: the decoder module makes its handles with it too.
inline SDL_RWops *alloc_rwops(void *data, Sint64(SDLCALL *size)(SDL_RWops *),
                              Sint64(SDLCALL *seek)(SDL_RWops *, Sint64, int),
                              size_t(SDLCALL *read)(SDL_RWops *, void *, size_t, size_t),
                              int(SDLCALL *close)(SDL_RWops *)) {
    SDL_RWops *rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = size;
    rw->seek = seek;
    rw->read = read;
    rw->write = [](SDL_RWops *, const void *, size_t, size_t) -> size_t {
        SDL_SetError("the decoded track is read-only");
        return 0;
    };
    rw->close = close;
    rw->hidden.unknown.data1 = data;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

// A WAV file the mixer plays itself, read through this handle so that a start inside the
// file lands on the exact frame: SDL_mixer 2.6's WAV positioning drops the part of the
// target below a whole second, so the handle moves every absolute seek made before the
// next read on by that part. (wav_file.cpp)
struct WavFile {
    SDL_RWops *file = nullptr;
    const Mix_Music *music = nullptr;
    int rate = 0;
    int block = 0;       // bytes per frame; 0 when the encoding has no fixed frame (ADPCM)
    Sint64 shift = 0;    // added to absolute seeks until the next read
};

// Which music streams are read through a WavFile handle, for positioning them.
extern std::mutex g_wav_mutex;
extern std::unordered_map<const Mix_Music *, WavFile *> g_wav_files;

// The mixer's own loaders, with WAV content read through a WavFile handle.
Mix_Music *mixer_load(const QByteArray &path);

}  // namespace dj
