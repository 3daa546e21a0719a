/*
 * Drives a whole application object through its playlist operations and checks what they leave in
 * the list, the tree model, the labels and the configuration. Folder loads end in two stages: the
 * listing fills the playlist with bare names, then, about 50 ms later, a worker reads tags through
 * a helper process and posts them back through the event loop. Tests therefore wait for the
 * listing before looking at rows, and call the settling helper before looking at tags or the final
 * status. Answers to dialogs are queued before the call under test and the recorded calls are read
 * after it. Some tests also run the tag job directly, with their own sink, to see its exact order
 * of results.
 */
#include "support/test_env.h"

#include "support/app_support.h"
#include "support/native_names.h"
#include "support/playlist_fixtures.h"
#include "support/real_boxes.h"
#include "support/run_command.h"
#include "support/unprivileged.h"

#include "audio/audio_engine.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "library/meta_loader.h"
#include "ui/track_list_model.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <set>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

using namespace dj;
using dj::test::AppUnderTest;
using dj::test::touch_file;
using dj::test::write_wav;

namespace {

// Flattens a playlist to strings that a single QCOMPARE can check for order, kind and name
// together. The prefix keeps a folder and a file of the same name apart, as in "D:b" and "F:B".
QStringList names(const Playlist &pl) {
    QStringList out;
    for (const TrackPtr &e : pl) out << (e->is_folder() ? "D:" : "F:") + e->name();
    return out;
}

// Waits until every tag worker has ended and the results they posted are applied.
bool settle(DJApp &a, int ms = 15000) {
    // A load replaces the list from its listing, so waiting for tags makes sense only after that
    // has ended. A listing that does not finish makes the whole wait fail.
    if (!test::listing_done(a)) return false;
    // Without this pause running() could still be 0 because the worker has not started yet, and
    // the loop below would take that for the end of the run.
    QTest::qWait(80);  // the run starts 50 ms after the load
    QElapsedTimer t;
    t.start();
    // Polls with qWait instead of sleeping, so the event loop keeps turning and posted results can
    // be applied meanwhile. The limit covers this loop alone; the fixed waits before and after it
    // come on top.
    while (a._meta_pool->running() > 0) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    // The last results reach the list over a few turns of the event loop (each hand-over
    // posts the next), so let it run rather than flushing the queue once.
    QTest::qWait(100);
    // True means the workers ended in time, not that every entry has tags: a stopped run also
    // brings running() back to 0, so callers check tags_loaded() themselves.
    return true;
}

QString status(DJApp &a) { return a.lbl_status->text(); }

// Builds an entry by hand from a path and a name. The path need not exist, which lets tests of
// ordering, clearing and missing files do without real audio.
TrackPtr file_entry(const QString &path, const QString &name) { return TrackEntry::make_file(path, name); }

}  // namespace

// Qt Test runs the private slots as tests, in the order declared here. A slot ending in _data
// fills the table for the slot with the same name before it, once per row, and QFETCH reads the
// columns by their names. The class is declared in a source file, so the moc output has to be
// included at the end of that same file.
class TestPlaylistOps : public QObject {
    Q_OBJECT
private slots:
    void load_folder_lists_and_reads_tags();
    void open_folder_remembers_it();
    void refused_or_gone_folder_keeps_playlist_data();
    void refused_or_gone_folder_keeps_playlist();
    void current_track_found_in_loaded_folder();
    void go_parent();
    void add_files_skips_duplicates();
    void move_and_remove_keep_current_data();
    void move_and_remove_keep_current();
    void integrity_messages();
    void clear_asks_and_empties();
    void clear_keys_answer_no_data();
    void clear_keys_answer_no();
    void tags_written_and_annotations_kept();
    void redraw_every_eight_and_at_end();
    void every_written_row_is_repainted();
    void tag_redraws_keep_the_selection_data();
    void tag_redraws_keep_the_selection();
    void later_load_stops_earlier_for_good_data();
    void later_load_stops_earlier_for_good();
    void bad_files_do_not_stall_the_load();
    void names_that_are_not_text_data();
    void names_that_are_not_text();
    void helper_failure_keeps_fields_data();
    void helper_failure_keeps_fields();
    void helper_failure_not_counted_in_batch();
    void long_list_picked_in_slices();
    void a_long_batch_taken_a_part_a_turn();
};

void TestPlaylistOps::load_folder_lists_and_reads_tags() {
    QTemporaryDir dir;
    QDir d(dir.path());
    d.mkdir("A");
    d.mkdir("b");
    QVERIFY(touch_file(d.filePath("c.mp3")));
    // The length is chosen so that the exact value and the shown one differ: 2.5 s is stored as
    // is, while the cell and the total show 00:02.
    QVERIFY(write_wav(d.filePath("B.wav"), 2.5));
    QVERIFY(touch_file(d.filePath("cover.jpg")));

    AppUnderTest a;
    a->_dancers[d.filePath("B.wav")] = "Anna";
    a->_setlist_dirty = false;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    // Folders and files are sorted together by name, ignoring case, not folders first: "A", "b",
    // "B.wav", "c.mp3". The image is left out because a folder load takes audio files and
    // subfolders.
    QCOMPARE(names(a->playlist), QStringList({"D:A", "D:b", "F:B", "F:c"}));
    QCOMPARE(a->lbl_folder->text(), QStringLiteral("  📂 ") + dir.path());
    QCOMPARE(a->current_idx, -1);
    // Every row shows at once, with "--:--" until the tags come in.
    QCOMPARE(a->tree_model->rowCount(), 4);
    QCOMPARE(a->tree_model->cell(2, TrackListModel::ColDur), QStringLiteral("--:--"));
    // Folders have rows but are not counted as tracks, so four rows give a count of two.
    QCOMPARE(a->lbl_count->text(), QStringLiteral("2 piste(s)"));

    QVERIFY(settle(*a));
    QCOMPARE(status(*a), T("ready"));
    QVERIFY(a->playlist[2]->tags_loaded() && a->playlist[3]->tags_loaded());
    // value_or turns a missing duration into a plain mismatch instead of reading an empty
    // optional.
    QCOMPARE(a->playlist[2]->duration().value_or(0), 2.5);
    QCOMPARE(a->tree_model->cell(2, TrackListModel::ColDur), QStringLiteral("00:02"));
    QCOMPARE(a->tree_model->cell(2, TrackListModel::ColDancer), QStringLiteral("Anna"));
    QCOMPARE(a->playlist[3]->name(), QStringLiteral("c"));  // unreadable: keeps its file name
    // An empty file still ends up marked as read, so it is not tried again, but has no duration.
    // It adds nothing to the total, which stays at the 2.5 s of the WAV.
    QVERIFY(!a->playlist[3]->duration());
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 00:02"));
    // Loading a folder leaves the setlist flag and the dancers alone.
    QVERIFY(!a->_setlist_dirty);
    QCOMPARE(a->_dancers.size(), size_t(1));
}

