// The pre-event check's window from the main window: how it opens, its rows and totals,
// the way back to a row of the track list, the changed-playlist note, and cancelling by
// closing while an entry hangs the decoder.
#include "support/test_env.h"

#include "support/app_support.h"

#include "ui/preflight_window.h"
#include "ui/track_list_model.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>


#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace dj;
using dj::test::AppFixture;

namespace {

// Waits for the window's check to end.
bool finished(PreflightWindow *w) { return QTest::qWaitFor([&] { return w->check() && w->check()->done(); }, 30000); }

QStringList rows_of(const QTreeWidget *t) {
    QStringList out;
    for (int r = 0; r < t->topLevelItemCount(); ++r) {
        const QTreeWidgetItem *i = t->topLevelItem(r);
        out << i->text(0) + QLatin1Char('|') + i->text(1) + QLatin1Char('|') + i->text(2);
    }
    return out;
}

}  // namespace

class TestPreflightWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Files of `seconds`, named t<i>.wav, with their lengths already read.
    Playlist tracks(int n, double seconds = 3.0) {
        Playlist list = test::make_list(QString(n, QLatin1Char('F')), dir_.path(), seconds);
        for (const TrackPtr &e : list) {
            e->set_duration(seconds);
            e->set_tags_loaded(true);
        }
        return list;
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void rows_and_totals() {
        // Fade point 0:02 and 1 s of fade: the 3 s tones are long enough.
        Playlist list = tracks(3);
        list.insert(list.begin() + 1, TrackEntry::make_folder(dir_.path(), QStringLiteral("sub")));
        list.push_back(TrackEntry::make_file(dir_.filePath(QStringLiteral("gone.wav")), QStringLiteral("gone")));
        list.push_back(list[0]);  // the first track a second time
        list[2]->set_text("category", QStringLiteral("Samba"));
        list[2]->set_text("bpm", QStringLiteral("150"));
        AppFixture a(list, Json{{"fade_duration", 1.0}});
        a->fade_target = 2.0;

        PreflightWindow *w = a->_open_preflight();
        QVERIFY(w && !w->isModal() && w->isWindow());
        QCOMPARE(w->windowTitle(), QStringLiteral("🔎  Pre-event check"));
        QVERIFY(finished(w));
        QCOMPARE(rows_of(w->table), QStringList({
                                        "1|t0|Same file as #5",
                                        "2|t1|Tempo 150 BPM outside Samba (100–104 BPM)",
                                        "4|gone|File not found",
                                        "5|t0|Same file as #1",
                                    }));
        QCOMPARE(w->lbl_total->text(), QStringLiteral("4 problem(s) in 4 track(s)"));
        QCOMPARE(w->lbl_progress->text(), QStringLiteral("5 / 5"));
        QVERIFY(!w->lbl_changed->isVisibleTo(w));

        // The playlist changes afterwards: the footer says so.
        a->_remove_track(0);
        QVERIFY(w->lbl_changed->isVisibleTo(w));
        QCOMPARE(w->lbl_changed->text(), QStringLiteral("The playlist has changed since the check started."));

        // Opening again raises the same window with a fresh check of the list as it is now.
        PreflightCheck *old_check = w->check();
        QCOMPARE(a->_open_preflight(), w);
        QVERIFY(w->check() != old_check);
        QVERIFY(finished(w));
        QVERIFY(!w->lbl_changed->isVisibleTo(w));
        QCOMPARE(w->lbl_total->text(), QStringLiteral("2 problem(s) in 2 track(s)"));
        w->close();
    }

    void no_problem_found() {
        AppFixture a(tracks(2), Json{{"fade_duration", 1.0}});
        a->fade_target = 2.0;
        PreflightWindow *w = a->_open_preflight();
        QVERIFY(finished(w));
        QCOMPARE(w->table->topLevelItemCount(), 0);
        QCOMPARE(w->lbl_total->text(), QStringLiteral("No problem found"));
        w->close();
    }

    // The menu's last entry and the shortcut open it.
    void opened_by_menu_and_shortcut() {
        AppFixture a(tracks(2));
        a->tree->selectionModel()->select(a->tree_model->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        a->_on_tree_rclick(QPoint(10, 10));
        auto *menu = qobject_cast<QMenu *>(a->_tree_menu.data());
        QVERIFY(menu);
        QAction *last = menu->actions().last();
        QCOMPARE(last->text(), QStringLiteral("🔎  Pre-event check…"));
        last->trigger();
        QVERIFY(a->_preflight_win);
        a->_preflight_win->close();
        QTRY_VERIFY(!a->_preflight_win);

        a->show();
        a->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(a.app.get()));
        QTest::keyClick(a.app.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(a->_preflight_win);
        a->_preflight_win->close();
    }

    // A double click on a row selects its entry in the track list and scrolls to it, also
    // when a filter hid it or the entry has moved since the check.
    void double_click_selects_the_entry() {
        Playlist list = tracks(80);
        const TrackPtr gone = TrackEntry::make_file(dir_.filePath(QStringLiteral("gone.wav")), QStringLiteral("gone"));
        list.push_back(gone);
        AppFixture a(list, Json{{"fade_duration", 1.0}});
        a->fade_target = 2.0;
        a->resize(1300, 820);
        a->show();
        PreflightWindow *w = a->_open_preflight();
        QVERIFY(finished(w));
        QCOMPARE(w->table->topLevelItemCount(), 1);
        const auto double_click = [&] {
            QTreeWidgetItem *item = w->table->topLevelItem(0);
            const QRect r = w->table->visualItemRect(item);
            // A view takes a double click as the second click of a pair.
            QTest::mouseClick(w->table->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(w->table->viewport(), Qt::LeftButton, {}, r.center());
        };
        const auto shown_in_view = [&](int idx) {
            const QRect r = a->tree->visualRect(a->tree_model->index(a->tree_model->row_of(idx), 0));
            return r.isValid() && a->tree->viewport()->rect().contains(r.center());
        };
        QVERIFY(!shown_in_view(80));

        double_click();
        QCOMPARE(a->_selected_idx(), 80);
        QVERIFY(shown_in_view(80));

        // Hidden by the search: the search goes and the row is shown.
        a->_search_var->setText(QStringLiteral("t1"));
        QCOMPARE(a->tree_model->row_of(80), -1);
        double_click();
        QVERIFY(a->_search_var->text().isEmpty());
        QCOMPARE(a->_selected_idx(), 80);

        // Moved since: found by identity.
        a->_move_track(80, -1);
        double_click();
        QCOMPARE(a->_selected_idx(), 79);
        // Gone from the list: nothing is selected.
        a->_remove_track(79);
        a->_refresh_tree();
        double_click();
        QCOMPARE(a->_selected_idx(), -1);
        w->close();
    }

    // The check goes with the main window, before the mixer it may be using closes.
    void closing_the_main_window_ends_the_check() {
        AppFixture a(tracks(3));
        a->show();
        QPointer<PreflightWindow> w = a->_open_preflight();
        QVERIFY(w);
        a->close();
        QVERIFY(!w);
    }

#ifndef _WIN32
    // Closing the window while an entry hangs the decoder cancels the check at once; no
    // result of it lands anywhere afterwards.
    void closing_cancels_a_hanging_check() {
        const QString fifo = dir_.filePath(QStringLiteral("stalled.wav"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // Opened for reading and writing, the pipe has its writer before the check
        // opens it, and that writer then stays silent.
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const QByteArray head = test::pcm16_wav(8000, 1, 80000, [](qint64) { return 0.0; }).left(1000);
        QCOMPARE(::write(fd, head.constData(), size_t(head.size())), ssize_t(head.size()));
        TrackPtr e = TrackEntry::make_file(fifo, QStringLiteral("stalled"));
        e->set_duration(60.0);
        QWidget owner;
        auto *w = new PreflightWindow(&owner);
        ProbeSettings slow;
        slow.decode_timeout_ms = 120000;  // only the cancel can end this decode
        w->run(std::make_unique<PreflightCheck>(Playlist{e}, FadeTiming{}, slow));
        w->show();
        QPointer<PreflightWindow> alive(w);
        QTest::qWait(300);  // the worker is inside the decode by now
        QVERIFY(!w->check()->done());
        QElapsedTimer t;
        t.start();
        w->close();
        QTRY_VERIFY(!alive);  // deleted on close, its check with it
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(100);  // anything posted meanwhile would run now, into a deleted window
        ::close(fd);
    }
#endif
};

DJ_TEST_MAIN(TestPreflightWindow)
#include "test_preflight_window.moc"
