#pragma once
// The input grab of a secondary window: from `delay_ms` after it is built until it goes,
// mouse, wheel, key and shortcut input meant for any other window of the program is
// dropped, so the main window takes no input while the window is open. The window's own
// children, its pop-ups and the dialogs it opens still get theirs, and so do the keys and
// buttons that stop the music (let_keys_through, let_clicks_through).
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace dj {

class InputGrab final : public QObject {
    Q_OBJECT
public:
    // Owned by `window`; the grab ends when the window is hidden or destroyed.
    InputGrab(QWidget *window, int delay_ms);
    ~InputGrab() override;
    bool active() const { return active_; }
    // Some window of the program holds the grab now.
    static bool any_active();
    // Key presses `test` says yes to reach the other windows all the same: the keys that
    // stop the music act whatever window is open. The test goes with its owner.
    static void let_keys_through(QObject *owner, std::function<bool(QObject *watched, QKeyEvent *e)> test);
    // The mouse input for `w` (a button that stops the music) reaches it all the same.
    static void let_clicks_through(QWidget *w);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void start();
    void stop();
    bool belongs_to_window(QObject *target) const;
    static bool belongs_to_modal_dialog(QObject *target);
    static bool takes_clicks_anyway(QObject *target);
    QPointer<QWidget> window_;
    bool active_ = false;
};

}  // namespace dj
