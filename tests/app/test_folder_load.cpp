#include "support/test_env.h"

#include "support/app_support.h"
#include "support/playlist_fixtures.h"

#include "core/i18n.h"
#include "library/folder_listing.h"
#include "library/meta_loader.h"
#include "library/session.h"
#include "ui/track_list_model.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace dj;
using dj::test::AppUnderTest;
using dj::test::touch_file;
using dj::test::write_wav;

namespace {

QStringList names(const Playlist &pl) {
    QStringList out;
    for (const TrackPtr &e : pl) out << (e->is_folder() ? "D:" : "F:") + e->path();
    return out;
}

// A folder of `files` empty tracks and `folders` sub-folders, named out of listing order.
bool fill_folder(const QString &dir, int files, int folders) {
    for (int i = 0; i < files; ++i)
        if (!touch_file(dir + QStringLiteral("/%1 take.mp3").arg((i * 7919) % (files + 1), 6, 10, QLatin1Char('0'))))
            return false;
    for (int i = 0; i < folders; ++i)
        if (!QDir(dir).mkdir(QStringLiteral("%1 sub").arg(i * 997))) return false;
    return true;
}

using RowList = std::vector<std::tuple<int, QString, QString>>;  // entry index, number, name
RowList rows_of(const DJApp &a) {
    RowList out;
    for (int r = 0; r < a.tree_model->rowCount(); ++r)
        out.emplace_back(a.tree_model->entry_index(r), a.tree_model->cell(r, TrackListModel::ColIdx),
                         a.tree_model->cell(r, TrackListModel::ColName));
    return out;
}

// Turns of the event loop, one at a time, until the first slice of `folder` is in the
// playlist while more is still to come; false when that never happens.
bool until_first_slice(DJApp &a, const QString &folder) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        if (!a.playlist.empty() && a.playlist.front()->path().startsWith(folder + "/"))
            return a._listing_active();
        test::sleep_ms(1);
    }
    return false;
}

int entries_under(const Playlist &pl, const QString &folder) {
    return int(std::count_if(pl.begin(), pl.end(), [&](const TrackPtr &e) { return e->path().startsWith(folder + "/"); }));
}

}  // namespace

class TestFolderLoad : public QObject {
    Q_OBJECT
private slots:
    void arrives_in_slices_data();
    void arrives_in_slices();
    void later_operation_stops_the_listing_data();
    void later_operation_stops_the_listing();
    void refused_load_leaves_the_arriving_one();
    void session_written_once_the_list_is_whole();
    void folder_vanishing_as_it_is_listed();
};

void TestFolderLoad::arrives_in_slices_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::addColumn<QString>("search");
    QTest::newRow("one slice") << 5 << 2 << "";
    QTest::newRow("many slices") << int(LISTING_SLICE) * 3 + 321 << 9 << "";
    QTest::newRow("many slices, search") << int(LISTING_SLICE) * 3 + 321 << 9 << "7";
}

// A listing taken slice by slice ends as the whole listing: the same entries in the same
// order, and the same rows (folders, numbers, the search's choice) as a full redraw gives.
// Between slices the event loop has its turn, so timers run while a large folder arrives.
void TestFolderLoad::arrives_in_slices() {
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(QString, search);
    QTemporaryDir dir;
    QVERIFY(fill_folder(dir.path(), files, folders));
    AppUnderTest a;
    a->_meta_pool->settings.helper_path = dir.filePath("no-helper");  // the rows only
    a->playlist = {TrackEntry::make_file("/x/old.mp3", "old")};
    a->_refresh_tree();
    a->_search_var->setText(search);

    int timer_turns = 0;
    QTimer turns;
    connect(&turns, &QTimer::timeout, this, [&] { ++timer_turns; });
    turns.start(0);
    std::vector<int> turns_at_slice;
    std::vector<int> inserted_at;
    connect(a->tree_model, &QAbstractItemModel::modelReset, this, [&] { turns_at_slice.push_back(timer_turns); });
    connect(a->tree_model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
        turns_at_slice.push_back(timer_turns);
        inserted_at.push_back(first);
        QCOMPARE(last + 1, a->tree_model->rowCount());  // always at the end
    });

    QVERIFY(a->_load_folder(dir.path()));
    QCOMPARE(a->lbl_status->text(), T("listing"));
    QVERIFY(test::listing_done(*a));
    turns.stop();

    const FolderListing want = list_folder(dir.path());
    QCOMPARE(names(a->playlist), names(want.entries));
    QCOMPARE(a->lbl_folder->text(), QStringLiteral("  📂 ") + dir.path());
    QCOMPARE(a->current_idx, -1);
    QVERIFY(a->lbl_status->text() != T("listing"));
    const int slices = int((want.entries.size() + LISTING_SLICE - 1) / LISTING_SLICE);
    if (slices > 1) {
        // One reset for the first slice, then rows added for the others, each after a turn.
        QVERIFY2(int(turns_at_slice.size()) >= slices, qPrintable(QString::number(turns_at_slice.size())));
        for (size_t i = 1; i < turns_at_slice.size(); ++i) QVERIFY(turns_at_slice[i] > turns_at_slice[i - 1]);
    }
    const RowList arrived = rows_of(*a);
    const QString count = a->lbl_count->text(), total = a->lbl_total_dur->text();
    QVERIFY(!arrived.empty());
    a->_refresh_tree();
    QVERIFY(rows_of(*a) == arrived);
    QCOMPARE(a->lbl_count->text(), count);
    QCOMPARE(a->lbl_total_dur->text(), total);
    if (search.isEmpty()) QCOMPARE(int(arrived.size()), files + folders);
    a->_meta_stop_flag->store(true);
    QVERIFY(a->_meta_pool->wait_all(15000));
}

