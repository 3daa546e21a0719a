// What of the evening comes back after the player died: the play history, the cue points,
// the A-B loop and the event countdown ride in the session file of a run that did not close,
// and only in that one.
#include "support/test_env.h"

#include "support/app_support.h"

#include "audio/audio_engine.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/session.h"
#include "playback/seek_rules.h"
#include "ui/history_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeWidget>

using namespace dj;
using namespace dj::test;

namespace {

QString home() { return QDir::homePath(); }
QString session_path() { return home_path(SESSION_FILE); }
QString tone(int i) { return home() + QStringLiteral("/music/e%1.wav").arg(i); }
const int EVENT_MINUTES = 180;  // the test configuration's event length

void write_tones() {
    QDir().mkpath(home() + QStringLiteral("/music"));
    for (int i = 0; i < 2; ++i)
        if (!QFile::exists(tone(i)))
            write_file_bytes(tone(i), pcm16_wav(8000, 1, 60 * 8000, [](qint64 n) { return 0.3 * std::sin(double(n) * 0.2); }));
}

void clear_sessions() {
    QFile::remove(session_path());
    QFile::remove(session_position_path(session_path()));
    for (const QString &f : sessions_aside(session_path())) QFile::remove(f);
}

QByteArray read_bytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int yes_no_calls(const ScriptedDialogs &d) {
    int n = 0;
    for (const DialogCall &c : d.calls) n += c.kind == QLatin1String("yes_no") ? 1 : 0;
    return n;
}

HistoryRecord record(const char *name, const char *date, const char *time, double played, bool faded) {
    HistoryRecord r;
    r.name = QString::fromUtf8(name);
    r.artist = QStringLiteral("Orquesta ") + r.name;
    r.category = QStringLiteral("Valse Viennoise");
    r.date = QString::fromLatin1(date);
    r.time = QString::fromLatin1(time);
    r.played_dur = played;
    r.faded = faded;
    return r;
}

// Three plays over midnight, with the texts a real list has.
History three_plays() {
    return {record("Été \"lent\"", "2026-12-21", "23:58:10", 92.5, true),
            record("Jive, n° 2", "2026-12-22", "00:01:44", 61.0, false),
            record("Tango 💃", "2026-12-22", "00:04:02", 0.0, true)};
}

bool same(const History &a, const History &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].artist != b[i].artist || a[i].category != b[i].category ||
            a[i].date != b[i].date || a[i].time != b[i].time || a[i].played_dur != b[i].played_dur ||
            a[i].faded != b[i].faded)
            return false;
    return true;
}

// A player holding a list of both tones with e0 paused at 20 s in hand, and the evening
// given by `what` ("all" for everything); its session file as it stood when the writer last
// wrote it, i.e. what a kill at that moment leaves.
QByteArray killed_session(const QString &what) {
    ScriptedDialogs *d = install_scripted_dialogs();
    write_home_config();
    DJApp app;
    app._add_paths({tone(0), tone(1)});
    app.current_idx = 0;
    app._play();
    app.engine->seek(tone(0), 20.0);
    app._after_seek(20.0);
    app._pause();
    const bool all = what == QLatin1String("all");
    if (all || what == QLatin1String("history"))
        for (const HistoryRecord &r : three_plays()) {
            app._history.push_back(r);
            app._session_changed();
        }
    if (all || what == QLatin1String("cues")) {
        app._cues[tone(1)] = {5.0, std::nullopt, 33.25, std::nullopt};
        app._set_cue(0);  // e0 at 20 s, through the button's operation
        app._set_cue(3);
    }
    if (all || what == QLatin1String("loop")) {
        app._ab_mark('a');
        app.engine->seek(tone(0), 24.5);
        app._ab_mark('b');
        app._toggle_ab();
    }
    if (all || what.startsWith(QLatin1String("countdown"))) {
        app._toggle_event_timer();
        // Five minutes of the event had gone by on the player's own clock.
        app._event_start = *app._event_start - 300.0;
        if (what == QLatin1String("countdown stopped")) app._toggle_event_timer();
        app._session_changed();
    }
    const quint64 before = app._session_writer->written();
    // The session timer has written everything changed above.
    const bool written = QTest::qWaitFor(
        [&] {
            if (app._session_dirty) return false;
            app._session_writer->flush();
            return app._session_writer->written() > before;
        },
        10000);
    const QByteArray bytes = written ? read_bytes(session_path()) : QByteArray();
    d->answers.enqueue(Answer::no);  // the list is not to be saved on the way out
    return bytes;
}

// Moves the countdown's wall-clock start back, as if the player had been down that long.
QByteArray down_for(const QByteArray &bytes, int seconds) {
    Json doc = Json::parse(bytes.toStdString());
    if (!doc["countdown"].is_object()) return bytes;
    const QDateTime started = QDateTime::fromString(QString::fromStdString(doc["countdown"]["started"].get<std::string>()), Qt::ISODateWithMs);
    doc["countdown"]["started"] = started.addSecs(-seconds).toString(Qt::ISODateWithMs).toStdString();
    return QByteArray::fromStdString(doc.dump());
}

}  // namespace

