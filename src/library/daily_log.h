#pragma once
// The day's history file: with auto_log on, every history record is appended to
// LOG_DIR/history_YYYYMMDD.csv the moment it is made, so the evening's log is on disk even
// when the player is killed or the power goes. The lines are exactly the history export's.
// Widget-free: the file's name, the append, and the writer that does it off the
// user-interface thread.
#include "library/history.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace dj {

// "history_20250314.csv", from the record's own date (YYYY-MM-DD), so a record made past
// midnight goes to the next day's file; "" for a record without a valid date.
QString daily_log_name(const HistoryRecord &r);

// One record's append, made on the thread that knows the language: the header belongs to
// the language of the moment the file is created, the line to the moment the record is made.
struct DailyLogLine {
    QString path;       // "" when the record has no date
    QByteArray header;  // the export's header line, with its line break
    QByteArray line;    // the export's line for the record, with its line break
};
DailyLogLine daily_log_line(const QString &log_dir, const HistoryRecord &r);

// Appends `l.line` to its file in one write, then flushes it to the disk. A new or empty
// file gets the header first; a file whose last line was cut (by a full disk, or a kill in
// the middle of a write) gets a line break first, so the record starts a line of its own and
// the cut line stays as it was. The folder is made when missing. A write that fails part way
// is cut back off where it can be, so the file keeps only whole lines. The system's reason
// on failure, nothing on success.
std::optional<QString> append_daily_log(const DailyLogLine &l);

// Runs the appends on a thread of its own, in the order handed over, so that a slow or hung
// disk never holds up the user-interface thread. A line that could not be written is kept
// and tried again, before the next one, with the next record; a line whose file still
// refuses waits behind it, so each file keeps its records in order.
class DailyLogWriter {
public:
    // Called on the writer thread after each record handed over: nothing once every line
    // so far is in its file, else the reason of the first that is not.
    using Done = std::function<void(const QString &path, const std::optional<QString> &error)>;
    explicit DailyLogWriter(Done done);
    // Lets what waits be written, for a few seconds at most: a hung disk must not hold up
    // the end of the program. The thread then ends, or is left to end on its own.
    ~DailyLogWriter();
    DailyLogWriter(const DailyLogWriter &) = delete;
    DailyLogWriter &operator=(const DailyLogWriter &) = delete;

    void submit(DailyLogLine line);
    // Waits until everything handed over has been tried (tests).
    void flush();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace dj
