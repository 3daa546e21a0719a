#include "ui/widgets.h"

#include <QScreen>

#include "analysis/tags.h"
#include "core/paths.h"
#include "core/theme.h"

#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSpinBox>
#include <QUrl>
#include <QVBoxLayout>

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

namespace {

// What each part keeps once `cut` is taken out of them in proportion to their sizes,
// never more than a part holds.
std::vector<int> keep_after_cut(const std::vector<int> &full, int cut) {
    std::vector<int> keep(full.size());
    long total = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        keep[i] = std::max(0, full[i]);
        total += keep[i];
    }
    const int taken_all = int(std::clamp<long>(cut, 0, total));
    if (taken_all == 0) return keep;
    // Whole pixels first; what rounding leaves (less than one per part) goes to the parts
    // with the largest remainders, the earlier one on a tie.
    std::vector<int> take(full.size());
    std::vector<long> rest(full.size());
    int taken = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        take[i] = int(long(taken_all) * keep[i] / total);
        rest[i] = long(taken_all) * keep[i] % total;
        taken += take[i];
    }
    while (taken < taken_all) {
        size_t best = full.size();
        for (size_t i = 0; i < full.size(); ++i)
            if (take[i] < keep[i] && (best == full.size() || rest[i] > rest[best])) best = i;
        if (best == full.size()) break;
        ++take[best];
        rest[best] = -1;
        ++taken;
    }
    for (size_t i = 0; i < full.size(); ++i) keep[i] -= take[i];
    return keep;
}

int sum_of(const std::vector<int> &v) {
    int s = 0;
    for (int x : v) s += std::max(0, x);
    return s;
}

}  // namespace

ColumnFit fit_column(const ColumnNeeds &n, int height) {
    ColumnFit f;
    const int cards = std::max(0, n.cards), foot = std::max(0, n.foot);
    const int need = std::max(0, n.top_gap) + cards + std::max(0, n.foot_gap) + foot + std::max(0, n.bottom_gap);
    int excess = std::max(0, need - std::max(0, height));

    const int spare_cut = std::min(excess, sum_of(n.spare));
    f.spare = keep_after_cut(n.spare, spare_cut);
    excess -= spare_cut;

    std::vector<int> gaps = n.card_gaps;
    gaps.insert(gaps.end(), {n.top_gap, n.foot_gap, n.bottom_gap});
    const int gap_cut = std::min(excess, sum_of(gaps));
    const std::vector<int> kept = keep_after_cut(gaps, gap_cut);
    excess -= gap_cut;
    const size_t k = n.card_gaps.size();
    f.card_gaps.assign(kept.begin(), kept.begin() + qsizetype(k));
    f.top_gap = kept[k];
    f.foot_gap = kept[k + 1];
    f.bottom_gap = kept[k + 2];

    f.cards = std::max(0, cards - spare_cut - (sum_of(n.card_gaps) - sum_of(f.card_gaps)));
    f.view = std::max(0, f.cards - excess);
    f.foot_top = f.top_gap + f.view + f.foot_gap;
    return f;
}

