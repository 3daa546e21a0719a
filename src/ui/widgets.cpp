#include "ui/widgets.h"

#include "analysis/tags.h"
#include "core/paths.h"
#include "core/theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QLayout>
#include <QPainter>
#include <QStyleOptionSpinBox>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dj {

void ClickLabel::mouseReleaseEvent(QMouseEvent *e) {
    // A release outside the label is a drag away, not a click.
    if (rect().contains(e->position().toPoint())) {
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
    setFocusPolicy(Qt::TabFocus);
    restyle();
}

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
    if (!c_.hover_bg.isEmpty()) restyle();
    QPushButton::enterEvent(e);
}

void PlainButton::leaveEvent(QEvent *e) {
    hovered_ = false;
    if (!c_.hover_bg.isEmpty()) restyle();
    QPushButton::leaveEvent(e);
}

StepSlider::StepSlider(double lo, double hi, double step, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), lo_(lo), hi_(std::max(lo, hi)), step_(step > 0 ? step : 1.0), value_(lo) {
    const int steps = int(std::lround((hi_ - lo_) / step_));
    setRange(0, steps);
    setSingleStep(1);
    setPageStep(std::max(1, steps / 10));
    connect(this, &QSlider::valueChanged, this, [this](int pos) {
        if (setting_) return;
        const double v = std::min(hi_, lo_ + pos * step_);
        if (v == value_) return;
        value_ = v;
        emit value_f_changed(value_);
    });
}

void StepSlider::set_value_f(double v) {
    if (!std::isfinite(v)) return;
    v = std::clamp(v, lo_, hi_);
    const bool changed = v != value_;
    value_ = v;
    setting_ = true;
    setValue(int(std::lround((v - lo_) / step_)));
    setting_ = false;
    if (changed) emit value_f_changed(value_);
}

ThemedSpinBox::ThemedSpinBox(QWidget *parent) : QSpinBox(parent) { setStyleSheet(ui::spin_style()); }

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
        const bool enabled = sc == QStyle::SC_SpinBoxUp ? value() < maximum() : value() > minimum();
        p.setBrush(QColor(enabled ? C("TEXT2") : C("TEXT3")));
        const QPointF c = r.center();
        const double w = std::min(4.0, r.width() / 3.0), h = std::min(3.0, r.height() / 3.0);
        QPolygonF tri;
        if (sc == QStyle::SC_SpinBoxUp) tri << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x() + w, c.y() + h / 2)
                                            << QPointF(c.x(), c.y() - h / 2);
        else tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2)
                 << QPointF(c.x(), c.y() + h / 2);
        p.drawPolygon(tri);
    }
}

TopColumn::TopColumn(QWidget *parent) : QWidget(parent) {}

void TopColumn::set_content(QWidget *w) {
    if (content_) content_->removeEventFilter(this);
    content_ = w;
    if (!w) return;
    w->setParent(this);
    // The content's layout announces a new natural height through LayoutRequest.
    w->installEventFilter(this);
    place();
}

QSize TopColumn::sizeHint() const { return content_ ? content_->sizeHint() : QWidget::sizeHint(); }

void TopColumn::add_squeezable_gap(QSpacerItem *gap) {
    if (gap) gaps_.append({gap, gap->sizeHint().height()});
}

int TopColumn::natural_height() const {
    // Wrapped labels make the natural height depend on the width.
    int h = content_->hasHeightForWidth() ? content_->heightForWidth(width()) : -1;
    if (h < 0) h = std::max(content_->sizeHint().height(), content_->minimumSizeHint().height());
    return h;
}

void TopColumn::place() {
    if (!content_ || placing_) return;
    placing_ = true;
    // Open every gap, then close them evenly by what does not fit.
    for (const Gap &g : gaps_) g.item->changeSize(0, g.full, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (content_->layout()) content_->layout()->invalidate();
    int h = natural_height();
    if (h > height() && !gaps_.isEmpty()) {
        int total = 0;
        for (const Gap &g : gaps_) total += g.full;
        const int cut = std::min(total, h - height());
        int left = cut;
        for (qsizetype i = 0; i < gaps_.size(); ++i) {
            const int share = i + 1 == gaps_.size() ? left : std::min(left, int(std::lround(double(cut) * gaps_[i].full / total)));
            left -= share;
            gaps_[i].item->changeSize(0, gaps_[i].full - share, QSizePolicy::Minimum, QSizePolicy::Fixed);
        }
        content_->layout()->invalidate();
        h = natural_height();
    }
    content_->setGeometry(0, 0, width(), h);
    placing_ = false;
}

void TopColumn::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    place();
}

