#include "ui/track_list_model.h"

#include "core/theme.h"
#include "library/dances.h"

#include <QSize>

#include <algorithm>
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

TrackListModel::Built TrackListModel::build(const ListFilter &filter) const {
    // One pass over the playlist without converting any text the filters do not need.
    static const std::string folder_type = "folder";
    const QString needle = filter.search.toLower();
    const bool by_category = !filter.category.isEmpty() && filter.category != QLatin1String(ALL_CATEGORIES);
    const std::string category = filter.category.toStdString();

    Built b;
    if (!playlist_) return b;
    b.rows.reserve(playlist_->size());
    for (size_t i = 0; i < playlist_->size(); ++i) {
        const TrackPtr &e = (*playlist_)[i];
        if (!e) continue;
        const std::string *type = e->raw_text("type");
        if (type && *type == folder_type) {
            b.rows.push_back({e, int(i), 0});
            continue;
        }
        if (!needle.isEmpty() && !e->name_lower().contains(needle) && !e->artist_lower().contains(needle))
            continue;
        if (by_category) {
            const std::string *cat = e->raw_text("category");
            if (!cat || *cat != category) continue;
        }
        ++b.files;
        b.total += e->duration().value_or(0.0);
        b.rows.push_back({e, int(i), b.files});
    }
    return b;
}

bool TrackListModel::same_rows(const std::vector<Row> &rows) const {
    return rows.size() == rows_.size() &&
           std::equal(rows.begin(), rows.end(), rows_.begin(),
                      [](const Row &a, const Row &b) { return a.idx == b.idx && a.entry == b.entry; });
}

void TrackListModel::take_theme_colors() {
    for (int t = 0; t < int(bg_.size()); ++t) {
        const TagColors c = tag_colors(RowTag(t));
        bg_[size_t(t)] = c.bg.isEmpty() ? QBrush() : QBrush(QColor(c.bg));
        fg_[size_t(t)] = c.fg.isEmpty() ? QBrush() : QBrush(QColor(c.fg));
    }
}

bool TrackListModel::repaint_if_same(Built &built, const ListFilter &filter) {
    // The same rows as before (the tag worker's redraws): new texts, but the view keeps
    // its layout and scroll position instead of being rebuilt.
    if (rows_.empty() || !same_rows(built.rows)) return false;
    filter_ = filter;
    rows_ = std::move(built.rows);
    shown_files_ = built.files;
    total_ = built.total;
    emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
    return true;
}

void TrackListModel::refresh(const ListFilter &filter) {
    row_by_entry_.clear();
    Built built = build(filter);
    take_theme_colors();
    if (repaint_if_same(built, filter)) return;
    beginResetModel();
    filter_ = filter;
    rows_ = std::move(built.rows);
    shown_files_ = built.files;
    total_ = built.total;
    endResetModel();
}

