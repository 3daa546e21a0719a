/*
 * Asks for a language and blocks the caller until the window closes. run() shows the window and
 * spins a local event loop. A click on a language button goes to _pick(), which stores the code
 * and closes the window; closeEvent() then keeps that code, or fills in a default, and ends the
 * loop so that run() can return result. The buttons show hovering by rebuilding their own style
 * sheet whenever the pointer enters or leaves.
 */
#include "ui/lang_picker.h"

#include "core/theme.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace dj {

namespace {
constexpr const char *GROUND = "#0b0b12";
constexpr const char *BUTTON_GROUND = "#1c1c2e";
constexpr const char *RULE = "#7c3aed";

QLabel *centred_label(const QString &text, const QFont &font, const QString &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    l->setAccessibleName(text);
    return l;
}
}  // namespace

LangButton::LangButton(const QString &text, const QString &color, QWidget *parent)
    : QPushButton(text, parent), color_(color) {
    setFont(font_of(QStringLiteral("Helvetica"), 14, true));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

// Reads hovered_, so the enter and leave handlers set the flag before calling this. With color_
// "#60a5fa" an idle button has blue text on "#1c1c2e"; hovered, it has black text on blue. The
// pressed rule uses color_ as ground in both states.
void LangButton::restyle() {
    const QString bg = hovered_ ? color_ : QString(BUTTON_GROUND);
    const QString fg = hovered_ ? QStringLiteral("#000") : color_;
    setStyleSheet(QStringLiteral("QPushButton{background-color:%1;color:%2;border:none;padding:10px 0px;}"
                                 "QPushButton:pressed{background-color:%3;color:#000;}")
                      .arg(bg, fg, color_));
}

void LangButton::enterEvent(QEnterEvent *e) {
    hovered_ = true;
    restyle();
    QPushButton::enterEvent(e);
}

void LangButton::leaveEvent(QEvent *e) {
    hovered_ = false;
    restyle();
    QPushButton::leaveEvent(e);
}

LangPickerWindow::LangPickerWindow() {
    setWindowTitle(QStringLiteral("DJ Tavrel Player — Language / Sprache / Langue"));
    setFixedSize(480, 360);
    setObjectName(QStringLiteral("langPicker"));
    // The selector names this window only, so the ground colour is not applied to the child
    // widgets as well.
    setStyleSheet(QStringLiteral("#langPicker{background-color:%1;}").arg(GROUND));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(30);
    col->addWidget(centred_label(QStringLiteral("DJ Tavrel"), font_of(QStringLiteral("Helvetica"), 26, true),
                                 QStringLiteral("#a78bfa"), this));
    col->addSpacing(4);
    col->addWidget(centred_label(QStringLiteral("Competition Player v5"), font_of(QStringLiteral("Helvetica"), 12),
                                 QStringLiteral("#64748b"), this));
    col->addSpacing(20);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background-color:%1;border:none;").arg(RULE));
    auto *rule_row = new QHBoxLayout;
    rule_row->setContentsMargins(40, 0, 40, 0);
    rule_row->addWidget(rule);
    col->addLayout(rule_row);
    col->addSpacing(20 + 8);
    auto *ask = centred_label(QStringLiteral("Choisissez votre langue / Choose your language / Sprache wählen"),
                              font_of(QStringLiteral("Helvetica"), 11), QStringLiteral("#94a3b8"), this);
    // Wrapped at 400 px: the label spans exactly that width, centred, and grows by lines;
    // aligning it in the column instead would let it shrink to its one-line hint and clip.
    ask->setWordWrap(true);
    auto *ask_row = new QHBoxLayout;
    ask_row->setContentsMargins((480 - 400) / 2, 0, (480 - 400) / 2, 0);
    ask_row->addWidget(ask);
    col->addLayout(ask_row);
    col->addSpacing(8);

    struct Choice {
        const char *text, *code, *color;
    };
    for (const Choice &c : {Choice{"🇫🇷  Français", "fr", "#a78bfa"}, Choice{"🇬🇧  English", "en", "#60a5fa"},
                            Choice{"🇩🇪  Deutsch", "de", "#34d399"}}) {
        auto *b = new LangButton(QString::fromUtf8(c.text), QString::fromLatin1(c.color), this);
        b->setObjectName(QStringLiteral("lang_%1").arg(QLatin1String(c.code)));
        // Copied into a QString that the lambda captures by value: c refers to an element of a
        // temporary list that is gone by the time a click arrives.
        const QString code = QString::fromLatin1(c.code);
        connect(b, &QPushButton::clicked, this, [this, code] { _pick(code); });
        auto *row = new QHBoxLayout;
        // The column has no spacing of its own, so these margins make the gaps: 5 + 5 = 10 px
        // between neighbouring buttons, each 480 - 2 * 60 = 360 px wide.
        row->setContentsMargins(60, 5, 60, 5);
        row->addWidget(b);
        col->addLayout(row);
    }
    col->addStretch(1);
}

void LangPickerWindow::_pick(const QString &lang) {
    // Must come before close(), since closeEvent() takes an empty result as no choice made.
    result = lang;
    close();
}

void LangPickerWindow::closeEvent(QCloseEvent *e) {
    // The close box chooses French.
    if (!result) result = QStringLiteral("fr");
    e->accept();
    loop_.quit();
}

std::optional<QString> LangPickerWindow::run() {
    show();
    raise();
    activateWindow();
    // quit() has no effect on a loop that is not yet running. Had the window already closed while
    // being shown, exec() would wait for an end that had already passed.
    if (isVisible()) loop_.exec();
    return result;
}

}  // namespace dj
