#include "analysis/tag_client.h"

#include "analysis/process_cpu.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <charconv>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>

namespace dj {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

namespace {

// Texts travel as UTF-8 with the field and line separators escaped.
void append_text(QByteArray &out, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

std::optional<QString> text_of(QByteArrayView field) {
    QByteArray utf8;
    utf8.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': utf8 += '\\'; break;
        case 't': utf8 += '\t'; break;
        case 'n': utf8 += '\n'; break;
        case 'r': utf8 += '\r'; break;
        default: return std::nullopt;
        }
    }
    return QString::fromUtf8(utf8);
}

}  // namespace

QByteArray encode_tag_answer(quint64 id, const TrackTags &tags) {
    QByteArray out = QByteArray::number(id);
    out.reserve(out.size() + 32 + 2 * (tags.title.size() + tags.artist.size() + tags.bpm.size()));
    out += '\t';
    if (tags.duration) {
        char buf[32];
        // The shortest text that reads back as the same double.
        const auto r = std::to_chars(buf, buf + sizeof buf, *tags.duration);
        out.append(buf, r.ptr - buf);
    } else {
        out += '-';
    }
    out += '\t';
    append_text(out, tags.title);
    out += '\t';
    append_text(out, tags.artist);
    out += '\t';
    append_text(out, tags.bpm);
    out += '\n';
    return out;
}

std::optional<TagAnswer> decode_tag_answer(QByteArrayView line) {
    if (line.endsWith('\n')) line.chop(1);
    QByteArrayView fields[5];
    for (int f = 0; f < 5; ++f) {
        const qsizetype tab = f < 4 ? line.indexOf('\t') : line.size();
        if (tab < 0) return std::nullopt;
        fields[f] = line.first(tab);
        line = f < 4 ? line.sliced(tab + 1) : QByteArrayView();
    }
    if (fields[4].contains('\t') || fields[0].isEmpty()) return std::nullopt;
    for (char c : fields[0])
        if (c < '0' || c > '9') return std::nullopt;
    TagAnswer a;
    bool ok = false;
    a.id = fields[0].toULongLong(&ok);
    if (!ok) return std::nullopt;
    if (fields[1] != "-") {
        double d = 0;
        const char *end = fields[1].data() + fields[1].size();
        const auto r = std::from_chars(fields[1].data(), end, d);
        if (r.ptr != end || fields[1].isEmpty()) return std::nullopt;
        // A corrupted reply can carry any number; a length that no file has counts as unknown
        // rather than reaching the list, the countdown and the fade point.
        if (r.ec == std::errc() && std::isfinite(d) && d >= 0.0) a.tags.duration = d;
        else if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
    }
    const auto title = text_of(fields[2]);
    const auto artist = text_of(fields[3]);
    const auto bpm = text_of(fields[4]);
    if (!title || !artist || !bpm) return std::nullopt;
    a.tags.title = *title;
    a.tags.artist = *artist;
    a.tags.bpm = *bpm;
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

TagClient::TagClient() : helper_path_(default_helper_path()) { helpers_.resize(1); }

TagClient::~TagClient() { stop_helpers(false); }

QString TagClient::default_helper_path() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
#ifdef _WIN32
    return dir + QStringLiteral("/dj-tavrel-tagreader.exe");
#else
    return dir + QStringLiteral("/dj-tavrel-tagreader");
#endif
}

int TagClient::default_helper_count() { return std::clamp(QThread::idealThreadCount() - 1, 1, MAX_HELPERS); }

void TagClient::set_helper_path(const QString &path) {
    helper_path_ = path;
    unavailable_ = false;
    stop_helpers(false);
}

void TagClient::set_helper_arguments(const QStringList &args) {
    helper_args_ = args;
    stop_helpers(false);
}

void TagClient::set_low_priority(bool low) {
    if (low == low_priority_) return;
    low_priority_ = low;
    stop_helpers(false);
}

void TagClient::set_timeout_ms(int ms) { timeout_ms_ = std::max(1, ms); }

void TagClient::set_stall_limit_ms(int ms) { stall_ms_ = std::max(1, ms); }

void TagClient::set_window(int requests) { window_ = std::max(1, requests); }

void TagClient::set_helpers(int count) {
    count = std::clamp(count, 1, MAX_HELPERS);
    while (int(helpers_.size()) > count) {
        stop_helper(helpers_.back(), false);
        helpers_.pop_back();
    }
    helpers_.resize(size_t(count));
}

int TagClient::helpers_running() const {
    int n = 0;
    for (const Helper &h : helpers_) n += h.proc && h.proc->state() == QProcess::Running ? 1 : 0;
    return n;
}