CardColumn::CardColumn(QWidget *parent, int side, int top_gap, int foot_gap, int bottom_gap)
    : QWidget(parent), side_(side), top_gap_(top_gap), foot_gap_(foot_gap), bottom_gap_(bottom_gap) {
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("cards_area"));
    area_->setFrameShape(QFrame::NoFrame);
    // The column gives the cards their natural height itself, so they are never squeezed.
    area_->setWidgetResizable(false);
    area_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setFocusPolicy(Qt::NoFocus);
    // The area reaches the column's right edge: its bar takes the inner space there and the
    // cards keep their width whether it shows or not.
    area_->setStyleSheet(
        QStringLiteral("QScrollArea#cards_area{background:transparent;border:none;}"
                       "QScrollBar:vertical{background:transparent;width:8px;margin:0;border:none;}"
                       "QScrollBar::handle:vertical{background-color:%1;min-height:24px;border-radius:3px;"
                       "margin:0 1px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
            .arg(C("TEXT3")));
    area_->viewport()->setAutoFillBackground(false);
    cards_ = new QWidget;
    cards_->setObjectName(QStringLiteral("control_cards"));
    auto *box = new QVBoxLayout(cards_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    area_->setWidget(cards_);
    cards_->setAutoFillBackground(false);
    // A card's layout announces a new natural height through LayoutRequest.
    cards_->installEventFilter(this);
}

void CardColumn::set_foot(QWidget *card) {
    if (foot_) foot_->removeEventFilter(this);
    foot_ = card;
    if (!card) return;
    if (card->parentWidget() != this) card->setParent(this);
    card->installEventFilter(this);
    place();
}

void CardColumn::add_card_gap(QSpacerItem *gap) {
    if (gap) gaps_.append({gap, gap->sizeHint().height()});
}

void CardColumn::add_spare_line(const QList<QLabel *> &labels) {
    Line line;
    for (QLabel *l : labels) {
        if (!l) continue;
        line.labels << l;
        line.min_h << l->minimumHeight();
    }
    if (!line.labels.isEmpty()) lines_.append(line);
}

int CardColumn::inner_width() const { return std::max(0, width() - 2 * side_); }

int CardColumn::line_height(const Line &line) const {
    // The line's natural height, whatever it is held to at the moment.
    int h = 0;
    for (qsizetype i = 0; i < line.labels.size(); ++i) {
        const QLabel *l = line.labels[i];
        const int hint = l->hasHeightForWidth() ? l->heightForWidth(std::max(1, l->width())) : l->sizeHint().height();
        h = std::max({h, hint, line.min_h[i]});
    }
    return h;
}

ColumnNeeds CardColumn::needs() const {
    ColumnNeeds n;
    n.top_gap = top_gap_;
    n.foot_gap = foot_gap_;
    n.bottom_gap = bottom_gap_;
    const int w = inner_width();
    // Asked of each card directly: the box's record of them may be older than freshen().
    auto natural = [w](const QWidget *c) { return c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height(); };
    int cards = 0;
    if (QLayout *box = cards_->layout()) {
        const QMargins m = box->contentsMargins();
        cards += m.top() + m.bottom();
        for (int i = 0; i < box->count(); ++i) {
            QLayoutItem *it = box->itemAt(i);
            if (QWidget *c = it->widget()) {
                if (!c->isHidden()) cards += natural(c);
            } else if (QSpacerItem *sp = it->spacerItem()) {
                int h = sp->sizeHint().height();
                for (const Gap &g : gaps_)
                    if (g.item == sp) h = g.full;
                cards += h;
            } else {
                cards += it->sizeHint().height();
            }
        }
    }
    for (const Line &line : lines_) {
        const int h = line_height(line);
        if (line.kept >= 0) cards += h - line.kept;  // what holding the line takes from its card now
        const bool empty =
            std::all_of(line.labels.begin(), line.labels.end(), [](const QLabel *l) { return l->text().isEmpty(); });
        n.spare.push_back(empty ? h : 0);
    }
    for (const Gap &g : gaps_) n.card_gaps.push_back(g.full);
    n.cards = cards;
    n.foot = foot_ ? natural(foot_) : 0;
    return n;
}

void CardColumn::freshen() {
    // A card's layout learns of its labels' new sizes only when it runs; run them now, so
    // what the cards ask for is current and the cards' box hears of it.
    if (QLayout *box = cards_->layout())
        for (int i = 0; i < box->count(); ++i)
            if (QWidget *c = box->itemAt(i)->widget(); c && c->layout()) c->layout()->activate();
    if (foot_ && foot_->layout()) foot_->layout()->activate();
}

void CardColumn::place() {
    if (placing_ || !cards_) return;
    placing_ = true;
    freshen();
    const ColumnNeeds n = needs();
    fit_ = fit_column(n, height());

    // Only what changes is touched, so the layouts this wakes settle after one more pass.
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        Line &line = lines_[i];
        const int keep = n.spare[size_t(i)] > 0 && fit_.spare[size_t(i)] < n.spare[size_t(i)] ? fit_.spare[size_t(i)] : -1;
        if (keep == line.kept) continue;
        line.kept = keep;
        for (qsizetype j = 0; j < line.labels.size(); ++j) {
            QLabel *l = line.labels[j];
            if (keep >= 0) {
                l->setFixedHeight(keep);
            } else {
                l->setMinimumHeight(line.min_h[j]);
                l->setMaximumHeight(QWIDGETSIZE_MAX);
            }
        }
    }
    bool gaps_changed = false;
    for (qsizetype i = 0; i < gaps_.size(); ++i) {
        const int h = fit_.card_gaps[size_t(i)];
        if (gaps_[i].item->sizeHint().height() == h) continue;
        gaps_[i].item->changeSize(0, h, QSizePolicy::Minimum, QSizePolicy::Fixed);
        gaps_changed = true;
    }
    if (gaps_changed && cards_->layout()) cards_->layout()->invalidate();

    freshen();

    const int w = inner_width();
    area_->setGeometry(side_, fit_.top_gap, std::max(0, width() - side_), fit_.view);
    cards_->resize(w, fit_.cards);
    if (QLayout *box = cards_->layout()) box->activate();
    if (foot_) foot_->setGeometry(side_, fit_.foot_top, w, n.foot);
    placing_ = false;
}

