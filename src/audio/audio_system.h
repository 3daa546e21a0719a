#pragma once
// What the computer offers for sound: whether SDL's audio output can start at all, and
// the list of device names shown in the settings. Neither opens the mixer; that is the
// engine's job.
#include <QString>
#include <QStringList>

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

// The nine fixed names followed by the ALSA cards `aplay -l` lists (2 s time-out). Where
// the command is missing, fails or times out, exactly the nine names.
QStringList get_sound_devices();

}  // namespace dj
