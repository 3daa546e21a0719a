#include "library/daily_log.h"

#include "core/atomic_file.h"
#include "core/paths.h"
#include "library/csv.h"

#include <QDate>
#include <QDir>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(Q_OS_WIN)
#include <QFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dj {

namespace {

// How long the end of the program waits for the lines still on their way.
constexpr auto CLOSE_WAIT = std::chrono::seconds(3);

// What goes before the record's line: the header in a new file, a line break after a line
// that was cut short (its "\r" may have landed without its "\n").
QByteArray lead_in(qint64 size, char last, const QByteArray &header) {
    if (size == 0) return header;
    if (last == '\n') return {};
    return last == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

#if !defined(Q_OS_WIN)
QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
#endif

}  // namespace

QString daily_log_name(const HistoryRecord &r) {
    const QDate d = QDate::fromString(r.date, Qt::ISODate);
    if (!d.isValid()) return {};
    return QStringLiteral("history_") + d.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

DailyLogLine daily_log_line(const QString &log_dir, const HistoryRecord &r) {
    const QString name = daily_log_name(r);
    DailyLogLine l;
    l.path = name.isEmpty() ? QString() : log_dir + QLatin1Char('/') + name;
    l.header = csv_document({history_csv_header()});
    l.line = csv_document({history_csv_cells(r)});
    return l;
}

std::optional<QString> append_daily_log(const DailyLogLine &l) {
    if (l.path.isEmpty()) return QStringLiteral("no date");
    const qsizetype slash = l.path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        // A folder deleted during the evening comes back; one that cannot be made fails below.
        std::error_code ec;
        std::filesystem::create_directories(path_to_fs(l.path.left(slash)), ec);
    }
#if !defined(Q_OS_WIN)
    const QByteArray native = path_to_native(l.path);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return reason(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return reason(err);
    }
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) {
        const int err = errno;
        ::close(fd);
        return reason(err ? err : EIO);
    }
    const QByteArray bytes = lead_in(st.st_size, last, l.header) + l.line;
    int err = 0;
    // Flushed to the disk before it counts as written: the file must outlive a power cut too.
    bool ok = write_fully(fd, bytes, err);
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        // What landed of it goes again, so the next line does not start in a torn one.
        [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
        ::close(fd);
        return reason(err);
    }
    if (::close(fd) != 0) return reason(errno);
    return std::nullopt;
#else
    QFile f(l.path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) return f.errorString();
    const qint64 size = f.size();
    char last = '\n';
    if (size > 0 && (!f.seek(size - 1) || f.read(&last, 1) != 1)) return f.errorString();
    const QByteArray bytes = lead_in(size, last, l.header) + l.line;
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString err = f.errorString();
        f.resize(size);
        return err;
    }
    f.close();
    return std::nullopt;
#endif
}

struct DailyLogWriter::State {
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<DailyLogLine> queue;  // handed over, not tried yet
    std::vector<DailyLogLine> held;  // refused, tried again with the next one
    bool busy = false;
    bool stop = false;
    std::mutex calling;  // held while `done` runs, so the writer's end can take it away
    Done done;

    void run() {
        std::unique_lock g(lock);
        for (;;) {
            wake.wait(g, [this] { return stop || !queue.empty(); });
            if (queue.empty()) break;  // stopping with nothing left to write
            std::vector<DailyLogLine> batch = std::move(held);
            held.clear();
            const QString path = queue.front().path;
            batch.push_back(std::move(queue.front()));
            queue.pop_front();
            busy = true;
            g.unlock();
            std::vector<DailyLogLine> kept;
            QSet<QString> refused;
            std::optional<QString> first;
            for (DailyLogLine &l : batch) {
                if (!refused.contains(l.path)) {
                    const std::optional<QString> err = append_daily_log(l);
                    if (!err) continue;
                    refused.insert(l.path);
                    if (!first) first = err;
                }
                kept.push_back(std::move(l));
            }
            {
                std::lock_guard c(calling);
                if (done) done(path, first);
            }
            g.lock();
            held = std::move(kept);
            busy = false;
            idle.notify_all();
        }
    }
};

DailyLogWriter::DailyLogWriter(Done done) : state_(std::make_shared<State>()) {
    state_->done = std::move(done);
    thread_ = std::thread([s = state_] { s->run(); });
}

DailyLogWriter::~DailyLogWriter() {
    bool finished = false;
    {
        std::unique_lock g(state_->lock);
        state_->stop = true;
        state_->wake.notify_all();
        finished = state_->idle.wait_for(g, CLOSE_WAIT, [this] { return state_->queue.empty() && !state_->busy; });
    }
    {
        std::lock_guard c(state_->calling);
        state_->done = nullptr;
    }
    // A thread stuck on a hung disk keeps its state alive through its own share of it.
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

void DailyLogWriter::submit(DailyLogLine line) {
    {
        std::lock_guard g(state_->lock);
        state_->queue.push_back(std::move(line));
    }
    state_->wake.notify_one();
}

void DailyLogWriter::flush() {
    std::unique_lock g(state_->lock);
    state_->idle.wait(g, [this] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace dj