void TestPlaylistOps::open_folder_remembers_it() {
    QTemporaryDir dir;
    QVERIFY(touch_file(dir.filePath("x.mp3")));
    AppUnderTest a;
    // With no folder queued the scripted dialog answers as if cancelled, yet it still records the
    // call. That is how the test can check the title of a dialog that led to nothing.
    a->_open_folder();  // cancelled
    QVERIFY(test::listing_done(*a));
    QVERIFY(a->playlist.empty());
    QCOMPARE(a.dlg->calls.size(), 1);
    QCOMPARE(a.dlg->calls[0].title, T("folder"));

    a.dlg->folders.enqueue(dir.path());
    a->_open_folder();
    QVERIFY(test::listing_done(*a));
    QCOMPARE(names(a->playlist), QStringList({"F:x"}));
    QCOMPARE(a->current_folder.value_or(""), dir.path());
    // The write happens on another thread, so the file is read back only after this flush;
    // otherwise load_config() could still see the old contents.
    a->_flush_cfg();  // written off the user-interface thread
    QCOMPARE(QString::fromStdString(load_config()["last_folder"].get<std::string>()), dir.path());
    QVERIFY(settle(*a));
}

void TestPlaylistOps::refused_or_gone_folder_keeps_playlist_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // A row with text expects exactly that message. An empty text means the message depends on the
    // system, so only its beginning, the path of the target, is checked.
    QTest::newRow("permission") << "locked" << "Permission refusée.";
    QTest::newRow("gone") << "gone" << "";
    QTest::newRow("a file") << "file" << "";
}

void TestPlaylistOps::refused_or_gone_folder_keeps_playlist() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString target = dir.filePath(kind);
    if (kind == "locked") {
        QDir(dir.path()).mkdir(kind);
        // Mode 0 takes away the right to read the directory. This does not bind root, hence the
        // unprivileged scope around the load below.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0) == 0);
    }
    if (kind == "file") QVERIFY(touch_file(target));

    AppUnderTest a;
    // One old entry and a marker text in the label stand for the state before the load. Both must
    // come through unchanged, which shows that the list is replaced after a listing succeeds and
    // not when it begins.
    a->playlist = {file_entry("/x/old.mp3", "old")};
    a->_refresh_tree();
    a->lbl_folder->setText("before");
    if (kind == "locked") {
        test::UnprivilegedScope as_nobody;
        a->_load_folder(target);
        // The wait has to be inside the scope: the listing goes on after _load_folder returns, and
        // once the scope ends the directory might be readable again.
        QVERIFY(test::listing_done(*a));
    } else {
        a->_load_folder(target);
        QVERIFY(test::listing_done(*a));
    }
    // Gives the directory its rights back before the comparisons, because a failing QCOMPARE
    // returns at once and the temporary directory would then be left with an entry it may not be
    // able to remove.
    if (kind == "locked") ::chmod(QFile::encodeName(target).constData(), 0755);
    QCOMPARE(a.dlg->calls.size(), 1);
    QCOMPARE(a.dlg->calls[0].kind, QStringLiteral("error"));
    QCOMPARE(a.dlg->calls[0].title, QStringLiteral("Erreur"));
    if (!text.isEmpty())
        QCOMPARE(a.dlg->calls[0].text, text);
    else
        QVERIFY(a.dlg->calls[0].text.startsWith(target));
    QCOMPARE(names(a->playlist), QStringList({"F:old"}));
    QCOMPARE(a->lbl_folder->text(), QStringLiteral("before"));
}

void TestPlaylistOps::current_track_found_in_loaded_folder() {
    QTemporaryDir here, elsewhere;
    // Thirty seconds keep the track sounding through all the loads below. A short file could end
    // on its own and change the outcome of the "active" checks.
    QVERIFY(write_wav(here.filePath("a.wav"), 30));
    QVERIFY(write_wav(here.filePath("b.wav"), 30));
    QVERIFY(write_wav(elsewhere.filePath("z.wav"), 1));
    AppUnderTest a;
    if (!a->engine->ready()) QSKIP("no audio output");
    const QString playing = here.filePath("b.wav");
    QVERIFY(a->engine->play(playing));
    // The engine is started directly, past the application's own play path, so the loaded path has
    // to be set by hand. Finding the current row depends on both the path and the engine being
    // active.
    a->loaded_path = playing;

    a->_load_folder(here.path());
    QVERIFY(test::listing_done(*a));
    // "b.wav" sorts after "a.wav", so the playing file is found at index 1 and gets the arrow in
    // its name cell as well as the row tag.
    QCOMPARE(a->current_idx, 1);
    QCOMPARE(a->tree_model->cell(1, TrackListModel::ColName), QStringLiteral("▶ b"));
    QCOMPARE(a->tree_model->tag_of_row(1), RowTag::Current);

    a->_load_folder(elsewhere.path());
    QVERIFY(test::listing_done(*a));
    QCOMPARE(a->current_idx, -1);
    // This text is short-lived: it says that the playing track is not in the new folder, and the
    // end of the tag run replaces it. It must be read before settle().
    QCOMPARE(status(*a), QStringLiteral("▶ (autre dossier)"));
    QVERIFY(settle(*a));
    QCOMPARE(status(*a), T("playing"));  // the end of tag reading, while playing

    a->engine->stop();
    a->_load_folder(here.path());
    QVERIFY(test::listing_done(*a));
    QCOMPARE(a->current_idx, -1);  // not active: no current track
    QVERIFY(settle(*a));
}

void TestPlaylistOps::go_parent() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    QVERIFY(touch_file(dir.filePath("top.mp3")));
    AppUnderTest a;
    // Makes the starting point certain, as a configuration could have supplied a folder.
    a->current_folder.reset();
    a->_go_parent();  // no folder: nothing
    QVERIFY(test::listing_done(*a));
    QVERIFY(a->playlist.empty());

    // Taken before going up so that both the configuration in memory and the one on disk can be
    // compared with it afterwards.
    const QString remembered = cfg_str(a->cfg, "last_folder");
    a->current_folder = dir.filePath("sub");
    a->_go_parent();
    QVERIFY(test::listing_done(*a));
    QCOMPARE(a->current_folder.value_or(""), dir.path());
    QCOMPARE(names(a->playlist), QStringList({"D:sub", "F:top"}));
    QCOMPARE(cfg_str(a->cfg, "last_folder"), remembered);  // only opening a folder remembers it
    a->_flush_cfg();
    QCOMPARE(cfg_str(load_config(), "last_folder"), remembered);

    // The root has no parent. The hand-made entry shows that nothing was reloaded: a listing of
    // "/" would have replaced it. No error box may appear either.
    a->current_folder = QStringLiteral("/");
    a->playlist = {file_entry("/keep.mp3", "keep")};
    a->_go_parent();
    QVERIFY(test::listing_done(*a));
    QCOMPARE(names(a->playlist), QStringList({"F:keep"}));
    QCOMPARE(a->current_folder.value_or(""), QStringLiteral("/"));
    QVERIFY(a.dlg->calls.isEmpty());
    QVERIFY(settle(*a));
}

