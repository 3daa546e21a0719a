#include "ui/notes_window.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "library/dances.h"
#include "ui/dialogs.h"
#include "ui/input_grab.h"
#include "ui/style_sheets.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace dj {

namespace {

// Widths given in characters are counted in the width of "0" of the widget's font.
int chars_wide(const QFont &font, int n) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * n; }

// A secondary window of the main window, painted in BG through its own object name.
void make_secondary(QWidget *w, const char *name, const QString &title) {
    // A dialog of the main window: the window manager keeps it above the main window, which
    // takes no input while it is open, so it can never be lost behind it.
    w->setWindowFlags(Qt::Dialog);
    ui::set_window_role(w, QAccessible::Dialog);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setObjectName(QString::fromLatin1(name));
    w->setStyleSheet(QStringLiteral("#%1{background-color:%2;}").arg(QLatin1String(name), C("BG")));
    w->setWindowTitle(title);
    // Escape closes the window as its frame's close button does: nothing is saved.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    esc->setContext(Qt::WindowShortcut);
    QObject::connect(esc, &QShortcut::activated, w, &QWidget::close);
}

QString field_style(const char *cls) {
    return QStringLiteral("%1{background-color:%2;color:%3;border:1px solid %2;selection-background-color:%4;"
                          "selection-color:#fff;}%1:focus{border:1px solid %4;}")
        .arg(QLatin1String(cls), C("BG3"), C("TEXT"), C("ACCENT"));
}

QLabel *row_label(QWidget *parent, const QString &text) {
    auto *l = ui::label(parent, text, FS(), C("TEXT2"), C("BG"));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setFixedWidth(chars_wide(FS(), 20));
    return l;
}

// The text box's text as the DJ sees it: its paragraph and line separators as line breaks,
// every other character (a no-break space among them) as typed.
QString plain_text_of(const QTextDocument &doc) {
    QString s = doc.toRawText();
    for (QChar &c : s)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    return s;
}

}  // namespace

ColorSwatch::ColorSwatch(QWidget *parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    setObjectName(QStringLiteral("swatch"));
}

void ColorSwatch::fill(const QString &color) {
    filled_ = color;
    setStyleSheet(QStringLiteral("QFrame#swatch{background-color:%1;border:none;}").arg(color));
}

void ColorSwatch::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) emit clicked();
    QFrame::mousePressEvent(e);
}

