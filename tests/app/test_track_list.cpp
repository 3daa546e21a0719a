/*
 * Tests the track list at two levels. The first tests build a Playlist of entries, fill a
 * ListFilter, call refresh() on a bare TrackListModel and read back its cells, row tags, counts
 * and totals. The later ones fill the playlist of a whole application, call _refresh_tree() and
 * then drive the window with key presses, mouse clicks or direct slot calls, watching labels,
 * selection and callbacks. In both, changing the playlist or a setting shows nothing until a
 * redraw, so the order is change, redraw, check. Callbacks and selections speak in playlist
 * indexes, which differ from shown rows as soon as a filter hides something.
 */
#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"
#include "support/playlist_fixtures.h"

#include "audio/audio_engine.h"
#include "core/paths.h"
#include "core/theme.h"
#include "library/annotations.h"
#include "ui/track_list_model.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

using namespace dj;
using dj::test::AppUnderTest;

namespace {

// The path is built from the name, so two entries of the same name share a path, and nothing has
// to exist on disk. Leaving out the duration gives an entry of unknown length, which is not the
// same input as a length of 0.
TrackPtr file(const QString &name, const QString &artist = {}, std::optional<double> dur = {},
              const QString &cat = {}) {
    auto e = TrackEntry::make_file(QStringLiteral("/music/") + name + QStringLiteral(".mp3"), name);
    e->set_text("artist", artist);
    e->set_duration(dur);
    e->set_text("category", cat);
    return e;
}

// The path has no extension: folder("Sub") is /music/Sub, the key cells() uses to put a dancer on
// a folder.
TrackPtr folder(const QString &name) { return TrackEntry::make_folder(QStringLiteral("/music/") + name, name); }

// Titles column of the shown rows.
QStringList shown(const TrackListModel &m, int column = TrackListModel::ColName) {
    // Reads through cell(), so a name comes back as drawn, with the artist in brackets after two
    // spaces and the playing marker if there is one.
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.cell(r, column);
    return out;
}

// Takes a shown row, not a playlist index; under a filter, convert with row_of() first.
QModelIndex row_index(DJApp &a, int row) { return a.tree_model->index(row, 0); }

// Replaces the previous selection with the whole row. Going through the selection model sends the
// same change signal as a click would, but it does not move the view's current index.
void select_row(DJApp &a, int row) {
    a.tree->selectionModel()->select(row_index(a, row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Opens the context menu afresh and returns null if none was offered, which is how the tests check
// that a right click is refused. The point passed is arbitrary, because the menu acts on the
// selected row.
QMenu *open_menu(DJApp &a) {
    // Close the earlier menu before dropping the pointer to it; otherwise it would stay open with
    // nothing left here to reach it.
    if (a._tree_menu) a._tree_menu->close();
    a._tree_menu = nullptr;  // a closed menu is deleted later; forget it now
    a._on_tree_rclick(QPoint(10, 10));
    return qobject_cast<QMenu *>(a._tree_menu.data());
}

// The text must match exactly, including the icon and the two spaces after it.
QAction *menu_action(QMenu *menu, const QString &text) {
    for (QAction *act : menu->actions())
        if (act->text() == text) return act;
    return nullptr;
}

}  // namespace

// Lets RowTag be stored in a QVariant, which is how QTest::addColumn and QFETCH carry it in
// style_order(). The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(dj::RowTag)

class TestTrackList : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test of
    // its own: it fills the table of rows for the slot of the same name.
    void search_on_title_and_artist_data();
    void search_on_title_and_artist();
    void category_filter_counts_and_totals();
    void style_order_data();
    void style_order();
    void style_colours_reach_the_view();
    void cells_data();
    void cells();
    void long_texts_shown_cut();
    void total_forms_data();
    void total_forms();
    void marker_only_while_engine_active();

    // From here on the tests need a whole application; the ones above work on a bare model or on
    // free functions.
    void labels_follow_filters();
    void search_field_folds_accents_data();
    void search_field_folds_accents();
    void select_shows_track_in_card();
    void double_click_and_return();
    void tag_redraw_keeps_selection_data();
    void tag_redraw_keeps_selection();
    void menu_entries_and_actions();
    void right_click_keeps_selection();
    void delete_key_removes_selected();
    void open_in_explorer_runs_file_manager();
    void open_in_explorer_names_the_folder_data();
    void open_in_explorer_names_the_folder();
};

// The expected titles keep playlist order, and "Sub" is in every row because folders pass any
// search.
void TestTrackList::search_on_title_and_artist_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("empty shows all") << "" << QStringList{"Sub", "Jive Time", "Cha  [JIVE BUNNY]", "Waltz  [Orchestra]",
                                                        QString::fromUtf8("ТАНГО")};
    // "Jive Time" matches by its title, "Cha" by its artist "JIVE BUNNY".
    QTest::newRow("title or artist, any case") << "jive" << QStringList{"Sub", "Jive Time", "Cha  [JIVE BUNNY]"};
    QTest::newRow("typed in capitals") << "JIVE" << QStringList{"Sub", "Jive Time", "Cha  [JIVE BUNNY]"};
    QTest::newRow("artist only") << "orch" << QStringList{"Sub", "Waltz  [Orchestra]"};
    QTest::newRow("non-Latin lower-cased") << QString::fromUtf8("танго") << QStringList{"Sub", QString::fromUtf8("ТАНГО")};
    QTest::newRow("no match keeps folders") << "zzz" << QStringList{"Sub"};
    // "[" is part of the drawn text "Cha  [JIVE BUNNY]" but of no title or artist, so this row
    // fails if the search ever runs over the drawn cell.
    QTest::newRow("the artist brackets are not searched") << "[" << QStringList{"Sub"};
}

// The folder has to stay first in this playlist: the number checks below take row 0 as the folder
// and the rest as files.
void TestTrackList::search_on_title_and_artist() {
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    Playlist pl{folder("Sub"), file("Jive Time"), file("Cha", "JIVE BUNNY"), file("Waltz", "Orchestra"),
                file(QString::fromUtf8("ТАНГО"))};
    // The model works from a pointer to the playlist, so the playlist must outlive it. The second
    // pointer is the dancer table, which may be null.
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.search = search;
    m.refresh(f);
    QCOMPARE(shown(m), titles);
    // Numbers run over the shown file rows only; folder rows have none.
    QStringList numbers = shown(m, TrackListModel::ColIdx);
    // With the folder in row 0 and files from row 1, the file number happens to equal the row: for
    // "orch", row 1 is Waltz and shows "1".
    QCOMPARE(numbers.first(), QString());
    for (int r = 1; r < numbers.size(); ++r) QCOMPARE(numbers[r], QString::number(r));
    // The count leaves out the one folder row.
    QCOMPARE(m.shown_files(), titles.size() - 1);
}

// The folder sits in the middle and one Rumba has no length, so the test can tell apart row, file
// number and playlist index.
void TestTrackList::category_filter_counts_and_totals() {
    Playlist pl{file("a", {}, 100, "Samba"), file("b", {}, 61, "Rumba"), folder("F"), file("c", {}, 30, "Jive"),
                file("d", {}, 59.5, "Rumba"), file("e", {}, {}, "Rumba")};
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.category = "Rumba";
    m.refresh(f);
    QCOMPARE(shown(m), QStringList({"b", "F", "d", "e"}));
    // Numbering skips the folder without leaving a gap: b is 1, d is 2, e is 3.
    QCOMPARE(shown(m, TrackListModel::ColIdx), QStringList({"1", "", "2", "3"}));
    QCOMPARE(m.shown_files(), 3);
    // 61 + 59.5 = 120.5. Entry "e" has no length: it counts as a file but adds nothing to the
    // total.
    QCOMPARE(m.total_seconds(), 120.5);
    // Identifiers are the playlist indexes, with gaps where rows are filtered out.
    QCOMPARE(m.row_id(0), QStringLiteral("1"));
    // The shown rows b, F, d, e are playlist entries 1, 2, 4, 5, so row 2 has identifier "4".
    QCOMPARE(m.row_id(2), QStringLiteral("4"));
    // row_of() goes the other way, from playlist index to shown row, and gives -1 for an entry the
    // filter hides, here "a" at index 0.
    QCOMPARE(m.row_of(4), 2);
    QCOMPARE(m.row_of(0), -1);

    // An empty category and the combo box's label for everything both mean no filter. The total is
    // then 100 + 61 + 30 + 59.5 = 250.5 over five files, in six rows with the folder.
    for (const QString &all : {QString(), QStringLiteral("(toutes/all)")}) {
        f.category = all;
        m.refresh(f);
        QCOMPARE(m.rowCount(), 6);
        QCOMPARE(m.shown_files(), 5);
        QCOMPARE(m.total_seconds(), 250.5);
    }
    // No entry has this category, so only the folder is left and the file count is 0.
    f.category = "Libre / Autre";
    m.refresh(f);
    QCOMPARE(shown(m), QStringList({"F"}));
    QCOMPARE(m.shown_files(), 0);
}

// The rows spell out the priority of styles: folder, current, dance category, own colour, notes,
// none. Most rows also set something of lower rank, to show that it loses.
void TestTrackList::style_order_data() {
    QTest::addColumn<bool>("is_folder");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<RowTag>("tag");
    QTest::newRow("folder beats current") << true << true << "" << "" << "" << RowTag::Folder;
    QTest::newRow("current beats everything") << false << true << "Samba" << "#ff0000" << "n" << RowTag::Current;
    QTest::newRow("latin beats colour and notes") << false << false << "Jive" << "#ff0000" << "n" << RowTag::Latin;
    QTest::newRow("standard beats colour") << false << false << "Quick Step" << "#ff0000" << "" << RowTag::Standard;
    // This category belongs to neither dance family, so the choice falls through to the entry's
    // own colour.
    QTest::newRow("free dance is no style") << false << false << "Libre / Autre" << "#ff0000" << "n" << RowTag::Colored;
    QTest::newRow("colour beats notes") << false << false << "" << "#123456" << "n" << RowTag::Colored;
    QTest::newRow("notes alone") << false << false << "" << "" << "line1\nline2" << RowTag::Noted;
    QTest::newRow("nothing") << false << false << "" << "" << "" << RowTag::None;
    // A category the program does not know gives no style rather than an error.
    QTest::newRow("unknown category") << false << false << "Polka" << "" << "" << RowTag::None;
}

// Checks the same expectation twice: on row_tag() directly, then through the model, which has to
// work out "current" itself.
void TestTrackList::style_order() {
    QFETCH(bool, is_folder);
    QFETCH(bool, current);
    QFETCH(QString, category);
    QFETCH(QString, color);
    QFETCH(QString, notes);
    QFETCH(RowTag, tag);
    TrackPtr e = is_folder ? folder("X") : file("x");
    // For a folder the category, colour and notes columns of the table are not used.
    if (!is_folder) {
        e->set_text("category", category);
        e->set_text("color", color);
        e->set_text("notes", notes);
    }
    QCOMPARE(row_tag(*e, current), tag);
    // The same through the model, which takes "current" from the index.
    Playlist pl{file("other"), e};
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    // The entry under test is at index 1. Index 0 makes the other row current instead, so the "not
    // current" cases still run with a current track in the list.
    f.current_idx = current ? 1 : 0;
    f.show_category = false;  // the style reads the stored category even when its column is hidden
    m.refresh(f);
    QCOMPARE(m.tag_of_row(1), tag);
    // The role hands the tag over as a plain int, so it is cast back before comparing.
    QCOMPARE(RowTag(m.index(1, 0).data(TrackListModel::RowTagRole).toInt()), tag);
}

// Row r of the playlist is built to earn the tag in wants[r], so the two lists must stay in the
// same order. The seventh row has no tag.
void TestTrackList::style_colours_reach_the_view() {
    struct Want {
        RowTag tag;
        QString bg, fg;
    };
    // C() is read here, under the theme active at the start. The table keeps those colours after
    // the theme changes, which the check further down relies on.
    const std::vector<Want> wants = {
        {RowTag::Folder, C("BG4"), C("ACCENT2")},
        {RowTag::Current, C("GREEN"), "#000000"},
        {RowTag::Latin, "#2d1215", "#f87171"},
        {RowTag::Standard, "#0f1e2d", "#60a5fa"},
        {RowTag::Colored, darken(C("BG4"), 5), lighten(C("ACCENT2"), 10)},
        {RowTag::Noted, darken(C("BG3"), 5), C("YELLOW")},
    };
    auto noted = file("n");
    noted->set_text("notes", "x");
    auto colored = file("c");
    colored->set_text("color", "#abcdef");
    Playlist pl{folder("F"), file("cur"), file("l", {}, {}, "Rumba"), file("s", {}, {}, "Tango"), colored, noted,
                file("plain")};
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.current_idx = 1;
    m.refresh(f);
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(m.tag_of_row(r), wants[size_t(r)].tag);
        // Background and foreground are read from different columns, neither of them the first, as
        // the style has to cover the row and not a single cell.
        QCOMPARE(m.index(r, 2).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(wants[size_t(r)].bg));
        QCOMPARE(m.index(r, 5).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(wants[size_t(r)].fg));
    }
    // No tag: the list's own colours.
    QVERIFY(!m.index(6, 2).data(Qt::BackgroundRole).isValid());
    QVERIFY(!m.index(6, 2).data(Qt::ForegroundRole).isValid());