void TestPlaylistOps::add_files_skips_duplicates() {
    QTemporaryDir dir;
    QVERIFY(touch_file(dir.filePath("a.mp3")));
    QVERIFY(touch_file(dir.filePath("notes.txt")));
    QDir(dir.path()).mkdir("Sub");
    AppUnderTest a;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    const auto folder_before = a->current_folder;
    QCOMPARE(names(a->playlist), QStringList({"F:a", "D:Sub"}));
    a->_setlist_dirty = false;

    // One chosen file is already in the list and the other is new, so the same call must both
    // append a row and report a duplicate. The 1 in the message counts the skipped files.
    a.dlg->file_lists.enqueue({dir.filePath("a.mp3"), dir.filePath("notes.txt")});
    a->_add_files();
    QCOMPARE(a.dlg->calls[0].kind, QStringLiteral("open_files"));
    QCOMPARE(a.dlg->calls[0].title, T("add_files"));
    QCOMPARE(a.dlg->calls[0].text, QStringLiteral("Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.wma);;All (*.*)"));
    // One new row at the end: files chosen under "All" are not tested.
    QCOMPARE(names(a->playlist), QStringList({"F:a", "D:Sub", "F:notes"}));
    QCOMPARE(a->playlist.back()->path(), dir.filePath("notes.txt"));
    // The first call is the file dialog and the second the notice about the duplicate; nothing
    // else may be asked.
    QCOMPARE(a.dlg->calls.size(), 2);
    QCOMPARE(a.dlg->calls[1].kind, QStringLiteral("info"));
    QCOMPARE(a.dlg->calls[1].title, QStringLiteral("Doublon détecté"));
    QCOMPARE(a.dlg->calls[1].text, QStringLiteral("1 Ce fichier est déjà dans la liste."));
    QVERIFY(a->_setlist_dirty);
    QCOMPARE(a->current_folder, folder_before);

    // Cancelling still marks the setlist as changed, and shows no box.
    a->_setlist_dirty = false;
    // Empties the record so that the size check below counts the calls of the cancelled dialog
    // alone.
    a.dlg->calls.clear();
    a->_add_files();
    QCOMPARE(a.dlg->calls.size(), 1);
    QVERIFY(a->_setlist_dirty);
    QCOMPARE(int(a->playlist.size()), 3);
    QVERIFY(settle(*a));
}

void TestPlaylistOps::move_and_remove_keep_current_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("idx");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("current_after");
    QTest::addColumn<bool>("dirty");
    // Row 1, "b", is current and goes down one place: "abcd" becomes "acbd" and the index follows
    // it to 2. The index names the same track before and after, not the same row.
    QTest::newRow("move current down") << "down" << 1 << 1 << "acbd" << 2 << true;
    // Moving "c" up from row 2 pushes the current "b" from 1 to 2, although "b" was not the row
    // moved.
    QTest::newRow("move row below current up") << "up" << 2 << 1 << "acbd" << 2 << true;
    QTest::newRow("move other row") << "up" << 3 << 1 << "abdc" << 1 << true;
    // A move past either end changes nothing and must not mark the setlist as changed; the same
    // holds for a removal out of range below.
    QTest::newRow("first row up") << "up" << 0 << 0 << "abcd" << 0 << false;
    QTest::newRow("last row down") << "down" << 3 << 3 << "abcd" << 3 << false;
    // Removing row 0 shifts everything after it up by one, so current "c" goes from 2 to 1.
    QTest::newRow("remove above current") << "remove" << 0 << 2 << "bcd" << 1 << true;
    // Once the current track itself is gone no row may take its place, so the index becomes -1
    // rather than pointing at "d", which now stands at row 2.
    QTest::newRow("remove current") << "remove" << 2 << 2 << "abd" << -1 << true;
    QTest::newRow("remove below current") << "remove" << 3 << 2 << "abc" << 2 << true;
    QTest::newRow("remove out of range") << "remove" << 4 << 2 << "abcd" << 2 << false;
    // The same removal reached through the tree's selection: "b" goes, and current "d" moves from
    // 3 to 2.
    QTest::newRow("remove selected row") << "delete" << 1 << 3 << "acd" << 2 << true;
}