bool TagClient::ensure_running(Helper &h) {
    if (unavailable_) return false;
    if (h.proc && h.proc->state() == QProcess::Running) return true;
    stop_helper(h, true);
    h.proc = std::make_unique<QProcess>();
    h.proc->setProgram(helper_path_);
    QStringList args = helper_args_;
    if (low_priority_) args.prepend(QStringLiteral("--low-priority"));
    h.proc->setArguments(args);
    // stdout carries the answers; the helper's own complaints go where ours go.
    h.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    h.proc->start(QIODevice::ReadWrite);
    if (h.proc->waitForStarted(timeout_ms_)) return true;
    const QString why = h.proc->errorString();
    h.proc.reset();
    unavailable_ = true;
    if (!g_told_unavailable.exchange(true)) {
        std::printf("[Tags] tag reader helper %s could not be started (%s); titles stay file names, only WAV files get a length\n",
                    qPrintable(helper_path_), qPrintable(why));
        std::fflush(stdout);
    }
    return false;
}

void TagClient::stop_helper(Helper &h, bool kill) {
    h.in_flight.clear();
    h.looks.clear();
    if (!h.proc) return;
    if (h.proc->state() != QProcess::NotRunning) {
        if (!kill) {
            // End of input tells a healthy helper to leave on its own.
            h.proc->closeWriteChannel();
            if (h.proc->waitForFinished(500)) {
                h.proc.reset();
                return;
            }
        }
        h.proc->kill();
        h.proc->waitForFinished(1000);
    }
    h.proc.reset();
}

void TagClient::stop_helpers(bool kill) {
    // All are told at once, so that they leave side by side rather than one after another.
    if (!kill)
        for (Helper &h : helpers_)
            if (h.proc && h.proc->state() == QProcess::Running) h.proc->closeWriteChannel();
    for (Helper &h : helpers_) stop_helper(h, kill);
}

void TagClient::awaiting_new_front(Helper &h) {
    h.front_since.start();
    h.looks.clear();
    h.usage_readable = true;
}

