// Loading, saving and exporting the setlist: the operations of the toolbar's setlist
// buttons; the file format and the backups live in library/setlist.cpp.
#include "app/dj_app.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/csv.h"
#include "library/setlist.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

namespace dj {

void DJApp::_connect_setlist() {
    if (_setlist_connected) return;
    _setlist_connected = true;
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

bool DJApp::_release_setlist() {
    if (!_current_setlist || !_setlist_dirty) return true;
    const Question q{T("unsaved_setlist"), T("unsaved_replace_msg") + shown_file_name(*_current_setlist),
                     Question::Buttons::save_discard_cancel, Answer::cancel, Answer::cancel};
    switch (dialogs().ask(this, q)) {
    case Answer::yes:
        return _do_save(*_current_setlist);
    case Answer::no:
        // The edits are given up: the list no longer stands for that file.
        _unbind_setlist();
        return true;
    case Answer::cancel:
        break;
    }
    return false;
}

void DJApp::_unbind_setlist() {
    _current_setlist.reset();
    _setlist_dirty = false;
    _show_setlist_name();
    _session_changed();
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
    if (!_release_setlist()) return;
    _cancel_listing();
    SetlistData &data = std::get<SetlistData>(read);
    const size_t loaded = data.tracks.size();
    playlist = std::move(data.tracks);
    _dancers = std::move(data.dancers);
    current_idx = -1;
    _current_setlist = fn;
    _setlist_dirty = false;
    _show_setlist_name();
    _refresh_tree();
    _session_changed();
    dialogs().info(this, T("setlist_title"), QString::number(loaded) + QLatin1Char(' ') + T("setlist_loaded"));
}

bool DJApp::_save_setlist() { return _current_setlist ? _do_save(*_current_setlist) : _save_setlist_as(); }

bool DJApp::_save_setlist_as() {
    ensure_dirs();
    const QString chosen = dialogs().save_file(this, T("setlist_title"), home_path(SETLIST_DIR),
                                               QStringLiteral("Setlist (*.djsl);;JSON (*.json)"));
    if (chosen.isEmpty()) return false;
    return _do_save(with_default_suffix(chosen, QStringLiteral(".djsl")));
}

std::string DJApp::_setlist_text(const std::string &stamp) const {
    const auto ev = cfg.find("event_name");
    const std::string event = ev != cfg.end() && ev->is_string() ? ev->get<std::string>() : std::string();
    return setlist_document(event, playlist, _dancers, stamp);
}

bool DJApp::_do_save(const QString &fn, bool automatic) {
    // Only a timer can come back here while an asked save waits (the DJ's input waits with
    // it): the save in progress stands for it.
    if (_setlist_saving) return false;
    const std::string stamp = saved_stamp_now();
    std::string text = _setlist_text(stamp);
    ensure_dirs();
    SetlistSave save{fn, QByteArray::fromStdString(text), home_path(BACKUP_DIR), QDateTime::currentDateTime()};
    if (automatic) {
        // Nobody waits for an autosave: the heat goes on, keys and all, while a slow stick
        // takes its time, and the result is taken when it comes.
        if (!_setlist_writer) _setlist_writer = std::make_unique<SetlistWriter>();
        _autosaving = true;
        const QPointer<DJApp> self(this);
        _setlist_writer->submit(std::move(save), [self, fn, text = std::move(text), stamp](std::optional<QString> err) {
            post_to_ui(QPointer<QObject>(self.data()), [self, fn, text, stamp, err] {
                self->_autosaving = false;
                self->_setlist_written(fn, text, stamp, err, true);
            });
        });
        return true;
    }
    const std::optional<QString> err = _write_setlist(std::move(save));
    return _setlist_written(fn, text, stamp, err, false);
}

bool DJApp::_setlist_written(const QString &fn, const std::string &text, const std::string &stamp,
                             const std::optional<QString> &err, bool automatic) {
    if (err) {
        // The flag stays set, so the next automatic save tries again. An autosave fails in
        // the middle of a heat: a box there would wait for an answer with the music
        // playing, so it stands in the header until a save works.
        if (automatic) {
            _set_warning(QStringLiteral("autosave"), WarningLevel::Warning,
                         T("autosave_failed") + display_name(QFileInfo(fn).fileName()), *err);
            if (*err != _autosave_error_printed) {
                qWarning("Autosave of %s failed: %s", qUtf8Printable(fn), qUtf8Printable(*err));
                _autosave_error_printed = *err;
            }
        } else {
            dialogs().error(this, T("error"), *err);
        }
        return false;
    }
    _clear_warning(QStringLiteral("autosave"));
    _autosave_error_printed.clear();
    // The list is bound and clean only while it holds what was written: edits made during
    // the write stay unsaved, and a list replaced meanwhile (a folder opened) is not this
    // file's.
    if (_setlist_text(stamp) == text) {
        _current_setlist = fn;
        _setlist_dirty = false;
        _show_setlist_name();
        _session_changed();
    }
    const QString saved_text = T("setlist_saved");
    const QString covered = lbl_status ? lbl_status->text() : QString();
    set_status(saved_text, QStringLiteral("GREEN"));
    // Gives way to the state the player is in by then; a state shown meanwhile (a fade
    // that began) stays.
    QTimer::singleShot(2500, this, [this, saved_text, covered] {
        if (lbl_status && lbl_status->text() == saved_text) _show_player_state(covered);
    });
    return true;
}

std::optional<QString> DJApp::_write_setlist(SetlistSave save) {
    if (!_setlist_writer) _setlist_writer = std::make_unique<SetlistWriter>();
    // Waited for with the timers, the engine's calls and the painting going on, so the tick,
    // the fades and the stage never stop for a slow disk; the DJ's input waits until it is done.
    struct Wait {
        QEventLoop loop;
        std::optional<QString> result;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    _setlist_saving = true;
    const QPointer<QObject> self(this);
    _setlist_writer->submit(std::move(save), [wait, self](std::optional<QString> result) {
        post_to_ui(self, [wait, result = std::move(result)] {
            wait->result = result;
            wait->done = true;
            wait->loop.quit();
        });
    });
    if (!wait->done) wait->loop.exec(QEventLoop::ExcludeUserInputEvents);
    _setlist_saving = false;
    return wait->result;
}

void DJApp::_export_setlist() {
    ensure_dirs();
    const QString chosen = dialogs().save_file(this, QStringLiteral("Export CSV"), home_path(LOG_DIR),
                                               QStringLiteral("CSV (*.csv);;All (*.*)"));
    if (chosen.isEmpty()) return;
    const QString fn = with_default_suffix(chosen, QStringLiteral(".csv"));
    if (auto err = write_whole_file(fn, setlist_csv(playlist, _dancers))) {
        dialogs().error(this, T("error"), *err);
        return;
    }
    dialogs().info(this, QStringLiteral("OK"), T("export_ok") + display_name(fn));
}

}  // namespace dj
