// With no D-Bus to reach at all, the window starts, runs its keep-awake cycle and
// closes as it always does: nothing is shown, nothing is held.
#include "support/app_support.h"
#include "support/test_env.h"

#include "playback/mpris.h"
#include "playback/sleep_inhibitor.h"

#include <QDBusConnection>

using namespace dj;
using namespace dj::test;

class TestDesktopNoBus : public QObject {
    Q_OBJECT
private slots:
    void the_window_runs_without_a_bus() {
        // The test environment points both buses at a socket that does not exist.
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QVERIFY(!QDBusConnection::systemBus().isConnected());

        ScriptedDialogs *dialogs = install_scripted_dialogs();
        write_home_config();
        QTemporaryDir dir;
        auto a = std::make_unique<DJApp>();
        a->playlist = make_list(QStringLiteral("F"), dir.path());
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.get()));
        a->_keep_awake_step();
        a->_play();
        QTest::qWait(300);
        QVERIFY(a->engine->is_active());
        QVERIFY(a->_inhibitor && !a->_inhibitor->screensaver_held() && !a->_inhibitor->sleep_held());
        QVERIFY(a->_mpris && !a->_mpris->registered());
        a->close();
        QVERIFY(dialogs->calls.isEmpty());
        QVERIFY(!a->_inhibitor && !a->_mpris);
    }
};

DJ_TEST_MAIN(TestDesktopNoBus)
#include "test_desktop_no_bus.moc"
