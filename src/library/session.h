#pragma once
// The session file: what the player needs to come back to the same playlist and the same
// track after it died without closing (a crash, a kill, a power cut). Widget-free: the
// document, its checks, setting a file aside, and the writer that keeps the file current
// off the user-interface thread.
//
// The playlist entries and the dancer table are encoded exactly as a setlist holds them.
#include "core/config.h"
#include "library/session_evening.h"
#include "library/setlist.h"
#include "library/track_entry.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace dj {

// Relative to the home folder, like the configuration file.
inline constexpr const char *SESSION_FILE = ".dj_tavrel_session.json";
// The document's format; a file with a larger number comes from a newer player.
inline constexpr int SESSION_VERSION = 1;
// Session files set aside (answered No, or unreadable) that are kept; older ones go.
inline constexpr int SESSIONS_ASIDE_KEPT = 3;
// How far before the saved position a resumed track is put, so the DJ hears where it was.
inline constexpr double RESUME_REWIND = 2.0;

// What the engine held when the session was written.
enum class HeldState { none, loaded, paused, playing };
const char *held_state_name(HeldState s);

// Everything but the playlist and the dancers.
struct SessionHeld {
    std::optional<QString> setlist;  // the current setlist file
    std::optional<QString> folder;   // the folder the list was loaded from
    bool setlist_dirty = false;
    int current_idx = -1;
    std::optional<QString> track;  // the path of the track in hand
    double position = 0.0;         // its engine-clock position, seconds
    HeldState state = HeldState::none;
    bool clean = false;  // written by an orderly close
    // Counts the snapshots of a run, the position records' too: the later of the two wins.
    quint64 seq = 0;
};

struct SessionData {
    Playlist tracks;
    DancerTable dancers;
    SessionHeld held;
    SessionEvening evening;  // empty from an orderly close or an older file
};

// A session document in parts that no longer refer to the entries: the members before the
// entries, each entry's line (kept with the entry, see TrackEntry::line), and the rest.
// Joining them, a whole list's worth of text, is left to the writer's thread.
struct SessionDocument {
    std::string head;
    std::vector<std::shared_ptr<const std::string>> lines;
    std::string tail;
    QByteArray bytes() const;
};

// Makes the stored line of entries of `tracks` that have none for their revision, from
// `at` on, until about `budget_ns` is spent; `at` moves to where it stopped. True when it
// got to the end. Lets a long list's lines be made over several turns of the event loop.
bool prepare_session_lines(const Playlist &tracks, size_t &at, qint64 budget_ns);

// The file's parts, made on the thread that owns the entries (lines still missing or out
// of date are made here): one member per line, each entry of `tracks` compact on a line of
// its own, non-ASCII as is. `evening` is given while the player runs, never by an orderly
// close.
SessionDocument session_document(const Playlist &tracks, const DancerTable &dancers, const SessionHeld &held,
                                 const SessionEveningRef *evening = nullptr);
// The same, joined.
QByteArray session_bytes(const Playlist &tracks, const DancerTable &dancers, const SessionHeld &held,
                         const SessionEveningRef *evening = nullptr);

// Checks the whole text: a setlist's checks for `tracks` (required) and `dancers`, then a
// `version` this player knows and every other member of its type. The data or why not.
std::variant<SessionData, QString> parse_session(const QByteArray &bytes);

// What start-up finds in the home folder.
struct SessionFound {
    enum class Kind {
        absent,     // no session file
        clean,      // the last run closed in order
        empty,      // it did not, but held no playlist: nothing to resume
        unusable,   // unreadable, not a session, or from a newer player
        resumable,  // it did not, and there is a playlist to come back to
    };
    Kind kind = Kind::absent;
    SessionData data;
    QString why;  // for unusable, on the console
};
// A position record beside the file that is later than the file itself, for the same track
// in hand, gives the position.
SessionFound read_session_file(const QString &path);

// Renames `path` to the same name with "_" + YYYYMMDD_HHMMSS of `local_time` before the
// extension (".dj_tavrel_session_20250314_201502.json"; a second one in the same second gets
// "_2", "_3" …), then deletes all but the `kept` newest such files. The new path, or empty
// when the rename failed (the file then stays where it was).
QString set_session_aside(const QString &path, const QDateTime &local_time, int kept = SESSIONS_ASIDE_KEPT);
// The set-aside files of `path` in its folder, oldest first.
QStringList sessions_aside(const QString &path);

// The position a resumed track is put at.
inline double resume_position(double saved) { return saved > RESUME_REWIND ? saved - RESUME_REWIND : 0.0; }

// Writes session files to one path on a thread of its own, newest wins: a document
// handed over while an older one waits replaces it, and writes happen one at a time in the
// order handed over, so an older document never lands after a newer one. Failures (a full
// disk, a read-only home) are silent.
class SessionWriter {
public:
    explicit SessionWriter(QString path);
    ~SessionWriter();  // writes what still waits, then ends the thread
    SessionWriter(const SessionWriter &) = delete;
    SessionWriter &operator=(const SessionWriter &) = delete;

    const QString &path() const { return path_; }
    void submit(QByteArray bytes);
    // The same; the parts are joined on the writer's thread.
    void submit(SessionDocument doc);
    // Drops what waits, waits for a write in progress, writes `bytes` on the calling thread
    // and takes nothing afterwards. True when the file was written.
    bool write_final(const QByteArray &bytes);
    // Waits until nothing waits and no write is in progress (tests, benchmarks).
    void flush();
    // Documents written so far.
    quint64 written() const;

private:
    void run();
    bool write(const QByteArray &bytes);

    const QString path_;
    mutable std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::optional<std::variant<QByteArray, SessionDocument>> pending_;
    bool busy_ = false;
    bool stop_ = false;
    bool final_ = false;
    quint64 written_ = 0;
    std::mutex io_;  // held for every write, so the final one waits for the worker's
    std::thread thread_;
};

}  // namespace dj
