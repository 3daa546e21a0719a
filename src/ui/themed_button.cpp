/*
 * Draws a button's states by rewriting its style sheet: colour changes and pointer events update
 * the stored fields first, then restyle() builds the sheet from them.
 */
#include "ui/themed_button.h"

#include "core/theme.h"

#include <QEnterEvent>

namespace dj {

ThemedButton::ThemedButton(const QString &text, QWidget *parent, const QString &bg, const QString &fg, int padx,
                           int pady, const QFont &font)
    : QPushButton(text, parent), bg_(bg), fg_(fg), padx_(padx), pady_(pady) {
    setFont(font);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not by click, so pressing a button with the mouse leaves the keyboard
    // focus where it was.
    setFocusPolicy(Qt::TabFocus);
    restyle();
}

void ThemedButton::set_colors(const QString &bg, const QString &fg) {
    bg_ = bg;
    fg_ = fg;
    restyle();
}

// Padding is vertical first, so padx 12 and pady 7 give "7px 12px". The pressed colour comes from
// the base, not from the shown colour, so a hovered button isn't lightened twice.
void ThemedButton::restyle() {
    const QString shown = shown_color();
    setStyleSheet(QStringLiteral("QPushButton{background-color:%1;color:%2;border:none;padding:%3px %4px;}"
                                 "QPushButton:pressed{background-color:%5;color:%2;}")
                      .arg(shown, fg_)
                      .arg(pady_)
                      .arg(padx_)
                      .arg(lighten(bg_)));
}

void ThemedButton::enterEvent(QEnterEvent *e) {
    hovered_ = true;
    restyle();
    QPushButton::enterEvent(e);
}

void ThemedButton::leaveEvent(QEvent *e) {
    hovered_ = false;
    restyle();
    QPushButton::leaveEvent(e);
}

ThemedButton *make_btn(QWidget *parent, const QString &text, std::function<void()> action, std::optional<QString> bg,
                       std::optional<QString> fg, int padx, int pady, std::optional<QFont> font) {
    // Theme defaults are read once, here; after a theme change the button keeps them until
    // set_colors() is called.
    auto *b = new ThemedButton(text, parent, bg.value_or(C("BG3")), fg.value_or(C("TEXT")), padx, pady,
                               font.value_or(FM()));
    // An empty action is left unconnected, since calling an empty std::function throws.
    if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

}  // namespace dj
