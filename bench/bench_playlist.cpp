// Figures for the playlist: listing a large folder into the model, redrawing the list on
// a search keystroke, and how late the 100 ms tick runs while the tag worker reads.
#include "bench_support.h"
#include "app/dj_app.h"
#include "library/folder_listing.h"
#include "library/meta_loader.h"
#include "support/scripted_dialogs.h"
#include "support/wav_fixture.h"
#include "ui/dialogs.h"
#include "ui/track_list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace dj;

namespace {

const char *const EXTS[] = {".mp3", ".wav", ".flac", ".ogg", ".m4a"};
const char *const WORDS[] = {"Jive", "Samba", "Rumba", "Tango", "Valse", "Quick", "Slow", "Fox", "Paso", "Doble",
                             "Cha", "Night", "Love", "Time", "Dance", "Fire", "Moon", "Río", "Été", "Танго"};

QString title_of(int i) {
    return QStringLiteral("%1 %2 %3").arg(WORDS[i % 20], WORDS[(i / 20) % 20]).arg(i);
}

Playlist synthetic(int n) {
    Playlist pl;
    pl.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (i % 500 == 0) pl.push_back(TrackEntry::make_folder(QStringLiteral("/m/dir%1").arg(i), QStringLiteral("dir%1").arg(i)));
        auto e = TrackEntry::make_file(QStringLiteral("/m/%1.mp3").arg(i), title_of(i));
        e->set_text("artist", QStringLiteral("%1 Orchestra").arg(WORDS[(i / 7) % 20]));
        e->set_duration(90.0 + i % 120);
        e->set_text("category", i % 3 ? QStringLiteral("Rumba") : QString());
        pl.push_back(e);
    }
    return pl;
}

