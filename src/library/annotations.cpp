// Annotations and dancer names: the rules that read and write them on a track entry.
#include "library/annotations.h"

#include "core/paths.h"
#include "core/theme.h"

#include <QColor>

#include <cmath>

namespace dj {

namespace {

// Reads a track entry's annotations out of its JSON as text and writes back only the ones that
// were changed. apply_note_edit compares two shown texts, not the stored value, so a tempo stored
// as a number keeps its type unless its text was edited. The other functions hold no state: they
// shorten text, pick a colour, limit note sizes and look up dancer names.
QString shown_text(const TrackEntry &e, const char *key) {
    auto it = e.j.find(key);
    if (it == e.j.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
    if (it->is_number()) {
        // Fifteen significant digits show 127.95 as "127.95", without the tail of its binary form.
        const double d = it->get<double>();
        return std::isfinite(d) ? QString::number(d, 'g', 15) : QString();
    }
    return {};
}

void write_if_changed(TrackEntry &e, const char *key, const QString &before, const QString &after) {
    if (after != before) e.set_text(key, after);
}

}  // namespace

NoteFields note_fields_of(const TrackEntry &e) {
    return {shown_text(e, "category"), shown_text(e, "bpm"), shown_text(e, "notes"), shown_text(e, "color")};
}

void apply_note_edit(TrackEntry &e, const NoteFields &before, const NoteFields &after) {
    write_if_changed(e, "category", before.category, after.category);
    write_if_changed(e, "bpm", before.bpm, after.bpm);
    write_if_changed(e, "notes", before.notes, after.notes);
    write_if_changed(e, "color", before.color, after.color);
}

QString chooser_preset(const QString &stored_color) {
    const QColor c(stored_color.trimmed());
    // name() gives "#rrggbb" whatever form was stored, so "red" comes back as "#ff0000".
    return !stored_color.trimmed().isEmpty() && c.isValid() ? c.name() : QString::fromLatin1(DEFAULT_CHOOSER_COLOR);
}

QString shown_text(const QString &text, int max_chars) {
    // size() counts UTF-16 units, never fewer than the characters, so a text that passes here
    // needs no cutting.
    if (text.size() <= max_chars) return text;
    const QString head = head_chars(text, max_chars);
    return head.size() == text.size() ? text : head + QStringLiteral("…");
}

bool notes_editable(const QString &notes) {
    if (notes.size() > NOTES_EDIT_MAX) return false;
    qsizetype start = 0;
    while (start <= notes.size()) {
        qsizetype end = notes.indexOf(QLatin1Char('\n'), start);
        // The last paragraph has no line break: it ends at size(), and start then becomes size() +
        // 1, which ends the loop.
        if (end < 0) end = notes.size();
        if (end - start > NOTES_PARAGRAPH_MAX) return false;
        start = end + 1;
    }
    return true;
}

QString dancer_name_from_input(const QString &typed) { return typed.trimmed(); }

QString dancer_of(const std::map<QString, QString> &dancers, const QString &path) {
    const auto it = dancers.find(path);
    return it == dancers.end() ? QString() : it->second;
}

}  // namespace dj
