/*
 * Turns one directory into ordered playlist entries, either on the calling thread or on a
 * background one, and destroys old entries off the caller's thread. Both ways of listing open the
 * directory first and then share one reading pass, which collects names and folder flags, sorts
 * them and builds the entries. In the background the result passes through a locked slot: the
 * thread fills it, calls the callback, and the caller takes it out once. Raising the stop flag
 * makes the pass return an empty listing, which is thrown away.
 */
#include "library/folder_listing.h"

#include "analysis/tags.h"
#include "core/paths.h"
#include "core/thread_priority.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>


namespace dj {

namespace fs = std::filesystem;

namespace {

FolderListing failure(const std::error_code &ec) {
    FolderListing r;
    // Compared as portable conditions, so the system's own error numbers match on each platform.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        r.status = FolderListing::Status::PermissionDenied;
    else if (ec == std::errc::no_such_file_or_directory)
        r.status = FolderListing::Status::NotFound;
    else if (ec == std::errc::not_a_directory)
        r.status = FolderListing::Status::NotAFolder;
    else
        r.status = FolderListing::Status::Failed;
    r.detail = QString::fromLocal8Bit(ec.message());
    return r;
}

bool is_separator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    return c == QLatin1Char('/');
#endif
}

// Positions of `names` in listing order. Keys in UTF-32, so the order is that of code
// points (UTF-16 order differs above U+FFFF).
std::vector<qsizetype> listing_order(const QStringList &names) {
    // Each key keeps its original position, so the caller can look up other data by it: "b", "A"
    // gives the keys "b"/0 and "a"/1, hence the order 1, 0.
    std::vector<std::pair<std::u32string, qsizetype>> keys;
    keys.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) keys.emplace_back(names[i].toLower().toStdU32String(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const auto &k : keys) order.push_back(k.second);
    return order;
}

}  // namespace

void sort_listing_names(QStringList &names) {
    QStringList sorted;
    sorted.reserve(names.size());
    for (qsizetype i : listing_order(names)) sorted.append(names[i]);
    names = std::move(sorted);
}

QString join_folder_path(const QString &folder, const QString &name) {
    if (folder.isEmpty()) return name;
    if (is_separator(folder.back())) return folder + name;
    return folder + QDir::separator() + name;
}

QString parent_folder(const QString &path) {
    qsizetype cut = path.size() - 1;
    while (cut >= 0 && !is_separator(path[cut])) --cut;
    if (cut < 0) return {};
    // For "/a/b" root_end is 1 and the last separator is at 2, so end goes from 3 to 2 and "/a" is
    // left. For "/a" end is 1 already and the root stays.
    qsizetype root_end = 0;  // separators and drive that no removal may eat
#ifdef Q_OS_WIN
    if (path.size() >= 2 && path[1] == QLatin1Char(':')) root_end = 2;
#endif
    while (root_end < path.size() && is_separator(path[root_end])) ++root_end;
    // The head up to the last separator, without its trailing separators unless it is the root.
    qsizetype end = cut + 1;
    while (end > root_end && is_separator(path[end - 1])) --end;
    return path.left(std::max(end, std::min(root_end, cut + 1)));
}

