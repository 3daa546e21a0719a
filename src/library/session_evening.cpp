/*
 * Turns the crash-only part of a session into JSON text and back, and does the same for the small
 * position record kept beside it. The writers append straight to the caller's string. The readers
 * walk a parsed tree from member to record to value, and each helper drops what it cannot use
 * while the rest goes on; only the position record is taken whole or not at all. Keys are literals
 * repeated in writer and reader, so renaming one means renaming both. No state is kept between
 * calls.
 */
#include "library/session_evening.h"

#include "core/json_text.h"
#include "core/paths.h"

#include <QFile>

#include <cmath>

namespace dj {

namespace {

// Cue and loop points, lengths and positions: a time in the track, or nothing.
std::optional<double> time_from(const Json &v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // Zero passes, being the start of the track; -1 or a value that is not finite gives nothing,
    // so the readers below get either a usable time or none.
    return std::isfinite(d) && d >= 0.0 ? std::optional(d) : std::nullopt;
}

// An unset time is written as null rather than left out, which keeps the places in a cue array;
// time_from reads null back as unset.
void append_time(std::string &out, const std::optional<double> &t) {
    if (t)
        append_json_double(out, *t);
    else
        out += "null";
}

void append_text(std::string &out, const QString &s) { append_json_string(out, s.toStdString()); }

// The key is not escaped, so it must be a literal without quotes or backslashes. Text that comes
// from data goes through append_json_string.
void append_key(std::string &out, const char *key) {
    out += '"';
    out += key;
    out += "\":";
}

void append_history(std::string &out, const History &history) {
    out += '[';
    bool first = true;
    for (const HistoryRecord &r : history) {
        out += first ? "\n    {" : ",\n    {";
        first = false;
        // The pairs hold addresses, so no text is copied. Each can end in a comma without a check
        // because "played" and "faded" follow.
        for (const auto &[key, text] : {std::pair{"date", &r.date}, std::pair{"time", &r.time}, std::pair{"name", &r.name},
                                        std::pair{"artist", &r.artist}, std::pair{"category", &r.category}}) {
            append_key(out, key);
            append_text(out, *text);
            out += ',';
        }
        append_key(out, "played");
        append_time(out, r.played_dur);
        out += ',';
        append_key(out, "faded");
        out += r.faded ? "true}" : "false}";
    }
    // `first` still set means no record was written: the list then closes as "[]" on the same
    // line.
    out += first ? "]" : "\n  ]";
}

// All four slots are written, since a cue is known by its index: with only the second one set, the
// array has null in places 0, 2 and 3.
void append_cues(std::string &out, const CueTable &cues) {
    out += '{';
    bool first = true;
    for (const auto &[path, points] : cues) {
        out += first ? "\n    " : ",\n    ";
        first = false;
        append_json_string(out, path_to_json(path));
        out += ":[";
        for (size_t i = 0; i < points.size(); ++i) {
            if (i) out += ',';
            append_time(out, points[i]);
        }
        out += ']';
    }
    out += first ? "}" : "\n  }";
}

QString text_from(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string &>()) : QString();
}

// Tells an absent member (null pointer) from one whose value is JSON null. The pointer refers into
// `obj` and must not outlive it.
const Json *member(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

History history_from(const Json &v) {
    History out;
    if (!v.is_array()) return out;
    for (const Json &e : v) {
        // A record without a track name says nothing worth showing.
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) continue;
        HistoryRecord r;
        r.date = text_from(e, "date");
        r.time = text_from(e, "time");
        r.name = text_from(e, "name");
        r.artist = text_from(e, "artist");
        r.category = text_from(e, "category");
        // A null, negative or non-numeric length becomes 0.0; without the member the record keeps
        // its own default.
        if (const Json *p = member(e, "played")) r.played_dur = time_from(*p).value_or(0.0);
        if (const Json *f = member(e, "faded"); f && f->is_boolean()) r.faded = f->get<bool>();
        out.push_back(std::move(r));
    }
    return out;
}

CueTable cues_from(const Json &v) {
    CueTable out;
    if (!v.is_object()) return out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it->is_array() || it.key().empty()) continue;
        std::array<std::optional<double>, 4> points;
        bool any = false;
        // A short array leaves the remaining points unset and values past the fourth are ignored.
        for (size_t i = 0; i < 4 && i < it->size(); ++i) {
            points[i] = time_from((*it)[i]);
            any = any || points[i].has_value();
        }
        // A file whose points are all unset gets no entry, so the table holds only files with
        // something to restore.
        if (any) out[path_from_json(it.key())] = points;
    }
    return out;
}

