// The settings window's Fade-Out tab: the fade curve, its preview surface and the
// equaliser. Apart so that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/style_sheets.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- the curve preview's surface ----

CurveCanvas::CurveCanvas(QWidget *parent) : QWidget(parent) {
    setFixedHeight(CURVE_PREVIEW_H);
    // The picture may not cover the whole widget, for instance before the first one is set, so Qt
    // must keep painting the background underneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// update() only schedules a repaint, so several pictures set in a row may cost a single paint.
// Setting one does not change the widget's size, so a redraw from on_resized cannot loop.
void CurveCanvas::set_picture(CurvePicture pic) {
    pic_ = std::move(pic);
    update();
}

void CurveCanvas::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // Drawn across the surface's width, which it has only once laid out.
    if (on_resized) on_resized();
}

void CurveCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, pic_.w, pic_.h), pic_.ground);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A default picture has no points, and pt[0] below needs at least one.
    if (pic_.points.size() >= 2) {
        // A Catmull-Rom spline through the points, as cubic pieces.
        const auto &pt = pic_.points;
        QPainterPath path(pt[0]);
        for (size_t i = 0; i + 1 < pt.size(); ++i) {
            // The end points have no outer neighbour and stand in for it themselves: the first
            // piece has p0 = p1, the last has p3 = p2. 101 points give 100 pieces.
            const QPointF p0 = pt[i ? i - 1 : i], p1 = pt[i], p2 = pt[i + 1], p3 = pt[i + 2 < pt.size() ? i + 2 : i + 1];
            // The slope at a point is half the distance between its neighbours, and a cubic's
            // control point sits a third of the slope away, hence the 6. For x values 0, 6, 12, 18
            // the middle piece runs from 6 to 12 with controls at 8 and 10.
            path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
        }
        p.setPen(QPen(pic_.line, pic_.line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const CurveText &t : pic_.texts) {
        p.setFont(t.font);
        p.setPen(t.color);
        // The box only needs to be large enough for the short labels; with left and top alignment,
        // top_left alone fixes their place.
        p.drawText(QRect(t.top_left, QSize(200, 40)), Qt::AlignLeft | Qt::AlignTop, t.text);
    }
    p.setPen(CC("BORDER"));
    p.setBrush(Qt::NoBrush);
    // A 1 px outline reaches one pixel past the rectangle's width and height. Without the -1 the
    // right and bottom edges would fall outside the widget and be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SettingsWindow::_draw_curve() {
    // The curve buttons are connected before the canvas is created, so this can be called with
    // nothing to draw on.
    if (!curve_cv) return;
    // Until a layout has given the surface its size it has none of its own.
    const int w = curve_cv->testAttribute(Qt::WA_Resized) ? curve_cv->width() : 0;
    curve_cv->set_picture(curve_picture(curve_, w));
}

// ---- Fade-Out ----

void SettingsWindow::build_fade_tab() {
    QWidget *page = _tab(tabs, "param_fade");
    _section(page, T("fade_curve"));
    // curve_ serves both as the radio buttons' starting choice and as the name _draw_curve() hands
    // to curve_picture().
    curve_ = setting_text(work_, "fade_curve", QStringLiteral("expo"));
    const std::pair<const char *, const char *> curves[] = {
        {"expo", "Exponentielle — rapide puis ralentit (recommandé)"},
        {"sine", "Sinusoïdale — très douce, courbe en cosinus"},
        {"log", "Logarithmique — ralentit tôt, très progressive"},
        {"linear", "Linéaire — baisse constante régulière"},
    };
    auto *group = new QButtonGroup(this);
    for (const auto &[value, desc] : curves) {
        const QString v = QString::fromLatin1(value);
        // Each curve gets a layout of its own so that item 0 is certain to be its row. The cast
        // below relies on radio() adding a QHBoxLayout with the button first.
        auto *line = new QVBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        lay(page)->addLayout(line);
        QRadioButton *b = radio(line, group, v.left(1).toUpper() + v.mid(1), curve_, v, 2,
                                font_of(QStringLiteral("Helvetica"), 10, true), 16);
        // The description goes on the button's own row, after the button.
        auto *h = static_cast<QHBoxLayout *>(line->itemAt(0)->layout());
        auto *d = ui::label(page, QStringLiteral(" — ") + QString::fromUtf8(desc), FSMALL(), C("TEXT3"), C("BG3"));
        d->setContentsMargins(4, 0, 4, 0);
        h->insertWidget(1, d);
        // Switching curves toggles two buttons, one off and one on; reacting only to "on" draws
        // once. Qt runs slots in connection order, so anything radio() connected to this signal
        // runs before the redraw.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) _draw_curve();
        });
        rb_curves.emplace_back(v, b);
    }
    _section(page, T("fade_preview"));
    {
        auto *h = row(page, 16, 8, 16, 8);
        curve_cv = new CurveCanvas(page);
        curve_cv->on_resized = [this] { _draw_curve(); };
        h->addWidget(curve_cv, 1);
        // This first picture uses the fallback width. The resize event that comes with the layout
        // replaces it with one of the real width.
        _draw_curve();
    }
    _section(page, T("equalizer"));
    const char *keys[] = {"eq_bass", "eq_mid", "eq_treble"};
    const char *labels[] = {"bass", "mid", "treble"};
    for (int i = 0; i < 3; ++i) {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T(labels[i]) + QStringLiteral(" :"), 10));
        auto *s = new QSlider(Qt::Horizontal, page);
        s->setRange(-12, 12);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setStyleSheet(ui::slider_style());
        // Going through text reuses both readers' checks: 3.7 becomes 3, a stored 40 is clamped to
        // 12, and a value too large for an int ends as 0.
        const std::optional<int> stored = parse_whole_number(setting_number_text(work_, keys[i], 0));
        s->setValue(std::clamp(stored.value_or(0), -12, 12));
        h->addWidget(s, 1);
        // Takes the value from the slider, already clamped, because valueChanged is connected only
        // further down and has not set the label.
        auto *v = ui::label(page, eq_label_text(s->value()), FS(), C("TEXT"), C("BG3"), ui::Live);
        // A fixed width keeps the slider from changing length as the text goes from "+0 dB" to
        // "-12 dB".
        v->setFixedWidth(chars_wide(FS(), 7));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addSpacing(6);
        h->addWidget(v);
        connect(s, &QSlider::valueChanged, v, [v](int db) { v->setText(eq_label_text(db)); });
        eq_sliders[size_t(i)] = s;
        eq_labels[size_t(i)] = v;
    }
    lay(page)->addStretch(1);
}

}  // namespace dj
