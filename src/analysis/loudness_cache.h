#pragma once
// What is known of each track's loudness, kept between runs in a JSON file of the user's
// cache folder so that a file is measured once and again only when it changes. Entries are
// keyed by path and hold the file's size and modification time when it was measured; an
// entry whose file no longer has them is not found. The file carries a version: a damaged
// file, one of another version or one of the wrong shape is ignored and rebuilt.
//
// Safe to share between threads: every call takes the cache's lock.
#include "analysis/loudness.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace dj {

inline constexpr int LOUDNESS_CACHE_VERSION = 1;

// What says a file is still the one measured.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp &) const = default;
};
// None for a name that is gone or not a regular file.
std::optional<FileStamp> file_stamp(const QString &path);

class LoudnessCache {
public:
    explicit LoudnessCache(QString file);
    // $XDG_CACHE_HOME/dj-tavrel/loudness.json, else ~/.cache/dj-tavrel/loudness.json.
    static QString default_file();
    const QString &file() const { return _file; }

    // Reads the file; what it cannot use is dropped (and the file rewritten on the next
    // save). False when the file was missing or could not be used at all.
    bool load();
    // Writes every entry when something changed since the last save; true when nothing
    // had to be written or the write succeeded.
    bool save();

    std::optional<Loudness> find(const QString &path, const FileStamp &stamp) const;
    // The entry for the file as it is on disk now.
    std::optional<Loudness> find_current(const QString &path) const;
    void put(const QString &path, const FileStamp &stamp, const Loudness &loudness);

    size_t size() const;
    bool dirty() const;

private:
    struct Entry {
        FileStamp stamp;
        Loudness loudness;
    };
    mutable std::mutex _mutex;
    QString _file;
    std::map<std::string, Entry> _entries;  // by path_to_json of the path
    bool _dirty = false;
};

}  // namespace dj
