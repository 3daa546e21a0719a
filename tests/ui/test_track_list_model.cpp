/*
 * Tests that a TrackListModel changed step by step shows the same rows as one filtered from
 * scratch. Each test builds a playlist with sample(), hands the model its address and drives it
 * through refresh(), entries_changed(), refilter() or append_entries(); shown() flattens the
 * result and full() supplies the reference from a new model. Spies and a QItemSelectionModel also
 * check how a change is reported: as row ranges, a layout change or a reset. The playlist is
 * edited first and the model told afterwards, because the model reads the entries through that
 * pointer.
 */
#include "support/test_env.h"

#include "ui/track_list_model.h"

#include <QItemSelectionModel>
#include <QSignalSpy>

using namespace dj;

namespace {

TrackPtr file(const QString &name, const QString &artist = {}, double dur = 60, const QString &cat = {}) {
    auto e = TrackEntry::make_file(QStringLiteral("/music/") + name + QStringLiteral(".mp3"), name);
    e->set_text("artist", artist);
    e->set_duration(dur);
    e->set_text("category", cat);
    return e;
}

TrackPtr folder(const QString &name) { return TrackEntry::make_folder(QStringLiteral("/music/") + name, name); }

// A playlist with accents, other scripts, cases and categories, and folders among the files.
Playlist sample() {
    // The tests address these entries by position, so inserting or reordering shifts their indices
    // and expected counts. Folders sit at 0 and 6, and the decomposed title is 11. Searching "ete"
    // shows seven rows: both folders and entries 1, 2, 3, 9 and 11.
    return {folder("Sub"),
            file(QString::fromUtf8("Été indien"), "Joe Dassin", 241, "Rumba"),
            file("ete sans accent", {}, 100, "Samba"),
            file(QString::fromUtf8("ÉTÉ MAJUSCULE"), "Band", 90, "Rumba"),
            file("Jive Time", {}, 150, "Jive"),
            file("Cha", "JIVE BUNNY", 120, "Cha-Cha-Cha"),
            folder("Second"),
            file(QString::fromUtf8("ТАНГО ночи"), QString::fromUtf8("Оркестр"), 180, "Tango"),
            file(QString::fromUtf8("Танго"), "Orchestra", 170, "Tango"),
            file(QString::fromUtf8("Fête au village"), QString::fromUtf8("Chœur"), 200, "Rumba"),
            file("Waltz", "Orchestre de Paris", 210, "Valse Lente"),
            file(QString::fromUtf8("Re\u0301te\u0301"), {}, 80, "Rumba")};  // decomposed accents
}

// What a model shows, row by row: entry index, number, title cell; then files and total.
QStringList shown(const TrackListModel &m) {
    QStringList out;
    // The last two placeholders are filled by one arg() call with two strings, so a percent sign
    // and digit inside a cell text are not taken for another placeholder.
    for (int r = 0; r < m.rowCount(); ++r)
        out << QStringLiteral("%1:%2:%3").arg(m.entry_index(r)).arg(m.cell(r, TrackListModel::ColIdx),
                                                                    m.cell(r, TrackListModel::ColName));
    // The closing line catches a stale file count or duration sum even when the rows themselves
    // are equal.
    out << QStringLiteral("files %1, total %2").arg(m.shown_files()).arg(m.total_seconds());
    return out;
}

// The same filter applied once to a model that never saw another.
QStringList full(const Playlist &pl, const ListFilter &f) {
    // A new model has no earlier rows to narrow or reuse, so its result depends only on the
    // playlist and the filter.
    TrackListModel fresh(&pl, nullptr);
    fresh.refresh(f);
    return shown(fresh);
}

QStringList titles(const TrackListModel &m) {
    QStringList out;
    // Reads through data(), the way a view does, so an entry with an artist gives "title
    // [artist]" with two spaces.
    for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, TrackListModel::ColName).data().toString();
    return out;
}

}  // namespace

class TestTrackListModel : public QObject {
    Q_OBJECT
private slots:
    void search_steps_match_a_full_filter_data();
    void search_steps_match_a_full_filter();
    void few_changes_are_reported_as_row_ranges_data();
    void few_changes_are_reported_as_row_ranges();
    void a_held_row_that_goes_resets_instead();
    void tag_results_match_a_full_filter_data();
    void tag_results_match_a_full_filter();
    void append_entries_matches_a_full_refresh_data();
    void append_entries_matches_a_full_refresh();
};

