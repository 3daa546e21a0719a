// The desktop services on a private session bus (and a private system bus for the login
// manager): the screensaver and sleep inhibitions are held from start to close, whichever
// of the screensaver services answers, and the MPRIS interface drives the transport and
// reports the track.
#include "support/app_support.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include "core/paths.h"
#include "playback/mpris.h"
#include "playback/sleep_inhibitor.h"

#include <QDBusArgument>
#include <QDialog>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace dj;
using namespace dj::test;

namespace {

// Stands in for the desktop's screensaver: records what it is asked.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // One recorded call. The cookie is kept beside the request so a test can match a later
    // UnInhibit to the request it answers.
    struct Inhibition {
        QString app, reason;
        uint cookie;
    };
    QList<Inhibition> inhibits;
    QList<uint> uninhibits;
    // Never handed out twice, so a window of an earlier test giving its cookie back late
    // is told apart.
    uint next_cookie = 1000;
public slots:
    // Exported to the bus as a slot. The counter runs on when init() clears the lists: the first
    // call gets 1000, the next 1001, even if a test boundary lies between them.
    uint Inhibit(const QString &app, const QString &reason) {
        const uint cookie = next_cookie++;
        inhibits.append({app, reason, cookie});
        return cookie;
    }
    void UnInhibit(uint cookie) { uninhibits.append(cookie); }
};

// Stands in for GNOME's session manager: records what it is asked.
class FakeGnomeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    struct Inhibition {
        QString app_id;
        uint xid;
        QString reason;
        uint flags, cookie;
    };
    QList<Inhibition> inhibits;
    QList<uint> uninhibits;
public slots:
    uint Inhibit(const QString &app_id, uint xid, const QString &reason, uint flags) {
        // The size is read before the append, so the first call after a clear gets 2000 and the
        // second 2001. Unlike the screensaver's cookies, these repeat once the list is cleared.
        const uint cookie = 2000u + uint(inhibits.size());
        inhibits.append({app_id, xid, reason, flags, cookie});
        return cookie;
    }
    void Uninhibit(uint cookie) { uninhibits.append(cookie); }
};

// One inhibition of the desktop portal: the object its handle names, closed to release it.
class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    QString path;
    // Borrowed from the FakePortal that made this request. It must be set before the object is
    // registered, as Close() dereferences it unchecked.
    QStringList *closed = nullptr;
public slots:
    void Close() { closed->append(path); }
};

// Stands in for the desktop portal's Inhibit: each call gets a request object of its own.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    struct Inhibition {
        QString window;
        uint flags;
        QVariantMap options;
        QString handle;
    };
    QList<Inhibition> inhibits;
    QStringList closed;
    QString connection_name;
    // Owns the request objects and only grows, even when a test clears inhibits. A handle given
    // out earlier therefore still has its object to receive Close().
    std::vector<std::unique_ptr<FakePortalRequest>> requests;
public slots:
    // Registers a new request object, records the call and answers with the object's path, which
    // the caller must close to give the inhibition back.
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options) {
        auto r = std::make_unique<FakePortalRequest>();
        // Numbered by requests, not inhibits: inhibits is cleared for each data row, and counting
        // from it would produce a path that is already registered.
        r->path = QStringLiteral("/org/freedesktop/portal/desktop/request/test/dj%1").arg(requests.size());
        r->closed = &closed;
        // Looks up the existing connection by its name, so connection_name must be set before the
        // first call. Registering happens before the reply leaves, so a Close() sent at once finds
        // its object.
        QDBusConnection(connection_name).registerObject(r->path, r.get(), QDBusConnection::ExportAllSlots);
        inhibits.append({window, flags, options, r->path});
        requests.push_back(std::move(r));
        return QDBusObjectPath(inhibits.last().handle);
    }
};

