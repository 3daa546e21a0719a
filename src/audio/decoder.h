#pragma once
// Playing what the mixer cannot open itself (.m4a, .aac, .wma) through FFmpeg.
//
// The decoded track is handed to the mixer as a WAV file that exists only in memory as
// an SDL_RWops: a 44-byte header in the device's own rate, channels and sample format,
// then PCM that FFmpeg decodes on demand when the mixer reads it. The mixer therefore
// plays, pauses, positions and fades it with its own WAV code, the engine clock and the
// level meter see an ordinary music stream, and nothing but a small decoding state is
// held in memory however long the track is.
//
// Reads come from the mixer's audio thread (and, while loading or positioning, from the
// thread that calls the mixer, under the mixer's audio lock); a byte position maps to a
// sample time, and a jump is served by a container seek followed by decode-and-discard
// to the exact sample. The decoder is opened on every load, so a device re-opened at
// another rate gets its own format on the next load.
#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

struct SDL_RWops;
struct _Mix_Music;

namespace dj {

// Opens `native_path` (path_to_native form) as a music stream: the mixer's own decoders
// first, FFmpeg's when the mixer refuses the file. Null on failure, with `error` saying
// why (the decoder's reason, then the mixer's). Needs an open mixer.
_Mix_Music *open_music_stream(const QByteArray &native_path, std::string &error);

// Starts `music` once at `pos` seconds, as Mix_FadeInMusicPos does. The mixer's WAV
// positioning rounds down to whole seconds, so a decoded track is positioned by the
// decoder instead: the stream starts at its beginning, which then lies at `pos`.
bool start_music_stream(_Mix_Music *music, double pos, std::string &error);

// The FFmpeg side alone: a virtual WAV file over the decoded track, in the PCM format
// the mixer's device is open with (Mix_QuerySpec). Null with `error` when the file has
// no decodable audio stream. Closing the RWops releases the decoder.
SDL_RWops *open_decoded_wav(const QByteArray &native_path, std::string &error);

// For measuring a track: the same decoding, without the mixer, as 32-bit float PCM in the
// machine's byte order at the file's own rate and in its own channels (more than two are
// mixed down to two). The virtual file starts with its 44-byte header; reading on to
// the end gives the whole track. Safe on any thread.
SDL_RWops *open_decoded_float(const QByteArray &native_path, int &rate, int &channels, std::string &error);

// Decoded tracks whose decoder is alive now (each holds an open file and its decoding
// state until the mixer lets go of the stream).
int open_decoded_tracks();

// The length the container states for its audio, in seconds, without decoding any
// audio; none when it does not say. Safe on any thread.
std::optional<double> decoder_duration(const QByteArray &native_path);

// Whether the first `seconds` of a file decode through the decoder's own container
// opening and codecs, the format told by the content alone. The file is read through a
// handle that never blocks and `give_up` is asked between reads and while data is
// awaited, so a file that stalls (a pipe, a hung device) ends as given_up instead of
// holding the caller. Any thread; needs no audio device. A file shorter than `seconds`
// that decodes to its end counts as decoded.
enum class DecodeProbe { decoded, failed, given_up };
DecodeProbe probe_decode(const QByteArray &native_path, double seconds, const std::function<bool()> &give_up,
                         std::string &error);

// FFmpeg's side of all this lives in a module that is loaded on first use, so that its
// libraries are not loaded while the program starts. preload_decoder() loads it now
// (blocking; meant for a worker thread once the window shows), so that the first such
// file does not wait for it; false, with the reason in `error`, when it cannot be loaded.
// Without the module every function above fails with that reason, and nothing else.
bool preload_decoder(std::string *error = nullptr);
bool decoder_loaded();  // the module is loaded (never loads it)

// Whether the engine asks the mixer's own loaders first for this file: always, but for a
// file named as a format the mixer cannot read (.m4a, .aac, .wma) whose content is not
// one it reads either. (The mixer plays a mono file on both channels at full level,
// FFmpeg's mix-up at -3 dB on each.)
bool mixer_may_open(const QByteArray &native_path);

}  // namespace dj
