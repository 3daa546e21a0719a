#pragma once
// Lists one folder into playlist entries: sub-folders and supported audio files, mixed,
// in the order of their lower-cased names. Reads no file: only the directory itself and
// the type of each name, so a folder of thousands of tracks lists at once.
#include "library/track_entry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj {

struct FolderListing {
    enum class Status { Ok, PermissionDenied, NotFound, NotAFolder, Failed };
    Status status = Status::Ok;
    QString detail;    // the system's own words for a failure
    Playlist entries;  // empty unless Ok
    // Made by BackgroundListing only, for the tag reading that follows the listing: the
    // file entries among `entries`, in order, and their paths as the file system names them.
    std::vector<TrackPtr> files;
    QList<QByteArray> file_paths;

    bool ok() const { return status == Status::Ok; }
};

// The order of the listing: Unicode lower-casing, then code-point order; names equal
// once lower-cased keep their relative order. Sorts `names` in place.
void sort_listing_names(QStringList &names);

// `folder` joined with `name` by the platform's separator (no doubled separator after a root).
QString join_folder_path(const QString &folder, const QString &name);

// The folder holding `path`: its last component removed, as the file system reads it
// ("/a/b" gives "/a", "/a" gives "/"); a root gives itself, a bare name "".
QString parent_folder(const QString &path);

FolderListing list_folder(const QString &folder);

// The most entries the window takes from a background listing in one turn of its event
// loop: a slice costs it a fraction of a millisecond, so the 100 ms tick runs on time.
inline constexpr std::size_t LISTING_SLICE = 2000;

// list_folder on a thread of its own. The constructor opens the directory on the calling
// thread (one system call), so a folder that cannot be listed is known at once, before
// anything else changes; start() then reads the names, sorts them and makes the entries
// on the thread. Destroying the object stops the thread at its next name and waits.
class BackgroundListing {
public:
    explicit BackgroundListing(const QString &folder);
    ~BackgroundListing();
    BackgroundListing(const BackgroundListing &) = delete;
    BackgroundListing &operator=(const BackgroundListing &) = delete;

    // The open's outcome; its entries are always empty.
    const FolderListing &opened() const { return opened_; }
    // After a successful open only. `done` runs once on the listing's thread when the
    // listing is whole or has failed (a folder that vanished meanwhile reads as NotFound),
    // never after stop().
    void start(std::function<void()> done);
    void stop();
    bool finished() const;  // the thread has nothing left to do (or never started)
    // The listing, once `done` has run; a second call gives an empty one.
    FolderListing take();

private:
    struct Shared;
    QString folder_;
    FolderListing opened_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Destroys the entries handed to it on a thread of its own: letting go of a hundred
// thousand entries takes tens of milliseconds. Entries still shared elsewhere live on. The
// destructor waits until everything handed over is gone.
class EntryDisposal {
public:
    EntryDisposal() = default;
    ~EntryDisposal();
    EntryDisposal(const EntryDisposal &) = delete;
    EntryDisposal &operator=(const EntryDisposal &) = delete;

    void dispose(Playlist entries);

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Playlist> queue_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace dj
