/*
 * Loads, checks, writes, backs up and exports setlists. Loading goes from file to bytes, through a
 * UTF-8 and nesting check, to a JSON tree whose entries are moved into the playlist; the result is
 * either the data or a message for the user. Saving takes finished bytes: what the target holds
 * now is backed up if needed, the target is replaced, then the new bytes are backed up too.
 * SetlistWriter runs those saves one after another on its own thread, in the order submitted.
 * Backups are recognised by their names alone, so the code that builds a name and the code that
 * matches it must agree.
 */
#include "library/setlist.h"

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/utf8.h"
#include "library/csv.h"

#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"

#include <QFile>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dj {

namespace fs = std::filesystem;

namespace {

// Nesting deeper than this is no setlist, and writing it back would recurse without bound.
constexpr int MAX_DEPTH = 100;

// The failure texts we write ourselves, in the user's language (French unless English or
// German is current). The message table holds only the texts every window shares.
enum class Why { Missing, Folder, TooBig, NotUtf8, TooDeep, Json, NotObject, Tracks, EntryKind, EntryField, Dancers, Write };

// The enum value is the row index, so the rows must stay in the order of Why and each new reason
// needs its row at the same place. Placeholders are left for the caller to fill with arg().
QString why_text(Why why) {
    const QString lang = current_lang();
    const int l = lang == QLatin1String("en") ? 1 : lang == QLatin1String("de") ? 2 : 0;
    static const char *const texts[][3] = {
        {"Fichier introuvable :\n%1", "File not found:\n%1", "Datei nicht gefunden:\n%1"},
        {"C'est un dossier, pas un fichier :\n%1", "This is a folder, not a file:\n%1",
         "Das ist ein Ordner, keine Datei:\n%1"},
        {"Fichier trop volumineux pour une setlist (plus de 64 Mo) :\n%1",
         "File too large for a setlist (over 64 MB):\n%1", "Datei zu groß für eine Setliste (über 64 MB):\n%1"},
        {"Ce fichier n'est pas du texte UTF-8 (octet invalide à la position %1).",
         "This file is not UTF-8 text (invalid byte at offset %1).",
         "Diese Datei ist kein UTF-8-Text (ungültiges Byte an Position %1)."},
        {"Ce n'est pas une setlist : imbrication trop profonde.", "Not a setlist: nested too deeply.",
         "Keine Setliste: zu tief verschachtelt."},
        {"JSON invalide : %1", "Invalid JSON: %1", "Ungültiges JSON: %1"},
        {"Ce n'est pas une setlist : le document n'est pas un objet JSON.",
         "Not a setlist: the document is not a JSON object.", "Keine Setliste: das Dokument ist kein JSON-Objekt."},
        {"Ce n'est pas une setlist : « tracks » n'est pas une liste.", "Not a setlist: \"tracks\" is not a list.",
         "Keine Setliste: „tracks“ ist keine Liste."},
        {"Ce n'est pas une setlist : l'entrée %1 de « tracks » n'est pas un objet.",
         "Not a setlist: entry %1 of \"tracks\" is not an object.",
         "Keine Setliste: Eintrag %1 von „tracks“ ist kein Objekt."},
        {"Ce n'est pas une setlist : l'entrée %1 de « tracks » n'a pas de texte « %2 ».",
         "Not a setlist: entry %1 of \"tracks\" has no text \"%2\".",
         "Keine Setliste: Eintrag %1 von „tracks“ hat keinen Text „%2“."},
        {"Ce n'est pas une setlist : « dancers » n'est pas un objet de noms.",
         "Not a setlist: \"dancers\" is not an object of names.",
         "Keine Setliste: „dancers“ ist kein Objekt aus Namen."},
        {"Écriture impossible :\n%1\n\n%2", "Cannot write:\n%1\n\n%2", "Schreiben nicht möglich:\n%1\n\n%2"},
    };
    return QString::fromUtf8(texts[int(why)][l]);
}

// The offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF included), or -1; also -1 with `too_deep` set when arrays and
// objects nest deeper than MAX_DEPTH outside strings.
qsizetype utf8_and_depth_check(const QByteArray &bytes, bool &too_deep) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    int depth = 0;
    bool in_string = false, escaped = false;
    too_deep = false;
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (in_string) {
                // A backslash covers just the next character, so an escaped quote does not end the
                // string, while in "\\\\" the second backslash is used up and a quote after it
                // does.
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                // A hundred open levels pass and the 101st stops the scan. Only the count matters
                // here; brackets that do not match are left for the parser to report.
                if (++depth > MAX_DEPTH) {
                    too_deep = true;
                    return -1;
                }
            } else if (c == ']' || c == '}') {
                --depth;
            }
            ++i;
            continue;
        }
        escaped = false;
        const int len = utf8_sequence_length(s, size_t(i), size_t(n));
        // `i` stands at the start of the broken sequence, which is the byte offset shown to the
        // user.
        if (len == 0) return i;
        i += len;
    }
    return -1;
}

