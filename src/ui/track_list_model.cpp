#include "ui/track_list_model.h"

#include "core/search_fold.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "library/dances.h"

#include <QSize>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <string>

namespace dj {

RowTag row_tag(const TrackEntry &e, bool is_current) {
    if (e.is_folder()) return RowTag::Folder;
    if (is_current) return RowTag::Current;
    const QString cat = e.category();
    if (is_latin(cat)) return RowTag::Latin;
    if (is_standard(cat)) return RowTag::Standard;
    if (!e.color().isEmpty()) return RowTag::Colored;
    if (!e.notes().isEmpty()) return RowTag::Noted;
    return RowTag::None;
}

TagColors tag_colors(RowTag tag) {
    switch (tag) {
    case RowTag::Folder: return {C("BG4"), C("ACCENT2")};
    case RowTag::Current: return {C("GREEN"), QStringLiteral("#000")};
    case RowTag::Latin: return {QStringLiteral("#2d1215"), QStringLiteral("#f87171")};
    case RowTag::Standard: return {QStringLiteral("#0f1e2d"), QStringLiteral("#60a5fa")};
    case RowTag::Colored: return {darken(C("BG4"), 5), lighten(C("ACCENT2"), 10)};
    case RowTag::Noted: return {darken(C("BG3"), 5), C("YELLOW")};
    case RowTag::None: break;
    }
    return {};
}

QString total_duration_text(double seconds) {
    if (!std::isfinite(seconds) || seconds < 3600.0) return fmt_time(seconds);
    const long long whole = (long long)std::trunc(std::min(seconds, 1e12));
    return QStringLiteral("%1h%2m%3s")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

TrackListModel::TrackListModel(const Playlist *playlist, const std::map<QString, QString> *dancers,
                               QObject *parent)
    : QAbstractTableModel(parent), playlist_(playlist), dancers_(dancers) {}

namespace {

// Row ranges reported one by one up to this many; beyond, one reset or layout change costs
// the view less than the signals (each range makes a tree view drop its item layout anyway).
constexpr size_t MAX_RANGES = 16;
// Search keys made in one pass of the event loop while nothing is typed: some 2 ms.
constexpr size_t KEYS_A_SLICE = 16384;
// Changed rows repainted with a signal each up to this many.
constexpr size_t CHANGED_ROWS_ONE_BY_ONE = 64;

bool by_category(const ListFilter &f) {
    return !f.category.isEmpty() && f.category != QLatin1String(ALL_CATEGORIES);
}

// Whether two filters select the same rows (the rest only changes what rows say).
bool same_selection(const ListFilter &a, const ListFilter &b) {
    return a.search == b.search && by_category(a) == by_category(b) && (!by_category(a) || a.category == b.category);
}

}  // namespace

struct TrackListModel::Test {
    std::u16string needle;
    bool by_category = false;
    int category = SearchIndex::NO_CATEGORY;
};

bool TrackListModel::passes(const Test &t, size_t idx) const {
    const SearchIndex::Slot &s = index_[idx];
    if (s.folder) return true;
    if (t.by_category && s.category != t.category) return false;
    return t.needle.empty() || index_.matches(idx, t.needle);
}

void TrackListModel::number_rows(Built &b) const {
    b.files = 0;
    b.total = 0.0;
    for (Row &r : b.rows) {
        const SearchIndex::Slot &s = index_[size_t(r.idx)];
        if (s.folder) {
            r.number = 0;
            continue;
        }
        r.number = ++b.files;
        b.total += s.duration;
    }
}

TrackListModel::Test TrackListModel::test_of(const ListFilter &filter, const std::u16string &needle) const {
    Test t;
    t.needle = needle;
    t.by_category = by_category(filter);
    if (t.by_category) t.category = index_.category_id(filter.category.toStdString());
    return t;
}

TrackListModel::Built TrackListModel::build(const ListFilter &filter) {
    Built b;
    b.needle = search_fold(filter.search);
    static const Playlist none;
    const SearchIndex::Synced synced = index_.sync(playlist_ ? *playlist_ : none);
    b.kept = synced.kept;
    if (!b.needle.empty())
        index_.prepare_keys(SIZE_MAX);
    else
        prepare_keys_later();
    const Test t = test_of(filter, b.needle);
    // A text that holds the last one can only match fewer entries, so while no entry
    // changed, the rows shown are the only ones worth testing.
    const bool narrow = !synced.remade && synced.kept == index_.size() && !rows_.empty() &&
                        t.by_category == by_category(filter_) &&
                        (!t.by_category || filter.category == filter_.category) &&
                        b.needle.find(needle_) != std::u16string::npos;
    if (narrow) {
        b.rows.reserve(rows_.size());
        for (const Row &r : rows_)
            if (passes(t, size_t(r.idx))) b.rows.push_back({r.idx, 0});
    } else {
        b.rows.reserve(index_.size());
        for (size_t i = 0; i < index_.size(); ++i)
            if (index_[i].entry && passes(t, i)) b.rows.push_back({int(i), 0});
    }
    number_rows(b);
    return b;
}

void TrackListModel::prepare_keys_later() {
    // A slice at a time, so the event loop (the tick among it) runs between slices.
    if (keys_pending_ || index_.keys_ready()) return;
    keys_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        keys_pending_ = false;
        if (!index_.prepare_keys(KEYS_A_SLICE)) prepare_keys_later();
    });
}

