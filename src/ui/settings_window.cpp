// The settings window's frame, its building blocks, the Event, Audio and Playback tabs,
// Save and Reset. The other four tabs are in settings_tabs.cpp.
#include "ui/settings_window.h"

#include "audio/audio_system.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/hotkeys.h"
#include "ui/input_grab.h"
#include "ui/settings_window_parts.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace dj {

namespace settings_parts {

int chars_wide(const QFont &font, int n) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * n; }

QVBoxLayout *lay(QWidget *page) { return static_cast<QVBoxLayout *>(page->layout()); }

QHBoxLayout *row(QWidget *page, int l, int t, int r, int b) {
    auto *h = new QHBoxLayout;
    h->setContentsMargins(l, t, r, b);
    h->setSpacing(0);
    lay(page)->addLayout(h);
    return h;
}

QLabel *row_label(QWidget *page, const QString &text, int chars) {
    auto *l = ui::label(page, text, FS(), C("TEXT2"), C("BG3"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setFixedWidth(chars_wide(FS(), chars));
    return l;
}

QString field_style() {
    return QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %1;selection-background-color:%3;"
                          "selection-color:#fff;}")
        .arg(C("BG4"), C("TEXT"), C("ACCENT"));
}

QLineEdit *text_field(QWidget *page, const QString &text, int chars, const QFont &font) {
    auto *e = new QLineEdit(text, page);
    e->setFont(font);
    e->setFrame(false);
    e->setStyleSheet(field_style());
    e->setFixedWidth(chars_wide(font, chars) + 8);
    return e;
}

}  // namespace settings_parts

using namespace settings_parts;

// ---- TextSpinBox ----

TextSpinBox::TextSpinBox(int lo, int hi, QWidget *parent) : QAbstractSpinBox(parent), lo_(lo), hi_(hi) {
    setFont(FM());
    setStyleSheet(ui::spin_style());
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
}

QString TextSpinBox::text_value() const { return lineEdit()->text(); }

void TextSpinBox::set_text_value(const QString &text) {
    lineEdit()->setText(text);
    update();
}

void TextSpinBox::clamp_typed() {
    const std::optional<int> now = parse_whole_number(text_value());
    if (now && (*now < lo_ || *now > hi_)) set_text_value(QString::number(std::clamp(*now, lo_, hi_)));
}

void TextSpinBox::focusOutEvent(QFocusEvent *e) {
    clamp_typed();
    QAbstractSpinBox::focusOutEvent(e);
}

void TextSpinBox::stepBy(int steps) {
    // From a text that is no number the arrows start at the nearer bound's side: the low bound.
    const std::optional<int> now = parse_whole_number(text_value());
    const long long base = now ? std::clamp<long long>(*now, lo_, hi_) : lo_;
    const long long next = now ? std::clamp<long long>(base + steps, lo_, hi_) : base;
    set_text_value(QString::number(next));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled TextSpinBox::stepEnabled() const {
    const std::optional<int> now = parse_whole_number(text_value());
    if (!now) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (*now < hi_) e |= StepUpEnabled;
    if (*now > lo_) e |= StepDownEnabled;
    return e;
}

void TextSpinBox::paintEvent(QPaintEvent *e) {
    QAbstractSpinBox::paintEvent(e);
    // A styled spin box loses its arrows; draw them, dimmed where they cannot step.
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const StepEnabled can = stepEnabled();
    for (const auto sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRectF r = style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, this);
        if (r.isEmpty()) continue;
        const bool enabled = can & (sc == QStyle::SC_SpinBoxUp ? StepUpEnabled : StepDownEnabled);
        p.setBrush(QColor(enabled ? C("TEXT2") : C("TEXT3")));
        const QPointF c = r.center();
        const double w = std::min(4.0, r.width() / 3.0), h = std::min(3.0, r.height() / 3.0);
        QPolygonF tri;
        if (sc == QStyle::SC_SpinBoxUp)
            tri << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x() + w, c.y() + h / 2) << QPointF(c.x(), c.y() - h / 2);
        else
            tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2) << QPointF(c.x(), c.y() + h / 2);
        p.drawPolygon(tri);
    }
}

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

// One small pool for the device lists of every settings window: a slow `aplay` never
// piles up threads, however often the window is opened.
QThreadPool &device_pool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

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

// ---- building blocks ----

QWidget *SettingsWindow::_tab(QTabWidget *pane, const char *key) {
    // Each page scrolls, so a screen shorter than the window still reaches every control.
    auto *area = new QScrollArea(pane);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#settingsPage{background-color:%1;}").arg(C("BG3")));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(0);
    area->setWidget(page);
    area->setStyleSheet(QStringLiteral("QScrollArea{background-color:%1;border:none;}").arg(C("BG3")));
    pane->addTab(area, T(key));
    return page;
}

