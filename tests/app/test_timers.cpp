#include "support/test_env.h"

#include "support/app_support.h"
#include "support/real_boxes.h"

#include "core/theme.h"
#include "playback/timer_rules.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace dj;
using namespace dj::test;

namespace {

// A clock the test moves by hand, so that minutes pass at once. It starts where the
// monotonic clock stands, so a timer armed while the window was built still counts on.
struct HandClock {
    std::shared_ptr<double> t = std::make_shared<double>(monotonic_seconds());
    void install(DJApp &app) const {
        app._now = [t = t] { return *t; };
    }
    void set(double v) const { *t = v; }
    void advance(double s) const { *t += s; }
    double now() const { return *t; }
};

// The label's text colour is the colour role given.
bool shows_in(const QLabel *label, const char *role) {
    return label->styleSheet().startsWith(QStringLiteral("color:") + C(role) + QLatin1Char(';'));
}

#define QCOMPARE_LABEL(lbl, shown, role)                                                   \
    do {                                                                                   \
        QCOMPARE((lbl)->text(), QString(shown));                                           \
        QVERIFY2(shows_in(lbl, role), qPrintable(QString(role) + " / " + (lbl)->styleSheet())); \
    } while (0)

}  // namespace

Q_DECLARE_METATYPE(dj::Json)

