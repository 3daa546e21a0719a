#include "support/test_env.h"

#include "support/app_support.h"

#include "audio/audio_test_support.h"
#include "core/theme.h"
#include "library/csv.h"
#include "playback/seek_rules.h"
#include "ui/canvases.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <SDL_mixer.h>

using namespace dj;
using namespace dj::test;

namespace {

// A pointer event on the progress canvas at a fraction of its width.
void pointer(ProgressCanvas *cv, QEvent::Type type, double fraction, Qt::MouseButtons held) {
    const QPointF at(fraction * cv->width(), cv->height() / 2.0);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, cv->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(cv, &e);
}
void press(ProgressCanvas *cv, double f) { pointer(cv, QEvent::MouseButtonPress, f, Qt::LeftButton); }
void drag(ProgressCanvas *cv, double f) { pointer(cv, QEvent::MouseMove, f, Qt::LeftButton); }
void hover(ProgressCanvas *cv, double f) { pointer(cv, QEvent::MouseMove, f, Qt::NoButton); }
void release(ProgressCanvas *cv, double f) { pointer(cv, QEvent::MouseButtonRelease, f, Qt::NoButton); }

// A small window whose canvas has its real width, over tone files of `seconds` each with
// that duration known (as the tag reader would have set it).
struct SeekFixture : AppFixture {
    SeekFixture(const QString &dir, const QString &layout, double seconds, const Json &cfg = Json::object())
        : AppFixture(list(dir, layout, seconds), cfg) {
        app->show();
        ok = QTest::qWaitForWindowExposed(app.get()) && app->prog_cv->width() > 100;
    }
    static Playlist list(const QString &dir, const QString &layout, double seconds) {
        // Low rate and a folder per length keep long tracks small and apart.
        const QString sub = dir + QStringLiteral("/len%1").arg(int(seconds));
        QDir().mkpath(sub);
        for (int i = 0; i < layout.size(); ++i) {
            const QString path = sub + QStringLiteral("/t%1.wav").arg(i);
            if (layout[i] == 'F' && !QFile::exists(path)) write_tone(path, seconds, 441.0, 1.0 / 3.0, 8000);
        }
        Playlist l = make_list(layout, sub);
        for (const TrackPtr &t : l)
            if (t->is_file()) t->set_duration(seconds);
        return l;
    }
    // Plays entry `idx` from `start`.
    bool play(int idx, double start = 0.0) {
        app->current_idx = idx;
        app->_play(start);
        return app->engine->is_active();
    }
    bool ok = false;
};

double mixer_volume() { return double(Mix_VolumeMusic(-1)) / MIX_MAX_VOLUME; }

}  // namespace

