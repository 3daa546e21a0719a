#pragma once
// Setlist files, their backups and the setlist CSV, without widgets: the document's exact
// text, the checks a file passes before it may replace the playlist, whole-file writes that
// leave either the old content or the new one, and the rotating backup copies.
//
// Paths are held as in core/paths.h (names that are not UTF-8 keep their bytes); the
// entries' `path` and the dancer table's keys are written in that module's JSON form.
#include "library/track_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace dj {

using DancerTable = std::map<QString, QString>;

// Far above any real setlist (10,000 annotated tracks take about 4 MiB), low enough that a
// wrong file chosen by mistake is refused before it is read into memory.
inline constexpr qint64 SETLIST_MAX_BYTES = qint64(64) * 1024 * 1024;
// Backups kept per setlist file name.
inline constexpr int BACKUPS_KEPT = 10;

// The local time of a save as the file states it: YYYY-MM-DDTHH:MM:SS, then "." and six
// digits of microseconds unless those are exactly 0.
std::string saved_stamp(const QDateTime &local_second, int microseconds);
// saved_stamp of the wall clock now.
std::string saved_stamp_now();

// The `tracks` member: each entry's object as held, in playlist order.
Json tracks_json(const Playlist &tracks);
// Appends the JSON string of a name (a dancer's) to `out` as the library writes it, converted
// straight into `out`: the dancer table's text costs one pass per name and no copies.
void append_name_json(std::string &out, const QString &name);
// The `dancers` member: one member per path, in the paths' JSON form, valued by the name.
Json dancers_json(const DancerTable &dancers);

// The whole document: `event`, `tracks` (each entry as held), `dancers`, `saved`, in this
// order, two blanks per level, non-ASCII as is, no newline at the end.
std::string setlist_document(const std::string &event, const Playlist &tracks, const DancerTable &dancers,
                             const std::string &saved);

struct SetlistData {
    Playlist tracks;
    DancerTable dancers;
};
// Checks the whole text before anything is built: UTF-8, JSON, an object; `tracks`, when
// present, an array of objects with `type`, `path` and `name` as strings; `dancers`, when
// present, an object of strings. Gives the data or the failure's text in the user's language.
std::variant<SetlistData, QString> parse_setlist(const QByteArray &bytes);
// Reads and checks the file: a missing file, a folder, one above SETLIST_MAX_BYTES or one
// that cannot be read is refused with its text, as is every content parse_setlist refuses.
std::variant<SetlistData, QString> read_setlist_file(const QString &path);

// Writes `bytes` as the whole content of `path` through a temporary file in the same folder
// that then replaces it. Nothing on success, else the failure's text; the old file is then
// untouched. An existing file that may not be written is a failure too.
std::optional<QString> write_whole_file(const QString &path, const QByteArray &bytes);

// "backup_" + YYYYMMDD_HHMMSS + "_" + file name.
QString backup_file_name(const QDateTime &local_time, const QString &file_name);
// Copies the saved setlist `saved` (whose content is `bytes`) into `backup_dir` under the
// name of `local_time`, with the saved file's modification time, then deletes all but the
// BACKUPS_KEPT newest backups of that file name. Failures are silent: a failed copy skips
// the rotation, a failed deletion skips that file. True when the copy was made.
bool backup_setlist(const QString &saved, const QByteArray &bytes, const QString &backup_dir,
                    const QDateTime &local_time);
// Before a save replaces `target`: when the file's content is not what the newest backup of
// its name holds (there is none, it was edited by hand, a save of another list went in), that
// content is copied into `backup_dir` first, stamped a second before `local_time` (earlier
// still when that name is taken), so that it sorts before the save's own copy and one bad save
// can always be undone from the backups. Failures are silent. True when a copy was made.
bool backup_before_replacing(const QString &target, const QString &backup_dir, const QDateTime &local_time);
// The backup names of `file_name` in `backup_dir` that have exactly the backup form, in
// name order (oldest first).
QStringList backups_of(const QString &backup_dir, const QString &file_name);

// One save's file work, done off the user-interface thread: the copy of what the file held
// when no backup has it (backup_before_replacing), the write, then the backup of what was
// written and the rotation (backup_setlist). Nothing on success, else the write's failure text;
// the backups' failures are silent.
struct SetlistSave {
    QString path;
    QByteArray bytes;
    QString backup_dir;
    QDateTime local_time;
};
std::optional<QString> save_setlist_file(const SetlistSave &save);

// Runs setlist saves on a thread of its own, one at a time and in the order handed over, so
// that a slow disk (a USB stick, a network share) never holds up the user-interface thread.
class SetlistWriter {
public:
    // Called on the writer thread with the save's result.
    using Done = std::function<void(std::optional<QString> error)>;
    SetlistWriter();
    ~SetlistWriter();  // finishes what was handed over, then ends the thread
    SetlistWriter(const SetlistWriter &) = delete;
    SetlistWriter &operator=(const SetlistWriter &) = delete;
    void submit(SetlistSave save, Done done);

private:
    void run();
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<SetlistSave, Done>> queue_;
    bool stop_ = false;
    std::thread thread_;
};

// The setlist CSV: the French header and one line per file entry, in playlist order.
QByteArray setlist_csv(const Playlist &tracks, const DancerTable &dancers);

// The last component of a path as shown (the setlist-name label, messages).
QString shown_file_name(const QString &path);

}  // namespace dj
