#pragma once
// The pre-event check: every problem of the running order that can be found before the
// first heat. The rules (competition tempos, what counts as a problem and how it reads)
// are free functions that need no window; PreflightCheck runs them over a snapshot of
// the playlist on a small pool of its own and hands each entry's result back on the
// user-interface thread. It never writes into an entry: the check only reports.
#include "library/meta_loader.h"
#include "library/track_entry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace dj {

// One dance's tempo as the competition rules set it: bars per minute and beats per bar.
struct DanceTempo {
    const char *dance;  // the stored category name
    int bars_min;
    int bars_max;
    int beats_per_bar;
};
// The tempos of the WDSF and WDC competition rules for the ten dances.
extern const std::array<DanceTempo, 10> COMPETITION_TEMPOS;
// Taggers round the tempo they count: one beat per minute either side still counts as right.
inline constexpr double TEMPO_TOLERANCE_BPM = 1.0;

struct BpmRange {
    double lo = 0.0;
    double hi = 0.0;
    bool contains(double bpm) const { return bpm >= lo && bpm <= hi; }
};
// The rules' range of a dance in beats per minute, without the tolerance; none for a
// category that is not one of the ten dances.
std::optional<BpmRange> competition_bpm(const QString &category);
// A tempo text as a plain decimal number ("128", "128.5"); none for anything else
// ("abc", "120,5", "", "0").
std::optional<double> parse_tempo(const QString &bpm);

enum class TempoVerdict { not_judged, right, wrong };
// Right within the range widened by the tolerance, or at half or double that range (taggers
// often count half or double time); not judged without a dance or a readable tempo.
TempoVerdict judge_tempo(const QString &bpm, const QString &category);

// One file entry of the playlist as it was when the check started.
struct PreflightItem {
    int index = -1;   // in the playlist at that moment
    int number = 0;   // as the track list numbers file rows
    TrackPtr entry;   // its identity, to find it again once the playlist has changed
    QString path;
    QString title;
    QString category;
    QString bpm;
    std::optional<double> duration;
};
// The file entries of `list`, in order; folder rows are left out and not numbered.
std::vector<PreflightItem> preflight_items(const Playlist &list);
// For each item, the numbers of the other items with the same path, in order.
std::vector<QList<int>> duplicate_numbers(const std::vector<PreflightItem> &items);

// What looking at the file itself found out.
struct FileFacts {
    bool exists = true;
    bool decodable = true;
    std::optional<double> duration;  // the entry's, or the one read now
};

enum class ProblemKind { missing, undecodable, unknown_length, too_short, wrong_tempo, duplicate };

struct PreflightProblem {
    int index = -1;
    int number = 0;
    QString title;
    ProblemKind kind = ProblemKind::missing;
    QString text;  // in the interface language
    TrackPtr entry;
    QString path;
};

// The fade that ends every track: its point and its length, in seconds.
struct FadeTiming {
    double fade_point = 90.0;
    double fade_length = 3.0;
};

// The problems of one item, in a fixed order. A file that is missing or does not decode
// is not judged by its length: it cannot be played at all.
std::vector<PreflightProblem> judge_item(const PreflightItem &item, const FileFacts &facts, const FadeTiming &fade,
                                         const QList<int> &same_path_numbers);

// Looks at the file: does it exist, do its first seconds decode (given up after
// `decode_timeout_ms` or once `cancel` is raised), and, when the entry has no length,
// what the tag helper reads now. `tags` is made on first need, on the calling thread.
struct ProbeSettings {
    int decode_timeout_ms = 5000;
    double decode_seconds = 1.0;
    TagReaderSettings tags;
};
FileFacts probe_file(const PreflightItem &item, const ProbeSettings &settings,
                     const std::shared_ptr<const std::atomic<bool>> &cancel,
                     std::unique_ptr<TagClient> &tags);

// What tells a changed playlist: the entries, in order, and what the check judges of them.
struct PlaylistStamp {
    std::vector<TrackPtr> entries;
    std::vector<QString> fields;
    bool operator==(const PlaylistStamp &) const = default;
};
PlaylistStamp playlist_stamp(const Playlist &list);

// One run of the check over a snapshot. Create and use it on the user-interface thread;
// destroying it cancels the run and waits for its workers, which end within a fraction
// of a second, so nothing is posted to it once it is gone.
class PreflightCheck : public QObject {
    Q_OBJECT
public:
    PreflightCheck(const Playlist &list, FadeTiming fade, ProbeSettings settings, QObject *parent = nullptr);
    ~PreflightCheck() override;

    void start();
    void cancel();

    int total() const { return int(items_.size()); }
    int checked() const { return checked_; }
    bool done() const { return checked_ == total(); }
    const PlaylistStamp &stamp() const { return stamp_; }
    // Problems found so far, in playlist order.
    std::vector<PreflightProblem> problems() const;
    // Items with at least one problem so far.
    int tracks_with_problems() const;

signals:
    // After each entry, with its problems (none when it is fine).
    void item_checked(int position, const std::vector<PreflightProblem> &problems);
    void finished();

private:
    void _worker();
    void _take(int position, FileFacts facts);

    std::vector<PreflightItem> items_;
    std::vector<QList<int>> duplicates_;
    std::vector<std::vector<PreflightProblem>> results_;
    PlaylistStamp stamp_;
    FadeTiming fade_;
    ProbeSettings settings_;
    int checked_ = 0;
    bool started_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> next_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace dj
