#include "support/test_env.h"

#include "support/app_support.h"

#include "core/theme.h"
#include "ui/history_window.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace dj;
using namespace dj::test;

// What the transport and the fades log, with the real engine on SDL's dummy driver.
class TestHistoryLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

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

DJ_TEST_MAIN(TestHistoryLog)
#include "test_history_log.moc"
