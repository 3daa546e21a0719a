#pragma once
// Reads tags through the helper process dj-tavrel-tagreader, so that a file that
// crashes or hangs the tag reader takes down only the helper, never the player.
//
// Protocol, one line each way per file, answers in request order:
//   request  "<id> <hex of the local 8-bit file name>\n"   (any bytes survive hex)
//   answer   "<id>\t<seconds>|-\t<title>\t<artist>\t<bpm>\n"
// with the texts in UTF-8, and backslash, tab, newline and return written \\ \t \n \r;
// the length is the shortest text that reads back as the same number. Plain text
// rather than JSON: at thousands of files a second, encoding and parsing showed.
// The client owns up to set_helpers() helpers, started when there is work for them and
// again after a crash or a time-out. Each helper answers its own requests in order, so
// the file a helper fails on is always the first one it left unanswered, and only the
// files queued behind it in that helper are sent again. It is not shared between
// threads: create it in the thread that reads (the tag worker makes its own), since its
// QProcesses belong to that thread.
//
// A helper that is late with an answer is judged by its use of the CPU: a parser caught
// in a loop keeps the CPU busy and is cut off at the time-out, while a helper waiting for
// a slow medium (a network share) uses next to none and is given until the stall limit.
// Where the platform cannot tell, the time-out alone decides.
#include "analysis/process_cpu.h"
#include "analysis/tags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    static constexpr int MAX_HELPERS = 4;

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
    // Requests kept in flight by read_many, per helper; 1 is strict request/answer.
    void set_window(int requests);
    // Helpers reading at once, 1 to MAX_HELPERS (1 unless set). A helper beyond the first
    // starts only when the ones before it have a full window.
    void set_helpers(int count);
    int helpers() const { return int(helpers_.size()); }
    // Helpers now running.
    int helpers_running() const;
    // What this machine's cores allow beside the player's own threads: one less than the
    // cores, at least 1, at most MAX_HELPERS.
    static int default_helper_count();
    // Helpers started from now on run below normal priority.
    void set_low_priority(bool low);

    // Tags of one file; the defaults of that file (with a WAV's header length) when the
    // helper crashes, hangs, answers nonsense or cannot be started.
    TrackTags read(const QString &path);
    TrackTags read_local(const QByteArray &local_path);

    // Reads the files in order with several requests in flight, spread over the helpers;
    // each file still has its own time-out, counted from its helper's answer before it.
    // on_result(index, tags) runs once per file in order; returning false stops the run
    // (files not yet handed out are not read, answers not yet handed on are dropped).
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
    enum class WaitEnd { answered, waiting, failed, stalled, stopped };
    struct InFlight {
        qsizetype index;
        quint64 id;
    };
    struct Look {
        qint64 wall_ms;
        ProcessUsage usage;
    };
    struct Helper {
        std::unique_ptr<QProcess> proc;
        std::deque<InFlight> in_flight;  // in request order
        QElapsedTimer front_since;       // since the answer before the front request
        std::deque<Look> looks;          // the first is the newest one at least a span old
        bool usage_readable = true;
    };
    bool ensure_running(Helper &h);
    void stop_helper(Helper &h, bool kill);
    void stop_helpers(bool kill);
    void awaiting_new_front(Helper &h);
    // Waits a little for the helper's front answer; `waiting` when the time is not up yet.
    WaitEnd wait_step(Helper &h);
    bool stop_requested() const { return stop_ && stop_->load(std::memory_order_acquire); }

    std::vector<Helper> helpers_;
    QString helper_path_;
    QStringList helper_args_;
    bool low_priority_ = false;
    int timeout_ms_ = DEFAULT_TIMEOUT_MS;
    int stall_ms_ = DEFAULT_STALL_MS;
    std::shared_ptr<const std::atomic<bool>> stop_;
    int window_ = DEFAULT_WINDOW;
    quint64 next_id_ = 1;
    int restarts_ = 0;
    bool unavailable_ = false;
};

}  // namespace dj
