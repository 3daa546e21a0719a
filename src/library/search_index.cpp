/*
 * Keeps one slot per playlist index and stores the folded search keys of those slots in one shared
 * buffer. sync() compares entry pointers and revisions, remakes the slots that differ and leaves
 * their keys waiting; prepare_keys() then makes those in slices, while sync_tail() and
 * resync_entries() make theirs at once. A remade or dropped slot leaves its old key behind as
 * stale text, counted in dead_ until compact() rebuilds the buffer. A slot whose key still waits
 * has length 0, so no real search text matches it.
 */
#include "library/search_index.h"

#include "core/search_fold.h"

#include <cmath>

namespace dj {

// Numbers run from 0 in the order the texts are first met and are not taken back, so a number
// stored in a slot keeps its meaning through later syncs.
int SearchIndex::category_number(const std::string &category) {
    // Neighbouring entries mostly share their category: the last one is tried first.
    if (last_category_ >= 0 && category == *last_category_text_) return last_category_;
    const auto it = categories_.try_emplace(category, int(categories_.size())).first;
    last_category_ = it->second;
    last_category_text_ = &it->first;
    return last_category_;
}

void SearchIndex::make_slot(size_t i, const TrackPtr &e, bool keyed) {
    static const std::string folder_type = "folder";
    Slot &s = slots_[i];
    // The old key turns stale here. key_len is set to 0 below, so make_key, which adds key_len
    // too, does not count it a second time.
    dead_ += s.key_len;
    s.entry = e;
    s.rev = e ? e->revision() : 0;
    // Even a slot without a key must point inside the buffer or at its end: compact() appends from
    // key_at with length 0, and a start past the end would throw.
    s.key_at = std::uint32_t(keys_.size());
    s.key_len = 0;
    s.duration = 0.0;
    s.category = -1;
    s.folder = false;
    s.keyed = false;
    if (e && e->j.is_object()) {
        // One walk over the entry's fields instead of a look-up per field (each a walk),
        // ending once those wanted are seen: most entries hold more.
        // Keys told apart by their length first, which spares most comparisons.
        int wanted = 3;
        for (const auto &[key, value] : e->j.get_ref<const Json::object_t &>()) {
            if (key.size() != 4 && key.size() != 8) continue;
            if (key.size() == 4 && key.compare(0, 4, "type", 4) == 0) {
                s.folder = value.is_string() && value.get_ref<const std::string &>() == folder_type;
            } else if (key.size() == 8 && key.compare(0, 8, "category", 8) == 0) {
                if (value.is_string()) s.category = category_number(value.get_ref<const std::string &>());
            } else if (key.size() == 8 && key.compare(0, 8, "duration", 8) == 0) {
                if (value.is_number()) {
                    const double d = value.get<double>();
                    // An infinite or NaN length leaves 0, the value for an absent one.
                    if (std::isfinite(d)) s.duration = d;
                }
            } else {
                continue;
            }
            // A field counts as seen even when its value has the wrong type: an object holds each
            // key once, so no better one can follow.
            if (--wanted == 0) break;
        }
    }
    if (keyed)
        make_key(s);
    else
        unkeyed_.push_back(int(i));
}

void SearchIndex::make_key(Slot &s) {
    const std::string *name = nullptr, *artist = nullptr;
    if (s.entry && s.entry->j.is_object()) {
        for (const auto &[key, value] : s.entry->j.get_ref<const Json::object_t &>()) {
            if (key.size() == 4 && key.compare(0, 4, "name", 4) == 0 && value.is_string())
                name = &value.get_ref<const std::string &>();
            if (key.size() == 6 && key.compare(0, 6, "artist", 6) == 0 && value.is_string())
                artist = &value.get_ref<const std::string &>();
            if (name && artist) break;
        }
    }
    dead_ += s.key_len;
    s.key_at = std::uint32_t(keys_.size());
    if (name) append_search_fold(*name, keys_);
    // The separator is written even when name or artist is missing. It keeps a match from running
    // across the two: "ab" and "cd" do not match "bc".
    keys_ += char16_t(0);
    if (artist) append_search_fold(*artist, keys_);
    s.key_len = std::uint32_t(keys_.size() - s.key_at);
    s.keyed = true;
}

// Works from the back of the waiting list. Indexes that are gone or already keyed are dropped
// without using up budget, so `budget` counts only keys really made.
bool SearchIndex::prepare_keys(size_t budget) {
    while (!unkeyed_.empty() && budget > 0) {
        const size_t i = size_t(unkeyed_.back());
        unkeyed_.pop_back();
        if (i >= slots_.size() || slots_[i].keyed) continue;  // gone, or keyed since
        make_key(slots_[i]);
        --budget;
    }
    if (!unkeyed_.empty()) return false;
    compact();
    return true;
}

// With 10000 units in the buffer the rebuild comes at 5512 stale ones; a buffer under 1024 units
// is never rebuilt.
void SearchIndex::compact() {
    // Keys made again are appended; once more than half the buffer is stale it is rebuilt.
    if (dead_ * 2 < keys_.size() + 1024) return;
    std::u16string fresh;
    // Relies on dead_ counting each stale stretch exactly once; a count above the buffer's size
    // would wrap round to a huge reservation.
    fresh.reserve(keys_.size() - dead_);
    for (Slot &s : slots_) {
        const std::uint32_t at = std::uint32_t(fresh.size());
        fresh.append(keys_, s.key_at, s.key_len);
        s.key_at = at;
    }
    keys_ = std::move(fresh);
    dead_ = 0;
}

SearchIndex::Synced SearchIndex::sync(const Playlist &pl) {
    // Read first: a write after this point is seen by the next sync.
    const std::uint64_t latest = TrackEntry::latest_revision();
    const bool written = latest != synced_rev_;
    const size_t old_size = slots_.size();
    size_t kept = std::min(old_size, pl.size());
    for (size_t i = 0; i < kept; ++i)
        if (slots_[i].entry != pl[i]) {
            kept = i;
            break;
        }
    // where_ maps entries to indexes, so it goes stale when entries move, come or go, but not when
    // they are merely written.
    if (kept != old_size || pl.size() != old_size) where_.clear();
    for (size_t i = pl.size(); i < old_size; ++i) dead_ += slots_[i].key_len;
    slots_.resize(pl.size());
    bool remade = false;
    for (size_t i = 0; i < pl.size(); ++i) {
        const TrackPtr &e = pl[i];
        // Past the common start, a slot that happens to hold the right entry is still kept:
        // swapping indexes 2 and 5 of ten gives kept = 2, yet only those two slots are remade.
        const bool fresh = i >= kept && (i >= old_size || slots_[i].entry != e);
        if (fresh || (written && e && e->revision() != slots_[i].rev)) {
            make_slot(i, e, false);
            remade = true;
        }
    }
    synced_rev_ = latest;
    compact();
    return {kept, remade || pl.size() != old_size};
}

// synced_rev_ is left as it was, so a write to an entry before `first` is still noticed by the
// next sync.
void SearchIndex::sync_tail(const Playlist &pl, size_t first) {
    first = std::min(first, slots_.size());
    for (size_t i = first; i < slots_.size(); ++i) dead_ += slots_[i].key_len;
    slots_.resize(first);
    // Cutting first and growing afterwards gives the tail blank slots with key_len 0; reused ones
    // would have their keys counted as stale twice.
    slots_.resize(pl.size());
    for (size_t i = first; i < pl.size(); ++i) make_slot(i, pl[i], true);
    where_.clear();
    compact();
}

std::vector<int> SearchIndex::resync_entries(const std::vector<TrackPtr> &changed) {
    if (where_.empty()) {
        where_.reserve(slots_.size());
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].entry) where_.emplace(slots_[i].entry.get(), int(i));
    }
    std::vector<int> out;
    out.reserve(changed.size());
    for (const TrackPtr &e : changed) {
        const auto it = e ? where_.find(e.get()) : where_.end();
        if (it == where_.end()) continue;
        make_slot(size_t(it->second), e, true);
        out.push_back(it->second);
    }
    compact();
    return out;
}

// Compares which entries are held, not what they contain: a written entry is still the same one.
bool SearchIndex::same_entries(const Playlist &pl) const {
    if (pl.size() != slots_.size()) return false;
    for (size_t i = 0; i < pl.size(); ++i)
        if (slots_[i].entry != pl[i]) return false;
    return true;
}

// Looks up without adding. The -2 for an unknown text differs from the -1 of slots without a
// category, so a filter on it does not pick those up.
int SearchIndex::category_id(const std::string &category) const {
    const auto it = categories_.find(category);
    return it == categories_.end() ? NO_CATEGORY : it->second;
}

}  // namespace dj
