// The play history: each play's record, its day's file, and the window that shows them.
#include "app/dj_app.h"

#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "library/daily_log.h"
#include "ui/history_window.h"
#include "ui/widgets.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>

namespace dj {

void DJApp::_log_track(const TrackEntry &track, bool faded, std::optional<double> played) {
    if (!cfg_bool(cfg, "auto_log")) return;
    std::optional<double> pos = played;
    if (!pos && engine && engine->is_active()) pos = engine->get_pos();
    _history.push_back(make_history_record(track, pos, faded, QDateTime::currentDateTime()));
    _play_logged = true;
    _append_daily_log(_history.back());
    _session_changed();
}

void DJApp::_append_daily_log(const HistoryRecord &record) {
    if (!_daily_log) {
        const QPointer<QObject> self(this);
        _daily_log = std::make_unique<DailyLogWriter>([self](const QString &path, const std::optional<QString> &error) {
            post_to_ui(self, [self, path, error] { static_cast<DJApp *>(self.data())->_daily_log_written(path, error); });
        });
    }
    // Made here, where the language is known: a new file's header is in the language of now.
    _daily_log->submit(daily_log_line(home_path(LOG_DIR), record));
}

void DJApp::_daily_log_written(const QString &path, const std::optional<QString> &error) {
    const QString key = QStringLiteral("history_log");
    if (!error) {
        _clear_warning(key);
        return;
    }
    // In the header rather than a box: this happens in the middle of a heat, and the history
    // itself is safe in memory.
    const QString file = QDir::toNativeSeparators(display_name(path));
    _set_warning(key, WarningLevel::Warning, T("warn_history_log"), T("history_log_reason").arg(file, *error));
    std::printf("[History] %s: %s\n", file.toLocal8Bit().constData(), error->toLocal8Bit().constData());
    std::fflush(stdout);
}

HistoryWindow *DJApp::_open_history() {
    auto *win = new HistoryWindow(this, _history);
    ui::show_over_parent(win);
    return win;
}

}  // namespace dj