void SettingsWindow::_section(QWidget *page, const QString &text) {
    auto *v = lay(page);
    auto *h = row(page, 10, 10, 10, 2);
    auto *l = ui::label(page, text, font_of(QStringLiteral("Helvetica"), 8, true), C("TEXT3"), C("BG3"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->addWidget(l);
    h->addStretch(1);
    auto *r = new QHBoxLayout;
    r->setContentsMargins(10, 0, 10, 0);
    r->addWidget(ui::rule(page, C("BORDER"), 1, Qt::Horizontal));
    v->addLayout(r);
}

namespace {

QString check_style(const char *cls) {
    return QStringLiteral("%1{color:%2;background-color:%3;spacing:6px;}"
                          "%1::indicator{width:13px;height:13px;border:1px solid %4;background-color:%5;}"
                          "%1::indicator:checked{background-color:%6;border:1px solid %6;}")
        .arg(QLatin1String(cls), C("TEXT"), C("BG3"), C("BORDER"), C("BG4"), C("ACCENT"));
}

}  // namespace

QCheckBox *SettingsWindow::_chk(QWidget *page, const QString &text, bool value, const QString &desc) {
    auto *h = row(page, 20, 1, 20, 1);
    auto *c = new QCheckBox(text, page);
    c->setFont(FS());
    c->setStyleSheet(check_style("QCheckBox"));
    c->setChecked(value);
    h->addWidget(c);
    h->addStretch(1);
    if (!desc.isEmpty()) {
        auto *d = row(page, 28, 0, 28, 1);
        auto *l = ui::label(page, QStringLiteral("  ↳ ") + desc, FSMALL(), C("TEXT3"), C("BG3"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        d->addWidget(l);
        d->addStretch(1);
    }
    return c;
}

QLabel *SettingsWindow::_note(QWidget *page, const QString &text) {
    auto *h = row(page, 14, 3, 14, 3);
    auto *l = ui::label(page, text, FSMALL(), C("TEXT3"), C("BG3"));
    l->setWordWrap(true);
    l->setMaximumWidth(600);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without an alignment the row hands the label its whole width (up to 600 px), so the
    // height it is given is the height of the lines it really wraps into.
    h->addWidget(l, 1);
    h->addStretch(0);
    return l;
}

QRadioButton *SettingsWindow::radio(QVBoxLayout *into, QButtonGroup *group, const QString &text, QString &holder,
                                    const QString &value, int vmargin, const QFont &font, int side) {
    auto *h = new QHBoxLayout;
    h->setContentsMargins(side, vmargin, side, vmargin);
    into->addLayout(h);
    auto *b = new QRadioButton(text, into->parentWidget());
    b->setFont(font);
    b->setStyleSheet(check_style("QRadioButton").replace(QStringLiteral("::indicator{"),
                                                          QStringLiteral("::indicator{border-radius:7px;")));
    // The group keeps one button at most; a stored value that no button offers leaves
    // them all clear, and the holder keeps that value for Save.
    group->addButton(b);
    b->setChecked(holder == value);
    connect(b, &QRadioButton::toggled, this, [&holder, value](bool on) {
        if (on) holder = value;
    });
    h->addWidget(b);
    h->addStretch(1);
    return b;
}

TextSpinBox *SettingsWindow::spin_row(QWidget *page, const QString &label, int label_chars, int lo, int hi,
                                      const char *key, int fallback, int field_chars, int vmargin,
                                      const QString &after) {
    auto *h = row(page, 10, vmargin, 10, vmargin);
    h->addSpacing(8);
    h->addWidget(row_label(page, label, label_chars));
    auto *sp = new TextSpinBox(lo, hi, page);
    sp->set_text_value(setting_number_text(work_, key, fallback));
    sp->setFixedWidth(chars_wide(FM(), field_chars) + 28);
    h->addWidget(sp);
    if (!after.isEmpty()) {
        h->addSpacing(6);
        h->addWidget(ui::label(page, after, FS(), C("TEXT2"), C("BG3")));
    }
    h->addStretch(1);
    return sp;
}

QComboBox *SettingsWindow::number_combo(QWidget *page, const QList<int> &choices, const char *key, int fallback) {
    auto *c = new QComboBox(page);
    c->setEditable(false);
    c->setFont(FM());
    c->setStyleSheet(ui::combo_style());
    for (int v : choices) c->addItem(QString::number(v));
    // A stored value that is not a choice is offered as it is, so an untouched list keeps it.
    const QString shown = setting_number_text(work_, key, fallback);
    if (c->findText(shown) < 0) c->addItem(shown);
    c->setCurrentIndex(c->findText(shown));
    return c;
}

// ---- Event, Audio and Playback ----

void SettingsWindow::build_event_tab() {
    QWidget *page = _tab(tabs, "param_event");
    _section(page, QStringLiteral("INFORMATIONS"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("event_name"), 26));
        e_event_name = text_field(page, setting_text(work_, "event_name", QString()), 28, FM());
        h->addWidget(e_event_name);
        h->addStretch(1);
    }
    _section(page, QStringLiteral("TIMER"));
    sp_event_dur = spin_row(page, T("event_dur"), 26, 10, 600, "event_duration", 180, 6, 3);
    _section(page, QStringLiteral("LANGUE / LANGUAGE / SPRACHE"));
    language_ = setting_text(work_, "language", QStringLiteral("fr"));
    const std::pair<const char *, const char *> langs[] = {
        {"fr", "🇫🇷  Français"}, {"en", "🇬🇧  English"}, {"de", "🇩🇪  Deutsch"}};
    auto *group = new QButtonGroup(this);
    for (const auto &[code, text] : langs)
        rb_lang.emplace_back(QString::fromLatin1(code), radio(lay(page), group, QString::fromUtf8(text), language_,
                                                              QString::fromLatin1(code), 2, FS(), 20));
    _note(page, QStringLiteral("⚠ La langue s'applique au prochain démarrage / Language applies on next launch."));
    _section(page, QStringLiteral("LOGGING"));
    chk_auto_log = _chk(page, T("auto_log"), setting_bool(work_, "auto_log", true));
    lay(page)->addStretch(1);
}

void SettingsWindow::build_audio_tab() {
    QWidget *page = _tab(tabs, "param_audio");
    _section(page, T("sound_device"));
    device_ = setting_text(work_, "sound_device", QStringLiteral("default"));
    device_group_ = new QButtonGroup(this);
    device_box_ = new QVBoxLayout;
    device_box_->setContentsMargins(0, 0, 0, 0);
    device_box_->setSpacing(0);
    lay(page)->addLayout(device_box_);
    // The names every machine has, until the full list comes back from its worker.
    _fill_devices(fixed_sound_devices());
    devices_listed_ = false;

    _section(page, T("audio_quality"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("freq") + QStringLiteral(" :"), 30));
        cmb_rate = number_combo(page, {22050, 44100, 48000, 96000}, "sample_rate", 44100);
        h->addWidget(cmb_rate);
        h->addStretch(1);
    }
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T("buffer") + QStringLiteral(" :"), 30));
        cmb_buffer = number_combo(page, {512, 1024, 2048, 4096, 8192}, "buffer_size", 4096);
        h->addWidget(cmb_buffer);
        h->addStretch(1);
    }
    _note(page, T("audio_warn"));
    lay(page)->addStretch(1);
}

