// The settings window's frame: the window with its head, tab pane and footer buttons,
// the wheel guard, and Save, Reset and Cancel over the shared copy of the record. Each
// tab is built in its own settings_tab_*.cpp; the pieces they share are in settings_controls.cpp.
#include "ui/settings_window.h"

#include "audio/audio_system.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/hotkeys.h"
#include "ui/input_grab.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dj {

// ---- the window ----

namespace {

// Turning the wheel over a drop-down, spin box or slider that the DJ has not picked
// scrolls the page instead: passing over the sample rate on the way must not change it.
class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() != QEvent::Wheel) return false;
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->hasFocus()) return false;
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(p)) {
                QCoreApplication::sendEvent(area->verticalScrollBar(), e);
                break;
            }
        return true;
    }
};

}  // namespace

SettingsWindow::Services SettingsWindow::default_services() {
    Services s;
    s.list_devices = [] { return get_sound_devices(); };
    s.list_outputs = [] { return system_output_devices(); };
    s.open_url = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    s.backup_dir = home_path(BACKUP_DIR);
    return s;
}

SettingsWindow::SettingsWindow(QWidget *parent, const Config &cfg, std::function<void(const Config &)> on_save,
                               Services services)
    : QWidget(parent), work_(cfg.is_object() ? cfg : Config(DEFAULT_CFG)), on_save_(std::move(on_save)),
      services_(std::move(services)) {
    // A dialog of the main window, kept above it; the input grab makes it the only window
    // that takes input while it is open.
    setWindowFlags(Qt::Dialog);
    ui::set_window_role(this, QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("settingsWindow"));
    setStyleSheet(QStringLiteral("#settingsWindow{background-color:%1;}").arg(C("BG")));
    setWindowTitle(T("param_title") + QStringLiteral(" — DJ Tavrel Player"));
    // Escape closes as Cancel does, like the window manager's close box.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    // The usual size where the screen's free area holds it; on a shorter screen as much as
    // fits (the tabs scroll), the window manager's frame taken off.
    QSize size(WIDTH, HEIGHT);
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize free = screen->availableGeometry().size() - QSize(16, 40);
        size = size.boundedTo(free).expandedTo(QSize(420, 360));
    }
    resize(size);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *head = ui::region(this, "settingsHead", C("BG2"));
    auto *head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(16, 10, 16, 10);
    head_row->addWidget(ui::label(head, T("param_title"), font_of(QStringLiteral("Helvetica"), 15, true), C("ACCENT2"),
                                  C("BG2")));
    head_row->addStretch(1);
    col->addWidget(head);
    col->addWidget(ui::rule(this, C("ACCENT"), 2, Qt::Horizontal));

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(false);
    tabs->setStyleSheet(QStringLiteral("QTabWidget::pane{background-color:%1;border:none;}"
                                       "QTabBar::tab{background-color:%2;color:%3;padding:5px 10px;border:none;}"
                                       "QTabBar::tab:selected{background-color:%4;color:#fff;}")
                            .arg(C("BG2"), C("BG3"), C("TEXT2"), C("ACCENT")));
    tabs->tabBar()->setFont(FS());
    auto *tabs_row = new QHBoxLayout;
    tabs_row->setContentsMargins(8, 6, 8, 6);
    tabs_row->addWidget(tabs);
    col->addLayout(tabs_row, 1);

    build_event_tab();
    build_audio_tab();
    build_playback_tab();
    build_fade_tab();
    build_hotkeys_tab();
    build_ui_tab();
    build_about_tab();

    auto *foot = ui::region(this, "settingsFoot", C("BG2"));
    auto *foot_row = new QHBoxLayout(foot);
    foot_row->setContentsMargins(10, 8, 10, 8);
    foot_row->setSpacing(0);
    btn_reset = make_btn(foot, T("reset"), [this] { _reset(); }, C("BG4"), C("ORANGE"), 12, 8);
    btn_cancel = make_btn(foot, T("cancel"), [this] { close(); }, C("BG4"), C("TEXT2"), 12, 8);
    btn_save = make_btn(foot, T("save"), [this] { _save(); }, C("GREEN"), QStringLiteral("#fff"), 20, 8);
    foot_row->addWidget(btn_reset);
    foot_row->addStretch(1);
    foot_row->addWidget(btn_cancel);
    foot_row->addSpacing(4);
    foot_row->addWidget(btn_save);
    col->addWidget(foot);

    // The wheel changes a control only once it has been clicked or tabbed into.
    auto *wheel_guard = new WheelGuard(this);
    const auto guard = [wheel_guard](QWidget *w) {
        w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(wheel_guard);
    };
    for (QComboBox *c : findChildren<QComboBox *>()) guard(c);
    for (QAbstractSpinBox *s : findChildren<QAbstractSpinBox *>()) guard(s);
    for (QAbstractSlider *s : findChildren<QAbstractSlider *>())
        if (!qobject_cast<QScrollBar *>(s)) guard(s);

    grab = new InputGrab(this, GRAB_DELAY_MS);
    start_device_listing();
}

