// The settings window's Playback tab: the behaviour switches, the countdown alert and the
// sleep timer. Apart so that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- Playback ----

void SettingsWindow::build_playback_tab() {
    QWidget *page = _tab(tabs, "param_playback");
    _section(page, T("behavior"));
    chk_auto_next = _chk(page, T("auto_next"), setting_bool(work_, "auto_next", false));
    chk_lock = _chk(page, T("lock_play"), setting_bool(work_, "lock_while_playing", false), T("lock_desc"));
    chk_show_bpm = _chk(page, T("show_bpm"), setting_bool(work_, "show_bpm", true));
    chk_show_cat = _chk(page, T("show_cat"), setting_bool(work_, "show_category", true));
    chk_show_notes = _chk(page, T("show_notes"), setting_bool(work_, "show_notes", true));
    chk_show_waveform = _chk(page, T("show_waveform"), setting_bool(work_, "show_waveform", true));
    chk_show_vu = _chk(page, QStringLiteral("📊  Afficher le VU-mètre"), setting_bool(work_, "show_vu", true));
    // Its text says the state, so it follows the box.
    const auto replay_gain_text = [](bool on) { return T("replay_gain") + QLatin1Char(' ') + T(on ? "on" : "off"); };
    const bool replay_gain = setting_bool(work_, "replay_gain", false);
    chk_replay_gain = _chk(page, replay_gain_text(replay_gain), replay_gain);
    connect(chk_replay_gain, &QCheckBox::toggled, chk_replay_gain,
            [box = chk_replay_gain, replay_gain_text](bool on) { box->setText(replay_gain_text(on)); });
    _section(page, T("countdown_alert"));
    sp_alert = spin_row(page, T("alert_when"), 28, 3, 30, "countdown_alert", 10, 5, 4, T("seconds"));
    _section(page, T("sleep_timer"));
    sp_sleep = spin_row(page, T("sleep_in"), 20, 0, 180, "sleep_timer_min", 0, 5, 4,
                        T("sleep_minutes") + QStringLiteral(" (0 = désactivé)"));
    lay(page)->addStretch(1);
}

}  // namespace dj