// isDigit also accepts digits of other scripts, hence the ASCII limit. A range that runs past the
// end of the text counts as no match.
bool is_digits(const QString &s, qsizetype from, qsizetype count) {
    for (qsizetype i = from; i < from + count; ++i)
        if (i >= s.size() || !s[i].isDigit() || s[i].unicode() > 0x7F) return false;
    return true;
}

// "backup_" YYYYMMDD "_" HHMMSS "_" file_name, exactly.
bool is_backup_of(const QString &name, const QString &file_name) {
    static const QString head = QStringLiteral("backup_");
    // The 16 covers the stamp and its two underscores: 8 + 1 + 6 + 1. The exact length keeps the
    // backups of "a.json" apart from those of "gala.json", which also ends in that name, and makes
    // the indexing below stay in range.
    if (name.size() != head.size() + 16 + file_name.size()) return false;
    if (!name.startsWith(head) || !name.endsWith(file_name)) return false;
    const qsizetype at = head.size();
    return is_digits(name, at, 8) && name[at + 8] == QLatin1Char('_') && is_digits(name, at + 9, 6) &&
           name[at + 15] == QLatin1Char('_');
}

QString last_component(const QString &path) {
#ifdef Q_OS_WIN
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    // Without a separator lastIndexOf gives -1, so mid(0) returns the whole text; a path ending in
    // a separator gives an empty name.
    return path.mid(cut + 1);
}

