// The play history: each play's record, and the window that shows them.
#include "app/dj_app.h"

#include "audio/audio_engine.h"
#include "ui/history_window.h"
#include "ui/widgets.h"

#include <QDateTime>

namespace dj {

void DJApp::_log_track(const TrackEntry &track, bool faded, std::optional<double> played) {
    if (!cfg_bool(cfg, "auto_log")) return;
    std::optional<double> pos = played;
    if (!pos && engine && engine->is_active()) pos = engine->get_pos();
    _history.push_back(make_history_record(track, pos, faded, QDateTime::currentDateTime()));
    _play_logged = true;
    _session_changed();
}

HistoryWindow *DJApp::_open_history() {
    auto *win = new HistoryWindow(this, _history);
    ui::show_over_parent(win);
    return win;
}

}  // namespace dj
