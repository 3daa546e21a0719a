#pragma once
// DJApp is the main window and owns the state of a run: the live configuration record, the
// one audio engine, the playlist and the current index, the fade point and fade flags, the
// timers and the widgets. It is the only thing in src/app/, and nothing below this folder
// knows it: each of its operations reads the state, calls a widget-free rule or service
// from a lower folder, and writes the widgets. The groups below follow the topic files of
// this folder, one file a group.
#include "app/window_widgets.h"
#include "core/config.h"
#include "core/post_to_ui.h"
#include "library/history.h"
#include "library/session_evening.h"
#include "library/track_entry.h"
#include "playback/components.h"
#include "playback/timer_rules.h"
#include "playback/warnings.h"
#include "ui/window_size.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QTimer;
class QUrl;

namespace dj {

class AudioEngine;
class ConfigWriter;
class TrackNotesWindow;
class DancerWindow;
class HistoryWindow;
class SceneWindow;
struct SceneState;
class SettingsWindow;
class PreflightWindow;
struct PreflightProblem;
class SleepInhibitor;
class MprisService;
struct MediaState;
struct SessionData;
struct SessionDocument;
class SessionWriter;
struct SetlistSave;
class SetlistWriter;
class DailyLogWriter;
class MetaLoaderPool;
struct MetaJob;
class LoudnessAnalyser;
class HotkeyFilter;
class EntryDisposal;

class DJApp : public QMainWindow, public MainWindowWidgets {
    Q_OBJECT
public:
    DJApp();
    ~DJApp() override;

    // ---- start-up, shut-down and the state of the run (dj_app.cpp) ----
    // The close request: asks about a changed setlist first; false (the window stays, all
    // running) when the DJ cancelled or the save did not happen.
    bool on_close();
    void _check_deps();
    // Hands the record to the configuration writer, which writes it off this thread, at
    // most every 250 ms while values change. A write that fails puts a warning in the
    // header (the reason in its tooltip) until one succeeds.
    void _save_cfg();
    // Writes the record, or `record`, at once through the same writer, so that no older
    // record lands after it; false or the reason when the write failed (warned as above).
    bool _save_cfg_now();
    std::optional<QString> _write_cfg_now(const Config &record);
    // Writes what the writer still holds, now: the close and the end of the program.
    void _flush_cfg();
    // The header's warning for the outcome of the newest configuration write.
    void _show_cfg_write(const std::optional<QString> &failure);
    // At start: the temporary files a write cut short by a kill left in the working folders.
    void _remove_write_leftovers();
    void _schedule_last_folder();  // the reload of the last folder, 300 ms later
    // Once the window's first frame is out: keep-awake, the media controls and, on a worker
    // thread, the decoder's libraries. Once only; nothing once the window is closing.
    void _start_after_first_frame();
    bool _started_after_first_frame = false;
    // Shows a text in the status label in one of the theme's colour roles.
    void set_status(const QString &text, const QString &color_role);

    Config cfg;
    std::unique_ptr<ConfigWriter> _cfg_writer;
    std::unique_ptr<AudioEngine> engine;
    Playlist playlist;
    int current_idx = -1;
    std::optional<QString> loaded_path;
    TrackPtr _playing_track_cache;  // copy of the entry taken when playback started
    int _watchdog_errors = 0;
    std::shared_ptr<std::atomic<bool>> _meta_stop_flag = std::make_shared<std::atomic<bool>>(false);
    double _last_known_pos = 0.0;
    int _pos_unchanged_ticks = 0;
    int _autosave_counter = 0;
    bool _autosaving = false;  // an autosave waits to run or its write is under way
    bool _fade_in_active = false;
    double _fade_in_duration = 0.0;
    double fade_target = 90.0;
    bool _fading = false;
    bool _fade_triggered = false;
    std::optional<double> _ab_a, _ab_b;
    bool _ab_active = false;
    std::optional<QString> _ab_track;  // the file the loop's last point was set on
    std::optional<QString> current_folder;
    double _vu_peak = 0.0;
    int _vu_peak_hold = 0;
    bool _seeking = false;
    double _seek_ratio = 0.0;
    std::optional<std::vector<double>> _waveform_data;
    std::map<QString, QString> _dancers;
    CueTable _cues;
    bool _setlist_dirty = false;
    std::optional<QString> _current_setlist;
    QPixmap _logo_img;

