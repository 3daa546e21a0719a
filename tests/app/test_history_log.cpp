#include "support/test_env.h"

#include "support/app_support.h"
#include "support/unprivileged.h"

#include "audio/audio_test_support.h"
#include "core/theme.h"
#include "library/csv.h"
#include "ui/history_window.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>

using namespace dj;
using namespace dj::test;

namespace {

QString logs_dir() { return home_path(LOG_DIR); }

// The day's file a record belongs in, named here from its date alone.
QString day_file(const HistoryRecord &r) {
    return logs_dir() + QStringLiteral("/history_") + QString(r.date).remove(QLatin1Char('-')) + QStringLiteral(".csv");
}

QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every day's file and what it holds, one after the other, for one comparison.
QByteArray shown(const std::map<QString, QByteArray> &files) {
    QByteArray out;
    for (const auto &[name, bytes] : files) out += "== " + QFile::encodeName(name) + "\n" + bytes;
    return out;
}

QByteArray files_now() {
    std::map<QString, QByteArray> files;
    const QDir d(logs_dir());
    for (const QString &name : d.entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden))
        files[d.filePath(name)] = read_all(d.filePath(name));
    return shown(files);
}

// What the logs folder must hold for `history`: each day's file the export of that day's
// records (a test that runs over midnight has two).
QByteArray files_for(const History &history) {
    std::map<QString, History> days;
    for (const HistoryRecord &r : history) days[day_file(r)].push_back(r);
    std::map<QString, QByteArray> files;
    for (const auto &[path, records] : days) files[path] = history_csv(records);
    return shown(files);
}

// The child of the kill drill: a player that plays and stops its one track over and over
// and says "logged <n>" each time its n records are in the day's files.
int log_loop(const QString &music) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QByteArray no_bus = "unix:path=" + QFile::encodeName(music) + "/no-such-bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", no_bus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus);
    int argc = 1;
    char name[] = "log-loop";
    char *argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    AppFixture f(make_list(QStringLiteral("F"), music, 10.0));
    DJApp &app = *f;
    app.current_idx = 0;
    // The runs before this one left their lines; this one's go below them.
    const auto lines_now = [] {
        qsizetype n = 0;
        const QDir d(logs_dir());
        for (const QString &name : d.entryList(QDir::Files)) n += read_all(d.filePath(name)).count('\n') - 1;
        return n;
    };
    const qsizetype left = lines_now();
    for (;;) {
        for (int i = 0; i < 3; ++i) {
            app._play();
            if (!app.engine->is_active()) return 2;
            app._stop();
        }
        QElapsedTimer waited;
        waited.start();
        while (lines_now() != left + qsizetype(app._history.size())) {
            if (waited.elapsed() > 30000) return 3;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        std::cout << "logged " << app._history.size() << std::endl;
    }
}

}  // namespace