// The document's text, written straight out rather than through a JSON tree dumped by the
// library: a save is made on the user-interface thread, and this is most of its cost. The
// text is exactly what nlohmann's dump(2) writes (numbers are left to the library itself).
void append_text(std::string &out, const std::string &s) {
    if (valid_utf8(s)) return append_json_string(out, s);
    // A stray byte that slipped into a text must not make the whole save fail.
    out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `depth` is the level of the value itself. Its members are indented one level further and its
// closing bracket at `depth`, while the opening bracket goes where the caller stopped. An entry
// written with depth 2 thus has members at 6 spaces and its closing brace at 4. The function
// recurses per level, which is why parse_setlist limits nesting.
void append_pretty(std::string &out, const Json &v, int depth) {
    const auto indent = [&out](int d) { out.append(size_t(2 * d), ' '); };
    if (v.is_string()) {
        append_text(out, v.get_ref<const std::string &>());
    } else if (v.is_boolean()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is_null()) {
        out += "null";
    } else if (v.is_object()) {
        // Empty objects and arrays stay on one line, as dump(2) has them; the general path would
        // put line breaks between the brackets.
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            indent(depth + 1);
            append_text(out, it.key());
            out += ": ";
            append_pretty(out, *it, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += '}';
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const Json &item : v) {
            if (!first) out += ",\n";
            first = false;
            indent(depth + 1);
            append_pretty(out, item, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);  // numbers, as the library writes them
    }
}

}  // namespace

std::string saved_stamp(const QDateTime &local_second, int microseconds) {
    std::string out = local_second.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    // The fraction is padded to six digits, so 1500 microseconds give ".001500"; a whole second
    // gets no fraction at all.
    if (microseconds != 0) out += QStringLiteral(".%1").arg(microseconds, 6, 10, QLatin1Char('0')).toStdString();
    return out;
}

std::string saved_stamp_now() {
    using namespace std::chrono;
    // Both parts come from a single clock reading, so the fraction belongs to its second:
    // 1700000000123456 splits into 1700000000 and 123456.
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const qint64 secs = us / 1000000;
    return saved_stamp(QDateTime::fromSecsSinceEpoch(secs), int(us - secs * 1000000));
}

// Copies each entry's JSON, so the result does not follow later edits of the playlist. Null
// pointers are skipped, as they are in setlist_document.
Json tracks_json(const Playlist &tracks) {
    Json list = Json::array();
    for (const TrackPtr &e : tracks)
        if (e) list.push_back(e->j);
    return list;
}

void append_name_json(std::string &out, const QString &name) {
    // Text with nothing to escape, the usual case, goes straight in; the rest the slow way,
    // surrogates included (the encoder and toUtf8 differ on a lone one).
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\') || c.isSurrogate()) {
            const QByteArray utf8 = name.toUtf8();
            append_json_string(out, std::string_view(utf8.constData(), size_t(utf8.size())));
            return;
        }
    // Stateless: half a surrogate pair at the end of one name never reaches the next.
    thread_local QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const size_t at = out.size();
    // requiredSpace is an upper bound for the encoded name, and the 2 is for the quotes. The
    // encoder writes in place, then the string is cut back to where the closing quote really
    // ended.
    out.resize(at + 2 + size_t(utf8.requiredSpace(name.size())));
    out[at] = '"';
    char *end = utf8.appendToBuffer(out.data() + at + 1, name);
    *end++ = '"';
    out.resize(size_t(end - out.data()));
}

Json dancers_json(const DancerTable &dancers) {
    Json names = Json::object();
    // Appended without a look-up: the object keeps its members in a list that operator[]
    // searches from the start, which made a table of n names cost n² / 2 comparisons. The
    // table's paths are distinct and their JSON form keeps them so.
    auto &members = names.get_ref<Json::object_t &>();
    members.reserve(dancers.size());
    for (const auto &[path, name] : dancers) members.emplace_back(path_to_json(path), name.toStdString());
    return names;
}

std::string setlist_document(const std::string &event, const Playlist &tracks, const DancerTable &dancers,
                             const std::string &saved) {
    std::string out;
    // An estimate to avoid repeated growth of the string; a longer document still fits, at the
    // cost of a reallocation.
    out.reserve(256 + tracks.size() * 360 + dancers.size() * 96);
    out += "{\n  \"event\": ";
    append_text(out, event);
    out += ",\n  \"tracks\": ";
    bool first = true;
    for (const TrackPtr &e : tracks) {
        // Skipped before `first` is touched, so a null at the head of the list leaves no stray
        // comma. If nothing but nulls is found, the list closes as "[]".
        if (!e) continue;
        out += first ? "[\n    " : ",\n    ";
        first = false;
        append_pretty(out, e->j, 2);
    }
    out += first ? "[]" : "\n  ]";
    out += ",\n  \"dancers\": ";
    first = true;
    for (const auto &[path, name] : dancers) {
        out += first ? "{\n    " : ",\n    ";
        first = false;
        // Both forms are well-formed UTF-8 by construction: no check, no copy.
        append_json_string(out, path_to_json(path));
        out += ": ";
        append_name_json(out, name);
    }
    out += first ? "{}" : "\n  }";
    out += ",\n  \"saved\": ";
    append_text(out, saved);
    out += "\n}";
    return out;
}

