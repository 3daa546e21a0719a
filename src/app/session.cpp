// The session file of the running player: kept current while it runs, marked clean by an
// orderly close, and offered back at the next start when the last run did not end so.
#include "analysis/loudness.h"
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/session.h"
#include "playback/seek_rules.h"
#include "ui/dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace dj {

namespace {

// The session timer looks this often whether a write is due; writes stay at most one a
// second, and one every 5 s while a track plays. In between, the position record (a line
// of its own, whatever the length of the list) keeps the position twice a second, so a
// resume lands 2 to 2.5 s before where the track had got.
constexpr int SESSION_CHECK_MS = 250;
constexpr double MIN_WRITE_GAP = 1.0;
constexpr double PLAYING_WRITE_GAP = 5.0;
constexpr double POSITION_WRITE_GAP = 0.5;
// The entries' lines of a long list are made this long a turn at most, so the tick and
// the rows go on while a record of 100,000 entries is prepared.
constexpr qint64 SESSION_SLICE_NS = 4'000'000;

void say(const QString &line) {
    std::printf("[Session] %s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

bool DJApp::_offer_session_resume() {
    const QString path = home_path(SESSION_FILE);
    _session_writer = std::make_unique<SessionWriter>(path);
    _session_pos_writer = std::make_unique<SessionWriter>(session_position_path(path));
    _session_timer = new QTimer(this);
    _session_timer->setInterval(SESSION_CHECK_MS);
    connect(_session_timer, &QTimer::timeout, this, &DJApp::_session_tick);
    _session_timer->start();

    SessionFound found = read_session_file(path);
    if (found.kind == SessionFound::Kind::unusable) {
        // Kept for whoever wants to look at it, and out of the way of the next start.
        const QString aside = set_session_aside(path, QDateTime::currentDateTime());
        say(QStringLiteral("unusable session file (%1), set aside as %2").arg(found.why, display_name(aside)));
    }
    // Read with the session file if it was of use; from here on this run writes its own.
    const auto go_live = [this, path] {
        QFile::remove(session_position_path(path));
        _session_live = true;
    };
    if (found.kind != SessionFound::Kind::resumable) {
        go_live();
        return false;
    }
    // Asked once the window shows: the zero-timer runs when the event loop first turns.
    auto data = std::make_shared<SessionData>(std::move(found.data));
    QTimer::singleShot(0, this, [this, data, path, go_live] {
        if (dialogs().ask_yes_no(this, T("session_resume_title"), T("session_resume_msg"), Answer::yes)) {
            _resume_session(*data);
        } else {
            set_session_aside(path, QDateTime::currentDateTime());
            _schedule_last_folder();
        }
        go_live();
        _session_changed();
    });
    return true;
}

void DJApp::_resume_session(SessionData &data) {
    const SessionHeld held = data.held;
    _cancel_listing();
    playlist = std::move(data.tracks);
    _dancers = std::move(data.dancers);
    _current_setlist = held.setlist;
    _setlist_dirty = held.setlist_dirty;
    current_idx = held.current_idx;
    // The folder comes back only while it is there: Parent and the label then act as before.
    if (held.folder && path_is_dir(*held.folder)) {
        current_folder = held.folder;
        if (lbl_folder) lbl_folder->setText(QStringLiteral("  📂 ") + display_name(*held.folder));
    }
    _show_setlist_name();
    _refresh_tree();
    // Only the entries whose tags were not read yet are read.
    _start_metadata_loading(playlist);

    if (held.state != HeldState::none && held.track) {
        const QString path = *held.track;
        int at = -1;
        if (current_idx >= 0 && playlist[size_t(current_idx)]->is_file() && playlist[size_t(current_idx)]->path() == path)
            at = current_idx;
        for (int i = 0; i < int(playlist.size()) && at < 0; ++i)
            if (playlist[size_t(i)]->is_file() && playlist[size_t(i)]->path() == path) at = i;
        // The track in hand may have come from another folder than the list's.
        current_idx = at;
        const TrackPtr t = at >= 0 ? playlist[size_t(at)] : TrackEntry::make_file(path, stem_of_path(path));
        const double target = resume_position(held.position);
        if (path_is_file(path) && engine && engine->ready() && engine->load_only(path, gain_factor(_track_gain_db(path).value_or(0.0))) && engine->seek(path, target)) {
            ++_fade_gen;
            loaded_path = path;
            _playing_track_cache = std::make_shared<TrackEntry>(*t);
            _fading = false;
            _fade_triggered = false;
            _waveform_data.reset();
            _after_seek(target);
            _show_track_labels(*t, t->name());
            _tick_time_and_progress(target, t);
            _request_waveform(path);
            _update_cue_display();
            _refresh_tree();
            _resume_on_play = path;
        } else if (!path_is_file(path)) {
            say(QStringLiteral("the track in hand is gone: ") + display_name(path));
        }
    }
    _resume_evening(data.evening);
    // As after loading a setlist, vanished files are found by the file check; here it runs
    // by itself, since the DJ did not choose this list just now.
    if (!_verify_playlist_files().isEmpty()) _run_integrity_check();
}

void DJApp::_resume_evening(const SessionEvening &evening) {
    _history = evening.history;
    _cues = evening.cues;
    _update_cue_display();
    if (evening.loop && loaded_path && *loaded_path == evening.loop->track) {
        _ab_a = evening.loop->a;
        _ab_b = evening.loop->b;
        _ab_active = evening.loop->active;
        _ab_track = evening.loop->track;
        if (lbl_ab) lbl_ab->setText(ab_label_text(_ab_a, _ab_b));
        _show_ab_toggle();
    } else if (evening.loop) {
        say(QStringLiteral("the A-B loop was set on another track, left out: ") + display_name(evening.loop->track));
    }
    if (evening.countdown) {
        // The time the player was down counts, as it did in the hall; a clock set back
        // since gives no time rather than a negative one.
        const double down = std::max(0.0, double(evening.countdown->started.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
        _event_start = _now() - down;
        _event_running = evening.countdown->running;
        _show_event_countdown();
    }
}

void DJApp::_session_changed() { _session_dirty = true; }

SessionEveningRef DJApp::_session_evening() const {
    SessionEveningRef e{_history, _cues, std::nullopt, std::nullopt};
    if (_ab_track && (_ab_a || _ab_b)) e.loop = SessionLoop{*_ab_track, _ab_a, _ab_b, _ab_active};
    if (_event_start) {
        // From the monotonic clock to the wall clock, which outlives the process.
        const qint64 ago_ms = qint64(std::llround((_now() - *_event_start) * 1000.0));
        e.countdown = SessionCountdown{QDateTime::currentDateTimeUtc().addMSecs(-ago_ms), _event_running};
    }
    return e;
}

QByteArray DJApp::_session_snapshot(bool clean) const { return _session_document(clean).bytes(); }

SessionDocument DJApp::_session_document(bool clean) const {
    SessionHeld held;
    held.clean = clean;
    held.setlist = _current_setlist;
    held.setlist_dirty = _setlist_dirty;
    held.folder = current_folder;
    held.current_idx = current_idx;
    held.track = loaded_path;
    held.seq = ++_session_seq;
    const bool active = engine && engine->is_active();
    if (active) {
        held.state = engine->is_paused() ? HeldState::paused : HeldState::playing;
        held.position = engine->get_pos();
    } else if (loaded_path && _session_loaded_gen == _fade_gen) {
        held.state = HeldState::loaded;
    }
    if (clean) return session_document(playlist, _dancers, held);
    // The evening is kept for a crash only: a clean close leaves none of it.
    const SessionEveningRef evening = _session_evening();
    return session_document(playlist, _dancers, held, &evening);
}

void DJApp::_session_tick() {
    if (!_session_live || closed_ || !_session_writer) return;
    const double since = monotonic_seconds() - _session_last_write;
    const bool playing = engine && engine->is_active() && !engine->is_paused();
    // A folder's listing still arriving is no list to come back to: the record waits for
    // it to be whole (its last slice marks the session changed), and the position goes on.
    const bool listing = _listing_active();
    if (!listing && ((_session_dirty && since >= MIN_WRITE_GAP) || (playing && since >= PLAYING_WRITE_GAP))) {
        // The entries that changed since the last record get their lines a slice a turn;
        // the record itself is taken in one go once they have, so it is one state.
        if (_session_prep_list != playlist.data() || _session_prep_at > playlist.size()) _session_prep_at = 0;
        _session_prep_list = playlist.data();
        if (!prepare_session_lines(playlist, _session_prep_at, SESSION_SLICE_NS)) {
            if (!_session_prep_queued) {
                _session_prep_queued = true;
                QTimer::singleShot(0, this, [this] {
                    _session_prep_queued = false;
                    _session_tick();
                });
            }
        } else {
            _session_prep_at = 0;
            _session_dirty = false;
            _session_last_write = _session_last_pos_write = monotonic_seconds();
            // Joined and written on the writer's thread.
            _session_writer->submit(_session_document(false));
            return;
        }
    }
    if (!playing || !loaded_path || !_session_pos_writer) return;
    if (monotonic_seconds() - _session_last_pos_write < POSITION_WRITE_GAP) return;
    _session_last_pos_write = monotonic_seconds();
    _session_pos_writer->submit(session_position_bytes({++_session_seq, *loaded_path, engine->get_pos()}));
}

void DJApp::_session_write_final() {
    // Before the question was answered the file still holds the run to offer next time.
    if (!_session_live || !_session_writer) return;
    _session_live = false;
    if (_session_timer) _session_timer->stop();
    // The position record goes: the clean file alone says how the run ended.
    if (_session_pos_writer) {
        _session_pos_writer.reset();
        QFile::remove(session_position_path(_session_writer->path()));
    }
    _session_writer->write_final(_session_snapshot(true));
}

}  // namespace dj
