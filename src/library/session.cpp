/*
 * Turns the playlist, the dancers and the held playback state into session text, reads such text
 * back with checks, and writes it from a background thread. session_document() gathers the parts,
 * sharing each entry's cached JSON line, and SessionDocument::bytes() joins them, which
 * SessionWriter leaves to its own thread. On the way back read_session_file() bounds the size,
 * parse_session() checks the members, and a newer position record may replace the stored position.
 * SessionWriter keeps only the newest waiting document; after write_final() it accepts no more.
 */
#include "library/session.h"

#include "core/atomic_file.h"
#include "core/json_text.h"
#include "core/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace dj {

namespace {

// Indexed by the value of HeldState, so the order must follow the enum. The names are what the
// file stores: changing one makes older files fail with "bad state".
constexpr const char *STATE_NAMES[] = {"none", "loaded", "paused", "playing"};

std::optional<HeldState> state_from_name(const std::string &s) {
    for (int i = 0; i < 4; ++i)
        if (s == STATE_NAMES[i]) return HeldState(i);
    return std::nullopt;
}

// An absent path is written as null, not left out, because parse_session refuses a file without
// the "setlist" or "track" member.
Json optional_path(const std::optional<QString> &p) { return p ? Json(path_to_json(*p)) : Json(nullptr); }

// The base name and the extension of the live file, split where the aside stamp goes.
std::pair<QString, QString> split_name(const QString &file_name) {
    // "session.json" splits into "session" and ".json". A dot at the very start does not begin an
    // extension, so ".session" stays whole.
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {file_name, QString()};
    return {file_name.left(dot), file_name.mid(dot)};
}

// The same text nlohmann's compact dump gives, made faster for the flat objects that track
// entries are: a session is written on the UI thread, and dumping is most of its cost.
void append_value(std::string &out, const Json &v) {
    // Text that is not valid UTF-8 fails this test and all the later ones, and so reaches the last
    // branch, where the bad bytes are replaced. Arrays end up there too.
    if (v.is_string() && valid_utf8(v.get_ref<const std::string &>())) {
        append_json_string(out, v.get_ref<const std::string &>());
    } else if (v.is_boolean()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is_null()) {
        out += "null";
    } else if (v.is_number_float()) {
        append_json_double(out, v.get<double>());
    } else if (v.is_number_integer()) {
        char buf[40];
        // Unsigned values are told apart because one above the signed 64-bit maximum would come
        // out negative through int64.
        const auto r = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>())
                                              : std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        out.append(buf, size_t(r.ptr - buf));
    } else if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            if (valid_utf8(it.key()))
                append_json_string(out, it.key());
            else
                out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ':';
            append_value(out, *it);
        }
        out += '}';
    } else {
        // A stray byte in a text must not make the whole write fail.
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

const char *held_state_name(HeldState s) { return STATE_NAMES[int(s)]; }

namespace {

// Gives the entry's JSON text, made again only when its revision has moved on since the text was
// made.
const std::shared_ptr<const std::string> &entry_line(TrackEntry &e) {
    if (!e.line || e.line_rev != e.rev) {
        // A new string is made instead of changing the old one: a document waiting for the writer
        // thread may still share the old text.
        auto text = std::make_shared<std::string>();
        append_value(*text, e.j);
        e.line = std::move(text);
        e.line_rev = e.rev;
    }
    return e.line;
}

}  // namespace

// Fills the line cache in slices ahead of a save. `at` carries the place from one call to the
// next, and true means the end was reached. An entry written after its turn is not visited again;
// session_document makes its line when needed.
bool prepare_session_lines(const Playlist &tracks, size_t &at, qint64 budget_ns) {
    QElapsedTimer t;
    t.start();
    int made = 0;
    for (; at < tracks.size(); ++at) {
        TrackEntry *e = tracks[at].get();
        if (!e || (e->line && e->line_rev == e->rev)) continue;
        entry_line(*e);
        // The clock is read every few entries: one entry takes about a microsecond.
        if (++made % 64 == 0 && t.nsecsElapsed() >= budget_ns) {
            // Returning skips the loop's own step, so `at` is moved past the finished entry here.
            ++at;
            return at >= tracks.size();
        }
    }
    return true;
}

QByteArray SessionDocument::bytes() const {
    size_t size = head.size() + tail.size() + 16;
    // The 6 is what separates two lines: a comma, a newline and four spaces.
    for (const auto &l : lines) size += l->size() + 6;
    std::string out;
    out.reserve(size);
    out += head;
    out += "  \"tracks\": [";
    bool first = true;
    for (const auto &l : lines) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        out += *l;
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
    out += first ? "],\n" : "\n  ],\n";
    out += tail;
    return QByteArray::fromStdString(out);
}

// Collects all that the file needs while the playlist can be read. The head ends ready for the
// "tracks" member and the tail begins right after it, so the two must keep their commas in step
// with bytes().
SessionDocument session_document(const Playlist &tracks, const DancerTable &dancers, const SessionHeld &held,
                                 const SessionEveningRef *evening) {
    // A stray byte in a text must not make the whole write fail.
    const auto dump = [](const Json &v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    SessionDocument doc;
    std::string &out = doc.head;
    out.reserve(1024);
    out += "{\n";
    // Each member ends with a comma, which is valid only because "tracks" and "dancers" follow.
    const auto member = [&](const char *key, const Json &v) {
        out += "  \"";
        out += key;
        out += "\": ";
        out += dump(v);
        out += ",\n";
    };
    member("version", SESSION_VERSION);
    member("clean", held.clean);
    member("saved", saved_stamp_now());
    member("setlist", optional_path(held.setlist));
    member("setlist_dirty", held.setlist_dirty);
    member("folder", optional_path(held.folder));
    member("current_idx", held.current_idx);
    member("track", optional_path(held.track));
    member("position", held.position);
    member("state", held_state_name(held.state));
    member("seq", held.seq);
    if (evening) append_evening_members(out, *evening);
    doc.lines.reserve(tracks.size());
    // Only a pointer to each line is stored, so entries unchanged since the last save cost no
    // dumping.
    for (const TrackPtr &e : tracks)
        if (e) doc.lines.push_back(entry_line(*e));
    std::string &tail = doc.tail;
    tail += "  \"dancers\": {";
    // Straight from the table: building a JSON object of it first costs more than the rest.
    bool first_name = true;
    for (const auto &[path, name] : dancers) {
        if (!first_name) tail += ',';
        first_name = false;
        // Both forms are well-formed UTF-8 by construction.
        append_json_string(tail, path_to_json(path));
        tail += ':';
        append_name_json(tail, name);
    }
    tail += "}\n}";
    return doc;
}

// Builds and joins in one go on the calling thread, for callers that need the finished bytes.
QByteArray session_bytes(const Playlist &tracks, const DancerTable &dancers, const SessionHeld &held,
                         const SessionEveningRef *evening) {
    return session_document(tracks, dancers, held, evening).bytes();
}

// Returns the session, or a short reason why the text was refused. Members that resuming depends
// on must be there with the right type; "folder" and "seq" may be missing or malformed and then
// keep their defaults.
std::variant<SessionData, QString> parse_session(const QByteArray &bytes) {
    // The setlist's checks come first: UTF-8, nesting, JSON, an object, the entries' shape.
    auto list = parse_setlist(bytes);
    if (auto *err = std::get_if<QString>(&list)) return *err;
    // Parsing again without exceptions: a failure gives a discarded value, which the object test
    // below turns away.
    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!doc.is_object()) return QStringLiteral("not an object");

    const auto member = [&](const char *key) -> const Json * {
        const auto it = doc.find(key);
        return it == doc.end() ? nullptr : &*it;
    };
    const Json *version = member("version");
    if (!version || !version->is_number_integer()) return QStringLiteral("no version");
    // Tested ahead of the other members, so a file from a later format is reported as such and not
    // as one with a bad member.
    if (version->get<long long>() > SESSION_VERSION) return QStringLiteral("from a newer player");
    if (version->get<long long>() < 1) return QStringLiteral("unknown version");
    if (!member("tracks")) return QStringLiteral("no tracks");

    SessionData out;
    SessionHeld &h = out.held;
    const Json *clean = member("clean");
    if (!clean || !clean->is_boolean()) return QStringLiteral("no clean flag");
    h.clean = clean->get<bool>();

    // Both members must exist, though null is allowed. The two reads below use the pointer
    // unchecked because of this loop.
    for (const char *key : {"setlist", "track"}) {
        const Json *v = member(key);
        if (!v || !(v->is_null() || v->is_string())) return QStringLiteral("bad ") + QLatin1String(key);
    }
    if (const Json *v = member("setlist"); v->is_string()) h.setlist = path_from_json(v->get_ref<const std::string &>());
    if (const Json *v = member("track"); v->is_string()) h.track = path_from_json(v->get_ref<const std::string &>());

    // Files written before the folder was kept have none; a folder of another type is only
    // lost, the list and the track in hand are still worth resuming.
    if (const Json *v = member("folder"); v && v->is_string()) h.folder = path_from_json(v->get_ref<const std::string &>());

    const Json *dirty = member("setlist_dirty");
    if (!dirty || !dirty->is_boolean()) return QStringLiteral("bad setlist_dirty");
    h.setlist_dirty = dirty->get<bool>();

    const Json *idx = member("current_idx");
    if (!idx || !idx->is_number_integer()) return QStringLiteral("bad current_idx");
    // Kept in its wide type until the number of tracks is known; the range test at the end comes
    // before narrowing to int, so a huge value cannot wrap into a valid index.
    const long long i = idx->get<long long>();

    const Json *pos = member("position");
    if (!pos || !pos->is_number()) return QStringLiteral("bad position");
    const double p = pos->get<double>();
    // Negative and non-finite positions become 0, the start of the track, and do not cause the
    // file to be refused.
    h.position = std::isfinite(p) && p > 0 ? p : 0.0;

    const Json *state = member("state");
    if (!state || !state->is_string()) return QStringLiteral("bad state");
    const auto s = state_from_name(state->get_ref<const std::string &>());
    if (!s) return QStringLiteral("bad state");
    h.state = *s;
    // Loaded, paused and playing all refer to a track, so a file that names none contradicts
    // itself.
    if (h.state != HeldState::none && !h.track) return QStringLiteral("a state without a track");
    // Older files have none; only the position record is compared with it.
    if (const Json *v = member("seq"); v && v->is_number_unsigned()) h.seq = v->get<quint64>();
    out.evening = evening_from_json(doc);

    SetlistData &data = std::get<SetlistData>(list);
    out.tracks = std::move(data.tracks);
    out.dancers = std::move(data.dancers);
    // An index outside the list (a hand-edited file) means no current entry.
    h.current_idx = i >= 0 && i < (long long)out.tracks.size() ? int(i) : -1;
    return out;
}

SessionFound read_session_file(const QString &path) {
    SessionFound found;
    if (!path_exists(path)) return found;
    // Set before the checks, so each early return below reports an unusable file and only has to
    // add the reason.
    found.kind = SessionFound::Kind::unusable;
    QFile f(path);
    if (path_is_dir(path) || !f.open(QIODevice::ReadOnly)) {
        found.why = QStringLiteral("cannot be read");
        return found;
    }
    if (f.size() > SETLIST_MAX_BYTES) {
        found.why = QStringLiteral("too large");
        return found;
    }
    // Asks for one byte more than allowed: a file that grew after the size test shows up as too
    // long instead of being cut off unnoticed.
    const QByteArray bytes = f.read(SETLIST_MAX_BYTES + 1);
    if (bytes.size() > SETLIST_MAX_BYTES || f.error() != QFileDevice::NoError) {
        found.why = QStringLiteral("cannot be read");
        return found;
    }
    auto parsed = parse_session(bytes);
    if (auto *err = std::get_if<QString>(&parsed)) {
        found.why = *err;
        return found;
    }
    found.data = std::move(std::get<SessionData>(parsed));
    SessionHeld &h = found.data.held;
    // The position record counts only after an unclean end, with a track playing or paused. It
    // must also name the same track and carry a higher number: with seq 7 in the session, a record
    // with seq 8 replaces the position and one with seq 7 does not.
    if (!h.clean && h.track && (h.state == HeldState::playing || h.state == HeldState::paused))
        if (const auto pos = read_session_position(session_position_path(path));
            pos && pos->seq > h.seq && pos->track == *h.track)
            h.position = pos->position;
    // The clean flag is tested first, so a cleanly closed session is reported as clean even when
    // its list is empty.
    if (found.data.held.clean)
        found.kind = SessionFound::Kind::clean;
    else if (found.data.tracks.empty())
        found.kind = SessionFound::Kind::empty;
    else
        found.kind = SessionFound::Kind::resumable;
    return found;
}

// Lists the copies that set_session_aside made of this file, oldest first, with their full paths.
QStringList sessions_aside(const QString &path) {
    const QFileInfo live(path);
    const auto [base, ext] = split_name(live.fileName());
    // Matches base, eight digits, six digits, an optional number and the extension, so the live
    // file itself is not listed. Escaping keeps the dot of the extension from matching any
    // character.
    const QRegularExpression form(QStringLiteral("^%1_\\d{8}_\\d{6}(_\\d+)?%2$")
                                      .arg(QRegularExpression::escape(base), QRegularExpression::escape(ext)));
    QStringList found;
    const QDir dir = live.dir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (form.match(name).hasMatch()) found.append(dir.filePath(name));
    // The stamp has a fixed width, so name order is time order.
    std::sort(found.begin(), found.end());
    return found;
}

// Renames the live file to a stamped name, then deletes the oldest copies beyond `kept`. Returns
// the new path, or an empty text when nothing was renamed.
QString set_session_aside(const QString &path, const QDateTime &local_time, int kept) {
    const QFileInfo live(path);
    const auto [base, ext] = split_name(live.fileName());
    const QString stamp = local_time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target;
    // Rename never replaces: a name already taken (twice in one second) gets a number.
    for (int n = 1; n < 100; ++n) {
        // The first try has no number and the second ends in "_2".
        const QString name = base + QLatin1Char('_') + stamp + (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + ext;
        const QString candidate = live.dir().filePath(name);
        if (QFileInfo::exists(candidate)) continue;
        if (QFile::rename(path, candidate)) target = candidate;
        // Only a taken name leads to another try; a rename that fails ends the loop with `target`
        // empty.
        break;
    }
    // Without a new copy, no older one is deleted.
    if (target.isEmpty()) return target;
    const QStringList all = sessions_aside(path);
    // With five copies and `kept` 3, indexes 0 and 1 go. The copy just made counts among those
    // kept.
    for (qsizetype i = 0; i + kept < all.size(); ++i) QFile::remove(all[i]);
    return target;
}

// The thread enters run() while the object is still being constructed, so thread_ must be declared
// after the members that run() uses.
SessionWriter::SessionWriter(QString path) : path_(std::move(path)), thread_([this] { run(); }) {}

// A document still waiting is written before the thread ends, so destruction can take as long as
// the writes under way.
SessionWriter::~SessionWriter() {
    {
        std::lock_guard g(lock_);
        // Changed under the lock, or the thread could test its condition, miss the change and then
        // sleep through the notification.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Replaces a document that still waits: if three arrive during one write, only the last is written
// next. After write_final the call does nothing.
void SessionWriter::submit(QByteArray bytes) {
    {
        std::lock_guard g(lock_);
        if (final_) return;
        pending_ = std::move(bytes);
    }
    wake_.notify_one();
}

// Takes the unjoined parts; the writer thread joins them, which spares the caller that work.
void SessionWriter::submit(SessionDocument doc) {
    {
        std::lock_guard g(lock_);
        if (final_) return;
        pending_ = std::move(doc);
    }
    wake_.notify_one();
}

// The call gives back a reason only on failure, so no value means the file was written.
bool SessionWriter::write(const QByteArray &bytes) {
    return !write_file_atomically_reason(path_, bytes).has_value();
}

// The thread's loop: wait, take the newest document, write it with lock_ released so that submit()
// is not held up by the disk, then report.
void SessionWriter::run() {
    std::unique_lock g(lock_);
    for (;;) {
        // When stopping, a waiting document is still taken; the loop ends at the next pass, which
        // finds none.
        wake_.wait(g, [this] { return stop_ || pending_.has_value(); });
        if (!pending_) break;  // stopping with nothing left to write
        auto doc = std::move(*pending_);
        pending_.reset();
        // Set in the same locked stretch that empties pending_, so flush() cannot see an empty
        // queue while a write is about to begin.
        busy_ = true;
        // Taken before the queue is let go: the final write cannot slip in between and then
        // be overwritten by this older document.
        std::unique_lock io(io_);
        g.unlock();
        const bool ok = write(std::holds_alternative<QByteArray>(doc) ? std::get<QByteArray>(doc)
                                                                       : std::get<SessionDocument>(doc).bytes());
        io.unlock();
        g.lock();
        if (ok) ++written_;
        // Cleared after a failed write too, so flush() does not hang; only written_ shows whether
        // it succeeded.
        busy_ = false;
        idle_.notify_all();
    }
}

// Writes on the calling thread and makes this the last document: waiting ones are dropped and
// later ones refused. A write already under way is waited for, so this text lands on top of it.
bool SessionWriter::write_final(const QByteArray &doc) {
    {
        std::lock_guard g(lock_);
        final_ = true;
        pending_.reset();
    }
    std::lock_guard io(io_);
    const bool ok = write(doc);
    // Takes lock_ while holding io_, the reverse of run(). The two cannot block each other because
    // final_ and the emptied queue leave run() no further document to take io_ for.
    std::lock_guard g(lock_);
    if (ok) ++written_;
    return ok;
}

// Waits until nothing is queued or being written by the thread. It does not tell whether the
// writes succeeded; written() does.
void SessionWriter::flush() {
    std::unique_lock g(lock_);
    idle_.wait(g, [this] { return !pending_ && !busy_; });
}

// Counts successful writes only, the final one included; replaced or refused documents do not
// appear in it.
quint64 SessionWriter::written() const {
    std::lock_guard g(lock_);
    return written_;
}

}  // namespace dj