double ms_since(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

void bench_open_folder(DJApp &app, int n) {
    QTemporaryDir dir;
    for (int i = 0; i < n; ++i) {
        QFile f(dir.filePath(QStringLiteral("%1 - %2%3").arg(title_of(i)).arg(i).arg(EXTS[i % 5])));
        f.open(QIODevice::WriteOnly);
    }
    QElapsedTimer t;
    t.start();
    const FolderListing l = list_folder(dir.path());
    const double list_ms = ms_since(t);

    app._meta_pool->settings.helper_path = QStringLiteral("/nonexistent");  // the rows only, no reading
    t.restart();
    app._load_folder(dir.path());
    // The listing arrives in slices after the call: timed until the last one is in.
    while (app._listing_active()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double load_ms = ms_since(t);
    // A listing handed over in slices ends later than the call: wait for the rows.
    while (app.tree_model->rowCount() < n && t.elapsed() < 60000) QTest::qWait(1);
    const double rows_ms = ms_since(t);
    t.restart();
    app.tree->viewport()->repaint();
    const double paint_ms = ms_since(t);
    std::printf("open folder of %d files: list_folder %.1f ms; _load_folder returns after %.1f ms, %d rows in the "
                "model after %.1f ms; first paint %.1f ms\n",
                n, list_ms, load_ms, app.tree_model->rowCount(), rows_ms, paint_ms);
    QTest::qWait(100);
    app._meta_stop_flag->store(true);
    app._meta_pool->wait_all(10000);
    app._meta_pool->settings.helper_path.clear();
}

// Tag redraws of 8 entries each, as the worker hands them over, while a row is selected:
// with the search text in the field, new texts that keep the rows shown and new artists
// that bring rows in; without one, new texts only.
void bench_tag_redraws(DJApp &app, int n, const QString &search) {
    std::vector<TrackPtr> files;
    for (const TrackPtr &e : app.playlist)
        if (e->is_file()) files.push_back(e);
    int next = 0;
    const auto redraws = [&](bool bring_in) {
        std::vector<double> ms;
        for (int round = 0; round < 15; ++round) {
            if (app.tree_model->rowCount() > 1)
                app.tree->selectionModel()->setCurrentIndex(app.tree_model->index(1, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
            std::vector<TrackPtr> changed;
            for (int k = 0; k < 8; ++k) {
                const TrackPtr &e = files[size_t(next++ * 7919) % files.size()];
                TrackTags tags{e->name() + QStringLiteral(" (remaster)"), e->artist(), e->duration(), QStringLiteral("120")};
                if (bring_in) tags.artist = QStringLiteral("Jive Orchestra");
                e->apply_tags(tags);
                changed.push_back(e);
            }
            QElapsedTimer t;
            t.start();
            app._refresh_tags(changed);
            ms.push_back(ms_since(t));
        }
        std::sort(ms.begin(), ms.end());
        return std::pair(ms[ms.size() / 2], ms.back());
    };
    if (search.isEmpty()) {
        const auto [med, max] = redraws(false);
        std::printf("tag redraw of 8 entries among %d, no search text: median %.3f ms, max %.3f ms "
                    "(goal: no slower than before)\n",
                    n, med, max);
        return;
    }
    const auto [same_med, same_max] = redraws(false);
    const auto [in_med, in_max] = redraws(true);
    std::printf("tag redraw of 8 entries among %d with search \"%s\": rows unchanged median %.2f ms, max %.2f ms; "
                "rows brought in median %.2f ms, max %.2f ms (%d shown after) (goal <= 8 ms)\n",
                n, qPrintable(search), same_med, same_max, in_med, in_max, app.tree_model->rowCount());
}

void bench_search(DJApp &app, int n) {
    app.playlist = synthetic(n);
    app._search_var->blockSignals(true);
    app._search_var->clear();
    app._search_var->blockSignals(false);
    QElapsedTimer t;
    t.start();
    app._refresh_tree();
    const double full_ms = ms_since(t);
    // A redraw that shows the same rows, as the tag worker's redraws do.
    t.restart();
    app._refresh_tree();
    const double same_ms = ms_since(t);
    std::printf("redraw of %d entries with unchanged rows (tag worker): %.2f ms (goal: no slower than before)\n", n,
                same_ms);
    // The DJ types once the list is shown: the event loop runs in between.
    QTest::qWait(300);
    std::vector<double> keys, painted;
    const QString typed = QStringLiteral("jive orch");
    for (int round = 0; round < 3; ++round) {
        app._search_var->clear();
        for (QChar c : typed) {
            t.restart();
            app._search_var->insert(QString(c));  // textChanged redraws, as a keystroke does
            keys.push_back(ms_since(t));
            app.tree->viewport()->repaint();
            painted.push_back(ms_since(t));
        }
    }
    // The same while the tag worker hands over results between keystrokes, which rewrites
    // entries the search reads.
    std::vector<double> keys_tagged;
    std::vector<TrackPtr> files;
    for (const TrackPtr &e : app.playlist)
        if (e->is_file()) files.push_back(e);
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        app._search_var->clear();
        for (QChar c : typed) {
            std::vector<TrackPtr> changed;
            for (int k = 0; k < 8; ++k) {
                const TrackPtr &e = files[size_t(next++ * 7919 + 13) % files.size()];
                e->apply_tags(TrackTags{e->name(), e->artist(), e->duration(), QStringLiteral("100")});
                changed.push_back(e);
            }
            app._refresh_tags(changed);
            t.restart();
            app._search_var->insert(QString(c));
            keys_tagged.push_back(ms_since(t));
        }
    }
    std::sort(keys.begin(), keys.end());
    std::sort(painted.begin(), painted.end());
    std::sort(keys_tagged.begin(), keys_tagged.end());
    std::printf("search on %d entries: unfiltered redraw %.2f ms (goal: no slower than before)\n", n, full_ms);
    std::printf("  keystroke redraw median %.2f ms (goal <= 8 ms), max %.2f ms (goal <= 16 ms); with repaint median "
                "%.2f ms, max %.2f ms (%d shown after \"%s\")\n",
                keys[keys.size() / 2], keys.back(), painted[painted.size() / 2], painted.back(),
                app.tree_model->rowCount(), qPrintable(typed));
    std::printf("  keystroke redraw with tag results between keystrokes: median %.2f ms (goal <= 8 ms), max %.2f ms "
                "(goal <= 16 ms)\n",
                keys_tagged[keys_tagged.size() / 2], keys_tagged.back());
    bench_tag_redraws(app, n, typed);
    app._search_var->clear();
    bench_tag_redraws(app, n, QString());

    // A keystroke in the same pass of the event loop as the redraw of a new playlist, before
    // any idle time: whatever the search needs and was left for later is done right there.
    app._search_var->clear();
    app.playlist = synthetic(n);
    app._refresh_tree();
    t.restart();
    app._search_var->insert(QStringLiteral("j"));
    std::printf("  first keystroke right after a new playlist's redraw, no idle time between: %.2f ms "
                "(goal <= 16 ms)\n",
                ms_since(t));
    app._search_var->clear();
}

void bench_tick_lateness(DJApp &app, int n) {
    QTemporaryDir dir;
    // Small real WAV files, so every read goes through the helper and TagLib.
    const QByteArray wav = test::pcm16_wav(8000, 1, 8000, [](qint64) { return 0.0; });  // 1 s of silence
    for (int i = 0; i < n; ++i) {
        test::write_file_bytes(dir.filePath(QStringLiteral("%1.wav").arg(title_of(i))), wav);
    }

    // Lateness of a 100 ms timer, split by what the UI thread was doing when it fired: the
    // synchronous listing of the folder, or only waiting while the worker reads tags.
    std::vector<double> late_reading, late_listing;
    bool reading = false, listing = false;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(100);
    qint64 last = 0;
    bool last_in_listing = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last) {
            const double l = double(now - last) / 1e6 - 100.0;
            if (last_in_listing || listing)
                late_listing.push_back(l);
            else if (reading)
                late_reading.push_back(l);
        }
        last = now;
        last_in_listing = false;
    });
    clock.start();
    tick.start();
    // A 99.9th percentile wants a thousand intervals: the folder is read again until it has
    // them (at least 3 times, for at most about 150 s).
    int rounds = 0;
    QElapsedTimer t;
    t.start();
    for (; rounds < 3 || (late_reading.size() < 1000 && t.elapsed() < 150000); ++rounds) {
        listing = true;
        app._load_folder(dir.path());
        while (app._listing_active()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        listing = false;
        last_in_listing = true;  // the next interval still spans the listing
        reading = true;
        // Looks on from the first entry not yet read, so the check itself takes the UI
        // thread for next to nothing.
        size_t unread = 0;
        const auto all_read = [&] {
            while (unread < app.playlist.size() && app.playlist[unread]->tags_loaded()) ++unread;
            return unread == app.playlist.size();
        };
        QElapsedTimer round;
        round.start();
        while (!all_read() && round.elapsed() < 120000) QTest::qWait(5);
        reading = false;
    }
    const double load_ms = ms_since(t) / rounds;
    tick.stop();
    const auto report = [](const char *what, std::vector<double> &late) {
        std::sort(late.begin(), late.end());
        const auto at = [&](double share) {
            return late.empty() ? 0.0 : late[std::min(late.size() - 1, size_t(double(late.size()) * share))];
        };
        const auto over = [&](double ms) { return (long long)std::count_if(late.begin(), late.end(), [&](double l) { return l > ms; }); };
        const long long over20 = over(20.0);
        std::printf("  100 ms timer %s: %zu intervals, lateness median %.2f ms, 99th percentile %.2f ms, "
                    "99.9th percentile %.2f ms (goal <= 20 ms), max %.2f ms (goal <= 50 ms); %lld over 20 ms "
                    "(%.2f %%, goal <= 0.1 %%), %lld over 50 ms (goal 0)\n",
                    what, late.size(), at(0.5), at(0.99), at(0.999), late.empty() ? 0 : late.back(), over20,
                    late.empty() ? 0.0 : 100.0 * double(over20) / double(late.size()), over(50.0));
    };
    std::printf("tag load of %d WAV files (%d rounds): %.0f ms each (%.3f ms a file)\n", n, rounds, load_ms,
                load_ms / n);
    report("while tags are read", late_reading);
    report("across the folder listing", late_listing);
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    bench::use_fresh_home(home);
    QApplication qapp(argc, argv);
    test::install_scripted_dialogs();  // every dialog is answered "cancelled"
    DJApp app;
    app._apply_tree_style();
    app._connect_playlist();
    app.show();
    if (!QTest::qWaitForWindowExposed(&app)) std::printf("window not exposed\n");

    bench_open_folder(app, 10000);
    bench_search(app, 10000);
    bench_search(app, 100000);
    bench_tick_lateness(app, 20000);
    return 0;
}