void TestPlaylistOps::move_and_remove_keep_current() {
    QFETCH(QString, op);
    QFETCH(int, idx);
    QFETCH(int, current);
    QFETCH(QString, order);
    QFETCH(int, current_after);
    QFETCH(bool, dirty);
    AppUnderTest a;
    for (const char *n : {"a", "b", "c", "d"}) a->playlist.push_back(file_entry(QStringLiteral("/m/%1.mp3").arg(n), n));
    a->current_idx = current;
    a->_setlist_dirty = false;
    // The playlist was filled behind the model's back, so the rows must be rebuilt before the
    // selection below can name one of them and before rowCount() means anything.
    a->_refresh_tree();
    if (op == "up") a->_move_track(idx, -1);
    if (op == "down") a->_move_track(idx, +1);
    if (op == "remove") a->_remove_track(idx);
    if (op == "delete") {
        a->tree->selectionModel()->select(a->tree_model->index(idx, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        a->_remove_selected();
    }
    QString got;
    for (const TrackPtr &e : a->playlist) got += e->name();
    QCOMPARE(got, order);
    QCOMPARE(a->current_idx, current_after);
    QCOMPARE(a->_setlist_dirty, dirty);
    // The model has to follow the playlist without a further refresh from the caller. The expected
    // order has one letter per row, so its length is the row count.
    QCOMPARE(a->tree_model->rowCount(), int(order.size()));
}

void TestPlaylistOps::integrity_messages() {
    QTemporaryDir dir;
    AppUnderTest a;
    // An empty list counts as intact and gives the same box with a count of 0.
    a->_run_integrity_check();
    QCOMPARE(a.dlg->calls.last().title, QStringLiteral("✅  Intégrité OK"));
    QCOMPARE(a.dlg->calls.last().text, QStringLiteral("Tous les 0 fichiers sont accessibles."));

    QVERIFY(touch_file(dir.filePath("here1.mp3")));
    QVERIFY(write_wav(dir.filePath("here2.wav"), 0.1));
    QDir(dir.path()).mkdir("folder.mp3");
    // The folder entry points at a path that does not exist, yet the result is still "2 files":
    // folder entries are neither checked nor counted.
    a->playlist = {file_entry(dir.filePath("here1.mp3"), "here1"), TrackEntry::make_folder(dir.filePath("x"), "x"),
                   file_entry(dir.filePath("here2.wav"), "here2")};
    a->_run_integrity_check();
    QCOMPARE(a.dlg->calls.last().kind, QStringLiteral("info"));
    QCOMPARE(a.dlg->calls.last().text, QStringLiteral("Tous les 2 fichiers sont accessibles."));

    // 25 missing: a folder is not a file, a nameless entry shows "?".
    a->playlist.push_back(file_entry(dir.filePath("folder.mp3"), "m01"));
    // Adds m02 to m24, which is 23 entries. With m01 before them and the nameless one after, 25
    // are missing. Two-digit numbers match the text built below.
    for (int i = 2; i <= 24; ++i)
        a->playlist.push_back(file_entry(dir.filePath(QStringLiteral("gone%1.mp3").arg(i)), QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'))));
    auto nameless = file_entry(dir.filePath("gone25.mp3"), "");
    // Removes the key itself, so the entry has no name at all rather than an empty one.
    nameless->j.erase("name");
    a->playlist.push_back(nameless);
    const QStringList missing = a->_verify_playlist_files();
    QCOMPARE(missing.size(), 25);
    QCOMPARE(missing.last(), QStringLiteral("?"));

    a->_run_integrity_check();
    QString want = QStringLiteral("25 fichier(s) introuvable(s) :\n");
    // The message lists the first 20 names in playlist order and sums up the rest: 25 - 20 = 5.
    for (int i = 1; i <= 20; ++i) want += QStringLiteral("\n• m%1").arg(i, 2, 10, QLatin1Char('0'));
    want += QStringLiteral("\n… et 5 autres");
    QCOMPARE(a.dlg->calls.last().kind, QStringLiteral("warning"));
    QCOMPARE(a.dlg->calls.last().title, QStringLiteral("⚠  Fichiers manquants"));
    QCOMPARE(a.dlg->calls.last().text, want);
    QCOMPARE(int(a->playlist.size()), 28);  // the check only reports

    // Exactly 20: no last line.
    a->playlist.resize(23);
    // The list now holds the 3 first entries and m01 to m20, so exactly 20 files are missing and
    // the box ends with the last name. This is the edge where an off-by-one would add "0 more".
    a->_run_integrity_check();
    QVERIFY(a.dlg->calls.last().text.startsWith("20 fichier(s) introuvable(s) :\n\n• m01\n"));
    QVERIFY(a.dlg->calls.last().text.endsWith("\n• m20"));
}

void TestPlaylistOps::clear_asks_and_empties() {
    AppUnderTest a;
    a->_clear_playlist();  // empty: nothing to ask
    QVERIFY(a.dlg->calls.isEmpty());

    bool stopped = false;
    // Stands in for the transport, so the test can tell whether clearing asked for playback to
    // stop, without any audio output.
    a->on_stop_playback = [&] { stopped = true; };
    a->playlist = {file_entry("/m/a.mp3", "a")};
    a->current_idx = 0;
    a->current_folder = QStringLiteral("/m");
    a->loaded_path = QStringLiteral("/m/a.mp3");
    a->_dancers["/m/a.mp3"] = "Anna";
    a->_setlist_dirty = true;
    // No answer is queued, so the scripted question comes back as no. The list and the playback
    // must then be as they were.
    a->_clear_playlist();  // answered no
    QCOMPARE(a.dlg->calls.last().title, QStringLiteral("Vider la playlist ?"));
    QCOMPARE(a.dlg->calls.last().text, QStringLiteral("Tous les titres seront supprimés."));
    QCOMPARE(int(a->playlist.size()), 1);
    QVERIFY(!stopped);

    // The answer must be queued before the call, because the question is asked and answered inside
    // _clear_playlist().
    a.dlg->yes_no.enqueue(true);
    a->_clear_playlist();
    QVERIFY(stopped);
    QVERIFY(a->playlist.empty());
    QCOMPARE(a->current_idx, -1);
    QVERIFY(!a->current_folder && !a->loaded_path);
    QCOMPARE(a->lbl_folder->text(), T("no_folder"));
    QCOMPARE(a->lbl_track->text(), QStringLiteral("—"));
    QCOMPARE(a->lbl_count->text(), QStringLiteral("0 piste(s)"));
    QVERIFY(!a->_setlist_dirty);  // the flag follows the new, empty list
    // Dancers are kept by path, apart from the list, and outlive it: loading the same file again
    // can still show its dancer.
    QCOMPARE(a->_dancers.size(), size_t(1));
}

void TestPlaylistOps::clear_keys_answer_no_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// Through the real question, whose Yes also stops the playing track: no key but a click on
// Yes clears; the scripted one records No as the default and the Escape answer.
void TestPlaylistOps::clear_keys_answer_no() {
    QFETCH(int, key);
    AppUnderTest a;
    a->show();
    bool stopped = false;
    a->on_stop_playback = [&] { stopped = true; };
    a->playlist = {file_entry("/m/a.mp3", "a")};
    // Takes the scripted dialogs away so that the application opens its real message box.
    set_dialogs(nullptr);
    // Must be set up before the call below: the question is answered while _clear_playlist() is
    // still running, so there is no later moment to press a key.
    const auto seen = test::press_in_next_box(key);
    a->_clear_playlist();
    // Installs a fresh recorder, so its first and only call is the question of the second
    // _clear_playlist(). Checking that the box opened matters too: without it, a list left alone
    // would prove nothing.
    a.dlg = test::install_scripted_dialogs();
    QVERIFY(seen->opened);
    QCOMPARE(int(a->playlist.size()), 1);
    QVERIFY(!stopped);
    a->_clear_playlist();
    QCOMPARE(a.dlg->calls.size(), 1);
    QCOMPARE(a.dlg->calls[0].kind, QStringLiteral("yes_no"));
    QCOMPARE(a.dlg->calls[0].default_answer, std::optional<Answer>(Answer::no));
    QCOMPARE(a.dlg->calls[0].escape_answer, std::optional<Answer>(Answer::no));
}

void TestPlaylistOps::tags_written_and_annotations_kept() {
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("raw name.mp3");
    // The real encoder makes the fixture, so the tags are read from a genuine file. The test is
    // skipped, not failed, where the program cannot make it.
    const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5",
                                                "-metadata", "title=Tagged Title", "-metadata", "artist=Some Band",
                                                "-metadata", "TBPM=128.6", "-id3v2_version", "3", mp3});
    if (rc != 0) QSKIP("ffmpeg could not make the fixture");
    AppUnderTest a;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    QCOMPARE(int(a->playlist.size()), 1);
    // The reference stays good across the wait because tags are written into the same entry
    // object; the run does not swap entries in the playlist.
    TrackEntry &e = *a->playlist[0];
    QCOMPARE(e.name(), QStringLiteral("raw name"));
    // Annotations made before the tags arrive survive them.
    e.set_text("category", "Rumba");
    e.set_text("notes", "slow start");
    e.set_text("color", "#112233");
    QVERIFY(settle(*a));
    QCOMPARE(e.name(), QStringLiteral("Tagged Title"));
    QCOMPARE(e.artist(), QStringLiteral("Some Band"));
    // The fraction is cut off, not rounded: 128.6 becomes "128" where rounding would give "129".
    QCOMPARE(e.bpm(), QStringLiteral("128"));
    // An MP3 is made of whole frames and may carry padding, so the length is compared with a
    // tolerance instead of exactly as for the WAV files.
    QVERIFY(e.duration() && std::abs(*e.duration() - 1.5) < 0.1);
    QVERIFY(e.tags_loaded());
    QCOMPARE(e.category(), QStringLiteral("Rumba"));
    QCOMPARE(e.notes(), QStringLiteral("slow start"));
    QCOMPARE(e.color(), QStringLiteral("#112233"));
    QCOMPARE(a->tree_model->cell(0, TrackListModel::ColName), QStringLiteral("Tagged Title  [Some Band]"));

    // Entries already read are not read again.
    const quint64 before = a->_meta_load_no;
    a->_start_metadata_loading(a->playlist);
    QVERIFY(settle(*a));
    // Asking for a run takes a new number even when all entries are read already, so the number
    // counts requests, not files read.
    QCOMPARE(a->_meta_load_no, before + 1);
    QCOMPARE(a->_meta_pool->running(), 0);
}

void TestPlaylistOps::redraw_every_eight_and_at_end() {
    QTemporaryDir dir;
    // Twenty files put two full groups of eight in the run and leave four over, so the last rows
    // depend on the redraw at the end.
    for (int i = 0; i < 20; ++i) QVERIFY(write_wav(dir.filePath(QStringLiteral("t%1.wav").arg(i, 2, 10, QLatin1Char('0'))), 0.05));
    AppUnderTest a;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    QSignalSpy resets(a->tree_model, &QAbstractItemModel::modelReset);
    // A redraw repaints the rows it changed, one signal each: the signals of one pass of the
    // event loop make one redraw.
    int redraw_passes = 0;
    bool in_pass = false;
    std::set<int> repainted;
    connect(a->tree_model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
        for (int r = from.row(); r <= to.row(); ++r) repainted.insert(r);
        if (in_pass) return;
        in_pass = true;
        ++redraw_passes;
        // The zero timer fires when control is back in the event loop, which closes the current
        // pass. Signals sent one after another before that count as one redraw.
        QTimer::singleShot(0, this, [&] { in_pass = false; });
    });
    QVERIFY(settle(*a));
    // At most after 8 and 16 entries (fewer when the window was behind), and once at the end.
    const int redraws = resets.count() + redraw_passes;
    // A model reset redraws all rows without naming them, so the set of repainted rows is complete
    // evidence only when no reset took place.
    if (resets.count() == 0) QCOMPARE(int(repainted.size()), 20);
    QVERIFY2(redraws >= 1 && redraws <= 3, qPrintable(QString::number(redraws)));
    for (const TrackPtr &e : a->playlist) QVERIFY(e->tags_loaded());
    QCOMPARE(a->tree_model->cell(19, TrackListModel::ColDur), QStringLiteral("00:00"));
    // Twenty times 0.05 s makes one second. Each row shows 00:00, so the total must come from the
    // exact durations and not from the shown ones.
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 00:01"));
    QCOMPARE(status(*a), T("ready"));

    // The worker itself asks for a redraw on every 8th result, and finishes once.
    MetaJob job = MetaJob::of(7, std::make_shared<std::atomic<bool>>(false), a->playlist);
    // From here the job runs directly on the test's thread with its own client and sink, without
    // the pool, so the callbacks come in a fixed order and need no waiting.
    TagClient client;
    QList<int> redraw_at;
    int results = 0, finished = 0;
    MetaSink sink;
    // The result count doubles as the expected index, since it is raised after the comparison:
    // results must come in playlist order. A failing QCOMPARE in here leaves the lambda alone, but
    // the test is still marked as failed.
    sink.result = [&](quint64 no, const TrackPtr &e, const TrackTags &tags, bool redraw) {
        QCOMPARE(no, quint64(7));
        QCOMPARE(e, a->playlist[size_t(results)]);
        QCOMPARE(tags.duration.value_or(0), 0.05);
        ++results;
        if (redraw) redraw_at << results;
    };
    sink.finished = [&](quint64) { ++finished; };
    QVERIFY(run_meta_job(job, client, sink));
    QCOMPARE(results, 20);
    // Of 20 results the 8th and the 16th ask for a redraw. The last four do not; they are covered
    // by the finishing call.
    QCOMPARE(redraw_at, QList<int>({8, 16}));
    QCOMPARE(finished, 1);

    // Stopped after the third result: nothing more, and no end.
    results = 0;
    redraw_at.clear();
    sink.result = [&](quint64, const TrackPtr &, const TrackTags &, bool) {
        // The flag is shared with the job, so setting it from inside a callback is seen before the
        // next result is handed over. The job then returns false.
        if (++results == 3) job.stop->store(true);
    };
    QVERIFY(!run_meta_job(job, client, sink));
    QCOMPARE(results, 3);
    // Still 1 from the first run: a stopped job does not report an end.
    QCOMPARE(finished, 1);
}

void TestPlaylistOps::later_load_stops_earlier_for_good_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("added files take over") << "add";
    QTest::newRow("cancelled add-files dialog") << "cancel";
    QTest::newRow("another folder") << "folder";
}