bool TrackListModel::same_rows(const std::vector<Row> &rows) const {
    return rows.size() == rows_.size() &&
           std::equal(rows.begin(), rows.end(), rows_.begin(),
                      [](const Row &a, const Row &b) { return a.idx == b.idx; });
}

void TrackListModel::take_theme_colors() {
    for (int t = 0; t < int(bg_.size()); ++t) {
        const TagColors c = tag_colors(RowTag(t));
        bg_[size_t(t)] = c.bg.isEmpty() ? QBrush() : QBrush(QColor(c.bg));
        fg_[size_t(t)] = c.fg.isEmpty() ? QBrush() : QBrush(QColor(c.fg));
    }
}

void TrackListModel::take(Built &built, const ListFilter &filter) {
    needle_ = std::move(built.needle);
    filter_ = filter;
    rows_ = std::move(built.rows);
    shown_files_ = built.files;
    total_ = built.total;
}

bool TrackListModel::repaint_if_same(Built &built, const ListFilter &filter) {
    // The same rows as before (the tag worker's redraws): new texts, but the view keeps
    // its layout and scroll position instead of being rebuilt.
    if (rows_.empty() || !same_rows(built.rows)) return false;
    // Said as a layout change that moves no row: a tree view answers a data change over
    // many rows by measuring every one of them, and a layout change by laying them out
    // once, when it next paints.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    take(built, filter);
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    return true;
}

bool TrackListModel::rows_in_place(size_t kept) const {
    // Rows are in playlist order: the last one has the highest index.
    return rows_.empty() || size_t(rows_.back().idx) < kept;
}

bool TrackListModel::change_by_ranges(Built &built, const ListFilter &filter) {
    // Both row lists are in playlist order: one walk finds the old rows that go and the
    // new rows that come, each as runs of neighbouring rows.
    std::vector<std::pair<int, int>> gone, come;  // [first, last] in old rows, in new rows
    const std::vector<Row> &now = built.rows;
    size_t i = 0, j = 0;
    const auto add = [](std::vector<std::pair<int, int>> &v, int row) {
        if (!v.empty() && v.back().second == row - 1)
            v.back().second = row;
        else
            v.emplace_back(row, row);
    };
    while (i < rows_.size() || j < now.size()) {
        if (i < rows_.size() && j < now.size() && rows_[i].idx == now[j].idx) {
            ++i, ++j;
        } else if (j >= now.size() || (i < rows_.size() && rows_[i].idx < now[j].idx)) {
            add(gone, int(i++));
        } else {
            add(come, int(j++));
        }
        if (gone.size() + come.size() > MAX_RANGES) return false;
    }
    // A tree view makes the row after a removed current row current, and selects it: the
    // view's held rows must not be among those that go.
    for (const QModelIndex &p : persistentIndexList())
        for (const auto &[first, last] : gone)
            if (p.row() >= first && p.row() <= last) return false;

    const int first_change = std::min(gone.empty() ? INT_MAX : gone.front().first,
                                      come.empty() ? INT_MAX : come.front().first);
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        rows_.erase(rows_.begin() + it->first, rows_.begin() + it->second + 1);
        endRemoveRows();
    }
    for (const auto &[first, last] : come) {
        beginInsertRows({}, first, last);
        rows_.insert(rows_.begin() + first, now.begin() + first, now.begin() + last + 1);
        endInsertRows();
    }
    take(built, filter);
    // The running numbers after the first change move.
    if (first_change < int(rows_.size()))
        emit dataChanged(index(first_change, ColIdx), index(int(rows_.size()) - 1, ColIdx));
    return true;
}

