// Folders, files and rows of the playlist, and the tag reading that follows a load.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/folder_listing.h"
#include "library/meta_loader.h"
#include "ui/dialogs.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <mutex>
#include <set>

namespace dj {

namespace {

bool engine_active(const DJApp &app) { return app.engine && app.engine->is_active(); }

// Tag results applied in one turn of the event loop for about this long at most, their
// redraw apart.
constexpr qint64 TAGS_A_TURN_NS = 2'000'000;

}  // namespace

void DJApp::_connect_playlist() {
    if (_playlist_connected) return;
    _playlist_connected = true;
    const auto on_click = [this](QAbstractButton *b, auto fn) {
        if (b) connect(b, &QAbstractButton::clicked, this, fn);
    };
    on_click(btn_folder, [this] { _open_folder(); });
    on_click(btn_add_files, [this] { _add_files(); });
    on_click(btn_browse, [this] { _add_files(); });
    on_click(btn_parent, [this] { _go_parent(); });
    on_click(btn_clear, [this] { _clear_playlist(); });
    on_click(btn_verify, [this] { _run_integrity_check(); });
    if (ClickLabel *w = _watchdog_click()) connect(w, &ClickLabel::clicked, this, [this] { _run_integrity_check(); });
    if (_search_var) connect(_search_var, &QLineEdit::textChanged, this, [this] { _refresh_tree(); });
    if (_cat_filter)
        connect(_cat_filter, &QComboBox::currentIndexChanged, this, [this] { _refresh_tree(); });
    // Files dropped on the list or the drop strip go in as if chosen in the add-files dialog.
    if (!on_files_dropped) on_files_dropped = [this](const QStringList &paths) { _add_paths(paths); };
}

std::shared_ptr<MetaLoaderPool> DJApp::_make_meta_pool() { return std::make_shared<MetaLoaderPool>(); }

void DJApp::_open_folder(std::optional<QString> folder) {
    if (!folder) {
        const QString start = current_folder.value_or(QDir::homePath());
        const QString chosen = dialogs().choose_folder(this, T("folder"), start);
        if (chosen.isEmpty()) return;
        folder = chosen;
    }
    // Asked before anything changes, so that Cancel leaves the folder as it was too.
    if (!_release_setlist()) return;
    current_folder = *folder;
    set_cfg_path(cfg, "last_folder", *folder);
    _save_cfg();
    _load_folder(*folder);
}

void DJApp::_go_parent() {
    if (!current_folder) return;
    const QString parent = parent_folder(*current_folder);
    if (parent.isEmpty() || parent == *current_folder) return;
    if (!_release_setlist()) return;
    current_folder = parent;
    _load_folder(parent);
}

void DJApp::_add_files() {
    const QString start = current_folder.value_or(QDir::homePath());
    const QStringList chosen =
        dialogs().open_files(this, T("add_files"), start,
                             QStringLiteral("Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.wma);;All (*.*)"));
    // Also on cancel: the reading of a folder in progress stops and the setlist counts as changed.
    _add_paths(chosen);
}

void DJApp::_add_paths(const QStringList &paths) {
    _cancel_listing();
    std::set<QString> known;
    for (const TrackPtr &e : playlist)
        if (e->is_file()) known.insert(e->path());

    Playlist added;
    int skipped = 0;
    for (const QString &p : paths) {
        if (!known.insert(p).second) {
            ++skipped;
            continue;
        }
        added.push_back(TrackEntry::make_file(p, stem_of_path(p)));
        playlist.push_back(added.back());
    }
    _start_metadata_loading(added);
    if (skipped > 0)
        dialogs().info(this, T("duplicate"), QString::number(skipped) + QLatin1Char(' ') + T("duplicate_msg"));
    _setlist_dirty = true;
    _refresh_tree();
    _session_changed();
}

void DJApp::_clear_playlist() {
    if (!playlist.empty() && !dialogs().ask_yes_no(this, T("confirm_clear"), T("confirm_clear_msg"), Answer::no)) return;
    if (!_release_setlist()) return;
    _cancel_listing();
    if (on_stop_playback)
        on_stop_playback();
    else if (engine)
        engine->stop();
    playlist.clear();
    _unbind_setlist();
    _pause_loudness();
    current_idx = -1;
    current_folder.reset();
    loaded_path.reset();
    if (lbl_folder) lbl_folder->setText(T("no_folder"));
    if (lbl_track) lbl_track->setText(QStringLiteral("—"));
    _refresh_tree();
    _session_changed();
}

void DJApp::_start_metadata_loading(Playlist entries, const QList<QByteArray> &local_paths) {
    // The worker still running stops before its next file, whatever the new run finds.
    _meta_stop_flag->store(true);
    QTimer::singleShot(50, this, [this, entries = std::move(entries), local_paths]() mutable {
        _run_metadata_loading(std::move(entries), local_paths);
    });
}

void DJApp::_run_metadata_loading(Playlist entries, const QList<QByteArray> &local_paths) {
    // A new load: its own flag, so a stop raised for older loads can never be undone.
    _meta_stop_flag->store(true);
    _meta_stop_flag = std::make_shared<std::atomic<bool>>(false);
    const quint64 load_no = ++_meta_load_no;

    // Picking the files to read and their names costs about a microsecond an entry: a large
    // list is picked in slices, each in a turn of the event loop of its own, so that the
    // tick runs between them. A later load ends the picking as it ends the reading.
    struct Picking {
        Playlist entries;
        size_t next = 0;
        MetaJob job;
    };
    // Paths made with a listing come with entries that are all unread files: nothing to pick.
    if (!local_paths.isEmpty() && local_paths.size() == qsizetype(entries.size())) {
        MetaJob job;
        job.load_no = load_no;
        job.stop = _meta_stop_flag;
        job.entries = std::move(entries);
        job.local_paths = local_paths;
        _start_tag_worker(std::move(job));
        return;
    }
    const auto picking = std::make_shared<Picking>();
    picking->entries = std::move(entries);
    picking->job.load_no = load_no;
    picking->job.stop = _meta_stop_flag;
    const auto step = std::make_shared<std::function<void()>>();
    *step = [this, picking, weak = std::weak_ptr<std::function<void()>>(step)] {
        constexpr size_t SLICE = 2000;
        MetaJob &job = picking->job;
        if (job.load_no != _meta_load_no || job.stop->load()) return;
        const size_t end = std::min(picking->entries.size(), picking->next + SLICE);
        for (; picking->next < end; ++picking->next) {
            const TrackPtr &e = picking->entries[picking->next];
            if (e && e->is_file() && !e->tags_loaded()) job.add(e);
        }
        if (picking->next < picking->entries.size()) {
            if (const auto again = weak.lock()) QTimer::singleShot(0, this, [again] { (*again)(); });
            return;
        }
        _start_tag_worker(std::move(job));
    };
    (*step)();
}

void DJApp::_start_tag_worker(MetaJob job) {
    if (job.entries.empty()) {
        _schedule_loudness();
        return;
    }
    const quint64 load_no = job.load_no;

    _pause_loudness();
    set_status(QStringLiteral("⏳ Chargement ") + QString::number(job.entries.size()) + QStringLiteral(" fichiers…"),
               QStringLiteral("TEXT3"));

    const auto stop = job.stop;
    const QPointer<QObject> self(this);
    // Results wait here until the user-interface thread takes them. At most one call is
    // posted at a time: a worker faster than the interface then adds to the waiting batch
    // instead of flooding the event queue, which would starve the 100 ms tick.
    struct Arrival {
        TrackPtr entry;
        TrackTags tags;
        bool read = true;  // false: the helper failed on the file; tags.duration is a WAV's header length
    };
    struct Inbox {
        std::mutex lock;
        std::vector<Arrival> results;
        bool posted = false;
        bool redraw = false;  // a redraw point (every 8 entries) is among the waiting results
        bool finished = false;
    };
    const auto inbox = std::make_shared<Inbox>();
    // Takes what has arrived, applies it and, at a redraw point, redraws. Results that come
    // in meanwhile are taken by a call posted from here, so it runs after the event loop has
    // had its turn (timers included) rather than in the same pass.
    const auto drain = std::make_shared<std::function<void()>>();
    const auto unshown = std::make_shared<std::vector<TrackPtr>>();  // user-interface thread only
    *drain = [this, self, stop, inbox, load_no, unshown, weak = std::weak_ptr<std::function<void()>>(drain)] {
        std::vector<Arrival> batch;
        bool finished = false, redraw = false;
        {
            std::lock_guard g(inbox->lock);
            batch.swap(inbox->results);
            finished = inbox->finished;
            redraw = inbox->redraw || finished;
            inbox->redraw = false;
        }
        const bool current = load_no == _meta_load_no && !stop->load();
        if (current) {
            // Entries written since the last redraw; the next redraw repaints all of them.
            // A long batch (results of a long list coming faster than they are taken) is
            // taken a part a turn, so the tick and the rows go on; the rest waits first in line.
            QElapsedTimer spent;
            spent.start();
            size_t taken = 0;
            for (; taken < batch.size(); ++taken) {
                if (taken % 64 == 63 && spent.nsecsElapsed() >= TAGS_A_TURN_NS) break;
                const Arrival &a = batch[taken];
                if (a.read)
                    a.entry->apply_tags(a.tags);
                else
                    a.entry->apply_failed_read(a.tags.duration);
                unshown->push_back(a.entry);
            }
            if (taken < batch.size()) {
                std::lock_guard g(inbox->lock);
                inbox->results.insert(inbox->results.begin(), std::make_move_iterator(batch.begin() + std::ptrdiff_t(taken)),
                                      std::make_move_iterator(batch.end()));
                // The end is for when the last of them is taken; what was taken is shown now,
                // and the rest when it is.
                inbox->redraw = true;
                finished = false;
                redraw = true;
            }
            if (taken > 0) _session_changed();  // read tags need not be read again
            if (redraw) {
                _refresh_tags(*unshown);
                unshown->clear();
            }
            if (finished) {
                // Measuring starts once the tags are in, so it never competes with them.
                _schedule_loudness();
                // A paused track (a resumed session's, say) stays shown as paused.
                if (engine_active(*this) && engine->is_paused())
                    set_status(T("paused"), QStringLiteral("ORANGE"));
                else if (engine_active(*this))
                    set_status(T("playing"), QStringLiteral("GREEN"));
                else
                    set_status(T("ready"), QStringLiteral("TEXT3"));
            }
        }
        std::lock_guard g(inbox->lock);
        const bool more = current && (!inbox->results.empty() || (inbox->finished && !finished));
        inbox->posted = more;
        if (more)
            if (auto again = weak.lock()) post_to_ui(self, [again] { (*again)(); });
    };
    // Both run on the worker and only post: the entries are written on this thread alone.
    const auto post_if_idle = [self, inbox, drain] {
        // Called with the inbox locked.
        if (!inbox->posted) {
            inbox->posted = true;
            post_to_ui(self, [drain] { (*drain)(); });
        }
    };
    MetaSink sink;
    sink.result = [inbox, post_if_idle](quint64, const TrackPtr &entry, const TrackTags &tags, bool redraw) {
        std::lock_guard g(inbox->lock);
        inbox->results.push_back({entry, tags, true});
        if (redraw) inbox->redraw = true;
        post_if_idle();
    };
    sink.failed = [inbox, post_if_idle](quint64, const TrackPtr &entry, std::optional<double> wav_length) {
        std::lock_guard g(inbox->lock);
        TrackTags length_only;
        length_only.duration = wav_length;
        inbox->results.push_back({entry, std::move(length_only), false});
        post_if_idle();
    };
    sink.finished = [inbox, post_if_idle](quint64) {
        std::lock_guard g(inbox->lock);
        inbox->finished = true;
        // A batch already posted but not yet taken will see the end flag too.
        post_if_idle();
    };
    _meta_pool->start(std::move(job), std::move(sink));
}

void DJApp::_move_track(int idx, int delta) {
    const int n = int(playlist.size());
    const int target = idx + delta;
    if (idx < 0 || idx >= n || target < 0 || target >= n || target == idx) return;
    std::swap(playlist[size_t(idx)], playlist[size_t(target)]);
    if (current_idx == idx)
        current_idx = target;
    else if (current_idx == target)
        current_idx = idx;
    _setlist_dirty = true;
    _refresh_tree();
    _session_changed();
}

void DJApp::_remove_track(int idx) {
    if (idx < 0 || idx >= int(playlist.size())) return;
    playlist.erase(playlist.begin() + idx);
    if (current_idx == idx)
        current_idx = -1;
    else if (current_idx > idx)
        --current_idx;
    _setlist_dirty = true;
    _refresh_tree();
    _session_changed();
}

void DJApp::_remove_selected() {
    const int idx = _selected_idx();
    if (idx >= 0) _remove_track(idx);
}

QStringList DJApp::_verify_playlist_files() const {
    QStringList missing;
    for (const TrackPtr &e : playlist) {
        if (!e->is_file()) continue;
        if (path_is_file(e->path())) continue;
        const auto it = e->j.find("name");
        missing.append(it != e->j.end() && it->is_string() ? e->name() : QStringLiteral("?"));
    }
    return missing;
}

void DJApp::_run_integrity_check() {
    const QStringList missing = _verify_playlist_files();
    if (missing.isEmpty()) {
        int files = 0;
        for (const TrackPtr &e : playlist) files += e->is_file() ? 1 : 0;
        dialogs().info(this, QStringLiteral("✅  Intégrité OK"),
                       QStringLiteral("Tous les %1 fichiers sont accessibles.").arg(files));
        return;
    }
    QString text = QStringLiteral("%1 fichier(s) introuvable(s) :\n").arg(missing.size());
    for (qsizetype i = 0; i < missing.size() && i < 20; ++i) text += QStringLiteral("\n• ") + missing[i];
    if (missing.size() > 20) text += QStringLiteral("\n… et %1 autres").arg(missing.size() - 20);
    dialogs().warning(this, QStringLiteral("⚠  Fichiers manquants"), text);
}

}  // namespace dj
