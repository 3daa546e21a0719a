#pragma once
// What the computer offers for sound: whether SDL's audio output can start at all, and
// the list of device names shown in the settings. Neither opens the mixer; that is the
// engine's job.
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace dj {

// True when SDL's audio subsystem starts on this machine. Probed once (the subsystem is
// started and released again) and the answer is kept for the rest of the run.
bool audio_output_available();

// The nine names every machine offers, in the order the settings list them.
QStringList fixed_sound_devices();

// Appends the playback cards named in the output of `aplay -l` to `names`: from every
// line holding "card" (any case) and a colon, the text between the first and the second
// colon, cut at its first comma and trimmed; empty names and names already listed are
// skipped.
void add_aplay_cards(QStringList &names, const QString &aplay_output);

// The nine fixed names, then the ALSA cards `aplay -l` lists (2 s time-out; where the
// command is missing, fails or times out, none), then the output devices SDL reports,
// under SDL's own names; a name already listed is not repeated. Safe to call from any
// thread, also while the engine plays: it never opens or closes a device.
QStringList get_sound_devices();

// The output devices SDL reports now: the entries of the list above that the mixer can
// really open by name. Any thread; never disturbs an open mixer.
QStringList system_output_devices();

// Held around every start and stop of SDL's audio subsystem, every device open and close
// and every look at SDL's device list: SDL counts the subsystem's users without a lock.
std::mutex &sdl_audio_mutex();

// The output devices SDL reports, as UTF-8 names. Only with sdl_audio_mutex() held and
// SDL's audio subsystem running.
QStringList sdl_output_devices_locked();

// Which output the choice `chosen` (the record's `sound_device`) opens, given the names
// SDL reports now: that very name when SDL lists it, except the nine fixed names and
// "default"; none (the system's default output) for everything else.
std::optional<QString> device_to_open(const QString &chosen, const QStringList &sdl_names);

}  // namespace dj
