// The history record and DJApp::_log_track.
#include "library/history.h"

#include "audio/audio_engine.h"
#include "ui/dj_app.h"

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

void DJApp::_log_track(const TrackEntry &track, bool faded) {
    if (!cfg_bool(cfg, "auto_log")) return;
    std::optional<double> pos;
    if (engine && engine->is_active()) pos = engine->get_pos();
    _history.push_back(make_history_record(track, pos, faded, QTime::currentTime()));
}

}  // namespace dj
