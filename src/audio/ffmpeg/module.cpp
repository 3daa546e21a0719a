// The decoder module's entry: the table of its functions, for the loader in the program.
#include "audio/decoder_module.h"
#include "audio/ffmpeg/ffmpeg_parts.h"

#include <QtGlobal>

namespace dj::ffmpeg {

namespace {

void attach(SDL_RWops *rw, const Mix_Music *music) { decoder_of(rw)->attach(music); }

bool set_origin(const Mix_Music *music, double seconds) {
    std::lock_guard lk(g_streams_mutex);
    const auto it = g_streams.find(music);
    if (it == g_streams.end()) return false;
    it->second->set_origin(seconds);
    return true;
}

const DecoderModuleApi API{DecoderModuleApi::VERSION, open_decoded_wav, open_decoded_float, open_decoded_tracks,
                           decoder_duration,          probe_decode,     attach,             set_origin};

}  // namespace

}  // namespace dj::ffmpeg

extern "C" Q_DECL_EXPORT const dj::DecoderModuleApi *dj_decoder_module_api() { return &dj::ffmpeg::API; }
