// Hotkey names: reading and writing the names the configuration stores, and the check of
// the nine hotkeys the settings window shows. No widget and no event here.
#include "ui/hotkeys.h"

#include "ui/key_kinds.h"

#include "core/i18n.h"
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

// One row of the name table, which is searched in order both ways. read_key_name looks up `name`;
// key_name_of looks up `key` together with `keypad` and takes the first hit. Where two rows share
// a key, the earlier one is therefore the name that gets written: Key_PageUp comes out as "Prior",
// though "Page_Up" is read too.
struct KeyName {
    const char *name;
    int key;
    // Tells apart keys that share a Qt code: "plus" and "KP_Add" are both Key_Plus, and the second
    // also carries Qt::KeypadModifier in its chord.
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
    // The keypad with Num Lock off.
    KeyName{"KP_Home", Qt::Key_Home, true},
    KeyName{"KP_End", Qt::Key_End, true},
    KeyName{"KP_Up", Qt::Key_Up, true},
    KeyName{"KP_Down", Qt::Key_Down, true},
    KeyName{"KP_Left", Qt::Key_Left, true},
    KeyName{"KP_Right", Qt::Key_Right, true},
    KeyName{"KP_Prior", Qt::Key_PageUp, true},
    KeyName{"KP_Next", Qt::Key_PageDown, true},
    KeyName{"KP_Page_Up", Qt::Key_PageUp, true},
    KeyName{"KP_Page_Down", Qt::Key_PageDown, true},
    KeyName{"KP_Insert", Qt::Key_Insert, true},
    KeyName{"KP_Delete", Qt::Key_Delete, true},
    KeyName{"KP_Begin", Qt::Key_Clear, true},
    KeyName{"KP_Equal", Qt::Key_Equal, true},
    KeyName{"KP_Separator", Qt::Key_Comma, true},
    KeyName{"KP_Space", Qt::Key_Space, true},
    KeyName{"KP_Tab", Qt::Key_Tab, true},
    // Symbols of the French and German keyboards.
    KeyName{"ssharp", Qt::Key_ssharp},
    KeyName{"section", Qt::Key_section},
    KeyName{"degree", Qt::Key_degree},
    KeyName{"twosuperior", Qt::Key_twosuperior},
    KeyName{"mu", Qt::Key_mu},
    KeyName{"sterling", Qt::Key_sterling},
    KeyName{"asciicircum", Qt::Key_AsciiCircum},
    KeyName{"asciitilde", Qt::Key_AsciiTilde},
    KeyName{"bar", Qt::Key_Bar},
    KeyName{"braceleft", Qt::Key_BraceLeft},
    KeyName{"braceright", Qt::Key_BraceRight},
    KeyName{"dead_circumflex", Qt::Key_Dead_Circumflex},
    KeyName{"dead_diaeresis", Qt::Key_Dead_Diaeresis},
    KeyName{"dead_acute", Qt::Key_Dead_Acute},
    KeyName{"dead_grave", Qt::Key_Dead_Grave},
};

// Letters with accents, by their lower-case name; the name with a capital first letter
// ("Eacute", and "AE") is the same key with Shift, as "F" is for "f".
struct LetterName {
    const char *lower;
    // Spelled out rather than derived from `lower`, because "AE" has more than its first letter in
    // upper case.
    const char *upper;
    int key;
};
// Each key may stand here once: key_name_of clears Shift at a match and goes on looping, so a
// second row with the same key would overwrite an upper-case name with a lower-case one.
const std::array LETTER_NAMES = {
    LetterName{"agrave", "Agrave", Qt::Key_Agrave},
    LetterName{"acircumflex", "Acircumflex", Qt::Key_Acircumflex},
    LetterName{"adiaeresis", "Adiaeresis", Qt::Key_Adiaeresis},
    LetterName{"aring", "Aring", Qt::Key_Aring},
    LetterName{"ae", "AE", Qt::Key_AE},
    LetterName{"ccedilla", "Ccedilla", Qt::Key_Ccedilla},
    LetterName{"egrave", "Egrave", Qt::Key_Egrave},
    LetterName{"eacute", "Eacute", Qt::Key_Eacute},
    LetterName{"ecircumflex", "Ecircumflex", Qt::Key_Ecircumflex},
    LetterName{"ediaeresis", "Ediaeresis", Qt::Key_Ediaeresis},
    LetterName{"icircumflex", "Icircumflex", Qt::Key_Icircumflex},
    LetterName{"idiaeresis", "Idiaeresis", Qt::Key_Idiaeresis},
    LetterName{"ntilde", "Ntilde", Qt::Key_Ntilde},
    LetterName{"ocircumflex", "Ocircumflex", Qt::Key_Ocircumflex},
    LetterName{"odiaeresis", "Odiaeresis", Qt::Key_Odiaeresis},
    LetterName{"oslash", "Oslash", Qt::Key_Ooblique},
    LetterName{"ugrave", "Ugrave", Qt::Key_Ugrave},
    LetterName{"ucircumflex", "Ucircumflex", Qt::Key_Ucircumflex},
    LetterName{"udiaeresis", "Udiaeresis", Qt::Key_Udiaeresis},
};