    // ---- the main window's frame: header, toolbar, body, footer (layout.cpp) ----
    void _build_ui();
    void _build_header();
    void _build_toolbar();
    void _build_footer();
    // Opening size and place on the screen's free area, corrected once the decorations are known.
    void _fit_to_screen();
    // lbl_event_timer and lbl_watchdog are clickable labels; these give them typed.
    ClickLabel *_event_timer_click() const;
    ClickLabel *_watchdog_click() const;

    // ---- the track panel: folder bar, search, the list's columns, drops (track_panel.cpp) ----
    void _build_left(QWidget *body);
    // Called with the local audio files dropped on the drop strip or the track list.
    std::function<void(const QStringList &)> on_files_dropped;
    // Applies widths, heading alignment and the one growing column to the current
    // header; call again after giving the list another model.
    void _apply_tree_columns();

    // ---- the control panel's cards (control_panel.cpp) ----
    void _build_right(QWidget *body);
    QFrame *_card(QWidget *parent, const QString &title = {});
    void _build_now_playing();
    void _build_cue_strip();
    void _build_duration_card();
    void _build_volume_card();
    void _build_transport();
    double fade_dur_value() const;  // the fade-length slider, seconds
    double vol_value() const;       // the volume slider, 0..1
    // Puts v in the volume slider (clamped to 0..1, kept exact) without applying it.
    void set_vol_value(double v);
    // The volume label's text: v as a whole percentage and " %".
    static QString _vol_label_text(double v);

    // ---- the header's lasting warnings (warnings.cpp) ----
    // Shows or replaces the warning `key`: several stand at once, the most serious first,
    // each with `reason` as its tooltip, until their cause clears them. The status label's
    // state changes never touch them.
    void _set_warning(const QString &key, WarningLevel level, const QString &text, const QString &reason = {});
    void _clear_warning(const QString &key);  // nothing when it is not there
    bool _has_warning(const QString &key) const;
    std::vector<Warning> _warnings() const;  // as shown, most serious first
    void _show_warnings();                   // rebuilds warn_box from the board
    WarningBoard _warning_board;
    QWidget *warn_box = nullptr;  // in the header; hidden while there is no warning

    // ---- the progress bar's and the level meter's pictures (drawing.cpp) ----
    void _draw_progress(double ratio);
    void _draw_vu(double level);
    void _draw_vu_off();  // the level canvas while the meter is switched off

    // ---- folders and the playlist (playlist.cpp) ----
    // Hooks the track panel's buttons, search field and filter, the verify-files button,
    // the watchdog label and dropped files to the operations below; once, after _build_ui.
    void _connect_playlist();
    bool _playlist_connected = false;
    void _open_folder(std::optional<QString> folder = std::nullopt);
    void _go_parent();
    void _add_files();
    // The add-files rule for paths already chosen (the dialog, or files dropped on the list).
    void _add_paths(const QStringList &paths);
    void _clear_playlist();
    // `local_paths`, when given, are the entries' paths as the file system names them, made
    // with a folder's listing on its thread: the entries are then all files to read. Taken
    // by value and moved on: copying a hundred thousand shared entries costs milliseconds.
    void _start_metadata_loading(Playlist entries, const QList<QByteArray> &local_paths = {});
    void _run_metadata_loading(Playlist entries, const QList<QByteArray> &local_paths = {});
    // Starts the worker on the files picked for a load (the rest of the run).
    void _start_tag_worker(MetaJob job);
    void _move_track(int idx, int delta);
    void _remove_track(int idx);
    void _remove_selected();
    QStringList _verify_playlist_files() const;
    void _run_integrity_check();
    // The tag worker: the number of the newest load and the threads of every load.
    quint64 _meta_load_no = 0;
    static std::shared_ptr<MetaLoaderPool> _make_meta_pool();
    std::shared_ptr<MetaLoaderPool> _meta_pool = _make_meta_pool();

