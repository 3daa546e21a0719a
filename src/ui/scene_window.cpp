#include "ui/scene_window.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/input_grab.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace dj {

namespace {
QFont helvetica(int points, bool bold = false) { return font_of(QStringLiteral("Helvetica"), points, bold); }
}  // namespace

SceneWindow::SceneWindow(QWidget *parent, StateFn get_state) : QWidget(parent, Qt::Window), get_state_(std::move(get_state)) {
    setAttribute(Qt::WA_DeleteOnClose);
    ui::set_window_role(this, QAccessible::Window);
    setWindowTitle(T("scene_mode").trimmed());
    setObjectName(QStringLiteral("scene"));
    setStyleSheet(QStringLiteral("QWidget#scene{background-color:#000000;}"));
    setFocusPolicy(Qt::StrongFocus);
    _build();
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(REFRESH_MS);
    connect(refresh_timer_, &QTimer::timeout, this, &SceneWindow::_tick);
    // Application-wide, and installed after the main window's hotkeys, so the closing press
    // is taken here first and never reaches the scene hotkey (which would open it again).
    qApp->installEventFilter(this);
    // A stage window never vanishes with its screen, and a projector plugged in while the
    // window shares the main window's screen takes it over.
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen *gone) {
        if (screen() == gone || gone->geometry().intersects(geometry())) _place(gone);
    });
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { _place(); });
    _place();
    _tick();
}

SceneWindow::~SceneWindow() { qApp->removeEventFilter(this); }

