// The day's history file on real files: its name, the export's lines, one header across
// restarts, a cut last line, midnight, and a folder that refuses the write.
#include "support/test_env.h"

#include "support/unprivileged.h"

#include "core/i18n.h"
#include "library/csv.h"
#include "library/daily_log.h"
#include "library/history.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

using namespace dj;
using namespace dj::test;

namespace {

HistoryRecord record(const QString &date, const QString &time, const QString &name, double played, bool faded,
                     const QString &artist = {}, const QString &category = {}) {
    return {time, name, artist, category, played, faded, date};
}

QByteArray read_all(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// What the writer reports, gathered from its thread.
struct Reports {
    std::mutex lock;
    std::vector<std::pair<QString, std::optional<QString>>> got;
    DailyLogWriter::Done done() {
        return [this](const QString &path, const std::optional<QString> &error) {
            std::lock_guard g(lock);
            got.emplace_back(path, error);
        };
    }
};

}  // namespace

class TestDailyLog : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { set_lang(QStringLiteral("en")); }

    void name_from_the_date_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("name");
        QTest::newRow("a March evening") << "2025-03-14" << "history_20250314.csv";
        QTest::newRow("new year's eve") << "2025-12-31" << "history_20251231.csv";
        QTest::newRow("leap day") << "2028-02-29" << "history_20280229.csv";
        QTest::newRow("no date") << "" << "";
        QTest::newRow("not a date") << "14/03/2025" << "";
        QTest::newRow("no such day") << "2025-02-30" << "";
    }
    void name_from_the_date() {
        QFETCH(QString, date);
        QFETCH(QString, name);
        QCOMPARE(daily_log_name(record(date, "20:15:02", "Cha", 90.0, true)), name);
        const DailyLogLine l = daily_log_line(QStringLiteral("/logs"), record(date, "20:15:02", "Cha", 90.0, true));
        QCOMPARE(l.path, name.isEmpty() ? QString() : QStringLiteral("/logs/") + name);
        // A record without a date is refused, never written under a made-up name.
        if (name.isEmpty()) QVERIFY(append_daily_log(l).has_value());
    }

    // The header once, then one line per record: the file is the export of the same records,
    // byte for byte, texts that need quoting or a formula guard included.
    void the_export_s_lines() {
        QTemporaryDir dir;
        const QString logs = dir.filePath("DJTavrel_Logs");  // not there yet: the writer makes it
        const History h = {record("2025-03-14", "20:15:02", "Samba, \"live\"", 91.0, true, "=SUM(A1)", "Samba"),
                           record("2025-03-14", "20:17:40", "Rumba", 12.5, false, "Anna", "Rumba"),
                           record("2025-03-14", "20:19:01", "Jive", 0.0, false)};
        Reports reports;
        {
            DailyLogWriter w(reports.done());
            for (const HistoryRecord &r : h) w.submit(daily_log_line(logs, r));
            w.flush();
            // Each line is on disk as soon as its record is handed over, not when the writer ends.
            QCOMPARE(read_all(logs + "/history_20250314.csv"), history_csv(h));
        }
        QCOMPARE(reports.got.size(), size_t(3));
        for (const auto &[path, error] : reports.got) {
            QCOMPARE(path, logs + "/history_20250314.csv");
            QVERIFY2(!error, qPrintable(error.value_or(QString())));
        }
        QCOMPARE(QDir(logs).entryList(QDir::Files | QDir::Hidden), QStringList{"history_20250314.csv"});
    }

    // A second run of the same day appends below the first: one header, in the language the
    // file was begun in; each line in the language of its own moment.
    void appending_across_a_restart() {
        QTemporaryDir dir;
        const HistoryRecord a = record("2025-03-14", "20:15:02", "Cha", 90.0, true);
        const HistoryRecord b = record("2025-03-14", "20:17:40", "Tango", 105.0, false);
        const HistoryRecord c = record("2025-03-14", "21:02:11", "Quick", 30.0, true);
        set_lang(QStringLiteral("fr"));
        const QByteArray first_run = history_csv({a, b});
        {
            DailyLogWriter w(nullptr);
            w.submit(daily_log_line(dir.path(), a));
            w.submit(daily_log_line(dir.path(), b));
        }  // ends with what was handed over written
        set_lang(QStringLiteral("de"));
        {
            DailyLogWriter w(nullptr);
            w.submit(daily_log_line(dir.path(), c));
        }
        const QByteArray got = read_all(dir.filePath("history_20250314.csv"));
        QCOMPARE(got, first_run + csv_document({history_csv_cells(c)}));
        QVERIFY(got.startsWith("Date,Heure,Piste,"));
        QVERIFY(got.endsWith(",Ja\r\n"));
    }

    // A last line cut short gets the next record on a line of its own and is left as it was;
    // a file cut to nothing (or made empty) gets the header.
    void a_cut_last_line_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("between");  // what the append puts before the record
        QTest::newRow("cut in a field") << QByteArray("Date,Time\r\n2025-03-14,20:1") << QByteArray("\r\n");
        QTest::newRow("cut before the line feed") << QByteArray("Date,Time\r\n2025-03-14,20:15:02\r")
                                                  << QByteArray("\n");
        QTest::newRow("cut in the header") << QByteArray("Date,Ti") << QByteArray("\r\n");
        QTest::newRow("whole lines") << QByteArray("Date,Time\r\n2025-03-14,20:15:02\r\n") << QByteArray();
        QTest::newRow("a bare line feed") << QByteArray("Date,Time\n") << QByteArray();
        QTest::newRow("empty") << QByteArray() << csv_document({history_csv_header()});
    }
    void a_cut_last_line() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, between);
        QTemporaryDir dir;
        const QString path = dir.filePath("history_20250314.csv");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), before.size());
        }
        const HistoryRecord r = record("2025-03-14", "20:40:00", "Slow", 100.0, true);
        const DailyLogLine l = daily_log_line(dir.path(), r);
        QCOMPARE(l.path, path);
        QCOMPARE(append_daily_log(l), std::optional<QString>());
        QCOMPARE(read_all(path), before + between + csv_document({history_csv_cells(r)}));
    }

    // The date decides the file: a heat that runs past midnight starts the next day's file,
    // with a header of its own.
    void past_midnight() {
        QTemporaryDir dir;
        const HistoryRecord late = record("2025-03-14", "23:59:58", "Valse", 120.0, true);
        const HistoryRecord after = record("2025-03-15", "00:00:03", "Tango", 4.0, false);
        const HistoryRecord later = record("2025-03-15", "00:02:30", "Slow", 100.0, true);
        {
            DailyLogWriter w(nullptr);
            for (const HistoryRecord &r : {late, after, later}) w.submit(daily_log_line(dir.path(), r));
        }
        QCOMPARE(read_all(dir.filePath("history_20250314.csv")), history_csv({late}));
        QCOMPARE(read_all(dir.filePath("history_20250315.csv")), history_csv({after, later}));
    }

    // A logs folder that cannot be written: each record is reported with the system's
    // reason, nothing is lost, and once the folder can be written the waiting lines go in
    // first, in order, and the report is clear again.
    void a_folder_that_refuses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a file where the folder goes") << "file";
        QTest::newRow("a read-only folder") << "read-only";
    }
    void a_folder_that_refuses() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString logs = dir.filePath("DJTavrel_Logs");
        const auto read_and_enter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther;
        if (how == "file") {
            QVERIFY(QFile(logs).open(QIODevice::WriteOnly));
        } else {
            // Only the logs folder's own mode may refuse: the one above is open to anyone.
            QVERIFY(QFile::setPermissions(dir.path(), read_and_enter | QFileDevice::WriteOwner));
            QVERIFY(QDir().mkpath(logs) && QFile::setPermissions(logs, read_and_enter));
        }
        const History h = {record("2025-03-14", "20:15:02", "Cha", 90.0, true),
                           record("2025-03-14", "20:17:40", "Samba", 91.0, true),
                           record("2025-03-14", "20:20:00", "Rumba", 80.0, false)};
        Reports reports;
        DailyLogWriter w(reports.done());
        {
            std::optional<UnprivilegedScope> nobody;
            if (how == "read-only") nobody.emplace();
            if (how == "read-only" && ::faccessat(AT_FDCWD, QFile::encodeName(logs).constData(), W_OK, AT_EACCESS) == 0)
                QSKIP("the read-only folder can be written here (the superuser, and nobody to turn into)");
            w.submit(daily_log_line(logs, h[0]));
            w.submit(daily_log_line(logs, h[1]));
            w.flush();
        }
        QCOMPARE(reports.got.size(), size_t(2));
        for (const auto &[path, error] : reports.got) {
            QCOMPARE(path, logs + "/history_20250314.csv");
            QVERIFY2(error && !error->isEmpty(), "no reason given");
        }
        QVERIFY(!QFile::exists(logs + "/history_20250314.csv"));

        if (how == "file")
            QVERIFY(QFile::remove(logs));
        else
            QVERIFY(QFile::setPermissions(logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        w.submit(daily_log_line(logs, h[2]));
        w.flush();
        QCOMPARE(reports.got.size(), size_t(3));
        QCOMPARE(reports.got[2].second, std::optional<QString>());
        QCOMPARE(read_all(logs + "/history_20250314.csv"), history_csv(h));
    }
};

DJ_TEST_MAIN(TestDailyLog)
#include "test_daily_log.moc"