    // ---- a folder's listing, read on a worker and taken in slices (folder_load.cpp) ----
    // False when the folder could not be opened (the error shown, the playlist kept) or the
    // DJ kept a changed setlist. Otherwise the listing follows: the playlist is replaced by
    // its first slice and grows by one slice per turn of the event loop; a listing that
    // fails after the open shows its error then and keeps the playlist too.
    bool _load_folder(const QString &folder);
    // A listing still being read or taken stops; nothing of it lands afterwards. Every
    // other operation that replaces or extends the playlist calls it.
    void _cancel_listing();
    bool _listing_active() const { return bool(_folder_load); }
    void _listing_read(quint64 load_no);         // the worker's result, on this thread
    void _take_listing_slice(quint64 load_no);  // one slice, then the next one posted
    void _listing_whole();                       // the last slice is in
    void _dispose_entries(Playlist entries);     // destroyed on the disposal's thread
    struct FolderLoad;
    std::shared_ptr<FolderLoad> _folder_load;  // the listing under way, if any
    quint64 _listing_no = 0;
    // Stopped listings whose threads have not ended yet; dropped once they have.
    std::vector<std::shared_ptr<FolderLoad>> _stopped_loads;
    // Where a replaced list's entries are destroyed, off this thread; made on first use.
    std::shared_ptr<EntryDisposal> _entry_disposal;

    // ---- the track list: rows, selection, menu (track_list.cpp) ----
    void _apply_tree_style();
    void _use_flat_style();  // Fusion, once, before any widget is built
    void _refresh_tree();
    // The rows for the entries appended to the playlist from `first_new_idx` on; the rows
    // above, the selection and the scroll position stay as they are.
    void _append_tree_rows(size_t first_new_idx);
    // The redraw after the tag worker wrote into `changed`: the same picture as
    // _refresh_tree, without rebuilding rows that cannot have moved, and keeping the
    // selected row and the scroll position.
    void _refresh_tags(const std::vector<TrackPtr> &changed);
    // The current row's "▶" follows the engine (gone after a stop or a fade's end) without
    // a redraw, so the DJ's selection stays; the tick calls it, and so does stop.
    void _refresh_row_marks();
    void _on_tree_select();
    void _on_tree_double();
    void _on_tree_enter();
    void _on_tree_rclick(const QPoint &global_pos);
    void _open_in_explorer(const QString &path);
    int _selected_idx() const;  // playlist index of the selected row, -1 for none
    QPointer<QWidget> _tree_menu;  // the pop-up menu while it is open
    // Filled by the operations that own them: play/load make the row current only when
    // they take it (the lock may refuse); the notes and dancer windows get the index.
    std::function<void(int idx)> on_play_row;
    std::function<void(int idx)> on_load_row;
    std::function<void()> on_stop_playback;  // the transport's stop, for clearing
    std::function<void(int idx)> on_edit_notes;
    std::function<void(int idx)> on_set_dancer;
    // A file row was selected: the cue display and the waveform request follow it.
    std::function<void(int idx)> on_track_selected;