bool TopColumn::eventFilter(QObject *o, QEvent *e) {
    if (o == content_ && e->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(o, e);
}

QStringList dropped_audio_files(const QMimeData *mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl &url : mime->urls()) {
        // File managers send stray bytes of a name percent-encoded; toLocalFile would lose them.
        const QString path = path_from_url(url);
        if (!path.isEmpty() && supported(path)) out << path;
    }
    return out;
}

FileDropFilter::FileDropFilter(QWidget *target) : QObject(target) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDropFilter::eventFilter(QObject *o, QEvent *e) {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *de = static_cast<QDragMoveEvent *>(e);
        if (dropped_audio_files(de->mimeData()).isEmpty()) {
            de->ignore();
        } else {
            de->setDropAction(Qt::CopyAction);
            de->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        const QStringList paths = dropped_audio_files(de->mimeData());
        if (paths.isEmpty()) {
            de->ignore();
        } else {
            de->setDropAction(Qt::CopyAction);
            de->accept();
            emit files_dropped(paths);
        }
        return true;
    }
    default:
        return QObject::eventFilter(o, e);
    }
}

DropStrip::DropStrip(QWidget *parent) : QFrame(parent) {
    auto *filter = new FileDropFilter(this);
    connect(filter, &FileDropFilter::files_dropped, this, &DropStrip::files_dropped);
}

namespace ui {

QString colors(const QString &fg, const QString &bg, const QString &padding) {
    QString s;
    if (!fg.isEmpty()) s += QStringLiteral("color:%1;").arg(fg);
    if (!bg.isEmpty()) s += QStringLiteral("background-color:%1;").arg(bg);
    if (!padding.isEmpty()) s += QStringLiteral("padding:%1;").arg(padding);
    return s;
}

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

QString combo_style() {
    return QStringLiteral(
               "QComboBox{background-color:%1;color:%2;border:1px solid %3;padding:2px 6px;}"
               "QComboBox:hover,QComboBox:focus{border-color:%4;}"
               // The style's own bevelled arrow button would ignore the theme.
               "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;width:16px;"
               "border:none;background-color:%1;}"
               "QComboBox::down-arrow{image:none;width:0;height:0;border-left:4px solid %1;"
               "border-right:4px solid %1;border-top:5px solid %5;}"
               "QComboBox QAbstractItemView{background-color:%1;color:%2;border:1px solid %3;outline:0;"
               "selection-background-color:%4;selection-color:#fff;}")
        .arg(C("BG3"), C("TEXT"), C("BORDER"), C("ACCENT"), C("TEXT2"));
}

QString spin_style() {
    return QStringLiteral(
               "QSpinBox{background-color:%1;color:%2;border:none;padding:1px 2px;"
               "selection-background-color:%3;selection-color:#fff;}"
               "QSpinBox::up-button,QSpinBox::down-button{background-color:%1;border:none;width:14px;}"
               "QSpinBox::up-button:hover,QSpinBox::down-button:hover{background-color:%4;}"
               "QSpinBox::up-arrow,QSpinBox::down-arrow{image:none;width:0;height:0;}")
        .arg(C("BG4"), C("TEXT"), C("ACCENT"), lighten(C("BG4")));
}

QString slider_style() {
    return QStringLiteral(
               "QSlider{background-color:%1;color:%2;}"
               "QSlider::groove:horizontal{background-color:%3;height:6px;border-radius:3px;}"
               "QSlider::handle:horizontal{background-color:%4;width:14px;margin:-5px 0;border-radius:7px;}"
               "QSlider::handle:horizontal:hover{background-color:%5;}")
        .arg(C("BG2"), C("TEXT"), C("BG4"), C("ACCENT"), lighten(C("ACCENT")));
}

QString tree_style() {
    return QStringLiteral(
               "QTreeView{background-color:%1;color:%2;border:none;outline:0;"
               "selection-background-color:%3;selection-color:#fff;}"
               "QHeaderView{background-color:%4;border:none;}"
               "QHeaderView::section{background-color:%4;color:%5;border:none;border-right:1px solid %6;"
               "border-bottom:1px solid %6;padding:4px 4px;}"
               "QScrollBar:vertical{background-color:%1;width:12px;margin:0;border:none;}"
               "QScrollBar::handle:vertical{background-color:%7;min-height:24px;border-radius:4px;margin:2px;}"
               "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;}"
               "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
        .arg(C("BG3"), C("TEXT"), C("ACCENT"), C("BG2"), C("TEXT2"), C("BORDER"), C("BG4"));
}

}  // namespace ui

}  // namespace dj
