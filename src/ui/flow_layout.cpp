// The toolbar's two edge groups: one row when both fit side by side, else the right group on
// a second row at the right edge.
#include "ui/flow_layout.h"

#include <algorithm>

namespace dj {

EdgeGroupsLayout::EdgeGroupsLayout(QWidget *parent, int row_gap, int min_gap)
    : QLayout(parent), row_gap_(row_gap), min_gap_(min_gap) {}

EdgeGroupsLayout::~EdgeGroupsLayout() {
    while (QLayoutItem *it = takeAt(0)) delete it;
}

void EdgeGroupsLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *EdgeGroupsLayout::itemAt(int i) const { return items_.value(i, nullptr); }

// Ownership passes to the caller. Positions carry the meaning: taking item 0 makes the former
// right group the left one.
QLayoutItem *EdgeGroupsLayout::takeAt(int i) {
    if (i < 0 || i >= items_.size()) return nullptr;
    return items_.takeAt(i);
}

int EdgeGroupsLayout::count() const { return int(items_.size()); }

// Tests the left group at its minimum but the right one at its full width. With side margins of 8,
// a left minimum of 200, min_gap 10 and a right hint of 300, the sum is 526: that width keeps one
// row, 525 wraps.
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

// The width is that of the wider group, since wrapping stacks them; the height covers one row
// only, and heightForWidth reports the second.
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

// Measures and, when apply is set, also places. heightForWidth and setGeometry share it so that
// the height asked for matches the rows laid out.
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
            // The left group takes what the right one and the gap leave, up to its hint. With the
            // numbers in wraps, a 526-pixel bar has inner = 510, and 510 - 300 - 10 gives it 200,
            // its minimum.
            if (left) left->setGeometry(QRect(x0, y0, std::clamp(inner - right_w - min_gap_, 0, lh.width()), h));
            if (right) right->setGeometry(QRect(x0 + inner - right_w, y0, right_w, h));
        }
        return m.top() + h + m.bottom();
    }
    if (apply) {
        // wraps is true only with two items or more, so neither pointer is null here.
        left->setGeometry(QRect(x0, y0, std::min(lh.width(), inner), lh.height()));
        right->setGeometry(QRect(x0 + inner - right_w, y0 + lh.height() + row_gap_, right_w, rh.height()));
    }
    return m.top() + lh.height() + row_gap_ + rh.height() + m.bottom();
}

}  // namespace dj