void CardColumn::guard_wheel() {
    if (wheel_guarded_) return;
    wheel_guarded_ = true;
    for (QAbstractSlider *s : cards_->findChildren<QAbstractSlider *>()) s->installEventFilter(this);
    for (QAbstractSpinBox *s : cards_->findChildren<QAbstractSpinBox *>()) s->installEventFilter(this);
}

QSize CardColumn::sizeHint() const {
    const ColumnNeeds n = needs();
    return {cards_->sizeHint().width() + 2 * side_, n.top_gap + n.cards + n.foot_gap + n.foot + n.bottom_gap};
}

bool CardColumn::event(QEvent *e) {
    // The foot and the area have no layout above them: their new sizes arrive here.
    if (e->type() == QEvent::LayoutRequest) place();
    else if (e->type() == QEvent::Show) guard_wheel();
    return QWidget::event(e);
}

void CardColumn::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    place();
}

bool CardColumn::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::LayoutRequest && (o == cards_ || o == foot_)) {
        place();
    } else if (e->type() == QEvent::Wheel && fit_.scrolls()) {
        // While the cards scroll, turning the wheel over a slider or a box the user has not
        // picked scrolls them: passing over the volume on the way must not change it.
        auto *w = qobject_cast<QWidget *>(o);
        const bool control = qobject_cast<QAbstractSlider *>(o) || qobject_cast<QAbstractSpinBox *>(o);
        if (w && control && !w->hasFocus()) {
            QCoreApplication::sendEvent(area_->verticalScrollBar(), e);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

EdgeGroupsLayout::EdgeGroupsLayout(QWidget *parent, int row_gap, int min_gap)
    : QLayout(parent), row_gap_(row_gap), min_gap_(min_gap) {}

EdgeGroupsLayout::~EdgeGroupsLayout() {
    while (QLayoutItem *it = takeAt(0)) delete it;
}

void EdgeGroupsLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *EdgeGroupsLayout::itemAt(int i) const { return items_.value(i, nullptr); }

QLayoutItem *EdgeGroupsLayout::takeAt(int i) {
    if (i < 0 || i >= items_.size()) return nullptr;
    return items_.takeAt(i);
}

int EdgeGroupsLayout::count() const { return int(items_.size()); }

bool EdgeGroupsLayout::wraps(int w) const {
    if (items_.size() < 2) return false;
    const QMargins m = contentsMargins();
    return m.left() + items_[0]->minimumSize().width() + min_gap_ + items_[1]->sizeHint().width() + m.right() > w;
}

QSize EdgeGroupsLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int w = m.left() + m.right(), h = 0;
    for (QLayoutItem *it : items_) {
        w += it->sizeHint().width();
        h = std::max(h, it->sizeHint().height());
    }
    if (items_.size() > 1) w += min_gap_;
    return {w, m.top() + h + m.bottom()};
}

QSize EdgeGroupsLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int w = 0, h = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        // The left group may give up what its labels allow; the right one keeps its width.
        w = std::max(w, i == 0 ? items_[i]->minimumSize().width() : items_[i]->sizeHint().width());
        h = std::max(h, items_[i]->sizeHint().height());
    }
    return {m.left() + w + m.right(), m.top() + h + m.bottom()};
}