    // A theme change shows at the next redraw.
    const QString before = active_theme_name();
    // Takes the first theme that is not the active one.
    for (const auto &t : THEMES) {
        if (t.first == before) continue;
        apply_theme(t.first);
        break;
    }
    // Makes sure the new theme really differs in this colour; if it did not, the comparison after
    // the redraw would prove nothing.
    QVERIFY(C("BG4") != wants[0].bg);
    m.refresh(f);
    QCOMPARE(m.index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(C("BG4")));
    // The active theme is shared by the whole program, so it is put back for the tests that
    // follow.
    apply_theme(before);
}

// The rows vary the category, the length and the two column switches; name, artist, BPM and dancer
// stay the same.
void TestTrackList::cells_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<bool>("show_category");
    QTest::addColumn<bool>("show_bpm");
    QTest::addColumn<QStringList>("cells");  // idx, icon, name, cat, bpm, dur, dancer
    // 125.7 seconds is 2 minutes and 5.7 seconds, shown as "02:05": the fraction is dropped. Latin
    // dances get the prefix "L •".
    QTest::newRow("latin") << "Samba" << QVariant(125.7) << true << true
                           << QStringList{"1", "♪", "Song  [Band]", "L • Samba", "128", "02:05", "Anna & Ben"};
    // The length column has no hours: 3600 seconds reads "60:00", while total_duration_text()
    // turns the same value into "1h00m00s".
    QTest::newRow("standard") << "Tango" << QVariant(3600.0) << true << true
                              << QStringList{"1", "♪", "Song  [Band]", "S • Tango", "128", "60:00", "Anna & Ben"};
    QTest::newRow("other category as is") << "Libre / Autre" << QVariant(1.0) << true << true
                                          << QStringList{"1", "♪", "Song  [Band]", "Libre / Autre", "128", "00:01",
                                                         "Anna & Ben"};
    // A length of zero is shown as unknown, just like a missing one in the next row.
    QTest::newRow("zero length") << "" << QVariant(0.0) << true << true
                                 << QStringList{"1", "♪", "Song  [Band]", "", "128", "--:--", "Anna & Ben"};
    QTest::newRow("no length") << "" << QVariant() << true << true
                               << QStringList{"1", "♪", "Song  [Band]", "", "128", "--:--", "Anna & Ben"};
    // A column that is switched off gives empty text but keeps its place, so the later column
    // numbers do not shift.
    QTest::newRow("columns switched off") << "Samba" << QVariant(5.0) << false << false
                                          << QStringList{"1", "♪", "Song  [Band]", "", "", "00:05", "Anna & Ben"};
}

