// The small widgets and the builders of themed labels, regions, rules and list windows.
#include "ui/widgets.h"

#include <QScreen>

#include "core/theme.h"
#include "ui/style_sheets.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dj {

void ClickLabel::mouseReleaseEvent(QMouseEvent *e) {
    // A release outside the label is a drag away, not a click.
    if (rect().contains(e->position().toPoint())) {
        // The signal goes out before the base handler at the end runs on this same label, so a
        // slot must not delete the label directly; deleteLater() is fine.
        if (e->button() == Qt::LeftButton) emit clicked();
        else if (e->button() == Qt::RightButton) emit right_clicked();
    }
    QLabel::mouseReleaseEvent(e);
}

PlainButton::PlainButton(const QString &text, QWidget *parent, const QFont &font, int padx, int pady,
                         Colors colors)
    : QPushButton(text, parent), c_(std::move(colors)), padx_(padx), pady_(pady) {
    setFont(font);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Tab can reach the button, but a click on it leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    restyle();
}

// Rebuilds the whole sheet from shown_bg() and shown_fg(), so hovering works by swapping the
// resting colours. The arguments fill the lowest free numbers in turn, vertical padding first as
// style sheets expect: padx 10 and pady 4 give "padding:4px 10px".
void PlainButton::restyle() {
    setStyleSheet(QStringLiteral("QPushButton{background-color:%1;color:%2;border:none;padding:%3px %4px;}"
                                 "QPushButton:pressed{background-color:%5;color:%6;}")
                      .arg(shown_bg(), shown_fg())
                      .arg(pady_)
                      .arg(padx_)
                      .arg(c_.pressed_bg, c_.pressed_fg));
}

void PlainButton::enterEvent(QEnterEvent *e) {
    hovered_ = true;
    // hover_bg alone decides whether there is a hover look; with it empty, hover_fg is ignored too
    // and the sheet need not be parsed again.
    if (!c_.hover_bg.isEmpty()) restyle();
    QPushButton::enterEvent(e);
}

void PlainButton::leaveEvent(QEvent *e) {
    hovered_ = false;
    if (!c_.hover_bg.isEmpty()) restyle();
    QPushButton::leaveEvent(e);
}

// A hi below lo collapses the range to lo, and a step that is not positive becomes 1, so the
// division below is never by zero.
StepSlider::StepSlider(double lo, double hi, double step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), lo_(lo), hi_(std::max(lo, hi)), step_(step > 0 ? step : 1.0), value_(lo) {
    // QSlider counts whole numbers, so position n stands for lo + n * step. From 0.5 to 2 in steps
    // of 0.25 there are 6 steps, and the page step is held at 1 because 6 / 10 is 0.
    const int steps = int(std::lround((hi_ - lo_) / step_));
    setRange(0, steps);
    setSingleStep(1);
    setPageStep(std::max(1, steps / 10));
    connect(this, &QSlider::valueChanged, this, [this](int pos) {
        // setValue() in set_value_f() lands here too; without this guard the snapped position
        // would overwrite the exact value just stored.
        if (setting_) return;
        // The step count is rounded, so the last position can overshoot: 0 to 1 by 0.35 gives 3
        // steps, and 1.05 is cut to 1.
        const double v = std::min(hi_, lo_ + pos * step_);
        if (v == value_) return;
        value_ = v;
        emit value_f_changed(value_);
    });
}

void StepSlider::set_value_f(double v) {
    // NaN would slip through the clamp and has no meaningful slider position. Infinities are
    // dropped here as well, not clamped to an end.
    if (!std::isfinite(v)) return;
    v = std::clamp(v, lo_, hi_);
    const bool changed = v != value_;
    value_ = v;
    setting_ = true;
    // Only the knob is rounded: with 0 to 1 in steps of 0.05, 0.52 puts it at position 10 while
    // value_f() stays 0.52. The signal below therefore goes out even when the knob does not move.
    setValue(int(std::lround((v - lo_) / step_)));
    setting_ = false;
    if (changed) emit value_f_changed(value_);
}

