// The freedesktop screensaver and login-manager inhibitors, over Qt D-Bus.
#include "playback/sleep_inhibitor.h"

#ifdef DJ_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <optional>
#endif

#include <atomic>

namespace dj {

#ifdef DJ_HAVE_DBUS

namespace {

constexpr auto SCREENSAVER_SERVICE = "org.freedesktop.ScreenSaver";
constexpr auto SCREENSAVER_PATH = "/org/freedesktop/ScreenSaver";
constexpr auto LOGIN_SERVICE = "org.freedesktop.login1";
constexpr auto LOGIN_PATH = "/org/freedesktop/login1";
constexpr auto LOGIN_MANAGER = "org.freedesktop.login1.Manager";
// A service that does not answer within this time is treated as absent until the next try.
constexpr int CALL_TIMEOUT_MS = 5000;

QString next_connection_name(const char *which) {
    static std::atomic<int> n{0};
    return QStringLiteral("dj-inhibit-%1-%2").arg(QLatin1String(which)).arg(++n);
}

}  // namespace

struct SleepInhibitor::State {
    QString app_name, reason;
    QString session_name, system_name;  // our own connections, closed with us
    bool session_tried = false, system_tried = false;
    std::optional<uint> cookie;
    bool cookie_pending = false;
    QDBusUnixFileDescriptor sleep_lock;
    bool lock_pending = false;
    // A request still in flight when release() ran must give back what it brings.
    quint64 generation = 0;

    QDBusConnection session() {
        if (!session_tried) {
            session_tried = true;
            QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, session_name);
            if (!c.isConnected()) QDBusConnection::disconnectFromBus(session_name);
        }
        return QDBusConnection(session_name);
    }
    QDBusConnection system() {
        if (!system_tried) {
            system_tried = true;
            QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SystemBus, system_name);
            if (!c.isConnected()) QDBusConnection::disconnectFromBus(system_name);
        }
        return QDBusConnection(system_name);
    }
};

SleepInhibitor::SleepInhibitor(const QString &app_name, const QString &reason, QObject *parent)
    : QObject(parent), d_(std::make_shared<State>()) {
    d_->app_name = app_name;
    d_->reason = reason;
    d_->session_name = next_connection_name("session");
    d_->system_name = next_connection_name("system");
}

SleepInhibitor::~SleepInhibitor() {
    release();
    if (d_->session_tried) QDBusConnection::disconnectFromBus(d_->session_name);
    if (d_->system_tried) QDBusConnection::disconnectFromBus(d_->system_name);
}

void SleepInhibitor::hold() {
    const std::shared_ptr<State> d = d_;
    QDBusConnection session = d->session();
    if (!d->cookie && !d->cookie_pending && session.isConnected()) {
        // The screensaver service restarting forgets our cookie: watch for it and ask again.
        static const char *const watcher_name = "dj-screensaver-watcher";
        if (!findChild<QDBusServiceWatcher *>(QLatin1String(watcher_name))) {
            auto *w = new QDBusServiceWatcher(QLatin1String(SCREENSAVER_SERVICE), session,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
            w->setObjectName(QLatin1String(watcher_name));
            connect(w, &QDBusServiceWatcher::serviceOwnerChanged, this, [d](const QString &, const QString &, const QString &) {
                d->cookie.reset();
            });
        }
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(SCREENSAVER_SERVICE), QLatin1String(SCREENSAVER_PATH),
                                                        QLatin1String(SCREENSAVER_SERVICE), QStringLiteral("Inhibit"));
        m << d->app_name << d->reason;
        d->cookie_pending = true;
        const quint64 gen = d->generation;
        const QString conn_name = d->session_name;
        auto *watch = new QDBusPendingCallWatcher(session.asyncCall(m, CALL_TIMEOUT_MS), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [d, gen, conn_name](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<uint> r = *w;
            if (gen != d->generation) {
                // Released meanwhile: give the late cookie straight back.
                if (!r.isError()) {
                    QDBusMessage un = QDBusMessage::createMethodCall(
                        QLatin1String(SCREENSAVER_SERVICE), QLatin1String(SCREENSAVER_PATH),
                        QLatin1String(SCREENSAVER_SERVICE), QStringLiteral("UnInhibit"));
                    un << r.value();
                    QDBusConnection(conn_name).send(un);
                }
                return;
            }
            d->cookie_pending = false;
            if (!r.isError()) d->cookie = r.value();
        });
    }

    QDBusConnection system = d->system();
    if (!d->sleep_lock.isValid() && !d->lock_pending && system.isConnected() &&
        (system.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(LOGIN_SERVICE), QLatin1String(LOGIN_PATH),
                                                        QLatin1String(LOGIN_MANAGER), QStringLiteral("Inhibit"));
        m << QStringLiteral("idle:sleep") << d->app_name << d->reason << QStringLiteral("block");
        d->lock_pending = true;
        const quint64 gen = d->generation;
        auto *watch = new QDBusPendingCallWatcher(system.asyncCall(m, CALL_TIMEOUT_MS), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [d, gen](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusUnixFileDescriptor> r = *w;
            if (gen != d->generation) return;  // the descriptor closes with the reply
            d->lock_pending = false;
            if (!r.isError() && r.value().isValid()) d->sleep_lock = r.value();
        });
    }
}

void SleepInhibitor::release() {
    const std::shared_ptr<State> d = d_;
    ++d->generation;
    d->cookie_pending = false;
    d->lock_pending = false;
    if (d->cookie) {
        QDBusMessage un = QDBusMessage::createMethodCall(QLatin1String(SCREENSAVER_SERVICE), QLatin1String(SCREENSAVER_PATH),
                                                         QLatin1String(SCREENSAVER_SERVICE), QStringLiteral("UnInhibit"));
        un << *d->cookie;
        // Sent without waiting for the answer: the window is closing.
        QDBusConnection(d->session_name).send(un);
        d->cookie.reset();
    }
    // The lock lasts as long as some process keeps the descriptor open.
    d->sleep_lock = QDBusUnixFileDescriptor();
}

bool SleepInhibitor::screensaver_held() const { return d_->cookie.has_value(); }
bool SleepInhibitor::sleep_held() const { return d_->sleep_lock.isValid(); }

#else  // no D-Bus on this platform: nothing to hold

struct SleepInhibitor::State {};
SleepInhibitor::SleepInhibitor(const QString &, const QString &, QObject *parent) : QObject(parent) {}
SleepInhibitor::~SleepInhibitor() = default;
void SleepInhibitor::hold() {}
void SleepInhibitor::release() {}
bool SleepInhibitor::screensaver_held() const { return false; }
bool SleepInhibitor::sleep_held() const { return false; }

#endif

}  // namespace dj
