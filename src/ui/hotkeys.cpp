#include "ui/hotkeys.h"

#include "ui/input_grab.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <array>

namespace dj {

namespace {

struct KeyName {
    const char *name;
    int key;
    bool keypad = false;
};

// Key-symbol names beyond single letters and digits, as the configuration writes them.
// Several names may give one key (the X names and their common aliases).
const std::array KEY_NAMES = {
    KeyName{"space", Qt::Key_Space},
    KeyName{"Return", Qt::Key_Return},
    KeyName{"Escape", Qt::Key_Escape},
    KeyName{"BackSpace", Qt::Key_Backspace},
    KeyName{"Tab", Qt::Key_Tab},
    KeyName{"Delete", Qt::Key_Delete},
    KeyName{"Insert", Qt::Key_Insert},
    KeyName{"Home", Qt::Key_Home},
    KeyName{"End", Qt::Key_End},
    KeyName{"Prior", Qt::Key_PageUp},
    KeyName{"Next", Qt::Key_PageDown},
    KeyName{"Page_Up", Qt::Key_PageUp},
    KeyName{"Page_Down", Qt::Key_PageDown},
    KeyName{"Left", Qt::Key_Left},
    KeyName{"Right", Qt::Key_Right},
    KeyName{"Up", Qt::Key_Up},
    KeyName{"Down", Qt::Key_Down},
    KeyName{"Pause", Qt::Key_Pause},
    KeyName{"Print", Qt::Key_Print},
    KeyName{"Scroll_Lock", Qt::Key_ScrollLock},
    KeyName{"Menu", Qt::Key_Menu},
    KeyName{"comma", Qt::Key_Comma},
    KeyName{"period", Qt::Key_Period},
    KeyName{"minus", Qt::Key_Minus},
    KeyName{"plus", Qt::Key_Plus},
    KeyName{"equal", Qt::Key_Equal},
    KeyName{"slash", Qt::Key_Slash},
    KeyName{"backslash", Qt::Key_Backslash},
    KeyName{"semicolon", Qt::Key_Semicolon},
    KeyName{"colon", Qt::Key_Colon},
    KeyName{"apostrophe", Qt::Key_Apostrophe},
    KeyName{"quotedbl", Qt::Key_QuoteDbl},
    KeyName{"grave", Qt::Key_QuoteLeft},
    KeyName{"bracketleft", Qt::Key_BracketLeft},
    KeyName{"bracketright", Qt::Key_BracketRight},
    KeyName{"parenleft", Qt::Key_ParenLeft},
    KeyName{"parenright", Qt::Key_ParenRight},
    KeyName{"less", Qt::Key_Less},
    KeyName{"greater", Qt::Key_Greater},
    KeyName{"asterisk", Qt::Key_Asterisk},
    KeyName{"numbersign", Qt::Key_NumberSign},
    KeyName{"exclam", Qt::Key_Exclam},
    KeyName{"question", Qt::Key_Question},
    KeyName{"ampersand", Qt::Key_Ampersand},
    KeyName{"dollar", Qt::Key_Dollar},
    KeyName{"percent", Qt::Key_Percent},
    KeyName{"at", Qt::Key_At},
    KeyName{"underscore", Qt::Key_Underscore},
    KeyName{"KP_Add", Qt::Key_Plus, true},
    KeyName{"KP_Subtract", Qt::Key_Minus, true},
    KeyName{"KP_Multiply", Qt::Key_Asterisk, true},
    KeyName{"KP_Divide", Qt::Key_Slash, true},
    KeyName{"KP_Enter", Qt::Key_Enter, true},
    KeyName{"KP_Decimal", Qt::Key_Period, true},
    KeyName{"KP_0", Qt::Key_0, true},
    KeyName{"KP_1", Qt::Key_1, true},
    KeyName{"KP_2", Qt::Key_2, true},
    KeyName{"KP_3", Qt::Key_3, true},
    KeyName{"KP_4", Qt::Key_4, true},
    KeyName{"KP_5", Qt::Key_5, true},
    KeyName{"KP_6", Qt::Key_6, true},
    KeyName{"KP_7", Qt::Key_7, true},
    KeyName{"KP_8", Qt::Key_8, true},
    KeyName{"KP_9", Qt::Key_9, true},
};

// Names of the modifier keys themselves: they can be held, not bound.
const std::array MODIFIER_NAMES = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R",
                                   "Meta_L",  "Meta_R",  "Super_L",   "Super_R",   "Caps_Lock", "Num_Lock",
                                   "ISO_Level3_Shift", "Mode_switch", "Shift", "Control", "Alt", "Meta"};

struct Prefix {
    const char *text;
    Qt::KeyboardModifier mod;
};
const std::array PREFIXES = {Prefix{"Control-", Qt::ControlModifier}, Prefix{"Ctrl-", Qt::ControlModifier},
                             Prefix{"Alt-", Qt::AltModifier}, Prefix{"Shift-", Qt::ShiftModifier},
                             Prefix{"Meta-", Qt::MetaModifier}};

constexpr Qt::KeyboardModifiers CHORD_MODS =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier;

bool is_letter_key(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }

bool is_modifier_key(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

bool is_media_key(int key) {
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaStop:
    case Qt::Key_MediaNext:
    case Qt::Key_MediaPrevious:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::variant<KeyChord, QString> parse_key_name(const QString &name) {
    if (name.trimmed().isEmpty()) return QStringLiteral("empty key name");
    QString rest = name;
    Qt::KeyboardModifiers mods;
    for (bool found = true; found;) {
        found = false;
        for (const Prefix &p : PREFIXES)
            if (rest.startsWith(QLatin1String(p.text)) && rest.size() > int(qstrlen(p.text))) {
                mods |= p.mod;
                rest = rest.mid(int(qstrlen(p.text)));
                found = true;
            }
    }
    for (const char *m : MODIFIER_NAMES)
        if (rest == QLatin1String(m))
            return QStringLiteral("\"%1\" is a modifier key and cannot act on its own").arg(name);
    if (rest.size() == 1) {
        const QChar c = rest[0];
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return KeyChord{Qt::Key_A + (c.unicode() - 'a'), mods};
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return KeyChord{Qt::Key_A + (c.unicode() - 'A'), mods | Qt::ShiftModifier};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return KeyChord{Qt::Key_0 + (c.unicode() - '0'), mods};
    }
    if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == QLatin1Char('F')) {
        bool ok = false;
        const int n = rest.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && !rest[1].isSpace() && rest[1] != QLatin1Char('+'))
            return KeyChord{Qt::Key_F1 + (n - 1), mods};
    }
    for (const KeyName &k : KEY_NAMES)
        if (rest == QLatin1String(k.name))
            return KeyChord{k.key, k.keypad ? mods | Qt::KeypadModifier : mods};
    return QStringLiteral("bad key name \"%1\"").arg(name);
}

std::optional<KeyChord> chord_of(const QKeyEvent &e) {
    const int key = e.key();
    if (key == 0 || key == Qt::Key_unknown || is_modifier_key(key)) return std::nullopt;
    Qt::KeyboardModifiers mods = e.modifiers() & CHORD_MODS;
    if (is_letter_key(key)) {
        // Caps Lock or Shift: the case of what the key typed says which letter it is.
        const QString text = e.text();
        if (text.size() == 1 && text[0].isLetter()) {
            mods &= ~Qt::ShiftModifier;
            if (text[0].isUpper()) mods |= Qt::ShiftModifier;
        }
    }
    return KeyChord{key, mods};
}

bool key_types_in_field(int key) {
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) return true;  // every printable key
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

bool is_text_field(const QWidget *w) {
    if (!w) return false;
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
        qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(w)) return combo->isEditable();
    // A text box's viewport or a spin box's own line edit may hold the focus.
    return w->parentWidget() && (qobject_cast<const QTextEdit *>(w->parentWidget()) ||
                                 qobject_cast<const QPlainTextEdit *>(w->parentWidget()));
}

