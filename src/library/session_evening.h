#pragma once
// What of the evening a session file keeps for a crash only: the play history, the cue
// points, the A-B loop and the event countdown, and the small position record written
// beside the session while a track plays. An orderly close writes none of it, so a clean
// start begins the evening afresh. Widget-free.
#include "core/config.h"
#include "library/history.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>

namespace dj {

// Four cue points per file, unset where none was set.
using CueTable = std::map<QString, std::array<std::optional<double>, 4>>;

// The A-B loop and the file it was set on: it comes back for that file only.
struct SessionLoop {
    QString track;
    std::optional<double> a, b;
    bool active = false;
};

// The event countdown: when it started, by the wall clock (so the time the player was down
// counts as it did in the hall), and whether its display runs.
struct SessionCountdown {
    QDateTime started;  // UTC
    bool running = false;
};

struct SessionEvening {
    History history;
    CueTable cues;
    std::optional<SessionLoop> loop;            // none when no point is set
    std::optional<SessionCountdown> countdown;  // none while reset
};

// What a snapshot writes of the evening, as the player holds it: nothing is copied, since the
// snapshot is made on the user-interface thread.
struct SessionEveningRef {
    const History &history;
    const CueTable &cues;
    std::optional<SessionLoop> loop;
    std::optional<SessionCountdown> countdown;
};

// Appends the members "history", "cues", "loop" and "countdown", each on a line of its own
// and followed by ",\n", to a document under construction; the text is written straight
// out, as nlohmann's dump would give it.
void append_evening_members(std::string &out, const SessionEveningRef &evening);
// Reads them back from a parsed document. Each member, record and value is checked on its
// own: what is missing or of the wrong kind is left out, never the rest.
SessionEvening evening_from_json(const Json &doc);

// The position record: which track stood where, and the sequence number of the snapshot it
// was taken with, so that it and the session file can be told apart by age.
struct SessionPosition {
    quint64 seq = 0;
    QString track;
    double position = 0.0;
};
// Beside the session file: ".dj_tavrel_session.json" → ".dj_tavrel_session.pos.json".
QString session_position_path(const QString &session_path);
QByteArray session_position_bytes(const SessionPosition &p);
// The record, or nothing when it is absent, broken or of a newer player.
std::optional<SessionPosition> read_session_position(const QString &path);

}  // namespace dj