std::optional<SessionLoop> loop_from(const Json &v) {
    // Without its file the loop could land on any track: it is dropped.
    if (!v.is_object() || !v.contains("track") || !v["track"].is_string() || v["track"].get_ref<const std::string &>().empty())
        return std::nullopt;
    SessionLoop loop;
    loop.track = path_from_json(v["track"].get_ref<const std::string &>());
    if (const Json *a = member(v, "a")) loop.a = time_from(*a);
    if (const Json *b = member(v, "b")) loop.b = time_from(*b);
    if (const Json *on = member(v, "active"); on && on->is_boolean()) loop.active = on->get<bool>();
    // One point is enough to keep a loop; with neither, it is dropped even when "active" is true.
    if (!loop.a && !loop.b) return std::nullopt;
    return loop;
}

std::optional<SessionCountdown> countdown_from(const Json &v) {
    if (!v.is_object() || !v.contains("started") || !v["started"].is_string()) return std::nullopt;
    SessionCountdown c;
    c.started = QDateTime::fromString(QString::fromStdString(v["started"].get_ref<const std::string &>()), Qt::ISODateWithMs);
    if (!c.started.isValid()) return std::nullopt;
    // The writer's text is already UTC; a time read with another offset is converted here, so
    // `started` is UTC in either case.
    c.started = c.started.toUTC();
    if (const Json *r = member(v, "running"); r && r->is_boolean()) c.running = r->get<bool>();
    return c;
}

}  // namespace

void append_evening_members(std::string &out, const SessionEveningRef &evening) {
    out += "  \"history\": ";
    append_history(out, evening.history);
    out += ",\n  \"cues\": ";
    append_cues(out, evening.cues);
    out += ",\n  \"loop\": ";
    if (const auto &loop = evening.loop) {
        out += '{';
        append_key(out, "track");
        append_json_string(out, path_to_json(loop->track));
        out += ',';
        append_key(out, "a");
        append_time(out, loop->a);
        out += ',';
        append_key(out, "b");
        append_time(out, loop->b);
        out += ',';
        append_key(out, "active");
        out += loop->active ? "true}" : "false}";
    } else {
        out += "null";
    }
    out += ",\n  \"countdown\": ";
    if (const auto &c = evening.countdown) {
        out += '{';
        append_key(out, "started");
        // Converted first so that the text ends in Z, as in "2025-03-14T20:15:02.125Z", and reads
        // back as the same instant in whatever zone the player restarts.
        append_text(out, c->started.toUTC().toString(Qt::ISODateWithMs));
        out += ',';
        append_key(out, "running");
        out += c->running ? "true}" : "false}";
    } else {
        out += "null";
    }
    // The comma after the last member obliges the caller to append another one, since JSON allows
    // no comma before the closing brace.
    out += ",\n";
}

SessionEvening evening_from_json(const Json &doc) {
    SessionEvening e;
    if (!doc.is_object()) return e;
    if (const Json *h = member(doc, "history")) e.history = history_from(*h);
    if (const Json *c = member(doc, "cues")) e.cues = cues_from(*c);
    if (const Json *l = member(doc, "loop")) e.loop = loop_from(*l);
    if (const Json *c = member(doc, "countdown")) e.countdown = countdown_from(*c);
    return e;
}

QString session_position_path(const QString &session_path) {
    QString p = session_path;
    // Five is the length of ".json"; a name without that ending is kept whole and only gets the
    // suffix.
    if (p.endsWith(QStringLiteral(".json"))) p.chop(5);
    return p + QStringLiteral(".pos.json");
}

QByteArray session_position_bytes(const SessionPosition &p) {
    std::string out = "{\"version\":1,\"seq\":" + std::to_string(p.seq) + ",\"track\":";
    out += Json(path_to_json(p.track)).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ",\"position\":";
    // The library would write a non-finite number as null, and read_session_position would then
    // refuse the whole record; 0.0 keeps it readable.
    out += Json(std::isfinite(p.position) ? p.position : 0.0).dump();
    out += "}\n";
    return QByteArray::fromStdString(out);
}

std::optional<SessionPosition> read_session_position(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.read(64 * 1024);
    // With exceptions off, broken text, or a record cut at the 64 KB read limit, gives a discarded
    // value, which the object test below turns into nothing.
    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const Json *version = member(doc, "version");
    const Json *seq = member(doc, "seq");
    const Json *track = member(doc, "track");
    const Json *pos = member(doc, "position");
    if (!version || !version->is_number_integer() || version->get<long long>() != 1) return std::nullopt;
    // The number must be unsigned: -1 converted to quint64 would become the largest value and look
    // later than any real snapshot.
    if (!seq || !seq->is_number_unsigned() || !track || !track->is_string() || !pos) return std::nullopt;
    const std::optional<double> at = time_from(*pos);
    if (!at) return std::nullopt;
    return SessionPosition{seq->get<quint64>(), path_from_json(track->get_ref<const std::string &>()), *at};
}

}  // namespace dj
