#pragma once
// Small widgets the main window is built from: a label that reports clicks, the
// duration preset button with its own hover colours, a slider over fractional values,
// the control panel's column of cards, a bar of two edge groups, and a drop target for
// audio files.
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <functional>
#include <vector>

class QMimeData;
class QScrollArea;
class QSpacerItem;

namespace dj {

// The maker's website, opened by the footer's credit line and the settings' About tab, and
// its video channel, opened from the About tab.
inline constexpr const char *MAKER_WEBSITE = "https://www.kestavo.com";
inline constexpr const char *MAKER_YOUTUBE = "https://www.youtube.com/@kestavo";

// A label that acts on a click: left and right button each have their own signal.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void right_clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

// A flat button with fixed colours that are not the themed factory's: its own text and
// background, others while pressed, and optionally others while the pointer is over it.
class PlainButton : public QPushButton {
    Q_OBJECT
public:
    struct Colors {
        QString fg, bg;                  // at rest
        QString pressed_fg, pressed_bg;  // while held down
        QString hover_fg, hover_bg;      // while the pointer is over it; empty: no change
    };
    PlainButton(const QString &text, QWidget *parent, const QFont &font, int padx, int pady, Colors colors);
    QString shown_bg() const { return hovered() ? c_.hover_bg : c_.bg; }
    QString shown_fg() const { return hovered() ? c_.hover_fg : c_.fg; }
    const Colors &colors() const { return c_; }

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    bool hovered() const { return hovered_ && !c_.hover_bg.isEmpty(); }
    void restyle();
    Colors c_;
    int padx_, pady_;
    bool hovered_ = false;
};

// A horizontal slider over lo..hi in steps of `step`. The exact value given by the
// program is kept (the knob shows the nearest step); a move by the user snaps to a step.
class StepSlider : public QSlider {
    Q_OBJECT
public:
    StepSlider(double lo, double hi, double step, QWidget *parent = nullptr);
    double value_f() const { return value_; }
    // Clamps to lo..hi; emits value_f_changed only when the value changed.
    void set_value_f(double v);
    double lo() const { return lo_; }
    double hi() const { return hi_; }
    double step() const { return step_; }
signals:
    void value_f_changed(double v);

private:
    double lo_, hi_, step_;
    double value_;
    bool setting_ = false;
};

// A spin box in the theme's colours that draws its own arrows, since a styled spin box
// otherwise loses them.
class ThemedSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ThemedSpinBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
};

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

// The local audio files among dropped or pasted data: URLs that name local files whose
// extension is one of the supported ones (any case), in the order given.
QStringList dropped_audio_files(const QMimeData *mime);

// Accepts drags of audio files on the widget it is installed on (a frame, or the
// viewport of a list) and reports the local paths of a drop.
class FileDropFilter : public QObject {
    Q_OBJECT
public:
    // Installs itself on `target` and makes it accept drops.
    explicit FileDropFilter(QWidget *target);
signals:
    void files_dropped(const QStringList &paths);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
};

// The drop strip of the track panel.
class DropStrip : public QFrame {
    Q_OBJECT
public:
    explicit DropStrip(QWidget *parent = nullptr);
signals:
    void files_dropped(const QStringList &paths);
};

namespace ui {

// Whether a label's text is rewritten later. A fixed text is also given as the
// accessible name; a live one is left without, so assistive tools read the current text.
enum LabelKind { Fixed, Live };

// "color:…;background-color:…;" for a widget's own style sheet; an empty colour is left out.
QString colors(const QString &fg, const QString &bg, const QString &padding = {});
// A frame painting `bg` (and a 1-pixel `border` when given) through a selector on its own
// object name, so its children do not inherit the rule.
QFrame *region(QWidget *parent, const char *name, const QString &bg, const QString &border = {});
// A line `thickness` pixels across in `color`, spanning the other direction.
QFrame *rule(QWidget *parent, const QString &color, int thickness, Qt::Orientation orientation);
QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QString &fg, const QString &bg,
              LabelKind kind = Fixed, const QString &padding = {});
void style_label(QLabel *l, const QString &text, const QFont &font, const QString &fg, const QString &bg,
                 LabelKind kind = Fixed, const QString &padding = {});
// Style sheets of the themed drop-down list, spin box, slider and track list.
QString combo_style();
QString spin_style();  // every spin box: QSpinBox and our own QAbstractSpinBox kinds

// A top-level window of ours announced to screen readers as what it is (QAccessible::Window
// or QAccessible::Dialog) rather than as a plain widget's "filler". Before it is shown.
void set_window_role(QWidget *win, QAccessible::Role role);
QString slider_style();
QString tree_style();
// Shows a secondary window over the middle of the window it belongs to, kept on that
// screen's free area, rather than wherever the window manager would drop it.
void show_over_parent(QWidget *w);

// The frame of a secondary window that lists rows (the play history, the pre-event check):
// the window in the theme's background, a head strip with the title on the left and room
// on the right (after the stretch of `head_row`), the accent rule, then a read-only,
// single-selection table in its own region taking the height left. The object names are
// `name` followed by "Window", "Head" and "Table".
struct ListWindowFrame {
    QVBoxLayout *col = nullptr;      // the window's column: a footer goes below the table
    QWidget *head = nullptr;
    QHBoxLayout *head_row = nullptr;
    QTreeWidget *table = nullptr;
};
ListWindowFrame list_window_frame(QWidget *win, const QString &name, const QString &title, int width, int columns);

}  // namespace ui

}  // namespace dj