void TrackListModel::change_by_layout(Built &built, const ListFilter &filter) {
    // One layout change, however many rows come and go: the persistent indexes (the
    // selection, the current and the pressed row) move to their entries' new rows, or
    // become invalid for entries no longer shown.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old_idx;
    old_idx.reserve(size_t(before.size()));
    for (const QModelIndex &p : before) old_idx.push_back(entry_index(p.row()));
    take(built, filter);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = old_idx[size_t(i)] >= 0 ? row_of(old_idx[size_t(i)]) : -1;
        after.append(row >= 0 ? index(row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TrackListModel::reset_to(Built &built, const ListFilter &filter) {
    beginResetModel();
    take(built, filter);
    endResetModel();
}

void TrackListModel::refresh(const ListFilter &filter) {
    Built built = build(filter);
    take_theme_colors();
    // Rows still naming their entries can stay while few come and go; anything else
    // (another folder, moved rows) starts the view afresh.
    if (rows_in_place(built.kept)) {
        if (repaint_if_same(built, filter)) return;
        if (!rows_.empty() && change_by_ranges(built, filter)) {
            // A refresh redraws what every row says.
            emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
            return;
        }
    }
    reset_to(built, filter);
}

void TrackListModel::refilter(const ListFilter &filter) {
    Built built = build(filter);
    take_theme_colors();
    // Rows are matched by playlist index, which only holds while every row still names
    // the entry at its index.
    if (!rows_in_place(built.kept)) {
        reset_to(built, filter);
        return;
    }
    if (repaint_if_same(built, filter)) return;
    if (!rows_.empty() && change_by_ranges(built, filter)) {
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
        return;
    }
    change_by_layout(built, filter);
}

bool TrackListModel::entries_changed(const std::vector<TrackPtr> &changed, const ListFilter &filter) {
    if (!(filter == filter_) || !playlist_ || !index_.same_entries(*playlist_)) return false;
    std::vector<int> idxs = index_.resync_entries(changed);
    std::sort(idxs.begin(), idxs.end());
    idxs.erase(std::unique(idxs.begin(), idxs.end()), idxs.end());
    const Test t = test_of(filter_, needle_);
    // Which of them now pass or fail where they did not before.
    bool moves = false;
    for (int idx : idxs)
        if (passes(t, size_t(idx)) != (row_of(idx) >= 0)) {
            moves = true;
            break;
        }
    if (moves) {
        std::vector<int> joins;
        for (int idx : idxs)
            if (row_of(idx) < 0 && passes(t, size_t(idx))) joins.push_back(idx);
        Built built;
        built.needle = needle_;
        built.kept = index_.size();
        built.rows.reserve(rows_.size() + joins.size());
        auto join = joins.begin();
        for (const Row &r : rows_) {
            for (; join != joins.end() && *join < r.idx; ++join) built.rows.push_back({*join, 0});
            if (!std::binary_search(idxs.begin(), idxs.end(), r.idx) || passes(t, size_t(r.idx)))
                built.rows.push_back(r);
        }
        for (; join != joins.end(); ++join) built.rows.push_back({*join, 0});
        number_rows(built);
        // A row the view holds that goes: the caller's refilter drops it from the selection.
        if (!change_by_ranges(built, filter)) return false;
    }
    // A few rows are repainted each; many (a batch of a long list's tags) in one range, which
    // the view takes as one repaint instead of working out each row's place.
    if (idxs.size() <= CHANGED_ROWS_ONE_BY_ONE) {
        for (int idx : idxs) {
            const int row = row_of(idx);
            if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        }
    } else {
        int first = -1, last = -1;
        for (int idx : idxs) {
            const int row = row_of(idx);
            if (row < 0) continue;
            if (first < 0 || row < first) first = row;
            last = std::max(last, row);
        }
        if (first >= 0) emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
    }
    double total = 0.0;
    for (const Row &r : rows_)
        if (r.number > 0) total += index_[size_t(r.idx)].duration;
    total_ = total;
    return true;
}

void TrackListModel::append_entries(size_t first_new_idx, const ListFilter &filter) {
    if (!playlist_ || first_new_idx > playlist_->size() || first_new_idx > index_.size() ||
        !same_selection(filter, filter_) || !rows_in_place(first_new_idx)) {
        refresh(filter);
        return;
    }
    index_.sync_tail(*playlist_, first_new_idx);
    const Test t = test_of(filter, needle_);
    std::vector<Row> added;
    int files = shown_files_;
    double total = total_;
    for (size_t i = first_new_idx; i < index_.size(); ++i) {
        if (!index_[i].entry || !passes(t, i)) continue;
        if (index_[i].folder) {
            added.push_back({int(i), 0});
            continue;
        }
        added.push_back({int(i), ++files});
        total += index_[i].duration;
    }
    const bool looks_same = filter == filter_;
    if (!added.empty()) {
        beginInsertRows({}, int(rows_.size()), int(rows_.size() + added.size()) - 1);
        rows_.insert(rows_.end(), added.begin(), added.end());
        shown_files_ = files;
        total_ = total;
        filter_ = filter;
        endInsertRows();
    }
    filter_ = filter;
    // The marker, the current row's colour or a column switch changed with the filter.
    if (!looks_same && !rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
}

int TrackListModel::entry_index(int row) const {
    if (row < 0 || row >= int(rows_.size())) return -1;
    return rows_[size_t(row)].idx;
}

int TrackListModel::row_of(int idx) const {
    // Rows are in playlist order, so the index can be found by bisection.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), idx, [](const Row &r, int v) { return r.idx < v; });
    return it != rows_.end() && it->idx == idx ? int(it - rows_.begin()) : -1;
}

const TrackEntry *TrackListModel::entry_of(int row) const {
    // Between a sync of the index and the end of the model's reset, rows may name indexes
    // the playlist no longer has.
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    const size_t idx = size_t(rows_[size_t(row)].idx);
    return idx < index_.size() ? index_[idx].entry.get() : nullptr;
}

RowTag TrackListModel::tag_of_row(int row) const {
    const TrackEntry *e = entry_of(row);
    return e ? row_tag(*e, rows_[size_t(row)].idx == filter_.current_idx) : RowTag::None;
}

QString TrackListModel::cell(int row, int column) const {
    const TrackEntry *entry = entry_of(row);
    if (!entry) return {};
    const Row &r = rows_[size_t(row)];
    const TrackEntry &e = *entry;
    const bool folder = e.is_folder();
    switch (column) {
    case ColIdx: return folder ? QString() : QString::number(r.number);
    case ColIcon: return folder ? QStringLiteral("📁") : QStringLiteral("♪");
    case ColName: {
        // Cut: the view elides a cell's text on every paint, which for megabytes takes
        // the better part of a second.
        if (folder) return shown_text(e.name());
        QString t;
        if (r.idx == filter_.current_idx && filter_.engine_active) t = QStringLiteral("▶ ");
        t += shown_text(e.name());
        const QString artist = e.artist();
        if (!artist.isEmpty()) t += QStringLiteral("  [") + shown_text(artist) + QLatin1Char(']');
        return t;
    }
    case ColCat: {
        if (folder || !filter_.show_category) return {};
        const QString cat = e.category();
        if (cat.isEmpty()) return {};
        if (is_latin(cat)) return QStringLiteral("L • ") + cat;
        if (is_standard(cat)) return QStringLiteral("S • ") + cat;
        return cat;
    }
    case ColBpm: return folder || !filter_.show_bpm ? QString() : e.bpm();
    case ColDur: {
        if (folder) return QStringLiteral("—");
        const auto d = e.duration();
        return d && *d != 0.0 ? fmt_time(d) : QStringLiteral("--:--");
    }
    case ColDancer: {
        if (folder || !dancers_) return {};
        auto it = dancers_->find(e.path());
        return it == dancers_->end() ? QString() : shown_text(it->second);
    }
    default: return {};
    }
}

int TrackListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int TrackListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

static Qt::Alignment column_alignment(int column) {
    if (column == TrackListModel::ColName || column == TrackListModel::ColDancer)
        return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::AlignCenter;
}

QVariant TrackListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    switch (role) {
    case Qt::DisplayRole: return cell(index.row(), index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(column_alignment(index.column()));
    case Qt::BackgroundRole: {
        const QBrush &b = bg_[size_t(tag_of_row(index.row()))];
        return b.style() == Qt::NoBrush ? QVariant() : QVariant(b);
    }
    case Qt::ForegroundRole: {
        const QBrush &b = fg_[size_t(tag_of_row(index.row()))];
        return b.style() == Qt::NoBrush ? QVariant() : QVariant(b);
    }
    case Qt::SizeHintRole: return QSize(0, 30);
    case EntryIndexRole: return rows_[size_t(index.row())].idx;
    case RowTagRole: return int(tag_of_row(index.row()));
    default: return {};
    }
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    static const char *const headings[ColumnCount] = {"#", "", "Titre", "Cat.", "BPM", "Durée", "🕺 Danseur"};
    if (role == Qt::DisplayRole) return QString::fromUtf8(headings[section]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column_alignment(section));
    return {};
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace dj