void TestTrackList::cells() {
    QFETCH(QString, category);
    QFETCH(QVariant, duration);
    QFETCH(bool, show_category);
    QFETCH(bool, show_bpm);
    QFETCH(QStringList, cells);
    // An invalid QVariant in the table stands for "no length" and becomes nullopt, which keeps it
    // apart from the 0.0 row.
    auto e = file("Song", "Band", duration.isValid() ? std::optional<double>(duration.toDouble()) : std::nullopt,
                  category);
    e->set_text("bpm", "128");
    // Dancers are looked up by path. The folder has one too, so the empty dancer cell expected
    // below shows that folder rows ignore the table.
    const std::map<QString, QString> dancers{{e->path(), "Anna & Ben"}, {"/music/Sub", "nobody"}};
    Playlist pl{e, folder("Sub")};
    TrackListModel m(&pl, &dancers);
    ListFilter f;
    f.show_category = show_category;
    f.show_bpm = show_bpm;
    m.refresh(f);
    for (int c = 0; c < TrackListModel::ColumnCount; ++c) QCOMPARE(m.cell(0, c), cells[c]);
    QCOMPARE(shown(m).last(), QStringLiteral("Sub"));
    // A folder row: icon, name and "—" only.
    QStringList folder_cells;
    for (int c = 0; c < TrackListModel::ColumnCount; ++c) folder_cells << m.cell(1, c);
    QCOMPARE(folder_cells, QStringList({"", "📁", "Sub", "", "", "—", ""}));
    QCOMPARE(m.headerData(TrackListModel::ColDancer, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("🕺 Danseur"));
}

// Texts of megabytes (a runaway tag) are shown cut in the list, as everywhere; the entry
// and the dancer table keep them whole.
void TestTrackList::long_texts_shown_cut() {
    // The name is far longer than the artist and the dancer, which are only a few hundred
    // characters; all three must still exceed SHOWN_TEXT_MAX, since an ellipsis is expected on
    // each.
    const QString name(2'000'000, QLatin1Char('n'));
    const QString artist(400, QLatin1Char('a'));
    const QString dancer(500, QLatin1Char('d'));
    auto e = file(name, artist, 90.0, "");
    const std::map<QString, QString> dancers{{e->path(), dancer}};
    Playlist pl{e};
    TrackListModel m(&pl, &dancers);
    m.refresh(ListFilter{});
    const QString ellipsis = QStringLiteral("…");
    // Name and artist are cut separately, each with its own ellipsis, before they are joined.
    // Cutting the joined text instead would lose the artist and the closing bracket.
    QCOMPARE(m.cell(0, TrackListModel::ColName), name.left(SHOWN_TEXT_MAX) + ellipsis + QStringLiteral("  [") +
                                                   artist.left(SHOWN_TEXT_MAX) + ellipsis + QLatin1Char(']'));
    QCOMPARE(m.cell(0, TrackListModel::ColDancer), dancer.left(SHOWN_TEXT_MAX) + ellipsis);
    // Cutting happens only on the way to the screen: the entry still returns the full texts.
    QCOMPARE(pl[0]->name(), name);
    QCOMPARE(pl[0]->artist(), artist);
}

// The form changes at 3600 seconds: minutes and seconds below, hours, minutes and seconds from
// there on.
void TestTrackList::total_forms_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << 0.0 << "00:00";
    QTest::newRow("just under an hour") << 3599.0 << "59:59";
    // Rounding would turn 3599.9 into a full hour, so this row fixes that the fraction is cut off.
    QTest::newRow("fraction dropped below") << 3599.9 << "59:59";
    QTest::newRow("one hour") << 3600.0 << "1h00m00s";
    // 3725 = 1 × 3600 + 2 × 60 + 5.
    QTest::newRow("1h02m05s") << 3725.0 << "1h02m05s";
    QTest::newRow("fraction dropped above") << 3725.99 << "1h02m05s";
    // 36061 = 10 × 3600 + 60 + 1. Minutes and seconds are padded to two digits, hours are not.
    QTest::newRow("ten hours") << 36061.0 << "10h01m01s";
}

