// The desktop's screensaver and login-manager inhibitors, over Qt D-Bus, and the X
// server's own saver where no service looks after the screen.
#include "playback/sleep_inhibitor.h"

#ifdef DJ_HAVE_DBUS
#include "playback/sleep_inhibitor_x11.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <iterator>
#include <optional>
#endif

#include <atomic>

namespace dj {

#ifdef DJ_HAVE_DBUS

namespace {

// The two services that hand out a cookie for keeping the screen on; they differ only in
// their names and in the arguments of Inhibit.
struct CookieService {
    const char *service, *path, *iface, *uninhibit, *watcher;
};
constexpr CookieService FREEDESKTOP{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "UnInhibit", "dj-screensaver-watcher"};
constexpr CookieService GNOME{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                              "Uninhibit", "dj-gnome-session-watcher"};
constexpr const CookieService *COOKIE_SERVICES[] = {&FREEDESKTOP, &GNOME};
// GNOME's and the portal's flag for "the session is not to be marked idle".
constexpr uint INHIBIT_IDLE = 8;

constexpr auto PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
constexpr auto PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr auto PORTAL_INHIBIT = "org.freedesktop.portal.Inhibit";
constexpr auto PORTAL_REQUEST = "org.freedesktop.portal.Request";
constexpr auto PORTAL_WATCHER = "dj-portal-watcher";

constexpr auto LOGIN_SERVICE = "org.freedesktop.login1";
constexpr auto LOGIN_PATH = "/org/freedesktop/login1";
constexpr auto LOGIN_MANAGER = "org.freedesktop.login1.Manager";
// A service that does not answer within this time is treated as absent until the next try.
constexpr int CALL_TIMEOUT_MS = 5000;

QString next_connection_name(const char *which) {
    static std::atomic<int> n{0};
    return QStringLiteral("dj-inhibit-%1-%2").arg(QLatin1String(which)).arg(++n);
}

QDBusMessage uninhibit_call(const CookieService &s, uint cookie) {
    QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(s.service), QLatin1String(s.path),
                                                    QLatin1String(s.iface), QLatin1String(s.uninhibit));
    m << cookie;
    return m;
}

QDBusMessage close_request_call(const QDBusObjectPath &handle) {
    return QDBusMessage::createMethodCall(QLatin1String(PORTAL_SERVICE), handle.path(), QLatin1String(PORTAL_REQUEST),
                                          QStringLiteral("Close"));
}

enum class Screen { None, X11, Wayland };

// Which kind of display the window is on. The test platform has none of its own, so
// the environment decides there as it would for the real one.
Screen current_screen() {
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        (!x && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return Screen::Wayland;
    return x ? Screen::X11 : Screen::None;
}

}  // namespace

struct SleepInhibitor::State {
    QString app_name, app_id, reason;
    QString session_name, system_name;  // our own connections, closed with us
    bool session_tried = false, system_tried = false;
    struct Cookie {
        std::optional<uint> value;
        bool pending = false;
    };
    Cookie cookies[std::size(COOKIE_SERVICES)];
    std::optional<QDBusObjectPath> portal_request;
    bool portal_pending = false;
    std::unique_ptr<XSaverSuspension> x_saver;
    // An X display that would not suspend its saver will not do so later, and opening one
    // that does not answer keeps the window waiting: tried once until release().
    bool x_tried = false;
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
    bool screen_service_held_or_asked() const {
        for (const Cookie &c : cookies)
            if (c.value || c.pending) return true;
        return false;
    }
    QDBusMessage inhibit_call(const CookieService &s) const {
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(s.service), QLatin1String(s.path),
                                                        QLatin1String(s.iface), QStringLiteral("Inhibit"));
        if (&s == &GNOME)
            m << app_id << uint(0) << reason << INHIBIT_IDLE;  // no window id: the whole session
        else
            m << app_name << reason;
        return m;
    }
};

SleepInhibitor::SleepInhibitor(const QString &app_name, const QString &app_id, const QString &reason, QObject *parent)
    : QObject(parent), d_(std::make_shared<State>()) {
    d_->app_name = app_name;
    d_->app_id = app_id;
    d_->reason = reason;
    d_->session_name = next_connection_name("session");
    d_->system_name = next_connection_name("system");
}

SleepInhibitor::~SleepInhibitor() {
    release();
    if (d_->session_tried) QDBusConnection::disconnectFromBus(d_->session_name);
    if (d_->system_tried) QDBusConnection::disconnectFromBus(d_->system_name);
}

namespace {

// A service restarting forgets what it gave us: watch for it, so the next hold() asks again.
template <typename Forget>
void watch_service(QObject *owner, QDBusConnection bus, const char *service, const char *name, Forget forget) {
    if (owner->findChild<QDBusServiceWatcher *>(QLatin1String(name))) return;
    auto *w = new QDBusServiceWatcher(QLatin1String(service), bus, QDBusServiceWatcher::WatchForOwnerChange, owner);
    w->setObjectName(QLatin1String(name));
    QObject::connect(w, &QDBusServiceWatcher::serviceOwnerChanged, owner,
                     [forget](const QString &, const QString &, const QString &) { forget(); });
}

}  // namespace

