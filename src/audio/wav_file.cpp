// The WAV handle: the WAV files the mixer plays itself are read through it, so that a start
// inside the file lands on the exact frame. Apart from the FFmpeg source because it decodes
// nothing: it only corrects the mixer's seeks in a file the mixer reads.
#include "audio/decoder_parts.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace dj {

std::mutex g_wav_mutex;
std::unordered_map<const Mix_Music *, WavFile *> g_wav_files;

namespace {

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

}  // namespace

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

}  // namespace dj
