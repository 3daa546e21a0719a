// Figures for the annotations and the history: saving the notes window and a dancer name
// over a large list (each redraws it), opening the history window on a long night's
// history, and exporting that history as CSV.
#include "bench_support.h"
#include "app/dj_app.h"
#include "library/history.h"
#include "support/scripted_dialogs.h"
#include "ui/dialogs.h"
#include "ui/history_window.h"
#include "ui/notes_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace dj;

namespace {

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

History long_night(int n) {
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
    int k = 0;
    bench::measure("notes window open + save, 10,000 tracks", 200, [&] {
        TrackNotesWindow *w = app._edit_notes(5000);
        w->e_bpm->setText(QString::number(k++));
        w->_save();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    bench::measure("dancer window open + save, 10,000 tracks", 200, [&] {
        DancerWindow *w = app._set_dancer(5000);
        w->e_name->setText(QStringLiteral("Couple %1").arg(k++));
        w->_save();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });

    app._history = long_night(1000);
    bench::measure("history window open, 1,000 records", 100, [&] {
        HistoryWindow *w = app._open_history();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    const QString csv = home.filePath(QStringLiteral("history.csv"));
    HistoryWindow *w = app._open_history();
    bench::measure("history CSV export, 1,000 records", 100, [&] {
        dlg->saves.enqueue(csv);
        w->_export();
    });
    for (const test::DialogCall &c : dlg->calls)
        if (c.kind == QLatin1String("error")) std::printf("error: %s\n", qPrintable(c.text));
    return 0;
}
