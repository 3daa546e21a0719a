#include "library/preflight.h"

#include "audio/audio_system.h"
#include "audio/decoder.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/theme.h"

#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace dj {

// From the WDSF Competition Rules and the WDC Rules for the ten dances (bars per
// minute); the tempo a tagger writes is the beats per minute, bars times beats per bar.
const std::array<DanceTempo, 10> COMPETITION_TEMPOS = {{
    {"Valse Lente", 28, 30, 3},
    {"Tango", 31, 33, 4},
    {"Valse Viennoise", 58, 60, 3},
    {"Slow Fox", 28, 30, 4},
    {"Quick Step", 50, 52, 4},
    {"Samba", 50, 52, 2},
    {"Cha-Cha-Cha", 30, 32, 4},
    {"Rumba", 24, 27, 4},
    {"Paso Doble", 60, 62, 2},
    {"Jive", 42, 44, 4},
}};

std::optional<BpmRange> competition_bpm(const QString &category) {
    for (const DanceTempo &d : COMPETITION_TEMPOS)
        if (category == QLatin1String(d.dance))
            return BpmRange{double(d.bars_min * d.beats_per_bar), double(d.bars_max * d.beats_per_bar)};
    return std::nullopt;
}

std::optional<double> parse_tempo(const QString &bpm) {
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    const QString t = bpm.trimmed();
    if (!plain.match(t).hasMatch()) return std::nullopt;
    const double v = t.toDouble();
    if (!(v > 0.0) || !std::isfinite(v)) return std::nullopt;
    return v;
}

TempoVerdict judge_tempo(const QString &bpm, const QString &category) {
    const auto range = competition_bpm(category);
    const auto tempo = parse_tempo(bpm);
    if (!range || !tempo) return TempoVerdict::not_judged;
    const BpmRange wide{range->lo - TEMPO_TOLERANCE_BPM, range->hi + TEMPO_TOLERANCE_BPM};
    for (double factor : {1.0, 0.5, 2.0})
        if (BpmRange{wide.lo * factor, wide.hi * factor}.contains(*tempo)) return TempoVerdict::right;
    return TempoVerdict::wrong;
}

std::vector<PreflightItem> preflight_items(const Playlist &list) {
    std::vector<PreflightItem> items;
    int number = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const TrackPtr &e = list[i];
        if (!e || !e->is_file()) continue;
        PreflightItem it;
        it.index = int(i);
        it.number = ++number;
        it.entry = e;
        it.path = e->path();
        it.title = e->name();
        it.category = e->category();
        it.bpm = e->bpm();
        it.duration = e->duration();
        items.push_back(std::move(it));
    }
    return items;
}

std::vector<QList<int>> duplicate_numbers(const std::vector<PreflightItem> &items) {
    std::map<QString, QList<int>> by_path;  // a track's identity is its path, as exact text
    for (const PreflightItem &it : items) by_path[it.path].append(it.number);
    std::vector<QList<int>> out(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        for (int n : by_path[items[i].path])
            if (n != items[i].number) out[i].append(n);
    }
    return out;
}

static QString bpm_text(double v) { return QString::number(v, 'g', 6); }

std::vector<PreflightProblem> judge_item(const PreflightItem &item, const FileFacts &facts, const FadeTiming &fade,
                                         const QList<int> &same_path_numbers) {
    std::vector<PreflightProblem> out;
    const auto add = [&](ProblemKind kind, const QString &text) {
        out.push_back({item.index, item.number, item.title, kind, text, item.entry, item.path});
    };
    if (!facts.exists) {
        add(ProblemKind::missing, T("preflight_missing"));
    } else if (!facts.decodable) {
        add(ProblemKind::undecodable, T("preflight_undecodable"));
    } else if (!facts.duration || !(*facts.duration > 0.0)) {
        add(ProblemKind::unknown_length, T("preflight_no_length"));
    } else {
        const double fade_end = fade.fade_point + fade.fade_length;
        if (*facts.duration < fade_end)
            add(ProblemKind::too_short, T("preflight_short").arg(fmt_time(facts.duration), fmt_time(fade_end)));
    }
    if (judge_tempo(item.bpm, item.category) == TempoVerdict::wrong) {
        const BpmRange r = *competition_bpm(item.category);
        add(ProblemKind::wrong_tempo,
            T("preflight_tempo").arg(item.bpm.trimmed(), item.category, bpm_text(r.lo), bpm_text(r.hi)));
    }
    if (!same_path_numbers.isEmpty()) {
        QStringList numbers;
        for (int n : same_path_numbers) numbers << QString::number(n);
        add(ProblemKind::duplicate, T("preflight_duplicate").arg(numbers.join(QStringLiteral(", #"))));
    }
    return out;
}

// Whether the mixer's own loaders open the file, as the engine asks them first. Held
// under the lock of every device open and close, so the mixer cannot close under it.
static bool mixer_opens(const QByteArray &native) {
    if (!mixer_may_open(native)) return false;
    std::lock_guard lk(sdl_audio_mutex());
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&freq, &format, &channels)) return false;
    Mix_Music *m = Mix_LoadMUS(native.constData());
    if (!m) return false;
    Mix_FreeMusic(m);
    return true;
}

