// The pieces every settings tab is built from: the layout helpers, the page, section,
// check box, note, radio, spin and list rows, and the spin box itself. Apart from the tabs
// so that each tab's file holds only what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/style_sheets.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dj {

namespace settings_parts {

// Measured by the digit 0, so `n` is exact for digits in a fixed-pitch font and only an estimate
// for words: where a 0 is 7 px wide, 10 characters give 70 px.
int chars_wide(const QFont &font, int n) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * n; }

// The cast is unchecked: `page` must already carry a QVBoxLayout, as the pages made by `_tab` do.
QVBoxLayout *lay(QWidget *page) { return static_cast<QVBoxLayout *>(page->layout()); }

// Each call appends below what the page already holds, so the order of the calls is the order on
// screen. The page's layout takes ownership of the row.
QHBoxLayout *row(QWidget *page, int l, int t, int r, int b) {
    auto *h = new QHBoxLayout;
    h->setContentsMargins(l, t, r, b);
    h->setSpacing(0);
    lay(page)->addLayout(h);
    return h;
}

// The width is fixed rather than taken from the text, so the controls of successive rows line up
// when they pass the same `chars`; a longer text is cut off.
QLabel *row_label(QWidget *page, const QString &text, int chars) {
    auto *l = ui::label(page, text, FS(), C("TEXT2"), C("BG3"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setFixedWidth(chars_wide(FS(), chars));
    return l;
}

QString field_style() {
    // The border takes the field's own background colour, so it keeps its pixel of room without
    // showing as a frame.
    return QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %1;selection-background-color:%3;"
                          "selection-color:#fff;}")
        .arg(C("BG4"), C("TEXT"), C("ACCENT"));
}

// The field is only made a child of `page`; the caller still has to put it into a row.
QLineEdit *text_field(QWidget *page, const QString &text, int chars, const QFont &font) {
    auto *e = new QLineEdit(text, page);
    e->setFont(font);
    e->setFrame(false);
    e->setStyleSheet(field_style());
    e->setFixedWidth(chars_wide(font, chars) + 8);
    return e;
}

}  // namespace settings_parts

using namespace settings_parts;

// ---- TextSpinBox ----

TextSpinBox::TextSpinBox(int lo, int hi, QWidget *parent) : QAbstractSpinBox(parent), lo_(lo), hi_(hi) {
    setFont(FM());
    setStyleSheet(ui::spin_style());
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
}

// The raw text, which may be empty, no number or out of range while the user is typing.
QString TextSpinBox::text_value() const { return lineEdit()->text(); }

// Does not check the range, so a stored value outside it is shown as it is until the focus leaves
// or an arrow is used. The whole control is repainted because the dimming of the arrows depends on
// the text.
void TextSpinBox::set_text_value(const QString &text) {
    lineEdit()->setText(text);
    update();
}

// With bounds 1 and 60, "75" becomes "60" and "0" becomes "1"; a text that does not parse is left
// for the reader of the field to deal with.
void TextSpinBox::clamp_typed() {
    const std::optional<int> now = parse_whole_number(text_value());
    if (now && (*now < lo_ || *now > hi_)) set_text_value(QString::number(std::clamp(*now, lo_, hi_)));
}

void TextSpinBox::focusOutEvent(QFocusEvent *e) {
    // Before the base handler, which emits editingFinished: a slot on that signal then reads the
    // clamped text.
    clamp_typed();
    QAbstractSpinBox::focusOutEvent(e);
}

