// Loading, saving and exporting the setlist: the operations of the toolbar's setlist
// buttons; the file format and the backups live in library/setlist.cpp.
#include "core/i18n.h"
#include "core/paths.h"
#include "library/csv.h"
#include "library/setlist.h"
#include "ui/dialogs.h"
#include "ui/dj_app.h"
#include "core/theme.h"
#include "ui/widgets.h"

#include <QDateTime>
#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

namespace dj {

// The flag makes repeated calls harmless: a second pass would connect each button again, and one
// click would then run its action twice.
void DJApp::_connect_setlist() {
    if (_setlist_connected) return;
    _setlist_connected = true;
    // Null buttons are skipped, and `this` as the context object makes Qt drop the connections
    // when the app object is destroyed.
    const auto on_click = [this](QAbstractButton *b, auto fn) {
        if (b) connect(b, &QAbstractButton::clicked, this, fn);
    };
    on_click(btn_sl_load, [this] { _load_setlist(); });
    on_click(btn_sl_save, [this] { _save_setlist(); });
    on_click(btn_sl_save_as, [this] { _save_setlist_as(); });
    on_click(btn_sl_export, [this] { _export_setlist(); });
}

void DJApp::_show_setlist_name() {
    if (!lbl_sl_name) return;
    lbl_sl_name->setText(_current_setlist ? shown_file_name(*_current_setlist) : T("sl_new_name"));
}

void DJApp::_load_setlist() {
    ensure_dirs();
    const QString fn = dialogs().open_file(this, T("setlist_title"), home_path(SETLIST_DIR),
                                           QStringLiteral("Setlist (*.djsl);;JSON (*.json);;All (*.*)"));
    if (fn.isEmpty()) return;
    // Read and checked whole before anything changes: a refused file leaves everything as it was.
    auto read = read_setlist_file(fn);
    if (auto *err = std::get_if<QString>(&read)) {
        dialogs().error(this, T("error"), *err);
        return;
    }
    SetlistData &data = std::get<SetlistData>(read);
    // Counted before the move below, after which the size of data.tracks can no longer be relied
    // on.
    const size_t loaded = data.tracks.size();
    playlist = std::move(data.tracks);
    _dancers = std::move(data.dancers);
    // The old index pointed into the replaced playlist, so it is reset before the tree is
    // refreshed.
    current_idx = -1;
    _current_setlist = fn;
    _setlist_dirty = false;
    _show_setlist_name();
    _refresh_tree();
    _session_changed();
    dialogs().info(this, T("setlist_title"), QString::number(loaded) + QLatin1Char(' ') + T("setlist_loaded"));
}

void DJApp::_save_setlist() {
    if (_current_setlist)
        _do_save(*_current_setlist);
    else
        _save_setlist_as();
}

// The chosen path becomes the current setlist only inside _do_save, once the write has succeeded,
// so a cancelled dialog or a failed write keeps the previous one.
void DJApp::_save_setlist_as() {
    ensure_dirs();
    const QString chosen = dialogs().save_file(this, T("setlist_title"), home_path(SETLIST_DIR),
                                               QStringLiteral("Setlist (*.djsl);;JSON (*.json)"));
    if (chosen.isEmpty()) return;
    _do_save(with_default_suffix(chosen, QStringLiteral(".djsl")));
}

// Builds the whole text in memory first, and changes the current path and the dirty flag only
// after the write succeeds. The result reports that write alone: a failed backup still returns
// true.
bool DJApp::_do_save(const QString &fn) {
    const auto ev = cfg.find("event_name");
    // A missing or non-string event name is saved as an empty string; the type check comes first
    // because get would throw on another type.
    const std::string event = ev != cfg.end() && ev->is_string() ? ev->get<std::string>() : std::string();
    const std::string text = setlist_document(event, playlist, _dancers, saved_stamp_now());
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (auto err = write_whole_file(fn, bytes)) {
        // The flag stays set, so the next automatic save tries again.
        dialogs().error(this, T("error"), *err);
        return false;
    }
    _current_setlist = fn;
    _setlist_dirty = false;
    _show_setlist_name();
    _session_changed();
    const QString saved_text = T("setlist_saved");
    // Read before set_status replaces the label's text, so that the timer can hand the earlier
    // text to _show_player_state.
    const QString covered = lbl_status ? lbl_status->text() : QString();
    set_status(saved_text, QStringLiteral("GREEN"));
    // Gives way to the state the player is in by then; a state shown meanwhile (a fade
    // that began) stays.
    QTimer::singleShot(2500, this, [this, saved_text, covered] {
        if (lbl_status && lbl_status->text() == saved_text) _show_player_state(covered);
    });
    // _save_setlist comes here without calling ensure_dirs when a path is already known, so it is
    // called before the backup copy.
    ensure_dirs();
    backup_setlist(fn, bytes, home_path(BACKUP_DIR), QDateTime::currentDateTime());
    return true;
}

void DJApp::_export_setlist() {
    ensure_dirs();
    const QString chosen = dialogs().save_file(this, QStringLiteral("Export CSV"), home_path(LOG_DIR),
                                               QStringLiteral("CSV (*.csv);;All (*.*)"));
    if (chosen.isEmpty()) return;
    const QString fn = with_default_suffix(chosen, QStringLiteral(".csv"));
    // An export leaves `_current_setlist` and the dirty flag alone, so it does not count as saving
    // the setlist.
    if (auto err = write_whole_file(fn, setlist_csv(playlist, _dancers))) {
        dialogs().error(this, T("error"), *err);
        return;
    }
    dialogs().info(this, QStringLiteral("OK"), T("export_ok") + display_name(fn));
}

}  // namespace dj