void TestPlaylistOps::later_load_stops_earlier_for_good() {
    QFETCH(QString, then);
    QTemporaryDir dir, other;
    QVERIFY(write_wav(dir.filePath("01.wav"), 1));
    QVERIFY(write_wav(dir.filePath("02 slow.wav"), 1));  // the helper hangs on this one
    for (int i = 3; i <= 12; ++i) QVERIFY(write_wav(dir.filePath(QStringLiteral("%1.wav").arg(i, 2, 10, QLatin1Char('0'))), 1));
    QVERIFY(write_wav(other.filePath("extra.wav"), 2));

    AppUnderTest a;
    // Set before the load, so the worker that the load starts already has them. The helper is told
    // to hang on names containing "slow", which pins the worker at the second file.
    a->_meta_pool->settings.helper_args = {"--hang-on", "slow"};
    a->_meta_pool->settings.timeout_ms = 1200;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    // Copies the pointers, not the entries. The test can so go on watching the first folder's
    // entries after another load has replaced the playlist.
    const Playlist folder_entries = a->playlist;
    QCOMPARE(int(folder_entries.size()), 12);
    // Waits until the first file is in, which puts the worker at the second one. Taking over any
    // earlier would leave it open how much the first run had read.
    QTRY_VERIFY_WITH_TIMEOUT(folder_entries[0]->tags_loaded(), 10000);
    QCOMPARE(status(*a), QStringLiteral("⏳ Chargement 12 fichiers…"));
    // The worker now sits in the slow file, for longer than the 50 ms before the next run.
    if (then == "add") {
        a.dlg->file_lists.enqueue({other.filePath("extra.wav")});
        a->_add_files();
    } else if (then == "cancel") {
        a->_add_files();
    } else {
        a->_load_folder(other.path());
        QVERIFY(test::listing_done(*a));
    }
    QVERIFY(settle(*a));
    // Extra time for results of the stopped run that might still arrive late. They would show up
    // as tags on entries that must stay unread.
    QTest::qWait(300);
    QCoreApplication::processEvents();

    // Only what was read before the stop has tags; nothing after the slow file, ever.
    QVERIFY(folder_entries[0]->tags_loaded());
    QCOMPARE(folder_entries[0]->duration().value_or(0), 1.0);
    // Starts at the slow file. A time-out normally marks an entry as read, but here the run was
    // stopped before the time-out passed, so even that mark must be absent.
    for (size_t i = 1; i < folder_entries.size(); ++i) {
        QVERIFY2(!folder_entries[i]->tags_loaded(), qPrintable(folder_entries[i]->name()));
        QVERIFY(!folder_entries[i]->duration());
    }
    if (then == "cancel") {
        // The stopped worker does not touch the status: the loading text stays.
        QCOMPARE(status(*a), QStringLiteral("⏳ Chargement 12 fichiers…"));
        QVERIFY(a->_setlist_dirty);
    } else {
        // Both in the extended list and in the newly loaded folder the file from the other
        // directory is last, so the same checks serve both rows.
        QCOMPARE(a->playlist.back()->name(), QStringLiteral("extra"));
        QVERIFY(a->playlist.back()->tags_loaded());
        QCOMPARE(a->playlist.back()->duration().value_or(0), 2.0);
        QCOMPARE(status(*a), T("ready"));
    }
}

