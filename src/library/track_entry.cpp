/*
 * Builds, reads and edits the JSON record behind a playlist row, and cuts names down to stems or a
 * first few characters. Readers check a field's type before using it and fall back to an empty
 * result, so a field of an unexpected type does not throw. Setters write the field and then call
 * touch, which takes a new number from one counter shared by all entries, so work derived from an
 * entry can be recognised as stale. Tag results pass through the same setters.
 */
#include "library/track_entry.h"

#include "core/paths.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace dj {

// The fields go straight into `j` without touch, so a new entry starts at revision 0 and
// latest_revision does not move.
std::shared_ptr<TrackEntry> TrackEntry::make_file(const QString &path, const QString &name) {
    auto e = std::make_shared<TrackEntry>();
    e->j["type"] = "file";
    e->j["path"] = path_to_json(path);
    e->j["name"] = display_name(name).toStdString();
    e->j["artist"] = "";
    e->j["bpm"] = "";
    e->j["category"] = "";
    e->j["notes"] = "";
    // Held as null until a length is read, so the field keeps its place among the others
    // when the entry is stored as it is.
    e->j["duration"] = nullptr;
    e->j["color"] = "";
    e->j["_tags_loaded"] = false;
    return e;
}

std::shared_ptr<TrackEntry> TrackEntry::make_folder(const QString &path, const QString &name) {
    auto e = std::make_shared<TrackEntry>();
    e->j["type"] = "folder";
    e->j["path"] = path_to_json(path);
    e->j["name"] = display_name(name).toStdString();
    e->j["duration"] = nullptr;
    return e;
}

QString TrackEntry::text(const char *key) const {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// A stored 128.0 reads as "128" and 127.5 as "127.5"; a non-finite number falls through to text,
// which gives "".
QString TrackEntry::bpm() const {
    auto it = j.find("bpm");
    if (it != j.end() && it->is_number()) {
        const double d = it->get<double>();
        if (std::isfinite(d)) return QString::number(d, 'g', 15);
    }
    return text("bpm");
}

QString TrackEntry::path() const {
    const std::string *stored = raw_text("path");
    return stored ? path_from_json(*stored) : QString();
}

// The pointer leads into `j` itself, so it must not be kept across a write to the entry.
const std::string *TrackEntry::raw_text(const char *key) const {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string *>();
}

namespace {
std::atomic<std::uint64_t> g_revision{0};
}

std::uint64_t TrackEntry::latest_revision() { return g_revision.load(std::memory_order_relaxed); }

// fetch_add returns the value before the addition, hence the + 1: the first touch gives 1, and
// concurrent calls still get different numbers.
void TrackEntry::touch() { rev = g_revision.fetch_add(1, std::memory_order_relaxed) + 1; }

void TrackEntry::set_text(const char *key, const QString &value) {
    j[key] = value.toStdString();
    touch();
}

void TrackEntry::set_tags_loaded(bool v) {
    j["_tags_loaded"] = v;
    touch();
}

std::optional<double> TrackEntry::duration() const {
    auto it = j.find("duration");
    if (it == j.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

void TrackEntry::set_duration(std::optional<double> seconds) {
    // No length is null, not a missing field: the field stays where it is.
    if (seconds)
        j["duration"] = *seconds;
    else
        j["duration"] = nullptr;
    touch();
}

void TrackEntry::apply_tags(const TrackTags &tags) {
    set_text("name", tags.title);
    set_text("artist", tags.artist);
    set_duration(tags.duration);
    set_text("bpm", tags.bpm);
    set_tags_loaded(true);
}

// Without a WAV length the stored duration stays as it was, whereas apply_tags overwrites it with
// null.
void TrackEntry::apply_failed_read(std::optional<double> wav_length) {
    if (wav_length) set_duration(wav_length);
    set_tags_loaded(true);
}

QString file_stem(const QString &file_name) {
    qsizetype lead = 0;
    while (lead < file_name.size() && file_name[lead] == QLatin1Char('.')) ++lead;
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot (-1 is below 0) and one with only leading dots: "..a" has lead 2
    // and last dot 1.
    if (dot < lead) return file_name;
    return file_name.left(dot);
}

QString head_chars(const QString &s, int n) {
    qsizetype pos = 0;
    // A surrogate pair advances by two units and a lone surrogate by one, so the cut never splits
    // a pair.
    for (int k = 0; k < n && pos < s.size(); ++k)
        pos += (s[pos].isHighSurrogate() && pos + 1 < s.size() && s[pos + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(pos);
}

QString stem_of_path(const QString &path) {
#ifdef Q_OS_WIN
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    // Without a separator `cut` is -1, so mid(0) keeps the whole text.
    return file_stem(path.mid(cut + 1));
}

bool TrackEntry::tags_loaded() const {
    auto it = j.find("_tags_loaded");
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace dj
