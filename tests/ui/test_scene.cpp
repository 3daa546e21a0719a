// The stage window: the state record and what each refresh shows, one window at most,
// the keys that close it, and the screen it fills.
#include "support/app_support.h"
#include "support/test_env.h"

#include "core/config.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/input_grab.h"
#include "ui/scene_rules.h"
#include "ui/scene_window.h"
#include "ui/themed_button.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <qpa/qplatformnativeinterface.h>

using namespace dj;
using namespace dj::test;

namespace {

// A shape as the test spells it: kind, edges and colour.
QString shape_text(const Shape &s) {
    return QStringLiteral("%1 %2-%3x%4-%5 %6")
        .arg(s.kind == Shape::Rect ? "rect" : "other")
        .arg(s.x0())
        .arg(s.x1())
        .arg(s.y0())
        .arg(s.y1())
        .arg(s.color.name());
}
QStringList shapes_text(const Shapes &shapes) {
    QStringList out;
    for (const Shape &s : shapes) out << shape_text(s);
    return out;
}

// The colour a label's text is drawn in, as its style resolved it.
QString fg_of(QWidget *w) {
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText).name();
}

QList<SceneWindow *> scene_windows() {
    QList<SceneWindow *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<SceneWindow *>(w); s && s->isVisible()) out << s;
    return out;
}

// The offscreen platform's screens, replaced as a whole: a screen left out is unplugged.
void set_screens(const QList<QRect> &rects) {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    using SetConfiguration = void (*)(const QJsonObject &, QPlatformNativeInterface *);
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    QVERIFY(set);
    QJsonArray screens;
    for (int i = 0; i < rects.size(); ++i) {
        const QRect &r = rects[i];
        // Named by its place and size too: the platform keeps a screen of a known name as it
        // was, so a screen of another size must be a new one.
        const QString name =
            QStringLiteral("screen%1-%2x%3+%4+%5").arg(i).arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        screens.append(QJsonObject{{"name", name}, {"x", r.x()}, {"y", r.y()},
                                   {"width", r.width()}, {"height", r.height()}});
    }
    set(QJsonObject{{"screens", screens}}, native);
}

}  // namespace

