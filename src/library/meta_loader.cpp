/*
 * Reads the tags of a job's files on worker threads and passes each outcome to the job's sink. The
 * pool copies its settings and moves the job into a new thread, which sets up a client and runs
 * the loop there. The pool and the job share the stop flag, so the pool can end a worker whose job
 * it no longer holds.
 */
#include "library/meta_loader.h"

#include "core/paths.h"
#include "core/thread_priority.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace dj {

MetaJob MetaJob::of(quint64 load_no, std::shared_ptr<std::atomic<bool>> stop, std::vector<TrackPtr> entries) {
    MetaJob job;
    job.load_no = load_no;
    job.stop = std::move(stop);
    job.local_paths.reserve(qsizetype(entries.size()));
    for (const TrackPtr &e : entries) job.local_paths.append(path_to_native(e->path()));
    // Moved only after the paths are taken. Entry i and path i must belong together, as results
    // come back by index.
    job.entries = std::move(entries);
    return job;
}

void MetaJob::add(TrackPtr entry) {
    local_paths.append(path_to_native(entry->path()));
    entries.push_back(std::move(entry));
}

bool run_meta_job(const MetaJob &job, TagClient &client, const MetaSink &sink) {
    const auto stopped = [&] { return job.stop && job.stop->load(std::memory_order_acquire); };
    if (stopped()) return false;
    int batch = 0;
    bool completed = true;
    // Lets the client give up while it waits for a file, not just between files.
    client.set_stop_flag(job.stop);
    client.read_each_local(job.local_paths, [&](qsizetype i, const TrackTags &tags, TagOutcome outcome) {
        // A result that arrives after the stop belongs to a load nobody shows any more.
        if (stopped()) {
            completed = false;
            return false;
        }
        const TrackPtr &entry = job.entries[size_t(i)];
        if (outcome == TagOutcome::helper_failed) {
            if (sink.failed) sink.failed(job.load_no, entry, tags.duration);
            // One failed file does not end the job.
            return true;
        }
        // Results 1 to 7 leave 1 to 7 here and the 8th wraps to 0, asking for a redraw. Of ten
        // results the last two ask for none; finished follows them.
        batch = (batch + 1) % META_BATCH;
        if (sink.result) sink.result(job.load_no, entry, tags, batch == 0);
        return true;
    });
    client.set_stop_flag(nullptr);
    // The client may stop by itself without another callback, so the flag is read again.
    if (!completed || stopped()) return false;
    if (sink.finished) sink.finished(job.load_no);
    return true;
}

void configure_client(TagClient &client, const TagReaderSettings &s) {
    if (!s.helper_path.isEmpty()) client.set_helper_path(s.helper_path);
    if (!s.helper_args.isEmpty()) client.set_helper_arguments(s.helper_args);
    client.set_timeout_ms(s.timeout_ms);
    client.set_stall_limit_ms(s.stall_ms);
    client.set_helpers(s.helpers);
    client.set_low_priority(s.low_priority);
}

MetaLoaderPool::~MetaLoaderPool() {
    // All flags go up before the first wait, so the workers wind down together.
    for (Worker &w : workers_)
        if (w.stop) w.stop->store(true);
    // Quick: a client waiting for an answer sees the raised flag within a fraction of a second.
    for (Worker &w : workers_) w.thread->wait();
}

void MetaLoaderPool::start(MetaJob job, MetaSink sink) {
    prune();
    const TagReaderSettings s = settings;
    // Taken before the job is moved into the thread.
    auto stop = job.stop;
    std::unique_ptr<QThread> t(QThread::create([s, job = std::move(job), sink = std::move(sink)] {
        lower_this_thread(10);  // the same as its helpers: below the user interface
        TagClient client;  // made here: its helper processes belong to this thread
        configure_client(client, s);
        run_meta_job(job, client, sink);
    }));
    t->setObjectName(QStringLiteral("MetaLoader"));
    t->start(QThread::LowPriority);
    workers_.push_back({std::move(t), std::move(stop)});
}

void MetaLoaderPool::prune() {
    workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                  [](const Worker &w) { return w.thread->isFinished(); }),
                   workers_.end());
}

int MetaLoaderPool::running() {
    prune();
    return int(workers_.size());
}

bool MetaLoaderPool::wait_all(int ms) {
    // One deadline for all workers: if the first uses 700 of 1000 ms, 300 remain for the others.
    // No worker is told to stop.
    QDeadlineTimer deadline(ms);
    for (Worker &w : workers_)
        if (!w.thread->wait(deadline)) return false;
    prune();
    return true;
}

}  // namespace dj
