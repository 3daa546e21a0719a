#pragma once
// The table behind the track list. It owns no entries: a refresh walks the playlist once,
// keeps the rows that pass the search and the category filter with their running numbers,
// and sums the count and length of the shown files. Cell texts and colours are computed
// when the view asks for them, so a refresh costs one pass however many rows there are
// and only the rows on screen are ever formatted.
#include "library/track_entry.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QString>

#include <array>
#include <map>
#include <unordered_map>
#include <vector>

namespace dj {

// Style tag of a row; the first that applies, in this order.
enum class RowTag { None, Folder, Current, Latin, Standard, Colored, Noted };

RowTag row_tag(const TrackEntry &e, bool is_current);

struct TagColors {
    QString bg, fg;
};
// The six tags' colours in the current theme; None has none (the list's own colours).
TagColors tag_colors(RowTag tag);

// The total-duration label's figure: "1h02m05s" from an hour on, else "mm:ss".
QString total_duration_text(double seconds);

struct ListFilter {
    QString search;    // as typed; compared lower-cased
    QString category;  // "" or "(toutes/all)" shows every category
    bool show_bpm = true;
    bool show_category = true;
    int current_idx = -1;
    bool engine_active = false;  // the "▶ " marker shows only while playing or paused
    bool operator==(const ListFilter &) const = default;
};

inline constexpr const char *ALL_CATEGORIES = "(toutes/all)";

class TrackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColIdx, ColIcon, ColName, ColCat, ColBpm, ColDur, ColDancer, ColumnCount };
    // The playlist index of a row's entry, as an int.
    static constexpr int EntryIndexRole = Qt::UserRole + 1;
    // The row's RowTag, as an int.
    static constexpr int RowTagRole = Qt::UserRole + 2;

    TrackListModel(const Playlist *playlist, const std::map<QString, QString> *dancers,
                   QObject *parent = nullptr);

    // Rebuilds every row from the playlist and takes the tag colours from the theme.
    void refresh(const ListFilter &filter);
    // The same after the tag worker wrote new texts into entries that stay where they are
    // in the playlist, with a search text that they may now match or no longer match. Rows
    // that pass or fail come and go, and every other row keeps its identity, so the view's
    // selected, current and pressed rows follow their entries instead of being dropped.
    // A playlist changed since the last refresh gets a full refresh instead.
    void refilter(const ListFilter &filter);
    // The tag worker wrote new texts into these entries. With the same filter as the last
    // refresh and no search text, the rows shown, their order and numbers cannot change,
    // so only their rows are repainted and the total summed again; returns false when a
    // full refresh is needed instead.
    bool entries_changed(const std::vector<TrackPtr> &changed, const ListFilter &filter);

    // Entries from `first_new_idx` on were appended to the playlist, which is otherwise as
    // the rows were built from: rows come only for those entries, the others stay as they
    // are. A changed search or category, or rows past that point, get a full refresh.
    void append_entries(size_t first_new_idx, const ListFilter &filter);

    const ListFilter &filter() const { return filter_; }  // the one the rows were built with
    int shown_files() const { return shown_files_; }
    double total_seconds() const { return total_; }
    // Playlist index of a row, -1 outside the rows.
    int entry_index(int row) const;
    // The row's identifier: the decimal text of its entry's index.
    QString row_id(int row) const { return QString::number(entry_index(row)); }
    // The row showing playlist index `idx`, -1 when that entry is filtered out.
    int row_of(int idx) const;
    RowTag tag_of_row(int row) const;
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Row {
        TrackPtr entry;  // shared, so a row stays readable until the next refresh
        int idx;
        int number;      // 0 for folder rows
    };
    struct Built {
        std::vector<Row> rows;
        int files = 0;
        double total = 0.0;
    };
    Built build(const ListFilter &filter) const;
    bool same_rows(const std::vector<Row> &rows) const;
    void take_theme_colors();
    // Takes the new rows when they are the ones shown now; false leaves everything as it was.
    bool repaint_if_same(Built &built, const ListFilter &filter);

    const Playlist *playlist_;
    const std::map<QString, QString> *dancers_;
    std::vector<Row> rows_;
    std::unordered_map<const TrackEntry *, int> row_by_entry_;  // built on demand, cleared by refresh
    ListFilter filter_;
    int shown_files_ = 0;
    double total_ = 0.0;
    std::array<QBrush, 7> bg_{}, fg_{};
};

}  // namespace dj
