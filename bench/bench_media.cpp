// What the desktop media controls add to the 100 ms tick, on a private session bus: the
// refresh when nothing changed (nearly every tick), the refresh that announces a change of
// track, and the round trip of a desktop client reading the metadata.
#include "bench_support.h"
#include "support/app_support.h"
#include "support/private_bus.h"

#include "playback/mpris.h"

#include <QApplication>

#include <cstdio>
#include <thread>

using namespace dj;

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    test::PrivateBus bus;
    const QString address = bus.start(QStringLiteral("session"));
    if (address.isEmpty()) {
        std::printf("dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QApplication qapp(argc, argv);
    set_dialogs(std::make_unique<test::ScriptedDialogs>());

    test::write_home_config({{"fade_target", 24 * 3600.0}});
    DJApp app;
    app.playlist = test::make_list(QStringLiteral("FF"), home.path(), 5.0);
    app.playlist[0]->set_text("artist", QStringLiteral("Orchestra"));
    app.playlist[0]->set_duration(900.0);
    app.current_idx = 0;
    app._play();
    if (!app.engine->is_active() || !app._mpris || !app._mpris->registered()) {
        std::printf("no audio or no bus name: nothing to measure\n");
        return 1;
    }
    app._tick_media_controls();

    bench::measure("media refresh, nothing changed", 5000, [&] { app._tick_media_controls(); });
    int n = 0;
    bench::measure("media refresh announcing a new title", 2000, [&] {
        app.playlist[0]->set_text("name", QStringLiteral("t%1").arg(++n));
        app._tick_media_controls();
    });
    // The client runs on a thread of its own and waits for each answer, as another
    // program would, while the window's thread answers from its event loop.
    std::thread client([&] {
        QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("bench-client"));
        QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(MprisService::BUS_NAME),
                                                          QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Metadata");
        bench::measure("client reads Metadata (Properties.Get)", 1000, [&] { c.call(get); });
        QMetaObject::invokeMethod(&qapp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    qapp.exec();
    client.join();
    app.close();
    return 0;
}
