#pragma once
// Reads tags through the helper process dj-tavrel-tagreader, so that a file that
// crashes or hangs the tag reader takes down only the helper, never the player.
//
// Protocol, one line each way per file, answers in request order:
//   request  "<id> <hex of the local 8-bit file name>\n"   (any bytes survive hex)
//   answer   {"id":<id>,"title":"…","artist":"…","duration":<seconds>|null,"bpm":"…"}\n
// The client owns one helper, started on first use and again after a crash or a
// time-out. It is not shared between threads: create it in the thread that reads
// (the tag worker makes its own), since its QProcess belongs to that thread.
//
// A helper that is late with an answer is judged by its use of the CPU: a parser caught
// in a loop keeps the CPU busy and is cut off at the time-out, while a helper waiting for
// a slow medium (a network share) uses next to none and is given until the stall limit.
// Where the platform cannot tell, the time-out alone decides.
#include "analysis/tags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace dj {

QByteArray encode_tag_request(quint64 id, const QByteArray &local_path);
// false for a line that is not "<id> <hex>" (the trailing newline is optional).
bool decode_tag_request(QByteArrayView line, quint64 &id, QByteArray &local_path);
QByteArray encode_tag_answer(quint64 id, const TrackTags &tags);
struct TagAnswer {
    quint64 id = 0;
    TrackTags tags;
};
std::optional<TagAnswer> decode_tag_answer(QByteArrayView line);

// What a wait has seen of a late helper over the recent past; nullopt where the platform
// cannot tell.
struct HelperActivity {
    std::optional<double> cpu_share;       // CPU time used over the wall time
    std::optional<double> runnable_share;  // of the looks taken, those that found it wanting the CPU
};
// A helper that used the CPU for this share of the time, or wanted it at this share of the
// looks, is parsing, not waiting for its medium. A loop on a loaded machine gets less than
// a core but is still always queued for one.
inline constexpr double BUSY_CPU_SHARE = 0.1;
inline constexpr double BUSY_RUNNABLE_SHARE = 0.5;
// What to do with a helper that has not answered after `waited_ms`.
enum class HelperWait { keep_waiting, busy, stalled };
HelperWait judge_helper_wait(qint64 waited_ms, const HelperActivity &recent, int timeout_ms, int stall_ms);

// How one file's read ended: answered by the helper, or the helper failed on it (crashed,
// stayed busy past the time-out, stayed silent past the stall limit, answered nonsense).
// Without any helper at all, files count as read with their defaults.
enum class TagOutcome { read, helper_failed };

class TagClient {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 3000;
    // A share that has not delivered the few kilobytes a tag read needs in this long is
    // not coming back soon; the rest of the folder should not wait on it any longer.
    static constexpr int DEFAULT_STALL_MS = 30000;
    static constexpr int DEFAULT_WINDOW = 16;

    TagClient();
    ~TagClient();
    TagClient(const TagClient &) = delete;
    TagClient &operator=(const TagClient &) = delete;

    // Beside the running executable: <applicationDirPath>/dj-tavrel-tagreader[.exe].
    static QString default_helper_path();
    // Take effect at the next (re)start of the helper.
    void set_helper_path(const QString &path);
    QString helper_path() const { return helper_path_; }
    void set_helper_arguments(const QStringList &args);
    // How long one file may keep the helper busy before it is given up on; at least 1 ms.
    void set_timeout_ms(int ms);
    int timeout_ms() const { return timeout_ms_; }
    // How long one file may keep the helper waiting for its medium; never below the time-out.
    void set_stall_limit_ms(int ms);
    int stall_limit_ms() const { return std::max(stall_ms_, timeout_ms_); }
    // Once the flag is raised, a wait for an answer ends within a fraction of a second: the
    // helper is killed and the run returns without reporting the file. Null: no flag.
    void set_stop_flag(std::shared_ptr<const std::atomic<bool>> stop) { stop_ = std::move(stop); }
    // Requests kept in flight by read_many; 1 is strict request/answer.
    void set_window(int requests);

    // Tags of one file; the defaults of that file (with a WAV's header length) when the
    // helper crashes, hangs, answers nonsense or cannot be started.
    TrackTags read(const QString &path);
    TrackTags read_local(const QByteArray &local_path);

    // Reads the files in order with several requests in flight; each file still has
    // its own time-out, counted from the answer before it. on_result(index, tags) runs
    // once per file in order; returning false stops the run (files not yet handed out
    // are not read).
    using ResultFn = std::function<bool(qsizetype index, const TrackTags &tags)>;
    void read_many_local(const QList<QByteArray> &local_paths, const ResultFn &on_result);
    // The same, telling a read from a helper failure. On a failure the tags are the file's
    // defaults, plus a WAV's header length read here unless the medium stopped answering.
    using OutcomeFn = std::function<bool(qsizetype index, const TrackTags &tags, TagOutcome outcome)>;
    void read_each_local(const QList<QByteArray> &local_paths, const OutcomeFn &on_result);
    QList<TrackTags> read_many(const QStringList &paths);

    // Helpers killed after a crash, a time-out or a bad answer.
    int restarts() const { return restarts_; }
    // False once the helper could not be started; every read then gives defaults.
    bool helper_available() const { return !unavailable_; }

private:
    enum class WaitEnd { answered, failed, stalled, stopped };
    bool ensure_running();
    void stop_helper(bool kill);
    WaitEnd wait_answer(quint64 id, TrackTags &out);
    bool stop_requested() const { return stop_ && stop_->load(std::memory_order_acquire); }

    std::unique_ptr<QProcess> proc_;
    QString helper_path_;
    QStringList helper_args_;
    int timeout_ms_ = DEFAULT_TIMEOUT_MS;
    int stall_ms_ = DEFAULT_STALL_MS;
    std::shared_ptr<const std::atomic<bool>> stop_;
    int window_ = DEFAULT_WINDOW;
    quint64 next_id_ = 1;
    int restarts_ = 0;
    bool unavailable_ = false;
};

}  // namespace dj
