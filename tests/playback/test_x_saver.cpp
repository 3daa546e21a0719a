// The X server's own screensaver on a bare X session, one with no screensaver service on
// the bus: the window holds the saver off for as long as it exists, as the server's
// screensaver extension reports it. The test runs its own Xvfb.
#include "support/app_support.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include "playback/sleep_inhibitor.h"

#include <QScopeGuard>
#include <QStandardPaths>

#ifdef DJ_HAVE_XSS
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

using namespace dj;
using namespace dj::test;

namespace {

// Stands in for the desktop's screensaver, for the row where one answers.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibits = 0;
public slots:
    uint Inhibit(const QString &, const QString &) { return uint(++inhibits); }
    void UnInhibit(uint) {}
};

}  // namespace

class TestXSaver : public QObject {
    Q_OBJECT
    PrivateBus session_bus;
    FakeScreenSaver screensaver;
    QProcess xvfb;
    QByteArray display_name;
#ifdef DJ_HAVE_XSS
    Display *x = nullptr;  // the test's own look at the server

    // What the extension says now: the saver's state and the idle time in milliseconds.
    std::pair<int, unsigned long> saver() {
        XScreenSaverInfo info{};
        XScreenSaverQueryInfo(x, DefaultRootWindow(x), &info);
        return {info.state, info.idle};
    }
#endif

    QDBusConnection session() { return QDBusConnection(QStringLiteral("test-session")); }

private slots:
    void initTestCase() {
#ifndef DJ_HAVE_XSS
        QSKIP("built without libXss (scripts/setup.sh installs libxss-dev)");
#else
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty()) QSKIP("Xvfb is not installed (scripts/setup.sh installs the xvfb package)");
        // The server picks a free display number itself and writes it to our standard output.
        xvfb.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("320x240x24")});
        QVERIFY2(xvfb.waitForStarted(10000), "Xvfb did not start");
        QByteArray out;
        while (!out.contains('\n') && xvfb.waitForReadyRead(15000)) out += xvfb.readAllStandardOutput();
        QVERIFY2(out.contains('\n'), "Xvfb did not name its display");
        display_name = ':' + out.trimmed();
        x = XOpenDisplay(display_name.constData());
        QVERIFY2(x, display_name.constData());
        int event_base = 0, error_base = 0;
        QVERIFY(XScreenSaverQueryExtension(x, &event_base, &error_base));

        // A session bus that answers, but not for a screensaver until a row says so.
        const QString address = session_bus.start(QStringLiteral("session"));
        QVERIFY2(!address.isEmpty(), "dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDBusConnection s = QDBusConnection::connectToBus(address, QStringLiteral("test-session"));
        QVERIFY(s.isConnected());
        QVERIFY(s.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screensaver, QDBusConnection::ExportAllSlots));
        qputenv("DISPLAY", display_name);
#endif
    }

    void cleanupTestCase() {
#ifdef DJ_HAVE_XSS
        if (x) XCloseDisplay(x);
#endif
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000)) xvfb.kill(), xvfb.waitForFinished(5000);
        }
    }

    void the_window_holds_the_x_saver_off_data() {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("suspended");
        QTest::newRow("no screensaver service: the X saver is suspended") << false << true;
        QTest::newRow("the freedesktop screensaver answers: the X saver is its business") << true << false;
    }
    void the_window_holds_the_x_saver_off() {
#ifdef DJ_HAVE_XSS
        QFETCH(bool, service);
        QFETCH(bool, suspended);
        const QString ss_name = QStringLiteral("org.freedesktop.ScreenSaver");
        if (service) QVERIFY(session().registerService(ss_name));
        const auto restore = qScopeGuard([&] { session().unregisterService(ss_name); });
        // A long timeout while the window starts, so the saver cannot come on before it.
        XSetScreenSaver(x, 600, 0, DefaultBlanking, DefaultExposures);
        XForceScreenSaver(x, ScreenSaverReset);
        XSync(x, False);

        {
            AppFixture a;
            QVERIFY(a->_inhibitor);
            if (suspended) QTRY_VERIFY(a->_inhibitor->x_saver_held());
            else QTRY_VERIFY(a->_inhibitor->freedesktop_held());
            QTRY_VERIFY(a->_inhibitor->screensaver_held());

            // Now a saver that comes on after a second of idleness.
            XSetScreenSaver(x, 1, 0, DefaultBlanking, DefaultExposures);
            XForceScreenSaver(x, ScreenSaverReset);
            XSync(x, False);
            if (suspended) {
                // Idle for well past the timeout and the saver is still off.
                QTRY_VERIFY_WITH_TIMEOUT(saver().second >= 3000, 20000);
                QCOMPARE(saver().first, ScreenSaverOff);
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(saver().first, ScreenSaverOn, 20000);
                QVERIFY(!a->_inhibitor->x_saver_held());
            }
            a->close();
            QVERIFY(!a->_inhibitor);
        }
        // Given back: the saver comes on at its next timeout.
        QTRY_COMPARE_WITH_TIMEOUT(saver().first, ScreenSaverOn, 20000);
        XSetScreenSaver(x, 600, 0, DefaultBlanking, DefaultExposures);
        XForceScreenSaver(x, ScreenSaverReset);
        XSync(x, False);
#endif
    }
};

DJ_TEST_MAIN(TestXSaver)
#include "test_x_saver.moc"
