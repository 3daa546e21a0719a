/*
 * Checks that a button from make_btn() takes its defaults from the theme active when it is made,
 * and that hover lightens the current base colour. Enter and leave events are sent by hand, so
 * shown_color() can be read between them.
 */
#include "support/test_env.h"

#include "core/theme.h"
#include "ui/themed_button.h"

#include <QEnterEvent>

using namespace dj;

class TestThemedButton : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function, so the dark_blue chosen in one test does not
    // carry into the next.
    void init() { apply_theme("dark_purple"); }

    void button_defaults_follow_active_theme() {
        QWidget parent;
        apply_theme("dark_blue");
        ThemedButton *b = make_btn(&parent, "x", {});
        QCOMPARE(b->base_color(), QStringLiteral("#112240"));
        QCOMPARE(b->text_color(), QStringLiteral("#e2e8f0"));
        QCOMPARE(b->font().pointSize(), 11);
        QVERIFY(b->styleSheet().contains("padding:7px 12px"));
    }

    void hover_returns_to_changed_base_colour() {
        QWidget parent;
        int clicks = 0;
        ThemedButton *b = make_btn(&parent, "Loop", [&] { ++clicks; }, C("BG4"));
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &enter);
        QCOMPARE(b->shown_color(), lighten(C("BG4")));
        // The program changes the state colour while the pointer is over the button.
        b->set_bg(C("ACCENT"));
        // Still hovered, so the new base shows lightened at once; the leave event then brings the
        // plain colour.
        QCOMPARE(b->shown_color(), lighten(C("ACCENT")));
        QApplication::sendEvent(b, &leave);
        QCOMPARE(b->shown_color(), C("ACCENT"));
        QVERIFY(b->styleSheet().contains("background-color:" + C("ACCENT") + ";"));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
};

DJ_TEST_MAIN(TestThemedButton)
#include "test_themed_button.moc"