    // ---- setlist files, backups and the setlist CSV (setlists.cpp) ----
    // Hooks the toolbar's load, save, save-as and export buttons; once, after _build_ui.
    void _connect_setlist();
    bool _setlist_connected = false;
    void _load_setlist();
    // Both true when the setlist file was written (false: cancelled or failed).
    bool _save_setlist();
    bool _save_setlist_as();
    // Writes the setlist to fn, then the backup; true when the setlist file was written.
    // A failed save the DJ asked for answers with a box; a failed autosave raises the
    // "autosave" warning instead, which the next successful save clears. The text is made
    // here; the file work runs on the writer thread: an autosave is handed over and its
    // result taken when it comes, a save the DJ asked for is waited for (_write_setlist).
    bool _do_save(const QString &fn, bool automatic = false);
    // What a save's write gave: binds and cleans the list when it still holds what was
    // written; true when the file was written.
    bool _setlist_written(const QString &fn, const std::string &text, const std::string &stamp,
                          const std::optional<QString> &err, bool automatic);
    std::string _setlist_text(const std::string &stamp) const;
    QString _autosave_error_printed;  // the last autosave failure written to the console
    // Hands a save to the writer thread and waits for it, the event loop serving timers
    // meanwhile; the write's failure text, or nothing.
    std::optional<QString> _write_setlist(SetlistSave save);
    std::unique_ptr<SetlistWriter> _setlist_writer;  // made on the first save
    bool _setlist_saving = false;  // a save the DJ asked for waits for the writer thread
    void _export_setlist();
    // The toolbar's setlist-name label: the current file's name, or the new-setlist text.
    void _show_setlist_name();
    // Before the list is replaced (a folder, a clear, another setlist): a bound setlist with
    // unsaved edits is saved, given up or kept (Save / Discard / Cancel). True when the list
    // may go; false when the DJ cancelled or the save failed.
    bool _release_setlist();
    // The list stands for no setlist file any more: a later save asks for a name.
    void _unbind_setlist();

    // ---- play, pause, stop, load, previous and next (transport.cpp) ----
    // The current track is the file entry at current_idx, else the playing file (found
    // again in the list, or its cached copy).
    TrackPtr _current_track() const;
    // The playing file's entry found in the list, kept while the list, its entries and
    // the playing path stay (the list is held here to tell: its entries cannot be reused).
    struct PlayingInList {
        std::optional<QString> path;
        std::uint64_t revision = 0;
        Playlist list;
        TrackPtr found;
    };
    mutable PlayingInList _playing_in_list;
    int _first_file_idx() const;
    void _play(double start = 0.0);
    void _load_only(bool use_selection = false);  // true only for the load button
    void _pause();
    void _toggle_play();
    void _stop();
    void _prev();
    void _next();
    void _play_idx(int idx);
    void _load_idx(int idx);
    void _load_by_number(int n);
    bool _locked_while_playing();  // shows the lock warning when it applies
    // Makes idx current and runs op (a play or a load); when op did not take it in hand
    // (refused, file gone, unreadable), current_idx goes back to what it was.
    bool _try_as_current(int idx, const std::function<void()> &op);
    void _show_track_labels(const TrackEntry &t, const QString &title);
    // The time label while nothing plays; the text a hover over the progress bar will
    // put back follows it, so a load under the pointer is not undone when it leaves.
    void _show_idle_time(const QString &text);
    // The status label back on the player's state once a notice has had its time: the
    // engine's when a track is in it, else `idle_state` (what the notice covered) when
    // that was stopped, loaded or finished, else ready.
    void _show_player_state(const QString &idle_state);

    // ---- the waveform of a played, loaded or selected track (waveform.cpp) ----
    // Asked of the analyser when `show_waveform` is on; kept only while it is the current
    // track's.
    void _request_waveform(const QString &path);
    void _on_waveform_ready(const QString &path, const std::vector<double> &data);

    // ---- the fade point and the 100 ms tick (tick.cpp) ----
    void _set_dur(double seconds);
    void _apply_dur();
    void _start_tick();  // runs the first tick and starts the 100 ms timer
    void _tick();
    void _tick_show_paused();
    // Returns the position shown, or none when the A-B loop jumped back meanwhile.
    std::optional<double> _tick_show_playing(double countdown_alert);
    void _tick_time_and_progress(double pos, const TrackPtr &track);
    void _tick_auto_fade(double pos, bool fade_out_enabled);
    void _tick_fade_now_pulse(bool active, bool paused);
    void _tick_level_meter();
    void _tick_watchdog();  // asks the engine afresh whether it plays unpaused
    // A stream that ran out by itself (a file that ends, maybe before its stated length):
    // asked of the engine first thing each tick, and ended as a track end.
    void _tick_stream_end();
    // A lost output device: the engine re-opens an output; reported as the watchdog does.
    void _tick_device();
    void _report_engine_reopen(bool reopened);  // status and watchdog labels
    void _tick_autosave();  // every 1200 ticks, a changed setlist that has a file is saved
    void _tick_fade_in_ramp(bool active);
    // The mixer's own music volume, which the fade-in ramp drives and the fade title reads.
    void _set_mixer_volume(double v);
    std::optional<double> _mixer_volume() const;

