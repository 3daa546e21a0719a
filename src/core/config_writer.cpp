#include "core/config_writer.h"

#include "core/post_to_ui.h"

#include <utility>

namespace dj {

ConfigWriter::ConfigWriter(ReportFn report, WriteFn write, std::chrono::milliseconds interval)
    : report_(std::move(report)), write_(std::move(write)), interval_(interval), self_(this),
      thread_([this] { run(); }) {}

ConfigWriter::~ConfigWriter() {
    {
        std::lock_guard g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ConfigWriter::submit(Config cfg) {
    {
        std::lock_guard g(lock_);
        pending_ = std::move(cfg);
        pending_ticket_ = ++next_ticket_;
    }
    wake_.notify_one();
}

void ConfigWriter::run() {
    std::unique_lock g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return stop_ || pending_.has_value(); });
        if (!pending_) break;  // stopping with nothing left to write
        // While the values change, one write per interval: the pause lets newer records
        // replace this one. A flush or the end cuts it short.
        wake_.wait_until(g, next_allowed_, [this] { return stop_ || hurry_ || !pending_; });
        if (!pending_) continue;  // written meanwhile on the calling thread
        Config record = std::move(*pending_);
        const quint64 ticket = pending_ticket_;
        pending_.reset();
        hurry_ = false;
        busy_ = true;
        next_allowed_ = std::chrono::steady_clock::now() + interval_;
        // Taken before the queue is let go: a write on the calling thread cannot slip in
        // between and then be overwritten by this older record.
        std::unique_lock io(io_);
        g.unlock();
        std::optional<QString> failure = write_(record);
        io.unlock();
        g.lock();
        ++writes_;
        busy_ = false;
        if (ticket > done_ticket_) {
            done_ticket_ = ticket;
            done_failure_ = failure;
        }
        idle_.notify_all();
        post_to_ui(self_, [this, ticket, failure = std::move(failure)] { deliver(ticket, failure); });
    }
}

std::optional<QString> ConfigWriter::write_now(const Config &cfg) {
    quint64 ticket = 0;
    {
        std::lock_guard g(lock_);
        pending_.reset();  // older than this one: never written now
        ticket = ++next_ticket_;
    }
    wake_.notify_all();
    std::optional<QString> failure;
    {
        std::lock_guard io(io_);
        failure = write_(cfg);
    }
    {
        std::lock_guard g(lock_);
        ++writes_;
        next_allowed_ = std::chrono::steady_clock::now() + interval_;
        if (ticket > done_ticket_) {
            done_ticket_ = ticket;
            done_failure_ = failure;
        }
    }
    deliver(ticket, failure);
    return failure;
}

void ConfigWriter::flush() {
    quint64 ticket = 0;
    std::optional<QString> failure;
    {
        std::unique_lock g(lock_);
        hurry_ = true;
        wake_.notify_all();
        idle_.wait(g, [this] { return !pending_ && !busy_; });
        hurry_ = false;
        ticket = done_ticket_;
        failure = done_failure_;
    }
    if (ticket > 0) deliver(ticket, failure);
}

void ConfigWriter::deliver(quint64 ticket, const std::optional<QString> &failure) {
    if (ticket <= reported_) return;
    reported_ = ticket;
    if (report_) report_(failure);
}

quint64 ConfigWriter::writes() const {
    std::lock_guard g(lock_);
    return writes_;
}

bool ConfigWriter::busy() const {
    std::lock_guard g(lock_);
    return pending_.has_value() || busy_;
}

}  // namespace dj
