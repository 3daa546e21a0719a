// The settings window's side of the main window: opening it and adopting what it saved.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "audio/audio_system.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/settings_window.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QLabel>

#include <utility>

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
    services.write_config = [self](const Config &record) {
        return self ? self->_write_cfg_now(record) : save_config(record);
    };
    _settings_win = new SettingsWindow(this, cfg, [self](const Config &c) {
        if (self) self->_apply_settings(c);
    }, std::move(services));
    ui::show_over_parent(_settings_win);
    _settings_win->activateWindow();
    return _settings_win;
}

void DJApp::_show_device_warning() {
    const QString key = QStringLiteral("device");
    const std::optional<QString> refused = engine ? engine->refused_device() : std::nullopt;
    if (!refused || !engine->ready()) {
        _clear_warning(key);
        return;
    }
    QString reason = engine->refused_reason();
    if (!reason.isEmpty()) reason += QStringLiteral("\n");
    _set_warning(key, WarningLevel::Warning, T("warn_device").arg(*refused), reason + T("device_retry").arg(*refused));
}

void DJApp::_apply_settings(const Config &new_cfg) {
    if (!new_cfg.is_object()) return;
    // Compared as the engine reads them, so a key merely written out by the window (a
    // fallback taking the place of a missing or hand-mangled value) re-opens nothing.
    const auto mixer_settings = [](const Config &c) {
        return std::pair(cfg_int(c, "sample_rate", 8000, 384000), cfg_int(c, "buffer_size", 16, 65536));
    };
    bool reopen = mixer_settings(cfg) != mixer_settings(new_cfg);
    // Another device choice re-opens only when it leads to another output: the nine fixed
    // names, "default" and a device not plugged in all play through the default output.
    const QString device = cfg_str(new_cfg, "sound_device");
    if (!reopen && engine && device != cfg_str(cfg, "sound_device"))
        reopen = !engine->ready() || device_to_open(device, system_output_devices()) != engine->output_device();
    const bool replay_gain_changed = cfg_bool(cfg, "replay_gain") != cfg_bool(new_cfg, "replay_gain");

    cfg = new_cfg;
    _save_cfg();
    const auto text_or = [this](const char *key, const char *fallback) {
        const auto it = cfg.find(key);
        return it != cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString::fromLatin1(fallback);
    };
    set_lang(text_or("language", "fr"));
    apply_theme(text_or("theme", "dark_purple"));
    if (lbl_ev_name) lbl_ev_name->setText(text_or("event_name", ""));

    if (reopen && engine) {
        // The track in hand crosses to the new output where it stands, a fade going on
        // along its curve; the window's state stays as it is.
        const bool opened = engine->reopen(cfg);
        _show_device_warning();
        if (opened)
            dialogs().info(this, QStringLiteral("Audio"), T("reinit_ok"));
        else
            dialogs().error(this, QStringLiteral("Audio"), T("reinit_err"));
    } else if (engine) {
        engine->keep_config(cfg);
        _show_device_warning();
    }
    // A Reset gives the fade toggles their defaults, which the player now follows.
    _show_fade_toggles();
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
