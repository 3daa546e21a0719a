#pragma once
// For tests that go through the real message boxes: the next box the program opens is
// answered by a key, pressed on the widget that has the keyboard focus in it, as the DJ's
// key would be.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace dj::test {

struct BoxSeen {
    bool opened = false;
    QString focused;         // text of the button that had the focus
    QString default_button;  // text of the default button
};

// Waits (up to 10 s, on the event loop the box runs) for a message box, then presses `key`.
inline std::shared_ptr<BoxSeen> press_in_next_box(int key) {
    auto seen = std::make_shared<BoxSeen>();
    auto *poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, seen, tries, key] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (++*tries > 500) poll->deleteLater();
            return;
        }
        poll->stop();
        poll->deleteLater();
        seen->opened = true;
        QWidget *focus = box->focusWidget();
        // Without the mnemonic marks, as the button reads.
        if (auto *b = qobject_cast<QAbstractButton *>(focus)) seen->focused = b->text().remove(QLatin1Char('&'));
        if (box->defaultButton()) seen->default_button = box->defaultButton()->text().remove(QLatin1Char('&'));
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(box), Qt::Key(key));
    });
    poll->start();
    return seen;
}

}  // namespace dj::test