class TestScene : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void cleanup() {
        for (SceneWindow *w : scene_windows()) delete w;
        set_screens({QRect(0, 0, 800, 800)});
    }

    void state_and_widgets_data() {
        QTest::addColumn<bool>("has_track");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("bpm");
        QTest::addColumn<double>("duration");  // 0: none recorded
        QTest::addColumn<double>("fade_point");
        QTest::addColumn<bool>("fading");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("style_color");
        QTest::addColumn<QString>("category_color");
        QTest::addColumn<QString>("tempo");
        QTest::addColumn<QString>("clock_color");
        QTest::addColumn<QString>("fade_line");
        QTest::addColumn<QStringList>("bar");  // on the 800-pixel bar of the 800-pixel screen

        const QString ground = "rect 0-800x0-14 #1a1a1a";
        const QString violet = "#7c3aed";
        QTest::newRow("no track") << false << "" << "" << 0.0 << 90.0 << false << "—" << "" << "#888888"
                                  << violet << "" << violet << "" << QStringList{ground};
        // Before playback the position is 0, so a short fade point already warns.
        QTest::newRow("no track, fade point 25 s") << false << "" << "" << 0.0 << 25.0 << false << "—" << ""
                                                   << "#888888" << violet << "" << violet << "⏳ Fade in 25s"
                                                   << QStringList{ground};
        QTest::newRow("8.4 s left, alert 10") << false << "" << "" << 0.0 << 8.4 << false << "—" << "" << "#888888"
                                              << violet << "" << violet << "⚡ FADE in 8s" << QStringList{ground};
        QTest::newRow("12 s left") << false << "" << "" << 0.0 << 12.0 << false << "—" << "" << "#888888" << violet
                                   << "" << violet << "⏳ Fade in 12s" << QStringList{ground};
        QTest::newRow("31 s left") << false << "" << "" << 0.0 << 31.0 << false << "—" << "" << "#888888" << violet
                                   << "" << violet << "" << QStringList{ground};
        QTest::newRow("Tango") << true << "Tango" << "32" << 200.0 << 100.0 << false << "Song" << "▸ STANDARD"
                               << "#60a5fa" << "#60a5fa" << "♩ 32 BPM" << violet << ""
                               << QStringList{ground, "rect 398-402x0-14 #f59e0b"};
        QTest::newRow("Jive") << true << "Jive" << "176" << 200.0 << 100.0 << false << "Song" << "▸ LATIN"
                              << "#f87171" << "#f87171" << "♩ 176 BPM" << violet << ""
                              << QStringList{ground, "rect 398-402x0-14 #f59e0b"};
        QTest::newRow("free category, empty tempo") << true << "Libre / Autre" << "" << 200.0 << 100.0 << false
                                                    << "Song" << "" << "#888888" << violet << "" << violet << ""
                                                    << QStringList{ground, "rect 398-402x0-14 #f59e0b"};
        // The marker sits on the right edge, its right half cut off.
        QTest::newRow("fade point beyond the track") << true << "" << "" << 60.0 << 90.0 << false << "Song" << ""
                                                     << "#888888" << violet << "" << violet << ""
                                                     << QStringList{ground, "rect 798-800x0-14 #f59e0b"};
        QTest::newRow("no duration: no marker") << true << "" << "" << 0.0 << 90.0 << false << "Song" << ""
                                                << "#888888" << violet << "" << violet << ""
                                                << QStringList{ground};
        QTest::newRow("fading") << true << "Rumba" << "" << 200.0 << 100.0 << true << "Song" << "▸ LATIN"
                                << "#f87171" << "#f87171" << "" << "#ef4444" << "🌅  FADING…"
                                << QStringList{ground, "rect 398-402x0-14 #f59e0b"};
    }

    // The record and the widgets of one refresh, for states reached without playing.
    void state_and_widgets() {
        QFETCH(bool, has_track);
        QFETCH(QString, category);
        QFETCH(QString, bpm);
        QFETCH(double, duration);
        QFETCH(double, fade_point);
        QFETCH(bool, fading);
        Playlist list = make_list("F", dir.path());
        TrackEntry &t = *list[0];
        t.set_text("name", "Song");
        t.set_text("artist", "Band");
        t.set_text("category", category);
        t.set_text("bpm", bpm);
        t.set_duration(duration > 0 ? std::optional<double>(duration) : std::nullopt);
        AppFixture a(list, Json{{"event_name", "Open de Paris"}});
        if (has_track) {
            a->current_idx = 0;
            a->_dancers[t.path()] = "Anna & Marc";
        }
        a->fade_target = fade_point;
        a->_fading = fading;

        const SceneState s = a->_get_scene_state();
        SceneWindow *w = a->_open_scene();
        QVERIFY(w);
        w->_tick();
        QFETCH(QString, title);
        QFETCH(QString, style);
        QFETCH(QString, style_color);
        QFETCH(QString, category_color);
        QFETCH(QString, tempo);
        QFETCH(QString, clock_color);
        QFETCH(QString, fade_line);
        QFETCH(QStringList, bar);

        QCOMPARE(s.track, title);
        QCOMPARE(s.pos, QString("00:00"));
        QCOMPARE(s.ratio, 0.0);
        QCOMPARE(w->lbl_event->text(), QString("Open de Paris"));
        QCOMPARE(w->lbl_title->text(), title);
        QCOMPARE(w->lbl_artist->text(), has_track ? QString("Band") : QString());
        QCOMPARE(w->lbl_dancer->text(), has_track ? QString("Anna & Marc") : QString());
        QCOMPARE(w->lbl_style->text(), style);
        QCOMPARE(fg_of(w->lbl_style), style_color);
        QCOMPARE(w->lbl_category->text(), has_track ? category : QString());
        QCOMPARE(fg_of(w->lbl_category), category_color);
        QCOMPARE(w->lbl_tempo->text(), tempo);
        QCOMPARE(w->lbl_clock->text(), QString("00:00"));
        QCOMPARE(fg_of(w->lbl_clock), clock_color);
        QCOMPARE(w->lbl_fade->text(), fade_line);
        QCOMPARE(fg_of(w->lbl_fade), QString("#f59e0b"));
        QCOMPARE(w->bar->width(), 800);
        QCOMPARE(shapes_text(w->bar->shapes()), bar);
    }

    void no_countdown_without_the_fade_out_data() {
        QTest::addColumn<bool>("fade_out_on");
        QTest::addColumn<double>("fade_point");
        QTest::addColumn<bool>("fading");
        QTest::addColumn<QString>("fade_line");
        QTest::newRow("on, 8.4 s left") << true << 8.4 << false << "⚡ FADE in 8s";
        QTest::newRow("off, 8.4 s left") << false << 8.4 << false << "";
        QTest::newRow("off, 25 s left") << false << 25.0 << false << "";
        // A fade the DJ starts by hand runs whatever the switch says, and shows.
        QTest::newRow("off, fading by hand") << false << 8.4 << true << "🌅  FADING…";
    }
    // With the automatic fade-out switched off (by its button) no fade is coming, so the
    // stage counts down to none.
    void no_countdown_without_the_fade_out() {
        QFETCH(bool, fade_out_on);
        QFETCH(double, fade_point);
        QFETCH(bool, fading);
        QFETCH(QString, fade_line);
        Playlist list = make_list("F", dir.path());
        list[0]->set_duration(200.0);
        AppFixture a(list);
        a->current_idx = 0;
        QVERIFY(cfg_bool(a->cfg, "fade_out_enabled"));
        if (!fade_out_on) a->btn_fade_out_tog->click();
        QCOMPARE(cfg_bool(a->cfg, "fade_out_enabled"), fade_out_on);
        a->fade_target = fade_point;
        a->_fading = fading;
        QCOMPARE(a->_get_scene_state().fade_info, fade_line);
        SceneWindow *w = a->_open_scene();
        w->_tick();
        QCOMPARE(w->lbl_fade->text(), fade_line);
    }

    void fit_rule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("max_lines");
        QTest::addColumn<int>("min_points");
        QTest::addColumn<int>("lines");   // expected; -1: more than max_lines
        QTest::addColumn<int>("points");  // expected; -1: smaller than 30, at least min_points
        QTest::addColumn<bool>("whole_words");
        const QString word = QString("Paso_Doble_Espana_Cani_2024_Edit_").repeated(2).left(60);
        const QString words = QString("Anna Marc ").repeated(30).trimmed();
        QTest::newRow("short text as it is") << "Song" << 1200 << 3 << 20 << 1 << 30 << true;
        QTest::newRow("one long word, broken inside") << word << 400 << 10 << 20 << -2 << 30 << false;
        QTest::newRow("words, broken between them") << words << 400 << 20 << 20 << -2 << 30 << true;
        QTest::newRow("too many lines: smaller") << words << 2000 << 2 << 8 << 2 << -1 << true;
        QTest::newRow("smallest size: as many lines as it needs") << word << 100 << 1 << 20 << -1 << 20 << false;
    }
    // The stage's line fitting: every line within the width, the text kept whole, the font
    // made smaller only when the lines would be too many.
    void fit_rule() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, max_lines);
        QFETCH(int, min_points);
        QFETCH(int, lines);
        QFETCH(int, points);
        QFETCH(bool, whole_words);
        const QFont base = font_of(QStringLiteral("Helvetica"), 30, true);
        const SceneFit fit = scene_fit_text(text, base, width, max_lines, min_points);
        QFont used = base;
        used.setPointSize(fit.points);
        const QFontMetrics fm(used);
        const QStringList got = fit.text.split('\n');
        for (const QString &line : got) QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
        QCOMPARE(QString(fit.text).remove('\n').remove(' '), QString(text).remove(' '));
        if (whole_words)
            for (const QString &line : got)
                for (const QString &w : line.split(' ')) QVERIFY2(text.split(' ').contains(w), qPrintable(line));
        if (lines == -2) QVERIFY(got.size() >= 2 && got.size() <= max_lines);
        else if (lines == -1) QVERIFY(got.size() > max_lines);
        else QCOMPARE(got.size(), lines);
        if (points == -1) QVERIFY(fit.points < 30 && fit.points >= min_points);
        else QCOMPARE(fit.points, points);
    }

    void long_lines_fit_the_screen_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("dancer");
        const QString word60 = QString("Paso_Doble_Espana_Cani_2024_Edit_").repeated(2).left(60);
        const QString word300 = QString("Anna_Marc_Zoe_Paul_").repeated(16).left(300);
        const QString words300 = QString("Anna Marc Zoe Paul ").repeated(16).left(300).trimmed();
        QTest::newRow("60-character title") << word60 << "Anna & Marc";
        QTest::newRow("300-character dancer line, one word") << "Song" << word300;
        QTest::newRow("300-character dancer line, in words") << "Song" << words300;
        QTest::newRow("both") << word60 << word300;
    }
    // A title or a dancer line too wide for the screen is broken (or set smaller) to fit:
    // the window keeps the screen's size and stays full screen, every line fits its width
    // and none is cut off, and a normal title afterwards shows as usual.
    void long_lines_fit_the_screen() {
        QFETCH(QString, title);
        QFETCH(QString, dancer);
        const QRect laptop(0, 0, 1366, 768);
        set_screens({laptop});
        SceneState state;
        state.track = title;
        state.dancer = dancer;
        state.artist = QStringLiteral("Orquesta");
        state.category = QStringLiteral("Paso Doble");
        auto *w = new SceneWindow(nullptr, [&state] { return state; });
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(w->geometry(), laptop);
        QTest::qWait(10 * SceneWindow::REFRESH_MS);  // refreshes and layouts, room to grow if it would
        QCOMPARE(w->geometry(), laptop);
        QVERIFY(w->isFullScreen());
        QVERIFY(w->minimumSize().width() <= laptop.width() && w->minimumSize().height() <= laptop.height());
        const auto check = [&](QLabel *l, const QString &source, int widest) {
            const QFontMetrics fm(l->font());
            for (const QString &line : l->text().split('\n'))
                QVERIFY2(fm.horizontalAdvance(line) <= widest, qPrintable(line));
            QCOMPARE(QString(l->text()).remove('\n').remove(' '), QString(source).remove(' '));
            // Inside the window and given the height its lines need.
            QVERIFY(w->rect().contains(l->geometry()));
            QVERIFY2(l->height() >= l->sizeHint().height(), qPrintable(l->objectName()));
        };
        check(w->lbl_title, title, SceneWindow::TITLE_WRAP);
        check(w->lbl_dancer, dancer, laptop.width());
        QVERIFY(w->lbl_clock->geometry().top() >= w->lbl_dancer->geometry().bottom());

        state.track = QStringLiteral("Song");
        state.dancer = QStringLiteral("Anna & Marc");
        QTRY_COMPARE(w->lbl_title->text(), QString("Song"));
        QTRY_COMPARE(w->lbl_dancer->text(), QString("Anna & Marc"));
        QCOMPARE(w->lbl_title->font().pointSize(), 52);
        QCOMPARE(w->lbl_dancer->font().pointSize(), 30);
        QTest::qWait(4 * SceneWindow::REFRESH_MS);
        QCOMPARE(w->geometry(), laptop);
        QVERIFY(w->isFullScreen());
        delete w;
    }

    // Playing, then paused: the clock and the bar follow the engine, then hold with it;
    // the fade-out turns the clock and the fill red.
    void playing_paused_and_fading() {
        Playlist list = make_list("F", dir.path(), 20.0);
        list[0]->set_duration(20.0);
        AppFixture a(list, Json{{"fade_duration", 5.0}});
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());
        SceneWindow *w = a->_open_scene();
        sleep_ms(1100);
        a->_pause();
        const double at_pause = a->engine->get_pos();
        QVERIFY(at_pause >= 1.0);
        a->fade_target = at_pause + 8.4;
        w->_tick();
        const QString clock = w->lbl_clock->text();
        QCOMPARE(clock, fmt_time(at_pause));
        QCOMPARE(w->lbl_fade->text(), QString("⚡ FADE in 8s"));
        const QStringList paused_bar = shapes_text(w->bar->shapes());
        QCOMPARE(paused_bar.size(), 3);
        QCOMPARE(paused_bar[1], QString("rect 0-%1x0-14 #7c3aed").arg(int(800 * at_pause / 20.0)));
        sleep_ms(1100);
        w->_tick();
        QCOMPARE(w->lbl_clock->text(), clock);
        QCOMPARE(w->lbl_fade->text(), QString("⚡ FADE in 8s"));
        QCOMPARE(shapes_text(w->bar->shapes()), paused_bar);

        a->_pause();  // resumes where it paused
        a->_force_fade();
        QVERIFY(a->_fading);
        w->_tick();
        QCOMPARE(w->lbl_fade->text(), QString("🌅  FADING…"));
        QCOMPARE(fg_of(w->lbl_clock), QString("#ef4444"));
        QVERIFY(shapes_text(w->bar->shapes())[1].endsWith("#ef4444"));
        a->_stop();
    }

    // The widgets as built, before any state reaches them.
    void built_widgets() {
        SceneWindow w(nullptr, [] { return SceneState{}; });
        struct Row {
            QLabel *l;
            QString text;
            QString family_hint;
            int points;
            bool bold;
            QString color;
        };
        const Row rows[] = {
            {w.lbl_event, "", "Helvetica", 16, false, "#444444"},
            {w.lbl_title, "—", "Helvetica", 52, true, "#ffffff"},
            {w.lbl_artist, "", "Helvetica", 26, false, "#aaaaaa"},
            {w.lbl_style, "", "Helvetica", 15, true, "#888888"},
            {w.lbl_category, "", "Helvetica", 22, true, "#7c3aed"},
            {w.lbl_dancer, "", "Helvetica", 30, true, "#ffffff"},
            {w.lbl_clock, "00:00", "Courier", 68, true, "#7c3aed"},
            {w.lbl_tempo, "", "Helvetica", 16, false, "#555555"},
            {w.lbl_hint, T("scene_close"), "Helvetica", 10, false, "#222222"},
            {w.lbl_fade, "", "Helvetica", 18, true, "#f59e0b"},
        };
        for (const Row &r : rows) {
            QCOMPARE(r.l->text(), r.text);
            QCOMPARE(r.l->font().families().value(0), r.family_hint);
            QCOMPARE(r.l->font().pointSize(), r.points);
            QCOMPARE(r.l->font().bold(), r.bold);
            QCOMPARE(fg_of(r.l), r.color);
        }
        QVERIFY(w.isFullScreen());
        QCOMPARE(w.bar->height(), SCENE_BAR_HEIGHT);
        QCOMPARE(w.grab().toImage().pixelColor(w.width() / 2, w.height() / 3).name(), QString("#000000"));
        QCOMPARE(w.bar->grab().toImage().pixelColor(1, 1).name(), QString("#1a1a1a"));
    }

    // A state function that throws leaves the window as it was and the refreshes going.
    void failing_refresh_is_ignored() {
        int calls = 0;
        SceneWindow w(nullptr, [&calls]() -> SceneState {
            if (++calls == 2) throw std::runtime_error("gone");
            SceneState s;
            s.track = QStringLiteral("Call %1").arg(calls);
            return s;
        });
        QCOMPARE(w.lbl_title->text(), QString("Call 1"));
        QTRY_VERIFY_WITH_TIMEOUT(calls >= 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.lbl_title->text(), QString("Call %1").arg(calls), 5000);
    }

    // The Stage button and the scene hotkey both open it; a second request opens no second
    // window and gives the open one the focus.
    void one_window_at_most() {
        AppFixture a;
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        a->btn_scene->click();
        QCOMPARE(scene_windows().size(), 1);
        SceneWindow *first = scene_windows().value(0);
        QCOMPARE(a->_scene_win.data(), first);
        a->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), a.app.get());
        QVERIFY(a->on_open_scene);
        a->on_open_scene();
        QCOMPARE(scene_windows(), QList<SceneWindow *>{first});
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(first));
        // Once closed, the next request builds a fresh window.
        first->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a->_scene_win);
        a->btn_scene->click();
        QCOMPARE(scene_windows().size(), 1);
    }

    void comes_back_when_asked_data() {
        QTest::addColumn<bool>("minimise");  // else taken out of full screen into a small window
        QTest::addColumn<bool>("by_hotkey");  // else the Stage button
        QTest::newRow("minimised, Stage button") << true << false;
        QTest::newRow("minimised, scene hotkey") << true << true;
        QTest::newRow("out of full screen, Stage button") << false << false;
    }
    // A stage window minimised or shrunk by the window manager comes back full screen on
    // its screen at the next request, as the same window.
    void comes_back_when_asked() {
        QFETCH(bool, minimise);
        QFETCH(bool, by_hotkey);
        AppFixture a;
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        QPointer<SceneWindow> w = a->_open_scene();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        const QRect screen = w->screen()->geometry();
        QTRY_COMPARE(w->geometry(), screen);
        if (minimise) {
            w->showMinimized();
            QTRY_VERIFY(w->isMinimized());
        } else {
            w->showNormal();
            w->setGeometry(100, 100, 300, 200);
            QTRY_VERIFY(!w->isFullScreen());
            QTRY_VERIFY(w->geometry() != screen);
        }
        a->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), a.app.get());
        if (by_hotkey)
            QTest::keyClick(a.app.get(), Qt::Key_F11);
        else
            a->btn_scene->click();
        QCOMPARE(scene_windows(), QList<SceneWindow *>{w.data()});
        QTRY_VERIFY(!w->isMinimized());
        QTRY_VERIFY(w->isFullScreen());
        QTRY_COMPARE(w->geometry(), screen);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w.data()));
    }

    void keys_close_it_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        // F11 is also the scene hotkey: the press that closes the window must not open another.
        QTest::newRow("F11") << int(Qt::Key_F11);
    }
    void keys_close_it() {
        QFETCH(int, key);
        AppFixture a;
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        QPointer<SceneWindow> w = a->_open_scene();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(w.data()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
        QVERIFY(scene_windows().isEmpty());
        QVERIFY(!a->_scene_win);
        // The hotkey itself still opens it from the main window.
        QTest::keyClick(a.app.get(), Qt::Key_F11);
        QCOMPARE(scene_windows().size(), 1);
    }

    // While a notes or dancer window holds the input grab, the press is that grab's,
    // whichever window came first.
    void keys_wait_under_an_input_grab() {
        AppFixture a;
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        auto *other = new QWidget(a.app.get(), Qt::Window);
        auto *grab = new InputGrab(other, 0);
        other->show();
        QTRY_VERIFY(grab->active());
        // Opened after the grab began, so its own key filter comes first.
        QPointer<SceneWindow> w = a->_open_scene();
        QTest::keyClick(w.data(), Qt::Key_Escape);
        QVERIFY(w && w->isVisible());
        delete other;
        QTest::keyClick(w.data(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
    }

    // The stage display goes with the main window rather than stay behind as a black screen.
    void closes_with_the_main_window() {
        AppFixture a;
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        QPointer<SceneWindow> w = a->_open_scene();
        a->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!w);
    }

    void screen_rule_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("main_window");
        QTest::addColumn<int>("expected");  // -1: none
        const QRect laptop(0, 0, 1920, 1080), projector(1920, 0, 1280, 720), third(-1280, 0, 1280, 1024);
        QTest::newRow("no screen") << QList<QRect>{} << QRect(0, 0, 100, 100) << -1;
        QTest::newRow("one screen") << QList<QRect>{laptop} << QRect(10, 10, 1300, 820) << 0;
        QTest::newRow("main window on the first") << QList<QRect>{laptop, projector} << QRect(10, 10, 1300, 820) << 1;
        QTest::newRow("main window on the second") << QList<QRect>{laptop, projector} << QRect(1950, 10, 1200, 700)
                                                   << 0;
        QTest::newRow("main window across both, mostly the second")
            << QList<QRect>{laptop, projector} << QRect(1700, 0, 1300, 700) << 0;
        QTest::newRow("main window nowhere") << QList<QRect>{laptop, projector} << QRect(9000, 9000, 10, 10) << 1;
        QTest::newRow("three screens, main on the last") << QList<QRect>{laptop, projector, third}
                                                         << QRect(-1200, 10, 1000, 800) << 0;
        QTest::newRow("three screens, main on the first") << QList<QRect>{laptop, projector, third}
                                                          << QRect(10, 10, 1000, 800) << 1;
    }
    void screen_rule() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, main_window);
        QFETCH(int, expected);
        const std::optional<int> got = scene_screen_index({screens.begin(), screens.end()}, main_window);
        QCOMPARE(got.value_or(-1), expected);
    }

    // Two real platform screens: the window fills the one without the main window, and
    // moves to the remaining one when its screen is unplugged.
    void screen_choice_and_removal() {
        const QRect left(0, 0, 800, 800), right(800, 0, 1024, 768);
        set_screens({left, right});
        QCOMPARE(QGuiApplication::screens().size(), 2);
        AppFixture a;
        a->setScreen(QGuiApplication::screens().value(0));
        a->setGeometry(20, 20, 700, 700);
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
        QPointer<SceneWindow> w = a->_open_scene();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QCOMPARE(w->screen()->geometry(), right);
        QTRY_COMPARE(w->geometry(), right);
        QVERIFY(w->isFullScreen());

        set_screens({left});
        QVERIFY(w);
        QTRY_COMPARE(w->screen()->geometry(), left);
        QTRY_COMPARE(w->geometry(), left);
        QVERIFY(w->isVisible());
        QVERIFY(w->isFullScreen());
        w->_tick();
        QCOMPARE(w->bar->width(), 800);

        // The projector back: the stage goes to it again.
        set_screens({left, right});
        QTRY_COMPARE(w->screen()->geometry(), right);
        QTRY_COMPARE(w->geometry(), right);
    }
};

DJ_TEST_MAIN(TestScene)
#include "test_scene.moc"
