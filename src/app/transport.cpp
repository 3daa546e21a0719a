// Transport: which track entry is current, and play / load / pause / stop / previous / next.
#include "analysis/loudness.h"
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "library/folder_listing.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/track_list_model.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>

#include <utility>

namespace dj {

namespace {

bool is_file_at(const Playlist &list, int idx) {
    return idx >= 0 && idx < int(list.size()) && list[size_t(idx)] && list[size_t(idx)]->is_file();
}

void set_text(QLabel *label, const QString &text) {
    if (label) label->setText(text);
}

}  // namespace

TrackPtr DJApp::_current_track() const {
    if (is_file_at(playlist, current_idx)) return playlist[size_t(current_idx)];
    if (loaded_path && engine && engine->is_active()) {
        // Asked several times a tick: the search by path is done again only when the list
        // or the path changed, or an entry written since changed whether it is the one; a
        // list that grew at its end (a folder's listing arriving) is searched in its new part.
        PlayingInList &c = _playing_in_list;
        const std::uint64_t rev = TrackEntry::latest_revision();
        const auto is_it = [this](const TrackEntry &e) { return e.is_file() && e.path() == *loaded_path; };
        const size_t kept = c.list.size();
        bool same = c.path == loaded_path && kept <= playlist.size() &&
                    std::equal(c.list.begin(), c.list.end(), playlist.begin(),
                               [](const TrackPtr &a, const TrackPtr &b) { return a.get() == b.get(); });
        if (same && c.revision != rev) {
            for (size_t i = 0; i < kept && same; ++i) {
                const TrackPtr &e = playlist[i];
                if (e && e->rev > c.revision && is_it(*e) != (e == c.found)) same = false;
            }
        }
        const size_t from = same ? kept : 0;
        if (!same) {
            c.found = nullptr;
            c.path = loaded_path;
            // The list kept here may be the last hold on a replaced playlist's entries:
            // freeing a hundred thousand of them would stall the tick.
            Playlist old;
            old.swap(c.list);
            if (_entry_disposal) _entry_disposal->dispose(std::move(old));
        }
        if (from < playlist.size()) {
            for (size_t i = from; i < playlist.size() && !c.found; ++i)
                if (playlist[i] && is_it(*playlist[i])) c.found = playlist[i];
            c.list.insert(c.list.end(), playlist.begin() + std::ptrdiff_t(from), playlist.end());
        }
        c.revision = rev;
        if (c.found) return c.found;
        return _playing_track_cache;  // may be empty: no track
    }
    return nullptr;
}

int DJApp::_first_file_idx() const {
    for (int i = 0; i < int(playlist.size()); ++i)
        if (is_file_at(playlist, i)) return i;
    return -1;
}

bool DJApp::_locked_while_playing() {
    if (!cfg_bool(cfg, "lock_while_playing") || !engine || !engine->is_active() || engine->is_paused())
        return false;
    dialogs().warning(this, T("lock_warn_title"), T("lock_warn_msg"));
    // The click that selected the refused row put it on the card: the card goes back to
    // the track that goes on playing.
    if (const TrackPtr t = _current_track()) _show_track_labels(*t, t->name());
    return true;
}

bool DJApp::_try_as_current(int idx, const std::function<void()> &op) {
    const int before = current_idx;
    const quint64 gen = _fade_gen;
    current_idx = idx;
    op();
    // Whatever took the track in hand (a play, a load) moved the generation on; a refusal
    // or a failure did not, and the track in hand stays what it was.
    if (_fade_gen != gen) return true;
    const bool took = is_file_at(playlist, idx) && engine && engine->is_active() &&
                      loaded_path == playlist[size_t(idx)]->path();
    if (took) return true;
    current_idx = before;
    // The card goes back to the track that goes on playing, as after a lock refusal.
    if (engine && engine->is_active())
        if (const TrackPtr t = _current_track()) _show_track_labels(*t, t->name());
    return false;
}

void DJApp::_show_track_labels(const TrackEntry &t, const QString &title) {
    // Cut: a wrapped label of megabytes takes seconds to lay out.
    set_text(lbl_track, shown_text(title));
    set_text(lbl_artist_np, shown_text(t.artist()));
    set_text(lbl_cat_np, shown_text(t.category()));
    const QString bpm = t.bpm();
    set_text(lbl_bpm_np, bpm.isEmpty() ? QString() : QStringLiteral("♩ ") + bpm + QStringLiteral(" BPM"));
    set_text(lbl_notes, head_chars(t.notes(), 100));
}

void DJApp::_play(double start) {
    _drop_auto_next();
    _end_drag();  // a drag under way would keep the tick from the new play
    // An engine that could not open the device (no sound card, device busy) is reported
    // as no audio output, not as a file it cannot read.
    if (!components().audio || !engine || !engine->ready()) {
        dialogs().error(this, T("error"), T("no_audio_lib"));
        return;
    }
    if (_locked_while_playing()) return;
    // The track a resumed session left paused goes on where it was rather than from 0:00.
    if (const std::optional<QString> resumed = std::exchange(_resume_on_play, std::nullopt)) {
        const TrackPtr t = _current_track();
        if (engine->is_active() && engine->is_paused() && loaded_path == *resumed && t && t->path() == *resumed) {
            _pause();
            return;
        }
    }
    if (current_idx < 0) current_idx = _first_file_idx();
    const TrackPtr t = _current_track();
    if (!t) {
        dialogs().info(this, T("error"), T("no_track_sel"));
        return;
    }
    const QString path = t->path();
    if (!path_exists(path)) {
        dialogs().error(this, T("error"), T("file_not_found") + QStringLiteral(":\n") + display_name(path));
        return;
    }
    const double fade_in = cfg_double(cfg, "fade_in_duration", 0.0, 1e6);
    // Looked up now and kept for the whole track: a measure that arrives later waits
    // for the next play.
    const std::optional<double> gain_db = _track_gain_db(path);
    if (!engine->play(path, start, fade_in > 0, gain_factor(gain_db.value_or(0.0)))) {
        dialogs().error(this, T("error"), T("cannot_read") + display_name(path));
        return;
    }
    ++_fade_gen;
    _play_logged = false;
    // A new play: an early end of the one before is no longer the news.
    _clear_warning(QStringLiteral("ended_early"));
    loaded_path = path;
    // A snapshot: tags read later or notes edited in the list do not reach it.
    _playing_track_cache = std::make_shared<TrackEntry>(*t);
    _fading = false;
    _fade_triggered = false;
    _last_known_pos = 0.0;
    _pos_unchanged_ticks = 0;

    _fade_in_active = fade_in > 0;
    if (_fade_in_active) {
        _fade_in_duration = fade_in;
        _set_mixer_volume(0.0);  // the tick raises it
    }
    _waveform_data.reset();

    _show_track_labels(*t, t->name());
    _show_gain_tooltip(gain_db);
    _prioritise_loudness();
    set_status(T("playing"), QStringLiteral("GREEN"));
    if (btn_pause) btn_pause->setText(T("pause"));
    _refresh_tree();
    if (tree && tree_model) {
        const int row = tree_model->row_of(current_idx);
        if (row >= 0) tree->scrollTo(tree_model->index(row, 0));
    }
    _update_cue_display();
    _request_waveform(path);
    _session_changed();
}

void DJApp::_load_only(bool use_selection) {
    _drop_auto_next();
    _end_drag();
    if (_locked_while_playing()) return;
    if (use_selection) {
        const int idx = _selected_idx();
        if (is_file_at(playlist, idx) && idx != current_idx) {
            _try_as_current(idx, [this] { _load_only(false); });
            return;
        }
    }
    const TrackPtr t = _current_track();
    if (!t) {
        dialogs().info(this, T("error"), T("no_track_sel"));
        return;
    }
    const QString path = t->path();
    const std::optional<double> gain_db = _track_gain_db(path);
    if (!engine->load_only(path, gain_factor(gain_db.value_or(0.0)))) return;  // the engine has said why on the console
    _prioritise_loudness();
    ++_fade_gen;
    _play_logged = false;
    loaded_path = path;
    _fading = false;
    _fade_triggered = false;
    _waveform_data.reset();

    _show_track_labels(*t, QStringLiteral("[") + T("loaded") + QStringLiteral("]  ") + t->name());
    set_status(T("loaded"), QStringLiteral("TEXT2"));
    _show_idle_time(QStringLiteral("00:00  /  ") + fmt_time(t->duration()));
    // Whatever played before has been halted: its countdown goes, as on stop.
    set_text(lbl_fade_info, QString());
    _request_waveform(path);  // a cached one is drawn at once
    _draw_progress(0.0);
    _draw_vu(0.0);
    setWindowTitle(T("app_title"));
    _refresh_tree();
    _update_cue_display();
    _session_loaded_gen = _fade_gen;
    _session_changed();
}

void DJApp::_pause() {
    if (!engine || !engine->is_active()) return;
    engine->pause();
    const bool paused = engine->is_paused();
    set_status(T(paused ? "paused" : "playing"), paused ? QStringLiteral("ORANGE") : QStringLiteral("GREEN"));
    if (btn_pause) btn_pause->setText(T(paused ? "resume" : "pause"));
    _session_changed();
}

void DJApp::_toggle_play() {
    // A paused heat goes on where it was: restarting it from 0:00 is the play button's.
    if (engine && engine->is_active()) {
        _resume_on_play.reset();  // a paused track the session brought back is answered too
        _pause();
    } else {
        _play();
    }
}

void DJApp::_stop() {
    _drop_auto_next();
    _end_drag();
    ++_fade_gen;
    if (engine && engine->is_active())
        if (const TrackPtr t = _current_track()) _log_track(*t, false);
    if (engine) engine->stop();  // cancels a running fade, which then never reports
    _play_logged = false;  // the stop ends the play; a seek from here starts another
    _fading = false;
    _fade_triggered = false;

    set_status(T("stopped"), QStringLiteral("RED"));
    set_text(lbl_fade_info, QString());
    _show_idle_time(QStringLiteral("00:00  /  --:--"));
    if (btn_pause) btn_pause->setText(T("pause"));
    _draw_progress(0.0);
    _draw_vu(0.0);
    setWindowTitle(T("app_title"));
    _refresh_row_marks();
    _session_changed();
}

void DJApp::_show_player_state(const QString &idle_state) {
    if (engine && engine->is_active()) {
        if (_fading) set_status(T("fading"), QStringLiteral("ORANGE"));
        else if (engine->is_paused()) set_status(T("paused"), QStringLiteral("ORANGE"));
        else set_status(T("playing"), QStringLiteral("GREEN"));
        return;
    }
    // Nothing plays: the idle state the notice covered, if it was one.
    static constexpr std::pair<const char *, const char *> idle[] = {
        {"stopped", "RED"}, {"loaded", "TEXT2"}, {"finished", "TEXT3"}};
    for (const auto &[key, role] : idle)
        if (idle_state == T(key)) {
            set_status(T(key), QString::fromLatin1(role));
            return;
        }
    set_status(T("ready"), QStringLiteral("TEXT3"));
}

void DJApp::_show_idle_time(const QString &text) {
    set_text(lbl_time, text);
    if (_time_before_hover) _time_before_hover = text;
}

void DJApp::_next() {
    _drop_auto_next();
    const int n = int(playlist.size());
    if (n == 0) return;
    int found = -1;
    for (int i = std::max(current_idx + 1, 0); i < n && found < 0; ++i)
        if (is_file_at(playlist, i)) found = i;
    for (int i = 0; i < n && found < 0; ++i)
        if (is_file_at(playlist, i)) found = i;
    if (found < 0 || _locked_while_playing()) return;
    // Made current even when the file cannot be loaded, so the next press steps past it.
    current_idx = found;
    _load_only();
    _refresh_tree();
}

void DJApp::_prev() {
    _drop_auto_next();
    const int n = int(playlist.size());
    if (n == 0) return;
    int found = -1;
    for (int i = std::min(current_idx < 0 ? n - 1 : current_idx - 1, n - 1); i >= 0 && found < 0; --i)
        if (is_file_at(playlist, i)) found = i;
    for (int i = n - 1; i >= 0 && found < 0; --i)
        if (is_file_at(playlist, i)) found = i;
    if (found < 0 || _locked_while_playing()) return;
    // Made current even when the file cannot be loaded, so the next press steps past it.
    current_idx = found;
    _load_only();
    _refresh_tree();
}

void DJApp::_play_idx(int idx) {
    if (_locked_while_playing()) return;
    _try_as_current(idx, [this] { _play(); });
}

void DJApp::_load_idx(int idx) {
    if (_locked_while_playing()) return;
    _try_as_current(idx, [this] { _load_only(); });
}

void DJApp::_load_by_number(int n) {
    int idx = -1;
    for (int i = 0, count = 0; i < int(playlist.size()); ++i)
        if (is_file_at(playlist, i) && ++count == n) {
            idx = i;
            break;
        }
    if (idx < 0 || _locked_while_playing()) return;
    if (!_try_as_current(idx, [this] { _load_only(); })) return;
    if (!tree || !tree_model || !tree->selectionModel()) return;
    const int row = tree_model->row_of(idx);
    if (row < 0) return;  // hidden by the search or the category filter
    const QModelIndex at = tree_model->index(row, 0);
    tree->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(at);
}

}  // namespace dj