// What the transport and the fades log, with the real engine on SDL's dummy driver.
class TestHistoryLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Each test begins with no day's file.
    void init() { QVERIFY(QDir(logs_dir()).removeRecursively()); }

    // Each record is in the day's file as soon as it is made, as the export writes it,
    // while the player runs on.
    void records_go_to_the_days_file() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0));
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app._stop();
        app.current_idx = 1;
        app._play();
        app._force_fade();
        QCOMPARE(app._history.size(), size_t(2));
        QTRY_COMPARE(files_now(), files_for(app._history));
        QVERIFY(read_all(day_file(app._history[0])).startsWith("Date,Time,Track,Artiste,Category,Played,Fade\r\n"));
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    // With auto_log off there is no record and no line; the writer keeps the order, so the
    // one line found after the next record shows that nothing went before it.
    void auto_log_off_writes_nothing() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0), Json{{"auto_log", false}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app._stop();
        app._play();
        app._force_fade();
        QVERIFY(app._history.empty());
        app._stop();
        app.cfg["auto_log"] = true;
        app._play();
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
        QTRY_COMPARE(files_now(), files_for(app._history));
        QCOMPARE(read_all(day_file(app._history[0])).count("\r\n"), 2);
    }

    // A logs folder that cannot be written: the history is kept, the header says so with
    // the file and the reason, one console line, no box; the next append that works writes
    // the waiting line too and clears the warning.
    void a_logs_folder_that_refuses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file where the folder goes") << "file";
        QTest::newRow("a read-only folder") << "read-only";
    }
    void a_logs_folder_that_refuses() {
        QFETCH(QString, how);
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0));
        DJApp &app = *f;
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto read_and_enter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther;
        const QString home = fresh_home().path();
        if (how == "file") {
            QVERIFY(QDir(logs_dir()).removeRecursively() && QFile(logs_dir()).open(QIODevice::WriteOnly));
        } else {
            // Only the folder's own mode may refuse: the home above it is open for the while.
            QVERIFY(QFile::setPermissions(home, open | read_and_enter));
            QVERIFY(QDir().mkpath(logs_dir()) && QFile::setPermissions(logs_dir(), read_and_enter));
        }
        app.current_idx = 0;
        app._play();
        QVERIFY(app.engine->is_active());
        StdoutCapture out(dir.filePath("out.txt"));
        {
            std::optional<UnprivilegedScope> nobody;
            if (how == "read-only") nobody.emplace();
            if (how == "read-only" &&
                ::faccessat(AT_FDCWD, QFile::encodeName(logs_dir()).constData(), W_OK, AT_EACCESS) == 0) {
                QFile::setPermissions(home, open);
                QSKIP("the read-only folder can be written here (the superuser, and nobody to turn into)");
            }
            app._stop();
            QTRY_VERIFY(app._has_warning("history_log"));
        }
        QCOMPARE(app._history.size(), size_t(1));
        QVERIFY(f.dialogs->calls.isEmpty());
        const Warning w = app._warnings().front();
        QCOMPARE(w.text, QStringLiteral("⚠ Day's history not written"));
        const QString name = QFileInfo(day_file(app._history[0])).fileName();
        QVERIFY2(w.reason.startsWith(QStringLiteral("The file ")) && w.reason.contains(name), qPrintable(w.reason));
        QStringList printed = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        printed = printed.filter(QRegularExpression(QStringLiteral("^\\[History\\]")));
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed[0].startsWith(QStringLiteral("[History] ")) && printed[0].contains(name), qPrintable(printed[0]));

        if (how == "file")
            QVERIFY(QFile::remove(logs_dir()));
        else
            QVERIFY(QFile::setPermissions(logs_dir(), open) && QFile::setPermissions(home, open));
        app._play();
        app._stop();
        QTRY_VERIFY(!app._has_warning("history_log"));
        QCOMPARE(app._history.size(), size_t(2));
        QCOMPARE(files_now(), files_for(app._history));
    }

    // A player killed at any moment leaves the day's file with every record it had logged,
    // in whole lines under one header, and the next run goes on below them.
    void a_killed_player_leaves_its_log() {
        QTemporaryDir music;
        QVERIFY(music.isValid());
        make_list(QStringLiteral("F"), music.path(), 10.0);  // the child finds its tone made
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", fresh_home().path());
        const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d,\\d\\d:\\d\\d:\\d\\d,t0,,,\\d\\d:\\d\\d,No$"));
        const QByteArray header = "Date,Time,Track,Artiste,Category,Played,Fade";
        qsizetype before = 0;  // the records the runs before this one left
        for (int kill = 0; kill < 3; ++kill) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {"--log-loop", music.path()});
            QVERIFY(child.waitForStarted(30000));
            qsizetype reported = 0;
            QByteArray said;
            while (!said.contains('\n')) {
                QVERIFY2(child.waitForReadyRead(30000), "the child never found its records in the day's file");
                said += child.readAllStandardOutput();
            }
            QThread::usleep(unsigned(QRandomGenerator::global()->bounded(200000)));
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            said += child.readAllStandardOutput();
            for (const QByteArray &l : said.split('\n'))
                if (l.startsWith("logged ")) reported = l.mid(7).toLongLong();

            qsizetype lines = 0;
            const QStringList days = QDir(logs_dir()).entryList(QDir::Files);
            QVERIFY(!days.isEmpty());
            for (const QString &day : days) {
                const QByteArray bytes = read_all(QDir(logs_dir()).filePath(day));
                QVERIFY2(bytes.endsWith("\r\n"), qPrintable(day + ": the last line is not whole"));
                QList<QByteArray> all = bytes.split('\n');
                all.removeLast();  // the nothing after the last line break
                QCOMPARE(all[0], header + '\r');
                for (qsizetype i = 1; i < all.size(); ++i) {
                    QVERIFY2(all[i].endsWith('\r'), all[i].constData());
                    QVERIFY2(line.match(QString::fromUtf8(all[i].chopped(1))).hasMatch(), all[i].constData());
                }
                lines += all.size() - 1;
            }
            // What the child had found in its file is there after the kill; what it logged
            // after that may be too.
            QVERIFY2(lines >= before + reported, qPrintable(QStringLiteral("%1 lines, %2 + %3 reported")
                                                                .arg(lines).arg(before).arg(reported)));
            before = lines;
        }
    }

    // With auto_log off a stop logs nothing; what was logged before stays and exports.
    void auto_log_off() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0));
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        QVERIFY(app.engine->is_active());
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));

        app.cfg["auto_log"] = false;
        app.current_idx = 1;
        app._play();
        app._stop();
        app._play();
        app._force_fade();
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app._history[0].name, QStringLiteral("t0"));

        const QString out = dir.filePath(QStringLiteral("off.csv"));
        f.dialogs->saves.enqueue(out);
        app._open_history()->_export();
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3);  // header, one record, and the empty rest after the last line break
        QVERIFY(lines[1].startsWith((app._history[0].date + ',' + app._history[0].time).toUtf8() + ",t0,,,00:00,No"));
    }

    // A stop while the fade-out runs logs the track again, not faded; after the fade has
    // ended a stop logs nothing; a stop with nothing active logs nothing.
    void stop_during_and_after_a_fade() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app._stop();
        QVERIFY(app._history.empty());

        app.current_idx = 0;
        app._play();
        app._force_fade();
        QCOMPARE(app._history.size(), size_t(1));
        app._stop();
        QCOMPARE(app._history.size(), size_t(2));
        QCOMPARE(app._history[0].name, QStringLiteral("t0"));
        QCOMPARE(app._history[1].name, QStringLiteral("t0"));
        QVERIFY(app._history[0].faded);
        QVERIFY(!app._history[1].faded);

        app._play();
        app._force_fade();
        QTRY_VERIFY_WITH_TIMEOUT(!app.engine->is_active(), 10000);
        app._stop();
        QCOMPARE(app._history.size(), size_t(3));
        QVERIFY(app._history[2].faded);
    }

    // After a seek the time played is the position in the file, not the time listened.
    void seek_then_stop_logs_the_position() {
        QTemporaryDir long_dir;  // make_list keeps files already written, of other lengths
        AppFixture f(make_list(QStringLiteral("F"), long_dir.path(), 90.0), Json{{"fade_target", 80.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app.engine->seek(app.playlist[0]->path(), 45.0);
        QVERIFY(app.engine->is_active());
        sleep_ms(1200);
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
        const double played = app._history[0].played_dur;
        // At least the 45 s sought plus the second slept; far less than a minute more however
        // slow the machine, and nothing like the 1.2 s listened.
        QVERIFY2(played >= 46.0 && played < 75.0, qPrintable(QString::number(played)));
        QVERIFY(!app._history[0].faded);
        HistoryWindow *w = app._open_history();
        QCOMPARE(w->table->topLevelItem(0)->text(4), fmt_time(played));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(app._history[0].time).hasMatch());
    }
};

int main(int argc, char **argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--log-loop") return log_loop(QString::fromLocal8Bit(argv[2]));
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestHistoryLog tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_history_log.moc"
