#include "support/test_env.h"

#include "core/config.h"
#include "core/config_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace dj;
using namespace std::chrono_literals;

namespace {

Config record_with_volume(double v) {
    Config c = DEFAULT_CFG;
    c["language"] = "en";
    c["volume"] = v;
    return c;
}

double volume_on_disk() {
    QFile f(config_path());
    if (!f.open(QIODevice::ReadOnly)) return -1.0;
    return cfg_double(parse_config(f.readAll()), "volume");
}

// Waits without running the event loop, so the outcomes the writer posted stay queued.
bool wait_for_writes(const ConfigWriter &w, quint64 n) {
    for (int i = 0; i < 2000 && w.writes() < n; ++i) std::this_thread::sleep_for(5ms);
    return w.writes() >= n;
}

// The outcomes a writer reported, in order; "" for a write that worked.
struct Reports {
    QStringList seen;
    ConfigWriter::ReportFn fn() {
        return [this](const std::optional<QString> &failure) { seen << failure.value_or(QString()); };
    }
};

}  // namespace

class TestConfigWriter : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QDir().rmdir(config_path());
        QFile::remove(config_path());
    }

    // Changes that come faster than the interval are written a few times in all, never more
    // often than once an interval, and the last value reaches the file soon after.
    void changes_are_coalesced_data() {
        QTest::addColumn<int>("pause_ms");
        QTest::newRow("all at once") << 0;
        QTest::newRow("a drag, 8 ms apart") << 8;
    }
    void changes_are_coalesced() {
        QFETCH(int, pause_ms);
        std::atomic<int> written{0};
        Reports reports;
        ConfigWriter w(reports.fn(), [&written](const Config &c) {
            ++written;
            return save_config(c);
        });
        QElapsedTimer since_first;
        since_first.start();
        for (int i = 1; i <= 50; ++i) {
            w.submit(record_with_volume(i / 100.0));
            if (pause_ms > 0) QTest::qWait(pause_ms);
        }
        QTRY_COMPARE_WITH_TIMEOUT(volume_on_disk(), 0.50, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 10000);
        const qint64 elapsed = since_first.elapsed();
        // One write begins at most every 250 ms from the first on.
        QVERIFY2(written <= elapsed / 250 + 1, qPrintable(QStringLiteral("%1 writes in %2 ms").arg(int(written)).arg(elapsed)));
        QVERIFY(written < 50);
        QCOMPARE(w.writes(), quint64(written));
        QTRY_VERIFY(!reports.seen.isEmpty());
        QCOMPARE(reports.seen.last(), QString());
    }

    // A write at once goes after the write under way and in place of the record that waits:
    // that older record is never written, before it or after it, not even at the end.
    void a_write_at_once_is_never_overtaken() {
        std::promise<void> open_gate;
        const std::shared_future<void> opened = open_gate.get_future().share();
        std::atomic<bool> entered{false};
        std::mutex log_lock;
        std::vector<double> log;
        // A long interval: the waiting record could only be written by the writer's end.
        auto w = std::make_unique<ConfigWriter>(nullptr, [&](const Config &c) {
            const double v = cfg_double(c, "volume");
            if (v == 0.1) {  // the first write hangs until let go
                entered = true;
                opened.wait();
            }
            const std::optional<QString> failure = save_config(c);
            std::lock_guard g(log_lock);
            log.push_back(v);
            return failure;
        }, std::chrono::milliseconds(60'000));
        w->submit(record_with_volume(0.1));
        for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(5ms);
        QVERIFY(entered);
        w->submit(record_with_volume(0.2));
        std::thread opener([&open_gate] {
            std::this_thread::sleep_for(200ms);
            open_gate.set_value();
        });
        QCOMPARE(w->write_now(record_with_volume(0.3)), std::optional<QString>());
        opener.join();
        QCOMPARE(volume_on_disk(), 0.3);
        w.reset();
        QCOMPARE(volume_on_disk(), 0.3);
        std::lock_guard g(log_lock);
        QCOMPARE(log, std::vector<double>({0.1, 0.3}));
    }

    // What waits is written by a flush or by the writer's end, at once, however long the
    // interval still had to run.
    void what_waits_is_written_at_the_end_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("flush") << false;
        QTest::newRow("destruction") << true;
    }
    void what_waits_is_written_at_the_end() {
        QFETCH(bool, destroy);
        Reports reports;
        auto w = std::make_unique<ConfigWriter>(reports.fn(), save_config, std::chrono::milliseconds(60'000));
        w->submit(record_with_volume(0.1));
        QVERIFY(wait_for_writes(*w, 1));
        w->submit(record_with_volume(0.2));
        w->submit(record_with_volume(0.3));
        QCOMPARE(volume_on_disk(), 0.1);
        QVERIFY(w->busy());
        if (destroy) {
            w.reset();
        } else {
            w->flush();
            QCOMPARE(w->writes(), quint64(2));
            QVERIFY(!w->busy());
            QCOMPARE(reports.seen, QStringList({QString()}));  // the newest outcome, once
        }
        QCOMPARE(volume_on_disk(), 0.3);
    }

    // A write that fails reports its reason on the user-interface thread; the next one
    // that works reports that it did.
    void a_failed_write_is_reported_data() {
        QTest::addColumn<bool>("missing_home");
        QTest::newRow("a folder in the file's place") << false;
        QTest::newRow("no home folder") << true;
    }
    void a_failed_write_is_reported() {
        QFETCH(bool, missing_home);
        const QByteArray home = qgetenv("HOME");
        QTemporaryDir gone;
        const auto restore = qScopeGuard([&home] { qputenv("HOME", home); });
        if (missing_home) {
            qputenv("HOME", gone.filePath(QStringLiteral("not-there")).toUtf8());
        } else {
            QVERIFY(QDir().mkdir(config_path()));
        }
        Reports reports;
        ConfigWriter w(reports.fn());
        w.submit(record_with_volume(0.4));
        QTRY_COMPARE_WITH_TIMEOUT(reports.seen.size(), 1, 10000);
        QVERIFY2(!reports.seen[0].isEmpty(), "no reason given");
        if (missing_home)
            QVERIFY(QDir().mkpath(QDir::homePath()));
        else
            QVERIFY(QDir().rmdir(config_path()));
        w.submit(record_with_volume(0.5));
        QTRY_COMPARE_WITH_TIMEOUT(reports.seen.size(), 2, 10000);
        QCOMPARE(reports.seen[1], QString());
        QCOMPARE(volume_on_disk(), 0.5);
        if (missing_home) QFile::remove(config_path());
    }

    // The outcome of an older write that arrives after a newer one was given is dropped:
    // the warning follows the file as it is.
    void an_older_outcome_is_dropped() {
        QVERIFY(QDir().mkdir(config_path()));
        Reports reports;
        ConfigWriter w(reports.fn());
        w.submit(record_with_volume(0.4));
        QVERIFY(wait_for_writes(w, 1));  // failed; its outcome waits in the event queue
        QVERIFY(QDir().rmdir(config_path()));
        QCOMPARE(w.write_now(record_with_volume(0.5)), std::optional<QString>());
        QCOMPARE(reports.seen, QStringList({QString()}));
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(reports.seen, QStringList({QString()}));
        QCOMPARE(volume_on_disk(), 0.5);
    }
};

DJ_TEST_MAIN(TestConfigWriter)
#include "test_config_writer.moc"