class TestSessionEvening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { write_tones(); }
    void init() {
        clear_sessions();
        QFile::remove(config_path());
    }

    // Each part of the evening, kept by a run that was killed, comes back with Resume and
    // shows; the countdown counts the ten minutes the player was down.
    void comes_back_after_a_kill_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("history") << "history";
        QTest::newRow("cues on two files") << "cues";
        QTest::newRow("A-B loop") << "loop";
        QTest::newRow("countdown running") << "countdown running";
        QTest::newRow("countdown stopped") << "countdown stopped";
    }
    void comes_back_after_a_kill() {
        QFETCH(QString, what);
        const QByteArray bytes = down_for(killed_session(what), 600);
        QVERIFY(!bytes.isEmpty());
        clear_sessions();
        QVERIFY(write_file_bytes(session_path(), bytes));

        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        write_home_config();
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 10000);
        QCOMPARE(app.loaded_path.value_or(QString()), tone(0));

        if (what == QLatin1String("history")) {
            QVERIFY(same(app._history, three_plays()));
            HistoryWindow *w = app._open_history();
            QCOMPARE(w->table->topLevelItemCount(), 3);
            QCOMPARE(w->table->topLevelItem(0)->text(1), QStringLiteral("Tango 💃"));  // newest first
            w->close();
        } else {
            QVERIFY(app._history.empty());
        }
        if (what == QLatin1String("cues")) {
            QCOMPARE(app._cues.size(), size_t(2));
            const auto &e1 = app._cues[tone(1)];
            QVERIFY(e1[0] == 5.0 && !e1[1] && e1[2] == 33.25 && !e1[3]);
            const auto &e0 = app._cues[tone(0)];
            QVERIFY(e0[0] && qAbs(*e0[0] - 20.0) < 0.5 && !e0[1] && !e0[2] && e0[3] == e0[0]);
            // The track in hand is e0: its cues show on the buttons.
            QCOMPARE(app._cue_btns[0].caption->text(), fmt_time(*e0[0]));
            QCOMPARE(app._cue_btns[1].caption->text(), T("cue_label") + QStringLiteral(" 2"));
        } else {
            QVERIFY(app._cues.empty());
        }
        if (what == QLatin1String("loop")) {
            QVERIFY(app._ab_a && qAbs(*app._ab_a - 20.0) < 0.5);
            QVERIFY(app._ab_b && qAbs(*app._ab_b - 24.5) < 0.5);
            QVERIFY(app._ab_active);
            QCOMPARE(app.lbl_ab->text(), ab_label_text(app._ab_a, app._ab_b));
        } else {
            QVERIFY(!app._ab_a && !app._ab_b && !app._ab_active);
        }
        if (what.startsWith(QLatin1String("countdown"))) {
            QVERIFY(app._event_start);
            // Five minutes run before the kill, ten down: fifteen gone, a few seconds' slack.
            const double gone = app._now() - *app._event_start;
            QVERIFY2(gone >= 900.0 && gone < 910.0, qPrintable(QString::number(gone)));
            const bool running = what == QLatin1String("countdown running");
            QCOMPARE(app._event_running, running);
            // The label shows the time left, not the idle text.
            QStringList near;
            for (int s = -2; s <= 10; ++s) near << event_countdown_text(EVENT_MINUTES * 60.0 - 900.0 - s);
            QTRY_VERIFY_WITH_TIMEOUT(near.contains(app.lbl_event_timer->text()), 3000);
        } else {
            QVERIFY(!app._event_start);
            QCOMPARE(app.lbl_event_timer->text(), T("event_timer"));
        }
        d->answers.enqueue(Answer::no);
    }

    // Nothing of the evening outlives a run closed in order: the file holds none of it and
    // the next start begins afresh.
    void clean_close_keeps_none() {
        {
            const QByteArray killed = killed_session(QStringLiteral("all"));
            QVERIFY(killed.contains("\"history\""));  // the run kept it while it ran
        }
        const QByteArray closed = read_bytes(session_path());
        const Json doc = Json::parse(closed.toStdString());
        QVERIFY(doc.value("clean", false));
        for (const char *key : {"history", "cues", "loop", "countdown"}) QVERIFY2(!doc.contains(key), key);
        QVERIFY(!QFile::exists(session_position_path(session_path())));
        ScriptedDialogs *d = install_scripted_dialogs();
        write_home_config();
        DJApp app;
        QTest::qWait(500);
        QCOMPARE(yes_no_calls(*d), 0);
        QVERIFY(app._history.empty() && app._cues.empty() && !app._ab_a && !app._ab_b && !app._event_start);
    }

    // A file of an older player, or one edited by hand: what is missing or broken is left
    // out on its own, the rest resumes, and nothing stops the start.
    void broken_values_are_left_out_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");  // JSON; empty removes the key
        QTest::addColumn<int>("history");
        QTest::addColumn<int>("cue_files");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<bool>("countdown");
        QTest::newRow("older file, no evening at all") << "*" << QByteArray() << 0 << 0 << false << false;
        QTest::newRow("history not a list") << "history" << QByteArray("\"three\"") << 0 << 2 << true << true;
        QTest::newRow("history records broken") << "history"
            << QByteArray("[5, {\"name\": 7}, {\"name\": \"ok\", \"played\": \"long\", \"faded\": 1, \"date\": []}, null]")
            << 1 << 2 << true << true;
        QTest::newRow("cues not an object") << "cues" << QByteArray("[1, 2]") << 3 << 0 << true << true;
        QTest::newRow("cue values broken") << "cues"
            << QByteArray("{\"/m/x.wav\": [\"1:00\", -3, null, true], \"/m/y.wav\": \"soon\", \"/m/z.wav\": [12.5]}")
            << 3 << 1 << true << true;
        QTest::newRow("loop without its track") << "loop" << QByteArray("{\"a\": 1.0, \"b\": 4.0, \"active\": true}") << 3 << 2 << false << true;
        QTest::newRow("loop points not numbers") << "loop" << QByteArray("{\"track\": \"x\", \"a\": \"A\", \"b\": {}}") << 3 << 2 << false << true;
        QTest::newRow("countdown start not a time") << "countdown" << QByteArray("{\"started\": \"at eight\", \"running\": true}") << 3 << 2 << true << false;
        QTest::newRow("countdown a number") << "countdown" << QByteArray("12") << 3 << 2 << true << false;
        QTest::newRow("sequence as text") << "seq" << QByteArray("\"x\"") << 3 << 2 << true << true;
    }
    void broken_values_are_left_out() {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(int, history);
        QFETCH(int, cue_files);
        QFETCH(bool, loop);
        QFETCH(bool, countdown);
        Json doc = Json::parse(killed_session(QStringLiteral("all")).toStdString());
        clear_sessions();
        if (key == QLatin1String("*")) {
            for (const char *k : {"history", "cues", "loop", "countdown", "seq"}) doc.erase(k);
        } else if (value.isEmpty()) {
            doc.erase(key.toStdString());
        } else {
            doc[key.toStdString()] = Json::parse(value.toStdString());
        }
        QVERIFY(write_file_bytes(session_path(), QByteArray::fromStdString(doc.dump())));

        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        write_home_config();
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 10000);
        QCOMPARE(int(app.playlist.size()), 2);
        QCOMPARE(app.loaded_path.value_or(QString()), tone(0));
        QVERIFY(app.engine->is_active() && app.engine->is_paused());
        QCOMPARE(int(app._history.size()), history);
        QCOMPARE(int(app._cues.size()), cue_files);
        QCOMPARE(bool(app._ab_a || app._ab_b), loop);
        QCOMPARE(bool(app._event_start), countdown);
        if (key == QLatin1String("history") && history == 1) {
            QCOMPARE(app._history[0].name, QStringLiteral("ok"));
            QVERIFY(app._history[0].played_dur == 0.0 && !app._history[0].faded && app._history[0].date.isEmpty());
        }
        if (key == QLatin1String("cues") && cue_files == 1) {
            const auto &z = app._cues[QStringLiteral("/m/z.wav")];
            QVERIFY(z[0] == 12.5 && !z[1] && !z[2] && !z[3]);
        }
        d->answers.enqueue(Answer::no);
    }

    // The loop comes back onto the file it was set on, never onto another one in hand.
    void loop_stays_with_its_track_data() {
        QTest::addColumn<int>("set_on");  // the tone the file says the loop was set on
        QTest::newRow("the file in hand") << 0;
        QTest::newRow("another file") << 1;
    }
    void loop_stays_with_its_track() {
        QFETCH(int, set_on);
        Json doc = Json::parse(killed_session(QStringLiteral("loop")).toStdString());
        clear_sessions();
        QVERIFY(doc["loop"].is_object());
        doc["loop"]["track"] = path_to_json(tone(set_on));
        QVERIFY(write_file_bytes(session_path(), QByteArray::fromStdString(doc.dump())));
        ScriptedDialogs *d = install_scripted_dialogs();
        d->yes_no.enqueue(true);
        write_home_config();
        DJApp app;
        QTRY_COMPARE_WITH_TIMEOUT(yes_no_calls(*d), 1, 10000);
        QCOMPARE(app.loaded_path.value_or(QString()), tone(0));
        if (set_on == 0) {
            QVERIFY(app._ab_a && app._ab_b && app._ab_active);
            QCOMPARE(app.lbl_ab->text(), ab_label_text(app._ab_a, app._ab_b));
        } else {
            QVERIFY(!app._ab_a && !app._ab_b && !app._ab_active);
            QCOMPARE(app.lbl_ab->text(), QStringLiteral("A-B: —"));
        }
        d->answers.enqueue(Answer::no);
    }
};

int main(int argc, char **argv) {
    dj::test::prepare_environment();
    QApplication app(argc, argv);
    TestSessionEvening tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_session_evening.moc"
