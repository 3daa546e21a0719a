// The history record, its rows and its CSV export.
#include "library/history.h"

#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "library/csv.h"

#include <cmath>

namespace dj {

HistoryRecord make_history_record(const TrackEntry &track, std::optional<double> played_dur, bool faded,
                                  const QTime &now) {
    HistoryRecord r;
    r.time = now.toString(QStringLiteral("HH:mm:ss"));
    r.name = track.name();
    r.artist = track.artist();
    r.category = track.category();
    r.played_dur = played_dur && std::isfinite(*played_dur) ? *played_dur : 0.0;
    r.faded = faded;
    return r;
}

std::vector<QStringList> history_rows(const History &history) {
    std::vector<QStringList> rows;
    rows.reserve(history.size());
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        rows.push_back({it->time, it->name, it->artist, it->category, fmt_time(it->played_dur),
                        it->faded ? QStringLiteral("✓") : QString()});
    return rows;
}

QByteArray history_csv(const History &history) {
    std::vector<QStringList> lines;
    lines.reserve(history.size() + 1);
    lines.push_back({T("hist_time"), T("hist_track"), QStringLiteral("Artiste"), T("hist_cat"), T("hist_dur"),
                     T("hist_fade")});
    const QString yes = T("yes"), no = T("no");
    for (const HistoryRecord &r : history)
        lines.push_back({r.time, csv_text_cell(r.name), csv_text_cell(r.artist), csv_text_cell(r.category),
                         fmt_time(r.played_dur), r.faded ? yes : no});
    return csv_document(lines);
}

}  // namespace dj