void TrackListModel::refilter(const ListFilter &filter) {
    // Rows are matched by playlist index, which only holds while every row still names
    // the entry at its index.
    const bool in_place = playlist_ && std::all_of(rows_.begin(), rows_.end(), [this](const Row &r) {
        return r.idx >= 0 && size_t(r.idx) < playlist_->size() && (*playlist_)[size_t(r.idx)] == r.entry;
    });
    if (!in_place) {
        refresh(filter);
        return;
    }
    row_by_entry_.clear();
    Built built = build(filter);
    take_theme_colors();
    if (repaint_if_same(built, filter)) return;

    // One layout change, however many rows come and go: the persistent indexes (the
    // selection, the current and the pressed row) move to their entries' new rows, or
    // become invalid for entries no longer shown.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> old_idx;
    old_idx.reserve(size_t(before.size()));
    for (const QModelIndex &p : before) old_idx.push_back(entry_index(p.row()));
    filter_ = filter;
    rows_ = std::move(built.rows);
    shown_files_ = built.files;
    total_ = built.total;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = old_idx[size_t(i)] >= 0 ? row_of(old_idx[size_t(i)]) : -1;
        after.append(row >= 0 ? index(row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

bool TrackListModel::entries_changed(const std::vector<TrackPtr> &changed, const ListFilter &filter) {
    if (!(filter == filter_) || !filter_.search.isEmpty()) return false;
    if (row_by_entry_.empty()) {
        row_by_entry_.reserve(rows_.size());
        for (int r = 0; r < int(rows_.size()); ++r) row_by_entry_.emplace(rows_[size_t(r)].entry.get(), r);
    }
    for (const TrackPtr &e : changed) {
        const auto it = row_by_entry_.find(e.get());
        if (it != row_by_entry_.end()) emit dataChanged(index(it->second, 0), index(it->second, ColumnCount - 1));
    }
    double total = 0.0;
    for (const Row &r : rows_)
        if (r.number > 0) total += r.entry->duration().value_or(0.0);
    total_ = total;
    return true;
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

RowTag TrackListModel::tag_of_row(int row) const {
    if (row < 0 || row >= int(rows_.size())) return RowTag::None;
    const Row &r = rows_[size_t(row)];
    return row_tag(*r.entry, r.idx == filter_.current_idx);
}

QString TrackListModel::cell(int row, int column) const {
    if (row < 0 || row >= int(rows_.size())) return {};
    const Row &r = rows_[size_t(row)];
    const TrackEntry &e = *r.entry;
    const bool folder = e.is_folder();
    switch (column) {
    case ColIdx: return folder ? QString() : QString::number(r.number);
    case ColIcon: return folder ? QStringLiteral("📁") : QStringLiteral("♪");
    case ColName: {
        if (folder) return e.name();
        QString t;
        if (r.idx == filter_.current_idx && filter_.engine_active) t = QStringLiteral("▶ ");
        t += e.name();
        const QString artist = e.artist();
        if (!artist.isEmpty()) t += QStringLiteral("  [") + artist + QLatin1Char(']');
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
        return it == dancers_->end() ? QString() : it->second;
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

void TrackListModel::append_entries(size_t first_new_idx, const ListFilter &filter) {
    const bool same_rule = filter.search == filter_.search && filter.category == filter_.category;
    const bool at_end = rows_.empty() || rows_.back().idx < int(first_new_idx);
    if (!playlist_ || !same_rule || !at_end || first_new_idx > playlist_->size()) {
        refresh(filter);
        return;
    }
    // The rows already there keep their place; only what their cells show may change.
    const ListFilter old = filter_;
    filter_ = filter;
    if (!rows_.empty() && (old.show_bpm != filter.show_bpm || old.show_category != filter.show_category)) {
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
    } else if (old.current_idx != filter.current_idx || old.engine_active != filter.engine_active) {
        for (int idx : {old.current_idx, filter.current_idx})
            if (const int row = row_of(idx); row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }

    static const std::string folder_type = "folder";
    const QString needle = filter.search.toLower();
    const bool by_category = !filter.category.isEmpty() && filter.category != QLatin1String(ALL_CATEGORIES);
    const std::string category = filter.category.toStdString();
    std::vector<Row> added;
    for (size_t i = first_new_idx; i < playlist_->size(); ++i) {
        const TrackPtr &e = (*playlist_)[i];
        if (!e) continue;
        const std::string *type = e->raw_text("type");
        if (type && *type == folder_type) {
            added.push_back({e, int(i), 0});
            continue;
        }
        if (!needle.isEmpty() && !e->name_lower().contains(needle) && !e->artist_lower().contains(needle))
            continue;
        if (by_category) {
            const std::string *cat = e->raw_text("category");
            if (!cat || *cat != category) continue;
        }
        ++shown_files_;
        total_ += e->duration().value_or(0.0);
        added.push_back({e, int(i), shown_files_});
    }
    if (added.empty()) return;
    const int first_row = int(rows_.size());
    beginInsertRows({}, first_row, first_row + int(added.size()) - 1);
    if (!row_by_entry_.empty())
        for (size_t k = 0; k < added.size(); ++k) row_by_entry_.emplace(added[k].entry.get(), first_row + int(k));
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
}

}  // namespace dj
