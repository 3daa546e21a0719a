#include "support/test_env.h"

#include "playback/playback_support.h"
#include "audio/audio_test_support.h"
#include "core/theme.h"

#include "ui/hotkeys.h"
#include "ui/input_grab.h"
#include "ui/notes_window.h"
#include "ui/track_list_model.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>

using namespace dj;
using namespace dj::test;

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// What the window shows and holds, before and after a key: enough to name the one
// operation a key ran, without asking the code which one it called.
struct Seen {
    bool active = false, paused = false, fading = false;
    int current = -1;
    std::optional<QString> loaded;
    double volume = 0.0;
    int scene_opened = 0;
    size_t cue_files = 0;
    QString status;
};

Seen seen(DJApp &app, int scene_opened) {
    Seen s;
    s.active = app.engine->is_active();
    s.paused = app.engine->is_paused();
    s.fading = app._fading;
    s.current = app.current_idx;
    s.loaded = app.loaded_path;
    s.volume = app.vol_value();
    s.scene_opened = scene_opened;
    s.cue_files = app._cues.size();
    s.status = app.lbl_status->text();
    return s;
}

// The operation that ran between two looks, by its effect.
QString what_ran(const DJApp &app, const Seen &a, const Seen &b) {
    QStringList ran;
    if (b.scene_opened != a.scene_opened) ran << "scene";
    if (b.cue_files != a.cue_files) ran << "cue";
    if (b.volume > a.volume) ran << "vol+";
    if (b.volume < a.volume) ran << "vol-";
    if (b.fading && !a.fading) ran << "fade";
    if (a.active && !a.paused && b.active && b.paused) ran << "pause";
    if (b.active && !b.paused && (!a.active || a.paused)) ran << "play";
    if (a.active && !b.active && b.status == T("stopped")) ran << "stop";
    if (b.status == T("loaded") && (b.current != a.current || b.loaded != a.loaded))
        ran << QStringLiteral("load %1").arg(b.current);
    Q_UNUSED(app);
    return ran.isEmpty() ? QStringLiteral("nothing") : ran.join(' ');
}

// A press and release as the keyboard sends them: a letter types its lower or (with
// Shift) upper case, a digit or the space bar types itself, other keys type nothing.
void press(QWidget *w, int key, Qt::KeyboardModifiers mods) {
    QString text;
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c = QChar('a' + (key - Qt::Key_A));
        text = (mods & Qt::ShiftModifier) ? c.toUpper() : c;
    } else if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space) {
        text = QChar(key);
    }
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(key), text, mods);
}

}  // namespace