// Sets an environment variable, or unsets it for an empty value, until the end of the scope.
class EnvGuard {
public:
    // The initialisers run in member order and read the old state before the body changes it.
    // Whether the variable was set is kept apart from its value, because qgetenv() gives an empty
    // array for an unset one.
    EnvGuard(const char *name, const QByteArray &value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value);
    }
    // A variable that was set but empty is put back as empty, not removed; had_ makes that
    // difference.
    ~EnvGuard() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is stored, so the name must outlive the guard. The string literals passed
    // in this test do.
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Stands in for logind: hands out the read end of a pipe as the lock, and keeps the
// write end, which tells whether some process still holds the lock open.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList what, mode;
    // Stays -1 until the first Inhibit; lock_held() is false and the destructor closes nothing
    // while it is.
    int write_end = -1;
    ~FakeLogin() override {
        if (write_end >= 0) ::close(write_end);
    }
    // True while a reader of the pipe exists anywhere.
    bool lock_held() const {
        // The zero timeout makes this a snapshot that never blocks. The write end of a pipe
        // reports POLLERR once the last read end is closed, so a missing POLLERR means that
        // somebody still has the lock open.
        pollfd p{write_end, POLLOUT, 0};
        return write_end >= 0 && ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLERR);
    }
public slots:
    // The two unnamed arguments are not recorded. If the pipe can't be made, the reply carries an
    // invalid descriptor and the previous write end is left as it was.
    QDBusUnixFileDescriptor Inhibit(const QString &w, const QString &, const QString &, const QString &m) {
        what.append(w);
        mode.append(m);
        int fds[2];
        // Close-on-exec keeps both ends out of programs started from this process. An inherited
        // read end would make lock_held() stay true after the player had let go.
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        // Only the latest lock is watched: a new request drops the write end of the one before it.
        if (write_end >= 0) ::close(write_end);
        write_end = fds[1];
        // The constructor duplicates fds[0], which is why the original is closed right after. Left
        // open here, it would count as a reader and the lock would never look released.
        QDBusUnixFileDescriptor lock(fds[0]);  // a copy of the descriptor goes out
        ::close(fds[0]);
        return lock;
    }
};

// Records the PropertiesChanged signals of the player.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    // An invalid value matches any value, so saw(key, {}) asks only whether the key was ever
    // announced. The search covers every change since the recorder was made, not just the latest.
    bool saw(const QString &key, const QVariant &value) const {
        for (const QVariantMap &c : changes)
            if (c.contains(key) && (!value.isValid() || c.value(key) == value)) return true;
        return false;
    }
public slots:
    void changed(const QString &iface, const QVariantMap &props, const QStringList &) {
        // The root MPRIS interface sits at the same path and can send the same signal, so changes
        // to interfaces other than the player's are dropped.
        if (iface == QLatin1String("org.mpris.MediaPlayer2.Player")) changes.append(props);
    }
};

const QString PLAYER_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PLAYER_IFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A map nested inside a variant arrives from the bus still marshalled as a QDBusArgument and has
// to be unpacked. A value that is no map at all gives an empty one.
QVariantMap as_map(const QVariant &v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

}  // namespace

// Qt Test runs initTestCase() once, init() before each test and each data row, and a function
// ending in _data to supply the rows of its namesake. The fakes are shared by all tests, so what
// one test leaves in them the next would see unless it is cleared. They are declared after the
// buses and so are destroyed before them.
class TestDesktopBus : public QObject {
    Q_OBJECT
    PrivateBus session_bus, system_bus;
    QTemporaryDir dir;
    FakeScreenSaver screensaver;
    FakeGnomeSession gnome_session;
    FakePortal portal;
    FakeLogin login;

    // Refers by name to the connection opened in initTestCase(); before that has run, the result
    // is a disconnected one.
    QDBusConnection session() { return QDBusConnection(QStringLiteral("test-session")); }
    QDBusConnection system() { return QDBusConnection(QStringLiteral("test-system")); }