    // ---- fades, a track's end and the auto-next (fades.cpp) ----
    void _force_fade();
    void _do_fade();
    // Completion callback of a fade: runs on the fade thread and only posts the clean-up,
    // which carries the generation of its fade.
    static void _on_fade_done(const QPointer<QObject> &window, quint64 fade_gen);
    // The clean-up, on the UI thread; it does nothing once a newer play, load, stop or
    // fade has happened, so a late clean-up never lands on the next track.
    void _finish_fade(quint64 fade_gen);
    // The file ran out by itself at `reached`: logged (unless this play has its record),
    // warned about when it stopped short of its stated length, and ended as a fade ends;
    // during its own fade it ends as that fade does.
    void _end_track(double reached);
    // What a completed fade and a track end show, and the auto-next they start.
    void _show_track_end();
    // Counts plays, loads, stops, fade starts and fades ended from outside (the file ran
    // out, the engine gave up): the identity of the current fade.
    quint64 _fade_gen = 0;
    // Auto-next waiting after a fade; every play, load, stop, next, previous and new fade
    // drops it, and it acts only while the engine is still idle after that fade.
    QTimer *_auto_next_timer = nullptr;
    void _drop_auto_next();
    void _toggle_fade_in();
    void _toggle_fade_out_enabled();
    // Both toggles show what the record says the player does (after a toggle or a Reset).
    void _show_fade_toggles();

    // ---- loudness matching (loudness.cpp) ----
    // With `replay_gain` on, the playlist's files are measured in the background once their
    // tags are read, and a track plays at the gain its measure gives, fixed when it starts.
    std::unique_ptr<LoudnessAnalyser> _loudness;
    void _schedule_loudness();  // the playlist, current and next track first
    void _prioritise_loudness();
    std::vector<QString> _loudness_first() const;  // the current track and the next file
    // The gain of `path` in dB for its next play: none when the switch is off or the file
    // is not measured (yet); 0 for a file that cannot be matched.
    std::optional<double> _track_gain_db(const QString &path);
    void _show_gain_tooltip(std::optional<double> gain_db);
    LoudnessAnalyser &_loudness_analyser();  // created, with its cache read, on first use
    void _pause_loudness();  // while the tags of a load are read, or the list is cleared
    void _stop_loudness();

    // ---- seeking, cue points and the A-B loop (seeking.cpp) ----
    // The pointer handlers take x in the progress canvas's pixels.
    double _clamp(double x) const;  // pointer x to a fraction of the track, 0..1
    void _seek_click(double x);
    void _seek_drag(double x);
    void _seek_release();
    void _seek_hover(double x);
    void _seek_hover_end();  // the pointer left the canvas
    std::optional<QString> _time_before_hover;  // the time label's text under a hover
    // A drag that ends without its release (the canvas lost the mouse): no seek, and the
    // time and progress show the engine's position again.
    void _seek_abandon();
    // Ends a drag in progress without seeking and without redrawing: play, load and stop
    // show their own state.
    void _end_drag();
    QString _time_at_press;  // the time label's real text when the drag began
    // The time and progress of where the engine stands (0 when idle).
    void _show_engine_position();
    // Seeks the engine for a drag release or a cue jump and applies the after-seek rule
    // when the seek worked.
    enum class SeekOutcome { done, refused, ended };  // ended: refused, and the track is over
    SeekOutcome _seek_to(const QString &path, double target);
    // After the seek of a drag release or a cue jump to `target`.
    void _after_seek(double target);
    // After a refused seek on `path`: the "⚠ <file>" notice, and when the refusal has
    // cost the engine its stream (it was running and is idle now), the track's end as
    // after a fade. `pos_before` is where it stood.
    SeekOutcome _seek_refused(const QString &path, bool was_running, double pos_before);
    // The file the A-B loop could not seek to in this play (with its _fade_gen): the loop
    // does not try it again.
    std::optional<std::pair<QString, quint64>> _ab_refused;
    void _set_cue(int slot);
    void _goto_cue(int slot);
    void _update_cue_display();
    void _ab_mark(char point);  // 'a' or 'b'
    void _toggle_ab();
    void _ab_clear();
    void _show_ab_toggle();
    // The tick's A-B step; true when the position read before it no longer holds (it
    // jumped back to A, or a refused jump ended the track).
    bool _tick_ab_jump(double pos);