HotkeyFilter::HotkeyFilter(QObject *parent) : QObject(parent) {}

const HotkeyFilter::Action *HotkeyFilter::find(const KeyChord &chord) const {
    if (const auto it = bindings_.find(chord); it != bindings_.end()) return &it->second;
    // Shift is part of typing many symbols and digits (on a French keyboard every digit):
    // "plus" or "1" still act when Shift was needed to type them.
    if (!is_letter_key(chord.key) && (chord.mods & Qt::ShiftModifier)) {
        const auto it = bindings_.find(KeyChord{chord.key, chord.mods & ~Qt::ShiftModifier});
        if (it != bindings_.end()) return &it->second;
    }
    return nullptr;
}

bool HotkeyFilter::eventFilter(QObject *watched, QEvent *event) {
    // Only the delivery to a widget: the same press also passes the window on its way.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    if (enabled && !enabled()) return false;
    auto *e = static_cast<QKeyEvent *>(event);
    const std::optional<KeyChord> chord = chord_of(*e);
    if (!chord) return false;
    const Action *action = find(*chord);
    if (!action || !action->run) return false;
    if (!is_media_key(chord->key)) {
        // An open message box, chooser or window holding the input grab (the notes and
        // dancer windows) answers the keyboard itself.
        if (QApplication::activeModalWidget() || InputGrab::any_active()) return false;
        // The press goes to the focus widget first and then up through its parents; a
        // press sent straight to some widget (no focus inside it) is that widget's.
        auto *target = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        if (!focus || (focus != target && !target->isAncestorOf(focus))) focus = target;
        if (is_text_field(focus) && key_types_in_field(chord->key)) return false;
        const bool up_down = chord->key == Qt::Key_Up || chord->key == Qt::Key_Down;
        if ((qobject_cast<QAbstractItemView *>(focus) || qobject_cast<QComboBox *>(focus)) && up_down) return false;
        // A slider the DJ reached by Tab moves by its own arrow keys.
        if (qobject_cast<QAbstractSlider *>(focus) && (up_down || chord->key == Qt::Key_Left || chord->key == Qt::Key_Right))
            return false;
    }
    if (e->isAutoRepeat() && !action->repeats) return true;  // a held key acts once
    const std::function<void()> run = action->run;  // the action may bind the keys anew
    run();
    return true;
}

}  // namespace dj