    QVariant player_property(const QString &name) {
        return get_property(session(), QLatin1String(MprisService::BUS_NAME), PLAYER_PATH, PLAYER_IFACE, name);
    }
    QDBusMessage player_call(const QString &method) {
        return call_async(session(), QLatin1String(MprisService::BUS_NAME), PLAYER_PATH, PLAYER_IFACE, method);
    }
    // Gives an empty string while no metadata can be read, so a QTRY_COMPARE on it simply polls
    // again.
    QString title() { return as_map(player_property(QStringLiteral("Metadata"))).value("xesam:title").toString(); }

private slots:
    // Order matters here: the buses start first, then the environment points at them, and only
    // then are connections opened and the fakes put on them.
    void initTestCase() {
        // Writing to a pipe or socket whose other end has gone then returns an error instead of
        // killing the test process.
        std::signal(SIGPIPE, SIG_IGN);
        const QString session_address = session_bus.start(QStringLiteral("session"));
        const QString system_address = system_bus.start(QStringLiteral("system"));
        QVERIFY2(!session_address.isEmpty() && !system_address.isEmpty(), "dbus-daemon did not start");
        // Before anything in this process connects: the library reads these once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", session_address.toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", system_address.toUtf8());

        // Connections of the test's own, apart from the shared QDBusConnection::sessionBus() and
        // systemBus(). The fakes and the test's calls all use these two.
        QDBusConnection s = QDBusConnection::connectToBus(session_address, QStringLiteral("test-session"));
        QDBusConnection y = QDBusConnection::connectToBus(system_address, QStringLiteral("test-system"));
        QVERIFY(s.isConnected() && y.isConnected());
        // The sleep lock is a file descriptor sent in the reply, which a connection without this
        // capability can't carry.
        QVERIFY(y.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
        QVERIFY(s.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screensaver, QDBusConnection::ExportAllSlots));
        QVERIFY(s.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        // These two answer only in the tests that name them.
        QVERIFY(s.registerObject(QStringLiteral("/org/gnome/SessionManager"), &gnome_session, QDBusConnection::ExportAllSlots));
        // Must come before the portal can be called, since its Inhibit registers request objects
        // on the connection of this name.
        portal.connection_name = s.name();
        QVERIFY(s.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(y.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
        QVERIFY(y.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // Clears the two fakes that every window may call. The GNOME and portal records are cleared by
    // the one test that uses them, for each of its rows.
    void init() {
        screensaver.inhibits.clear();
        screensaver.uninhibits.clear();
        login.what.clear();
        login.mode.clear();
        // The last test's window has gone; wait until the bus has let its name go too.
        QTRY_VERIFY(!session().interface()->isServiceRegistered(QLatin1String(MprisService::BUS_NAME)).value());
    }

    // Follows one window from start to close: one request to each service, no repeats while they
    // are held, and one release.
    void inhibitions_last_as_long_as_the_window() {
        {
            AppFixture a;
            QTRY_COMPARE(screensaver.inhibits.size(), 1);
            QCOMPARE(screensaver.inhibits[0].app, QStringLiteral("DJ Tavrel"));
            QTRY_COMPARE(login.what, QStringList{QStringLiteral("idle:sleep")});
            QCOMPARE(login.mode, QStringList{QStringLiteral("block")});
            // The fake records a call before its reply has reached the player, so a recorded
            // request doesn't yet mean a held one; this waits for the reply.
            QTRY_VERIFY(a->_inhibitor && a->_inhibitor->sleep_held());
            QVERIFY(login.lock_held());

            // The next steps of the cycle find both held and ask nothing more.
            a->_keep_awake_step();
            a->_keep_awake_step();
            // Leaves time for a wrong second request to arrive. Without the wait, the counts below
            // would pass before it could be seen.
            QTest::qWait(300);
            QCOMPARE(screensaver.inhibits.size(), 1);
            QCOMPARE(login.what.size(), 1);

            a->close();
            // Compares the whole list, so it needs exactly one UnInhibit, carrying the cookie that
            // this window was given.
            QTRY_COMPARE(screensaver.uninhibits, QList<uint>{screensaver.inhibits[0].cookie});
            QTRY_VERIFY(!login.lock_held());
        }
        // The window itself going away after its close releases nothing twice.
        QTest::qWait(200);
        QCOMPARE(screensaver.uninhibits.size(), 1);
    }

    // Giving the name up and taking it again looks like a restart to everyone on the bus, though
    // the same object answers. The hold has to lapse by itself, and the next step then makes the
    // second request, taking the list from one entry to two.
    void a_restarted_screensaver_is_asked_again() {
        AppFixture a;
        QTRY_VERIFY(a->_inhibitor->screensaver_held());
        QVERIFY(session().unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(session().registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QTRY_VERIFY(!a->_inhibitor->screensaver_held());
        a->_keep_awake_step();
        QTRY_COMPARE(screensaver.inhibits.size(), 2);
    }

    // Every screensaver service present is asked, GNOME's too (a desktop may serve the
    // freedesktop call without honouring it); the portal only on a Wayland display where
    // neither answers. Each is given back at release.
    void the_screen_is_kept_on_by_whoever_answers_data() {
        // The first two columns say which names have an owner. An empty display value means that
        // the variable is unset for the row, as EnvGuard does.
        QTest::addColumn<bool>("freedesktop");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<QByteArray>("x_display");
        QTest::addColumn<QByteArray>("wayland_display");
        QTest::addColumn<bool>("expect_portal");
        QTest::newRow("freedesktop alone") << true << false << QByteArray() << QByteArray("wayland-0") << false;
        QTest::newRow("GNOME alone") << false << true << QByteArray() << QByteArray("wayland-0") << false;
        QTest::newRow("both: both asked") << true << true << QByteArray() << QByteArray("wayland-0") << false;
        QTest::newRow("neither, on Wayland: the portal") << false << false << QByteArray() << QByteArray("wayland-0") << true;
        QTest::newRow("neither, on X: not the portal") << false << false << QByteArray(":9997") << QByteArray() << false;
    }
    void the_screen_is_kept_on_by_whoever_answers() {
        QFETCH(bool, freedesktop);
        QFETCH(bool, gnome);
        QFETCH(QByteArray, x_display);
        QFETCH(QByteArray, wayland_display);
        QFETCH(bool, expect_portal);
        // Set before the inhibitor is made, and declared before it so that the old values return
        // only after it is gone.
        EnvGuard x_env("DISPLAY", x_display), wayland_env("WAYLAND_DISPLAY", wayland_display);
        const QString ss_name = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString gnome_name = QStringLiteral("org.gnome.SessionManager");
        const QString portal_name = QStringLiteral("org.freedesktop.portal.Desktop");
        // Only the name goes; the object stays registered. Calls addressed to the name then find
        // no owner, as on a desktop without the service.
        if (!freedesktop) QVERIFY(session().unregisterService(ss_name));
        if (gnome) QVERIFY(session().registerService(gnome_name));
        // Present in every row, so a row that expects no portal call shows that the inhibitor
        // chose not to ask, not that the portal was missing.
        QVERIFY(session().registerService(portal_name));
        // Whatever the row did, the next test finds the bus as initTestCase left it.
        const auto restore = qScopeGuard([&] {
            // Results are ignored because a row may never have taken the GNOME name, or may still
            // own the screensaver's. As a scope guard this also runs when a failed check returns
            // early.
            session().unregisterService(gnome_name);
            session().unregisterService(portal_name);
            session().registerService(ss_name);
        });
        gnome_session.inhibits.clear();
        gnome_session.uninhibits.clear();
        portal.inhibits.clear();
        portal.closed.clear();

        const QString reason = QStringLiteral("Playing music for a dance competition");
        auto inhibitor = std::make_unique<SleepInhibitor>(QStringLiteral("DJ Tavrel"), QStringLiteral("dj-tavrel"), reason);
        // The answers come back later over the bus, which is why the held flags below are polled
        // and not compared at once.
        inhibitor->hold();
        if (freedesktop) {
            QTRY_VERIFY(inhibitor->freedesktop_held());
            QCOMPARE(screensaver.inhibits.size(), 1);
            QCOMPARE(screensaver.inhibits[0].app, QStringLiteral("DJ Tavrel"));
            QCOMPARE(screensaver.inhibits[0].reason, reason);
        }
        if (gnome) {
            QTRY_VERIFY(inhibitor->gnome_held());
            QCOMPARE(gnome_session.inhibits.size(), 1);
            QCOMPARE(gnome_session.inhibits[0].app_id, QStringLiteral("dj-tavrel"));
            QCOMPARE(gnome_session.inhibits[0].xid, 0u);
            QCOMPARE(gnome_session.inhibits[0].reason, reason);
            QCOMPARE(gnome_session.inhibits[0].flags, 8u);  // idle
        }
        if (expect_portal) {
            QTRY_VERIFY(inhibitor->portal_held());
            QCOMPARE(portal.inhibits.size(), 1);
            QCOMPARE(portal.inhibits[0].window, QString());
            QCOMPARE(portal.inhibits[0].flags, 8u);  // idle
            QCOMPARE(portal.inhibits[0].options.value(QStringLiteral("reason")).toString(), reason);
        }
        // The login manager answers in every row: the sleep lock does not depend on which
        // screensaver service is there.
        QTRY_VERIFY(inhibitor->sleep_held());
        // Every answer is in (the absent services' errors too) and the next step asks
        // nothing more of those that hold.
        inhibitor->hold();
        QTest::qWait(300);
        QCOMPARE(screensaver.inhibits.size(), freedesktop ? 1 : 0);
        QCOMPARE(gnome_session.inhibits.size(), gnome ? 1 : 0);
        QCOMPARE(portal.inhibits.size(), expect_portal ? 1 : 0);
        QCOMPARE(inhibitor->freedesktop_held(), freedesktop);
        QCOMPARE(inhibitor->gnome_held(), gnome);
        QCOMPARE(inhibitor->portal_held(), expect_portal);
        QVERIFY(!inhibitor->x_saver_held());  // no X server on that display
        // The X saver has just been shown not to be held, so the combined flag must equal the OR
        // of the three services in this row.
        QCOMPARE(inhibitor->screensaver_held(), freedesktop || gnome || expect_portal);

        inhibitor->release();
        // The flags drop within release() itself, so they are checked without waiting. The
        // services hear of it later, hence the polling below.
        QVERIFY(!inhibitor->screensaver_held() && !inhibitor->sleep_held());
        // Looks for this row's cookie and not for an exact list, as a window of an earlier test
        // may still give back its own. The GNOME and portal lists below can be compared whole.
        if (freedesktop) QTRY_VERIFY(screensaver.uninhibits.contains(screensaver.inhibits[0].cookie));
        if (gnome) QTRY_COMPARE(gnome_session.uninhibits, QList<uint>{gnome_session.inhibits[0].cookie});
        if (expect_portal) QTRY_COMPARE(portal.closed, QStringList{portal.inhibits[0].handle});
        QTRY_VERIFY(!login.lock_held());
        // Destroying an inhibitor that was already released must send nothing more; the wait gives
        // a second release time to show up in the counts.
        inhibitor.reset();
        QTest::qWait(200);
        if (freedesktop) QCOMPARE(screensaver.uninhibits.count(screensaver.inhibits[0].cookie), 1);
        QCOMPARE(gnome_session.uninhibits.size(), gnome ? 1 : 0);
        QCOMPARE(portal.closed.size(), expect_portal ? 1 : 0);
    }

    void media_controls_drive_the_transport_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("unlocked: next loads the next track") << false;
        QTest::newRow("locked while playing: next is refused with the warning") << true;
    }
    void media_controls_drive_the_transport() {
        QFETCH(bool, locked);
        Playlist list = make_list(QStringLiteral("FF"), dir.path(), 20.0);
        list[0]->set_text("artist", QStringLiteral("Orquesta Típica"));
        // In seconds. MPRIS counts in microseconds, so this is the 20'000'000 expected for
        // mpris:length further down.
        list[0]->set_duration(20.0);
        AppFixture a(std::move(list), Json{{"lock_while_playing", locked}});
        ChangeRecorder rec;
        // Subscribed before playback starts, so the changes caused by the first PlayPause are
        // recorded.
        QVERIFY(session().connect(QString(), PLAYER_PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("PropertiesChanged"), &rec,
                                  SLOT(changed(QString, QVariantMap, QStringList))));

        // Polled because the player may not be on the bus yet when the fixture returns. Once this
        // has matched, the following reads need no retry.
        QTRY_COMPARE(player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QCOMPARE(as_map(player_property(QStringLiteral("Metadata"))).value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        QCOMPARE(get_property(session(), QLatin1String(MprisService::BUS_NAME), PLAYER_PATH,
                              QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry")).toString(),
                 QStringLiteral("dj-tavrel"));

        QCOMPARE(player_call(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(a->engine->is_active());
        QTRY_VERIFY(rec.saw(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")));
        // The empty braces make an invalid QVariant, for which saw() accepts any value: the track
        // need only have been announced.
        QVERIFY(rec.saw(QStringLiteral("Metadata"), {}));
        QCOMPARE(player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        const QVariantMap meta = as_map(player_property(QStringLiteral("Metadata")));
        QCOMPARE(meta.value("xesam:title").toString(), QStringLiteral("t0"));
        QCOMPARE(meta.value("xesam:artist").toStringList(), QStringList{QStringLiteral("Orquesta Típica")});
        QCOMPARE(meta.value("mpris:length").toLongLong(), 20'000'000LL);
        QVERIFY(meta.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith(QStringLiteral("/org/djtavrel/track/")));

        // The position is the engine clock, read when asked.
        QTest::qWait(300);
        // The clock is read on both sides of the bus call, and the answer must lie between the
        // two. Reads of 0.30 s and 0.32 s allow 299999 to 320001; the extra microsecond each way
        // absorbs rounding in the conversion.
        const double before = a->engine->get_pos();
        const qlonglong pos = player_property(QStringLiteral("Position")).toLongLong();
        const double after = a->engine->get_pos();
        QVERIFY2(before > 0.1 && pos >= qlonglong(before * 1e6) - 1 && pos <= qlonglong(after * 1e6) + 1,
                 qPrintable(QStringLiteral("%1 <= %2 <= %3").arg(before * 1e6).arg(pos).arg(after * 1e6)));

        // Forgets the boxes shown so far, so those counted below come from Next.
        a.dialogs->calls.clear();
        QCOMPARE(player_call(QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
        if (locked) {
            // The call itself still gets a normal reply when the lock refuses it. The refusal
            // shows as the warning box, with the track and the playing state unchanged.
            QTRY_COMPARE(a.dialogs->calls.size(), 1);
            QCOMPARE(a.dialogs->calls[0].title, T("lock_warn_title"));
            QCOMPARE(title(), QStringLiteral("t0"));
            QCOMPARE(player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        } else {
            // Next loads the following track without starting it, so the status goes from Playing
            // to Stopped.
            QTRY_COMPARE(title(), QStringLiteral("t1"));
            QCOMPARE(player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
            QTRY_VERIFY(rec.saw(QStringLiteral("Metadata"), {}) && rec.changes.size() >= 2);
            QVERIFY(a.dialogs->calls.isEmpty());
        }
    }

    void play_and_pause_go_one_way() {
        AppFixture a(make_list(QStringLiteral("F"), dir.path(), 20.0));
        QCOMPARE(player_call(QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QTest::qWait(200);
        QVERIFY(!a->engine->is_active());  // nothing to pause: nothing starts

        player_call(QStringLiteral("Play"));
        QTRY_VERIFY(a->engine->is_active() && !a->engine->is_paused());
        // Past one second on purpose: a wrong restart would put the clock back to zero, and 200 ms
        // later it would still be below 1.0.
        QTRY_VERIFY(a->engine->get_pos() > 1.0);
        player_call(QStringLiteral("Play"));  // already playing: not started again
        QTest::qWait(200);
        QVERIFY(a->engine->get_pos() > 1.0);

        player_call(QStringLiteral("Pause"));
        QTRY_VERIFY(a->engine->is_paused());
        player_call(QStringLiteral("Pause"));  // already paused: stays paused
        QTest::qWait(200);
        QVERIFY(a->engine->is_paused());
        // The position at the pause is the floor for the resume: starting over from zero would
        // fall below it.
        const double held = a->engine->get_pos();

        player_call(QStringLiteral("Play"));  // resumes where it was
        QTRY_VERIFY(!a->engine->is_paused());
        QVERIFY(a->engine->get_pos() >= held);
        QTRY_COMPARE(player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

        // PlayPause too: a paused track goes on from where it was, not from 0:00.
        player_call(QStringLiteral("PlayPause"));
        QTRY_VERIFY(a->engine->is_paused());
        const double held_again = a->engine->get_pos();
        QVERIFY(held_again > 1.0);
        player_call(QStringLiteral("PlayPause"));
        QTRY_VERIFY(!a->engine->is_paused());
        QVERIFY2(a->engine->get_pos() >= held_again,
                 qPrintable(QStringLiteral("%1 < %2").arg(a->engine->get_pos()).arg(held_again)));

        player_call(QStringLiteral("Stop"));
        QTRY_VERIFY(!a->engine->is_active());
    }

    void metadata_names_the_file_by_its_bytes_data() {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("url");
        // The space is byte 0x20 and so appears as %20, while the slashes stay as they are.
        QTest::newRow("plain") << QByteArray("/m/Jive 1.wav") << QStringLiteral("file:///m/Jive%201.wav");
        QTest::newRow("utf-8") << QByteArray("/m/d\xc3\xa9j\xc3\xa0.mp3") << QStringLiteral("file:///m/d%C3%A9j%C3%A0.mp3");
        // Byte 0xE9 alone is not valid UTF-8. The URL must carry it as %E9; going through decoded
        // text would lose it and name a file that doesn't exist.
        QTest::newRow("latin-1") << QByteArray("/m/caf\xe9.mp3") << QStringLiteral("file:///m/caf%E9.mp3");
    }
    void metadata_names_the_file_by_its_bytes() {
        QFETCH(QByteArray, native);
        QFETCH(QString, url);
        MediaState s;
        s.track_path = path_from_native(native);
        s.title = display_name(s.track_path);
        const QVariantMap m = media_metadata(s);
        QCOMPARE(m.value("xesam:url").toString(), url);
        // Two names shown alike are still two tracks.
        MediaState other = s;
        // Byte 0xFF never occurs in valid UTF-8, so the two paths differ only in something that
        // can't be shown faithfully. The track ids must still differ.
        other.track_path = path_from_native(native + "\xff");
        QVERIFY(media_track_id(other.track_path) != media_track_id(s.track_path));
        // And the whole record goes over the bus as it is.
        QDBusMessage sig = QDBusMessage::createSignal(QStringLiteral("/t"), QStringLiteral("t.t"), QStringLiteral("T"));
        sig << m;
        // Nobody listens for this signal. The check is that the connection accepts the map with
        // every value type in it.
        QVERIFY(session().send(sig));
    }

    // The desktop's media keys come over the bus: like the keyboard's, they reach the
    // player while a box is open, so the DJ can always stop the music.
    void commands_act_while_a_dialog_is_open() {
        AppFixture a(make_list(QStringLiteral("F"), dir.path(), 20.0));
        QDialog dialog;
        dialog.setModal(true);
        // show() returns at once, where exec() would block here until the box was closed. Modality
        // still applies, as the next check confirms.
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        QCOMPARE(player_call(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(a->engine->is_active() && !a->engine->is_paused());
        QCOMPARE(player_call(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(a->engine->is_paused());
        QCOMPARE(player_call(QStringLiteral("Stop")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!a->engine->is_active());
        QVERIFY(dialog.isVisible());  // the box is still waiting for its own answer
        dialog.close();
        QTRY_VERIFY(!QApplication::activeModalWidget());

        // The desktop's volume slider moves the player's.
        QCOMPARE(call_async(session(), QLatin1String(MprisService::BUS_NAME), PLAYER_PATH,
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                            {PLAYER_IFACE, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.25))})
                     .type(),
                 QDBusMessage::ReplyMessage);
        // The call sets 0.25 wrapped in a QDBusVariant, because Set takes its value as a variant.
        // Both the slider and the engine must follow, so each is checked.
        QTRY_COMPARE(a->vol_value(), 0.25);
        QTRY_COMPARE(a->engine->volume(), 0.25);
    }

    // The windows must be made in this order: the first gets the plain name. The second finds it
    // taken and adds the process id, so process 4242 would give a name ending in .instance4242.
    void a_second_window_takes_its_own_name() {
        AppFixture first;
        AppFixture second;
        QVERIFY(first->_mpris && second->_mpris);
        QCOMPARE(first->_mpris->bus_name(), QLatin1String(MprisService::BUS_NAME));
        QCOMPARE(second->_mpris->bus_name(), QLatin1String(MprisService::BUS_NAME) + QStringLiteral(".instance") +
                                                 QString::number(QCoreApplication::applicationPid()));
    }
};

DJ_TEST_MAIN(TestDesktopBus)
#include "test_desktop_bus.moc"
