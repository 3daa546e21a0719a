// A child process saves the configuration or a setlist over and over and is killed with
// SIGKILL at random moments. After every kill the file must hold the old content or the
// new one, read back as such, and nothing else may lie beside it: a temporary file left
// there would be found by the next start, the open dialog or the backup rotation.
#include "support/test_env.h"

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/paths.h"
#include "library/setlist.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <iostream>

#include <dirent.h>
#include <iterator>

using namespace dj;

namespace {

constexpr int KILLS = 200;

// Two records of different sizes, big enough that a write takes a while to land in.
Config kill_record(char which) {
    Config c = DEFAULT_CFG;
    c["event_name"] = std::string(1, which) + " — Gala";
    Json notes = Json::array();
    for (int i = 0; i < (which == 'A' ? 2000 : 3000); ++i) notes.push_back(std::string(30, which));
    c["unknown_key_kept"] = notes;
    return c;
}

QByteArray kill_setlist(char which) {
    Playlist pl;
    for (int i = 0; i < (which == 'A' ? 1000 : 1500); ++i) {
        auto e = TrackEntry::make_file(QStringLiteral("/music/%1/track %2.mp3").arg(QChar(which)).arg(i),
                                       QStringLiteral("Track %1").arg(i));
        e->set_text("notes", QString(40, QChar(which)));
        pl.push_back(e);
    }
    return QByteArray::fromStdString(setlist_document(std::string(1, which), pl, {}, "2025-03-14T20:15:02"));
}

// The child: writes the two contents the parent left in `source` (B first) in turn, saying
// "saved" after each write. Reading them rather than building them keeps the start short.
int save_loop(const QByteArray &kind, const QByteArray &native_path, const QString &source) {
    QByteArray contents[2];
    for (int i = 0; i < 2; ++i) {
        QFile f(source + (i == 0 ? QStringLiteral("/B") : QStringLiteral("/A")));
        if (!f.open(QIODevice::ReadOnly)) return 2;
        contents[i] = f.readAll();
    }
    if (kind == "config") {
        const Config records[2] = {parse_config(contents[0]), parse_config(contents[1])};
        for (int i = 0;; i ^= 1) {
            save_config(records[i]);
            std::cout << "saved" << std::endl;
        }
    }
    const QString path = path_from_native(native_path);
    for (int i = 0;; i ^= 1) {
        if (write_whole_file(path, contents[i])) return 1;
        std::cout << "saved" << std::endl;
    }
}

// Qt's file names cannot hold every byte sequence; the standard library's can.
QByteArray read_native(const QByteArray &path) {
    std::ifstream f(path.toStdString(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(all);
}

// Every name in a folder, as bytes (QDir cannot list names that are not UTF-8).
QList<QByteArray> entries_in(const QString &dir) {
    QList<QByteArray> names;
    if (DIR *d = ::opendir(QFile::encodeName(dir).constData())) {
        while (const dirent *e = ::readdir(d)) {
            const QByteArray n(e->d_name);
            if (n != "." && n != "..") names << n;
        }
        ::closedir(d);
    }
    return names;
}

}  // namespace

class TestKillDrills : public QObject {
    Q_OBJECT
private slots:
    void killed_while_saving_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("configuration") << QByteArray("config") << QByteArray(CONFIG_FILE);
        QTest::newRow("setlist") << QByteArray("setlist") << QByteArray("final.djsl");
    }
    void killed_while_saving() {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray native = QFile::encodeName(dir.path()) + '/' + name;
        const bool config = kind == "config";
        QByteArray old_content, new_content;
        if (config) {
            old_content = QByteArray::fromStdString(dump_config(kill_record('A')));
            new_content = QByteArray::fromStdString(dump_config(kill_record('B')));
        } else {
            old_content = kill_setlist('A');
            new_content = kill_setlist('B');
        }
        QVERIFY(!write_whole_file(path_from_native(native), old_content));
        QTemporaryDir source;
        QVERIFY(!write_whole_file(source.filePath("A"), old_content));
        QVERIFY(!write_whole_file(source.filePath("B"), new_content));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());  // the configuration is saved in the child's home
        int landed_new = 0, left_at_kill = 0;
        qint64 save_us = 0;
        QElapsedTimer clock;
        clock.start();
        for (int kill = 0; kill < KILLS; ++kill) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {"--save-loop", kind, QString::fromLatin1(native.toHex()), source.path()});
            QVERIFY(child.waitForStarted(30000));
            QVERIFY2(child.waitForReadyRead(30000), "the child never saved");
            if (save_us == 0) {
                // How long one save takes on this machine now, so that the kills spread over
                // the next two saves however slow the build or the machine.
                child.readAllStandardOutput();
                QElapsedTimer one;
                one.start();
                while (child.readAllStandardOutput().count("saved") < 1 && one.elapsed() < 30000)
                    child.waitForReadyRead(1000);
                save_us = std::max<qint64>(200, one.nsecsElapsed() / 1000);
            }
            QThread::usleep(unsigned(QRandomGenerator::global()->bounded(int(std::min<qint64>(2 * save_us, 200000)))));
            child.kill();
            QVERIFY(child.waitForFinished(30000));
            const QByteArray now = read_native(native);
            QVERIFY2(now == old_content || now == new_content,
                     qPrintable(QStringLiteral("kill %1: the file holds %2 bytes of neither content").arg(kill).arg(now.size())));
            left_at_kill += entries_in(dir.path()).size() > 1 ? 1 : 0;
            // The next start reads the file the way the player does.
            if (config) {
                const QByteArray home = qgetenv("HOME");
                qputenv("HOME", dir.path().toUtf8());
                const Config got = load_config();
                qputenv("HOME", home);
                QVERIFY(got == kill_record('A') || got == kill_record('B'));
            } else {
                QVERIFY(std::holds_alternative<SetlistData>(read_setlist_file(path_from_native(native))));
            }
            const QList<QByteArray> beside = entries_in(dir.path());
            QVERIFY2(beside.size() == 1 && beside[0] == name,
                     qPrintable(QStringLiteral("kill %1 left beside the file: %2")
                                    .arg(kill).arg(QString::fromLocal8Bit(beside.join(", ")))));
            landed_new += now == new_content ? 1 : 0;
        }
        qInfo("one save %lld us; %d kills in %lld ms; the new content was found after %d of them; %d left a temporary file "
              "that the next start removed",
              save_us, KILLS, qint64(clock.elapsed()), landed_new, left_at_kill);
        ::unlink(native.constData());  // QTemporaryDir cannot remove a name that is not UTF-8
        QVERIFY(landed_new > 0);  // the child's saves did land
    }
};

int main(int argc, char **argv) {
    // The path goes as hex, which survives any bytes the argument encoding would not.
    if (argc == 5 && QByteArray(argv[1]) == "--save-loop")
        return save_loop(argv[2], QByteArray::fromHex(argv[3]), QString::fromLocal8Bit(argv[4]));
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestKillDrills tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_kill_drills.moc"
