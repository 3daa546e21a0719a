/*
 * Checks that a search index keeps up with a playlist that changes under it. The tests build a
 * list in memory, sync the index with it, then write, move, append or drop entries and question
 * the index again. The index holds one slot per playlist row; the search key of a slot may be made
 * later than the slot itself, so text can be matched only once prepare_keys or resync_entries has
 * made the key. The finds helper does that step, while the test of the slices calls the index
 * directly.
 */
#include "support/test_env.h"

#include "core/search_fold.h"
#include "library/search_index.h"

using namespace dj;

namespace {

TrackPtr file(const QString &name, const QString &artist = {}, const QString &cat = {}) {
    auto e = TrackEntry::make_file(QStringLiteral("/m/") + name + QStringLiteral(".mp3"), name);
    e->set_text("artist", artist);
    e->set_text("category", cat);
    return e;
}

// Makes every waiting key before it looks, so a call also changes ix: a test that reads keyed or
// keys_ready must do so without this helper.
bool finds(SearchIndex &ix, size_t i, const QString &typed) {
    ix.prepare_keys(SIZE_MAX);
    return ix.matches(i, search_fold(typed));
}

}  // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT
private slots:
    void matches_title_or_artist_data();
    void matches_title_or_artist();
    void sync_follows_writes_and_moves();
    void entries_and_tail_resync();
    void keys_survive_many_rewrites();
    void keys_are_made_in_slices();
};

void TestSearchIndex::matches_title_or_artist_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");
    QTest::newRow("title") << "ete" << true;
    QTest::newRow("artist") << "orch" << true;
    QTest::newRow("accents typed") << QString::fromUtf8("ÉTÉ") << true;
    // The title ends in "indien" and the artist starts with "Orch", so this would be found if both
    // were searched as one run of text.
    QTest::newRow("not across title and artist") << "indienorch" << false;
    QTest::newRow("not across with a NUL typed") << QString("indien") + QChar(0) + "orch" << false;
    QTest::newRow("the artist brackets are not searched") << "[" << false;
    QTest::newRow("empty finds") << "" << true;
}

void TestSearchIndex::matches_title_or_artist() {
    QFETCH(QString, typed);
    QFETCH(bool, found);
    const Playlist pl{file(QString::fromUtf8("Été indien"), "Orchestra")};
    SearchIndex ix;
    ix.sync(pl);
    QCOMPARE(finds(ix, 0, typed), found);
}

void TestSearchIndex::sync_follows_writes_and_moves() {
    Playlist pl{file("a", {}, "Rumba"), file("b", {}, "Samba"), TrackEntry::make_folder("/m/F", "F"), file("c")};
    SearchIndex ix;
    SearchIndex::Synced s = ix.sync(pl);
    QCOMPARE(s.kept, size_t(0));
    QVERIFY(s.remade);
    QVERIFY(ix[2].folder && !ix[0].folder);
    QCOMPARE(ix[0].category, ix.category_id("Rumba"));
    QVERIFY(ix[1].category != ix[0].category);
    QCOMPARE(ix.category_id("Jive"), SearchIndex::NO_CATEGORY);

    s = ix.sync(pl);  // nothing written, nothing moved
    QCOMPARE(s.kept, pl.size());
    QVERIFY(!s.remade);
    QVERIFY(ix.same_entries(pl));

    // A write through a setter is seen without being named.
    pl[3]->set_text("name", QString::fromUtf8("Fête"));
    pl[1]->set_duration(42.0);
    s = ix.sync(pl);
    QVERIFY(s.remade);
    QCOMPARE(s.kept, pl.size());
    QVERIFY(finds(ix, 3, "fete"));
    QCOMPARE(ix[1].duration, 42.0);
    // A write to the record itself, marked by touch().
    pl[0]->j["artist"] = "Jive Band";
    pl[0]->touch();
    ix.sync(pl);
    QVERIFY(finds(ix, 0, "jive"));

    // Moved entries: the indexes before the first move are kept.
    std::swap(pl[1], pl[3]);
    s = ix.sync(pl);
    // Rows 1 and 3 changed places, so only row 0 lies before the first difference: kept is 1,
    // although row 2 did not move.
    QCOMPARE(s.kept, size_t(1));
    QVERIFY(finds(ix, 1, "fete") && !finds(ix, 3, "fete"));
    QVERIFY(ix.same_entries(pl));
    pl.pop_back();
    QVERIFY(!ix.same_entries(pl));
    s = ix.sync(pl);
    QCOMPARE(ix.size(), size_t(3));
    // All three remaining rows are kept, yet the sync counts as remade because the list became
    // shorter.
    QCOMPARE(s.kept, size_t(3));
    QVERIFY(s.remade);
}