TagClient::WaitEnd TagClient::wait_step(Helper &h) {
    // A late helper is looked at this often, and judged by what the looks of the last
    // second (or of the whole time-out, when shorter) saw: that evens out a loaded
    // machine's scheduling and forgets the helper's own start-up.
    constexpr qint64 POLL_MS = 100;
    const qint64 span_ms = std::min(1000, timeout_ms_);
    if (h.proc->canReadLine()) return WaitEnd::answered;
    if (h.proc->state() != QProcess::Running) return WaitEnd::failed;
    if (stop_requested()) return WaitEnd::stopped;

    const qint64 waited = h.front_since.elapsed();
    // The looks start shortly before the time-out, so a prompt answer costs nothing.
    if (h.usage_readable && waited >= timeout_ms_ - span_ms) {
        if (const auto usage = process_usage(h.proc->processId())) {
            h.looks.push_back({waited, *usage});
            while (h.looks.size() > 1 && h.looks[1].wall_ms <= waited - span_ms) h.looks.pop_front();
        } else {
            h.usage_readable = false;
        }
    }
    if (waited >= timeout_ms_) {
        HelperActivity recent;
        bool judge = true;
        if (h.usage_readable) {
            const qint64 covered = h.looks.back().wall_ms - h.looks.front().wall_ms;
            if (covered * 2 < span_ms) {
                judge = false;  // too short a stretch seen yet: look again next round
            } else {
                recent.cpu_share = double(h.looks.back().usage.cpu_ms - h.looks.front().usage.cpu_ms) / double(covered);
                int told = 0, wanting = 0;
                for (const Look &l : h.looks) {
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
    // With a queue of requests out, a short pause first lets several answers pile up, to be
    // taken in one wake-up rather than one each: the helper has work meanwhile.
    if (h.in_flight.size() >= 8 && waited < 1) QThread::usleep(400);
    const qint64 to_timeout = timeout_ms_ - waited;
    h.proc->waitForReadyRead(int(std::clamp<qint64>(to_timeout > 0 ? to_timeout : POLL_MS, 1, POLL_MS)));
    return h.proc->canReadLine() ? WaitEnd::answered : WaitEnd::waiting;
}

void TagClient::read_many_local(const QList<QByteArray> &local_paths, const ResultFn &on_result) {
    read_each_local(local_paths, [&](qsizetype i, const TrackTags &tags, TagOutcome) { return on_result(i, tags); });
}

void TagClient::read_each_local(const QList<QByteArray> &local_paths, const OutcomeFn &on_result) {
    const qsizetype n = local_paths.size();
    // Results of the files from `delivered` on, as far as any has been handed out; they
    // go to on_result strictly in order, whichever helper answers first.
    struct Result {
        TrackTags tags;
        TagOutcome outcome = TagOutcome::read;
        bool ready = false;
    };
    std::deque<Result> results;
    qsizetype delivered = 0, next_new = 0;
    std::deque<qsizetype> resend;  // handed out to a helper that failed before answering them
    // Helpers do not read too far ahead of a file that holds the order up.
    const qsizetype lookahead = qsizetype(helpers_.size()) * window_ * 2;
    const auto result_of = [&](qsizetype i) -> Result & { return results[size_t(i - delivered)]; };
    const auto kill_busy = [&] {
        // Answers still on their way would arrive out of step with the next call.
        for (Helper &h : helpers_)
            if (!h.in_flight.empty()) stop_helper(h, true);
    };
    // The helper answers in order, so the file it failed on is the first one unanswered;
    // those queued behind it go out again, to a fresh helper or another one.
    const auto helper_failed = [&](Helper &h, WaitEnd end) {
        const qsizetype culprit = h.in_flight.front().index;
        for (size_t k = 1; k < h.in_flight.size(); ++k) resend.push_back(h.in_flight[k].index);
        std::sort(resend.begin(), resend.end());
        stop_helper(h, true);
        ++restarts_;
        Result &r = result_of(culprit);
        r.outcome = TagOutcome::helper_failed;
        // A WAV's header is read here by a separate, robust library, but not from a
        // medium that has stopped answering: that read would hold this thread too.
        r.tags = end == WaitEnd::stalled ? default_tags_local(local_paths[culprit])
                                         : defaults_with_wav_length(local_paths[culprit]);
        r.ready = true;
    };
    // Takes every complete answer the helper has sent; false when it failed.
    const auto take_answers = [&](Helper &h) {
        while (h.proc->canReadLine()) {
            const QByteArray line = h.proc->readLine();
            const auto answer = decode_tag_answer(line);
            if (!answer || h.in_flight.empty() || answer->id != h.in_flight.front().id) {
                if (h.in_flight.empty()) stop_helper(h, true);  // talking out of turn: start afresh
                else helper_failed(h, WaitEnd::failed);
                return false;
            }
            Result &r = result_of(h.in_flight.front().index);
            r.tags = answer->tags;
            r.ready = true;
            h.in_flight.pop_front();
            awaiting_new_front(h);
        }
        if (!h.in_flight.empty() && h.proc->state() != QProcess::Running) {
            helper_failed(h, WaitEnd::failed);
            return false;
        }
        return true;
    };
    // Without any tag reader a WAV still gets its length: the header is read by a
    // separate, robust library.
    const auto without_helper = [&] {
        kill_busy();
        resend.clear();
        for (qsizetype i = delivered; i < n; ++i) {
            if (i >= next_new) results.push_back({});
            Result &r = result_of(i);
            if (!r.ready) r = {defaults_with_wav_length(local_paths[i]), TagOutcome::read, true};
        }
        next_new = n;
    };
    // Fills the helpers' windows, the first helpers first: a short list needs only one.
    const auto hand_out = [&] {
        for (Helper &h : helpers_) {
            // A helper gone with requests unanswered is dealt with where its answers are taken.
            if (!h.in_flight.empty() && !(h.proc && h.proc->state() == QProcess::Running)) continue;
            QByteArray requests;
            while (qsizetype(h.in_flight.size()) < window_) {
                qsizetype i = -1;
                if (!resend.empty()) {
                    i = resend.front();
                } else if (next_new < n && next_new - delivered < lookahead) {
                    i = next_new;
                } else {
                    break;
                }
                if (requests.isEmpty() && !ensure_running(h)) return without_helper();
                if (i == next_new) {
                    results.push_back({});
                    ++next_new;
                } else {
                    resend.pop_front();
                }
                if (h.in_flight.empty()) awaiting_new_front(h);
                const quint64 id = next_id_++;
                requests += encode_tag_request(id, local_paths[i]);
                h.in_flight.push_back({i, id});
            }
            if (!requests.isEmpty()) {
                h.proc->write(requests);
                h.proc->waitForBytesWritten(0);  // on its way now, not at our next wait
            }
        }
    };

    while (delivered < n) {
        if (stop_requested()) return kill_busy();
        hand_out();
        while (delivered < n && !results.empty() && results.front().ready) {
            const Result r = std::move(results.front());
            results.pop_front();
            if (!on_result(delivered++, r.tags, r.outcome)) return kill_busy();
        }
        if (delivered == n) break;
        if (results.empty() || results.front().ready) continue;
        // The next file in order is the front of one helper's queue: wait on that one, and
        // take on the way what the others have answered meanwhile.
        Helper *next = nullptr;
        for (Helper &h : helpers_) {
            if (!h.in_flight.empty() && h.in_flight.front().index == delivered) next = &h;
            else if (h.proc && !h.in_flight.empty()) {
                h.proc->waitForReadyRead(0);
                take_answers(h);
            }
        }
        if (!next) continue;  // its helper failed: it goes out again
        switch (wait_step(*next)) {
        case WaitEnd::answered: take_answers(*next); break;
        case WaitEnd::waiting: break;
        case WaitEnd::stopped: return kill_busy();
        case WaitEnd::failed:
            // It answered what it could before it died, or it is caught in a loop.
            if (take_answers(*next) && !next->in_flight.empty()) helper_failed(*next, WaitEnd::failed);
            break;
        case WaitEnd::stalled: helper_failed(*next, WaitEnd::stalled); break;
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
