#pragma once
// Shared start-up for every test executable: each process gets a fresh HOME so the
// configuration file and working folders of the person running the tests are never touched,
// and no D-Bus and no display at all, so neither are the desktop's screensaver, power manager
// and media controls (the D-Bus and X tests start their own).
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

namespace dj::test {

inline QTemporaryDir &fresh_home() {
    static QTemporaryDir dir;
    return dir;
}

inline void prepare_environment() {
    qputenv("HOME", fresh_home().path().toUtf8());
    // The loudness cache and anything else kept in the user's cache folder.
    qputenv("XDG_CACHE_HOME", fresh_home().filePath(QStringLiteral(".cache")).toUtf8());
    const QByteArray no_bus = "unix:path=" + fresh_home().filePath(QStringLiteral("no-such-bus")).toUtf8();
    qputenv("DBUS_SESSION_BUS_ADDRESS", no_bus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus);
    // Nor the desktop's display: the keep-awake would hold off its screensaver.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
}

}  // namespace dj::test

#define DJ_TEST_MAIN(TestClass)                                  \
    int main(int argc, char **argv) {                            \
        dj::test::prepare_environment();                         \
        QApplication app(argc, argv);                            \
        TestClass tc;                                            \
        QTEST_SET_MAIN_SOURCE_PATH                               \
        return QTest::qExec(&tc, argc, argv);                    \
    }