std::variant<SetlistData, QString> parse_setlist(const QByteArray &bytes) {
    bool too_deep = false;
    // Done before parsing so that the user gets the exact byte offset, and so that nothing nested
    // too deeply is ever turned into a tree.
    if (const qsizetype bad = utf8_and_depth_check(bytes, too_deep); bad >= 0)
        return why_text(Why::NotUtf8).arg(bad);
    if (too_deep) return why_text(Why::TooDeep);

    Json doc;
    try {
        doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception &e) {
        return why_text(Why::Json).arg(QString::fromUtf8(e.what()));
    }
    if (!doc.is_object()) return why_text(Why::NotObject);

    SetlistData out;
    // A document without "tracks" is accepted and gives an empty playlist; the member is only
    // refused when it is there and is not an array. "dancers" is treated the same way.
    if (auto it = doc.find("tracks"); it != doc.end()) {
        if (!it->is_array()) return why_text(Why::Tracks);
        out.tracks.reserve(it->size());
        int no = 0;
        for (Json &entry : *it) {
            // Counted from 1 for the message: a fault in the second element is reported as entry
            // 2.
            ++no;
            if (!entry.is_object()) return why_text(Why::EntryKind).arg(no);
            for (const char *key : {"type", "path", "name"}) {
                auto f = entry.find(key);
                if (f == entry.end() || !f->is_string())
                    return why_text(Why::EntryField).arg(no).arg(QString::fromLatin1(key));
            }
            // From here on the entry is known to hold "type", "path" and "name" as texts. The
            // whole object is moved in, so members this code does not know are kept and written
            // back at the next save.
            auto e = std::make_shared<TrackEntry>();
            e->j = std::move(entry);
            out.tracks.push_back(std::move(e));
        }
    }
    if (auto it = doc.find("dancers"); it != doc.end()) {
        if (!it->is_object()) return why_text(Why::Dancers);
        for (auto d = it->begin(); d != it->end(); ++d) {
            if (!d->is_string()) return why_text(Why::Dancers);
            // If two keys lead to the same path, the later one replaces the earlier.
            out.dancers[path_from_json(d.key())] = QString::fromStdString(d->get_ref<const std::string &>());
        }
    }
    return out;
}

// Returns the data or a message ready to show. The checks on the name come first, since they give
// clearer messages than a failed open would; the size is then tested once more on the opened file
// and again on what was read.
std::variant<SetlistData, QString> read_setlist_file(const QString &path) {
    const QString shown = display_name(path);
    if (path_is_dir(path)) return why_text(Why::Folder).arg(shown);
    remove_stale_temporary(path);  // of a save cut short
    if (!path_exists(path)) return why_text(Why::Missing).arg(shown);
    // Checked again on the open file: the name may have been replaced in between.
    if (path_file_size(path) > SETLIST_MAX_BYTES) return why_text(Why::TooBig).arg(shown);

    QFile f;
    bool opened = false;
#ifdef Q_OS_WIN
    f.setFileName(path);
    opened = f.open(QIODevice::ReadOnly);
#else
    // O_CLOEXEC keeps the descriptor from being inherited by programs the player starts.
    const int fd = ::open(path_to_native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return T("setlist_unreadable") + shown + QStringLiteral("\n\n") + QString::fromLocal8Bit(std::strerror(errno));
    opened = f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    // AutoCloseHandle hands the descriptor to the QFile only when the open succeeds; otherwise it
    // still has to be closed here.
    if (!opened) ::close(fd);
#endif
    if (!opened) return T("setlist_unreadable") + shown + QStringLiteral("\n\n") + f.errorString();
    if (f.size() > SETLIST_MAX_BYTES) return why_text(Why::TooBig).arg(shown);
    // One byte more than allowed is asked for: if the file grew after the size test, the extra
    // byte shows it and the text is refused instead of being silently cut.
    const QByteArray bytes = f.read(SETLIST_MAX_BYTES + 1);
    if (f.error() != QFileDevice::NoError) return T("setlist_unreadable") + shown + QStringLiteral("\n\n") + f.errorString();
    if (bytes.size() > SETLIST_MAX_BYTES) return why_text(Why::TooBig).arg(shown);
    return parse_setlist(bytes);
}

// Returns nothing on success and the message on failure, so a true result in a condition means
// that the write failed.
std::optional<QString> write_whole_file(const QString &path, const QByteArray &bytes) {
    if (auto reason = write_file_atomically_reason(path, bytes)) return why_text(Why::Write).arg(display_name(path), *reason);
    return std::nullopt;
}

// For "gala.json" this gives "backup_20250314_201502_gala.json". is_backup_of expects exactly this
// shape; if the two drift apart, backups are no longer found, compared or pruned.
QString backup_file_name(const QDateTime &local_time, const QString &file_name) {
    return QStringLiteral("backup_") + local_time.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QLatin1Char('_') +
           file_name;
}

QStringList backups_of(const QString &backup_dir, const QString &file_name) {
    QStringList found;
    std::error_code ec;
    // A folder that cannot be opened sets `ec`, the loop does not run and the list is empty. An
    // error midway ends the listing with the names found so far.
    fs::directory_iterator it(path_to_fs(backup_dir), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const QString name = path_from_fs(it->path().filename());
        if (is_backup_of(name, file_name)) found.append(name);
    }
    // The time stamp has a fixed width, so name order is time order.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) {
        return path_to_native(a) < path_to_native(b);
    });
    return found;
}

