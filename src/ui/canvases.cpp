#include "ui/canvases.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cstdlib>

namespace dj {

Shape Shape::rect(int x0, int y0, int x1, int y1, const QColor &color) {
    Shape s;
    s.kind = Rect;
    s.box = QRect(x0, y0, x1 - x0, y1 - y0);
    s.color = color;
    return s;
}

Shape Shape::ellipse(int x0, int y0, int x1, int y1, const QColor &color) {
    Shape s = rect(x0, y0, x1, y1, color);
    s.kind = Ellipse;
    return s;
}

Shape Shape::line(QPoint from, QPoint to, const QColor &color) {
    Shape s;
    s.kind = Line;
    s.box.setCoords(from.x(), from.y(), to.x(), to.y());
    s.color = color;
    return s;
}

Shape Shape::label(QPoint top_centre, const QString &text, const QFont &font, const QColor &color) {
    Shape s;
    s.kind = Text;
    s.box = QRect(top_centre, top_centre);
    s.color = color;
    s.text = text;
    s.font = font;
    return s;
}

ShapeCanvas::ShapeCanvas(QWidget *parent) : QWidget(parent) {}

void ShapeCanvas::set_shapes(Shapes shapes) {
    shapes_ = std::move(shapes);
    update();
}

static void paint_line(QPainter &p, const Shape &s) {
    const QPoint a = s.box.topLeft(), b = s.box.bottomRight();
    // Upright and level lines are pixel runs, so they stay sharp at any scale.
    if (a.x() == b.x()) {
        p.fillRect(QRect(a.x(), std::min(a.y(), b.y()), 1, std::abs(b.y() - a.y())), s.color);
    } else if (a.y() == b.y()) {
        p.fillRect(QRect(std::min(a.x(), b.x()), a.y(), std::abs(b.x() - a.x()), 1), s.color);
    } else {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(s.color, 1.0));
        p.drawLine(QPointF(a) + QPointF(0.5, 0.5), QPointF(b) + QPointF(0.5, 0.5));
        p.restore();
    }
}

void ShapeCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);

    // Rectangles are filled unsmoothed on whole pixels: on a high-DPI screen each logical
    // pixel becomes a whole block of device pixels, so bars and segments keep hard edges.
    // Only the round knob and the letters are smoothed.
    p.setPen(Qt::NoPen);
    for (const Shape &s : shapes_) {
        switch (s.kind) {
        case Shape::Rect:
            if (!s.box.isEmpty()) p.fillRect(s.box, s.color);
            break;
        case Shape::Ellipse:
            if (s.box.isEmpty()) break;
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(s.color);
            p.drawEllipse(QRectF(s.box));
            p.setRenderHint(QPainter::Antialiasing, false);
            break;
        case Shape::Line:
            paint_line(p, s);
            break;
        case Shape::Text: {
            if (s.text.isEmpty()) break;
            const QFontMetricsF fm(s.font, this);
            const QPointF anchor(s.box.left() - fm.horizontalAdvance(s.text) / 2.0, s.box.top() + fm.ascent());
            p.setFont(s.font);
            p.setPen(s.color);
            p.drawText(anchor, s.text);
            p.setPen(Qt::NoPen);
            break;
        }
        }
    }
}

bool ProgressCanvas::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
    case QEvent::Hide:
        lose_drag();
        break;
    default:
        break;
    }
    return ShapeCanvas::event(e);
}

bool ProgressCanvas::eventFilter(QObject *watched, QEvent *e) {
    // A modal box tells only the top-level window that it is blocked; the release of the
    // button then goes nowhere.
    if (watched == watched_window_) {
        const QEvent::Type t = e->type();
        if (t == QEvent::WindowBlocked || t == QEvent::WindowDeactivate || t == QEvent::Hide) lose_drag();
    }
    return ShapeCanvas::eventFilter(watched, e);
}

void ProgressCanvas::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) {
        dragging_ = true;
        QWidget *top = window();
        if (top != this && top != watched_window_) {
            if (watched_window_) watched_window_->removeEventFilter(this);
            watched_window_ = top;
            top->installEventFilter(this);
        }
        emit left_pressed(qRound(e->position().x()));
    }
    e->accept();
}

void ProgressCanvas::mouseMoveEvent(QMouseEvent *e) {
    const int x = qRound(e->position().x());
    if (e->buttons() & Qt::LeftButton) {
        if (dragging_) emit left_dragged(x);
    } else if (dragging_) {
        lose_drag();  // released where this canvas did not hear it
    }
    emit hovered(x);
    e->accept();
}

void ProgressCanvas::mouseReleaseEvent(QMouseEvent *e) {
    // Only the release of a drag begun here: after a lost drag it seeks nowhere.
    if (e->button() == Qt::LeftButton && dragging_) {
        end_drag();
        emit left_released(qRound(e->position().x()));
    }
    e->accept();
}

void ProgressCanvas::end_drag() {
    dragging_ = false;
    if (watched_window_) watched_window_->removeEventFilter(this);
    watched_window_ = nullptr;
}

void ProgressCanvas::lose_drag() {
    if (!dragging_) return;
    end_drag();
    emit drag_lost();
}

void ProgressCanvas::leaveEvent(QEvent *e) {
    emit pointer_left();
    ShapeCanvas::leaveEvent(e);
}

}  // namespace dj
