// The column of cards: the pure rule that shares out its height, then the widget that places
// its cards by it and keeps the wheel from changing controls it scrolls past.
#include "ui/card_column.h"

#include "core/theme.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace dj {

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
    for (QWidget *part : {cards_, foot_}) {
        if (!part) continue;
        for (QAbstractSlider *s : part->findChildren<QAbstractSlider *>()) s->installEventFilter(this);
        for (QAbstractSpinBox *s : part->findChildren<QAbstractSpinBox *>()) s->installEventFilter(this);
    }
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

}  // namespace dj
