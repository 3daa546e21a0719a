#pragma once
// The control panel's column of cards and the rule that shares out a height it is too short
// for. Apart from the small widgets because it places its cards itself: lines and gaps close,
// then the cards scroll, as the rule (a pure function) says.
#include <QLabel>
#include <QList>
#include <QSize>
#include <QWidget>

#include <vector>

class QScrollArea;
class QSpacerItem;

namespace dj {

// How a column of cards shares out a height it may be too short for. At full size the
// cards above the foot card take `cards` pixels, counting the gaps between them and the
// room their empty lines keep for text to come; the foot card takes `foot`.
struct ColumnNeeds {
    int cards = 0;
    int foot = 0;
    std::vector<int> spare;      // room each empty line of the cards keeps
    std::vector<int> card_gaps;  // between the cards above the foot
    int top_gap = 0, foot_gap = 0, bottom_gap = 0;
};
struct ColumnFit {
    std::vector<int> spare;      // what each empty line keeps of its room
    std::vector<int> card_gaps;  // what each gap keeps
    int top_gap = 0, foot_gap = 0, bottom_gap = 0;
    int cards = 0;     // the cards' height once their lines and gaps gave up room
    int view = 0;      // the height of the area that shows them
    int foot_top = 0;  // where the foot card starts
    bool scrolls() const { return view < cards; }
};
// What does not fit in `height` comes first out of the empty lines, then out of all gaps
// alike, and only then out of the cards' view, which then scrolls; the foot card keeps its
// full height and stays in view whenever the column is at least that high.
ColumnFit fit_column(const ColumnNeeds &needs, int height);

// The control panel's column: cards stacked from the top, the last of them (the foot) always
// in full view. When the column is too short it shares out the height as fit_column says:
// empty lines and gaps close, then the cards above the foot scroll in an area of their own.
// The cards themselves are never squeezed.
class CardColumn : public QWidget {
    Q_OBJECT
public:
    // `side` pixels of inner space left and right; the column's own gaps above the cards,
    // between them and the foot, and below the foot.
    CardColumn(QWidget *parent, int side, int top_gap, int foot_gap, int bottom_gap);
    // Where the cards above the foot go: a widget with a vertical box layout.
    QWidget *cards() const { return cards_; }
    QScrollArea *cards_area() const { return area_; }
    void set_foot(QWidget *card);
    QWidget *foot() const { return foot_; }
    // A gap between two cards above the foot.
    void add_card_gap(QSpacerItem *gap);
    // Labels side by side on one line of a card; the line's room may be given up while all
    // of them are empty, and comes back as soon as one of them has text.
    void add_spare_line(const QList<QLabel *> &labels);
    const ColumnFit &fit() const { return fit_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct Gap {
        QSpacerItem *item;
        int full;
    };
    struct Line {
        QList<QLabel *> labels;
        QList<int> min_h;  // each label's own minimum height
        int kept = -1;     // the height the line is held to; -1 while it is not cut
    };
    int inner_width() const;
    int line_height(const Line &l) const;
    void freshen();
    ColumnNeeds needs() const;
    void place();
    void guard_wheel();
    int side_;
    int top_gap_, foot_gap_, bottom_gap_;
    QScrollArea *area_ = nullptr;
    QWidget *cards_ = nullptr;
    QWidget *foot_ = nullptr;
    QList<Gap> gaps_;
    QList<Line> lines_;
    ColumnFit fit_;
    bool placing_ = false;
    bool wheel_guarded_ = false;
};

}  // namespace dj