void TestTrackList::total_forms() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(total_duration_text(seconds), text);
}

// Being current and playing are separate: the index alone gives the row its style, and the marker
// in front of the name also needs engine_active.
void TestTrackList::marker_only_while_engine_active() {
    Playlist pl{file("a"), file("b", "X")};
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.current_idx = 1;
    m.refresh(f);
    QCOMPARE(m.cell(1, TrackListModel::ColName), QStringLiteral("b  [X]"));
    QCOMPARE(m.tag_of_row(1), RowTag::Current);
    f.engine_active = true;
    m.refresh(f);
    QCOMPARE(m.cell(1, TrackListModel::ColName), QStringLiteral("▶ b  [X]"));
    QCOMPARE(m.cell(0, TrackListModel::ColName), QStringLiteral("a"));
}

// Follows the two labels under the list through both filters, an empty playlist and the column
// switches. The labels describe the shown rows, not the whole playlist.
void TestTrackList::labels_follow_filters() {
    AppUnderTest a;
    a->playlist = {file("x", {}, 3000, "Rumba"), folder("F"), file("y", {}, 725, "Rumba"), file("z", {}, 10, "Jive")};
    a->_refresh_tree();
    QCOMPARE(a->lbl_count->text(), QStringLiteral("3 piste(s)"));
    // 3000 + 725 + 10 = 3735 seconds, or 1h02m15s; the folder is not counted in either label.
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 1h02m15s"));

    a->_cat_filter->setCurrentText("Rumba");  // a pick redraws at once
    // x, the folder and y are left: three rows but two files, with 3000 + 725 = 3725 seconds.
    QCOMPARE(a->tree_model->rowCount(), 3);
    QCOMPARE(a->lbl_count->text(), QStringLiteral("2 piste(s)"));
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 1h02m05s"));

    // The two filters combine: of the Rumba entries only "y" matches, and its 725 seconds read
    // 12:05.
    QTest::keyClicks(a->_search_var, "Y");  // so does every keystroke
    QCOMPARE(a->tree_model->rowCount(), 2);
    QCOMPARE(a->lbl_count->text(), QStringLiteral("1 piste(s)"));
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 12:05"));

    // Both filters are reset first, so that the zeros below come from the empty playlist and not
    // from a filter still in force.
    a->_search_var->clear();
    a->_cat_filter->setCurrentIndex(0);
    a->playlist.clear();
    a->_refresh_tree();
    QCOMPARE(a->lbl_count->text(), QStringLiteral("0 piste(s)"));
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 00:00"));

    // Column switches from the configuration show at the next redraw.
    a->playlist = {file("s", {}, 1, "Samba")};
    a->playlist[0]->set_text("bpm", "100");
    // The switches are read from the configuration when the list is redrawn, so setting them needs
    // no other call than _refresh_tree().
    a->cfg["show_category"] = false;
    a->cfg["show_bpm"] = false;
    a->_refresh_tree();
    QCOMPARE(a->tree_model->cell(0, TrackListModel::ColCat), QString());
    QCOMPARE(a->tree_model->cell(0, TrackListModel::ColBpm), QString());
    // Hiding the category column does not take away the row's dance style.
    QCOMPARE(a->tree_model->tag_of_row(0), RowTag::Latin);
}