void TestPlaylistOps::bad_files_do_not_stall_the_load() {
    QTemporaryDir dir;
    const QString p = dir.path();
    QVERIFY(touch_file(p + "/empty.mp3"));
    {
        // A file with contents but no FLAC header, as opposed to the empty one above: the parser
        // has something to read and has to give up on it.
        QFile junk(p + "/junk.flac");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, '\x5a'));
    }
    QVERIFY(write_wav(p + QString::fromUtf8("/it's \"Танго\".wav"), 1));
    // A directory with an audio extension must be listed as a folder, and the loop below leaves it
    // out of the tag check.
    QDir(p).mkdir("x.mp3");
    QVERIFY(write_wav(p + "/vanishes.wav", 1));
    // A FIFO blocks whoever opens it for reading: the helper's time-out must free the worker.
    QVERIFY(::mkfifo(QFile::encodeName(p + "/pipe.ogg").constData(), 0644) == 0);
    QVERIFY(write_wav(p + "/zz last.wav", 3));

    AppUnderTest a;
    // Short, because the FIFO costs the whole time-out before the worker can go on to the files
    // after it.
    a->_meta_pool->settings.timeout_ms = 1000;
    a->_load_folder(p);
    QVERIFY(test::listing_done(*a));
    QCOMPARE(names(a->playlist), QStringList({"F:empty", QString::fromUtf8("F:it's \"Танго\""), "F:junk", "F:pipe",
                                               "F:vanishes", "D:x.mp3", "F:zz last"}));
    QVERIFY(QFile::remove(p + "/vanishes.wav"));  // gone between listing and reading
    QVERIFY(settle(*a));
    // Every file is marked as read whatever happened to it; otherwise a later run would try the
    // same broken files again.
    for (const TrackPtr &e : a->playlist)
        if (e->is_file()) QVERIFY2(e->tags_loaded(), qPrintable(e->name()));
    QCOMPARE(a->playlist[1]->duration().value_or(0), 1.0);
    QCOMPARE(a->playlist[3]->name(), QStringLiteral("pipe"));
    QVERIFY(!a->playlist[4]->duration());
    QCOMPARE(a->playlist[6]->duration().value_or(0), 3.0);
    QCOMPARE(status(*a), T("ready"));
    // The check asks for regular files, so the FIFO is reported although its path exists, next to
    // the file that was deleted.
    QCOMPARE(a->_verify_playlist_files(), QStringList({"pipe", "vanishes"}));
}

// Entries written while no redraw was due (here: before a slow file holds the worker
// up) are repainted by the next redraw, not left showing their old texts.
void TestPlaylistOps::every_written_row_is_repainted() {
    QTemporaryDir dir;
    for (int i = 1; i <= 12; ++i)
        QVERIFY(write_wav(dir.filePath(QStringLiteral("%1%2.wav").arg(i, 2, 10, QLatin1Char('0')).arg(i == 5 ? " slow" : "")), 1));
    AppUnderTest a;
    // The fifth file holds the worker up after four results, fewer than the eight that bring a
    // redraw. Those four rows are written but not yet repainted.
    a->_meta_pool->settings.helper_args = {"--hang-on", "slow"};
    a->_meta_pool->settings.timeout_ms = 800;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    QSignalSpy resets(a->tree_model, &QAbstractItemModel::modelReset);
    std::set<int> repainted;
    connect(a->tree_model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
        for (int r = from.row(); r <= to.row(); ++r) repainted.insert(r);
    });
    // The first four are read and handed over before the worker sits in the slow file.
    QTRY_VERIFY_WITH_TIMEOUT(a->playlist[3]->tags_loaded(), 5000);
    QVERIFY(settle(*a));
    for (const TrackPtr &e : a->playlist) QVERIFY(e->tags_loaded());
    // The collected rows count only if no reset happened. Rows 0 to 3 are the ones at risk: a
    // redraw that forgot what was written earlier would leave them out.
    if (resets.count() == 0) {
        for (int r = 0; r < 12; ++r) QVERIFY2(repainted.count(r), qPrintable(QString::number(r)));
    }
    // The slow file is a WAV: its header still gives its second.
    QCOMPARE(a->lbl_total_dur->text(), QStringLiteral("Durée totale : 00:12"));
}

void TestPlaylistOps::helper_failure_keeps_fields_data() {
    QTest::addColumn<QString>("flag");
    QTest::newRow("helper crashes") << "--crash-on";
    QTest::newRow("parser loop") << "--hang-on";
}

// A file the helper fails on is marked read and keeps what its entry held (here written
// before the worker runs, as a setlist's entry would hold it); a WAV gets its header length.
void TestPlaylistOps::helper_failure_keeps_fields() {
    QFETCH(QString, flag);
    QTemporaryDir dir;
    QVERIFY(write_wav(dir.filePath("01.wav"), 1));
    QVERIFY(write_wav(dir.filePath("02 bad.wav"), 2));
    QVERIFY(touch_file(dir.filePath("03 bad.mp3")));
    QVERIFY(write_wav(dir.filePath("04.wav"), 3));
    AppUnderTest a;
    // The flag picks the kind of failure and "bad" the files it applies to, so files 1 and 4 show
    // that the run goes on normally around them.
    a->_meta_pool->settings.helper_args = {flag, "bad"};
    a->_meta_pool->settings.timeout_ms = 800;
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    QCOMPARE(int(a->playlist.size()), 4);
    TrackEntry &wav = *a->playlist[1];
    TrackEntry &mp3 = *a->playlist[2];
    // Written after the listing and before the event loop has had 50 ms to start the run, so the
    // values are there when the helper fails.
    for (TrackEntry *e : {&wav, &mp3}) {
        e->set_text("name", "Kept Title");
        e->set_text("artist", "Kept Artist");
        e->set_text("bpm", "99");
    }
    // The MP3 is an empty file, so no length can come from it; 42 is a value that can only have
    // been kept.
    mp3.set_duration(42.0);
    QVERIFY(settle(*a));
    for (TrackEntry *e : {&wav, &mp3}) {
        QVERIFY(e->tags_loaded());
        QCOMPARE(e->name(), QStringLiteral("Kept Title"));
        QCOMPARE(e->artist(), QStringLiteral("Kept Artist"));
        QCOMPARE(e->bpm(), QStringLiteral("99"));
    }
    // The WAV had no duration set and still gets one, taken from its header without the helper.
    // The MP3 has no such way, so its own 42 stays.
    QCOMPARE(wav.duration().value_or(0), 2.0);
    QCOMPARE(mp3.duration().value_or(0), 42.0);
    QCOMPARE(a->playlist[0]->duration().value_or(0), 1.0);
    QCOMPARE(a->playlist[3]->duration().value_or(0), 3.0);
    QVERIFY(a->playlist[3]->tags_loaded());
    QCOMPARE(status(*a), T("ready"));
}

