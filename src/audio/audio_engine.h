#pragma once
// audio/ is everything that makes sound: the engine over SDL2_mixer, the output device, the
// fade thread, the decoder for what the mixer cannot open itself, the fade curves and the
// level meter. It uses only core/; it never decides what to play or when to fade, and it
// knows no track list, setlist or widget.
//
// The one audio engine. It owns the SDL2_mixer device and the one music stream, keeps the
// playback position on a monotonic clock of its own (never asking the mixer), and runs
// fade-outs on a thread of their own. It does not decide when to fade; it notices a stream
// that has run out by itself (poll_end), so a file that ends before its fade is not taken
// for one still playing.
//
// Every operation is meant for the user-interface thread. The fade thread touches only
// the mixer and a small state shared through a shared_ptr, never the engine itself, so
// the engine may be destroyed while a fade sleeps.
//
// Defined by job: engine_transport.cpp (the stream, its clock and volume), engine_device.cpp
// (the output device, its loss and return) and fade_thread.cpp (the fade-outs).
#include "audio/audio_system.h"
#include "core/config.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct _Mix_Music;

namespace dj {

namespace detail {
struct EngineShared;
struct FadeJob;
}  // namespace detail

class AudioEngine {
public:
    using Clock = std::chrono::steady_clock;

    // Volume steps of every fade-out.
    static constexpr int FADE_STEPS = 100;

    // Reads `volume` (0.85 when absent) and opens the mixer when the audio output is
    // available; a chosen device that refuses gives way to the default output
    // (refused_device() says so). When no output opens it prints "[Audio] <error>" and
    // stays not ready.
    explicit AudioEngine(const Config &cfg);
    ~AudioEngine();  // close()
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    // The mixer is open and usable.
    bool ready() const { return _ready; }
    // Keeps `cfg`, stops playback, closes and re-opens the mixer with its `sample_rate`
    // and `buffer_size`. False (and not ready) on failure.
    bool reinit(const Config &cfg);
    // Keeps `cfg` and re-opens the output with it, carrying the track in hand across: a
    // playing track goes on where its clock stands, a paused one stays paused there, a
    // fade goes on along its curve. When no output opens, the engine waits for one as
    // after a lost device (poll_device() brings it back). False then.
    bool reopen(const Config &cfg);
    // Takes `cfg` as the record without opening anything: for a change that leads to the
    // output already open.
    void keep_config(const Config &cfg);
    // Stops playback and closes the mixer; the engine is not ready afterwards. For the
    // program's shut-down; safe to call twice.
    void close();
    // The record the engine was created or last re-opened with.
    const Config &config() const { return _cfg; }

    // Clamps to 0..1 and stores it; reaches the mixer at once unless a fade runs, in
    // which case it is applied when the fade ends or is cancelled. With `apply` false it
    // is only stored (the caller sets the mixer, as the fade-in ramp does).
    void set_volume(double v, bool apply = true);
    double volume() const;  // the user's volume, _vol

    // With `silent_start` the stream starts at volume 0 (the fade-in raises it), so not
    // one buffer sounds at the user's volume first. `gain` (a factor up to 1) is the
    // track's loudness gain: the mixer plays at the user's volume times it until the next
    // play or load, seeks and fades included; the user's volume itself stays as set.
    bool play(const QString &path, double start = 0.0, bool silent_start = false, double gain = 1.0);
    bool load_only(const QString &path, double gain = 1.0);
    // The loudness gain of the track in hand.
    double gain() const;
    // Puts a level on the user's scale (0..1, as the volume slider) on the mixer, times
    // the track's gain: for the fade-in ramp, which sets the mixer itself.
    void set_mixer_level(double v);
    // The mixer's music volume on the user's scale (divided by the gain); none when the
    // mixer is closed or does not say.
    std::optional<double> mixer_level() const;
    void pause();  // toggles between paused and playing
    void stop();
    // Reloads the file and positions it at `pos`, playing on if it was playing, else
    // leaving the engine active and paused at `pos`. False (with a "[Audio] seek:" line)
    // when the file cannot be opened, in which case nothing changes, or when the playing
    // stream was halted and the new one would not start there, in which case the engine
    // is idle (as after stop).
    bool seek(const QString &path, double pos);

    // The simulated level, 0..1, for the level meter: falls while idle or paused, else
    // follows the mixer's music volume (the user's volume when it cannot be read).
    // Once per tick.
    double get_vu();
    // The engine can still play: it is ready and the mixer says it is open.
    bool health_check() const;
    // The watchdog's repair: closes the mixer, waits 0.2 s and opens it again with the
    // record's `sample_rate` and `buffer_size`, then puts the track in hand back where the
    // clock stands, paused if it was, and carries a fade that was running on along its
    // curve (one whose time is up completes at once, with its callback). False (prints
    // "[Audio] reinit d'urgence échoué: ...") and not ready on failure; the track is then
    // given up and a fade in hand completes, so nothing is left playing or fading over a
    // closed mixer.
    bool emergency_reinit(const Config &cfg);

    // Once per tick: the stream has run out by itself (its file ended: not paused, not
    // halted by the engine, the mixer still open). The engine is then idle, its level
    // silent, a fade running on it is dropped without its callback, and the position the
    // track reached is returned, once; none otherwise.
    std::optional<double> poll_end();