void TestTrackList::search_field_folds_accents_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QStringList>("titles");
    // "Fête" belongs here because it folds to "fete", which contains "ete". The entry "eta" is in
    // the playlist as the near miss that must stay out.
    const QStringList ete{"Sub", QString::fromUtf8("Été"), "ete", QString::fromUtf8("Fête  [Chœur]")};
    QTest::newRow("plain letters find accents") << "ete" << 0 << ete;
    // Folding is applied to the typed text as well as to the titles, so it works in both
    // directions.
    QTest::newRow("accents typed find plain letters") << QString::fromUtf8("ÉTÉ") << 0 << ete;
    // "etex" matches no file. Taking the x away must bring hidden rows back, which narrowing the
    // shown rows alone could not do.
    QTest::newRow("backspace widens again") << "etex" << 1 << ete;
    QTest::newRow("cyrillic any case") << QString::fromUtf8("тАнГо") << 0
                                       << QStringList{"Sub", QString::fromUtf8("ТАНГО"), "Jive  [Танго Band]"};
    // The ligature œ is not split into "oe", so this spelling does not find "Chœur" and only the
    // folder stays; the next row finds it with the ligature typed.
    QTest::newRow("the artist folded too") << "choeur" << 0 << QStringList{"Sub"};
    QTest::newRow("the artist with its accents") << QString::fromUtf8("chœ") << 0
                                                 << QStringList{"Sub", QString::fromUtf8("Fête  [Chœur]")};
}

// Each keystroke redraws: the rows after every one are those a fresh filter gives, and
// no row is left selected.
void TestTrackList::search_field_folds_accents() {
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QStringList, titles);
    AppUnderTest a;
    a->playlist = {folder("Sub"), file(QString::fromUtf8("Été")), file("ete"), file("eta"),
                   file(QString::fromUtf8("Fête"), QString::fromUtf8("Chœur")), file(QString::fromUtf8("ТАНГО")),
                   file("Jive", QString::fromUtf8("Танго Band"))};
    a->_refresh_tree();
    // Compares the application's model, redrawn many times, with a new model filtered once over
    // the same playlist. A leftover from an earlier keystroke would show up as a difference.
    const auto same_as_fresh = [&] {
        TrackListModel fresh(&a->playlist, nullptr);
        ListFilter f;
        f.search = a->_search_var->text();
        fresh.refresh(f);
        QCOMPARE(shown(*a->tree_model), shown(fresh));
        QCOMPARE(a->tree_model->shown_files(), fresh.shown_files());
        QCOMPARE(a->lbl_count->text(), QString::number(fresh.shown_files()) + QStringLiteral(" piste(s)"));
    };
    for (QChar c : typed) {
        // Select a row before the key press, so that the check for no selection afterwards has
        // something to clear.
        select_row(*a, 1);
        // A key press carrying the character, as a keyboard layout with accents sends it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent() delivers the press before it returns, so the list can be checked straight
        // away without running an event loop.
        QApplication::sendEvent(a->_search_var, &press);
        same_as_fresh();
        QCOMPARE(a->_selected_idx(), -1);
    }
    for (int i = 0; i < backspaces; ++i) {
        QTest::keyClick(a->_search_var, Qt::Key_Backspace);
        same_as_fresh();
    }
    QCOMPARE(shown(*a->tree_model), titles);
}

// Selecting a file row fills the card and reports the playlist index once. It does not touch
// current_idx, which stays -1 to the end.
void TestTrackList::select_shows_track_in_card() {
    AppUnderTest a;
    auto t = file("Valse", "Strauss", 200, "Valse Viennoise");
    // The notes are longer than the card shows and end in a character outside the 100 that are
    // kept.
    t->set_text("notes", QString(120, QChar('n')) + QString::fromUtf8("🎵"));
    auto plain = file("Plain");
    a->playlist = {folder("F"), t, plain};
    a->_refresh_tree();
    QList<int> selected;
    a->on_track_selected = [&](int idx) { selected << idx; };
    // A marker text: if it is still there after the folder is selected, the card was not written
    // to.
    a->lbl_track->setText("before");

    select_row(*a, 0);  // a folder row leaves the card alone
    QCOMPARE(a->lbl_track->text(), QStringLiteral("before"));
    QVERIFY(selected.isEmpty());

    // Set after the redraw on purpose: the card has to read the entry itself and not the cells
    // drawn earlier.
    t->set_text("bpm", "58");
    select_row(*a, 1);
    QCOMPARE(a->lbl_track->text(), QStringLiteral("Valse"));
    QCOMPARE(a->lbl_artist_np->text(), QStringLiteral("Strauss"));
    QCOMPARE(a->lbl_cat_np->text(), QStringLiteral("Valse Viennoise"));
    QCOMPARE(a->lbl_bpm_np->text(), QStringLiteral("♩ 58 BPM"));
    // Of the 120 letters the first 100 are shown, with no ellipsis, unlike the cut texts in the
    // list.
    QCOMPARE(a->lbl_notes->text(), QString(100, QChar('n')));
    QCOMPARE(selected, QList<int>{1});

    select_row(*a, 2);
    QCOMPARE(a->lbl_track->text(), QStringLiteral("Plain"));
    // With no BPM the label is emptied, so neither the previous track's value nor a bare unit is
    // left standing.
    QCOMPARE(a->lbl_bpm_np->text(), QString());
    QCOMPARE(a->lbl_notes->text(), QString());
    QCOMPARE(a->current_idx, -1);  // selecting is not making current

    // After a redraw no row is selected.
    a->_refresh_tree();
    QCOMPARE(a->_selected_idx(), -1);
}