void TestTrackListModel::search_steps_match_a_full_filter_data() {
    QTest::addColumn<QString>("category");
    // Texts typed one after the other; "!N=title" retitles entry N between two of them,
    // as the tag worker does.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("last_titles");  // shown after the last step
    const QString sub = "Sub", second = "Second";
    QTest::newRow("typed letter by letter, accents folded")
        << "" << QStringList{"e", "et", "ete"}
        << QStringList{sub, QString::fromUtf8("Été indien  [Joe Dassin]"), "ete sans accent",
                       QString::fromUtf8("ÉTÉ MAJUSCULE  [Band]"), second, QString::fromUtf8("Fête au village  [Chœur]"),
                       QString::fromUtf8("Re\u0301te\u0301")};
    // The trailing space counts: "Été " drops entry 11, which ends right after "ete", but keeps
    // "Fête au village", where a space follows.
    QTest::newRow("accents typed find plain letters")
        << "" << QStringList{QString::fromUtf8("É"), QString::fromUtf8("Ét"), QString::fromUtf8("Été"),
                             QString::fromUtf8("Été ")}
        << QStringList{sub, QString::fromUtf8("Été indien  [Joe Dassin]"), "ete sans accent",
                       QString::fromUtf8("ÉTÉ MAJUSCULE  [Band]"), second, QString::fromUtf8("Fête au village  [Chœur]")};
    // Ends on an empty search, where the whole playlist shows; the empty title list stands for
    // that.
    QTest::newRow("backspace widens")
        << "" << QStringList{"ete s", "ete ", "ete", "et", "e", ""} << QStringList{};
    QTest::newRow("replaced text") << "" << QStringList{"jive", QString::fromUtf8("танго"), "orch"}
                                   << QStringList{sub, second, QString::fromUtf8("Танго  [Orchestra]"),
                                                  "Waltz  [Orchestre de Paris]"};
    QTest::newRow("cyrillic in any case")
        << "" << QStringList{QString::fromUtf8("т"), QString::fromUtf8("ТА"), QString::fromUtf8("тАн"),
                             QString::fromUtf8("танго")}
        << QStringList{sub, second, QString::fromUtf8("ТАНГО ночи  [Оркестр]"),
                       QString::fromUtf8("Танго  [Orchestra]")};
    QTest::newRow("artist only") << "" << QStringList{"bun", "bunny"}
                                 << QStringList{sub, "Cha  [JIVE BUNNY]", second};
    // "jive" does not contain "jve", so its matches cannot be picked from the rows left by "jve",
    // which are just the two folders.
    QTest::newRow("text typed in the middle") << "" << QStringList{"jve", "jive"}
                                              << QStringList{sub, "Jive Time", "Cha  [JIVE BUNNY]", second};
    QTest::newRow("category with a text that extends")
        << "Rumba" << QStringList{"", "e", "et", "ete", "et"}
        << QStringList{sub, QString::fromUtf8("Été indien  [Joe Dassin]"), QString::fromUtf8("ÉTÉ MAJUSCULE  [Band]"),
                       second, QString::fromUtf8("Fête au village  [Chœur]"), QString::fromUtf8("Re\u0301te\u0301")};
    // Entry 7 is not shown for "et" when it becomes "Fetes", yet "ete" must find it, so narrowing
    // only the rows already shown would miss it. "Etude" goes with "ete" and comes back with the
    // final "et".
    QTest::newRow("a title written between two keystrokes")
        << "" << QStringList{"e", "!4=Etude", "et", "!1=Hiver", "!7=Fetes", "ete", "et"}
        << QStringList{sub, "ete sans accent", QString::fromUtf8("ÉTÉ MAJUSCULE  [Band]"), "Etude", second,
                       "Fetes", QString::fromUtf8("Fête au village  [Chœur]"),
                       QString::fromUtf8("Re\u0301te\u0301")};
    QTest::newRow("no match keeps folders") << "" << QStringList{"z", "zz"} << QStringList{sub, second};
}

void TestTrackListModel::search_steps_match_a_full_filter() {
    QFETCH(QString, category);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, last_titles);
    Playlist pl = sample();
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.category = category;
    m.refresh(f);
    for (const QString &step : steps) {
        if (step.startsWith('!')) {
            // For "!4=Etude" the equals sign is at 2, so mid(1, 1) gives entry 4 and mid(3) the
            // title.
            const int at = step.indexOf('=');
            const TrackPtr &e = pl[size_t(step.mid(1, at - 1).toInt())];
            // The duration is passed back unchanged, and the model is not told; the next refresh()
            // has to notice the new title by itself.
            e->apply_tags(TrackTags{step.mid(at + 1), {}, e->duration(), {}});
            continue;
        }
        f.search = step;
        m.refresh(f);
        QCOMPARE(shown(m), full(pl, f));
    }
    // An empty list means that all entries must show, so a case expecting no rows cannot be
    // written this way.
    if (!last_titles.isEmpty()) QCOMPARE(titles(m), last_titles);
    else QCOMPARE(m.rowCount(), int(pl.size()));
}

