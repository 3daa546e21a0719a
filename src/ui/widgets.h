#pragma once
// ui/ holds the widget classes and windows (track list model, canvases, the stage, settings,
// notes, history and pre-event check windows, dialogs, hotkeys) and the pure drawing and
// layout rules they paint with. A window is fed through its constructor (state, callbacks)
// and never reaches for DJApp, which stands above this folder; nothing here plays audio.
//
// Small widgets the main window is built from: a label that reports clicks, the
// duration preset button with its own hover colours, a slider over fractional values and a
// themed spin box; and the builders of themed labels, regions, rules and list windows.
#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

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

protected:
    // Reached by Tab only, it keeps its arrow keys while focused: the outline says so.
    void paintEvent(QPaintEvent *e) override;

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
signals:
    // Return or Enter, once the box has taken in what was typed.
    void return_pressed();

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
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

// A top-level window of ours announced to screen readers as what it is (QAccessible::Window
// or QAccessible::Dialog) rather than as a plain widget's "filler". Before it is shown.
void set_window_role(QWidget *win, QAccessible::Role role);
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
