/*
 * Opens real questions through dialogs().ask, once per table row, and checks the answer a key
 * press gives and which button held the focus. Since ask does not return until the box is closed,
 * the key press is armed beforehand and delivered by a timer running in the box's own event loop.
 * What that timer saw comes back in a shared record, read after ask has returned.
 */
#include "support/test_env.h"

#include "support/real_boxes.h"

#include "ui/dialogs.h"

#include <QMessageBox>
#include <QPushButton>

using namespace dj;
using namespace dj::test;

Q_DECLARE_METATYPE(dj::Question::Buttons)
Q_DECLARE_METATYPE(dj::Answer)

// The real questions: the default answer's button has the focus, so Space and Return both
// give it; Escape gives the escape answer.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row. With a scripted implementation still installed, ask would answer
    // without opening a box and seen->opened would stay false.
    void init() { set_dialogs(nullptr); }

    void keys_answer_data() {
        QTest::addColumn<Question::Buttons>("buttons");
        QTest::addColumn<Answer>("default_answer");
        QTest::addColumn<Answer>("escape_answer");
        QTest::addColumn<int>("key");
        QTest::addColumn<Answer>("expected");
        QTest::addColumn<QString>("focused");
        using B = Question::Buttons;
        QTest::newRow("destroying: Space") << B::yes_no << Answer::no << Answer::no << int(Qt::Key_Space) << Answer::no << "No";
        QTest::newRow("destroying: Return") << B::yes_no << Answer::no << Answer::no << int(Qt::Key_Return) << Answer::no << "No";
        QTest::newRow("destroying: Escape") << B::yes_no << Answer::no << Answer::no << int(Qt::Key_Escape) << Answer::no << "No";
        QTest::newRow("keeping: Space") << B::yes_no << Answer::yes << Answer::no << int(Qt::Key_Space) << Answer::yes << "Yes";
        // Default and escape answers differ here, so this row tells them apart: Yes has the focus,
        // yet Escape must give No.
        QTest::newRow("keeping: Escape") << B::yes_no << Answer::yes << Answer::no << int(Qt::Key_Escape) << Answer::no << "Yes";
        QTest::newRow("close: Return saves") << B::yes_no_cancel << Answer::yes << Answer::cancel << int(Qt::Key_Return) << Answer::yes << "Yes";
        QTest::newRow("close: Escape cancels") << B::yes_no_cancel << Answer::yes << Answer::cancel << int(Qt::Key_Escape) << Answer::cancel << "Yes";
        QTest::newRow("unbind: Space cancels") << B::save_discard_cancel << Answer::cancel << Answer::cancel << int(Qt::Key_Space) << Answer::cancel << "Cancel";
        QTest::newRow("unbind: Return cancels") << B::save_discard_cancel << Answer::cancel << Answer::cancel << int(Qt::Key_Return) << Answer::cancel << "Cancel";
        QTest::newRow("unbind: Escape cancels") << B::save_discard_cancel << Answer::cancel << Answer::cancel << int(Qt::Key_Escape) << Answer::cancel << "Cancel";
    }
    void keys_answer() {
        QFETCH(Question::Buttons, buttons);
        QFETCH(Answer, default_answer);
        QFETCH(Answer, escape_answer);
        QFETCH(int, key);
        QFETCH(Answer, expected);
        QFETCH(QString, focused);
        QWidget parent;
        parent.show();
        // Has to come before ask, which blocks: armed afterwards, the timer would start only once
        // the box was already gone.
        const auto seen = press_in_next_box(key);
        const Answer got = dialogs().ask(&parent, {QStringLiteral("Title"), QStringLiteral("Text"), buttons,
                                                   default_answer, escape_answer});
        QVERIFY(seen->opened);
        QCOMPARE(seen->focused, focused);
        // Space presses the focused button and Return the default one, so the two keys agree only
        // while both are the same button.
        QCOMPARE(seen->default_button, seen->focused);
        QCOMPARE(int(got), int(expected));
    }
};

DJ_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