void SettingsWindow::_fill_devices(const QStringList &names, const QStringList &outputs) {
    devices_listed_ = true;
    for (auto &[name, b] : rb_devices) delete b;
    rb_devices.clear();
    qDeleteAll(lbl_device_marks);
    lbl_device_marks.clear();
    // Each row is a layout of its own; its button went above.
    while (QLayoutItem *item = device_box_->takeAt(0)) delete item;
    for (const QString &name : names) {
        QRadioButton *b = radio(device_box_, device_group_, name, device_, name, 1, FS(), 20);
        rb_devices.emplace_back(name, b);
        // The nine fixed names all play through the default output; a name the system
        // lists as an output is one the sound really goes to.
        if (outputs.contains(name) && !fixed_sound_devices().contains(name)) {
            auto *mark = ui::label(device_box_->parentWidget(), QStringLiteral("● ") + T("device_real"), FSMALL(),
                                   C("GREEN"), C("BG3"));
            auto *h = static_cast<QHBoxLayout *>(device_box_->itemAt(device_box_->count() - 1)->layout());
            h->insertWidget(1, mark);
            h->insertSpacing(1, 8);
            lbl_device_marks.push_back(mark);
        }
    }
}

void SettingsWindow::start_device_listing() {
    if (!services_.list_devices) return;
    QPointer<SettingsWindow> self(this);
    auto list = services_.list_devices;
    auto outputs_of = services_.list_outputs;
    device_pool().start([self, list, outputs_of] {
        const QStringList names = list();
        const QStringList outputs = outputs_of ? outputs_of() : QStringList();
        // Back on the UI thread, and only while the window still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, names, outputs] {
                if (self) self->_fill_devices(names, outputs);
            },
            Qt::QueuedConnection);
    });
}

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

void SettingsWindow::_save() {
    const std::optional<Config> out = _collect();
    if (!out) return;
    save_config(*out);
    // The window goes whatever the main window does with the record (a message box included).
    QPointer<SettingsWindow> self(this);
    if (on_save_) on_save_(*out);
    if (self) close();
}

void SettingsWindow::_reset() {
    if (!dialogs().ask_yes_no(this, T("settings_reset_title"), T("settings_reset_msg"))) return;
    save_config(DEFAULT_CFG);
    QPointer<SettingsWindow> self(this);
    if (on_save_) on_save_(Config(DEFAULT_CFG));
    if (self) close();
}

}  // namespace dj