// A failed file does not count in the batch: the redraw comes after eight files read.
void TestPlaylistOps::helper_failure_not_counted_in_batch() {
    QTemporaryDir dir;
    Playlist entries;
    // Ten files with the bad one at index 2 make nine good results, enough for one full group of
    // eight and one more.
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("t%1%2.wav").arg(i).arg(i == 2 ? " bad" : ""));
        QVERIFY(write_wav(path, 0.05));
        entries.push_back(file_entry(path, QFileInfo(path).completeBaseName()));
    }
    TagClient client;
    client.set_helper_arguments({"--crash-on", "bad"});
    QList<int> read, redraw_at;
    QList<std::pair<int, double>> failed;
    // Turns an entry back into its place in the list. An unknown entry would give 10, one past the
    // end, and fail the comparison.
    const auto index_of = [&](const TrackPtr &e) { return int(std::find(entries.begin(), entries.end(), e) - entries.begin()); };
    MetaSink sink;
    sink.result = [&](quint64, const TrackPtr &e, const TrackTags &, bool redraw) {
        read << index_of(e);
        if (redraw) redraw_at << index_of(e);
    };
    sink.failed = [&](quint64, const TrackPtr &e, std::optional<double> wav_length) {
        // -1 stands for no header length, a value no real file can give.
        failed.append({index_of(e), wav_length.value_or(-1)});
    };
    int finished = 0;
    sink.finished = [&](quint64) { ++finished; };
    QVERIFY(run_meta_job(MetaJob::of(3, std::make_shared<std::atomic<bool>>(false), entries), client, sink));
    QCOMPARE(read, QList<int>({0, 1, 3, 4, 5, 6, 7, 8, 9}));
    QCOMPARE(failed, (QList<std::pair<int, double>>{{2, 0.05}}));
    // The eighth file read is index 8, because 0, 1, 3, 4, 5, 6, 7, 8 are eight files. Had the
    // failure been counted, the redraw would have come at index 7.
    QCOMPARE(redraw_at, QList<int>({8}));
    QCOMPARE(finished, 1);
}

void TestPlaylistOps::tag_redraws_keep_the_selection_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("title_joins");  // a tagged file before the picked row now matches
    QTest::newRow("no search") << "" << false;
    QTest::newRow("search text") << "t" << false;
    QTest::newRow("search text, a tagged title joins above") << "t" << true;
}

// The DJ picks a row while the folder's tags are still being read: every redraw of the
// worker leaves that row selected and the list where it was, so a double click or Return
// afterwards acts on it.
void TestPlaylistOps::tag_redraws_keep_the_selection() {
    QFETCH(QString, search);
    QFETCH(bool, title_joins);
    QTemporaryDir dir;
    for (int i = 0; i < 40; ++i) QVERIFY(write_wav(dir.filePath(QStringLiteral("t%1.wav").arg(i, 2, 10, QLatin1Char('0'))), 0.05));
    // This file is listed as "a", which does not match the search "t", so it is hidden at first.
    // Once its title "Opening Tune" is read it matches and appears above all other rows.
    if (title_joins)
        QVERIFY(dj::test::run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                                         "-metadata", "title=Opening Tune", "-id3v2_version", "3", dir.filePath("a.mp3")}));
    AppUnderTest a;
    a->_search_var->setText(search);
    a->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.app.get()));

    // Listing, picking and scrolling happen before the event loop runs again, so the worker
    // (started 50 ms after the load) redraws only after the pick.
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    // Playlist index and tree row differ here: the hidden "a" takes index 0, so "t25" is at index
    // 26 but shows in row 25 until the title joins.
    const int picked_idx = title_joins ? 26 : 25;  // "t25"
    QCOMPARE(a->playlist[size_t(picked_idx)]->name(), QStringLiteral("t25"));
    const int rows_before = a->tree_model->rowCount();
    QCOMPARE(rows_before, title_joins ? 40 : int(a->playlist.size()));
    const QModelIndex picked = a->tree_model->index(a->tree_model->row_of(picked_idx), 0);
    a->tree->scrollTo(picked, QAbstractItemView::PositionAtCenter);
    // A real click at the centre of the row goes through the view's own selection handling; the
    // row must have been scrolled into sight first for the click to hit it.
    QTest::mouseClick(a->tree->viewport(), Qt::LeftButton, {}, a->tree->visualRect(picked).center());
    QCOMPARE(a->_selected_idx(), picked_idx);
    const int scroll_before = a->tree->verticalScrollBar()->value();
    // If everything fitted in the window there would be no scroll position to lose, and the checks
    // below would pass without showing anything.
    QVERIFY(scroll_before > 0);
    const int top_before = a->tree->visualRect(picked).top();

    QSignalSpy repaints(a->tree_model, &QAbstractItemModel::dataChanged);
    QSignalSpy relayouts(a->tree_model, &QAbstractItemModel::layoutChanged);
    QVERIFY(settle(*a));
    for (const TrackPtr &e : a->playlist) QVERIFY(e->tags_loaded());
    QVERIFY(repaints.count() + relayouts.count() > 0);  // the worker did redraw
    QCOMPARE(status(*a), T("ready"));

    // One more row than before: 40 become 41 when the tagged title starts to match.
    QCOMPARE(a->tree_model->rowCount(), rows_before + (title_joins ? 1 : 0));
    if (title_joins) QCOMPARE(a->tree_model->cell(0, TrackListModel::ColName), QStringLiteral("Opening Tune"));
    QCOMPARE(a->_selected_idx(), picked_idx);
    // The row is looked up again, because after the insertion the picked track is one row further
    // down and the old model index may no longer fit.
    const QModelIndex now = a->tree_model->index(a->tree_model->row_of(picked_idx), 0);
    // With a row added above, the scroll value has to change for the picked row to stay put, so it
    // is compared only in the other cases. What must hold in all of them is the row's place on the
    // screen, checked next.
    if (!title_joins) QCOMPARE(a->tree->verticalScrollBar()->value(), scroll_before);
    QCOMPARE(a->tree->visualRect(now).top(), top_before);

    QList<int> played, loaded;
    a->on_play_row = [&](int idx) { played << idx; };
    a->on_load_row = [&](int idx) { loaded << idx; };
    a->_on_tree_double();
    QVERIFY(test::listing_done(*a));
    a->_on_tree_enter();
    // Both hooks receive the playlist index, not the tree row. With an active search and a hidden
    // file the two are not the same.
    QCOMPARE(played, QList<int>{picked_idx});
    QCOMPARE(loaded, QList<int>{picked_idx});
    // Making it current is the transport's, which these stand-ins replace.
    QCOMPARE(a->current_idx, -1);
}

void TestPlaylistOps::names_that_are_not_text_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    for (const auto &c : test::awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown;
}

