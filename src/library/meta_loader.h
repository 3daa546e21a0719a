#pragma once
// The tag worker. Each folder load or add-files action starts one "MetaLoader" thread
// that reads the tags of its files through a TagClient of its own, with several helper
// processes at once where the machine has the cores, and hands every result back to a
// sink in the files' order; the sink posts it to the user-interface thread, which
// alone writes into the entries. A worker never reads or writes an entry itself: it
// holds the entries only to give them back with their results.
//
// Stopping: every load has its own stop flag, raised for good when a later load
// begins, so no later run can un-stop it. The worker polls it after every file, and the
// client while it waits for one, so a slow or hanging file does not hold a stopped
// worker up.
#include "analysis/tag_client.h"
#include "library/track_entry.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>



namespace dj {

// Entries read between two redraws of the track list.
inline constexpr int META_BATCH = 8;

struct MetaJob {
    quint64 load_no = 0;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<TrackPtr> entries;
    QList<QByteArray> local_paths;  // the entries' paths as the file system names them

    // Builds a job from entries (on the thread that owns them).
    static MetaJob of(quint64 load_no, std::shared_ptr<std::atomic<bool>> stop, std::vector<TrackPtr> entries);
    // Adds one entry (on the thread that owns it).
    void add(TrackPtr entry);
};

// Called on the worker thread; both must be safe there (post, do not touch entries).
struct MetaSink {
    // One per file read, in order; `redraw` on every META_BATCH-th result.
    std::function<void(quint64 load_no, const TrackPtr &entry, const TrackTags &tags, bool redraw)> result;
    // Instead of `result` for a file the helper failed on: the entry is marked read and
    // keeps its fields, but for a WAV's header length when one could be read. It does
    // not count towards the next redraw.
    std::function<void(quint64 load_no, const TrackPtr &entry, std::optional<double> wav_length)> failed;
    // After the last file, unless the load was stopped.
    std::function<void(quint64 load_no)> finished;
};

// The worker's loop, on the calling thread. Returns false when stopped before the end.
bool run_meta_job(const MetaJob &job, TagClient &client, const MetaSink &sink);

// How the workers set up their clients.
struct TagReaderSettings {
    QString helper_path;      // empty: the helper beside the program
    QStringList helper_args;
    int timeout_ms = TagClient::DEFAULT_TIMEOUT_MS;
    int stall_ms = TagClient::DEFAULT_STALL_MS;
    int helpers = TagClient::default_helper_count();
    // The helpers run below the player's own threads, so that the tick stays on time.
    bool low_priority = true;
};
// Sets a client up as the workers do.
void configure_client(TagClient &client, const TagReaderSettings &settings);

// Owns the worker threads of one window. Destroying it stops every worker and waits
// for it, so no worker outlives the window that posts its results.
class MetaLoaderPool {
public:
    MetaLoaderPool() = default;
    ~MetaLoaderPool();
    MetaLoaderPool(const MetaLoaderPool &) = delete;
    MetaLoaderPool &operator=(const MetaLoaderPool &) = delete;

    TagReaderSettings settings;

    // Starts a "MetaLoader" thread for the job. Call on the user-interface thread.
    void start(MetaJob job, MetaSink sink);
    // Workers whose threads have not ended yet.
    int running();
    // Waits until every worker has ended, at most `ms`; true when none is left.
    bool wait_all(int ms);

private:
    struct Worker {
        std::unique_ptr<QThread> thread;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    void prune();
    std::vector<Worker> workers_;
};

}  // namespace dj
