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
#include "analysis/tags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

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

class TagClient {
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 3000;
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
    // How long one file may take before the helper is given up on; at least 1 ms.
    void set_timeout_ms(int ms);
    int timeout_ms() const { return timeout_ms_; }
    // Requests kept in flight by read_many; 1 is strict request/answer.
    void set_window(int requests);

    // Tags of one file; the defaults of that file when the helper crashes, hangs,
    // answers nonsense or cannot be started.
    TrackTags read(const QString &path);
    TrackTags read_local(const QByteArray &local_path);

    // Reads the files in order with several requests in flight; each file still has
    // its own time-out, counted from the answer before it. on_result(index, tags) runs
    // once per file in order; returning false stops the run (files not yet handed out
    // are not read).
    using ResultFn = std::function<bool(qsizetype index, const TrackTags &tags)>;
    void read_many_local(const QList<QByteArray> &local_paths, const ResultFn &on_result);
    QList<TrackTags> read_many(const QStringList &paths);

    // Helpers killed after a crash, a time-out or a bad answer.
    int restarts() const { return restarts_; }
    // False once the helper could not be started; every read then gives defaults.
    bool helper_available() const { return !unavailable_; }

private:
    bool ensure_running();
    void stop_helper(bool kill);
    std::optional<TrackTags> wait_answer(quint64 id);

    std::unique_ptr<QProcess> proc_;
    QString helper_path_;
    QStringList helper_args_;
    int timeout_ms_ = DEFAULT_TIMEOUT_MS;
    int window_ = DEFAULT_WINDOW;
    quint64 next_id_ = 1;
    int restarts_ = 0;
    bool unavailable_ = false;
};

}  // namespace dj
