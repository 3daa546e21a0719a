// Saving on a full disk: on a tiny file system made here, the configuration, a setlist, its
// backup and a CSV export are saved when no byte is left. The previous files stay as they
// were, nothing half-written is left beside them, the setlist and the export say so in an
// error box, the configuration in the header's warning place, and the player goes on (and
// saves again once there is room).
#include "support/test_env.h"

#include "support/app_support.h"

#include "core/config.h"
#include "core/i18n.h"
#include "library/setlist.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace dj;
using namespace dj::test;

namespace {

constexpr const char *IN_NAMESPACE = "DJ_FULL_DISK_IN_NAMESPACE";

QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes until the file system refuses; true when it refused for want of space.
bool fill(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return errno == ENOSPC;
    const QByteArray block(4096, 'x');
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n < 0) {
            const bool full = errno == ENOSPC;
            ::close(fd);
            return full;
        }
        if (n < block.size()) continue;  // the last few bytes; the next write is refused
    }
}

QStringList names_in(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
    QString disk_;     // the tiny file system, which is also the player's home
    QString outside_;  // a folder with room, for what must be saved while the home is full
    QString skip_;

private slots:
    void initTestCase() {
        disk_ = fresh_home().filePath("disk");
        outside_ = fresh_home().filePath("outside");
        QVERIFY(QDir().mkpath(disk_) && QDir().mkpath(outside_));
        if (::mount("tmpfs", QFile::encodeName(disk_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0)
            return;
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (qEnvironmentVariableIsEmpty(IN_NAMESPACE)) {
            // Not allowed to mount here: a user and mount namespace of our own may be.
            if (QProcess::execute("unshare", {"--user", "--map-root-user", "--mount", "true"}) == 0) {
                qputenv(IN_NAMESPACE, "1");
                const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
                QList<QByteArray> args = {"unshare", "--user", "--map-root-user", "--mount", self};
                for (const QString &a : QCoreApplication::arguments().mid(1)) args << a.toLocal8Bit();
                std::vector<char *> argv;
                for (QByteArray &a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execvp("unshare", argv.data());
            }
        }
        skip_ = QStringLiteral("cannot mount a small tmpfs here (%1) and no user namespace allows it").arg(why);
    }
    void cleanupTestCase() {
        if (skip_.isEmpty()) ::umount2(QFile::encodeName(disk_).constData(), MNT_DETACH);
    }

    void saves_on_a_full_disk() {
        if (!skip_.isEmpty()) QSKIP(qPrintable(skip_));
        qputenv("HOME", disk_.toUtf8());
        ensure_dirs();
        const Playlist list = make_list("FFF", outside_);
        AppFixture a(list);
        a->_dancers[list[0]->path()] = "Anna & Luc";

        // The files as they stand before the disk fills up.
        Config before = a->cfg;
        before["volume"] = 0.5;
        save_config(before);
        const QByteArray config_before = read_all(config_path());
        const QString setlist = home_path(SETLIST_DIR) + "/gala.djsl";
        const QString csv = home_path(LOG_DIR) + "/gala.csv";
        QVERIFY(a->_do_save(setlist));
        const QByteArray setlist_before = read_all(setlist);
        QVERIFY(!write_whole_file(csv, "old export\r\n"));
        const QStringList backups_before = names_in(home_path(BACKUP_DIR));
        QCOMPARE(backups_before.size(), 1);
        const QByteArray backup_before = read_all(home_path(BACKUP_DIR) + "/" + backups_before[0]);
        QVERIFY(!config_before.isEmpty() && !setlist_before.isEmpty());

        QVERIFY2(fill(disk_ + "/filler"), "the small file system never filled up");
        a.dialogs->calls.clear();

        // The configuration: no box, the warning in the header with the system's reason, the
        // file as it was.
        Config changed = a->cfg;
        changed["volume"] = 0.9;
        a->cfg = changed;
        QVERIFY(!a->_save_cfg_now());
        QCOMPARE(read_all(config_path()), config_before);
        QVERIFY(a.dialogs->calls.isEmpty());
        QVERIFY(a->_has_warning("config_write"));
        QVERIFY2(!a->_warnings().front().reason.isEmpty(), "no reason given");

        // The setlist: an error box naming the file; the file, the flag and the name as they were.
        a->_setlist_dirty = true;
        a->playlist.pop_back();
        a->_save_setlist();
        QCOMPARE(a.dialogs->calls.size(), 1);
        QCOMPARE(a.dialogs->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(a.dialogs->calls[0].title, T("error"));
        QVERIFY2(a.dialogs->calls[0].text.contains("gala.djsl"), qPrintable(a.dialogs->calls[0].text));
        QCOMPARE(read_all(setlist), setlist_before);
        QVERIFY(a->_setlist_dirty);
        QCOMPARE(a->_current_setlist, std::optional<QString>(setlist));

        // The CSV export: an error box; the earlier export as it was.
        a.dialogs->calls.clear();
        a.dialogs->saves.enqueue(csv);
        a->_export_setlist();
        QCOMPARE(a.dialogs->calls.size(), 2);  // the file chooser, then the error
        QCOMPARE(a.dialogs->calls[1].kind, QStringLiteral("error"));
        QCOMPARE(a.dialogs->calls[1].title, T("error"));
        QCOMPARE(read_all(csv), QByteArray("old export\r\n"));

        // A backup that finds no room: the setlist saved elsewhere still counts as saved, in
        // silence, and the earlier backup is kept.
        a.dialogs->calls.clear();
        const QString elsewhere = outside_ + "/gala.djsl";
        QVERIFY(a->_do_save(elsewhere));
        QVERIFY(a.dialogs->calls.isEmpty());
        QVERIFY(!a->_setlist_dirty);
        QCOMPARE(names_in(home_path(BACKUP_DIR)), backups_before);
        QCOMPARE(read_all(home_path(BACKUP_DIR) + "/" + backups_before[0]), backup_before);

        // Nothing half-written anywhere on the full disk.
        QCOMPARE(names_in(disk_), QStringList({".dj_tavrel_v5.json", BACKUP_DIR, LOG_DIR, SETLIST_DIR, "filler"}));
        QCOMPARE(names_in(home_path(SETLIST_DIR)), QStringList({"gala.djsl"}));
        QCOMPARE(names_in(home_path(LOG_DIR)), QStringList({"gala.csv"}));

        // The player goes on: it ticks, and once there is room again every save works.
        for (int i = 0; i < 5; ++i) a->_tick();
        QVERIFY(QFile::remove(disk_ + "/filler"));
        QVERIFY(a->_save_cfg_now());
        QVERIFY(!a->_has_warning("config_write"));
        QCOMPARE(parse_config(read_all(config_path()))["volume"], Json(0.9));
        a->_setlist_dirty = true;
        QVERIFY(a->_do_save(setlist));
        QVERIFY(read_all(setlist) != setlist_before);
        QVERIFY(std::holds_alternative<SetlistData>(read_setlist_file(setlist)));
        a.dialogs->saves.enqueue(csv);
        a->_export_setlist();
        QVERIFY(read_all(csv).startsWith("#,Titre"));
    }
};

DJ_TEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