bool backup_setlist(const QString &saved, const QByteArray &bytes, const QString &backup_dir,
                    const QDateTime &local_time) {
    // The result is true once the copy is written. Setting its time and deleting old backups are
    // attempts whose failures are ignored.
    const QString file_name = last_component(saved);
    const QString copy = backup_dir + QLatin1Char('/') + backup_file_name(local_time, file_name);
    // The copy is written from the bytes just saved, the same way the setlist was, so a
    // crash during the copy never leaves a broken backup beside the good ones.
    if (write_whole_file(copy, bytes)) return false;
    std::error_code ec;
    // The copy takes the modification time of the setlist it was made from.
    const auto when = fs::last_write_time(path_to_fs(saved), ec);
    if (!ec) fs::last_write_time(path_to_fs(copy), when, ec);

    // The list runs from oldest to newest and includes the new copy. With BACKUPS_KEPT + 2 names,
    // the loop removes indexes 0 and 1 and keeps the rest.
    const QStringList all = backups_of(backup_dir, file_name);
    for (qsizetype i = 0; i + BACKUPS_KEPT < all.size(); ++i)
        fs::remove(path_to_fs(backup_dir + QLatin1Char('/') + all[i]), ec);
    return true;
}

namespace {

// The whole content of a regular file up to SETLIST_MAX_BYTES, or none.
std::optional<QByteArray> read_whole(const QString &path) {
    if (!path_is_file(path) || path_file_size(path) > SETLIST_MAX_BYTES) return std::nullopt;
    std::ifstream in(path_to_fs(path), std::ios::binary);
    if (!in) return std::nullopt;
    QByteArray bytes;
    char buf[65536];
    // The last block is usually short: read() then fails, but gcount() still tells how many bytes
    // arrived. A file of 70000 bytes gives 65536, then 4464, and the next attempt yields 0 and
    // ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, qsizetype(in.gcount()));
        // Tested on the running total because the file may have grown since its size was looked
        // up.
        if (bytes.size() > SETLIST_MAX_BYTES) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// Keeps content that no backup holds yet, for example a setlist changed by another program, before
// a save replaces it. False covers both a failure and having nothing to do: no readable target, or
// a newest backup with the same bytes.
bool backup_before_replacing(const QString &target, const QString &backup_dir, const QDateTime &local_time) {
    const std::optional<QByteArray> current = read_whole(target);
    if (!current) return false;
    const QString file_name = last_component(target);
    const QStringList known = backups_of(backup_dir, file_name);
    if (!known.isEmpty()) {
        const std::optional<QByteArray> newest = read_whole(backup_dir + QLatin1Char('/') + known.last());
        if (newest && *newest == *current) return false;
    }
    // An hour back at most: beyond that the stamps of saves made in the same second run out.
    for (int back = 1; back <= 3600; ++back) {
        const QDateTime when = local_time.addSecs(-back);
        if (known.contains(backup_file_name(when, file_name))) continue;
        return backup_setlist(target, *current, backup_dir, when);
    }
    return false;
}

// The order matters: the old content must be copied before the write replaces it, and the new
// content is backed up only once it is in place. Backup results are ignored, so a full or missing
// backup folder does not make a good save fail.
std::optional<QString> save_setlist_file(const SetlistSave &save) {
    backup_before_replacing(save.path, save.backup_dir, save.local_time);
    if (auto err = write_whole_file(save.path, save.bytes)) return err;
    backup_setlist(save.path, save.bytes, save.backup_dir, save.local_time);
    return std::nullopt;
}

// The thread may enter run() before the constructor returns. Members are initialised in the order
// they are declared, so the lock, the condition, the queue and the stop flag must be declared
// before thread_.
SetlistWriter::SetlistWriter() : thread_([this] { run(); }) {}

SetlistWriter::~SetlistWriter() {
    {
        // The flag is set under the lock so that the worker cannot miss the wake-up between
        // testing its condition and going to sleep. join() then waits until the saves still queued
        // are written.
        std::lock_guard g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Every save is queued and none replaces another, so each `done` that was given gets its own
// result.
void SetlistWriter::submit(SetlistSave save, Done done) {
    {
        std::lock_guard g(lock_);
        queue_.emplace_back(std::move(save), std::move(done));
    }
    wake_.notify_one();
}

void SetlistWriter::run() {
    std::unique_lock g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
        // Stopping alone does not end the loop: while saves remain, it goes on and writes them
        // first.
        if (queue_.empty()) break;  // stopping with nothing left to write
        // Moved into locals because pop_front destroys the element, and the save runs after the
        // lock is released.
        auto [save, done] = std::move(queue_.front());
        queue_.pop_front();
        // Released for the slow part, so submit() never waits for the disk and `done` may itself
        // submit another save without a deadlock.
        g.unlock();
        std::optional<QString> result = save_setlist_file(save);
        // Called on the writer's thread, with nothing on success or the message on failure; a
        // callback that touches the user interface has to pass the result on to its thread.
        if (done) done(std::move(result));
        g.lock();
    }
}

QByteArray setlist_csv(const Playlist &tracks, const DancerTable &dancers) {
    std::vector<QStringList> lines{{QStringLiteral("#"), QStringLiteral("Titre"), QStringLiteral("Artiste"),
                                    QStringLiteral("Danseur/Groupe"), QStringLiteral("Catégorie"), QStringLiteral("BPM"),
                                    QStringLiteral("Durée"), QStringLiteral("Notes")}};
    // Counts the rows written, not the places in the playlist: a file, an entry that is not a file
    // and another file give rows 1 and 2.
    int no = 0;
    for (const TrackPtr &e : tracks) {
        if (!e || !e->is_file()) continue;
        const auto d = dancers.find(e->path());
        // A track whose path is not in the table still gets its row, with an empty dancer cell, so
        // that the columns stay aligned with the heading.
        lines.push_back({QString::number(++no), csv_text_cell(e->name()), csv_text_cell(e->artist()),
                         csv_text_cell(d == dancers.end() ? QString() : d->second), csv_text_cell(e->category()),
                         csv_text_cell(e->bpm()), fmt_time(e->duration()), csv_text_cell(e->notes())});
    }
    return csv_document(lines);
}

QString shown_file_name(const QString &path) { return display_name(last_component(path)); }

}  // namespace dj
