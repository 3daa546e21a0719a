// Figures for the annotations and the history: saving the notes window and a dancer name
// over a large list (each redraws it), opening the notes window on a track whose name, or
// whose notes, are 2 MB long, opening the history window on a long night's history, and
// exporting that history as CSV.
#include "bench_support.h"
#include "app/dj_app.h"
#include "library/history.h"
#include "support/scripted_dialogs.h"
#include "ui/dialogs.h"
#include "ui/history_window.h"
#include "ui/notes_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

// Entries differ by index in a repeatable way. Number 5000, the one edited below, is "Track 5000"
// by "Orchestra 0", 170 s long (90 + 5000 % 120), in category Rumba; each index divisible by 3 has
// an empty category.
Playlist synthetic(int n) {
    Playlist pl;
    pl.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        auto e = TrackEntry::make_file(QStringLiteral("/m/%1.mp3").arg(i), QStringLiteral("Track %1").arg(i));
        e->set_text("artist", QStringLiteral("Orchestra %1").arg(i % 40));
        e->set_duration(90.0 + i % 120);
        e->set_text("category", i % 3 ? QStringLiteral("Rumba") : QString());
        pl.push_back(e);
    }
    return pl;
}

// About 2 MB of words, as a runaway tag or a pasted document gives: one paragraph, or a
// line break after every `line_words` words.
QString two_megabytes(const QString &word, int line_words = 0) {
    QString s;
    // The loop stops at the first length of 2,000,000 characters or more, so it overshoots by at
    // most one word and its separator. Reserving that much avoids regrowing the string on the way.
    s.reserve(2'000'000 + word.size() + 1);
    // Counting from 1 puts the first line break after word number line_words, not after the first
    // word. With 12 and "Couple", a line is 12 * 7 = 84 characters including its break.
    for (int n = 1; s.size() < 2'000'000; ++n)
        s += word + (line_words > 0 && n % line_words == 0 ? QLatin1Char('\n') : QLatin1Char(' '));
    return s;
}

// From the menu's call to the window shown and painted, `runs` times: the median and worst.
void measure_open(DJApp &app, const char *what, int idx, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        TrackNotesWindow *w = app._edit_notes(idx);
        // If no window opens, the function leaves without printing a figure.
        if (!w) return;
        QCoreApplication::processEvents();
        // repaint() paints at once instead of posting an event, so the painting falls inside the
        // measured time.
        w->repaint();
        // Taken before the window closes, so tearing it down is not counted.
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        w->close();
        // Runs any deletion that closing has deferred, so old windows do not pile up and burden
        // the next pass. The pointer must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    // The list is sorted, so five runs give entry 2 as the median and the last as the worst. The
    // goal is judged on the worst, and runs must be at least 1.
    std::printf("%-46s median %8.1f ms   worst %8.1f ms   (goal <= 100 ms) %s\n", what, ms[ms.size() / 2], ms.back(),
                ms.back() <= 100.0 ? "met" : "NOT MET");
}

History long_night(int n) {
    // Times advance one second per record, so 1,000 records run from 21:00:00 to 21:16:39. The
    // comma and quotes in each title are characters that CSV treats specially, so the export meets
    // them in each row.
    History h;
    for (int i = 0; i < n; ++i)
        h.push_back({QStringLiteral("21:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
                     QStringLiteral("Track %1, \"live\"").arg(i), QStringLiteral("Orchestra %1").arg(i % 40),
                     QStringLiteral("Samba"), 90.0 + i % 30, i % 2 == 0, QStringLiteral("2026-03-14")});
    return h;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    test::ScriptedDialogs *dlg = test::install_scripted_dialogs();
    DJApp app;
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) std::printf("window not exposed\n");

    app.playlist = synthetic(10000);
    app._refresh_tree();
    // Shared by both benches and raised on each pass, so each save gets a text unlike the one
    // before.
    int k = 0;
    bench::measure("notes window open + save, 10,000 tracks", 200, [&] {
        TrackNotesWindow *w = app._edit_notes(5000);
        w->e_bpm->setText(QString::number(k++));
        w->_save();
        // Deferred deletions run inside the timed pass here, so their cost is part of the figure,
        // unlike in measure_open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    bench::measure("dancer window open + save, 10,000 tracks", 200, [&] {
        DancerWindow *w = app._set_dancer(5000);
        w->e_name->setText(QStringLiteral("Couple %1").arg(k++));
        w->_save();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });

    {
        const auto huge_name = TrackEntry::make_file(QStringLiteral("/m/huge-name.mp3"), two_megabytes(QStringLiteral("Tango")));
        const auto huge_notes = TrackEntry::make_file(QStringLiteral("/m/huge-notes.mp3"), QStringLiteral("Quickstep"));
        huge_notes->set_text("notes", two_megabytes(QStringLiteral("Couple")));
        const auto huge_lines = TrackEntry::make_file(QStringLiteral("/m/huge-lines.mp3"), QStringLiteral("Jive"));
        huge_lines->set_text("notes", two_megabytes(QStringLiteral("Couple"), 12));
        app.playlist.push_back(huge_name);
        app.playlist.push_back(huge_notes);
        app.playlist.push_back(huge_lines);
        app._refresh_tree();
        // With 10,003 entries the three added ones sit at 10000, 10001 and 10002, in the order
        // they were pushed.
        const int n = int(app.playlist.size());
        measure_open(app, "notes window open, 2 MB track name", n - 3, 5);
        measure_open(app, "notes window open, 2 MB notes, one paragraph", n - 2, 5);
        // Nearly the same amount of text as the row before, but broken into lines, which shows
        // what one huge paragraph costs by itself.
        measure_open(app, "notes window open, 2 MB notes in lines", n - 1, 5);
        // Cuts the list back to its 10,000 entries, so the huge texts do not weigh on the history
        // figures.
        app.playlist.resize(size_t(n - 3));
        app._refresh_tree();
    }

    app._history = long_night(1000);
    bench::measure("history window open, 1,000 records", 100, [&] {
        HistoryWindow *w = app._open_history();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    const QString csv = home.filePath(QStringLiteral("history.csv"));
    // Opened once outside the measurement and kept open, so the passes below time the export
    // alone.
    HistoryWindow *w = app._open_history();
    bench::measure("history CSV export, 1,000 records", 100, [&] {
        // Queued afresh before each export, so the scripted save dialog has a path to answer with.
        dlg->saves.enqueue(csv);
        w->_export();
    });
    // Scripted dialogs show nothing on screen, so errors recorded during the run are printed here.
    for (const test::DialogCall &c : dlg->calls)
        if (c.kind == QLatin1String("error")) std::printf("error: %s\n", qPrintable(c.text));
    return 0;
}
