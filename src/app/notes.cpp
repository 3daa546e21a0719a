// Track notes and dancer names: the list menu's entries open their windows on a file entry.
#include "app/dj_app.h"

#include "core/theme.h"
#include "library/annotations.h"
#include "ui/notes_window.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QLabel>

namespace dj {

void DJApp::_connect_notes_and_history() {
    on_edit_notes = [this](int idx) { _edit_notes(idx); };
    on_set_dancer = [this](int idx) { _set_dancer(idx); };
    if (btn_history) connect(btn_history, &QAbstractButton::clicked, this, [this] { _open_history(); });
}

QString DJApp::_get_dancer(const QString &path) const { return dancer_of(_dancers, path); }

TrackNotesWindow *DJApp::_edit_notes(int idx) {
    if (idx < 0 || size_t(idx) >= playlist.size() || !playlist[size_t(idx)]->is_file()) return nullptr;
    const TrackPtr entry = playlist[size_t(idx)];
    const NoteFields before = note_fields_of(*entry);
    auto *win = new TrackNotesWindow(this, *entry, [this, entry, before](const NoteFields &after) {
        // The entry is followed, not the index: should the list have changed meanwhile, the
        // notes still go to the track they were written for, or nowhere once it is gone.
        int at = -1;
        for (size_t i = 0; i < playlist.size() && at < 0; ++i)
            if (playlist[i] == entry) at = int(i);
        if (at < 0) return;
        apply_note_edit(*entry, before, after);
        _setlist_dirty = true;
        _session_changed();
        _refresh_tree();
        if (at == current_idx) {
            if (lbl_cat_np) lbl_cat_np->setText(shown_text(entry->category()));
            if (lbl_notes) lbl_notes->setText(head_chars(entry->notes(), 100));
        }
    });
    ui::show_over_parent(win);
    return win;
}

DancerWindow *DJApp::_set_dancer(int idx) {
    if (idx < 0 || size_t(idx) >= playlist.size() || !playlist[size_t(idx)]->is_file()) return nullptr;
    const TrackEntry &entry = *playlist[size_t(idx)];
    const QString path = entry.path();
    auto *win = new DancerWindow(this, entry.name(), _get_dancer(path), [this, path](const QString &typed) {
        // The names are saved with the setlist, so a change is an edit of it: asked about
        // at close like a notes edit. Confirming the name already stored changes nothing.
        const QString name = dancer_name_from_input(typed);
        if (name != _get_dancer(path)) _setlist_dirty = true;
        _dancers[path] = name;
        _session_changed();
        _refresh_tree();
    });
    ui::show_over_parent(win);
    return win;
}

}  // namespace dj
