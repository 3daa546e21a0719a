#pragma once
// The stage window: a full-screen display for the audience and the dancers, with no
// controls. It owns its widgets and its 150 ms refresh and is given one function that
// returns the scene state; it never reaches into the main window. Escape and F11 close it.
#include "ui/scene_rules.h"

#include <QFont>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScreen;
class QTimer;

namespace dj {

class ShapeCanvas;

class SceneWindow final : public QWidget {
    Q_OBJECT
public:
    using StateFn = std::function<SceneState()>;
    static constexpr int REFRESH_MS = 150;
    static constexpr int TITLE_WRAP = 1200;  // the title's widest line, px
    static constexpr int SIDE_ROOM = 24;     // kept free on each side of the other lines, px

    // Built as a secondary window of `parent`, shown full screen on the screen the choice
    // rule gives, with the first refresh run at once.
    SceneWindow(QWidget *parent, StateFn get_state);
    ~SceneWindow() override;

    // One refresh: reads the state, sets every text and colour, redraws the bar, and
    // schedules the next one. A failure inside is ignored for that refresh.
    void _tick();
    // Fills the screen the choice rule gives now; `leaving` is a screen about to go.
    void _place(QScreen *leaving = nullptr);

    QLabel *lbl_event = nullptr;
    QLabel *lbl_title = nullptr;
    QLabel *lbl_artist = nullptr;
    QLabel *lbl_style = nullptr;
    QLabel *lbl_category = nullptr;
    QLabel *lbl_dancer = nullptr;
    QLabel *lbl_clock = nullptr;
    QLabel *lbl_tempo = nullptr;
    QLabel *lbl_hint = nullptr;
    QLabel *lbl_fade = nullptr;
    ShapeCanvas *bar = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    // A line whose text comes from the track or the event: laid out to fit the window's
    // width, so that no text ever asks the window to grow.
    struct FitLine {
        QLabel *label = nullptr;
        QFont font;      // as built; a smaller size is used only when the text needs it
        int max_width;   // px, or 0 for the window's width less the side room
        int max_lines;   // before the font is made smaller
        int min_points;  // the smallest size it is made
        QString source;  // the text as given
        int fitted_for = -1;  // the width `source` was laid out for
        QString fitted{};     // `source` broken into the lines shown
    };

    void _build();
    void _refresh();
    void _set_color(QLabel *l, const QString &color);
    // Shows `text` on the fitted line of `l`; it is laid out again only when the text or
    // the window's width changed.
    void _show_fitted(QLabel *l, const QString &text);
    void _fit(FitLine &f);

    StateFn get_state_;
    QTimer *refresh_timer_ = nullptr;
    std::vector<FitLine> fitted_;
};

}  // namespace dj
