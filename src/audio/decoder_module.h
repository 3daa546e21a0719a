#pragma once
// The decoder's FFmpeg side is a module of its own (dj-tavrel-decoder), loaded when a file
// first needs it or when the player preloads it after its window shows: FFmpeg and the
// hundred-odd libraries it pulls in are then not loaded while the program starts. This is
// the table the module hands over; private to the decoder's files (callers use decoder.h).
#include "audio/decoder.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

struct SDL_RWops;
struct _Mix_Music;

namespace dj {

struct DecoderModuleApi {
    // Changes with every change of this table: a module of another build is not used.
    static constexpr int VERSION = 1;
    int version = VERSION;
    SDL_RWops *(*open_decoded_wav)(const QByteArray &native_path, std::string &error);
    SDL_RWops *(*open_decoded_float)(const QByteArray &native_path, int &rate, int &channels, std::string &error);
    int (*open_decoded_tracks)();
    std::optional<double> (*decoder_duration)(const QByteArray &native_path);
    DecodeProbe (*probe_decode)(const QByteArray &native_path, double seconds, const std::function<bool()> &give_up,
                                std::string &error);
    // The mixer's stream over the decoded handle `rw` (from open_decoded_wav).
    void (*attach)(SDL_RWops *rw, const _Mix_Music *music);
    // When `music` is a decoded track: its audio begins `seconds` in, and true.
    bool (*set_origin)(const _Mix_Music *music, double seconds);
};

// The module's one exported function.
#define DJ_DECODER_MODULE_ENTRY "dj_decoder_module_api"
using DecoderModuleEntry = const DecoderModuleApi *(*)();

// The module's table, loading it on the first call (any thread; one load at a time);
// null when it cannot be loaded, with the reason in `error`.
const DecoderModuleApi *decoder_module(std::string *error = nullptr);
// The table only when the module is already loaded; never loads it.
const DecoderModuleApi *decoder_module_if_loaded();

}  // namespace dj
