/*
 * Turns measured loudness into JSON and back around one in-memory map guarded by a mutex. load()
 * replaces the map with what the file holds, put() adds to it, and find() hands out a result only
 * when the caller's stamp equals the stored one; find_current() takes that stamp from the disk
 * itself. A dirty flag links the two directions: put() and any rejected content in load() raise
 * it, and save() does nothing without it. Since load() clears the map first, it belongs before the
 * first put().
 */
#include "analysis/loudness_cache.h"

#include "core/atomic_file.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace dj {

namespace {

using json = nlohmann::json;

// These words are the file format: load() compares against the same three, so a word changed here
// alone would make it drop those entries. The last return serves a value outside the enum.
const char *status_name(Loudness::Status s) {
    switch (s) {
    case Loudness::Status::measured: return "measured";
    case Loudness::Status::silent: return "silent";
    case Loudness::Status::undecodable: return "undecodable";
    }
    return "undecodable";
}

}  // namespace

// Follows symbolic links, so a link to a regular file gets the stamp of its target. The file
// system queries report through `ec` rather than throwing, and a file that vanishes between two of
// them yields nullopt.
std::optional<FileStamp> file_stamp(const QString &path) {
    std::error_code ec;
    const std::filesystem::path p = path_to_fs(path);
    const auto status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto mtime = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    // On the Unix epoch, as `stat` and file managers show it: the file clock's own epoch
    // differs between standard libraries.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                        .count();
    return FileStamp{std::int64_t(size), std::int64_t(ns)};
}

LoudnessCache::LoudnessCache(QString file) : _file(std::move(file)) {}

QString LoudnessCache::default_file() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules ignore a relative value.
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/dj-tavrel/loudness.json");
}

bool LoudnessCache::load() {
    std::lock_guard lk(_mutex);
    _entries.clear();
    _dirty = false;
    // Done under the lock and before the file is opened, with the map already empty, so every
    // early return below leaves an empty cache.
    remove_stale_temporary(_file);
    QFile f(_file);
    // A missing file leaves the cache clean: save() then writes nothing until the first put().
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Far more than any real library needs; a bigger file is not ours to parse.
    if (f.size() > (256 << 20)) {
        _dirty = true;
        return false;
    }
    const QByteArray bytes = f.readAll();
    // The final `false` turns exceptions off: broken text gives a discarded value, which fails the
    // is_object() test below.
    const json doc = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    const auto version = doc.is_object() ? doc.find("version") : doc.end();
    // The order matters: the version is dereferenced only once the document is known to be an
    // object that has one.
    if (!doc.is_object() || version == doc.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != LOUDNESS_CACHE_VERSION || !doc.contains("tracks") ||
        !doc["tracks"].is_object()) {
        _dirty = true;  // rebuilt in the current form
        return false;
    }
    for (const auto &[key, e] : doc["tracks"].items()) {
        const auto number = [&](const char *k) { return e.contains(k) && e[k].is_number(); };
        if (!e.is_object() || !number("size") || !number("mtime_ns") || !e.contains("status") ||
            !e["status"].is_string()) {
            _dirty = true;
            continue;
        }
        Entry entry;
        entry.stamp = {e["size"].get<std::int64_t>(), e["mtime_ns"].get<std::int64_t>()};
        const std::string status = e["status"].get<std::string>();
        // A "measured" entry lacking either number matches none of the branches and is dropped in
        // the last one, without losing the rest of the file.
        if (status == "measured" && number("lufs") && number("true_peak")) {
            const double lufs = e["lufs"].get<double>(), peak = e["true_peak"].get<double>();
            if (!std::isfinite(lufs) || !std::isfinite(peak)) {
                _dirty = true;
                continue;
            }
            entry.loudness = Loudness::measured(lufs, peak);
        } else if (status == "silent") {
            entry.loudness = Loudness::silent();
        } else if (status == "undecodable") {
            entry.loudness = Loudness::undecodable();
        } else {
            _dirty = true;
            continue;
        }
        _entries[key] = entry;
    }
    return true;
}

bool LoudnessCache::save() {
    json doc;
    {
        // The lock covers only the building of the document; the slow disk write runs without it,
        // so find() and put() need not wait for it.
        std::lock_guard lk(_mutex);
        if (!_dirty) return true;
        doc["version"] = LOUDNESS_CACHE_VERSION;
        json tracks = json::object();
        for (const auto &[key, e] : _entries) {
            json j;
            j["size"] = e.stamp.size;
            j["mtime_ns"] = e.stamp.mtime_ns;
            j["status"] = status_name(e.loudness.status);
            if (e.loudness.status == Loudness::Status::measured) {
                j["lufs"] = e.loudness.lufs;
                j["true_peak"] = e.loudness.true_peak_db;
            }
            tracks[key] = std::move(j);
        }
        doc["tracks"] = std::move(tracks);
        // Cleared before the write, not after: a put() arriving during the write raises it again,
        // and its entry goes out with the next save.
        _dirty = false;
    }
    // With the `replace` handler, invalid UTF-8 becomes a replacement character where the default
    // would throw.
    const std::string text = doc.dump(1, '\t', false, json::error_handler_t::replace);
    QDir().mkpath(QFileInfo(_file).absolutePath());
    // A result that tests true means the write failed.
    if (write_file_atomically_reason(_file, QByteArray::fromStdString(text))) {
        std::lock_guard lk(_mutex);
        _dirty = true;  // tried again at the next save
        return false;
    }
    return true;
}

std::optional<Loudness> LoudnessCache::find(const QString &path, const FileStamp &stamp) const {
    std::lock_guard lk(_mutex);
    const auto it = _entries.find(path_to_json(path));
    // An outdated entry is only passed over, not erased: it is still saved and counted by size()
    // until put() replaces it under the same path.
    if (it == _entries.end() || !(it->second.stamp == stamp)) return std::nullopt;
    return it->second.loudness;
}

std::optional<Loudness> LoudnessCache::find_current(const QString &path) const {
    // The disk is read before find() takes the lock. That mutex is not recursive, so this must not
    // be called with it held.
    const std::optional<FileStamp> stamp = file_stamp(path);
    if (!stamp) return std::nullopt;
    return find(path, *stamp);
}

void LoudnessCache::put(const QString &path, const FileStamp &stamp, const Loudness &loudness) {
    std::lock_guard lk(_mutex);
    _entries[path_to_json(path)] = Entry{stamp, loudness};
    _dirty = true;
}

size_t LoudnessCache::size() const {
    std::lock_guard lk(_mutex);
    return _entries.size();
}

bool LoudnessCache::dirty() const {
    std::lock_guard lk(_mutex);
    return _dirty;
}

}  // namespace dj