// Names of the modifier keys themselves: they can be held, not bound.
const std::array MODIFIER_NAMES = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R",
                                   "Meta_L",  "Meta_R",  "Super_L",   "Super_R",   "Caps_Lock", "Num_Lock",
                                   "ISO_Level3_Shift", "Mode_switch", "Shift", "Control", "Alt", "Meta"};

// A modifier as written in front of a key name. The text includes the hyphen and is matched
// case-sensitively.
struct Prefix {
    const char *text;
    Qt::KeyboardModifier mod;
};
// "Control-" and "Ctrl-" read as the same modifier, while key_name_of writes "Control-". A prefix
// added here must also be written there if it brings a new modifier.
const std::array PREFIXES = {Prefix{"Control-", Qt::ControlModifier}, Prefix{"Ctrl-", Qt::ControlModifier},
                             Prefix{"Alt-", Qt::AltModifier}, Prefix{"Shift-", Qt::ShiftModifier},
                             Prefix{"Meta-", Qt::MetaModifier}};

}  // namespace

// Strips the modifier prefixes, then tries what is left as a modifier's own name, a single letter
// or digit, a function key, and last the two tables. Apart from the test for a blank name nothing
// is trimmed, so " f" is unknown.
std::variant<KeyChord, KeyNameError> read_key_name(const QString &name) {
    if (name.trimmed().isEmpty()) return KeyNameError::empty;
    QString rest = name;
    Qt::KeyboardModifiers mods;
    // Passes repeat until one strips nothing, so prefixes may come in any order:
    // "Shift-Control-Right" and "Control-Shift-Right" give the same chord. The length test leaves
    // at least one character for the key, so "Control-" alone is not stripped and ends as unknown.
    for (bool found = true; found;) {
        found = false;
        for (const Prefix &p : PREFIXES)
            if (rest.startsWith(QLatin1String(p.text)) && rest.size() > int(qstrlen(p.text))) {
                mods |= p.mod;
                rest = rest.mid(int(qstrlen(p.text)));
                found = true;
            }
    }
    // Tested after the prefixes are gone, so "Control-Shift" is reported as a modifier too, not as
    // an unknown name.
    for (const char *m : MODIFIER_NAMES)
        if (rest == QLatin1String(m)) return KeyNameError::modifier;
    // Single characters other than these letters and digits fall through to the tables, which hold
    // names of two characters or more: "+" is unknown and has to be written "plus".
    if (rest.size() == 1) {
        const QChar c = rest[0];
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) return KeyChord{Qt::Key_A + (c.unicode() - 'a'), mods};
        // The capital adds Shift to whatever the prefixes gave, so "F", "Shift-f" and "Shift-F"
        // are one chord.
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return KeyChord{Qt::Key_A + (c.unicode() - 'A'), mods | Qt::ShiftModifier};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return KeyChord{Qt::Key_0 + (c.unicode() - '0'), mods};
    }
    // F1 to F24; a bare "F" was already taken as the letter above.
    if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == QLatin1Char('F')) {
        bool ok = false;
        const int n = rest.mid(1).toInt(&ok);
        // toInt also accepts a leading space or plus sign, so the character after the F is checked
        // as well: "F 5" and "F+5" are refused here. "F12" gives Key_F1 + 11.
        if (ok && n >= 1 && n <= 24 && !rest[1].isSpace() && rest[1] != QLatin1Char('+'))
            return KeyChord{Qt::Key_F1 + (n - 1), mods};
    }
    // The keypad flag becomes part of the chord, so a binding to "KP_Add" and one to "plus" stay
    // separate, as chord_of keeps the same flag from the key press.
    for (const KeyName &k : KEY_NAMES)
        if (rest == QLatin1String(k.name))
            return KeyChord{k.key, k.keypad ? mods | Qt::KeypadModifier : mods};
    // "Eacute" and "Shift-eacute" meet in the same chord, as with the plain letters.
    for (const LetterName &l : LETTER_NAMES) {
        if (rest == QLatin1String(l.lower)) return KeyChord{l.key, mods};
        if (rest == QLatin1String(l.upper)) return KeyChord{l.key, mods | Qt::ShiftModifier};
    }
    return KeyNameError::unknown;
}

