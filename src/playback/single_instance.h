#pragma once
// One player per user: the first start listens on a local socket named for the user and
// the home folder; a later start reaches it, asks it to come to the front and ends. A
// Unix socket file left behind by a killed player answers nobody and is replaced; on
// Windows the named pipe goes with its process. Widget-free: what "coming to the front"
// means is the caller's, through raise_requested.
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace dj {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // What a start found.
    enum class Outcome {
        first,          // no other player: this one listens now (or runs unguarded, see listening())
        raised,         // another player answered and comes to the front: this start ends
        not_answering,  // another player took the request but gave no answer in time (hung)
    };

    // How long a start waits for the other player's answer.
    static constexpr int ANSWER_TIMEOUT_MS = 2000;
    // How long a start waits for another one to finish starting (it listens before its
    // window is up, and answers only once its event loop turns).
    static constexpr int START_WAIT_MS = 15000;

    // `name`: the server's name; the default is default_name().
    explicit SingleInstance(QString name = default_name(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The name for the user running the program and their home folder (the files two
    // players would share live there). On Unix a socket path in the user's runtime folder
    // ($XDG_RUNTIME_DIR) or else the temporary folder; on Windows a pipe name.
    static QString default_name();
    static QString name_for_home(const QString &home);
    // The start lock of a server name: held by a first player until ready().
    static QString lock_path(const QString &name);

    // Reaches the player already running, or becomes it. A player that answers takes one
    // round trip; one that does not, `answer_timeout_ms`; one still starting, until it is up
    // (at most `start_wait_ms` more). Reads and writes none of the program's files: becoming
    // the first creates the socket and a start lock beside it, held until ready().
    Outcome claim(int answer_timeout_ms = ANSWER_TIMEOUT_MS, int start_wait_ms = START_WAIT_MS);
    // The first player is up and its event loop turns: later starts may expect an answer.
    void ready();

    // True once claim() returned `first` and the server listens. False when the socket could
    // not be made (a runtime folder that refuses it): the player then runs without the guard.
    bool listening() const;
    const QString &name() const { return name_; }

signals:
    // Another start asked this (the first) player to come to the front. Emitted on the thread
    // that owns this object, the user-interface thread; the answer goes out after it returns.
    void raise_requested();

private:
    enum class Asked { nobody, raised, not_answering };
    Asked ask_running(int answer_timeout_ms);
    void on_connection();
    void on_request(QLocalSocket *client);

    QString name_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QLockFile> start_lock_;
};

}  // namespace dj