class TestTimers : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        set_lang(QStringLiteral("en"));
    }

    // ---- the event countdown ----

    void countdown_texts_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("finished");
        // clang-format off
        QTest::newRow("180: first tick")      << 180 << 0.1     << "⏱  179:59" << "GREEN" << false;
        QTest::newRow("180: one second on")   << 180 << 1.1     << "⏱  179:58" << "GREEN" << false;
        QTest::newRow("180: a minute on")     << 180 << 60.05   << "⏱  178:59" << "GREEN" << false;
        QTest::newRow("600: three digits")    << 600 << 0.1     << "⏱  599:59" << "GREEN" << false;
        QTest::newRow("10: under a minute")   << 10  << 545.0   << "⏱  00:55"  << "GREEN" << false;
        QTest::newRow("10: last half second") << 10  << 599.5   << "⏱  00:00"  << "GREEN" << false;
        QTest::newRow("10: time is up")       << 10  << 600.0   << "⏱  FIN / END" << "RED" << true;
        QTest::newRow("10: long past")        << 10  << 90000.0 << "⏱  FIN / END" << "RED" << true;
        // clang-format on
    }
    void countdown_texts() {
        QFETCH(int, minutes);
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        QFETCH(QString, role);
        QFETCH(bool, finished);
        const EventCountdownStep step = event_countdown_step(elapsed, minutes);
        QCOMPARE(step.label.text, text);
        QCOMPARE(step.label.color_role, role);
        QCOMPARE(step.finished, finished);
    }

    // Clicks on the label start and stop it; stopping freezes only the display, so the
    // minute it was stopped is counted when it runs again.
    void clicks_start_stop_and_resume() {
        AppFixture f;
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        QLabel *label = app.lbl_event_timer;
        QCOMPARE_LABEL(label, "⏱  --:--", "TEXT3");
        app._tick();  // not started: nothing moves
        QCOMPARE_LABEL(label, "⏱  --:--", "TEXT3");

        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE_LABEL(label, "⏱  --:--", "GREEN");
        // Half seconds off the whole ones, so the cut to whole seconds is never a near thing.
        const double start = clock.now();
        clock.set(start + 0.1);
        app._tick();
        QCOMPARE_LABEL(label, "⏱  179:59", "GREEN");
        clock.set(start + 1.5);
        app._tick();
        QCOMPARE_LABEL(label, "⏱  179:58", "GREEN");

        clock.set(start + 1799.5);  // 30 minutes after the start
        app._tick();
        QCOMPARE_LABEL(label, "⏱  150:00", "GREEN");
        QTest::mouseClick(label, Qt::RightButton);
        QCOMPARE_LABEL(label, "⏱  150:00", "ORANGE");
        clock.set(start + 1859.5);
        app._tick();
        QCOMPARE_LABEL(label, "⏱  150:00", "ORANGE");
        QTest::mouseClick(label, Qt::LeftButton);
        app._tick();
        QCOMPARE_LABEL(label, "⏱  149:00", "GREEN");
    }

    // The length is read on every tick: a new one from the settings shows at once.
    void duration_change_shows_next_tick() {
        AppFixture f;
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        app._toggle_event_timer();
        clock.advance(99.5);
        app._tick();
        QCOMPARE(app.lbl_event_timer->text(), QStringLiteral("⏱  178:20"));
        app.cfg["event_duration"] = 600;
        app._tick();
        QCOMPARE(app.lbl_event_timer->text(), QStringLiteral("⏱  598:20"));
        app.cfg["event_duration"] = 10;
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  08:20", "GREEN");
    }

    // Finished stays finished, also after a click; only a session reset starts it afresh.
    void finished_until_reset() {
        AppFixture f({}, Json{{"event_duration", 10}});
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        app._toggle_event_timer();
        const double start = clock.now();
        clock.set(start + 598.5);
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  00:01", "GREEN");
        clock.set(start + 600.5);
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  FIN / END", "RED");
        QVERIFY(!app._event_running);

        app._toggle_event_timer();
        QVERIFY(app._event_running);
        clock.advance(0.1);
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  FIN / END", "RED");
        QVERIFY(!app._event_running);

        f.dialogs->yes_no.enqueue(true);
        app._reset_session();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  --:--", "TEXT3");
        app._toggle_event_timer();
        clock.advance(0.5);
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  09:59", "GREEN");
    }

    // A hand-edited length of the wrong type or outside 10..600 counts as the default 180.
    void bad_event_duration_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("first_tick");
        // clang-format off
        QTest::newRow("text")          << Json("90")  << "⏱  179:59";
        QTest::newRow("null")          << Json()      << "⏱  179:59";
        QTest::newRow("boolean")       << Json(true)  << "⏱  179:59";
        QTest::newRow("list")          << Json::array({60}) << "⏱  179:59";
        QTest::newRow("zero")          << Json(0)     << "⏱  179:59";
        QTest::newRow("negative")      << Json(-30)   << "⏱  179:59";
        QTest::newRow("below 10")      << Json(5)     << "⏱  179:59";
        QTest::newRow("above 600")     << Json(601)   << "⏱  179:59";
        QTest::newRow("huge")          << Json(1e300) << "⏱  179:59";
        QTest::newRow("fraction")      << Json(30.7)  << "⏱  29:59";
        QTest::newRow("lowest")        << Json(10)    << "⏱  09:59";
        QTest::newRow("highest")       << Json(600)   << "⏱  599:59";
        // clang-format on
    }
    void bad_event_duration() {
        QFETCH(Json, value);
        QFETCH(QString, first_tick);
        AppFixture f({}, Json{{"event_duration", value}});
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        app._toggle_event_timer();
        clock.advance(0.1);
        app._tick();
        QCOMPARE(app.lbl_event_timer->text(), first_tick);
        QVERIFY(app.cfg["event_duration"] == value);  // the file's value is left as it is
    }

    // ---- the sleep timer ----

    // Armed by the window's construction from the record, and counting from its first
    // tick on; a value of the wrong type or outside 0..180 counts as the default, off.
    void armed_at_start_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<int>("minutes");  // 0: not armed
        // clang-format off
        QTest::newRow("one minute") << Json(1)     << 1;
        QTest::newRow("highest")    << Json(180)   << 180;
        QTest::newRow("off")        << Json(0)     << 0;
        QTest::newRow("fraction")   << Json(2.9)   << 2;
        QTest::newRow("under one")  << Json(0.5)   << 0;
        QTest::newRow("negative")   << Json(-5)    << 0;
        QTest::newRow("above 180")  << Json(181)   << 0;
        QTest::newRow("huge")       << Json(1e300) << 0;
        QTest::newRow("text")       << Json("30")  << 0;
        QTest::newRow("null")       << Json()      << 0;
        QTest::newRow("boolean")    << Json(true)  << 0;
        QTest::newRow("object")     << Json::object({{"min", 5}}) << 0;
        // clang-format on
    }
    void armed_at_start() {
        QFETCH(Json, value);
        QFETCH(int, minutes);
        const double before = monotonic_seconds();
        AppFixture f({}, Json{{"sleep_timer_min", value}});
        DJApp &app = *f;
        const double after = monotonic_seconds();
        if (minutes == 0) {
            QVERIFY(!app._sleep_end);
            QCOMPARE(app.lbl_sleep->text(), QString());
            app._tick();
            QCOMPARE(app.lbl_sleep->text(), QString());
            return;
        }
        QVERIFY(app._sleep_end);
        QVERIFY(*app._sleep_end >= before + minutes * 60.0 && *app._sleep_end <= after + minutes * 60.0);
        // The first tick, which the construction runs at once, already counts the seconds
        // (however slowly a loaded machine got there).
        const QRegularExpression counting(
            QStringLiteral("^⏰ Stop in %1:[0-5][0-9]$").arg(minutes - 1, 2, 10, QLatin1Char('0')));
        QVERIFY2(counting.match(app.lbl_sleep->text()).hasMatch(), qPrintable(app.lbl_sleep->text()));
        QVERIFY(shows_in(app.lbl_sleep, "ORANGE"));
    }

    // What the sleep timer does when it fires, in each state of the engine. It fires once
    // and empties its label; a fade-out it starts is logged and, with auto-next on, the
    // next track is loaded afterwards; a fade-out already running is left as it is.
    void fires_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("fades");
        QTest::addColumn<int>("records");  // history records once it has fired
        QTest::newRow("nothing loaded") << "none" << false << 0;
        QTest::newRow("loaded, not started") << "loaded" << false << 0;
        QTest::newRow("playing") << "playing" << true << 1;
        QTest::newRow("paused") << "paused" << true << 1;
        QTest::newRow("while a fade runs") << "fading" << true << 1;
    }
    void fires() {
        QFETCH(QString, state);
        QFETCH(bool, fades);
        QFETCH(int, records);
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0),
                     Json{{"sleep_timer_min", 1}, {"fade_duration", 1.0}, {"auto_next", true}});
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        QVERIFY(app._sleep_end);
        app.current_idx = 0;
        if (state == "loaded") app._load_only();
        if (state == "playing" || state == "paused" || state == "fading") app._play();
        if (state == "paused") app._pause();
        if (state == "fading") app._force_fade();
        QCOMPARE(app.engine->is_active(), fades);
        const QString status = app.lbl_status->text();

        clock.set(*app._sleep_end - 29.5);
        app._tick();
        QCOMPARE(app.lbl_sleep->text(), QStringLiteral("⏰ Stop in 00:29"));
        QCOMPARE(app._history.size(), size_t(state == "fading" ? 1 : 0));

        clock.set(*app._sleep_end);
        app._tick();
        QVERIFY(!app._sleep_end);
        QCOMPARE(app.lbl_sleep->text(), QString());
        QCOMPARE(app._history.size(), size_t(records));
        if (!fades) {
            QVERIFY(!app.engine->is_active());
            QCOMPARE(app.lbl_status->text(), status);
            return;
        }
        QVERIFY(app._fading);
        QCOMPARE(app.lbl_status->text(), T("fading"));
        QVERIFY(app._history[0].faded);
        QTRY_VERIFY_WITH_TIMEOUT(!app.engine->is_active() && !app._fading, 10000);
        QCOMPARE(app.lbl_status->text(), T("finished"));
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 1, 10000);
        QCOMPARE(app.loaded_path.value_or(QString()), app.playlist[1]->path());
        QCOMPARE(app._history.size(), size_t(records));

        // It does not stop later plays.
        app._play();
        clock.advance(3600.0);
        app._tick();
        QVERIFY(app.engine->is_active());
        QVERIFY(!app._fading);
        QCOMPARE(app.lbl_sleep->text(), QString());
    }

    // Adopting new settings: 0 leaves an armed timer running; a length re-arms it in full.
    void rearming_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("left");  // seconds left afterwards
        QTest::addColumn<QString>("label");
        QTest::newRow("0 keeps it") << Json(0) << 180.5 << "⏰ Stop in 03:00";
        QTest::newRow("bad value keeps it") << Json("10") << 180.5 << "⏰ Stop in 03:00";
        QTest::newRow("10 re-arms it") << Json(10) << 600.0 << "⏰ Stop in 10min";
    }
    void rearming() {
        QFETCH(Json, value);
        QFETCH(double, left);
        QFETCH(QString, label);
        AppFixture f({}, Json{{"sleep_timer_min", 10}});
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        clock.set(*app._sleep_end - 180.5);
        app._tick();
        QCOMPARE(app.lbl_sleep->text(), QStringLiteral("⏰ Stop in 03:00"));
        app.cfg["sleep_timer_min"] = value;
        app._init_sleep_timer();
        QVERIFY(app._sleep_end);
        QCOMPARE(*app._sleep_end - clock.now(), left);
        QCOMPARE(app.lbl_sleep->text(), label);
    }

    // ---- the session reset ----

    void reset_session_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void reset_session() {
        QFETCH(bool, yes);
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0), Json{{"sleep_timer_min", 30}});
        DJApp &app = *f;
        const HandClock clock;
        clock.install(app);
        app.current_idx = 0;
        app._play();
        app._set_cue(0);
        app._cues[app.playlist[1]->path()][2] = 4.0;
        app._ab_mark('a');
        app._ab_mark('b');
        app._toggle_ab();
        app._stop();  // one history record
        app._toggle_event_timer();
        clock.advance(9.5);
        app._tick();
        const QString sleep_label = app.lbl_sleep->text();
        const QString ab_label = app.lbl_ab->text();
        const double sleep_end = *app._sleep_end;
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app._cues.size(), size_t(2));
        QCOMPARE(app.lbl_event_timer->text(), QStringLiteral("⏱  179:50"));

        f.dialogs->yes_no.enqueue(yes);
        app.btn_reset->click();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("yes_no"));
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("Reset session"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("Reset session?\n(History, timer, cue points cleared)"));

        // Neither answer touches the playlist, the fade point or the sleep timer.
        QCOMPARE(app.playlist.size(), size_t(2));
        QCOMPARE(app.fade_target, 90.0);
        QVERIFY(app._sleep_end == sleep_end);
        QCOMPARE(app.lbl_sleep->text(), sleep_label);
        if (!yes) {
            QCOMPARE(app._history.size(), size_t(1));
            QCOMPARE(app._cues.size(), size_t(2));
            QVERIFY(app._ab_active && app._ab_a && app._ab_b);
            QCOMPARE(app.lbl_ab->text(), ab_label);
            QCOMPARE_LABEL(app.lbl_event_timer, "⏱  179:50", "GREEN");
            clock.advance(1.0);
            app._tick();
            QCOMPARE(app.lbl_event_timer->text(), QStringLiteral("⏱  179:49"));
            return;
        }
        QVERIFY(app._history.empty());
        QVERIFY(app._cues.empty());
        QCOMPARE(app._cue_btns[0].caption->text(), QStringLiteral("Cue 1"));
        QVERIFY(!app._ab_active && !app._ab_a && !app._ab_b);
        QCOMPARE(app.lbl_ab->text(), QStringLiteral("A-B: —"));
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  --:--", "TEXT3");
        QVERIFY(!app._event_start && !app._event_running);
        clock.advance(1.0);
        app._tick();
        QCOMPARE_LABEL(app.lbl_event_timer, "⏱  --:--", "TEXT3");
    }

    // Through the real question: Space, Return and Escape (the keys a DJ presses to pause
    // or to get rid of a box) all answer No, so the history and the cues survive them.
    void reset_session_keys_answer_no_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void reset_session_keys_answer_no() {
        QFETCH(int, key);
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 10.0));
        DJApp &app = *f;
        app.show();
        app.current_idx = 0;
        app._play();
        app._set_cue(0);
        app._stop();
        QCOMPARE(app._history.size(), size_t(1));
        set_dialogs(nullptr);
        const auto seen = dj::test::press_in_next_box(key);
        app._reset_session();
        f.dialogs = dj::test::install_scripted_dialogs();
        QVERIFY(seen->opened);
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app._cues.size(), size_t(1));
        f.dialogs->yes_no.enqueue(true);
        app._reset_session();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].default_answer, std::optional<Answer>(Answer::no));
        QCOMPARE(f.dialogs->calls[0].escape_answer, std::optional<Answer>(Answer::no));
        QVERIFY(app._history.empty());
    }

    // A reset while a fade-out runs clears its record; the fade ends as it would have,
    // logs nothing more, and auto-next still loads the next track.
    void reset_during_a_fade() {
        AppFixture f(make_list(QStringLiteral("FF"), dir.path(), 10.0),
                     Json{{"fade_duration", 1.0}, {"auto_next", true}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play();
        app._force_fade();
        QCOMPARE(app._history.size(), size_t(1));
        f.dialogs->yes_no.enqueue(true);
        app._reset_session();
        QVERIFY(app._history.empty());
        QVERIFY(app._fading);
        QTRY_VERIFY_WITH_TIMEOUT(!app.engine->is_active() && !app._fading, 10000);
        QCOMPARE(app.lbl_status->text(), T("finished"));
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 1, 10000);
        QVERIFY(app._history.empty());
    }
};

DJ_TEST_MAIN(TestTimers)
#include "test_timers.moc"
