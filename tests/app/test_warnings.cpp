/*
 * Tests the warning board by itself and then the header of a real DJApp window that displays it.
 * The board tests apply set and clear to a local WarningBoard and compare its order, return values
 * and stored reason. The header test raises and clears warnings through the app, then reads the
 * labels under warn_box back by object name, style, text and tooltip. Qt Test runs initTestCase
 * before the other slots, so the scripted dialogs are installed before a window exists.
 */
#include "support/test_env.h"

#include "support/scripted_dialogs.h"

#include "app/dj_app.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/theme.h"
#include "playback/warnings.h"

#include <QFile>
#include <QLabel>

using namespace dj;

namespace {

// Rewrites the config file before constructing DJApp, so settings left by an earlier run are gone.
// Returns null if the file cannot be opened or the window is not exposed in time, so callers must
// check the result.
std::unique_ptr<DJApp> make_app() {
    QFile f(config_path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
    f.write(R"({"language": "en"})");
    f.close();
    auto app = std::make_unique<DJApp>();
    app->resize(1366, 768);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) return nullptr;
    return app;
}

QStringList keys(const std::vector<Warning> &ws) {
    QStringList out;
    for (const Warning &w : ws) out << w.key;
    return out;
}

}  // namespace

class TestWarnings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { dj::test::install_scripted_dialogs(); }

    // Each step is "+key:level" (raise or replace; N, W, C) or "-key" (clear); the
    // order after the last step is most serious first, then the first raised first.
    void board_order_data() {
        // Column names and types must match the QFETCH calls in board_order, which runs once for
        // each row.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("one") << QStringList{"+a:W"} << QStringList{"a"};
        QTest::newRow("by level") << QStringList{"+n:N", "+w:W", "+c:C"} << QStringList{"c", "w", "n"};
        QTest::newRow("equal levels keep their age") << QStringList{"+x:W", "+y:W", "+z:W"} << QStringList{"x", "y", "z"};
        QTest::newRow("a replaced warning keeps its age") << QStringList{"+x:W", "+y:W", "+x:W"} << QStringList{"x", "y"};
        QTest::newRow("a replaced warning takes its new level") << QStringList{"+x:W", "+y:W", "+y:C"} << QStringList{"y", "x"};
        QTest::newRow("cleared") << QStringList{"+x:W", "+y:C", "-y"} << QStringList{"x"};
        QTest::newRow("cleared and raised again is the newest") << QStringList{"+x:W", "+y:W", "-x", "+x:W"} << QStringList{"y", "x"};
        QTest::newRow("clearing what is not there") << QStringList{"-q", "+x:N"} << QStringList{"x"};
    }
    void board_order() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, order);
        WarningBoard board;
        for (const QString &s : steps) {
            // Clear steps have no colon or level, so they must be handled before the parsing
            // below.
            if (s.startsWith('-')) {
                board.clear(s.mid(1));
                continue;
            }
            // For "+x:W" the colon is at index 2, so mid(1, 1) gives "x" and the last character
            // gives the level. Any letter other than C or W means Notice.
            const QString key = s.mid(1, s.indexOf(':') - 1);
            const QChar l = s.back();
            const WarningLevel level = l == 'C' ? WarningLevel::Critical : l == 'W' ? WarningLevel::Warning : WarningLevel::Notice;
            board.set(Warning{key, level, key + QStringLiteral(" text"), key + QStringLiteral(" why")});
        }
        QCOMPARE(keys(board.shown()), order);
    }

    // The result of set and clear tells whether the board changed; a different reason alone counts
    // as a change.
    void setting_the_same_warning_again_changes_nothing() {
        WarningBoard board;
        QVERIFY(board.set(Warning{"a", WarningLevel::Warning, "t", "r"}));
        QVERIFY(!board.set(Warning{"a", WarningLevel::Warning, "t", "r"}));
        QVERIFY(board.set(Warning{"a", WarningLevel::Warning, "t", "other reason"}));
        QCOMPARE(board.find("a")->reason, QStringLiteral("other reason"));
        QVERIFY(board.clear("a"));
        QVERIFY(!board.clear("a"));
        QVERIFY(board.empty());
    }

    // The header shows the two most serious, each in its level's colour with its reason as
    // tooltip, and counts the rest in a "+N" badge that lists them; the status label's
    // changes leave them alone, and the last one cleared hides the place.
    void header_shows_the_most_serious_first() {
        auto app = make_app();
        QVERIFY(app);
        // isHidden() reports the box's own hidden flag, whatever the state of its parents.
        QVERIFY(app->warn_box->isHidden());
        app->_set_warning("w1", WarningLevel::Warning, "first warning", "why one");
        app->_set_warning("n1", WarningLevel::Notice, "a notice", "why notice");
        app->_set_warning("c1", WarningLevel::Critical, "critical one", "why critical");
        app->_set_warning("w2", WarningLevel::Warning, "second warning", "why two");
        QVERIFY(!app->warn_box->isHidden());
        // The search follows child order, so the labels must be created in display order, with no
        // stale ones left behind.
        const auto labels = app->warn_box->findChildren<QLabel *>();
        QStringList names;
        for (QLabel *l : labels) names << l->objectName();
        // Four warnings are up and two are shown, so w2 and n1 make the "+2". A mismatch returns
        // here, which keeps the indexing below in range.
        QCOMPARE(names, (QStringList{"warning:c1", "warning:w1", "warnings:more"}));
        QVERIFY(labels[0]->styleSheet().contains(C("RED")));
        QVERIFY(labels[1]->styleSheet().contains(C("ORANGE")));
        QVERIFY(labels[0]->toolTip().contains("why critical"));
        QCOMPARE(labels[2]->text(), QStringLiteral("+2"));
        QVERIFY(labels[2]->toolTip().contains("second warning"));
        QVERIFY(labels[2]->toolTip().contains("why notice"));

        app->set_status("● READY", "TEXT3");
        QCOMPARE(app->_warnings().size(), size_t(4));

        // Fits in the header of a 1366 px window beside everything else.
        const QRect box = app->warn_box->geometry();
        // Each geometry is relative to the widget's own parent, so this comparison needs both to
        // share one.
        QVERIFY2(box.right() < app->lbl_status->geometry().left(), "warnings overlap the status");

        for (const char *k : {"c1", "w1", "w2"}) app->_clear_warning(k);
        // With one warning left, the badge and the old labels must already be gone as children,
        // not just hidden.
        QCOMPARE(app->warn_box->findChildren<QLabel *>().size(), 1);
        QCOMPARE(app->warn_box->findChildren<QLabel *>()[0]->objectName(), QStringLiteral("warning:n1"));
        app->_clear_warning("n1");
        QVERIFY(app->warn_box->isHidden());
    }
};

DJ_TEST_MAIN(TestWarnings)
#include "test_warnings.moc"
