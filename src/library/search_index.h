#pragma once
// What the track list's filters read of each playlist entry, kept in flat arrays: the folded
// search key of title and artist (core/search_fold.h), the category and the length. It is
// brought up to date from the entries' revisions, so a search keystroke over a large list
// reads no entry and converts no text, and it walks one buffer instead of the entries.
#include "library/track_entry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dj {

class SearchIndex {
public:
    struct Slot {
        TrackPtr entry;  // shared, so a slot stays readable until the next sync
        std::uint64_t rev = 0;
        std::uint32_t key_at = 0, key_len = 0;
        double duration = 0.0;  // 0 when absent
        int category = -1;      // see category_id; -1 when missing or not text
        bool folder = false;
        bool keyed = false;  // the key is made (see prepare_keys)
    };
    // The category number of no entry, for a filter value that no entry has.
    static constexpr int NO_CATEGORY = -2;

    struct Synced {
        size_t kept = 0;     // leading indexes that still hold the entries they held before
        bool remade = false; // some slot was made again (an entry new at its index, or written)
    };
    // Takes the playlist as it is now: slots of entries that are new at their index or were
    // written since are made again, the others are kept. Their search keys wait for
    // prepare_keys: a list shown without a search text needs none, and folding a large
    // folder's titles is done in slices while the DJ has not typed yet.
    Synced sync(const Playlist &pl);
    // Makes up to `budget` waiting keys; true when none waits any more.
    bool prepare_keys(size_t budget);
    bool keys_ready() const { return unkeyed_.empty(); }
    // The same for the entries from `first` on only, keys made at once: the ones before are
    // taken as unchanged.
    void sync_tail(const Playlist &pl, size_t first);
    // Makes the slots of these entries again; returns their indexes (entries that are not
    // in the playlist are left out). Only valid while the playlist holds the entries it
    // held at the last sync.
    std::vector<int> resync_entries(const std::vector<TrackPtr> &changed);
    // True while the playlist holds at each index the entry it held at the last sync.
    bool same_entries(const Playlist &pl) const;

    size_t size() const { return slots_.size(); }
    const Slot &operator[](size_t i) const { return slots_[i]; }
    // Whether the slot's title or artist holds the folded needle; the key must be made.
    bool matches(size_t i, std::u16string_view needle) const {
        const Slot &s = slots_[i];
        return std::u16string_view(keys_.data() + s.key_at, s.key_len).find(needle) != std::u16string_view::npos;
    }
    // The number of a category text, NO_CATEGORY when no entry has it.
    int category_id(const std::string &category) const;

private:
    void make_slot(size_t i, const TrackPtr &e, bool keyed);
    void make_key(Slot &s);
    int category_number(const std::string &category);
    void compact();

    std::vector<Slot> slots_;
    std::u16string keys_;  // each key: folded name, U+0000, folded artist
    size_t dead_ = 0;      // units of keys_ no slot points at any more
    std::vector<int> unkeyed_;  // slots whose key waits (some may be made since)
    std::uint64_t synced_rev_ = 0;
    std::unordered_map<std::string, int> categories_;  // node-based: its keys stay where they are
    int last_category_ = -1;
    const std::string *last_category_text_ = nullptr;
    std::unordered_map<const TrackEntry *, int> where_;  // built on demand, cleared by a sync that moves
};

}  // namespace dj
