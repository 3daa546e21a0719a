/*
 * Checks the player's keyboard shortcuts, from parsing a configured key name up to key events sent
 * to shown windows. A test that needs the player builds an AppFixture on a generated track list,
 * brings it into a known state, sends a key and compares two seen() snapshots through what_ran(),
 * which turns the difference into a word such as "pause" or "load 1". The data tables state that
 * word per row, so a new case is usually just a new row. Order matters: the window must be active
 * and the focus settled before the first snapshot, and the snapshot comes before the key. The last
 * tests check the volume itself, down to the mixer and the stored configuration.
 */
#include "support/test_env.h"

#include "audio/audio_test_support.h"
#include "core/theme.h"
#include "support/app_support.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/history_window.h"
#include "ui/hotkeys.h"
#include "ui/input_grab.h"
#include "ui/notes_window.h"
#include "ui/preflight_window.h"
#include "ui/scene_window.h"
#include "ui/settings_window.h"
#include "ui/themed_button.h"
#include "ui/track_list_model.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFile>
#include <QScopeGuard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

using namespace dj;
using namespace dj::test;

// QTest::addColumn and QFETCH carry a column's value by its metatype, so the modifiers need this
// declaration. It has to stand at global scope and ahead of the first table that uses the type.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// What the window shows and holds, before and after a key: enough to name the one
// operation a key ran, without asking the code which one it called.
struct Seen {
    // active and paused come from the engine, fading from the app. A paused track still counts as
    // active, and that is how what_ran tells a pause from a stop.
    bool active = false, paused = false, fading = false;
    int current = -1;
    // Compared along with current, so a load that leaves the index alone but changes the path
    // still shows.
    std::optional<QString> loaded;
    double volume = 0.0;
    // Counted by the test itself through the on_open_scene hook, not read from the app. A test
    // that installs no hook passes a constant 0 and can never see "scene".
    int scene_opened = 0;
    // Just the number of entries, so a change inside an entry that already exists would not be
    // noticed.
    size_t cue_files = 0;
    QString status;
};

// Copies values out of the app, so an earlier snapshot stays as it was while the app moves on. The
// status is the translated label text and what_ran compares it with T(), so the language must not
// change between the snapshot and that comparison.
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
    // The words are collected in the fixed order of these conditions and joined by a space. An
    // expected value of one word therefore also asserts that none of the other effects took place.
    QStringList ran;
    if (b.scene_opened != a.scene_opened) ran << "scene";
    if (b.cue_files != a.cue_files) ran << "cue";
    // The volumes are compared without a tolerance: both are readings of the same control, so an
    // untouched volume gives equal numbers and the smallest step shows.
    if (b.volume > a.volume) ran << "vol+";
    if (b.volume < a.volume) ran << "vol-";
    // Reports the start of a fade. One already running in the first snapshot gives no word.
    if (b.fading && !a.fading) ran << "fade";
    // A pause needs the track active in both snapshots and running in the first, so a key that
    // leaves an already paused track paused reads as "nothing".
    if (a.active && !a.paused && b.active && b.paused) ran << "pause";
    // Covers a start from idle as well as a resume from pause; the two are not told apart here.
    if (b.active && !b.paused && (!a.active || a.paused)) ran << "play";
    // An engine that merely went idle is not enough, the status must read as stopped too. This
    // keeps a load that also ends the playback from being named as a stop, because the status then
    // reads as loaded.
    if (a.active && !b.active && b.status == T("stopped")) ran << "stop";
    // The index in the word counts from zero, so the digit key 3 is expected as "load 2". The
    // status must read as loaded as well, so a bare change of index is not taken for a load.
    if (b.status == T("loaded") && (b.current != a.current || b.loaded != a.loaded))
        ran << QStringLiteral("load %1").arg(b.current);
    Q_UNUSED(app);
    return ran.isEmpty() ? QStringLiteral("nothing") : ran.join(' ');
}

// A press and release as the keyboard sends them: a letter types its lower or (with
// Shift) upper case, a digit or the space bar types itself, other keys type nothing.
void press(QWidget *w, int key, Qt::KeyboardModifiers mods) {
    // The text has to be worked out because a Qt text field inserts the text of a key event, not
    // its key code. Without it a letter would reach a hotkey but type nothing into a field.
    QString text;
    // With Control or Alt held a letter types nothing, so the text stays empty and the chord is
    // known by its key and modifiers alone.
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        // Qt's letter keys have the codes of the upper-case letters, in order. Key_S lies 18 after
        // Key_A, and 'a' + 18 is 's'.
        const QChar c = QChar('a' + (key - Qt::Key_A));
        text = (mods & Qt::ShiftModifier) ? c.toUpper() : c;
    } else if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space) {
        // The codes of the digit keys and of the space bar are those of their characters, so Key_3
        // types "3". Shift changes nothing here: a shifted digit still types itself, as on layouts
        // where the digit row needs Shift.
        text = QChar(key);
    }
    // The events go straight to w, wherever the focus is. A caller that wants the path of a real
    // key has to pass the focused widget.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(key), text, mods);
}

}  // namespace