void TestFolderLoad::later_operation_stops_the_listing_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("between_slices");
    for (const char *op : {"folder", "clear", "add files", "setlist"}) {
        QTest::addRow("%s before the first slice", op) << op << false;
        QTest::addRow("%s between slices", op) << op << true;
    }
}

// Another folder, a clear, added files or a setlist while a listing is still coming: the
// listing stops there, and none of its slices lands afterwards.
void TestFolderLoad::later_operation_stops_the_listing() {
    QFETCH(QString, op);
    QFETCH(bool, between_slices);
    QTemporaryDir dir;
    const QString big = dir.filePath("big"), small = dir.filePath("small");
    QVERIFY(QDir().mkpath(big) && QDir().mkpath(small));
    QVERIFY(fill_folder(big, int(LISTING_SLICE) * 5, 3));
    QVERIFY(fill_folder(small, 3, 1));
    const QString added = dir.filePath("added.wav");
    QVERIFY(write_wav(added, 1.0));

    AppUnderTest a;
    a->_meta_pool->settings.helper_path = dir.filePath("no-helper");
    const Playlist old = {TrackEntry::make_file(dir.filePath("old.mp3"), "old")};
    a->playlist = old;
    a->_refresh_tree();
    const QString setlist = dir.filePath("s.djsl");
    if (op == "setlist") {
        QVERIFY(a->_do_save(setlist));
        a->_unbind_setlist();
    }

    QVERIFY(a->_load_folder(big));
    if (between_slices) QVERIFY(until_first_slice(*a, big));
    const int taken = entries_under(a->playlist, big);
    QCOMPARE(taken, between_slices ? int(LISTING_SLICE) : 0);

    Playlist expected;
    if (op == "folder") {
        QVERIFY(a->_load_folder(small));
        expected = list_folder(small).entries;
    } else if (op == "clear") {
        a.dlg->yes_no.enqueue(true);
        a->_clear_playlist();
    } else if (op == "add files") {
        expected = a->playlist;
        a->_add_paths({added});
        expected.push_back(TrackEntry::make_file(added, "added"));
    } else {
        a.dlg->files.enqueue(setlist);
        a->_load_setlist();
        expected = old;
    }
    QVERIFY(test::listing_done(*a));
    QTest::qWait(300);  // a stale slice would have come by now
    QCOMPARE(names(a->playlist), names(expected));
    QCOMPARE(a->tree_model->rowCount(), int(expected.size()));
    QCOMPARE(entries_under(a->playlist, big), op == "add files" ? taken : 0);
    QVERIFY(a->lbl_status->text() != T("listing"));
    a->_meta_stop_flag->store(true);
    QVERIFY(a->_meta_pool->wait_all(15000));
}