void StepSlider::paintEvent(QPaintEvent *e) {
    QSlider::paintEvent(e);
    if (!hasFocus()) return;
    // Drawn inside the widget, so gaining or losing the focus moves nothing.
    QPainter p(this);
    p.setPen(QPen(QColor(C("ACCENT2")), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches a pixel past the rectangle's width and height, so both are cut
    // by one to keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

ThemedSpinBox::ThemedSpinBox(QWidget *parent) : QSpinBox(parent) { setStyleSheet(ui::spin_style()); }

void ThemedSpinBox::keyPressEvent(QKeyEvent *e) {
    // The base class goes first: it reads the typed text into value(), which return_pressed()
    // listeners rely on, and accept() must come after it to have the last word on the event.
    QSpinBox::keyPressEvent(e);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();  // taken here, not passed on to the window
        emit return_pressed();
    }
}

void ThemedSpinBox::paintEvent(QPaintEvent *e) {
    QSpinBox::paintEvent(e);
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (const auto sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QRectF r = style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, this);
        if (r.isEmpty()) continue;
        // An arrow is dimmed once the value sits at the limit it points to.
        const bool enabled = sc == QStyle::SC_SpinBoxUp ? value() < maximum() : value() > minimum();
        p.setBrush(QColor(enabled ? C("TEXT2") : C("TEXT3")));
        const QPointF c = r.center();
        // w is half the arrow's width and h its full height. An 18 by 12 button gets an arrow 8
        // wide and 3 high; a 9 by 6 one shrinks it to 6 by 2.
        const double w = std::min(4.0, r.width() / 3.0), h = std::min(3.0, r.height() / 3.0);
        QPolygonF tri;
        if (sc == QStyle::SC_SpinBoxUp) tri << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x() + w, c.y() + h / 2)
                                            << QPointF(c.x(), c.y() - h / 2);
        else tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2)
                 << QPointF(c.x(), c.y() + h / 2);
        p.drawPolygon(tri);
    }
}

namespace ui {

// Without a parent, or with the parent's window hidden, the window is simply shown where the
// window manager puts it.
void show_over_parent(QWidget *w) {
    QWidget *owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        // Placed by its frame, taken to be as wide as the main window's own.
        const QSize size = w->size().expandedTo(w->minimumSizeHint()) + owner->frameGeometry().size() - owner->size();
        QRect at(QPoint(), size);
        at.moveCenter(owner->frameGeometry().center());
        if (QScreen *screen = owner->screen()) {
            const QRect free = screen->availableGeometry();
            // With a free area from 0 to 1919 and a window 600 wide, the left edge stops at 1319.
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires; a window too large for the screen starts at the left and top
            // edges.
            at.moveLeft(std::clamp(at.left(), free.left(), std::max(free.left(), free.right() - size.width())));
            at.moveTop(std::clamp(at.top(), free.top(), std::max(free.top(), free.bottom() - size.height())));
        }
        // For a top-level window move() places the frame's corner, which is why the frame was
        // counted in the size.
        w->move(at.topLeft());
    }
    w->show();
}

QString colors(const QString &fg, const QString &bg, const QString &padding) {
    QString s;
    if (!fg.isEmpty()) s += QStringLiteral("color:%1;").arg(fg);
    if (!bg.isEmpty()) s += QStringLiteral("background-color:%1;").arg(bg);
    if (!padding.isEmpty()) s += QStringLiteral("padding:%1;").arg(padding);
    return s;
}

// The name goes into the selector as it stands, so it must be a plain identifier; otherwise the
// rule would not match the frame.
QFrame *region(QWidget *parent, const char *name, const QString &bg, const QString &border) {
    auto *f = new QFrame(parent);
    const QString n = QString::fromLatin1(name);
    f->setObjectName(n);
    QString rule = QStringLiteral("QFrame#%1{background-color:%2;").arg(n, bg);
    rule += border.isEmpty() ? QStringLiteral("border:none;}") : QStringLiteral("border:1px solid %1;}").arg(border);
    f->setStyleSheet(rule);
    return f;
}

QFrame *rule(QWidget *parent, const QString &color, int thickness, Qt::Orientation orientation) {
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("rule"));
    f->setStyleSheet(QStringLiteral("QFrame#rule{background-color:%1;border:none;}").arg(color));
    if (orientation == Qt::Horizontal) {
        f->setFixedHeight(thickness);
        f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        f->setFixedWidth(thickness);
        f->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    return f;
}

