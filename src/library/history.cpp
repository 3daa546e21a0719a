// The history record, its rows and its CSV export.
#include "library/history.h"

#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "library/csv.h"

#include <cmath>

namespace dj {

// Date and time come from the same now, so they cannot fall on different sides of midnight.
HistoryRecord make_history_record(const TrackEntry &track, std::optional<double> played_dur, bool faded,
                                  const QDateTime &now) {
    HistoryRecord r;
    r.date = now.date().toString(Qt::ISODate);
    r.time = now.time().toString(QStringLiteral("HH:mm:ss"));
    r.name = track.name();
    r.artist = track.artist();
    r.category = track.category();
    // An unset, NaN or infinite position becomes 0.0, so the rows and the export get a finite
    // number to format.
    r.played_dur = played_dur && std::isfinite(*played_dur) ? *played_dur : 0.0;
    r.faded = faded;
    return r;
}

std::vector<QStringList> history_rows(const History &history) {
    std::vector<QStringList> rows;
    rows.reserve(history.size());
    // The history grows at its end, so reading it backwards puts the newest record on top.
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        rows.push_back({it->time, it->name, it->artist, it->category, fmt_time(it->played_dur),
                        it->faded ? QStringLiteral("✓") : QString()});
    return rows;
}

QStringList history_csv_header() {
    return {T("hist_date"), T("hist_time"), T("hist_track"), QStringLiteral("Artiste"), T("hist_cat"), T("hist_dur"),
            T("hist_fade")};
}

// The cells must keep the order of history_csv_header(). Only the track's own texts go through
// csv_text_cell(); the other cells are formed by the program.
QStringList history_csv_cells(const HistoryRecord &r) {
    return {r.date, r.time, csv_text_cell(r.name), csv_text_cell(r.artist), csv_text_cell(r.category),
            fmt_time(r.played_dur), r.faded ? T("yes") : T("no")};
}

// An empty history still gives the header line, and two records give three lines.
QByteArray history_csv(const History &history) {
    std::vector<QStringList> lines;
    lines.reserve(history.size() + 1);
    lines.push_back(history_csv_header());
    for (const HistoryRecord &r : history) lines.push_back(history_csv_cells(r));
    return csv_document(lines);
}

}  // namespace dj