void TestTrackListModel::few_changes_are_reported_as_row_ranges_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("removed");   // rows removed, -1 for a reset
    QTest::addColumn<int>("inserted");  // rows inserted
    // Only entry 11 goes, since nothing follows "ete" in its title.
    QTest::newRow("one row goes") << "ete" << "ete " << 1 << 0;
    QTest::newRow("rows come back") << "ete " << "ete" << 0 << 1;
    // Entries 1, 2, 3, 9 and 11 go, 7 and 8 come, and the two folders stay in place.
    QTest::newRow("rows go and come") << "ete" << QString::fromUtf8("танго") << 5 << 2;
    // Accents and case are folded, so both texts select the same entries and no row may be
    // reported.
    QTest::newRow("the same rows") << "ete" << QString::fromUtf8("ÉTE") << 0 << 0;
}

// Rows that come and go are reported as such, so the view keeps everything else; the
// rows end up as a full filter gives them.
void TestTrackListModel::few_changes_are_reported_as_row_ranges() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    Playlist pl = sample();
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.search = from;
    m.refresh(f);
    // Attached after the first refresh(), so that only the change from one search to the other is
    // counted.
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    int gone = 0, come = 0;
    // Both ends of a reported range are included, hence the + 1; adding up allows the model to
    // report several separate ranges.
    connect(&m, &QAbstractItemModel::rowsRemoved, this, [&](const QModelIndex &, int a, int b) { gone += b - a + 1; });
    connect(&m, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int a, int b) { come += b - a + 1; });
    f.search = to;
    m.refresh(f);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(gone, removed);
    QCOMPARE(come, inserted);
    QCOMPARE(shown(m), full(pl, f));
}