void TestSearchIndex::entries_and_tail_resync() {
    Playlist pl{file("a"), file("b"), file("c")};
    SearchIndex ix;
    ix.sync(pl);
    pl[2]->set_text("name", "zulu");
    pl[0]->set_text("name", "yankee");
    const TrackPtr stranger = file("x");
    const std::vector<int> at = ix.resync_entries({pl[2], stranger, pl[0]});
    // The indexes come in the order of the argument, not of the list, and an entry outside the
    // list gives none.
    QCOMPARE(at, std::vector<int>({2, 0}));
    QVERIFY(finds(ix, 2, "zulu") && finds(ix, 0, "yankee"));

    // Entries appended at the end: only those are read.
    pl.push_back(file("delta"));
    pl.push_back(TrackEntry::make_folder("/m/G", "G"));
    // 3 is the size before the two additions, hence the index of the first new row.
    ix.sync_tail(pl, 3);
    QCOMPARE(ix.size(), size_t(5));
    QVERIFY(ix.same_entries(pl));
    QVERIFY(finds(ix, 3, "delta") && ix[4].folder);
    // The map from entry to index knows the new ones too.
    pl[3]->set_text("name", "echo");
    QCOMPARE(ix.resync_entries({pl[3]}), std::vector<int>{3});
    QVERIFY(finds(ix, 3, "echo"));
}

void TestSearchIndex::keys_survive_many_rewrites() {
    // Rewritten keys are appended and the stale ones dropped now and then: every key stays
    // its entry's own.
    Playlist pl;
    for (int i = 0; i < 300; ++i) pl.push_back(file(QStringLiteral("t%1").arg(i)));
    SearchIndex ix;
    ix.sync(pl);
    for (int round = 0; round < 20; ++round) {
        for (int i = round % 3; i < 300; i += 3) pl[size_t(i)]->set_text("name", QStringLiteral("r%1 n%2 ").arg(round).arg(i));
        ix.sync(pl);
    }
    for (int i = 0; i < 300; ++i) {
        // Entry i is rewritten in the rounds with its own remainder by 3. The last of them is 18
        // for i = 0 (19 - 19 % 3), 19 for i = 1 (19 - 18 % 3) and 17 for i = 2 (19 - 17 % 3).
        const int last_round = 19 - ((19 - i % 3) % 3);
        QVERIFY2(finds(ix, size_t(i), QStringLiteral("r%1 n%2 ").arg(last_round).arg(i)), qPrintable(QString::number(i)));
        QVERIFY(!finds(ix, size_t(i), QStringLiteral("n%1 x").arg(i)));
    }
}

void TestSearchIndex::keys_are_made_in_slices() {
    Playlist pl;
    for (int i = 0; i < 10; ++i) pl.push_back(file(QStringLiteral("t%1").arg(i), QStringLiteral("a%1").arg(i)));
    SearchIndex ix;
    ix.sync(pl);
    QVERIFY(!ix.keys_ready());
    // Ten keys wait and each call makes four at most: 6 are left, then 2. Row 0 is rewritten below
    // and waits again, which makes 3, so the third call finishes.
    QVERIFY(!ix.prepare_keys(4));
    QVERIFY(!ix.prepare_keys(4));
    // A slot written meanwhile waits again; one made at once (a tag result) does not.
    pl[0]->set_text("name", "zero");
    ix.sync(pl);
    pl[1]->set_text("name", "one");
    ix.resync_entries({pl[1]});
    QVERIFY(ix[1].keyed && !ix[0].keyed);
    QVERIFY(ix.prepare_keys(4));
    QVERIFY(ix.keys_ready());
    for (int i = 2; i < 10; ++i) QVERIFY(ix.matches(size_t(i), search_fold(QStringLiteral("a%1").arg(i))));
    QVERIFY(ix.matches(0, u"zero") && ix.matches(1, u"one"));
}

DJ_TEST_MAIN(TestSearchIndex)
#include "test_search_index.moc"
