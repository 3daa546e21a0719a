#pragma once
// The first-run language choice: a small window of its own, shown before the main
// window exists, with fixed colours that do not follow the theme.
#include <QEventLoop>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

namespace dj {

// A language button: the language's colour on a dark ground, inverted under the pointer.
class LangButton : public QPushButton {
    Q_OBJECT
public:
    LangButton(const QString &text, const QString &color, QWidget *parent);
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void restyle();
    QString color_;
    bool hovered_ = false;
};

class LangPickerWindow : public QWidget {
    Q_OBJECT
public:
    LangPickerWindow();
    // Shows the window and runs its own event loop until it closes.
    std::optional<QString> run();
    void _pick(const QString &lang);
    std::optional<QString> result;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QEventLoop loop_;
};

}  // namespace dj
