#pragma once
// analysis/ reads what is in a file without playing it: tags (through the helper process),
// loudness and its cache, waveforms and the ADTS scan. It may use audio/ (the decoder) and
// core/; it knows nothing of playlists, setlists or widgets, and its workers hand results up
// only through core's post to the user-interface thread.
//
// Which files are tracks, and the four values the track list shows for one: title,
// artist, length and tempo. Stateless free functions; every TagLib and libsndfile
// object lives inside one call, so any thread may call them at the same time.
//
// Reading a hostile file in-process can take the program down with it; the player
// therefore reads through the helper process (TagClient), which runs get_all_tags.
#include <QByteArray>
#include <QString>

#include <optional>

namespace dj {

// The seven extensions, in the order they are tested.
inline constexpr const char *SUPPORTED_EXTENSIONS[] = {".mp3", ".wav", ".flac", ".ogg",
                                                       ".m4a", ".aac", ".wma"};

// True when the lower-cased name (bare or a path) ends with one of the extensions.
bool supported(const QString &name);

struct TrackTags {
    QString title;                    // never absent: the base name when no tag says otherwise
    QString artist;                   // "" when none
    std::optional<double> duration;   // seconds; absent when no length could be read
    QString bpm;                      // text, cut at its first "."; "" when none

    bool operator==(const TrackTags &) const = default;
};

// What a file gets when nothing better is found: the file name with its last dot and
// what follows removed as title (Jive.final.mp3 -> "Jive.final"), everything else empty.
TrackTags default_tags(const QString &path);
TrackTags default_tags_local(const QByteArray &local_path);
// The defaults plus, for a regular .wav file, its length from the header (libsndfile):
// what a track gets when the tag reader itself is not available.
TrackTags defaults_with_wav_length(const QByteArray &local_path);

// Reads title, artist, duration and tempo. Never throws, never reports: a failure
// leaves the defaults for whatever it did not reach.
TrackTags get_all_tags(const QString &path);
// Same for a file named by the bytes the file system holds (path_to_native of a path);
// the helper process, which receives raw names, reads through this one.
TrackTags get_all_tags_local(const QByteArray &local_path);

}  // namespace dj
