#include "support/test_env.h"

#include "support/app_support.h"

#include "audio/audio_test_support.h"

#include "analysis/tags.h"
#include "core/theme.h"
#include "playback/fade_rules.h"
#include "ui/canvases.h"
#include "ui/themed_button.h"

#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <SDL_mixer.h>

using namespace dj;
using namespace dj::test;


namespace {

// Runs `n` ticks of a playing track, each one a still tick for the watchdog, and says
// whether they all were: a tick held up 50 ms by a loaded machine moves the engine
// clock, and the caller then tries again from a fresh count.
bool still_ticks(DJApp &app, int n) {
    app._last_known_pos = app.engine->get_pos();
    app._pos_unchanged_ticks = 0;
    for (int i = 1; i <= n; ++i) {
        app._tick();
        if (app._pos_unchanged_ticks != i) return false;
    }
    return true;
}

// Thirty still ticks, then one more; true when the watchdog ran its health check on that
// 31st tick (it did when the count started again although the position stood still).
// `before_last` runs between the 30th and the 31st tick.
template <class F>
bool watchdog_fires(DJApp &app, F &&before_last) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!still_ticks(app, 30)) continue;
        before_last();
        const double last = app._last_known_pos;
        const int errors = app._watchdog_errors;
        app._tick();
        const bool stood_still = std::abs(app._last_known_pos - last) < 0.05 || app._watchdog_errors > errors;
        if (stood_still) return app._pos_unchanged_ticks == 0;
    }
    return false;
}

}  // namespace