int EdgeGroupsLayout::heightForWidth(int w) const { return place(QRect(0, 0, w, 0), false); }

void EdgeGroupsLayout::setGeometry(const QRect &r) {
    QLayout::setGeometry(r);
    place(r, true);
}

int EdgeGroupsLayout::place(const QRect &r, bool apply) const {
    const QMargins m = contentsMargins();
    QLayoutItem *left = items_.value(0, nullptr), *right = items_.value(1, nullptr);
    const QSize lh = left ? left->sizeHint() : QSize(0, 0), rh = right ? right->sizeHint() : QSize(0, 0);
    const int x0 = r.x() + m.left(), y0 = r.y() + m.top();
    const int inner = std::max(0, r.width() - m.left() - m.right());
    const int right_w = std::min(rh.width(), inner);
    if (!wraps(r.width())) {
        const int h = std::max(lh.height(), rh.height());
        if (apply) {
            if (left) left->setGeometry(QRect(x0, y0, std::clamp(inner - right_w - min_gap_, 0, lh.width()), h));
            if (right) right->setGeometry(QRect(x0 + inner - right_w, y0, right_w, h));
        }
        return m.top() + h + m.bottom();
    }
    if (apply) {
        left->setGeometry(QRect(x0, y0, std::min(lh.width(), inner), lh.height()));
        right->setGeometry(QRect(x0 + inner - right_w, y0 + lh.height() + row_gap_, right_w, rh.height()));
    }
    return m.top() + lh.height() + row_gap_ + rh.height() + m.bottom();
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

void show_over_parent(QWidget *w) {
    QWidget *owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        // Placed by its frame, taken to be as wide as the main window's own.
        const QSize size = w->size().expandedTo(w->minimumSizeHint()) + owner->frameGeometry().size() - owner->size();
        QRect at(QPoint(), size);
        at.moveCenter(owner->frameGeometry().center());
        if (QScreen *screen = owner->screen()) {
            const QRect free = screen->availableGeometry();
            at.moveLeft(std::clamp(at.left(), free.left(), std::max(free.left(), free.right() - size.width())));
            at.moveTop(std::clamp(at.top(), free.top(), std::max(free.top(), free.bottom() - size.height())));
        }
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
    // QAbstractSpinBox, so the settings window's own spin boxes take it as QSpinBox does.
    return QStringLiteral(
               "QAbstractSpinBox{background-color:%1;color:%2;border:none;padding:1px 2px;"
               "selection-background-color:%3;selection-color:#fff;}"
               "QAbstractSpinBox::up-button,QAbstractSpinBox::down-button{background-color:%1;border:none;width:14px;}"
               "QAbstractSpinBox::up-button:hover,QAbstractSpinBox::down-button:hover{background-color:%4;}"
               "QAbstractSpinBox::up-arrow,QAbstractSpinBox::down-arrow{image:none;width:0;height:0;}")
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

namespace {

constexpr const char *WINDOW_ROLE = "djWindowRole";

// Consulted before Qt's own widget factory: a window marked by set_window_role gets a
// plain widget interface with that role, everything else Qt's usual one.
QAccessibleInterface *window_role_factory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(WINDOW_ROLE);
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

}  // namespace

void set_window_role(QWidget *win, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(window_role_factory);
        return true;
    }();
    (void)installed;
    win->setProperty(WINDOW_ROLE, int(role));
}

ListWindowFrame list_window_frame(QWidget *win, const QString &name, const QString &title, int width, int columns) {
    ListWindowFrame f;
    win->setWindowFlag(Qt::Window, true);
    set_window_role(win, QAccessible::Window);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setAttribute(Qt::WA_StyledBackground, true);
    win->setObjectName(name + QStringLiteral("Window"));
    win->setStyleSheet(QStringLiteral("#%1{background-color:%2;}").arg(win->objectName(), C("BG")));
    win->setWindowTitle(title);
    win->resize(width, 520);

    f.col = new QVBoxLayout(win);
    f.col->setContentsMargins(0, 0, 0, 0);
    f.col->setSpacing(0);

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
    f.table->setUniformRowHeights(true);
    f.table->setSelectionMode(QAbstractItemView::SingleSelection);
    f.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