FileFacts probe_file(const PreflightItem &item, const ProbeSettings &settings,
                     const std::shared_ptr<const std::atomic<bool>> &cancel, std::unique_ptr<TagClient> &tags) {
    FileFacts facts;
    facts.duration = item.duration;
    if (!path_exists(item.path)) {
        facts.exists = false;
        return facts;
    }
    const QByteArray native = path_to_native(item.path);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(settings.decode_timeout_ms);
    const std::function<bool()> give_up = [&] {
        return (cancel && cancel->load(std::memory_order_acquire)) || clock::now() >= deadline;
    };
    std::string error;
    DecodeProbe probe = probe_decode(native, settings.decode_seconds, give_up, error);
    // The engine asks the mixer first and the decoder after it; a file the decoder refuses
    // still plays when the mixer opens it. Only a regular file is given to the mixer,
    // whose opening could block on anything else.
    if (probe == DecodeProbe::failed && path_is_file(item.path) && mixer_opens(native)) probe = DecodeProbe::decoded;
    facts.decodable = probe == DecodeProbe::decoded;
    if (!facts.decodable) return facts;
    // A length of 0 is no length, as the track list shows it.
    if (!(facts.duration && *facts.duration > 0.0) && !(cancel && cancel->load())) {
        if (!tags) {
            tags = std::make_unique<TagClient>();
            if (!settings.tags.helper_path.isEmpty()) tags->set_helper_path(settings.tags.helper_path);
            if (!settings.tags.helper_args.isEmpty()) tags->set_helper_arguments(settings.tags.helper_args);
            tags->set_timeout_ms(settings.tags.timeout_ms);
            tags->set_stall_limit_ms(settings.tags.stall_ms);
            tags->set_stop_flag(cancel);
        }
        if (const auto read = tags->read_local(native).duration) facts.duration = read;
    }
    return facts;
}

PlaylistStamp playlist_stamp(const Playlist &list) {
    PlaylistStamp s;
    s.entries.reserve(list.size());
    s.fields.reserve(list.size());
    for (const TrackPtr &e : list) {
        s.entries.push_back(e);
        s.fields.push_back(e->path() + QChar(0) + e->category() + QChar(0) + e->bpm());
    }
    return s;
}

PreflightCheck::PreflightCheck(const Playlist &list, FadeTiming fade, ProbeSettings settings, QObject *parent)
    : QObject(parent), items_(preflight_items(list)), stamp_(playlist_stamp(list)), fade_(fade),
      settings_(std::move(settings)) {
    duplicates_ = duplicate_numbers(items_);
    results_.resize(items_.size());
}

PreflightCheck::~PreflightCheck() {
    cancel();
    // Every wait of a worker honours the flag within a fraction of a second.
    if (pool_) pool_->waitForDone();
}

void PreflightCheck::cancel() { cancel_->store(true, std::memory_order_release); }

void PreflightCheck::start() {
    if (started_) return;
    started_ = true;
    if (items_.empty()) {
        QMetaObject::invokeMethod(this, &PreflightCheck::finished, Qt::QueuedConnection);
        return;
    }
    pool_ = std::make_unique<QThreadPool>();
    // A few threads: the check reads files while the music plays from the same disk.
    const int threads = std::clamp(QThread::idealThreadCount(), 2, 4);
    pool_->setMaxThreadCount(threads);
    for (int t = 0; t < std::min(threads, total()); ++t) pool_->start([this] { _worker(); });
}

// Runs on a pool thread: it reads only its own copies and posts every result.
void PreflightCheck::_worker() {
    QThread::currentThread()->setPriority(QThread::LowPriority);
    std::unique_ptr<TagClient> tags;  // made on first need, so it belongs to this thread
    const auto cancel = cancel_;
    for (;;) {
        if (cancel->load(std::memory_order_acquire)) break;
        const int pos = next_->fetch_add(1);
        if (pos >= total()) break;
        FileFacts facts = probe_file(items_[size_t(pos)], settings_, cancel, tags);
        if (cancel->load(std::memory_order_acquire)) break;
        // Safe: the destructor waits for this loop before the object goes.
        QMetaObject::invokeMethod(this, [this, pos, facts] { _take(pos, facts); }, Qt::QueuedConnection);
    }
}

void PreflightCheck::_take(int position, FileFacts facts) {
    if (cancel_->load()) return;
    results_[size_t(position)] = judge_item(items_[size_t(position)], facts, fade_, duplicates_[size_t(position)]);
    ++checked_;
    emit item_checked(position, results_[size_t(position)]);
    if (done()) emit finished();
}

std::vector<PreflightProblem> PreflightCheck::problems() const {
    std::vector<PreflightProblem> all;
    for (const auto &r : results_) all.insert(all.end(), r.begin(), r.end());
    return all;
}

int PreflightCheck::tracks_with_problems() const {
    return int(std::count_if(results_.begin(), results_.end(), [](const auto &r) { return !r.empty(); }));
}

}  // namespace dj