// Opening, entering, reading the tags of, checking and leaving a folder whose names hold
// bytes that are not text, with the folder remembered in the configuration file.
void TestPlaylistOps::names_that_are_not_text() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    test::ByteNamedDir root;
    QVERIFY(root.valid());
    DJ_NEED_BYTE_NAMES(root);
    const QByteArray folder = root.native(bytes + " d");
    const QByteArray track = folder + "/" + bytes + ".wav";
    QVERIFY(test::make_native_dir(folder));
    // 20000 samples at 8000 per second make 2.5 s, shown as 00:02 below.
    QVERIFY(test::write_native_file(track, test::pcm16_wav(8000, 1, 20000, [](qint64) { return 0.0; })));

    AppUnderTest a;
    a.dlg->folders.enqueue(root.path());
    a->_open_folder();
    QVERIFY(test::listing_done(*a));
    QCOMPARE(names(a->playlist), QStringList({"D:" + test::as_stored(shown + " d")}));

    // Entered from the list, as a double click does.
    a->tree->selectionModel()->select(a->tree_model->index(0, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    a->_on_tree_double();
    QVERIFY(test::listing_done(*a));
    // Paths are compared as bytes in this test. Two names that look alike as text could still be
    // different on disk, and opening the file needs the exact bytes.
    QCOMPARE(path_to_native(a->current_folder.value_or(QString())), folder);
    QCOMPARE(int(a->playlist.size()), 1);
    QCOMPARE(path_to_native(a->playlist[0]->path()), track);
    const QString label = a->lbl_folder->text();
    QCOMPARE(label, QStringLiteral("  📂 ") + display_name(path_from_native(folder)));
    QVERIFY(!test::has_unpaired_surrogate(label));

    // The tag worker reads it through the helper.
    QVERIFY(settle(*a));
    QVERIFY(a->playlist[0]->tags_loaded());
    QCOMPARE(a->playlist[0]->duration().value_or(0), 2.5);
    QCOMPARE(a->playlist[0]->name(), test::as_stored(shown));
    const QString cell = a->tree_model->cell(0, TrackListModel::ColName);
    // The stored name must keep enough to find the file again, while the shown one must be valid
    // text; half of a surrogate pair in a cell would break that.
    QVERIFY(!test::has_unpaired_surrogate(cell));
    QCOMPARE(a->tree_model->cell(0, TrackListModel::ColDur), QStringLiteral("00:02"));

    // The file check finds it.
    QVERIFY(a->_verify_playlist_files().isEmpty());
    a->_run_integrity_check();
    QCOMPARE(a.dlg->calls.last().text, QStringLiteral("Tous les 1 fichiers sont accessibles."));

    // Opened through the dialog, the folder is remembered in valid JSON that names it again.
    a.dlg->folders.enqueue(path_from_native(folder));
    a->_open_folder();
    QVERIFY(test::listing_done(*a));
    a->_flush_cfg();  // written off the user-interface thread
    QFile stored(config_path());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray text = stored.readAll();
    // The last argument turns exceptions off, so broken JSON, bytes that are not UTF-8 included,
    // gives a discarded value, and the check for an object fails cleanly.
    const Json parsed = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    QVERIFY(parsed.is_object());
    // The whole round trip: bytes to path, path to JSON, JSON back to path, and path to the same
    // bytes.
    QCOMPARE(path_to_native(cfg_path(parsed, "last_folder")), folder);
    QVERIFY(settle(*a));

    // Its parent lists it again, under the same path.
    a->_go_parent();
    QVERIFY(test::listing_done(*a));
    QCOMPARE(a->current_folder.value_or(QString()), root.path());
    QCOMPARE(int(a->playlist.size()), 1);
    QCOMPARE(path_to_native(a->playlist[0]->path()), folder);
    QVERIFY(settle(*a));
}

// A list longer than one slice of the picking: the files not yet read, from every slice,
// go to one worker in order; the loading text counts them all.
void TestPlaylistOps::long_list_picked_in_slices() {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 4500; ++i)  // not on disk: each reads as its file name
        paths << dir.filePath(QStringLiteral("t%1%2.mp3").arg(i, 4, 10, QLatin1Char('0')).arg(i == 4000 ? " slow" : ""));
    AppUnderTest a;
    QCOMPARE(a->_meta_pool->settings.helpers, TagClient::default_helper_count());  // as the cores allow
    a->_meta_pool->settings.helper_args = {"--slow-on", "slow", "3000"};
    // Two helpers, whatever the machine has, so one can go on reading while the other sits in the
    // slow file.
    a->_meta_pool->settings.helpers = 2;
    a->_add_paths(paths);
    QCOMPARE(int(a->playlist.size()), 4500);
    // Marked before the event loop turns again, so the run finds them read. Every third of 4500
    // makes 1500, which leaves the 3000 named in the loading text.
    for (size_t i = 0; i < a->playlist.size(); i += 3) {  // as a setlist's entries come read
        a->playlist[i]->set_text("name", "Kept");
        a->playlist[i]->set_tags_loaded(true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(status(*a), QStringLiteral("⏳ Chargement 3000 fichiers…"), 10000);
    // 3998 is the last entry before the slow one that needs reading, as 3999 divides by three and
    // was marked above. Neither 4000 nor 4001 does, so both really depend on the worker.
    QTRY_VERIFY_WITH_TIMEOUT(a->playlist[3998]->tags_loaded(), 20000);
    // The helpers read on past the slow file, but its results wait for it, in order.
    QVERIFY(!a->playlist[4000]->tags_loaded());
    QVERIFY(!a->playlist[4001]->tags_loaded());
    QVERIFY(settle(*a, 30000));
    for (size_t i = 0; i < a->playlist.size(); ++i) {
        QVERIFY(a->playlist[i]->tags_loaded());
        // An entry marked beforehand must still say "Kept"; the others have no file behind them
        // and fall back to their file name.
        const QString want = i % 3 == 0 ? QStringLiteral("Kept") : QFileInfo(paths[int(i)]).completeBaseName();
        QCOMPARE(a->playlist[i]->name(), want);
    }
    QCOMPARE(status(*a), T("ready"));
}

DJ_TEST_MAIN(TestPlaylistOps)
// Results of a long list arriving faster than they are taken (a helper that cannot start
// fails every file at once): they are taken over several turns, in order, and the list is
// called ready only once the last of them is in, with every row repainted.
void TestPlaylistOps::a_long_batch_taken_a_part_a_turn() {
    QTemporaryDir dir;
    for (int i = 0; i < 20000; ++i) {
        QFile f(dir.filePath(QStringLiteral("t%1.mp3").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    AppUnderTest a;
    // The path names nothing, so starting the helper fails at once for each file. Having no audio
    // extension or file behind it, the name adds no row to the list either.
    a->_meta_pool->settings.helper_path = dir.filePath(QStringLiteral("no-helper"));
    std::set<int> repainted;
    bool reset = false;
    connect(a->tree_model, &QAbstractItemModel::modelReset, this, [&] { reset = true; });
    connect(a->tree_model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &from, const QModelIndex &to) {
        for (int r = from.row(); r <= to.row(); ++r) repainted.insert(r);
    });
    int ready_with_all = 0, ready_early = 0;
    bool loading_seen = false;
    QTimer watch;
    // Samples the status at each turn it gets, in between the application's own events. If the
    // results were taken in one long turn, or the status set too soon, a single look at the end
    // could not show it.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (status(*a) == QStringLiteral("⏳ Chargement 20000 fichiers…")) loading_seen = true;  // the tags' run
        // A "ready" from before the tag run does not count, so nothing is recorded until the
        // loading text has been seen.
        if (!loading_seen || status(*a) != T("ready")) return;
        const bool all = std::all_of(a->playlist.begin(), a->playlist.end(), [](const TrackPtr &e) { return e->tags_loaded(); });
        ++(all ? ready_with_all : ready_early);
    });
    watch.start(1);
    a->_load_folder(dir.path());
    QVERIFY(test::listing_done(*a));
    // The listing itself fills the model and may send the same signals, so the record is emptied
    // here, before the tag run's own repaints begin.
    repainted.clear();
    reset = false;
    QTRY_VERIFY_WITH_TIMEOUT(ready_with_all > 0, 60000);
    // Not once may the status have said ready while an entry was still unread.
    QCOMPARE(ready_early, 0);
    for (const TrackPtr &e : a->playlist) QVERIFY(e->tags_loaded());
    if (!reset) QCOMPARE(int(repainted.size()), a->tree_model->rowCount());
}

#include "test_playlist_ops.moc"
