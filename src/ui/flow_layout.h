#pragma once
// The toolbar's layout: two edge groups on one row, wrapping the right group to a second row
// when the bar is too narrow. Apart because it is a layout, not a widget, with rules of its own.
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace dj {

// Lays out a bar of two groups, one from the left edge and one from the right. When the
// bar is too narrow for both side by side (the left group may first give up the width
// its labels allow), the right group moves to a second row, still at the right edge, so
// no button is ever cut.
class EdgeGroupsLayout : public QLayout {
public:
    // `row_gap` pixels between the two rows, and at least `min_gap` between the groups in one row.
    EdgeGroupsLayout(QWidget *parent, int row_gap, int min_gap);
    ~EdgeGroupsLayout() override;
    // The first item added is the left group, the second the right group.
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int i) const override;
    QLayoutItem *takeAt(int i) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &r) override;
    // Whether a bar `w` pixels wide puts the right group on a row of its own.
    bool wraps(int w) const;

private:
    int place(const QRect &r, bool apply) const;
    QList<QLayoutItem *> items_;
    int row_gap_, min_gap_;
};

}  // namespace dj
