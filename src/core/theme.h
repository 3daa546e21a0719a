#pragma once
// Colour themes, named fonts, the clock text and the themed button factory.
// The only state is the active theme, which starts as dark_purple.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dj {

using ThemeMap = std::vector<std::pair<QString, QString>>;  // role → "#rrggbb", in role order

// Seven themes, dark_purple first.
extern const std::vector<std::pair<QString, ThemeMap>> THEMES;
extern const QStringList THEME_ROLES;

void apply_theme(const QString &name);
QString active_theme_name();
QString C(const QString &role);  // "#ffffff" for an unknown role
inline QColor CC(const QString &role) { return QColor(C(role)); }

QString lighten(const QString &color, int amount = 25);
QString darken(const QString &color, int amount = 20);

// Named fonts: Helvetica maps to the system's sans-serif, Courier to its monospace.
QFont font_of(const QString &family, int points, bool bold = false);
QFont FM();
QFont FS();
QFont FB();
QFont FMONO();
QFont FSMALL();

QString fmt_time(std::optional<double> seconds);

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

// The header logo scaled to size×size, or a null pixmap when it cannot be decoded.
QPixmap load_logo(int size = 64);
bool image_decoder_available();

}  // namespace dj