class TestTick : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Where make_list's files are 30 s long (it keeps the files it finds).
    QString long_dir() {
        const QString sub = QDir(dir.path()).filePath(QStringLiteral("long"));
        QDir().mkpath(sub);
        return sub;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        set_lang(QStringLiteral("en"));
    }

    // The fade-info label along a track with the fade point at 1:30.
    void countdown_zones_data() {
        QTest::addColumn<int>("alert");
        QTest::addColumn<double>("pos");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("role");
        const QString far = QStringLiteral("Fade-out at 01:30");
        // clang-format off
        QTest::newRow("10: start")          << 10 << 0.0   << far                   << "TEXT3";
        QTest::newRow("10: 30.1 s left")    << 10 << 59.9  << far                   << "TEXT3";
        QTest::newRow("10: 30 s left")      << 10 << 60.0  << "⏳ Fade in 30s"       << "ORANGE";
        QTest::newRow("10: 19.6 s left")    << 10 << 70.4  << "⏳ Fade in 20s"       << "ORANGE";
        QTest::newRow("10: 10.1 s left")    << 10 << 79.9  << "⏳ Fade in 10s"       << "ORANGE";
        QTest::newRow("10: 10 s left")      << 10 << 80.0  << "⚡ FADE in 10s"       << "RED";
        QTest::newRow("10: 1 s left")       << 10 << 89.0  << "⚡ FADE in 1s"        << "RED";
        QTest::newRow("10: at the point")   << 10 << 90.0  << ""                    << "TEXT3";
        QTest::newRow("10: past the point") << 10 << 130.0 << ""                    << "TEXT3";
        QTest::newRow("40: 40.1 s left")    << 40 << 49.9  << far                   << "TEXT3";
        QTest::newRow("40: 40 s left")      << 40 << 50.0  << "⚡ FADE in 40s"       << "RED";
        QTest::newRow("40: 30 s left")      << 40 << 60.0  << "⚡ FADE in 30s"       << "RED";
        QTest::newRow("40: 15 s left")      << 40 << 75.0  << "⚡ FADE in 15s"       << "RED";
        // clang-format on
    }
    void countdown_zones() {
        QFETCH(int, alert);
        QFETCH(double, pos);
        QFETCH(QString, text);
        QFETCH(QString, role);
        const auto info = fade_info_playing(90.0 - pos, 90.0, alert, false);
        QVERIFY(info);
        QCOMPARE(info->text, text);
        QCOMPARE(info->color_role, role);
        // While a fade-out runs the label keeps what it shows.
        QVERIFY(!fade_info_playing(90.0 - pos, 90.0, alert, true));
    }

    void alert_40_never_shows_orange() {
        for (int i = 0; i <= 1000; ++i)
            QVERIFY(countdown_zone(90.0 - i * 0.1, 40) != CountdownZone::Warn);
    }

    void title_forms_data() {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("fading");
        QTest::addColumn<double>("mixer");  // below 0: the mixer could not say
        QTest::addColumn<double>("slider");
        QTest::addColumn<QString>("title");  // empty: the title stays as it is
        // clang-format off
        QTest::newRow("countdown")              << 45.3 << false << 0.0  << 0.85 << "[00:45] Jive — DJ Tavrel Player";
        QTest::newRow("last half second")       << 0.5  << false << 0.0  << 0.85 << "[00:00] Jive — DJ Tavrel Player";
        QTest::newRow("past, no fade")          << 0.0  << false << 0.0  << 0.85 << "";
        QTest::newRow("fading at half")         << -2.0 << true  << 0.25 << 0.5  << "[FADE 50%] Jive — DJ Tavrel Player";
        QTest::newRow("fade-now before point")  << 20.0 << true  << 0.1  << 0.4  << "[FADE 25%] Jive — DJ Tavrel Player";
        QTest::newRow("percent is truncated")   << -1.0 << true  << 0.299 << 1.0 << "[FADE 29%] Jive — DJ Tavrel Player";
        QTest::newRow("slider at zero")         << -1.0 << true  << 0.003 << 0.0 << "[FADE 30%] Jive — DJ Tavrel Player";
        QTest::newRow("mixer silent")           << -1.0 << true  << -1.0 << 0.85 << "[FADE] Jive — DJ Tavrel Player";
        // clang-format on
    }
    void title_forms() {
        QFETCH(double, remaining);
        QFETCH(bool, fading);
        QFETCH(double, mixer);
        QFETCH(double, slider);
        QFETCH(QString, title);
        const auto got = playing_title(remaining, fading, QStringLiteral("Jive"),
                                       mixer < 0 ? std::nullopt : std::optional<double>(mixer), slider);
        QCOMPARE(got.value_or(QString()), title);
    }

    void manual_entry_data() {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("sec");
        QTest::addColumn<double>("total");  // 0: refused
        QTest::newRow("0:04 refused") << "0" << "4" << 0.0;
        QTest::newRow("0:05 accepted") << "0" << "5" << 5.0;
        QTest::newRow("2:30") << "2" << "30" << 150.0;
        QTest::newRow("a letter") << "1" << "3a" << 0.0;
        QTest::newRow("a decimal point") << "1.5" << "0" << 0.0;
        QTest::newRow("empty box") << "" << "30" << 0.0;
        QTest::newRow("negative total") << "-1" << "59" << 0.0;
    }
    void manual_entry() {
        QFETCH(QString, min);
        QFETCH(QString, sec);
        QFETCH(double, total);
        QCOMPARE(manual_fade_point(min, sec).value_or(0.0), total);
    }

    // The boxes, the error box and the stored record, through the window.
    void apply_dur_through_the_boxes() {
        AppFixture f;
        DJApp &app = *f;
        app._set_dur(100.0);
        app.e_min->setValue(0);
        app.e_sec->setValue(4);
        app._apply_dur();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(f.dialogs->calls[0].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs->calls[0].title, QStringLiteral("Error"));
        QCOMPARE(f.dialogs->calls[0].text, QStringLiteral("Temps minimum : 0:05 / Min: 0:05"));
        QCOMPARE(app.fade_target, 100.0);
        app.e_min->setValue(1);
        app.e_sec->setValue(45);
        app._apply_dur();
        QCOMPARE(f.dialogs->calls.size(), 1);
        QCOMPARE(app.fade_target, 105.0);
        QCOMPARE(app.lbl_dur->text(), QStringLiteral("Fade-out at 01:45"));
        QCOMPARE(cfg_double(written_config(app), "fade_target"), 105.0);
    }

    void fade_in_ramp_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("active");
        QTest::newRow("start") << 0.0 << 0.0 << true;
        QTest::newRow("half a second") << 0.5 << 0.2 << true;
        QTest::newRow("one second") << 1.0 << 0.4 << true;
        QTest::newRow("end") << 2.0 << 0.8 << false;
        QTest::newRow("after") << 7.0 << 0.8 << false;
    }
    void fade_in_ramp() {
        QFETCH(double, elapsed);
        QFETCH(double, volume);
        QFETCH(bool, active);
        const FadeInStep s = fade_in_step(elapsed, 2.0, 0.8);
        QVERIFY(std::abs(s.volume - volume) < 1e-9);
        QCOMPARE(s.still_active, active);
    }

    void fade_now_pulse() {
        QCOMPARE(fade_now_color(true, true, 100.0), QStringLiteral("#ff6600"));
        QCOMPARE(fade_now_color(true, true, 100.34), C("RED"));
        QCOMPARE(fade_now_color(true, false, 100.67), QStringLiteral("#ff6600"));
        QCOMPARE(fade_now_color(false, true, 100.34), C("ACCENT"));
        QCOMPARE(fade_now_color(false, false, 100.34), C("BG4"));
    }

    // The automatic fade fires on the first tick at or after the fade point, once; moving
    // the point below the position fires it again; raising it mid-fade changes nothing.
    void auto_fade_fires_at_the_fade_point() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app._set_dur(0.5);
        app._play();
        bool fired = false;
        for (int i = 0; i < 30 && !fired; ++i) {
            const double before = app.engine->get_pos();
            app._tick();
            const double after = app.engine->get_pos();
            fired = app._fading;
            if (!fired) {
                QVERIFY2(before < 0.5, "a tick at or after the fade point must fire");
            } else {
                QVERIFY2(after >= 0.5, "fired before the fade point");
                QCOMPARE(app._history.size(), size_t(1));
                QVERIFY(app._history[0].faded);
                QVERIFY(app._history[0].played_dur >= 0.5);
                QCOMPARE(app.lbl_status->text(), QStringLiteral("🌅  FADING…"));
            }
            sleep_ms(60);
        }
        QVERIFY(fired);
        // Raising the point while fading: no second fade, no second record.
        app._set_dur(200.0);
        app._tick();
        QVERIFY(app._fading);
        QCOMPARE(app._history.size(), size_t(1));
        QVERIFY(app.windowTitle().startsWith(QStringLiteral("[FADE")));
        // The clean-up arrives on the UI thread after the 1 s fade.
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("✓  DONE"), 5000);
        QVERIFY(!app._fading);
        QVERIFY(!app.engine->is_active());
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app.lbl_fade_info->text(), QString());

        // A fresh play, fade point well ahead: the countdown runs and nothing fires...
        app._play();
        app._tick();
        QVERIFY(!app._fading);
        QVERIFY(app.windowTitle().startsWith(QStringLiteral("[03:19] t0")));
        sleep_ms(300);
        // ...until the point is moved below the position: the next tick fires.
        app._set_dur(0.2);
        app._tick();
        QVERIFY(app._fading);
        QCOMPARE(app._history.size(), size_t(2));
        app._stop();
    }

    // With the automatic fade-out off nothing counts down to a fade that will not come:
    // before the fade point and past it, playing and paused, the fade-info line says the
    // fade is off and the window title names the track without a time.
    void auto_fade_off_lets_the_track_run_on() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app.cfg["fade_out_enabled"] = false;
        app._set_dur(20.0);  // far ahead: it would count down to 00:20
        app._play();
        const QString off_title = QStringLiteral("t0") + TITLE_SUFFIX;
        const auto shows_off = [&](const char *when) {
            QVERIFY2(app.lbl_fade_info->text() == T("fade_auto_off"), qPrintable(QString::fromLatin1(when) + ": " + app.lbl_fade_info->text()));
            QVERIFY2(app.lbl_fade_info->styleSheet().contains(C("TEXT3")), when);
            QVERIFY2(app.windowTitle() == off_title, qPrintable(QString::fromLatin1(when) + ": " + app.windowTitle()));
        };
        app._tick();
        shows_off("far ahead");
        app._set_dur(4.0);  // inside the alert zone
        app._tick();
        shows_off("in the alert zone");
        app._pause();
        app._tick();
        shows_off("paused");
        app._pause();
        app._set_dur(0.3);
        sleep_ms(400);
        app._tick();
        QVERIFY(!app._fading);
        QVERIFY(app.engine->is_active());
        shows_off("past the fade point");
        // Fade-now still works, with its own title; a second press does nothing.
        app._force_fade();
        QVERIFY(app._fading);
        app._tick();
        QVERIFY2(app.windowTitle().startsWith(QStringLiteral("[FADE")), qPrintable(app.windowTitle()));
        app._force_fade();
        QCOMPARE(app._history.size(), size_t(1));
        app._stop();
        QCOMPARE(app._history.size(), size_t(2));
        QVERIFY(app._history[0].faded);
        QVERIFY(!app._history[1].faded);
    }

    // Return in either fade-point box applies what was typed there, as ✓ does.
    void return_applies_the_typed_fade_point_data() {
        QTest::addColumn<QString>("box");
        QTest::newRow("in the seconds box") << "sec";
        QTest::newRow("in the minutes box") << "min";
    }
    void return_applies_the_typed_fade_point() {
        QFETCH(QString, box);
        AppFixture f(make_list(QStringLiteral("F"), dir.path()));
        DJApp &app = *f;
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        const auto type_into = [](QSpinBox *b, const QString &text) {
            b->setFocus();
            QTRY_VERIFY(b->hasFocus());
            QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(b, text);
        };
        type_into(app.e_min, QStringLiteral("2"));
        type_into(app.e_sec, QStringLiteral("5"));
        QCOMPARE(app.fade_target, 90.0);  // typing alone changes nothing
        QSpinBox *target = box == QLatin1String("sec") ? app.e_sec : app.e_min;
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(app.fade_target, 125.0);
        QCOMPARE(app.lbl_dur->text(), fade_at_text(125.0));
        QVERIFY(f.dialogs->calls.isEmpty());
    }

    void paused_display() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app._set_dur(90.0);
        app._play();
        sleep_ms(200);
        app._tick();
        const QString title = app.windowTitle();
        app._pause();
        const double pos = app.engine->get_pos();
        app._tick();
        const QString time = app.lbl_time->text();
        sleep_ms(200);
        app._tick();
        QCOMPARE(app.engine->get_pos(), pos);
        QCOMPARE(app.lbl_time->text(), time);
        QCOMPARE(app.lbl_fade_info->text(), QStringLiteral("[⏸]  Fade-out at 01:30"));
        QCOMPARE(app.windowTitle(), title);
    }

    // The ramp on the mixer itself: silent at play, proportional to the engine clock,
    // held while paused, and given up when a fade-out takes the volume over.
    void fade_in_on_the_mixer() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app.cfg["fade_in_duration"] = 2.0;
        app.set_vol_value(0.8);
        app.engine->set_volume(0.8);
        app._play();
        QCOMPARE(app._mixer_volume().value_or(-1), 0.0);
        const double q = 1.0 / 128;  // the mixer's volume step
        sleep_ms(500);
        const double lo = app.engine->get_pos();
        app._tick();
        const double hi = app.engine->get_pos();
        const double v = app._mixer_volume().value_or(-1);
        QVERIFY2(v >= 0.8 * lo / 2 - q && v <= 0.8 * hi / 2 + q, qPrintable(QString::number(v)));
        app._pause();
        sleep_ms(300);
        app._tick();
        QCOMPARE(app._mixer_volume().value_or(-1), v);
        app._pause();
        app._force_fade();
        QVERIFY(!app._fade_in_active);
        app._stop();
        // The stop restored the user's volume at once.
        QVERIFY(std::abs(app._mixer_volume().value_or(-1) - 0.8) <= q);

        // Past the ramp the slider volume stands and the ramp is over.
        app._play();
        app.engine->seek(app.playlist[0]->path(), 2.5);
        app._tick();
        QVERIFY(!app._fade_in_active);
        QVERIFY(std::abs(app._mixer_volume().value_or(-1) - 0.8) <= q);
        app._stop();
    }

    void fade_toggles() {
        AppFixture f;
        DJApp &app = *f;
        app.cfg["fade_in_duration"] = 3.5;
        app._toggle_fade_in();
        QCOMPARE(cfg_double(written_config(app), "fade_in_duration"), 0.0);
        QCOMPARE(app.btn_fade_in->text(), QStringLiteral("Fade-In: OFF"));
        QCOMPARE(app.btn_fade_in->base_color(), C("BG4"));
        app._toggle_fade_in();
        QCOMPARE(cfg_double(written_config(app), "fade_in_duration"), 2.0);
        QCOMPARE(app.btn_fade_in->text(), QStringLiteral("Fade-In: 2s"));
        QCOMPARE(app.btn_fade_in->base_color(), C("GREEN"));
        QCOMPARE(app.btn_fade_in->text_color(), QStringLiteral("#000"));

        app._toggle_fade_out_enabled();
        QVERIFY(!cfg_bool(written_config(app), "fade_out_enabled"));
        QCOMPARE(app.btn_fade_out_tog->text(), QStringLiteral("Fade-Out: OFF"));
        QCOMPARE(app.btn_fade_out_tog->text_color(), C("RED"));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ Fade-Out désactivé"));
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), QStringLiteral("● READY"), 4000);
        app._toggle_fade_out_enabled();
        QVERIFY(cfg_bool(written_config(app), "fade_out_enabled"));
        QCOMPARE(app.btn_fade_out_tog->text(), QStringLiteral("Fade-Out: ON"));
        QCOMPARE(app.btn_fade_out_tog->base_color(), C("ACCENT"));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("Fade-Out activé"));
    }

    // Closing the window while a fade runs, and destroying it while the fade's clean-up is
    // still queued, end cleanly (the memory checkers of the test script watch this).
    void closing_during_a_fade() {
        {
            AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
            f->_play();
            f->_force_fade();
            QVERIFY(f->_fading);
            f->close();
            QVERIFY(!f->engine->is_active());
        }
        {
            AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
            f->_play();
            f->_force_fade();
            // The fade completes and posts its clean-up while the event loop is not running.
            for (int i = 0; i < 40 && f->engine->is_active(); ++i) sleep_ms(50);
            QVERIFY(!f->engine->is_active());
            QVERIFY(f->_fading);  // the clean-up has not run yet
        }
        QTest::qWait(1500);  // the queued clean-up and a fade's end would arrive here
    }

    void fade_now_button_follows_the_state() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"fade_duration", 1.0}});
        DJApp &app = *f;
        app._tick();
        QCOMPARE(app.btn_fade_now->base_color(), C("BG4"));
        app._play();
        app._tick();
        QCOMPARE(app.btn_fade_now->base_color(), C("ACCENT"));
        app._force_fade();
        app._tick();
        const QString c = app.btn_fade_now->base_color();
        QVERIFY(c == QStringLiteral("#ff6600") || c == C("RED"));
        app._stop();
        app._tick();
        QCOMPARE(app.btn_fade_now->base_color(), C("BG4"));
    }

    // The peak marker: up at once, 14 ticks of hold after the last rise, then 0.011 a tick.
    void peak_hold_data() {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QList<double>>("peaks");
        QTest::newRow("holds 14 ticks, then falls")
            << (QList<double>{0.8} + QList<double>(16, 0.0)) << (QList<double>(15, 0.8) + QList<double>{0.789, 0.778});
        QTest::newRow("never below 0")
            << (QList<double>{0.005} + QList<double>(16, 0.0)) << (QList<double>(15, 0.005) + QList<double>{0.0, 0.0});
        QTest::newRow("a rise in the hold restarts it")
            << (QList<double>{0.5} + QList<double>(10, 0.1) + QList<double>{0.6} + QList<double>(15, 0.2))
            << (QList<double>(11, 0.5) + QList<double>(15, 0.6) + QList<double>{0.589});
        QTest::newRow("an equal level restarts it")
            << (QList<double>{0.5} + QList<double>(10, 0.1) + QList<double>{0.5} + QList<double>(15, 0.2))
            << (QList<double>(26, 0.5) + QList<double>{0.489});
    }
    void peak_hold() {
        QFETCH(QList<double>, levels);
        QFETCH(QList<double>, peaks);
        QCOMPARE(levels.size(), peaks.size());
        PeakHold p{0.0, 0};
        for (qsizetype i = 0; i < levels.size(); ++i) {
            p = peak_hold_step(levels[i], p);
            QVERIFY2(std::abs(p.peak - peaks[i]) < 1e-12,
                     qPrintable(QString("tick %1: %2, expected %3").arg(i + 1).arg(p.peak).arg(peaks[i])));
        }
    }

    void watchdog_rule_data() {
        QTest::addColumn<double>("pos");
        QTest::addColumn<double>("last");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("check");
        QTest::newRow("moved 0.1 s") << 10.1 << 10.0 << 12 << 0 << false;
        QTest::newRow("moved exactly 0.05 s") << 10.05 << 10.0 << 12 << 0 << false;
        QTest::newRow("moved back") << 2.0 << 10.0 << 12 << 0 << false;
        QTest::newRow("still, first") << 10.04 << 10.0 << 0 << 1 << false;
        QTest::newRow("still, 30th") << 10.0 << 10.0 << 29 << 30 << false;
        QTest::newRow("still, 31st: check") << 10.0 << 10.0 << 30 << 0 << true;
        QTest::newRow("NaN position") << qQNaN() << 10.0 << 30 << 0 << false;
    }
    void watchdog_rule() {
        QFETCH(double, pos);
        QFETCH(double, last);
        QFETCH(int, count);
        QFETCH(int, next);
        QFETCH(bool, check);
        const WatchdogStep s = watchdog_step(pos, last, count);
        QCOMPARE(s.still_ticks, next);
        QCOMPARE(s.check_health, check);
    }

    // With the mixer open the 31st still tick checks it and shows nothing.
    void watchdog_quiet_while_the_mixer_is_open() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0));
        DJApp &app = *f;
        app._play();
        QVERIFY(app.engine->is_active());
        const QString status = app.lbl_status->text();
        const QString badge = app.lbl_watchdog->text();
        const QString badge_sheet = app.lbl_watchdog->styleSheet();
        QVERIFY(watchdog_fires(app, [] {}));
        QCOMPARE(app._watchdog_errors, 0);
        QCOMPARE(app.lbl_status->text(), status);
        QCOMPARE(app.lbl_watchdog->text(), badge);
        QCOMPARE(app.lbl_watchdog->styleSheet(), badge_sheet);
        QCOMPARE(Mix_PlayingMusic(), 1);  // the track was left alone
        app._stop();
    }

    // A mixer closed behind the engine's back is found on the 31st still tick and opened
    // again; a re-open that fails turns both labels red and leaves the engine closed.
    void watchdog_reopens_a_closed_mixer() {
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0));
        DJApp &app = *f;
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("🔒"));
        app._play();
        QVERIFY(watchdog_fires(app, [] { Mix_CloseAudio(); }));
        QCOMPARE(app._watchdog_errors, 1);
        QVERIFY(app.engine->health_check());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✓ Moteur relancé"));
        QVERIFY2(app.lbl_status->styleSheet().contains("color:" + C("ORANGE")), qPrintable(app.lbl_status->styleSheet()));
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("⚠1"));
        QVERIFY2(app.lbl_watchdog->styleSheet().contains("color:" + C("ORANGE")), qPrintable(app.lbl_watchdog->styleSheet()));
        QVERIFY(app.engine->is_active());  // the track goes on where the clock stands
        QCOMPARE(Mix_PlayingMusic(), 1);

        bool fired = false;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(QDir(dir.path()).filePath("stdout_watchdog.txt"));
            fired = watchdog_fires(app, [] { Mix_CloseAudio(); });
            QVERIFY2(out.text().startsWith("[Audio] reinit d'urgence échoué: "), qPrintable(out.text()));
        }
        QVERIFY(fired);
        QCOMPARE(app._watchdog_errors, 2);
        QVERIFY(!app.engine->ready());
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✗ Erreur moteur"));
        QVERIFY(app.lbl_status->styleSheet().contains("color:" + C("RED")));
        QCOMPARE(app.lbl_watchdog->text(), QStringLiteral("⚠2"));
        QVERIFY(app.lbl_watchdog->styleSheet().contains("color:" + C("RED")));
        // Not ready, the engine is not active: later ticks leave the labels as they are.
        for (int i = 0; i < 40; ++i) app._tick();
        QCOMPARE(app._watchdog_errors, 2);
        QVERIFY(app.engine->reinit(app.cfg));
    }

    // Where an early end is said and how, in the three languages.
    void ended_early_rule_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<double>("reached");
        QTest::addColumn<double>("length");  // -1: not known
        QTest::addColumn<QString>("text");   // "" when it is no early end
        QTest::newRow("0:54 of 3:00") << "en" << 53.978 << 180.0 << "⚠ Jive: ended at 0:54 of 3:00";
        QTest::newRow("fr") << "fr" << 54.2 << 180.0 << "⚠ Jive : fini à 0:54 sur 3:00";
        QTest::newRow("de") << "de" << 54.0 << 180.0 << "⚠ Jive: endete bei 0:54 von 3:00";
        QTest::newRow("ten minutes in") << "en" << 612.4 << 725.0 << "⚠ Jive: ended at 10:12 of 12:05";
        QTest::newRow("2.1 s short") << "en" << 177.9 << 180.0 << "⚠ Jive: ended at 2:58 of 3:00";
        QTest::newRow("2 s short: its end") << "en" << 178.0 << 180.0 << "";
        QTest::newRow("at its length") << "en" << 180.05 << 180.0 << "";
        QTest::newRow("length unknown") << "en" << 54.0 << -1.0 << "";
    }
    void ended_early_rule() {
        QFETCH(QString, lang);
        QFETCH(double, reached);
        QFETCH(double, length);
        QFETCH(QString, text);
        set_lang(lang);
        const std::optional<double> len = length < 0 ? std::nullopt : std::optional(length);
        QCOMPARE(ended_early(reached, len), !text.isEmpty());
        if (!text.isEmpty()) QCOMPARE(ended_early_text(QStringLiteral("Jive"), reached, length), text);
        set_lang(QStringLiteral("en"));
    }

    // A file that runs out by itself ends the track within a tick: logged with the position
    // reached, not faded; "DONE", title and countdown reset, the level falling to silence,
    // auto-next as after a fade. One cut short (header 3:00, data to 0:54) also leaves a
    // warning in the header naming it, until the next play; the mixer's own decoders and
    // FFmpeg's (.m4a) alike.
    void track_that_runs_out_ends_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("stated");
        QTest::addColumn<double>("kept");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("slack");  // how far from `kept` the cut may land
        QTest::newRow("wav cut short") << "wav" << 180.0 << 54.0 << 52.5 << 0.0;
        QTest::newRow("flac cut short") << "flac" << 180.0 << 54.0 << 52.0 << 1.0;
        QTest::newRow("mp3 cut short") << "mp3" << 180.0 << 54.0 << 52.0 << 1.0;
        QTest::newRow("m4a cut short") << "m4a" << 180.0 << 54.0 << 52.0 << 1.0;
        QTest::newRow("whole wav") << "wav" << 4.0 << 4.0 << 2.5 << 0.0;
    }
    void track_that_runs_out_ends() {
        QFETCH(QString, format);
        QFETCH(double, stated);
        QFETCH(double, kept);
        QFETCH(double, start);
        QFETCH(double, slack);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("cut_%1_%2.%3").arg(format).arg(kept).arg(format));
        QVERIFY(write_cut_short(path, format, stated, kept));
        // The length the list shows: the header's, as the tag reader gives it. A WAV the
        // reader measures by its bytes; its stated length comes from a setlist saved
        // while the file was whole.
        std::optional<double> length = stated;
        if (format != QLatin1String("wav")) {
            length = get_all_tags_local(QFile::encodeName(path)).duration;
            QVERIFY(length && std::abs(*length - stated) < 0.5);
        }
        Playlist list = make_list(QStringLiteral("FF"), dir.path(), 3.0);
        list[0] = TrackEntry::make_file(path, QStringLiteral("Cut"));
        list[0]->set_duration(length);
        AppFixture f(std::move(list), Json{{"auto_next", true}, {"fade_in_duration", 0.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play(start);
        QVERIFY(app.engine->is_active());
        QCOMPARE(app.lbl_status->text(), T("playing"));
        // The tick timer runs while the test waits.
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), T("finished"), 20000);
        QVERIFY(!app.engine->is_active());
        QVERIFY(!app._fading);
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app.lbl_fade_info->text(), QString());
        QCOMPARE(app._history.size(), size_t(1));
        const HistoryRecord rec = app._history.back();
        QCOMPARE(rec.name, QStringLiteral("Cut"));
        QVERIFY(!rec.faded);
        QVERIFY2(rec.played_dur > kept - slack - 0.5 && rec.played_dur < kept + slack + 1.0,
                 qPrintable(QString::number(rec.played_dur)));
        if (stated > kept) {
            const std::vector<Warning> shown = app._warnings();
            QCOMPARE(shown.size(), size_t(1));
            QCOMPARE(shown[0].key, QStringLiteral("ended_early"));
            QCOMPARE(shown[0].level, WarningLevel::Warning);
            QCOMPARE(shown[0].text, ended_early_text(QStringLiteral("Cut"), rec.played_dur, stated));
            QVERIFY(shown[0].text.endsWith(QStringLiteral(" of 3:00")));
            QVERIFY2(shown[0].reason.contains(QFileInfo(path).fileName()), qPrintable(shown[0].reason));
        } else {
            QVERIFY(!app._has_warning(QStringLiteral("ended_early")));
        }
        // Silence from the end on, on the meter and its peak marker.
        QCOMPARE(app.engine->get_vu(), 0.0);
        app._tick();
        QCOMPARE(app._vu_peak, 0.0);
        // Auto-next, as after a fade: the next file is loaded, not played.
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 1, 5000);
        QTRY_COMPARE(app.lbl_status->text(), T("loaded"));
        QVERIFY(!app.engine->is_active());
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app._has_warning(QStringLiteral("ended_early")), stated > kept);  // the load leaves it
        app._play();
        QVERIFY(!app._has_warning(QStringLiteral("ended_early")));
        app._stop();
    }

    // The end of a play that has its record already adds none: a fade that ends with the
    // file ends as that fade does (one record, faded), and a track sought back out of its
    // fade (the fade logged it) ends without a second record.
    void track_that_runs_out_after_its_record_data() {
        QTest::addColumn<bool>("seek_out_of_fade");
        QTest::newRow("during its fade") << false;
        QTest::newRow("after a seek out of its fade") << true;
    }
    void track_that_runs_out_after_its_record() {
        QFETCH(bool, seek_out_of_fade);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("cut_fading.wav"));
        QVERIFY(write_cut_short(path, QStringLiteral("wav"), 180.0, 54.0));
        Playlist list = make_list(QStringLiteral("FF"), dir.path(), 3.0);
        list[0] = TrackEntry::make_file(path, QStringLiteral("Cut"));
        list[0]->set_duration(180.0);
        AppFixture f(std::move(list), Json{{"auto_next", true}, {"fade_in_duration", 0.0}, {"fade_duration", 15.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play(50.0);
        app._force_fade();
        QVERIFY(app._fading && app.engine->_is_fading());
        if (seek_out_of_fade) {
            app._cues[path][0] = 52.0;
            app._goto_cue(0);
            QVERIFY(!app._fading);
        }
        QCOMPARE(app._history.size(), size_t(1));
        // The file's end, 2 to 4 s on, ends the track: long before the 15 s the fade
        // would have taken to end it.
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), T("finished"), 11000);
        QVERIFY(!app._fading);
        QVERIFY(!app.engine->is_active());
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app._history.size(), size_t(1));
        QVERIFY(app._history[0].faded);
        // Ended well before its 15 s fade would have: the file's end, not the fade's.
        QVERIFY(app._history[0].played_dur < 51.0);
        QCOMPARE(app._has_warning(QStringLiteral("ended_early")), seek_out_of_fade);
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 1, 5000);
        QCOMPARE(app._history.size(), size_t(1));
        QCOMPARE(app.lbl_status->text(), T("loaded"));
    }

    // The watchdog's re-open puts the track back where the clock stands and carries a
    // fade on: one under way goes on along its curve to its completion, one whose time ran
    // out while the mixer was gone completes at once; either way "DONE" and auto-next.
    void watchdog_reopen_carries_the_track_on_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("playing") << "playing";
        QTest::newRow("fade under way") << "fading";
        QTest::newRow("fade time up") << "fade over";
    }
    void watchdog_reopen_carries_the_track_on() {
        QFETCH(QString, state);
        AppFixture f(make_list(QStringLiteral("FF"), long_dir(), 30.0),
                     Json{{"auto_next", true}, {"fade_in_duration", 0.0}, {"fade_duration", state == "fading" ? 3.0 : 1.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play(5.0);
        if (state != "playing") {
            app._force_fade();
            QVERIFY(app._fading);
        }
        Mix_CloseAudio();  // the mixer goes away behind the engine's back; so does the fade
        if (state == "fade over") sleep_ms(1500);
        QVERIFY(watchdog_fires(app, [] {}));
        QCOMPARE(app._watchdog_errors, 1);
        QVERIFY(app.engine->health_check());
        if (state == "playing") {
            QCOMPARE(Mix_PlayingMusic(), 1);
            QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✓ Moteur relancé"));
            QVERIFY(app.engine->is_active() && !app.engine->is_paused());
            QVERIFY(app.engine->get_pos() > 5.0);
            app._stop();
            return;
        }
        if (state == "fading") {
            QVERIFY(app.engine->_is_fading());
            QCOMPARE(Mix_PlayingMusic(), 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(app.lbl_status->text(), T("finished"), 8000);
        QVERIFY(!app._fading);
        QVERIFY(!app.engine->is_active());
        QCOMPARE(Mix_PlayingMusic(), 0);
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app._history.size(), size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(app.current_idx, 1, 5000);
        QCOMPARE(app.lbl_status->text(), T("loaded"));
    }

    // A re-open that fails during a fade ends the fade with it: nothing is left fading
    // over a closed mixer, and the error stands in the status.
    void watchdog_failed_reopen_ends_the_fade() {
        AppFixture f(make_list(QStringLiteral("FF"), long_dir(), 30.0),
                     Json{{"auto_next", true}, {"fade_in_duration", 0.0}, {"fade_duration", 5.0}});
        DJApp &app = *f;
        app.current_idx = 0;
        app._play(5.0);
        app._force_fade();
        QVERIFY(app._fading);
        bool fired = false;
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "no_such_driver");
            StdoutCapture out(QDir(dir.path()).filePath("stdout_fade_watchdog.txt"));
            fired = watchdog_fires(app, [] { Mix_CloseAudio(); });
        }
        QVERIFY(fired);
        QVERIFY(!app.engine->ready());
        QVERIFY(!app._fading);
        QCOMPARE(app.windowTitle(), T("app_title"));
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✗ Erreur moteur"));
        QTest::qWait(300);  // the fade's own completion, posted meanwhile, changes nothing
        QCOMPARE(app.lbl_status->text(), QStringLiteral("⚠ ✗ Erreur moteur"));
        QVERIFY(!app._fading);
        QVERIFY(app.engine->reinit(app.cfg));
    }

    // The level canvas through the tick: lit while playing and back to "–∞" within nine
    // ticks of a stop; with the meter switched off, a plain BG4 ground and no readout.
    void level_canvas_follows_show_vu_data() {
        QTest::addColumn<bool>("show_vu");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void level_canvas_follows_show_vu() {
        QFETCH(bool, show_vu);
        AppFixture f(make_list(QStringLiteral("F"), dir.path(), 6.0), Json{{"show_vu", show_vu}, {"volume", 0.85}});
        DJApp &app = *f;
        app.vu_cv->resize(410, 36);
        app._play();
        for (int i = 0; i < 5; ++i) app._tick();
        const Shapes &shapes = app.vu_cv->shapes();
        if (!show_vu) {
            QCOMPARE(shapes.size(), size_t(1));
            QCOMPARE(shapes[0].color, QColor(C("BG4")));
            QCOMPARE(shapes[0].box, QRect(0, 0, 410, 36));
            QCOMPARE(app.lbl_vu_db->text(), QString());
            QVERIFY(app._vu_peak > 0.0);  // the peak hold runs all the same
            app._stop();
            return;
        }
        QVERIFY2(app.lbl_vu_db->text().endsWith(" dB"), qPrintable(app.lbl_vu_db->text()));
        QVERIFY(app._vu_peak > 0.3);
        const auto white = std::count_if(shapes.begin(), shapes.end(), [](const Shape &s) { return s.color == QColor("#ffffff"); });
        QCOMPARE(white, 1);  // the peak marker
        app._stop();
        for (int i = 0; i < 9; ++i) app._tick();
        QCOMPARE(app.lbl_vu_db->text(), QStringLiteral("–∞"));
        QVERIFY(app._vu_peak > 0.0);  // still held or falling
    }
};

DJ_TEST_MAIN(TestTick)
#include "test_tick.moc"
