// One player per user, on real local sockets between real processes: this executable runs
// itself as the other player ("claim": the guard as the program uses it, staying up and
// answering when first, or "go": the same once a line arrives on its standard input; "mute":
// a server that takes connections and never answers).
#include "support/test_env.h"

#include "playback/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#if !defined(Q_OS_WIN)
#include <csignal>
#include <unistd.h>
#endif

using namespace dj;

namespace {

const char *outcome_name(SingleInstance::Outcome o) {
    switch (o) {
    case SingleInstance::Outcome::first:
        return "first";
    case SingleInstance::Outcome::raised:
        return "raised";
    case SingleInstance::Outcome::not_answering:
        return "not_answering";
    }
    return "?";
}

void say(const char *line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The other process. Ends by itself after a minute, should the test die before killing it.
int child_main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    if (mode == QLatin1String("--mute")) {
        QLocalServer server;
        std::list<QLocalSocket *> held;
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *c = server.nextPendingConnection()) held.push_back(c);
        });
        if (!server.listen(name)) return 2;
        say("listening");
        return app.exec();
    }
    if (mode == QLatin1String("--go")) {
        say("waiting");
        for (int c = std::getchar(); c != '\n' && c != EOF;) c = std::getchar();
    }
    SingleInstance guard(name);
    QObject::connect(&guard, &SingleInstance::raise_requested, [] { say("raise requested"); });
    const SingleInstance::Outcome got = guard.claim();
    say(outcome_name(got));
    if (got != SingleInstance::Outcome::first) return 0;
    guard.ready();
    return app.exec();
}

// A server name of this test's own, for no other run to meet.
QString fresh_name(const QTemporaryDir &dir) {
#if defined(Q_OS_WIN)
    Q_UNUSED(dir);
    return QStringLiteral("dj-test-") + QUuid::createUuid().toString(QUuid::Id128);
#else
    return dir.filePath(QStringLiteral("s"));
#endif
}

struct Child {
    std::unique_ptr<QProcess> p = std::make_unique<QProcess>();
    QByteArray out;

    bool said(const char *line) const { return out.split('\n').contains(QByteArray(line)); }
    ~Child() {
#if !defined(Q_OS_WIN)
        if (p->state() != QProcess::NotRunning) ::kill(pid_t(p->processId()), SIGCONT);
#endif
        p->kill();
        p->waitForFinished(10000);
    }
};

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    static void start_child(Child &c, const char *mode, const QString &name) {
        QObject::connect(c.p.get(), &QProcess::readyReadStandardOutput, c.p.get(),
                         [&c] { c.out += c.p->readAllStandardOutput(); });
        c.p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.p->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), name});
    }

private slots:
    // What is there before this start: its outcome, and the second start's afterwards.
    void claim_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody") << "nothing" << "first";
        QTest::newRow("a running player") << "player" << "raised";
        QTest::newRow("the socket of a killed player") << "killed" << "first";
        QTest::newRow("a stopped player") << "stopped" << "not_answering";
        QTest::newRow("a server that never answers") << "mute" << "not_answering";
    }
    void claim() {
        QFETCH(QString, before);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = fresh_name(dir);

        Child other;
        if (before != QLatin1String("nothing")) {
            const bool mute = before == QLatin1String("mute");
            start_child(other, mute ? "--mute" : "--claim", name);
            QTRY_VERIFY_WITH_TIMEOUT(other.said(mute ? "listening" : "first"), 30000);
        }
        if (before == QLatin1String("killed") || before == QLatin1String("stopped")) {
#if defined(Q_OS_WIN)
            QSKIP("a named pipe goes with its process, and a process is not stopped from outside");
#else
            if (before == QLatin1String("killed")) {
                other.p->kill();  // SIGKILL: no chance to remove its socket file
                QVERIFY(other.p->waitForFinished(10000));
                QVERIFY2(QFileInfo::exists(name), "the killed player left no socket file to test with");
            } else {
                QCOMPARE(::kill(pid_t(other.p->processId()), SIGSTOP), 0);
            }
#endif
        }

        SingleInstance guard(name);
        int raised = 0;
        connect(&guard, &SingleInstance::raise_requested, this, [&] { ++raised; });
        QElapsedTimer clock;
        clock.start();
        const SingleInstance::Outcome got = guard.claim();
        const qint64 took = clock.elapsed();
        QCOMPARE(QString::fromLatin1(outcome_name(got)), expected);
        QCOMPARE(guard.listening(), expected == QLatin1String("first"));

        if (expected == QLatin1String("raised")) QTRY_VERIFY_WITH_TIMEOUT(other.said("raise requested"), 30000);
        if (expected == QLatin1String("not_answering")) {
            // The answer was waited for its full time, and not much more (a loaded machine).
            QVERIFY2(took >= SingleInstance::ANSWER_TIMEOUT_MS - 100, qPrintable(QString::number(took)));
            QVERIFY2(took < 20000, qPrintable(QString::number(took)));
        }
        if (expected != QLatin1String("first")) return;

        // This one is the player now: a later start reaches it, and it comes forward.
        guard.ready();
        Child later;
        start_child(later, "--claim", name);
        QTRY_VERIFY_WITH_TIMEOUT(later.said("raised"), 30000);
        QCOMPARE(raised, 1);
        QTRY_COMPARE_WITH_TIMEOUT(later.p->state(), QProcess::NotRunning, 10000);
        QCOMPARE(later.p->exitCode(), 0);
    }

    // Two starts at the same moment (both told to go at once): one becomes the
    // player, the other reaches it.
    void two_starts_at_once() {
        for (int round = 0; round < 10; ++round) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            const QString name = fresh_name(dir);
            Child a, b;
            start_child(a, "--go", name);
            start_child(b, "--go", name);
            QTRY_VERIFY_WITH_TIMEOUT(a.said("waiting") && b.said("waiting"), 30000);
            a.p->write("\n");
            b.p->write("\n");
            a.p->waitForBytesWritten(1000);
            b.p->waitForBytesWritten(1000);
            const auto decided = [](const Child &c) { return c.said("first") || c.said("raised"); };
            QTRY_VERIFY_WITH_TIMEOUT(decided(a) && decided(b), 30000);
            QVERIFY2(a.said("first") != b.said("first"), (a.out + " / " + b.out).constData());
            QVERIFY((a.said("first") && a.said("raise requested")) || (b.said("first") && b.said("raise requested")));
        }
    }

    void name_is_per_user_and_home() {
        const QString a = SingleInstance::name_for_home(QStringLiteral("/home/a"));
        const QString b = SingleInstance::name_for_home(QStringLiteral("/home/b"));
        QVERIFY(a != b);
        QCOMPARE(SingleInstance::name_for_home(QStringLiteral("/home/a")), a);
#if !defined(Q_OS_WIN)
        QVERIFY2(QFileInfo(a).fileName().contains(QString::number(::getuid())), qPrintable(a));
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
            QCOMPARE(QFileInfo(a).absolutePath(), QFileInfo(runtime).absoluteFilePath());
#endif
    }
};

int main(int argc, char **argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--claim") == 0 || std::strcmp(argv[1], "--go") == 0 ||
                      std::strcmp(argv[1], "--mute") == 0))
        return child_main(argc, argv);
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestSingleInstance tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_single_instance.moc"
