#pragma once
// The two annotation windows of a track: the notes window (category, tempo, colour, free
// notes) and the dancer window. Each is given what it shows and a callback for save; it
// writes nothing itself, and nothing reaches the entry or the dancer table before save.
#include "library/annotations.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dj {

class InputGrab;

// The colour swatch: a left click asks for a colour.
class ColorSwatch final : public QFrame {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget *parent);
    void fill(const QString &color);
    QString filled() const { return filled_; }
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    QString filled_;
};

class TrackNotesWindow final : public QWidget {
    Q_OBJECT
public:
    // Input is grabbed this long after opening.
    static constexpr int GRAB_DELAY_MS = 80;

    TrackNotesWindow(QWidget *parent, const TrackEntry &track, std::function<void(const NoteFields &)> on_save);

    // The swatch's click: the system colour chooser, opened on the stored colour.
    void _choose_color();
    // "Effacer": no colour.
    void _clear_color();
    void _save();
    // What save would hand on now.
    NoteFields pending() const;
    QString pending_color() const { return color_; }

    QComboBox *cmb_category = nullptr;
    QLineEdit *e_bpm = nullptr;
    ColorSwatch *swatch = nullptr;
    QPushButton *btn_clear_color = nullptr;
    QPlainTextEdit *txt_notes = nullptr;
    QLabel *lbl_notes_too_long = nullptr;  // only for notes too long to edit here
    QPushButton *btn_save = nullptr;
    QPushButton *btn_cancel = nullptr;
    InputGrab *grab = nullptr;

private:
    NoteFields initial_;
    QString color_;
    std::function<void(const NoteFields &)> on_save_;
};

// Title "🕺  Danseur / Groupe"; save hands on the field's text as typed.
class DancerWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int GRAB_DELAY_MS = 100;

    DancerWindow(QWidget *parent, const QString &track_name, const QString &dancer,
                 std::function<void(const QString &)> on_save);
    void _save();

    QLineEdit *e_name = nullptr;
    QPushButton *btn_ok = nullptr;
    InputGrab *grab = nullptr;

private:
    std::function<void(const QString &)> on_save_;
};

}  // namespace dj