    // ---- hotkeys and the volume (hotkeys.cpp) ----
    void _bind_hotkeys();
    void _vol_step(double step);
    void _on_vol(double ignored = 0.0);  // applies the slider's volume everywhere
    HotkeyFilter *_hotkeys = nullptr;
    // The scene hotkey's operation, filled by whoever builds the scene window.
    std::function<void()> on_open_scene;

    // ---- the transport's buttons and the progress bar's pointer (playback_hooks.cpp) ----
    void _connect_playback();

    // ---- event countdown, sleep timer and session reset (timers.cpp) ----
    // Both timers read `_now`, the monotonic clock in seconds; tests give it a clock of
    // their own.
    void _connect_timers();  // the event-timer label's clicks and the reset-session button
    void _toggle_event_timer();
    void _reset_event_timer();
    void _tick_event_countdown();
    // Draws the countdown's label for the state it is in (after a resume brought it back).
    void _show_event_countdown();
    // Arms the sleep timer for `sleep_timer_min` minutes from now; 0 leaves it as it is.
    void _init_sleep_timer();
    void _tick_sleep();
    void _reset_session();  // asks first; clears history, cues, the A-B loop and the countdown
    std::function<double()> _now = monotonic_seconds;
    std::optional<double> _event_start;  // on _now; kept while stopped, so stopped time counts
    bool _event_running = false;
    std::optional<double> _sleep_end;  // on _now; none while not armed

    // ---- the play history, its day's file and its window (history.cpp) ----
    // `played` when the engine can no longer say where the track stands (it ended). With
    // auto_log on, the record also goes to the day's file in LOG_DIR at once.
    void _log_track(const TrackEntry &track, bool faded, std::optional<double> played = std::nullopt);
    // Hands the record to the day-file writer, which writes it off this thread.
    void _append_daily_log(const HistoryRecord &record);
    // The writer's answer, on this thread: a lasting header warning while lines are not in
    // their file, with one console line for each refusal.
    void _daily_log_written(const QString &path, const std::optional<QString> &error);
    std::unique_ptr<DailyLogWriter> _daily_log;  // made with the first record
    // This play has its record (a fade or a stop logged it); a play or load clears it.
    bool _play_logged = false;
    History _history;
    // Opens another history window on _history itself; returns it.
    HistoryWindow *_open_history();

    // ---- keep-awake (keep_awake.cpp) ----
    // The step runs at once and again every 55 s for as long as the window exists; on
    // Linux it holds the desktop's screensaver (or the X server's saver, or the portal's)
    // and sleep inhibitions until the window closes.
    void _start_keep_awake();
    void _stop_keep_awake();
    void _keep_awake_step();
    QTimer *_keep_awake_id = nullptr;  // the scheduled next step
    std::unique_ptr<SleepInhibitor> _inhibitor;

    // ---- desktop media controls (media_controls.cpp) ----
    // MPRIS on the session bus, over the hotkeys' operations; the tick publishes what changed.
    void _start_media_controls();
    void _stop_media_controls();
    MediaState _media_state() const;
    void _media_play();   // play, or resume a paused track
    void _media_pause();  // pause a playing track, never resume
    void _tick_media_controls();
    std::unique_ptr<MprisService> _mpris;

