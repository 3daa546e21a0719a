// Loudness matching: when the playlist is measured, and the gain a track starts with.
#include "analysis/loudness.h"
#include "analysis/loudness_analyser.h"
#include "app/dj_app.h"

#include <QLabel>
#include <QSet>

#include <algorithm>

namespace dj {

void DJApp::_schedule_loudness() {
    if (!cfg_bool(cfg, "replay_gain")) {
        if (_loudness) _loudness->cancel();
        return;
    }
    std::vector<QString> paths = _loudness_first();
    // Each path once, in the list's order after the first ones; a set, not a search of what
    // was gathered so far, which grows with the list.
    QSet<QString> seen(paths.begin(), paths.end());
    seen.reserve(qsizetype(playlist.size()) + 2);
    for (const TrackPtr &e : playlist) {
        if (!e || !e->is_file()) continue;
        QString path = e->path();
        if (seen.contains(path)) continue;
        seen.insert(path);
        paths.push_back(std::move(path));
    }
    _loudness_analyser().schedule(paths);
}

void DJApp::_prioritise_loudness() {
    if (_loudness) _loudness->prioritise(_loudness_first());
}

std::vector<QString> DJApp::_loudness_first() const {
    std::vector<QString> first;
    const int n = int(playlist.size());
    int from = current_idx;
    if (const TrackPtr t = _current_track()) first.push_back(t->path());
    if (from < 0 && !first.empty()) {
        const auto it = std::find_if(playlist.begin(), playlist.end(),
                                     [&](const TrackPtr &e) { return e && e->is_file() && e->path() == first[0]; });
        if (it != playlist.end()) from = int(it - playlist.begin());
    }
    for (int i = from + 1; i < n; ++i)
        if (playlist[size_t(i)] && playlist[size_t(i)]->is_file()) {
            first.push_back(playlist[size_t(i)]->path());
            break;
        }
    return first;
}

LoudnessAnalyser &DJApp::_loudness_analyser() {
    if (!_loudness) {
        auto cache = std::make_shared<LoudnessCache>(LoudnessCache::default_file());
        cache->load();
        _loudness = std::make_unique<LoudnessAnalyser>(std::move(cache));
    }
    return *_loudness;
}

std::optional<double> DJApp::_track_gain_db(const QString &path) {
    if (!cfg_bool(cfg, "replay_gain")) return std::nullopt;
    const std::optional<Loudness> l = _loudness_analyser().cache()->find_current(path);
    if (!l) return std::nullopt;
    return replay_gain_db(*l);
}

void DJApp::_show_gain_tooltip(std::optional<double> gain_db) {
    // On the title too: a track without a tempo has an empty tempo line, with nothing to
    // point at.
    const QString text = gain_db ? replay_gain_text(*gain_db) : QString();
    for (QLabel *l : {lbl_bpm_np, lbl_track})
        if (l) l->setToolTip(text);
}

void DJApp::_pause_loudness() {
    if (_loudness) _loudness->cancel();
}

void DJApp::_stop_loudness() {
    // Gives up the file in hand at once and saves what was found.
    _loudness.reset();
}

}  // namespace dj