void style_label(QLabel *l, const QString &text, const QFont &font, const QString &fg, const QString &bg,
                 LabelKind kind, const QString &padding) {
    l->setText(text);
    // Text holding markup characters is shown as written, never taken as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(colors(fg, bg, padding));
    l->setAlignment(Qt::AlignCenter);
    // An empty label keeps one line of height, so filling it later does not move its neighbours.
    l->setMinimumHeight(QFontMetrics(font).height());
    if (kind == Fixed) l->setAccessibleName(text);
}

QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QString &fg, const QString &bg,
              LabelKind kind, const QString &padding) {
    auto *l = new QLabel(parent);
    style_label(l, text, font, fg, bg, kind, padding);
    return l;
}

namespace {

constexpr const char *WINDOW_ROLE = "djWindowRole";

// Consulted before Qt's own widget factory: a window marked by set_window_role gets a
// plain widget interface with that role, everything else Qt's usual one.
QAccessibleInterface *window_role_factory(const QString &, QObject *object) {
    // Null hands the object on to the next factory.
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(WINDOW_ROLE);
    if (!role.isValid()) return nullptr;
    // The role is read once, when the interface is made, so the property has to be set before
    // anything asks for the window's interface.
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

}  // namespace

void set_window_role(QWidget *win, QAccessible::Role role) {
    // A static's initialiser runs once, so the factory is installed at the first marked window and
    // not again.
    static const bool installed = [] {
        QAccessible::installFactory(window_role_factory);
        return true;
    }();
    (void)installed;
    win->setProperty(WINDOW_ROLE, int(role));
}

// Builds the window from top to bottom, as the column keeps the order in which widgets are added.
// The widgets returned belong to `win` and go with it.
ListWindowFrame list_window_frame(QWidget *win, const QString &name, const QString &title, int width, int columns) {
    ListWindowFrame f;
    win->setWindowFlag(Qt::Window, true);
    set_window_role(win, QAccessible::Window);
    // Closing deletes the window, so it must be created with new, and pointers to it or to the
    // returned parts are dead afterwards.
    win->setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass does not paint its style sheet's background without this.
    win->setAttribute(Qt::WA_StyledBackground, true);
    // Set before the sheet, whose selector reads it back: "History" gives "#HistoryWindow".
    win->setObjectName(name + QStringLiteral("Window"));
    win->setStyleSheet(QStringLiteral("#%1{background-color:%2;}").arg(win->objectName(), C("BG")));
    win->setWindowTitle(title);
    win->resize(width, 520);

    f.col = new QVBoxLayout(win);
    f.col->setContentsMargins(0, 0, 0, 0);
    f.col->setSpacing(0);

    // Kept in a variable because region() takes a bare pointer, which must stay valid during the
    // call.
    const QByteArray head_name = (name + QStringLiteral("Head")).toLatin1();
    f.head = region(win, head_name.constData(), C("BG2"));
    f.head_row = new QHBoxLayout(f.head);
    f.head_row->setContentsMargins(14, 8, 14, 8);
    f.head_row->addWidget(label(f.head, title, font_of(QStringLiteral("Helvetica"), 13, true), C("ACCENT2"), C("BG2")),
                          0, Qt::AlignVCenter);
    f.head_row->addStretch(1);
    f.col->addWidget(f.head);
    f.col->addWidget(rule(win, C("ACCENT"), 2, Qt::Horizontal));

    const QByteArray table_name = (name + QStringLiteral("Table")).toLatin1();
    QFrame *frame = region(win, table_name.constData(), C("BG3"));
    auto *frame_col = new QVBoxLayout(frame);
    frame_col->setContentsMargins(8, 8, 8, 8);
    f.table = new QTreeWidget(frame);
    f.table->setColumnCount(columns);
    f.table->setRootIsDecorated(false);
    f.table->setItemsExpandable(false);
    // Spares Qt measuring each row, on condition that all rows are equally high.
    f.table->setUniformRowHeights(true);
    f.table->setSelectionMode(QAbstractItemView::SingleSelection);
    f.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Always shown, so the columns keep their width when the rows outgrow the view.
    f.table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    f.table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f.table->setFrameShape(QFrame::NoFrame);
    f.table->setFont(FM());
    f.table->setStyleSheet(tree_style());
    f.table->header()->setFont(font_of(QStringLiteral("Helvetica"), 9, true));
    f.table->header()->setSectionsClickable(false);
    frame_col->addWidget(f.table);
    f.col->addWidget(frame, 1);
    return f;
}

}  // namespace ui

}  // namespace dj