namespace {

using Stop = std::atomic<bool>;

// A null flag means the listing cannot be stopped. Relaxed order is enough, as the flag carries no
// other data; the result is handed over under the mutex.
bool stopped(const Stop *stop) { return stop && stop->load(std::memory_order_relaxed); }

FolderListing open_listing(const QString &folder, fs::directory_iterator &it) {
    // An empty name is reported as not found without asking the system.
    if (folder.isEmpty()) return failure(std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code ec;
    it = fs::directory_iterator(path_to_fs(folder), fs::directory_options::none, ec);
    if (ec) return failure(ec);
    return {};
}

// The rest of a listing after its directory opened; empty once `stop` is raised.
FolderListing read_listing(const QString &folder, fs::directory_iterator it, const Stop *stop, bool with_files) {
    // The directory is read once; the type of each name comes from the same pass (links
    // followed). A link loop or a name that vanished since simply is not a folder.
    std::error_code ec;
    QStringList names;
    std::vector<bool> dir_flags;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return failure(ec);
        if (stopped(stop)) return {};
        // An error code of its own, so that one unreadable name does not end the whole listing
        // through ec.
        std::error_code type_ec;
        const bool is_dir = it->is_directory(type_ec);
        names.append(path_from_fs(it->path().filename()));
        dir_flags.push_back(is_dir && !type_ec);
    }
    // A failed step can also leave the iterator at its end, so ec is looked at once more;
    // otherwise a half-read folder would pass for a whole one.
    if (ec) return failure(ec);
    // A folder removed while it was read reads as empty; it is reported as gone instead.
    if (!fs::is_directory(path_to_fs(folder), ec))
        return failure(ec ? ec : std::make_error_code(std::errc::not_a_directory));

    FolderListing r;
    r.entries.reserve(size_t(names.size()));
    for (qsizetype i : listing_order(names)) {
        if (stopped(stop)) return {};
        const QString &name = names[i];
        const QString path = join_folder_path(folder, name);
        // Tested before the file type, so a folder with an audio file's name is still a folder.
        // Files that are not supported are left out.
        if (dir_flags[size_t(i)]) {
            r.entries.push_back(TrackEntry::make_folder(path, name));
        } else if (supported(name)) {
            r.entries.push_back(TrackEntry::make_file(path, file_stem(name)));
            if (with_files) {
                // The same entry as in the listing, not a second one; files and file_paths grow
                // together, so one index serves both.
                r.files.push_back(r.entries.back());
                r.file_paths.append(path_to_native(path));
            }
        }
    }
    return r;
}

}  // namespace

FolderListing list_folder(const QString &folder) {
    fs::directory_iterator it;
    FolderListing opened = open_listing(folder, it);
    if (!opened.ok()) return opened;
    return read_listing(folder, std::move(it), nullptr, false);
}

struct BackgroundListing::Shared {
    std::atomic<bool> stop{false};
    // True from the outset, so a listing that never starts counts as finished.
    std::atomic<bool> finished{true};
    std::mutex lock;
    FolderListing result;  // under lock
    fs::directory_iterator it;
};

BackgroundListing::BackgroundListing(const QString &folder)
    : folder_(folder), shared_(std::make_shared<Shared>()) {
    opened_ = open_listing(folder, shared_->it);
}

BackgroundListing::~BackgroundListing() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void BackgroundListing::start(std::function<void()> done) {
    // The thread stays joinable after it ends, so each object lists at most once.
    if (!opened_.ok() || thread_.joinable()) return;
    // Lowered before the thread exists, so the caller cannot see a started listing as finished.
    shared_->finished.store(false);
    thread_ = std::thread([shared = shared_, folder = folder_, done = std::move(done)] {
        lower_this_thread(10);
        FolderListing r = read_listing(folder, std::move(shared->it), &shared->stop, true);
        shared->it = {};
        // A stopped read returns an empty listing with status Ok, which would look like an empty
        // folder, so it is not published.
        if (!shared->stop.load()) {
            {
                std::lock_guard g(shared->lock);
                shared->result = std::move(r);
            }
            // Called after the lock is released, so the callback may call take() itself.
            // finished() stays false until it returns.
            if (done) done();
        }
        shared->finished.store(true);
    });
}

// Only raises the flag and does not wait; the destructor does the joining.
void BackgroundListing::stop() { shared_->stop.store(true); }

bool BackgroundListing::finished() const { return shared_->finished.load(); }

FolderListing BackgroundListing::take() {
    std::lock_guard g(shared_->lock);
    // Leaves an empty Ok listing behind. A call before the result is in place gets the same, so it
    // cannot be told from an empty folder.
    return std::exchange(shared_->result, FolderListing{});
}

EntryDisposal::~EntryDisposal() {
    {
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard g(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void EntryDisposal::dispose(Playlist entries) {
    if (entries.empty()) return;
    std::lock_guard g(lock_);
    queue_.push_back(std::move(entries));
    // The thread is made with the first entries, so an unused object costs none. It first waits
    // for the lock held here.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] {
            lower_this_thread(10);
            std::unique_lock l(lock_);
            for (;;) {
                wake_.wait(l, [this] { return quit_ || !queue_.empty(); });
                std::vector<Playlist> batch;
                batch.swap(queue_);
                // Ends only when quitting with nothing queued: entries still waiting at that point
                // are destroyed first, and the next turn finds the queue empty.
                if (batch.empty() && quit_) return;
                l.unlock();
                // Holding the lock here would make dispose() wait for the very work it hands off.
                batch.clear();  // the destruction itself, outside the lock
                l.lock();
            }
        });
    }
    wake_.notify_one();
}

}  // namespace dj