// QTest calls the private slots in turn and runs a test once for each row of the slot with the
// same name and _data added. The temporary directory is the one member the tests share; the player
// is built anew inside each test that needs it, so no playing state or focus carries over from row
// to row.
class TestHotkeys : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // When initTestCase fails, QTest runs none of the tests, so a directory that could not be
    // created gives one clear failure here.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // The names the configuration may hold, and what each stands for.
    void key_names_data() {
        // The names are spelled like X keysyms, with optional prefixes such as Control-. They are
        // what a user writes by hand into the configuration, so the refused spellings matter as
        // much as the accepted ones.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");  // 0: refused
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        using M = Qt::KeyboardModifiers;
        // clang-format off
        QTest::newRow("space")        << "space"        << int(Qt::Key_Space)     << M();
        QTest::newRow("f")            << "f"            << int(Qt::Key_F)         << M();
        // Qt has one key code for both cases of a letter, so the case goes into the Shift
        // modifier. "F" and "Shift-f" give the same chord, which lets check_hotkeys see them as
        // one key.
        QTest::newRow("F is Shift+f") << "F"            << int(Qt::Key_F)         << M(Qt::ShiftModifier);
        QTest::newRow("Shift-f is F") << "Shift-f"      << int(Qt::Key_F)         << M(Qt::ShiftModifier);
        QTest::newRow("Right")        << "Right"        << int(Qt::Key_Right)     << M();
        QTest::newRow("F11")          << "F11"          << int(Qt::Key_F11)       << M();
        QTest::newRow("F24")          << "F24"          << int(Qt::Key_F24)       << M();
        // Prior and Next are the keysym names of Page Up and Page Down; Next has nothing to do
        // with the next track.
        QTest::newRow("Prior")        << "Prior"        << int(Qt::Key_PageUp)    << M();
        QTest::newRow("Next")         << "Next"         << int(Qt::Key_PageDown)  << M();
        QTest::newRow("Return")       << "Return"       << int(Qt::Key_Return)    << M();
        QTest::newRow("Escape")       << "Escape"       << int(Qt::Key_Escape)    << M();
        QTest::newRow("BackSpace")    << "BackSpace"    << int(Qt::Key_Backspace) << M();
        // The keypad plus has the same key code as the plus of the main block. The keypad modifier
        // is all that keeps them apart, so it must survive the parsing.
        QTest::newRow("KP_Add")       << "KP_Add"       << int(Qt::Key_Plus)      << M(Qt::KeypadModifier);
        QTest::newRow("comma")        << "comma"        << int(Qt::Key_Comma)     << M();
        // A digit is a valid name for the parser. It is check_hotkeys that refuses it for a row,
        // because the digits already load tracks.
        QTest::newRow("digit")        << "7"            << int(Qt::Key_7)         << M();
        QTest::newRow("Control-f")    << "Control-f"    << int(Qt::Key_F)         << M(Qt::ControlModifier);
        QTest::newRow("Alt-F4")       << "Alt-F4"       << int(Qt::Key_F4)        << M(Qt::AltModifier);
        QTest::newRow("Shift-Right")  << "Shift-Right"  << int(Qt::Key_Right)     << M(Qt::ShiftModifier);
        QTest::newRow("Control-Alt-x")<< "Control-Alt-x"<< int(Qt::Key_X)         << M(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("empty")        << ""             << 0 << M();
        QTest::newRow("blank")        << "  "           << 0 << M();
        QTest::newRow("unknown")      << "Foo"          << 0 << M();
        // Names longer than one letter have one valid spelling of upper and lower case. "RIGHT" is
        // refused here, and key_name_in_other_case is what offers "Right" for it.
        QTest::newRow("wrong case")   << "RIGHT"        << 0 << M();
        // F25 and F0 lie just outside the function keys accepted; F24, tested above, is the last
        // one in range.
        QTest::newRow("F25")          << "F25"          << 0 << M();
        QTest::newRow("F0")           << "F0"           << 0 << M();
        // A modifier pressed alone is no shortcut, although its keysym name is a real one.
        QTest::newRow("modifier")     << "Shift_L"      << 0 << M();
        QTest::newRow("prefix only")  << "Control-"     << 0 << M();
        QTest::newRow("two letters")  << "ab"           << 0 << M();
        QTest::newRow("eacute")       << "eacute"       << int(Qt::Key_Eacute)    << M();
        // An accented letter follows the rule for plain letters: one key code, with the capital
        // expressed as Shift.
        QTest::newRow("Eacute")       << "Eacute"       << int(Qt::Key_Eacute)    << M(Qt::ShiftModifier);
        QTest::newRow("egrave")       << "egrave"       << int(Qt::Key_Egrave)    << M();
        QTest::newRow("agrave")       << "agrave"       << int(Qt::Key_Agrave)    << M();
        QTest::newRow("ccedilla")     << "ccedilla"     << int(Qt::Key_Ccedilla)  << M();
        QTest::newRow("ugrave")       << "ugrave"       << int(Qt::Key_Ugrave)    << M();
        QTest::newRow("udiaeresis")   << "udiaeresis"   << int(Qt::Key_Udiaeresis) << M();
        QTest::newRow("odiaeresis")   << "odiaeresis"   << int(Qt::Key_Odiaeresis) << M();
        QTest::newRow("adiaeresis")   << "adiaeresis"   << int(Qt::Key_Adiaeresis) << M();
        QTest::newRow("Udiaeresis")   << "Udiaeresis"   << int(Qt::Key_Udiaeresis) << M(Qt::ShiftModifier);
        QTest::newRow("ssharp")       << "ssharp"       << int(Qt::Key_ssharp)    << M();
        QTest::newRow("section")      << "section"      << int(Qt::Key_section)   << M();
        QTest::newRow("twosuperior")  << "twosuperior"  << int(Qt::Key_twosuperior) << M();
        QTest::newRow("dead_circumflex") << "dead_circumflex" << int(Qt::Key_Dead_Circumflex) << M();
        QTest::newRow("KP_Home")      << "KP_Home"      << int(Qt::Key_Home)      << M(Qt::KeypadModifier);
        QTest::newRow("KP_Page_Up")   << "KP_Page_Up"   << int(Qt::Key_PageUp)    << M(Qt::KeypadModifier);
        // Begin is the middle key of the keypad with Num Lock off, which Qt reports as Key_Clear.
        QTest::newRow("KP_Begin")     << "KP_Begin"     << int(Qt::Key_Clear)     << M(Qt::KeypadModifier);
        QTest::newRow("KP_Equal")     << "KP_Equal"     << int(Qt::Key_Equal)     << M(Qt::KeypadModifier);
        QTest::newRow("Space")        << "Space"        << 0 << M();
        QTest::newRow("Eacute wrong") << "EACUTE"       << 0 << M();
        // clang-format on
    }
    void key_names() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        const auto parsed = parse_key_name(name);
        // The parser answers with a variant: a chord, or a text that says why the name was
        // refused. A key of 0 in the table stands for a refusal, and the text must not be empty
        // because it is what the user gets to read.
        if (key == 0) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QVERIFY(!std::get<QString>(parsed).isEmpty());
            return;
        }
        QVERIFY(std::holds_alternative<KeyChord>(parsed));
        QCOMPARE(std::get<KeyChord>(parsed).key, key);
        QCOMPARE(std::get<KeyChord>(parsed).mods, mods);
    }

    // A key pressed in a shortcut field gives the name read back as that key; names
    // nearly right are answered with the right one.
    void names_of_keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::addColumn<QString>("name");
        using M = Qt::KeyboardModifiers;
        // clang-format off
        QTest::newRow("space")      << int(Qt::Key_Space)     << M()                      << "space";
        QTest::newRow("s")          << int(Qt::Key_S)         << M()                      << "s";
        QTest::newRow("S")          << int(Qt::Key_S)         << M(Qt::ShiftModifier)     << "S";
        QTest::newRow("Right")      << int(Qt::Key_Right)     << M()                      << "Right";
        QTest::newRow("Shift-Right")<< int(Qt::Key_Right)     << M(Qt::ShiftModifier)     << "Shift-Right";
        QTest::newRow("F11")        << int(Qt::Key_F11)       << M()                      << "F11";
        QTest::newRow("Control-f")  << int(Qt::Key_F)         << M(Qt::ControlModifier)   << "Control-f";
        // The Shift is dropped from the name here since it only served to type the plus.
        // Shift-Right above keeps its prefix, because an arrow types no character that could carry
        // the Shift.
        QTest::newRow("plus typed with Shift") << int(Qt::Key_Plus) << M(Qt::ShiftModifier) << "plus";
        QTest::newRow("keypad plus")<< int(Qt::Key_Plus)      << M(Qt::KeypadModifier)    << "KP_Add";
        QTest::newRow("keypad 5")   << int(Qt::Key_5)         << M(Qt::KeypadModifier)    << "KP_5";
        QTest::newRow("keypad Home")<< int(Qt::Key_Home)      << M(Qt::KeypadModifier)    << "KP_Home";
        QTest::newRow("é")          << int(Qt::Key_Eacute)    << M()                      << "eacute";
        QTest::newRow("É")          << int(Qt::Key_Eacute)    << M(Qt::ShiftModifier)     << "Eacute";
        QTest::newRow("ß")          << int(Qt::Key_ssharp)    << M()                      << "ssharp";
        QTest::newRow("7")          << int(Qt::Key_7)         << M()                      << "7";
        // clang-format on
    }
    void names_of_keys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, mods);
        QFETCH(QString, name);
        // Both directions are checked in one go: the chord must give this name, and the name must
        // parse again, so what a shortcut field writes can be read back from the configuration.
        QCOMPARE(key_name_of(KeyChord{key, mods}), name);
        const auto back = parse_key_name(name);
        QVERIFY(std::holds_alternative<KeyChord>(back));
        // Just the key is compared on the way back. For the plus typed with Shift the name no
        // longer holds the Shift, so the modifiers need not survive the round trip.
        QCOMPARE(std::get<KeyChord>(back).key, key);
    }
    void other_case_data() {
        QTest::addColumn<QString>("typed");
        // An empty string means there is nothing to suggest.
        QTest::addColumn<QString>("meant");
        QTest::newRow("Space") << "Space" << "space";
        QTest::newRow("right") << "right" << "Right";
        QTest::newRow("f11") << "f11" << "F11";
        QTest::newRow("Control-RIGHT") << "Control-RIGHT" << "Control-Right";
        // No suggestion is due for a name that is valid as it stands: "Eacute" and "S" mean the
        // shifted letter, and turning them into lower case would silently change the key.
        QTest::newRow("Eacute is a key") << "Eacute" << "";
        // Two letters swapped are not a matter of case, so this gets no suggestion either.
        QTest::newRow("Rigth") << "Rigth" << "";
        QTest::newRow("one letter") << "S" << "";
    }
    void other_case() {
        QFETCH(QString, typed);
        QFETCH(QString, meant);
        QCOMPARE(key_name_in_other_case(typed), meant);
    }

    // The nine names checked together: each row that cannot act says why, the others bind.
    void check_rows_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("problems");  // per row: - fine, n bad name, k same key as row, d digit
        // The position in this list is the row number used throughout: 0 play, 1 fade, 2 stop, 3
        // next, 4 previous, 5 volume up, 6 volume down, 7 scene, 8 cue. The later tests count the
        // same way when they call hotkey_row_label(3) or hotkey_row_label(8).
        const QStringList defaults{"space", "f", "s", "Right", "Left", "Up", "Down", "F11", "c"};
        auto with = [&](int row, const QString &name) {
            QStringList l = defaults;
            l[row] = name;
            return l;
        };
        QTest::newRow("defaults") << defaults << "---------";
        QTest::newRow("Rigth") << with(3, "Rigth") << "---n-----";
        QTest::newRow("Space") << with(0, "Space") << "n--------";
        QTest::newRow("empty") << with(8, "") << "--------n";
        QTest::newRow("modifier") << with(7, "Shift_L") << "-------n-";
        // Of two rows on one key the earlier keeps it. Row 1 already has f, so row 2 is the one
        // refused, and its place in the result holds the 1 of the row it clashes with.
        QTest::newRow("stop on f") << with(2, "f") << "--1------";
        QTest::newRow("cue on space") << with(8, "space") << "--------0";
        QTest::newRow("cue on 3") << with(8, "3") << "--------d";
        // Shift does not make a digit free, because a digit typed with Shift loads a track as
        // well.
        QTest::newRow("cue on Shift-3") << with(8, "Shift-3") << "--------d";
        // 0 can be bound, and so can a digit of the keypad or one with Control, as the next two
        // rows show. The refusal is for the digits that load a track.
        QTest::newRow("cue on 0") << with(8, "0") << "---------";
        QTest::newRow("cue on KP_3") << with(8, "KP_3") << "---------";
        QTest::newRow("cue on Control-3") << with(8, "Control-3") << "---------";
        QTest::newRow("F is not f") << with(2, "F") << "---------";
        // The two rows are spelled differently but parse to the same chord, so the clash must be
        // found on the chords and not on the text.
        QTest::newRow("Shift-f is F") << QStringList{"space", "F", "Shift-f", "Right", "Left", "Up", "Down", "F11", "c"}
                                      << "--1------";
    }
    void check_rows() {
        QFETCH(QStringList, names);
        QFETCH(QString, problems);
        std::array<QString, 9> in;
        for (size_t i = 0; i < in.size(); ++i) in[i] = names[int(i)];
        const auto checks = check_hotkeys(in);
        QString got;
        for (const HotkeyCheck &c : checks) {
            // A row has either a chord or a problem, never both and never neither. Code that binds
            // the keys can rely on the one to rule out the other.
            QCOMPARE(c.chord.has_value(), !c.problem.has_value());
            // Each row adds one character, so the position in the string is the row. A clash adds
            // the other row's number, which stays one digit because the rows run from 0 to 8.
            if (!c.problem) got += '-';
            else if (c.problem->kind == HotkeyProblem::bad_name) got += 'n';
            else if (c.problem->kind == HotkeyProblem::digit_key) got += 'd';
            else got += QString::number(c.problem->other_row);
        }
        QCOMPARE(got, problems);
    }

    // A shortcut field takes every key while it has the focus: the key pressed sets its
    // name, no hotkey acts on it, Backspace clears, and a name can still be typed.
    void capture_field_takes_every_key() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        int scene_opened = 0;
        // The track has to be playing and the hook in place before the snapshot below, otherwise a
        // fade, stop, pause or scene key that leaked through would leave nothing to see.
        a->on_open_scene = [&] { ++scene_opened; };
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());
        // The field sits in a window of its own without the player as parent, so the test covers a
        // key pressed while another window of the program is active.
        QWidget holder;
        auto *field = new KeyCaptureField(QStringLiteral("c"), &holder);
        holder.show();
        QVERIFY(QTest::qWaitForWindowActive(&holder));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));
        // Taken once and used by all the checks that follow, so an effect that shows late still
        // fails a later check.
        const Seen before = seen(*a, scene_opened);
        const auto check = [&](int key, Qt::KeyboardModifiers mods, const QString &shown) {
            // With the old name selected the key's name replaces it. Without this the next letter
            // would be added to the text, as happens in the typing part further down.
            field->selectAll();
            press(field, key, mods);
            QCOMPARE(field->text(), shown);
            QCOMPARE(what_ran(*a, before, seen(*a, scene_opened)), QStringLiteral("nothing"));
        };
        check(Qt::Key_S, {}, "s");
        check(Qt::Key_F, {}, "f");
        check(Qt::Key_F11, {}, "F11");
        check(Qt::Key_Space, {}, "space");
        check(Qt::Key_Right, {}, "Right");
        check(Qt::Key_Up, {}, "Up");
        check(Qt::Key_F, Qt::ShiftModifier, "F");
        check(Qt::Key_Home, Qt::KeypadModifier, "KP_Home");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(field->text().isEmpty());
        // Typed letter by letter, the name builds up as in any field.
        for (const char c : QByteArray("Rigth")) press(field, Qt::Key_A + (QChar(c).toLower().unicode() - 'a'),
                                                       QChar(c).isUpper() ? Qt::ShiftModifier : Qt::KeyboardModifiers());
        // Nothing is selected between these letters, so they add up, with the first one typed into
        // the field that Backspace emptied. The word is not the name of any key, and the field
        // holds it all the same.
        QCOMPARE(field->text(), QStringLiteral("Rigth"));
        QCOMPARE(what_ran(*a, before, seen(*a, scene_opened)), QStringLiteral("nothing"));
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
    }

    // Real key presses on the focused widget of a shown window, against the operations
    // they run. Track 0 of "FFFDD" plays at the start unless `start` says otherwise.
    void keys_data() {
        QTest::addColumn<QString>("config");  // JSON overrides of the hotkey settings
        QTest::addColumn<QString>("start");   // playing, paused or idle
        // keys() also knows caps, combo, slider and volume. A word it does not know leaves the
        // main window as the target.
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
        // From track 0 the step back wraps round to the end of the list and passes over the two D
        // rows at 3 and 4, so it lands on 2, the last F.
        QTest::newRow("Left loads the previous") << "{}" << "playing" << "window" << int(Qt::Key_Left)  << none << "load 2";
        QTest::newRow("Up raises the volume")    << "{}" << "playing" << "window" << int(Qt::Key_Up)    << none << "vol+";
        QTest::newRow("Down lowers it")          << "{}" << "playing" << "window" << int(Qt::Key_Down)  << none << "vol-";
        QTest::newRow("F11 opens the scene")     << "{}" << "playing" << "window" << int(Qt::Key_F11)   << none << "scene";
        QTest::newRow("c sets cue 1")            << "{}" << "playing" << "window" << int(Qt::Key_C)     << none << "cue";
        QTest::newRow("3 loads the third file")  << "{}" << "playing" << "window" << int(Qt::Key_3)     << none << "load 2";
        // Digit 4 stands for index 3, which is a D row, so nothing is loaded and no other file is
        // picked in its place.
        QTest::newRow("4 with three files")      << "{}" << "playing" << "window" << int(Qt::Key_4)     << none << "nothing";
        // On a layout such as the French one the digit row types digits with Shift held, so the
        // digits must act with Shift too.
        QTest::newRow("digit typed with Shift")  << "{}" << "playing" << "window" << int(Qt::Key_3)     << shift << "load 2";
        QTest::newRow("F is not f")              << "{}" << "playing" << "window" << int(Qt::Key_F)     << shift << "nothing";
        QTest::newRow("Caps Lock f is F")        << R"({"hotkey_fade":"F"})" << "playing" << "caps" << int(Qt::Key_F) << none << "fade";
        // The modifiers of a press must match those of the binding. A chord with Control or Alt is
        // left alone instead of falling back to the plain letter.
        QTest::newRow("Control-f is not f")      << "{}" << "playing" << "window" << int(Qt::Key_F)     << M(Qt::ControlModifier) << "nothing";
        QTest::newRow("Alt-s is not s")          << "{}" << "playing" << "window" << int(Qt::Key_S)     << M(Qt::AltModifier) << "nothing";
        // The media keys act without any setting in the configuration.
        QTest::newRow("media play/pause")        << "{}" << "playing" << "window" << int(Qt::Key_MediaTogglePlayPause) << none << "pause";
        QTest::newRow("media stop")              << "{}" << "playing" << "window" << int(Qt::Key_MediaStop) << none << "stop";
        QTest::newRow("media next")              << "{}" << "playing" << "window" << int(Qt::Key_MediaNext) << none << "load 1";

        QTest::newRow("p replaces space: p")     << R"({"hotkey_play":"p"})" << "playing" << "window" << int(Qt::Key_P) << none << "pause";
        QTest::newRow("p replaces space: space") << R"({"hotkey_play":"p"})" << "playing" << "window" << int(Qt::Key_Space) << none << "nothing";
        // A clash in the file is settled by row order: fade comes before stop and keeps s. Stop is
        // left with no key, and f is free because fade no longer uses it.
        QTest::newRow("fade and stop on s: s")   << R"({"hotkey_fade":"s","hotkey_stop":"s"})" << "playing" << "window" << int(Qt::Key_S) << none << "fade";
        QTest::newRow("fade and stop on s: f")   << R"({"hotkey_fade":"s","hotkey_stop":"s"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";
        // This group shows that an unusable name costs its own row and no other. Right does
        // nothing, since an empty name does not bring back the default, and the rows on either
        // side of it still act, as do the digits.
        QTest::newRow("empty next: Right")       << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("empty next: Left")        << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Left)  << none << "load 2";
        QTest::newRow("empty next: Up")          << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Up)    << none << "vol+";
        QTest::newRow("empty next: Down")        << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Down)  << none << "vol-";
        QTest::newRow("empty next: F11")         << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_F11)   << none << "scene";
        QTest::newRow("empty next: c")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_C)     << none << "cue";
        QTest::newRow("empty next: space")       << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("empty next: f")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_F)     << none << "fade";
        QTest::newRow("empty next: s")           << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_S)     << none << "stop";
        QTest::newRow("empty next: digits")      << R"({"hotkey_next":""})" << "playing" << "window" << int(Qt::Key_2)     << none << "load 1";
        QTest::newRow("modifier alone: F11")     << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_F11) << none << "nothing";
        QTest::newRow("modifier alone: c")       << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_C) << none << "cue";
        QTest::newRow("modifier alone: Down")    << R"({"hotkey_scene":"Shift_L"})" << "playing" << "window" << int(Qt::Key_Down) << none << "vol-";
        QTest::newRow("unknown up: Right")       << R"({"hotkey_vol_up":"Foo"})" << "playing" << "window" << int(Qt::Key_Right) << none << "load 1";
        QTest::newRow("unknown up: Up")          << R"({"hotkey_vol_up":"Foo"})" << "playing" << "window" << int(Qt::Key_Up) << none << "nothing";
        QTest::newRow("unknown up: Down")        << R"({"hotkey_vol_up":"Foo"})" << "playing" << "window" << int(Qt::Key_Down) << none << "vol-";
        QTest::newRow("Space: scene still acts") << R"({"hotkey_play":"Space"})" << "playing" << "window" << int(Qt::Key_F11) << none << "scene";
        QTest::newRow("eacute for the cue")      << R"({"hotkey_cue":"eacute"})" << "playing" << "window" << int(Qt::Key_Eacute) << none << "cue";
        QTest::newRow("udiaeresis for next")     << R"({"hotkey_next":"udiaeresis"})" << "playing" << "window" << int(Qt::Key_Udiaeresis) << none << "load 1";
        QTest::newRow("ssharp for stop")         << R"({"hotkey_stop":"ssharp"})" << "playing" << "window" << int(Qt::Key_ssharp) << none << "stop";
        QTest::newRow("keypad Home for next")    << R"({"hotkey_next":"KP_Home"})" << "playing" << "window" << int(Qt::Key_Home) << M(Qt::KeypadModifier) << "load 1";
        // The cue row is refused because of the digit, and the 3 goes on loading the third file.
        QTest::newRow("a cue on 3: 3 loads")     << R"({"hotkey_cue":"3"})" << "playing" << "window" << int(Qt::Key_3) << none << "load 2";
        // A value that is not a string falls back to the default name. That differs from an empty
        // string, which leaves the row without a key.
        QTest::newRow("number is the default")   << R"({"hotkey_play":5})" << "playing" << "window" << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("null is the default")     << R"({"hotkey_stop":null})" << "playing" << "window" << int(Qt::Key_S) << none << "stop";
        QTest::newRow("Control-f: with Control") << R"({"hotkey_fade":"Control-f"})" << "playing" << "window" << int(Qt::Key_F) << M(Qt::ControlModifier) << "fade";
        QTest::newRow("Control-f: plain f")      << R"({"hotkey_fade":"Control-f"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";
        QTest::newRow("Shift-Right: with Shift") << R"({"hotkey_next":"Shift-Right"})" << "playing" << "window" << int(Qt::Key_Right) << shift << "load 1";
        QTest::newRow("Shift-Right: plain")      << R"({"hotkey_next":"Shift-Right"})" << "playing" << "window" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("F: with Shift")           << R"({"hotkey_fade":"F"})" << "playing" << "window" << int(Qt::Key_F) << shift << "fade";
        QTest::newRow("F: plain f")              << R"({"hotkey_fade":"F"})" << "playing" << "window" << int(Qt::Key_F) << none << "nothing";

        // From here on the focus decides. A text field keeps what types or moves in it, while F11
        // and the media keys, which mean nothing to it, still act.
        QTest::newRow("search field: s is typed")     << "{}" << "playing" << "search" << int(Qt::Key_S)     << none << "nothing";
        QTest::newRow("search field: space is typed") << "{}" << "playing" << "search" << int(Qt::Key_Space) << none << "nothing";
        QTest::newRow("search field: Up stays")       << "{}" << "playing" << "search" << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("search field: 3 is typed")     << "{}" << "playing" << "search" << int(Qt::Key_3)     << none << "nothing";
        QTest::newRow("search field: F11 acts")       << "{}" << "playing" << "search" << int(Qt::Key_F11)   << none << "scene";
        QTest::newRow("search field: media key acts") << "{}" << "playing" << "search" << int(Qt::Key_MediaStop) << none << "stop";
        QTest::newRow("minutes box: 3 is typed")      << "{}" << "playing" << "spin"   << int(Qt::Key_3)     << none << "nothing";
        QTest::newRow("minutes box: Down stays")      << "{}" << "playing" << "spin"   << int(Qt::Key_Down)  << none << "nothing";
        // The list keeps Up and Down to move its current row, but lets space and Right through to
        // the player.
        QTest::newRow("track list: Up moves the row") << "{}" << "playing" << "tree"   << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("track list: Down moves it")    << "{}" << "playing" << "tree"   << int(Qt::Key_Down)  << none << "nothing";
        QTest::newRow("track list: space acts")       << "{}" << "playing" << "tree"   << int(Qt::Key_Space) << none << "pause";
        QTest::newRow("track list: Right acts")       << "{}" << "playing" << "tree"   << int(Qt::Key_Right) << none << "load 1";
        // A drop-down keeps its arrows and, once a choice is made, hands the keys back to the list.
        QTest::newRow("category filter: Down picks")  << "{}" << "playing" << "combo"  << int(Qt::Key_Down)  << none << "nothing";
        // Picking means the index moves by one; keys() checks that, and that the focus goes back
        // to the list afterwards.
        QTest::newRow("category filter: Up picks")    << "{}" << "playing" << "combo"  << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("category filter: space acts")  << "{}" << "playing" << "combo"  << int(Qt::Key_Space) << none << "pause";
        // A slider reached by Tab moves by its own arrows, never loads a track.
        QTest::newRow("fade slider: Left moves it")   << "{}" << "playing" << "slider" << int(Qt::Key_Left)  << none << "nothing";
        QTest::newRow("fade slider: Right moves it")  << "{}" << "playing" << "slider" << int(Qt::Key_Right) << none << "nothing";
        QTest::newRow("fade slider: Up moves it")     << "{}" << "playing" << "slider" << int(Qt::Key_Up)    << none << "nothing";
        QTest::newRow("fade slider: s acts")          << "{}" << "playing" << "slider" << int(Qt::Key_S)     << none << "stop";
        // The words are those of the volume hotkeys, but the step is the slider's own. The check
        // at the end of keys() tells them apart: 0.01 here against 0.1 for the hotkey.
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
            // The index is set first because _play() starts the current track.
            a->current_idx = 0;
            a->_play();
            QVERIFY(a->engine->is_active());
            if (start == "paused") a->_pause();
        }
        QWidget *target = a.app.get();
        if (focus == "caps") {  // the key types its upper case without Shift
            // press() would type "f" for this key, so the event is built by hand with the text "F"
            // and no Shift. The fade is checked on the spot and the function returns, so the row's
            // last column is not compared.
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
        // Starts in the middle, so that Up to 1 and Down to 3 both have an entry to move to.
        if (focus == "combo") a->_cat_filter->setCurrentIndex(2);
        target->setFocus(Qt::TabFocusReason);
        // For "window" the focus is compared with itself, so any focus the shown window has is
        // accepted. For the other words the test waits until the wanted widget really holds it.
        QTRY_COMPARE(QApplication::focusWidget(), focus == "window" ? QApplication::focusWidget() : target);
        // Row 1 has a neighbour on both sides, so Up can move to 0 and Down to 2.
        if (focus == "tree")
            a->tree->setCurrentIndex(a->tree_model->index(1, 0));
        const QModelIndex row_before = a->tree->currentIndex();
        const int spin_before = a->e_min->value();
        const double fade_len_before = a->fade_dur_value(), vol_before = a->vol_value();

        // Taken after the focus, the filter and the current row are set, so nothing done in the
        // preparation is counted as the work of the key.
        const Seen before = seen(*a, scene_opened);
        // The key goes to the widget in focus, as from a keyboard, and reaches the hotkeys by way
        // of that widget. The target is the fallback when nothing holds the focus.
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
            // From index 2, Down gives 3 and Up gives 1.
            QCOMPARE(a->_cat_filter->currentIndex(), key == Qt::Key_Down ? 3 : 1);  // a category was picked
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a->tree));
        }
        // One step of the fade slider is half a second, and Right and Up both count as a step up.
        // The difference is compared with the value read before the key, so the starting length
        // does not matter as long as it is not at an end.
        if (focus == "slider" && key == Qt::Key_Left) QCOMPARE(a->fade_dur_value(), fade_len_before - 0.5);
        if (focus == "slider" && (key == Qt::Key_Right || key == Qt::Key_Up))
            QCOMPARE(a->fade_dur_value(), fade_len_before + 0.5);
        // The direction was already checked by what_ran, so here just the size of the step counts.
        // The small tolerance is for hundredths that a double cannot hold exactly.
        if (focus == "volume") QVERIFY(std::abs(std::abs(a->vol_value() - vol_before) - 0.01) < 1e-9);
    }

    // A slider shows an outline while it has the keyboard, and the outline moves nothing.
    void focused_slider_shows_an_outline() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        QWidget *slider = a->fade_dur_var;
        // With this policy the slider takes the focus by Tab but not by a click, so setting it
        // with the mouse leaves the arrow keys to the hotkeys.
        QCOMPARE(slider->focusPolicy(), Qt::TabFocus);
        const QRect before = slider->geometry();
        // Renders the slider and reads the pixel at its left edge, half way up, where the outline
        // runs and the groove or handle would not give that colour. The names are compared as
        // plain colour text.
        const auto corner = [&] { return slider->grab().toImage().pixelColor(0, slider->height() / 2).name(); };
        // Checked before the focus is given, otherwise a slider that shows the accent colour at
        // rest would pass the check after it.
        QVERIFY(corner() != QColor(C("ACCENT2")).name());
        slider->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(slider->hasFocus());
        QCOMPARE(corner(), QColor(C("ACCENT2")).name());
        // An outline that took up room would shift the widget or its neighbours each time the
        // focus moved.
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
        // The test sets no focus itself, since the one the window chooses on its own is what is
        // being checked.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(!is_text_field(focus));
        press(focus ? focus : a.app.get(), Qt::Key_Space, {});
        // The test picked no track either, so the space bar must find one to start.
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
        // Track 0 plays while the notes of row 1 are open. The pointer is a QPointer, so it turns
        // null by itself if the window is deleted.
        QPointer<TrackNotesWindow> w = a->_edit_notes(1);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The grab may come a little after the window shows. Keys sent before it would not test
        // the grab at all.
        QTRY_VERIFY(InputGrab::any_active());
        w->e_bpm->setFocus();
        // s is the stop key and Up a volume key, so either one leaking through would show in the
        // engine state or the volume label below.
        press(w->e_bpm, Qt::Key_S, {});
        press(w->btn_save, Qt::Key_Up, {});
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
        // 85 % is the volume the player has here without any change, so the label proves that Up
        // made no step.
        QCOMPARE(a->lbl_vol->text(), QString("85 %"));
        w->close();
        // The space bar must wait for the grab to be gone, because a grab still held would keep it
        // from the player.
        QTRY_VERIFY(!InputGrab::any_active());
        press(a.app.get(), Qt::Key_Space, {});
        QVERIFY(a->engine->is_paused());
    }

    // A path typed into a chooser shows a completer's suggestions, which take the keyboard
    // while they show: the letters still type into the path, and the music plays on.
    void completer_suggestions_keep_typed_letters() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());

        // The dialog lives on the stack but has the main window as its parent. It is declared
        // after the fixture and so destroyed first; the other way round the parent would try to
        // delete it.
        QDialog box(a.app.get());
        auto *path = new QLineEdit(&box);
        // Both words begin with "mus", so the list still has matches after the letter typed below.
        auto *completer = new QCompleter(QStringList{"music", "muse"}, &box);
        path->setCompleter(completer);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        path->setFocus();
        QTest::keyClicks(path, "mu");
        QTRY_VERIFY(completer->popup()->isVisible());
        const Seen before = seen(*a, 0);
        // Sent to the popup and not to the field, because that is where the key lands while the
        // suggestions show. s is the stop key, so the text must grow to "mus" and the music must
        // go on.
        press(completer->popup(), Qt::Key_S, {});
        QCOMPARE(path->text(), QString("mus"));
        QCOMPARE(what_ran(*a, before, seen(*a, 0)), QString("nothing"));
        QVERIFY(a->engine->is_active() && !a->engine->is_paused());
    }

    // The keys that stop the music reach past a real message box (the seam's own Qt
    // implementation, modal, its exec() running) sent to the box's focused button as the
    // keyboard sends them. The box never takes them as its answer, even when one of them
    // is also the letter of a button; Space and Return still answer it, and the other
    // hotkeys stay the box's.
    void urgent_keys_reach_past_a_box_data() {
        QTest::addColumn<QString>("box");     // error, warning, info, question
        QTest::addColumn<QString>("config");  // JSON overrides of the hotkey settings
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("ran");
        QTest::addColumn<bool>("answered");  // the key closed the box
        // clang-format off
        QTest::newRow("error: f fades")              << "error"    << "{}" << int(Qt::Key_F)     << "fade"    << false;
        QTest::newRow("error: s stops")              << "error"    << "{}" << int(Qt::Key_S)     << "stop"    << false;
        QTest::newRow("error: media stop")           << "error"    << "{}" << int(Qt::Key_MediaStop) << "stop" << false;
        QTest::newRow("error: space answers it")     << "error"    << "{}" << int(Qt::Key_Space) << "nothing" << true;
        QTest::newRow("error: Return answers it")    << "error"    << "{}" << int(Qt::Key_Return) << "nothing" << true;
        QTest::newRow("warning: s stops")            << "warning"  << "{}" << int(Qt::Key_S)     << "stop"    << false;
        QTest::newRow("warning: media play/pause")   << "warning"  << "{}" << int(Qt::Key_MediaTogglePlayPause) << "pause" << false;
        QTest::newRow("info: f fades")               << "info"     << "{}" << int(Qt::Key_F)     << "fade"    << false;
        QTest::newRow("question: f fades")           << "question" << "{}" << int(Qt::Key_F)     << "fade"    << false;
        QTest::newRow("question: s stops")           << "question" << "{}" << int(Qt::Key_S)     << "stop"    << false;
        // A message box takes a button's letter as a click. y is the fade key in this row, so it
        // must fade and leave the box open and unanswered.
        QTest::newRow("question: fade on y, not Yes") << "question" << R"({"hotkey_fade":"y"})" << int(Qt::Key_Y) << "fade" << false;
        QTest::newRow("question: stop on n, not No") << "question" << R"({"hotkey_stop":"n"})" << int(Qt::Key_N) << "stop" << false;
        // Space stays the box's answer even when stop is bound to it; otherwise a focused button
        // could no longer be pressed from the keyboard.
        QTest::newRow("question: stop on space")     << "question" << R"({"hotkey_stop":"space"})" << int(Qt::Key_Space) << "nothing" << true;
        QTest::newRow("question: space answers it")  << "question" << "{}" << int(Qt::Key_Space) << "nothing" << true;
        QTest::newRow("question: Right stays")       << "question" << "{}" << int(Qt::Key_Right) << "nothing" << false;
        QTest::newRow("question: digit stays")       << "question" << "{}" << int(Qt::Key_2)     << "nothing" << false;
        // A configured play key does not pass a box, while the media play/pause key does, as the
        // warning row above shows.
        QTest::newRow("question: play on p stays")   << "question" << R"({"hotkey_play":"p"})" << int(Qt::Key_P) << "nothing" << false;
        // clang-format on
    }
    void urgent_keys_reach_past_a_box() {
        QFETCH(QString, box);
        QFETCH(QString, config);
        QFETCH(int, key);
        QFETCH(QString, ran);
        QFETCH(bool, answered);

        AppFixture a(make_list("FFF", dir.path(), 30.0), Json::parse(config.toStdString()));
        set_dialogs(nullptr);  // the real boxes from here on
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());

        // Runs inside the box's own event loop, once the box holds the keyboard.
        struct Trial {
            // The results are stored and checked after the box has closed. A failing QVERIFY
            // inside the timer's function would merely leave that function, with the box still
            // open and its exec() still running.
            bool pressed = false, focus_on_button = false, open_after = false;
            QString ran;
        } trial;
        QTimer poll;
        // The call that shows the box does not return until the box closes, so the key has to come
        // from a timer that runs inside the box's event loop.
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // Until the box is up and active each tick does nothing and the next one tries again.
            // The flag keeps the trial to a single run.
            if (trial.pressed || !modal || !modal->isActiveWindow()) return;
            // Set, and the timer stopped, before the key is sent: the wait below runs the event
            // loop, and another tick there would start a second trial.
            trial.pressed = true;
            poll.stop();
            // A box that is answered may be deleted at once, so the checks after the key need a
            // pointer that turns null with it.
            QPointer<QWidget> shown(modal);
            QWidget *focus = QApplication::focusWidget();
            trial.focus_on_button = focus && focus->window() == modal && qobject_cast<QAbstractButton *>(focus);
            const Seen before = seen(*a, 0);
            press(trial.focus_on_button ? focus : modal, key, {});
            QTest::qWait(400);  // a box answers a button's letter with an animated click
            trial.ran = what_ran(*a, before, seen(*a, 0));
            trial.open_after = shown && shown->isVisible();
            // If the key did not close the box, this does. The dialog call in the test below would
            // otherwise stay blocked.
            if (shown && shown->isVisible()) static_cast<QDialog *>(shown.data())->reject();
        });
        // A box that never came up must not hold the test for ever.
        QTimer::singleShot(30000, this, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        });
        // Must run before the box is shown, because the calls below block.
        poll.start();
        if (box == "error") dialogs().error(a.app.get(), T("error"), T("no_track_sel"));
        if (box == "warning") dialogs().warning(a.app.get(), T("lock_warn_title"), T("lock_warn_msg"));
        if (box == "info") dialogs().info(a.app.get(), T("error"), T("no_track_sel"));
        bool yes = false;
        // Yes is passed as the default answer, so a key that wrongly answered the box through its
        // default button would make the result true. Closing it by reject() must give false.
        if (box == "question") yes = dialogs().ask_yes_no(a.app.get(), T("error"), T("no_track_sel"), Answer::yes);

        QVERIFY(trial.pressed);
        // The letter cases mean little unless the key really went to a button of the box, so the
        // focus is checked too.
        QVERIFY(trial.focus_on_button);
        QCOMPARE(trial.ran, ran);
        QCOMPARE(trial.open_after, !answered);
        if (!answered) QVERIFY(!yes);  // closed by the test: no answer was given
        // The box must be gone before the fixture is taken down, as its parent is the player's
        // window.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // The same in the player's own windows, with and without an input grab: the keys that
    // stop the music act, keys that type stay with a field, and Space stays with a
    // focused control (a button is pressed, a check box ticked) but acts where the
    // window has no control holding the focus (the stage). With the DJ back in the main
    // window while a grabbing window stays open, those keys act there too, and nothing
    // else gets through the grab.
    void urgent_keys_reach_past_a_window_data() {
        QTest::addColumn<QString>("window");   // settings, notes, dancer, history, preflight, stage
        QTest::addColumn<QString>("control");  // button, check, field, table, window, main, main search
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("ran");
        // clang-format off
        QTest::newRow("settings: f on a check box")   << "settings"  << "check"  << int(Qt::Key_F)     << "fade";
        QTest::newRow("settings: s on a button")      << "settings"  << "button" << int(Qt::Key_S)     << "stop";
        QTest::newRow("settings: s in a field")       << "settings"  << "field"  << int(Qt::Key_S)     << "nothing";
        QTest::newRow("settings: media stop in a field") << "settings" << "field" << int(Qt::Key_MediaStop) << "stop";
        QTest::newRow("settings: space ticks")        << "settings"  << "check"  << int(Qt::Key_Space) << "nothing";
        QTest::newRow("settings: Up stays")           << "settings"  << "check"  << int(Qt::Key_Up)    << "nothing";
        QTest::newRow("notes: f on a button")         << "notes"     << "button" << int(Qt::Key_F)     << "fade";
        QTest::newRow("notes: f in a field")          << "notes"     << "field"  << int(Qt::Key_F)     << "nothing";
        QTest::newRow("notes: space presses")         << "notes"     << "button" << int(Qt::Key_Space) << "nothing";
        QTest::newRow("dancer: s on a button")        << "dancer"    << "button" << int(Qt::Key_S)     << "stop";
        QTest::newRow("dancer: s in a field")         << "dancer"    << "field"  << int(Qt::Key_S)     << "nothing";
        QTest::newRow("history: f on a button")       << "history"   << "button" << int(Qt::Key_F)     << "fade";
        QTest::newRow("history: space presses")       << "history"   << "button" << int(Qt::Key_Space) << "nothing";
        QTest::newRow("pre-event check: s")           << "preflight" << "table"  << int(Qt::Key_S)     << "stop";
        QTest::newRow("pre-event check: space stays") << "preflight" << "table"  << int(Qt::Key_Space) << "nothing";
        QTest::newRow("stage: f fades")               << "stage"     << "window" << int(Qt::Key_F)     << "fade";
        // The stage has no control in focus that could use the space bar, so here it pauses the
        // music.
        QTest::newRow("stage: space pauses")          << "stage"     << "window" << int(Qt::Key_Space) << "pause";
        QTest::newRow("notes open: f in the main window")    << "notes"    << "main"   << int(Qt::Key_F)     << "fade";
        QTest::newRow("settings open: s in the main window") << "settings" << "main"   << int(Qt::Key_S)     << "stop";
        QTest::newRow("settings open: media pause there")    << "settings" << "main"   << int(Qt::Key_MediaPause) << "pause";
        // With a grab open elsewhere the main window gets the keys that stop the music and no
        // others: space and Up do nothing, although both act there normally.
        QTest::newRow("notes open: space there is dropped")  << "notes"    << "main"   << int(Qt::Key_Space) << "nothing";
        QTest::newRow("notes open: Up there is dropped")     << "notes"    << "main"   << int(Qt::Key_Up)    << "nothing";
        // s would type in this field, so it does not stop the music, and the grab keeps it out of
        // the text as well. It is lost on both sides.
        QTest::newRow("settings open: s in the search field") << "settings" << "main search" << int(Qt::Key_S) << "nothing";
        // clang-format on
    }
    void urgent_keys_reach_past_a_window() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, ran);

        AppFixture a(make_list("FFF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->engine->is_active());

        QPointer<QWidget> w;
        // Stays null for the history, pre-event check and stage windows; the waits on a grab are
        // skipped for them.
        InputGrab *grab = nullptr;
        QWidget *button = nullptr;
        if (window == "settings") {
            // The windows are opened through the app's own methods, so they get the same parent,
            // grab and key handling as in use.
            auto *s = a->_open_settings();
            w = s;
            grab = s->grab;
            button = s->btn_cancel;
        } else if (window == "notes") {
            auto *n = a->_edit_notes(1);
            w = n;
            grab = n->grab;
            button = n->btn_cancel;
        } else if (window == "dancer") {
            auto *d = a->_set_dancer(1);
            w = d;
            grab = d->grab;
            button = d->btn_ok;
        } else if (window == "history") {
            auto *h = a->_open_history();
            w = h;
            button = h->btn_export;
        } else if (window == "preflight") {
            w = a->_open_preflight();
        } else if (window == "stage") {
            w = a->_open_scene();
        }
        QVERIFY(w);
        w->show();
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Without this wait the key could arrive before the grab, and a row meant to test the way
        // past it would pass without one.
        if (grab) QTRY_VERIFY(grab->active());

        // The first control of its kind the DJ can see.
        const auto first_shown = [&](auto pick) -> QWidget * {
            // Hidden controls are passed over, so a field on a page that is not showing is not
            // picked; it could not take the focus.
            for (QWidget *c : w->findChildren<QWidget *>())
                if (c->isVisible() && pick(c)) return c;
            return nullptr;
        };
        QWidget *target = w;
        if (control.startsWith("main")) {
            a->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
            QVERIFY(grab && grab->active());  // the window stays open and keeps its grab
            target = control == "main" ? static_cast<QWidget *>(a.app.get()) : a->_search_var;
        }
        if (control == "button") target = button;
        if (control == "check") target = first_shown([](QWidget *c) { return qobject_cast<QCheckBox *>(c) != nullptr; });
        if (control == "table") target = first_shown([](QWidget *c) { return qobject_cast<QTreeWidget *>(c) != nullptr; });
        if (control == "field")
            target = first_shown([](QWidget *c) { return is_text_field(c) && c->focusPolicy() != Qt::NoFocus; });
        QVERIFY(target);
        // A control that was looked for must be something other than the window itself, otherwise
        // the key would test the wrong thing.
        QVERIFY(control == "window" || target != w);
        // Emptied first, so that an empty field at the end proves the s was not typed.
        if (control == "main search") a->_search_var->clear();
        if (control != "window" && control != "main") {
            target->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), target);
        }
        std::unique_ptr<QSignalSpy> clicked;
        // The spy has to exist before the key is sent, because it counts only the signals that
        // come after its creation.
        if (auto *b = qobject_cast<QAbstractButton *>(target)) clicked = std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked);
        auto *check = qobject_cast<QCheckBox *>(target);
        const bool ticked = check && check->isChecked();

        const Seen before = seen(*a, 0);
        QWidget *focus = QApplication::focusWidget();
        // The focused widget gets the key if it is in the target's window. For "window" the key
        // goes to the window itself, so the result does not depend on what happens to hold the
        // focus inside it.
        press(focus && control != "window" && focus->window() == target->window() ? focus : target, key, {});
        QCOMPARE(what_ran(*a, before, seen(*a, 0)), ran);
        // What the control did with a key it kept.
        if (key == Qt::Key_Space && control == "button") QCOMPARE(clicked->size(), 1);
        // A tick is a change from the state noted before the key, so the box may start out either
        // way.
        if (key == Qt::Key_Space && check) QCOMPARE(check->isChecked(), !ticked);
        if (control == "main search") QCOMPARE(a->_search_var->text(), QString());  // the grab kept it out
        // Space on a Cancel button may already have closed the window and deleted it, hence the
        // check of the pointer.
        if (w) w->close();
        if (grab) QTRY_VERIFY(!InputGrab::any_active());
    }

    // While the notes window holds the input grab, the FADE OUT NOW and STOP buttons of
    // the main window still take a real click; the grab keeps the other buttons out.
    void emergency_buttons_take_clicks_past_a_grab_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("ran");
        QTest::newRow("fade out now") << "fade" << "fade";
        QTest::newRow("stop") << "stop" << "stop";
        QTest::newRow("pause stays out") << "pause" << "nothing";
        QTest::newRow("next stays out") << "next" << "nothing";
    }
    void emergency_buttons_take_clicks_past_a_grab() {
        QFETCH(QString, button);
        QFETCH(QString, ran);
        AppFixture a(make_list("FFF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        QPointer<TrackNotesWindow> w = a->_edit_notes(1);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(w->grab->active());

        // The buttons are cast to QWidget because the branches of the conditional need one common
        // type.
        QWidget *b = button == "fade" ? static_cast<QWidget *>(a->btn_fade_now)
                     : button == "stop" ? static_cast<QWidget *>(a->btn_stop)
                     : button == "pause" ? static_cast<QWidget *>(a->btn_pause)
                                         : static_cast<QWidget *>(a->btn_next);
        QVERIFY(b && b->isVisible());
        const Seen before = seen(*a, 0);
        // Sent to the middle of the button itself; the grab decides whether the click counts,
        // which for pause and next it must not.
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        QCOMPARE(what_ran(*a, before, seen(*a, 0)), ran);
        QVERIFY(w && w->isVisible());  // the window stays open over it
        w->close();
        QTRY_VERIFY(!InputGrab::any_active());
    }

    // A held play key toggles once; a held volume key keeps stepping.
    void held_keys() {
        AppFixture a(make_list("FF", dir.path(), 30.0));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        a->_play();
        a->set_vol_value(0.5);
        // Hides the helper of the same name, which always sends a release and cannot mark a press
        // as a repeat. A held key gives one plain press, then presses flagged as repeats, with no
        // release between them.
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
        // The first press and one repeat make two steps of 0.1, from 0.5 to 0.7.
        QCOMPARE(a->lbl_vol->text(), QString("70 %"));
    }

    // A name the binder refuses is reported once, and binding again from a mended
    // record brings every key back.
    // A name the binder refuses is reported once on the console and in the header, in
    // the user's language; the other keys act meanwhile, and binding again from a mended
    // record brings that one back and takes the warning away.
    void refused_name_is_reported_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("why");  // the reason's message key
        QTest::newRow("fr") << "fr" << "Nope" << "hk_bad_name";
        QTest::newRow("en") << "en" << "Rigth" << "hk_bad_name";
        QTest::newRow("de") << "de" << "Shift_L" << "hk_modifier";
    }
    void refused_name_is_reported() {
        QFETCH(QString, lang);
        QFETCH(QString, next);
        QFETCH(QString, why);
        // Set before the player is built, so its labels and warnings are made in this language.
        set_lang(lang);
        // Runs on the way out even when a check fails and returns early, so the tests after this
        // one still start in French.
        const auto back_to_french = qScopeGuard([] { set_lang("fr"); });
        AppFixture a(make_list("FF", dir.path(), 30.0), Json{{"hotkey_next", next.toStdString()}});
        // Capturing starts after the fixture is built, so just the output of the binding called on
        // the next line is counted.
        StdoutCapture out(dir.filePath("hk.txt"));
        a->_bind_hotkeys();
        const QString said = out.text();
        QCOMPARE(said.count("[HK] "), 1);
        QVERIFY2(said.startsWith("[HK] ") && said.contains(next), qPrintable(said));
        QVERIFY(a->_has_warning("shortcuts"));
        const Warning w = a->_warnings().front();
        // Row 3 is the shortcut for the next track, and the warning names it by its translated
        // label.
        QCOMPARE(w.text, T("warn_shortcuts").arg(hotkey_row_label(3)));
        // The reason must fit the case: Shift_L gets the message about modifiers, the two misspelt
        // names the one about unknown keys, and each quotes the name as written in the
        // configuration.
        QVERIFY2(w.reason.contains(T(why.toLatin1().constData()).arg(next)), qPrintable(w.reason));

        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->set_vol_value(0.5);
        press(a.app.get(), Qt::Key_Up, {});
        // Volume up is row 5, after the refused row 3, so one step from 0.5 shows that the binding
        // did not stop at the bad name.
        QCOMPARE(a->lbl_vol->text(), QString("60 %"));  // the rows after it still act
        const int before = a->current_idx;
        press(a.app.get(), Qt::Key_Right, {});
        // Right is the default for this row. It must do nothing, because a refused name does not
        // bring the default back.
        QCOMPARE(a->current_idx, before);
        a->cfg["hotkey_next"] = "Right";
        // A changed record takes effect once the keys are bound again. That call also has to work
        // out the warnings afresh, since the old one must be gone.
        a->_bind_hotkeys();
        QVERIFY(!a->_has_warning("shortcuts"));
        press(a.app.get(), Qt::Key_Right, {});
        QVERIFY(a->current_idx != before);
    }

    // Two rows on one key in a hand-edited file: the first keeps it, the other is unbound
    // and named in the header's warning.
    void same_key_twice_in_the_file() {
        AppFixture a(make_list("FF", dir.path(), 30.0), Json{{"hotkey_play", "c"}, {"hotkey_cue", "c"}});
        QVERIFY(a->_has_warning("shortcuts"));
        const Warning w = a->_warnings().front();
        QCOMPARE(w.text, T("warn_shortcuts").arg(hotkey_row_label(8)));
        // The reason names the shared key and row 0, the row that keeps it, so the user knows
        // which of the two to change.
        QVERIFY2(w.reason.contains(T("hk_same_key").arg("c", hotkey_row_label(0))), qPrintable(w.reason));
        a->show();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        a->current_idx = 0;
        press(a.app.get(), Qt::Key_C, {});
        // c sets the cue by default, but here the play row has it. The key must start the track
        // and leave the cues empty.
        QVERIFY(a->engine->is_active());  // the play row's key
        QVERIFY(a->_cues.empty());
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
        // 0.95 + 0.1 would be 1.05, which is cut to 1.0 and not refused.
        QTest::newRow("0.95 up clamps")    << 0.95 << "up"     << 1.0  << "100 %";
        // A step is taken from the exact value without snapping to tens: 0.33 - 0.1 is 0.23.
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
            // The slider counts in hundredths, so 0.42 is position 42. Rounding keeps a product
            // just under a whole number from being cut to the position below.
            s->setValue(int(std::lround(to * 100)));  // what a drag does
        }
        QVERIFY(std::abs(a->vol_value() - to) < 1e-9);
        QCOMPARE(a->lbl_vol->text(), label);
        QVERIFY(std::abs(a->engine->volume() - to) < 1e-9);
        // SDL_mixer returns the current volume without changing it when given -1. Its scale ends
        // at MIX_MAX_VOLUME, which is 128, so 0.42 becomes 53.76 and is expected as 54.
        QCOMPARE(Mix_VolumeMusic(-1), int(std::lround(to * MIX_MAX_VOLUME)));
        // Read back from the stored file right after the change, with no wait or save call in
        // between.
        const Config stored = written_config(*a);
        QVERIFY(std::abs(stored["volume"].get<double>() - to) < 1e-9);
    }

    // During a fade-in the new volume becomes the ramp's target; the mixer does not jump.
    void volume_during_fade_in() {
        // With a ramp of 20 seconds the fade-in is still near its start when the checks run.
        AppFixture a(make_list("F", dir.path(), 30.0), Json{{"fade_in_duration", 20.0}});
        a->current_idx = 0;
        a->_play();
        QVERIFY(a->_fade_in_active);
        a->set_vol_value(1.0);
        a->_on_vol();
        // Shortly after the start the ramp must still be below a quarter of the scale, that is
        // under 32 of 128. A volume passed straight to the mixer would read 128.
        QVERIFY2(Mix_VolumeMusic(-1) < MIX_MAX_VOLUME / 4, qPrintable(QString::number(Mix_VolumeMusic(-1))));
        // The engine already reports the new volume in full, as the level the ramp is heading for.
        QCOMPARE(a->engine->volume(), 1.0);
    }
};

// The include below brings in the code moc generates for the test class. It is needed because the
// Q_OBJECT class is defined in a .cpp file, and it must come after the class.
DJ_TEST_MAIN(TestHotkeys)
#include "test_hotkeys.moc"