// Wraps read_key_name and turns its error into text. The messages quote the name as configured,
// prefixes included.
std::variant<KeyChord, QString> parse_key_name(const QString &name) {
    const auto read = read_key_name(name);
    if (const KeyChord *chord = std::get_if<KeyChord>(&read)) return *chord;
    switch (std::get<KeyNameError>(read)) {
    case KeyNameError::empty:
        return QStringLiteral("empty key name");
    case KeyNameError::modifier:
        return QStringLiteral("\"%1\" is a modifier key and cannot act on its own").arg(name);
    case KeyNameError::unknown:
        break;
    }
    return QStringLiteral("bad key name \"%1\"").arg(name);
}

// Finds the end of the prefixes, then compares the remainder with the known names without regard
// to case: "Control-Space" gives "Control-space". The prefixes themselves must be in the right
// case, so "control-space" gives nothing.
QString key_name_in_other_case(const QString &name) {
    if (std::holds_alternative<KeyChord>(read_key_name(name))) return {};  // a key already
    // Only the key's own part is compared; the prefixes stay as written.
    qsizetype cut = 0;
    // The same peeling as in read_key_name, counting characters instead of cutting them off, so
    // that the prefixes can be put back in front of the suggestion. Both loops must accept the
    // same prefixes.
    for (bool found = true; found;) {
        found = false;
        for (const Prefix &p : PREFIXES) {
            const qsizetype n = qsizetype(qstrlen(p.text));
            if (name.mid(cut).startsWith(QLatin1String(p.text)) && name.size() - cut > n) {
                cut += n;
                found = true;
            }
        }
    }
    const QString rest = name.mid(cut);
    if (rest.size() < 2) return {};  // a single letter in the other case is another key
    const auto other_case = [&](const QString &known) {
        return rest != known && rest.compare(known, Qt::CaseInsensitive) == 0;
    };
    for (const KeyName &k : KEY_NAMES)
        if (other_case(QLatin1String(k.name))) return name.left(cut) + QLatin1String(k.name);
    // The upper-case names differ from these only in case, so one comparison covers both; "EACUTE"
    // is answered with "eacute", the key without Shift.
    for (const LetterName &l : LETTER_NAMES)
        if (other_case(QLatin1String(l.lower))) return name.left(cut) + QLatin1String(l.lower);
    // Function keys are in no table, so the corrected name is tried on the reader itself: "f11"
    // gives "F11", while "f30" gives nothing.
    const QString f_key = QLatin1Char('F') + rest.mid(1);
    if (rest[0] == QLatin1Char('f') && std::holds_alternative<KeyChord>(read_key_name(f_key)))
        return name.left(cut) + f_key;
    return {};
}

// Picks the base name by kind of key, removing from `mods` each modifier that the base already
// expresses, then puts the remaining ones in front as prefixes. KeyCaptureField relies on the
// empty result to leave a nameless key to the ordinary text field.
QString key_name_of(const KeyChord &chord) {
    const int key = chord.key;
    Qt::KeyboardModifiers mods = chord.mods;
    // Taken out of the modifiers because it has no prefix: the KP_ names in the table express it.
    const bool keypad = mods & Qt::KeypadModifier;
    mods &= ~Qt::KeypadModifier;
    QString base;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The letter's case stands for Shift, which is then dropped: Key_F with Control and Shift
        // becomes "Control-F", not "Control-Shift-F".
        const QChar c = QChar('a' + (key - Qt::Key_A));
        base = (mods & Qt::ShiftModifier) ? c.toUpper() : c;
        mods &= ~Qt::ShiftModifier;
    } else if (key >= Qt::Key_0 && key <= Qt::Key_9 && !keypad) {
        // Keypad digits are kept out of this branch and get their table names, such as "KP_5";
        // otherwise they would read back as the top-row digit.
        base = QChar('0' + (key - Qt::Key_0));
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        base = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    } else {
        for (const LetterName &l : LETTER_NAMES)
            if (l.key == key) {
                base = QLatin1String((mods & Qt::ShiftModifier) ? l.upper : l.lower);
                mods &= ~Qt::ShiftModifier;
            }
        if (base.isEmpty())
            for (const KeyName &k : KEY_NAMES)
                if (k.key == key && k.keypad == keypad) {
                    // Key and keypad flag must both match, and the first row wins, so the order of
                    // KEY_NAMES decides which alias is stored.
                    base = QLatin1String(k.name);
                    break;
                }
    }
    if (base.isEmpty()) return {};
    // A symbol typed with Shift ("+" on many keyboards) is bound without it, as the
    // binder looks it up without Shift too.
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) mods &= ~Qt::ShiftModifier;
    // A fixed order gives each chord one spelling, such as "Control-Shift-Right", although the
    // reader takes the prefixes in any order.
    QString prefix;
    if (mods & Qt::ControlModifier) prefix += QStringLiteral("Control-");
    if (mods & Qt::AltModifier) prefix += QStringLiteral("Alt-");
    if (mods & Qt::MetaModifier) prefix += QStringLiteral("Meta-");
    if (mods & Qt::ShiftModifier) prefix += QStringLiteral("Shift-");
    return prefix + base;
}