void SleepInhibitor::hold() {
    const std::shared_ptr<State> d = d_;
    QDBusConnection session = d->session();
    for (size_t i = 0; i < std::size(COOKIE_SERVICES) && session.isConnected(); ++i) {
        const CookieService &s = *COOKIE_SERVICES[i];
        State::Cookie &c = d->cookies[i];
        if (c.value || c.pending) continue;
        watch_service(this, session, s.service, s.watcher, [d, i] { d->cookies[i].value.reset(); });
        c.pending = true;
        const quint64 gen = d->generation;
        const QString conn_name = d->session_name;
        auto *watch = new QDBusPendingCallWatcher(session.asyncCall(d->inhibit_call(s), CALL_TIMEOUT_MS), this);
        connect(watch, &QDBusPendingCallWatcher::finished, this, [this, d, i, gen, conn_name](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<uint> r = *w;
            if (gen != d->generation) {
                // Released meanwhile: give the late cookie straight back.
                if (!r.isError()) QDBusConnection(conn_name).send(uninhibit_call(*COOKIE_SERVICES[i], r.value()));
                return;
            }
            d->cookies[i].pending = false;
            if (!r.isError()) d->cookies[i].value = r.value();
            hold_fallback();
        });
    }
    hold_fallback();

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

void SleepInhibitor::hold_fallback() {
    const std::shared_ptr<State> d = d_;
    // Waits for both services' answers; once taken, the fallback stays until release(),
    // which the services answering later does not need.
    if (d->screen_service_held_or_asked()) return;
    const Screen screen = current_screen();
    if (screen == Screen::X11 && !d->x_tried) {
        d->x_tried = true;
        d->x_saver = XSaverSuspension::start(qgetenv("DISPLAY"));
    }
    QDBusConnection session = d->session();
    if (screen != Screen::Wayland || d->portal_request || d->portal_pending || !session.isConnected()) return;

    watch_service(this, session, PORTAL_SERVICE, PORTAL_WATCHER, [d] { d->portal_request.reset(); });
    QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(PORTAL_SERVICE), QLatin1String(PORTAL_PATH),
                                                    QLatin1String(PORTAL_INHIBIT), QStringLiteral("Inhibit"));
    // No window to name from here: the portal then applies the inhibition to the session.
    m << QString() << INHIBIT_IDLE << QVariantMap{{QStringLiteral("reason"), d->reason}};
    d->portal_pending = true;
    const quint64 gen = d->generation;
    const QString conn_name = d->session_name;
    auto *watch = new QDBusPendingCallWatcher(session.asyncCall(m, CALL_TIMEOUT_MS), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [d, gen, conn_name](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> r = *w;
        if (gen != d->generation) {
            if (!r.isError()) QDBusConnection(conn_name).send(close_request_call(r.value()));
            return;
        }
        d->portal_pending = false;
        if (!r.isError()) d->portal_request = r.value();
    });
}

void SleepInhibitor::release() {
    const std::shared_ptr<State> d = d_;
    ++d->generation;
    d->lock_pending = false;
    d->portal_pending = false;
    // Sent without waiting for the answers: the window is closing.
    QDBusConnection session(d->session_name);
    for (size_t i = 0; i < std::size(COOKIE_SERVICES); ++i) {
        State::Cookie &c = d->cookies[i];
        c.pending = false;
        if (c.value) session.send(uninhibit_call(*COOKIE_SERVICES[i], *c.value));
        c.value.reset();
    }
    if (d->portal_request) session.send(close_request_call(*d->portal_request));
    d->portal_request.reset();
    d->x_saver.reset();
    d->x_tried = false;
    // The lock lasts as long as some process keeps the descriptor open.
    d->sleep_lock = QDBusUnixFileDescriptor();
}

bool SleepInhibitor::screensaver_held() const {
    return freedesktop_held() || gnome_held() || x_saver_held() || portal_held();
}
bool SleepInhibitor::freedesktop_held() const { return d_->cookies[0].value.has_value(); }
bool SleepInhibitor::gnome_held() const { return d_->cookies[1].value.has_value(); }
bool SleepInhibitor::x_saver_held() const { return d_->x_saver != nullptr; }
bool SleepInhibitor::portal_held() const { return d_->portal_request.has_value(); }
bool SleepInhibitor::sleep_held() const { return d_->sleep_lock.isValid(); }

#else  // no D-Bus on this platform: nothing to hold

struct SleepInhibitor::State {};
SleepInhibitor::SleepInhibitor(const QString &, const QString &, const QString &, QObject *parent) : QObject(parent) {}
SleepInhibitor::~SleepInhibitor() = default;
void SleepInhibitor::hold() {}
void SleepInhibitor::release() {}
void SleepInhibitor::hold_fallback() {}
bool SleepInhibitor::screensaver_held() const { return false; }
bool SleepInhibitor::freedesktop_held() const { return false; }
bool SleepInhibitor::gnome_held() const { return false; }
bool SleepInhibitor::x_saver_held() const { return false; }
bool SleepInhibitor::portal_held() const { return false; }
bool SleepInhibitor::sleep_held() const { return false; }

#endif

}  // namespace dj