// A double click plays and Return loads, both by handing the index to a callback; on a folder row
// both would enter it instead. The folder is a real one on disk, because entering it reads its
// files.
void TestTrackList::double_click_and_return() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("Sub");
    QVERIFY(dj::test::touch_file(dir.path() + "/Sub/inner.mp3"));
    AppUnderTest a;
    QList<int> played, loaded;
    // The list hands the row to the transport, which makes it current only if it takes it.
    a->on_play_row = [&](int idx) {
        // Checked inside the callback, at the moment of the call: the list must not have made the
        // row current beforehand.
        QCOMPARE(a->current_idx, -1);
        played << idx;
    };
    a->on_load_row = [&](int idx) {
        QCOMPARE(a->current_idx, -1);
        loaded << idx;
    };
    a->playlist = {TrackEntry::make_folder(dir.path() + "/Sub", "Sub"), file("a"), file("b")};
    a->_refresh_tree();

    // Called directly, since without a selection there is no row to send the view's signal for.
    a->_on_tree_double();  // no selection: nothing
    QTest::keyClick(a->tree, Qt::Key_Return);
    QVERIFY(played.isEmpty() && loaded.isEmpty());

    select_row(*a, 2);
    // QTest's synthetic double click does not reach item views in this Qt; the view's own signal does.
    emit a->tree->doubleClicked(row_index(*a, 2));
    QCOMPARE(played, QList<int>{2});
    select_row(*a, 1);
    QTest::keyClick(a->tree, Qt::Key_Return);
    QCOMPARE(loaded, QList<int>{1});
    QCOMPARE(a->current_idx, -1);

    // A folder row is entered, by either.
    select_row(*a, 0);
    QTest::keyClick(a->tree, Qt::Key_Return);
    // The listing has to be finished before the folder and playlist are read below.
    QVERIFY(test::listing_done(*a));
    QCOMPARE(a->current_folder.value_or(""), dir.path() + "/Sub");
    QCOMPARE(int(a->playlist.size()), 1);
    QCOMPARE(a->playlist[0]->name(), QStringLiteral("inner"));
    // Still the one play and one load from before, so entering the folder did not reach the
    // transport.
    QCOMPARE(played.size() + loaded.size(), 2);
    // Entering a folder does not change the folder the configuration remembers.
    QCOMPARE(cfg_str(a->cfg, "last_folder"), QString());
}

// Each row retitles one entry while entry 40 is selected. rows_change is how many shown rows that
// adds or takes away, and kept says whether entry 40 is still shown afterwards.
void TestTrackList::tag_redraw_keeps_selection_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("retitled");  // the entry whose tags arrive with a new title
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("rows_change");
    QTest::addColumn<bool>("kept");
    // Entries 0 to 59 are "track NN" in Rumba, but 3 and 50 are "intro NN" in Samba; the DJ
    // has selected entry 40.
    QTest::newRow("no filter") << "" << "" << 5 << "Jive Five" << 0 << true;
    QTest::newRow("no filter, the selected row itself") << "" << "" << 40 << "New title" << 0 << true;
    // The arriving tags carry no category, so a category filter shows the same rows before and
    // after.
    QTest::newRow("category filter") << "" << "Rumba" << 5 << "Jive Five" << 0 << true;
    QTest::newRow("search, rows unchanged") << "track" << "" << 5 << "track five" << 0 << true;
    // Entry 3 is "intro 03" and hidden by this search. As "Track Three" it appears above the
    // selected row, which moves down by one.
    QTest::newRow("search, a title joins above") << "track" << "" << 3 << "Track Three" << 1 << true;
    QTest::newRow("search, a title leaves above") << "track" << "" << 5 << "Jive" << -1 << true;
    QTest::newRow("search, a title joins below") << "track" << "" << 50 << "TRACK fifty" << 1 << true;
    QTest::newRow("search, the selected title leaves") << "track" << "" << 40 << "Jive" << -1 << false;
}

