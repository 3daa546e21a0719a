#pragma once
// The two drawing surfaces of the control panel. Drawing is data: a pure function turns
// the inputs into a list of shapes, and the widget only paints the last list it was given.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace dj {

// Pixel edges are half-open: a shape made from the corners (x0, y0) and (x1, y1) covers the
// pixels x0 <= x < x1 and y0 <= y < y1, and its box is QRect(x0, y0, x1 - x0, y1 - y0). Two
// shapes that share an edge coordinate therefore touch without overlapping, and a pair of
// edges with x1 <= x0 gives an empty box that paints nothing.
struct Shape {
    enum Kind { Rect, Ellipse, Line, Text } kind = Rect;
    QRect box;      // Rect/Ellipse: the filled box; Line: from topLeft to bottomRight; Text: anchor at topLeft
    QColor color;
    QString text;   // Text only: drawn with its top centre at box.topLeft()
    QFont font;

    static Shape rect(int x0, int y0, int x1, int y1, const QColor &color);
    static Shape ellipse(int x0, int y0, int x1, int y1, const QColor &color);
    // A 1-pixel line; an upright or level one covers the pixels from `from` up to, not
    // including, `to`, like a rectangle edge.
    static Shape line(QPoint from, QPoint to, const QColor &color);
    static Shape label(QPoint top_centre, const QString &text, const QFont &font, const QColor &color);

    int x0() const { return box.x(); }
    int y0() const { return box.y(); }
    int x1() const { return box.x() + box.width(); }
    int y1() const { return box.y() + box.height(); }
};
using Shapes = std::vector<Shape>;

// Paints its shape list in order over its own styled background (so an empty list shows
// whatever background the window gave it). It keeps no other drawing state.
class ShapeCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ShapeCanvas(QWidget *parent = nullptr);
    void set_shapes(Shapes shapes);
    const Shapes &shapes() const { return shapes_; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    Shapes shapes_;
};

// Also reports the pointer, in canvas pixels along x, for seeking. A drag (left press to
// release) ends either by its release or, once the canvas has lost the mouse, by
// drag_lost: a box opened over the window, another window activated, the canvas or its
// window hidden, or the button found up when the release never came here.
class ProgressCanvas : public ShapeCanvas {
    Q_OBJECT
public:
    using ShapeCanvas::ShapeCanvas;
    bool dragging() const { return dragging_; }
signals:
    void left_pressed(int x);
    void left_dragged(int x);  // moved with the left button held
    void left_released(int x);
    void drag_lost();          // the drag ended without its release
    void hovered(int x);       // any movement over the canvas
    void pointer_left();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void end_drag();
    void lose_drag();
    bool dragging_ = false;
    QPointer<QWidget> watched_window_;  // the window whose blocking ends a drag
};

class LevelCanvas : public ShapeCanvas {
    Q_OBJECT
public:
    using ShapeCanvas::ShapeCanvas;
};

}  // namespace dj
