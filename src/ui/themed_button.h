#pragma once
// The player's flat push button in the active theme's colours, and the factory every window
// builds its buttons with.
#include "core/theme.h"

#include <QFont>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

namespace dj {

// A flat push button that remembers its base colour: hovering shows the base colour
// lightened, leaving shows the base colour again, even when the program changed it
// while the pointer was over the button.
class ThemedButton : public QPushButton {
    Q_OBJECT
public:
    ThemedButton(const QString &text, QWidget *parent, const QString &bg, const QString &fg, int padx,
                 int pady, const QFont &font);
    void set_colors(const QString &bg, const QString &fg);
    void set_bg(const QString &bg) { set_colors(bg, fg_); }
    QString base_color() const { return bg_; }
    QString text_color() const { return fg_; }
    QString shown_color() const { return hovered_ ? lighten(bg_) : bg_; }

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void restyle();
    QString bg_, fg_;
    int padx_, pady_;
    bool hovered_ = false;
};

ThemedButton *make_btn(QWidget *parent, const QString &text, std::function<void()> action,
                       std::optional<QString> bg = std::nullopt, std::optional<QString> fg = std::nullopt,
                       int padx = 12, int pady = 7, std::optional<QFont> font = std::nullopt);

}  // namespace dj
