#pragma once
// The annotations the notes window edits (category, tempo, colour, notes) and the rules
// for writing them back into an entry; the dancer names' input rule. Widget-free.
#include "library/track_entry.h"

#include <QString>

#include <map>

namespace dj {

// What the notes window hands back on save: exactly these four fields.
struct NoteFields {
    QString category;
    QString bpm;
    QString notes;
    QString color;  // "#rrggbb", or "" for none
    bool operator==(const NoteFields &) const = default;
};

// The four fields as the window shows them. A value an older file stored as a number
// (a tempo of 128) is shown as its text; null or missing is "".
NoteFields note_fields_of(const TrackEntry &e);

// Writes into `e` the fields the DJ changed in the window, that is those where `after`
// differs from `before` (what the window showed when it opened). An untouched field keeps
// what the entry holds now: a tempo the tag worker read meanwhile, or a value stored by
// an older file in a form of its own.
void apply_note_edit(TrackEntry &e, const NoteFields &before, const NoteFields &after);

// The colour the chooser opens on: the stored colour, or the dark default when there is
// none (or what is stored is not a colour).
inline constexpr const char *DEFAULT_CHOOSER_COLOR = "#242438";
QString chooser_preset(const QString &stored_color);

// A track's text as a label, a title or a tooltip shows it: at most `max_chars`
// characters (one outside the BMP counting as one), then "…". Laying out a text of
// megabytes (a runaway tag, a file made elsewhere) takes seconds; what is stored and
// what is edited stay whole.
inline constexpr int SHOWN_TEXT_MAX = 300;
QString shown_text(const QString &text, int max_chars = SHOWN_TEXT_MAX);

// Notes the notes window's text box edits whole: a text box lays out a paragraph at once,
// which for a paragraph of megabytes takes seconds (minutes without a space in it), so
// longer notes are shown cut and read-only and go back as they came.
inline constexpr qsizetype NOTES_EDIT_MAX = 2'500'000;
inline constexpr qsizetype NOTES_PARAGRAPH_MAX = 10'000;
inline constexpr int NOTES_SHOWN_WHEN_TOO_LONG = 2000;
bool notes_editable(const QString &notes);

// A dancer name as typed, without blanks at either end; blanks only give the empty name.
QString dancer_name_from_input(const QString &typed);

// The name stored for `path`, "" when none.
QString dancer_of(const std::map<QString, QString> &dancers, const QString &path);

}  // namespace dj
