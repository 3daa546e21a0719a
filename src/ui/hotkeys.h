#pragma once
// Keyboard bindings of the main window. A key is named the way the configuration stores
// it: a key-symbol name ("space", "f", "F" for Shift+f, "Right", "F11", "KP_Add",
// "comma"), letters case-sensitive, optionally behind modifier prefixes ("Control-f",
// "Alt-F4", "Shift-Right"). The bindings act for the whole application through one
// event filter, with exceptions that keep typing and answering safe: keys that type or
// move the cursor stay with a focused text field, Up/Down stay with a focused list, in
// every window but the main one Space and Return stay with the focused control, and
// while a box or a window holding the input grab is open only the urgent bindings act. A field that sets a hotkey takes every key.
#include <QLineEdit>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <variant>

class QKeyEvent;
class QWidget;

namespace dj {

// A key with the modifiers that must be held. For letters, Shift stands for the upper
// case: "F" and "Shift-f" are the same chord.
struct KeyChord {
    int key = 0;  // a Qt::Key
    Qt::KeyboardModifiers mods;
    bool operator<(const KeyChord &o) const {
        return key != o.key ? key < o.key : mods.toInt() < o.mods.toInt();
    }
    bool operator==(const KeyChord &o) const { return key == o.key && mods == o.mods; }
};

// Why a name stands for no key.
enum class KeyNameError { empty, modifier, unknown };
// The chord a name stands for, or why it stands for none.
std::variant<KeyChord, KeyNameError> read_key_name(const QString &name);
// The same, with the reason in words for the developer's console line.
std::variant<KeyChord, QString> parse_key_name(const QString &name);
// A name that differs from `name` only in letter case and names a key ("space" for
// "Space"); empty when there is none.
QString key_name_in_other_case(const QString &name);
// The name the configuration stores for a chord, as read_key_name reads it back; empty for
// a key that has no name. Shift is left out for keys that need it to type their symbol.
QString key_name_of(const KeyChord &chord);
// The chord a key press is; none for a modifier key pressed alone.
std::optional<KeyChord> chord_of(const QKeyEvent &e);
// Keys a text field uses itself: anything that types a character or moves the cursor.
bool key_types_in_field(int key);
// A field where typing goes: line edits, text boxes, spin boxes, editable drop-downs.
bool is_text_field(const QWidget *w);

// The nine configurable hotkeys, in the order they are bound and shown.
struct HotkeyRow {
    const char *key;       // the configuration key
    const char *fallback;  // its default key name
};
inline constexpr std::array<HotkeyRow, 9> HOTKEY_ROWS = {{
    {"hotkey_play", "space"},  {"hotkey_fade", "f"},     {"hotkey_stop", "s"},
    {"hotkey_next", "Right"},  {"hotkey_prev", "Left"},  {"hotkey_vol_up", "Up"},
    {"hotkey_vol_dn", "Down"}, {"hotkey_scene", "F11"},  {"hotkey_cue", "c"},
}};

// What keeps one hotkey row from being bound.
struct HotkeyProblem {
    enum Kind { bad_name, same_key, digit_key } kind;
    KeyNameError name_error = KeyNameError::unknown;  // for bad_name
    int other_row = -1;                               // for same_key: the earlier row with that key
};
struct HotkeyCheck {
    QString name;
    std::optional<KeyChord> chord;  // the key it binds; none when it has a problem
    std::optional<HotkeyProblem> problem;
};
// The nine names checked together: a name that is no key, a key that an earlier row
// already has (the first row keeps it), or a digit key 1 to 9 (they load tracks by number).
std::array<HotkeyCheck, 9> check_hotkeys(const std::array<QString, 9> &names);
// The label of a row in the Shortcuts tab ("⏭  Next/Suivant").
QString hotkey_row_label(size_t row);
// What is wrong with row `row` of `checks`, in the user's language, after the row's label.
QString hotkey_problem_text(const std::array<HotkeyCheck, 9> &checks, size_t row);

// A one-line field that sets a hotkey by pressing it: while all of its text is selected
// (as on entering it) or it is empty, a key press puts that key's name in it; keys that
// type nothing (F11, Page Up, the keypad with Num Lock off) always do. Otherwise it
// edits text like any field, so a name can be typed too. Backspace or Delete on the whole
// text clears it; Tab and Escape keep their usual meaning. While it has the focus it takes
// every key, so no hotkey acts on a key meant for it.
class KeyCaptureField : public QLineEdit {
    Q_OBJECT
public:
    explicit KeyCaptureField(const QString &text, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
};

class HotkeyFilter : public QObject {
    Q_OBJECT
public:
    struct Action {
        std::function<void()> run;
        bool repeats = false;  // acts again while the key is held down
        // Acts also while a message box, a chooser or a window holding the input grab is
        // open, instead of leaving the key to it: the controls that stop the music.
        bool urgent = false;
    };
    explicit HotkeyFilter(QObject *parent = nullptr);
    void clear() { bindings_.clear(); }
    // A later binding of the same chord replaces the earlier one.
    void bind(const KeyChord &chord, Action action) { bindings_[chord] = std::move(action); }
    const Action *find(const KeyChord &chord) const;
    // Keys act only while this says so (the window is open).
    std::function<bool()> enabled;
    // The window the bindings belong to; in the others Space and Return stay with the
    // focused control. None: every window counts as the main one.
    QWidget *main_window = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The binding a press delivered to `watched` runs, if any (held keys aside).
    const Action *acting(QObject *watched, const QKeyEvent &e) const;
    std::map<KeyChord, Action> bindings_;
};

}  // namespace dj