void SceneWindow::_build() {
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    const auto line = [this](const QString &text, const QFont &font, const QString &fg) {
        QLabel *l = ui::label(this, text, font, fg, {}, ui::Live);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        l->setProperty("scene_color", fg);
        return l;
    };
    lbl_event = line({}, helvetica(16), QStringLiteral("#444"));
    lbl_title = line(QStringLiteral("—"), helvetica(52, true), QStringLiteral("#fff"));
    lbl_artist = line({}, helvetica(26), QStringLiteral("#aaa"));
    lbl_style = line({}, helvetica(15, true), QStringLiteral("#888"));
    lbl_category = line({}, helvetica(22, true), QStringLiteral("#7c3aed"));
    lbl_dancer = line({}, helvetica(30, true), QStringLiteral("#ffffff"));
    lbl_clock = line(QStringLiteral("00:00"), font_of(QStringLiteral("Courier"), 68, true), QStringLiteral("#7c3aed"));
    lbl_tempo = line({}, helvetica(16), QStringLiteral("#555"));
    lbl_hint = line(T("scene_close"), helvetica(10), QStringLiteral("#222"));
    lbl_fade = line({}, helvetica(18, true), QStringLiteral("#f59e0b"));
    bar = new ShapeCanvas(this);
    bar->setObjectName(QStringLiteral("scene_bar"));
    bar->setStyleSheet(QStringLiteral("QWidget#scene_bar{background-color:#111;border:none;}"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(SCENE_BAR_HEIGHT);
    // The lines whose text comes from outside, with how many lines each may take before its
    // font is made smaller: the title has the room left over, the others one or two lines.
    fitted_ = {
        {lbl_event, lbl_event->font(), 0, 1, 10, lbl_event->text()},
        {lbl_title, lbl_title->font(), TITLE_WRAP, 3, 26, lbl_title->text()},
        {lbl_artist, lbl_artist->font(), 0, 2, 14, lbl_artist->text()},
        {lbl_category, lbl_category->font(), 0, 1, 12, lbl_category->text()},
        {lbl_dancer, lbl_dancer->font(), 0, 2, 15, lbl_dancer->text()},
    };
    // The window fills its screen and nothing in it sets its size: a text taller than the
    // room left is cut off rather than push the window off the screen.
    box->setSizeConstraint(QLayout::SetNoConstraint);

    // From the top: the event line 30 px down, the title centred in all the room left
    // over, then the lines under it; from the bottom: the bar, the fade line, the hint.
    box->addSpacing(30);
    box->addWidget(lbl_event, 0, Qt::AlignHCenter);
    box->addWidget(lbl_title, 1);
    box->addWidget(lbl_artist, 0, Qt::AlignHCenter);
    for (QLabel *l : {lbl_style, lbl_category, lbl_dancer}) {
        box->addSpacing(2);
        box->addWidget(l, 0, Qt::AlignHCenter);
        box->addSpacing(2);
    }
    box->addWidget(lbl_clock, 0, Qt::AlignHCenter);
    box->addWidget(lbl_tempo, 0, Qt::AlignHCenter);
    box->addSpacing(2);
    box->addWidget(lbl_hint, 0, Qt::AlignHCenter);
    box->addSpacing(2 + 6);
    box->addWidget(lbl_fade, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addWidget(bar);
}

void SceneWindow::_set_color(QLabel *l, const QString &color) {
    // The style sheet is rebuilt only when the colour changes: re-polishing every label
    // on every refresh would cost far more than the refresh itself.
    if (l->property("scene_color").toString() == color) return;
    l->setProperty("scene_color", color);
    l->setStyleSheet(ui::colors(color, {}));
}

void SceneWindow::_tick() {
    try {
        _refresh();
    } catch (const std::exception &) {
        // A failed refresh shows what the last one did; the next one is still due.
    } catch (...) {
    }
    refresh_timer_->start();
}

void SceneWindow::_refresh() {
    if (!get_state_) return;
    const SceneState s = get_state_();
    const SceneLook look = scene_look(s);
    _show_fitted(lbl_event, s.event);
    _show_fitted(lbl_title, s.track.isEmpty() ? QStringLiteral("—") : s.track);
    _show_fitted(lbl_artist, s.artist);
    lbl_style->setText(look.style);
    _set_color(lbl_style, look.style_color);
    _show_fitted(lbl_category, s.category);
    _set_color(lbl_category, look.category_color);
    _show_fitted(lbl_dancer, s.dancer);
    lbl_tempo->setText(look.tempo);
    lbl_clock->setText(s.pos.isEmpty() ? QStringLiteral("00:00") : s.pos);
    _set_color(lbl_clock, look.clock_color);
    lbl_fade->setText(s.fade_info);
    bar->set_shapes(scene_bar_shapes(bar->width(), s.ratio, s.fade_ratio, s.fading));
}

void SceneWindow::_place(QScreen *leaving) {
    QList<QScreen *> screens = QGuiApplication::screens();
    screens.removeAll(leaving);
    std::vector<QRect> rects;
    for (QScreen *sc : screens) rects.push_back(sc->geometry());
    const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect main_rect = main ? main->frameGeometry() : QRect();
    const std::optional<int> idx = scene_screen_index(rects, main_rect);
    if (idx) {
        QScreen *target = screens[*idx];
        // Leave full screen first: a window manager moves a full-screen window only
        // together with its screen, and the new geometry must be the target's.
        if (isFullScreen()) setWindowState(windowState() & ~Qt::WindowFullScreen);
        setScreen(target);
        setGeometry(target->geometry());
    }
    showFullScreen();
}

void SceneWindow::_show_fitted(QLabel *l, const QString &text) {
    for (FitLine &f : fitted_) {
        if (f.label != l) continue;
        if (f.source != text) {
            f.source = text;
            f.fitted_for = -1;
        }
        _fit(f);
        return;
    }
    l->setText(text);
}

void SceneWindow::_fit(FitLine &f) {
    const int room = std::max(1, width() - 2 * SIDE_ROOM);
    const int w = f.max_width > 0 ? std::min(f.max_width, room) : room;
    if (f.fitted_for != w) {
        f.fitted_for = w;
        const SceneFit fit = scene_fit_text(f.source, f.font, w, f.max_lines, f.min_points, f.label);
        f.fitted = fit.text;
        QFont font = f.font;
        font.setPointSize(fit.points);
        if (f.label->font() != font) f.label->setFont(font);
    }
    f.label->setText(f.fitted);
}

void SceneWindow::resizeEvent(QResizeEvent *e) {
    // Laid out again for the new width; the lines never feed back into the window's size.
    for (FitLine &f : fitted_) _fit(f);
    QWidget::resizeEvent(e);
}

bool SceneWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    if (static_cast<QWidget *>(watched)->window() != this) return false;
    // Under another window's input grab the press is that grab's to drop.
    if (InputGrab::any_active()) return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Escape && key != Qt::Key_F11) return false;
    // Taken here, so the same press never reaches a binding of the main window.
    close();
    return true;
}

}  // namespace dj
