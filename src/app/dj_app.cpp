// Start-up and shut-down of the main window controller.
#include "app/dj_app.h"

#include "analysis/loudness_analyser.h"
#include "app/startup.h"
#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "audio/decoder.h"
#include "core/atomic_file.h"
#include "core/config_writer.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/daily_log.h"
#include "library/session.h"
#include "playback/mpris.h"
#include "playback/sleep_inhibitor.h"
#include "ui/canvases.h"
#include "ui/dialogs.h"
#include "ui/first_frame.h"
#include "ui/preflight_window.h"
#include "ui/scene_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>

namespace dj {

DJApp::DJApp() {
    cfg = load_config();
    _cfg_writer = std::make_unique<ConfigWriter>([this](const std::optional<QString> &failure) {
        _show_cfg_write(failure);
    });
    // A quit that closes no window (the session ending) still leaves the last values on disk.
    if (QCoreApplication *qapp = QCoreApplication::instance())
        connect(qapp, &QCoreApplication::aboutToQuit, this, [this] { _flush_cfg(); });
    // A missing key means French; a code the table lacks leaves the language as it is.
    const auto lang_it = cfg.find("language");
    if (lang_it == cfg.end())
        set_lang(QStringLiteral("fr"));
    else if (lang_it->is_string())
        set_lang(QString::fromStdString(lang_it->get<std::string>()));
    apply_theme(cfg_str(cfg, "theme"));
    ensure_dirs();
    _remove_write_leftovers();

    _use_flat_style();
    setWindowTitle(T("app_title"));
    setMinimumSize(MAIN_WINDOW_MIN_SIZE);
    _fit_to_screen();
    setStyleSheet(QStringLiteral("QMainWindow{background-color:%1;}").arg(C("BG")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CC("BG"));
    setPalette(pal);
    const QString icon = QDir(QCoreApplication::applicationDirPath()).filePath("logo_kestavo.ico");
    if (QFileInfo::exists(icon)) {
        QIcon ic(icon);
        if (!ic.isNull()) setWindowIcon(ic);
    }

    engine = std::make_unique<AudioEngine>(cfg);

    fade_target = cfg_double(cfg, "fade_target", 5.0, 24 * 3600.0);
    const QString last = cfg_path(cfg, "last_folder");
    if (!last.isEmpty()) current_folder = last;

    _build_ui();
    _apply_tree_style();
    _connect_playlist();
    _connect_playback();
    _connect_notes_and_history();
    _connect_setlist();
    _connect_scene();
    _connect_timers();
    _connect_settings();
    _connect_preflight();
    _bind_hotkeys();
    _show_device_warning();
    _init_sleep_timer();
    // The desktop's services (D-Bus, the X saver) and the decoder's libraries cost a start
    // tens of milliseconds that the first picture of the window need not wait for.
    after_first_frame(this, [this] { _start_after_first_frame(); });

    // A session the last run left behind is offered first; its answer decides the reload.
    if (!_offer_session_resume()) _schedule_last_folder();
    _check_deps();
    _start_tick();
}

void DJApp::_start_after_first_frame() {
    if (_started_after_first_frame) return;
    _started_after_first_frame = true;
    if (closed_) return;
    _start_keep_awake();
    _start_media_controls();
    // Loaded off this thread, so that the first decoded track does not wait for it.
    QThreadPool::globalInstance()->start([] { preload_decoder(); });
}

void DJApp::_remove_write_leftovers() {
    // What a kill in the middle of a write left: never the file itself, only our temporary.
    for (const char *dir : {SETLIST_DIR, LOG_DIR, BACKUP_DIR}) remove_stale_temporaries_in(home_path(dir));
    remove_stale_temporary(home_path(CONFIG_FILE));
    remove_stale_temporary(home_path(SESSION_FILE));
}

void DJApp::_schedule_last_folder() {
    if (current_folder && path_is_dir(*current_folder)) {
        const QString folder = *current_folder;
        QTimer::singleShot(300, this, [this, folder] { _load_folder(folder); });
    }
}

DJApp::~DJApp() {
    // Torn down without a close (never by a crash): still an orderly end.
    if (!closed_) _session_write_final();
    // The engine goes first so that no fade thread can call back into a half-destroyed window.
    if (engine) engine->stop();
    engine.reset();
    _stop_loudness();
    // Hiding the window in the base class's destructor still reaches the progress canvas
    // (a drag it loses, the pointer leaving), whose handlers would then read members
    // already destroyed.
    if (prog_cv) prog_cv->disconnect(this);
    // A record still waiting is written before the window goes; nothing is shown any more.
    _cfg_writer.reset();
}

void DJApp::_save_cfg() {
    if (_cfg_writer) _cfg_writer->submit(cfg);
    else _write_cfg_now(cfg);
}

bool DJApp::_save_cfg_now() { return !_write_cfg_now(cfg).has_value(); }

std::optional<QString> DJApp::_write_cfg_now(const Config &record) {
    if (_cfg_writer) return _cfg_writer->write_now(record);
    const std::optional<QString> failed = save_config(record);
    _show_cfg_write(failed);
    return failed;
}

void DJApp::_flush_cfg() {
    if (_cfg_writer) _cfg_writer->flush();
}

void DJApp::_show_cfg_write(const std::optional<QString> &failure) {
    const QString key = QStringLiteral("config_write");
    if (!failure) {
        _clear_warning(key);
        return;
    }
    _set_warning(key, WarningLevel::Warning, T("warn_config_write"),
                 T("config_write_reason").arg(QDir::toNativeSeparators(config_path()), *failure));
}

void DJApp::_check_deps() {
    const QString text = deps_warning_text(build_platform(), components());
    if (text.isEmpty()) return;
    dialogs().warning(this, T("deps_missing"), text);
}

void DJApp::set_status(const QString &text, const QString &color_role) {
    if (!lbl_status) return;
    lbl_status->setText(text);
    lbl_status->setStyleSheet(QStringLiteral("color:%1;background-color:%2;").arg(C(color_role), C("BG2")));
}

void DJApp::closeEvent(QCloseEvent *e) {
    if (on_close())
        e->accept();
    else
        e->ignore();
}

bool DJApp::on_close() {
    if (closed_) return true;
    // Asked, and saved, while everything still runs: until the close is certain the tick,
    // the stage, the hotkeys and the music go on, and a cancelled or failed save keeps
    // the window open as it was.
    if (_setlist_dirty) {
        const Question q{T("unsaved_setlist"), T("unsaved_msg"), Question::Buttons::yes_no_cancel, Answer::yes,
                         Answer::cancel};
        switch (dialogs().ask(this, q)) {
        case Answer::cancel:
            return false;
        case Answer::yes:
            if (!_save_setlist()) return false;
            break;
        case Answer::no:
            break;
        }
    }
    closed_ = true;
    _stop_keep_awake();
    _stop_media_controls();
    if (tick_timer) tick_timer->stop();
    // The stage display goes with the main window rather than stay as a black screen.
    if (_scene_win) _scene_win->close();
    // A running pre-event check may be opening a file through the mixer, which closes below.
    delete _preflight_win.data();
    if (vol_var) cfg["volume"] = vol_value();
    if (fade_dur_var) cfg["fade_duration"] = fade_dur_value();
    // Written at once, in place of whatever the writer still held.
    _save_cfg_now();
    if (engine) {
        engine->stop();
        engine->close();
    }
    _stop_loudness();
    _session_write_final();
    return true;
}

}  // namespace dj
