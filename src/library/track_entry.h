#pragma once
// library/ holds the DJ's material as records and files: the track entry, folder listings,
// setlists and their backups, the session file, the history and its CSV, notes and dancer
// names, dances and the pre-event check's rules. Everything here is widget-free and below
// playback: it reads files and builds records; it does not play, show or ask anything.
//
// The record behind every playlist row. It stays a JSON object, as setlist files store
// it, so fields read back from a file that the program does not know survive; the
// accessors spare the rest of the code from spelling keys.
#include "analysis/tags.h"
#include "core/config.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dj {

struct TrackEntry {
    // Write through the setters below: they mark the entry changed for the list's search,
    // which keeps what it derives from an entry until the entry's revision moves.
    Json j = Json::object();
    std::uint64_t rev = 0;
    // The entry as a stored file holds it (compact JSON), made on the thread that owns the
    // entry and kept while `line_rev` equals `rev`: a whole list's text is then rebuilt
    // from the few entries that changed. Immutable once made, so another thread may join it.
    std::shared_ptr<const std::string> line;
    std::uint64_t line_rev = 0;

    // `name` is shown, so bytes of the name that are not text become U+FFFD.
    static std::shared_ptr<TrackEntry> make_file(const QString &path, const QString &name);
    static std::shared_ptr<TrackEntry> make_folder(const QString &path, const QString &name);

    bool is_file() const { return text("type") == QLatin1String("file"); }
    bool is_folder() const { return text("type") == QLatin1String("folder"); }
    // Held in the JSON form of core/paths.h, so the entry is valid JSON as it stands
    // (setlists store it so) and a name that is not UTF-8 still names its file.
    QString path() const;
    QString name() const { return text("name"); }
    QString artist() const { return text("artist"); }
    // Also a number, as files from other versions may hold it; null or missing reads as "".
    QString bpm() const;
    QString category() const { return text("category"); }
    QString notes() const { return text("notes"); }
    QString color() const { return text("color"); }
    std::optional<double> duration() const;
    bool tags_loaded() const;

    // A missing or non-text field reads as "".
    QString text(const char *key) const;
    // The stored UTF-8 text of a field, null when missing or not text; no conversion.
    const std::string *raw_text(const char *key) const;
    // Moves on every write through a setter, to a value no entry had before (see
    // latest_revision).
    std::uint64_t revision() const { return rev; }
    // The highest revision any entry has taken: while it stays, no entry was written.
    static std::uint64_t latest_revision();
    // For writes made to `j` directly.
    void touch();
    void set_text(const char *key, const QString &value);
    void set_duration(std::optional<double> seconds);
    void set_tags_loaded(bool v);
    // What the tag worker writes: title, artist, duration and tempo, and the read mark.
    // Category, notes and colour are never touched.
    void apply_tags(const TrackTags &tags);
    // What it writes when the helper failed on the file: only the read mark, and a WAV's
    // length from its header when there is one.
    void apply_failed_read(std::optional<double> wav_length);
};

// A file name without its extension: the last dot and what follows go, but dots that
// open the name do not count (".mp3" stays ".mp3", "Jive.final.mp3" gives "Jive.final").
QString file_stem(const QString &file_name);
// The first `n` characters of `s`, counting a character outside the BMP as one.
QString head_chars(const QString &s, int n);
// The stem of the last component of `path` (either separator on Windows).
QString stem_of_path(const QString &path);

using TrackPtr = std::shared_ptr<TrackEntry>;
using Playlist = std::vector<TrackPtr>;

}  // namespace dj
