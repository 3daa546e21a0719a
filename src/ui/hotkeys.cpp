// The hotkeys at work: the field that captures a chord in the settings window, and the
// application-wide filter that turns key presses into the player's operations.
#include "ui/hotkeys.h"

#include "core/i18n.h"
#include "ui/input_grab.h"
#include "ui/key_kinds.h"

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

constexpr Qt::KeyboardModifiers CHORD_MODS =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier;

}  // namespace

KeyCaptureField::KeyCaptureField(const QString &text, QWidget *parent) : QLineEdit(text, parent) {}

void KeyCaptureField::focusInEvent(QFocusEvent *e) {
    QLineEdit::focusInEvent(e);
    selectAll();
}

void KeyCaptureField::keyPressEvent(QKeyEvent *e) {
    const int key = e->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || is_modifier_key(key)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const bool whole = text().isEmpty() || selectedText() == text();
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && whole && e->modifiers() == Qt::NoModifier) {
        clear();
        return;
    }
    const std::optional<KeyChord> chord = chord_of(*e);
    const QString name = chord ? key_name_of(*chord) : QString();
    const bool edits = key_types_in_field(key) && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!name.isEmpty() && (whole || !edits)) {
        setText(name);
        // After a typing key the DJ may go on typing a longer name ("s" to "space");
        // after any other key the next press replaces it.
        if (edits)
            deselect();
        else
            selectAll();
        return;
    }
    QLineEdit::keyPressEvent(e);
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

HotkeyFilter::HotkeyFilter(QObject *parent) : QObject(parent) {
    // A window holding the input grab drops the presses meant for the others; the urgent
    // bindings still act from them (the main window the DJ clicked back to, the stage).
    InputGrab::let_keys_through(this, [this](QObject *watched, QKeyEvent *e) {
        return (!enabled || enabled()) && acting(watched, *e) != nullptr;
    });
}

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

namespace {

bool is_media_key(int key) {
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaStop:
    case Qt::Key_MediaNext:
    case Qt::Key_MediaPrevious: return true;
    default: return false;
    }
}

}  // namespace

const HotkeyFilter::Action *HotkeyFilter::acting(QObject *watched, const QKeyEvent &e) const {
    // Only the delivery to a widget: the same press also passes the window on its way.
    if (!watched->isWidgetType()) return nullptr;
    const std::optional<KeyChord> chord = chord_of(e);
    if (!chord) return nullptr;
    const Action *action = find(*chord);
    if (!action || !action->run) return nullptr;
    // An open message box, chooser or window holding the input grab (settings, notes,
    // dancer) answers the keyboard itself, except for the keys that stop the music. Those
    // are taken before the box sees them, so a box never takes one as its answer.
    if (!action->urgent && (QApplication::activeModalWidget() || InputGrab::any_active())) return nullptr;
    // The press goes to the focus widget first and then up through its parents; a press
    // sent straight to some widget (no focus inside it) is that widget's.
    auto *target = static_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != target && !target->isAncestorOf(focus))) focus = target;
    // A completer's list of suggestions (a file chooser's path, say) holds the keyboard and
    // hands what is typed on to its text field: a letter there is typing, not a hotkey.
    if (QWidget *field = focus->focusProxy(); field && is_text_field(field)) focus = field;
    // A field that sets a hotkey takes every key but the media keys: assigning "s" must
    // not stop the track.
    if (qobject_cast<KeyCaptureField *>(focus) && !is_media_key(chord->key)) return nullptr;
    if (is_text_field(focus) && key_types_in_field(chord->key)) return nullptr;
    // Outside the main window Space and Return press the focused button (a box's answer
    // among them) or tick the focused box, whatever they are bound to.
    if (main_window && focus->window() != main_window && focus != focus->window() &&
        is_activation_key(chord->key))
        return nullptr;
    const bool up_down = chord->key == Qt::Key_Up || chord->key == Qt::Key_Down;
    if ((qobject_cast<QAbstractItemView *>(focus) || qobject_cast<QComboBox *>(focus)) && up_down) return nullptr;
    // A slider the DJ reached by Tab moves by its own arrow keys.
    if (qobject_cast<QAbstractSlider *>(focus) && (up_down || chord->key == Qt::Key_Left || chord->key == Qt::Key_Right))
        return nullptr;
    return action;
}

bool HotkeyFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress) return false;
    if (enabled && !enabled()) return false;
    auto *e = static_cast<QKeyEvent *>(event);
    const Action *action = acting(watched, *e);
    if (!action) return false;
    if (e->isAutoRepeat() && !action->repeats) return true;  // a held key acts once
    const std::function<void()> run = action->run;  // the action may bind the keys anew
    run();
    return true;
}

}  // namespace dj
