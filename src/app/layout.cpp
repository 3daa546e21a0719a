// The main window's skeleton: header bar, accent line, toolbar, body (track panel,
// separator, control panel) and footer bar. Building only: every control calls an
// operation defined with its topic, and the texts other operations rewrite are members.
#include "app/dj_app.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "library/dances.h"
#include "ui/flow_layout.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

// Where a window whose outer size is `outer` goes in `area`: centred along a side with room
// to spare, against the top or left edge where there is none, so its title bar stays on the screen.
QPoint centred_in(QRect area, QSize outer) {
    return {area.x() + std::max(0, (area.width() - outer.width()) / 2),
            area.y() + std::max(0, (area.height() - outer.height()) / 2)};
}

// Decorations are only known once the window is shown: then the window is made small enough
// for its frame to fit the screen's free area, and moved inside it. Only for the first few
// seconds, and only while the window keeps the size it opened at.
class ScreenFit : public QObject {
public:
    ScreenFit(QWidget *window, QSize opened) : QObject(window), w_(window), size_(opened) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o != w_ || done_) return false;
        switch (e->type()) {
        case QEvent::Show:
            if (!clock_.isValid()) clock_.start();
            QTimer::singleShot(0, this, [this] { fit(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (clock_.isValid()) fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit() {
        if (done_) return;
        // Someone chose another size (or state), or the window has long settled: it is theirs.
        if (clock_.hasExpired(5000) || w_->size() != size_ ||
            (w_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
            done_ = true;
            w_->removeEventFilter(this);
            deleteLater();
            return;
        }
        QScreen *s = w_->screen();
        if (!s) return;
        const QRect area = s->availableGeometry();
        const QRect outer = w_->frameGeometry(), inner = w_->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        const QSize want = initial_window_size(area.size(), frame);
        if (want.width() < size_.width() || want.height() < size_.height()) {
            size_ = size_.boundedTo(want);
            w_->resize(size_);
        }
        const QSize outer_size = size_.grownBy(frame);
        if (!area.contains(QRect(outer.topLeft(), outer_size))) w_->move(centred_in(area, outer_size));
    }

    QWidget *w_;
    QSize size_;
    QElapsedTimer clock_;
    bool done_ = false;
};

// Texts of the two fade toggles as they start from the configuration record.
QString fade_in_start_text(double secs) {
    if (secs > 0) return QStringLiteral("Fade-In: %1s").arg(std::nearbyint(secs), 0, 'f', 0);
    return QStringLiteral("Fade-In: OFF");
}

}  // namespace

ClickLabel *DJApp::_event_timer_click() const { return qobject_cast<ClickLabel *>(lbl_event_timer); }
ClickLabel *DJApp::_watchdog_click() const { return qobject_cast<ClickLabel *>(lbl_watchdog); }

void DJApp::_fit_to_screen() {
    QScreen *s = screen();
    const QRect area = s ? s->availableGeometry() : QRect();
    const QSize size = initial_window_size(area.size());
    resize(size);
    // A window manager may leave a window that only just fits partly off the screen.
    if (area.isValid() && size != MAIN_WINDOW_SIZE) move(centred_in(area, size));
    new ScreenFit(this, size);
}

void DJApp::_build_ui() {
    auto *central = ui::region(this, "central", C("BG"));
    _root_layout = new QVBoxLayout(central);
    _root_layout->setContentsMargins(0, 0, 0, 0);
    _root_layout->setSpacing(0);
    setCentralWidget(central);

    _build_header();
    _root_layout->addWidget(ui::rule(central, C("ACCENT"), 2, Qt::Horizontal));
    _build_toolbar();

    auto *body = ui::region(central, "body", C("BG"));
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _root_layout->addWidget(body, 1);
    _build_left(body);
    row->addWidget(ui::rule(body, C("BORDER"), 2, Qt::Vertical));
    _build_right(body);

    _build_footer();
}

void DJApp::_build_header() {
    auto *bar = ui::region(centralWidget(), "header", C("BG2"));
    _root_layout->addWidget(bar);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 8, 6);
    row->setSpacing(0);

    // 1: logo, or nothing when it cannot be decoded.
    _logo_img = load_logo(62);
    if (!_logo_img.isNull()) row->addSpacing(10);
    if (!_logo_img.isNull()) {
        lbl_logo = new QLabel(bar);
        lbl_logo->setPixmap(_logo_img);
        lbl_logo->setFixedSize(62, 62);
        lbl_logo->setAccessibleName(QStringLiteral("DJ Tavrel"));
        lbl_logo->setStyleSheet(ui::colors(QString(), C("BG2")));
        row->addWidget(lbl_logo, 0, Qt::AlignVCenter);
    }

    // 2: product and event name.
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    names->setContentsMargins(8, 0, 8, 0);
    names->addStretch(1);
    QLabel *product = ui::label(bar, QStringLiteral("DJ Tavrel"), font_of("Helvetica", 16, true), C("TEXT"), C("BG2"));
    product->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    names->addWidget(product);
    lbl_ev_name = ui::label(bar, cfg_str(cfg, "event_name"), FS(), C("ACCENT2"), C("BG2"), ui::Live);
    lbl_ev_name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    names->addWidget(lbl_ev_name);
    names->addStretch(1);
    row->addLayout(names);

    // 3: event timer, its hint and the sleep countdown, centred in the spare width.
    auto *mid = new QVBoxLayout;
    mid->setSpacing(0);
    mid->addStretch(1);
    auto *timer = new ClickLabel(bar);
    ui::style_label(timer, T("event_timer"), font_of("Courier", 24, true), C("TEXT3"), C("BG2"), ui::Live);
    timer->setCursor(Qt::PointingHandCursor);
    lbl_event_timer = timer;
    mid->addWidget(timer, 0, Qt::AlignHCenter);
    mid->addWidget(ui::label(bar, T("timer_hint"), FSMALL(), C("TEXT3"), C("BG2")), 0, Qt::AlignHCenter);
    lbl_sleep = ui::label(bar, QString(), FSMALL(), C("ORANGE"), C("BG2"), ui::Live);
    mid->addWidget(lbl_sleep, 0, Qt::AlignHCenter);
    mid->addStretch(1);
    row->addLayout(mid, 1);

    // 4: from the left, lasting warnings, watchdog, status, history, Stage, settings.
    warn_box = new QWidget(bar);
    warn_box->setObjectName(QStringLiteral("warnings"));
    auto *warn_row = new QHBoxLayout(warn_box);
    warn_row->setContentsMargins(0, 0, 10, 0);
    warn_row->setSpacing(8);
    warn_box->hide();
    row->addWidget(warn_box, 0, Qt::AlignVCenter);
    auto *wd = new ClickLabel(bar);
    ui::style_label(wd, QStringLiteral("🔒"), FSMALL(), C("GREEN"), C("BG2"), ui::Live);
    wd->setCursor(Qt::PointingHandCursor);
    lbl_watchdog = wd;
    row->addWidget(wd, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    lbl_status = ui::label(bar, T("ready"), FM(), C("TEXT3"), C("BG2"), ui::Live);
    row->addWidget(lbl_status, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    btn_history = make_btn(bar, T("history"), {}, C("BG3"), C("TEXT2"), 8, 5, FS());
    row->addWidget(btn_history, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    btn_scene = make_btn(bar, T("scene_mode"), {}, C("ACCENT"), QStringLiteral("#fff"), 9, 5, FS());
    row->addWidget(btn_scene, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    btn_settings = make_btn(bar, QStringLiteral("⚙"), {}, C("BG3"), C("TEXT2"), 10, 5, FM());
    btn_settings->setAccessibleName(QStringLiteral("⚙"));
    btn_settings->setToolTip(T("param_title"));
    row->addWidget(btn_settings, 0, Qt::AlignVCenter);
}

void DJApp::_build_toolbar() {
    auto *bar = ui::region(centralWidget(), "toolbar", C("BG3"));
    _root_layout->addWidget(bar);
    // Its height follows its width (one row or two); the body alone takes spare height.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A window too narrow for both groups side by side puts the right one on a second row,
    // rather than cut the texts of any button.
    auto *edges = new EdgeGroupsLayout(bar, 4, 8);
    edges->setContentsMargins(10, 4, 8, 4);
    const QString bg = C("BG3");

    auto *left_group = new QWidget(bar);
    auto *row = new QHBoxLayout(left_group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(ui::label(bar, T("setlist"), font_of("Helvetica", 8, true), C("TEXT3"), bg));
    row->addSpacing(4);
    auto tool = [&](const char *key) {
        ThemedButton *b = make_btn(bar, T(key), {}, C("BG4"), C("TEXT2"), 8, 3, FS());
        row->addWidget(b);
        row->addSpacing(2);
        return b;
    };
    btn_sl_load = tool("sl_load");
    btn_sl_save = tool("sl_save");
    btn_sl_save_as = tool("sl_save_as");
    btn_sl_export = tool("sl_export");
    row->addSpacing(6);
    lbl_sl_name = ui::label(bar, T("sl_new_name"), FS(), C("ACCENT2"), bg, ui::Live);
    // A narrow window takes its width from the setlist name before squeezing any button.
    lbl_sl_name->setMinimumWidth(1);
    row->addWidget(lbl_sl_name);
    row->addSpacing(16);
    row->addWidget(ui::rule(bar, C("BORDER"), 1, Qt::Vertical));
    row->addSpacing(12);
    lbl_ab = ui::label(bar, QStringLiteral("A-B: —"), FSMALL(), C("TEXT3"), bg, ui::Live);
    // Room for both marks from the start, so Set A, Set B and the loop button stay where
    // the DJ aims while the label fills in.
    lbl_ab->setMinimumWidth(lbl_ab->fontMetrics().horizontalAdvance(QStringLiteral("A-B: 00:00 → 00:00")) + 4);
    lbl_ab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(lbl_ab);
    row->addSpacing(4);
    auto ab = [&](const char *key, const QString &fg) {
        ThemedButton *b = make_btn(bar, T(key), {}, C("BG4"), fg, 7, 3, FSMALL());
        row->addWidget(b);
        row->addSpacing(2);
        return b;
    };
    btn_set_a = ab("ab_set_a", C("ACCENT2"));
    btn_set_b = ab("ab_set_b", C("ACCENT2"));
    btn_ab_toggle = ab("ab_loop", C("TEXT3"));
    btn_ab_clear = ab("ab_clear", C("RED"));
    edges->addWidget(left_group);

    // Right group, seen from the left: fade-out, fade-in, verify, reset.
    auto *right_group = new QWidget(bar);
    row = new QHBoxLayout(right_group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const bool out_on = cfg_bool(cfg, "fade_out_enabled");
    btn_fade_out_tog = out_on ? make_btn(bar, QStringLiteral("Fade-Out: ON"), {}, C("ACCENT"), QStringLiteral("#fff"), 8, 3, FS())
                              : make_btn(bar, QStringLiteral("Fade-Out: OFF"), {}, C("BG4"), C("RED"), 8, 3, FS());
    row->addWidget(btn_fade_out_tog);
    row->addSpacing(6);
    const double fade_in = cfg_double(cfg, "fade_in_duration", 0.0, 1e6);
    btn_fade_in = fade_in > 0
                      ? make_btn(bar, fade_in_start_text(fade_in), {}, C("GREEN"), QStringLiteral("#000"), 8, 3, FS())
                      : make_btn(bar, fade_in_start_text(0), {}, C("BG4"), C("TEXT3"), 8, 3, FS());
    row->addWidget(btn_fade_in);
    row->addSpacing(8);
    btn_verify = make_btn(bar, QStringLiteral("🔍 Vérifier fichiers"), {}, C("BG4"), C("TEXT2"), 8, 3, FS());
    row->addWidget(btn_verify);
    row->addSpacing(12);
    btn_reset = make_btn(bar, T("reset_session"), {}, C("BG4"), C("RED"), 8, 3, FS());
    row->addWidget(btn_reset);
    edges->addWidget(right_group);
}

void DJApp::_build_footer() {
    auto *bar = ui::region(centralWidget(), "footer", C("BG2"));
    _root_layout->addWidget(bar);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 4);
    lbl_credit = new ClickLabel(bar);
    ui::style_label(lbl_credit, QStringLiteral("DJ Tavrel v5  ·  Kestavo  ·  kestavo.com"), FSMALL(), C("TEXT3"),
                    C("BG2"));
    lbl_credit->setCursor(Qt::PointingHandCursor);
    lbl_credit->setToolTip(QString::fromLatin1(MAKER_WEBSITE));
    connect(lbl_credit, &ClickLabel::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(MAKER_WEBSITE))); });
    row->addWidget(lbl_credit, 0, Qt::AlignCenter);
}

}  // namespace dj
