#include "analysis/tag_client.h"

#include "analysis/process_cpu.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cmath>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <deque>

namespace dj {

namespace {

using Json = nlohmann::ordered_json;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string to_std(const QString &s) { return s.toStdString(); }
QString from_json_text(const Json &v) { return QString::fromStdString(v.get<std::string>()); }

// The player prints this once per run, not once per file or per worker.
std::atomic<bool> g_told_unavailable{false};

}  // namespace

QByteArray encode_tag_request(quint64 id, const QByteArray &local_path) {
    QByteArray line = QByteArray::number(id);
    line += ' ';
    line += local_path.toHex();
    line += '\n';
    return line;
}

bool decode_tag_request(QByteArrayView line, quint64 &id, QByteArray &local_path) {
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) line.chop(1);
    const qsizetype space = line.indexOf(' ');
    if (space <= 0) return false;
    bool ok = false;
    id = line.first(space).toULongLong(&ok);
    if (!ok) return false;
    const QByteArrayView hex = line.sliced(space + 1);
    if (hex.size() % 2 != 0) return false;
    for (char c : hex)
        if (!is_hex(c)) return false;
    local_path = QByteArray::fromHex(hex.toByteArray());
    return true;
}

QByteArray encode_tag_answer(quint64 id, const TrackTags &tags) {
    Json j;
    j["id"] = id;
    j["title"] = to_std(tags.title);
    j["artist"] = to_std(tags.artist);
    j["duration"] = tags.duration ? Json(*tags.duration) : Json(nullptr);
    j["bpm"] = to_std(tags.bpm);
    // QString::toStdString always gives valid UTF-8; replace anyway rather than throw.
    QByteArray out = QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
    out += '\n';
    return out;
}

std::optional<TagAnswer> decode_tag_answer(QByteArrayView line) {
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto id = j.find("id");
    const auto title = j.find("title");
    const auto artist = j.find("artist");
    const auto duration = j.find("duration");
    const auto bpm = j.find("bpm");
    if (id == j.end() || !id->is_number_unsigned()) return std::nullopt;
    if (title == j.end() || !title->is_string() || artist == j.end() || !artist->is_string() ||
        bpm == j.end() || !bpm->is_string() || duration == j.end() ||
        !(duration->is_null() || duration->is_number()))
        return std::nullopt;
    TagAnswer a;
    a.id = id->get<quint64>();
    a.tags.title = from_json_text(*title);
    a.tags.artist = from_json_text(*artist);
    a.tags.bpm = from_json_text(*bpm);
    // A corrupted reply can carry any number; a length that no file has counts as unknown
    // rather than reaching the list, the countdown and the fade point.
    if (duration->is_number()) {
        const double d = duration->get<double>();
        if (std::isfinite(d) && d >= 0.0) a.tags.duration = d;
    }
    return a;
}

HelperWait judge_helper_wait(qint64 waited_ms, const HelperActivity &recent, int timeout_ms, int stall_ms) {
    if (waited_ms < timeout_ms) return HelperWait::keep_waiting;
    // Knowing nothing of its CPU use, a loop cannot be told from a slow medium: the clock decides.
    if (!recent.cpu_share && !recent.runnable_share) return HelperWait::busy;
    if (recent.cpu_share.value_or(0) >= BUSY_CPU_SHARE || recent.runnable_share.value_or(0) >= BUSY_RUNNABLE_SHARE)
        return HelperWait::busy;
    if (waited_ms >= std::max(stall_ms, timeout_ms)) return HelperWait::stalled;
    return HelperWait::keep_waiting;
}

TagClient::TagClient() : helper_path_(default_helper_path()) {}

TagClient::~TagClient() { stop_helper(false); }

QString TagClient::default_helper_path() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
#ifdef _WIN32
    return dir + QStringLiteral("/dj-tavrel-tagreader.exe");
#else
    return dir + QStringLiteral("/dj-tavrel-tagreader");
#endif
}

void TagClient::set_helper_path(const QString &path) {
    helper_path_ = path;
    unavailable_ = false;
    stop_helper(false);
}

void TagClient::set_helper_arguments(const QStringList &args) {
    helper_args_ = args;
    stop_helper(false);
}

void TagClient::set_timeout_ms(int ms) { timeout_ms_ = std::max(1, ms); }

void TagClient::set_stall_limit_ms(int ms) { stall_ms_ = std::max(1, ms); }

void TagClient::set_window(int requests) { window_ = std::max(1, requests); }

bool TagClient::ensure_running() {
    if (unavailable_) return false;
    if (proc_ && proc_->state() == QProcess::Running) return true;
    stop_helper(true);
    proc_ = std::make_unique<QProcess>();
    proc_->setProgram(helper_path_);
    proc_->setArguments(helper_args_);
    // stdout carries the answers; the helper's own complaints go where ours go.
    proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_->start(QIODevice::ReadWrite);
    if (proc_->waitForStarted(timeout_ms_)) return true;
    const QString why = proc_->errorString();
    proc_.reset();
    unavailable_ = true;
    if (!g_told_unavailable.exchange(true)) {
        std::printf("[Tags] tag reader helper %s could not be started (%s); titles stay file names, only WAV files get a length\n",
                    qPrintable(helper_path_), qPrintable(why));
        std::fflush(stdout);
    }
    return false;
}

void TagClient::stop_helper(bool kill) {
    if (!proc_) return;
    if (proc_->state() != QProcess::NotRunning) {
        if (!kill) {
            // End of input tells a healthy helper to leave on its own.
            proc_->closeWriteChannel();
            if (proc_->waitForFinished(500)) {
                proc_.reset();
                return;
            }
        }
        proc_->kill();
        proc_->waitForFinished(1000);
    }
    proc_.reset();
}

