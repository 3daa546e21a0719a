#include "playback/single_instance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace dj {

namespace {

// One line each way: the request, and the answer sent once the window came forward.
constexpr char REQUEST[] = "raise";
constexpr char ANSWER[] = "raised";
// A line longer than this is not ours.
constexpr qint64 MAX_LINE = 64;
// A client that connects and says nothing is dropped after this long.
constexpr int SILENT_CLIENT_MS = 5000;
// Unix socket paths are limited to about a hundred bytes (104 on macOS).
constexpr qsizetype MAX_SOCKET_PATH = 100;

int remaining_ms(const QDeadlineTimer &deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

QString SingleInstance::lock_path(const QString &name) {
#if defined(Q_OS_WIN)
    return QDir::temp().filePath(name + QStringLiteral(".lock"));
#else
    return name + QStringLiteral(".lock");  // the socket's path, in the same folder
#endif
}

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), name_(std::move(name)) {}

// The server closes and, on Unix, removes its socket file; the lock file goes with the lock.
SingleInstance::~SingleInstance() = default;

QString SingleInstance::default_name() { return name_for_home(QDir::homePath()); }

QString SingleInstance::name_for_home(const QString &home) {
#if defined(Q_OS_WIN)
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const QString user = QString::number(::getuid());
#endif
    // The home folder too: two players clash over the files kept there, and a player run
    // with another home (the tests do) has files of its own.
    const QByteArray hash = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString base = QStringLiteral("dj-tavrel-%1-%2").arg(user, QString::fromLatin1(hash.left(12)));
#if defined(Q_OS_WIN)
    return base;  // a pipe name: per session, and gone with its process
#else
    // The runtime folder is the user's alone and emptied at log-out; the temporary folder
    // (per user on macOS) where there is none.
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    QString path = QDir(dir).filePath(base);
    if (QFile::encodeName(path).size() > MAX_SOCKET_PATH) path = QStringLiteral("/tmp/") + base;
    return path;
#endif
}

SingleInstance::Asked SingleInstance::ask_running(int answer_timeout_ms) {
    const QDeadlineTimer deadline(answer_timeout_ms);
    QLocalSocket s;
    s.connectToServer(name_);
    if (!s.waitForConnected(remaining_ms(deadline))) {
        // No socket, or one nobody listens on (left by a killed player): nobody runs. A
        // connection the other end neither takes nor refuses is a player that hangs.
        return s.error() == QLocalSocket::SocketTimeoutError ? Asked::not_answering : Asked::nobody;
    }
    s.write(REQUEST);
    s.write("\n");
    s.flush();
    while (!s.canReadLine() && s.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        s.waitForReadyRead(remaining_ms(deadline));
    if (s.canReadLine()) return s.readLine().trimmed() == ANSWER ? Asked::raised : Asked::nobody;
    // Closed without an answer before the time was up: that player is going away.
    if (s.state() != QLocalSocket::ConnectedState && !deadline.hasExpired()) return Asked::nobody;
    return Asked::not_answering;
}

SingleInstance::Outcome SingleInstance::claim(int answer_timeout_ms, int start_wait_ms) {
    const Asked first_try = ask_running(answer_timeout_ms);
    if (first_try == Asked::raised) return Outcome::raised;

    // A player holds the start lock from before it listens until its event loop turns. A
    // lock that nobody holds after an answer did not come means the player is up and hangs.
    auto lock = std::make_unique<QLockFile>(lock_path(name_));
    bool locked = lock->tryLock(0);
    if (!locked && lock->error() == QLockFile::LockFailedError) {
        // Another player is starting, or another start is deciding: wait for it.
        locked = lock->tryLock(start_wait_ms);
        if (!locked && lock->error() == QLockFile::LockFailedError) return Outcome::not_answering;
    } else if (first_try == Asked::not_answering) {
        return Outcome::not_answering;
    }
    // Asked again: a player may have started since (it took the lock before listening, and
    // let go once up). A folder that takes no lock file leaves this start without the lock.
    const Asked again = ask_running(answer_timeout_ms);
    if (again == Asked::raised) return Outcome::raised;
    if (again == Asked::not_answering) return Outcome::not_answering;

    // Nobody runs. A socket file that is still there was left by a killed player; with the
    // lock held, no other start can be listening on it.
    if (locked) QLocalServer::removeServer(name_);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(name_), qPrintable(server->errorString()));
        return Outcome::first;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    server_ = std::move(server);
    if (locked) start_lock_ = std::move(lock);
    return Outcome::first;
}

void SingleInstance::ready() { start_lock_.reset(); }

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

void SingleInstance::on_connection() {
    while (QLocalSocket *client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { on_request(client); });
        QTimer::singleShot(SILENT_CLIENT_MS, client, [client] {
            client->abort();
            client->deleteLater();
        });
        on_request(client);  // what arrived with the connection
    }
}

void SingleInstance::on_request(QLocalSocket *client) {
    if (!client->canReadLine()) {
        if (client->bytesAvailable() > MAX_LINE) client->abort();
        return;
    }
    if (client->readLine(MAX_LINE + 1).trimmed() != REQUEST) {
        client->abort();
        return;
    }
    QPointer<QLocalSocket> alive(client);
    emit raise_requested();
    if (!alive) return;
    client->write(ANSWER);
    client->write("\n");
    client->disconnectFromServer();  // after what is written went out
}

}  // namespace dj