// ---- Save and Reset ----

std::optional<Config> SettingsWindow::_collect() {
    // Every value is read first; one spin box without a number and nothing is stored.
    const std::pair<TextSpinBox *, const char *> spins[] = {
        {sp_event_dur, "event_duration"}, {sp_alert, "countdown_alert"}, {sp_sleep, "sleep_timer_min"}};
    std::vector<std::pair<const char *, int>> numbers;
    for (const auto &[sp, key] : spins) {
        sp->clamp_typed();
        const std::optional<int> n = parse_whole_number(sp->text_value());
        if (!n) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(sp)) tabs->setCurrentIndex(i);
            sp->setFocus(Qt::OtherFocusReason);
            sp->selectAll();
            return std::nullopt;
        }
        numbers.emplace_back(key, *n);
    }
    const std::optional<int> rate = parse_whole_number(cmb_rate->currentText());
    const std::optional<int> buffer = parse_whole_number(cmb_buffer->currentText());
    if (!rate || !buffer) return std::nullopt;

    // A shortcut that would not act, or would take another's key, is refused here rather
    // than found missing in the middle of a heat.
    std::array<QString, 9> names;
    for (size_t i = 0; i < names.size(); ++i) names[i] = e_hotkeys[i].second->text();
    const std::array<HotkeyCheck, 9> checks = check_hotkeys(names);
    QStringList refused;
    KeyCaptureField *first = nullptr;
    for (size_t i = 0; i < checks.size(); ++i) {
        KeyCaptureField *field = e_hotkeys[i].second;
        const bool bad = checks[i].problem.has_value();
        field->setProperty("refused", bad);
        field->setStyleSheet(bad ? hotkey_refused_style_ : hotkey_style_);
        if (!bad) continue;
        refused << hotkey_problem_text(checks, i);
        if (!first) first = field;
    }
    if (first) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(first)) tabs->setCurrentIndex(i);
        first->setFocus(Qt::OtherFocusReason);
        dialogs().error(this, T("hk_refused_title"), T("hk_refused_msg") + refused.join(QLatin1Char('\n')));
        return std::nullopt;
    }

    Config out = work_;
    out["event_name"] = e_event_name->text().toStdString();
    out["event_duration"] = numbers[0].second;
    out["language"] = language_.toStdString();
    out["auto_log"] = chk_auto_log->isChecked();
    out["sound_device"] = device_.toStdString();
    out["sample_rate"] = *rate;
    out["buffer_size"] = *buffer;
    out["auto_next"] = chk_auto_next->isChecked();
    out["lock_while_playing"] = chk_lock->isChecked();
    out["show_bpm"] = chk_show_bpm->isChecked();
    out["show_category"] = chk_show_cat->isChecked();
    out["show_notes"] = chk_show_notes->isChecked();
    out["show_waveform"] = chk_show_waveform->isChecked();
    out["show_vu"] = chk_show_vu->isChecked();
    out["replay_gain"] = chk_replay_gain->isChecked();
    out["countdown_alert"] = numbers[1].second;
    out["fade_curve"] = curve_.toStdString();
    out["theme"] = theme_.toStdString();
    set_cfg_path(out, "last_folder", e_folder->text());
    out["sleep_timer_min"] = numbers[2].second;
    const char *eq_keys[] = {"eq_bass", "eq_mid", "eq_treble"};
    for (int i = 0; i < 3; ++i) out[eq_keys[i]] = eq_sliders[size_t(i)]->value();
    for (const auto &[key, field] : e_hotkeys) out[key] = field->text().toStdString();
    return out;
}

bool SettingsWindow::hotkey_marked(size_t row) const {
    return row < e_hotkeys.size() && e_hotkeys[row].second->property("refused").toBool();
}

void SettingsWindow::write_record(const Config &record) {
    // A failure is for the main window to show when it adopts the record.
    if (services_.write_config) services_.write_config(record);
    else save_config(record);
}

void SettingsWindow::_save() {
    const std::optional<Config> out = _collect();
    if (!out) return;
    write_record(*out);
    // The window goes whatever the main window does with the record (a message box included).
    QPointer<SettingsWindow> self(this);
    if (on_save_) on_save_(*out);
    if (self) close();
}

void SettingsWindow::_reset() {
    if (!dialogs().ask_yes_no(this, T("settings_reset_title"), T("settings_reset_msg"), Answer::no)) return;
    write_record(DEFAULT_CFG);
    QPointer<SettingsWindow> self(this);
    if (on_save_) on_save_(Config(DEFAULT_CFG));
    if (self) close();
}

}  // namespace dj