void TestTrackListModel::a_held_row_that_goes_resets_instead() {
    // A tree view would make the row after a removed current row current and select it.
    Playlist pl = sample();
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.search = "ete";
    m.refresh(f);
    QItemSelectionModel sel(&m);
    // Entry 11 is the last of the seven rows, row 6, and the only one the next search removes.
    sel.setCurrentIndex(m.index(m.row_of(11), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    f.search = "ete ";  // "Rétété" goes
    m.refresh(f);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(shown(m), full(pl, f));

    // Rows going in many places at once are one reset.
    f.search.clear();
    m.refresh(f);
    // The new entries alternate, so "last" keeps every second one of them and the rows to remove
    // fall into about a hundred separate runs.
    for (int i = 0; i < 100; ++i) {
        pl.push_back(file(QStringLiteral("n%1").arg(i)));
        pl.push_back(file(QStringLiteral("last %1").arg(i)));
    }
    m.refresh(f);
    // The earlier reset also cleared the current index, so no held row is behind the reset counted
    // next.
    resets.clear();
    removed.clear();
    f.search = "last";
    m.refresh(f);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(shown(m), full(pl, f));
}

void TestTrackListModel::tag_results_match_a_full_filter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QList<int>>("retitled");  // entries whose tags arrive, each titled "<title> N"
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("selected");         // the entry the view holds
    QTest::addColumn<bool>("in_place");        // handled without a refilter
    QTest::newRow("no search") << "" << "" << QList<int>{1, 4} << "Anything" << 4 << true;
    // Entry 1 stays, while 4 and 8 join above the held entry 9, which moves from row 5 to row 7.
    QTest::newRow("rows leave and join") << "ete" << "" << QList<int>{1, 4, 8} << "Fete" << 9 << true;
    QTest::newRow("accents in the new titles") << "ete" << "" << QList<int>{4, 5} << QString::fromUtf8("ÉTÉ") << 1
                                               << true;
    // All three retitled entries leave, and the held entry 3 moves up from row 2 to row 1.
    QTest::newRow("with a category") << "ete" << "Rumba" << QList<int>{1, 9, 11} << "Jive" << 3 << true;
    QTest::newRow("an entry twice") << "ete" << "" << QList<int>{4, 4} << "fete" << 1 << true;
    // Removing the current row would let a view pick another one, so here entries_changed() must
    // decline and leave the work to refilter().
    QTest::newRow("the held row leaves") << "ete" << "" << QList<int>{1} << "Hiver" << 1 << false;
}

void TestTrackListModel::tag_results_match_a_full_filter() {
    QFETCH(QString, search);
    QFETCH(QString, category);
    QFETCH(QList<int>, retitled);
    QFETCH(QString, title);
    QFETCH(int, selected);
    QFETCH(bool, in_place);
    Playlist pl = sample();
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.search = search;
    f.category = category;
    m.refresh(f);
    QItemSelectionModel sel(&m);
    sel.setCurrentIndex(m.index(m.row_of(selected), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::vector<TrackPtr> changed;
    for (int i : retitled) {
        const TrackPtr &e = pl[size_t(i)];
        // The number keeps titles apart, and the extra second makes the total change too. An entry
        // listed twice gets two seconds in all and stands twice in the list passed on.
        e->apply_tags(TrackTags{QStringLiteral("%1 %2").arg(title).arg(i), {}, e->duration().value_or(0) + 1, {}});
        changed.push_back(e);
    }
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&m, &QAbstractItemModel::layoutChanged);
    QList<int> before;
    for (int r = 0; r < m.rowCount(); ++r) before << m.entry_index(r);
    // The tags are already applied at this point; the return value tells whether the rows now
    // match or the caller still has to refilter.
    QCOMPARE(m.entries_changed(changed, f), in_place);
    if (!in_place) {
        QList<int> after;  // refused: nothing changed yet
        for (int r = 0; r < m.rowCount(); ++r) after << m.entry_index(r);
        QCOMPARE(after, before);
        m.refilter(f);
    }
    QCOMPARE(resets.count(), 0);
    // refilter() must announce itself as one layout change and not as a reset, which would drop
    // the selection.
    QCOMPARE(layouts.count(), in_place ? 0 : 1);
    QCOMPARE(shown(m), full(pl, f));
    // The held row follows its entry, or goes with it.
    const int now = m.row_of(selected);
    // For an entry no longer shown, row_of() must give -1, which is also the row of an invalid
    // current index.
    QCOMPARE(sel.currentIndex().row(), now);
    QCOMPARE(sel.isRowSelected(now), now >= 0);
}

void TestTrackListModel::append_entries_matches_a_full_refresh_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("search_after");  // the filter given with the new entries
    QTest::newRow("no filter") << "" << "" << "";
    QTest::newRow("search with accents") << "ete" << "" << "ete";
    QTest::newRow("category") << "" << "Rumba" << "";
    QTest::newRow("search and category") << "et" << "Rumba" << "et";
    // Folders pass whatever the search is, so the new ones still add rows here.
    QTest::newRow("nothing new passes") << "zzz" << "" << "zzz";
    QTest::newRow("another search meanwhile") << "ete" << "" << "tango";
}

void TestTrackListModel::append_entries_matches_a_full_refresh() {
    QFETCH(QString, search);
    QFETCH(QString, category);
    QFETCH(QString, search_after);
    Playlist pl = sample();
    const Playlist more = sample();
    // Keeps entries 0 to 4 for the first filter; the rest arrive from a second sample with entry
    // objects of its own.
    pl.resize(5);
    TrackListModel m(&pl, nullptr);
    ListFilter f;
    f.search = search;
    f.category = category;
    f.current_idx = 1;
    m.refresh(f);
    QItemSelectionModel sel(&m);
    // Selects the last row, the one right above the place where new rows are added.
    if (m.rowCount() > 0) sel.select(m.index(m.rowCount() - 1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int held = m.entry_index(m.rowCount() - 1);
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    // Two slices, the second with entries already seen in the first (shared entries).
    for (size_t slice : {size_t(4), more.size()}) {
        const size_t first = pl.size();
        // The first slice adds entries 5 to 8 of the second sample at the same positions. The
        // second starts at 9 and wraps round, so it ends with 5 to 8 again, and the same objects
        // then stand at 17 to 20 as well.
        for (size_t i = 0; i < slice; ++i) pl.push_back(more[(first + i) % more.size()]);
        f.search = search_after;
        f.current_idx = int(first);  // what else the filter says may change with it
        // Takes the playlist size from before the additions, so the new entries must already be in
        // the playlist when this is called.
        m.append_entries(first, f);
        QCOMPARE(shown(m), full(pl, f));
    }
    if (search_after == search) {
        QCOMPARE(resets.count(), 0);
        // Argument 1 of rowsInserted is the first new row; it must lie below the rows already
        // there, never at the top.
        for (const QList<QVariant> &args : inserted) QCOMPARE(args.at(1).toInt() > 0, true);
        if (held >= 0) QVERIFY(sel.isRowSelected(m.row_of(held)));
    } else {
        // The first slice brings the new search, so the old rows no longer hold; the second has
        // the same search again and need not reset.
        QVERIFY(resets.count() >= 1);
    }
}

DJ_TEST_MAIN(TestTrackListModel)
#include "test_track_list_model.moc"