void TextSpinBox::stepBy(int steps) {
    // From a text that is no number the arrows start at the nearer bound's side: the low bound.
    const std::optional<int> now = parse_whole_number(text_value());
    // Wide arithmetic keeps `base + steps` from overflowing near the limits of int. A number out
    // of range is brought in before the step: with bounds 1 and 60, "75" stepped down gives 59. A
    // text that is no number gives 1 whatever the step.
    const long long base = now ? std::clamp<long long>(*now, lo_, hi_) : lo_;
    const long long next = now ? std::clamp<long long>(base + steps, lo_, hi_) : base;
    set_text_value(QString::number(next));
    // Selected so that the next digit typed replaces the number instead of being added to it.
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled TextSpinBox::stepEnabled() const {
    const std::optional<int> now = parse_whole_number(text_value());
    // Both directions stay open here, otherwise the arrows could not lead out of an unreadable
    // text.
    if (!now) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (*now < hi_) e |= StepUpEnabled;
    if (*now > lo_) e |= StepDownEnabled;
    return e;
}

void TextSpinBox::paintEvent(QPaintEvent *e) {
    // The base paints first, so the triangles end up on top of the buttons.
    QAbstractSpinBox::paintEvent(e);
    // A styled spin box loses its arrows; draw them, dimmed where they cannot step.
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const StepEnabled can = stepEnabled();
    for (const auto sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        // Asking the style for the rectangles keeps the triangles on the buttons wherever the
        // style sheet puts them.
        const QRectF r = style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, this);
        if (r.isEmpty()) continue;
        const bool enabled = can & (sc == QStyle::SC_SpinBoxUp ? StepUpEnabled : StepDownEnabled);
        p.setBrush(QColor(enabled ? C("TEXT2") : C("TEXT3")));
        const QPointF c = r.center();
        // `w` is half the base and `h` the full height: a button of 18 by 9 px gets a triangle 8
        // px wide and 3 px high, and a smaller one shrinks with its button.
        const double w = std::min(4.0, r.width() / 3.0), h = std::min(3.0, r.height() / 3.0);
        QPolygonF tri;
        if (sc == QStyle::SC_SpinBoxUp)
            tri << QPointF(c.x() - w, c.y() + h / 2) << QPointF(c.x() + w, c.y() + h / 2) << QPointF(c.x(), c.y() - h / 2);
        else
            tri << QPointF(c.x() - w, c.y() - h / 2) << QPointF(c.x() + w, c.y() - h / 2) << QPointF(c.x(), c.y() + h / 2);
        p.drawPolygon(tri);
    }
}

// ---- building blocks ----

QWidget *SettingsWindow::_tab(QTabWidget *pane, const char *key) {
    // Each page scrolls, so a screen shorter than the window still reaches every control.
    auto *area = new QScrollArea(pane);
    area->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport; with the horizontal bar off, anything wider than
    // that is out of reach.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    // The name confines the background rule to the page itself; a bare declaration would pass down
    // to every child.
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#settingsPage{background-color:%1;}").arg(C("BG3")));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 10);
    v->setSpacing(0);
    // The layout has to be in place before this call, as QScrollArea requires. The area takes
    // ownership of the page, which is why it was made without a parent.
    area->setWidget(page);
    area->setStyleSheet(QStringLiteral("QScrollArea{background-color:%1;border:none;}").arg(C("BG3")));
    pane->addTab(area, T(key));
    // The page and not the scroll area, since the row helpers need the widget that has the
    // vertical layout.
    return page;
}