class TestHotkeys : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The names the configuration may hold, and what each stands for.
    void key_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");  // 0: refused
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        using M = Qt::KeyboardModifiers;
        // clang-format off
        QTest::newRow("space")        << "space"        << int(Qt::Key_Space)     << M();
        QTest::newRow("f")            << "f"            << int(Qt::Key_F)         << M();
        QTest::newRow("F is Shift+f") << "F"            << int(Qt::Key_F)         << M(Qt::ShiftModifier);
        QTest::newRow("Shift-f is F") << "Shift-f"      << int(Qt::Key_F)         << M(Qt::ShiftModifier);
        QTest::newRow("Right")        << "Right"        << int(Qt::Key_Right)     << M();
        QTest::newRow("F11")          << "F11"          << int(Qt::Key_F11)       << M();
        QTest::newRow("F24")          << "F24"          << int(Qt::Key_F24)       << M();
        QTest::newRow("Prior")        << "Prior"        << int(Qt::Key_PageUp)    << M();
        QTest::newRow("Next")         << "Next"         << int(Qt::Key_PageDown)  << M();
        QTest::newRow("Return")       << "Return"       << int(Qt::Key_Return)    << M();
        QTest::newRow("Escape")       << "Escape"       << int(Qt::Key_Escape)    << M();
        QTest::newRow("BackSpace")    << "BackSpace"    << int(Qt::Key_Backspace) << M();
        QTest::newRow("KP_Add")       << "KP_Add"       << int(Qt::Key_Plus)      << M(Qt::KeypadModifier);
        QTest::newRow("comma")        << "comma"        << int(Qt::Key_Comma)     << M();
        QTest::newRow("digit")        << "7"            << int(Qt::Key_7)         << M();
        QTest::newRow("Control-f")    << "Control-f"    << int(Qt::Key_F)         << M(Qt::ControlModifier);
        QTest::newRow("Alt-F4")       << "Alt-F4"       << int(Qt::Key_F4)        << M(Qt::AltModifier);
        QTest::newRow("Shift-Right")  << "Shift-Right"  << int(Qt::Key_Right)     << M(Qt::ShiftModifier);
        QTest::newRow("Control-Alt-x")<< "Control-Alt-x"<< int(Qt::Key_X)         << M(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("empty")        << ""             << 0 << M();
        QTest::newRow("blank")        << "  "           << 0 << M();
        QTest::newRow("unknown")      << "Foo"          << 0 << M();
        QTest::newRow("wrong case")   << "RIGHT"        << 0 << M();
        QTest::newRow("F25")          << "F25"          << 0 << M();
        QTest::newRow("F0")           << "F0"           << 0 << M();
        QTest::newRow("modifier")     << "Shift_L"      << 0 << M();
        QTest::newRow("prefix only")  << "Control-"     << 0 << M();
        QTest::newRow("two letters")  << "ab"           << 0 << M();
        // clang-format on
    }
    void key_names() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        const auto parsed = parse_key_name(name);
        if (key == 0) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QVERIFY(!std::get<QString>(parsed).isEmpty());
            return;
        }
        QVERIFY(std::holds_alternative<KeyChord>(parsed));
        QCOMPARE(std::get<KeyChord>(parsed).key, key);
        QCOMPARE(std::get<KeyChord>(parsed).mods, mods);
    }

    // Real key presses on the focused widget of a shown window, against the operations
    // they run. Track 0 of "FFFDD" plays at the start unless `start` says otherwise.
    void keys_data() {
        QTest::addColumn<QString>("config");  // JSON overrides of the hotkey settings
        QTest::addColumn<QString>("start");   // playing, paused or idle
        QTest::addColumn<QString>("focus");   // window, search, tree, spin
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("ran");
        using M = Qt::KeyboardModifiers;
        const M none;
        const M shift(Qt::ShiftModifier);
        // clang-format off
        QTest::newRow("space pauses")            << "{}" << "playing" << "window" << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("space plays when idle")   << "{}" << "idle"    << "window" << int(Qt::Key_Space) << none << "play";
        QTest::newRow("f fades")                 << "{}" << "playing" << "window" << int(Qt::Key_F)     << none << "fade";
        QTest::newRow("f idle does nothing")     << "{}" << "idle"    << "window" << int(Qt::Key_F)     << none << "nothing";
        QTest::newRow("s stops")                 << "{}" << "playing" << "window" << int(Qt::Key_S)     << none << "stop";
        QTest::newRow("Right loads the next")    << "{}" << "playing" << "window" << int(Qt::Key_Right) << none << "load 1";
        QTest::newRow("Left loads the previous") << "{}" << "playing" << "window" << int(Qt::Key_Left)  << none << "load 2";
        QTest::newRow("Up raises the volume")    << "{}" << "playing" << "window" << int(Qt::Key_Up)    << none << "vol+";
        QTest::newRow("Down lowers it")          << "{}" << "playing" << "window" << int(Qt::Key_Down)  << none << "vol-";
        QTest::newRow("F11 opens the scene")     << "{}" << "playing" << "window" << int(Qt::Key_F11)   << none << "scene";
        QTest::newRow("c sets cue 1")            << "{}" << "playing" << "window" << int(Qt::Key_C)     << none << "cue";
        QTest::newRow("3 loads the third file")  << "{}" << "playing" << "window" << int(Qt::Key_3)     << none << "load 2";
        QTest::newRow("4 with three files")      << "{}" << "playing" << "window" << int(Qt::Key_4)     << none << "nothing";
        QTest::newRow("digit typed with Shift")  << "{}" << "playing" << "window" << int(Qt::Key_3)     << shift << "load 2";
        QTest::newRow("F is not f")              << "{}" << "playing" << "window" << int(Qt::Key_F)     << shift << "nothing";
        QTest::newRow("Caps Lock f is F")        << R"({"hotkey_fade":"F"})" << "playing" << "caps" << int(Qt::Key_F) << none << "fade";
        QTest::newRow("Control-f is not f")      << "{}" << "playing" << "window" << int(Qt::Key_F)     << M(Qt::ControlModifier) << "nothing";
        QTest::newRow("Alt-s is not s")          << "{}" << "playing" << "window" << int(Qt::Key_S)     << M(Qt::AltModifier) << "nothing";
        QTest::newRow("media play/pause")        << "{}" << "playing" << "window" << int(Qt::Key_MediaTogglePlayPause) << none << "pause";
        QTest::newRow("media stop")              << "{}" << "playing" << "window" << int(Qt::Key_MediaStop) << none << "stop";
        QTest::newRow("media next")              << "{}" << "playing" << "window" << int(Qt::Key_MediaNext) << none << "load 1";

        QTest::newRow("p replaces space: p")     << R"({"hotkey_play":"p"})" << "playing" << "window" << int(Qt::Key_P) << none << "pause";
        QTest::newRow("p replaces space: space") << R"({"hotkey_play":"p"})" << "playing" << "window" << int(Qt::Key_Space) << none << "nothing";
        QTest::newRow("fade and stop on s: s")   << R"({"hotkey_fade":"s","hotkey_stop":"s"})" << "playing" << "window" << int(Qt::Key_S) << none << "stop";
        QTest::newRow("fade and stop on s: f")   << R"({"hotkey_fade":"s","hotkey_stop":"s"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";
        QTest::newRow("empty next: Right")       << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("empty next: Left")        << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Left)  << none << "nothing";
        QTest::newRow("empty next: Up")          << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("empty next: Down")        << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Down)  << none << "nothing";
        QTest::newRow("empty next: F11")         << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_F11)   << none << "nothing";
        QTest::newRow("empty next: c")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_C)     << none << "nothing";
        QTest::newRow("empty next: space")       << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("empty next: f")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_F)     << none << "fade";
        QTest::newRow("empty next: s")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_S)     << none << "stop";
        QTest::newRow("empty next: digits")      << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_2)     << none << "load 1";
        QTest::newRow("modifier alone: F11")     << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_F11) << none << "nothing";
        QTest::newRow("modifier alone: c")       << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_C) << none << "nothing";
        QTest::newRow("modifier alone: Down")    << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_Down) << none << "vol-";
        QTest::newRow("unknown up: Right")       << R"({"hotkey_vol_up":"Foo"})" << "playing" << "window" << int(Qt::Key_Right) << none << "load 1";
        QTest::newRow("unknown up: Up")          << R"({"hotkey_vol_up":"Foo"})" << "playing" << "window" << int(Qt::Key_Up) << none << "nothing";
        QTest::newRow("number is the default")   << R"({"hotkey_play":5})" << "playing" << "window" << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("null is the default")     << R"({"hotkey_stop":null})" << "playing" << "window" << int(Qt::Key_S) << none << "stop";
        QTest::newRow("Control-f: with Control") << R"({"hotkey_fade":"Control-f"})" << "playing" << "window" << int(Qt::Key_F) << M(Qt::ControlModifier) << "fade";
        QTest::newRow("Control-f: plain f")      << R"({"hotkey_fade":"Control-f"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";
        QTest::newRow("Shift-Right: with Shift") << R"({"hotkey_next":"Shift-Right"})" << "playing" << "window" << int(Qt::Key_Right) << shift << "load 1";
        QTest::newRow("Shift-Right: plain")      << R"({"hotkey_next":"Shift-Right"})" << "playing" << "window" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("F: with Shift")           << R"({"hotkey_fade":"F"})" << "playing" << "window" << int(Qt::Key_F) << shift << "fade";
        QTest::newRow("F: plain f")              << R"({"hotkey_fade":"F"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";

        QTest::newRow("search field: s is typed")     << "{}" << "playing" << "search" << int(Qt::Key_S)     << none << "nothing";
        QTest::newRow("search field: space is typed") << "{}" << "playing" << "search" << int(Qt::Key_Space) << none << "nothing";
        QTest::newRow("search field: Up stays")       << "{}" << "playing" << "search" << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("search field: 3 is typed")     << "{}" << "playing" << "search" << int(Qt::Key_3)     << none << "nothing";
        QTest::newRow("search field: F11 acts")       << "{}" << "playing" << "search" << int(Qt::Key_F11)   << none << "scene";
        QTest::newRow("search field: media key acts") << "{}" << "playing" << "search" << int(Qt::Key_MediaStop) << none << "stop";
        QTest::newRow("minutes box: 3 is typed")      << "{}" << "playing" << "spin"   << int(Qt::Key_3)     << none << "nothing";
        QTest::newRow("minutes box: Down stays")      << "{}" << "playing" << "spin"   << int(Qt::Key_Down)  << none << "nothing";
        QTest::newRow("track list: Up moves the row") << "{}" << "playing" << "tree"   << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("track list: Down moves it")    << "{}" << "playing" << "tree"   << int(Qt::Key_Down)  << none << "nothing";
        QTest::newRow("track list: space acts")       << "{}" << "playing" << "tree"   << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("track list: Right acts")       << "{}" << "playing" << "tree"   << int(Qt::Key_Right) << none << "load 1";
        // A drop-down keeps its arrows and, once a choice is made, hands the keys back to the list.
        QTest::newRow("category filter: Down picks")  << "{}" << "playing" << "combo"  << int(Qt::Key_Down)  << none << "nothing";
        QTest::newRow("category filter: Up picks")    << "{}" << "playing" << "combo"  << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("category filter: space acts")  << "{}" << "playing" << "combo"  << int(Qt::Key_Space) << none << "pause";
        // A slider reached by Tab moves by its own arrows, never loads a track.
        QTest::newRow("fade slider: Left moves it")   << "{}" << "playing" << "slider" << int(Qt::Key_Left)  << none << "nothing";
        QTest::newRow("fade slider: Right moves it")  << "{}" << "playing" << "slider" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("fade slider: Up moves it")     << "{}" << "playing" << "slider" << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("fade slider: s acts")          << "{}" << "playing" << "slider" << int(Qt::Key_S)     << none << "stop";
        QTest::newRow("volume slider: Left, its step") << "{}" << "playing" << "volume" << int(Qt::Key_Left) << none << "vol-";
        QTest::newRow("volume slider: Right, its step") << "{}" << "playing" << "volume" << int(Qt::Key_Right) << none << "vol+";
        // clang-format on
    }
    void keys() {
        QFETCH(QString, config);
        QFETCH(QString, start);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, ran);

        AppFixture a(make_list("FFFDD", dir.path(), 30.0), Json::parse(config.toStdString()));
        int scene_opened = 0;
        a->on_open_scene = [&] { ++scene_opened; };
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        if (start != "idle") {
            a->current_idx = 0;
            a->_play();
            QVERIFY(a->engine->is_active());
            if (start == "paused") a->_pause();
        }
        QWidget *target = a.app.get();
        if (focus == "caps") {  // the key types its upper case without Shift
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key), QString("F"), mods);
            QCOMPARE(a->_fading, true);
            return;
        }
        if (focus == "search") target = a->_search_var;
        if (focus == "tree") target = a->tree;
        if (focus == "spin") target = a->e_min;
        if (focus == "combo") target = a->_cat_filter;
        if (focus == "slider") target = a->fade_dur_var;
        if (focus == "volume") target = a->vol_var;
        if (focus == "combo") a->_cat_filter->setCurrentIndex(2);
        target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus == "window" ? QApplication::focusWidget() : target);
        if (focus == "tree")
            a->tree->setCurrentIndex(a->tree_model->index(1, 0));
        const QModelIndex row_before = a->tree->currentIndex();
        const int spin_before = a->e_min->value();
        const double fade_len_before = a->fade_dur_value(), vol_before = a->vol_value();

        const Seen before = seen(*a, scene_opened);
        press(QApplication::focusWidget() ? QApplication::focusWidget() : target, key, mods);
        QCOMPARE(what_ran(*a, before, seen(*a, scene_opened)), ran);

        // What the field or the list did with the key it kept.
        if (focus == "search" && key == Qt::Key_S) QCOMPARE(a->_search_var->text(), QString("s"));
        if (focus == "search" && key == Qt::Key_Space) QCOMPARE(a->_search_var->text(), QString(" "));
        if (focus == "spin" && key == Qt::Key_3) QVERIFY(a->e_min->cleanText().contains(QChar('3')));
        if (focus == "spin" && key == Qt::Key_Down) QCOMPARE(a->e_min->value(), spin_before);  // at 0 already
        if (focus == "tree" && key == Qt::Key_Up) QCOMPARE(a->tree->currentIndex().row(), row_before.row() - 1);
        if (focus == "tree" && key == Qt::Key_Down) QCOMPARE(a->tree->currentIndex().row(), row_before.row() + 1);
        if (focus == "combo" && key != Qt::Key_Space) {
            QCOMPARE(a->_cat_filter->currentIndex(), key == Qt::Key_Down ? 3 : 1);  // a category was picked
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a->tree));
        }
        if (focus == "slider" && key == Qt::Key_Left) QCOMPARE(a->fade_dur_value(), fade_len_before - 0.5);
        if (focus == "slider" && (key == Qt::Key_Right || key == Qt::Key_Up))
            QCOMPARE(a->fade_dur_value(), fade_len_before + 0.5);
        if (focus == "volume") QVERIFY(std::abs(std::abs(a->vol_value() - vol_before) - 0.01) < 1e-9);
    }

    // A slider shows an outline while it has the keyboard, and the outline moves nothing.
    void focused_slider_shows_an_outline() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        QWidget *slider = a->fade_dur_var;
        QCOMPARE(slider->focusPolicy(), Qt::TabFocus);
        const QRect before = slider->geometry();
        const auto corner = [&] { return slider->grab().toImage().pixelColor(0, slider->height() / 2).name(); };
        QVERIFY(corner() != QColor(C("ACCENT2")).name());
        slider->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(slider->hasFocus());
        QCOMPARE(corner(), QColor(C("ACCENT2")).name());
        QCOMPARE(slider->geometry(), before);
        a->tree->setFocus();
        QTRY_VERIFY(!slider->hasFocus());
        QVERIFY(corner() != QColor(C("ACCENT2")).name());
    }

    // Right after start the keyboard drives the player: no text field holds the focus.
    void start_focus() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(!is_text_field(focus));
        press(focus ? focus : a.app.get(), Qt::Key_Space, {});
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
    }

    // While the notes window holds the input grab, its own keys stay its own: the space
    // bar on its save button does not pause the music. Once it is gone the keys act again.
    void notes_window_keeps_its_keys() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        QPointer<TrackNotesWindow> w = a->_edit_notes(1);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(InputGrab::any_active());
        w->e_bpm->setFocus();
        press(w->e_bpm, Qt::Key_S, {});
        press(w->btn_save, Qt::Key_Up, {});
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
        QCOMPARE(a->lbl_vol->text(), QString("85 %"));
        w->close();
        QTRY_VERIFY(!InputGrab::any_active());
        press(a.app.get(), Qt::Key_Space, {});
        QVERIFY(a->engine->is_paused());
    }

    // A held play key toggles once; a held volume key keeps stepping.
    void held_keys() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        a->set_vol_value(0.5);
        const auto press = [&](Qt::Key key, bool repeat) {
            QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
            QApplication::sendEvent(a.app.get(), &e);
        };
        press(Qt::Key_Space, false);
        QVERIFY(a->engine->is_paused());
        press(Qt::Key_Space, true);
        press(Qt::Key_Space, true);
        QVERIFY(a->engine->is_paused());
        press(Qt::Key_Up, false);
        press(Qt::Key_Up, true);
        QCOMPARE(a->lbl_vol->text(), QString("70 %"));
    }

    // A name the binder refuses is reported once, and binding again from a mended
    // record brings every key back.
    void refused_name_is_reported() {
        AppFixture a(make_list("FF", dir.path(), 30.0), Json{{"hotkey_next", "Nope"}});
        StdoutCapture out(dir.filePath("hk.txt"));
        a->_bind_hotkeys();
        const QString said = out.text();
        QCOMPARE(said.count("[HK] "), 1);
        QVERIFY2(said.startsWith("[HK] ") && said.contains("Nope"), qPrintable(said));

        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->set_vol_value(0.5);
        press(a.app.get(), Qt::Key_Up, {});
        QCOMPARE(a->vol_value(), 0.5);
        a->cfg["hotkey_next"] = "Right";
        a->_bind_hotkeys();
        press(a.app.get(), Qt::Key_Up, {});
        QCOMPARE(a->lbl_vol->text(), QString("60 %"));
    }

    // The volume keys and the slider: clamped, shown, given to the engine and written
    // to the configuration file at once.
    void volume_data() {
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("how");  // up, down or slider (set to `to`)
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("full stays full")   << 1.0  << "up"     << 1.0  << "100 %";
        QTest::newRow("silent stays")      << 0.0  << "down"   << 0.0  << "0 %";
        QTest::newRow("0.8 up shows 90")   << 0.8  << "up"     << 0.9  << "90 %";
        QTest::newRow("0.95 up clamps")    << 0.95 << "up"     << 1.0  << "100 %";
        QTest::newRow("exact step down")   << 0.33 << "down"   << 0.23 << "23 %";
        QTest::newRow("slider to 0.42")    << 0.85 << "slider" << 0.42 << "42 %";
        // clang-format on
    }
    void volume() {
        QFETCH(double, from);
        QFETCH(QString, how);
        QFETCH(double, to);
        QFETCH(QString, label);
        AppFixture a(make_list("F", dir.path(), 30.0));
        a->current_idx = 0;
        a->_play();
        a->set_vol_value(from);
        a->_on_vol();
        if (how == "up") a->_vol_step(0.1);
        if (how == "down") a->_vol_step(-0.1);
        if (how == "slider") {
            auto *s = qobject_cast<StepSlider *>(a->vol_var);
            s->setValue(int(std::lround(to * 100)));  // what a drag does
        }
        QVERIFY(std::abs(a->vol_value() - to) < 1e-9);
        QCOMPARE(a->lbl_vol->text(), label);
        QVERIFY(std::abs(a->engine->volume() - to) < 1e-9);
        QCOMPARE(Mix_VolumeMusic(-1), int(std::lround(to * MIX_MAX_VOLUME)));
        const Config stored = load_config();
        QVERIFY(std::abs(stored["volume"].get<double>() - to) < 1e-9);
    }

    // During a fade-in the new volume becomes the ramp's target; the mixer does not jump.
    void volume_during_fade_in() {
        AppFixture a(make_list("F", dir.path(), 30.0), Json{{"fade_in_duration", 20.0}});
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->_fade_in_active);
        a->set_vol_value(1.0);
        a->_on_vol();
        QVERIFY2(Mix_VolumeMusic(-1) < MIX_MAX_VOLUME / 4, qPrintable(QString::number(Mix_VolumeMusic(-1))));
        QCOMPARE(a->engine->volume(), 1.0);
    }
};

DJ_TEST_MAIN(TestHotkeys)
#include "test_hotkeys.moc"