void TestTrackList::tag_redraw_keeps_selection() {
    QFETCH(QString, search);
    QFETCH(QString, category);
    QFETCH(int, retitled);
    QFETCH(QString, title);
    QFETCH(int, rows_change);
    QFETCH(bool, kept);
    AppUnderTest a;
    // Sixty rows make the list long enough to scroll. Numbers are padded to two digits, so entry 5
    // is "track 05".
    for (int i = 0; i < 60; ++i) {
        const bool intro = i == 3 || i == 50;
        a->playlist.push_back(file(QStringLiteral("%1 %2").arg(intro ? "intro" : "track").arg(i, 2, 10, QLatin1Char('0')),
                                   {}, 60, intro ? "Samba" : "Rumba"));
    }
    a->_search_var->setText(search);
    if (!category.isEmpty()) a->_cat_filter->setCurrentText(category);
    a->_refresh_tree();
    a->show();
    // Row positions, scrolling and mouse clicks below need a window that has been laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
    const int rows_before = a->tree_model->rowCount();
    // With entry 3 hidden by the search or the category, entry 40 is in row 39, so its row has to
    // be looked up.
    const QModelIndex picked = row_index(*a, a->tree_model->row_of(40));
    // Centred, so that the view has room to scroll either way when a row above comes or goes.
    a->tree->scrollTo(picked, QAbstractItemView::PositionAtCenter);
    // A real click rather than select_row(), because it also sets the current index, which is
    // checked after the redraw.
    QTest::mouseClick(a->tree->viewport(), Qt::LeftButton, {}, a->tree->visualRect(picked).center());
    QCOMPARE(a->_selected_idx(), 40);
    const int scroll_before = a->tree->verticalScrollBar()->value();
    // If the list were still at the top, keeping the scroll position would prove little.
    QVERIFY(scroll_before > 0);
    const int top_before = a->tree->visualRect(picked).top();

    // What the tag worker hands over, applied as the worker's results are.
    const TrackPtr entry = a->playlist[size_t(retitled)];
    // The entry is changed first and the list told afterwards, since the redraw reads the new
    // texts from the entry.
    entry->apply_tags(TrackTags{title, QStringLiteral("Band"), 61.0, QStringLiteral("120")});
    a->_refresh_tags({entry});

    QCOMPARE(a->tree_model->rowCount(), rows_before + rows_change);
    // Gives -1 when the new title no longer matches the search, and then there is no cell to
    // check.
    const int row = a->tree_model->row_of(retitled);
    if (row >= 0) QCOMPARE(a->tree_model->cell(row, TrackListModel::ColName), title + QStringLiteral("  [Band]"));
    QCOMPARE(a->lbl_count->text(), QString::number(rows_before + rows_change) + QStringLiteral(" piste(s)"));

    QList<int> played, loaded;
    a->on_play_row = [&](int idx) { played << idx; };
    a->on_load_row = [&](int idx) { loaded << idx; };
    if (!kept) {
        // The row the DJ picked is no longer shown: nothing is selected and nothing acts.
        QCOMPARE(a->_selected_idx(), -1);
        a->_on_tree_double();
        QTest::keyClick(a->tree, Qt::Key_Return);
        QVERIFY(!open_menu(*a));
        QVERIFY(played.isEmpty() && loaded.isEmpty());
        return;
    }
    QCOMPARE(a->_selected_idx(), 40);
    const QModelIndex now = row_index(*a, a->tree_model->row_of(40));
    QCOMPARE(a->tree->currentIndex().row(), now.row());
    // Only with the same number of rows can the scroll value stay the same. When rows come or go
    // above, it has to shift to hold the picked row in place.
    if (rows_change == 0) QCOMPARE(a->tree->verticalScrollBar()->value(), scroll_before);
    // The picked row stays under the pointer, also when rows above it came or went.
    QCOMPARE(a->tree->visualRect(now).top(), top_before);

    // Double click, Return and the menu must all act on entry 40, although its row may have moved.
    // The double click and the menu entry both play, hence 40 twice below.
    a->_on_tree_double();
    QTest::keyClick(a->tree, Qt::Key_Return);
    QMenu *menu = open_menu(*a);
    QVERIFY(menu);
    menu_action(menu, "▶  Lire")->trigger();
    menu->close();
    QCOMPARE(played, QList<int>({40, 40}));
    QCOMPARE(loaded, QList<int>{40});

    // Every other redraw still leaves no row selected.
    select_row(*a, now.row());
    a->_refresh_tree();
    QCOMPARE(a->_selected_idx(), -1);
}

// Walks through the menu on one playlist that changes as it goes, so each step depends on the
// order left by the one before.
void TestTrackList::menu_entries_and_actions() {
    AppUnderTest a;
    a->playlist = {folder("F"), file("a"), file("b"), file("c")};
    a->current_idx = 2;
    a->_refresh_tree();

    QVERIFY(!open_menu(*a));  // nothing selected
    select_row(*a, 0);
    QVERIFY(!open_menu(*a));  // a folder row

    select_row(*a, 2);
    QMenu *menu = open_menu(*a);
    QVERIFY(menu);
    QStringList entries;
    // Separators have no text of their own, so they are written as "|" to check the grouping as
    // well as the entries.
    for (QAction *act : menu->actions()) entries << (act->isSeparator() ? QStringLiteral("|") : act->text());
    QCOMPARE(entries, QStringList({"▶  Lire", "⬆  Charger sans lire", "|", "📝  Notes / Catégorie",
                                   "🕺  Assigner danseur/groupe", "|", "⬆  Monter", "⬇  Descendre", "|",
                                   "📂  Ouvrir le dossier", "🗑  Retirer de la liste", "|",
                                   "🔎  Contrôle avant l'événement…"}));
    for (QAction *act : menu->actions()) QVERIFY(act->isEnabled());

    QList<int> notes, dancer, played;
    a->on_edit_notes = [&](int i) { notes << i; };
    a->on_set_dancer = [&](int i) { dancer << i; };
    a->on_play_row = [&](int i) { played << i; };
    menu_action(menu, "📝  Notes / Catégorie")->trigger();
    menu_action(menu, "🕺  Assigner danseur/groupe")->trigger();
    // The callbacks get the playlist index of the selected row.
    QCOMPARE(notes, QList<int>{2});
    QCOMPARE(dancer, QList<int>{2});

    // Move up: the current track moves with its row, the list is redrawn without selection,
    // and a second right click opens no menu until a row is selected again.
    a->_setlist_dirty = false;
    // "b" goes from index 2 to 1, and because it is the current track, current_idx goes from 2 to
    // 1 with it.
    menu_action(menu, "⬆  Monter")->trigger();
    QCOMPARE(a->playlist[1]->name(), QStringLiteral("b"));
    QCOMPARE(a->current_idx, 1);
    QVERIFY(a->_setlist_dirty);
    QCOMPARE(a->_selected_idx(), -1);
    menu->close();
    QVERIFY(!open_menu(*a));

    // An action of a menu opened before the list changed under it does nothing.
    select_row(*a, 3);
    // The order is now F, b, a, c, so this menu is for "c" at index 3.
    menu = open_menu(*a);
    QVERIFY(menu);
    // Removing the folder leaves b, a, c, where index 3 no longer exists, while the open menu was
    // made for the old list.
    a->_remove_track(0);
    menu_action(menu, "▶  Lire")->trigger();
    QVERIFY(played.isEmpty());

    select_row(*a, 2);  // "c", index 2 now
    menu = open_menu(*a);
    menu_action(menu, "🗑  Retirer de la liste")->trigger();
    // "c" is gone and b, a are left, so the last entry is "a".
    QCOMPARE(int(a->playlist.size()), 2);
    QCOMPARE(a->playlist.back()->name(), QStringLiteral("a"));
}

