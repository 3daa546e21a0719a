// The settings window's side of the main window: opening it and adopting what it saved.
#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/dj_app.h"
#include "ui/settings_window.h"
#include "ui/widgets.h"

#include <QLabel>

#include <tuple>

namespace dj {

void DJApp::_connect_settings() {
    if (_settings_connected) return;
    _settings_connected = true;
    if (btn_settings) connect(btn_settings, &QPushButton::clicked, this, [this] { _open_settings(); });
}

SettingsWindow *DJApp::_open_settings() {
    // One at a time: a second click brings the open window forward.
    if (_settings_win && _settings_win->isVisible()) {
        _settings_win->raise();
        _settings_win->activateWindow();
        return _settings_win;
    }
    SettingsWindow::Services services = SettingsWindow::default_services();
    if (settings_list_devices) services.list_devices = settings_list_devices;
    if (settings_open_url) services.open_url = settings_open_url;
    QPointer<DJApp> self(this);
    _settings_win = new SettingsWindow(this, cfg, [self](const Config &c) {
        if (self) self->_apply_settings(c);
    }, std::move(services));
    ui::show_over_parent(_settings_win);
    _settings_win->activateWindow();
    return _settings_win;
}

void DJApp::_apply_settings(const Config &new_cfg) {
    if (!new_cfg.is_object()) return;
    // Compared as the engine reads them, so a key merely written out by the window (a
    // fallback taking the place of a missing or hand-mangled value) re-opens nothing.
    const auto device_settings = [](const Config &c) {
        return std::tuple(cfg_int(c, "sample_rate", 8000, 384000), cfg_int(c, "buffer_size", 16, 65536),
                          cfg_str(c, "sound_device"));
    };
    const bool reopen = device_settings(cfg) != device_settings(new_cfg);
    const bool replay_gain_changed = cfg_bool(cfg, "replay_gain") != cfg_bool(new_cfg, "replay_gain");

    cfg = new_cfg;
    save_config(cfg);
    const auto text_or = [this](const char *key, const char *fallback) {
        const auto it = cfg.find(key);
        return it != cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString::fromLatin1(fallback);
    };
    set_lang(text_or("language", "fr"));
    apply_theme(text_or("theme", "dark_purple"));
    if (lbl_ev_name) lbl_ev_name->setText(text_or("event_name", ""));

    if (reopen && engine) {
        // The device is closed under the track: the window shows it stopped (and the history
        // records it) before the engine goes, so no fade's clean-up lands afterwards.
        if (engine->is_active() || _fading) _stop();
        if (engine->reinit(cfg))
            dialogs().info(this, QStringLiteral("Audio"), T("reinit_ok"));
        else
            dialogs().error(this, QStringLiteral("Audio"), T("reinit_err"));
    }
    // Switched on: the playlist is measured from now; off: measuring stops. Either way the
    // track playing keeps its level until the next play.
    if (replay_gain_changed) _schedule_loudness();
    _bind_hotkeys();
    _init_sleep_timer();
    // The window offers 0 as "off": saving it switches off a countdown armed before, so
    // the music is not stopped later by a timer the DJ believes gone.
    if (cfg_int(cfg, "sleep_timer_min", SLEEP_MINUTES_MIN, SLEEP_MINUTES_MAX) <= 0 && _sleep_end) {
        _sleep_end.reset();
        if (lbl_sleep) lbl_sleep->clear();
    }
}

}  // namespace dj
