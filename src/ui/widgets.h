#pragma once
// Small widgets the main window is built from: a label that reports clicks, the
// duration preset button with its own hover colours, a slider over fractional values,
// a column that keeps its content at natural height, and a drop target for audio files.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>

#include <functional>

class QMimeData;
class QSpacerItem;

namespace dj {

// The maker's website, opened by the footer's credit line.
inline constexpr const char *MAKER_WEBSITE = "https://www.kestavo.com";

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

// Keeps its one content widget pinned to the top at full width and natural height:
// when the column is shorter than its content the bottom is cut off, and the content is
// never squeezed or scrolled.
class TopColumn : public QWidget {
    Q_OBJECT
public:
    explicit TopColumn(QWidget *parent = nullptr);
    void set_content(QWidget *w);
    QWidget *content() const { return content_; }
    // A vertical gap of the content's layout that may close, down to nothing, while the
    // column is shorter than the content.
    void add_squeezable_gap(QSpacerItem *gap);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void place();
    int natural_height() const;
    QWidget *content_ = nullptr;
    struct Gap {
        QSpacerItem *item;
        int full;
    };
    QList<Gap> gaps_;
    bool placing_ = false;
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
QString spin_style();
QString slider_style();
QString tree_style();

}  // namespace ui

}  // namespace dj