void SettingsWindow::_section(QWidget *page, const QString &text) {
    auto *v = lay(page);
    auto *h = row(page, 10, 10, 10, 2);
    auto *l = ui::label(page, text, font_of(QStringLiteral("Helvetica"), 8, true), C("TEXT3"), C("BG3"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->addWidget(l);
    h->addStretch(1);
    auto *r = new QHBoxLayout;
    r->setContentsMargins(10, 0, 10, 0);
    r->addWidget(ui::rule(page, C("BORDER"), 1, Qt::Horizontal));
    v->addLayout(r);
}

namespace {

// `cls` is the widget class the rules select, so check boxes and radio buttons share one look. The
// colours are read at the call, and a sheet already set does not follow a later change.
QString check_style(const char *cls) {
    return QStringLiteral("%1{color:%2;background-color:%3;spacing:6px;}"
                          "%1::indicator{width:13px;height:13px;border:1px solid %4;background-color:%5;}"
                          "%1::indicator:checked{background-color:%6;border:1px solid %6;}")
        .arg(QLatin1String(cls), C("TEXT"), C("BG3"), C("BORDER"), C("BG4"), C("ACCENT"));
}

}  // namespace

// Nothing ties the box to a setting: `value` is only its first state, and the caller reads the
// result from the returned box.
QCheckBox *SettingsWindow::_chk(QWidget *page, const QString &text, bool value, const QString &desc) {
    auto *h = row(page, 20, 1, 20, 1);
    auto *c = new QCheckBox(text, page);
    c->setFont(FS());
    c->setStyleSheet(check_style("QCheckBox"));
    c->setChecked(value);
    h->addWidget(c);
    h->addStretch(1);
    if (!desc.isEmpty()) {
        auto *d = row(page, 28, 0, 28, 1);
        auto *l = ui::label(page, QStringLiteral("  ↳ ") + desc, FSMALL(), C("TEXT3"), C("BG3"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        d->addWidget(l);
        d->addStretch(1);
    }
    return c;
}

QLabel *SettingsWindow::_note(QWidget *page, const QString &text) {
    auto *h = row(page, 14, 3, 14, 3);
    auto *l = ui::label(page, text, FSMALL(), C("TEXT3"), C("BG3"));
    l->setWordWrap(true);
    l->setMaximumWidth(600);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without an alignment the row hands the label its whole width (up to 600 px), so the
    // height it is given is the height of the lines it really wraps into.
    h->addWidget(l, 1);
    // With factor 0 against the label's 1, this takes only what the label cannot: in a page 800 px
    // wide, 772 px remain inside the margins, the label gets 600 and the stretch 172.
    h->addStretch(0);
    return l;
}

// `holder` is captured by reference and written on later clicks, so it must outlive the button;
// `value` is copied.
QRadioButton *SettingsWindow::radio(QVBoxLayout *into, QButtonGroup *group, const QString &text, QString &holder,
                                    const QString &value, int vmargin, const QFont &font, int side) {
    auto *h = new QHBoxLayout;
    h->setContentsMargins(side, vmargin, side, vmargin);
    into->addLayout(h);
    auto *b = new QRadioButton(text, into->parentWidget());
    b->setFont(font);
    // Only the plain indicator rule matches the replaced text, and its radius holds for the
    // checked state too. 7 px rounds the box of 13 px plus borders into a circle.
    b->setStyleSheet(check_style("QRadioButton").replace(QStringLiteral("::indicator{"),
                                                          QStringLiteral("::indicator{border-radius:7px;")));
    // The group keeps one button at most; a stored value that no button offers leaves
    // them all clear, and the holder keeps that value for Save.
    group->addButton(b);
    b->setChecked(holder == value);
    connect(b, &QRadioButton::toggled, this, [&holder, value](bool on) {
        // A change of choice toggles two buttons; ignoring the one going off makes the order of
        // the two signals irrelevant.
        if (on) holder = value;
    });
    h->addWidget(b);
    h->addStretch(1);
    return b;
}

TextSpinBox *SettingsWindow::spin_row(QWidget *page, const QString &label, int label_chars, int lo, int hi,
                                      const char *key, int fallback, int field_chars, int vmargin,
                                      const QString &after) {
    auto *h = row(page, 10, vmargin, 10, vmargin);
    h->addSpacing(8);
    h->addWidget(row_label(page, label, label_chars));
    auto *sp = new TextSpinBox(lo, hi, page);
    // Put in as text, so a stored number outside `lo` to `hi` is shown unchanged when the tab
    // opens.
    sp->set_text_value(setting_number_text(work_, key, fallback));
    // The extra 28 px leave room for the arrows beside the digits.
    sp->setFixedWidth(chars_wide(FM(), field_chars) + 28);
    h->addWidget(sp);
    if (!after.isEmpty()) {
        h->addSpacing(6);
        h->addWidget(ui::label(page, after, FS(), C("TEXT2"), C("BG3")));
    }
    h->addStretch(1);
    return sp;
}

// The caller places the list in a row and reads the choice from it; nothing is written back to
// `work_` here.
QComboBox *SettingsWindow::number_combo(QWidget *page, const QList<int> &choices, const char *key, int fallback) {
    auto *c = new QComboBox(page);
    c->setEditable(false);
    c->setFont(FM());
    c->setStyleSheet(ui::combo_style());
    for (int v : choices) c->addItem(QString::number(v));
    // A stored value that is not a choice is offered as it is, so an untouched list keeps it.
    const QString shown = setting_number_text(work_, key, fallback);
    // With choices 5, 10 and 15 and a stored 7, "7" becomes a fourth entry at the end, so the
    // lookup below always finds its text.
    if (c->findText(shown) < 0) c->addItem(shown);
    c->setCurrentIndex(c->findText(shown));
    return c;
}

}  // namespace dj