TagClient::WaitEnd TagClient::wait_answer(quint64 id, TrackTags &out) {
    // A late helper is looked at this often, and judged by what the looks of the last
    // second (or of the whole time-out, when shorter) saw: that evens out a loaded
    // machine's scheduling and forgets the helper's own start-up.
    constexpr qint64 POLL_MS = 100;
    const qint64 span_ms = std::min(1000, timeout_ms_);
    struct Look {
        qint64 wall_ms;
        ProcessUsage usage;
    };
    std::deque<Look> looks;  // the first is the newest one at least span_ms old
    bool usage_readable = true;
    const qint64 pid = proc_->processId();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        while (proc_->canReadLine()) {
            const QByteArray line = proc_->readLine();
            const auto answer = decode_tag_answer(line);
            if (!answer || answer->id != id) return WaitEnd::failed;  // out of step: start afresh
            out = answer->tags;
            return WaitEnd::answered;
        }
        if (proc_->state() != QProcess::Running) return WaitEnd::failed;
        if (stop_requested()) return WaitEnd::stopped;

        const qint64 waited = clock.elapsed();
        // The looks start shortly before the time-out, so a prompt answer costs nothing.
        if (usage_readable && waited >= timeout_ms_ - span_ms) {
            if (const auto usage = process_usage(pid)) {
                looks.push_back({waited, *usage});
                while (looks.size() > 1 && looks[1].wall_ms <= waited - span_ms) looks.pop_front();
            } else {
                usage_readable = false;
            }
        }
        if (waited >= timeout_ms_) {
            HelperActivity recent;
            bool judge = true;
            if (usage_readable) {
                const qint64 covered = looks.back().wall_ms - looks.front().wall_ms;
                if (covered * 2 < span_ms) {
                    judge = false;  // too short a stretch seen yet: look again next round
                } else {
                    recent.cpu_share = double(looks.back().usage.cpu_ms - looks.front().usage.cpu_ms) / double(covered);
                    int told = 0, wanting = 0;
                    for (const Look &l : looks) {
                        if (!l.usage.runnable) continue;
                        ++told;
                        wanting += *l.usage.runnable ? 1 : 0;
                    }
                    if (told > 0) recent.runnable_share = double(wanting) / told;
                }
            }
            if (judge) {
                switch (judge_helper_wait(waited, recent, timeout_ms_, stall_limit_ms())) {
                case HelperWait::keep_waiting: break;
                case HelperWait::busy: return WaitEnd::failed;
                case HelperWait::stalled: return WaitEnd::stalled;
                }
            }
        }
        const qint64 to_timeout = timeout_ms_ - waited;
        proc_->waitForReadyRead(int(std::clamp<qint64>(to_timeout > 0 ? to_timeout : POLL_MS, 1, POLL_MS)));
    }
}

void TagClient::read_many_local(const QList<QByteArray> &local_paths, const ResultFn &on_result) {
    read_each_local(local_paths, [&](qsizetype i, const TrackTags &tags, TagOutcome) { return on_result(i, tags); });
}

void TagClient::read_each_local(const QList<QByteArray> &local_paths, const OutcomeFn &on_result) {
    struct InFlight {
        qsizetype index;
        quint64 id;
    };
    std::deque<InFlight> in_flight;
    qsizetype next_to_send = 0;
    const qsizetype n = local_paths.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (in_flight.empty()) next_to_send = i;  // after a restart, carry on from here
        TrackTags tags;
        TagOutcome outcome = TagOutcome::read;
        if (ensure_running()) {
            while (next_to_send < n && qsizetype(in_flight.size()) < window_) {
                const quint64 id = next_id_++;
                proc_->write(encode_tag_request(id, local_paths[next_to_send]));
                in_flight.push_back({next_to_send, id});
                ++next_to_send;
            }
            const InFlight front = in_flight.front();
            in_flight.pop_front();
            const WaitEnd end = wait_answer(front.id, tags);
            if (end == WaitEnd::stopped) {
                // Answers still on their way would arrive out of step with the next call.
                stop_helper(true);
                return;
            }
            if (end != WaitEnd::answered) {
                // The helper processes requests in order, so this file is the culprit;
                // the ones queued behind it are sent again to a fresh helper.
                stop_helper(true);
                ++restarts_;
                in_flight.clear();
                outcome = TagOutcome::helper_failed;
                // A WAV's header is read here by a separate, robust library, but not from a
                // medium that has stopped answering: that read would hold this thread too.
                tags = end == WaitEnd::stalled ? default_tags_local(local_paths[i])
                                               : defaults_with_wav_length(local_paths[i]);
            }
        } else {
            // Without any tag reader a WAV still gets its length: the header is read by a
            // separate, robust library.
            tags = defaults_with_wav_length(local_paths[i]);
        }
        if (!on_result(i, tags, outcome)) {
            // Answers still on their way would arrive out of step with the next call.
            if (!in_flight.empty()) stop_helper(true);
            return;
        }
    }
}

QList<TrackTags> TagClient::read_many(const QStringList &paths) {
    QList<QByteArray> local;
    local.reserve(paths.size());
    for (const QString &p : paths) local.append(path_to_native(p));
    QList<TrackTags> out;
    out.reserve(paths.size());
    read_many_local(local, [&](qsizetype, const TrackTags &t) {
        out.append(t);
        return true;
    });
    return out;
}

TrackTags TagClient::read_local(const QByteArray &local_path) {
    TrackTags out;
    read_many_local({local_path}, [&](qsizetype, const TrackTags &t) {
        out = t;
        return true;
    });
    return out;
}

TrackTags TagClient::read(const QString &path) { return read_local(path_to_native(path)); }

}  // namespace dj