// Goes through the rows in order and leaves each with either a chord or a problem, not both. A
// faulty row does not end the check, so the rows after it are judged as well.
std::array<HotkeyCheck, 9> check_hotkeys(const std::array<QString, 9> &names) {
    std::array<HotkeyCheck, 9> out;
    for (size_t i = 0; i < names.size(); ++i) {
        HotkeyCheck &c = out[i];
        c.name = names[i];
        const auto read = read_key_name(names[i]);
        if (const KeyNameError *error = std::get_if<KeyNameError>(&read)) {
            c.problem = HotkeyProblem{HotkeyProblem::bad_name, *error};
            continue;
        }
        // Modifiers other than Shift free a digit for use: "5" and "Shift-5" are refused,
        // "Control-5" and "KP_5" are accepted, and so is "0", which loads no track.
        const KeyChord chord = std::get<KeyChord>(read);
        // The digits load tracks by number, with or without the Shift a keyboard needs for them.
        if (chord.key >= Qt::Key_1 && chord.key <= Qt::Key_9 && (chord.mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
            c.problem = HotkeyProblem{HotkeyProblem::digit_key};
            continue;
        }
        // A row with a problem has no chord and so claims no key. With "f" in three rows, the
        // second and third both name the first as the holder.
        for (size_t j = 0; j < i; ++j)
            if (out[j].chord && *out[j].chord == chord) {
                c.problem = HotkeyProblem{HotkeyProblem::same_key, KeyNameError::unknown, int(j)};
                break;
            }
        if (!c.problem) c.chord = chord;
    }
    return out;
}

// LABELS runs parallel to HOTKEY_ROWS, so both must change together. Its first entry is null
// because that label is built from a translated word, and row 0 has to return before the array is
// read.
QString hotkey_row_label(size_t row) {
    static const char *const LABELS[] = {nullptr,           "🌅  Fade-out", "⏹  Stop",      "⏭  Next/Suivant",
                                         "⏮  Prev/Zurück", "🔊  Vol +",     "🔉  Vol -",    "🖥  Scène/Stage",
                                         "📍  Cue 1"};
    if (row >= HOTKEY_ROWS.size()) return {};
    if (row == 0) return QStringLiteral("▶  ") + T("play");
    return QString::fromUtf8(LABELS[row]);
}

// `row` must be below 9, as it is not checked, and `checks` should come from check_hotkeys, which
// fills in the `other_row` used here. The text is empty for a row without a problem.
QString hotkey_problem_text(const std::array<HotkeyCheck, 9> &checks, size_t row) {
    const HotkeyCheck &c = checks[row];
    if (!c.problem) return {};
    QString why;
    switch (c.problem->kind) {
    case HotkeyProblem::bad_name:
        switch (c.problem->name_error) {
        case KeyNameError::empty:
            why = T("hk_empty");
            break;
        case KeyNameError::modifier:
            why = T("hk_modifier").arg(c.name);
            break;
        case KeyNameError::unknown:
            // A name that is wrong only in case gets a message with the right spelling: "right" is
            // answered with "Right".
            if (const QString other = key_name_in_other_case(c.name); !other.isEmpty())
                why = T("hk_bad_case").arg(c.name, other);
            else
                why = T("hk_bad_name").arg(c.name);
            break;
        }
        break;
    case HotkeyProblem::same_key:
        // Both values go into one arg call, so a "%2" typed as part of the name is not taken for
        // the second placeholder.
        why = T("hk_same_key").arg(c.name, hotkey_row_label(size_t(c.problem->other_row)));
        break;
    case HotkeyProblem::digit_key:
        why = T("hk_digit_key").arg(c.name);
        break;
    }
    return hotkey_row_label(row) + QStringLiteral(" — ") + why;
}

// A letter has a lower and an upper case, Shift choosing between them: A to Z and the
// accented letters of Latin-1 (Qt names each by its upper case).
bool is_letter_key(int key) {
    // The multiplication sign sits inside the Latin-1 range of capital letters and has no case, so
    // it is left out. HotkeyFilter::find does not ignore Shift for the keys named here, which
    // keeps "f" and "F" apart.
    return (key >= Qt::Key_A && key <= Qt::Key_Z) ||
           (key >= Qt::Key_Agrave && key <= Qt::Key_THORN && key != Qt::Key_multiply);
}

// chord_of returns no chord for these, so pressing Control on the way to "Control-f" runs nothing
// and writes nothing into a capture field.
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

// The keys a focused button, check box or list item answers to.
bool is_activation_key(int key) {
    // Key_Return is the main key and Key_Enter the keypad's. Modifiers are not looked at, so the
    // filter leaves Control with Space to the focused control of another window too.
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

}  // namespace dj
