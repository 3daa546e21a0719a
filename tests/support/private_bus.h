#pragma once
// A private D-Bus daemon for one test: the real dbus-daemon on a socket in a temporary
// folder, which services nothing by itself (no activation), so the tests stand up their
// own services on it and never touch the machine's buses.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace dj::test {

class PrivateBus {
public:
    ~PrivateBus() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill(), daemon_.waitForFinished(5000);
    }

    // Starts the daemon; the address clients use, or empty on failure.
    QString start(const QString &type) {
        const QString conf = dir_.filePath(type + QStringLiteral(".conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>%1</type><listen>unix:dir=%2</listen><auth>EXTERNAL</auth>\n"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(type, dir_.path())
                    .toUtf8());
        f.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + conf, QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!daemon_.waitForStarted(10000)) return {};
        QByteArray out;
        while (!out.contains('\n') && daemon_.waitForReadyRead(10000)) out += daemon_.readAllStandardOutput();
        address_ = QString::fromUtf8(out).trimmed();
        return address_;
    }
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// A method call that waits while the event loop runs, so a service living in this same
// thread (the test's own, or the window's) can answer it.
inline QDBusMessage call_async(QDBusConnection bus, const QString &service, const QString &path, const QString &iface,
                               const QString &method, const QVariantList &args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    QDBusPendingCall pending = bus.asyncCall(m, 10000);
    QDBusPendingCallWatcher w(pending);
    if (!QTest::qWaitFor([&] { return w.isFinished(); }, 15000)) return {};
    return pending.reply();
}

// One property through org.freedesktop.DBus.Properties.Get, as a desktop client reads it.
inline QVariant get_property(QDBusConnection bus, const QString &service, const QString &path, const QString &iface,
                             const QString &name) {
    const QDBusMessage r = call_async(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {iface, name});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return r.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace dj::test