// A right click opens the menu for the row already selected and does not select the row under the
// pointer.
void TestTrackList::right_click_keeps_selection() {
    AppUnderTest a;
    a->playlist = {file("a"), file("b"), file("c")};
    a->_refresh_tree();
    a->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));
    select_row(*a, 0);
    // The position of row 2 is known only once the window is shown, which is why the test waits
    // for it above.
    const QPoint on_c = a->tree->visualRect(row_index(*a, 2)).center();
    QTest::mouseClick(a->tree->viewport(), Qt::RightButton, {}, on_c);
    QCOMPARE(a->_selected_idx(), 0);
    QMenu *menu = qobject_cast<QMenu *>(a->_tree_menu.data());
    QVERIFY(menu);
    a->_setlist_dirty = false;
    menu_action(menu, "⬇  Descendre")->trigger();  // acts on the selected row, not the clicked one
    // "a" was selected and moves from index 0 to 1, giving b, a, c; had the click on "c" counted,
    // "a" would still be first.
    QCOMPARE(a->playlist[1]->name(), QStringLiteral("a"));
    menu->close();
    // Moving the last row down changes nothing and leaves the modified flag alone.
    a->_setlist_dirty = false;
    // Both calls would leave the list, down from the last index 2 and up from index 0, so neither
    // counts as a change.
    a->_move_track(2, +1);
    a->_move_track(0, -1);
    QVERIFY(!a->_setlist_dirty);
}

void TestTrackList::delete_key_removes_selected() {
    AppUnderTest a;
    a->playlist = {folder("F"), file("a")};
    a->_refresh_tree();
    QTest::keyClick(a->tree, Qt::Key_Delete);  // nothing selected
    QCOMPARE(int(a->playlist.size()), 2);
    select_row(*a, 0);  // folder rows too
    QTest::keyClick(a->tree, Qt::Key_Delete);
    QCOMPARE(int(a->playlist.size()), 1);
    QCOMPARE(a->playlist[0]->name(), QStringLiteral("a"));
}

// Checks that the program gets the containing folder as exactly one argument, unchanged by any
// shell.
void TestTrackList::open_in_explorer_runs_file_manager() {
#if defined(Q_OS_LINUX)
    // A stand-in file manager on PATH records the arguments it was given.
    QTemporaryDir bin;
    const QString log = bin.filePath("args.txt");
    QFile script(bin.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes the number of arguments and then one argument per line. It writes to a
    // temporary name and renames it, so the log exists only once it is complete and the wait below
    // cannot read half of it.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                     .arg(log)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray old_path = qgetenv("PATH");
    // Put in front of the old PATH, so this script is found before any installed xdg-open, while
    // the tools it calls, such as mv, are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + old_path);

    AppUnderTest a;
    // Quotes, spaces, a semicolon and $(...) would be split or run if the path passed through a
    // shell command line.
    const QString folder_path = QStringLiteral("/tmp/it's a \"dir\"; $(echo no)");
    a->_open_in_explorer(folder_path + "/song name.mp3");
    // The file manager runs as a separate process, so the log appears some time after the call
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // "1" is the argument count, followed by the folder without the song's file name.
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("1\n") + folder_path + "\n");
    // PATH belongs to the whole process, so it is put back for later tests.
    qputenv("PATH", old_path);
#else
    QSKIP("the file manager is a program on Linux only");
#endif
}

// One row per name from the shared list, kept as raw bytes because QString cannot hold every byte
// sequence a Linux file name may have.
void TestTrackList::open_in_explorer_names_the_folder_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &c : test::awkward_names()) QTest::newRow(c.tag) << c.bytes;
}

// The file manager is given the folder itself, or, for a name no argument text can
// carry, its file URL; either way it names the very folder.
void TestTrackList::open_in_explorer_names_the_folder() {
#if defined(Q_OS_LINUX)
    QFETCH(QByteArray, bytes);
    test::ByteNamedDir bin;
    QVERIFY(bin.valid());
    DJ_NEED_BYTE_NAMES(bin);
    // The same bytes go into the folder's name and into the file's name below, so both parts of
    // the path are awkward.
    const QByteArray folder = bin.native(bytes + " dir");
    QVERIFY(test::make_native_dir(folder));
    const QString log = bin.path() + "/arg.txt";
    // Writes the first argument with no newline after it, so the log holds exactly the bytes that
    // were passed.
    QVERIFY(test::write_native_file(bin.native("xdg-open"),
                                    QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                                        .arg(log)
                                        .toUtf8()));
    QVERIFY(::chmod(bin.native("xdg-open").constData(), 0755) == 0);
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", bin.native() + ":" + old_path);

    AppUnderTest a;
    // The path goes through path_from_native(), the form the program keeps in an entry, so the
    // test covers the way back to bytes too.
    a->playlist = {TrackEntry::make_file(path_from_native(folder + "/" + bytes + ".mp3"), "x")};
    a->_open_in_explorer(a->playlist[0]->path());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
    qputenv("PATH", old_path);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray arg = f.readAll();
    // A file URL is decoded to a path and then to native bytes; a plain argument is already in
    // that form. After this both can be compared byte for byte with the folder that was made.
    const QByteArray named = arg.startsWith("file://") ? path_to_native(path_from_url(QUrl::fromEncoded(arg))) : arg;
    QCOMPARE(named, folder);
#else
    QSKIP("the file manager is a program on Linux only");
#endif
}

// The test class is declared in this source file and not in a header, so the generated .moc file
// has to be included here, after the class.
DJ_TEST_MAIN(TestTrackList)
#include "test_track_list.moc"