class TestSeeking : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        set_lang(QStringLiteral("en"));
    }

    void pointer_fraction_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("fraction");
        QTest::newRow("middle") << 200.0 << 400 << 0.5;
        QTest::newRow("left of the canvas") << -30.0 << 400 << 0.0;
        QTest::newRow("right of the canvas") << 450.0 << 400 << 1.0;
        QTest::newRow("canvas not laid out") << 0.0 << 0 << 0.0;
        QTest::newRow("one pixel wide") << 1.0 << 1 << 1.0;
    }
    void pointer_fraction() {
        QFETCH(double, x);
        QFETCH(int, width);
        QFETCH(double, fraction);
        QCOMPARE(seek_fraction(x, width), fraction);
    }

    // Drag releases over the engine clock, with the fade point at 1:30.
    void drag_release_data() {
        QTest::addColumn<double>("length");     // track length and known duration, s
        QTest::addColumn<double>("start");      // where it plays from
        QTest::addColumn<bool>("fade_first");   // let the automatic fade fire before the drag
        QTest::addColumn<double>("fraction");   // where the button is released
        QTest::addColumn<double>("target");     // where the engine then stands, -1: not moved
        QTest::addColumn<bool>("triggered");    // _fade_triggered after the release
        // clang-format off
        QTest::newRow("right edge of 3:00")           << 180.0 << 10.0 << false << 1.0  << 180.0 << false;
        QTest::newRow("25% of 2:00 during the fade")  << 120.0 << 91.0 << true  << 0.25 << 30.0  << false;
        QTest::newRow("past the fade point, fading")  << 120.0 << 91.0 << true  << 0.8  << 96.0  << true;
        QTest::newRow("past the fade point, armed")   << 120.0 << 10.0 << false << 0.8  << 96.0  << false;
        // clang-format on
    }
    void drag_release() {
        QFETCH(double, length);
        QFETCH(double, start);
        QFETCH(bool, fade_first);
        QFETCH(double, fraction);
        QFETCH(double, target);
        QFETCH(bool, triggered);
        SeekFixture f(dir.path(), "F", length, Json{{"fade_duration", 15.0}});
        QVERIFY(f.ok);
        f->set_vol_value(0.6);
        f->_on_vol();
        QVERIFY(f.play(0, start));
        if (fade_first) {
            f->_tick();
            QVERIFY(f->_fading && f->_fade_triggered && f->engine->_is_fading());
            QTRY_VERIFY(mixer_volume() < 0.55);  // the fade is under way
        }

        press(f->prog_cv, fraction);
        QVERIFY(f->_seeking);
        QCOMPARE(f->prog_cv->cursor().shape(), Qt::SizeHorCursor);
        release(f->prog_cv, fraction);
        QVERIFY(!f->_seeking);
        QCOMPARE(f->prog_cv->cursor().shape(), Qt::PointingHandCursor);

        const double pos = f->engine->get_pos();
        // The pointer lands on a whole pixel: within a pixel's worth of the fraction.
        QVERIFY2(pos >= target - 0.5 && pos < target + 2.0, qPrintable(QString::number(pos)));
        QVERIFY(f->engine->is_active() && !f->engine->is_paused());
        QCOMPARE(f->_fade_triggered, triggered);
        // A fade cut short by the seek is over, in the engine and on screen.
        QVERIFY(!f->_fading);
        QVERIFY(!f->engine->_is_fading());
        QCOMPARE(mixer_volume(), double(std::lround(0.6 * MIX_MAX_VOLUME)) / MIX_MAX_VOLUME);
        QCOMPARE(f->lbl_status->text(), T("playing"));
        if (fade_first) QCOMPARE(f->lbl_fade_info->text(), QString());

        if (length == 180.0) {
            // At the right edge the file has nothing left: the track ends within a tick of
            // the mixer running out, by its fade if the next tick fires that first, and is
            // not taken for a file that ends early.
            QTRY_VERIFY((f->_tick(), !f->engine->is_active()));
            QCOMPARE(f->lbl_status->text(), T("finished"));
            QVERIFY(!f->_fading);
            QCOMPARE(f->windowTitle(), T("app_title"));
            QCOMPARE(Mix_PlayingMusic(), 0);
            QVERIFY(!f->_has_warning(QStringLiteral("ended_early")));
            QCOMPARE(f->_history.size(), size_t(1));
            return;
        }
        // The automatic fade fires again when the track reaches the fade point; once it
        // has fired for this play it waits.
        if (target < 90.0) f->engine->seek(f->playlist[0]->path(), 90.0);
        f->_tick();
        QCOMPARE(f->_fading, !triggered);
    }

    // A track whose duration is not known yet cannot be sought on the canvas; its cue
    // jumps still work.
    void unknown_duration() {
        SeekFixture f(dir.path(), "F", 20.0);
        QVERIFY(f.ok);
        f->playlist[0]->set_duration(std::nullopt);
        QVERIFY(f.play(0, 2.0));
        f->_tick();
        press(f->prog_cv, 0.9);
        drag(f->prog_cv, 0.8);
        QCOMPARE(f->lbl_time->text().left(5), QString("00:02"));  // the drag shows no time
        release(f->prog_cv, 0.8);
        QVERIFY(f->engine->get_pos() < 5.0);
        f->_cues[f->playlist[0]->path()][3] = 12.0;
        f->_goto_cue(3);
        QVERIFY(f->engine->get_pos() >= 12.0 && f->engine->get_pos() < 14.0);
    }

    // While the button is held the drag owns the time label and the progress, playing or
    // paused; the tick takes them back after the release.
    void drag_owns_the_time_label_data() {
        QTest::addColumn<bool>("paused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }
    void drag_owns_the_time_label() {
        QFETCH(bool, paused);
        SeekFixture f(dir.path(), "F", 120.0);
        QVERIFY(f.ok);
        QVERIFY(f.play(0, 10.0));
        if (paused) f->_pause();
        press(f->prog_cv, 0.5);
        drag(f->prog_cv, 0.75);
        QCOMPARE(f->lbl_time->text(), QString("01:30  /  02:00"));
        const Shapes during = f->prog_cv->shapes();
        f->_tick();
        f->_tick();
        QCOMPARE(f->lbl_time->text(), QString("01:30  /  02:00"));
        QVERIFY(f->prog_cv->shapes().size() == during.size());
        QVERIFY(f->engine->get_pos() < 20.0);  // nothing sought yet
        QVERIFY(!f->_fading);                  // 1:30 under the pointer is not a reason to fade
        release(f->prog_cv, 0.75);
        QVERIFY(f->engine->get_pos() >= 90.0);
        QCOMPARE(f->engine->is_paused(), paused);
        f->_tick();
        QCOMPARE(f->lbl_time->text().left(5), QString("01:30"));
    }

    // Hovering over an idle track shows the time under the pointer, and leaving puts the
    // real time back; over a playing track the tick owns the label.
    void hover_shows_the_time() {
        SeekFixture f(dir.path(), "FF", 120.0);
        QVERIFY(f.ok);
        f->current_idx = 0;
        f->_load_only();
        QCOMPARE(f->lbl_time->text(), QString("00:00  /  02:00"));
        hover(f->prog_cv, 0.5);
        QCOMPARE(f->lbl_time->text(), QString("01:00  /  02:00"));
        hover(f->prog_cv, 0.25);
        QCOMPARE(f->lbl_time->text(), QString("00:30  /  02:00"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(f->prog_cv, &leave);
        QCOMPARE(f->lbl_time->text(), QString("00:00  /  02:00"));

        QVERIFY(f.play(1, 5.0));
        f->_tick();
        const QString ticked = f->lbl_time->text();
        hover(f->prog_cv, 0.5);
        QCOMPARE(f->lbl_time->text(), ticked);
    }

    // A seek on a loaded or stopped track leaves it paused at the target, and says so.
    void seek_on_an_idle_track_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("loaded") << "load";
        QTest::newRow("stopped") << "stop";
    }
    void seek_on_an_idle_track() {
        QFETCH(QString, how);
        SeekFixture f(dir.path(), "F", 120.0);
        QVERIFY(f.ok);
        f->current_idx = 0;
        if (how == "load") f->_load_only();
        if (how == "stop") {
            QVERIFY(f.play(0));
            f->_stop();
        }
        QVERIFY(!f->engine->is_active());
        press(f->prog_cv, 0.5);
        release(f->prog_cv, 0.5);
        QVERIFY(f->engine->is_active() && f->engine->is_paused());
        QCOMPARE(f->engine->get_pos(), 60.0);
        QCOMPARE(f->lbl_status->text(), T("paused"));
        QCOMPARE(f->btn_pause->text(), T("resume"));
        f->_pause();  // the pause button resumes from there
        QVERIFY(f->engine->is_active() && !f->engine->is_paused());
        QVERIFY(f->engine->get_pos() >= 60.0);
    }

    // Cue points: per file, set from the clock (0:00 when nothing plays), shown in the
    // captions, and jumped to with the after-seek rule.
    void cues() {
        SeekFixture f(dir.path(), "FF", 120.0, Json{{"fade_duration", 15.0}});
        QVERIFY(f.ok);
        const auto caption = [&](int i) { return f->_cue_btns[size_t(i)].caption; };
        f->current_idx = 0;
        f->_load_only();
        QTest::mouseClick(f->_cue_btns[1].set, Qt::LeftButton);  // nothing active: 0:00
        QCOMPARE(caption(1)->text(), QString("00:00"));
        QVERIFY(caption(1)->styleSheet().contains(C("ACCENT2")));
        QCOMPARE(caption(0)->text(), QString("Cue 1"));
        QVERIFY(caption(0)->styleSheet().contains(C("TEXT3")));

        QVERIFY(f.play(0, 40.0));
        QTest::mouseClick(f->_cue_btns[2].set, Qt::LeftButton);
        QCOMPARE(caption(2)->text(), QString("00:40"));
        // Another file has cues of its own, and the first one's come back with it.
        QVERIFY(f.play(1));
        for (int i = 0; i < 4; ++i) QCOMPARE(caption(i)->text(), QString("Cue %1").arg(i + 1));
        QTest::mouseClick(f->_cue_btns[0].go, Qt::LeftButton);  // empty slot: nothing
        QVERIFY(f->engine->get_pos() < 3.0);
        f->current_idx = 0;
        f->_load_only();
        QCOMPARE(caption(1)->text(), QString("00:00"));
        QCOMPARE(caption(2)->text(), QString("00:40"));

        // A jump out of a fade-out ends it, and re-arms the fade before the fade point.
        QVERIFY(f.play(0, 91.0));
        f->_tick();
        QVERIFY(f->_fading);
        QTest::mouseClick(f->_cue_btns[2].go, Qt::LeftButton);
        QVERIFY(f->engine->get_pos() >= 40.0 && f->engine->get_pos() < 42.0);
        QVERIFY(!f->_fading && !f->_fade_triggered && !f->engine->_is_fading());
        QCOMPARE(f->lbl_status->text(), T("playing"));
    }

    // A cue jump after the file vanished: the engine's line, no message box, and the
    // track goes on as it was.
    void cue_jump_to_a_vanished_file() {
        SeekFixture f(dir.path(), "F", 30.0);
        QVERIFY(f.ok);
        const QString moved = dir.filePath("moved.wav");
        QFile::remove(moved);
        QVERIFY(QFile::copy(f->playlist[0]->path(), moved));
        f->playlist[0] = TrackEntry::make_file(moved, "moved");
        f->playlist[0]->set_duration(30.0);
        QVERIFY(f.play(0, 3.0));
        f->_cues[moved][0] = 20.0;
        QVERIFY(QFile::remove(moved));
        StdoutCapture out(dir.filePath("out.txt"));
        f->_goto_cue(0);
        // The waveform thread may report the vanished file on a line of its own first.
        const QStringList lines = out.text().split(QLatin1Char('\n'));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("[Audio] seek: "); }),
                 qPrintable(out.text()));
        QVERIFY(f.dialogs->calls.isEmpty());
        QVERIFY(f->engine->is_active() && !f->engine->is_paused());
        QVERIFY(f->engine->get_pos() < 10.0);
        QCOMPARE(Mix_PlayingMusic(), 1);
    }

    // The A-B loop over the engine clock.
    void ab_loop_data() {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("pos");        // where the track stands at the tick
        QTest::addColumn<bool>("loop_on");
        QTest::addColumn<double>("after");      // where it stands after the tick
        // clang-format off
        QTest::newRow("past B jumps to A")   << 10.0 << 20.0 << 20.5 << true  << 10.0;
        QTest::newRow("A at 0:00")            << 0.0  << 20.0 << 20.5 << true  << 0.0;
        QTest::newRow("before B plays on")    << 10.0 << 20.0 << 19.0 << true  << 19.0;
        QTest::newRow("loop off plays on")    << 10.0 << 20.0 << 20.5 << false << 20.5;
        QTest::newRow("B before A never")     << 20.0 << 10.0 << 20.5 << true  << 20.5;
        QTest::newRow("B equal to A never")   << 10.0 << 10.0 << 10.5 << true  << 10.5;
        // clang-format on
    }
    void ab_loop() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, pos);
        QFETCH(bool, loop_on);
        QFETCH(double, after);
        SeekFixture f(dir.path(), "F", 60.0);
        QVERIFY(f.ok);
        QVERIFY(f.play(0, a));
        f->_ab_mark('a');
        f->engine->seek(f->playlist[0]->path(), b);
        f->_ab_mark('b');
        QCOMPARE(f->lbl_ab->text(), ab_label_text(*f->_ab_a, *f->_ab_b));
        QVERIFY(std::abs(*f->_ab_a - a) < 0.5 && std::abs(*f->_ab_b - b) < 0.5);
        f->_ab_a = a;  // exact marks: the clock ran on between play and the mark
        f->_ab_b = b;
        if (loop_on) QTest::mouseClick(f->btn_ab_toggle, Qt::LeftButton);
        QCOMPARE(f->_ab_active, loop_on);
        f->engine->seek(f->playlist[0]->path(), pos);
        f->_tick();
        const double now = f->engine->get_pos();
        QVERIFY2(now >= after && now < after + 0.5, qPrintable(QString::number(now)));
    }

    void ab_labels_and_colours() {
        SeekFixture f(dir.path(), "F", 60.0);
        QVERIFY(f.ok);
        QCOMPARE(f->lbl_ab->text(), QString("A-B: —"));
        const auto x_of = [&](QWidget *w) {
            QCoreApplication::processEvents();  // the layout settles after a text change
            return w->mapTo(f.app.get(), QPoint()).x();
        };
        const int set_b_x = x_of(f->btn_set_b), loop_x = x_of(f->btn_ab_toggle);
        QTest::mouseClick(f->btn_set_b, Qt::LeftButton);  // nothing active: 0:00
        QCOMPARE(f->lbl_ab->text(), QString("A-B: — → 00:00"));
        QTest::mouseClick(f->btn_set_a, Qt::LeftButton);
        QCOMPARE(f->lbl_ab->text(), QString("A-B: 00:00 → 00:00"));
        // The buttons stay under the pointer while the label fills in.
        QCOMPARE(x_of(f->btn_set_b), set_b_x);
        QCOMPARE(x_of(f->btn_ab_toggle), loop_x);
        QTest::mouseClick(f->btn_ab_toggle, Qt::LeftButton);
        QCOMPARE(f->btn_ab_toggle->base_color(), C("ACCENT"));
        QCOMPARE(f->btn_ab_toggle->text_color(), QString("#fff"));
        QTest::mouseClick(f->btn_ab_toggle, Qt::LeftButton);
        QCOMPARE(f->btn_ab_toggle->base_color(), C("BG4"));
        QCOMPARE(f->btn_ab_toggle->text_color(), C("TEXT3"));
        QTest::mouseClick(f->btn_ab_toggle, Qt::LeftButton);
        QTest::mouseClick(f->btn_ab_clear, Qt::LeftButton);
        QVERIFY(!f->_ab_a && !f->_ab_b && !f->_ab_active);
        QCOMPARE(f->lbl_ab->text(), QString("A-B: —"));
        QCOMPARE(f->btn_ab_toggle->base_color(), C("BG4"));
    }

    // The loop points are not tied to a track: the next track jumps from B to A too.
    void loop_survives_a_track_change() {
        SeekFixture f(dir.path(), "FF", 60.0);
        QVERIFY(f.ok);
        f->_ab_a = 5.0;
        f->_ab_b = 15.0;
        f->_toggle_ab();
        QVERIFY(f.play(1, 16.0));
        f->_tick();
        QVERIFY(f->engine->get_pos() >= 5.0 && f->engine->get_pos() < 6.0);
    }

    // A drag ends when the canvas loses the mouse as well as on release: no seek, the
    // display shows the engine's position again, and the tick (countdown, automatic
    // fade) is back. Play, load and stop end a drag too.
    void interrupted_drag_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("modal box opens") << "modal";
        QTest::newRow("another window active") << "deactivate";
        QTest::newRow("window hidden") << "hide";
        QTest::newRow("button released elsewhere") << "moved";
        QTest::newRow("stop") << "stop";
        QTest::newRow("play") << "play";
        QTest::newRow("load") << "load";
    }
    void interrupted_drag() {
        QFETCH(QString, how);
        SeekFixture f(dir.path(), "FF", 120.0, Json{{"fade_duration", 2.0}});
        QVERIFY(f.ok);
        QVERIFY(f.play(0, 10.0));
        f->_tick();
        press(f->prog_cv, 0.75);
        drag(f->prog_cv, 0.8);
        QVERIFY(f->_seeking);
        QVERIFY2(f->lbl_time->text().startsWith("01:3"), qPrintable(f->lbl_time->text()));

        QDialog box(f.app.get());
        QWidget other;
        if (how == "modal") {
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
        } else if (how == "deactivate") {
            f->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f.app.get()));
            other.show();
            other.activateWindow();
        } else if (how == "hide") {
            f->hide();
        } else if (how == "moved") {
            hover(f->prog_cv, 0.8);  // moved with no button held: the release went elsewhere
        } else if (how == "stop") {
            f->_stop();
        } else if (how == "play") {
            QVERIFY(f.play(1, 10.0));
        } else if (how == "load") {
            f->current_idx = 1;
            f->_load_only();
        }
        QTRY_VERIFY(!f->_seeking);
        QCOMPARE(f->prog_cv->cursor().shape(), Qt::PointingHandCursor);
        const bool transport = how == "stop" || how == "play" || how == "load";
        if (!transport) {
            // Nothing sought, and the time is the engine's again at once.
            QVERIFY(f->engine->get_pos() < 20.0);
            QVERIFY2(f->lbl_time->text().startsWith("00:1"), qPrintable(f->lbl_time->text()));
        }
        box.close();
        other.close();
        if (how == "hide") {
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));
        }
        // A release arriving after the drag was lost seeks nowhere.
        release(f->prog_cv, 0.8);
        if (!transport) QVERIFY(f->engine->get_pos() < 20.0);

        if (how == "stop" || how == "load") QVERIFY(f.play(0, 10.0));
        f->_tick();
        QVERIFY2(f->lbl_time->text().startsWith("00:1"), qPrintable(f->lbl_time->text()));
        f->engine->seek(f->playlist[size_t(f->current_idx)]->path(), 90.0);
        f->_tick();
        QVERIFY(f->_fading);  // the automatic fade is not switched off by the drag
    }

    // A seek the engine refuses (the file gone, or replaced by one too short to start at
    // the target) is not taken for one that worked: no after-seek rule, a "⚠ <file>"
    // notice once, the loop does not retry, and when the refusal cost the engine its
    // stream the track ends as after a fade (record, "finished", auto-next).
    void refused_seek_data() {
        QTest::addColumn<QString>("how");    // cue, drag or loop
        QTest::addColumn<bool>("shorter");   // replaced by a 5 s file, else removed
        QTest::addColumn<bool>("fading");    // a fade-out runs at the seek
        // clang-format off
        QTest::newRow("cue, file gone, fading")       << "cue"  << false << true;
        QTest::newRow("drag, file gone, playing")     << "drag" << false << false;
        QTest::newRow("loop, file gone, playing")     << "loop" << false << false;
        QTest::newRow("cue, file shorter, playing")   << "cue"  << true  << false;
        QTest::newRow("drag, file shorter, fading")   << "drag" << true  << true;
        QTest::newRow("loop, file shorter, playing")  << "loop" << true  << false;
        // clang-format on
    }
    void refused_seek() {
        QFETCH(QString, how);
        QFETCH(bool, shorter);
        QFETCH(bool, fading);
        SeekFixture f(dir.path(), "FF", 120.0, Json{{"fade_duration", 2.0}, {"auto_next", true}});
        QVERIFY(f.ok);
        // A file of its own: the shared tone files must stay as they are.
        QString tag = QString::fromLatin1(QTest::currentDataTag());
        tag.replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("_"));
        const QString own = dir.filePath(QStringLiteral("own_%1.wav").arg(tag));
        QFile::remove(own);
        QVERIFY(QFile::copy(f->playlist[0]->path(), own));
        f->playlist[0] = TrackEntry::make_file(own, "own");
        f->playlist[0]->set_duration(120.0);
        f->_refresh_tree();
        f->_cues[own][0] = 60.0;
        f->_ab_a = 20.0;
        f->_ab_b = 40.0;
        const double start = how == "loop" ? 40.5 : fading ? 90.5 : 10.0;
        QVERIFY(f.play(0, start));
        if (fading) {
            f->_tick();
            QVERIFY(f->_fading && f->engine->_is_fading());
        }
        QVERIFY(QFile::remove(own));
        if (shorter) QVERIFY(write_tone(own, 5.0, 441.0, 1.0 / 3.0, 8000));
        const int records = int(f->_history.size());

        StdoutCapture out(dir.filePath("out.txt"));
        if (how == "cue") {
            f->_goto_cue(0);
        } else if (how == "drag") {
            press(f->prog_cv, 0.5);
            release(f->prog_cv, 0.5);
        } else {
            f->_toggle_ab();
            for (int i = 0; i < 10; ++i) f->_tick();
        }
        const QStringList lines = out.text().split(QLatin1Char('\n'));
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("[Audio] seek: "); }), 1);
        QVERIFY(f.dialogs->calls.isEmpty());
        const QString notice = QStringLiteral("⚠ ") + QFileInfo(own).fileName();
        QCOMPARE(f->lbl_status->text(), notice);
        QVERIFY(f->lbl_status->styleSheet().contains(C("ORANGE")));

        if (shorter) {
            // Nothing is left "playing" over silence: the track has ended as a fade ends it.
            QVERIFY(!f->engine->is_active());
            QVERIFY(!f->_fading);
            QCOMPARE(f->windowTitle(), T("app_title"));
            QCOMPARE(f->lbl_fade_info->text(), QString());
            QCOMPARE(int(f->_history.size()), records + (fading ? 0 : 1));
            if (!fading) {
                const HistoryRecord &r = f->_history.back();
                QVERIFY(!r.faded);
                QVERIFY(r.played_dur >= start);
                // The record goes to the day's file like any other.
                const QString day = home_path(LOG_DIR) + "/history_" + QString(r.date).remove('-') + ".csv";
                const auto day_text = [&day] {
                    QFile file(day);
                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                };
                QTRY_VERIFY(day_text().endsWith(csv_document({history_csv_cells(r)})));
            }
            QTRY_COMPARE(f->current_idx, 1);  // auto-next, as after a fade
            QCOMPARE(f->lbl_status->text(), T("loaded"));
            return;
        }
        // The file is gone: the track goes on as the engine has it, where it was.
        QVERIFY(f->engine->is_active() && !f->engine->is_paused());
        QVERIFY(f->engine->get_pos() >= start && f->engine->get_pos() < start + 3.0);
        QCOMPARE(f->_fading, fading);
        QCOMPARE(f->engine->_is_fading(), fading);
        if (how == "drag") QVERIFY2(f->lbl_time->text().startsWith("00:1"), qPrintable(f->lbl_time->text()));
        if (fading) {
            // The fade ends the track with its own clean-up.
            QTRY_COMPARE_WITH_TIMEOUT(f->current_idx, 1, 8000);
            QCOMPARE(f->lbl_status->text(), T("loaded"));
            QCOMPARE(int(f->_history.size()), records);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f->lbl_status->text(), T("playing"), 8000);
            QCOMPARE(int(f->_history.size()), records);
        }
    }

    // An A-B loop across the fade point: a fade running at B ends the track (no jump),
    // and a jump after the fade fired does not arm it again, so no pass adds a "faded"
    // record. A seek the DJ makes before the fade point still does.
    void loop_across_the_fade_point_data() {
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("dj_seek_past");  // the DJ cuts the fade short past the fade point
        QTest::newRow("fade running at B") << 91.0 << false;
        QTest::newRow("fade cut short, then B") << 100.0 << true;
    }
    void loop_across_the_fade_point() {
        QFETCH(double, b);
        QFETCH(bool, dj_seek_past);
        SeekFixture f(dir.path(), "F", 120.0, Json{{"fade_duration", 3.0}});
        QVERIFY(f.ok);
        const QString path = f->playlist[0]->path();
        f->_ab_a = 60.0;
        f->_ab_b = b;
        f->_toggle_ab();
        QVERIFY(f.play(0, 90.2));
        f->_tick();
        QVERIFY(f->_fading);
        QCOMPARE(int(f->_history.size()), 1);
        if (!dj_seek_past) {
            // The tick timer runs: the track passes B while it fades, and the fade ends it.
            QTRY_COMPARE_WITH_TIMEOUT(f->lbl_status->text(), T("finished"), 10000);
            QVERIFY(!f->engine->is_active());
        } else {
            f->_cues[path][0] = 99.6;
            f->_goto_cue(0);  // past the fade point: the fade stays fired
            QVERIFY(!f->_fading && f->_fade_triggered);
            QTRY_VERIFY(f->engine->get_pos() < 70.0);  // the loop jumped back to A
            QVERIFY(f->_fade_triggered);
            f->engine->seek(path, 89.9);  // the time up to the fade point passes
            QTRY_VERIFY(f->engine->get_pos() > 90.5);
            f->_tick();
            QVERIFY(!f->_fading);
            // A seek the DJ makes before the fade point arms it again.
            f->_cues[path][1] = 80.0;
            f->_goto_cue(1);
            QVERIFY(!f->_fade_triggered);
        }
        QCOMPARE(int(f->_history.size()), 1);
        QVERIFY(f->_history.front().faded);
    }
};

DJ_TEST_MAIN(TestSeeking)
#include "test_seeking.moc"
