#pragma once
// The table behind the track list. It owns no entries: a refresh walks the playlist's search
// index (library/search_index.h) once, keeps the rows that pass the search and the category
// filter with their running numbers, and sums the count and length of the shown files. A
// search text that extends the last one re-tests only the rows shown. Cell texts and
// colours are computed when the view asks for them, so only the rows on screen are ever
// formatted. Rows that come and go are reported as row ranges while they are few, and as
// one reset (or layout change) when they are many, which costs the view less.
#include "library/search_index.h"
#include "library/track_entry.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QString>

#include <array>
#include <map>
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
    QString search;    // as typed; compared folded (core/search_fold.h)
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
    // The tag worker wrote new texts into these entries, which stay where they are. With the
    // same filter as the last refresh, only their rows are repainted, and those that now
    // pass or fail the search come or go as rows inserted or removed (the view's selection
    // and current row follow their entries); the numbers after them and the total are
    // made again. Returns false, changing no row, when a refilter is needed instead: the
    // playlist or the filter changed, a row that leaves is selected or current, or too
    // many rows come and go to report them one range at a time.
    bool entries_changed(const std::vector<TrackPtr> &changed, const ListFilter &filter);
    // The playlist grew at its end from first_new_idx; adds the rows of the new entries that
    // pass the filter, at the end. Costs the new entries only. Entries before first_new_idx
    // must be the ones the rows were built from; with another search or category the
    // rows are refreshed whole instead.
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
        int idx;     // the entry is the index's slot of that number
        int number;  // 0 for folder rows
    };
    struct Built {
        std::vector<Row> rows;
        int files = 0;
        double total = 0.0;
        std::u16string needle;  // the search folded
        size_t kept = 0;        // leading playlist indexes that hold the entries they held
    };
    struct Test;  // a filter made ready for the index
    Test test_of(const ListFilter &filter, const std::u16string &needle) const;
    // Syncs the index and builds the rows.
    Built build(const ListFilter &filter);
    void reset_to(Built &built, const ListFilter &filter);
    bool passes(const Test &t, size_t idx) const;
    void number_rows(Built &b) const;
    bool same_rows(const std::vector<Row> &rows) const;
    void take_theme_colors();
    void take(Built &built, const ListFilter &filter);
    // Takes the new rows when they are the ones shown now; false leaves everything as it was.
    bool repaint_if_same(Built &built, const ListFilter &filter);
    // Goes from the rows shown to `built` by removing and inserting row ranges, every old
    // row naming the entry it named. False, changing nothing, when there are too many
    // ranges or a row that goes is held by the view (selected, current, under the pointer).
    bool change_by_ranges(Built &built, const ListFilter &filter);
    // The same as one layout change, the view's persistent rows following their entries.
    void change_by_layout(Built &built, const ListFilter &filter);
    bool rows_in_place(size_t kept) const;
    const TrackEntry *entry_of(int row) const;
    // The index's waiting search keys are made in slices from the event loop.
    void prepare_keys_later();

    const Playlist *playlist_;
    const std::map<QString, QString> *dancers_;
    SearchIndex index_;
    std::vector<Row> rows_;
    ListFilter filter_;
    std::u16string needle_;  // filter_.search folded
    bool keys_pending_ = false;
    int shown_files_ = 0;
    double total_ = 0.0;
    std::array<QBrush, 7> bg_{}, fg_{};
};

}  // namespace dj