TrackNotesWindow::TrackNotesWindow(QWidget *parent, const TrackEntry &track,
                                   std::function<void(const NoteFields &)> on_save)
    : QWidget(parent), initial_(note_fields_of(track)), color_(initial_.color), on_save_(std::move(on_save)) {
    // The name shown cut: a label or a title of megabytes takes seconds to lay out.
    const QString name = shown_text(track.name());
    make_secondary(this, "notesWindow", T("notes_title") + name);
    resize(480, 400);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *head = ui::region(this, "notesHead", C("BG2"));
    auto *head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(14, 8, 14, 8);
    auto *title = ui::label(head, QStringLiteral("📝  ") + name, FB(), C("TEXT"), C("BG2"));
    title->setWordWrap(true);
    title->setMaximumWidth(420);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head_row->addWidget(title, 1);
    col->addWidget(head);
    col->addWidget(ui::rule(this, C("ACCENT"), 2, Qt::Horizontal));

    auto *body = new QGridLayout;
    body->setContentsMargins(14, 8, 14, 8);
    body->setHorizontalSpacing(6);
    body->setVerticalSpacing(6);

    body->addWidget(row_label(this, T("cat_dance")), 0, 0);
    cmb_category = new QComboBox(this);
    cmb_category->setEditable(false);
    cmb_category->setFont(FM());
    cmb_category->setStyleSheet(ui::combo_style());
    cmb_category->addItems(DANCE_CATEGORIES_SELECTABLE);
    // A category of a file from elsewhere is offered as it is, so an untouched list keeps it.
    if (!DANCE_CATEGORIES_SELECTABLE.contains(initial_.category)) cmb_category->addItem(initial_.category);
    cmb_category->setCurrentIndex(cmb_category->findText(initial_.category, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cmb_category->setFixedWidth(chars_wide(FM(), 20) + 24);
    body->addWidget(cmb_category, 0, 1, Qt::AlignLeft);

    body->addWidget(row_label(this, T("bpm_label")), 1, 0);
    e_bpm = new QLineEdit(initial_.bpm, this);
    e_bpm->setFont(FM());
    e_bpm->setFrame(false);
    e_bpm->setStyleSheet(field_style("QLineEdit"));
    e_bpm->setFixedWidth(chars_wide(FM(), 8) + 8);
    body->addWidget(e_bpm, 1, 1, Qt::AlignLeft);

    body->addWidget(row_label(this, QStringLiteral("Couleur :")), 2, 0);
    auto *color_row = new QHBoxLayout;
    color_row->setSpacing(6);
    swatch = new ColorSwatch(this);
    swatch->setFixedSize(chars_wide(FM(), 4), QFontMetrics(FM()).height());
    const QColor stored(initial_.color);
    swatch->fill(!initial_.color.isEmpty() && stored.isValid() ? initial_.color : C("BG3"));
    connect(swatch, &ColorSwatch::clicked, this, [this] { _choose_color(); });
    color_row->addWidget(swatch);
    btn_clear_color = make_btn(this, QStringLiteral("Effacer"), [this] { _clear_color(); }, C("BG4"), C("TEXT2"), 8, 2, FS());
    color_row->addWidget(btn_clear_color);
    color_row->addStretch(1);
    body->addLayout(color_row, 2, 1);

    auto *notes_label = row_label(this, T("free_notes"));
    notes_label->setMinimumWidth(0);
    notes_label->setMaximumWidth(QWIDGETSIZE_MAX);
    body->addWidget(notes_label, 3, 0, 1, 2);
    txt_notes = new QPlainTextEdit(this);
    txt_notes->setFont(FM());
    txt_notes->setStyleSheet(field_style("QPlainTextEdit"));
    txt_notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txt_notes->setWordWrapMode(QTextOption::WordWrap);
    txt_notes->setMinimumHeight(QFontMetrics(FM()).lineSpacing() * 7 + 8);
    body->addWidget(txt_notes, 4, 0, 1, 2);
    body->setRowStretch(4, 1);
    if (notes_editable(initial_.notes)) {
        txt_notes->setPlainText(initial_.notes);
    } else {
        // Unmodified, the notes go back exactly as they came (see pending()).
        txt_notes->setPlainText(shown_text(initial_.notes, NOTES_SHOWN_WHEN_TOO_LONG));
        txt_notes->setReadOnly(true);
        lbl_notes_too_long = ui::label(this, T("notes_too_long").arg(initial_.notes.size()), FS(), C("ORANGE"), C("BG"));
        lbl_notes_too_long->setWordWrap(true);
        body->addWidget(lbl_notes_too_long, 5, 0, 1, 2);
    }
    txt_notes->document()->setModified(false);
    body->setColumnStretch(1, 1);
    col->addLayout(body, 1);

    auto *foot = ui::region(this, "notesFoot", C("BG2"));
    auto *foot_row = new QHBoxLayout(foot);
    foot_row->setContentsMargins(14, 6, 14, 6);
    foot_row->setSpacing(6);
    foot_row->addStretch(1);
    btn_cancel = make_btn(foot, T("cancel"), [this] { close(); }, C("BG4"), C("TEXT2"));
    btn_save = make_btn(foot, T("save"), [this] { _save(); }, C("GREEN"), QStringLiteral("#fff"));
    foot_row->addWidget(btn_cancel);
    foot_row->addWidget(btn_save);
    col->addWidget(foot);

    grab = new InputGrab(this, GRAB_DELAY_MS);
}

void TrackNotesWindow::_choose_color() {
    // Opened on the stored colour every time, not on one picked earlier in this window.
    const QColor picked = dialogs().choose_color(this, QStringLiteral("Couleur"), QColor(chooser_preset(initial_.color)));
    if (!picked.isValid()) return;
    color_ = picked.name();
    swatch->fill(color_);
}

void TrackNotesWindow::_clear_color() {
    color_.clear();
    swatch->fill(C("BG3"));
}

NoteFields TrackNotesWindow::pending() const {
    NoteFields f;
    f.category = cmb_category->currentText();
    f.bpm = e_bpm->text();
    // Untouched notes go back exactly as they came, whatever the text box made of them.
    f.notes = txt_notes->document()->isModified() ? plain_text_of(*txt_notes->document()) : initial_.notes;
    f.color = color_;
    return f;
}

void TrackNotesWindow::_save() {
    const NoteFields f = pending();
    if (on_save_) on_save_(f);
    close();
}

DancerWindow::DancerWindow(QWidget *parent, const QString &track_name, const QString &dancer,
                           std::function<void(const QString &)> on_save)
    : QWidget(parent), on_save_(std::move(on_save)) {
    make_secondary(this, "dancerWindow", QStringLiteral("🕺  Danseur / Groupe"));
    setFixedSize(380, 160);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 10);
    col->setSpacing(0);
    // A long title is cut with an ellipsis, in the tooltip as far as a tooltip can show
    // it: the window does not grow.
    const QString track_text = QStringLiteral("Piste : ") + shown_text(track_name);
    auto *track = ui::label(this, QFontMetrics(FS()).elidedText(track_text, Qt::ElideRight, 380 - 28), FS(),
                            C("TEXT2"), C("BG"));
    track->setToolTip(track_text);
    col->addWidget(track);
    col->addSpacing(4);
    col->addWidget(ui::label(this, QStringLiteral("Nom danseur / groupe :"), FM(), C("TEXT"), C("BG")));
    col->addSpacing(4);
    e_name = new QLineEdit(dancer, this);
    e_name->setFont(FM());
    e_name->setFrame(false);
    e_name->setStyleSheet(field_style("QLineEdit"));
    e_name->setFixedWidth(std::min(chars_wide(FM(), 32) + 8, 380 - 28));
    connect(e_name, &QLineEdit::returnPressed, this, [this] { _save(); });
    col->addWidget(e_name, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    btn_ok = make_btn(this, QStringLiteral("✓  Valider"), [this] { _save(); }, C("GREEN"), QStringLiteral("#fff"));
    col->addWidget(btn_ok, 0, Qt::AlignHCenter);
    col->addStretch(1);

    e_name->setFocus();
    e_name->selectAll();
    grab = new InputGrab(this, GRAB_DELAY_MS);
}

void DancerWindow::_save() {
    const QString typed = e_name->text();
    if (on_save_) on_save_(typed);
    close();
}

}  // namespace dj
