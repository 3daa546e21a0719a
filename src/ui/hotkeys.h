#pragma once
// Keyboard bindings of the main window. A key is named the way the configuration stores
// it: a key-symbol name ("space", "f", "F" for Shift+f, "Right", "F11", "KP_Add",
// "comma"), letters case-sensitive, optionally behind modifier prefixes ("Control-f",
// "Alt-F4", "Shift-Right"). The bindings act for the whole application through one
// event filter, with exceptions that keep typing and answering safe: keys that type or
// move the cursor stay with a focused text field, Up/Down stay with a focused list, in
// every window but the main one Space and Return stay with the focused control, and
// while a box or a window holding the input grab is open only the urgent bindings act.
#include <QObject>
#include <QString>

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

// The chord a name stands for, or the reason it stands for none.
std::variant<KeyChord, QString> parse_key_name(const QString &name);
// The chord a key press is; none for a modifier key pressed alone.
std::optional<KeyChord> chord_of(const QKeyEvent &e);
// Keys a text field uses itself: anything that types a character or moves the cursor.
bool key_types_in_field(int key);
// A field where typing goes: line edits, text boxes, spin boxes, editable drop-downs.
bool is_text_field(const QWidget *w);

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
