#pragma once
// The play history record: one line each time a track is stopped or starts its fade-out.
// The history lives in memory for the run; the CSV export writes it, and with auto_log on
// each record also goes to the day's file at once (library/daily_log.h).
#include "library/track_entry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QDateTime>

#include <optional>
#include <vector>

namespace dj {

struct HistoryRecord {
    QString time;      // local time of logging, HH:MM:SS
    QString name;
    QString artist;
    QString category;
    double played_dur = 0.0;  // engine position at that moment, 0.0 when nothing was active
    bool faded = false;       // made at the start of a fade-out (true) or by a stop (false)
    QString date;             // local date of logging, YYYY-MM-DD, so an evening past midnight still sorts
};
using History = std::vector<HistoryRecord>;

// played_dur is the engine position when the engine was active, or unset.
HistoryRecord make_history_record(const TrackEntry &track, std::optional<double> played_dur, bool faded,
                                  const QDateTime &now);

// The history window's rows, newest first: time, track, artist, category, the time
// played ("mm:ss") and "✓" for a fade-out.
std::vector<QStringList> history_rows(const History &history);

// The CSV export, oldest first, with the header and the "Yes"/"No" of the current language:
// date, time, track, artist, category, time played, fade.
QByteArray history_csv(const History &history);
// Its header and one record's cells, for files that grow a line at a time.
QStringList history_csv_header();
QStringList history_csv_cells(const HistoryRecord &r);

}  // namespace dj
