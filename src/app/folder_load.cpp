// A folder's listing: read, sorted and made into entries on a worker thread, then taken by
// the user-interface thread one slice per turn of its event loop, so that the 100 ms tick
// and the redraws run between slices however large the folder.
#include "app/dj_app.h"
#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "library/folder_listing.h"
#include "ui/dialogs.h"

#include <QLabel>

#include <algorithm>
#include <iterator>

namespace dj {

struct DJApp::FolderLoad {
    quint64 no = 0;
    QString folder;
    QString status_before;  // the status line's text when the load began
    std::unique_ptr<BackgroundListing> reader;
    Playlist entries;  // read, the first `taken` of them moved into the playlist
    size_t taken = 0;
    std::vector<TrackPtr> files;  // for the tag reading, with their paths
    QList<QByteArray> file_paths;
};

namespace {

bool engine_active(const DJApp &app) { return app.engine && app.engine->is_active(); }

void show_listing_error(DJApp &app, const QString &folder, const FolderListing &listing) {
    if (listing.status == FolderListing::Status::PermissionDenied)
        dialogs().error(&app, T("error"), QStringLiteral("Permission refusée."));
    else
        dialogs().error(&app, T("error"), display_name(folder) + QStringLiteral("\n\n") + listing.detail);
}

}  // namespace

bool DJApp::_load_folder(const QString &folder) {
    // The open happens here, so a folder that cannot be listed is refused before anything
    // changes: the old playlist, the labels and a listing under way stay as they were.
    auto reader = std::make_unique<BackgroundListing>(folder);
    if (!reader->opened().ok()) {
        show_listing_error(*this, folder, reader->opened());
        return false;
    }
    // The callers ask first; this is for a load nobody asked about.
    if (!_release_setlist()) return false;
    _cancel_listing();

    auto load = std::make_shared<FolderLoad>();
    load->no = ++_listing_no;
    load->folder = folder;
    if (lbl_status) load->status_before = lbl_status->text();
    load->reader = std::move(reader);
    _folder_load = load;
    set_status(T("listing"), QStringLiteral("TEXT3"));
    const QPointer<QObject> self(this);
    load->reader->start([this, self, no = load->no] { post_to_ui(self, [this, no] { _listing_read(no); }); });
    return true;
}

void DJApp::_cancel_listing() {
    // Threads of earlier stopped listings that have ended are let go here.
    std::erase_if(_stopped_loads, [](const auto &l) { return l->reader->finished(); });
    if (!_folder_load) return;
    const auto load = std::move(_folder_load);
    _folder_load.reset();
    load->reader->stop();
    // Waiting for the thread here could hold this thread up for a sort of a large folder.
    if (!load->reader->finished()) _stopped_loads.push_back(load);
    _dispose_entries(std::move(load->entries));
    load->files.clear();
    _show_player_state(load->status_before);
}

void DJApp::_dispose_entries(Playlist entries) {
    if (entries.empty()) return;
    if (!_entry_disposal) _entry_disposal = std::make_shared<EntryDisposal>();
    _entry_disposal->dispose(std::move(entries));
}

void DJApp::_listing_read(quint64 load_no) {
    const auto load = _folder_load;
    if (!load || load->no != load_no) return;  // stopped since: a newer load or a clear
    FolderListing listing = load->reader->take();
    if (!listing.ok()) {
        // Opened, then failed: gone or unreadable meanwhile. The playlist is still the old one.
        _folder_load.reset();
        _show_player_state(load->status_before);
        show_listing_error(*this, load->folder, listing);
        return;
    }
    load->entries = std::move(listing.entries);
    load->files = std::move(listing.files);
    load->file_paths = std::move(listing.file_paths);
    _take_listing_slice(load_no);
}

void DJApp::_take_listing_slice(quint64 load_no) {
    const auto load = _folder_load;
    if (!load || load->no != load_no) return;
    const size_t first = load->taken;
    const size_t end = std::min(load->entries.size(), first + LISTING_SLICE);
    const auto from = load->entries.begin() + std::ptrdiff_t(first);
    const auto to = load->entries.begin() + std::ptrdiff_t(end);
    load->taken = end;
    size_t base = 0;
    Playlist replaced;
    if (first == 0) {
        // The first slice replaces the list. The previous folder's tag reading stops with it.
        _meta_stop_flag->store(true);
        replaced = std::move(playlist);
        playlist.assign(std::make_move_iterator(from), std::make_move_iterator(to));
        // A folder's listing is no setlist: a save no longer writes into the file it came from.
        _unbind_setlist();
        current_idx = -1;
        if (lbl_folder) lbl_folder->setText(QStringLiteral("  📂 ") + display_name(load->folder));
    } else {
        base = playlist.size();
        playlist.insert(playlist.end(), std::make_move_iterator(from), std::make_move_iterator(to));
    }
    // The playing file is marked when it comes, unless the DJ made another entry current meanwhile.
    if (current_idx < 0 && engine_active(*this) && loaded_path) {
        for (size_t i = base; i < playlist.size(); ++i) {
            if (playlist[i]->is_file() && playlist[i]->path() == *loaded_path) {
                current_idx = int(i);
                break;
            }
        }
    }
    if (first == 0) {
        _refresh_tree();
        // The rows no longer hold the old entries: they go on another thread.
        _dispose_entries(std::move(replaced));
    } else {
        _append_tree_rows(base);
    }

    if (end < load->entries.size()) {
        // Posted, so the event loop has its turn (timers, painting) before the next slice.
        post_to_ui(QPointer<QObject>(this), [this, load_no] { _take_listing_slice(load_no); });
        return;
    }
    _listing_whole();
}

void DJApp::_listing_whole() {
    const auto load = std::move(_folder_load);
    _folder_load.reset();
    _show_player_state(load->status_before);
    _start_metadata_loading(std::move(load->files), load->file_paths);
    if (engine_active(*this) && loaded_path && current_idx < 0)
        set_status(QStringLiteral("▶ (autre dossier)"), QStringLiteral("ORANGE"));
    _preflight_note_change();
    _session_changed();
}

}  // namespace dj
