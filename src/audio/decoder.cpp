// The decoder's front: which loader opens a file (the mixer's own, or the FFmpeg source in
// the decoder module), how a stream starts at a position, and the mixer's own sniffing of
// a file; it holds only what ties the FFmpeg source, the WAV handle and the mixer together.
#include "audio/decoder.h"
#include "audio/decoder_module.h"
#include "audio/decoder_parts.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace dj {

namespace {

bool ends_with_ci(const QByteArray &path, const char *ext) { return path.toLower().endsWith(QByteArray(ext)); }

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
    if (Mix_Music *m = Mix_LoadMUS_RW(rw, 1)) {  // the RWops is closed on failure
        // open_decoded_wav succeeded, so the module is loaded.
        decoder_module_if_loaded()->attach(rw, m);
        return m;
    }
    const char *e = Mix_GetError();
    return fail((e && *e) ? e : "unknown error");
}

bool start_music_stream(Mix_Music *music, double pos, std::string &error) {
    if (!(pos > 0.0)) pos = 0.0;  // also NaN
    // Only a loaded module can have made a decoded track.
    if (const DecoderModuleApi *api = decoder_module_if_loaded(); api && api->set_origin(music, pos)) pos = 0.0;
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