// A folder that cannot be opened is refused at once, as before, and a listing already
// under way goes on to its end.
void TestFolderLoad::refused_load_leaves_the_arriving_one() {
    QTemporaryDir dir;
    QVERIFY(fill_folder(dir.path(), int(LISTING_SLICE) * 3, 2));
    AppUnderTest a;
    a->_meta_pool->settings.helper_path = dir.filePath("no-helper");
    QVERIFY(a->_load_folder(dir.path()));
    QVERIFY(until_first_slice(*a, dir.path()));
    const QString gone = dir.filePath("gone");
    QVERIFY(!a->_load_folder(gone));
    QCOMPARE(a.dlg->calls.size(), 1);
    QCOMPARE(a.dlg->calls[0].kind, QStringLiteral("error"));
    QVERIFY(a.dlg->calls[0].text.startsWith(gone + "\n\n"));
    QVERIFY(test::listing_done(*a));
    QCOMPARE(names(a->playlist), names(list_folder(dir.path()).entries));
    QCOMPARE(a->lbl_folder->text(), QStringLiteral("  📂 ") + dir.path());
    a->_meta_stop_flag->store(true);
    QVERIFY(a->_meta_pool->wait_all(15000));
}

// The session record is not written from a list that is still arriving: it waits for the
// whole listing, and is written then.
void TestFolderLoad::session_written_once_the_list_is_whole() {
    QTemporaryDir dir;
    QVERIFY(fill_folder(dir.path(), int(LISTING_SLICE) * 4, 2));
    AppUnderTest a;
    QVERIFY(a->_session_writer);
    a->_meta_pool->settings.helper_path = dir.filePath("no-helper");
    a->_session_live = true;
    a->_session_dirty = false;
    QVERIFY(a->_load_folder(dir.path()));
    QVERIFY(until_first_slice(*a, dir.path()));
    QVERIFY(a->_session_dirty);  // the list changed
    a->_session_last_write = -1e9;
    a->_session_tick();
    QVERIFY(a->_session_dirty);  // not written yet
    QVERIFY(test::listing_done(*a));
    a->_session_last_write = -1e9;
    a->_session_tick();
    // A long list's record is made over a few turns of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!a->_session_dirty, 15000);  // written, with the whole list
    a->_session_writer->flush();
    QFile file(a->_session_writer->path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto held = parse_session(file.readAll());
    QVERIFY(std::holds_alternative<SessionData>(held));
    QCOMPARE(std::get<SessionData>(held).tracks.size(), a->playlist.size());
    a->_meta_stop_flag->store(true);
    QVERIFY(a->_meta_pool->wait_all(15000));
}

// Moved away right after the load: either its thread had read it by then (the listing
// lands) or it finds the folder gone, which is shown as a folder that is not there, with
// the old list kept. Never a crash, a half list or a silent empty one. Reading twenty
// thousand names takes the thread far longer than the move takes this one, so the
// second outcome comes up in practice.
void TestFolderLoad::folder_vanishing_as_it_is_listed() {
    AppUnderTest a;
    int refused = 0;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir dir;
        const QString music = dir.filePath("music"), moved = dir.filePath("moved");
        QVERIFY(QDir().mkpath(music));
        QVERIFY(fill_folder(music, 20000, 1));
        const FolderListing before = list_folder(music);
        a->_meta_pool->settings.helper_path = dir.filePath("no-helper");
        const Playlist old = {TrackEntry::make_file(dir.filePath("old.mp3"), "old")};
        a->playlist = old;
        a->_refresh_tree();
        a.dlg->calls.clear();
        QVERIFY(a->_load_folder(music));
        QVERIFY(QDir().rename(music, moved));
        QVERIFY(test::listing_done(*a));
        if (a.dlg->calls.isEmpty()) {
            QCOMPARE(names(a->playlist), names(before.entries));
        } else {
            ++refused;
            QCOMPARE(a.dlg->calls.size(), 1);
            QCOMPARE(a.dlg->calls[0].kind, QStringLiteral("error"));
            QVERIFY2(a.dlg->calls[0].text.startsWith(music + "\n\n") && a.dlg->calls[0].text.size() > music.size() + 2,
                     qPrintable(a.dlg->calls[0].text));
            QCOMPARE(names(a->playlist), names(old));
            QCOMPARE(a->tree_model->rowCount(), 1);
            QVERIFY(a->lbl_status->text() != T("listing"));
        }
        a->_meta_stop_flag->store(true);
        QVERIFY(a->_meta_pool->wait_all(15000));
    }
    QVERIFY(refused > 0);
}

DJ_TEST_MAIN(TestFolderLoad)
#include "test_folder_load.moc"