    // What poll_device() did.
    enum class DeviceChange {
        none,         // nothing to report
        recovered,    // the output device went away; another is open and the track goes on
        failed,       // the output device went away and no other could be opened
        came_back,    // a later retry after `failed` opened an output again
        moved_back,   // idle on the default output, the chosen device is back in use
    };
    // Once per tick: notices that the open output device has gone (SDL's device-removed
    // event, or the device found stopped), re-opens the chosen device or the default one
    // and resumes the track in hand where the clock stands, paused if it was, fading if it
    // was; after a failed re-open it tries again once a second. While idle on the default
    // output because the chosen device was missing, it moves back to that device once
    // SDL lists it again; a playing or paused track is never moved by itself.
    DeviceChange poll_device();
    // The chosen device (`sound_device`) that refused to open at the last open, the
    // default output playing in its place; none when the choice is what is open. While it
    // is set, poll_device() tries it again between tracks.
    const std::optional<QString> &refused_device() const { return _refused_device; }
    const QString &refused_reason() const { return _refused_reason; }
    // SDL's id of the open output device, 0 when the mixer is closed.
    unsigned device_id() const { return _device_id; }
    // The name of the device the mixer opened, none for the system's default output.
    const std::optional<QString> &output_device() const { return _device_name; }

    double get_pos() const;  // the engine clock, in seconds
    bool is_active() const;  // ready and a track is playing or paused
    bool is_paused() const { return _paused; }

    // Starts a fade-out from the user's volume along `curve` over `duration` seconds and
    // returns at once. On completion the stream is halted, the engine becomes idle and
    // `on_done` runs on the fade thread (post to the UI thread from there). A cancelled
    // fade never calls it.
    void fade_out(double duration = 3.0, const std::string &curve = "expo",
                  std::function<void()> on_done = {});
    // Cancels a running fade (waiting at most 0.15 s for its thread) and puts the user's
    // volume back on the mixer.
    void _cancel_fade();
    // A fade thread runs and still owns the mixer's volume.
    bool _is_fading() const;

private:
    // The fade in hand, kept so that a re-open can carry it on along its curve.
    struct FadeSpec {
        double duration = 0.0;
        std::string curve;
        std::function<void()> on_done;
        double start_volume = 0.0;
        Clock::time_point t0{};
    };

    // A named device that refuses to open gives way to the default output, and is noted
    // in _refused_device.
    bool _open_mixer(const Config &cfg, std::string &error);
    // The chosen device would open now: opened and closed again at once, beside the mixer.
    bool _chosen_device_opens(const QString &name);
    void _release_sdl_locked();  // with sdl_audio_mutex() held
    // Starts the fade thread of `_fade_spec`: from its first step, or with `resume` at the
    // step its start time says is due now.
    void _start_fade_thread(bool resume);
    // The open device is gone: close, open again and put the track back as it was.
    bool _reopen_keeping_track(const char *why);
    // Before the mixer is closed under a track: notes how it plays (its level, whether a
    // fade runs) and stops the fade thread, for _resume_after_reopen.
    void _hold_track_for_reopen();
    // After the mixer opened again: loads the track in hand and starts it where the clock
    // stands (or leaves it paused or loaded), at the level it had, and carries on the fade
    // noted by _hold_track_for_reopen.
    void _resume_after_reopen();
    // The fade in hand will not run on: it is dropped and its callback runs now.
    void _complete_held_fade();
    void _close_mixer();
    void _free_music();
    // Halts the stream, frees it and loads `path` in its place.
    bool _load(const QString &path, std::string &error);
    bool _start_stream(double pos, std::string &error);
    void _set_gain(double gain);
    void _apply_volume();
    // Halts the stream before a running fade is cancelled: cancelling puts the user's
    // volume back, which must not reach a track cut off in the middle of its fade or of
    // its fade-in.
    void _halt_and_cancel_fade();
    void _stop_fade_thread(double wait_seconds);
    double _since_start() const;

    Config _cfg;
    bool _ready = false;
    bool _paused = false;
    bool _stream_started = false;  // the loaded stream has been started since it was loaded
    Clock::time_point _start_time{};
    double _pause_off = 0.0;
    double _seek_off = 0.0;
    double _vu_sim = 0.0;  // state of the simulated level meter
    _Mix_Music *_music = nullptr;
    bool _holds_sdl_audio = false;  // this engine holds a reference on SDL's audio subsystem
    bool _mixer_open = false;
    bool _holds_sdl_events = false;  // ... and on its event queue, where device removals arrive
    unsigned _device_id = 0;
    std::optional<QString> _device_name;  // the named device open, none for the default
    QString _stream_path;                 // the file of the stream in hand
    // The open device went away and no other could be opened yet; the flags and the clock
    // still describe the track, which comes back when a retry succeeds.
    bool _device_lost = false;
    int _mixer_vol_at_loss = -1;  // the mixer's music volume when the device went away
    double _vol_at_loss = 0.0;
    bool _fading_at_loss = false;
    Clock::time_point _next_device_try{};
    std::optional<QString> _refused_device;
    QString _refused_reason;
    std::optional<FadeSpec> _fade_spec;
    // `_playing` (atomic) and `_vol` live here, shared with the fade threads.
    std::shared_ptr<detail::EngineShared> _shared;
    // The current or last fade; its cancellation flag plays the role of `_stop_ev`.
    std::shared_ptr<detail::FadeJob> _fade_thread;
};

}  // namespace dj