    // ---- track notes and dancer names (notes.cpp) ----
    // Hooks the list menu's notes and dancer entries and the History button; once, after _build_ui.
    void _connect_notes_and_history();
    // Open the notes or dancer window for the file entry at idx and return it; nothing
    // (and null) for an index outside the playlist or a folder row.
    TrackNotesWindow *_edit_notes(int idx);
    DancerWindow *_set_dancer(int idx);
    QString _get_dancer(const QString &path) const;  // "" when the path has none

    // ---- the session file, for coming back after a crash (session.cpp) ----
    // Reads the session file at start; true when the resume question has been scheduled
    // for once the window shows, in which case the question decides the last-folder reload.
    bool _offer_session_resume();
    void _resume_session(SessionData &data);
    // The history, cues, the loop (only onto the file it was set on) and the countdown.
    void _resume_evening(const SessionEvening &evening);
    SessionEveningRef _session_evening() const;
    // Marks what the session file holds as changed; the session timer writes it.
    void _session_changed();
    QByteArray _session_snapshot(bool clean) const;  // the document joined
    SessionDocument _session_document(bool clean) const;
    void _session_tick();
    void _session_write_final();  // clean = true, synchronously; the last write of the run
    std::unique_ptr<SessionWriter> _session_writer;
    // The position record, written between session writes while a track plays.
    std::unique_ptr<SessionWriter> _session_pos_writer;
    double _session_last_pos_write = -1e9;  // on monotonic_seconds
    mutable quint64 _session_seq = 0;       // counts the snapshots and position records
    QTimer *_session_timer = nullptr;
    bool _session_live = false;  // false until the resume question is answered
    bool _session_dirty = false;
    double _session_last_write = -1e9;  // on monotonic_seconds
    // Where the entries' lines of the next record are being made, a slice a turn.
    size_t _session_prep_at = 0;
    const TrackPtr *_session_prep_list = nullptr;
    bool _session_prep_queued = false;
    std::optional<quint64> _session_loaded_gen;  // _fade_gen of the last load without play
    // The track a resume left paused: Play goes on from there instead of restarting it.
    std::optional<QString> _resume_on_play;

    // ---- the stage window (stage.cpp) ----
    // Hooks the Stage button and the scene hotkey to _open_scene; once, after _build_ui.
    void _connect_scene();
    bool _scene_connected = false;
    // The scene state record of this moment; reads only.
    SceneState _get_scene_state() const;
    // Opens the stage window, or gives the open one the keyboard focus; returns it.
    SceneWindow *_open_scene();
    QPointer<SceneWindow> _scene_win;  // null once the window is closed

    // ---- the settings window (settings.cpp) ----
    // Hooks the ⚙ button to _open_settings; once, after _build_ui.
    void _connect_settings();
    bool _settings_connected = false;
    // Opens a settings window over a copy of the record, _apply_settings taking its result.
    SettingsWindow *_open_settings();
    // Adopts a record saved or reset by the settings window.
    void _apply_settings(const Config &new_cfg);
    // The header's warning while the chosen device refuses and the default output plays;
    // gone once the choice opens or changes. After every open of the output.
    void _show_device_warning();
    QPointer<SettingsWindow> _settings_win;  // null once the window is closed
    // What the settings windows use for their device list and links; tests replace them.
    std::function<QStringList()> settings_list_devices;
    std::function<void(const QUrl &)> settings_open_url;

    // ---- the pre-event check (preflight.cpp) ----
    // Hooks Ctrl+Shift+C to _open_preflight; once, after _build_ui.
    void _connect_preflight();
    bool _preflight_connected = false;
    // Opens the check's window over the playlist as it is now, or raises the open one and
    // starts a fresh check in it; returns it.
    PreflightWindow *_open_preflight();
    // Selects the problem's entry in the track list and scrolls to it: found by identity,
    // else by path; nothing when it has gone.
    void _preflight_select(const PreflightProblem &problem);
    // After a redraw of the list: tells the open window whether the playlist has changed.
    void _preflight_note_change();
    QPointer<PreflightWindow> _preflight_win;  // null once the window is closed

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QTimer *tick_timer = nullptr;
    bool closed_ = false;
};

}  // namespace dj
